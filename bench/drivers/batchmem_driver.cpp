// One batch as the window runs it (the converter with its task, to its end) of XML or JSON files to
// highlighted PDF. Prints the process's resident memory in kilobytes before the batch and after it,
// then the seconds the batch took.
//   batchmem_driver [--keep-freed] OUT_FOLDER IN...
// --keep-freed leaves what the batch freed with the allocator, as before the batch handed it back.
#include "Common/FileList.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "Platform/MemoryRelease.h"

#include "Driver.h"

#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    const bool keepFreed = argc > 1 && std::strcmp(argv[1], "--keep-freed") == 0;
    if (keepFreed)
        ++first;
    if (argc < first + 2)
        return driver::usage("batchmem_driver [--keep-freed] OUT_FOLDER IN...");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // This product's highlight tasks are numbered from 0, as its data unit sets them.
    HighlightCodeBase = 0;
    registerXMLTaskPDFHighlight();
    registerHclHTMPDFTask();
    if (keepFreed)
        SetReleaseFreedMemoryHook([] {});
    TXMLProperties properties;
    properties.SetConvertType(xctPDF);
    properties.NoGUI = true;
    properties.SetDestination(driver::arg(argv, first) + u'/');
    for (int i = first + 1; i < argc; ++i)
        properties.List()->Add(driver::arg(argv, i));
    const long before = residentKb();
    return driver::run([&] {
        TCustomConverter converter(&properties);
        const bool ok = converter.Execute();
        std::printf("%ld\n%ld\n", before, residentKb());
        return ok && converter.ConvertedCount() == argc - first - 1;
    });
}
