// One file through the XML task with a stylesheet set, as the batch converts it: the source read,
// transformed, loaded again and written indented.
//   xslt_driver STYLESHEET IN OUT
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskXML.h"

#include "Driver.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc != 4)
        return driver::usage("xslt_driver STYLESHEET IN OUT");
    // The option set reads the application's font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return driver::run([&] {
        TXMLProperties properties;
        properties.XMLTransform()->XSLT = driver::arg(argv, 1);
        TXMLTaskXML task(&properties);
        return task.DoConvert(driver::arg(argv, 2), driver::arg(argv, 3), nullptr) == crOK;
    });
}
