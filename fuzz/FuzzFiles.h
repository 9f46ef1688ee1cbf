// Files of the fuzz targets: they live in the process's private run folder, removed when the run
// ends.
#pragma once
#include "Platform/RunFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

inline QString FuzzFile(const char *Name)
{
    static const QString folder = RunFolderPath();
    return folder + u'/' + QLatin1String(Name);
}

inline void WriteFuzzFile(const QString &Path, const QByteArray &Bytes)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Bytes) != Bytes.size())
        std::abort();
}

inline QByteArray ReadFuzzFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray FuzzBytes(const uint8_t *Data, size_t Size)
{
    return QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size));
}
