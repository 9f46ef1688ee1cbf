// Files that are not regular files, as a user may have them among the files to convert or view: a
// named pipe that nothing writes to, a socket, and a link to /dev/zero.
#pragma once
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace testsupport {

// Whatever opens the pipe for reading waits for a writer: a watcher sees such a reader at once,
// lets it go (it reads an empty file) and counts it, so that a road that opens the pipe fails its
// test instead of hanging it.
class TSpecialFiles
{
public:
    // "pipe", "socket" and "zero" in Folder, each with the extension Ext (".xml", say).
    explicit TSpecialFiles(const QString &Folder, const QString &Ext);
    ~TSpecialFiles();
    TSpecialFiles(const TSpecialFiles &) = delete;
    TSpecialFiles &operator=(const TSpecialFiles &) = delete;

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

} // namespace testsupport
