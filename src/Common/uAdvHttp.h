// Synchronous HTTP and HTTPS client used to fetch resources that documents refer to.
// Errors carry the WinInet error numbers that callers test (12002 time-out, 12007 name not
// resolved, 12017 cancelled ...). Certificates and host names are always verified.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>

// Exception of the HTTP client: a message and, where one applies, the WinInet error number.
class EInetError : public std::runtime_error
{
public:
    explicit EInetError(const QString &message, std::uint32_t errorCode = 0);
    QString Message() const { return FMessage; }
    std::uint32_t ErrorCode() const { return FErrorCode; }

private:
    QString FMessage;
    std::uint32_t FErrorCode;
};

enum TInternetFlag : std::uint32_t {
    ifCacheIfNetFail = 1u << 0,
    ifDontCache = 1u << 1,
    ifHyperLink = 1u << 2,
    ifIgnoreCertCnInvalid = 1u << 3,
    ifIgnoreCertDateInvalid = 1u << 4,
    ifIgnoreRedirectToHttp = 1u << 5,
    ifIgnoreRedirectToHttps = 1u << 6,
    ifKeepConnection = 1u << 7,
    ifNeedFile = 1u << 8,
    ifNoAuth = 1u << 9,
    ifNoAutoRedirect = 1u << 10,
    ifNoCacheWrite = 1u << 11,
    ifNoCookies = 1u << 12,
    ifNoUi = 1u << 13,
    ifPragmaNoCache = 1u << 14,
    ifReload = 1u << 15,
    ifResynchronize = 1u << 16,
};
Q_DECLARE_FLAGS(TInternetFlags, TInternetFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInternetFlags)

class QFileDevice;
class TAdvHttp;
using TAdvHttpNotify = std::function<void(TAdvHttp *Sender)>;

// WinInet error numbers reported by the client.
namespace inet {
constexpr std::uint32_t ERROR_TIMEOUT = 12002;
constexpr std::uint32_t ERROR_EXTENDED_ERROR = 12003;
constexpr std::uint32_t ERROR_INTERNAL_ERROR = 12004;
constexpr std::uint32_t ERROR_INVALID_URL = 12005;
constexpr std::uint32_t ERROR_UNRECOGNIZED_SCHEME = 12006;
constexpr std::uint32_t ERROR_NAME_NOT_RESOLVED = 12007;
constexpr std::uint32_t ERROR_OPERATION_CANCELLED = 12017;
constexpr std::uint32_t ERROR_CANNOT_CONNECT = 12029;
constexpr std::uint32_t ERROR_CONNECTION_ABORTED = 12030;
constexpr std::uint32_t ERROR_CONNECTION_RESET = 12031;
// The server certificate: expired or not yet valid, another host's, from an unknown authority,
// otherwise faulty.
constexpr std::uint32_t ERROR_SEC_CERT_DATE_INVALID = 12037;
constexpr std::uint32_t ERROR_SEC_CERT_CN_INVALID = 12038;
constexpr std::uint32_t ERROR_INVALID_CA = 12045;
constexpr std::uint32_t ERROR_SEC_CERT_ERRORS = 12055;
constexpr std::uint32_t ERROR_INVALID_SERVER_RESPONSE = 12152;
constexpr std::uint32_t ERROR_REDIRECT_FAILED = 12156;
constexpr std::uint32_t ERROR_SECURITY_CHANNEL_ERROR = 12157;
constexpr std::uint32_t ERROR_DECODING_FAILED = 12175;
} // namespace inet

class TAdvHttp : public QObject
{
public:
    // The largest response body a request takes unless told otherwise.
    static constexpr qint64 DefaultMaxBodySize = qint64(256) << 20;

    explicit TAdvHttp(QObject *AOwner = nullptr);
    ~TAdvHttp() override;
    TAdvHttp(const TAdvHttp &) = delete;
    TAdvHttp &operator=(const TAdvHttp &) = delete;

    // Runs one request in the calling thread (also when Sync is false). True unless an error was
    // raised while RaiseExceptions is false.
    bool Start(bool Sync = true);
    // Start(true) and LastError 0. Timeout has no effect: ConnectTimeout/DownloadTimeout govern.
    bool StartSync(int Timeout = 0);
    // Cancels a running request; callable from another thread or from an event handler.
    void Stop();
    // True for a cancelled request or a response whose status line contains "404".
    bool Is404() const;
    static QString FormatMessage(std::uint32_t ErrorCode);

    QString UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString &Value) { FUserAgent = Value; }
    bool RaiseExceptions() const { return FRaiseExceptions; }
    void SetRaiseExceptions(bool Value) { FRaiseExceptions = Value; }
    bool SSL() const { return FSSL; }
    void SetSSL(bool Value);
    QString Proxy() const { return FProxy; }
    void SetProxy(const QString &Value) { FProxy = Value; }
    QString URL() const { return FURL; }
    void SetURL(const QString &Value);
    QString Method() const { return FMethod; }
    void SetMethod(const QString &Value) { FMethod = Value; }
    QString HostName() const { return FHostName; }
    void SetHostName(const QString &Value);
    int Port() const { return FPort; }
    void SetPort(int Value);
    QString URLPath() const { return FURLPath; }
    void SetURLPath(const QString &Value);
    QString ExtraInfo() const { return FExtraInfo; }
    void SetExtraInfo(const QString &Value);
    QString UserName() const { return FUserName; }
    void SetUserName(const QString &Value) { FUserName = Value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString &Value) { FPassword = Value; }
    QString ProxyUserName() const { return FProxyUserName; }
    void SetProxyUserName(const QString &Value) { FProxyUserName = Value; }
    QString ProxyPassword() const { return FProxyPassword; }
    void SetProxyPassword(const QString &Value) { FProxyPassword = Value; }
    // Kept for callers that switch dialogs off; the library never shows one.
    bool DefaultUi() const { return FDefaultUi; }
    void SetDefaultUi(bool Value) { FDefaultUi = Value; }
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int Value) { FConnectTimeout = Value; }
    int DownloadTimeout() const { return FDownloadTimeout; }
    void SetDownloadTimeout(int Value) { FDownloadTimeout = Value; }
    // A body longer than this many bytes ends the request with an error (0: no limit).
    qint64 MaxBodySize() const { return FMaxBodySize; }
    void SetMaxBodySize(qint64 Value) { FMaxBodySize = Value; }
    // When set, response bodies are written to this file (emptied for each response) instead
    // of being kept in ResponseStream; not owned.
    QFileDevice *ResponseFile() const { return FResponseFile; }
    void SetResponseFile(QFileDevice *Value) { FResponseFile = Value; }
    int AuthRetries() const { return FAuthRetries; }
    void SetAuthRetries(int Value) { FAuthRetries = Value; }
    TInternetFlags InternetFlags() const { return FInternetFlags; }
    void SetInternetFlags(TInternetFlags Value) { FInternetFlags = Value; }
    QStringList RequestHeaders() const { return FRequestHeaders; }
    void SetRequestHeaders(const QStringList &Value) { FRequestHeaders = Value; }
    QStringList AcceptTypes() const { return FAcceptTypes; }
    void SetAcceptTypes(const QStringList &Value) { FAcceptTypes = Value; }
    // Response bytes up to the first zero byte as text; writing sets the request body (UTF-8).
    QString Text() const;
    void SetText(const QString &Value);

    std::uint32_t LastError() const { return FLastError; }
    QStringList ResponseHeaders() const { return FResponseHeaders; }
    const QByteArray &ResponseStream() const { return FResponseStream; }
    QByteArray &RequestStream() { return FRequestStream; }
    int HTTPStatus() const { return FHTTPStatus; }
    QString HostAddress() const { return FHostAddress; }
    qint64 BytesSent() const { return FBytesSent; }
    qint64 BytesReceived() const { return FBytesReceived; }
    qint64 TotalBytesReceived() const { return FTotalBytesReceived; }
    qint64 BytesAvailable() const { return FBytesAvailable; }
    qint64 TotalBytesAvailable() const { return FTotalBytesAvailable; }
    QString RedirectedUrl() const { return FRedirectedUrl; }
    bool Success() const { return FHTTPStatus == 200; }
    bool Busy() const { return FBusy; }

    TAdvHttpNotify OnDataAvailable, OnNeedAuth, OnNeedProxyAuth, OnError, OnRequestComplete, OnRedirect;

    // Millisecond tick source measuring DownloadTimeout; tests replace it.
    void SetTickSource(std::function<qint64()> Source);

private:
    struct Transfer;
    void rebuildURL();
    void setError(std::uint32_t Code, bool Raise);
    void runRequest();
    void finishTransfer(int Result, bool Cancelled, bool TimedOut);
    bool afterTimeLimit() const;
    static std::size_t onWrite(char *Data, std::size_t Size, std::size_t Count, void *Self);
    static std::size_t onHeader(char *Data, std::size_t Size, std::size_t Count, void *Self);
    static int onProgress(void *Self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

    QString FUserAgent = QStringLiteral("Tarvuno WinInet Component");
    void *hOpen = nullptr; // curl share handle: connections, cookies and names between requests
    bool FSSL = false;
    QString FProxy;
    bool FRaiseExceptions = true;
    QString FURL;
    std::uint32_t FLastError = 0;
    QStringList FResponseHeaders, FRequestHeaders;
    QByteArray FResponseStream, FRequestStream;
    qint64 FLastStreamPointer = 0;
    QString FPassword, FUserName, FMethod = QStringLiteral("GET"), FHostName = QStringLiteral("localhost");
    int FPort = 80;
    QString FURLPath, FExtraInfo;
    QString FProxyUserName, FProxyPassword;
    bool FDefaultUi = true;
    std::atomic<bool> FCanceled{false};
    int FHTTPStatus = 0;
    QString FHostAddress;
    qint64 FBytesSent = 0, FBytesReceived = 0, FTotalBytesReceived = 0, FBytesAvailable = 0,
           FTotalBytesAvailable = 0;
    QString FRedirectedUrl;
    TInternetFlags FInternetFlags = TInternetFlags(ifIgnoreRedirectToHttp) | ifIgnoreRedirectToHttps |
                                    ifKeepConnection | ifNoUi | ifReload;
    int FAuthRetries = 3, FAuthCount = 0;
    QStringList FAcceptTypes;
    int FConnectTimeout = 2000;
    bool FBusy = false;
    int FDownloadTimeout = 0;
    qint64 FMaxBodySize = DefaultMaxBodySize;
    QFileDevice *FResponseFile = nullptr;
    QString FBodyError; // why the body was refused: too large, not written
    std::function<qint64()> FTicks;
    qint64 FStartTick = 0;
    bool FTimedOut = false;
    std::exception_ptr FHandlerError; // raised by a handler inside a libcurl callback
    QStringList FPendingHeaders;      // headers of the response being received
};
