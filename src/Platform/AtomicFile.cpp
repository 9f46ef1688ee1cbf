#include "Platform/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// The folder part of a path as the kernel reads it: "." for a bare name.
QByteArray folderOf(const QByteArray &Path)
{
    const qsizetype slash = Path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : Path.left(slash);
}

// The path is joined as bytes, not cleaned: "link/.." is for the kernel to walk, as any reader
// of the link would. Found receives what lies at the path answered: st_mode 0 when nothing.
QByteArray outputPath(const QByteArray &Path, struct stat &Found)
{
    QByteArray path = Path;
    for (int hop = 0; hop < 40; ++hop) {
        if (::lstat(path.constData(), &Found) != 0) {
            Found.st_mode = 0;
            return path;
        }
        if (!S_ISLNK(Found.st_mode))
            return path;
        const QByteArray folder = folderOf(path);
        struct stat owner;
        if (Found.st_uid != ::geteuid() &&
            (::stat(folder.constData(), &owner) != 0 || Found.st_uid != owner.st_uid))
            return path;
        char to[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), to, sizeof to);
        if (n <= 0 || size_t(n) >= sizeof to)
            return path;
        path = to[0] == '/' ? QByteArray(to, n) : folder + '/' + QByteArray(to, n);
    }
    // A loop: the name given is what is replaced.
    if (::lstat(Path.constData(), &Found) != 0)
        Found.st_mode = 0;
    return Path;
}

TOutputTarget targetOf(const QByteArray &Name, QByteArray &Path)
{
    struct stat found;
    Path = outputPath(Name, found);
    TOutputTarget target;
    target.FileName = QFile::decodeName(Path);
    if (found.st_mode != 0) {
        target.Mode = found.st_mode;
        target.Owner = found.st_uid;
        target.Device = found.st_dev;
        target.Inode = found.st_ino;
    }
    return target;
}

// Where a writer's file goes (Path) and what it replaces (Found). A free name replaces nothing, so
// no link is followed and nothing is kept. False with the refusal when nothing may replace it.
bool placeOf(const QString &Target, TPlacing Placing, QByteArray &Path, TOutputTarget &Found,
             QString &Refusal)
{
    Found = TOutputTarget();
    if (Placing == TPlacing::FreeName) {
        Path = QFile::encodeName(Target);
        return true;
    }
    Found = targetOf(QFile::encodeName(Target), Path);
    Refusal = Found.Refusal();
    return Refusal.isEmpty();
}

// The numbered name after Name, on its bytes (the marks are ASCII, so any encoding's name keeps
// its other bytes).
QByteArray nextNumbered(const QByteArray &Name)
{
    const qsizetype nameStart = Name.lastIndexOf('/') + 1;
    const qsizetype dot = Name.lastIndexOf('.') >= nameStart ? Name.lastIndexOf('.') : -1;
    QByteArray stem = dot < 0 ? Name : Name.left(dot);
    const QByteArray ext = dot < 0 ? QByteArray() : Name.mid(dot);
    qint64 counter = 0;
    const qsizetype open = stem.lastIndexOf('(');
    if (stem.endsWith(')') && open >= nameStart) {
        const QByteArray digits = stem.mid(open + 1, stem.size() - open - 2);
        bool ok = !digits.isEmpty();
        for (const char c : digits)
            ok = ok && c >= '0' && c <= '9';
        const qint64 n = ok ? digits.toLongLong(&ok) : 0;
        if (ok && n > 0 && n < std::numeric_limits<qint64>::max()) {
            counter = n;
            stem.truncate(open);
        }
    }
    return stem + '(' + QByteArray::number(counter + 1) + ')' + ext;
}

// Takes Name, or the first free numbered name after it, with Take (false with errno EEXIST when
// something is there). Name receives the name taken; false with errno otherwise.
bool takeFreeName(QByteArray &Name, const std::function<bool(const QByteArray &)> &Take)
{
    for (int attempt = 0; attempt < 100000; ++attempt) {
        if (const auto &hook = FreeNameHook())
            hook(QFile::decodeName(Name));
        if (Take(Name))
            return true;
        if (errno != EEXIST)
            return false;
        Name = nextNumbered(Name);
    }
    errno = EEXIST;
    return false;
}

bool renameToFree(const QByteArray &From, QByteArray &Name)
{
    return takeFreeName(Name, [&](const QByteArray &Try) { return RenameNoReplace(From, Try); });
}

// Gives the file From the name Path as Placing says: over what is there, or the first free name
// from Path on (Path then names it). False with errno.
bool moveInPlace(const QByteArray &From, QByteArray &Path, TPlacing Placing)
{
    return Placing == TPlacing::FreeName ? renameToFree(From, Path)
                                         : ::rename(From.constData(), Path.constData()) == 0;
}

QByteArray randomLetters(int Count)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters;
    for (int i = 0; i < Count; ++i)
        letters += alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
    return letters;
}

// Makes something under a fresh name beside Path with Make (false with errno when it failed):
// Path's own name with "~" and six letters before Suffix, or a short hidden name where that is
// too long for a folder entry. False with errno when the folder refuses it, EEXIST when no free
// name was found.
bool makeBeside(const QByteArray &Path, const QByteArray &Suffix, QByteArray &Name,
                const std::function<bool(const QByteArray &)> &Make)
{
    const qsizetype nameStart = Path.lastIndexOf('/') + 1;
    bool shortName = Path.size() - nameStart + 7 + Suffix.size() > NAME_MAX;
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = shortName ? Path.left(nameStart) + ".~" + randomLetters(8) + Suffix
                         : Path + '~' + randomLetters(6) + Suffix;
        if (Make(Name))
            return true;
        if (errno == ENAMETOOLONG && !shortName) {
            shortName = true; // the file system's names are shorter
            continue;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

int createBeside(const QByteArray &Path, const QByteArray &Suffix, int Access, QByteArray &Name)
{
    int fd = -1;
    // Mode 0666 lets the umask decide, as for any new file.
    makeBeside(Path, Suffix, Name, [&](const QByteArray &Try) {
        fd = ::open(Try.constData(), Access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    return fd;
}

QString createError(int Error, const QByteArray &Path)
{
    return Error == EEXIST ? QStringLiteral("No free temporary name beside %1").arg(QFile::decodeName(Path))
                           : systemText(Error);
}

// Gives the open unnamed file Fd the name Name; false with errno as linkat(2).
bool linkUnnamed(int Fd, const QByteArray &Name)
{
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", Fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, Name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    const int error = errno;
    struct stat st;
    if (error != ENOENT || ::stat("/proc/self/fd", &st) == 0) {
        errno = error;
        return false;
    }
    // Without /proc the descriptor itself is linked, where the kernel allows it.
    return ::linkat(Fd, "", AT_FDCWD, Name.constData(), AT_EMPTY_PATH) == 0;
}

} // namespace

QString OutputFileName(const QString &FileName)
{
    struct stat found;
    return QFile::decodeName(outputPath(QFile::encodeName(FileName), found));
}

TOutputTarget FindOutputTarget(const QString &FileName)
{
    QByteArray path;
    return targetOf(QFile::encodeName(FileName), path);
}

bool TOutputTarget::IsFile() const
{
    return S_ISREG(Mode);
}

QString TOutputTarget::Refusal() const
{
    if (!Exists() || S_ISREG(Mode) || S_ISLNK(Mode))
        return QString();
    return S_ISDIR(Mode) ? systemText(EISDIR) : QStringLiteral("Not a regular file");
}

bool TOutputTarget::KeepsMode() const
{
    return IsFile() && Owner == ::geteuid();
}

mode_t TOutputTarget::OutputMode() const
{
    return KeepsMode() ? Mode & 0777 : NewFileMode();
}

bool TOutputTarget::SameFile(const TOutputTarget &Other) const
{
    return Exists() && Other.Exists() && Device == Other.Device && Inode == Other.Inode;
}

// Read, not set: setting the umask to learn it would change it for every thread for a moment.
mode_t NewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value & 0777);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

QString NextNumberedName(const QString &FileName)
{
    return QFile::decodeName(nextNumbered(QFile::encodeName(FileName)));
}

bool RenameNoReplace(const QByteArray &From, const QByteArray &To)
{
    if (::renameat2(AT_FDCWD, From.constData(), AT_FDCWD, To.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: checked first, as well as it can be.
    struct stat st;
    if (::lstat(To.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(From.constData(), To.constData()) == 0;
}

bool RenameToFreeName(const QString &From, QString &Name, QString *Error)
{
    QByteArray name = QFile::encodeName(Name);
    if (!renameToFree(QFile::encodeName(From), name)) {
        if (Error)
            *Error = systemText(errno);
        return false;
    }
    Name = QFile::decodeName(name);
    return true;
}

std::function<void(const QString &Name)> &FreeNameHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

void IgnoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

bool &UseUnnamedTempFiles()
{
    static bool use = true;
    return use;
}

bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    TAtomicFile file(FileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(Bytes) != Bytes.size() || !file.Commit()) {
        if (Error)
            *Error = file.errorString();
        return false;
    }
    return true;
}

bool WritePrivateFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    TAtomicFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (Error)
            *Error = file.errorString();
        return false;
    }
    // The mode is set while the file is still empty.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        if (Error)
            *Error = systemText(errno);
        return false;
    }
    if (file.write(Bytes) != Bytes.size() || !file.Commit()) {
        if (Error)
            *Error = file.errorString();
        return false;
    }
    return true;
}

// --- TBesideTempFile

TBesideTempFile::TBesideTempFile(const QString &Target, const QString &Suffix, TPlacing Placing)
    : FTarget(Target), FSuffix(Suffix), FPlacing(Placing)
{
}

TBesideTempFile::~TBesideTempFile()
{
    Discard();
}

bool TBesideTempFile::Create(QString *Error)
{
    Discard();
    TOutputTarget replaced;
    QString refusal;
    if (!placeOf(FTarget, FPlacing, FPath, replaced, refusal)) {
        if (Error)
            *Error = refusal;
        return false;
    }
    QByteArray name;
    const int fd = createBeside(FPath, QFile::encodeName(FSuffix), O_WRONLY, name);
    if (fd < 0) {
        if (Error)
            *Error = createError(errno, FPath);
        return false;
    }
    if (replaced.KeepsMode())
        ::fchmod(fd, replaced.OutputMode());
    ::close(fd);
    FFileName = QFile::decodeName(name);
    return true;
}

bool TBesideTempFile::Commit(QString *Error)
{
    if (FFileName.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("Nothing to commit");
        return false;
    }
    if (!moveInPlace(QFile::encodeName(FFileName), FPath, FPlacing)) {
        if (Error)
            *Error = systemText(errno);
        return false;
    }
    if (FPlacing == TPlacing::FreeName)
        FTarget = QFile::decodeName(FPath);
    FFileName.clear();
    return true;
}

void TBesideTempFile::Discard()
{
    if (FFileName.isEmpty())
        return;
    ::unlink(QFile::encodeName(FFileName).constData());
    FFileName.clear();
}

// --- TAtomicFile

TAtomicFile::TAtomicFile(const QString &Target, const QString &Suffix, TPlacing Placing)
    : FTarget(Target), FSuffix(Suffix), FPlacing(Placing)
{
}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

QString TAtomicFile::TempFileName() const
{
    return QFile::decodeName(FTempName);
}

bool TAtomicFile::open(OpenMode Mode)
{
    Discard();
    FFailed = false;
    if (!(Mode & WriteOnly) || (Mode & (Append | NewOnly | ExistingOnly))) {
        setErrorString(QStringLiteral("Unsupported open mode"));
        return false;
    }
    TOutputTarget replaced;
    QString refusal;
    if (!placeOf(FTarget, FPlacing, FPath, replaced, refusal)) {
        setErrorString(refusal);
        return false;
    }
    FPathTaken = replaced.Exists();
    const int access = (Mode & ReadOnly) ? O_RDWR : O_WRONLY;
    // An unnamed file in the target's folder: one open, and nothing to clean up after a crash.
    // Mode 0666 lets the umask decide, as for any new file.
    if (UseUnnamedTempFiles()) {
        FFd = ::open(folderOf(FPath).constData(), O_TMPFILE | access | O_CLOEXEC, 0666);
        // Other errors are the folder's, and the named road would meet them as well.
        if (FFd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            setErrorString(systemText(errno));
            return false;
        }
    }
    if (FFd < 0) {
        FFd = createBeside(FPath, QFile::encodeName(FSuffix), access, FTempName);
        if (FFd < 0) {
            setErrorString(createError(errno, FPath));
            FTempName.clear();
            return false;
        }
    }
    if (replaced.KeepsMode())
        ::fchmod(FFd, replaced.OutputMode());
    // Unbuffered: what QIODevice would keep back is exactly what must reach the file at once.
    return QIODevice::open(Mode | Unbuffered | Truncate);
}

bool TAtomicFile::seek(qint64 Pos)
{
    if (FFd < 0 || !QIODevice::seek(Pos))
        return false;
    if (::lseek(FFd, off_t(Pos), SEEK_SET) != off_t(Pos))
        return fail(errno);
    return true;
}

qint64 TAtomicFile::size() const
{
    struct stat st;
    return FFd >= 0 && ::fstat(FFd, &st) == 0 ? qint64(st.st_size) : 0;
}

qint64 TAtomicFile::readData(char *Data, qint64 MaxSize)
{
    if (FFd < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(FFd, Data, size_t(MaxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            setErrorString(systemText(errno));
            return -1;
        }
    }
}

qint64 TAtomicFile::writeData(const char *Data, qint64 Size)
{
    if (FFailed || FFd < 0)
        return -1;
    qint64 done = 0;
    while (done < Size) {
        const ssize_t n = ::write(FFd, Data + done, size_t(Size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Nothing more fits (a write that takes no byte is a full file system as well).
            fail(n < 0 ? errno : ENOSPC);
            return -1;
        }
    }
    return done;
}

bool TAtomicFile::fail(int Error)
{
    FFailed = true;
    setErrorString(systemText(Error));
    return false;
}

void TAtomicFile::closeFd()
{
    if (FFd >= 0)
        ::close(FFd);
    FFd = -1;
}

// A free name is linked at once; a taken one (a file before, or another creator meanwhile) is
// replaced by a rename from a name of its own beside it, so that it is never missing.
bool TAtomicFile::nameUnnamed()
{
    if (FPlacing == TPlacing::FreeName) {
        if (!takeFreeName(FPath, [&](const QByteArray &Try) { return linkUnnamed(FFd, Try); }))
            return fail(errno);
        FTarget = QFile::decodeName(FPath);
        return true;
    }
    if (!FPathTaken) {
        if (linkUnnamed(FFd, FPath))
            return true;
        if (errno != EEXIST)
            return fail(errno);
    }
    QByteArray temp;
    if (!makeBeside(FPath, QByteArray(), temp,
                    [&](const QByteArray &Try) { return linkUnnamed(FFd, Try); })) {
        setErrorString(createError(errno, FPath));
        return false;
    }
    if (::rename(temp.constData(), FPath.constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return fail(error);
    }
    return true;
}

bool TAtomicFile::Commit()
{
    if (FFd < 0 && !FFailed)
        setErrorString(QStringLiteral("Nothing to commit"));
    bool ok = FFd >= 0 && !FFailed;
    // The sync is where a file system that reports late (network, quota) says so.
    if (ok && ::fdatasync(FFd) != 0 && errno != EINVAL && errno != EROFS)
        ok = fail(errno);
    const bool unnamed = FTempName.isEmpty();
    if (ok && unnamed)
        ok = nameUnnamed();
    if (ok) {
        const int fd = FFd;
        FFd = -1;
        // After the sync a close loses nothing; a named file's close is still checked before
        // the rename, as some file systems report there.
        if (::close(fd) != 0 && errno != EINTR && !unnamed)
            ok = fail(errno);
    }
    if (ok && !unnamed) {
        if (!moveInPlace(FTempName, FPath, FPlacing))
            ok = fail(errno);
        else
            FTempName.clear();
        if (ok && FPlacing == TPlacing::FreeName)
            FTarget = QFile::decodeName(FPath);
    }
    if (!ok)
        Discard();
    else
        QIODevice::close();
    return ok;
}

void TAtomicFile::Discard()
{
    closeFd();
    if (!FTempName.isEmpty()) {
        ::unlink(FTempName.constData());
        FTempName.clear();
    }
    if (isOpen())
        QIODevice::close();
}
