// Joins PDFs with a bookmark per input and the inputs' own bookmarks, as the program's joining
// routine does for a list of outputs.
//   pdfjoin_driver OUT IN...
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"

#include "Driver.h"

#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc < 4)
        return driver::usage("pdfjoin_driver OUT IN...");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program joins inside its window's process.
    QGuiApplication app(argc, argv);
    return driver::run([&] {
        TPDFCombineParams params;
        InitPDFCombineParams(params);
        QStringList inputs;
        for (int i = 2; i < argc; ++i)
            inputs << driver::arg(argv, i);
        params.Sources = inputs;
        return CombinePdfGroup(nullptr, driver::arg(argv, 1), params) == crOK;
    });
}
