/*
 * Checks how a file filter decides on a path: by its extension mask, by a custom handler, and by
 * conditions on name, size and date. Mask and name tests pass paths as plain text, while the bound
 * tests need a real file of known size and modification time. Conditions set on a filter stay in
 * force until changed, so the order of setter calls within a test decides what the later
 * expectations mean.
 */
#include "Common/FileFilter.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(FileFilter, ExtensionMasks)
{
    struct Case
    {
        const char *mask;
        const char *file;
        bool accepted;
    };
    const Case cases[] = {
        {"", "a.txt", true},
        {"*", "noext", true},
        {"xml;.json", "A.XML", true},
        {"xml;.json", "/d/b.Json", true},
        {"xml;.json", "noext", false},
        {"xml;.json", "c.txt", false},
        {"xml;;json", "c.json", true},
        {"xml; json", "x.json", true},     // items are trimmed
        {"*.xml; *.json", "x.JSON", true}, // and "*." is the extension
        {"xml", "/dir.xml/file", false},   // a folder's dot is not an extension
        {"xml", "archive.xml.gz", false},
        {"gz", "archive.xml.gz", true},
        {"xml", "/d/.xml", false}, // a hidden file's leading dot is no extension
    };
    for (const Case &c : cases) {
        TFileFilter filter(QString::fromLatin1(c.mask));
        EXPECT_EQ(filter.IsValidFile(QString::fromLatin1(c.file)), c.accepted) << c.mask << " / " << c.file;
    }
    // SetExt replaces the mask of an existing filter. The star reads back as written, and a.bin,
    // which the xml mask would refuse, now passes.
    TFileFilter filter(QStringLiteral("xml"));
    filter.SetExt(QStringLiteral("*"));
    EXPECT_EQ(filter.Ext(), QStringLiteral("*"));
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("a.bin")));
}

TEST(FileFilter, CustomEventHasTheLastWord)
{
    TFileFilter filter(QStringLiteral("xml"));
    // The handler receives accept already holding the mask's verdict, so a name it leaves alone
    // keeps it: other.xml stays true, other.txt stays false.
    filter.OnCustomFilter = [](const QString &name, bool &accept) {
        if (name.endsWith(u"keep.txt"))
            accept = true;
        if (name.endsWith(u"drop.xml"))
            accept = false;
    };
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("keep.txt")));
    EXPECT_FALSE(filter.IsValidFile(QStringLiteral("drop.xml")));
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("other.xml")));
    EXPECT_FALSE(filter.IsValidFile(QStringLiteral("other.txt")));
}

TEST(FileFilter, NameConditionIgnoresCase)
{
    TAdvancedFileFilter filter;
    filter.Advanced().FileName().SetContains(QStringLiteral("Report"));
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("/data/monthly report.xml")));
    EXPECT_FALSE(filter.IsValidFile(QStringLiteral("/data/summary.xml")));
    // Both conditions now have to hold: report-draft.xml has the wanted word but is refused for
    // the unwanted one.
    filter.Advanced().FileName().SetNotContains(QStringLiteral("DRAFT"));
    EXPECT_FALSE(filter.IsValidFile(QStringLiteral("/data/report-draft.xml")));
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("/data/report-final.xml")));
    // An empty text switches this condition off, so summary.xml passes again while the DRAFT
    // condition stays set.
    filter.Advanced().FileName().SetContains(QString());
    EXPECT_TRUE(filter.IsValidFile(QStringLiteral("/data/summary.xml")));
}

TEST(FileFilter, SizeTexts)
{
    // Halves round to the even number (2.5 gives 2, 3.5 gives 4), 1KM counts as 1M rather than K
    // times M, and a value beyond 64 bits stops at INT64_MAX instead of wrapping.
    const std::pair<const char *, qint64> cases[] = {
        {"1.5K", 1536},   {"10 MB", 10485760}, {"", 0},        {"abc", 0},
        {"1,5k", 1536},   {"2.5", 2},          {"3.5", 4},     {"1.2.3", 1},
        {"1KM", 1048576}, {"2g", 2147483648},  {"0.0001K", 0}, {"99999999999999G", INT64_MAX},
    };
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(TAdvancedFilterSize::ParseSize(QString::fromLatin1(text)), bytes) << text;

    // Reading a size back and writing it again keeps the value.
    TAdvancedFilterSize size;
    // The last two values are not whole multiples of K or M. If 1500000 were read back shortened
    // to 1.43M, it would parse as 1499464.
    for (const char *text : {"1K", "1.5M", "3G", "123456", "1500000"}) {
        size.SetLessThan(QString::fromLatin1(text));
        const qint64 bytes = size.LessThanBytes();
        size.SetLessThan(size.LessThan());
        EXPECT_EQ(size.LessThanBytes(), bytes) << text << " read as " << size.LessThan().toStdString();
    }
    size.SetLessThan(QString());
    EXPECT_EQ(size.LessThan(), QString());
}

TEST(FileFilter, SizeAndDateBoundsAreStrict)
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/k.xml";
    ASSERT_TRUE(testsupport::writeAll(file, QByteArray(1024, 'x')));
    const QString missing = dir.path() + "/missing.xml";

    TAdvancedFileFilter filter(QStringLiteral("xml"));
    TAdvancedFilterSize &size = filter.Advanced().Size();
    // The file has exactly 1024 bytes, so a limit of 1K puts it on the bound, and the bound itself
    // is refused.
    size.SetLessThan(QStringLiteral("1K"));
    EXPECT_FALSE(filter.IsValidFile(file));
    EXPECT_TRUE(filter.IsValidFile(missing)); // size -1
    size.SetLessThan(QStringLiteral("2K"));
    size.SetMoreThan(QStringLiteral("1023"));
    EXPECT_TRUE(filter.IsValidFile(file));
    EXPECT_FALSE(filter.IsValidFile(missing));
    size.SetMoreThan(QStringLiteral("1024"));
    EXPECT_FALSE(filter.IsValidFile(file));
    size.SetLessThan(QString());
    size.SetMoreThan(QStringLiteral("0")); // unset
    EXPECT_TRUE(filter.IsValidFile(file));

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        f.setFileTime(QDateTime(QDate(2020, 6, 15), QTime(12, 0)), QFileDevice::FileModificationTime));
    f.close();
    const double stamp = TAdvancedFilterDate::FileDate(file);
    // Days count from 1899-12-30 and the time of day is the fraction, so noon adds 0.5.
    EXPECT_DOUBLE_EQ(stamp, 43997.5); // 2020-06-15 12:00 local
    EXPECT_EQ(TAdvancedFilterDate::FileDate(missing), 0);

    TAdvancedFilterDate &date = filter.Advanced().Date();
    date.SetNewerThan(stamp);
    EXPECT_FALSE(filter.IsValidFile(file));
    date.SetNewerThan(stamp - 1);
    EXPECT_TRUE(filter.IsValidFile(file));
    EXPECT_FALSE(filter.IsValidFile(missing)); // date 0
    // The newer bound is still stamp - 1, so from here the two bounds form a window.
    date.SetOlderThan(stamp);
    EXPECT_FALSE(filter.IsValidFile(file));
    date.SetOlderThan(stamp + 1);
    EXPECT_TRUE(filter.IsValidFile(file));

    // The extension test still comes first.
    filter.SetExt(QStringLiteral("json"));
    EXPECT_FALSE(filter.IsValidFile(file));
}
