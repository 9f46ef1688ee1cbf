// One folder report as the window's report road makes it: the converter runs the report task, whose
// folder source fills the file store "Report" with every file's details and document properties;
// the task copies the records and the writer of the format writes the report. The settings live in
// a scratch folder, and the desktop is not asked to open the report.
//   report_driver FORMAT FOLDER OUT      (FORMAT: txt, xlsx, csv, pdf, html)
#include "Common/xProduct.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"
#include "Report/Output/CSVOutput.h"
#include "Report/Output/ExcelOutput.h"
#include "Report/Output/PDFOutput.h"
#include "Report/ReportLayout.h"
#include "Report/ReportTask.h"
#include "Report/UniFileStore.h"
#include "Report/pmReportProp.h"

#include "Driver.h"

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

class TNoOpener : public IDesktopOpener
{
public:
    bool OpenUrl(const QUrl &) override { return true; }
    bool OpenInBrowser(const QUrl &) override { return true; }
};

int reportType(const QString &Format)
{
    for (int type = KFirstReportType; type <= KLastReportType; ++type)
        if (ReportDefaultExt(type) == Format)
            return type;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return driver::usage("report_driver txt|xlsx|csv|pdf|html FOLDER OUT");
    const int type = reportType(QString::fromLatin1(argv[1]));
    if (!type)
        return driver::usage("report_driver txt|xlsx|csv|pdf|html FOLDER OUT");
    // The window's application runs already when a report starts; only the PDF writer needs
    // fonts, so the other formats start no display platform here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app = type == KPDFReportType
                                                      ? std::make_unique<QGuiApplication>(argc, argv)
                                                      : std::make_unique<QCoreApplication>(argc, argv);
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.filePath(QStringLiteral("config")).toLocal8Bit());
    ProductId() = QStringLiteral("ZembraKovelta");
    ConfigName() = QStringLiteral("Kovelta");
    SchemeFolderOverride() = settings.filePath(QStringLiteral("XML"));
    StartupCheckHook() = [](TxmlNode *) {};
    registerProject();
    registerUniFileStore();
    registerReportLayout();
    registerPMReportProp();
    registerReportTask();
    registerCSVOutput();
    registerExcelOutput();
    registerPDFOutput();
    SetDesktopOpener(std::make_shared<TNoOpener>());
    const auto project = CreateProjectData<TProjectData>();
    project->PrepareReport();

    TPMReportProperties props;
    props.NoGUI = true;
    QString folder = driver::arg(argv, 2);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    props.List()->Add(folder);
    props.SetConvertType(type);
    const QString out = driver::arg(argv, 3);
    return driver::run([&] {
        props.SetDestination(out);
        TCustomConverter converter(&props);
        return converter.Execute();
    });
}
