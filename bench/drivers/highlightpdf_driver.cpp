// One XML or JSON file to highlighted PDF (code 0), as the batch converts it: pretty-printed,
// highlighted, rendered to pages and written with the PDF options' document pass.
//   highlightpdf_driver IN OUT
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"

#include "Driver.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc != 3)
        return driver::usage("highlightpdf_driver IN OUT");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerHclHTMPDFTask();
    return driver::run([&] {
        TXMLProperties properties;
        properties.SetConvertType(xctPDF);
        TXMLTaskPDFHighlight task(&properties);
        return task.DoConvert(driver::arg(argv, 1), driver::arg(argv, 2), nullptr) == crOK;
    });
}
