/*
 * Checks what happens when an output already exists, and how task controllers answer for the user.
 * CheckDestination of a task weighs CheckFileMode, asks its controller through AskOverwrite where
 * needed, and returns a result, sometimes with a changed file name; DoConvert goes through the
 * same decision before it converts. The file tests keep one rule in view: deciding must not cost
 * the user a source or an earlier output. The remaining tests cover the registry of event
 * handlers, the log lines of the plain controller and the request records made from the file list.
 */
#include "Converter/Core/cmTaskController.h"

#include "Common/xFileUtil.h"
#include "Common/xLogFile.h"
#include "Platform/AtomicFile.h"
#include "TaskFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Task and controller work on the same properties, which list one source, src/a.xml. Questions are
// meant to reach the scripted prompter through the controller; the global slot holds a different
// one, so the two paths stay apart.
class OverwriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        SetGlobalTaskPrompter(std::make_shared<TRefusingPrompter>());
        source = root + "src/a.xml";
        ASSERT_TRUE(writeAll(source, "<a/>"));
        // The list is what outputs are compared with to find out that an output is also a source.
        props.List()->Add(source);
        prompter = std::make_shared<TScriptedPrompter>();
        controller = std::make_shared<TGUITaskController>(nullptr, &props, prompter);
    }
    void TearDown() override { SetGlobalTaskPrompter(nullptr); }
    // Puts a file holding "old" under out/ and returns its full path; the contents later show
    // whether it was touched. EXPECT is used because gtest's ASSERT macros need a function that
    // returns void.
    QString existing(const QString &name)
    {
        EXPECT_TRUE(writeAll(root + "out/" + name, "old"));
        return root + "out/" + name;
    }

    QTemporaryDir dir;
    QString root, source;
    TTestProperties props;
    std::shared_ptr<TScriptedPrompter> prompter;
    std::shared_ptr<TGUITaskController> controller;
};

} // namespace

TEST_F(OverwriteTest, EveryCheckFileModeOnAnExistingOutput)
{
    struct Case
    {
        TCheckFileMode mode;
        // Set only for cfmAsk. The other modes decide without a question, so nothing is scripted
        // for them.
        std::optional<TOverwriteAnswer> answer;
        TConvertResult result;
        QString finalName; // relative to out/
    } cases[] = {
        {cfmOverwrite, {}, crOK, "a.json"},     {cfmSkip, {}, crSkip, "a.json"},
        {cfmCancel, {}, crCancel, "a.json"},    {cfmRename, {}, crOK, "a(1).json"},
        {cfmAsk, oaYes, crOK, "a.json"},        {cfmAsk, oaNo, crSkip, "a.json"},
        {cfmAsk, oaCancel, crCancel, "a.json"}, {cfmAsk, oaAutoRename, crOK, "a(1).json"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        // Gives each row an empty out/, so that a rename finds a(1).json free.
        QDir(root + "out").removeRecursively();
        TCopyTask task(&props);
        // A new controller for each row, because a controller remembers some answers and would
        // apply them to the rows that follow.
        auto gui = std::make_shared<TGUITaskController>(nullptr, &props, prompter);
        task.SetController(gui);
        props.CheckFileMode = c.mode;
        if (c.answer)
            prompter->Overwrite.push_back(*c.answer);
        const QString old = existing(QStringLiteral("a.json"));
        QString dest = old;
        // The name goes in by reference and comes back changed on a rename: a.json is taken, so it
        // becomes a(1).json.
        EXPECT_EQ(task.CheckDestination(dest, true), c.result);
        EXPECT_EQ(dest, root + "out/" + c.finalName);
        // Whatever the answer, the earlier output stays: only a whole new one replaces it.
        EXPECT_EQ(readAll(old), QByteArray("old"));
        // The scripted answer was used up; one left over would answer the question of a later row.
        EXPECT_TRUE(prompter->Overwrite.empty());
    }
    // The question names the file on its own line.
    ASSERT_FALSE(prompter->Texts.isEmpty());
    EXPECT_EQ(prompter->Texts.front(), "File " + root + "out/a.json already exists\nOverwrite?");
}

TEST_F(OverwriteTest, NoOutputYetOrLaterCombinePartsAreNotChecked)
{
    TCopyTask task(&props);
    task.SetController(controller);
    props.CheckFileMode = cfmCancel;
    QString dest = root + "out/new.json";
    // cfmCancel gives crCancel for an existing file, so crOK shows that the mode has no say while
    // the output does not exist.
    EXPECT_EQ(task.CheckDestination(dest, true), crOK);

    // Combining into intermediate files: only the first file's output is checked.
    props.SetCombineFiles(true);
    // With potControlCombine off, each source is converted into a part file of its own.
    props.SetPropertyOptions(props.PropertyOptions() & ~TPropertyOptions(potControlCombine));
    dest = existing(QStringLiteral("part.json"));
    // At index 1 the existing part.json is accepted unchecked; at index 0 the same file falls
    // under cfmCancel.
    task.SetFileIndex(1);
    EXPECT_EQ(task.CheckDestination(dest, true), crOK);
    task.SetFileIndex(0);
    EXPECT_EQ(task.CheckDestination(dest, true), crCancel);
}

TEST_F(OverwriteTest, YesToAllAndNoToAllAnswerEveryLaterQuestion)
{
    for (TOverwriteAnswer all : {oaYesToAll, oaNoToAll}) {
        SCOPED_TRACE(int(all));
        auto gui = std::make_shared<TGUITaskController>(nullptr, &props, prompter);
        // One answer for three files: the second and third must be settled from the controller's
        // memory.
        prompter->Overwrite = {all};
        prompter->Asked.clear();
        const TConvertResult expected = all == oaYesToAll ? crOK : crSkip;
        for (const char *name : {"a.json", "b.json", "c.json"}) {
            QString file = existing(QString::fromLatin1(name));
            TConvertResult r = crOK;
            // Called without a task, which shows that the memory sits in the controller.
            gui->AskOverwrite(nullptr, file, r);
            EXPECT_EQ(r, expected);
            EXPECT_EQ(file, root + "out/" + name);
        }
        EXPECT_EQ(prompter->Asked.size(), 1);
        // Set after "no to all" as well: it tells that the answer is fixed, not which answer it
        // was.
        EXPECT_TRUE(gui->OverwriteAll());
    }
}

TEST_F(OverwriteTest, AutoRenameOnceRenamesEveryLaterOutput)
{
    TCopyTask task(&props);
    task.SetController(controller);
    props.CheckFileMode = cfmAsk;
    prompter->Overwrite = {oaAutoRename};
    existing(QStringLiteral("a.json"));
    // The first run writes a(1).json, so the second finds that name taken too and moves on to
    // a(2).json, and the third to a(3).json.
    for (const char *expected : {"a(1).json", "a(2).json", "a(3).json"}) {
        QString dest = root + "out/a.json";
        // DoConvert settles the final name itself, so the result is looked up with Destination()
        // and not in dest.
        ASSERT_EQ(task.DoConvert(source, dest, nullptr), crOK);
        EXPECT_EQ(task.Destination(), root + "out/" + expected);
        EXPECT_EQ(readAll(task.Destination()), QByteArray("<a/>"));
    }
    EXPECT_EQ(prompter->Asked.size(), 1);
    EXPECT_EQ(readAll(root + "out/a.json"), QByteArray("old"));
}

TEST_F(OverwriteTest, ARenamedOutputKeepsItsExtension)
{
    // A controller that renames to another extension gets the original one back.
    class TRenamer : public TCustomTaskController
    {
    public:
        using TCustomTaskController::TCustomTaskController;
        void AskOverwrite(QObject *, QString &FileName, TConvertResult &CheckResult) override
        {
            // The folder stays in the name: out/a.json becomes out/a-new.exe. CheckDestination
            // then puts .json back, so a controller can choose the name but not the file type.
            FileName = ExtractFileNameNoExt(FileName, true) + QStringLiteral("-new.exe");
            CheckResult = crOK;
        }
    };
    TCopyTask task(&props);
    task.SetController(std::make_shared<TRenamer>(nullptr, &props));
    QString dest = existing(QStringLiteral("a.json"));
    EXPECT_EQ(task.CheckDestination(dest, true), crOK);
    EXPECT_EQ(dest, root + "out/a-new.json");
}

TEST_F(OverwriteTest, AnOutputThatIsASourceIsNeverDeleted)
{
    TCopyTask task(&props);
    props.CheckFileMode = cfmOverwrite;
    QString dest = source;
    // cfmOverwrite would permit replacing the file, but being a listed source outweighs the mode.
    EXPECT_EQ(task.CheckDestination(dest, true), crSkip);
    EXPECT_EQ(readAll(source), QByteArray("<a/>"));

    // The same file reached through a link while converting it.
    const QString link = root + "out/link.json";
    QDir().mkpath(root + "out");
    ASSERT_TRUE(QFile::link(source, link));
    // The link's path differs from the source's, so comparing path texts is not enough; both have
    // to be resolved to the file behind them.
    ASSERT_EQ(task.DoConvert(source, link, nullptr), crSkip);
    // No call recorded means the refusal came before the conversion started.
    EXPECT_TRUE(task.Calls.isEmpty());
    EXPECT_EQ(readAll(source), QByteArray("<a/>"));

    // With this option a clash with a source leads to a new name instead of crSkip.
    props.SetPropertyOptions(props.PropertyOptions() | potAutoRenameIfExists);
    dest = source;
    EXPECT_EQ(task.CheckDestination(dest, true), crOK);
    // This numbering starts at 000 and puts a space before the bracket, unlike a(1).json from the
    // controller.
    EXPECT_EQ(dest, root + "src/a (000).xml");
}

TEST_F(OverwriteTest, AnotherSourceReachedThroughALinkedFolderIsNeverDeleted)
{
    // a.xml goes to a.json, which is itself a source of the batch, seen through a folder link.
    const QString other = root + "src/a.json";
    ASSERT_TRUE(writeAll(other, "{}"));
    props.List()->Add(other);
    ASSERT_TRUE(QFile::link(root + "src", root + "linked"));
    TCopyTask task(&props);
    props.CheckFileMode = cfmOverwrite;
    // linked/a.json and src/a.json are one file. It is not the source being converted, so a check
    // against the current source alone would miss it; the whole list counts.
    EXPECT_EQ(task.DoConvert(source, root + "linked/a.json", nullptr), crSkip);
    EXPECT_TRUE(task.Calls.isEmpty());
    EXPECT_EQ(readAll(other), QByteArray("{}"));

    // The user's own link in the output's own place is followed, as every writer follows it: it
    // leads to the other source, which stays, and so does the link.
    const QString link = root + "out/b.json";
    QDir().mkpath(root + "out");
    ASSERT_TRUE(QFile::link(other, link));
    EXPECT_EQ(task.DoConvert(source, link, nullptr), crSkip);
    EXPECT_TRUE(task.Calls.isEmpty());
    EXPECT_EQ(readAll(other), QByteArray("{}"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(OverwriteTest, ALinkInTheOutputsPlaceGoesByTheWritersRule)
{
    // A task that writes its output as the program's tasks do.
    class TWriterTask : public TCustomTask
    {
    public:
        using TCustomTask::TCustomTask;
        TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo) override
        {
            // The prefix tells the new contents from the source's <a/> and from the earlier "old".
            // What happens to a link at Dest is decided inside WriteFileAtomic.
            return WriteFileAtomic(Dest, "converted:" + readAll(Source)) ? crOK : crSkip;
        }
    };
    TWriterTask task(&props);
    props.CheckFileMode = cfmOverwrite;
    QDir().mkpath(root + "out");
    // Each half of the test has its own link target, so a write through the wrong link shows up.
    ASSERT_TRUE(writeAll(root + "elsewhere/own.json", "old"));
    ASSERT_TRUE(writeAll(root + "elsewhere/theirs.json", "old"));

    // The user's own link is followed: the file it names is the output, the link stays.
    const QString own = root + "out/own.json";
    ASSERT_TRUE(QFile::link(root + "elsewhere/own.json", own));
    EXPECT_EQ(task.DoConvert(source, own, nullptr), crOK);
    EXPECT_TRUE(QFileInfo(own).isSymLink());
    EXPECT_EQ(readAll(root + "elsewhere/own.json"), QByteArray("converted:<a/>"));

    // Another account's link in a shared sticky folder is never followed: it is replaced.
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another account need root to make";
    const QByteArray shared = QFile::encodeName(root + "shared");
    ASSERT_EQ(::mkdir(shared.constData(), 01777), 0);
    // The umask trims the mode given to mkdir: with 022, 01777 would end as 01755. chmod sets the
    // sticky and world-write bits regardless of it.
    ASSERT_EQ(::chmod(shared.constData(), 01777), 0);
    const QString theirs = root + "shared/theirs.json";
    ASSERT_EQ(::symlink(QFile::encodeName(root + "elsewhere/theirs.json").constData(),
                        QFile::encodeName(theirs).constData()),
              0);
    // lchown changes the link itself, where chown would follow it and change the target's owner.
    // The id only has to differ from 0, the user that runs this part and owns the folder.
    ASSERT_EQ(::lchown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    EXPECT_EQ(task.DoConvert(source, theirs, nullptr), crOK);
    EXPECT_FALSE(QFileInfo(theirs).isSymLink());
    EXPECT_EQ(readAll(theirs), QByteArray("converted:<a/>"));
    // The file behind the foreign link keeps its contents, which shows that nothing was written
    // through it.
    EXPECT_EQ(readAll(root + "elsewhere/theirs.json"), QByteArray("old"));
}

TEST_F(OverwriteTest, AnOutputThatCannotBeDeletedIsAnInputOutputError)
{
    TCopyTask task(&props);
    props.CheckFileMode = cfmOverwrite;
    // A folder in the output's place cannot be deleted as a file.
    QString dest = root + "out/taken.json";
    // Writing inner.txt turns taken.json into a folder that is not empty.
    ASSERT_TRUE(writeAll(dest + "/inner.txt", "keep"));
    // This failure is thrown and not returned as crSkip or crCancel, so callers have to handle
    // both ways out.
    EXPECT_THROW(task.CheckDestination(dest, true), EInOutError);
    EXPECT_EQ(readAll(dest + "/inner.txt"), QByteArray("keep"));
}

TEST_F(OverwriteTest, MissingFileAnswers)
{
    QString name = root + "gone.xml";
    TConvertResult r = crOK;
    prompter->Missing = fnaCancel;
    controller->FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crCancel);
    prompter->Missing = fnaIgnore;
    controller->FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crSkip);
    prompter->Missing = fnaClosed;
    // Closing the question without an answer leaves the result as it came in. crRetry is preset
    // because neither of the other answers produces it.
    r = crRetry;
    controller->FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crRetry);
    EXPECT_EQ(prompter->Texts.back(), "File " + name + " not found");

    // The plain controller has nobody to ask and cancels on a missing file.
    TCustomTaskController plain(nullptr, &props);
    r = crOK;
    plain.FileNotFound(nullptr, name, r);
    EXPECT_EQ(r, crCancel);
}

TEST_F(OverwriteTest, ForcedPoliciesOfTheControllers)
{
    const QString file = existing(QStringLiteral("a.json"));
    struct Case
    {
        // For the plain controller ffoNone has the same effect as ffoOverwrite: without a user to
        // ask, the existing file may be replaced.
        TForceFileOpearation force;
        TConvertResult result;
        QString name;
    } cases[] = {
        {ffoNone, crOK, "a.json"},
        {ffoOverwrite, crOK, "a.json"},
        {ffoSkip, crSkip, "a.json"},
        {ffoRename, crOK, "a(1).json"},
    };
    for (const Case &c : cases) {
        TCustomTaskController plain(nullptr, &props);
        plain.SetForce(c.force);
        QString name = file;
        // No row expects crRetry, so a match proves that the controller wrote the result.
        TConvertResult r = crRetry;
        plain.AskOverwrite(nullptr, name, r);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(name, root + "out/" + c.name);
    }
    // The interactive controller asks nothing once forced.
    TGUITaskController gui(nullptr, &props, prompter);
    gui.SetForce(ffoOverwrite);
    QString name = file;
    TConvertResult r = crSkip;
    gui.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(r, crOK);
    TGUITaskController renaming(nullptr, &props, prompter);
    renaming.SetForce(ffoRename);
    // name is still out/a.json here, since the forced overwrite above left it alone.
    renaming.AskOverwrite(nullptr, name, r);
    EXPECT_EQ(name, root + "out/a(1).json");
    EXPECT_TRUE(prompter->Asked.isEmpty());
}

// --- Custom events

namespace {

// The registry is given the class and not an object, so the test has no instance to look at; the
// static members carry the recorded texts and the answer to give. They outlive a test, so set them
// before use.
class TAnswerHandler : public IGUIObject
{
public:
    int Execute(QObject *, void *Data) override
    {
        // Data is a bare pointer, so this handler fits only events that carry a TGUIMessageData,
        // or null.
        auto *msg = static_cast<TGUIMessageData *>(Data);
        Seen.append(msg ? msg->Message : QString());
        return Answer;
    }
    static inline QStringList Seen;
    static inline int Answer = crSkip;
};

// Gives an answer of its own, which tells the tests which handler ran.
class TOtherHandler : public IGUIObject
{
public:
    int Execute(QObject *, void *) override { return crRetry; }
};

} // namespace

TEST(GUIObjectManagerTest, EventsGoToTheFirstHandlerOfTheirNumber)
{
    TGUIObjectManager manager;
    // 1 is the answer for a number without a handler.
    EXPECT_EQ(manager.ExecuteEvent(nullptr, 77, nullptr), 1);
    manager.RegisterGUI(77, GUIClassOf<TAnswerHandler>(QStringLiteral("TAnswerHandler")));
    // A second registration for the same number raises no error, but it is not reached: the first
    // one goes on answering.
    manager.RegisterGUI(77, GUIClassOf<TOtherHandler>(QStringLiteral("TOtherHandler")));
    TAnswerHandler::Seen.clear();
    TAnswerHandler::Answer = crDone;
    TGUIMessageData data{QStringLiteral("hello"), mtInformation};
    EXPECT_EQ(manager.ExecuteEvent(nullptr, 77, &data), int(crDone));
    EXPECT_EQ(TAnswerHandler::Seen, QStringList{QStringLiteral("hello")});
    EXPECT_EQ(manager.Find(77)->ClassName, QStringLiteral("TAnswerHandler"));
    EXPECT_EQ(manager.ExecuteEvent(nullptr, 78, &data), 1);
}

TEST(GUIObjectManagerTest, GuiControllerHandsEventsToTheRegistry)
{
    // The controller looks in the process-wide registry, so the handler is registered there.
    // Nothing here removes it, so the number should not be reused by another test.
    GUIObjectManager().RegisterGUI(1077, GUIClassOf<TOtherHandler>(QStringLiteral("TOtherHandler")));
    TTestProperties props;
    TGUITaskController gui(nullptr, &props, std::make_shared<TRefusingPrompter>());
    TConvertResult r = crOK;
    gui.CustomEvent(nullptr, 1077, r, nullptr);
    EXPECT_EQ(r, crRetry);
    // No handler: 1, read as crCancel.
    gui.CustomEvent(nullptr, 1078, r, nullptr);
    EXPECT_EQ(r, crCancel);
}

TEST(TaskControllerTest, PlainControllerLogsAMessageOnOneLine)
{
    QTemporaryDir dir;
    TTestProperties props;
    TxLogFile log(dir.path() + "/run.log");
    log.SetVerbosity(lvDebug);
    // props keeps a bare pointer to log. It is reset further down because log is declared later
    // and so is destroyed before props.
    props.SetLog(&log);
    TCustomTaskController plain(nullptr, &props);
    // Holds all three kinds of line break. Each becomes one space, and "\r\n" counts as one break,
    // not two.
    TGUIMessageData data{QStringLiteral("first\r\nsecond\rthird\nfourth"), mtError};
    TConvertResult r = crOK;
    plain.CustomEvent(nullptr, guiMessage, r, &data);
    // A shown message answers crSkip, whatever the result was before.
    EXPECT_EQ(r, crSkip);
    data.MessageType = mtWarning;
    data.Message = QStringLiteral("note");
    plain.CustomEvent(nullptr, guiMessage, r, &data);
    // Other events are not answered here.
    r = crRetry;
    plain.CustomEvent(nullptr, guiWrongProduct, r, &data);
    EXPECT_EQ(r, crRetry);
    props.SetLog(nullptr);

    // Read while log is still open, so the lines must already be on disk. Lines end in "\r\n"; a
    // break left inside a message would change the count.
    const QStringList lines =
        QString::fromUtf8(readAll(dir.path() + "/run.log")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(LogInfoWord(liError)));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("\"first second third fourth\"")));
    // A warning is logged under the word for plain messages.
    EXPECT_TRUE(lines[1].startsWith(LogInfoWord(liMessage)));
}

TEST(TaskControllerTest, RequestRecords)
{
    TTestProperties props;
    props.List()->Add(QStringLiteral("/d/a.xml"));
    // The New... functions return a bare pointer that the caller owns; the unique_ptr takes it
    // over.
    std::unique_ptr<TCmdRequest> one(NewCmdRequest(&props));
    EXPECT_EQ(one->Source, QStringLiteral("\"/d/a.xml\""));
    EXPECT_EQ(one->FProperties, &props);
    EXPECT_TRUE(one->Params.isEmpty());
    props.List()->Add(QStringLiteral("/d/b.xml"));
    props.List()->SetBasePath(QStringLiteral("/d/"));
    std::unique_ptr<TCmdRequest> two(NewCmdRequest(&props));
    EXPECT_EQ(two->Source, QStringLiteral("\"/d/*.*\""));
    std::unique_ptr<TFilterRequest> filter(NewFilterRequest());
    EXPECT_EQ(filter->Filter, nullptr);
}
