/*
 * Decides from a file's type whether it may be read, then opens it. The type is judged twice by
 * refusalOf: first for the name through stat, then for the descriptor through fstat, as the name
 * may point elsewhere by then. Reasons travel as text, and empty text means no objection.
 */
#include "Platform/SourceFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

QString systemText(int Code)
{
    return QString::fromStdString(std::generic_category().message(Code));
}

// Empty for a regular file.
QString refusalOf(mode_t Mode)
{
    if (S_ISREG(Mode))
        return QString();
    return S_ISDIR(Mode) ? systemText(EISDIR) : QStringLiteral("Not a regular file");
}

} // namespace

QString SourceFileRefusal(const QString &FileName)
{
    struct stat st;
    if (::stat(QFile::encodeName(FileName).constData(), &st) != 0)
        return systemText(errno);
    return refusalOf(st.st_mode);
}

bool IsSpecialFile(const QString &FileName)
{
    struct stat st;
    return ::stat(QFile::encodeName(FileName).constData(), &st) == 0 && !S_ISREG(st.st_mode) &&
           !S_ISDIR(st.st_mode);
}

int OpenSourceFile(const QString &FileName, QString *Error)
{
    const auto fail = [Error](const QString &Why) {
        if (Error)
            *Error = Why;
        return -1;
    };
    const QString refused = SourceFileRefusal(FileName);
    if (!refused.isEmpty())
        return fail(refused);
    // O_NONBLOCK keeps this from hanging if a pipe has taken the name since the check; O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd =
        ::open(QFile::encodeName(FileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fail(systemText(errno));
    struct stat st;
    const QString changed = ::fstat(fd, &st) == 0 ? refusalOf(st.st_mode) : systemText(errno);
    if (!changed.isEmpty()) {
        ::close(fd);
        return fail(changed);
    }
    return fd;
}

bool TSourceFile::open(OpenMode Mode)
{
    // ReadWrite contains the WriteOnly bit, so it is refused as well.
    if (Mode & WriteOnly) {
        setErrorString(systemText(EBADF));
        return false;
    }
    QString error;
    const int fd = OpenSourceFile(fileName(), &error);
    if (fd < 0) {
        setErrorString(error);
        return false;
    }
    // After success QFile owns the descriptor and closes it; after failure it is still ours to
    // close.
    if (!QFile::open(fd, Mode, AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}
