/*
 * Runs whole batches of TCustomConverter over small files in a temporary folder and checks what
 * they leave: outputs, moved or deleted sources, archives, log lines, resume files and crash data.
 * A test lists its sources in the fixture's props, gives some file names an action in Script() and
 * calls Execute(); TFakeTask::Convert looks the action up and writes an output, skips, throws or
 * works the progress window. Calls() then tells which paths reached the task. Script(), Calls()
 * and the globals are shared by the whole process: SetUp clears the two containers, and tests that
 * loop over cases must reset what they changed between rounds. Combine functions are registered
 * under a name by the tests that need them, and those tests unregister them, as TearDown does not.
 */
#include "Converter/Core/cmConverter.h"

#include "Common/CustomInfo.h"
#include "Common/FileList.h"
#include "Common/MessageBus.h"
#include "Common/XMLLog.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/SingleProgress.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/MemoryRelease.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellItem.h"
#include "SmallDisk.h"
#include "TaskFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Ties the option set to the task: ConvertTypeOrigin() returns this number and SetUp registers
// TFakeTask under it. MissingTaskClassConvertsNothing uses the next number, 901, for which no
// class is registered here.
constexpr int kTaskNumber = 900;

// Test option set: its own task number, an optional delayed commit and a secret option.
class TConvTestProperties : public TTestProperties
{
    Q_OBJECT
    Q_PROPERTY(QString OwnerPassword MEMBER OwnerPassword)
public:
    int ConvertTypeOrigin() const override { return kTaskNumber; }
    bool DelayDeleteFiles() const override
    {
        // NeverDelay outranks the rest: with it set the answer is false even when Delay is true.
        // Otherwise Delay true gives true, and with both flags false the base class decides.
        return !NeverDelay && (Delay || TTestProperties::DelayDeleteFiles());
    }
    // Declared through Q_PROPERTY, so code that walks the meta-object's properties meets it like
    // an ordinary option. The crash test gives it a value and then looks for that value in the
    // files of the bundle.
    QString OwnerPassword;
    bool Delay = false;
    bool NeverDelay = false; // an option set that never asks for delayed deletions
};

// What the fake task does with a source, by bare file name; the default writes an output.
std::map<QString, QString> &Script()
{
    // Built on the first call and shared from then on; callers get a reference, so tests fill it
    // directly. Convert reads it with operator[], which adds an empty entry for a file without an
    // action, and such an entry matches none of the action names.
    static std::map<QString, QString> script;
    return script;
}
QStringList &Calls()
{
    // Holds the paths handed to Convert in call order. A path is added before the action runs, so
    // files that throw, skip or cancel count too: with f3 of five failing, Calls() has 3 entries
    // while ConvertedCount() is 2.
    static QStringList calls;
    return calls;
}

// Makes TFakeTask::StartCombine throw, which fails a combined run before its first file. SetUp
// does not reset it, so a test that sets it must clear it again, or later combined runs in the
// process fail as well.
bool g_failStartCombine = false;

// The progress window as the task saw it when its action "pressCancel" ran.
struct TSeenProgress
{
    // Tells a window without a parent from an action that did not run: Parent is nullptr in both
    // cases, so a test has to check Seen first.
    bool Seen = false;
    // Kept for comparison with the address of the test's own window. The progress window itself
    // may be gone by the time the test looks.
    QWidget *Parent = nullptr;
    bool Usable = false; // enabled, and its Cancel too
};
// Written by the "pressCancel" action and read after Execute(). SetUp leaves it alone, so it has
// to be set back to {} before a run whose result is to be read from it.
TSeenProgress g_seenProgress;

// A task whose behaviour comes from Script(). The kind of exception matters: EInOutError stands
// for an input or output error, which ends the run without crash data, while std::logic_error is
// unexpected and leads to a crash bundle.
class TFakeTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    void StartCombine(const QString &Dest) override
    {
        // Thrown before the base class is called, so nothing of the combine has been started. The
        // words "cannot create" are what the test later looks for in the log.
        if (g_failStartCombine)
            throw EInOutError("cannot create " + Dest.toStdString());
        TCustomTask::StartCombine(Dest);
    }
    // The actions fall into two groups. "io", "crash", "skip", "cancel" and "stopOnPause" leave
    // before the write at the end; the others fall through to it, some after pressing buttons.
    // Actions that use ProgressDialog() need props.NoGUI set to false, because with NoGUI on no
    // window is created and the pointer would be null.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
    {
        // Comes before the action is looked at, so a file that fails is still recorded as having
        // reached the task.
        Calls() << Source;
        // The key is the name in the list, not the name of Source. A source that had to be
        // prepared arrives here under another path, for instance the copy with an added extension
        // made for "noext".
        const QString action = Script()[QFileInfo(FProperties->List()->GetPath(FFileIndex)).fileName()];
        // The message travels on: the I/O error test finds "disk full" both in the log and as the
        // reason in the XML log.
        if (action == QLatin1String("io"))
            throw EInOutError("disk full");
        // This type is no EInOutError, so the converter cannot take it for a disk problem. Its
        // text, "unexpected state", has to turn up in Report.txt.
        if (action == QLatin1String("crash"))
            throw std::logic_error("unexpected state");
        if (action == QLatin1String("skip"))
            return crSkip;
        if (action == QLatin1String("cancel"))
            return crCancel;
        // A pause is two flags together: cancel stops the batch, and pause marks the stop as one
        // to resume. With cancel alone, as in "cancelAfter", the batch is logged as cancelled and
        // no resume file is expected.
        if (action == QLatin1String("stopOnPause")) {
            // The user presses Pause and the task gives the file up.
            Converter()->ProgressDialog()->SetPause(true);
            // Starts as false, so crCancel is returned just when DoProgress has seen the flags and
            // changed it. If the request went unnoticed, this would return crOK without having
            // written an output.
            bool cancel = false;
            Converter()->ProgressDialog()->SetCancel(true);
            DoProgress(50, cancel);
            return cancel ? crCancel : crOK;
        }
        // Sets the flags without reporting progress, so the task does not learn of the pause and
        // writes its output as usual. The batch then stops before the next file.
        if (action == QLatin1String("pause")) {
            // The user presses Pause while this file converts; the task finishes it.
            Converter()->ProgressDialog()->SetCancel(true);
            Converter()->ProgressDialog()->SetPause(true);
        }
        // Differs from "pause" in calling DoProgress, so the stop request is seen in the middle of
        // a file. The answer in the local variable is ignored and control goes on to the write,
        // which makes this file a converted one.
        if (action == QLatin1String("finishOnPause")) {
            // The user presses Pause; the task sees it and finishes the file all the same.
            Converter()->ProgressDialog()->SetPause(true);
            Converter()->ProgressDialog()->SetCancel(true);
            bool cancel = false;
            DoProgress(50, cancel);
        }
        if (action == QLatin1String("cancelAfter")) // Cancel pressed; the task finishes the file
            Converter()->ProgressDialog()->SetCancel(true);
        // Uses the real button where the other actions call SetCancel(), so the window's own
        // wiring is covered. QPushButton::click() does nothing on a disabled button, so a blocked
        // window would let the batch run to its end.
        if (action == QLatin1String("pressCancel")) {
            // The user clicks Cancel in the progress window; the task finishes the file.
            TCommonProgressDialog *progress = Converter()->ProgressDialog();
            // Taken before the click, since handling the click may change the state of the button
            // or the window.
            g_seenProgress = {true, progress->parentWidget(),
                              progress->isEnabled() && progress->bnCancel->isEnabled()};
            progress->bnCancel->click();
        }
        // "nooutput" skips the write but still returns crOK: a task that claims success without
        // leaving a file. The converter has to notice this by itself before it deletes a source or
        // hands a part to a combine.
        if (action != QLatin1String("nooutput")) {
            // WriteOnly truncates a file already at Dest. The text repeats the source, so
            // "<a>2</a>" gives "converted:<a>2</a>" and a test can tell which source an output
            // came from. "brief" does not read Source at all, which the test with a pipe depends
            // on.
            QFile out(Dest);
            if (!out.open(QIODevice::WriteOnly))
                return crSkip;
            // "brief": an output that does not grow with the source.
            out.write(action == QLatin1String("brief") ? QByteArray("converted")
                                                       : "converted:" + readAll(Source));
        }
        return crOK;
    }
};

// Counts calls of the limit hook. The base version is not called, so whatever it does is left out
// of the run.
class TCountingConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    void LimitReached() override { ++Limits; }
    int Limits = 0;
};

// Gives the permission bits of a path, or -1 when stat fails, a value no real mode can have. The
// mask 07777 drops the file type: a regular file with st_mode 0100600 gives 0600. stat follows
// links, so a link reports the mode of its target.
int modeOf(const QString &Path)
{
    struct stat st;
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// One parsed log entry. File and Msg have lost their quotes; File is simply the third column and
// can hold a title such as "Start convert:" instead of a path.
struct TLogLine
{
    QString Level, File, Msg;
};

// Log entries without their time; varying numbers are replaced by "#".
std::vector<TLogLine> readLog(const QString &FileName)
{
    std::vector<TLogLine> lines;
    const QString text = QString::fromUtf8(readAll(FileName));
    // An entry whose text contains line breaks is cut into pieces here, none of which needs to
    // have four fields. The I/O error entry with its Source and Destination lines splits into
    // pieces of 3, 2 and 3 fields, which are skipped, so the test for it searches the raw text.
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(u'\t');
        if (f.size() != 4)
            continue;
        // Drops the first and last character without looking at them, so it relies on the columns
        // being quoted: a field of 5 characters, quotes included, gives the 3 between them.
        auto unquote = [](QString s) { return s.mid(1, s.size() - 2); };
        QString file = unquote(f[2]);
        QString msg = unquote(f[3]);
        // Anchored at both ends, so a field has to consist of just this text to be changed; paths
        // that merely contain digits stay as they are.
        file.replace(QRegularExpression(QStringLiteral("^Free memory - \\d+ Mb$")),
                     QStringLiteral("Free memory - # Mb"));
        // Replaces a number at the very end that follows a space, as in "end DoConvert .../f1.json
        // 12". "5 files have been converted." keeps its 5, and a message that is nothing but "0"
        // stays, which lets the bus lines be compared by index.
        msg.replace(QRegularExpression(QStringLiteral(" \\d+$")), QStringLiteral(" #"));
        lines.push_back({f[0], file, msg});
    }
    return lines;
}

// The converted parts a failed combine kept, as the log names them: "name=content".
QStringList keptParts(const QString &LogFile)
{
    // Reads the parts from the paths in the log, so a wrong path there shows as wrong content. The
    // result is in log order, with entries such as "all(1).json=converted:<a>1</a>".
    QStringList kept;
    for (const TLogLine &line : readLog(LogFile))
        if (line.Msg.startsWith(QLatin1String("Converted part of ")))
            kept << QFileInfo(line.File).fileName() + u'=' + readAll(line.File);
    return kept;
}

void makeArchive(const QString &FileName, int Format,
                 const std::vector<std::pair<QByteArray, QByteArray>> &Entries)
{
    // Writes the entries under exactly the names given, including "../" and absolute ones, which a
    // test of unpacking needs. Any Format other than ARCHIVE_FORMAT_ZIP gives a tar. The ASSERT
    // inside works because the function returns void, and it leaves just this helper: the calling
    // test goes on.
    archive *a = archive_write_new();
    if (Format == ARCHIVE_FORMAT_ZIP)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    ASSERT_EQ(archive_write_open_filename(a, QFile::encodeName(FileName).constData()), ARCHIVE_OK);
    for (const auto &[name, data] : Entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name.constData());
        // libarchive writes the header ahead of the data, so size and type have to be known by
        // then, and data beyond the declared size would not be stored.
        archive_entry_set_size(e, data.size());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// Where the outputs (*.json) of a run are: how many copies of each bare name there are below
// Folder, as files and as entries of the zips there.
std::map<QString, int> outputCopies(const QString &Folder)
{
    // Adds up loose files and archive entries by bare name: f1.json on disk and again in batch.zip
    // gives 2, which is how a duplicate shows. Names not ending in .json are ignored, a zip inside
    // a zip is not opened, and dot files are passed over because QDir::Hidden is not asked for.
    std::map<QString, int> copies;
    const auto count = [&](const QString &Name) {
        if (Name.endsWith(QLatin1String(".json")))
            ++copies[QFileInfo(Name).fileName()];
    };
    QDirIterator it(Folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".zip"))) {
            for (const auto &[name, data] : readZip(file))
                count(name);
        } else {
            count(file);
        }
    }
    return copies;
}

// Gives a test its own folder, log, bus and option set. Google Test builds a new fixture object
// for each test, so members start at their defaults; what lives outside the object, such as the
// user data folder and the global bus, has to be put back in TearDown.
class ConverterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running. That matters here because an
        // invalid QTemporaryDir has an empty path, and root would then be "/".
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        // UserDataFolder() returns a reference to a setting of the whole process. Pointing it
        // below root keeps resume files and crash bundles inside the temporary folder. The folder
        // is not created here; a test that writes into it by hand makes it first.
        savedUserData = UserDataFolder();
        UserDataFolder() = root + QStringLiteral("user/");
        QDir().mkpath(root + QStringLiteral("src"));
        QDir().mkpath(root + QStringLiteral("out"));
        ConverterManager().RegisterTaskForce({kTaskNumber},
                                             TaskClassOf<TFakeTask>(QStringLiteral("TFakeTask")));
        // Left over from an earlier test, an action would change what this one's files do, and old
        // report lines would break the checks that CrashReportLines() is empty after a run.
        Script().clear();
        Calls().clear();
        CrashSourceText().clear();
        CrashReportLines().clear();
        // The tests compare debug lines too, such as "Start convert:", which a less detailed log
        // would not hold.
        log.SetVerbosity(lvDebug);
        log.SetFilename(root + QStringLiteral("log/convert.log"));
        props.SetLog(&log);
        // Without a window by default. Tests that pause or cancel through ProgressDialog() switch
        // this off for themselves.
        props.NoGUI = true;
        props.SetDestination(root + QStringLiteral("out/"));
        SetGlobalMessageBus(&bus);
    }
    void TearDown() override
    {
        // The global bus pointer refers to a member of this object, so it is taken back before the
        // object is destroyed; otherwise the next user of the bus would follow a dangling pointer.
        SetGlobalMessageBus(nullptr);
        props.SetLog(nullptr);
        UserDataFolder() = savedUserData;
    }

    // Sources f1.xml ... fN.xml in src/.
    void addSources(int N)
    {
        // File numbers start at 1 and list positions at 0, so f1.xml in an empty list is index 0.
        // Files are rewritten but list entries are appended, so a test that calls this again in a
        // loop clears the list first.
        for (int i = 1; i <= N; ++i) {
            const QString file = root + QStringLiteral("src/f%1.xml").arg(i);
            writeAll(file, QStringLiteral("<a>%1</a>").arg(i).toUtf8());
            props.List()->Add(file);
        }
    }
    QString src(int I) const { return root + QStringLiteral("src/f%1.xml").arg(I); }
    QString out(int I) const { return root + QStringLiteral("out/f%1.json").arg(I); }

    // Declared first, hence destroyed last: the folder is removed after props, bus and log are
    // gone and no longer use files in it.
    QTemporaryDir dir;
    QString root;
    QString savedUserData;
    TxLogFile log;
    TMessageBus bus;
    TConvTestProperties props;
};

// --- One batch: log lines, XML log and bus notices in their order

TEST_F(ConverterTest, FiveFilesLogXmlLogAndBusInOrder)
{
    // The XML log is a local object that props merely points to, so props has to let go of it
    // before the test returns.
    addSources(5);
    TXMLLog xmlLog;
    xmlLog.Open(root + QStringLiteral("log/convert.xml"));
    props.SetXMLLog(&xmlLog);
    std::vector<std::pair<int, QString>> notices;
    // The handler writes a log line of its own, which makes the moment of the notice visible among
    // the converter's lines: after the success entry and before the memory line. The lambda refers
    // to locals, so the subscription, made under "this", has to end before they do.
    bus.Subscribe(QStringLiteral("file.converted"), this, [&](IMessageBus *, const QString &, void *Data) {
        const auto *d = static_cast<TBusFileConverted *>(Data);
        notices.emplace_back(d->FIdx, d->FDestination);
        props.AddLog(liDebug, QStringLiteral("bus"), QString::number(d->FIdx));
        EXPECT_NE(d->FConverter, nullptr);
    });

    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    bus.Unsubscribe(this);
    props.SetXMLLog(nullptr);
    EXPECT_EQ(conv.ConvertedCount(), 5);

    std::vector<TLogLine> expected;
    // Six lines a file and one closing line, 5 * 6 + 1 = 31 in all. The bus index counts from 0,
    // so the line for f1 carries "0".
    for (int i = 1; i <= 5; ++i) {
        expected.push_back({"debug", "Start convert:", src(i)});
        expected.push_back({"debug", out(i), "TCustomTask.DoConvert begin"});
        expected.push_back({"debug", "", "end DoConvert " + out(i) + " #"});
        expected.push_back({"success", src(i), "operation completed successfully"});
        expected.push_back({"debug", "bus", QString::number(i - 1)});
        expected.push_back({"debug", "Free memory - # Mb", QString(100, u'=')});
    }
    expected.push_back({"message", "The process is complete.", "5 files have been converted."});
    const std::vector<TLogLine> lines = readLog(log.Filename());
    // Has to be fatal: the loop below indexes expected by the positions of lines and would run
    // past its end if the log were longer.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].Level, expected[i].Level) << i;
        EXPECT_EQ(lines[i].File, expected[i].File) << i;
        EXPECT_EQ(lines[i].Msg, expected[i].Msg) << i;
    }

    ASSERT_EQ(notices.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(notices[size_t(i)].first, i);
        EXPECT_EQ(notices[size_t(i)].second, out(i + 1));
        EXPECT_EQ(readAll(out(i + 1)), QStringLiteral("converted:<a>%1</a>").arg(i + 1).toUtf8());
    }

    TxmlNode *files = xmlLog.XML()->FindNode(QByteArrayLiteral("files"));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->Count(), 5);
    for (int i = 0; i < 5; ++i) {
        TxmlNode *f = files->Nodes(i);
        EXPECT_EQ(f->Values("path"), src(i + 1));
        EXPECT_EQ(f->Values("type"), QStringLiteral("xml"));
        EXPECT_EQ(f->Values("result"), QStringLiteral("success"));
        EXPECT_EQ(f->Values("destination"), out(i + 1));
    }
}

// With a limit of 2 among five files, f1 and f2 are converted, the hook runs once and f3 does not
// reach the task. Reaching the limit counts as a normal end, so Execute() still returns true.
TEST_F(ConverterTest, LimitCountStopsAfterThatManyFiles)
{
    addSources(5);
    props.LimitCount = 2;
    TCountingConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 2);
    EXPECT_EQ(conv.Limits, 1);
    EXPECT_EQ(Calls().size(), 2);
    EXPECT_TRUE(QFile::exists(out(2)));
    EXPECT_FALSE(QFile::exists(out(3)));
}

// A cancel ends the batch with a record of it: the file it stopped at and how many files were
// left unconverted, which the end dialog reads from the log.
TEST_F(ConverterTest, CancelIsLoggedWithTheFilesLeft)
{
    // Left counts up to the limit if there is one, else to the end of the list: 10 - 4 = 6, 10 - 3
    // = 7, and with a limit of 6 just 6 - 4 = 2. The warning names the file the batch stopped at:
    // f4 if its task gave it up, but f5 if f4 was still finished after Cancel was pressed.
    const struct
    {
        const char *Action; // of f4 of ten files
        int Limit;
        int Converted, Left;
        int CancelledFile; // whose "operation cancelled" warning the log holds
    } cases[] = {
        {"cancelAfter", 0, 4, 6, 5}, // pressed while f4 converts; the task finishes it
        {"cancel", 0, 3, 7, 4},      // the task gives f4 up
        {"cancelAfter", 6, 4, 2, 5}, // only files up to the limit were to be converted
        {nullptr, 0, 10, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Action ? c.Action : "no cancel");
        // Outputs of the round before would spoil the last check of the loop, which wants out(i)
        // to exist exactly for the files converted in this round.
        DeleteDirectory(root + QStringLiteral("out"), false, true);
        // The lists built from the log are compared exactly, so the log must not hold entries of
        // an earlier round; the name is set again for that.
        log.SetFilename(root + QStringLiteral("log/convert.log"));
        props.List()->Clear();
        addSources(10);
        // "cancelAfter" calls ProgressDialog(), which exists just when a window is allowed.
        props.NoGUI = false;
        props.LimitCount = c.Limit;
        Script().clear();
        if (c.Action)
            Script()[QStringLiteral("f4.xml")] = QString::fromLatin1(c.Action);
        TCustomConverter conv(&props);
        conv.Execute();
        EXPECT_EQ(conv.ConvertedCount(), c.Converted);
        EXPECT_EQ(log.Cancelled(), c.Action != nullptr);
        EXPECT_EQ(conv.Cancelled(), c.Action != nullptr);
        EXPECT_EQ(log.NotConverted(), c.Left);
        // A cancel leaves two records. One is a warning with the file in the File column; the
        // other is a summary with "The process was cancelled." in that column and the number of
        // files left in the message.
        QStringList cancelled, summary;
        for (const TLogLine &line : readLog(log.Filename())) {
            if (line.Msg == QLatin1String("operation cancelled"))
                cancelled << line.File;
            if (line.File == QLatin1String("The process was cancelled."))
                summary << line.Level + u' ' + line.Msg;
        }
        EXPECT_EQ(cancelled, c.Action ? QStringList{src(c.CancelledFile)} : QStringList());
        EXPECT_EQ(summary,
                  c.Action
                      ? QStringList{QStringLiteral("message %1 files have not been converted.").arg(c.Left)}
                      : QStringList());
        // Files are converted in list order and the batch stops at one point, so the converted
        // ones are exactly the first c.Converted.
        for (int i = 1; i <= 10; ++i)
            EXPECT_EQ(QFile::exists(out(i)), i <= c.Converted) << i;
    }
    props.LimitCount = 0;
}

// An option set whose number has no registered task has to end the run with an error as the first
// log line, before any file is touched.
TEST_F(ConverterTest, MissingTaskClassConvertsNothing)
{
    addSources(1);
    // Overrides just the number. A local class cannot carry Q_OBJECT, and it needs none here
    // because ConvertTypeOrigin() is an ordinary virtual function.
    struct TOther : TConvTestProperties
    {
        int ConvertTypeOrigin() const override { return kTaskNumber + 1; }
    } other;
    other.SetLog(&log);
    other.NoGUI = true;
    other.List()->Add(src(1));
    TCustomConverter conv(&other);
    EXPECT_FALSE(conv.Execute());
    other.SetLog(nullptr);
    const std::vector<TLogLine> lines = readLog(log.Filename());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().Level, QStringLiteral("error"));
    EXPECT_EQ(lines.front().File, QStringLiteral("Task Class not found"));
    EXPECT_EQ(lines.front().Msg, QStringLiteral("Convert to: JSON"));
    EXPECT_TRUE(Calls().isEmpty());
}

// --- Input and output errors end the loop and fail the run

TEST_F(ConverterTest, IOErrorEndsLoopFailsRunAndCommitsNothing)
{
    // f1 and f2 convert, f3 throws, and f4 and f5 do not reach the task, hence 2 conversions but 3
    // calls. The moves are delayed, so the two finished sources must still be in place when the
    // run fails.
    addSources(5);
    Script()[QStringLiteral("f3.xml")] = QStringLiteral("io");
    props.Delay = true;
    props.ProcessedFiles()->SuccessFolder = root + QStringLiteral("done");
    props.ProcessedFiles()->ErrorFolder = root + QStringLiteral("failed");
    TXMLLog xmlLog;
    xmlLog.Open(root + QStringLiteral("log/convert.xml"));
    props.SetXMLLog(&xmlLog);
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    props.SetXMLLog(nullptr);
    EXPECT_EQ(conv.ConvertedCount(), 2);
    EXPECT_EQ(Calls().size(), 3);
    // The XML log never calls the failed file a success.
    TxmlNode *files = xmlLog.XML()->FindNode(QByteArrayLiteral("files"));
    ASSERT_NE(files, nullptr);
    // Three entries and not five: the files after the failing one get no entry.
    ASSERT_EQ(files->Count(), 3);
    EXPECT_EQ(files->Nodes(1)->Values("result"), QStringLiteral("success"));
    EXPECT_EQ(files->Nodes(2)->Values("path"), src(3));
    EXPECT_EQ(files->Nodes(2)->Values("result"), QStringLiteral("skip"));
    EXPECT_EQ(files->Nodes(2)->Values("reason"), QStringLiteral("disk full"));
    // Delayed moves of the two converted files wait for a whole success.
    EXPECT_TRUE(QFile::exists(src(1)));
    EXPECT_TRUE(QFile::exists(src(2)));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("done/f1.xml")));
    // The failed source goes to the error folder, the rest stays.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("failed/f3.xml")));
    EXPECT_TRUE(QFile::exists(src(4)));
    EXPECT_TRUE(QFile::exists(src(5)));
    // The entry for the error spreads over several lines, which readLog() drops, so the raw text
    // is searched with its line breaks and tabs.
    const QString text = QString::fromUtf8(readAll(log.Filename()));
    EXPECT_TRUE(text.contains(QStringLiteral("\"\r\n\tSource=") + src(3) +
                              QStringLiteral("\r\n\r\n\tDestination=") + out(3) +
                              QStringLiteral("\"\t\"disk full\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"2 files have been converted.\"")));
    EXPECT_TRUE(CrashReportLines().isEmpty());
    EXPECT_TRUE(conv.CrashBundle().isEmpty());
}

// The failure comes from StartCombine, before the first Convert, so Calls() stays empty.
// DeleteOriginals is on to show that a run which failed this early removes no source.
TEST_F(ConverterTest, IOErrorBeforeTheLoopFailsTheRunWithoutCrashData)
{
    addSources(2);
    props.SetCombineFiles(true);
    props.SetDestination(root + QStringLiteral("out/all.json"));
    props.ProcessedFiles()->DeleteOriginals = true;
    g_failStartCombine = true;
    TCustomConverter conv(&props);
    const bool result = conv.Execute();
    // Cleared before the first expectation, so the global does not stay set whatever the checks
    // below find.
    g_failStartCombine = false;
    EXPECT_FALSE(result);
    EXPECT_TRUE(conv.CrashBundle().isEmpty());
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(QFile::exists(src(1)));
    EXPECT_TRUE(QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("cannot create")));
}

// --- The end of a batch

// Whatever ends the batch, what it freed is handed back to the system once, after the task has
// gone with the memory it held.
TEST_F(ConverterTest, FreedMemoryIsHandedBackOnceTheBatchHasEnded)
{
    // The action goes to f2, the last of two files, so both files reach the task whichever way the
    // batch ends.
    const std::pair<const char *, const char *> endings[] = {
        {"", "every file converted"}, {"io", "an input or output error"}, {"crash", "an unexpected failure"}};
    for (const auto &[action, ending] : endings) {
        SCOPED_TRACE(ending);
        props.List()->Clear();
        Script().clear();
        addSources(2);
        Script()[QStringLiteral("f2.xml")] = QString::fromLatin1(action);
        TCustomConverter conv(&props);
        int calls = 0;
        bool taskGone = false;
        // The hook runs while Execute() is still at work and looks at the converter at that
        // moment: task and window must already be gone, or their memory could not be part of what
        // is handed back. It refers to locals of this round and is therefore removed right after
        // the call.
        SetReleaseFreedMemoryHook([&] {
            ++calls;
            taskGone = conv.Task() == nullptr && conv.ProgressDialog() == nullptr;
        });
        conv.Execute();
        SetReleaseFreedMemoryHook(nullptr);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(taskGone);
        EXPECT_EQ(Calls().size(), 2);
        // A round does not pass through SetUp, so the record is emptied here for the count in the
        // next one.
        Calls().clear();
    }
}

// --- The progress window

class TExposedConverter : public TCustomConverter
{
public:
    using TCustomConverter::CreateProgressDialog;
    using TCustomConverter::TCustomConverter;
};

// Style chooses the window unless Name does: with psDouble and the name of the single window, the
// single one is made, and the case of the letters does not matter. An unknown name falls back to
// the common window. TExposedConverter makes the method callable from here.
TEST_F(ConverterTest, ProgressWindowClassFollowsStyleAndRegisteredName)
{
    registerConvertProgress();
    TExposedConverter conv(&props);
    EXPECT_EQ(conv.CreateProgressDialog(), nullptr); // NoGUI
    props.NoGUI = false;
    auto dialog = conv.CreateProgressDialog();
    ASSERT_NE(dialog, nullptr);
    // Comparing meta-objects demands this very class; qobject_cast would also accept a class
    // derived from it.
    EXPECT_EQ(dialog->metaObject(), &TCommonProgressDialog::staticMetaObject);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Converting"));
    conv.Progress()->Style = psSingle;
    // The window belongs to a temporary that lives to the end of this statement, so the pointer
    // from get() must not be kept.
    EXPECT_NE(qobject_cast<TSingleProgressDialog *>(conv.CreateProgressDialog().get()), nullptr);
    conv.Progress()->Style = psDouble;
    conv.Progress()->Name = QStringLiteral("tsingleprogressdialog");
    EXPECT_NE(qobject_cast<TSingleProgressDialog *>(conv.CreateProgressDialog().get()), nullptr);
    conv.Progress()->Name = QStringLiteral("NoSuchWindow");
    EXPECT_EQ(conv.CreateProgressDialog()->metaObject(), &TCommonProgressDialog::staticMetaObject);
}

// A window that waits modally on the batch (the print window rebuilding its preview) blocks every
// window but its own: the progress window belongs to it, and stays usable when the program's main
// window (that window's owner) is held while the batch runs. Without such a window it has none.
TEST_F(ConverterTest, TheProgressWindowBelongsToTheModalWindowThatWaits)
{
    // "pressCancel" needs a real window, and whether that window has the right parent and accepts
    // a click is what is checked here.
    props.NoGUI = false;
    QWidget mainWindow;
    mainWindow.show();
    // A QPointer turns null if the earlier main window is destroyed in the meantime, so what is
    // put back at the end is a live window or nothing.
    const QPointer<QWidget> previousMain = ApplicationMainForm();
    SetApplicationMainForm(&mainWindow, true);
    QWidget waiting(&mainWindow, Qt::Window);
    for (const bool modal : {true, false}) {
        SCOPED_TRACE(modal ? "a modal window waits" : "no modal window");
        if (modal) {
            // Qt applies a change of modality when a window is shown, not while it is visible, so
            // this comes before show().
            waiting.setWindowModality(Qt::ApplicationModal);
            waiting.show();
        } else {
            waiting.hide();
        }
        props.List()->Clear();
        addSources(4);
        Script().clear();
        Script()[QStringLiteral("f2.xml")] = QStringLiteral("pressCancel");
        // Forgets the round before; otherwise Seen would still be true even if the action did not
        // run this time.
        g_seenProgress = {};
        TCustomConverter conv(&props);
        conv.Execute();
        // Must come before the look at Parent: in the round without a modal window nullptr is the
        // right answer, and it is also the value of a record that was not filled in.
        ASSERT_TRUE(g_seenProgress.Seen);
        EXPECT_EQ(g_seenProgress.Parent, modal ? &waiting : nullptr);
        EXPECT_TRUE(g_seenProgress.Usable);
        // Its Cancel stopped the batch after the file being converted.
        EXPECT_EQ(conv.ConvertedCount(), 2);
        EXPECT_TRUE(conv.Cancelled());
        EXPECT_TRUE(mainWindow.isEnabled());
    }
    SetApplicationMainForm(previousMain, true);
}

// --- Combining and packing

int g_combines = 0;
// Ignores the parts and writes a fixed text, so tests with it can tell that a combine ran and how
// often, but not what went into it. Tests that check the joined content use joinParts instead.
TConvertResult combineForTest(TCustomTask *, const QString &Dest)
{
    ++g_combines;
    QFile out(Dest);
    if (!out.open(QIODevice::WriteOnly))
        return crSkip;
    out.write("combined");
    return crOK;
}

// f1 and f2 convert and the action goes to f3. A skipped last file still lets the two parts be
// combined and packed, and Execute() returns true; a cancel prevents both and returns false.
TEST_F(ConverterTest, CombinedRunCombinesAndPacksUnlessCancelled)
{
    // Unregistering first clears the name in case another test left it behind.
    ConverterManager().UnregisterCombine(QStringLiteral("COMBTEST"));
    ConverterManager().RegisterCombine(QStringLiteral("COMBTEST"), combineForTest);
    for (const char *lastAction : {"skip", "cancel"}) {
        SCOPED_TRACE(lastAction);
        // Compared through QByteArray, since == between two char pointers would compare addresses
        // and not text.
        const bool cancelled = QByteArray(lastAction) == "cancel";
        g_combines = 0;
        log.SetFilename(root + QStringLiteral("log/%1.log").arg(QLatin1String(lastAction)));
        props.List()->Clear();
        Script().clear();
        addSources(3);
        Script()[QStringLiteral("f3.xml")] = QString::fromLatin1(lastAction);
        props.ConvertType = QStringLiteral("COMBTEST");
        props.SetCombineFiles(true);
        props.PackAfterConvert = true;
        const QString dest = root + QStringLiteral("out/all.json");
        props.SetDestination(dest);
        // A zip from the first round would make the check of the cancelled round fail.
        QFile::remove(root + QStringLiteral("out/all.zip"));

        TCustomConverter conv(&props);
        EXPECT_EQ(conv.Execute(), !cancelled);
        EXPECT_EQ(conv.ConvertedCount(), 2);
        EXPECT_EQ(g_combines, cancelled ? 0 : 1);
        EXPECT_EQ(QFile::exists(root + QStringLiteral("out/all.zip")), !cancelled);
        const QString text = QString::fromUtf8(readAll(log.Filename()));
        EXPECT_EQ(text.contains(QStringLiteral("\"combine complete\"")), !cancelled);
        // Combined files are not reported one by one.
        EXPECT_FALSE(text.contains(QStringLiteral("operation completed successfully")));
    }
    ConverterManager().UnregisterCombine(QStringLiteral("COMBTEST"));
}

// The option set says not to delay deletions and the sources are to be deleted, yet a combined run
// must hold them back: until the combine has succeeded, the sources are the one complete form of
// the data. Both files count as converted although Execute() returns false.
TEST_F(ConverterTest, FailedCombineKeepsSourcesEvenWithoutDelayedDeletion)
{
    addSources(2);
    props.NeverDelay = true;
    props.ProcessedFiles()->DeleteOriginals = true;
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));
    ConverterManager().RegisterCombine(QStringLiteral("FAILCOMB"),
                                       [](TCustomTask *, const QString &) { return crSkip; });
    props.ConvertType = QStringLiteral("FAILCOMB");
    props.SetCombineFiles(true);
    props.SetDestination(root + QStringLiteral("out/all.json"));
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));
    EXPECT_EQ(conv.ConvertedCount(), 2);
    EXPECT_TRUE(QFile::exists(src(1)));
    EXPECT_TRUE(QFile::exists(src(2)));
}

// A combine that fails leaves what was converted as outputs the log names, and packs nothing;
// a file whose task wrote nothing gives no part to join.
TEST_F(ConverterTest, FailedCombineKeepsThePartsAsOutputsAndPacksNothing)
{
    // Static, so that the lambda can use it without a capture.
    static QStringList joined;
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));
    ConverterManager().RegisterCombine(QStringLiteral("FAILCOMB"), [](TCustomTask *Task, const QString &) {
        // The list shows what the combine was given. It has two entries for three files: f2 wrote
        // nothing and is left out, so it does not appear as "missing".
        joined.clear();
        for (const TCombineFile &f : *Task->CombineFiles())
            joined << (QFileInfo::exists(f.FileName) ? QStringLiteral("part") : QStringLiteral("missing"));
        return crSkip;
    });
    addSources(3);
    Script()[QStringLiteral("f2.xml")] = QStringLiteral("nooutput");
    props.ConvertType = QStringLiteral("FAILCOMB");
    props.SetCombineFiles(true);
    // Takes one option out of the set and leaves the others as they were.
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    props.PackAfterConvert = true;
    const QString dest = root + QStringLiteral("out/all.json");
    props.SetDestination(dest);
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));

    // The numbers in the kept names below count parts, not sources: f3 is the second part, so its
    // text is found in all(2).json.
    EXPECT_EQ(joined, (QStringList{QStringLiteral("part"), QStringLiteral("part")}));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("out/all.zip")));
    // The parts are kept under the destination's name, each named in the log with its source.
    EXPECT_EQ(keptParts(log.Filename()), (QStringList{QStringLiteral("all(1).json=converted:<a>1</a>"),
                                                      QStringLiteral("all(2).json=converted:<a>3</a>")}));
    EXPECT_TRUE(QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("pack skipped")));
    // The parts were moved to the output folder, so no temporary copies may remain under their
    // "combine" names.
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("combine*")}, QDir::Files).isEmpty());
}

// Parts kept after a failed combine take free names without replacing a file another program
// put at one of them meanwhile.
TEST_F(ConverterTest, KeptPartsNeverReplaceAFileThatAppearedUnderTheirName)
{
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));
    ConverterManager().RegisterCombine(QStringLiteral("FAILCOMB"),
                                       [](TCustomTask *, const QString &) { return crSkip; });
    addSources(2);
    props.ConvertType = QStringLiteral("FAILCOMB");
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    props.SetDestination(root + QStringLiteral("out/all.json"));
    const QString other = root + QStringLiteral("out/all(1).json");
    // Runs when the converter considers a name and puts a file there at that very moment, between
    // the choice of the name and its use. It acts once, as the file exists afterwards. The parts
    // must then go to all(2).json and all(3).json.
    FreeNameHook() = [&](const QString &Name) {
        if (Name == other && !QFile::exists(other))
            writeAll(other, "another program's");
    };
    // Takes the hook back on any way out of the test, as the hook refers to the local name and
    // would outlive it.
    const auto unhook = qScopeGuard([] { FreeNameHook() = nullptr; });
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    ConverterManager().UnregisterCombine(QStringLiteral("FAILCOMB"));

    EXPECT_EQ(readAll(other), QByteArray("another program's"));
    EXPECT_EQ(keptParts(log.Filename()), (QStringList{QStringLiteral("all(2).json=converted:<a>1</a>"),
                                                      QStringLiteral("all(3).json=converted:<a>2</a>")}));
}

// --- Pausing and resuming

TEST_F(ConverterTest, PauseBeforeThirdFileWritesResumeFileAndReadsBack)
{
    // f2 carries the "pause" action and is still finished, so the batch stops before f3 and the
    // resume file has to list f3, f4 and f5. The options set below are there to be found again
    // after loading.
    addSources(5);
    props.List()->SetBasePath(root + QStringLiteral("src"));
    props.NoGUI = false;
    props.CheckFileMode = cfmOverwrite;
    props.CopyDateStamps = true;
    props.KeepFolderLevel = 2;
    Script()[QStringLiteral("f2.xml")] = QStringLiteral("pause");
    // An earlier resume file, readable by others, is replaced as a whole and made private.
    const QString work = UserDataFolder() + QStringLiteral("Work.xml");
    QDir().mkpath(UserDataFolder());
    writeAll(work, "<old-work/>");
    // Starts at 0644, so the check for 0600 shows that the old file's mode is not carried over to
    // the new one.
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute()); // paused after a converted file: nothing failed
    EXPECT_EQ(conv.ConvertedCount(), 2);
    EXPECT_EQ(Calls().size(), 2);

    ASSERT_TRUE(QFile::exists(work));
    EXPECT_EQ(modeOf(work), 0600);
    QByteArray bytes = readAll(work);
    // The temporary folder has another name in each run. With its path replaced by a fixed marker,
    // the rest of the file can be compared byte for byte with the stored one.
    bytes.replace(dir.path().toUtf8(), "$ROOT$");
    // With this variable set, the stored file is rewritten from the current run and the comparison
    // below compares the result with itself. Use it for an intended change of format and read the
    // difference in the stored file afterwards.
    if (qEnvironmentVariableIsSet("KOVELTA_WRITE_GOLDEN"))
        writeAll(testsupport::dataPath(QStringLiteral("engine/Work.xml")), bytes);
    EXPECT_EQ(bytes, readAll(testsupport::dataPath(QStringLiteral("engine/Work.xml"))));

    TConvTestProperties resumed;
    ASSERT_TRUE(LoadPausedWork(&resumed));
    ASSERT_EQ(resumed.List()->Count(), 3);
    // Entry 0 is f3, hence the offset of 3.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(resumed.List()->GetPath(i), src(i + 3));
    // The base path was set without a slash at its end and comes back with one.
    EXPECT_EQ(resumed.List()->BasePath(), root + QStringLiteral("src/"));
    EXPECT_EQ(resumed.Destination(), root + QStringLiteral("out/"));
    EXPECT_EQ(resumed.CheckFileMode, cfmOverwrite);
    EXPECT_TRUE(resumed.CopyDateStamps);
    EXPECT_EQ(resumed.KeepFolderLevel, 2);
}

// f2 is given up, unlike in the test above where it is finished. Execute() therefore returns
// false, and the resume file starts with f2 itself: f2, f3 and f4 at positions 0 to 2.
TEST_F(ConverterTest, PauseWhileTaskGivesUpAFileListsThatFileAgain)
{
    addSources(4);
    props.NoGUI = false;
    Script()[QStringLiteral("f2.xml")] = QStringLiteral("stopOnPause");
    // A source that is not converted normally goes to this folder. After a pause it must not, or
    // the resume file would name a path where nothing is left.
    props.ProcessedFiles()->ErrorFolder = root + QStringLiteral("failed");
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 1);
    // The given-up file stays where the resume file says it is.
    EXPECT_TRUE(QFile::exists(src(2)));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("failed/f2.xml")));
    TConvTestProperties resumed;
    ASSERT_TRUE(LoadPausedWork(&resumed));
    ASSERT_EQ(resumed.List()->Count(), 3);
    EXPECT_EQ(resumed.List()->GetPath(0), src(2));
    EXPECT_EQ(resumed.List()->GetPath(2), src(4));
    EXPECT_TRUE(
        QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("\"operation cancelled\"")));
}

TEST_F(ConverterTest, ResumeFileThatCannotBeWrittenIsReported)
{
    addSources(2);
    // A file cannot be written over a folder of the same name, so saving fails whatever rights the
    // test runs with.
    QDir().mkpath(UserDataFolder() + QStringLiteral("Work.xml")); // a folder blocks the file
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.SavePausedWork(0));
    const QString text = QString::fromUtf8(readAll(log.Filename()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("error")));
    EXPECT_TRUE(text.contains(QStringLiteral("Can not save paused work")));

    // Without a user data folder nothing lands in the working directory.
    UserDataFolder().clear();
    // The working directory is not the test's own and may already hold such a file, so the state
    // before is compared with the state after instead of demanding that there is none.
    const QString cwdWork = QDir::current().absoluteFilePath(QStringLiteral("Work.xml"));
    const bool existed = QFile::exists(cwdWork);
    EXPECT_FALSE(conv.SavePausedWork(0));
    EXPECT_EQ(QFile::exists(cwdWork), existed);
    EXPECT_TRUE(ReportCrash(QStringLiteral("E"), QStringLiteral("m")).isEmpty());
}

// --- Crash data

TEST_F(ConverterTest, UnexpectedFailureWritesPrivateCrashBundleWithoutSecretsOrLargeSources)
{
    // f1 converts and big.xml, the second file, throws. The bundle must describe the failure yet
    // leave out both the large source and the password.
    writeAll(src(1), "<a>1</a>");
    QFile big(root + QStringLiteral("src/big.xml"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Sets the length without writing data. The 20 MiB lie clearly above the 10 MiB that the loop
    // below allows for a file of the bundle.
    ASSERT_TRUE(big.resize(20 * 1024 * 1024));
    big.close();
    props.List()->Add(src(1));
    props.List()->Add(big.fileName());
    props.OwnerPassword = QStringLiteral("s3cr3t-owner");
    Script()[QStringLiteral("big.xml")] = QStringLiteral("crash");

    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute()); // the failure does not leave Execute
    EXPECT_EQ(conv.ConvertedCount(), 1);
    const QString bundle = conv.CrashBundle();
    ASSERT_FALSE(bundle.isEmpty());
    EXPECT_TRUE(bundle.startsWith(UserDataFolder() + QStringLiteral("Crash/")));
    EXPECT_EQ(modeOf(bundle), 0700);
    EXPECT_EQ(modeOf(bundle + QStringLiteral("Report.txt")), 0600);
    // The collected lines have to be emptied once they are in the report, or the next crash would
    // repeat them.
    EXPECT_TRUE(CrashReportLines().isEmpty());

    const QString report = QString::fromUtf8(readAll(bundle + QStringLiteral("Report.txt")));
    EXPECT_TRUE(report.contains(QStringLiteral("unexpected state")));
    EXPECT_TRUE(report.contains(QStringLiteral("Source = ") + big.fileName()));
    EXPECT_TRUE(report.contains(QStringLiteral("Destination = ") + root + QStringLiteral("out/big.json")));

    // Sorted by name with upper case before lower case, so convert.log comes last. The exact list
    // also proves that big.xml was not attached.
    QStringList names = QDir(bundle).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Properties.xml"), QStringLiteral("Report.txt"),
                                  QStringLiteral("convert.log")}));
    for (const QString &name : names) {
        EXPECT_FALSE(readAll(bundle + name).contains("s3cr3t-owner")) << name.toStdString();
        EXPECT_LT(QFileInfo(bundle + name).size(), 10 * 1024 * 1024);
    }

    // A second failure on a small source attaches that source; the report lines start afresh.
    Script().clear();
    Script()[QStringLiteral("f1.xml")] = QStringLiteral("crash");
    props.List()->Clear();
    props.List()->Add(src(1));
    TCustomConverter again(&props);
    EXPECT_FALSE(again.Execute());
    ASSERT_FALSE(again.CrashBundle().isEmpty());
    // A second crash needs a folder of its own, so that the first report is not overwritten.
    EXPECT_NE(again.CrashBundle(), bundle);
    EXPECT_TRUE(QFile::exists(again.CrashBundle() + QStringLiteral("f1.xml")));
    const QString report2 = QString::fromUtf8(readAll(again.CrashBundle() + QStringLiteral("Report.txt")));
    EXPECT_FALSE(report2.contains(QStringLiteral("big.xml")));
    EXPECT_TRUE(CrashReportLines().isEmpty());
}

// --- Moving and deleting sources

struct TProcessCase
{
    // Becomes part of the test's name, for which Google Test accepts letters, digits and
    // underscores.
    const char *Name;
    // Success and Error say whether the success and the error folder are set, Delete whether
    // converted sources are deleted, Delay whether that waits for the end of the run, and ReadOnly
    // whether outputs lose their write permission.
    bool Success, Delete, Error, Delay, ReadOnly;
};

class ProcessedFilesTest : public ConverterTest, public ::testing::WithParamInterface<TProcessCase>
{
};

// f1 and f3 convert and f2 is skipped. One body serves the six option sets, so the expected state
// is computed from the case instead of being written down for each.
TEST_P(ProcessedFilesTest, SourcesMovedOrDeletedOnlyWhenConverted)
{
    const TProcessCase c = GetParam();
    addSources(3);
    Script()[QStringLiteral("f2.xml")] = QStringLiteral("skip");
    props.Delay = c.Delay;
    TProcessedFiles *pf = props.ProcessedFiles();
    if (c.Success)
        pf->SuccessFolder = root + QStringLiteral("done");
    pf->DeleteOriginals = c.Delete;
    if (c.Error)
        pf->ErrorFolder = root + QStringLiteral("failed");
    pf->MakeReadOnly = c.ReadOnly;
    TCustomConverter conv(&props);
    // The last file converted, so the run succeeds and delayed work is committed.
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 2);

    for (int i : {1, 3}) {
        EXPECT_TRUE(QFile::exists(out(i)));
        // A converted source stays just when it is neither to be moved nor to be deleted.
        EXPECT_EQ(QFile::exists(src(i)), !c.Success && !c.Delete) << i;
        EXPECT_EQ(QFile::exists(root + QStringLiteral("done/f%1.xml").arg(i)), c.Success) << i;
        EXPECT_EQ(bool(QFile::permissions(out(i)) & QFile::WriteOwner), !c.ReadOnly) << i;
    }
    // The skipped source is never lost: in place or in the error folder.
    EXPECT_EQ(QFile::exists(src(2)), !c.Error);
    EXPECT_EQ(QFile::exists(root + QStringLiteral("failed/f2.xml")), c.Error);
    EXPECT_EQ(readAll(c.Error ? root + QStringLiteral("failed/f2.xml") : src(2)), QByteArray("<a>2</a>"));

    // The log says where each moved source went; the window is told how many left their place.
    QStringList said, expected;
    for (const TLogLine &line : readLog(log.Filename()))
        if (line.Msg.startsWith(QLatin1String("moved to ")))
            said << line.Level + u' ' + line.File + QStringLiteral(": ") + line.Msg;
    if (c.Error)
        expected << QStringLiteral("message %1: moved to %2failed/f2.xml").arg(src(2), root);
    if (c.Success)
        for (int i : {1, 3})
            expected << QStringLiteral("message %1: moved to %2done/f%3.xml").arg(src(i), root).arg(i);
    // Delayed moves are logged at the end of the run, after the entry for the skipped file, so the
    // order depends on the case and is taken out of the comparison.
    said.sort();
    expected.sort();
    EXPECT_EQ(said, expected) << said.join(u'\n').toStdString();
    // Two converted sources leave if they are moved or deleted, and the skipped one if there is an
    // error folder: 2 + 1 = 3 for "SuccessFolder", 2 + 0 for "DeleteOriginals" and 0 for "Keep".
    EXPECT_EQ(conv.SourcesGone(), (c.Success || c.Delete ? 2 : 0) + (c.Error ? 1 : 0));
}

// The values stand in the order Success, Delete, Error, Delay, ReadOnly. No case sets both Success
// and Delete, so the table leaves open which of the two would win.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProcessedFilesTest,
    ::testing::Values(TProcessCase{"Keep", false, false, false, false, false},
                      TProcessCase{"SuccessFolder", true, false, true, false, false},
                      TProcessCase{"SuccessFolderDelayed", true, false, true, true, false},
                      TProcessCase{"DeleteOriginals", false, true, false, false, false},
                      TProcessCase{"DeleteOriginalsDelayed", false, true, true, true, false},
                      TProcessCase{"ReadOnlyOutputs", false, false, false, false, true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST_F(ConverterTest, DateStampsAreCopiedBeforeTheSourceIsMoved)
{
    addSources(1);
    const QDateTime stamp(QDate(2001, 2, 3), QTime(4, 5, 6));
    {
        // Qt changes a file's time through an open file. The block closes it before the batch
        // reads the stamp.
        QFile f(src(1));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    props.CopyDateStamps = true;
    props.ProcessedFiles()->SuccessFolder = root + QStringLiteral("done");
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("done/f1.xml")));
    // The source has left its place by now, so the stamp can match just if it was taken before the
    // move or from the moved file; a later look at the old path would find nothing.
    EXPECT_EQ(QFileInfo(out(1)).lastModified(), stamp);
}

// The task reports success for f1 without writing a file. Deleting f1 on that word would lose its
// content, so it stays and the log says why, while f2 with a real output is deleted. The run as a
// whole still succeeds.
TEST_F(ConverterTest, SourceWithoutCompleteOutputIsKept)
{
    addSources(2);
    Script()[QStringLiteral("f1.xml")] = QStringLiteral("nooutput");
    props.ProcessedFiles()->DeleteOriginals = true;
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_TRUE(QFile::exists(src(1)));
    EXPECT_FALSE(QFile::exists(src(2)));
    EXPECT_TRUE(QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("the source is kept")));
}

TEST_F(ConverterTest, SameNamedSourcesMovedToOneFolderBothSurvive)
{
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash");
    // Emptied first, so the check at the end tells about this run. The path is taken from
    // XDG_DATA_HOME, which the environment of the tests has to set.
    DeleteDirectory(trash, true, true);
    for (const char *sub : {"d1", "d2"}) {
        QDir().mkpath(root + QStringLiteral("src/") + QLatin1String(sub));
        const QString file = root + QStringLiteral("src/%1/a.xml").arg(QLatin1String(sub));
        writeAll(file, QByteArray("<from>") + sub + "</from>");
        props.List()->Add(file);
    }
    // The two files share the name a.xml and differ in their folder below this base. In the
    // success folder both would be done/a.xml.
    props.List()->SetBasePath(root + QStringLiteral("src"));
    props.CheckFileMode = cfmOverwrite;
    props.ProcessedFiles()->SuccessFolder = root + QStringLiteral("done");
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 2);
    // The second source would replace the first, a file of the batch: it stays where it is.
    EXPECT_EQ(readAll(root + QStringLiteral("done/a.xml")), QByteArray("<from>d1</from>"));
    EXPECT_EQ(readAll(root + QStringLiteral("src/d2/a.xml")), QByteArray("<from>d2</from>"));
    // An empty trash shows that the first file was not pushed aside to make room for the second.
    EXPECT_TRUE(QDir(trash + QStringLiteral("/files")).isEmpty());
    EXPECT_TRUE(QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("can not move file")));
}

// Taking the backslash for a separator would leave y.xml as the name of both sources, and thus one
// output name for the two.
TEST_F(ConverterTest, BackslashNamesOfOneFolderGiveAnOutputEach)
{
    // "\\" is a character of these names: each source has an output of its own name.
    for (const char *name : {"a\\y.xml", "b\\y.xml"}) {
        const QString file = root + QStringLiteral("src/") + QLatin1String(name);
        writeAll(file, QByteArray("<from>") + name + "</from>");
        props.List()->Add(file);
    }
    props.List()->FindBasePath();
    props.CheckFileMode = cfmOverwrite;
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 2);
    EXPECT_EQ(QDir(root + QStringLiteral("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"a\\y.json", "b\\y.json"}));
    EXPECT_EQ(readAll(root + QStringLiteral("out/b\\y.json")), QByteArray("converted:<from>b\\y.xml</from>"));
}

TEST_F(ConverterTest, SourcesAreNeverMovedOntoOutputsOrFilesOfTheBatch)
{
    const QString trash = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Trash/files");
    const struct
    {
        const char *Name;
        bool Delay;
        const char *Folder;   // the success folder, below root
        const char *Occupant; // what has the source's name there before the run ("": nothing)
        bool Moved;           // else refused and logged, both kept
    } cases[] = {
        // Success folder = output folder, and the source has the output's extension.
        {"an output of this run", false, "out", "", false},
        {"an output, delayed", true, "out", "", false},
        {"another file of the batch", false, "other", "batch", false},
        {"a link to an output", false, "links", "link", false},
        {"a file from before the batch", false, "old", "old", true},
    };
    // A round starts from emptied folders. x.json already ends like an output, so with "out" as
    // the success folder the place the source would move to is the output just made from it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteDirectory(root + QStringLiteral("src"), false, true);
        DeleteDirectory(root + QStringLiteral("out"), false, true);
        DeleteDirectory(trash, false, true);
        props.List()->Clear();
        const QString source = root + QStringLiteral("src/x.json");
        writeAll(source, "source");
        props.List()->Add(source);
        const QString folder = root + QString::fromLatin1(c.Folder);
        DeleteDirectory(folder, true, true);
        QDir().mkpath(folder);
        const QString target = folder + QStringLiteral("/x.json");
        const QByteArray occupant(c.Occupant);
        if (occupant == "batch") {
            // Listed as a source as well, so moving x.json there would destroy another file of the
            // same batch.
            writeAll(target, "other source");
            props.List()->Add(target);
        } else if (occupant == "link") {
            // The link points to out/x.json, which does not exist yet; the run creates it. By the
            // time of the move the target is an output under another name, which comparing path
            // strings would not show.
            ASSERT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("out/x.json")).constData(),
                                QFile::encodeName(target).constData()),
                      0);
        } else if (occupant == "old") {
            writeAll(target, "from before");
        }
        props.Delay = c.Delay;
        props.CheckFileMode = cfmOverwrite;
        props.ProcessedFiles()->SuccessFolder = folder;
        log.SetFilename(root + QStringLiteral("log/%1.log").arg(QString::fromLatin1(c.Name)));
        TCustomConverter conv(&props);
        conv.Execute();

        if (occupant != "batch") { // else both sources gave out/x.json
            EXPECT_EQ(readAll(root + QStringLiteral("out/x.json")), QByteArray("converted:source"));
        }
        EXPECT_EQ(QFile::exists(source), !c.Moved);
        const QString text = QString::fromUtf8(readAll(log.Filename()));
        EXPECT_EQ(text.contains(QStringLiteral("can not move file")), !c.Moved);
        if (c.Moved) {
            EXPECT_EQ(readAll(target), QByteArray("source"));
            // The earlier file is replaced but not destroyed: it goes to the trash under its own
            // name.
            EXPECT_EQ(readAll(trash + QStringLiteral("/x.json")), QByteArray("from before"));
        } else if (occupant == "batch") {
            EXPECT_EQ(readAll(target), QByteArray("other source"));
        }
    }
}

TEST_F(ConverterTest, SourceLargerThanTheSuccessFolderStaysWithTheReason)
{
    // The success folder is on a file system of its own that the source does not fit.
    testsupport::TSmallDisk disk(600 * 1024, root);
    if (!disk.IsValid())
        GTEST_SKIP() << "no second file system for the success folder";
    const QString source = root + QStringLiteral("src/big.xml");
    // 3 + 621000 + 5 = 621008 bytes, more than the 600 * 1024 = 614400 bytes asked for the small
    // disk.
    const QByteArray bytes = "<a>" + QByteArray(621000, 'x') + "</a>\n";
    writeAll(source, bytes);
    props.List()->Add(source);
    // A short output, so that space is short for the moved source and not for the converted file.
    Script()[QStringLiteral("big.xml")] = QStringLiteral("brief");
    props.ProcessedFiles()->SuccessFolder = disk.Path();
    TCustomConverter conv(&props);
    {
        // Lives just as long as the run; the folder is inspected after it is gone.
        const testsupport::TSmallDisk::TFull full(disk);
        conv.Execute();
    }
    EXPECT_EQ(readAll(source), bytes);
    // Hidden files are included, so a partly copied file under a temporary dot name would be found
    // too.
    EXPECT_TRUE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    const QString text = QString::fromUtf8(readAll(log.Filename()));
    const QString said =
        QStringLiteral("can not move file to ") + disk.File(QStringLiteral("big.xml")) + u':';
    // A file system too small for the file may report either no space left or a file too large, so
    // both reasons are accepted.
    EXPECT_TRUE(text.contains(said + u' ' + GetSystemErrorText(ENOSPC)) ||
                text.contains(said + u' ' + GetSystemErrorText(EFBIG)))
        << text.toStdString();
}

// Sources in a read-only folder on a mount of its own, moved to the success folder: a file is
// copied there and stays where it is, and the log says so with the system's reason; a pipe is
// refused at once, not opened (which would wait for a writer for ever), as a source and again on
// its way to the error folder.
TEST_F(ConverterTest, SourceThatCannotBeRemovedIsReportedAsCopied)
{
    const QString folder = root + QStringLiteral("ro");
    // Both sources have to be in place before the folder is made read-only below. Nothing else
    // creates the folder, so writeAll has to do it.
    ASSERT_TRUE(writeAll(folder + QStringLiteral("/x.xml"), "<x/>"));
    const QString pipe = folder + QStringLiteral("/p.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // The administrator may write in any folder, but not on a read-only mount.
    const QByteArray mount = QFile::encodeName(folder);
    // Mounts the folder onto itself, which gives it mount flags of its own without touching the
    // rest of the file system. This needs privileges, and without them the test is skipped.
    if (::mount(mount.constData(), mount.constData(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mount allowed";
    // Set up before the remount, so the mount is undone even if that step fails. The fixture could
    // not remove its temporary folder otherwise. MNT_DETACH works also while something still uses
    // the mount.
    const auto unmount = qScopeGuard([&] { ::umount2(mount.constData(), MNT_DETACH); });
    // A second call is needed because Linux ignores the read-only flag when a bind mount is first
    // made.
    ASSERT_EQ(::mount(nullptr, mount.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

    props.List()->Add(folder + QStringLiteral("/x.xml"));
    props.List()->Add(pipe);
    Script()[QStringLiteral("p.xml")] = QStringLiteral("brief"); // the task does not read it
    const QString done = root + QStringLiteral("done/");
    props.ProcessedFiles()->SuccessFolder = done;
    const QString failed = root + QStringLiteral("failed/");
    props.ProcessedFiles()->ErrorFolder = failed;
    // Should the pipe be opened, a writer that comes and goes sets the batch free again.
    std::mutex mutex;
    std::condition_variable finished;
    bool over = false, freed = false;
    // Guards against a batch that hangs: it waits up to 30 seconds for "over" and otherwise acts
    // as a writer on the pipe, so the test fails instead of blocking the whole program.
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(30), [&] { return over; }))
            return;
        // Opening a pipe for writing with O_NONBLOCK fails when nobody has it open for reading. A
        // valid descriptor therefore proves that the batch was waiting there; opening releases it,
        // and closing gives it an end of file.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        freed = fd >= 0;
        if (fd >= 0)
            ::close(fd);
    });
    {
        TCustomConverter conv(&props);
        conv.Execute();
    }
    {
        // Changed under the mutex, so the watchdog cannot miss it between checking the condition
        // and going to sleep.
        const std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_one();
    // After the join no other thread writes "freed", so it can be read without the lock.
    watchdog.join();
    EXPECT_FALSE(freed) << "the batch waited on the pipe";

    EXPECT_EQ(readAll(folder + QStringLiteral("/x.xml")), "<x/>");
    EXPECT_EQ(readAll(done + QStringLiteral("x.xml")), "<x/>");
    EXPECT_FALSE(QFileInfo::exists(done + QStringLiteral("p.xml")));
    EXPECT_FALSE(QFileInfo::exists(failed + QStringLiteral("p.xml")));
    QStringList said;
    // Debug entries are left out; what remains are the entries meant for the user.
    for (const TLogLine &line : readLog(log.Filename()))
        if (line.Level != QLatin1String("debug"))
            said << line.Level + u' ' + line.File + QStringLiteral(": ") + line.Msg;
    const QString copied = QStringLiteral("warning %1/x.xml: copied, not removed %2x.xml: %3")
                               .arg(folder, done, GetSystemErrorText(EROFS));
    const QString refused = QStringLiteral("error %1: Not a regular file").arg(pipe);
    const QString kept =
        QStringLiteral("error %1: can not move file to %2p.xml: Not a regular file").arg(pipe, failed);
    EXPECT_TRUE(said.contains(copied)) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.contains(refused)) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said.contains(kept)) << said.join(u'\n').toStdString();
}

// Sources deleted after they were ticked, one by name and one through a link left dangling: each
// is an error with the system's reason and counts as not converted, whether the batch writes
// one output a file or combines them; the rest convert, an address among them.
TEST_F(ConverterTest, ASourceGoneSinceItWasListedIsAnError)
{
    ConverterManager().UnregisterCombine(QStringLiteral("COMBTEST"));
    ConverterManager().RegisterCombine(QStringLiteral("COMBTEST"), combineForTest);
    const auto unregister =
        qScopeGuard([] { ConverterManager().UnregisterCombine(QStringLiteral("COMBTEST")); });
    // The second round combines, and in that mode missing sources must be reported in the same
    // way.
    for (const bool combining : {false, true}) {
        SCOPED_TRACE(combining ? "combining" : "one output a file");
        log.SetFilename(root + QStringLiteral("log/gone%1.log").arg(int(combining)));
        props.List()->Clear();
        Script().clear();
        addSources(4);
        const QString link = root + QStringLiteral("src/f4.xml"),
                      none = root + QStringLiteral("src/none.xml");
        QFile::remove(link);
        QFile::remove(none); // written through the link by the last round's sources
        // f4.xml is now a link to a file that does not exist: the name is in the folder, but
        // opening it fails with the same reason as for a deleted file.
        ASSERT_TRUE(QFile::link(none, link));
        ASSERT_TRUE(QFile::remove(src(2)));
        // An address is no local file: its task fetches it.
        props.List()->Add(QStringLiteral("http://127.0.0.1:9/page.xml"));
        if (combining) {
            props.ConvertType = QStringLiteral("COMBTEST");
            props.SetDestination(root + QStringLiteral("out/all.json"));
        }
        props.SetCombineFiles(combining);

        TCustomConverter conv(&props);
        conv.Execute();
        // Five entries are listed, f2 and f4 are gone, and f1, f3 and the address remain. The fake
        // task fetches nothing for the address; it just writes an output.
        EXPECT_EQ(conv.ConvertedCount(), 3);
        QStringList said;
        for (const TLogLine &line : readLog(log.Filename()))
            if (line.Level == QLatin1String("error"))
                said << line.File + QStringLiteral(": ") + line.Msg;
        const QString gone = QStringLiteral(": ") + GetSystemErrorText(ENOENT);
        // The comparison is exact and in list order, so it also shows that the address causes no
        // error.
        EXPECT_EQ(said, (QStringList{src(2) + gone, link + gone})) << said.join(u'\n').toStdString();
    }
}

// --- Sources that need preparing

TEST_F(ConverterTest, ExtensionlessSourceIsConvertedThroughDetectedCopy)
{
    const QString file = root + QStringLiteral("src/noext");
    // The name gives no hint of the type, so it has to be found in the content, which starts like
    // XML.
    writeAll(file, "<?xml version=\"1.0\"?><root><a/></root>");
    props.List()->Add(file);
    TXMLLog xmlLog;
    xmlLog.Open(root + QStringLiteral("log/convert.xml"));
    props.SetXMLLog(&xmlLog);
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    props.SetXMLLog(nullptr);
    // The task was given a copy with the detected extension. The copy is gone once the batch is
    // over, and the user's file is still there.
    ASSERT_EQ(Calls().size(), 1);
    EXPECT_TRUE(Calls().front().endsWith(QStringLiteral(".xml")));
    EXPECT_NE(Calls().front(), file);
    EXPECT_FALSE(QFile::exists(Calls().front()));
    EXPECT_TRUE(QFile::exists(file));
    // The XML log names the user's file with the type it was converted as.
    TxmlNode *files = xmlLog.XML()->FindNode(QByteArrayLiteral("files"));
    ASSERT_NE(files, nullptr);
    ASSERT_EQ(files->Count(), 1);
    EXPECT_EQ(files->Nodes(0)->Values("path"), file);
    EXPECT_EQ(files->Nodes(0)->Values("type"), QStringLiteral("xml"));
}

// Unpacking has to go on as long as it meets archives: the zip yields a tar, and the tar yields
// the document that is converted. The zip itself does not count as a file, so the total is 1.
TEST_F(ConverterTest, ZipHoldingTarHoldingXmlConvertsTheXml)
{
    const QString tar = root + QStringLiteral("inner.tar");
    makeArchive(tar, ARCHIVE_FORMAT_TAR, {{"deep/doc.xml", "<doc/>"}});
    const QString zip = root + QStringLiteral("src/outer.zip");
    makeArchive(zip, ARCHIVE_FORMAT_ZIP, {{"inner.tar", readAll(tar)}});
    props.List()->Add(zip);
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 1);
    ASSERT_EQ(Calls().size(), 1);
    EXPECT_TRUE(Calls().front().endsWith(QStringLiteral("/doc.xml")));
    EXPECT_TRUE(QFile::exists(zip));
}

TEST_F(ConverterTest, ArchiveInsideABrowsedArchiveIsUnpacked)
{
    const QString inner = root + QStringLiteral("inner.zip");
    makeArchive(inner, ARCHIVE_FORMAT_ZIP, {{"doc.xml", "<doc/>"}});
    const QString outer = root + QStringLiteral("src/outer.zip");
    makeArchive(outer, ARCHIVE_FORMAT_ZIP, {{"inner.zip", readAll(inner)}});
    writeAll(src(1), "<a>1</a>");
    // This path goes through outer.zip as if it were a folder, so no such file exists on disk. The
    // info attached at index 0 tells where the entry really is; without it the path alone would be
    // a missing file.
    props.List()->Add(outer + QStringLiteral("/inner.zip"));
    props.List()->SetInfo(0, QLatin1String(WinVirtualInfoName),
                          TCustomData::Make(TWinVirtualInfo{TShellItem::InArchive(outer, "inner.zip")}));
    props.List()->Add(src(1));
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    EXPECT_EQ(conv.ConvertedCount(), 2);
    ASSERT_EQ(Calls().size(), 2);
    EXPECT_TRUE(Calls().contains(src(1)));
    EXPECT_EQ(Calls().filter(QStringLiteral("/doc.xml")).size(), 1);
}

// Beside another file, an archive that cannot be read stops the run before any conversion, so f1
// is not converted either. It is an expected kind of failure and leaves no crash bundle.
TEST_F(ConverterTest, UnreadableArchiveFailsTheRunUnlessItIsTheOnlyFile)
{
    const QString zip = root + QStringLiteral("src/bad.zip");
    writeAll(zip, "this is no archive");
    writeAll(src(1), "<a>1</a>");
    props.List()->Add(zip);
    props.List()->Add(src(1));
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute());
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_TRUE(conv.CrashBundle().isEmpty());

    // Alone, the archive stays in the list and its task says what it makes of it.
    props.List()->Clear();
    props.List()->Add(zip);
    // Calls() needs no clearing here, since the first run handed nothing to the task.
    TCustomConverter single(&props);
    EXPECT_TRUE(single.Execute());
    EXPECT_EQ(Calls(), QStringList{zip});
}

TEST_F(ConverterTest, ArchiveDescriptionsThatNameLocalFilesAreNotUnpacked)
{
    const QString secret = root + QStringLiteral("secret.xml");
    writeAll(secret, "<secret/>");
    const QString description = root + QStringLiteral("src/list.zip");
    // An mtree list is plain text that libarchive can read as an archive, and "contents=" names
    // the file on disk to take an entry's data from. Unpacked, leak.xml would hold a copy of
    // secret.xml.
    writeAll(description,
             "#mtree\nleak.xml type=file mode=0644 contents=" + QFile::encodeName(secret) + "\n");
    writeAll(src(1), "<a>1</a>");
    props.List()->Add(description);
    props.List()->Add(src(1));
    TCustomConverter conv(&props);
    EXPECT_FALSE(conv.Execute()); // an archive that cannot be read, beside another file
    EXPECT_TRUE(Calls().isEmpty());
    // Looks through whatever the run folder holds, since a copy could have been left there under
    // another name even though the task was not called.
    QDirIterator it(RunFolderPath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        EXPECT_NE(readAll(it.next()), QByteArray("<secret/>"));
}

TEST_F(ConverterTest, ArchiveEntriesCannotEscapeThePrivateFolder)
{
    const QString outside = root + QStringLiteral("abs-target.xml");
    const QString zip = root + QStringLiteral("src/evil.zip");
    // Three ways out of the folder: one level up, an absolute path, and several levels up. The
    // test does not ask whether these entries are converted, just that nothing lands outside and
    // that f1 is still converted.
    makeArchive(zip, ARCHIVE_FORMAT_ZIP,
                {{"../escaped.xml", "<x/>"}, {outside.toUtf8(), "<y/>"}, {"../../../escaped2.xml", "<z/>"}});
    writeAll(src(1), "<a>1</a>");
    props.List()->Add(zip);
    props.List()->Add(src(1));
    TCustomConverter conv(&props);
    conv.Execute();
    EXPECT_FALSE(QFile::exists(outside));
    const QString run = RunFolderPath();
    EXPECT_FALSE(QFile::exists(run + QStringLiteral("/escaped.xml")));
    EXPECT_FALSE(QFile::exists(QFileInfo(run).absolutePath() + QStringLiteral("/escaped.xml")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("escaped.xml")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("src/escaped.xml")));
    EXPECT_TRUE(Calls().contains(src(1)));
    // Besides f1, whatever reached the task has to lie below the run folder, whatever name it was
    // given there.
    for (const QString &call : Calls()) {
        if (call != src(1)) {
            EXPECT_TRUE(call.startsWith(run + u'/')) << call.toStdString();
        }
    }
}

// --- Packing keeps every output: in a complete archive or on disk

TEST_F(ConverterTest, AnArchiveFromBeforeFollowsTheOverwriteRule)
{
    // The outputs go to the folder out/, and the archive is named after it and placed beside it.
    // The new name has no space: out(1).zip.
    const QString zip = root + QStringLiteral("out.zip");
    const QString renamed = root + QStringLiteral("out(1).zip");
    const struct
    {
        const char *Name;
        TCheckFileMode Mode;
        TForceFileOpearation Answer; // of the controller, for cfmAsk
        const char *Archive;         // what holds the outputs; nothing: they stay on disk
    } cases[] = {
        {"overwrite", cfmOverwrite, ffoNone, "out.zip"},
        {"rename", cfmRename, ffoNone, "out(1).zip"},
        {"skip", cfmSkip, ffoNone, nullptr},
        {"cancel", cfmCancel, ffoNone, nullptr},
        {"ask, overwrite", cfmAsk, ffoNone, "out.zip"},
        {"ask, rename", cfmAsk, ffoRename, "out(1).zip"},
        {"ask, skip", cfmAsk, ffoSkip, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteDirectory(root + QStringLiteral("out"), false, true);
        QFile::remove(renamed);
        // Not a real zip, just a text to recognise: if it is still there, the earlier archive was
        // not touched.
        ASSERT_TRUE(writeAll(zip, "old archive"));
        props.List()->Clear();
        addSources(2);
        props.PackAfterConvert = true;
        props.CheckFileMode = c.Mode;
        TCustomConverter conv(&props);
        // The controller answers for the user. With cfmAsk and no forced answer it lets the
        // archive be replaced, which is why that case expects the same as cfmOverwrite.
        auto controller = std::make_shared<TCustomTaskController>(&conv, &props);
        controller->SetForce(c.Answer);
        conv.SetController(controller);
        EXPECT_TRUE(conv.Execute());

        if (c.Archive) {
            const auto entries = readZip(root + QString::fromLatin1(c.Archive));
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries.at(QStringLiteral("f1.json")), QByteArray("converted:<a>1</a>"));
            EXPECT_EQ(entries.at(QStringLiteral("f2.json")), QByteArray("converted:<a>2</a>"));
            EXPECT_FALSE(QFile::exists(out(1)));
            EXPECT_FALSE(QFile::exists(out(2)));
        } else {
            EXPECT_TRUE(QFile::exists(out(1)));
            EXPECT_TRUE(QFile::exists(out(2)));
            EXPECT_TRUE(QString::fromUtf8(readAll(log.Filename())).contains(QStringLiteral("pack skipped")));
        }
        // An archive from before is replaced only when the rule says so.
        EXPECT_EQ(readAll(zip) == "old archive", QByteArray(c.Archive ? c.Archive : "") != "out.zip");
    }
}

// The archive of the outputs never replaces a source of the batch: neither a file of the list
// nor an archive whose files were unpacked into it. The pack is refused (or, where destinations
// that are sources get new names, goes under a new name) and both stay.
TEST_F(ConverterTest, PackingNeverReplacesTheBatchsOwnArchive)
{
    // The destination below is src/reports/, so the archive of the outputs would get the name
    // src/reports.zip, which is the very archive the sources come from.
    const QString zip = root + QStringLiteral("src/reports.zip");
    const std::map<QString, QByteArray> sources{{QStringLiteral("a.xml"), "<a/>"},
                                                {QStringLiteral("b.xml"), "<b/>"}};
    const struct
    {
        const char *Name;
        TCheckFileMode Mode;
        bool AutoRename;
        const char *Archive; // where the outputs are packed; nothing: they stay on disk
    } cases[] = {
        {"overwrite", cfmOverwrite, false, nullptr},
        {"ask, answered yes", cfmAsk, false, nullptr},
        {"destinations that are sources are renamed", cfmOverwrite, true, "src/reports(1).zip"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteDirectory(root + QStringLiteral("src"), false, true);
        QDir().mkpath(root + QStringLiteral("src"));
        makeArchive(zip, ARCHIVE_FORMAT_ZIP, {{"a.xml", "<a/>"}, {"b.xml", "<b/>"}});
        log.SetFilename(root + QStringLiteral("log/pack.log"));
        props.List()->Clear();
        props.List()->Add(zip);
        props.SetDestination(root + QStringLiteral("src/reports/"));
        props.PackAfterConvert = true;
        props.CheckFileMode = c.Mode;
        // Kept so that the option added for one case does not carry over to the next.
        const TPropertyOptions options = props.PropertyOptions();
        if (c.AutoRename)
            props.SetPropertyOptions(options | potAutoRenameIfExists);
        TCustomConverter conv(&props);
        conv.SetController(std::make_shared<TCustomTaskController>(&conv, &props));
        conv.Execute();
        props.SetPropertyOptions(options);
        props.PackAfterConvert = false;

        // Two files although the list had one entry: the archive was replaced by its contents.
        // This is why the check for sources must also know the archive it unpacked.
        EXPECT_EQ(conv.ConvertedCount(), 2);
        // The sources are where they were, whole.
        EXPECT_EQ(readZip(zip), sources);
        const QString text = QString::fromUtf8(readAll(log.Filename()));
        if (c.Archive) {
            const auto packed = readZip(root + QString::fromLatin1(c.Archive));
            EXPECT_EQ(packed.size(), 2u);
            EXPECT_EQ(packed.count(QStringLiteral("a.json")), 1u);
        } else {
            EXPECT_TRUE(QFile::exists(root + QStringLiteral("src/reports/a.json")));
            EXPECT_TRUE(QFile::exists(root + QStringLiteral("src/reports/b.json")));
            EXPECT_TRUE(text.contains(QStringLiteral("Can not pack the files into a source of the batch")));
            EXPECT_TRUE(text.contains(QStringLiteral("pack skipped")));
            EXPECT_FALSE(QFile::exists(root + QStringLiteral("src/reports(1).zip")));
        }
    }
    props.CheckFileMode = cfmAsk;
}

// A source that fails this time had its output only in the archive from before: that archive
// stays as it was, whatever the overwrite rule, and the new one goes beside it.
TEST_F(ConverterTest, APackAfterAFailingSourceLeavesTheEarlierArchive)
{
    // With two sources and f2 failing, the new archive holds f1.json alone. Put in place of the
    // earlier one, it would remove the one output of f2 that exists.
    const QString zip = root + QStringLiteral("out.zip");
    const QString beside = root + QStringLiteral("out(1).zip");
    const std::map<QString, QByteArray> earlier{{QStringLiteral("f1.json"), "old 1"},
                                                {QStringLiteral("f2.json"), "old 2"}};
    const struct
    {
        const char *Name;
        const char *Failure; // what the second source does
        TCheckFileMode Mode;
    } cases[] = {
        {"skipped, overwrite rule", "skip", cfmOverwrite},
        {"skipped, asking (answered yes)", "skip", cfmAsk},
        {"input or output error", "io", cfmOverwrite},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteDirectory(root + QStringLiteral("out"), false, true);
        QFile::remove(beside);
        makeArchive(zip, ARCHIVE_FORMAT_ZIP, {{"f1.json", "old 1"}, {"f2.json", "old 2"}});
        // Without this, the message looked for at the end could come from the round before.
        QFile::remove(log.Filename());
        props.List()->Clear();
        addSources(2);
        Script()[QStringLiteral("f2.xml")] = QString::fromLatin1(c.Failure);
        props.PackAfterConvert = true;
        props.CheckFileMode = c.Mode;
        TCustomConverter conv(&props);
        conv.SetController(std::make_shared<TCustomTaskController>(&conv, &props));
        // f2 is the last file and fails in each case, so the run returns false even though an
        // archive was written for f1.
        EXPECT_FALSE(conv.Execute());

        EXPECT_EQ(readZip(zip), earlier);
        EXPECT_EQ(readZip(beside),
                  (std::map<QString, QByteArray>{{QStringLiteral("f1.json"), "converted:<a>1</a>"}}));
        EXPECT_FALSE(QFile::exists(out(1)));
        const QString text = QString::fromUtf8(readAll(log.Filename()));
        EXPECT_TRUE(text.contains(QStringLiteral("Not every file was converted: the archive is ") + beside +
                                  QStringLiteral("; the archive ") + zip +
                                  QStringLiteral(" from before is kept as it was")))
            << text.toStdString();
    }
    props.PackAfterConvert = false;
    props.CheckFileMode = cfmAsk;
}

// Two sources of one batch with one output name: the output written first in the run is never
// replaced, neither by the overwrite rule nor by an answer "to all"; the later source's output
// takes a free name and the log names both. An output from an earlier run follows the rule.
TEST_F(ConverterTest, TwoSourcesOfOneOutputNameGiveTwoOutputsAndAWarning)
{
    // Both names become products.json in the output folder. The first source follows the overwrite
    // rule against the earlier run's file, and the second gets "products (1).json", here with a
    // space before the bracket.
    const QString json = root + QStringLiteral("src/products.json");
    const QString xml = root + QStringLiteral("src/products.xml");
    const QString first = root + QStringLiteral("out/products.json");
    const QString second = root + QStringLiteral("out/products (1).json");
    const struct
    {
        const char *Name;
        TCheckFileMode Mode;
        std::deque<TOverwriteAnswer> Answers; // to the question about the earlier run's output
    } cases[] = {
        {"overwrite rule", cfmOverwrite, {}},
        {"yes to all", cfmAsk, {oaYesToAll}},
        {"yes", cfmAsk, {oaYes}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        DeleteDirectory(root + QStringLiteral("out"), false, true);
        QFile::remove(log.Filename());
        ASSERT_TRUE(writeAll(first, "from an earlier run"));
        ASSERT_TRUE(writeAll(json, "[1]"));
        ASSERT_TRUE(writeAll(xml, "<a/>"));
        props.List()->Clear();
        props.List()->Add(json);
        props.List()->Add(xml);
        props.CheckFileMode = c.Mode;
        TCustomConverter conv(&props);
        auto prompter = std::make_shared<TScriptedPrompter>();
        // Holds at most one answer. The clash between the two sources of the batch must not lead
        // to a second question, which the list of what was asked confirms below.
        prompter->Overwrite = c.Answers;
        conv.SetController(std::make_shared<TGUITaskController>(&conv, &props, prompter));
        EXPECT_TRUE(conv.Execute());

        EXPECT_EQ(conv.ConvertedCount(), 2);
        EXPECT_EQ(readAll(first), QByteArray("converted:[1]"));
        EXPECT_EQ(readAll(second), QByteArray("converted:<a/>"));
        // Counts the files as well, so an extra output under some other name would not go
        // unnoticed.
        EXPECT_EQ(QDir(root + QStringLiteral("out")).entryList(QDir::Files).size(), 2);
        EXPECT_EQ(prompter->Asked, c.Mode == cfmAsk ? QStringList{first} : QStringList());
        const QString text = QString::fromUtf8(readAll(log.Filename()));
        EXPECT_TRUE(text.contains(QStringLiteral("warning\t")) &&
                    text.contains(json + QStringLiteral(" and ") + xml +
                                  QStringLiteral(" have the same output name ") + first))
            << text.toStdString();
    }
    props.CheckFileMode = cfmAsk;
}

TEST_F(ConverterTest, CombinedAndPackedRunArchivesTheCombinedFile)
{
    // Uses joinParts, which puts the parts one after the other, so the archived text shows both
    // that the three parts are there and that they follow the order of the list.
    ConverterManager().UnregisterCombine(QStringLiteral("JOINTEST"));
    ConverterManager().RegisterCombine(QStringLiteral("JOINTEST"), joinParts);
    addSources(3);
    props.ConvertType = QStringLiteral("JOINTEST");
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    props.PackAfterConvert = true;
    props.SetDestination(root + QStringLiteral("out/all.json"));
    TCustomConverter conv(&props);
    EXPECT_TRUE(conv.Execute());
    ConverterManager().UnregisterCombine(QStringLiteral("JOINTEST"));

    // The archive holds the combined file alone; the parts are gone.
    const auto entries = readZip(root + QStringLiteral("out/all.zip"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, QStringLiteral("all.json"));
    EXPECT_EQ(entries.begin()->second, QByteArray("converted:<a>1</a>converted:<a>2</a>converted:<a>3</a>"));
    // The combined file exists in the archive alone; the loose one is removed after packing.
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("out/all.json")));
    EXPECT_TRUE(QDir(GetTempFolder()).entryList({QStringLiteral("combine*")}, QDir::Files).isEmpty());
}

// A run stopped by the user leaves each output once, in a complete archive or on disk; a paused
// one leaves combining, committing and packing to the run that resumes it, which does them once
// over the whole batch. A pause that leaves no file to convert finishes the batch at once.
struct TStopCase
{
    // The fields are filled by position in the table at the end, so their order counts. Action
    // belongs to f3, Resume says whether a resume file must exist, and Files is the length of the
    // list: with 3, f3 is the last file.
    const char *Name;
    const char *Action; // of the third file
    bool Combine;
    bool Resume;
    // Outputs after the first run: in the archive, on disk.
    QStringList Packed, Loose;
    int SourcesGone = 0; // the first ones, committed by a run whose last file succeeded
    int Files = 5;
};

// Google Test finds this function by the type of its argument and uses it in messages; without it
// a parameter would be shown as raw bytes.
void PrintTo(const TStopCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class StoppedRunTest : public ConverterTest, public ::testing::WithParamInterface<TStopCase>
{
};

TEST_P(StoppedRunTest, EveryOutputExistsOnce)
{
    // The first run is stopped at f3 and its state is checked. Cases that leave a resume file then
    // go on with a second run on a new option set, after which the whole batch must be finished.
    const TStopCase c = GetParam();
    ConverterManager().UnregisterCombine(QStringLiteral("JOINTEST"));
    ConverterManager().RegisterCombine(QStringLiteral("JOINTEST"), joinParts);
    addSources(c.Files);
    props.NoGUI = false;
    Script()[QStringLiteral("f3.xml")] = QString::fromLatin1(c.Action);
    props.PackAfterConvert = true;
    props.ProcessedFiles()->DeleteOriginals = true;
    props.Delay = true;
    if (c.Combine) {
        props.ConvertType = QStringLiteral("JOINTEST");
        props.SetCombineFiles(true);
        props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
        props.SetDestination(root + QStringLiteral("out/all.json"));
    }
    // A combined run gets its archive name from the destination all.json. For single outputs the
    // name is set explicitly, outside out/, so that folder can be checked for leftovers.
    const QString zip = root + (c.Combine ? QStringLiteral("out/all.zip") : QStringLiteral("batch.zip"));
    if (!c.Combine)
        props.SetPackFileName(zip);
    {
        TCustomConverter conv(&props);
        conv.Execute();
    }
    const auto packed = readZip(zip);
    QStringList names;
    for (const auto &[name, data] : packed)
        names << name;
    // Compared in name order, the order in which the entries come from the map.
    EXPECT_EQ(names, c.Packed);
    for (const QString &name : c.Loose)
        EXPECT_TRUE(QFile::exists(root + QStringLiteral("out/") + name)) << name.toStdString();
    // Searches everything below root, which includes the user data folder, so a copy forgotten
    // there would be counted as well.
    for (const auto &[name, copies] : outputCopies(root))
        EXPECT_EQ(copies, 1) << name.toStdString();
    // Committed sources are the first ones of the list. With SourcesGone = 3, f1 to f3 are deleted
    // and f4 and f5 remain; with 0 they all stay, because delayed deletions wait for the resumed
    // run.
    for (int i = 1; i <= c.Files; ++i)
        EXPECT_EQ(QFile::exists(src(i)), i > c.SourcesGone) << i;
    EXPECT_EQ(QFile::exists(PausedWorkFileName()), c.Resume);
    if (c.Combine && !c.Packed.isEmpty()) {
        EXPECT_EQ(packed.at(QStringLiteral("all.json")),
                  QByteArray("converted:<a>1</a>converted:<a>2</a>converted:<a>3</a>"));
    }
    if (!c.Resume) {
        // Nothing waits for a resumed run.
        EXPECT_TRUE(QDir(PausedPartsFolder()).entryList(QDir::Files).isEmpty());
        ConverterManager().UnregisterCombine(QStringLiteral("JOINTEST"));
        return;
    }

    // Otherwise f3, listed again after "stopOnPause", would be given up a second time.
    Script().clear();
    // A new option set, so what the test does not set here has to come from the resume file: the
    // list, the destination, the packing and the deletion of sources.
    TConvTestProperties resumed;
    ASSERT_TRUE(LoadPausedWork(&resumed));
    resumed.SetLog(&log);
    resumed.NoGUI = true;
    resumed.Delay = true;
    resumed.ConvertType = props.ConvertType;
    {
        TCustomConverter conv(&resumed);
        EXPECT_TRUE(conv.Execute());
    }
    resumed.SetLog(nullptr);
    ConverterManager().UnregisterCombine(QStringLiteral("JOINTEST"));
    // Read again, since the first reading was made before the resumed run. It must now hold the
    // outputs of both runs.
    const auto all = readZip(zip);
    if (c.Combine) {
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all.begin()->first, QStringLiteral("all.json"));
        EXPECT_EQ(all.begin()->second, QByteArray("converted:<a>1</a>converted:<a>2</a>converted:<a>3</a>"
                                                  "converted:<a>4</a>converted:<a>5</a>"));
    } else {
        ASSERT_EQ(all.size(), 5u);
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(all.at(QStringLiteral("f%1.json").arg(i)),
                      QStringLiteral("converted:<a>%1</a>").arg(i).toUtf8());
    }
    for (const auto &[name, copies] : outputCopies(root))
        EXPECT_EQ(copies, 1) << name.toStdString();
    // The combined archive lies in out/ itself and is the one file left there; batch.zip lies
    // outside, so the folder must then be empty.
    EXPECT_EQ(QDir(root + QStringLiteral("out")).entryList(QDir::Files),
              c.Combine ? QStringList{QStringLiteral("all.zip")} : QStringList());
    // The whole batch succeeded: every source goes now, also those of the paused run.
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(QFile::exists(src(i))) << i;
    EXPECT_TRUE(QDir(PausedPartsFolder()).entryList(QDir::Files).isEmpty());
}

// Written in name order, because the names from the archive are compared with them as a list.
const QStringList kFirstTwo{QStringLiteral("f1.json"), QStringLiteral("f2.json")};
const QStringList kFirstThree{QStringLiteral("f1.json"), QStringLiteral("f2.json"),
                              QStringLiteral("f3.json")};

// "CancelBetweenFiles" traces the rule: f3 is finished, so the last file succeeded, three outputs
// are packed and three sources deleted. In "TaskCancels" f3 is given up, so two outputs stay loose
// and no source goes. Paused and combined cases expect neither packed nor loose outputs, because
// parts are not outputs until they are joined.
INSTANTIATE_TEST_SUITE_P(Cases, StoppedRunTest,
                         ::testing::Values(
                             // Cancelled by the task: nothing is packed.
                             TStopCase{"TaskCancels", "cancel", false, false, {}, kFirstTwo},
                             // Cancelled between files: what was converted is packed.
                             TStopCase{"CancelBetweenFiles", "cancelAfter", false, false, kFirstThree, {}, 3},
                             // Paused: nothing is packed or combined until the resumed run.
                             TStopCase{"PausedThenResumed", "pause", false, true, {}, kFirstThree},
                             TStopCase{"PausedGivingUpAFile", "stopOnPause", false, true, {}, kFirstTwo},
                             TStopCase{"CombinedPausedThenResumed", "pause", true, true, {}, {}},
                             TStopCase{"CombinedCancelledByTheTask", "cancel", true, false, {}, {}},
                             // Paused while the last file converts, which the task finishes.
                             TStopCase{
                                 "PausedAtTheLastFile", "finishOnPause", false, false, kFirstThree, {}, 3, 3},
                             TStopCase{"CombinedPausedAtTheLastFile",
                                       "finishOnPause",
                                       true,
                                       false,
                                       {QStringLiteral("all.json")},
                                       {},
                                       3,
                                       3}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace

#include "cmConverterTest.moc"
