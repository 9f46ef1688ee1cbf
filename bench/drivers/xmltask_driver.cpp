// One file through the XML task (code 6) or the JSON task (code 5), as the batch converts it.
//   xmltask_driver xml|json readable|compact IN OUT
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskXML.h"

#include "Driver.h"

#include <QGuiApplication>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 5)
        return driver::usage("xmltask_driver xml|json readable|compact IN OUT");
    // The option set reads the application's font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return driver::run([&] {
        TXMLProperties properties;
        properties.TextFormat = std::strcmp(argv[2], "compact") == 0 ? xtfCompact : xtfReadable;
        properties.JSON()->Options = xjoSkipEmptyTags;
        std::unique_ptr<TXMLTaskXML> task;
        if (std::strcmp(argv[1], "json") == 0)
            task = std::make_unique<TXMLTaskJSON>(&properties);
        else
            task = std::make_unique<TXMLTaskXML>(&properties);
        return task->DoConvert(driver::arg(argv, 3), driver::arg(argv, 4), nullptr) == crOK;
    });
}
