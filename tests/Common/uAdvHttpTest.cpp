/*
 * Checks the HTTP client TAdvHttp against real sockets on the loopback address. Most tests start a
 * small server with a handler that writes the raw answer, point the client at its port, run Start
 * or StartSync, and then compare error code, status, body and recorded requests. The handler runs
 * on the server's thread, so state it shares with a test goes through atomics or a mutex. A second
 * fixture holds back half a body and moves an injected clock to provoke time-outs and stops. The
 * certificate test uses an openssl process as its server instead.
 */
#include "Common/uAdvHttp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

namespace {

// send() may take just part of the data, so the loop goes on from the bytes already sent. It gives
// up quietly when the client has gone, which happens when a client breaks off a large body;
// MSG_NOSIGNAL keeps that from ending the process with SIGPIPE.
void sendAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// extra must hold whole header lines, each ending in \r\n, because the blank line that ends the
// head follows it directly. The length is that of the body, so "hello" is announced as 5.
std::string reply(const std::string &status, const std::string &body, const std::string &extra = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

// The leading line break ties the name to the start of a header line, so neither the request line
// nor a header's value matches. Letter case counts.
bool hasHeader(const std::string &request, const std::string &name)
{
    return request.find("\r\n" + name + ":") != std::string::npos;
}

// A one-thread HTTP server on 127.0.0.1: reads each request head and lets the handler answer
// on the socket. It ends by itself after a bounded idle time and when destroyed.
class LoopbackServer
{
public:
    using Handler = std::function<void(int fd, const std::string &request)>;

    // If an early step fails, no thread is started; the destructor allows for that by testing
    // joinable().
    explicit LoopbackServer(Handler handler) : FHandler(std::move(handler))
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port; getsockname then reads the chosen number
        // back.
        addr.sin_port = 0;
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(FListen, 16) != 0)
            return;
        socklen_t len = sizeof addr;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        // The pipe lets the destructor wake the thread out of poll() without waiting for its 100
        // ms to pass.
        if (::pipe(FWake) != 0)
            return;
        // Started last, since run() needs the listening socket and the pipe to be ready.
        FThread = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        // The flag stops a thread that is busy with a connection once it returns to the loop; the
        // byte wakes one that is waiting. The descriptors are closed after the join because the
        // thread still uses them until then.
        FStop = true;
        if (FThread.joinable()) {
            const char byte = 0;
            (void)!::write(FWake[1], &byte, 1);
            FThread.join();
            ::close(FWake[0]);
            ::close(FWake[1]);
        }
        ::close(FListen);
    }
    int port() const { return FPort; }
    QString url(const QString &path = QStringLiteral("/")) const
    {
        // The path goes in after the port, so percent sequences inside it are not taken for
        // placeholders.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
    }
    std::vector<std::string> requests()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // Returns a copy made under the lock, so a test can walk through it while the server is
        // still running.
        return FRequests;
    }

private:
    // Handles one connection at a time and one request per connection, then closes the socket.
    // That close also marks the end of a body sent without Content-Length.
    void run()
    {
        int idlePolls = 0;
        while (!FStop && idlePolls < 100) { // about 10 s without a connection
            pollfd p[2] = {{FListen, POLLIN, 0}, {FWake[0], POLLIN, 0}};
            if (::poll(p, 2, 100) <= 0) {
                ++idlePolls;
                continue;
            }
            // Looked at before accept, so a shutdown goes ahead of a waiting connection.
            if (p[1].revents != 0)
                break;
            idlePolls = 0;
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buf[4096];
            // A request head can arrive in pieces, so reading goes on until the blank line. Each
            // wait is limited to 5 seconds, so a silent client cannot hold the thread for good.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 5000) <= 0)
                    break;
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            // The request is stored before the handler answers, so a client that has its reply
            // will find the request in requests(). A connection that sent nothing is not counted.
            if (!request.empty()) {
                {
                    std::lock_guard<std::mutex> lock(FMutex);
                    FRequests.push_back(request);
                }
                // Runs outside the lock, so a slow handler does not block requests().
                FHandler(fd, request);
            }
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }

    Handler FHandler;
    int FListen = -1;
    // The thread polls end 0; the destructor writes to end 1.
    int FWake[2] = {-1, -1};
    int FPort = 0;
    // Written by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> FStop{false};
    // Guards FRequests, which the server thread fills and the test reads.
    std::mutex FMutex;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

// Has the system pick a port, then closes the socket without ever listening on it. A connection to
// that port is refused as long as no other process takes it.
int freeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

TEST(AdvHttpTest, DefaultsAfterCreate)
{
    TAdvHttp http;
    EXPECT_EQ(http.UserAgent(), QStringLiteral("Tarvuno WinInet Component"));
    EXPECT_TRUE(http.RaiseExceptions());
    EXPECT_FALSE(http.SSL());
    EXPECT_EQ(http.Method(), QStringLiteral("GET"));
    EXPECT_EQ(http.HostName(), QStringLiteral("localhost"));
    EXPECT_EQ(http.Port(), 80);
    EXPECT_TRUE(http.DefaultUi());
    EXPECT_EQ(http.ConnectTimeout(), 2000);
    EXPECT_EQ(http.DownloadTimeout(), 0);
    EXPECT_EQ(http.AuthRetries(), 3);
    EXPECT_EQ(http.InternetFlags(), TInternetFlags(ifIgnoreRedirectToHttp) | ifIgnoreRedirectToHttps |
                                        ifKeepConnection | ifNoUi | ifReload);
    EXPECT_FALSE(http.Busy());
    EXPECT_FALSE(http.Is404());
}

TEST(AdvHttpTest, UrlPropertiesRebuildTheAddress)
{
    TAdvHttp http;
    http.SetURL(QStringLiteral("http://example.test/a/b?q=1"));
    EXPECT_EQ(http.HostName(), QStringLiteral("example.test"));
    EXPECT_EQ(http.Port(), 80);
    EXPECT_EQ(http.URLPath(), QStringLiteral("/a/b?q=1"));
    EXPECT_FALSE(http.SSL());

    http.SetURL(QStringLiteral("https://secure.test/x"));
    EXPECT_TRUE(http.SSL());
    EXPECT_EQ(http.Port(), 443);
    // Port 443 is written out even for https, while port 80 is left out of the plain address
    // further down.
    EXPECT_EQ(http.URL(), QStringLiteral("https://secure.test:443/x"));
    // An http address afterwards leaves the secure mode on; callers set SSL themselves.
    http.SetURL(QStringLiteral("http://plain.test/y"));
    EXPECT_TRUE(http.SSL());

    http.SetSSL(false);
    http.SetPort(80);
    EXPECT_EQ(http.URL(), QStringLiteral("http://plain.test/y"));
    http.SetPort(8080);
    EXPECT_EQ(http.URL(), QStringLiteral("http://plain.test:8080/y"));
    // A missing question mark is added, so a=1 becomes ?a=1; text that starts with # is kept as it
    // is.
    http.SetExtraInfo(QStringLiteral("a=1"));
    EXPECT_EQ(http.ExtraInfo(), QStringLiteral("?a=1"));
    http.SetURLPath(QStringLiteral("/with space"));
    // The space is escaped when the address is built, and the extra info set earlier is kept
    // behind the new path.
    EXPECT_EQ(http.URL(), QStringLiteral("http://plain.test:8080/with%20space?a=1"));
    http.SetExtraInfo(QStringLiteral("#frag"));
    EXPECT_EQ(http.ExtraInfo(), QStringLiteral("#frag"));

    // An empty address clears the parts instead of restoring the defaults: the port becomes 0, not
    // 80.
    http.SetURL(QString());
    EXPECT_TRUE(http.HostName().isEmpty());
    EXPECT_TRUE(http.URLPath().isEmpty());
    EXPECT_EQ(http.Port(), 0);
}

TEST(AdvHttpTest, FtpAddressIsAnInvalidProtocolWhateverRaiseExceptions)
{
    // This error is thrown by the setter itself, so turning off RaiseExceptions, which governs
    // failing requests, makes no difference.
    for (bool raise : {true, false}) {
        SCOPED_TRACE(raise);
        TAdvHttp http;
        http.SetRaiseExceptions(raise);
        http.SetURL(QStringLiteral("http://keep.test/page"));
        try {
            http.SetURL(QStringLiteral("ftp://files.test/x"));
            ADD_FAILURE() << "no exception";
        } catch (const EInetError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid protocol"));
        }
        // The scheme has to be judged before anything is stored: after the failure the earlier
        // address is still there in full.
        EXPECT_EQ(http.URL(), QStringLiteral("http://keep.test/page"));
        EXPECT_EQ(http.HostName(), QStringLiteral("keep.test"));
        EXPECT_EQ(http.URLPath(), QStringLiteral("/page"));
    }
}

TEST(AdvHttpTest, SuccessfulGetFillsStatusHeadersAndBody)
{
    LoopbackServer server(
        [](int fd, const std::string &) { sendAll(fd, reply("200 OK", "hello", "X-Test: yes\r\n")); });
    TAdvHttp http;
    http.SetURL(server.url(QStringLiteral("/dir/file name.css")));
    http.SetExtraInfo(QStringLiteral("v=2"));
    http.SetAcceptTypes({QStringLiteral("text/css"), QString(), QStringLiteral("*/*")});
    int completed = 0, blocks = 0;
    http.OnRequestComplete = [&](TAdvHttp *) { ++completed; };
    http.OnDataAvailable = [&](TAdvHttp *) { ++blocks; };

    ASSERT_TRUE(http.StartSync(0));
    EXPECT_EQ(http.LastError(), 0u);
    EXPECT_EQ(http.HTTPStatus(), 200);
    EXPECT_TRUE(http.Success());
    EXPECT_FALSE(http.Is404());
    EXPECT_EQ(http.ResponseStream(), QByteArray("hello"));
    EXPECT_EQ(http.Text(), QStringLiteral("hello"));
    ASSERT_FALSE(http.ResponseHeaders().isEmpty());
    EXPECT_EQ(http.ResponseHeaders().first(), QStringLiteral("HTTP/1.1 200 OK"));
    EXPECT_TRUE(http.ResponseHeaders().contains(QStringLiteral("X-Test: yes")));
    EXPECT_EQ(http.HostAddress(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(http.TotalBytesAvailable(), 5);
    EXPECT_EQ(completed, 1);
    // How many blocks arrive depends on the network, so just a lower bound can be checked.
    EXPECT_GE(blocks, 1);
    EXPECT_FALSE(http.Busy());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Searching backwards from position 0 can match at the very start alone, so this is a "starts
    // with" test.
    EXPECT_EQ(requests[0].rfind("GET /dir/file%20name.css?v=2 HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: Tarvuno WinInet Component\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("\r\nAccept: text/css, */*\r\n"), std::string::npos);
    EXPECT_FALSE(hasHeader(requests[0], "Authorization"));
}

// The limit is inclusive and 0 means none: 100 bytes pass a limit of 100, while 101 fail. The
// cases differ in whether the length is known beforehand, when it can be judged from the header,
// or shows only as the body comes in.
TEST(AdvHttpTest, BodyLimitTable)
{
    const struct
    {
        const char *Name;
        int Body;
        qint64 Limit;
        bool Declared; // Content-Length sent, else the body ends with the connection
        bool ToFile;
        bool Taken;
    } cases[] = {
        {"at the limit", 100, 100, true, false, true},
        {"declared above", 101, 100, true, false, false},
        {"undeclared above", 70000, 100, false, false, false},
        {"no limit", 70000, 0, false, false, true},
        {"into a file", 70000, 70000, false, true, true},
        {"into a file, above", 70001, 70000, true, true, false},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Declared before the server, whose handler refers to it; the server is destroyed first
        // and joins its thread while the body still exists.
        const std::string body(std::size_t(c.Body), 'b');
        LoopbackServer server([&](int fd, const std::string &) {
            sendAll(fd, c.Declared ? reply("200 OK", body)
                                   : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
        });
        TAdvHttp http;
        http.SetURL(server.url());
        http.SetMaxBodySize(c.Limit);
        // The case name doubles as the file name, so cases do not share a file.
        QFile file(dir.filePath(QString::fromUtf8(c.Name)));
        if (c.ToFile) {
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            http.SetResponseFile(&file);
        }
        try {
            // Exceptions are on by default, so a body that is too large leaves through the catch
            // and skips the next line.
            http.Start(true);
            EXPECT_TRUE(c.Taken);
        } catch (const EInetError &e) {
            EXPECT_FALSE(c.Taken) << e.what();
            EXPECT_EQ(e.ErrorCode(), inet::ERROR_INTERNAL_ERROR);
            EXPECT_EQ(e.Message(), QStringLiteral("The response is larger than %1 bytes").arg(c.Limit));
        }
        EXPECT_EQ(http.LastError(), c.Taken ? 0u : inet::ERROR_INTERNAL_ERROR);
        EXPECT_FALSE(http.Busy());
        if (c.ToFile) {
            // The file takes the body; nothing of it is kept in memory.
            EXPECT_TRUE(http.ResponseStream().isEmpty());
            file.flush();
            if (c.Taken) {
                EXPECT_EQ(file.size(), c.Body);
            } else {
                // Part of the body may have been written before the break, but not more than the
                // limit.
                EXPECT_LE(file.size(), c.Limit);
            }
        } else if (c.Taken) {
            EXPECT_EQ(http.ResponseStream().size(), c.Body);
        } else {
            EXPECT_LE(http.ResponseStream().size(), c.Limit);
        }
    }
}

TEST(AdvHttpTest, FailingDataHandlerEndsTheRequestAndReachesTheCaller)
{
    LoopbackServer server([](int fd, const std::string &) { sendAll(fd, reply("200 OK", "hello")); });
    TAdvHttp http;
    http.SetURL(server.url(QStringLiteral("/x")));
    int completed = 0;
    http.OnRequestComplete = [&](TAdvHttp *) { ++completed; };
    http.OnDataAvailable = [](TAdvHttp *) { throw std::runtime_error("handler failed"); };
    // The handler's exception passes through Start to the caller. Completion is not reported, yet
    // the client must no longer be busy, or the second request below could not run.
    EXPECT_THROW(http.Start(true), std::runtime_error);
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(http.Busy());

    // The client stays usable.
    http.OnDataAvailable = nullptr;
    ASSERT_TRUE(http.StartSync(0));
    EXPECT_EQ(http.Text(), QStringLiteral("hello"));
}

TEST(AdvHttpTest, NotFoundIsRecognisedWithoutAnError)
{
    LoopbackServer server([](int fd, const std::string &) { sendAll(fd, reply("404 Not Found", "gone")); });
    TAdvHttp http;
    http.SetURL(server.url(QStringLiteral("/missing.png")));
    // An HTTP error status is still a completed exchange: the call succeeds and LastError stays 0,
    // while Success() is false.
    EXPECT_TRUE(http.StartSync(0));
    EXPECT_EQ(http.HTTPStatus(), 404);
    EXPECT_FALSE(http.Success());
    EXPECT_TRUE(http.Is404());
    EXPECT_EQ(http.LastError(), 0u);
}

TEST(AdvHttpTest, RejectedCredentialsAreRetriedThenTheRequestEndsCancelled)
{
    LoopbackServer server([](int fd, const std::string &) {
        sendAll(fd, reply("401 Unauthorized", "no", "WWW-Authenticate: Basic realm=\"test\"\r\n"));
    });
    TAdvHttp http;
    http.SetURL(server.url(QStringLiteral("/private")));
    http.SetDefaultUi(false);
    http.SetUserName(QStringLiteral("user"));
    http.SetPassword(QStringLiteral("wrong"));
    int needAuth = 0, errors = 0;
    http.OnNeedAuth = [&](TAdvHttp *) { ++needAuth; };
    http.OnError = [&](TAdvHttp *) { ++errors; };

    EXPECT_TRUE(http.Start(true)); // no exception: the request ends as cancelled
    EXPECT_EQ(http.LastError(), inet::ERROR_OPERATION_CANCELLED);
    // AuthRetries is 3 by default, so the first attempt and three repeats make four.
    EXPECT_EQ(needAuth, 4);
    EXPECT_EQ(errors, 1);
    // Is404 is true for a cancelled request too, not just for status 404.
    EXPECT_TRUE(http.Is404());

    // The server was asked four times in all with the credentials.
    int withCredentials = 0;
    // Only requests that carry credentials are counted, so a first request without them would not
    // upset the number.
    for (const std::string &request : server.requests())
        withCredentials += hasHeader(request, "Authorization") ? 1 : 0;
    EXPECT_EQ(withCredentials, 4);

    // The same outcome seen through StartSync is false, whereas Start returned true for it.
    EXPECT_FALSE(http.StartSync(0));
}

TEST(AdvHttpTest, CredentialsAreNotSentToAnotherHostAfterARedirect)
{
    // The port is known only once the server exists, while the handler needs it later on another
    // thread; hence an atomic that is filled in before the request starts.
    std::atomic<int> port{0};
    LoopbackServer server([&](int fd, const std::string &request) {
        if (request.rfind("GET /start ", 0) == 0) {
            // The challenge makes sure the credentials really go to the first host. Without it, a
            // second request lacking them would prove nothing.
            if (!hasHeader(request, "Authorization"))
                sendAll(fd, reply("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"r\"\r\n"));
            else
                sendAll(fd, reply("302 Found", "",
                                  "Location: http://localhost:" + std::to_string(port.load()) + "/next\r\n"));
        } else {
            // The body tells the test whether the header came along.
            sendAll(fd, reply("200 OK", hasHeader(request, "Authorization") ? "leaked" : "clean"));
        }
    });
    port = server.port();
    TAdvHttp http;
    http.SetURL(server.url(QStringLiteral("/start")));
    http.SetUserName(QStringLiteral("user"));
    http.SetPassword(QStringLiteral("secret"));
    ASSERT_TRUE(http.StartSync(0));
    EXPECT_EQ(http.Text(), QStringLiteral("clean"));
    EXPECT_EQ(http.RedirectedUrl(), QStringLiteral("http://localhost:%1/next").arg(server.port()));
}

TEST(AdvHttpTest, RedirectToAnotherSchemeIsRefused)
{
    LoopbackServer server([](int fd, const std::string &) {
        sendAll(fd, reply("302 Found", "", "Location: ftp://127.0.0.1/file\r\n"));
    });
    TAdvHttp http;
    http.SetURL(server.url());
    http.SetRaiseExceptions(false);
    // With exceptions off, a failed request makes Start return false, unlike a cancelled one.
    EXPECT_FALSE(http.Start(true));
    // The system's answer to a redirect that changes the scheme.
    EXPECT_EQ(http.LastError(), inet::ERROR_REDIRECT_FAILED);
    EXPECT_FALSE(http.Success());
}

// The server sends the first half of the body, waits until the client has taken it (and the
// injected clock has passed the limit), then sends the rest.
class SlowBodyTest : public ::testing::Test
{
protected:
    void serveSlowly(int fd)
    {
        // Content-Length promises 10 bytes and 5 are sent, so the client has to keep waiting for
        // the rest.
        sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nhello");
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a client that was quicker than this wait, and the 5 seconds keep
        // the server from hanging if no block is ever reported.
        cv.wait_for(lock, std::chrono::seconds(5), [this] { return firstBlockSeen; });
        // Released before sending, because the client's callback takes the same mutex.
        lock.unlock();
        sendAll(fd, "world");
    }
    void prepare(TAdvHttp &http, const LoopbackServer &server)
    {
        http.SetURL(server.url(QStringLiteral("/slow")));
        http.SetDownloadTimeout(40000);
        // Time comes from the fixture's counter, so the limit of 40000 can be passed without
        // waiting for it.
        http.SetTickSource([this] { return ticks.load(); });
        http.OnDataAvailable = [this](TAdvHttp *) {
            // Set before the server is told to go on, so the clock is already one past the limit
            // when the second half arrives.
            ticks = 40001;
            std::lock_guard<std::mutex> lock(mutex);
            firstBlockSeen = true;
            cv.notify_all();
        };
    }
    std::atomic<qint64> ticks{0};
    std::mutex mutex;
    std::condition_variable cv;
    // Guarded by the mutex, as the client's callback sets it and the server thread waits for it.
    bool firstBlockSeen = false;
};

TEST_F(SlowBodyTest, TimeOutIsAFailureThatKeepsThePartialBody)
{
    LoopbackServer server([this](int fd, const std::string &) { serveSlowly(fd); });
    TAdvHttp http;
    prepare(http, server);
    try {
        http.Start(true);
        ADD_FAILURE() << "a time-out must not look like a complete download";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.ErrorCode(), inet::ERROR_TIMEOUT);
    }
    EXPECT_EQ(http.LastError(), inet::ERROR_TIMEOUT);
    // The half that arrived before the time-out is kept, although the request counts as failed.
    EXPECT_EQ(http.ResponseStream(), QByteArray("hello"));
    EXPECT_FALSE(http.Is404());
    EXPECT_FALSE(http.Busy());
}

TEST_F(SlowBodyTest, TimeOutWithoutExceptionsMakesStartSyncFalse)
{
    LoopbackServer server([this](int fd, const std::string &) { serveSlowly(fd); });
    TAdvHttp http;
    prepare(http, server);
    http.SetRaiseExceptions(false);
    EXPECT_FALSE(http.StartSync(0));
    EXPECT_EQ(http.LastError(), inet::ERROR_TIMEOUT);
    EXPECT_EQ(http.ResponseStream(), QByteArray("hello"));
}

TEST_F(SlowBodyTest, StopEndsTheRequestAsCancelled)
{
    LoopbackServer server([this](int fd, const std::string &) { serveSlowly(fd); });
    TAdvHttp http;
    prepare(http, server);
    // Without a time limit, only Stop can end this request early. The callback set below also
    // replaces the one that moves the clock.
    http.SetDownloadTimeout(0);
    http.OnDataAvailable = [this](TAdvHttp *sender) {
        // Stops from inside the client's own callback, before the server is released, so the
        // second half comes after the stop.
        sender->Stop();
        std::lock_guard<std::mutex> lock(mutex);
        firstBlockSeen = true;
        cv.notify_all();
    };
    // A cancelled request raises nothing and Start returns true, so callers must look at LastError
    // to tell it from a finished one.
    EXPECT_TRUE(http.Start(true));
    EXPECT_EQ(http.LastError(), inet::ERROR_OPERATION_CANCELLED);
    EXPECT_TRUE(http.Is404());
    EXPECT_FALSE(http.Busy());
}

TEST(AdvHttpTest, RefusedConnectionMapsToCannotConnect)
{
    const int port = freeLoopbackPort();
    TAdvHttp http;
    http.SetURL(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    try {
        http.Start(true);
        ADD_FAILURE() << "no exception";
    } catch (const EInetError &e) {
        EXPECT_EQ(e.ErrorCode(), inet::ERROR_CANNOT_CONNECT);
        EXPECT_EQ(e.Message(), TAdvHttp::FormatMessage(inet::ERROR_CANNOT_CONNECT));
    }
    // The same client is used again with exceptions off; the failure now shows in the return
    // value, LastError and a single OnError call.
    http.SetRaiseExceptions(false);
    int errors = 0;
    http.OnError = [&](TAdvHttp *) { ++errors; };
    EXPECT_FALSE(http.Start(true));
    EXPECT_EQ(http.LastError(), inet::ERROR_CANNOT_CONNECT);
    EXPECT_EQ(errors, 1);
}

TEST(AdvHttpTest, SelfSignedServerIsRefused)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess make;
    // The certificate names the address being called and is valid for two days, so name and dates
    // fit and the unknown issuer is left as the reason to refuse it.
    make.start(openssl,
               {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const int port = freeLoopbackPort();
    QProcess server;
    // The ACCEPT line is then found whichever output stream it is written to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"),
                           QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), cert,
                           QStringLiteral("-key"), key, QStringLiteral("-www"), QStringLiteral("-naccept"),
                           QStringLiteral("4")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray output;
    // A loaded machine can take a while to start the server; it says ACCEPT once it listens.
    const QDeadlineTimer listening(60000);
    // Reads in steps of 200 ms. A step without output is fine while the process runs; if it has
    // ended, the loop stops and the assertion below prints what it said.
    while (!output.contains("ACCEPT") && !listening.hasExpired()) {
        if (!server.waitForReadyRead(200) && server.state() != QProcess::Running)
            break;
        output += server.readAll();
    }
    ASSERT_TRUE(output.contains("ACCEPT")) << output.toStdString();

    TAdvHttp http;
    http.SetURL(QStringLiteral("https://127.0.0.1:%1/").arg(port));
    // Whatever the flags say, the certificate is checked.
    http.SetInternetFlags(http.InternetFlags() | ifIgnoreCertCnInvalid | ifIgnoreCertDateInvalid);
    try {
        http.Start(true);
        ADD_FAILURE() << "a self-signed certificate was accepted";
    } catch (const EInetError &e) {
        // An unknown authority, as the system reports it.
        EXPECT_EQ(e.ErrorCode(), inet::ERROR_INVALID_CA);
        EXPECT_EQ(e.Message(), QStringLiteral("The certificate authority is invalid or incorrect"));
    }
    EXPECT_EQ(http.LastError(), inet::ERROR_INVALID_CA);
    EXPECT_NE(http.HTTPStatus(), 200);

    // Waiting after the kill lets the process end before its QProcess object and the folder with
    // the key are destroyed.
    server.kill();
    server.waitForFinished(5000);
}

} // namespace
