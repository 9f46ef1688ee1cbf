// Files written whole or not at all: the bytes go to a temporary file beside the target, which
// replaces the target only after every byte was written.
#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>
#include <sys/types.h>

// Writes Bytes to FileName, whose folder must exist. On failure the old file (if any) is left
// as it was, nothing else is left behind, and Error (when given) says why.
bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);
// The same for a file only its owner may read: the content is never readable by others, not even
// under its temporary name, and the file has mode 0600 afterwards.
bool WritePrivateFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error = nullptr);

// The file an output named FileName replaces. A symbolic link there is followed when the user or
// the owner of its folder owns it, link by link, as the kernel follows links in shared sticky
// folders; another account's link is not followed, and the output replaces the link itself (where
// the folder lets the user remove it). Every writer below goes by this rule.
QString OutputFileName(const QString &FileName);

// What an output named FileName replaces, by the link rule of OutputFileName: the name the output
// takes and what is there now. The writers below, and the checks made before converting, all go by
// this one answer.
struct TOutputTarget
{
    QString FileName; // the name the output takes (OutputFileName)
    mode_t Mode = 0;  // type and permissions of what is there; 0 when nothing is
    uid_t Owner = 0;
    dev_t Device = 0;
    ino_t Inode = 0;

    bool Exists() const { return Mode != 0; }
    bool IsFile() const;
    // Why no output may take this place; empty when one may. A folder is "Is a directory";
    // anything else but a file (a device, a pipe, a socket) is "Not a regular file". A link that
    // the rule does not follow is a name like any other and is replaced.
    QString Refusal() const;
    // The replaced file's permissions stay only when the user owns it, and never its set-id bits;
    // otherwise the output gets what any new file gets (NewFileMode).
    bool KeepsMode() const;
    mode_t OutputMode() const;
    // The same file is there as in Other.
    bool SameFile(const TOutputTarget &Other) const;
};
TOutputTarget FindOutputTarget(const QString &FileName);

// The mode of a new file: what the umask leaves of 0666.
mode_t NewFileMode();

// "name(1).ext" for "name.ext", "name(4).ext" for "name(3).ext": the next of the numbered names
// that stand in for a taken name.
QString NextNumberedName(const QString &FileName);

// Renames From to To unless something is at To (false with errno EEXIST then; other failures
// with the system's errno). Nothing is ever replaced where the file system knows the flag for it;
// where it does not, To is checked first.
bool RenameNoReplace(const QByteArray &From, const QByteArray &To);

// Moves From to the free name Name, or, where something is there, to the first free one of the
// numbered names after it; a name another program takes meanwhile is never replaced, the next one
// is tried. Name receives the name taken. False with Error (the system's reason) otherwise.
bool RenameToFreeName(const QString &From, QString &Name, QString *Error = nullptr);

// Called with each free name just before it is taken; tests make another program's file appear
// there at that moment.
std::function<void(const QString &Name)> &FreeNameHook();

// How a writer's Commit puts its file in place: over the target (through a link the rule
// follows), or under a free name as RenameToFreeName takes one, starting with the target's.
enum class TPlacing { ReplaceTarget, FreeName };

// A write past the process's file size limit fails with "File too large" instead of ending the
// process with SIGXFSZ mid-batch; called once at start.
void IgnoreFileSizeSignal();

// True unless a test takes the road of file systems without unnamed temporary files.
bool &UseUnnamedTempFiles();

// A file that a writer fills under a unique temporary name beside Target (created exclusively,
// with the permissions the output gets: TOutputTarget::OutputMode), and that replaces Target in
// one rename on Commit; with TPlacing::FreeName it takes Target's name or the first free numbered
// one instead, and Target() names it afterwards. Create refuses a Target that no file may
// replace. Dropped without Commit, the temporary file is removed and Target is left as it was.
// Suffix ends the temporary name (an extension that tells readers its format). The name is
// Target's own with "~" and six letters before Suffix, or a short hidden one where that would be
// too long for a folder entry.
class TBesideTempFile
{
public:
    explicit TBesideTempFile(const QString &Target, const QString &Suffix = QString(),
                             TPlacing Placing = TPlacing::ReplaceTarget);
    ~TBesideTempFile();
    TBesideTempFile(const TBesideTempFile &) = delete;
    TBesideTempFile &operator=(const TBesideTempFile &) = delete;

    // Creates the empty temporary file; false with Error when the folder refuses it.
    bool Create(QString *Error = nullptr);
    // Path of the temporary file (empty before Create).
    QString FileName() const { return FFileName; }
    QString Target() const { return FTarget; }
    // Renames the temporary file over Target (or to a free name).
    bool Commit(QString *Error = nullptr);
    // Removes the temporary file.
    void Discard();

private:
    QString FTarget;
    QString FSuffix;
    TPlacing FPlacing;
    QString FFileName;
    QByteArray FPath; // what Commit replaces (OutputFileName of Target), or the first name it tries
};

// The one way an output is written in pieces: a device over a file beside Target that replaces
// Target only on Commit. The file has no name until then where the file system allows (else a
// named temporary as TBesideTempFile's). Every write goes straight to the file, so a full disk
// fails the write that meets it, not a last flush nobody checks; a failed write stays failed, and
// Commit then refuses. Commit syncs the file, checking each step, before it takes Target's name.
// Dropped without Commit, Target is left as it was and nothing stays behind. Open refuses a Target
// that no file may replace; with TPlacing::FreeName, Commit takes a free name as TBesideTempFile's
// and Target() names it afterwards.
class TAtomicFile : public QIODevice
{
public:
    explicit TAtomicFile(const QString &Target, const QString &Suffix = QString(),
                         TPlacing Placing = TPlacing::ReplaceTarget);
    ~TAtomicFile() override;

    // WriteOnly or ReadWrite (some writers read back what they wrote); creates the temporary file.
    bool open(OpenMode Mode) override;
    bool isSequential() const override { return false; }
    bool seek(qint64 Pos) override;
    qint64 size() const override;
    // True once a write failed: nothing more is written and Commit refuses.
    bool Failed() const { return FFailed; }
    // Puts the file in Target's place; false with errorString() (the system's reason) when any
    // write, the sync or the naming failed, the temporary file then removed.
    bool Commit();
    // Drops what was written.
    void Discard();
    // The file descriptor while open (-1 otherwise), for permissions and times.
    int handle() const { return FFd; }
    QString Target() const { return FTarget; }
    // Path of the named temporary file; empty while the file has no name.
    QString TempFileName() const;

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    bool fail(int Error);
    bool nameUnnamed();
    void closeFd();

    QString FTarget;
    QString FSuffix;
    TPlacing FPlacing;
    QByteArray FPath;     // what Commit replaces (OutputFileName of Target), or the first free name
    QByteArray FTempName; // the named temporary file, when the file system has no unnamed ones
    bool FPathTaken = false;
    int FFd = -1;
    bool FFailed = false;
};
