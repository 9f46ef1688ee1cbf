#include "Platform/AtomicFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    auto fail = [Error](const QString &why) {
        if (Error)
            *Error = why;
        return false;
    };
    QSaveFile file(FileName);
    // Unbuffered: a buffered QSaveFile loses the write error of its final flush and commits a
    // truncated file when the disk fills up.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(Bytes) != Bytes.size() || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool WritePrivateFileAtomic(const QString &FileName, const QByteArray &Bytes, QString *Error)
{
    auto fail = [Error](const QString &why) {
        if (Error)
            *Error = why;
        return false;
    };
    TBesideTempFile temp(FileName);
    if (!temp.Create(Error))
        return false;
    QFile file(temp.FileName());
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return fail(file.errorString());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(Bytes) != Bytes.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const QString why = file.errorString();
        return fail(why.isEmpty() ? QString::fromLocal8Bit(std::strerror(errno)) : why);
    }
    file.close();
    return temp.Commit(Error);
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
