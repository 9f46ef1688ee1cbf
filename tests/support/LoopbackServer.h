// A loopback HTTP server for the tests of downloads: one thread, 127.0.0.1 only.
#pragma once
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Reads a request up to the blank line after its headers (or what came before the peer stopped
// or 5 s passed without a byte).
inline std::string readRequestHead(int fd)
{
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, 5000) <= 0)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, size_t(n));
    }
    return request;
}

// Answers each request with Reply, or, when Reply is empty, accepts the connection and never
// answers until the server ends.
class TLoopbackServer
{
public:
    explicit TLoopbackServer(std::string Reply) : FReply(std::move(Reply)) { start(); }
    // Answers each request with the reply for its path (empty: hold the connection).
    explicit TLoopbackServer(std::function<std::string(const std::string &Path)> Replies)
        : FReplies(std::move(Replies))
    {
        start();
    }
    // Answers each request with the reply for its path and whole request head.
    explicit TLoopbackServer(
        std::function<std::string(const std::string &Path, const std::string &Head)> Replies)
        : FHeadReplies(std::move(Replies))
    {
        start();
    }
    ~TLoopbackServer()
    {
        const char byte = 0;
        (void)!::write(FWake[1], &byte, 1);
        FThread.join();
        ::close(FWake[0]);
        ::close(FWake[1]);
        ::close(FListen);
    }
    QString url(const char *Path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(Path);
    }
    int connections() const { return FConnections; }
    int requests() const { return FRequests; }

    // Requests by path, in arrival order.
    std::vector<std::string> paths() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FPaths;
    }

private:
    void start()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(FListen, 8);
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        EXPECT_EQ(::pipe(FWake), 0);
        FThread = std::thread([this] { run(); });
    }
    void run()
    {
        std::vector<int> held;
        for (;;) {
            pollfd p[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(p, 2, 10000) <= 0 || p[1].revents)
                break;
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++FConnections;
            const std::string request = readRequestHead(fd);
            ++FRequests;
            std::string reply = FReply;
            if (FReplies || FHeadReplies) {
                const size_t sp = request.find(' ');
                const size_t sp2 = sp == std::string::npos ? sp : request.find(' ', sp + 1);
                const std::string path =
                    sp2 == std::string::npos ? std::string() : request.substr(sp + 1, sp2 - sp - 1);
                {
                    std::lock_guard<std::mutex> lock(FMutex);
                    FPaths.push_back(path);
                }
                reply = FReplies ? FReplies(path) : FHeadReplies(path, request);
            }
            if (reply.empty()) {
                held.push_back(fd);
                continue;
            }
            (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
        for (int fd : held)
            ::close(fd);
    }

    std::string FReply;
    std::function<std::string(const std::string &)> FReplies;
    std::function<std::string(const std::string &, const std::string &)> FHeadReplies;
    mutable std::mutex FMutex;
    std::vector<std::string> FPaths;
    int FListen = -1;
    int FWake[2] = {-1, -1};
    int FPort = 0;
    std::atomic<int> FConnections{0};
    std::atomic<int> FRequests{0};
    std::thread FThread;
};

} // namespace testsupport
