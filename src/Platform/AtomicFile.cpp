#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemText(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// The file a link names, followed link by link as a writer through the link would reach it.
QString throughLinks(const QString &FileName)
{
    QFileInfo info(FileName);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? FileName : info.filePath();
}

} // namespace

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

TBesideTempFile::TBesideTempFile(const QString &Target, const QString &Suffix)
    : FTarget(Target), FSuffix(Suffix)
{
}

TBesideTempFile::~TBesideTempFile()
{
    Discard();
}

bool TBesideTempFile::Create(QString *Error)
{
    Discard();
    const QByteArray target = QFile::encodeName(FTarget);
    struct stat st;
    const bool hasTarget = ::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode);
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + '~';
        for (int i = 0; i < 6; ++i)
            name += alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))];
        name += QFile::encodeName(FSuffix);
        // Mode 0666 lets the umask decide, as for any new file.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            if (Error)
                *Error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (hasTarget)
            ::fchmod(fd, st.st_mode & 07777);
        ::close(fd);
        FFileName = QFile::decodeName(name);
        return true;
    }
    if (Error)
        *Error = QStringLiteral("No free temporary name beside %1").arg(FTarget);
    return false;
}

bool TBesideTempFile::Commit(QString *Error)
{
    if (FFileName.isEmpty()) {
        if (Error)
            *Error = QStringLiteral("Nothing to commit");
        return false;
    }
    if (::rename(QFile::encodeName(FFileName).constData(), QFile::encodeName(FTarget).constData()) != 0) {
        if (Error)
            *Error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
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

TAtomicFile::TAtomicFile(const QString &Target, const QString &Suffix) : FTemp(throughLinks(Target), Suffix)
{
}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

bool TAtomicFile::open(OpenMode Mode)
{
    Discard();
    FFailed = false;
    if (!(Mode & WriteOnly) || (Mode & (Append | NewOnly | ExistingOnly))) {
        setErrorString(QStringLiteral("Unsupported open mode"));
        return false;
    }
    QString error;
    if (!FTemp.Create(&error)) {
        setErrorString(error);
        return false;
    }
    FFd = ::open(QFile::encodeName(FTemp.FileName()).constData(),
                 ((Mode & ReadOnly) ? O_RDWR : O_WRONLY) | O_TRUNC | O_CLOEXEC);
    if (FFd < 0) {
        setErrorString(systemText(errno));
        FTemp.Discard();
        return false;
    }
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

bool TAtomicFile::Commit()
{
    if (FFd < 0 && !FFailed)
        setErrorString(QStringLiteral("Nothing to commit"));
    bool ok = FFd >= 0 && !FFailed;
    // The sync and the close are where a file system that reports late (network, quota) says so.
    if (ok && ::fdatasync(FFd) != 0 && errno != EINVAL && errno != EROFS)
        ok = fail(errno);
    if (ok) {
        const int fd = FFd;
        FFd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            ok = fail(errno);
    }
    QString error;
    if (ok && !FTemp.Commit(&error)) {
        setErrorString(error);
        ok = false;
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
    FTemp.Discard();
    if (isOpen())
        QIODevice::close();
}
