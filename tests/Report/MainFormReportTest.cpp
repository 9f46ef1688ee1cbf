// The main window's "Report" entry: the report road over the folder selected in the tree, and a
// drop on the entry, which converts with the scheme's first target. And the window as the program
// starts it, on the scheme shipped beside it.
#include "Converter/Core/Window/MainForm.h"

#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/WizardPages.h"
#include "Converter/Core/Formats/frWizardAutomateFolder.h"
#include "Converter/Core/Formats/frWizardCombineNamePart.h"
#include "Converter/Core/Formats/frWizardComplexCombine.h"
#include "Converter/Core/Formats/frWizardConvertType.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Formats/frWizardFolderCombine.h"
#include "Converter/Core/Formats/frWizardFooter.h"
#include "Converter/Core/Formats/frWizardFooterImage.h"
#include "Converter/Core/Formats/frWizardHeader.h"
#include "Converter/Core/Formats/frWizardHeaderImage.h"
#include "Converter/Core/Formats/frWizardTIFF.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/cmTask.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "Converter/XML/dmXML.h"
#include "Converter/XML/frXMLInfo.h"
#include "ModalDriver.h"
#include "Platform/DesktopOpener.h"
#include "Print/PrintForm.h"
#include "Report/Output/CSVOutput.h"
#include "Report/Output/ExcelOutput.h"
#include "Report/Output/PDFOutput.h"
#include "Report/ReportLayout.h"
#include "Report/ReportTask.h"
#include "Report/UniFileStore.h"
#include "Report/frWizardReportColumns.h"
#include "Report/frWizardReportType.h"
#include "Report/pmDataFormat.h"
#include "Report/pmReportProp.h"
#include "ReportTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>

namespace {

// Takes the place of the desktop: it reports success without starting a program and keeps the
// local path of each file it was asked to open, which is how a test learns where the report was
// written.
class TOpenerStub : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &Url) override
    {
        Opened << Url.toLocalFile();
        return true;
    }
    bool OpenInBrowser(const QUrl &) override { return true; }
    QStringList Opened;
};

// Overrides nothing and only takes over the base's constructors. It gives the window a monitor
// that the test owns.
class TStillVolumes : public IVolumeMonitor
{
public:
    using IVolumeMonitor::IVolumeMonitor;
};

// Each test gets a scheme project, two XML files and a shown main window on their folder.
// Registration, the opener and the files come before the window is made, since the window is built
// on them.
class MainFormReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerXMLConvProp();
        // The registry is reached through a free function and outlives a test, so JSON may be
        // there already from an earlier one. Without the check it would be registered a second
        // time.
        if (!ConverterManager().GetTask(xctJSON))
            registerXMLTaskJSON();
        registerListBrowse();
        registerWizardFolder();
        registerWizardFinish();
        registerPMReportProp();
        registerWizardReportType();
        registerWizardReportColumns();
        registerReportTask();
        registerCSVOutput();
        SetDesktopOpener(opener);
        // The closing slash belongs to the value: file names are appended to it directly, and
        // FocusedPath, which has no slash, needs one added before the two compare equal.
        docs = project.Folder() + QStringLiteral("docs/");
        for (const char *name : {"a.xml", "b.xml"})
            ASSERT_TRUE(testsupport::writeAll(docs + QString::fromLatin1(name), "<r/>"));
        // The wizard gets one page, so the page the driver finds on opening is already the report
        // type page.
        ASSERT_TRUE(testsupport::writeAll(project.Folder() + QStringLiteral("XML/Report.xml"),
                                          "<wizard caption=\"Report\"><page class=\"ReportType\" "
                                          "caption=\"Report format\"/></wizard>"));
        // A log dialog after a conversion is not what the drivers below expect: they cast the
        // dialog they get to TCustomWizard.
        project.Project->GlobalOptions()->SetShowLogDialog(false);
        form = std::make_unique<TViewerMainForm>(QStringList{docs});
        // The monitor goes in before FormCreate, so the window has it from the start.
        form->SetVolumeMonitor(&volumes);
        form->FormCreate();
        form->show();
        // Five rounds let the events that show() and FormCreate leave in the queue run, because
        // the tests read the tree's selection at once.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window goes first, while the opener, the volumes and the project it uses are still
        // there.
        form.reset();
        SetDesktopOpener(nullptr);
    }
    // Finds a button by its exact caption; null when the toolbar has none, so callers check before
    // they click.
    QToolButton *button(const QString &Caption) const
    {
        for (QToolButton *b : form->tbConvert->findChildren<QToolButton *>())
            if (b->text() == Caption)
                return b;
        return nullptr;
    }

    // Members are destroyed from the bottom up. The window stands below the project and the
    // volumes and so cannot outlive them, even when TearDown has not released it.
    TModalGuard modalGuard;
    reporttest::TReportProject project;
    std::shared_ptr<TOpenerStub> opener = std::make_shared<TOpenerStub>();
    TStillVolumes volumes;
    std::unique_ptr<TViewerMainForm> form;
    QString docs;
};

TEST_F(MainFormReportTest, ReportListsTheTreeFolderAsCSV)
{
    ASSERT_EQ(form->ShellTree()->FocusedPath() + u'/', docs);
    QToolButton *report = button(QStringLiteral("Report"));
    ASSERT_NE(report, nullptr);
    QString source;
    // The driver has to exist before the click: the wizard is answered while click() is still
    // running, and Ran is read straight after. The path is copied out and compared later, outside
    // the dialog.
    TModalDriver driver([&source](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        // The folder is the list's base path: its own entry has an empty name.
        source = wizard->Properties()->List()->GetPath(0);
        auto *page = qobject_cast<TWizardReportTypeFrame *>(wizard->CurrentFrame());
        ASSERT_NE(page, nullptr);
        page->FFormats->button(2)->click(); // CSV; the PDF report's output is not registered here
        wizard->bnFinish->click();
    });
    report->click();
    EXPECT_TRUE(driver.Ran);
    EXPECT_EQ(source, docs);
    // Exactly one file must have been opened. If none was, the messages the prompter collected
    // tell why, so they are printed with the failure.
    ASSERT_EQ(opener->Opened.size(), 1) << project.Prompter->Messages.join(u'|').toStdString();
    const QString csv = opener->Opened.front();
    EXPECT_TRUE(csv.endsWith(QStringLiteral(".csv"))) << csv.toStdString();
    const QByteArray text = testsupport::readAll(csv);
    EXPECT_TRUE(text.contains("a.xml") && text.contains("b.xml")) << text.toStdString();
}

TEST_F(MainFormReportTest, ADropOnReportConvertsWithTheFirstTarget)
{
    QToolButton *report = button(QStringLiteral("Report"));
    ASSERT_NE(report, nullptr);
    QMimeData data;
    // The events below hold a pointer to this data and do not own it, so it has to live until both
    // have been sent.
    data.setUrls({QUrl::fromLocalFile(docs + QStringLiteral("a.xml")), QUrl::fromLocalFile(docs + QStringLiteral("b.xml"))});
    // Looks at the wizard before answering it: the target has to be JSON and the list has to hold
    // the two dropped files.
    TModalDriver driver([this](QDialog *D) {
        auto *wizard = qobject_cast<TCustomWizard *>(D);
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->Properties()->GetConvertTypeCmd().toUpper(), QStringLiteral("JSON"));
        EXPECT_EQ(wizard->Properties()->List()->Count(), 2);
        // The destination is the source folder, so the results land beside a.xml and b.xml. The
        // order is destination, then the current page's Load, then Finish, so that the page is
        // loaded with the new destination in place.
        wizard->Properties()->SetDestination(docs);
        if (TCommonWizardFrame *page = wizard->CurrentFrame())
            page->Load();
        wizard->bnFinish->click();
    });
    // As a real drag: the drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the button has handled the event, so the acceptance can be read on
    // the next line. A refused entry ends the test here.
    QCoreApplication::sendEvent(report, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(report, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // Leaves room for work the drop has queued, so Ran and the files are checked only after these
    // rounds.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(driver.Ran);
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("a.json")));
    EXPECT_TRUE(QFileInfo::exists(docs + QStringLiteral("b.json")));
}

// The units main registers, in its order, once per process; left out are the dialogs' GUI handlers
// (the tests answer through their own prompter) and the older HTML converter's tasks, which the
// start does not reach.
void registerProgramUnits()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    registerProject();
    registerConvertProgress();
    registerConverter();
    registerXMLCmd();
    registerStartupCheck();
    registerXMLConvProp();
    // The report tests of this program register these two too.
    if (!ConverterManager().GetTask(xctXML))
        registerXMLTaskXML();
    if (!ConverterManager().GetTask(xctJSON))
        registerXMLTaskJSON();
    registerXMLInfo();
    registerXMLProjectData();
    registerKoveltaProjectData();
    registerXMLTaskPDFHighlight();
    registerXMLTaskHTMLHighlight();
    registerXMLTaskRTF();
    registerHclHTMPDFTask();
    registerPDFCombine();
    registerWizardPages();
    registerWizardTIFF();
    registerWizardHeader();
    registerWizardFooter();
    registerWizardHeaderImage();
    registerWizardFooterImage();
    registerWizardAutomateFolder();
    registerWizardConvertType();
    registerWizardFolderCombine();
    registerWizardComplexCombine();
    registerWizardCombineNamePart();
    registerListBrowse();
    registerUniFileStore();
    registerReportLayout();
    registerPMReportProp();
    registerWizardReportType();
    registerWizardReportColumns();
    registerReportTask();
    registerCSVOutput();
    registerExcelOutput();
    registerPDFOutput();
    registerDataFormats();
    registerPrintForm();
}

// The program's start on the scheme the build copies beside it, with the self-check on: the window
// opens at its folder argument and offers every shipped target.
TEST(MainFormStart, ShippedSchemeOpensAtTheFolderArgument)
{
    // The build folder is a string literal joined on at compile time. The check after it fails
    // early when the build has not copied the scheme there.
    const QString schemeFolder = QStringLiteral(KOVELTA_BINARY_DIR "/src/XML");
    ASSERT_TRUE(QFileInfo::exists(schemeFolder + QStringLiteral("/Kovelta.xml")));
    registerProgramUnits();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Settings go to the temporary folder, so the start neither reads nor changes those of the
    // user who runs the tests. The old value is put back at the end.
    const QByteArray oldConfigHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    // Both functions return references to values the whole process shares, so the old ones are
    // kept here and restored for the tests that run later.
    const QString oldProduct = ProductId(), oldConfig = ConfigName();
    ProductId() = QStringLiteral("ZembraKovelta");
    ConfigName() = QStringLiteral("Kovelta");
    // The override, the names and the prompter have to be in place before StartProjectData, which
    // looks for the scheme and may report problems.
    SchemeFolderOverride() = schemeFolder;
    auto prompter = std::make_shared<reporttest::TSilentPrompter>();
    SetGlobalPrompter(prompter);
    const QString docs = dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(testsupport::writeAll(docs + QStringLiteral("/a.xml"), "<r/>"));

    // Starts at -1, so the 0 expected below must have been set by the start itself.
    int code = -1;
    std::unique_ptr<TProjectData> project =
        StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
    ASSERT_NE(project, nullptr) << prompter->Messages.join(u'|').toStdString();
    EXPECT_EQ(code, 0);
    {
        // The block ends the window before the project is released, and the volumes are declared
        // first so that they outlive the window.
        TStillVolumes volumes;
        TViewerMainForm form(QStringList{docs});
        form.SetVolumeMonitor(&volumes);
        form.FormCreate();
        form.show();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(form.ShellTree()->FocusedPath(), docs);
        QStringList captions;
        // Going through the actions gives the buttons in toolbar order, which the comparison
        // needs. An action whose widget is not a tool button is left out by the cast.
        for (QAction *a : form.tbConvert->actions())
            if (auto *b = qobject_cast<QToolButton *>(form.tbConvert->widgetForAction(a)))
                captions << b->text();
        EXPECT_EQ(captions,
                  (QStringList{QStringLiteral("PDF"), QStringLiteral("JSON"), QStringLiteral("XML"),
                               QStringLiteral("HTML"), QStringLiteral("RTF"), QStringLiteral("DOC"),
                               QStringLiteral("DOCX"), QStringLiteral("Print"), QStringLiteral("Report")}));
        // Nothing pauses and nothing automates in the shipped scheme.
        EXPECT_FALSE(form.miContinueWork->isVisible());
        // Two different kinds of absence: the continue item exists but is hidden, the automate
        // item was never made.
        EXPECT_EQ(form.miAutomate, nullptr);
        EXPECT_TRUE(prompter->Messages.isEmpty()) << prompter->Messages.join(u'|').toStdString();
    }
    // The project is released while the prompter and the scheme folder are still set; after that
    // the shared values go back to what they were.
    project.reset();
    SetGlobalPrompter(nullptr);
    SchemeFolderOverride().clear();
    ProductId() = oldProduct;
    ConfigName() = oldConfig;
    qputenv("XDG_CONFIG_HOME", oldConfigHome);
}

} // namespace
