// Names that hold something other than a file, to show that no output replaces them.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testsupport {

// The kinds makeSpecial makes here: a pipe, and for root a link to a device node.
inline QStringList specialKinds()
{
    return ::geteuid() == 0 ? QStringList{QStringLiteral("pipe"), QStringLiteral("device link")}
                            : QStringList{QStringLiteral("pipe")};
}

// Makes a pipe at FileName, or a link there to a device node beside it ("null-device", which acts
// as /dev/null does: a writer that wrongly took it changes no system file).
inline bool makeSpecial(const QString &FileName, const QString &Kind)
{
    const QByteArray name = QFile::encodeName(FileName);
    if (Kind == QLatin1String("pipe"))
        return ::mkfifo(name.constData(), 0644) == 0;
    const QByteArray node = QFile::encodeName(QFileInfo(FileName).path() + QStringLiteral("/null-device"));
    return ::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
           ::symlink("null-device", name.constData()) == 0;
}

// What is at FileName, the name itself and what it leads to, as type and inode: the same before
// and after when nothing replaced it.
inline QByteArray entryStamp(const QString &FileName)
{
    const QByteArray name = QFile::encodeName(FileName);
    struct stat own, led;
    if (::lstat(name.constData(), &own) != 0)
        return "nothing";
    QByteArray stamp = QByteArray::number(own.st_mode, 8) + ' ' + QByteArray::number(qulonglong(own.st_ino));
    if (::stat(name.constData(), &led) == 0)
        stamp +=
            " -> " + QByteArray::number(led.st_mode, 8) + ' ' + QByteArray::number(qulonglong(led.st_ino));
    return stamp;
}

} // namespace testsupport
