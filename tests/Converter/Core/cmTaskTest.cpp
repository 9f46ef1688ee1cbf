/*
 * Exercises the shared parts of a conversion task: the registry of task numbers, progress and
 * cancelling, messages, converting, combining, packing and downloads. DoConvert records each
 * output in Destinations(); EndCombine puts the joined file there in place of its parts, and
 * PackFiles archives the listed files, then deletes them only once the archive is complete.
 * Downloads() lists temporary files, which go when the task is destroyed, so several tests end a
 * task in an inner block and look at the disk afterwards. Clocks are fed in by the tests and the
 * servers are local, so time-outs need no real waiting.
 */
#include "Converter/Core/cmTask.h"

#include "Common/uAdvHttp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/cmDestination.h"
#include "LoopbackServer.h"
#include "SmallDisk.h"
#include "NonRegularFiles.h"
#include "TaskFixtures.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

// --- Registry

TEST(ConverterManagerTest, TaskNumbersAreUniqueUnlessForced)
{
    // A manager of its own, so the numbers used here do not meet those in the process-wide
    // registry.
    TConverterManager manager;
    const TTaskClass copy = TaskClassOf<TCopyTask>(QStringLiteral("TCopyTask"));
    manager.RegisterTask({5}, copy);
    // Written out with try and catch because the message text is checked too, not just the
    // exception type.
    try {
        manager.RegisterTask({5}, copy);
        ADD_FAILURE() << "a second task 5 was accepted";
    } catch (const TaskException &e) {
        EXPECT_STREQ(e.what(), "Task 5 already exist");
    }
    // The second argument is added to each number: {0, 7} with 1000 registers 1000 and 1007, and
    // leaves 7 itself free.
    manager.RegisterTask({0, 7}, 1000, copy);
    EXPECT_NE(manager.GetTask(1000), nullptr);
    EXPECT_NE(manager.GetTask(1007), nullptr);
    EXPECT_EQ(manager.GetTask(7), nullptr);
    EXPECT_THROW(manager.SetTask(1007, copy), TaskException);

    const TTaskClass other = TaskClassOf<TCopyTask>(QStringLiteral("TOther"));
    // The forced form covers both cases in one call: 100 is new and gets added, 5 is taken and
    // gets replaced.
    manager.RegisterTaskForce({100, 5}, other);
    EXPECT_EQ(manager.GetTask(5)->ClassName, QStringLiteral("TOther"));

    TTestProperties props;
    // The registry entry works as a factory: Create returns a new task that the caller owns and
    // that is tied to the given properties.
    std::unique_ptr<TCustomTask> task = manager.GetTask(100)->Create(&props);
    ASSERT_NE(dynamic_cast<TCopyTask *>(task.get()), nullptr);
    EXPECT_EQ(task->Properties(), &props);

    manager.Clear();
    EXPECT_EQ(manager.GetTask(5), nullptr);
}

TEST(ConverterManagerTest, CombineFunctionsByName)
{
    TConverterManager manager;
    auto fn = [](TCustomTask *, const QString &) { return crDone; };
    manager.RegisterCombine(QStringLiteral("PDF"), fn);
    EXPECT_THROW(manager.RegisterCombine(QStringLiteral("PDF"), fn), TaskException);
    ASSERT_NE(manager.GetCombine(QStringLiteral("PDF")), nullptr);
    EXPECT_EQ(manager.GetCombine(QStringLiteral("PDF"))(nullptr, QString()), crDone);
    // An unknown name gives null and no exception, so the result has to be tested before it is
    // called.
    EXPECT_EQ(manager.GetCombine(QStringLiteral("JSON")), nullptr);
}

// --- Progress

TEST(TaskProgressTest, StepPercentIsScaledIntoTheWhole)
{
    TTestProperties props;
    TCopyTask task(&props);
    int reported = -1;
    task.OnProgress = [&](QObject *, int Percent, bool &) { reported = Percent; };
    struct Case
    {
        // The value reported is ((step - 1) * 100 + percent) / steps in whole numbers, held
        // between 0 and 100. Step 2 of 4 at 50 gives 150 / 4 = 37; step 5 of 2 at 100 gives 250
        // and is cut to 100; -80 in step 1 of 3 becomes 0.
        int steps, step, percent, expected;
    } cases[] = {
        {3, 2, 50, 50},  {3, 1, 0, 0},   {3, 3, 100, 100}, {1, 1, 37, 37},
        {2, 1, 100, 50}, {3, 1, -80, 0}, {2, 5, 100, 100}, {4, 2, 50, 37},
    };
    for (const Case &c : cases) {
        task.SetProgressSteps(c.steps);
        task.SetProgressStep(c.step);
        bool cancel = false;
        task.DoProgress(c.percent, cancel);
        EXPECT_EQ(reported, c.expected) << c.steps << "/" << c.step << "/" << c.percent;
        EXPECT_FALSE(cancel);
    }
    // Zero is raised to 1, which keeps the division by the number of steps defined.
    task.SetProgressSteps(0);
    EXPECT_EQ(task.ProgressSteps(), 1);
}

TEST(TaskProgressTest, CancelIsSticky)
{
    TTestProperties props;
    TCopyTask task(&props);
    bool answer = false;
    QString info;
    // Both handlers read answer by reference, so the test can change the user's mind between
    // calls.
    task.OnProgress = [&](QObject *, int, bool &Cancel) { Cancel = answer; };
    task.OnProgressInfo = [&](QObject *, const QString &Info, int, bool &Cancel) {
        info = Info;
        Cancel = answer;
    };
    bool cancel = false;
    task.DoProgress(10, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_FALSE(task.IsCanceled());
    answer = true;
    task.DoProgressInfo(20, QStringLiteral("page 2"), cancel);
    EXPECT_TRUE(cancel);
    EXPECT_EQ(info, QStringLiteral("page 2"));
    // The handler no longer asks to cancel and the caller's flag is cleared as well, so the true
    // that comes back can only be the task's memory of the earlier cancel.
    answer = false;
    cancel = false;
    task.DoProgress(30, cancel);
    EXPECT_TRUE(cancel);
    EXPECT_TRUE(task.IsCanceled());

    // Without handlers the flag is the answer.
    TCopyTask bare(&props);
    cancel = true;
    // cancel goes in as true and comes out false: the parameter is overwritten, so it cannot be
    // used to request a cancel.
    bare.DoProgress(5, cancel);
    EXPECT_FALSE(cancel);
}

TEST(TaskProgressTest, ChildTaskTakesOverControllerAndProgress)
{
    TTestProperties props;
    TCopyTask owner(&props);
    auto controller = std::make_shared<TCustomTaskController>(nullptr, &props);
    owner.SetController(controller);
    int seen = -1;
    owner.OnProgress = [&](QObject *, int Percent, bool &) { seen = Percent; };
    // Built from another task, the child takes over its properties and controller. It has no
    // progress handler of its own, so its reports arrive at the owner's.
    TCopyTask child(&owner, nullptr);
    EXPECT_EQ(child.Properties(), &props);
    EXPECT_EQ(child.Controller(), controller);
    bool cancel = false;
    child.DoProgress(42, cancel);
    EXPECT_EQ(seen, 42);
}

// --- Messages

TEST(TaskMessageTest, TaskDialogAnswersCancelOnlyForTheCancelButton)
{
    TTestProperties props;
    TCopyTask task(&props);
    // Without a controller there is nobody to show the message, and the run goes on as if it had
    // been dismissed.
    EXPECT_EQ(task.ShowMessage(QByteArray("id"), QStringLiteral("m"), mtError), crSkip);

    class TDialogController : public TCustomTaskController
    {
    public:
        using TCustomTaskController::TCustomTaskController;
        void CustomEvent(QObject *, int Type, TConvertResult &, void *Data) override
        {
            // The type behind Data follows from the event number, so the number is checked before
            // the cast. ASSERT_EQ returns from this function on a mismatch.
            ASSERT_EQ(Type, guiTaskDialog);
            auto *d = static_cast<TGUITaskDialogData *>(Data);
            Content = d->Config->Content;
            Id = d->ID;
            // The answer travels back in the record; the result parameter is left untouched here.
            d->Button = Button;
        }
        int Button = tdIdOK;
        QString Content;
        QByteArray Id;
    };
    auto controller = std::make_shared<TDialogController>(nullptr, &props);
    task.SetController(controller);
    EXPECT_EQ(task.ShowMessage(QByteArray("err.1"), QStringLiteral("Broken"), mtError), crSkip);
    EXPECT_EQ(controller->Content, QStringLiteral("Broken"));
    EXPECT_EQ(controller->Id, QByteArray("err.1"));
    controller->Button = tdIdCancel;
    // Only the button has changed since the call above, so it alone turns crSkip into crCancel.
    EXPECT_EQ(task.ShowMessage(QByteArray("err.1"), QStringLiteral("Broken"), mtError), crCancel);

    // A GUI controller without a handler of event 10 gives crSkip.
    task.SetController(
        std::make_shared<TGUITaskController>(nullptr, &props, std::make_shared<TRefusingPrompter>()));
    // The GUI controller turns an unhandled event into crCancel, yet crSkip comes out: ShowMessage
    // goes by the button in the record and not by the event's result.
    EXPECT_EQ(task.ShowMessage(QByteArray("err.1"), QStringLiteral("Broken"), mtError), crSkip);
}

// --- Converting and combining

namespace {

// Gives each test an empty folder and a fresh option set. The tasks hold a pointer to props, so
// they are declared in the test bodies and are gone before the fixture is.
class TaskFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        SetGlobalTaskPrompter(std::make_shared<TRefusingPrompter>());
    }
    void TearDown() override { SetGlobalTaskPrompter(nullptr); }
    // Writes a file below root and returns its full path, so that a source can be created where it
    // is passed on.
    QString file(const QString &rel, const QByteArray &bytes)
    {
        EXPECT_TRUE(writeAll(root + rel, bytes));
        return root + rel;
    }

    QTemporaryDir dir;
    QString root;
    TTestProperties props;
};

} // namespace

TEST_F(TaskFilesTest, DoConvertMakesTheFolderAndRecordsCombineParts)
{
    const QString a = file(QStringLiteral("a.xml"), "A");
    const QString b = file(QStringLiteral("b.xml"), "B");
    props.List()->Add(a);
    props.List()->Add(b);
    props.SetCombineFiles(true);
    // Turning potControlCombine off gives each source its own part file; EndCombine then hands the
    // parts to the function registered for ConvertType.
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    props.ConvertType = QStringLiteral("TESTJOIN");
    ConverterManager().RegisterCombine(props.ConvertType, joinParts);

    QStringList parts;
    {
        // The inner block ends the task early, because the clean-up in its destructor is part of
        // what is tested.
        TCopyTask task(&props);
        EXPECT_FALSE(task.IsNeedCombine());
        // Comes before the first DoConvert, so that the outputs that follow are recorded as parts.
        task.StartCombine(root + "all.txt");
        for (int i = 0; i < 2; ++i) {
            // The index is set before each conversion, since the task finds its current source by
            // it.
            task.SetFileIndex(i);
            const QString dest = BuildDestination(&props, i);
            ASSERT_EQ(task.DoConvert(props.List()->GetPath(i), dest, nullptr), crOK);
            parts.append(dest);
        }
        ASSERT_TRUE(task.IsNeedCombine());
        EXPECT_EQ(task.CombineFiles()->at(1).Source->FSourceFile, b);
        EXPECT_EQ(task.Destinations(), parts);
        // The parts are joined in list order: "A" and "B" give "AB".
        EXPECT_EQ(task.EndCombine(root + "all.txt"), crOK);
        EXPECT_EQ(readAll(root + "all.txt"), QByteArray("AB"));
        // The combined file takes the parts' place among the outputs.
        EXPECT_EQ(task.Destinations(), QStringList{root + "all.txt"});
        EXPECT_TRUE(QFile::exists(parts[0]));
    }
    // The task's end removes the parts.
    EXPECT_FALSE(QFile::exists(parts[0]));
    EXPECT_FALSE(QFile::exists(parts[1]));
    // Registering a name twice throws, so it is freed again in the process-wide registry.
    ConverterManager().UnregisterCombine(props.ConvertType);

    // Converting into a folder that does not exist yet.
    props.SetCombineFiles(false);
    TCopyTask task(&props);
    ASSERT_EQ(task.DoConvert(a, root + "deep/er/a.json", nullptr), crOK);
    EXPECT_EQ(readAll(root + "deep/er/a.json"), QByteArray("A"));
}

TEST_F(TaskFilesTest, WithoutACombineFunctionThePartsAreKeptAndTheRunFails)
{
    props.List()->Add(file(QStringLiteral("a.xml"), "A"));
    props.List()->Add(file(QStringLiteral("b.xml"), "B"));
    props.SetCombineFiles(true);
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    // A name with no combine function behind it, which makes the lookup in EndCombine fail.
    props.ConvertType = QStringLiteral("NOJOIN");
    const QString dest = root + "out/all.json";
    {
        TCopyTask task(&props);
        task.StartCombine(dest);
        for (int i = 0; i < 2; ++i) {
            task.SetFileIndex(i);
            ASSERT_EQ(task.DoConvert(props.List()->GetPath(i), BuildDestination(&props, i), nullptr), crOK);
        }
        // The missing function is reported by the result and one logged error, not by an
        // exception.
        EXPECT_EQ(task.EndCombine(dest), crSkip);
        EXPECT_EQ(props.LogInfo[liError], 1);
        // The parts stay listed as the real outputs. Their names come from the target, with the
        // position added before the extension: all.json gives all(1).json and all(2).json.
        EXPECT_EQ(task.Destinations(), (QStringList{root + "out/all(1).json", root + "out/all(2).json"}));
    }
    EXPECT_FALSE(QFile::exists(dest));
    // Read after the task has ended: parts that were never joined survive its destructor, unlike
    // those of a successful run.
    EXPECT_EQ(readAll(root + "out/all(1).json"), QByteArray("A"));
    EXPECT_EQ(readAll(root + "out/all(2).json"), QByteArray("B"));
}

TEST_F(TaskFilesTest, PackingWritesARelativeZipThenRemovesTheOutputs)
{
    props.SetDestination(root + "out/");
    // A bare archive name is placed in the destination folder, here out/pack.zip.
    props.SetPackFileName(QStringLiteral("pack.zip"));
    TCopyTask task(&props);
    const QString src = file(QStringLiteral("s.xml"), "payload");
    ASSERT_EQ(task.DoConvert(src, root + "out/sub/b.json", nullptr), crOK);
    // This output lies outside the destination folder, so no relative path below it exists; it is
    // stored under its file name alone, as x.json.
    ASSERT_EQ(task.DoConvert(src, root + "elsewhere/x.json", nullptr), crOK);
    ASSERT_EQ(task.DoConvert(src, root + "out/a.json", nullptr), crOK);

    task.PackFiles(smBestMethod);
    const auto entries = readZip(root + "out/pack.zip");
    ASSERT_EQ(entries.size(), 3u);
    // Names that are absolute or contain ".." would unpack outside the chosen folder, so no entry
    // may have one.
    for (const auto &[name, data] : entries) {
        EXPECT_FALSE(name.startsWith(u'/')) << name.toStdString();
        EXPECT_FALSE(name.split(u'/').contains(QStringLiteral(".."))) << name.toStdString();
        EXPECT_EQ(data, QByteArray("payload"));
    }
    EXPECT_EQ(entries.count(QStringLiteral("a.json")), 1u);
    EXPECT_EQ(entries.count(QStringLiteral("sub/b.json")), 1u);
    EXPECT_EQ(entries.count(QStringLiteral("x.json")), 1u);
    EXPECT_FALSE(QFile::exists(root + "out/a.json"));
    EXPECT_FALSE(QFile::exists(root + "out/sub/b.json"));
    EXPECT_FALSE(QFile::exists(root + "elsewhere/x.json"));
    // The files have been deleted, so their names leave the list too.
    EXPECT_TRUE(task.Destinations().isEmpty());
    EXPECT_TRUE(QFile::exists(src));
    // Nothing left behind but the archive.
    EXPECT_EQ(QDir(root + "out").entryList(QDir::Files), QStringList{QStringLiteral("pack.zip")});
}

TEST_F(TaskFilesTest, AFailedArchiveKeepsTheOutputs)
{
    props.SetDestination(root + "out/");
    // The archive's folder is a file: the archive cannot be written.
    file(QStringLiteral("blocker"), "file");
    // An archive name with a folder is used as it stands and not placed under the destination.
    props.SetPackFileName(root + "blocker/pack.zip");
    TCopyTask task(&props);
    const QString src = file(QStringLiteral("s.xml"), "payload");
    ASSERT_EQ(task.DoConvert(src, root + "out/a.json", nullptr), crOK);
    // Writing the archive fails before a single output is deleted, so both the file and its entry
    // in the list remain.
    EXPECT_THROW(task.PackFiles(smDeflated), EInOutError);
    EXPECT_TRUE(QFile::exists(root + "out/a.json"));
    EXPECT_EQ(task.Destinations().size(), 1);

    // Nothing to pack, or no destination: nothing happens.
    TCopyTask idle(&props);
    idle.PackFiles(smDeflated);
    props.SetDestination(QString());
    // The task still has an output and the archive name is still blocked. That nothing is thrown
    // shows that an empty destination ends the call before any writing.
    task.PackFiles(smDeflated);
    EXPECT_TRUE(QFile::exists(root + "out/a.json"));
}

// An archive name that holds no file (a pipe, a link to a device node) is refused: it stays as it
// was, and so do the outputs.
TEST_F(TaskFilesTest, AnArchiveNameThatIsNotAFileIsRefusedAndTheOutputsStay)
{
    props.SetDestination(root + "out/");
    // Permission to overwrite covers ordinary files only and does not change the refusal below.
    props.CheckFileMode = cfmOverwrite;
    const QString src = file(QStringLiteral("s.xml"), "payload");
    for (const QString &kind : testsupport::specialKinds()) {
        SCOPED_TRACE(kind.toStdString());
        // Starts each kind with an empty folder, so the listings hold nothing from the kind
        // before.
        QDir(root + "out").removeRecursively();
        QDir().mkpath(root + "out");
        const QString archive = root + "out/pack.zip";
        props.SetPackFileName(archive);
        ASSERT_TRUE(testsupport::makeSpecial(archive, kind));
        // A stamp of the entry is compared instead of its contents, because opening a pipe for
        // reading waits for a writer.
        const QByteArray before = testsupport::entryStamp(archive);
        TCopyTask task(&props);
        ASSERT_EQ(task.DoConvert(src, root + "out/a.json", nullptr), crOK);
        // QDir leaves pipes and device nodes out unless QDir::System is given. Taken after the
        // conversion, the listing holds a.json, so an equal listing later means that packing left
        // no temporary file.
        const QStringList listed = QDir(root + "out").entryList(QDir::AllEntries | QDir::System);
        try {
            task.PackFiles(smDeflated);
            ADD_FAILURE() << "packed into " << kind.toStdString();
        } catch (const EInOutError &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Not a regular file")))
                << e.what();
        }
        EXPECT_EQ(testsupport::entryStamp(archive), before);
        EXPECT_EQ(QDir(root + "out").entryList(QDir::AllEntries | QDir::System), listed);
        EXPECT_EQ(readAll(root + "out/a.json"), "payload");
    }
}

TEST_F(TaskFilesTest, AnArchiveWhoseLastWriteFailsKeepsTheOutputs)
{
    const QString src = file(QStringLiteral("s.xml"), QByteArray(40000, 'p'));
    const QStringList names{QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("c.json")};
    // The archive's size, from the same outputs packed elsewhere.
    qint64 size = 0;
    {
        // The dry run has its own properties, so its settings and log counts do not reach the run
        // under test.
        TTestProperties dry;
        dry.SetDestination(root + "dry/");
        dry.SetPackFileName(root + "dry/pack.zip");
        TCopyTask task(&dry);
        for (const QString &name : names)
            ASSERT_EQ(task.DoConvert(src, root + "dry/" + name, nullptr), crOK);
        // Stored and not compressed. The same names and contents then give an archive of the same
        // size in the run below.
        task.PackFiles(smStored);
        size = QFileInfo(root + "dry/pack.zip").size();
        // Three outputs of 40000 bytes make 120000 bytes of data, and the zip headers come on top.
        ASSERT_GT(size, 3 * 40000);
    }
    // A disk that takes all of the archive but its last bytes.
    testsupport::TSmallDisk disk(size - 1);
    ASSERT_TRUE(disk.IsValid());
    props.SetDestination(root + "out/");
    props.SetPackFileName(disk.File(QStringLiteral("pack.zip")));
    TCopyTask task(&props);
    for (const QString &name : names)
        ASSERT_EQ(task.DoConvert(src, root + "out/" + name, nullptr), crOK);
    QString message;
    try {
        // Lives only inside the try block, so it has ended before the outputs are read back.
        const testsupport::TSmallDisk::TFull full(disk);
        task.PackFiles(smStored);
    } catch (const EInOutError &e) {
        // Left empty if nothing is thrown, and then the check of the prefix fails.
        message = QString::fromUtf8(e.what());
    }
    // Said, with the system's reason; no archive; every output kept.
    const QString prefix =
        QStringLiteral("Cannot write the archive \"%1\": ").arg(disk.File(QStringLiteral("pack.zip")));
    ASSERT_TRUE(message.startsWith(prefix)) << message.toStdString();
    const QString reason = message.mid(prefix.size());
    // Either reason fits: ENOSPC is a full disk, EFBIG a file grown past a size limit.
    EXPECT_TRUE(reason == GetSystemErrorText(ENOSPC) || reason == GetSystemErrorText(EFBIG))
        << message.toStdString();
    EXPECT_EQ(props.LogInfo[liError], 1);
    // Hidden files are listed as well, so a half-written temporary archive would be noticed.
    EXPECT_TRUE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    for (const QString &name : names)
        EXPECT_EQ(readAll(root + "out/" + name), QByteArray(40000, 'p')) << name.toStdString();
    EXPECT_EQ(task.Destinations().size(), 3);
}

TEST_F(TaskFilesTest, DefaultArchiveNameComesFromTheDestination)
{
    // No archive name is set. The destination is a file name here, and its extension is exchanged:
    // result.json gives result.zip.
    props.SetDestination(root + "out/result.json");
    TCopyTask task(&props);
    const QString src = file(QStringLiteral("s.xml"), "payload");
    ASSERT_EQ(task.DoConvert(src, root + "out/result.json", nullptr), crOK);
    task.PackFiles(smStored);
    const auto entries = readZip(root + "out/result.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, QStringLiteral("result.json"));
}

TEST_F(TaskFilesTest, DateStampsAreCopiedWhenAsked)
{
    const QString a = file(QStringLiteral("a.xml"), "A");
    const QString b = file(QStringLiteral("b.json"), "B");
    QFile fa(a);
    // Qt sets a file time only through an open file.
    ASSERT_TRUE(fa.open(QIODevice::ReadWrite));
    // A whole number of seconds, so a file system with coarse time stamps keeps it exactly, and
    // far enough back not to equal the time b was just written.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    ASSERT_TRUE(fa.setFileTime(old, QFileDevice::FileModificationTime));
    fa.close();
    TCopyTask task(&props);
    task.CopyDateStamps(a, b);
    // Nothing is copied until the option is switched on.
    EXPECT_NE(QFileInfo(b).lastModified(), old);
    props.CopyDateStamps = true;
    task.CopyDateStamps(a, b);
    EXPECT_EQ(QFileInfo(b).lastModified(), old);
}

TEST_F(TaskFilesTest, SourceOfTheCurrentEntryAndUniqueDestinations)
{
    props.List()->Add(file(QStringLiteral("a.xml"), "A"));
    TCopyTask task(&props);
    EXPECT_EQ(task.GetSourcePath(), root + "a.xml");
    // The list has one entry, so index 3 is out of range; the answer is an empty text and not an
    // exception.
    task.SetFileIndex(3);
    EXPECT_TRUE(task.GetSourcePath().isEmpty());
    EXPECT_TRUE(task.GetSourceFile().isEmpty());

    // The names are only added to the list and no such files exist, so the numbering below comes
    // from the list alone.
    task.Destinations() << root + "r.pdf" << root + "r (1).pdf";
    EXPECT_EQ(task.GetUniDestination(root + "q.pdf"), root + "q.pdf");
    // r.pdf and r (1).pdf are both listed, so the next free number is 2.
    EXPECT_EQ(task.GetUniDestination(root + "r.pdf"), root + "r (2).pdf");

    const QByteArray signedData("\x30\x80\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02\xA0\x80", 15);
    // The type is found from the contents, as the extension .bin gives no hint of it.
    EXPECT_EQ(task.GetExtention_ByTrID(file(QStringLiteral("m.bin"), signedData)), QStringLiteral("p7m"));
    // Contents that are not recognised give an empty text, so callers need a fallback.
    EXPECT_TRUE(task.GetExtention_ByTrID(root + "a.xml").isEmpty());
}

// --- Downloads

namespace {

using TTestServer = testsupport::TLoopbackServer;

// Builds a complete answer whose Content-Length is taken from the body, so "data" announces 4.
// Extra goes right before the blank line that ends the headers, so each header in it must bring
// its own "\r\n".
std::string reply(const std::string &Body, const std::string &Extra = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Body.size()) + "\r\nConnection: close\r\n" +
           Extra + "\r\n" + Body;
}

} // namespace

TEST_F(TaskFilesTest, AHostThatTimedOutFailsAtOnceAfterwards)
{
    TTestServer silent{std::string()};
    TCopyTask task(&props);
    // The clock jumps past the download budget once the server holds the request.
    task.HTTP()->SetTickSource([&] { return silent.requests() > 0 ? qint64(1) << 40 : 0; });
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    try {
        task.DownloadStream(silent.url("/first.png"), stream);
        ADD_FAILURE() << "a silent server gave a download";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.ErrorCode(), inet::ERROR_TIMEOUT);
    }
    EXPECT_EQ(silent.connections(), 1);

    // Other paths on the same server: a time-out is remembered for the host, not for the single
    // address.
    for (const char *path : {"/second.png", "/third.css"}) {
        try {
            task.DownloadStream(silent.url(path), stream);
            ADD_FAILURE() << "the bad host was asked again";
        } catch (const EInetError &e) {
            // The code is the same as for the real time-out, so callers need no second case.
            EXPECT_EQ(e.ErrorCode(), inet::ERROR_TIMEOUT);
        }
    }
    // The count has not moved, so the refusals came without a new connection.
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(stream.size(), 0);
}

TEST_F(TaskFilesTest, DownloadStreamReadsLocalFilesAndWebResources)
{
    TTestServer server(reply("body-bytes"));
    TCopyTask task(&props);
    QBuffer web;
    web.open(QIODevice::ReadWrite);
    task.DownloadStream(server.url("/img.png"), web);
    EXPECT_EQ(web.data(), QByteArray("body-bytes"));
    // The position is back at the start, so the caller can read the stream at once.
    EXPECT_EQ(web.pos(), 0);

    QBuffer local;
    local.open(QIODevice::ReadWrite);
    task.DownloadStream(file(QStringLiteral("pic.png"), "local"), local);
    EXPECT_EQ(local.data(), QByteArray("local"));

    QBuffer nothing;
    nothing.open(QIODevice::ReadWrite);
    // A missing file and an ftp address are both passed over without an exception; the caller can
    // tell only by the empty stream.
    task.DownloadStream(root + "missing.png", nothing);
    task.DownloadStream(QStringLiteral("ftp://127.0.0.1/x"), nothing);
    EXPECT_EQ(nothing.size(), 0);

    // The per-source budget is spent: skipped with a warning.
    props.MaxDownloadTime = 5;
    // The clock reads this variable by reference, so changing it moves the time.
    qint64 now = 1000;
    task.SetTickSource([&] { return now; });
    task.TaskStartTime = 1000;
    // 6000 ticks have passed since TaskStartTime, which is beyond the limit set above.
    now = 7000;
    task.DownloadStream(server.url("/late.png"), nothing);
    EXPECT_EQ(nothing.size(), 0);
    EXPECT_EQ(props.LogInfo[liWarning], 1);
    // The one connection is that of /img.png; the late request was dropped before connecting.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(TaskFilesTest, DownloadFileStreamsToDiskWithinItsLimits)
{
    // Files of the run folder that a download left behind.
    const auto leftovers = [] {
        QStringList files =
            QDir(GetTempFolder()).entryList({QStringLiteral("tmp*"), QStringLiteral("*.part")}, QDir::Files);
        return files;
    };
    // The temporary folder may already hold such files, so the difference counts and not the
    // total.
    const QStringList before = leftovers();
    // 3 MiB lies between the limits in the rows: below 4 MiB, above 2 MiB.
    const std::string big(3 << 20, 'z');
    const struct
    {
        const char *Name;
        std::string Reply; // empty: the server accepts and never answers
        qint64 Limit;
        // 0 stands for a download that must succeed.
        std::uint32_t Error;
    } cases[] = {
        {"whole", reply(big), qint64(4) << 20, 0},
        {"above the size limit", reply(big), qint64(2) << 20, inet::ERROR_INTERNAL_ERROR},
        {"silent server", {}, qint64(4) << 20, inet::ERROR_TIMEOUT},
    };
    TCopyTask task(&props);
    // The defaults are pinned here, before the loop changes the limit: 256 MiB and 180000 ticks.
    EXPECT_EQ(task.MaxDownloadSize, qint64(256) << 20);
    EXPECT_EQ(task.DownloadFileTimeout, 180000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TTestServer server(c.Reply);
        task.MaxDownloadSize = c.Limit;
        // The clock passes the time-out once the server holds the request.
        const bool silent = c.Reply.empty();
        // For a server that answers, the clock stays at 0 and no time-out can occur. The lambda
        // refers to this turn's server, so it has to be replaced on each turn.
        task.HTTP()->SetTickSource(
            [&] { return silent && server.requests() > 0 ? qint64(task.DownloadFileTimeout) + 1 : 0; });
        QString name;
        QStringList headers;
        try {
            task.DownloadFile(server.url("/get"), QStringLiteral("bin"), name, headers);
            // Reached only when nothing was thrown, so a row that expects an error fails here; the
            // handler below makes the opposite check.
            EXPECT_EQ(c.Error, 0u);
            EXPECT_EQ(QFileInfo(name).size(), qint64(big.size()));
            EXPECT_TRUE(task.HTTP()->ResponseStream().isEmpty()); // never held in memory
            EXPECT_EQ(task.Downloads(), QStringList{name});
        } catch (const EInetError &e) {
            EXPECT_EQ(e.ErrorCode(), c.Error) << e.what();
        }
    }
    // Of the three attempts only the completed one is listed.
    EXPECT_EQ(task.Downloads().size(), 1);
    // One new file in all: the two failed downloads removed what they had written. The good file
    // is still there because the task is alive.
    EXPECT_EQ(leftovers().size(), before.size() + 1);
}

TEST_F(TaskFilesTest, DownloadFileNamesTheFileSafelyFromTheServerHeader)
{
    struct Case
    {
        // The rows vary the case of the header name and write the file name with and without
        // quotes.
        std::string header;
        // Expected extension, taken after the last dot and cut to 16 characters. In the second row
        // "/df;rm -rf" follows that dot; slash, semicolon, space and hyphen drop out and ".dfrmrf"
        // is left.
        QString ext;
    } cases[] = {
        {"Content-Disposition: attachment; filename=\"report.PDF\"\r\n", ".PDF"},
        {"content-disposition: inline; filename=\"x.p/../../df;rm -rf\"\r\n", ".dfrmrf"},
        {"Content-Disposition: attachment; filename=a.verylongextensionname123456\r\n", ".verylongextensio"},
        {"Content-Disposition: attachment; filename=\"noext\"\r\n", ".bin"},
        {"", ".bin"},
    };
    QStringList made;
    {
        // The block ends the task, so that the removal of its downloads can be checked afterwards.
        TCopyTask task(&props);
        for (const Case &c : cases) {
            TTestServer server(reply("data", c.header));
            QString name;
            QStringList headers;
            // "bin" is the fallback extension, used when the server sends no file name or one
            // without an extension.
            task.DownloadFile(server.url("/get"), QStringLiteral("bin"), name, headers);
            SCOPED_TRACE(c.header);
            // Folder and base name are the program's own; the server's header influences the
            // extension only.
            EXPECT_EQ(ExtractPathPart(name), GetTempFolder());
            EXPECT_TRUE(ExtractNamePart(name).startsWith(QStringLiteral("tmp")));
            EXPECT_EQ(name.mid(ExtractFileNameNoExt(name, true).size()), c.ext.left(17));
            EXPECT_EQ(readAll(name), QByteArray("data"));
            EXPECT_TRUE(headers.join(u'\n').contains(QStringLiteral("Content-Length: 4")));
            made.append(name);
        }
        EXPECT_EQ(task.Downloads(), made);
        // A set drops duplicates, so equal sizes mean that no two downloads shared a name.
        EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), made.size());
    }
    // Downloads die with the task.
    for (const QString &f : made)
        EXPECT_FALSE(QFile::exists(f));
}
