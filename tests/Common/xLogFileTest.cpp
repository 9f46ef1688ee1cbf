/*
 * Checks the log file class against real files in a temporary folder: line format, level filter,
 * counters, file modes, threads and write failures. The fixture's prepare() sets a fixed clock,
 * mode and verbosity before the file name, and the tests then add entries and read the file back
 * while the log object still exists. HookCapture replaces the process-wide message and event
 * reporters for the test that provokes a failure.
 */
#include "Common/xLogFile.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class LogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs without
        // a usable folder.
        ASSERT_TRUE(dir.isValid());
        // The "logs" folder is not created here; the log has to make it before its first line can
        // be read back.
        path = dir.filePath("logs/run.log");
    }

    // The file name comes last because SetFilename() acts on the mode: in overwrite mode it
    // removes an existing file at once.
    void prepare(TxLogFile &log, TLogVerbosity v, TLogMode mode = lmOverwrite)
    {
        // With a fixed time, whole lines can be compared byte for byte.
        log.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        log.SetMode(mode);
        log.SetVerbosity(v);
        log.SetFilename(path);
    }

    QByteArray content() const { return testsupport::readAll(path); }

    QTemporaryDir dir;
    QString path;
};

// Collects what would go to the user and to the system log; restores the hooks afterwards.
struct HookCapture
{
    // The handlers capture this, so the object must stay in place while they are installed.
    // Declare it before the log, so that the log is destroyed first.
    HookCapture()
    {
        oldHandler = SetLogMessageHandler([this](const QString &m) { messages << m; });
        oldReporter = SetEventLogReporter([this](const QString &s, const QString &m) {
            sources << s;
            reports << m;
        });
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~HookCapture()
    {
        SetLogMessageHandler(oldHandler);
        SetEventLogReporter(oldReporter);
    }
    QStringList messages, sources, reports;
    TLogMessageHandler oldHandler;
    TEventLogReporter oldReporter;
};

} // namespace

TEST_F(LogFileTest, LineBytesForEveryLevel)
{
    TxLogFile log;
    prepare(log, lvDebug);
    log.Add(liError, "/in/a.xml", "bad");
    // Quotes inside a message are written as they are, without escaping.
    log.Add(liMessage, "/in/a.xml", "say \"hi\"");
    log.Add(liSuccess, "/in/a.xml", "ok");
    log.Add(liWarning, "", "w");
    log.Add(liWebWarning, "http://x", "gone");
    log.Add(liDebug, "f", "Start convert:");
    // AddRaw() writes no level, time or quotes, only the text as UTF-8 and the line end.
    log.AddRaw(QString::fromUtf8("raw Grüße"));
    EXPECT_EQ(content(), QByteArray("error\t2024-03-05 14:07:09\t\"/in/a.xml\"\t\"bad\"\r\n"
                                    "message\t2024-03-05 14:07:09\t\"/in/a.xml\"\t\"say \"hi\"\"\r\n"
                                    "success\t2024-03-05 14:07:09\t\"/in/a.xml\"\t\"ok\"\r\n"
                                    "warning\t2024-03-05 14:07:09\t\"\"\t\"w\"\r\n"
                                    "webwarning\t2024-03-05 14:07:09\t\"http://x\"\t\"gone\"\r\n"
                                    "debug\t2024-03-05 14:07:09\t\"f\"\t\"Start convert:\"\r\n"
                                    "raw Gr\xC3\xBC\xC3\x9F"
                                    "e\r\n"));
    EXPECT_EQ(log.Errors(), 1);
    EXPECT_EQ(log.Successes(), 1);
    // The web warning is not included here; it has its own count under liWebWarning.
    EXPECT_EQ(log.Warnings(), 1);
    EXPECT_EQ(log.Summary(liDebug), 1);
}

TEST_F(LogFileTest, VerbosityFilters)
{
    struct Case
    {
        TLogVerbosity v;
        const char *written; // first letters of the levels that give a line
    } cases[] = {{lvError, "ew"}, {lvDetail, "emswW"}, {lvDebug, "emswWd"}};
    for (const auto &c : cases) {
        TxLogFile log;
        // Overwrite mode removes the file of the previous case, so each case reads only its own
        // lines.
        prepare(log, c.v);
        const TLogInfo levels[] = {liError, liMessage, liSuccess, liWarning, liWebWarning, liDebug};
        for (TLogInfo l : levels)
            log.Add(l, "f", "m");
        QByteArray firsts;
        // Splitting at the line feed leaves an empty last piece, which is skipped. "warning" and
        // "webwarning" share a first letter, so the latter is shown as W.
        for (const QByteArray &line : content().split('\n'))
            if (!line.isEmpty())
                firsts += line.startsWith("webwarning") ? 'W' : line[0];
        EXPECT_EQ(firsts, QByteArray(c.written)) << int(c.v);
        for (TLogInfo l : levels)
            EXPECT_EQ(log.Summary(l), 1); // counted whether written or not
    }
}

TEST_F(LogFileTest, RepeatedSuccessIsDroppedOnce)
{
    TxLogFile log;
    prepare(log, lvDetail);
    log.Add(liSuccess, "a", "ok");
    log.Add(liSuccess, "a", "ok");
    // The repeated entry is left out of the counter as well as the file.
    EXPECT_EQ(log.Successes(), 1);
    log.Add(liSuccess, "b", "ok");
    log.Add(liSuccess, "a", "ok");
    log.Add(liSuccess, "A", "ok"); // letter case counts
    // Counted are a, b, a and A: the second "a" counts again because "b" came between.
    EXPECT_EQ(log.Successes(), 4);
    EXPECT_EQ(content().count("success"), 4);
}

TEST_F(LogFileTest, ModesAndTargets)
{
    {
        TxLogFile log;
        prepare(log, lvDetail, lmAppend);
        log.Add(liError, "f", "one");
        // Setting the same name again still starts a new run and resets the counters.
        log.SetFilename(path); // append: old lines stay, counters restart
        EXPECT_EQ(log.Errors(), 0);
        log.Add(liError, "f", "two");
        EXPECT_EQ(content().count("\r\n"), 2);
    }
    {
        TxLogFile log;
        prepare(log, lvDetail, lmOverwrite); // an old log disappears when the name is set
        // The file written by the block above is gone before this log has added anything.
        EXPECT_FALSE(QFile::exists(path));
        log.Add(liError, "f", "three");
        log.SetFilename(path);
        EXPECT_FALSE(QFile::exists(path));
        log.Add(liError, "f", "four");
        EXPECT_EQ(content(), QByteArray("error\t2024-03-05 14:07:09\t\"f\"\t\"four\"\r\n"));
        log.SetFilename("bare.log"); // without a folder: ignored
        // The rejected name leaves the earlier target in place.
        EXPECT_EQ(log.Filename(), path);
    }
    TxLogFile none; // no target: entries go nowhere but are counted
    none.Add(liError, "f", "x");
    EXPECT_EQ(none.Errors(), 1);
}

TEST_F(LogFileTest, ConcurrentWritersGiveWholeLines)
{
    TxLogFile log;
    prepare(log, lvDetail);
    constexpr int kThreads = 8, kEntries = 1000;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while threads run; the log
    // is shared by reference.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < kEntries; ++i)
                log.Add(t % 2 ? liError : liMessage, QString("file%1").arg(t), QString("entry %1").arg(i));
        });
    // Joining first makes sure that all entries are written before counters and file are read.
    for (auto &th : threads)
        th.join();
    // Odd thread numbers write errors and even ones messages, so each level gets 4 * 1000 = 4000
    // entries.
    EXPECT_EQ(log.Errors(), kThreads / 2 * kEntries);
    EXPECT_EQ(log.Summary(liMessage), kThreads / 2 * kEntries);
    const QList<QByteArray> lines = content().split('\n');
    // 8000 lines each end in a line feed, so the split gives 8001 pieces, the last one empty.
    ASSERT_EQ(lines.size(), kThreads * kEntries + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // The carriage return stays at the end of each piece. Two entries mixed into one line would
    // not match.
    const QRegularExpression whole("^(error|message)\t2024-03-05 14:07:09\t\"file[0-7]\"\t\"entry \\d+\"\r$");
    std::vector<int> perThread(kThreads);
    for (int i = 0; i < kThreads * kEntries; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
        // The digit right after "file" is the thread number; the pattern above has already limited
        // it to 0 to 7.
        ++perThread[size_t(line[line.indexOf("file") + 4].digitValue())];
    }
    for (int n : perThread)
        EXPECT_EQ(n, kEntries);
}

TEST_F(LogFileTest, UnwritableFolderReportsAndGoesOn)
{
    HookCapture hooks;
    // A plain file takes the place of a parent folder, so the folders below it cannot be created.
    ASSERT_TRUE(testsupport::writeAll(dir.filePath("blocker"), "a file, not a folder"));
    path = dir.filePath("blocker/sub/run.log");
    TxLogFile log;
    prepare(log, lvDetail);
    ASSERT_EQ(hooks.messages.size(), 1); // overwrite mode could not empty the target
    EXPECT_TRUE(hooks.messages[0].contains(path));
    log.Add(liError, "f", "lost");
    // The entry is counted although it could not be written.
    EXPECT_EQ(log.Errors(), 1);
    // The failed write goes to the event reporter, while the failure to empty the target went to
    // the message handler.
    ASSERT_EQ(hooks.reports.size(), 1);
    EXPECT_TRUE(hooks.reports[0].contains(path));
    EXPECT_EQ(hooks.sources[0], QCoreApplication::applicationFilePath());
    log.SetMode(lmAppend);
    log.SetFilename(path); // append mode does not touch the file: nothing shown
    EXPECT_EQ(hooks.messages.size(), 1);
}
