// Outputs of the XML tasks, written whole or not at all.
#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

class TAtomicFile;

// An output written in pieces: the bytes go to a temporary file beside the destination, which
// replaces it only on Commit, so that the whole output never needs to be held in memory. Dropped
// without Commit, the destination stays as it was and nothing is left behind. Failures raise
// EInOutError naming the destination.
class TOutputFile
{
public:
    explicit TOutputFile(const QString &FileName);
    ~TOutputFile();
    TOutputFile(const TOutputFile &) = delete;
    TOutputFile &operator=(const TOutputFile &) = delete;

    // Unbuffered: hand over large blocks.
    void Write(const char *Data, qint64 Size);
    void Write(const std::string &Text) { Write(Text.data(), qint64(Text.size())); }
    void Commit();

private:
    [[noreturn]] void fail(const QString &Why);

    QString FFileName;
    std::unique_ptr<TAtomicFile> FFile;
};

// Bytes held whole, written through the atomic whole-file write; raises EInOutError.
void WriteOutputFile(const QString &FileName, const QByteArray &Bytes);
