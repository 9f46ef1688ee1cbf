// Files written whole or not at all: the bytes go to a temporary name beside the target, which
// replaces the target only after every byte was written.
#pragma once
#include <QByteArray>
#include <QString>

// Writes Bytes to FileName, whose folder must exist. On failure the old file (if any) is left
// as it was, nothing else is left behind, and Error (when given) says why.
bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);
// The same for a file only its owner may read: the content is never readable by others, not even
// under its temporary name, and the file has mode 0600 afterwards.
bool WritePrivateFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);

// A file that a writer fills under a unique temporary name beside Target (created exclusively,
// with the permissions Target has, or that a new file gets), and that replaces Target in one
// rename on Commit. Dropped without Commit, the temporary file is removed and Target is left as
// it was. Suffix ends the temporary name (an extension that tells readers its format).
class TBesideTempFile
{
public:
    explicit TBesideTempFile(const QString &Target, const QString &Suffix = QString());
    ~TBesideTempFile();
    TBesideTempFile(const TBesideTempFile &) = delete;
    TBesideTempFile &operator=(const TBesideTempFile &) = delete;

    // Creates the empty temporary file; false with Error when the folder refuses it.
    bool Create(QString *Error = nullptr);
    // Path of the temporary file (empty before Create).
    QString FileName() const { return FFileName; }
    QString Target() const { return FTarget; }
    // Renames the temporary file over Target.
    bool Commit(QString *Error = nullptr);
    // Removes the temporary file.
    void Discard();

private:
    QString FTarget;
    QString FSuffix;
    QString FFileName;
};
