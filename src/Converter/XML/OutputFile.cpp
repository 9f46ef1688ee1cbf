/*
 * Puts output files in place through TAtomicFile or WriteFileAtomic and turns their failures into
 * EInOutError. A TOutputFile opens in its constructor, takes any number of Write calls and is
 * finished by Commit; a failed Write discards the file before it raises.
 */
#include "Converter/XML/OutputFile.h"

#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"

namespace {

[[noreturn]] void raise(const char *What, const QString &FileName, const QString &Why)
{
    throw EInOutError(
        QStringLiteral("Cannot %1 file \"%2\". %3").arg(QLatin1String(What), FileName, Why).toStdString());
}

} // namespace

TOutputFile::TOutputFile(const QString &FileName) : FFileName(FileName), FFile(new TAtomicFile(FileName))
{
    if (!FFile->open(QIODevice::WriteOnly))
        raise("create", FFileName, FFile->errorString());
}

// Defined here, where TAtomicFile is a complete type, as unique_ptr needs it to delete the object.
TOutputFile::~TOutputFile() = default;

void TOutputFile::Write(const char *Data, qint64 Size)
{
    // A write may take only part of the block.
    while (Size > 0) {
        const qint64 n = FFile->write(Data, Size);
        if (n <= 0)
            fail(FFile->errorString());
        Data += n;
        Size -= n;
    }
}

void TOutputFile::Commit()
{
    if (!FFile->Commit())
        raise("write", FFileName, FFile->errorString());
}

void TOutputFile::fail(const QString &Why)
{
    FFile->Discard();
    raise("write", FFileName, Why);
}

void WriteOutputFile(const QString &FileName, const QByteArray &Bytes)
{
    QString error;
    if (!WriteFileAtomic(FileName, Bytes, &error))
        raise("write", FileName, error);
}
