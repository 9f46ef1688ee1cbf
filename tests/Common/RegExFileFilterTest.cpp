/*
 * Checks which file names TRegExFileFilter lets through for given include and exclude masks, which
 * patterns the masks turn into, and that one filter can be asked from several threads at once. A
 * table of masks and names drives most of the checks; the others look at MaskToPattern() directly
 * and at a mask list too large to compile.
 */
#include "Common/RegExFileFilter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

TEST(RegExFileFilter, MaskTable)
{
    struct Case
    {
        const char *filter;
        const char *exclude;
        const char *name;
        bool accepted;
    };
    // The table shows that letter case is ignored only after the last dot: "*.tar.gz" takes
    // a.tar.GZ but not a.TAR.gz. A mask without a dot stands for an extension, so "data" takes
    // x.data but not a file called data.
    const Case cases[] = {
        {"*.xml,*.json", "~*.*", "a.XML", true},
        {"*.xml,*.json", "~*.*", "~a.xml", false},
        {"*.xml,*.json", "~*.*", "a.txt", false},
        {"*.xml; *.json", "", "b.json", true}, // items are trimmed
        {" *.xml ;*.json ", "", "b.xml", true},
        {"data", "", "x.data", true}, // no dot: an extension
        {"data", "", "x.dat", false},
        {"data", "", "data", false},
        {"a+b.txt", "", "a+b.txt", true}, // regex characters are literal
        {"a+b.txt", "", "aab.txt", false},
        {"a+b.txt", "", "A+B.txt", false}, // names keep their case
        {"a+b.txt", "", "a+b.TXT", true},  // extensions do not
        {"Report*.xml", "", "report1.xml", false},
        {"Report*.xml", "", "Report1.XmL", true},
        {"file?.xml", "", "file1.xml", true},
        {"file?.xml", "", "file12.xml", false},
        {"[x](y).{z}|^$.xml", "", "[x](y).{z}|^$.xml", true},
        {"*.tar.gz", "", "a.tar.GZ", true},
        {"*.tar.gz", "", "a.TAR.gz", false},
        {"*.xml", "", "line\nbreak.xml", true},
        {"*", "", "anything", true},
        {"*.*", "", "noext", true},
        {"   ", "", "noext", true},
        {";,;", "", "noext", true},
        {"", "*.bak", "a.bak", false},
        {"", "*.bak", "a.xml", true},
        {"*.xml", "*", "a.xml", true},   // "*" excludes nothing
        {"*.xml", ";,;", "a.xml", true}, // nor does a list of separators only
    };
    for (const Case &c : cases) {
        // A name passes when the include list matches it and the exclude list does not. An include
        // list without any real mask admits all names, and such an exclude list rejects none.
        TRegExFileFilter filter(QString::fromUtf8(c.filter), QString::fromUtf8(c.exclude));
        EXPECT_EQ(filter.IsValidFile(QString::fromUtf8(c.name)), c.accepted)
            << "[" << c.filter << "] - [" << c.exclude << "] : " << c.name;
    }
}

TEST(RegExFileFilter, PatternsAndErrors)
{
    // The (?i:) group covers the extension alone, which keeps the rest of the name sensitive to
    // case.
    EXPECT_EQ(TRegExFileFilter::MaskToPattern(QStringLiteral("xml")), QStringLiteral("(^(.*\\.(?i:xml))$)"));
    // An empty pattern stands for a mask that matches everything.
    EXPECT_EQ(TRegExFileFilter::MaskToPattern(QStringLiteral("*.*")), QString());

    TRegExFileFilter unicode(QStringLiteral("\u00e9t\u00e9*.XML"), QString());
    EXPECT_TRUE(unicode.IsValidFile(QStringLiteral("\u00e9t\u00e9 2024.xml")));
    // The extension would match here, so the capitals in the name are what rejects it, accented
    // letters included.
    EXPECT_FALSE(unicode.IsValidFile(QStringLiteral("\u00c9T\u00c9.xml")));

    // A mask list too large to compile raises an error instead of admitting everything.
    QStringList many;
    // Each mask is different, so the combined pattern really grows with all 20000 of them.
    for (int i = 0; i < 20000; ++i)
        many << QStringLiteral("name%1.x*").arg(i);
    EXPECT_THROW(TRegExFileFilter(many.join(u';'), QString()), ERegExFileFilter);
}

TEST(RegExFileFilter, OneFilterServesManyThreads)
{
    // Long names make the matcher use its working memory; every answer must stay right.
    const TRegExFileFilter filter(QStringLiteral("*.xml,*.json"), QStringLiteral("~*.*"));
    // Both names are 2004 characters long and differ only in the last one, so no early character
    // can settle the answer.
    const QString yes = QString(2000, u'a') + QStringLiteral(".xml");
    const QString no = QString(2000, u'a') + QStringLiteral(".xmm");
    // The threads only count mismatches, and the count is checked once after all of them have been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Adding t makes neighbouring threads ask for opposite answers at the same step:
                // at i = 0 thread 0 expects a match and thread 1 does not. An answer leaking from
                // one call into another would thus show.
                const bool expect = (i + t) % 2 == 0;
                if (filter.IsValidFile(expect ? yes : no) != expect)
                    ++wrong;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}
