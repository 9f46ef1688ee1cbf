/*
 * Checks the XML log of a conversion run: sources with their results, destinations and combine
 * groups. AddSource makes a source current, and results, destinations and further details then go
 * to it. StartCombine and EndCombine enclose sources that share a destination. The log file is
 * compared only after the TXMLLog object has been destroyed, which is why the logs live in inner
 * scopes. Other tests cover logs held in memory, merging and files that cannot be written.
 */
#include "Common/XMLLog.h"

#include "Common/xXML.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using testsupport::dataPath;
using testsupport::readAll;
using testsupport::writeAll;

TEST(XMLLogTest, BatchWithCombineGroupMatchesGolden)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("log.xml");
    {
        TXMLLog log;
        log.Open(name);
        EXPECT_TRUE(log.IsOpen());
        log.AddSource("/in/a.xml");
        EXPECT_NE(log.AddDestination("/out/a.json"), nullptr);
        log.SetConvertResult(lcrOK, "never written for success");
        log.AddSource("/in/B.JSON");
        log.SetConvertResult(lcrSkip, "Unsupported format");

        log.StartCombine();
        log.AddSource("/in/p1.html", "html", lcrOK);
        log.AddSource("/in/p2.html");
        log.SetConvertResult(lcrCancel, "Stopped by user");
        TxmlNode *dest = log.AddDestination("/out/book.pdf");
        // Naming the same destination again returns the existing node instead of adding a second
        // one.
        EXPECT_EQ(log.AddDestination("/out/book.pdf"), dest);
        log.EndCombine();

        // After a group has ended, a new source gets no destination and a retry no result.
        log.AddSource("/in/late.txt");
        log.SetConvertResult(lcrOK);
        log.SetConvertResult(lcrRetry);
        EXPECT_EQ(log.AddDestination("/out/late.pdf"), nullptr);
        log.AddInfo("url")->SetValues("href", "http://127.0.0.1/a.png");
    }
    EXPECT_EQ(readAll(name), readAll(dataPath("xmllog/combine.xml")));
}

TEST(XMLLogTest, SourceWithoutResultWritesNoResultAttribute)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("retry.xml");
    {
        TXMLLog log;
        log.Open(name, 1);
        TxmlNode *source = log.AddSource("/in/Report.Final.XML");
        EXPECT_EQ(log.CurrentSource(), source);
        // The type is the last extension in lower case: "Report.Final.XML" gives "xml".
        EXPECT_EQ(source->Values("type"), "xml");
        // The dot belongs to the folder "in.d", so this source has no extension and gets no type
        // attribute.
        log.AddSource("/in.d/noext");
    }
    const QByteArray expected = "<?xml version=\"1.0\"?>\r\n<!-- created by Tarvuno XML package -->\r\n"
                                "  <files>\r\n"
                                "    <file path=\"/in/Report.Final.XML\" type=\"xml\" />\r\n"
                                "    <file path=\"/in.d/noext\" />\r\n"
                                "  </files>\r\n";
    EXPECT_EQ(readAll(name), expected);
}

TEST(XMLLogTest, WithoutSourceOrFileNothingIsRecorded)
{
    TXMLLog log;
    EXPECT_EQ(log.CurrentSource(), nullptr);
    // With no current source the information goes to the root node.
    EXPECT_EQ(log.AddInfo("x"), log.XML());
    EXPECT_EQ(log.AddDestination("/out"), nullptr);
    log.SetConvertResult(lcrSkip, "r");
    log.EndCombine();
    EXPECT_EQ(log.XML()->Count(), 0);

    // An unsaved log keeps only the latest source, on the list element itself.
    log.AddSource("/a.xml");
    log.AddSource("/b.json", "json", lcrOK);
    ASSERT_EQ(log.XML()->Count(), 1);
    TxmlNode *files = log.XML()->Nodes(0);
    EXPECT_EQ(files->Count(), 0);
    EXPECT_EQ(files->Values("path"), "/b.json");
    EXPECT_EQ(files->Values("result"), "success");
}

TEST(XMLLogTest, NestedCombineGroupsReturnToOuterSources)
{
    TXMLLog log;
    log.Open(QString()); // collects in memory only
    log.StartCombine();
    // Keeps the outer group's source element, to see that "/x" lands there once the inner group
    // has ended.
    TxmlNode *outer = log.XML()->Nodes(0)->Find("source");
    log.StartCombine();
    log.EndCombine();
    log.AddSource("/x");
    EXPECT_EQ(outer->Values("path"), "/x");
    log.EndCombine();
    log.AddSource("/y");
    ASSERT_EQ(log.XML()->Count(), 3);
    EXPECT_TRUE(log.XML()->Nodes(2)->IsName("files"));
}

TEST(XMLLogTest, UnwritableLogFileIsSwallowed)
{
    QTemporaryDir dir;
    // A plain file stands where the log's folder would have to be, so the log cannot be created.
    // Neither the calls nor the destructor may throw.
    ASSERT_TRUE(writeAll(dir.filePath("blocker"), "x"));
    {
        TXMLLog log;
        log.Open(dir.filePath("blocker/log.xml"));
        log.AddSource("/a.xml", "xml", lcrOK);
    }
    EXPECT_EQ(readAll(dir.filePath("blocker")), "x");
}

TEST(XMLLogTest, MergeLogTakesAttributesAndChildrenOfMergedSource)
{
    QTemporaryDir dir;
    const QString other = dir.filePath("other.xml");
    ASSERT_TRUE(writeAll(other, "<files><file path=\"/elsewhere\" result=\"skip\" reason=\"a &amp; b\">"
                                "<url href=\"u\" /></file></files>"));
    TXMLLog log;
    log.Open(dir.filePath("log.xml"));
    TxmlNode *source = log.AddSource("/mine.xml", "xml", lcrOK);
    log.MergeLog(other);
    EXPECT_EQ(source->Values("path"), "/mine.xml");
    // The merged source has no type, so the "xml" set above is gone, while the path stays that of
    // the current source.
    EXPECT_EQ(source->Values("type"), "");
    EXPECT_EQ(source->Values("result"), "skip");
    EXPECT_EQ(source->Values("reason"), "a & b");
    ASSERT_EQ(source->Count(), 1);
    EXPECT_EQ(source->Nodes(0)->Values("href"), "u");
}

TEST(XMLLogTest, FullDiskKeepsPreviousLogWhole)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("log.xml");
    ASSERT_TRUE(writeAll(name, "<files />"));
    // The size limit and the signal handler belong to the whole process, so both are kept here and
    // put back before the checks.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; when it is ignored, the write fails with an error
    // instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        TXMLLog log;
        log.Open(name);
        // The long path makes the log far larger than the 64 bytes allowed below.
        log.AddSource(QString(4096, u'x'), "xml", lcrOK);
        // Every write beyond 64 bytes fails from here on, as on a full disk.
        rlimit small = saved;
        // Only the soft limit is lowered; the hard limit stays, so the process may raise it again.
        small.rlim_cur = 64;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readAll(name), "<files />");
    // Hidden files are listed too, so a temporary file left behind by the failed write would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"log.xml"});
}
