#include "Common/dmHelp.h"
#include "Common/xProduct.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/WizardPages.h"
#include "Converter/Core/Formats/frWizardAutomateFolder.h"
#include "Converter/Core/Formats/frWizardCombineNamePart.h"
#include "Converter/Core/Formats/frWizardComplexCombine.h"
#include "Converter/Core/Formats/frWizardConvertType.h"
#include "Converter/Core/Formats/frWizardFolderCombine.h"
#include "Converter/Core/Formats/frWizardFooter.h"
#include "Converter/Core/Formats/frWizardFooterImage.h"
#include "Converter/Core/Formats/frWizardHeader.h"
#include "Converter/Core/Formats/frWizardHeaderImage.h"
#include "Converter/Core/Formats/frWizardTIFF.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/MainForm.h"
#include "Converter/Core/Window/OptionsDlg.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/fmStart.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Window/guiMessage.h"
#include "Converter/Core/Window/guiPDFMerge.h"
#include "Converter/Core/Window/guiRename.h"
#include "Converter/Core/Window/guiWrongProduct.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/dmProject.h"
#include "Converter/HTML/HTMTask.h"
#include "Converter/HTML/hclHTMLImageTask.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/HTML/xImageEnMetafile.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"
#include "Converter/XML/XMLTaskXML.h"
#include "Converter/XML/dmKovelta.h"
#include "Converter/XML/dmXML.h"
#include "Converter/XML/frXMLInfo.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"
#include "Print/PrintForm.h"
#include "Report/Output/CSVOutput.h"
#include "Report/Output/ExcelOutput.h"
#include "Report/Output/PDFOutput.h"
#include "Report/ReportLayout.h"
#include "Report/ReportPaper.h"
#include "Report/ReportTask.h"
#include "Report/UniFileStore.h"
#include "Report/frWizardReportColumns.h"
#include "Report/frWizardReportType.h"
#include "Report/pmDataFormat.h"
#include "Report/pmReportProp.h"

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

// Every unit's registration, in subsystem order, before anything else runs.
static void registerUnits()
{
    // 2. Conversion engine.
    registerProject();
    registerConvertProgress();
    registerConverter();
    registerXMLCmd();
    registerStartupCheck();
    // 3. Conversion tasks; the product's own data unit comes last and names its scheme.
    registerXMLConvProp();
    registerXMLTaskXML();
    registerXMLTaskJSON();
    registerXMLInfo();
    registerXMLProjectData();
    registerKoveltaProjectData();
    // The highlight tasks, after the product's data unit has set HighlightCodeBase.
    registerXMLTaskPDFHighlight();
    registerXMLTaskHTMLHighlight();
    registerXMLTaskRTF();
    // The HTML renderer's PDF task, the child of the highlighted PDF.
    registerHclHTMPDFTask();
    registerHclHTMLImageTasks();
    registerImageEnMetafile();
    registerHTMTask();
    // 4. Output options: joining PDFs and the options' wizard pages.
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
    // 5. Main window and dialogs.
    registerGUIMessage();
    registerGUIPDFMerge();
    registerGUIRename();
    registerGUIWrongProduct();
    registerUniAbout();
    registerStartForm();
    registerOptionsDialog();
    registerListBrowse();
    // 6. Reports and printing.
    registerUniFileStore();
    registerReportLayout();
    registerPMReportProp();
    registerWizardReportType();
    registerWizardReportColumns();
    registerReportTask();
    // Folder reports list what the browser's filter lets through.
    ReportFilterAssign() = [](const TFilterProperties &Options, TAdvancedFileFilter &Filter) {
        Options.AssignTo(Filter);
    };
    registerCSVOutput();
    registerExcelOutput();
    registerPDFOutput();
    registerDataFormats();
    registerPrintForm();
}

namespace {

int sigtermFd[2] = {-1, -1};

void onSigterm(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(sigtermFd[0], &c, 1);
}

// SIGTERM (a logout or shutdown) ends the program without closing its window, so the window's
// settings are not saved then, as at the end of a desktop session.
void quitOnSigterm(QApplication &App)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sigtermFd) != 0)
        return;
    auto *notifier = new QSocketNotifier(sigtermFd[1], QSocketNotifier::Read, &App);
    QObject::connect(notifier, &QSocketNotifier::activated, &App, [notifier] {
        notifier->setEnabled(false);
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(sigtermFd[1], &c, 1);
        // exit(), not quit(): quit() would close the window first, which saves its settings.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char *argv[])
{
    IgnoreFileSizeSignal();
    registerUnits();
    ProductId() = QStringLiteral("ZembraKovelta");
    SetProductName(QStringLiteral("Zembra Kovelta"));
    AboutHomePage() = TDataModuleHelp::WebSiteBase;
    AboutSupportAddress() = QStringLiteral("support@brevandi.com");

    QApplication app(argc, argv);
    // What a killed run left in the temporary folder (a word processor's profile among it) goes.
    SweepStaleRunFolders();
    InstallFontSubstitutions();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ReportPaper::ReportPixelsPerPoint() = screen->logicalDotsPerInch() / 72.0;
    QApplication::setOrganizationName(QStringLiteral("Brevandi"));
    TDataModuleHelp help;
    QApplication::setApplicationName(ProductName());
    quitOnSigterm(app);
    // The desktop's quit request at the end of a session: quit without saving the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [] { QCoreApplication::exit(0); });

    int code = 0;
    auto project = StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
    if (!project)
        return code ? code : 1;
    std::unique_ptr<TViewerMainForm> form;
    try {
        form = CreateMainForm<TViewerMainForm>(QApplication::arguments().mid(1));
    } catch (const std::exception &E) {
        ShowPrompt(QString::fromUtf8(E.what()), mtError);
        return 1;
    }
    if (TerminateRequested())
        return 1;
    form->show();
    const int result = app.exec();
    form.reset();
    project.reset();
    return result;
}
