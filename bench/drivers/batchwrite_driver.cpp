// One batch of many small outputs as the window runs it (the converter with its task, to its end):
// every file of a folder through the XML task (code 6) or the JSON task (code 5), outputs
// replacing those of an earlier run. What it weighs is the cost of each output's file.
//   batchwrite_driver xml|json OUT_FOLDER IN_FOLDER
#include "Common/FileList.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskJSON.h"
#include "Converter/XML/XMLTaskXML.h"

#include "Driver.h"

#include <QDir>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc != 4)
        return driver::usage("batchwrite_driver xml|json OUT_FOLDER IN_FOLDER");
    // The option set reads the application's font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerXMLTaskXML();
    registerXMLTaskJSON();
    TXMLProperties properties;
    properties.SetConvertType(std::strcmp(argv[1], "json") == 0 ? xctJSON : xctXML);
    properties.NoGUI = true;
    properties.CheckFileMode = cfmOverwrite;
    properties.SetDestination(driver::arg(argv, 2) + u'/');
    const QDir in(driver::arg(argv, 3));
    const QStringList names = in.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        properties.List()->Add(in.filePath(name));
    return driver::run([&] {
        TCustomConverter converter(&properties);
        return converter.Execute() && converter.ConvertedCount() == names.size();
    });
}
