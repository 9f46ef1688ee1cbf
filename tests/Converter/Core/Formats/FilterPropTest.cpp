/*
 * Tests the file filter options: their caption, their way through a settings file, copying, and
 * their transfer to a working file filter. Two helpers carry most tests: one fills a filter with a
 * distinct value in each field, and the other compares two filters field by field. The load and
 * transfer tests then reuse a filled target with an empty source, which shows that old values are
 * overwritten and not just added to.
 */
#include "Converter/Core/Formats/FilterProp.h"
#include "Common/FileFilter.h"
#include "Common/xXMLIni.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The seven values all differ, so a field that is swapped with another or left out shows up in a
// comparison. The size 1.5K and the date 45123.75 have fractions to catch rounding; .75 of a day
// is 18:00.
void fillAll(TFilterProperties &F)
{
    F.SetExtensions(QStringLiteral("xml;json"));
    F.SetSizeLessThan(QStringLiteral("10M"));
    F.SetSizeMoreThan(QStringLiteral("1.5K"));
    F.SetDateNewerThan(45000);
    F.SetDateOlderThan(45123.75);
    F.SetNameContains(QStringLiteral("report"));
    F.SetNameNotContains(QStringLiteral("draft"));
}

// Compares through the getters. A new filter field has to be added here and in fillAll, or the
// tests will pass without covering it.
void expectSame(const TFilterProperties &A, const TFilterProperties &B)
{
    EXPECT_EQ(A.Extensions(), B.Extensions());
    EXPECT_EQ(A.SizeLessThan(), B.SizeLessThan());
    EXPECT_EQ(A.SizeMoreThan(), B.SizeMoreThan());
    EXPECT_EQ(A.DateNewerThan(), B.DateNewerThan());
    EXPECT_EQ(A.DateOlderThan(), B.DateOlderThan());
    EXPECT_EQ(A.NameContains(), B.NameContains());
    EXPECT_EQ(A.NameNotContains(), B.NameNotContains());
}

} // namespace

// The caption is the extension list in brackets, and it is empty for *.*, * and no list at all.
// The other conditions never reach the caption; they show up in AdvancedUsed(), even the size text
// x, which is no number.
TEST(FilterProperties, CaptionAndAdvancedUsed)
{
    struct Case
    {
        const char *Extensions;
        // Lambdas without captures convert to this plain pointer; nullptr leaves the filter as
        // constructed.
        void (*Set)(TFilterProperties &);
        const char *Caption;
        bool Advanced;
    };
    const Case cases[] = {
        {"xml;xsl;json", nullptr, "(xml;xsl;json)", false},
        {"*.*", nullptr, "", false},
        {"*", nullptr, "", false},
        {"", nullptr, "", false},
        {"xml", [](TFilterProperties &F) { F.SetDateOlderThan(45000); }, "(xml)", true},
        {"xml", [](TFilterProperties &F) { F.SetDateNewerThan(1); }, "(xml)", true},
        {"*", [](TFilterProperties &F) { F.SetSizeLessThan(QStringLiteral("2K")); }, "", true},
        {"*", [](TFilterProperties &F) { F.SetSizeMoreThan(QStringLiteral("x")); }, "", true},
        {"*", [](TFilterProperties &F) { F.SetNameContains(QStringLiteral("a")); }, "", true},
        {"*", [](TFilterProperties &F) { F.SetNameNotContains(QStringLiteral("b")); }, "", true},
    };
    for (const Case &c : cases) {
        TFilterProperties filter(QString::fromLatin1(c.Extensions));
        if (c.Set)
            c.Set(filter);
        EXPECT_EQ(filter.Caption(), QString::fromLatin1(c.Caption)) << c.Extensions;
        EXPECT_EQ(filter.AdvancedUsed(), c.Advanced) << c.Extensions;
    }
}

TEST(FilterProperties, SavedAndLoadedThroughTheSettingsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Settings.xml"));

    TFilterProperties saved;
    fillAll(saved);
    TFilterProperties empty(QStringLiteral("*"));
    {
        // The inner block releases this store before the file is opened again, so the load below
        // works from what Flush wrote.
        IXMLIniPtr ini = TXMLIni::Create(file);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Filter"), true));
        saved.SaveToIni(ini);
        ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Empty"), true));
        empty.SaveToIni(ini);
        // An empty text is stored as a marker, which the raw read shows; LoadFromIni has to turn
        // it back into an empty text.
        EXPECT_EQ(ini->ReadString(QStringLiteral("NameContains"), QString()), QStringLiteral("<#0>"));
        ASSERT_TRUE(ini->Flush());
    }
    IXMLIniPtr ini = TXMLIni::Create(file);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Filter"), false));
    // Starts with another extension, so a load that did nothing would fail the comparison.
    TFilterProperties loaded(QStringLiteral("txt"));
    loaded.LoadFromIni(ini);
    expectSame(loaded, saved);

    // Empty texts come back empty over a filter that had values.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Empty"), false));
    loaded.LoadFromIni(ini);
    expectSame(loaded, empty);
}

TEST(FilterProperties, AssignCopiesEveryValueAndRefusesOtherSources)
{
    TFilterProperties source;
    fillAll(source);
    TFilterProperties copy;
    copy.Assign(&source);
    expectSame(copy, source);

    // A plain TPersistent has none of the filter's values, so the copy is refused with an
    // exception.
    TPersistent other;
    EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(FilterProperties, AssignToOverwritesEveryConditionOfTheFilter)
{
    TFilterProperties full;
    fillAll(full);
    TAdvancedFileFilter filter;
    full.AssignTo(filter);
    // A reference into the filter, so the checks after the second AssignTo see the new state
    // without fetching it again.
    TAdvancedFilterConditions &adv = filter.Advanced();
    EXPECT_EQ(filter.Ext(), QStringLiteral("xml;json"));
    EXPECT_TRUE(filter.IsValidExt(QStringLiteral(".JSON")));
    EXPECT_EQ(adv.FileName().Contains(), QStringLiteral("report"));
    EXPECT_EQ(adv.FileName().NotContains(), QStringLiteral("draft"));
    // K and M count in steps of 1024: 10M is 10485760 bytes, and 1.5K is 1536.
    EXPECT_EQ(adv.Size().LessThanBytes(), 10 * 1024 * 1024);
    EXPECT_EQ(adv.Size().MoreThanBytes(), 1536);
    EXPECT_EQ(adv.Date().NewerThan(), 45000);
    EXPECT_EQ(adv.Date().OlderThan(), 45123.75);

    // A filter without conditions must clear the seven earlier ones, and its * must let .txt
    // through, which xml;json did not list.
    TFilterProperties(QStringLiteral("*")).AssignTo(filter);
    EXPECT_TRUE(adv.FileName().IsNull());
    EXPECT_TRUE(adv.Size().IsNull());
    EXPECT_TRUE(adv.Date().IsNull());
    EXPECT_TRUE(filter.IsValidExt(QStringLiteral(".txt")));
}
