#include "Common/dmHelp.h"
#include "Common/xProduct.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/frPDFCompression.h"
#include "Converter/Core/Formats/frPDFEncryption.h"
#include "Converter/Core/Formats/frWizardFile.h"
#include "Converter/Core/Formats/frWizardFinish.h"
#include "Converter/Core/Formats/frWizardFolder.h"
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"
#include "Converter/Core/Formats/frWizardPDFSign.h"
#include "Converter/Core/Formats/frWizardPaperMargin.h"
#include "Converter/Core/Formats/frWizardPaperSize.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/Window/guiMessage.h"
#include "Converter/Core/Window/guiRename.h"
#include "Converter/Core/Window/guiWrongProduct.h"
#include "Converter/Core/XMLCmd.h"
#include "Converter/Core/cmConvertProgress.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmStartupCheck.h"
#include "Converter/Core/dmProject.h"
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
#include "Print/PrintForm.h"
#include "Report/Output/CSVOutput.h"
#include "Report/ReportLayout.h"
#include "Report/ReportPaper.h"
#include "Report/ReportTask.h"
#include "Report/UniFileStore.h"
#include "Report/frWizardReportColumns.h"
#include "Report/frWizardReportType.h"
#include "Report/pmReportProp.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>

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
    // 4. Output options: joining PDFs and the options' wizard pages.
    registerPDFCombine();
    registerWizardFile();
    registerWizardFolder();
    registerWizardPaperSize();
    registerWizardPaperMargin();
    registerWizardPDFDocInfo();
    registerPDFCompression();
    registerPDFEncryption();
    registerWizardPDFSign();
    registerWizardFinish();
    // 5. Main window and dialogs.
    registerGUIMessage();
    registerGUIRename();
    registerGUIWrongProduct();
    registerUniAbout();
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
    registerPrintForm();
}

int main(int argc, char *argv[])
{
    registerUnits();
    ProductId() = QStringLiteral("ZembraKovelta");
    AboutHomePage() = TDataModuleHelp::WebSiteBase;
    AboutSupportAddress() = QStringLiteral("support@brevandi.com");

    QApplication app(argc, argv);
    InstallFontSubstitutions();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        ReportPaper::ReportPixelsPerPoint() = screen->logicalDotsPerInch() / 72.0;
    QApplication::setOrganizationName(QStringLiteral("Brevandi"));
    TDataModuleHelp help;
    QApplication::setApplicationName(QStringLiteral("Zembra Kovelta"));

    // The application object is made here once the start-up self-check is installed:
    //   int code = 0;
    //   auto project = StartProjectData([] { return CreateProjectData<TKoveltaProjectData>(); }, code);
    //   if (!project) return code;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zembra Kovelta"));
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
