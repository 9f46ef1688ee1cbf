/*
 * Checks the list of languages that TGTLanguageList offers, built from the catalogues installed
 * below the program folder and named through the "languages" text domain. The fixture points the
 * program folders at a temporary directory, compiles a small languages.mo there and binds it to
 * the shared gettext instance. A test installs the catalogues it needs before it loads the list,
 * then compares codes and names. Folders and instance are global state, so TearDown has to reset
 * them for later tests.
 */
#include "Common/GTLanguageList.h"
#include "Common/xProduct.h"
#include "MoTestUtil.h"
#include "Platform/GetText.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class GTLanguageListTest : public ::testing::Test
{
protected:
    QTemporaryDir program;

    void SetUp() override
    {
        SetProgramFolders({program.path()});
        const QString names = program.filePath(QStringLiteral("locale/languages.mo"));
        // "German (Germany)" and "German" get different translations on purpose: the result tells
        // which of the two keys a list looked up.
        ASSERT_TRUE(motest::compileMo({{"German (Germany)", "Deutsch"},
                                       {"French (France)", "Fran\xc3\xa7"
                                                           "ais"},
                                       {"German", "Deutsch (fest)"}},
                                      names)
                        .isEmpty());
        DefaultInstance().bindtextdomainToFile(QStringLiteral("languages"), names);
        DefaultInstance().UseLanguage(QStringLiteral("en"));
    }
    void TearDown() override
    {
        // The temporary directory dies with the fixture, so the global folders and the file
        // binding must not go on pointing into it.
        SetProgramFolders({});
        DefaultInstance().bindtextdomainToFile(QStringLiteral("languages"), QString());
        DefaultInstance().ReloadCatalogs();
    }

    // The catalogue's content does not matter, since its presence alone makes Code an installed
    // language. A failed assertion leaves just this helper, and the test goes on.
    void install(const QString &Code)
    {
        ASSERT_TRUE(
            motest::compileMo({{"Help", "x"}}, program.filePath(QStringLiteral("locale/") + Code +
                                                                QStringLiteral("/LC_MESSAGES/default.mo")))
                .isEmpty());
    }
};

TEST_F(GTLanguageListTest, OnlyEnglishWithoutCatalogues)
{
    TGTLanguageList list;
    list.LoadLanguages();
    EXPECT_EQ(list.Codes(), QStringList{QStringLiteral("en")});
    EXPECT_EQ(list.Names(), QStringList{QStringLiteral("English (United States)")});
}

TEST_F(GTLanguageListTest, InstalledLanguagesWithEnglishLast)
{
    install(QStringLiteral("fr"));
    install(QStringLiteral("de"));
    TGTLanguageList list;
    EXPECT_TRUE(list.InstalledOnly());
    list.LoadLanguages();
    // English is appended although no catalogue for it was installed.
    EXPECT_EQ(list.Codes(), (QStringList{QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("en")}));
    EXPECT_EQ(list.Names(), (QStringList{QStringLiteral("Deutsch"),
                                         QString::fromUtf8("Fran\xc3\xa7"
                                                           "ais"),
                                         QStringLiteral("English (United States)")}));
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(list.getName(QStringLiteral("DE")), QStringLiteral("Deutsch"));
    // A country code without an entry falls back to its language, so "de_AT" finds "de"; "xx_YY"
    // finds neither and gives an empty string.
    EXPECT_EQ(list.getName(QStringLiteral("de_AT")), QStringLiteral("Deutsch"));
    EXPECT_EQ(list.getName(QStringLiteral("xx")), QString());
    EXPECT_EQ(list.getName(QStringLiteral("xx_YY")), QString());
    EXPECT_EQ(list.getCode(QStringLiteral("deutsch")), QStringLiteral("de"));
    // Names are matched in their translated form, so the English name finds nothing.
    EXPECT_EQ(list.getCode(QStringLiteral("German")), QString());
}

TEST_F(GTLanguageListTest, InstalledEnglishIsNotRepeated)
{
    install(QStringLiteral("en"));
    install(QStringLiteral("ru"));
    TGTLanguageList list;
    list.LoadLanguages();
    // With its own catalogue English takes its sorted place before "ru" and is not appended a
    // second time.
    EXPECT_EQ(list.Codes(), (QStringList{QStringLiteral("en"), QStringLiteral("ru")}));
    // languages.mo has no entry for this name, so it stays in English.
    EXPECT_EQ(list.getName(QStringLiteral("ru")), QStringLiteral("Russian (Russia)"));
}

TEST_F(GTLanguageListTest, FixedListWhenNotInstalledOnly)
{
    install(QStringLiteral("de"));
    TGTLanguageList list;
    list.LoadLanguages();
    list.SetInstalledOnly(false); // reloads
    EXPECT_EQ(list.Codes(), (QStringList{"da", "de", "en", "es", "fr", "it", "nl", "no", "ru", "sv"}));
    // The fixed list looks up the plain "German", while the installed list above used "German
    // (Germany)".
    EXPECT_EQ(list.getName(QStringLiteral("de")), QStringLiteral("Deutsch (fest)"));
    EXPECT_EQ(list.getName(QStringLiteral("sv")), QStringLiteral("Swedish"));
    list.SetInstalledOnly(true);
    EXPECT_EQ(list.Codes(), (QStringList{QStringLiteral("de"), QStringLiteral("en")}));
}

} // namespace
