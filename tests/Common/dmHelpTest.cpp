/*
 * Drives the help menu module through its menu items and direct calls, then checks small helpers
 * for named images and menu actions. Each module test runs inside a fixture that builds a
 * temporary program folder with message catalogues, installs fakes through global setters and
 * undoes this in teardown. What the module did is read back from lists and counters: addresses
 * passed to the fake opener, error texts, calls of the about box and language.change messages on
 * the bus. Setup order counts, because the language list is filled from catalogues that must
 * already be on disk.
 */
#include "Common/dmHelp.h"
#include "Common/GTLanguageList.h"
#include "Common/MessageBus.h"
#include "Common/xProduct.h"
#include "MoTestUtil.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"
#include "TestSupport.h"
#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// The address is recorded before the throw, so a failed attempt is still listed. Refusing
// (openResult false) and throwing are separate switches because OpenURL reacts to them
// differently.
class FakeOpener : public IDesktopOpener
{
public:
    QList<QUrl> opened, browsed;
    bool throwOnOpen = false, throwOnBrowse = false, openResult = true;

    bool OpenUrl(const QUrl &Url) override
    {
        opened << Url;
        if (throwOnOpen)
            throw std::runtime_error("desktop failed");
        return openResult;
    }
    bool OpenInBrowser(const QUrl &Url) override
    {
        browsed << Url;
        if (throwOnBrowse)
            throw std::runtime_error("no browser");
        return true;
    }
};

// Keeps whether the latest call came with a handler, not the handler itself.
class FakeAbout : public IAboutDialog
{
public:
    int calls = 0;
    bool gotHandler = false;
    void Execute(const TNotifyEvent &OnContactEmail) override
    {
        ++calls;
        gotHandler = bool(OnContactEmail);
    }
};

class DataModuleHelpTest : public ::testing::Test
{
protected:
    QTemporaryDir program;
    // The global setter gets a plain pointer to this member, so TearDown must reset it before the
    // fixture is destroyed.
    TMessageBus bus;
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    int languageChanges = 0;
    QStringList errors;

    void SetUp() override
    {
        // The product name goes into the help file names and the web addresses, for example
        // ZembraKovelta.pdf.
        ProductId() = QStringLiteral("ZembraKovelta");
        SetProgramFolders({program.path()});
        SetDesktopOpener(opener);
        SetGlobalMessageBus(&bus);
        // The subscription is made under this fixture's pointer, the same key TearDown passes to
        // Unsubscribe.
        bus.Subscribe(QStringLiteral("language.change"), this,
                      [this](IMessageBus *, const QString &, Variant &Data) {
                          EXPECT_TRUE(Data.isNull());
                          ++languageChanges;
                      });
        // The two catalogues can be followed as a chain: the second turns de into German, and this
        // one turns German into Deutsch.
        catalogue(
            QStringLiteral("locale/languages.mo"),
            {{"German (Germany)", "Deutsch"}, {"English (United States)", "English"}, {"German", "Deutsch"}});
        catalogue(QStringLiteral("locale/languagecodes.mo"), {{"de", "German"}, {"en", "English"}});
        // The names' domains are bound as the menu binds them, before the list is first filled.
        DefaultInstance().bindtextdomainToFile(QStringLiteral("languages"),
                                               program.filePath(QStringLiteral("locale/languages.mo")));
        DefaultInstance().bindtextdomainToFile(QStringLiteral("langcode"),
                                               program.filePath(QStringLiteral("locale/languagecodes.mo")));
        // English is the known starting point; the tests rely on it when they expect a change to
        // "EN" to do nothing.
        DefaultInstance().UseLanguage(QStringLiteral("en"));
        LanguageList().LoadLanguages();
    }
    void TearDown() override
    {
        // The globals refer to things the fixture owns, so they are released here, while the
        // members still exist.
        bus.Unsubscribe(this);
        SetGlobalMessageBus(nullptr);
        SetDesktopOpener(nullptr);
        SetAboutDialogClass(nullptr);
        // The folders are emptied before the language list is loaded again, so the reload does not
        // run against this test's folder.
        SetProgramFolders({});
        DefaultInstance().UseLanguage(QStringLiteral("en"));
        LanguageList().LoadLanguages();
        ProductId().clear();
    }

    void catalogue(const QString &Relative, const motest::Messages &M)
    {
        const QString err = motest::compileMo(M, program.filePath(Relative));
        // A fatal assertion leaves just this helper; the calling test goes on after it with the
        // failure noted.
        ASSERT_TRUE(err.isEmpty()) << err.toStdString();
    }
    // SetUp has already filled the list without German, so the list is loaded again once the new
    // catalogue is on disk. Call it before filling the menu.
    void installGerman()
    {
        catalogue(QStringLiteral("locale/de/LC_MESSAGES/default.mo"),
                  {{"Help", "Hilfe"}, {"Language", "Sprache"}, {"About", "Info"}});
        LanguageList().LoadLanguages();
    }
    static QStringList captions(const QMenu *Menu)
    {
        QStringList out;
        // Separators become "-", so that order and grouping can be compared as one list of
        // strings.
        for (const QAction *a : Menu->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return out;
    }
    std::unique_ptr<TDataModuleHelp> module()
    {
        auto m = std::make_unique<TDataModuleHelp>();
        // Error texts go into the fixture's list instead of a prompt. The lambda holds the
        // fixture's pointer, so the module must not outlive the test.
        m->SetErrorPrompter([this](const QString &Text) { errors << Text; });
        return m;
    }
};

TEST_F(DataModuleHelpTest, MenuItemsInOrder)
{
    auto m = module();
    // The module makes itself reachable through DataModuleHelp() while it lives; the end of the
    // test checks that destroying it clears that again.
    EXPECT_EQ(DataModuleHelp(), m.get());
    // actions() also returns hidden items, which is why the Facebook entry appears here and is
    // still expected to be invisible below.
    EXPECT_EQ(captions(m->pmHelp),
              (QStringList{"Help", "Language", "-", "-", "Video tutorial", "Contact Us", "Web Site",
                           "Find us on Facebook", "-", "Command Line Params", "About"}));
    EXPECT_FALSE(m->miFaceBook->isVisible());
    EXPECT_TRUE(m->miAbout->isVisible());
    m.reset();
    EXPECT_EQ(DataModuleHelp(), nullptr);
}

TEST_F(DataModuleHelpTest, LanguageMenuHiddenWithEnglishOnly)
{
    auto m = module();
    m->FillLangMenu();
    // The menu is filled even with one language; just its entry in the parent menu is hidden. The
    // assertion guards the index used next.
    ASSERT_EQ(m->miLang->actions().size(), 1);
    EXPECT_EQ(m->miLang->actions()[0]->text(), QStringLiteral("English / English"));
    EXPECT_TRUE(m->miLang->actions()[0]->isChecked());
    EXPECT_FALSE(m->miLang->menuAction()->isVisible());
}

TEST_F(DataModuleHelpTest, LanguageMenuListsEnglishFirstAndTicksTheCurrent)
{
    installGerman();
    auto m = module();
    // German alone gets a flag, so its item has an icon while the menu, showing the current
    // language, has none.
    m->imFlags.Add(QStringLiteral("de"), QIcon(QPixmap(4, 4)));
    m->FillLangMenu();
    EXPECT_TRUE(m->miLang->menuAction()->isVisible());
    EXPECT_EQ(captions(m->miLang), (QStringList{"English / English", "Deutsch / Deutsch"}));
    const QList<QAction *> items = m->miLang->actions();
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("mien"));
    EXPECT_EQ(items[1]->objectName(), QStringLiteral("mide"));
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_FALSE(items[1]->isChecked());
    EXPECT_FALSE(items[1]->icon().isNull());
    EXPECT_TRUE(m->miLang->icon().isNull()); // no flag for English

    // Refilling replaces the items rather than adding to them.
    m->FillLangMenu();
    EXPECT_EQ(m->miLang->actions().size(), 2);
}

TEST_F(DataModuleHelpTest, ChangingLanguagePublishesOnceAndRetranslates)
{
    installGerman();
    auto m = module();
    m->FillLangMenu();

    // Codes are compared without regard to case, so "EN" equals the current "en" and no message
    // goes out.
    m->ChangeLanguage(QStringLiteral("EN")); // the current language
    EXPECT_EQ(languageChanges, 0);

    m->ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(languageChanges, 1);
    EXPECT_EQ(GetCurrentLanguage(), QStringLiteral("de"));
    // The existing actions change their captions in place: the German catalogue maps About to Info
    // and Language to Sprache.
    EXPECT_EQ(m->miAbout->text(), QStringLiteral("Info"));
    EXPECT_EQ(m->miLang->title(), QStringLiteral("Sprache"));
    EXPECT_TRUE(m->miLang->actions()[1]->isChecked());

    m->ChangeLanguage(QStringLiteral("De"));
    EXPECT_EQ(languageChanges, 1);

    // Choosing English in the menu: the clicked item goes away while its click runs.
    m->miLang->actions()[0]->trigger();
    EXPECT_EQ(languageChanges, 2);
    EXPECT_EQ(GetCurrentLanguage(), QStringLiteral("en"));
    EXPECT_EQ(m->miAbout->text(), QStringLiteral("About"));
    EXPECT_TRUE(m->miLang->actions()[0]->isChecked());
}

TEST_F(DataModuleHelpTest, ChangingLanguageWithoutBus)
{
    installGerman();
    // The handler stays subscribed to the fixture's bus, but that bus is no longer the global one.
    // The language must change all the same and the count stays 0.
    SetGlobalMessageBus(nullptr);
    auto m = module();
    m->ChangeLanguage(QStringLiteral("de"));
    EXPECT_EQ(GetCurrentLanguage(), QStringLiteral("de"));
    EXPECT_EQ(languageChanges, 0);
}

// Three stages, each with a new module made after the folder has changed: no file, then the chm
// alone, then both, where the pdf wins.
TEST_F(DataModuleHelpTest, HelpOpensPdfElseChm)
{
    const QString pdf = program.filePath(QStringLiteral("ZembraKovelta.pdf"));
    const QString chm = program.filePath(QStringLiteral("ZembraKovelta.chm"));
    {
        auto m = module();
        EXPECT_FALSE(m->miHelp->isVisible());
        m->miHelp->trigger();
        // Called directly as well, because triggering a hidden action need not reach the handler.
        m->miHelpClick();
        EXPECT_TRUE(opener->opened.isEmpty());
    }
    ASSERT_TRUE(testsupport::writeAll(chm, "chm"));
    {
        auto m = module();
        EXPECT_TRUE(m->miHelp->isVisible());
        EXPECT_TRUE(m->miHelp->isEnabled());
        m->miHelp->trigger();
        EXPECT_EQ(opener->opened, QList<QUrl>{QUrl::fromLocalFile(chm)});
    }
    ASSERT_TRUE(testsupport::writeAll(pdf, "pdf"));
    // The opener is shared by the stages and would otherwise still list the chm.
    opener->opened.clear();
    {
        auto m = module();
        m->miHelp->trigger();
        EXPECT_EQ(opener->opened, QList<QUrl>{QUrl::fromLocalFile(pdf)});
    }
}

TEST_F(DataModuleHelpTest, AboutCallsTheAboutBoxWithoutHandler)
{
    auto m = module();
    m->miAbout->trigger(); // no about box yet: nothing happens
    auto about = std::make_shared<FakeAbout>();
    SetAboutDialogClass(about);
    m->miAbout->trigger();
    EXPECT_EQ(about->calls, 1);
    EXPECT_FALSE(about->gotHandler);
}

TEST_F(DataModuleHelpTest, WebPagesOpenTheProductsAddresses)
{
    auto m = module();
    m->miWebSite->trigger();
    m->miWriteUs->trigger();
    // Called directly because this item is hidden in the menu.
    m->miFaceBookClick();
    // The file is written after the module exists, so its content is read at the click. It becomes
    // the ID parameter with reserved characters escaped: in A1&x=2#y, & turns into %26, = into %3D
    // and # into %23.
    ASSERT_TRUE(testsupport::writeAll(program.filePath(QStringLiteral("c")), "A1&x=2#y"));
    m->miWebSite->trigger();
    EXPECT_EQ(opener->opened,
              (QList<QUrl>{
                  QUrl(TDataModuleHelp::WebSiteBase + QStringLiteral("ZembraKovelta")),
                  QUrl(TDataModuleHelp::ContactPage),
                  QUrl(TDataModuleHelp::SocialBase + QStringLiteral("ZembraKovelta")),
                  QUrl(TDataModuleHelp::WebSiteBase + QStringLiteral("ZembraKovelta?ID=A1%26x%3D2%23y"))}));
    const QUrl last = opener->opened.last();
    EXPECT_EQ(last.host(), QUrl(TDataModuleHelp::WebSiteBase).host());
    // An unescaped # would have cut the ID short and started a fragment.
    EXPECT_TRUE(last.fragment().isEmpty());
    EXPECT_TRUE(opener->browsed.isEmpty());
}

TEST_F(DataModuleHelpTest, OpenUrlFallsBackOnlyWhenTheDesktopFails)
{
    auto m = module();
    const QString link = QStringLiteral("https://example.invalid/page");

    opener->openResult = false; // a refusal is final
    m->OpenURL(link);
    EXPECT_TRUE(opener->browsed.isEmpty());
    EXPECT_TRUE(errors.isEmpty());

    // openResult is still false, but the fake throws before returning it. An exception, unlike a
    // refusal, leads on to the browser.
    opener->throwOnOpen = true;
    m->OpenURL(link);
    EXPECT_EQ(opener->browsed, QList<QUrl>{QUrl(link)});
    EXPECT_TRUE(errors.isEmpty());

    // With both ways failing, the user gets the link as text to open by hand.
    opener->throwOnBrowse = true;
    m->OpenURL(link);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Please, open link \n") + link +
                                  QStringLiteral("\nfor more details")});
}

TEST(PngImageListTest, FindsImagesByNameIgnoringCase)
{
    TPngImageList list;
    // An entry with an empty icon still takes up index 0, so "en" is found at 1.
    list.Add(QStringLiteral("de"), QIcon());
    list.Add(QStringLiteral("EN"), QIcon(QPixmap(2, 2)));
    EXPECT_EQ(GetPngImageIndex(list, QStringLiteral("en")), 1);
    // The result points at the list's own element, not at a copy.
    EXPECT_EQ(GetPngImage(list, QStringLiteral("En")), &list.PngImages[1]);
    EXPECT_EQ(IndexOfPngImage(list.PngImages, QStringLiteral("fr")), -1);
    EXPECT_EQ(FindPngImage(list.PngImages, QStringLiteral("fr")), nullptr);
}

TEST(MenuRoutinesTest, CreateMenuItemAndSeparator)
{
    QMenu menu;
    int clicks = 0;
    QAction *item = CreateMenuItem(&menu, QStringLiteral("Open"), QStringLiteral("miOpen"),
                                   QKeySequence(QStringLiteral("Ctrl+O")), [&clicks] { ++clicks; });
    QAction *sep = AddMenuSeparator(&menu);
    // The menu is the item's parent, so it deletes the item along with itself.
    EXPECT_EQ(item->parent(), &menu);
    EXPECT_EQ(item->objectName(), QStringLiteral("miOpen"));
    EXPECT_EQ(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(menu.actions(), (QList<QAction *>{item, sep}));
    EXPECT_TRUE(sep->isSeparator());
    item->trigger();
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(GetSkinPanelColor().isValid());
}

} // namespace
