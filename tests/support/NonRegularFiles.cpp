/*
 * The constructor puts a socket, a pipe and a link to /dev/zero in a folder, then starts a thread
 * that polls the pipe for readers until the destructor stops and joins it. FLock guards FStop,
 * while the open count is atomic and is read without the lock. A step that fails leaves FValid
 * false and no thread running.
 */
#include "NonRegularFiles.h"

#include <QFile>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

TNonRegularFiles::TNonRegularFiles(const QString &Folder, const QString &Ext)
    : FPipe(Folder + QStringLiteral("/pipe") + Ext), FSocket(Folder + QStringLiteral("/socket") + Ext),
      FZero(Folder + QStringLiteral("/zero") + Ext)
{
    const QByteArray socketName = QFile::encodeName(FSocket);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs a closing zero, which the zeroed address supplies, so a name that fills
    // sun_path is refused: with Linux's 108 bytes, 107 is the longest.
    if (size_t(socketName.size()) >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound = sock >= 0 && ::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (sock >= 0)
        ::close(sock); // the socket's name stays
    FValid = bound && ::mkfifo(QFile::encodeName(FPipe).constData(), 0600) == 0 &&
             ::symlink("/dev/zero", QFile::encodeName(FZero).constData()) == 0;
    if (FValid)
        FWatcher = std::thread([this] { Watch(); });
}

TNonRegularFiles::~TNonRegularFiles()
{
    {
        const std::lock_guard<std::mutex> guard(FLock);
        FStop = true;
    }
    FStopped.notify_all();
    if (FWatcher.joinable())
        FWatcher.join();
}

void TNonRegularFiles::Watch()
{
    const QByteArray pipe = QFile::encodeName(FPipe);
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStop) {
        // Opening the writing end without waiting succeeds only while a reader has the pipe open,
        // or waits in its open; closing it again ends what that reader reads.
        const int fd = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ++FOpens;
            ::close(fd);
        }
        // Waiting releases FLock, which is held for the rest of the loop, so the destructor can
        // set FStop here and wake the thread early.
        FStopped.wait_for(lock, std::chrono::milliseconds(10));
    }
}

} // namespace testsupport
