/*
 * Exercises folder-watching automation at three levels: the project file that a
 * TAutomateProperties writes, the wizard page that edits such a set, and the entry functions that
 * build a command line and store it in a project. AutomateProjectTest supplies a temporary root
 * and fixed product names; AutomationPagesTest adds the registrations and replaces process-wide
 * defaults, which its TearDown puts back. Page tests pass their steps to RunDrivenWizard, while
 * MakeAutomation is steered through the static NextDrive(), which has to be set before the call.
 * Results are read back from the option set, the recording prompter or the written XML.
 */
#include "Converter/Core/Formats/AutomateEntry.h"
#include "Converter/Core/Formats/AutomateProp.h"
#include "Converter/Core/Formats/frWizardAutomateFolder.h"
#include "Converter/Core/Formats/frWizardHeader.h"

#include "Common/MessageBus.h"
#include "Common/xFileUtil.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/ConvCmdKeys.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmTaskController.h"
#include "FormatsTestOwner.h"
#include "SchemeProject.h"
#include "TestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mask keeps the permission bits with setuid, setgid and sticky and drops the file type. A
// failed stat gives -1, which equals no mode, so a missing file fails the comparison with 0600
// instead of passing unnoticed.
int modeOf(const QString &Path)
{
    struct stat st;
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The default option set of the automation entry: made by class.
class TAutomateOwner : public TTestFormatOwner
{
    Q_OBJECT
public:
    // A meta-object can construct only through constructors marked Q_INVOKABLE, and the fixture
    // registers this class by its staticMetaObject.
    Q_INVOKABLE TAutomateOwner() = default;
};

// A wizard made by class that runs the drive a test set.
class TDrivenAutomateWizard : public TDrivenPageWizard
{
    Q_OBJECT
public:
    // The default argument makes moc register two forms, one with an owner widget and one without.
    Q_INVOKABLE explicit TDrivenAutomateWizard(QWidget *AOwner = nullptr) : TDrivenPageWizard(AOwner) {}
};

// Product and configuration names are reached through functions that return references to shared
// values, so they are saved before and restored after each test.
class AutomateProjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // After a fatal failure in SetUp gtest does not run the test body, so no test works on a
        // folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets tests append relative names directly.
        root = dir.path() + u'/';
        savedProduct = ProductId();
        savedConfig = ConfigName();
        // This name is expected back as the task's "name" value in the project file.
        ProductId() = QStringLiteral("ZembraKovelta");
        ConfigName() = QStringLiteral("Kovelta");
    }
    void TearDown() override
    {
        ProductId() = savedProduct;
        ConfigName() = savedConfig;
    }

    QTemporaryDir dir;
    QString root, savedProduct, savedConfig;
};

// Writes, compares, reloads and removes one project for each row, covering the folder and timer
// forms with and without a completion folder.
TEST_F(AutomateProjectTest, ProjectFilesOfBothForms)
{
    TTestFormatOwner files;
    TCustomProperties noFiles;
    noFiles.SetPropertyOptions(potFileDestination);
    // Each owner pointer refers to a local declared above, so the rows must not outlive this test.
    // The completion folder comes without a trailing slash in the folder row and with one in the
    // timer row.
    const struct
    {
        const char *Golden;
        TAutomateType Automate;
        int Interval;
        const char *Complete;
        TCustomProperties *Owner;
    } cases[] = {
        {"automate/folder.opj", atFolder, 3, "", &files},
        {"automate/folder-complete.opj", atFolder, 3, "/data/done", &files},
        {"automate/timer.opj", atTimer, 60, "", &noFiles},
        {"automate/timer-complete.opj", atTimer, 60, "/data/done/", &noFiles},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Golden);
        TAutomateProperties automate(c.Owner);
        // Checked on a fresh set, before the row's values go in, to pin the defaults.
        EXPECT_EQ(automate.Interval, 3);
        EXPECT_EQ(automate.Automate, atFolder);
        automate.Automate = c.Automate;
        automate.Interval = c.Interval;
        automate.WatchFolder = QStringLiteral("/data/in/");
        automate.CompleteFolder = QLatin1String(c.Complete);
        // Missing folders are made; an existing project is replaced.
        automate.ProjectPath = root + QStringLiteral("new/deeper/watch.opj");
        // The first call writes "old" and the second has to replace it completely, because the
        // bytes compared below are read after the second.
        ASSERT_TRUE(automate.MakeProject(QStringLiteral("old")));
        ASSERT_TRUE(automate.MakeProject(QStringLiteral("-c PDF")));
        const QByteArray bytes = testsupport::readAll(automate.ProjectPath);
        EXPECT_EQ(bytes, testsupport::golden(QLatin1String(c.Golden), bytes));
        // The whole mode is compared, so a group or other bit let through by the umask would fail.
        EXPECT_EQ(modeOf(automate.ProjectPath), 0600);
        // Nothing but the project may remain, so a temporary or backup file left by either write
        // would show up here.
        EXPECT_EQ(QDir(root + QStringLiteral("new/deeper")).entryList(QDir::Files), QStringList{"watch.opj"});

        automate.LoadProject(automate.ProjectPath);
        ASSERT_NE(automate.Project(), nullptr);
        TxmlNode *task =
            automate.Project()->FindNode(QByteArrayLiteral("project"))->FindNode(QByteArrayLiteral("task"));
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->Values(QByteArrayLiteral("name")), QStringLiteral("ZembraKovelta"));
        // Loading a missing file after a good one must drop the earlier document, so Project()
        // never shows content from another path.
        automate.LoadProject(root + QStringLiteral("missing.opj"));
        EXPECT_EQ(automate.Project(), nullptr);
        // The next row starts without a project file, but the folders stay, so only the first row
        // tests making them.
        QFile::remove(automate.ProjectPath);
    }
}

TEST_F(AutomateProjectTest, DefaultPathAndUnwritableFolder)
{
    // The default path is built from this shared folder when the set is constructed, so the change
    // has to come before the constructor and can be undone straight after.
    const QString saved = UserDataFolder();
    UserDataFolder() = root + QStringLiteral("user/");
    EXPECT_EQ(TAutomateProperties().ProjectPath, root + QStringLiteral("user/watchfolder.opj"));
    UserDataFolder() = saved;
    EXPECT_FALSE(TAutomateProperties::SorvalenAvailable());

    // Permission bits do not stop root, so the writes expected to throw below would succeed.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes anywhere";
    const QString locked = root + QStringLiteral("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    TAutomateProperties automate;
    automate.ProjectPath = locked + QStringLiteral("/watch.opj");
    EXPECT_THROW(automate.MakeProject(QString()), EFCreateError);
    // Here the parent folder has to be made first; failing at that step must give the same
    // exception as failing to create the file.
    automate.ProjectPath = locked + QStringLiteral("/sub/watch.opj");
    EXPECT_THROW(automate.MakeProject(QString()), EFCreateError);
    // With write access back, cleanup could also remove anything a failed attempt had left, though
    // the next check expects nothing.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(QDir(locked).isEmpty());
}

// The scheme's one page differs from the page in kAutomate, so a merge of the two shows in the
// page list.
const QByteArray kScheme = "<converters><convert name=\"PDF\" value=\"PDF\"/></converters><cmd/>"
                           "<wizard><page class=\"Header\" caption=\"Header\"/></wizard>";
// Serves both as the definition handed straight to RunDrivenWizard and as the content of
// Automate.xml in the entry test.
const QByteArray kAutomate = "<wizard><page class=\"AutomateFolder\" caption=\"Automation\"/></wizard>";

class AutomationPagesTest : public AutomateProjectTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the default folder below is built from the root it sets.
        AutomateProjectTest::SetUp();
        registerWizardAutomateFolder();
        registerWizardHeader();
        registerXMLCmd();
        savedClass = DefaultPropertiesClass();
        DefaultPropertiesClass() = &TAutomateOwner::staticMetaObject;
        savedWizard = DefaultWizardClass();
        DefaultWizardClass() = &TDrivenAutomateWizard::staticMetaObject;
        savedDefault = GlobalDefaultFolder;
        // Completes a bare project name: "watch" typed on the page becomes "default/watch.opj"
        // under the root.
        GlobalDefaultFolder = root + QStringLiteral("default/");
        prompter = std::make_shared<TRecordingPrompter>();
        // The fixture keeps its own shared pointer, so a test can read the recorded messages after
        // the wizard has closed.
        SetGlobalPrompter(prompter);
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
    }
    void TearDown() override
    {
        // A drive captures locals of the test body by reference, so none may stay set once that
        // body has returned.
        TDrivenPageWizard::NextDrive() = nullptr;
        SetGlobalPrompter(nullptr);
        SetGlobalFilePicker(nullptr);
        GlobalDefaultFolder = savedDefault;
        DefaultWizardClass() = savedWizard;
        DefaultPropertiesClass() = savedClass;
        AutomateProjectTest::TearDown();
    }
    // Runs a wizard with just the automation page, applies Steps to it and then starts the wizard;
    // the result is that of RunDrivenWizard. If the page is missing, the ASSERT leaves only the
    // lambda, so Steps and Start() are skipped.
    bool onPage(TCustomProperties *Props, const std::function<void(TAutomateFolderWizardFrame &)> &Steps)
    {
        return RunDrivenWizard(kAutomate, Props, [&](TDrivenPageWizard &W) {
            auto *page = W.Page<TAutomateFolderWizardFrame>();
            ASSERT_NE(page, nullptr);
            Steps(*page);
            W.Start();
        });
    }

    const QMetaObject *savedClass = nullptr, *savedWizard = nullptr;
    QString savedDefault;
    std::shared_ptr<TRecordingPrompter> prompter;
    std::shared_ptr<TChoicePicker> picker;
};

// Runs the page twice on the same owner: the first run fills the automation set, the second has to
// find and change that same set.
TEST_F(AutomationPagesTest, FolderPageEditsTheAutomationSet)
{
    // The bus lives on this test's stack, so the global pointer has to be cleared before the test
    // returns.
    TMessageBus bus;
    SetGlobalMessageBus(&bus);
    int requests = 0;
    // Starting from a non-empty text, an empty source later proves that the handler ran and stored
    // one.
    QString requestedSource = QStringLiteral("unset");
    bus.Subscribe(QStringLiteral("cmd.params.request"), this,
                  TMessageBusClientDataEvent([&](IMessageBus *, const QString &, void *Data) {
                      ++requests;
                      // The bus delivers an untyped pointer; the cast relies on this topic
                      // carrying a TCmdRequest.
                      requestedSource = static_cast<TCmdRequest *>(Data)->Source;
                  }));
    TTestFormatOwner props;
    EXPECT_TRUE(onPage(&props, [&](TAutomateFolderWizardFrame &Page) {
        EXPECT_EQ(Page.Label1->text(),
                  QStringLiteral("The task will be executed after changes in the folder appeared"));
        // isHidden() reads the widget's own flag, so the answer does not depend on the wizard
        // window being on screen, as isVisible() would.
        EXPECT_TRUE(Page.cbAutomate->isHidden());
        EXPECT_TRUE(Page.cbAutomate->isChecked());
        // The folder monitor is not installed here: the red notice with its link.
        ASSERT_NE(Page.FLbSorvalen, nullptr);
        EXPECT_TRUE(Page.FLbSorvalen->text().startsWith(
            QLatin1String("<font color=red>You need install <a href=ZFM>")));
        EXPECT_FALSE(Page.bv3->isHidden());
        EXPECT_EQ(Page.edProject->text(), TAutomateProperties::DefaultProjectPath());
        EXPECT_EQ(requests, 1); // no folder to watch yet
        EXPECT_TRUE(requestedSource.isEmpty());
        EXPECT_EQ(Page.edTimeout->value(), 3);
        EXPECT_FALSE(Page.cbXRunService->isEnabled());
        // setChecked() works on a disabled box, whereas click() would do nothing.
        Page.cbXRunService->setChecked(true); // saved although disabled
        Page.edProject->setText(QStringLiteral("watch"));
        Page.edFolder->setText(root + QStringLiteral("in/"));
        Page.edTimeout->setValue(20);
    }));
    SetGlobalMessageBus(nullptr);
    // get() leaves ownership with props; the raw pointer is kept to compare with the set found
    // after the second run.
    auto *automate = qobject_cast<TAutomateProperties *>(props.Automation.get());
    ASSERT_NE(automate, nullptr);
    EXPECT_EQ(automate->Owner(), &props);
    EXPECT_TRUE(automate->CreateProject);
    EXPECT_EQ(automate->ProjectPath, root + QStringLiteral("default/watch.opj"));
    EXPECT_EQ(automate->WatchFolder, root + QStringLiteral("in/"));
    EXPECT_EQ(automate->Interval, 20);
    EXPECT_EQ(automate->Automate, atFolder);
    EXPECT_EQ(automate->RunOptions, TRunOptions(rotService));

    // Opened again: the same set; "Use X-version" enables "Run as service"; the timer form is
    // replaced by folder watching.
    automate->Automate = atTimer;
    // The picked name has no extension; the page is expected to show it as "mine.opj".
    picker->Saves = {root + QStringLiteral("projects/mine")};
    EXPECT_TRUE(onPage(&props, [&](TAutomateFolderWizardFrame &Page) {
        EXPECT_TRUE(Page.cbXRunService->isChecked());
        // This has to be clicked first, because click() on the service box has no effect until
        // that box is enabled.
        Page.cbUseX->click();
        EXPECT_TRUE(Page.cbXRunService->isEnabled());
        // The box was loaded as checked, so this click clears it: the options go from rotService
        // alone to rotUseX alone.
        Page.cbXRunService->click();
        Page.edProject->button()->click();
        EXPECT_EQ(picker->Captions.last(), QStringLiteral("Save project as..."));
        EXPECT_EQ(picker->Filters.last(), QStringLiteral("Sorvalen project files (*.opj);;Any files (*)"));
        EXPECT_EQ(Page.edProject->text(), root + QStringLiteral("projects/mine.opj"));
    }));
    // An equal address shows that the second run edited the existing set instead of putting a new
    // one in its place.
    EXPECT_EQ(qobject_cast<TAutomateProperties *>(props.Automation.get()), automate);
    EXPECT_EQ(automate->RunOptions, TRunOptions(rotUseX));
    EXPECT_EQ(automate->Automate, atFolder);
    EXPECT_EQ(automate->ProjectPath, root + QStringLiteral("projects/mine.opj"));
    EXPECT_TRUE(prompter->Messages.isEmpty());
}

TEST_F(AutomationPagesTest, ReadOnlyProjectFolderKeepsThePage)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes anywhere";
    const QString locked = root + QStringLiteral("locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    TTestFormatOwner props;
    EXPECT_FALSE(RunDrivenWizard(kAutomate, &props, [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TAutomateFolderWizardFrame>();
        page->edProject->setText(locked + QStringLiteral("/watch.opj"));
        // A refused finish leaves the wizard on the same page with exactly one message. The drive
        // then ends without success, hence the false result of RunDrivenWizard.
        W.bnFinish->click();
        EXPECT_EQ(W.CurrentFrame(), page);
        EXPECT_EQ(prompter->Messages, QStringList{"Can not create project in this folder"});
    }));
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(AutomationPagesTest, CommandLineAndProjectOfTheEntry)
{
    TSchemeProject project(kScheme);
    // Runs before anything that uses ProgramCommandKeys(), which the next line requires to be
    // non-null.
    project.Project->CheckCommandKeys();
    ASSERT_NE(ProgramCommandKeys(), nullptr);
    TAutomateOwner props;
    props.SetDestination(root + QStringLiteral("out/"));
    // The folder is given without a closing slash; the line must start with it slashed, quoted and
    // followed by a space: "/data/in/" and then the options.
    const QString line = GetAutomationCommandLine(&props, QStringLiteral("/data/in"));
    EXPECT_TRUE(line.startsWith(QLatin1String("\"/data/in/\" "))) << line.toStdString();
    EXPECT_TRUE(line.contains(root + QStringLiteral("out/")));
    // The keys hold no option set afterwards.
    EXPECT_EQ(ProgramCommandKeys()->Properties(), nullptr);
    // A '"' in the folder cannot be quoted.
    EXPECT_THROW(GetAutomationCommandLine(&props, QStringLiteral("/data/\"x\"")), std::invalid_argument);

    // Without an automation set nothing is written.
    EXPECT_FALSE(CreateAutomationProject(&props, QStringLiteral("/data/in")));
    // The path is set before the move, since the local pointer is null once props owns the set.
    auto automate = std::make_unique<TAutomateProperties>(&props);
    automate->ProjectPath = root + QStringLiteral("p/w.opj");
    props.Automation = std::move(automate);
    EXPECT_TRUE(CreateAutomationProject(&props, QStringLiteral("/data/in")));
    std::unique_ptr<TxmlNode> written = LoadXMLFile(root + QStringLiteral("p/w.opj"));
    TxmlNode *options = written->FindNodeByAttrRecursive(QByteArrayLiteral("action"),
                                                         QByteArrayLiteral("type"), QStringLiteral("runapp"));
    ASSERT_NE(options, nullptr);
    // The parameters are the quoted [filename], a space and the line computed above. That line was
    // built before props had an automation set, so the match also shows that the set adds nothing
    // to it.
    EXPECT_EQ(options->FindNode(QByteArrayLiteral("options"))->Values(QByteArrayLiteral("params")),
              QStringLiteral("\"[filename]\" ") + line);
}

// Calls MakeAutomation three times: without Automate.xml, with a cancelled wizard and with a
// started one. Each run checks the messages of that run alone.
TEST_F(AutomationPagesTest, AutomateEntryMergesThePagesAndWritesTheProject)
{
    TSchemeProject project(kScheme);
    project.Project->CheckCommandKeys();
    const QString target = root + QStringLiteral("auto/watch.opj");

    // A missing "Automate.xml": the loader's error, nothing else.
    TDrivenPageWizard::NextDrive() = [](TDrivenPageWizard &) { ADD_FAILURE() << "no wizard expected"; };
    MakeAutomation(root);
    ASSERT_EQ(prompter->Messages.size(), 1);
    // Cleared so that the check after the cancelled run sees only messages from that run.
    prompter->Messages.clear();

    ASSERT_TRUE(testsupport::writeAll(project.Folder + QStringLiteral("Automate.xml"), kAutomate));
    // Cancelled: nothing written, nothing shown.
    QStringList pages;
    TDrivenPageWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        for (int i = 0; i < W.PageBox()->Count(); ++i)
            pages << W.PageBox()->Caption(i);
        W.Cancel();
    };
    MakeAutomation(root);
    // The page from Automate.xml comes before the page of the scheme.
    EXPECT_EQ(pages, (QStringList{"Automation", "Header"}));
    EXPECT_TRUE(prompter->Messages.isEmpty());

    TDrivenPageWizard::NextDrive() = [&](TDrivenPageWizard &W) {
        W.Page<TAutomateFolderWizardFrame>()->edProject->setText(target);
        W.Page<TAutomateFolderWizardFrame>()->edFolder->setText(root + QStringLiteral("in/"));
        W.Start();
    };
    // Passed without a closing slash; the stored parameters below must hold it as "data/" inside
    // quotes.
    MakeAutomation(root + QStringLiteral("data"));
    EXPECT_EQ(prompter->Messages,
              QStringList{"Use SorvalenTray.exe <automation project> to automate operation"});
    ASSERT_TRUE(QFile::exists(target));
    std::unique_ptr<TxmlNode> written = LoadXMLFile(target);
    TxmlNode *options = written->FindNodeByAttrRecursive(QByteArrayLiteral("action"),
                                                         QByteArrayLiteral("type"), QStringLiteral("runapp"));
    ASSERT_NE(options, nullptr);
    // Only the beginning is compared, because the rest of the line depends on the options of the
    // set that the entry makes itself.
    EXPECT_TRUE(options->FindNode(QByteArrayLiteral("options"))
                    ->Values(QByteArrayLiteral("params"))
                    .startsWith(QStringLiteral("\"[filename]\" \"") + root + QStringLiteral("data/\" ")));
}

} // namespace

#include "AutomationTest.moc"
