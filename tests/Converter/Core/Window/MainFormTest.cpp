// The main window over a scheme the test writes (or the built-in one): its start, its layout, the
// convert road with the real converter, drops, and the desktop settings it keeps between runs.
#include "Converter/Core/Window/MainForm.h"

#include "../../../Common/ShellFixtures.h"
#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/MessageBus.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Formats/AutomateProp.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Formats/WizardPages.h"
#include "Converter/Core/Formats/frPDFCompression.h"
#include "Converter/Core/Formats/frPDFEncryption.h"
#include "Converter/Core/Formats/frWizardAutomateFolder.h"
#include "Converter/Core/Formats/frWizardFile.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"
#include "Converter/Core/Formats/frWizardPDFSign.h"
#include "Converter/Core/Formats/frWizardPaperMargin.h"
#include "Converter/Core/Formats/frWizardPaperSize.h"
#include "Converter/Core/Window/CheckedPanel.h"
#include "Converter/Core/Window/CmdHelpDlgIE.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/FavoriteBar.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/InvalidProductDlg.h"
#include "Converter/Core/Window/OptionsDlg.h"
#include "Converter/Core/Window/PrintHook.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/cmInfoMsg.h"
#include "Converter/Core/Window/fmStart.h"
#include "Converter/Core/Window/frInfoLayoutToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/frInfo.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "Converter/XML/dmXML.h"
#include "Converter/XML/frXMLInfo.h"
#include "DialogFixtures.h"
#include "FakePrinters.h"
#include "PlainFileStore.h"
#include "Platform/Cp1252.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellItem.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWheelEvent>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>
#include <set>
#include <tuple>

namespace {

// The built-in report definitions name the report pages and task, which live above the window.
class TStandInPage : public TCommonWizardFrame
{
    Q_OBJECT
public:
    // QMetaObject::newInstance finds only constructors marked Q_INVOKABLE, and the page is
    // registered by its meta-object, so the mark has to stay.
    Q_INVOKABLE explicit TStandInPage(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner) {}
};

// Reports success without writing a file. That is enough for a target that has to be known by its
// number but is not really converted in these tests.
class TStandInTask : public TCustomTask
{
public:
    using TCustomTask::TCustomTask;
    TConvertResult Convert(const QString &, const QString &, PCustomInfo) override { return crOK; }
};

// Fills the tables in which the window looks up tasks, pages and project classes. They outlast a
// single test, so the static flag turns later calls into nothing, and a task that is already
// registered under its type is left as it is.
void registerWindowUnits()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerProject();
    registerConvertProgress();
    registerXMLCmd();
    registerStartupCheck();
    registerXMLConvProp();
    if (!ConverterManager().GetTask(xctXML))
        registerXMLTaskXML();
    if (!ConverterManager().GetTask(xctJSON))
        registerXMLTaskJSON();
    registerXMLInfo();
    registerXMLProjectData();
    registerKoveltaProjectData();
    registerWizardPages();
    registerWizardAutomateFolder();
    registerListBrowse();
    RegisterWizardFrame(&TStandInPage::staticMetaObject, QStringLiteral("ReportType"));
    RegisterWizardFrame(&TStandInPage::staticMetaObject, QStringLiteral("ReportColumns"));
    if (!ConverterManager().GetTask(100))
        ConverterManager().RegisterTaskForce({100}, TaskClassOf<TStandInTask>(QStringLiteral("TReportTask")));
}

// A second page class, so that a layout can hold two pages.
class TOtherListFrame : public TListBrowseFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TOtherListFrame(QWidget *AOwner = nullptr) : TListBrowseFrame(AOwner) {}
};

// Records the deferred messages in the order they are handled.
class TRecordingMainForm : public TViewerMainForm
{
public:
    using TViewerMainForm::TViewerMainForm;
    QList<int> Handled;

protected:
    bool event(QEvent *Event) override
    {
        // The type is noted before the base class handles the event. A message that is handled
        // while another one is still at work therefore stands after it in the list.
        const int type = int(Event->type());
        if (type == WM_DEFERREDINIT || type == WM_TREEREADY || type == WM_FOLDERCHANGED ||
            type == WM_RUNDROPCONVERT)
            Handled << type;
        return TViewerMainForm::event(Event);
    }
};

// Takes text files for another product's.
class TTextRefusingProject : public TKoveltaProjectData
{
public:
    using TKoveltaProjectData::TKoveltaProjectData;
    bool CanConvertFile(const QString &FileName, QString &Product) override
    {
        // A refusal needs both parts: false as the result and the name of the other product in
        // Product. Names with other endings go through the real check, so XML files still convert
        // with this project.
        if (FileName.endsWith(QLatin1String(".txt"))) {
            Product = QStringLiteral("Other");
            return false;
        }
        return TKoveltaProjectData::CanConvertFile(FileName, Product);
    }
};

// Takes the place of a real volume monitor and adds no code of its own that would report a drive.
class TNoVolumes : public IVolumeMonitor
{
public:
    using IVolumeMonitor::IVolumeMonitor;
};

// The scheme is a row of top-level elements without a common root, so tests change it as plain
// text: they replace the layout mark or an opening tag, or append an element. JSON stands first
// and is therefore the target of a drop that names none. The wizard picks its destination page by
// the number of files, SelectFile for exactly one and SelectFolder for any other number, including
// none.
const char *kScheme = R"(<?xml version="1.0"?>
<converters wizard="Kovelta">
  <convert name="JSON" value="JSON" image="JSON"/>
  <convert name="XML" value="XML" image="XML"/>
  <convert name="Empty" value="JSON" options="NOFILES"/>
</converters>
<wizard>
  <page class="SelectFile" caption="Destination" if="FileCount=1"/>
  <page class="SelectFolder" caption="Destination" if="FileCount&lt;&gt;1"/>
  <page class="Finish" caption="Start conversion"/>
</wizard>
<layout>
%LAYOUT%
</layout>
<filter>
  <item ext="xml;xmp;xaf" name="XML files" image="xml"/>
  <item ext="json" name="JSON files" image="json"/>
</filter>
<cmd/>
)";

// Gives each test a folder, settings, a scheme folder and fakes of its own, most of which reach
// the window through global hooks. The usual order is writeScheme, then startProject if something
// must be set before the window exists, then open, and after each action settle, so that posted
// messages are handled before anything is checked.
class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Root ends with a slash, so names are appended without one. A folder path reported by the
        // tree has none at its end, which is why some checks use Root.chopped(1).
        Root = FDir.path() + u'/';
        FSavedConfigHome = qgetenv("XDG_CONFIG_HOME");
        // The settings file lies below XDG_CONFIG_HOME. Pointing it into the temporary folder lets
        // each test begin without stored settings and keeps the user's own settings out of reach.
        qputenv("XDG_CONFIG_HOME", (Root + QStringLiteral("config")).toLocal8Bit());
        FSavedConfig = ConfigName();
        ProductId() = QStringLiteral("ZembraKovelta");
        registerWindowUnits();
        RegisterNamedClass(&TOtherListFrame::staticMetaObject, QStringLiteral("OtherBrowse"));
        // The configuration name is also the name of the scheme file that writeScheme puts into
        // the override folder; the two have to agree, or the window would start on the built-in
        // scheme instead.
        ConfigName() = QStringLiteral("Kovelta");
        SchemeFolderOverride() = Root + QStringLiteral("XML/");
        SetGlobalMessageBus(&Bus);
        SetGlobalTimers(&Timers);
        SetGlobalPrompter(Prompter);
        SetDesktopOpener(Opener);
        // The store class is a global factory, so the former one is kept here and put back in
        // TearDown for the tests that follow.
        FSavedStore = FileStoreClass();
        FileStoreClass() = [](const QString &Name) { return TDataStore::New<TPlainFileStore>(Name); };
        // Both values are global and may be left over from another test: a pending request to
        // terminate, and the destination used last. They are cleared here and once more in
        // TearDown.
        ClearTerminateRequest();
        LastDestinationFolder.clear();
        for (const char *name : {"in/a.xml", "in/b.xml", "in/c.xml"})
            ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<r><v>1</v></r>"));
        // The one file that the scheme's filter entries do not cover. Tests use it to tell the
        // supported filter from the one that lists all files.
        ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("in/note.txt"), "plain words"));
        QDir().mkpath(Root + QStringLiteral("out"));
    }
    void TearDown() override
    {
        // The order matters: the window goes before the project it works on, and both go while the
        // bus, the timers and the prompter are still in place, because their destruction may still
        // use them.
        Form.reset();
        Project.reset();
        FileStoreClass() = FSavedStore;
        SetDesktopOpener(nullptr);
        SetGlobalPrompter(nullptr);
        SetGlobalTimers(nullptr);
        // The bus and the timers are members of the fixture, so the global pointers must be
        // cleared before the fixture dies or they would point to destroyed objects.
        SetGlobalMessageBus(nullptr);
        SchemeFolderOverride().clear();
        ConfigName() = FSavedConfig;
        ClearTerminateRequest();
        LastDestinationFolder.clear();
        qputenv("XDG_CONFIG_HOME", FSavedConfigHome);
    }

    // Writes the scheme with that layout; the built-in scheme is used when none is written.
    void
    writeScheme(const QString &Layout = QStringLiteral(
                    R"(<browse name="ListBrowse"/><info name="XMLInfo" align="right" sizeable="True"/>)"))
    {
        // The layout is put in as text, so it has to consist of complete elements. The default
        // gives one list page and a sizeable preview on the right.
        QByteArray text(kScheme);
        text.replace("%LAYOUT%", Layout.toUtf8());
        ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("XML/Kovelta.xml"), text));
    }
    // Called directly by tests that write settings, set options or need another project class
    // before the window is made; otherwise open calls it. The settings it reads and the scheme it
    // loads are those on disk at this moment, so files have to be written first.
    template <class T = TKoveltaProjectData> void startProject()
    {
        // Starts at -1 so that a start which leaves the code unset fails the check for 0 below.
        int code = -1;
        Project = StartProjectData([] { return CreateProjectData<T>(); }, code);
        ASSERT_NE(Project, nullptr) << Prompter->Texts.join(u'|').toStdString();
        ASSERT_EQ(code, 0);
        ASSERT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();
        // Otherwise the log dialog could come up after a run without warnings and wait for an
        // answer that no driver gives.
        Project->GlobalOptions()->SetShowLogDialog(false);
    }
    // Makes and shows the window on the arguments; runs its deferred start.
    void open(const QStringList &Arguments = {})
    {
        // An existing project is kept together with the settings a test has put into it. A test
        // that wants a real second run therefore resets Project after close, which makes this line
        // load everything from disk again.
        if (!Project)
            startProject();
        Form = std::make_unique<TRecordingMainForm>(Arguments);
        // The monitor has to be in place before FormCreate builds the window's parts.
        Form->SetVolumeMonitor(&Volumes);
        Form->FormCreate();
        Form->show();
        settle();
    }
    void close()
    {
        // Closing the window is what stores its place, sizes and folder. Destroying it without
        // close, as TearDown does, skips that step, so tests on stored settings have to come
        // through here.
        Form->close();
        Form.reset();
    }
    // Runs the posted messages (the deferred start, folder changes, listings).
    static void settle()
    {
        // One pass is not enough, because a handled message may post the next one: the deferred
        // start is followed by the tree and then by the folder change. The fake timers do not move
        // here; Timers.RunUntil does that.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    TListBrowseFrame *page() const { return qobject_cast<TListBrowseFrame *>(Form->BrowseFrame()); }
    // Finds a row by the text shown in the main column. The result is -1 when the name is filtered
    // out, gone or not listed yet, so callers compare with 0 before they use it as an index.
    int row(const QString &Name) const
    {
        TFileViewTree *v = page()->View();
        for (int r = 0; r < v->Model()->Count(); ++r)
            if (v->Model()->CellText(r, v->MainColumn()) == Name)
                return r;
        return -1;
    }
    void check(const QStringList &Names)
    {
        for (const QString &name : Names) {
            const int r = row(name);
            // In a helper, ASSERT leaves only the helper. After a missing name the test itself
            // goes on, with the failure recorded, and the remaining names stay unticked.
            ASSERT_GE(r, 0) << name.toStdString();
            page()->View()->SetChecked(r, true);
        }
    }
    void browse(const QString &Folder)
    {
        // BrowseTo returns false for a folder that is no longer there. The listing of the new
        // folder arrives through messages, hence the settle after it.
        ASSERT_TRUE(Form->ShellTree()->BrowseTo(Folder));
        settle();
    }
    // Looks a target up by its visible caption. A null result means that the window does not offer
    // it, which several tests check on purpose, so the others must test the pointer or know that
    // the scheme has the target.
    QToolButton *button(const QString &Caption) const
    {
        for (QToolButton *b : Form->tbConvert->findChildren<QToolButton *>())
            if (b->text() == Caption)
                return b;
        return nullptr;
    }
    QStringList files(const QString &Folder, const QString &Mask) const
    {
        return QDir(Folder).entryList({Mask}, QDir::Files, QDir::Name);
    }
    // Matches the product id, a blank and whatever follows, such as a four-digit number, in the
    // log folder that is in use at the moment of the call.
    QStringList logs() const
    {
        return files(Project->GlobalOptions()->LogPath(), ProductId() + QStringLiteral(" *.log"));
    }
    // Clicks Start in the wizard the road shows; Destination, when given, is typed in first.
    std::unique_ptr<TModalDriver> startWizard(const QString &Destination = QString())
    {
        // The click that opens the wizard does not return until the wizard is closed, so the
        // driver has to be made before the click and kept alive by the caller until after it. That
        // is why it is handed out as a pointer.
        return std::make_unique<TModalDriver>([Destination](QDialog *D) {
            auto *wizard = qobject_cast<TCustomWizard *>(D);
            ASSERT_NE(wizard, nullptr);
            if (!Destination.isEmpty())
                wizard->Properties()->SetDestination(Destination);
            // SetDestination changes the properties, while the page is already on screen with the
            // old ones. Load brings the new destination into its controls, so that both agree when
            // Finish is pressed.
            if (!Destination.isEmpty())
                if (TCommonWizardFrame *f = wizard->CurrentFrame())
                    f->Load();
            wizard->bnFinish->click();
        });
    }
    // Logs of finished runs stay in a folder set this way, where logs() can count them. Tests that
    // expect no log set it as well when an empty result must not come from the default folder.
    void setLogFolder(const QString &Folder)
    {
        QDir().mkpath(Folder);
        Project->GlobalOptions()->SetLogPathCmd(Folder);
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, is removed
    // last, after all that may still hold files in it.
    QTemporaryDir FDir;
    QString Root;
    TMessageBus Bus;
    TFakeTimers Timers;
    TNoVolumes Volumes;
    std::shared_ptr<TRecordingPrompter> Prompter = std::make_shared<TRecordingPrompter>();
    std::shared_ptr<TFakeOpener> Opener = std::make_shared<TFakeOpener>();
    std::unique_ptr<TProjectData> Project;
    std::unique_ptr<TRecordingMainForm> Form;

private:
    QByteArray FSavedConfigHome;
    QString FSavedConfig;
    TFileStoreClass FSavedStore;
};

// --- Start and layout

TEST_F(MainFormTest, StartsOnTheBuiltInSchemeAndHandlesDeferredMessagesInPostingOrder)
{
    open({Root + QStringLiteral("in")});
    ASSERT_GE(Form->Handled.size(), 3);
    // Three messages are compared because the start posts them in a fixed chain: the deferred
    // start, the tree being ready and the folder change. Others may follow, so the rest of the
    // list is left open.
    EXPECT_EQ(Form->Handled.mid(0, 3), (QList<int>{WM_DEFERREDINIT, WM_TREEREADY, WM_FOLDERCHANGED}));
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
    // Built-in scheme: one page, the preview on the right, the JSON button alone and bold.
    EXPECT_FALSE(Form->pgMain->tabBar()->isVisible());
    ASSERT_NE(Form->InfoFrame(), nullptr);
    EXPECT_EQ(Form->InfoLayout(), ilRight);
    QToolButton *json = button(QStringLiteral("JSON"));
    ASSERT_NE(json, nullptr);
    EXPECT_TRUE(json->font().bold());
    // Print is offered when a print window is hooked in and a task for PDF exists; without the
    // hook there is no such button. The test on cancelled collections sets up both.
    EXPECT_EQ(button(QStringLiteral("Print")), nullptr);
    EXPECT_EQ(button(QStringLiteral("Report")), nullptr);
    EXPECT_TRUE(Form->miOptions->isEnabled());
    EXPECT_TRUE(Form->miFavorites->menuAction()->isVisible());
    EXPECT_EQ(Form->findChild<TCustomStartForm *>(), nullptr);
    // The page lists the argument's folder with the supported filter.
    EXPECT_GE(row(QStringLiteral("a.xml")), 0);
    EXPECT_EQ(Form->edFilter->currentText(), QStringLiteral("All supported files"));
}

TEST_F(MainFormTest, OptionsAndCommandLineItemsOpenTheirDialogs)
{
    // The options dialog is not among the units registered for every test, so it is added here
    // before the window starts and can look for it.
    registerOptionsDialog();
    // The help module is created before the window, which takes the module's entries into its own
    // Help menu while it starts.
    TDataModuleHelp help;
    open({Root + QStringLiteral("in")});
    ASSERT_NE(Project->CommandKeys, nullptr); // the built-in scheme has a cmd element
    ASSERT_NE(help.miCmdParams, nullptr);
    EXPECT_TRUE(help.miCmdParams->isVisible());
    EXPECT_TRUE(help.miCmdParams->isEnabled());
    EXPECT_TRUE(Form->miHelp->actions().contains(help.miCmdParams));

    TModalDriver options([](QDialog *D) {
        EXPECT_NE(qobject_cast<TOptionsDialog *>(D), nullptr);
        child<QPushButton>(D, "bnCancel")->click();
    });
    Form->miOptions->trigger();
    TModalDriver keys([](QDialog *D) {
        auto *dialog = qobject_cast<TCmdHelpDialog *>(D);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->View->document()->toPlainText().contains(QStringLiteral("Options:")));
        dialog->bnOk->click();
    });
    help.miCmdParams->trigger();
    close();
}

TEST_F(MainFormTest, LayoutNodesBuildPagesAndPane)
{
    // Columns are the layout, the number of pages, then whether tabs, the pane and the layout
    // toolbar show, and the pane's side. Tabs need a second page. The toolbar comes in the row
    // with align="free" and a sizeable pane, and such a pane starts on the right. A pane without
    // an align value goes to the bottom. The side is not compared in rows without a pane.
    struct Case
    {
        const char *Layout;
        int Pages;
        bool Tabs, Info, Toolbar;
        TInfoLayout Align;
    } cases[] = {
        {R"(<browse name="ListBrowse"/><browse name="OtherBrowse" caption="Two"/>)", 2, true, false, false,
         ilBottom},
        {R"(<browse name="ListBrowse"/><browse name="NoSuchPage"/><info name="NoSuchPane"/>)", 1, false,
         false, false, ilBottom},
        {R"(<browse name="ListBrowse"/><info name="XMLInfo" align="free" sizeable="true"/>)", 1, false, true,
         true, ilRight},
        {R"(<browse name="ListBrowse"/><info name="XMLInfo" align="bottom"/>)", 1, false, true, false,
         ilBottom},
        {R"(<browse name="ListBrowse"/><info name="XMLInfo"/>)", 1, false, true, false, ilBottom},
    };
    // The start-up check refuses unknown classes; the window itself skips them.
    const TStartupCheckHook check = StartupCheckHook();
    // The hook is global, so the former check is kept above and put back after the loop.
    StartupCheckHook() = [](TxmlNode *) {};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Layout);
        writeScheme(QString::fromUtf8(c.Layout));
        open();
        EXPECT_EQ(Form->pgMain->count(), c.Pages);
        EXPECT_EQ(Form->pgMain->tabBar()->isVisible(), c.Tabs);
        EXPECT_EQ(Form->InfoFrame() != nullptr, c.Info);
        EXPECT_EQ(Form->pnInfo->isVisible(), c.Info);
        EXPECT_EQ(Form->FInfoLayoutToolbar != nullptr, c.Toolbar);
        if (c.Info) {
            EXPECT_EQ(Form->InfoLayout(), c.Align);
        }
        close();
        // open keeps a project that exists, and with it the scheme of the row before; dropping it
        // makes the next round read the file just written.
        Project.reset();
    }
    StartupCheckHook() = check;
}

TEST_F(MainFormTest, LayoutToolbarSwitchesThePaneAndAWidePaneSnapsBack)
{
    writeScheme(
        QStringLiteral(R"(<browse name="ListBrowse"/><info name="XMLInfo" align="free" sizeable="true"/>)"));
    open();
    Form->FInfoLayoutToolbar->miLayoutBottom->trigger();
    EXPECT_EQ(Form->InfoLayout(), ilBottom);
    EXPECT_EQ(Form->pnMain->orientation(), Qt::Vertical);
    Form->FInfoLayoutToolbar->miLayoutRight->trigger();
    EXPECT_EQ(Form->InfoLayout(), ilRight);
    // A pane wider than 4/5 of the main panel goes back to a third of it.
    const int total = Form->pnMain->width();
    // For a main panel of 1000 pixels this asks for 100 and 900, which is above the limit of 800.
    // The small resize after it makes the window look at the sizes again. The check uses the limit
    // and not an exact third, so splitter handle and rounding do not matter.
    Form->pnMain->setSizes({total / 10, total - total / 10});
    Form->resize(Form->width() - 10, Form->height());
    settle();
    EXPECT_LE(Form->pnInfo->width(), total * 4 / 5);
}

// --- Layout parts besides the pages: checked-files panel, page switching, tools, help, interview

// A checked-files panel as a product would register one: it keeps the files the page checks.
class TTestCheckedPanel : public QWidget, public ICheckedList, public ICheckedPanelSettings
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestCheckedPanel(QWidget *Parent = nullptr) : QWidget(Parent)
    {
        // The window has to give the panel at least this width; the test on the panel compares its
        // place with the same 150.
        setMinimumWidth(150);
    }
    void AddFile(const QString &FileName) override
    {
        // A file that is already there is not added again, so checking it twice, or checking it
        // anew after a return to the folder, leaves one entry and the order as it was.
        if (!Files.contains(FileName))
            Files << FileName;
    }
    void RemoveFile(const QString &FileName) override { Files.removeAll(FileName); }
    void SetCheckedSite(ICheckedSite *ASite) override { Site = ASite; }
    int Count() const override { return int(Files.size()); }
    QString GetFile(int Index) const override { return Files.at(Index); }
    // Save writes the fixed word "kept" and Load picks it up. Finding it in Loaded after a restart
    // proves that both were called and that they used the same key.
    void Load(const IXMLIniPtr &Ini) override { Loaded = Ini->ReadString(QStringLiteral("note"), QString()); }
    void Save(const IXMLIniPtr &Ini) override
    {
        Ini->WriteString(QStringLiteral("note"), QStringLiteral("kept"));
    }

    QStringList Files;
    ICheckedSite *Site = nullptr;
    QString Loaded;
};

// A panel that fills the road's list itself and hosts the preview pane.
class TTestProviderPanel : public TTestCheckedPanel, public ICheckedFileProvider, public ICheckedInfoHost
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestProviderPanel(QWidget *Parent = nullptr) : TTestCheckedPanel(Parent)
    {
        // The preview comes from the class registry under the name a layout would use, so
        // registerXMLInfo must have run before. The panel becomes its parent and thereby its
        // owner.
        Info = qobject_cast<TInfoFrame *>(GetRegisteredClass(QStringLiteral("XMLInfo"))->newInstance());
        Info->setParent(this);
    }
    void FillFileList(TFileList &List) override
    {
        // Takes its files from Provided and not from Files, so that a test can tell which of the
        // two ways the window used.
        for (const QString &file : Provided)
            List.Add(file);
    }
    TInfoFrame *HostedInfoFrame() override { return Info; }

    QStringList Provided;
    TInfoFrame *Info = nullptr;
};

class TTestInterview : public TCustomInfoHtmlDialog
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestInterview(QWidget *Parent = nullptr) : TCustomInfoHtmlDialog(Parent) {}
    QString GetHTML() const override { return QStringLiteral("<p>How do you like the program?</p>"); }
};

// The option set a tool names by its "properties".
class TToolProperties : public TXMLProperties
{
    Q_OBJECT
public:
    Q_INVOKABLE TToolProperties() = default;
};

// Schemes name these classes as text, so a test has to call this before it opens a window on such
// a scheme; an unknown name would otherwise be refused by the start-up check or skipped.
void registerLayoutParts()
{
    RegisterNamedClass(&TTestCheckedPanel::staticMetaObject, QStringLiteral("TestChecked"));
    RegisterNamedClass(&TTestProviderPanel::staticMetaObject, QStringLiteral("TestProvider"));
    RegisterNamedClass(&TTestInterview::staticMetaObject, QStringLiteral("TestInterview"));
    RegisterNamedClass(&TToolProperties::staticMetaObject, QStringLiteral("ToolProperties"));
}

QStringList listFiles(TCustomProperties *Properties)
{
    return Properties->List()->GetStringList(true);
}

TEST_F(MainFormTest, CheckedPanelFollowsThePageRestoresItsChecksAndFeedsTheRoad)
{
    registerLayoutParts();
    writeScheme(QStringLiteral(R"(<browse name="ListBrowse"/><checked name="TestChecked"/>)"));
    int inits = 0;
    // Subscribed before the window opens, because the message is sent while the window sets up its
    // panel. The address of the counter serves as the subscriber's key.
    Bus.Subscribe(QStringLiteral("checksite.init"), &inits,
                  [&](IMessageBus *, const QString &, Variant &) { ++inits; });
    open({Root + QStringLiteral("in")});
    auto *panel = qobject_cast<TTestCheckedPanel *>(Form->CheckedControl());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Site, static_cast<ICheckedSite *>(Form.get()));
    EXPECT_EQ(inits, 1);
    EXPECT_TRUE(Form->pnChecked->isVisible());
    EXPECT_GE(Form->pnChecked->width(), 150);
    // While a panel keeps the checked files, the page offers ticks on files alone.
    EXPECT_FALSE(page()->CanCheckFolders());

    // The page's checks go to the panel; the panel's own checks do not come back to it.
    const QString a = Root + QStringLiteral("in/a.xml"), b = Root + QStringLiteral("in/b.xml");
    // As a click on a check box: the page announces the change.
    for (const char *name : {"in/a.xml", "in/b.xml", "in/c.xml"})
        page()->CheckFile(Root + QString::fromLatin1(name), true);
    page()->CheckFile(Root + QStringLiteral("in/c.xml"), false);
    EXPECT_EQ(panel->Files, (QStringList{a, b}));
    panel->Site->CheckFile(Root + QStringLiteral("in/c.xml"), true);
    EXPECT_TRUE(page()->View()->Model()->Row(row(QStringLiteral("c.xml"))).Checked);
    EXPECT_EQ(panel->Files, (QStringList{a, b}));

    // Back in the folder, the panel's files are checked again, and only they.
    browse(Root + QStringLiteral("out"));
    browse(Root + QStringLiteral("in"));
    const auto checked = [this](const char *Name) {
        return page()->View()->Model()->Row(row(QString::fromLatin1(Name))).Checked;
    };
    EXPECT_TRUE(checked("a.xml"));
    EXPECT_TRUE(checked("b.xml"));
    // c.xml got its tick in the page through the panel's site, but it is not in the panel's own
    // list, so the tick is lost when the folder is listed again.
    EXPECT_FALSE(checked("c.xml"));
    EXPECT_EQ(panel->Files, (QStringList{a, b}));

    // The road takes the panel's files, also those of other folders.
    panel->AddFile(Root + QStringLiteral("out/d.xml"));
    std::unique_ptr<TCustomProperties> props(
        qobject_cast<TCustomProperties *>(DefaultPropertiesClass()->newInstance()));
    ASSERT_TRUE(Form->PrepareFileList(props.get(), nullptr));
    EXPECT_EQ(listFiles(props.get()), (QStringList{a, b, Root + QStringLiteral("out/d.xml")}));
    // The files lie in "in" and "out", so the deepest folder they share is Root. The file d.xml
    // does not exist on disk; the window takes the panel's entries as they are.
    EXPECT_EQ(props->List()->BasePath(), Root);

    // The panel places and hides itself through the site.
    panel->Site->SetListAlign(clsBottom);
    EXPECT_EQ(Form->spChecked->orientation(), Qt::Vertical);
    panel->Site->SetListAlign(clsRight);
    EXPECT_EQ(Form->spChecked->orientation(), Qt::Horizontal);

    // Its width and its own values last across runs.
    Form->showNormal();
    // A first start is maximized. A normal window of fixed size makes the width below comparable
    // between the two runs.
    Form->setGeometry(40, 50, 1100, 700);
    settle();
    const int total = Form->spChecked->width() - Form->spChecked->handleWidth();
    Form->spChecked->setSizes({total - 260, 260});
    // Read back after setSizes, since a splitter may adjust the sizes it is asked for; the value
    // that really applies is the one that has to be stored.
    const int width = Form->pnChecked->width();
    close();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Checked"), false));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("width"), 0), width);
    EXPECT_EQ(ini->ReadString(QStringLiteral("note"), QString()), QStringLiteral("kept"));
    // Without this the second window would get its values from the project still in memory. A new
    // project reads them from the settings file.
    Project.reset();
    open();
    panel = qobject_cast<TTestCheckedPanel *>(Form->CheckedControl());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Loaded, QStringLiteral("kept"));
    EXPECT_EQ(Form->pnChecked->width(), width);

    // A hidden panel keeps its key as it was.
    panel->Site->SetListVisible(false);
    EXPECT_FALSE(Form->pnChecked->isVisible());
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Checked"), true));
    ini->WriteInteger(QStringLiteral("width"), 1);
    close();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Checked"), false));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("width"), 0), 1);
}

TEST_F(MainFormTest, CheckedPanelProviderFillsTheListWhileShownAndHostsThePreview)
{
    registerLayoutParts();
    writeScheme(QStringLiteral(R"(<browse name="ListBrowse"/><checked name="TestProvider"/>)"));
    open({Root + QStringLiteral("in")});
    auto *panel = qobject_cast<TTestProviderPanel *>(Form->CheckedControl());
    ASSERT_NE(panel, nullptr);
    // No preview in the layout: the panel's own serves.
    EXPECT_FALSE(Form->pnInfo->isVisible());
    EXPECT_EQ(Form->InfoFrame(), panel->Info);

    // The two lists differ on purpose: c.xml comes through the provider's FillFileList, a.xml from
    // the plain list of checked files. The result shows which source was asked, first with the
    // panel shown and then with it hidden.
    panel->Provided = {Root + QStringLiteral("in/c.xml")};
    panel->Files = {Root + QStringLiteral("in/a.xml")};
    const auto prepared = [this] {
        std::unique_ptr<TCustomProperties> props(
            qobject_cast<TCustomProperties *>(DefaultPropertiesClass()->newInstance()));
        EXPECT_TRUE(Form->PrepareFileList(props.get(), nullptr));
        return listFiles(props.get());
    };
    EXPECT_EQ(prepared(), (QStringList{Root + QStringLiteral("in/c.xml")}));
    Form->SetListVisible(false);
    EXPECT_EQ(prepared(), (QStringList{Root + QStringLiteral("in/a.xml")}));
}

TEST_F(MainFormTest, SwitchingPagesHandsOverFolderFilterEditMenuDropsAndChecks)
{
    registerLayoutParts();
    writeScheme(QStringLiteral(
        R"(<browse name="ListBrowse" caption="One"/><browse name="OtherBrowse" caption="Two"/><checked name="TestChecked"/>)"));
    open({Root + QStringLiteral("in")});
    ASSERT_EQ(Form->pgMain->count(), 2);
    auto *first = qobject_cast<TListBrowseFrame *>(Form->pgMain->widget(0));
    auto *second = qobject_cast<TListBrowseFrame *>(Form->pgMain->widget(1));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(second->CanCheckFolders());
    page()->CheckFile(Root + QStringLiteral("in/a.xml"), true);
    Form->edFilter->setCurrentIndex(3); // all files
    settle();

    const auto editItems = [](TBrowseFrame *Frame) { return Frame->EditSubitems()->actions(); };
    // The order covers a switch to a page that was not shown before, the way back, and a second
    // visit to a page that already has content of its own.
    for (TListBrowseFrame *to : {second, first, second}) {
        SCOPED_TRACE(to == first ? "first page" : "second page");
        TListBrowseFrame *from = to == first ? second : first;
        Form->pgMain->setCurrentWidget(to);
        settle();
        EXPECT_EQ(Form->BrowseFrame(), to);
        EXPECT_TRUE(to->Active());
        EXPECT_FALSE(from->Active());
        EXPECT_EQ(to->CurrentPIDL().Path(), Root + QStringLiteral("in"));
        // Compares the filter object and not its text: all pages share the window's filter, so a
        // change made while one page is shown holds for the others too.
        EXPECT_EQ(to->FilterProperties(), Form->Filter());
        EXPECT_EQ(Form->miEdit->actions(), editItems(to));
        EXPECT_GE(row(QStringLiteral("note.txt")), 0);
        EXPECT_TRUE(page()->View()->Model()->Row(row(QStringLiteral("a.xml"))).Checked);
        EXPECT_EQ(Form->liFileCount->text(), QString::number(to->FileCount()));
        ASSERT_TRUE(to->DropTarget()->OnDrop);
    }

    // The second page takes drops: a dropped folder opens in the tree.
    QDir().mkpath(Root + QStringLiteral("in/sub"));
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/sub"))});
    // The handler is called directly with the page's own drop target, since a real drag cannot be
    // made here. The folder was created after the page had listed its parent.
    second->DropTarget()->OnDrop(second->DropTarget(), folder, Qt::CopyAction);
    settle();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in/sub"));
    EXPECT_EQ(second->CurrentPIDL().Path(), Root + QStringLiteral("in/sub"));
}

TEST_F(MainFormTest, PageLeftOrReturnedToWhileAFolderIsListedShowsTheWholeFolder)
{
    // Large enough that the listing passes through many steps. The stage test below waits for a
    // third of it, 1000 files, before it lets the user's click happen.
    constexpr int count = 3000;
    // Numbers are padded to four digits, so that the order by name is the order by number and the
    // first and last rows can be named: f0000.xml and f2999.xml.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(testsupport::writeAll(
            Root + QStringLiteral("big/f%1.xml").arg(i, 4, 10, QLatin1Char('0')), "<r/>"));
    writeScheme(QStringLiteral(
        R"(<browse name="ListBrowse" caption="One"/><browse name="OtherBrowse" caption="Two"/>)"));
    open({Root + QStringLiteral("in")});
    ASSERT_EQ(Form->pgMain->count(), 2);
    auto *first = qobject_cast<TListBrowseFrame *>(Form->pgMain->widget(0));
    auto *second = qobject_cast<TListBrowseFrame *>(Form->pgMain->widget(1));
    ASSERT_TRUE(first && second);

    // Every file of the folder is a row of the shown page, once, in name order.
    const auto expectWhole = [&] {
        TFileViewTree *v = page()->View();
        // Record numbers are collected in a set, where a record shown twice counts once. With 3000
        // rows and 3000 different records, no file can be missing or doubled. Rows with number 0
        // or below are left out of the set and would make the two counts differ.
        std::set<int> records;
        for (int r = 0; r < v->Model()->Count(); ++r)
            if (v->Model()->Row(r).RecNo > 0)
                records.insert(v->Model()->Row(r).RecNo);
        EXPECT_EQ(v->Model()->Count(), count);
        EXPECT_EQ(int(records.size()), count);
        EXPECT_EQ(v->Model()->CellText(0, v->MainColumn()), QStringLiteral("f0000.xml"));
        EXPECT_EQ(v->Model()->CellText(count - 1, v->MainColumn()), QStringLiteral("f2999.xml"));
        // The status bar writes the number in the locale's form, which may put a separator into
        // 3000, so the expected text is made the same way.
        EXPECT_EQ(Form->liFileCount->text(), QLocale().toString(count));
    };

    // The user clicks the other tab while the first page reads the folder or fills its list
    // from it, and perhaps clicks back at once; the listing lets those clicks run.
    enum TStage { stReading, stFilling };
    const struct
    {
        const char *Name;
        TStage At;
        bool Back;
    } cases[] = {
        {"left while reading", stReading, false},
        {"left and back while reading", stReading, true},
        {"left while filling", stFilling, false},
        {"left and back while filling", stFilling, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Form->pgMain->setCurrentWidget(first);
        browse(Root + QStringLiteral("in"));
        // Tells how far the first page has come. An update count of 0 means that no listing is
        // running. While reading, the store holds more than 1000 but fewer than 3000 records;
        // while filling, it holds all 3000 and the view has between 1000 and 3000 rows.
        const auto atStage = [&] {
            const TFileStore *store = first->Store();
            const int records = store->Data()->RecordCount();
            const int rows = first->View()->Model()->Count();
            if (store->UpdateCount() == 0)
                return false;
            return c.At == stReading ? records > count / 3 && records < count
                                     : records == count && rows > count / 3 && rows < count;
        };
        int clicks = 0;
        qint64 now = 0;
        first->SetClock([&now] { return now += 1000; }); // every step of the listing runs events
        // This runs in the middle of the listing, as user clicks would. The counter goes up before
        // the page is switched, because the switch may run the pump again and must not be
        // repeated. The way back, where a case asks for it, happens at the next call.
        first->SetEventPump([&] {
            if (clicks == 0 && atStage()) {
                ++clicks;
                Form->pgMain->setCurrentWidget(second);
            } else if (clicks == 1 && c.Back) {
                ++clicks;
                Form->pgMain->setCurrentWidget(first);
            }
        });
        // The second page gets a pump that does nothing, so no further events come in while it
        // lists the folder itself.
        second->SetEventPump([] {});
        browse(Root + QStringLiteral("big"));
        // The pump and the clock refer to local variables of this round, so both are taken away
        // before these go out of scope.
        first->SetEventPump(nullptr);
        first->SetClock(nullptr);
        second->SetEventPump(nullptr);
        EXPECT_EQ(clicks, c.Back ? 2 : 1);
        EXPECT_EQ(Form->BrowseFrame(), c.Back ? first : second);
        expectWhole();
        TListBrowseFrame *hidden = c.Back ? second : first;
        EXPECT_EQ(hidden->View()->Model()->Count(), 0) << "the page not shown fills its list when shown";
        // The page that was hidden had no rows; showing it now has to list the whole folder from
        // the start.
        Form->pgMain->setCurrentWidget(hidden);
        settle();
        expectWhole();
    }
}

TEST_F(MainFormTest, ToolsHelpVideoAndUnknownClassesComeFromTheLayout)
{
    registerLayoutParts();
    TDataModuleHelp help;
    EXPECT_FALSE(help.miVideoTutorial->isVisible());
    // The layout is followed by two tools, a panel of an unknown class and a help element. The
    // first tool names its own property class and the second does not, while the unknown panel
    // must leave no panel behind.
    const char *layout = R"(<browse name="ListBrowse"/>
<tools>
  <tool name="Tidy" value="XML" wizard="Kovelta" properties="ToolProperties"/>
  <tool name="Plain" value="JSON" wizard="Kovelta"/>
</tools>
<checked name="NoSuchPanel"/>
<help video="https://video.example/kovelta"/>)";
    writeScheme(QString::fromUtf8(layout));
    open({Root + QStringLiteral("in")});
    EXPECT_EQ(Form->pnChecked, nullptr);
    EXPECT_EQ(Form->CheckedControl(), nullptr);
    EXPECT_TRUE(help.miVideoTutorial->isVisible());
    help.miVideoTutorial->trigger();
    ASSERT_FALSE(Opener->Opened.isEmpty());
    EXPECT_EQ(Opener->Opened.back(), QUrl(QStringLiteral("https://video.example/kovelta")));

    ASSERT_NE(Form->tbTools, nullptr);
    QStringList captions;
    for (QAction *a : Form->tbTools->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Tidy"), QStringLiteral("Plain")}));

    check({QStringLiteral("a.xml")});
    // Tool 0 has to hand its wizard the class it names, and tool 1 the default class. The value
    // attribute picks the target, so the same source gives a.xml in one case and a.json in the
    // other.
    const struct
    {
        int Tool;
        const QMetaObject *Class;
        const char *Output;
    } cases[] = {{0, &TToolProperties::staticMetaObject, "out/a.xml"},
                 {1, DefaultPropertiesClass(), "out/a.json"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Output);
        const QMetaObject *seen = nullptr;
        // The class is noted inside the wizard, since the properties belong to the run and may be
        // gone when the click returns.
        TModalDriver driver([&](QDialog *D) {
            auto *wizard = qobject_cast<TCustomWizard *>(D);
            ASSERT_NE(wizard, nullptr);
            seen = wizard->Properties()->metaObject();
            wizard->Properties()->SetDestination(Root + QStringLiteral("out/"));
            if (TCommonWizardFrame *f = wizard->CurrentFrame())
                f->Load();
            wizard->bnFinish->click();
        });
        Form->tbTools->actions().at(c.Tool)->trigger();
        EXPECT_TRUE(driver.Ran);
        EXPECT_EQ(seen, c.Class);
        EXPECT_TRUE(QFileInfo::exists(Root + QString::fromLatin1(c.Output)));
        EXPECT_TRUE(Form->isEnabled());
    }
}

TEST_F(MainFormTest, InterviewShowsOnTheFirstCloseOnlyUnlessForced)
{
    registerLayoutParts();
    writeScheme(QStringLiteral(R"(<browse name="ListBrowse"/><interview name="TestInterview"/>)"));
    const auto expectInterview = [](bool Expected) {
        // The flag tells the driver whether a dialog is expected. For a second close none may
        // come, and Ran then has to stay false.
        return std::make_unique<TModalDriver>(
            [](QDialog *D) {
                auto *interview = qobject_cast<TTestInterview *>(D);
                ASSERT_NE(interview, nullptr);
                EXPECT_TRUE(interview->HtmlViewer->toPlainText().contains(QStringLiteral("How do you like")));
                interview->reject();
            },
            Expected);
    };
    open();
    {
        const auto driver = expectInterview(true);
        close();
        EXPECT_TRUE(driver->Ran);
    }
    // Dropping the project makes the next window learn from the settings file that the interview
    // has been shown, and not from memory.
    Project.reset();
    open();
    {
        const auto driver = expectInterview(false);
        close();
        EXPECT_FALSE(driver->Ran);
    }
    open();
    const auto driver = expectInterview(true);
    // Forced, the interview ignores the stored flag, which the first close has already turned off.
    Form->ShowInterview(true);
    EXPECT_TRUE(driver->Ran);
}

TEST_F(MainFormTest, StatusBarShowsItemsAndOnlyTheContactItemsWithAnAddress)
{
    const QString savedSupport = AboutSupportAddress();
    // Without a contact element the support address serves for mail. An email attribute takes its
    // place even when it is empty, as the fourth row shows with its hidden mail item. A link with
    // the javascript scheme and a text that is no mail address leave their items hidden. One
    // visible item is enough for the caption to show.
    const struct
    {
        const char *Contact, *Support;
        bool EMail, Facebook, YouTube;
    } cases[] = {
        {"", "", false, false, false},
        {"", "help@example.org", true, false, false},
        {R"x(<contact email="team@example.org" facebook="https://fb.example/kovelta" youtube="javascript:alert(1)"/>)x",
         "", true, true, false},
        {R"(<contact email="" youtube="https://tube.example/kovelta"/>)", "help@example.org", false, false,
         true},
        {R"(<contact email="not an address"/>)", "", false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Contact);
        AboutSupportAddress() = QString::fromLatin1(c.Support);
        writeScheme();
        // The contact element is appended behind the scheme, as one more element at the top level.
        ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("XML/Kovelta.xml"),
                                          testsupport::readAll(Root + QStringLiteral("XML/Kovelta.xml")) +
                                              c.Contact));
        open();
        EXPECT_EQ(Form->liFileCountCaption->text(), QStringLiteral("Items: "));
        EXPECT_EQ(Form->miSocialEMail->isVisible(), c.EMail);
        EXPECT_EQ(Form->miSocialFacebook->isVisible(), c.Facebook);
        EXPECT_EQ(Form->miSocialYouTube->isVisible(), c.YouTube);
        EXPECT_FALSE(Form->miSocialTwitter->isVisible());
        EXPECT_EQ(Form->liSocialCaption->isVisible(), c.EMail || c.Facebook || c.YouTube);
        if (c.EMail || c.Facebook || c.YouTube) {
            EXPECT_EQ(Form->liSocialCaption->text(), QStringLiteral("Contact us "));
        }
        close();
        Project.reset();
    }
    AboutSupportAddress() = savedSupport;

    AboutSupportAddress() = QStringLiteral("help@example.org");
    writeScheme();
    open();
    // The mail link carries the product id as its subject, whichever source the address came from.
    Form->miSocialEMail->trigger();
    ASSERT_FALSE(Opener->Opened.isEmpty());
    EXPECT_EQ(Opener->Opened.back().toString(),
              QStringLiteral("mailto:help@example.org?subject=ZembraKovelta"));
    AboutSupportAddress() = savedSupport;
}

TEST_F(MainFormTest, TrayIconIsHiddenAgainAfterARun)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    ASSERT_NE(Form->FTrayInfo, nullptr);
    EXPECT_FALSE(Form->FTrayInfo->isVisible());
    check({QStringLiteral("a.xml")});
    // The run writes a.xml into another folder, so the file there proves that a conversion took
    // place between the two looks at the icon.
    const auto driver = startWizard(Root + QStringLiteral("out/"));
    button(QStringLiteral("XML"))->click();
    EXPECT_TRUE(driver->Ran);
    EXPECT_TRUE(QFileInfo::exists(Root + QStringLiteral("out/a.xml")));
    EXPECT_FALSE(Form->FTrayInfo->isVisible());
}

TEST_F(MainFormTest, LanguageCodesTakeTwoAsciiLettersOnly)
{
    // A code is the first two characters in lower case, if both are ASCII letters: "de-DE" gives
    // "de" and "FR" gives "fr". Everything else in the table, from a path to a single letter,
    // gives an empty text.
    const struct
    {
        const char *Stored, *Code;
    } cases[] = {{"de-DE", "de"}, {"ar", "ar"}, {"FR", "fr"}, {"../x", ""}, {"d", ""}, {"é1", ""}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(TSubMainForm::LanguageCode(QString::fromUtf8(c.Stored)), QString::fromUtf8(c.Code))
            << c.Stored;
}

TEST_F(MainFormTest, ArabicMirrorsTheWindow)
{
    // The project is started by hand, because the language has to be in the settings before the
    // window reads them.
    startProject();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    ini->WriteString(QStringLiteral("language"), QStringLiteral("ar-SA"));
    open();
    EXPECT_EQ(Form->layoutDirection(), Qt::RightToLeft);
}

TEST_F(MainFormTest, FilterBarOffersSchemeEntriesAndAnswersFilterRequests)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    QStringList entries;
    for (int i = 0; i < Form->edFilter->count(); ++i)
        entries << Form->edFilter->itemText(i);
    // The scheme's entries come first in their own order, followed by the two general ones. Index
    // 3, used here and in other tests, is therefore the entry for all files.
    EXPECT_EQ(
        entries,
        (QStringList{QStringLiteral("XML files (*.xml;*.xmp;*.xaf)"), QStringLiteral("JSON files (*.json)"),
                     QStringLiteral("All supported files"), QStringLiteral("All files (*.*)")}));
    // The start entry joins the extensions of all scheme filters, here three for XML and one for
    // JSON, so note.txt does not show until the last entry is chosen.
    EXPECT_EQ(Form->Filter()->Extensions(), QStringLiteral("xml;xmp;xaf;json"));
    EXPECT_LT(row(QStringLiteral("note.txt")), 0);
    Form->edFilter->setCurrentIndex(3);
    settle();
    EXPECT_EQ(Form->Filter()->Extensions(), QStringLiteral("*"));
    EXPECT_GE(row(QStringLiteral("note.txt")), 0);

    // The request is answered while Publish runs: the window writes its filter into the object, so
    // the sender can read it on the next line.
    std::unique_ptr<TFilterRequest> request(NewFilterRequest());
    Bus.Publish(QStringLiteral("filter.request"), request.get(), false);
    EXPECT_EQ(request->Filter, Form->Filter());
}

// --- Convert road

TEST_F(MainFormTest, XmlOnThreeCheckedFilesWritesThreeFilesAndKeepsNumberedLogsInALogFolder)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    setLogFolder(Root + QStringLiteral("logs"));
    check({QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")});
    // Two runs over the same ticks, which must still be set for the second one. Each run gets the
    // next free number in the log folder, 0000 and then 0001, so the first log is not overwritten.
    for (const QString &out : {QStringLiteral("out/"), QStringLiteral("out2/")}) {
        QDir().mkpath(Root + out);
        const auto driver = startWizard(Root + out);
        button(QStringLiteral("XML"))->click();
        EXPECT_TRUE(driver->Ran);
        EXPECT_EQ(files(Root + out, QStringLiteral("*.xml")).size(), 3);
    }
    EXPECT_EQ(logs(), (QStringList{QStringLiteral("ZembraKovelta 0000.log"),
                                   QStringLiteral("ZembraKovelta 0001.log")}));
    EXPECT_TRUE(Form->isEnabled());
    // The destination folder was opened after each run.
    ASSERT_FALSE(Opener->Opened.isEmpty());
    // The opened address may end with a slash; cleanPath removes it before the comparison.
    EXPECT_EQ(QDir::cleanPath(Opener->Opened.back().toLocalFile()), Root + QStringLiteral("out2"));
}

// A run that moves its sources to the success folder: once it ends they leave the list, so the next
// target is never handed ticks over files that are gone, and the run's log says where each went.
TEST_F(MainFormTest, SourcesMovedByARunLeaveTheList)
{
    // A fourth file that is not ticked and stays where it is. It proves later that the list was
    // read anew and not merely emptied.
    ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("in/d.xml"), "<r/>"));
    writeScheme();
    open({Root + QStringLiteral("in")});
    setLogFolder(Root + QStringLiteral("logs"));
    const QStringList moved{QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")};
    check(moved);
    const QString done = Root + QStringLiteral("done/");
    TModalDriver run([&](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        wizard->Properties()->SetDestination(Root + QStringLiteral("out/"));
        // With a success folder set, each source is moved there once it has been converted, so the
        // listed folder loses three files during the run.
        wizard->Properties()->ProcessedFiles()->SuccessFolder = done;
        wizard->CurrentFrame()->Load();
        wizard->bnFinish->click();
    });
    button(QStringLiteral("XML"))->click();
    ASSERT_TRUE(run.Ran);
    EXPECT_EQ(files(done, QStringLiteral("*.xml")), moved);
    // The list is refreshed by a timer on the fake clock, which stands still until the test moves
    // it. Without this step the moved files would still be listed.
    Timers.RunUntil(Timers.Now + 1000);
    settle();

    TFileViewTree *view = page()->View();
    for (const QString &name : moved)
        EXPECT_EQ(row(name), -1) << name.toStdString();
    ASSERT_GE(row(QStringLiteral("d.xml")), 0);
    for (int r = 0; r < view->Model()->Count(); ++r)
        EXPECT_FALSE(view->Model()->Row(r).Checked) << r;
    // What the next target is handed: none of the moved files.
    TFileList next;
    page()->PopulateList(next);
    for (int i = 0; i < next.Count(); ++i)
        EXPECT_FALSE(moved.contains(QFileInfo(next.GetPath(i)).fileName())) << next.GetPath(i).toStdString();

    const QStringList kept = logs();
    ASSERT_EQ(kept.size(), 1);
    const QString text =
        QString::fromUtf8(testsupport::readAll(Project->GlobalOptions()->LogPath() + kept.front()));
    // The line holds two quoted fields with a tab between them: the old path, then "moved to" with
    // the new one. For a.xml these are "in/a.xml" and "done/a.xml", both below Root.
    for (const QString &name : moved)
        EXPECT_TRUE(text.contains(QStringLiteral("\"%1in/%2\"\t\"moved to %3%2\"").arg(Root, name, done)))
            << text.toStdString();
    EXPECT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();
}

TEST_F(MainFormTest, NoFilesOptionStartsTheWizardWithAnEmptyList)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    // Starts at -1, so that a wizard that did not come up can be told from one with an empty list.
    int listed = -1;
    TModalDriver driver([&listed](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        listed = wizard->Properties()->List()->Count();
        wizard->bnCancel->click();
    });
    // The focused file would fill the list without the option.
    page()->View()->SetFocusedRow(row(QStringLiteral("a.xml")));
    button(QStringLiteral("Empty"))->click();
    EXPECT_EQ(listed, 0);
    EXPECT_TRUE(Prompter->Texts.isEmpty());
}

TEST_F(MainFormTest, UnsupportedFileOffersOnlyCloseAndConvertsNothing)
{
    writeScheme();
    // Started here with the refusing class; open finds the project and does not make the usual
    // one.
    startProject<TTextRefusingProject>();
    open({Root + QStringLiteral("in")});
    // The last entry shows all files. Under the supported filter note.txt would have no row to
    // tick.
    Form->edFilter->setCurrentIndex(Form->edFilter->count() - 1);
    settle();
    check({QStringLiteral("note.txt")});
    // Starts as true, so the false expected below can only have been set by the dialog.
    bool skipShown = true;
    TModalDriver driver([&skipShown](QDialog *D) {
        auto *dialog = qobject_cast<TInvalidProductDialog *>(D);
        ASSERT_NE(dialog, nullptr);
        skipShown = dialog->btnSkip->isVisible();
        dialog->btnCancel->click();
    });
    button(QStringLiteral("JSON"))->click();
    EXPECT_FALSE(skipShown);
    EXPECT_TRUE(files(Root + QStringLiteral("in"), QStringLiteral("*.json")).isEmpty());
    EXPECT_TRUE(logs().isEmpty());
}

TEST_F(MainFormTest, CancelledWizardStillChecksForATreeRefreshAndLeavesNoLog)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    check({QStringLiteral("a.xml"), QStringLiteral("b.xml")});
    TModalDriver driver([this](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        // The destination is the listed folder itself.
        wizard->Properties()->SetDestination(Root + QStringLiteral("in/"));
        wizard->bnCancel->click();
    });
    // Timers left from the start are dropped, so that the single entry counted below comes from
    // the cancelled road.
    Timers.Entries.clear();
    button(QStringLiteral("JSON"))->click();
    ASSERT_EQ(Timers.Entries.size(), 1u);
    EXPECT_EQ(Timers.Entries.front().Name, QStringLiteral("TimerRefreshTree"));
    // The check is due 200 ms after the click. It is set although nothing was converted, because
    // the wizard's destination is the folder the tree shows.
    EXPECT_EQ(Timers.Entries.front().Due - Timers.Now, 200);
    EXPECT_TRUE(logs().isEmpty());
    EXPECT_TRUE(files(Root + QStringLiteral("in"), QStringLiteral("*.json")).isEmpty());
}

TEST_F(MainFormTest, DropsNavigateToOneFolderAndConvertSeveralFiles)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    QDir().mkpath(Root + QStringLiteral("in/sub"));
    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/sub"))});
    // One folder alone counts as navigation: the tree goes there and no conversion request is
    // posted.
    Form->DropTargetDrop(folder, nullptr);
    settle();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in/sub"));
    EXPECT_FALSE(Form->Handled.contains(WM_RUNDROPCONVERT));

    // A vanished item is skipped.
    QMimeData gone;
    gone.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("nothing.xml"))});
    Form->DropTargetDrop(gone, nullptr);
    settle();
    EXPECT_FALSE(Form->Handled.contains(WM_RUNDROPCONVERT));

    QMimeData several;
    several.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/a.xml")),
                     QUrl::fromLocalFile(Root + QStringLiteral("in/b.xml")),
                     QUrl::fromLocalFile(Root + QStringLiteral("in/note.txt"))});
    Form->DropTargetDrop(several, nullptr); // no converter: the scheme's first, JSON
    // The conversion waits for its posted request; the driver acts once the wizard shows.
    const auto driver = startWizard(Root + QStringLiteral("out/"));
    settle();
    EXPECT_TRUE(driver->Ran);
    // The supported filter is in use: the text file was not collected.
    EXPECT_EQ(files(Root + QStringLiteral("out"), QStringLiteral("*.json")),
              (QStringList{QStringLiteral("a.json"), QStringLiteral("b.json")}));
    // The list collected for the drop is released when its road ends, so a later click uses the
    // page's ticks again.
    EXPECT_EQ(Form->DropFileList(), nullptr);
}

TEST_F(MainFormTest, AFailingOpenerIsReported)
{
    startProject();
    open();
    // A plain failure gives the window's own message, which names the folder. When the opener
    // throws, the text of the exception is shown instead. Either way there is one message for each
    // call.
    Opener->Succeed = false;
    Form->OpenDestination(Root + QStringLiteral("out"));
    ASSERT_EQ(Prompter->Texts.size(), 1);
    EXPECT_TRUE(Prompter->Texts.front().contains(QStringLiteral("out")));
    Opener->Throw = true;
    Form->OpenDestination(Root + QStringLiteral("in/a.xml"));
    ASSERT_EQ(Prompter->Texts.size(), 2);
    EXPECT_EQ(Prompter->Texts.back(), QStringLiteral("desktop service down"));
}

// --- Roads under cancel, errors and repeats

// Answers every modal window that shows, counting them; a road that should show none would
// otherwise wait for ever.
class TEveryModal : public QObject
{
public:
    // A repeating timer keeps firing inside the event loop of a modal dialog, so the action can
    // answer a dialog while the code that opened it still waits.
    explicit TEveryModal(std::function<void(QDialog *)> Action) : FAction(std::move(Action))
    {
        connect(&FTimer, &QTimer::timeout, this, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog == FLast)
                return;
            // Each dialog is answered once. It is remembered before the action runs, since the
            // action may let events in. FLast is a QPointer and turns null when the dialog is
            // deleted, so a new dialog at the same address still counts.
            FLast = dialog;
            ++Count;
            FAction(dialog);
        });
        FTimer.start(2);
    }
    int Count = 0;

private:
    std::function<void(QDialog *)> FAction;
    QPointer<QDialog> FLast;
    QTimer FTimer;
};

void cancelDialog(QDialog *D)
{
    if (auto *wizard = qobject_cast<TCustomWizard *>(D))
        wizard->bnCancel->click();
    else
        D->reject();
}

// The collection of each road cancelled by the user, failing, or finding nothing: the road ends
// (silently for a cancel), the window stays usable and no log is left in the log folder.
TEST_F(MainFormTest, CancelledFailingOrEmptyCollectionEndsTheRoadWithoutALog)
{
    writeScheme();
    // The folder d gives the collection something to walk through, down to a second level. The
    // folder "empty" has one file, but of a kind the supported filter leaves out, so a road
    // started there finds nothing.
    for (const char *name : {"in/d/x.xml", "in/d/e/y.xml", "empty/note.txt"})
        ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<r/>"));
    // Print is offered with a print window and a task for the PDF target.
    if (!ConverterManager().GetTask(xctPDF))
        ConverterManager().RegisterTaskForce({xctPDF}, TaskClassOf<TStandInTask>(QStringLiteral("TPDFTask")));
    QStringList printed;
    SetShowPrintFormHook(
        [&printed](TCustomProperties *Properties) { printed << Properties->List()->GetStringList(true); });
    // A unique_ptr used as a scope guard: the pointer is not null, so its deleter runs when the
    // test ends, even if an ASSERT leaves early, and takes the hook away before the captured list
    // is gone.
    const std::unique_ptr<void, void (*)(void *)> unhook(&printed,
                                                         [](void *) { SetShowPrintFormHook(nullptr); });
    TFakePrintersGuard printers{std::make_shared<TFakePrinters>(QStringList{QStringLiteral("P")}, 0)};
    open({Root + QStringLiteral("in")});
    setLogFolder(Root + QStringLiteral("logs"));
    ASSERT_NE(button(QStringLiteral("Print")), nullptr);
    enum TStep { stCancel, stThrow, stNothing };
    const struct
    {
        const char *Road;
        TStep Step;
        QString Message;
    } cases[] = {
        {"JSON", stCancel, QString()},
        {"Print", stCancel, QString()},
        {"JSON", stThrow, QStringLiteral("disk on fire")},
        {"Print", stThrow, QStringLiteral("disk on fire")},
        {"JSON", stNothing, QStringLiteral("No files selected")},
        {"Print", stNothing, QStringLiteral("Nothing to print")},
    };
    // Each row runs one road that ends before the wizard or the print window. A cancel gives no
    // message, an exception gives its own text, and an empty result gives a text that differs
    // between converting and printing.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Road) + " " + std::to_string(int(c.Step)));
        Prompter->Texts.clear();
        browse(Root + (c.Step == stNothing ? QStringLiteral("empty") : QStringLiteral("in")));
        if (c.Step != stNothing) {
            check({QStringLiteral("d")});
            // The filter is asked during the walk, so it is the place to fail in the middle of a
            // collection or to press the Cancel button of the walk's progress dialog.
            page()->Filter().OnCustomFilter = [this, step = c.Step](const QString &, bool &) {
                if (step == stThrow)
                    throw std::runtime_error("disk on fire");
                if (TEnumerateFilesProgressDialog *d = page()->EnumDialog())
                    d->CancelButton()->click();
            };
        }
        TEveryModal modal(cancelDialog);
        button(QString::fromLatin1(c.Road))->click();
        settle();
        EXPECT_EQ(modal.Count, 0);
        EXPECT_EQ(Prompter->Texts, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
        EXPECT_TRUE(Form->isEnabled());
        EXPECT_FALSE(Form->RoadRunning());
        EXPECT_TRUE(logs().isEmpty()) << logs().join(u' ').toStdString();
        EXPECT_TRUE(printed.isEmpty());
        // The tick on d is taken off, so the next row starts from a folder without ticks.
        if (c.Step != stNothing)
            page()->View()->SetChecked(row(QStringLiteral("d")), false);
    }
    EXPECT_TRUE(files(Root + QStringLiteral("in"), QStringLiteral("*.json")).isEmpty());

    // Without a printer nothing is collected at all.
    TFakePrintersGuard none{std::make_shared<TFakePrinters>(QStringList(), -1)};
    browse(Root + QStringLiteral("in"));
    check({QStringLiteral("d")});
    bool walked = false;
    // Set as soon as the walk asks about a file. It has to stay false, because the printers are
    // looked for before any folder is read.
    page()->Filter().OnCustomFilter = [&walked](const QString &, bool &) { walked = true; };
    Prompter->Texts.clear();
    button(QStringLiteral("Print"))->click();
    EXPECT_EQ(Prompter->Texts, QStringList{QStringLiteral("No printers found")});
    EXPECT_FALSE(walked);
    // The filter refers to a local variable and would outlive it in the page.
    page()->Filter().OnCustomFilter = nullptr;
}

// A writer that fails inside the batch in a way the batch does not expect: the error is shown,
// the program and the window go on.
class TThrowingConverter : public TCustomConverter
{
public:
    using TCustomConverter::TCustomConverter;
    // The exception leaves Execute and is caught outside the batch, by the road itself, which
    // shows its text and gives the window back.
    bool Execute() override { throw std::logic_error("report writer failed"); }
};

TEST_F(MainFormTest, AnErrorInsideTheBatchIsShownAndTheWindowStaysUsable)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    const TConverterFactory saved = ConverterClass();
    ConverterClass() = [](TCustomProperties *P) { return std::make_unique<TThrowingConverter>(P); };
    // Puts the real converter class back however the test ends. The fixture pointer only serves to
    // make the guard non-null, as a unique_ptr that holds null does not call its deleter. The
    // saved factory is declared earlier and therefore outlives the guard.
    const std::unique_ptr<void, std::function<void(void *)>> restore(
        this, [&saved](void *) { ConverterClass() = saved; });
    check({QStringLiteral("a.xml")});
    const auto driver = startWizard(Root + QStringLiteral("out/"));
    button(QStringLiteral("JSON"))->click();
    EXPECT_TRUE(driver->Ran);
    EXPECT_EQ(Prompter->Texts, QStringList{QStringLiteral("report writer failed")});
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Form->RoadRunning());
    // The next road runs as usual.
    ConverterClass() = saved;
    const auto again = startWizard(Root + QStringLiteral("out/"));
    button(QStringLiteral("JSON"))->click();
    EXPECT_TRUE(again->Ran);
    EXPECT_EQ(files(Root + QStringLiteral("out"), QStringLiteral("*.json")),
              QStringList{QStringLiteral("a.json")});
}

// A dropped folder is walked down to its sub-folders, each folder once even through a link that
// leads back up; a drop that yields no file says so and converts nothing else.
TEST_F(MainFormTest, DropWalksSubFoldersOnceAndAnEmptyDropSaysSo)
{
    writeScheme();
    for (const char *name : {"in/d/x.xml", "in/d/e/y.xml", "in/t/only.txt"})
        ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<r/>"));
    // The link in/d/e/up leads back to in/d. A walk that kept no record of the folders it had
    // entered would go round through d, e and up and list x.xml and y.xml again and again.
    ASSERT_TRUE(QFile::link(Root + QStringLiteral("in/d"), Root + QStringLiteral("in/d/e/up")));
    open({Root + QStringLiteral("in")});
    setLogFolder(Root + QStringLiteral("logs"));
    check({QStringLiteral("b.xml")}); // what the page would give: never taken by a drop

    QStringList listed;
    // Notes what the wizard was given and then cancels it, so no output file can appear in the
    // folders that the second drop uses.
    TEveryModal modal([&listed](QDialog *D) {
        if (auto *wizard = qobject_cast<TCustomWizard *>(D)) {
            TFileList *list = wizard->Properties()->List();
            for (int i = 0; i < list->Count(); ++i)
                listed << list->GetPath(i);
        }
        cancelDialog(D);
    });
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/a.xml")),
                  QUrl::fromLocalFile(Root + QStringLiteral("in/d"))});
    Form->DropTargetDrop(drop, nullptr);
    settle();
    EXPECT_EQ(modal.Count, 1);
    // Sorted because the order of the walk is not under test. Exactly three entries also means
    // that nothing came in twice through the link.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{Root + QStringLiteral("in/a.xml"), Root + QStringLiteral("in/d/e/y.xml"),
                                   Root + QStringLiteral("in/d/x.xml")}));

    // Both items exist, but neither holds a file that the supported filter takes. The ticked b.xml
    // must not step in for them, and the count of dialogs stays at 1.
    QMimeData nothing;
    nothing.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/note.txt")),
                     QUrl::fromLocalFile(Root + QStringLiteral("in/t"))});
    Form->DropTargetDrop(nothing, nullptr);
    settle();
    EXPECT_EQ(modal.Count, 1);
    EXPECT_EQ(Prompter->Texts, QStringList{QStringLiteral("No files selected")});
    EXPECT_TRUE(logs().isEmpty());
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_EQ(Form->DropFileList(), nullptr);
}

// While a drop's files are walked (the walk lets events run), a second drop and a converter click
// are refused: one road, one list, one wizard. Cancelling the walk ends the road silently.
TEST_F(MainFormTest, ADropWalkTakesTheRoadUntilItsEnd)
{
    writeScheme();
    for (const char *name : {"in/d/x.xml", "in/d/e/y.xml", "in/d/e/f/z.xml"})
        ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<r/>"));
    open({Root + QStringLiteral("in")});
    check({QStringLiteral("b.xml")});
    QAction *xml = nullptr;
    for (QAction *a : Form->miProcess->actions())
        if (a->text() == QLatin1String("XML"))
            xml = a;
    ASSERT_NE(xml, nullptr);

    int listed = -1;
    TEveryModal modal([&listed](QDialog *D) {
        if (auto *wizard = qobject_cast<TCustomWizard *>(D))
            listed = wizard->Properties()->List()->Count();
        cancelDialog(D);
    });
    QMimeData first, second;
    first.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/a.xml")),
                   QUrl::fromLocalFile(Root + QStringLiteral("in/d"))});
    second.setUrls({QUrl::fromLocalFile(Root + QStringLiteral("in/b.xml")),
                    QUrl::fromLocalFile(Root + QStringLiteral("in/c.xml"))});
    // Set from inside the walk. If the timer ran too early or too late it would stay false, and
    // the refusals below would prove nothing.
    bool ranDuringWalk = false;
    // The walk's first folder report runs the pending events: these come in the middle of it.
    QTimer::singleShot(0, Form.get(), [&] {
        ranDuringWalk = Form->RoadRunning();
        Form->DropTargetDrop(second, nullptr);
        xml->trigger();
        Form->DropTargetDrop(second, nullptr);
    });
    Form->DropTargetDrop(first, nullptr);
    settle();
    EXPECT_TRUE(ranDuringWalk);
    EXPECT_EQ(modal.Count, 1);
    // The files are a.xml from the drop itself and x.xml, y.xml and z.xml from the three levels
    // below d. Files of the refused second drop would raise the number to 5 or more, and the
    // page's tick alone would give 1.
    EXPECT_EQ(listed, 4);
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Form->RoadRunning());

    // Cancel pressed during the walk: nothing shown, nothing converted.
    QTimer::singleShot(0, Form.get(), [] {
        // The progress window of the walk is looked up among the top-level windows and pressed by
        // its button. The count of modal dialogs stays as it was, so no wizard follows the cancel.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<TEnumerateFilesProgressDialog *>(w))
                d->CancelButton()->click();
    });
    Prompter->Texts.clear();
    Form->DropTargetDrop(first, nullptr);
    settle();
    EXPECT_EQ(modal.Count, 1);
    EXPECT_TRUE(Prompter->Texts.isEmpty());
    EXPECT_TRUE(Form->isEnabled());
    EXPECT_FALSE(Form->RoadRunning());
}

// A folder deleted since the tree read it: "Go.." and the page's navigation say it is gone and
// the focus stays.
TEST_F(MainFormTest, AFolderDeletedSinceItWasListedIsReportedGone)
{
    writeScheme();
    QDir().mkpath(Root + QStringLiteral("in/sub"));
    open({Root + QStringLiteral("in")});
    // Going there and back makes the tree hold an entry for the folder before it is deleted, so
    // the entry is out of date when it is asked for again.
    browse(Root + QStringLiteral("in/sub"));
    browse(Root + QStringLiteral("in"));
    ASSERT_TRUE(QDir(Root + QStringLiteral("in/sub")).removeRecursively());
    EXPECT_FALSE(Form->ShellTree()->BrowseTo(Root + QStringLiteral("in/sub")));
    Form->edFolder->setText(Root + QStringLiteral("in/sub"));
    Form->edFolderAcceptText();
    Form->BrowseFolderChange(page(), Root + QStringLiteral("in/sub"));
    // Two messages, one for the address field and one for the page's request. The direct call of
    // BrowseTo before them only returned false and showed nothing.
    EXPECT_EQ(Prompter->Texts,
              QStringList(2, QStringLiteral("Folder \"%1\" not found").arg(Root + "in/sub")));
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
}

// "Go.." reaches a folder made after the tree listed its parent, without a refresh; the page
// lists it.
TEST_F(MainFormTest, GoReachesAFolderMadeAfterItsParentWasListed)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    // Expanding makes the tree read the children now, while "late" does not exist yet. Both levels
    // are then created behind its back.
    Form->ShellTree()->expand(Form->ShellTree()->currentIndex());
    settle();
    ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("in/late/deeper/d.xml"), "<d/>"));
    Form->edFolder->setText(Root + QStringLiteral("in/late/deeper"));
    Form->edFolderAcceptText();
    settle();
    EXPECT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in/late/deeper"));
    EXPECT_GE(row(QStringLiteral("d.xml")), 0);
}

// The tree lists no archives: a zip archive, or a folder inside one, asked for by "Go.." or by the
// page opens in the page while the tree stays, and a click on the tree's folder brings the page
// back; a plain file is still no folder.
TEST_F(MainFormTest, AnArchiveAskedForOpensInThePage)
{
    writeScheme();
    const QString zip = Root + QStringLiteral("in/pack.zip");
    ASSERT_TRUE(
        shellfixtures::makeZip(zip, {{"doc/", {}, shellfixtures::ZipEntry::Folder}, {"doc/x.xml", "<x/>"}}));
    open({Root + QStringLiteral("in")});
    // A trailing slash leads to the same item as the archive's plain path, and a path that goes on
    // below the archive leads to the folder inside it. The last row is a file that is no archive:
    // its empty item stands for the message, and the page goes on showing the folder.
    const struct
    {
        QString Path;
        TShellItem Folder; // empty: reported gone
        QString Listed;    // a name the page then shows
    } cases[] = {
        {zip, TShellItem::FromPath(zip), QStringLiteral("doc")},
        {zip + u'/', TShellItem::FromPath(zip), QStringLiteral("doc")},
        {zip + QStringLiteral("/doc"), TShellItem::InArchive(zip, QStringLiteral("doc")),
         QStringLiteral("x.xml")},
        {Root + QStringLiteral("in/a.xml"), TShellItem(), QStringLiteral("pack.zip")},
    };
    for (const auto &c : cases) {
        // The address field and the page's own request must behave alike, so each path goes
        // through both.
        for (const bool fromGo : {true, false}) {
            SCOPED_TRACE(c.Path.toStdString() + (fromGo ? " by Go.." : " by the page"));
            Prompter->Texts.clear();
            if (fromGo) {
                Form->edFolder->setText(c.Path);
                Form->edFolderAcceptText();
            } else {
                Form->BrowseFolderChange(page(), c.Path);
            }
            settle();
            EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
            if (c.Folder.IsEmpty()) {
                EXPECT_EQ(Prompter->Texts,
                          QStringList{QStringLiteral("Folder \"%1\" not found").arg(c.Path)});
                EXPECT_EQ(page()->CurrentPIDL(), TShellItem::FromPath(Root + QStringLiteral("in")));
            } else {
                EXPECT_TRUE(Prompter->Texts.isEmpty());
                EXPECT_EQ(page()->CurrentPIDL(), c.Folder);
            }
            EXPECT_GE(row(c.Listed), 0);
            // A click on the tree's folder brings the page back out of the archive.
            TShellTree *tree = Form->ShellTree();
            // The folder is still the tree's current entry, so setting it as current would change
            // nothing. A real mouse click on it is what brings the page back.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                              tree->visualRect(tree->currentIndex()).center());
            settle();
            EXPECT_EQ(page()->CurrentPIDL(), TShellItem::FromPath(Root + QStringLiteral("in")));
            EXPECT_GE(row(QStringLiteral("pack.zip")), 0);
        }
    }
}

// The whole road through the widgets: tick, click, wizard, progress, outputs.
TEST_F(MainFormTest, EndToEndJsonRoadThroughTheWidgets)
{
    // The argument is a file: the tree goes to its folder, and the page puts the focus on its row.
    open({Root + QStringLiteral("in/a.xml")});
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
    TFileViewTree *view = page()->View();
    EXPECT_EQ(view->FocusedRow(), row(QStringLiteral("a.xml")));
    for (const QString &name : {QStringLiteral("a.xml"), QStringLiteral("b.xml"), QStringLiteral("c.xml")})
        view->SetChecked(row(name), true);

    bool progressSeen = false;
    // The message arrives while the batch is running, the one moment when the progress window can
    // be seen; once the click returns it is too late to look.
    Bus.Subscribe(QStringLiteral("file.converted"), this,
                  [&progressSeen](IMessageBus *, const QString &, void *) {
                      for (QWidget *w : QApplication::topLevelWidgets())
                          if (qobject_cast<TCommonProgressDialog *>(w) && w->isVisible())
                              progressSeen = true;
                  });
    TModalDriver driver([](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        // The folder page comes first for several files; Start converts into the sources' folder.
        wizard->bnFinish->click();
    });
    QToolButton *json = button(QStringLiteral("JSON"));
    ASSERT_NE(json, nullptr);
    json->click();
    // The callback writes to a local variable, so it is taken off the bus before the test ends.
    Bus.Unsubscribe(static_cast<const void *>(this));
    EXPECT_TRUE(driver.Ran);
    EXPECT_TRUE(progressSeen);
    EXPECT_EQ(files(Root + QStringLiteral("in"), QStringLiteral("*.json")),
              (QStringList{QStringLiteral("a.json"), QStringLiteral("b.json"), QStringLiteral("c.json")}));
    // No log folder was set in this test, so the run leaves no numbered log where logs() looks.
    EXPECT_TRUE(logs().isEmpty());
    EXPECT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();
}

// --- Paused work and automation

TEST_F(MainFormTest, ContinuePausedWorkIsOfferedByTheSchemeAndEnabledByAResumeFile)
{
    // The scheme decides whether the entry shows, and both "true" and "True" count as yes. The
    // resume file decides whether a shown entry can be used. A file alone does not bring the entry
    // back when the scheme says no or says nothing.
    const struct
    {
        const char *Converters; // the scheme's converters element, opening tag
        bool Work, Visible, Enabled;
    } cases[] = {
        {R"(<converters wizard="Kovelta" can_pause="true">)", true, true, true},
        {R"(<converters wizard="Kovelta" can_pause="True">)", false, true, false},
        // A hidden action is disabled too.
        {R"(<converters wizard="Kovelta" can_pause="false">)", true, false, false},
        {R"(<converters wizard="Kovelta">)", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Converters);
        writeScheme();
        QByteArray text = testsupport::readAll(Root + QStringLiteral("XML/Kovelta.xml"));
        text.replace(R"(<converters wizard="Kovelta">)", c.Converters);
        ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("XML/Kovelta.xml"), text));
        startProject();
        // A file left by the row before would enable the entry. The name is asked for after the
        // project has started, as it may depend on it.
        QFile::remove(PausedWorkFileName());
        if (c.Work) {
            ASSERT_TRUE(testsupport::writeAll(PausedWorkFileName(), "<Work/>"));
        }
        open();
        EXPECT_EQ(Form->miContinueWork->isVisible(), c.Visible);
        EXPECT_EQ(Form->miContinueWork->isEnabled(), c.Enabled);
        EXPECT_EQ(Form->miContinueWork->text(), QStringLiteral("Continue paused work"));
        close();
        Project.reset();
    }
}

TEST_F(MainFormTest, ContinuePausedWorkConvertsTheRestWithoutTheWizard)
{
    writeScheme();
    QByteArray text = testsupport::readAll(Root + QStringLiteral("XML/Kovelta.xml"));
    text.replace(R"(<converters wizard="Kovelta">)", R"(<converters wizard="Kovelta" can_pause="true">)");
    ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("XML/Kovelta.xml"), text));
    startProject();
    // A JSON batch over three files, paused before the second.
    {
        // Builds the state that a paused run leaves behind, without running one: the same
        // properties and files that a batch would have, saved by a converter that is not executed.
        std::unique_ptr<QObject> obj(DefaultPropertiesClass()->newInstance());
        auto *paused = qobject_cast<TCustomProperties *>(obj.get());
        ASSERT_NE(paused, nullptr);
        paused->SetConvertTypeStr(QStringLiteral("JSON"));
        for (const char *name : {"in/a.xml", "in/b.xml", "in/c.xml"})
            paused->List()->Add(Root + QString::fromLatin1(name));
        paused->List()->FindBasePath();
        paused->SetDestination(Root + QStringLiteral("out/"));
        TCustomConverter converter(paused);
        // The index is that of the next file and counts from 0. With 1, a.xml is taken as done,
        // and b.xml and c.xml are left, which are the two outputs expected further down.
        ASSERT_TRUE(converter.SavePausedWork(1));
    }
    open({Root + QStringLiteral("in")});
    ASSERT_TRUE(Form->miContinueWork->isVisible());
    ASSERT_TRUE(Form->miContinueWork->isEnabled());
    QList<int> notified;
    Bus.Subscribe(QStringLiteral("frame.notify"), this,
                  [&notified](IMessageBus *, const QString &, Variant &Value) { notified << Value.toInt(); });
    // The run folder may hold logs of other origin, so the test compares the list before and after
    // and does not expect it to be empty.
    const QStringList logsBefore = files(RunFolderPath(), QStringLiteral("*.log"));
    {
        // No wizard, no log: a window that shows is closed at once and fails the test.
        TModalGuard guard(0);
        Form->miContinueWork->trigger();
        EXPECT_TRUE(guard.Closed.isEmpty());
    }
    Bus.Unsubscribe(static_cast<const void *>(this));
    // Listeners get one start and one stop for the whole run, although it went on without the
    // wizard.
    EXPECT_EQ(notified, (QList<int>{cnStartConvert, cnStopConvert}));
    EXPECT_EQ(files(Root + QStringLiteral("out"), QStringLiteral("*.json")),
              (QStringList{QStringLiteral("b.json"), QStringLiteral("c.json")}));
    EXPECT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();
    // The run's log is gone; the resume file and the entry stay.
    EXPECT_EQ(files(RunFolderPath(), QStringLiteral("*.log")), logsBefore);
    EXPECT_TRUE(QFile::exists(PausedWorkFileName()));
    EXPECT_TRUE(Form->miContinueWork->isEnabled());
    EXPECT_TRUE(Form->isEnabled());

    // Work without files left: the message, and nothing runs.
    ASSERT_TRUE(testsupport::writeAll(
        PausedWorkFileName(), "<Work><Properties destination=\"/nowhere/\"/><Files BasePath=\"/\"/></Work>"));
    // Emptied so that the second attempt is judged alone: a resume file without files must end
    // before the start is announced.
    notified.clear();
    Form->miContinueWork->trigger();
    EXPECT_EQ(Prompter->Texts, QStringList{QStringLiteral("Can not continue paused work")});
    EXPECT_TRUE(notified.isEmpty());
}

// The scheme's wizard with the automation page in front of its own pages.
void writeAutomationScheme(const QString &Root)
{
    QByteArray text(kScheme);
    text.replace("%LAYOUT%", R"(<browse name="ListBrowse"/>)");
    // The page goes in right behind the opening tag and so becomes the first one, on which the
    // wizard opens. automationWizard relies on that when it takes the current page for the
    // automation page.
    text.replace("<wizard>", R"(<wizard><page class="AutomateFolder" caption="Automation"/>)");
    ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("XML/Kovelta.xml"), text));
}

// Fills the automation page the wizard opens on and presses Start.
std::unique_ptr<TModalDriver> automationWizard(const QString &Project, const QString &Watch)
{
    return std::make_unique<TModalDriver>([Project, Watch](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        auto *page = qobject_cast<TAutomateFolderWizardFrame *>(wizard->CurrentFrame());
        ASSERT_NE(page, nullptr);
        // Typed into the controls and not set in the properties, so the page itself has to carry
        // the values over when Finish is pressed.
        page->edProject->setText(Project);
        page->edFolder->setText(Watch);
        wizard->bnFinish->click();
    });
}

// The project's command line for the converter, as the folder-watching program runs it.
QString projectParams(const QString &File)
{
    // Follows the project down to the options of its "runapp" action. A file that cannot be
    // loaded, an action that is not there or one without options gives an empty text, so the
    // caller's comparison fails with a readable message. The tree is freed on return, while the
    // text is returned by value.
    std::unique_ptr<TxmlNode> project = LoadXMLFile(File);
    TxmlNode *action =
        project ? project->FindNodeByAttrRecursive(QByteArrayLiteral("action"), QByteArrayLiteral("type"),
                                                   QStringLiteral("runapp"))
                : nullptr;
    TxmlNode *options = action ? action->FindNode(QByteArrayLiteral("options")) : nullptr;
    return options ? options->Values(QByteArrayLiteral("params")) : QString();
}

TEST_F(MainFormTest, AutomateButtonWritesAProjectForTheTreeFolder)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    EXPECT_EQ(button(QStringLiteral("Automate")), nullptr); // no "Automate.xml"
    close();
    Project.reset();

    // The file holds a wizard element of its own with the automation page. The button depends on
    // its being there, and the project is dropped above so that the next start notices it.
    ASSERT_TRUE(
        testsupport::writeAll(Root + QStringLiteral("XML/Automate.xml"),
                              R"(<wizard><page class="AutomateFolder" caption="Automation"/></wizard>)"));
    open({Root + QStringLiteral("in")});
    QToolButton *automate = button(QStringLiteral("Automate"));
    ASSERT_NE(automate, nullptr);
    EXPECT_EQ(Form->miAutomate->objectName(), QStringLiteral("miAutomate"));
    const QString target = Root + QStringLiteral("auto/watch.opj");

    // Cancelled: nothing written, nothing shown.
    QStringList pages;
    {
        TModalDriver driver([&pages](QDialog *D) {
            auto *wizard = qobject_cast<TCustomWizard *>(D);
            ASSERT_NE(wizard, nullptr);
            // Collects the page captions before cancelling, because the box goes away with the
            // wizard.
            for (int i = 0; i < wizard->PageBox()->Count(); ++i)
                pages << wizard->PageBox()->Caption(i);
            wizard->bnCancel->click();
        });
        automate->click();
    }
    // The automation pages first, then the scheme's own.
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_EQ(pages.front(), QStringLiteral("Automation"));
    EXPECT_TRUE(pages.contains(QStringLiteral("Start conversion")));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(Prompter->Texts.isEmpty());

    const auto driver = automationWizard(target, Root + QStringLiteral("watch/"));
    automate->click();
    EXPECT_TRUE(driver->Ran);
    EXPECT_EQ(Prompter->Texts,
              QStringList{QStringLiteral("Use SorvalenTray.exe <automation project> to automate operation")});
    ASSERT_TRUE(QFile::exists(target));
    // The command line begins with the placeholder for the file and then the tree's folder, each
    // in quotes and with a blank between them. The options that follow are not compared.
    EXPECT_TRUE(projectParams(target).startsWith(QStringLiteral("\"[filename]\" \"") + Root +
                                                 QStringLiteral("in/\"")))
        << projectParams(target).toStdString();
    EXPECT_TRUE(Form->isEnabled());
}

TEST_F(MainFormTest, AWizardWithAnAutomationProjectWritesItInsteadOfConverting)
{
    writeAutomationScheme(Root);
    // A quotation mark is allowed in folder names on Unix-like systems, which is what the last
    // check of this test needs.
    const QString quoted = Root + QStringLiteral("a\"b");
    ASSERT_TRUE(QDir().mkpath(quoted));
    open({Root + QStringLiteral("in")});
    check({QStringLiteral("a.xml"), QStringLiteral("b.xml")});
    const QString target = Root + QStringLiteral("auto/watch.opj");
    QList<int> notified;
    Bus.Subscribe(QStringLiteral("frame.notify"), this,
                  [&notified](IMessageBus *, const QString &, Variant &Value) { notified << Value.toInt(); });
    // An empty timer list after the road shows that the refresh check, which other roads set when
    // they end, was not reached.
    Timers.Entries.clear();
    const auto driver = automationWizard(target, Root + QStringLiteral("watch/"));
    button(QStringLiteral("JSON"))->click();
    Bus.Unsubscribe(static_cast<const void *>(this));
    EXPECT_TRUE(driver->Ran);
    ASSERT_TRUE(QFile::exists(target));
    const QString params = projectParams(target);
    EXPECT_TRUE(params.startsWith(QStringLiteral("\"[filename]\" \"") + Root + QStringLiteral("in/\" ")))
        << params.toStdString();
    // No conversion, no log, no ConversionDone (its tree refresh check), no message.
    EXPECT_TRUE(files(Root + QStringLiteral("in"), QStringLiteral("*.json")).isEmpty());
    EXPECT_TRUE(logs().isEmpty());
    EXPECT_TRUE(Timers.Entries.empty());
    // Start and stop are announced here too, although the road wrote a project and converted
    // nothing.
    EXPECT_EQ(notified, (QList<int>{cnStartConvert, cnStopConvert}));
    EXPECT_TRUE(Prompter->Texts.isEmpty()) << Prompter->Texts.join(u'|').toStdString();

    // The window's command line names the tree's folder; a '"' in it cannot be quoted.
    std::unique_ptr<QObject> obj(DefaultPropertiesClass()->newInstance());
    auto *props = qobject_cast<TCustomProperties *>(obj.get());
    QString line;
    Form->GetAutomationCommandLine(props, line);
    EXPECT_TRUE(line.startsWith(u'"' + Root + QStringLiteral("in/\" "))) << line.toStdString();
    browse(quoted);
    // The folder is put between quotes, so a quotation mark in its name would end the argument too
    // early. The call refuses such a folder and does not return a broken line.
    EXPECT_THROW(Form->GetAutomationCommandLine(props, line), std::invalid_argument);
}

// --- Tree, font and settings

TEST_F(MainFormTest, CtrlWheelAndZoomBarSetTheFontSize)
{
    open();
    Bus.Publish(QStringLiteral("gui.font.size"), Variant(24));
    EXPECT_EQ(Form->TreeFontSize(), 24);
    // A delta of 120 is one notch of the wheel. 24 is the largest size the wheel reaches, so a
    // notch up leaves it there, and the notch down below gives 23.
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(Form->ShellTree()->viewport(), &up);
    EXPECT_EQ(Form->TreeFontSize(), 24);
    QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Form->ShellTree()->viewport(), &down);
    EXPECT_EQ(Form->TreeFontSize(), 23);

    // The bar's position is relative to the font at creation.
    Form->barZoom->setValue(70);
    // The expected size is worked out from the size at creation. The 23 left by the wheel plays no
    // part, so 70 and 150 percent give the same sizes whatever was set before.
    EXPECT_EQ(Form->TreeFontSize(), ZoomFontSize(Form->InitFontSize(), 70));
    EXPECT_EQ(Form->barZoom->toolTip(), QStringLiteral("70%"));
    Form->barZoom->setValue(150);
    EXPECT_EQ(Form->TreeFontSize(), ZoomFontSize(Form->InitFontSize(), 150));
    EXPECT_EQ(Form->barZoom->toolTip(), QStringLiteral("150%"));
}

// Ctrl+wheel over the preview zooms the preview's text; elsewhere it stays the window's zoom.
TEST_F(MainFormTest, CtrlWheelOverThePreviewZoomsThePreview)
{
    writeScheme();
    open();
    auto *pane = qobject_cast<TXMLInfoFrame *>(Form->InfoFrame());
    ASSERT_NE(pane, nullptr);
    const int tree = Form->TreeFontSize();
    // Both sizes are noted, since each turn of the wheel has to change one of them and leave the
    // other alone.
    const int view = pane->Settings().ViewFont;
    QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(pane->View->viewport(), &up);
    EXPECT_EQ(pane->Settings().ViewFont, view + 1);
    EXPECT_EQ(Form->TreeFontSize(), tree);
    QApplication::sendEvent(Form->ShellTree()->viewport(), &up);
    EXPECT_EQ(Form->TreeFontSize(), tree + 1);
    EXPECT_EQ(pane->Settings().ViewFont, view + 1);
}

// A first start gives the preview a third of the panel it shares with the list, whatever the
// pane's own size hint; the user's size, once stored, wins over it.
TEST_F(MainFormTest, FirstStartGivesThePreviewAThird)
{
    writeScheme();
    startProject();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\MainForm"), true));
    // The second point holds width and height, not a corner, so the window becomes 1600 wide. Read
    // as a usual QRect, the same points would give 1591.
    ini->WriteRect(QStringLiteral("Rect"), QRect(QPoint(10, 10), QPoint(1600, 900)));
    ini->WriteBool(QStringLiteral("Maximize"), false);
    open();
    ASSERT_EQ(Form->width(), 1600);
    // The tolerance covers the splitter handle and the rounding of the division.
    EXPECT_NEAR(Form->pnInfo->width(), Form->pnMain->width() / 3, Form->pnMain->handleWidth() + 2);
}

TEST_F(MainFormTest, CloseAndReopenRestoresTheDesktop)
{
    writeScheme();
    open({Root + QStringLiteral("in")});
    Form->showNormal();
    Form->setGeometry(40, 50, 1100, 700);
    settle();
    // Gives the tree 300 pixels, unlike the width of a first start, so that a restored value
    // cannot be mistaken for the default. The width is read back because the splitter may adjust
    // it.
    Form->Splitter->setSizes({300, Form->Splitter->width() - 300});
    const int treeWidth = Form->pnTree->width();
    Bus.Publish(QStringLiteral("gui.font.size"), Variant(13));
    const int infoWidth = Form->pnMain->width() / 3;
    Form->pnMain->setSizes({Form->pnMain->width() - infoWidth, infoWidth});
    const int savedInfo = Form->pnInfo->width();
    // The folder differs from the one given as the argument, so finding it in the next run shows
    // that the last folder visited was stored.
    browse(Root + QStringLiteral("out"));
    close();
    Project.reset();

    // The folder comes from the settings when no argument is given.
    open();
    EXPECT_FALSE(Form->isMaximized());
    EXPECT_EQ(Form->size(), QSize(1100, 700));
    EXPECT_EQ(Form->pnTree->width(), treeWidth);
    EXPECT_EQ(Form->TreeFontSize(), 13);
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("out"));
    EXPECT_NEAR(Form->pnInfo->width(), savedInfo, 2);
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), false));
    // The first close also turned the interview off. The default passed here is true, so false can
    // only come from the file.
    EXPECT_FALSE(ini->ReadBool(QStringLiteral("ShowInterview"), true));
}

// The size a close stores is the one the tree and the list showed: the next starts show the list
// in the first start's font, with its columns as they were left.
TEST_F(MainFormTest, RestartsShowTheListInTheFirstStartsFont)
{
    writeScheme();
    // Gathers the font sizes of the list, its header and the tree together with all column widths,
    // so that one comparison covers them and prints them together when it fails.
    const auto look = [this] {
        TFileViewTree *v = page()->View();
        QList<int> widths;
        for (int c = 0; c < v->ColumnCount(); ++c)
            widths << v->columnWidth(c);
        return std::make_tuple(v->font().pointSize(), v->header()->font().pointSize(), Form->TreeFontSize(),
                               widths);
    };
    open({Root + QStringLiteral("in")});
    const auto first = look();
    EXPECT_EQ(std::get<0>(first), std::get<2>(first)) << "the tree and the list start at one size";
    // Two restarts, because an error in storing the size could add up: a size that is changed on
    // its way to the file and back would drift further each time.
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        close();
        Project.reset();
        open({Root + QStringLiteral("in")});
        EXPECT_EQ(look(), first);
    }
}

TEST_F(MainFormTest, FirstRunPlacesTheWindowAndVanishedFolderFocusesTheFirstRoot)
{
    startProject();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    // The stored folder does not exist, so the tree has to fall back to some other entry and must
    // not end up without a focus.
    ini->WriteString(QStringLiteral("Path"), Root + QStringLiteral("gone"));
    ini->WriteInteger(QStringLiteral("FontSize"), 40); // out of range: ignored
    open();
    EXPECT_TRUE(Form->isMaximized() || Form->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_FALSE(Form->ShellTree()->FocusedPath().isEmpty());
    EXPECT_NE(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("gone"));
    EXPECT_NE(Form->TreeFontSize(), 40);
}

TEST_F(MainFormTest, InfoPaneSizeIsBoundedByTheMainPanel)
{
    startProject();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\MainForm"), true));
    ini->WriteRect(QStringLiteral("Rect"),
                   QRect(QPoint(10, 10), QPoint(1000, 700))); // left, top, width, height
    ini->WriteBool(QStringLiteral("Maximize"), false);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    ini->WriteString(QStringLiteral("Info"), QStringLiteral("0,0")); // below a tenth: half the panel
    open();
    ASSERT_EQ(Form->width(), 1000);
    EXPECT_NEAR(Form->pnInfo->width(), Form->pnMain->width() / 2, Form->pnMain->handleWidth() + 1);
    close();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    // 5000 is wider than the main panel and gives half of it, as a size that is too small does.
    // The size is wrong in either direction, and the answer is the same.
    ini->WriteString(QStringLiteral("Info"), QStringLiteral("5000,1"));
    open();
    EXPECT_NEAR(Form->pnInfo->width(), Form->pnMain->width() / 2, Form->pnMain->handleWidth() + 1);
    close();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), true));
    // A single number without a comma is accepted too, and 300 lies within the bounds, so it is
    // used exactly.
    ini->WriteString(QStringLiteral("Info"), QStringLiteral("300"));
    open();
    EXPECT_EQ(Form->pnInfo->width(), 300);
}

TEST_F(MainFormTest, AnUnreadableSettingsFileIsNotOverwritten)
{
    const QString desktop = Root + QStringLiteral("config/Brevandi/ZembraKovelta/desktop.xml");
    ASSERT_TRUE(testsupport::writeAll(desktop, "\x01\x02 not settings <<<"));
    open({Root + QStringLiteral("in")});
    close();
    // The window opened and closed as usual, yet the file has to be the same byte for byte:
    // settings that could not be read must not be replaced by defaults.
    EXPECT_EQ(testsupport::readAll(desktop), QByteArray("\x01\x02 not settings <<<"));
}

TEST_F(MainFormTest, LongPathIsStoredCutOnACharacterBoundary)
{
    // Folders of two-byte letters, deeper than 1,024 bytes in all.
    QString path = Root.chopped(1);
    // Each round adds a slash and 100 letters of two bytes, 201 bytes in all, until the path has
    // at least 1100. A single folder name stays at 200 bytes, within the 255 that common file
    // systems allow.
    while (path.toUtf8().size() < 1100)
        path += u'/' + QString(100, QChar(0x00E4));
    ASSERT_TRUE(QDir().mkpath(path));
    open({path});
    ASSERT_EQ(Form->ShellTree()->FocusedPath(), path);
    close();
    IXMLIniPtr ini = Project->DesktopIni();
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop"), false));
    // The settings hold the UTF-8 bytes of the path as Windows-1252 text, so encoding the value in
    // that code page gives the bytes back.
    const QByteArray stored = EncodeCp1252(ini->ReadString(QStringLiteral("Path"), QString()));
    EXPECT_LE(stored.size(), 1024);
    // The cut may lose the few bytes of one unfinished character and no more, so the length stays
    // just below the limit of 1024.
    EXPECT_GT(stored.size(), 1020);
    EXPECT_TRUE(path.toUtf8().startsWith(stored));
    // Half a character would decode to the replacement character and encode to other bytes, so the
    // way there and back shows a wrong cut.
    EXPECT_TRUE(QString::fromUtf8(stored).toUtf8() == stored); // no split character
}

// --- Favourites and the start window

TEST_F(MainFormTest, FavouritesBrowseTheTreeByExactPathAndLastAcrossRuns)
{
    const QString desktop = Root + QStringLiteral("config/Brevandi/ZembraKovelta/desktop.xml");
    open({Root + QStringLiteral("in")});
    TFavoriteBar *fav = Form->Favorites();
    fav->miAddFavorite->trigger();
    browse(Root + QStringLiteral("out"));
    fav->miAddFavorite->trigger();
    ASSERT_EQ(fav->Items().size(), 2u);
    EXPECT_EQ(fav->Items()[0]->Caption, QStringLiteral("in"));
    EXPECT_EQ(fav->Items()[0]->toolTip(), Root + QStringLiteral("in"));
    // On disk before the window closes.
    IXMLIniPtr disk = TXMLIni::Create(desktop);
    ASSERT_TRUE(disk->OpenKey(QStringLiteral("Favorites"), false));
    EXPECT_EQ(NativeNode(disk->GetKeyNode())->Count(), 2);

    fav->Items()[0]->trigger();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
    // A favourite whose folder went leaves the tree where it was.
    ASSERT_TRUE(QDir(Root + QStringLiteral("out")).removeRecursively());
    fav->Items()[1]->trigger();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
    close();
    Project.reset();

    // Next run: the stored favourites, and one whose path differs only in case reaches nothing.
    startProject();
    IXMLIniPtr ini = Project->DesktopIni();
    // The index counts from 0, so 2 adds a third entry behind the two stored ones. Its path
    // differs from the real folder in case alone.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Favorites\\favorite"), true, 2));
    ini->WriteString(QStringLiteral("caption"), QStringLiteral("IN"));
    ini->WriteString(QStringLiteral("path"), Root + QStringLiteral("IN"));
    open({Root + QStringLiteral("in/a.xml")});
    fav = Form->Favorites();
    ASSERT_EQ(fav->Items().size(), 3u);
    EXPECT_EQ(fav->Items()[2]->shortcut(), QKeySequence(QStringLiteral("Alt+3")));
    // The tree is moved away first. Were it still on "in", a favourite that wrongly matched
    // without regard to case would go unnoticed.
    browse(Root);
    fav->Items()[2]->trigger();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root.chopped(1));
    fav->Items()[0]->trigger();
    EXPECT_EQ(Form->ShellTree()->FocusedPath(), Root + QStringLiteral("in"));
    EXPECT_TRUE(Prompter->Texts.isEmpty());
}

class TTestStartForm : public TCustomStartForm
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTestStartForm(QWidget *Parent = nullptr) : TCustomStartForm(Parent) {}
};

TEST_F(MainFormTest, StartWindowShowsUntilTurnedOff)
{
    RegisterNamedClass(&TTestStartForm::staticMetaObject, QStringLiteral("TestStart"));
    writeScheme(QStringLiteral(R"(<browse name="ListBrowse"/><start name="TestStart"/>)"));
    const QString desktop = Root + QStringLiteral("config/Brevandi/ZembraKovelta/desktop.xml");
    auto startForm = [this] { return QPointer<TCustomStartForm>(Form->findChild<TCustomStartForm *>()); };
    // deleteLater waits for an event loop that is not running here, so the deferred deletions are
    // sent by hand. The QPointer is null afterwards if the start window really went.
    auto freed = [](const QPointer<TCustomStartForm> &F) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return F.isNull();
    };

    open({Root + QStringLiteral("in")});
    QPointer<TCustomStartForm> start = startForm();
    ASSERT_FALSE(start.isNull());
    EXPECT_TRUE(start->isVisible());
    EXPECT_TRUE(start->isWindow());
    // The start window does not block the main one, so it needs no driver: the test can send keys
    // and clicks to it directly.
    EXPECT_FALSE(start->isModal());
    QTest::keyClick(start, Qt::Key_A);
    EXPECT_TRUE(freed(start));
    close();
    Project.reset();

    // A key changed nothing: it shows again, until "Don't show next time".
    open({Root + QStringLiteral("in")});
    start = startForm();
    ASSERT_FALSE(start.isNull());
    QTest::mouseClick(start->lblDontShow, Qt::LeftButton);
    EXPECT_TRUE(freed(start));
    IXMLIniPtr disk = TXMLIni::Create(desktop);
    ASSERT_TRUE(disk->OpenKey(QStringLiteral("start"), false));
    // Read from the file while the window is still open: the choice is stored at the click and
    // does not wait for the close. The default of true makes a missing value fail the check.
    EXPECT_FALSE(disk->ReadBool(QStringLiteral("show"), true));
    close();
    Project.reset();

    open({Root + QStringLiteral("in")});
    EXPECT_TRUE(startForm().isNull());
}

// KOVELTA_MAINFORM_PNG=<file> writes a picture of the window on a small folder, a file previewed.
TEST_F(MainFormTest, PictureOnRequest)
{
    const QString target = qEnvironmentVariable("KOVELTA_MAINFORM_PNG");
    if (target.isEmpty())
        GTEST_SKIP() << "set KOVELTA_MAINFORM_PNG to write the picture";
    // The file lies in a folder of its own, so the picture shows a short list and a readable
    // preview.
    ASSERT_TRUE(testsupport::writeAll(
        Root + QStringLiteral("in/sub/f.xml"),
        "<?xml version=\"1.0\"?>\n<catalog><book id=\"1\"><title>Trees</title>"
        "<price>12.50</price></book><book id=\"2\"><title>Rivers</title></book></catalog>"));
    open({Root + QStringLiteral("in/sub/f.xml")});
    Form->showNormal();
    Form->resize(1100, 650);
    Timers.RunUntil(Timers.Now + 1000); // the focused file reaches the preview
    settle();
    ASSERT_NE(Form->InfoFrame(), nullptr);
    EXPECT_EQ(Form->InfoFrame()->FileName(), Root + QStringLiteral("in/sub/f.xml"));
    EXPECT_TRUE(Form->grab().save(target));
}

TEST(MainFormUtf8, CutKeepsWholeCharacters)
{
    const QByteArray text = QStringLiteral("ab\u00E4\u20AC").toUtf8(); // 1 + 1 + 2 + 3 bytes
    // The text has 7 bytes. At 6 the last character would lose its third byte, so all of it goes
    // and 4 bytes stay. At 3 the cut falls inside the two-byte letter, which leaves "ab".
    EXPECT_EQ(TSubMainForm::CutUtf8(text, 7), text);
    EXPECT_EQ(TSubMainForm::CutUtf8(text, 6), QByteArray("ab\xC3\xA4"));
    EXPECT_EQ(TSubMainForm::CutUtf8(text, 3), QByteArray("ab"));
}

} // namespace

#include "MainFormTest.moc"
