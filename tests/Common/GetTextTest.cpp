/*
 * Checks how TGetTextInstance finds catalogues, picks one for the current language and translates
 * texts and widgets. Catalogues lie at locale/<language>/LC_MESSAGES/<domain>.mo below a program
 * folder, and the fixture spreads them over two such folders. A test selects a language with
 * UseLanguage and then looks texts up; a text without a translation comes back unchanged. The
 * instance belongs to the fixture, but the program folders are global and are reset in TearDown.
 */
#include "Platform/GetText.h"
#include "Common/xProduct.h"
#include "MoTestUtil.h"
#include "TestSupport.h"
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GetTextTest : public ::testing::Test
{
protected:
    QTemporaryDir program, share;
    TGetTextInstance gt;

    void SetUp() override
    {
        SetProgramFolders({program.path(), share.path()});
        mo(program.path(), QStringLiteral("de"),
           {{"Help", "Hilfe"}, {"About", "Info"}, {"Language", "Sprache"}});
        // The Austrian catalogue deliberately lacks "About" and "Language", to show what happens
        // to texts that only the German one has.
        mo(program.path(), QStringLiteral("de_AT"), {{"Help", "Hilfe (AT)"}});
        mo(share.path(), QStringLiteral("fr"), {{"Help", "Aide"}});
        // A language folder without the domain's catalogue is not a language.
        QDir().mkpath(program.path() + QStringLiteral("/locale/it/LC_MESSAGES"));
        // Fixes the starting language, so that the tests do not depend on the machine's locale.
        gt.UseLanguage(QStringLiteral("en"));
    }
    void TearDown() override { SetProgramFolders({}); }

    // Assertions that end a function need one returning void. A failure here ends the helper alone
    // and reports the compiler's message.
    static void mo(const QString &Root, const QString &Lang, const motest::Messages &M,
                   const QString &Domain = QStringLiteral("default"))
    {
        const QString err =
            motest::compileMo(M, Root + QStringLiteral("/locale/") + Lang + QStringLiteral("/LC_MESSAGES/") +
                                     Domain + QStringLiteral(".mo"));
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    }
};

TEST_F(GetTextTest, LanguagesFromAllProgramFolders)
{
    // The result merges both folders in sorted order.
    EXPECT_EQ(gt.GetListOfLanguages(QStringLiteral("default")),
              (QStringList{QStringLiteral("de"), QStringLiteral("de_AT"), QStringLiteral("fr")}));
    EXPECT_TRUE(gt.GetListOfLanguages(QStringLiteral("other")).isEmpty());
}

TEST_F(GetTextTest, TranslatesInTheCurrentLanguageWithFallbacks)
{
    EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Help"));

    const struct
    {
        // The first field goes to UseLanguage, the second is the code it must settle on:
        // "de-DE.UTF-8@euro" loses its encoding and modifier and becomes "de_DE", and "C" becomes
        // "en". An unknown code such as "xx" is kept and translates nothing.
        const char *language, *current, *help, *about;
    } cases[] = {
        {"de", "de", "Hilfe", "Info"},
        {"de_AT", "de_AT", "Hilfe (AT)", "About"}, // the country catalogue wins where it exists
        {"de_CH", "de_CH", "Hilfe", "Info"},       // no country catalogue: the language's own
        {"de-DE.UTF-8@euro", "de_DE", "Hilfe", "Info"},
        {"fr", "fr", "Aide", "About"}, // found in the share folder
        {"C", "en", "Help", "About"},
        {"xx", "xx", "Help", "About"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        gt.UseLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(gt.GetCurrentLanguage(), QString::fromLatin1(c.current));
        EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QString::fromLatin1(c.help));
        // One catalogue is chosen as a whole, and they are not merged: under "de_AT" the text
        // "About" stays English although the "de" catalogue has "Info".
        EXPECT_EQ(gt.dgettext(QStringLiteral("default"), QStringLiteral("About")),
                  QString::fromLatin1(c.about));
        // In a .mo file the empty text is the key of the header entry, so a plain lookup could
        // return catalogue metadata here.
        EXPECT_EQ(gt.gettext(QString()), QString());
    }
}

TEST_F(GetTextTest, LanguageCodesNeverLeaveTheLocaleFolder)
{
    // "locale/../evil/LC_MESSAGES/default.mo" exists, but a language code is only ever a folder name.
    mo(program.path() + QStringLiteral("/locale/.."), QStringLiteral("evil"), {{"Help", "Pwned"}});
    // The helper wrote to locale/evil, because its root steps up from locale and back into it. The
    // move puts the catalogue beside the locale folder, where the codes below would lead if they
    // were used as paths.
    QDir().rename(program.path() + QStringLiteral("/locale/evil"), program.path() + QStringLiteral("/evil"));
    for (const char *code : {"../evil", "..\\evil", "de/../../evil"}) {
        gt.UseLanguage(QString::fromLatin1(code));
        EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Help")) << code;
    }
}

TEST_F(GetTextTest, DomainsBoundToFilesAndFolders)
{
    const QString names = program.filePath(QStringLiteral("locale/languages.mo"));
    ASSERT_TRUE(motest::compileMo({{"German", "Deutsch"}}, names).isEmpty());
    gt.bindtextdomainToFile(QStringLiteral("languages"), names);
    // A domain bound to a file has one catalogue for all languages, so switching between "en" and
    // "fr" changes nothing.
    for (const char *lang : {"en", "fr"}) {
        gt.UseLanguage(QString::fromLatin1(lang));
        EXPECT_EQ(gt.dgettext(QStringLiteral("languages"), QStringLiteral("German")),
                  QStringLiteral("Deutsch"));
    }

    QTemporaryDir other;
    mo(other.path(), QStringLiteral("fr"), {{"Help", "Au secours"}}, QStringLiteral("extra"));
    // The bound folder is the one that directly holds the language folders. The lookup that
    // follows relies on "fr" still being current from the loop above.
    gt.bindtextdomain(QStringLiteral("extra"), other.path() + QStringLiteral("/locale"));
    EXPECT_EQ(gt.dgettext(QStringLiteral("extra"), QStringLiteral("Help")), QStringLiteral("Au secours"));
    EXPECT_EQ(gt.GetListOfLanguages(QStringLiteral("extra")), QStringList{QStringLiteral("fr")});

    // gettext follows the current domain: "Help" now gives "Au secours" from "extra" and no longer
    // "Aide" from "default".
    gt.textdomain(QStringLiteral("extra"));
    EXPECT_EQ(gt.getcurrenttextdomain(), QStringLiteral("extra"));
    EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Au secours"));
}

TEST_F(GetTextTest, DamagedCatalogueTranslatesNothing)
{
    const QString file = program.filePath(QStringLiteral("locale/de/LC_MESSAGES/default.mo"));
    // The first 40 bytes still contain the 28-byte .mo header, so the file looks like a catalogue
    // at its start and the damage lies in what follows.
    ASSERT_TRUE(testsupport::writeAll(file, testsupport::readAll(file).left(40)));
    gt.UseLanguage(QStringLiteral("de"));
    EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Help"));
    // Catalogues are read again after ReloadCatalogs.
    mo(program.path(), QStringLiteral("de"), {{"Help", "Hilfe"}});
    // The intact file is already on disk, but the result of the first read is kept until
    // ReloadCatalogs.
    EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Help"));
    gt.ReloadCatalogs();
    EXPECT_EQ(gt.gettext(QStringLiteral("Help")), QStringLiteral("Hilfe"));
}

TEST_F(GetTextTest, TranslatesWindowTextsAndBackAgain)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("About"));
    auto *label = new QLabel(QStringLiteral("Help"), &window);
    auto *button = new QPushButton(QStringLiteral("About"), &window);
    button->setToolTip(QStringLiteral("Help"));
    auto *edit = new QLineEdit(QStringLiteral("Help"), &window);
    edit->setPlaceholderText(QStringLiteral("Help"));
    // The menu has no parent, so translating the window does not reach it and it needs calls of
    // its own.
    QMenu menu(QStringLiteral("Language"));
    QAction *action = menu.addAction(QStringLiteral("About"));

    gt.UseLanguage(QStringLiteral("de"));
    gt.TranslateComponent(&window);
    gt.TranslateComponent(&menu);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Info"));
    EXPECT_EQ(label->text(), QStringLiteral("Hilfe"));
    EXPECT_EQ(button->text(), QStringLiteral("Info"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Hilfe"));
    EXPECT_EQ(edit->text(), QStringLiteral("Help")); // the user's text stays
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Hilfe"));
    EXPECT_EQ(menu.title(), QStringLiteral("Sprache"));
    EXPECT_EQ(action->text(), QStringLiteral("Info"));

    // A text the program set after translating is the new original.
    label->setText(QStringLiteral("Language"));
    gt.UseLanguage(QStringLiteral("en"));
    // The English texts have to come from remembered originals, since "Info" cannot be looked up
    // backwards to "About".
    gt.RetranslateComponent(&window);
    gt.RetranslateComponent(&menu);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(label->text(), QStringLiteral("Language"));
    EXPECT_EQ(button->text(), QStringLiteral("About"));
    EXPECT_EQ(menu.title(), QStringLiteral("Language"));
    EXPECT_EQ(action->text(), QStringLiteral("About"));

    gt.UseLanguage(QStringLiteral("de"));
    gt.RetranslateComponent(&window);
    // The lookup starts from "Language", the text set in between, and not from the label's first
    // text "Help".
    EXPECT_EQ(label->text(), QStringLiteral("Sprache"));
}

} // namespace
