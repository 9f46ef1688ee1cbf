// Feeds arbitrary bytes to content detection: each input becomes a file, detected under a name
// whose extension the rules look at.
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/xWeb.h"
#include "Platform/RunFolder.h"

#include <QBuffer>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

// The process's private folder, removed when the run ends.
QString workFolder()
{
    static const QString folder = RunFolderPath();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const kNames[] = {"/input", "/input.p7m", "/input.insp"};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = workFolder() + QLatin1String(kNames[size % 3]);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    try {
        QString result;
        TDetectFileFormat::GetFileFormat(path, TFileFormats(), result);
        bool pass = false;
        TDetectFileFormat::DetectDocX(path, &pass);
        // The same content as a stream: its copy goes through the run folder.
        QByteArray copy = bytes;
        QBuffer stream(&copy);
        stream.open(QIODevice::ReadOnly);
        TDetectFileFormat::GetFileFormat(stream, false, result);
    } catch (const std::runtime_error &) {
        // An unreadable compound file is reported to the caller: an allowed answer.
    }
    LooksLikeBase64(QString::fromLatin1(bytes));
    TDetectFileFormat::IsRIS(bytes);
    QFile::remove(path);
    return 0;
}
