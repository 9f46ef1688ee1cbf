// Files written whole or not at all: the bytes go to a temporary name beside the target, which
// replaces the target only after every byte was written.
#pragma once
#include <QByteArray>
#include <QIODevice>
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

// The one way an output is written in pieces: a device over a temporary file beside Target
// (TBesideTempFile) that replaces Target only on Commit. Every write goes straight to the file,
// so a full disk fails the write that meets it, not a last flush nobody checks; a failed write
// stays failed, and Commit then refuses. Commit syncs and closes the file, checking each step,
// before the rename. Dropped without Commit, Target is left as it was and nothing stays behind.
// A Target that is a symbolic link is written through: the file it names is replaced.
class TAtomicFile : public QIODevice
{
public:
    explicit TAtomicFile(const QString &Target, const QString &Suffix = QString());
    ~TAtomicFile() override;

    // WriteOnly or ReadWrite (some writers read back what they wrote); creates the temporary file.
    bool open(OpenMode Mode) override;
    bool isSequential() const override { return false; }
    bool seek(qint64 Pos) override;
    qint64 size() const override;
    // True once a write failed: nothing more is written and Commit refuses.
    bool Failed() const { return FFailed; }
    // Puts the file in Target's place; false with errorString() (the system's reason) when any
    // write, the sync, the close or the rename failed, the temporary file then removed.
    bool Commit();
    // Drops what was written.
    void Discard();
    // The file descriptor while open (-1 otherwise), for permissions and times.
    int handle() const { return FFd; }
    QString Target() const { return FTemp.Target(); }
    QString TempFileName() const { return FTemp.FileName(); }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    bool fail(int Error);
    void closeFd();

    TBesideTempFile FTemp;
    int FFd = -1;
    bool FFailed = false;
};
