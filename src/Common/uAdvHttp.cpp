/*
 * Sends HTTP and HTTPS requests through libcurl and reports failures with WinInet-style error
 * numbers and texts. The setters keep the address parts and the combined address in step, and
 * restore the old values when the new address is refused. Start resets the per-request state and
 * calls runRequest, which blocks in curl_easy_perform while the static callbacks collect headers
 * and body, watch the limits and look for Stop. The callbacks can't throw through libcurl, so they
 * leave the cause in members, which runRequest then turns into an error, a cancellation or a
 * rethrown handler exception.
 */
#include "Common/uAdvHttp.h"
#include "Platform/Cp1252.h"

#include <QElapsedTimer>
#include <QFileDevice>
#include <QStringDecoder>
#include <curl/curl.h>
#include <memory>

namespace {

void ensureCurlGlobal()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // curl_global_init runs a single time per process, before the first share or easy handle is
    // created.
    static const bool initialised = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)initialised;
}

// Messages of the error numbers the client reports.
QString inetMessage(std::uint32_t code)
{
    // The texts are keyed by plain numbers. An empty result means the number is unknown, and
    // FormatMessage relies on that to build its fallback text.
    switch (code) {
    case 8:
        return QStringLiteral("Not enough memory resources are available to process this command.");
    case 122:
        return QStringLiteral("The data area passed to a system call is too small.");
    case 12001:
        return QStringLiteral("No more Internet handles can be allocated");
    case 12002:
        return QStringLiteral("The operation timed out");
    case 12003:
        return QStringLiteral("An extended error was returned from the server");
    case 12004:
        return QStringLiteral("An internal error occurred");
    case 12005:
        return QStringLiteral("The URL is invalid");
    case 12006:
        return QStringLiteral("The URL does not use a recognized protocol");
    case 12007:
        return QStringLiteral("The server name or address could not be resolved");
    case 12013:
        return QStringLiteral("The supplied user name is incorrect");
    case 12014:
        return QStringLiteral("The supplied password is incorrect");
    case 12015:
        return QStringLiteral("The request to connect and log on to the server failed");
    case 12017:
        return QStringLiteral("The operation was canceled");
    case 12029:
        return QStringLiteral("A connection with the server could not be established");
    case 12030:
        return QStringLiteral("The connection with the server was terminated abnormally");
    case 12031:
        return QStringLiteral("The connection with the server was reset");
    case 12037:
        return QStringLiteral("The date in the certificate is invalid or has expired");
    case 12038:
        return QStringLiteral("The host name in the certificate is invalid or does not match");
    case 12045:
        return QStringLiteral("The certificate authority is invalid or incorrect");
    case 12055:
        return QStringLiteral("The SSL certificate contains errors");
    case 12152:
        return QStringLiteral("The server returned an invalid or unrecognized response");
    case 12156:
        return QStringLiteral("The redirection failed because the scheme changed or all attempts made to "
                              "redirect failed");
    case 12157:
        return QStringLiteral("An error occurred in the secure channel support");
    case 12175:
        return QStringLiteral("The content decoding of the response failed");
    default:
        return QString();
    }
}

// The certificate error of a failed verification, from the verifier's result (the numbers of
// X509_V_ERR_*); curl's own host-name check fails with the result still 0.
std::uint32_t certificateError(long verifyResult)
{
    // The caller comes here only after curl has reported a failed verification, so 0 can't be read
    // as success.
    switch (verifyResult) {
    case 0:  // chain accepted, host name refused by curl
    case 62: // X509_V_ERR_HOSTNAME_MISMATCH
    case 64: // X509_V_ERR_IP_ADDRESS_MISMATCH
        return inet::ERROR_SEC_CERT_CN_INVALID;
    case 9:  // X509_V_ERR_CERT_NOT_YET_VALID
    case 10: // X509_V_ERR_CERT_HAS_EXPIRED
    case 13: // X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD
    case 14: // X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD
        return inet::ERROR_SEC_CERT_DATE_INVALID;
    case 2:  // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
    case 18: // X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT
    case 19: // X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN
    case 20: // X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
    case 21: // X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE
        return inet::ERROR_INVALID_CA;
    default:
        // Other results, such as 23 for a revoked certificate, get the general certificate error.
        return inet::ERROR_SEC_CERT_ERRORS;
    }
}

// Reduces curl's result codes to the smaller set of error numbers that callers and FormatMessage
// know. Several curl codes share one number, and a code not listed becomes the internal error.
// Time-outs, cancellations and refused bodies are sorted out by runRequest before it gets here,
// because the curl code alone doesn't tell them apart.
std::uint32_t mapCurlError(CURLcode rc)
{
    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
        return inet::ERROR_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return inet::ERROR_NAME_NOT_RESOLVED;
    case CURLE_ABORTED_BY_CALLBACK:
        return inet::ERROR_OPERATION_CANCELLED;
    case CURLE_COULDNT_CONNECT:
        return inet::ERROR_CANNOT_CONNECT;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The address itself is always http or https: only a redirect can lead elsewhere.
        return inet::ERROR_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT:
        return inet::ERROR_INVALID_URL;
    case CURLE_PEER_FAILED_VERIFICATION:
        return inet::ERROR_SEC_CERT_ERRORS; // made precise from the verifier's result
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return inet::ERROR_SECURITY_CHANNEL_ERROR;
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return inet::ERROR_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
        return inet::ERROR_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return inet::ERROR_INVALID_SERVER_RESPONSE;
    case CURLE_BAD_CONTENT_ENCODING:
        return inet::ERROR_DECODING_FAILED;
    case CURLE_TOO_MANY_REDIRECTS:
        return inet::ERROR_REDIRECT_FAILED;
    case CURLE_OUT_OF_MEMORY:
        // This number has its own text in inetMessage, as 122 has for an address that is too long.
        return 8;
    default:
        return inet::ERROR_INTERNAL_ERROR;
    }
}

// Spaces become %20 as the WinInet combiner did; other bytes outside printable ASCII are
// percent-encoded too so that libcurl accepts the URL.
QByteArray encodeUrl(const QString &url)
{
    // The percent sign itself is left alone, so escapes already in the address aren't encoded
    // twice. Text outside ASCII is encoded byte by byte from its UTF-8 form: "é" is the bytes C3
    // A9 and becomes "%C3%A9".
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (char c : utf8) {
        // Plain char may be signed; without the cast, bytes from 0x80 up would be negative, pass
        // the range test as small values and give a negative index into hex.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F) {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// Header lines and Text() both go through here, so they are decoded by the same rule.
QString decodeAnsi(const QByteArray &bytes)
{
    return DecodeUtf8OrCp1252(bytes);
}

// Owns a curl string list for one request. curl_slist_append copies the text, so temporary byte
// arrays may be passed to add, but libcurl doesn't copy the list itself: the object has to live
// until curl_easy_perform has returned. The destructor frees it on exceptions too, and an empty
// list is fine there.
struct SList
{
    curl_slist *list = nullptr;
    void add(const QByteArray &line) { list = curl_slist_append(list, line.constData()); }
    ~SList() { curl_slist_free_all(list); }
};

} // namespace

// The text is kept twice: as UTF-8 for what() and as a QString for Message(), which SetURL
// compares.
EInetError::EInetError(const QString &message, std::uint32_t errorCode)
    : std::runtime_error(message.toStdString()), FMessage(message), FErrorCode(errorCode)
{
}

TAdvHttp::TAdvHttp(QObject *AOwner) : QObject(AOwner)
{
    // The timer is shared by all clients and starts at the first call. Only differences between
    // two readings are used, so its starting point doesn't matter, and being an elapsed timer it
    // isn't meant to follow changes of the wall clock.
    FTicks = [] {
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return timer.elapsed();
    };
}

TAdvHttp::~TAdvHttp()
{
    FCanceled = true;
    // The share exists only if a request has been run. It can be released here because runRequest
    // destroys its easy handles before it returns or throws.
    if (hOpen)
        curl_share_cleanup(static_cast<CURLSH *>(hOpen));
}

// The source must not be empty, as Start calls it unchecked, and must count in the unit of
// FDownloadTimeout (milliseconds with the default source). Replacing it during a request would
// compare readings of two different clocks, since FStartTick came from the old one.
void TAdvHttp::SetTickSource(std::function<qint64()> Source)
{
    FTicks = std::move(Source);
}

QString TAdvHttp::FormatMessage(std::uint32_t ErrorCode)
{
    const QString text = inetMessage(ErrorCode).left(256);
    if (ErrorCode == inet::ERROR_EXTENDED_ERROR)
        return QStringLiteral("%1\r\nExtended error:%2 - %3\r\n").arg(text).arg(0).arg(QString());
    // A number without a text still gives a usable message: 12999 becomes "Internet error 12999".
    if (text.isEmpty())
        return QStringLiteral("Internet error %1").arg(ErrorCode);
    return text;
}

// The common way to report an error. The code is stored first so that an OnError handler can
// already read it, and the handler runs before the exception is thrown. Raise decides between
// throwing and only recording; code 0 just clears the last error, without a call or an exception.
// FRaiseExceptions plays no part here: the public methods apply it when they catch the exception.
void TAdvHttp::setError(std::uint32_t Code, bool Raise)
{
    FLastError = Code;
    if (Code != 0 && OnError)
        OnError(this);
    if (Raise && Code != 0)
        throw EInetError(FormatMessage(Code), Code);
}

// --- URL handling -------------------------------------------------------------------------------

void TAdvHttp::rebuildURL()
{
    QString base = FSSL ? QStringLiteral("https://") : QStringLiteral("http://");
    base += FHostName;
    // Port 80 is the only one left out, so an https address shows its 443.
    if (FPort != 80)
        base += QLatin1Char(':') + QString::number(FPort);
    const QString rel = FURLPath + FExtraInfo;
    QString combined;
    const qsizetype scheme = rel.indexOf(QLatin1String("://"));
    if (scheme > 0 && !rel.left(scheme).contains(QLatin1Char('/')))
        combined = rel;
    else if (rel.startsWith(QLatin1Char('/')))
        combined = base + rel;
    else
        combined = base + QLatin1Char('/') + rel;
    combined.replace(QLatin1Char(' '), QLatin1String("%20"));
    // The check comes before the assignment, so FURL keeps its old value when the new address is
    // too long. The exception is always raised here, because the setters need it to undo their own
    // change.
    if (combined.size() > 2084)
        setError(122, true);
    FURL = combined;
}

// The setters share one pattern: keep the old value, store the new one because rebuildURL reads
// the field, and put the old one back if the rebuild throws. With FRaiseExceptions off the caller
// sees no exception; the refusal then shows only in the last error and through OnError.
void TAdvHttp::SetSSL(bool Value)
{
    const bool old = FSSL;
    FSSL = Value;
    try {
        rebuildURL();
    } catch (const EInetError &) {
        FSSL = old;
        if (FRaiseExceptions)
            throw;
    }
}

void TAdvHttp::SetHostName(const QString &Value)
{
    const QString old = FHostName;
    FHostName = Value;
    try {
        rebuildURL();
    } catch (const EInetError &) {
        FHostName = old;
        if (FRaiseExceptions)
            throw;
    }
}

void TAdvHttp::SetPort(int Value)
{
    const int old = FPort;
    FPort = Value;
    try {
        rebuildURL();
    } catch (const EInetError &) {
        FPort = old;
        if (FRaiseExceptions)
            throw;
    }
}

void TAdvHttp::SetURLPath(const QString &Value)
{
    const QString old = FURLPath;
    FURLPath = Value;
    try {
        rebuildURL();
    } catch (const EInetError &) {
        FURLPath = old;
        if (FRaiseExceptions)
            throw;
    }
}

void TAdvHttp::SetExtraInfo(const QString &Value)
{
    // Saved before the question mark is added, so a rollback restores exactly what was there.
    const QString old = FExtraInfo;
    FExtraInfo = Value;
    // A value without a leading mark is taken as a query: "a=1" is stored as "?a=1", while "#top"
    // and "?a=1" stay as they are. An empty value gets no mark.
    if (!FExtraInfo.isEmpty() && !FExtraInfo.startsWith(QLatin1Char('#')) &&
        !FExtraInfo.startsWith(QLatin1Char('?')))
        FExtraInfo.prepend(QLatin1Char('?'));
    try {
        rebuildURL();
    } catch (const EInetError &) {
        FExtraInfo = old;
        if (FRaiseExceptions)
            throw;
    }
}

void TAdvHttp::SetURL(const QString &Value)
{
    // Everything the parser may change is saved, because a failure can come after several fields
    // have been set.
    const QString oldURL = FURL, oldHost = FHostName, oldPath = FURLPath, oldExtra = FExtraInfo;
    const int oldPort = FPort;
    const bool oldSSL = FSSL;
    try {
        FURL = Value;
        if (Value.isEmpty()) {
            FHostName.clear();
            FURLPath.clear();
            FPort = 0;
            return;
        }
        const qsizetype sep = Value.indexOf(QLatin1String("://"));
        // Also refuses an address that begins with "://", where the position is 0 and the scheme
        // would be empty.
        if (sep <= 0)
            setError(inet::ERROR_UNRECOGNIZED_SCHEME, true);
        const QString scheme = Value.left(sep).toLower();
        const bool https = scheme == QLatin1String("https");
        if (!https && scheme != QLatin1String("http"))
            throw EInetError(QStringLiteral("Invalid protocol"), inet::ERROR_UNRECOGNIZED_SCHEME);

        const QString rest = Value.mid(sep + 3);
        // The host part ends at the first slash, question mark or hash, whichever comes earliest,
        // so "example.com?x=1" is split correctly without a slash.
        qsizetype end = rest.size();
        for (QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
            const qsizetype at = rest.indexOf(stop);
            if (at >= 0 && at < end)
                end = at;
        }
        QString authority = rest.left(end);
        const QString path = rest.mid(end);
        // User name and password in the address are not taken over.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        // This must happen before the search for a port, as the colon between a user name and a
        // password would otherwise be taken for the port separator. The last "@" is used, so one
        // inside the password doesn't cut the host short.
        if (at >= 0)
            authority = authority.mid(at + 1);
        QString host = authority;
        int port = https ? 443 : 80;
        qsizetype colon = -1;
        // An IPv6 address contains colons itself, so its port is looked for only after the closing
        // bracket. "[::1]:8080" gives host "::1" and port 8080; runRequest puts the brackets back.
        if (authority.startsWith(QLatin1Char('['))) {
            const qsizetype close = authority.indexOf(QLatin1Char(']'));
            if (close < 0)
                setError(inet::ERROR_INVALID_URL, true);
            host = authority.mid(1, close - 1);
            if (close + 1 < authority.size()) {
                // After the bracket only a port may follow: "[::1]x" is refused.
                if (authority.at(close + 1) != QLatin1Char(':'))
                    setError(inet::ERROR_INVALID_URL, true);
                colon = close + 1;
            }
        } else {
            colon = authority.indexOf(QLatin1Char(':'));
            if (colon >= 0)
                host = authority.left(colon);
        }
        if (colon >= 0) {
            bool ok = false;
            const QString portText = authority.mid(colon + 1);
            const int value = portText.toInt(&ok);
            // A colon with nothing after it is accepted and keeps the default port of the scheme.
            // Otherwise the number must lie in 1 to 65535, so 0, 65536 and text that isn't a
            // number are refused.
            if (!portText.isEmpty()) {
                if (!ok || value <= 0 || value > 65535)
                    setError(inet::ERROR_INVALID_URL, true);
                port = value;
            }
        }
        if (host.isEmpty())
            setError(inet::ERROR_INVALID_URL, true);
        FHostName = host;
        FPort = port;
        FURLPath = path;
        FExtraInfo.clear();
        if (https) {
            FSSL = true;
            rebuildURL();
        }
    } catch (const EInetError &e) {
        FURL = oldURL;
        FHostName = oldHost;
        FURLPath = oldPath;
        FExtraInfo = oldExtra;
        FPort = oldPort;
        FSSL = oldSSL;
        // An unsupported scheme such as "ftp" is thrown to the caller even with FRaiseExceptions
        // off. The other refusals follow the flag.
        if (FRaiseExceptions || e.Message() == QLatin1String("Invalid protocol"))
            throw;
    }
}

// --- Request --------------------------------------------------------------------------------------

bool TAdvHttp::afterTimeLimit() const
{
    // A limit of 0 or less means none. The comparison is strict: with a start at 1000 and a limit
    // of 5000, a reading of 6000 is still in time and 6001 is not.
    return FDownloadTimeout > 0 && FTicks() - FStartTick > FDownloadTimeout;
}

// Body callback of libcurl. Returning a number other than n makes curl_easy_perform fail with a
// write error, so each early exit either sets the member that tells runRequest the reason or
// follows from FCanceled. The data goes either to the response file or to memory, never to both.
std::size_t TAdvHttp::onWrite(char *Data, std::size_t Size, std::size_t Count, void *Self)
{
    auto *http = static_cast<TAdvHttp *>(Self);
    const std::size_t n = Size * Count;
    if (http->FCanceled)
        return 0;
    // The block that arrives after the limit is dropped; what came before stays.
    if (http->afterTimeLimit()) {
        http->FTimedOut = true;
        return 0;
    }
    // The limit is tested before the block is stored. With a limit of 1000 and 800 bytes received,
    // a block of 300 is refused whole and the 800 stay.
    if (http->FMaxBodySize > 0 && http->FTotalBytesAvailable + qint64(n) > http->FMaxBodySize) {
        http->FBodyError = QStringLiteral("The response is larger than %1 bytes").arg(http->FMaxBodySize);
        return 0;
    }
    if (http->FResponseFile) {
        // Marks where the current block begins, so it must be taken before the total grows. After
        // blocks of 1000 and 500 bytes, the pointer is 1000, the available count 500 and the total
        // 1500.
        http->FLastStreamPointer = http->FTotalBytesAvailable;
        if (http->FResponseFile->write(Data, qint64(n)) != qint64(n)) {
            http->FBodyError = QStringLiteral("Cannot write the response to %1: %2")
                                   .arg(http->FResponseFile->fileName(), http->FResponseFile->errorString());
            return 0;
        }
    } else {
        http->FLastStreamPointer = http->FResponseStream.size();
        http->FResponseStream.append(Data, static_cast<qsizetype>(n));
    }
    http->FBytesAvailable = static_cast<qint64>(n);
    http->FTotalBytesAvailable += static_cast<qint64>(n);
    if (http->OnDataAvailable) {
        // Nothing may unwind through libcurl: the failure ends the transfer and is raised after it.
        try {
            http->OnDataAvailable(http);
        } catch (...) {
            http->FHandlerError = std::current_exception();
            return 0;
        }
    }
    // The handler may have called Stop; this ends the transfer at once instead of at the next
    // callback.
    return http->FCanceled ? 0 : n;
}

// Header callback of libcurl, called once for each complete header line. Lines gather in
// FPendingHeaders and are copied to FResponseHeaders only when runRequest has decided how the
// request ended.
std::size_t TAdvHttp::onHeader(char *Data, std::size_t Size, std::size_t Count, void *Self)
{
    auto *http = static_cast<TAdvHttp *>(Self);
    const std::size_t n = Size * Count;
    QByteArray line(Data, static_cast<qsizetype>(n));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Each status line starts a new response (redirects, authentication probes): only the last
    // response's headers and body are kept.
    if (line.startsWith("HTTP/")) {
        http->FPendingHeaders.clear();
        http->FResponseStream.clear();
        // The file needs emptying only when an earlier response has written to it. Both steps are
        // needed: resize alone would leave the write position where it was.
        if (http->FResponseFile && http->FTotalBytesAvailable > 0 &&
            !(http->FResponseFile->resize(0) && http->FResponseFile->seek(0))) {
            http->FBodyError = QStringLiteral("Cannot write the response to %1: %2")
                                   .arg(http->FResponseFile->fileName(), http->FResponseFile->errorString());
            return 0;
        }
        http->FBytesAvailable = 0;
        http->FTotalBytesAvailable = 0;
        http->FLastStreamPointer = 0;
    }
    // The blank line that closes a header block isn't stored.
    if (!line.isEmpty())
        http->FPendingHeaders.append(decodeAnsi(line));
    // This must be the full count as delivered, not the length of the trimmed line; any other
    // value makes libcurl abort the transfer.
    return n;
}

// libcurl calls this also while no data arrives, so Stop and the time limit take effect on a
// silent connection, where onWrite would never run. A result other than 0 aborts with the same
// curl code in both cases; FTimedOut tells them apart.
int TAdvHttp::onProgress(void *Self, std::int64_t, std::int64_t, std::int64_t, std::int64_t)
{
    auto *http = static_cast<TAdvHttp *>(Self);
    if (http->FCanceled)
        return 1;
    if (http->afterTimeLimit()) {
        http->FTimedOut = true;
        return 1;
    }
    return 0;
}

// Each pass of the loop sends one request, with its redirects followed inside curl, and only a 401
// or 407 answer leads to another pass. Failures leave as exceptions, while a cancellation returns
// normally with the last error set. OnRequestComplete is called after an accepted answer, a
// refused body or a failed transfer, but not after a cancellation or a handler's exception.
void TAdvHttp::runRequest()
{
    ensureCurlGlobal();
    // Created by the first request and kept until the destructor, since cookies and open
    // connections live in it. It gets no lock functions, so requests of one client must not run in
    // several threads at once.
    if (!hOpen) {
        CURLSH *share = curl_share_init();
        if (!share)
            setError(12001, true);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        hOpen = share;
    }
    FAuthCount = 0;
    for (;;) {
        // A new handle for each pass starts from curl's defaults, so no option of the previous
        // attempt remains and credentials changed by a handler are read afresh.
        const std::unique_ptr<CURL, void (*)(CURL *)> handle(curl_easy_init(), &curl_easy_cleanup);
        if (!handle)
            setError(12001, true);
        CURL *curl = handle.get();
        QString host = FHostName;
        // A bare IPv6 host needs its brackets here, or its colons would be mistaken for the port
        // separator: "::1" becomes "[::1]".
        if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
            host = QLatin1Char('[') + host + QLatin1Char(']');
        QString object = FURLPath + FExtraInfo;
        if (!object.startsWith(QLatin1Char('/')))
            object.prepend(QLatin1Char('/'));
        const QByteArray url = encodeUrl((FSSL ? QStringLiteral("https://") : QStringLiteral("http://")) +
                                         host + QLatin1Char(':') + QString::number(FPort) + object);
        const QByteArray agent = FUserAgent.toUtf8(), proxy = FProxy.toUtf8();
        const QByteArray user = FUserName.toUtf8(), pass = FPassword.toUtf8();
        const QByteArray proxyUser = FProxyUserName.toUtf8(), proxyPass = FProxyPassword.toUtf8();
        const QByteArray method = FMethod.toUtf8();

        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        // Keeps libcurl from using signals for its time-outs, which don't work well in a program
        // with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Certificates and host names are verified whatever the flags say.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        // The value 2 demands that the certificate names the host being contacted.
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (FConnectTimeout > 0)
            curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeout));
        // A redirect may stay within the scheme of the request; the two flags, despite their
        // names, permit the change to the other scheme. A redirect that isn't permitted ends as an
        // unsupported protocol, which mapCurlError reports as a failed redirect, just like one
        // beyond the tenth.
        if (!FInternetFlags.testFlag(ifNoAutoRedirect)) {
            QByteArray allowed = FSSL ? "https" : "http";
            if (FInternetFlags.testFlag(ifIgnoreRedirectToHttp) && FSSL)
                allowed += ",http";
            if (FInternetFlags.testFlag(ifIgnoreRedirectToHttps) && !FSSL)
                allowed += ",https";
            curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
            curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, allowed.constData());
        }
        if (!FInternetFlags.testFlag(ifKeepConnection))
            curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
        // The share keeps connections and cookies between requests, as the root handle did; a
        // request without cookies stays out of it.
        if (!FInternetFlags.testFlag(ifNoCookies)) {
            // The handle's own connection cache ends with the handle, so a request outside the
            // share also opens a new connection each time, whatever ifKeepConnection says.
            curl_easy_setopt(curl, CURLOPT_SHARE, static_cast<CURLSH *>(hOpen));
            curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        }
        if (!FProxy.isEmpty()) {
            curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
            if (!FProxyUserName.isEmpty()) {
                curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxyUser.constData());
                curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxyPass.constData());
                curl_easy_setopt(curl, CURLOPT_PROXYAUTH,
                                 CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE);
            }
        }
        if (!FUserName.isEmpty() && !FInternetFlags.testFlag(ifNoAuth)) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, pass.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPAUTH,
                             CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE);
        }

        SList headers;
        // Empty entries are dropped and at most 100 are sent, all in one header: "text/html", ""
        // and "image/png" give "Accept: text/html, image/png".
        QStringList accept;
        for (const QString &type : FAcceptTypes) {
            if (!type.isEmpty() && accept.size() < 100)
                accept.append(type);
        }
        if (!accept.isEmpty())
            headers.add("Accept: " + accept.join(QStringLiteral(", ")).toUtf8());
        if (FInternetFlags.testFlag(ifPragmaNoCache))
            headers.add("Pragma: no-cache");
        QByteArray body;
        // Lines in FRequestHeaders are sent as the body and take precedence over FRequestStream.
        // "a=1" and "b=2" go out as "a=1", "b=2", each followed by a line break.
        if (!FRequestHeaders.isEmpty()) {
            body = (FRequestHeaders.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
            headers.add("Content-Type: application/x-www-form-urlencoded");
        } else {
            body = FRequestStream;
        }
        if (FMethod.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0) {
            curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
        } else {
            if (!body.isEmpty() || FMethod.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0) {
                // The size is given because the body may contain zero bytes, at which curl would
                // otherwise stop. curl doesn't copy the data, so body must stay unchanged until
                // the transfer is over.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
            }
            // Setting a body turns the request into a POST. A GET with a body, or another method
            // such as PUT, therefore needs its name set explicitly; only the two plain cases leave
            // the choice to curl.
            const bool plainGet = FMethod == QLatin1String("GET") && body.isEmpty();
            const bool plainPost = FMethod == QLatin1String("POST") && !body.isEmpty();
            if (!plainGet && !plainPost)
                curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
        }
        if (headers.list)
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &TAdvHttp::onWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &TAdvHttp::onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TAdvHttp::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // Progress reports are off by default in libcurl; without this line onProgress would never
        // be called.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        // A declared length above the limit is refused before any of the body comes.
        if (FMaxBodySize > 0)
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxBodySize));

        // Cleared on each pass, so the answer to a rejected login attempt doesn't mix with the
        // next one.
        FPendingHeaders.clear();
        FResponseStream.clear();
        FBodyError.clear();
        if (FResponseFile && !(FResponseFile->resize(0) && FResponseFile->seek(0)))
            throw EInetError(QStringLiteral("Cannot write the response to %1: %2")
                                 .arg(FResponseFile->fileName(), FResponseFile->errorString()),
                             inet::ERROR_INTERNAL_ERROR);
        FTimedOut = false;
        FHandlerError = nullptr;
        const CURLcode rc = curl_easy_perform(curl);
        // This comes first because a failing handler also makes curl report a write error, which
        // would otherwise be treated as a network failure. The exchange empties the member, so the
        // client doesn't hold on to the exception.
        if (FHandlerError) {
            FResponseHeaders = FPendingHeaders;
            std::rethrow_exception(std::exchange(FHandlerError, nullptr));
        }

        long status = 0, redirects = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects);
        long requestSize = 0, headerSize = 0;
        curl_off_t bodySize = 0;
        curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize);
        curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &headerSize);
        curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &bodySize);
        char *ip = nullptr;
        // The text belongs to the curl handle and is gone after this pass, so it is copied.
        if (curl_easy_getinfo(curl, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip)
            FHostAddress = QString::fromLatin1(ip);
        FBytesSent = requestSize;
        FBytesReceived = headerSize + bodySize;
        // The total covers all login attempts, FBytesReceived only the latest. A 401 answer of 300
        // bytes followed by an answer of 1200 gives 1500 and 1200.
        FTotalBytesReceived += FBytesReceived;
        FHTTPStatus = static_cast<int>(status);
        if (redirects > 0) {
            char *effective = nullptr;
            if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
                FRedirectedUrl = QString::fromUtf8(effective);
            if (OnRedirect)
                OnRedirect(this);
        }

        const bool cancelled = FCanceled;
        // When curl refuses the declared length itself, onWrite never sees a block, so the message
        // is set here.
        if (rc == CURLE_FILESIZE_EXCEEDED && FBodyError.isEmpty())
            FBodyError = QStringLiteral("The response is larger than %1 bytes").arg(FMaxBodySize);
        if (rc != CURLE_OK && !FBodyError.isEmpty() && !cancelled) {
            // Not a network failure: the host is fine, the answer is refused.
            FResponseHeaders = FPendingHeaders;
            // setError isn't used because its exception would carry the general text for the
            // number instead of FBodyError. The order is the same: store the code, call the
            // handlers, then throw.
            FLastError = inet::ERROR_INTERNAL_ERROR;
            if (OnError)
                OnError(this);
            if (OnRequestComplete)
                OnRequestComplete(this);
            throw EInetError(FBodyError, inet::ERROR_INTERNAL_ERROR);
        }
        if (rc != CURLE_OK) {
            FResponseHeaders = FPendingHeaders;
            if (FTimedOut && !cancelled) {
                // A time-out is a failure; the bytes read before it stay in the response stream.
                try {
                    // Always throws; the catch block is there so that OnRequestComplete still
                    // runs, after OnError and before the exception goes on.
                    setError(inet::ERROR_TIMEOUT, true);
                } catch (...) {
                    if (OnRequestComplete)
                        OnRequestComplete(this);
                    throw;
                }
            }
            // This must follow the time-out test, since onProgress ends both with the same curl
            // code. A cancellation is recorded and passed to OnError but not raised.
            if (cancelled || rc == CURLE_ABORTED_BY_CALLBACK) {
                setError(inet::ERROR_OPERATION_CANCELLED, false);
                return;
            }
            std::uint32_t code = mapCurlError(rc);
            // curl uses one code for all rejected certificates; the verifier's result tells an
            // expired one from a wrong host name or an unknown issuer.
            if (rc == CURLE_PEER_FAILED_VERIFICATION) {
                long verifyResult = 0;
                curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
                code = certificateError(verifyResult);
            }
            try {
                setError(code, true);
            } catch (...) {
                if (OnRequestComplete)
                    OnRequestComplete(this);
                throw;
            }
            return;
        }

        // Only these two statuses get special treatment. Others, such as 404 or 500, count as a
        // completed request, so callers must look at the status themselves.
        const bool needAuth = status == 401 || status == 407;
        if (status == 401 && OnNeedAuth)
            OnNeedAuth(this);
        if (status == 407 && OnNeedProxyAuth)
            OnNeedProxyAuth(this);
        if (!needAuth) {
            FResponseHeaders = FPendingHeaders;
            if (OnRequestComplete)
                OnRequestComplete(this);
            return;
        }
        // No dialog is ever shown here: with attempts left the request is sent again (with the
        // credentials a handler may have set), otherwise it ends as cancelled.
        FResponseStream.clear();
        FBytesAvailable = FTotalBytesAvailable = 0;
        // With FAuthRetries at 2, up to three requests are sent. A handler can also give up by
        // calling Stop. The status stays 401 or 407, but the headers of the rejected answer aren't
        // handed over.
        if (FAuthCount >= FAuthRetries || FCanceled) {
            setError(inet::ERROR_OPERATION_CANCELLED, false);
            return;
        }
        ++FAuthCount;
    }
}

// Runs one request to its end and returns false only for an EInetError held back because
// FRaiseExceptions is off. A cancelled request therefore returns true; StartSync is the stricter
// test.
bool TAdvHttp::Start(bool /*Sync*/)
{
    FBusy = true;
    // A Stop called before this point has no effect on the new request.
    FCanceled = false;
    FLastError = 0;
    FHTTPStatus = 0;
    FBytesSent = FBytesReceived = FTotalBytesReceived = FBytesAvailable = FTotalBytesAvailable = 0;
    FLastStreamPointer = 0;
    FResponseStream.clear();
    FResponseHeaders.clear();
    FRedirectedUrl.clear();
    // Taken once, outside the loop of runRequest, so the download limit covers all login attempts
    // and redirects together.
    FStartTick = FTicks();
    bool ok = true;
    try {
        runRequest();
    } catch (const EInetError &) {
        FBusy = false;
        FCanceled = false;
        if (FRaiseExceptions)
            throw;
        ok = false;
    } catch (...) {
        // A handler's own failure reaches the caller, with the client ready for the next request.
        FBusy = false;
        FCanceled = false;
        throw;
    }
    FBusy = false;
    FCanceled = false;
    return ok;
}

bool TAdvHttp::StartSync(int /*Timeout*/)
{
    // The last error is checked as well, because a cancellation or exhausted login attempts end
    // without an exception.
    return Start(true) && FLastError == 0;
}

void TAdvHttp::Stop()
{
    // Only sets the flag and returns without waiting. The running transfer ends when one of the
    // callbacks next looks at it.
    FCanceled = true;
}

bool TAdvHttp::Is404() const
{
    if (FLastError == inet::ERROR_OPERATION_CANCELLED)
        return true;
    if (FResponseHeaders.isEmpty())
        return false;
    // The first entry is the status line of the last response, because onHeader empties the list
    // at each status line.
    return FResponseHeaders.first().contains(QLatin1String("404"));
}

QString TAdvHttp::Text() const
{
    // The text ends at the first zero byte: "ab", a zero byte and "cd" give "ab". When a response
    // file is set the body goes there, and the result is empty.
    const qsizetype zero = FResponseStream.indexOf('\0');
    return decodeAnsi(zero < 0 ? FResponseStream : FResponseStream.left(zero));
}

void TAdvHttp::SetText(const QString &Value)
{
    // Stored as UTF-8 bytes, and sent only when FRequestHeaders is empty.
    FRequestStream = Value.toUtf8();
}
