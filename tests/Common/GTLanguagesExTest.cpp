/*
 * Checks the conversions of the shared LanguagesEx() table between gettext names, ISO codes,
 * display names and numeric locale identifiers. Unknown input is not an error: it gives 0,
 * "<unknown>" or an empty string, depending on the direction.
 */
#include "Common/GTLanguagesEx.h"
#include <gtest/gtest.h>

namespace {

TEST(GTLanguagesExTest, GettextNamesToLocales)
{
    const TLanguagesEx &l = LanguagesEx();
    // A bare language stands for one chosen locale: "de" gives 0x0407 just as "de_DE" does, but
    // "pt" gives 0x0416 and not the 0x0816 of "pt_PT". Letter case is ignored, as "DE_at" shows.
    const struct
    {
        const char *name;
        LCID id;
    } cases[] = {
        {"de", 0x0407},    {"DE_at", 0x0C07}, {"de_DE", 0x0407}, {"en", 0x0409},
        {"en_GB", 0x0809}, {"es", 0x040A},    {"es_ES", 0x040A}, {"pt", 0x0416},
        {"pt_PT", 0x0816}, {"ru", 0x0419},    {"xx", 0},         {"", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(l.GetGNUGetTextID(QString::fromLatin1(c.name)), c.id) << c.name;
}

TEST(GTLanguagesExTest, LocalesToNamesAndCodes)
{
    const TLanguagesEx &l = LanguagesEx();
    EXPECT_EQ(l.GetGNUGetTextNames(0x0407), QStringLiteral("de"));
    EXPECT_EQ(l.GetGNUGetTextNames(0x0C07), QStringLiteral("de_AT"));
    EXPECT_EQ(l.GetGNUGetTextNames(0x0C0A),
              QStringLiteral("<unknown>")); // every name it has belongs to 0x040A
    EXPECT_EQ(l.GetGNUGetTextNames(0x1234), QStringLiteral("<unknown>"));

    EXPECT_EQ(l.GetIDFromFromISO639Name(QStringLiteral("EN")), 0x0409u);
    EXPECT_EQ(l.GetIDFromFromISO639Name(QStringLiteral("zz")), 0u);
    EXPECT_EQ(l.GetIDFromISO3166Name(QStringLiteral("at")), 0x0C07u);
    EXPECT_EQ(l.GetIDFromISO3166Name(QStringLiteral("ES")), 0x0403u); // first locale of Spain
    EXPECT_EQ(l.GetISO639NameFromID(0x0816), QStringLiteral("pt"));
    EXPECT_EQ(l.GetISO3166NameFromID(0x0816), QStringLiteral("PT"));
    EXPECT_EQ(l.GetISO639NameFromID(0x1234), QString());
    EXPECT_EQ(l.GetISO3166NameFromID(0x1234), QString());

    EXPECT_EQ(l.NameFromLocaleID(0x0407), QStringLiteral("German (Germany)"));
    EXPECT_EQ(l.NameFromLocaleID(0x1234), QString());
    EXPECT_EQ(l.LocaleID(l.IndexOf(0x0419)), 0x0419u);
    // Identifiers must rise strictly with the index, which also rules out duplicates. The loop
    // starts at 1 because it compares with the predecessor.
    for (int i = 1; i < l.Count(); ++i)
        EXPECT_LT(l.LocaleID(i - 1), l.LocaleID(i));
}

} // namespace
