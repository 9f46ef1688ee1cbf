// XML files to DOCX as one batch converts them: the highlight task writes each file's RTF and the
// word processor turns it into DOCX, one program kept running for the whole batch. With "rtf" only
// the RTF files are written (the peer's prepared inputs).
//   word_driver docx|rtf OUTDIR IN...
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskRTF.h"

#include "Driver.h"

#include <QFileInfo>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    if (argc < 4)
        return driver::usage("word_driver docx|rtf OUTDIR IN...");
    // The option set reads the application's font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool docx = std::strcmp(argv[1], "docx") == 0;
    return driver::run([&] {
        TXMLProperties properties;
        properties.SetConvertType(docx ? xctDocX : xctRTF);
        bool ok = true;
        {
            TXMLTaskRTF task(&properties);
            for (int i = 3; i < argc; ++i) {
                const QString source = driver::arg(argv, i);
                const QString dest = driver::arg(argv, 2) + u'/' + QFileInfo(source).completeBaseName() +
                                     (docx ? QStringLiteral(".docx") : QStringLiteral(".rtf"));
                ok = task.DoConvert(source, dest, nullptr) == crOK && ok;
            }
        }
        // A file our own route wrote after the word processor failed is logged: not what is timed.
        if (properties.LogInfo[liWarning] || properties.LogInfo[liError]) {
            std::fprintf(stderr, "the word processor did not convert every file\n");
            return false;
        }
        return ok;
    });
}
