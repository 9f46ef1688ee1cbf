// libFuzzer target: what the client that keeps the word processor running says (one JSON object a
// line on its standard output), as the runner reads it. A stand-in client writes the input as its
// whole output and ends; two conversions of one session read that and start it again. Nothing is
// ever converted here, so every conversion must end in an error, without an output.
#include "Converter/HTML/xWordUtils.h"
#include "FuzzFiles.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // QProcess wants an application object.
    static QCoreApplication app(*argc, *argv);
    // The word processor itself runs only when the client is not there: a program that writes
    // nothing.
    WordProcessorPath() = QStringLiteral("/bin/true");
    WordProcessorProfile() = FuzzFile("profile");
    WordProcessorProfileTemplate().clear();
    // The stand-in always ends by itself.
    WordProcessorTimeout() = 60000;
    WriteFuzzFile(FuzzFile("in.rtf"), "{\\rtf1 x}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answers = FuzzFile("answers");
    WriteFuzzFile(answers, FuzzBytes(data, size));
    WordProcessorServer() = {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                             QStringLiteral("exec cat -- \"$0\""), answers};
    const QString dest = FuzzFile("out.docx");
    TWordProcessorSession session;
    for (int i = 0; i < 2; ++i) {
        TWordRun run;
        if (RunWordProcessor(FuzzFile("in.rtf"), dest, QStringLiteral("docx:MS Word 2007 XML"), {}, &run) ||
            run.Error.isEmpty() || run.Cancelled || QFileInfo::exists(dest)) {
            std::fprintf(stderr, "a conversion that made nothing ended so: \"%s\"\n", qPrintable(run.Error));
            std::abort();
        }
    }
    return 0;
}
