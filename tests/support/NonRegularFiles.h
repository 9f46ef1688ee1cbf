// Files that are not regular files, as a user may have them among the files to convert or view
// (a named pipe that nothing writes to, a socket, a link to /dev/zero), and names that hold
// something other than a file, to show that no output replaces them.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Whatever opens the pipe for reading waits for a writer: a watcher sees such a reader at once,
// lets it go (it reads an empty file) and counts it, so that a road that opens the pipe fails its
// test instead of hanging it.
class TNonRegularFiles
{
public:
    // "pipe", "socket" and "zero" in Folder, each with the extension Ext (".xml", say).
    explicit TNonRegularFiles(const QString &Folder, const QString &Ext);
    ~TNonRegularFiles();
    TNonRegularFiles(const TNonRegularFiles &) = delete;
    TNonRegularFiles &operator=(const TNonRegularFiles &) = delete;

    bool IsValid() const { return FValid; }
    QString Pipe() const { return FPipe; }
    QString Socket() const { return FSocket; }
    QString Zero() const { return FZero; }
    QStringList Paths() const { return {FPipe, FSocket, FZero}; }
    // How often the pipe was opened for reading.
    int PipeOpens() const { return FOpens.load(); }

private:
    void Watch();

    QString FPipe, FSocket, FZero;
    bool FValid = false;
    std::atomic<int> FOpens{0};
    std::mutex FLock;
    std::condition_variable FStopped;
    bool FStop = false;
    std::thread FWatcher;
};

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
