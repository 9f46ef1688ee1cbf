/*
 * Appends text entries to a file or console stream, counts them by level and remembers whether a
 * run was cancelled. Add filters and formats an entry, AddRaw takes a finished line, and both end
 * in addRawLocked. FLock guards the state of one log, while the process-wide hooks share another
 * mutex. Failures are passed on after the lock is released: those from SetFilename to the message
 * handler, those from writing to the event log reporter. Set the mode before the file name, which
 * acts on it.
 */
#include "Common/xLogFile.h"

#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <syslog.h>

namespace {

std::mutex &hookLock()
{
    static std::mutex m;
    return m;
}

TEventLogReporter &eventLogReporter()
{
    static TEventLogReporter reporter;
    return reporter;
}

TLogMessageHandler &messageHandler()
{
    static TLogMessageHandler handler;
    return handler;
}

void showMessage(const QString &msg)
{
    // The handler is copied under the lock and called without it, so it may itself install another
    // handler without deadlock.
    TLogMessageHandler handler;
    {
        std::lock_guard g(hookLock());
        handler = messageHandler();
    }
    if (handler)
        handler(msg);
}

QString programPath()
{
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return path.isEmpty() ? QStringLiteral("kovelta") : path;
}

} // namespace

QString LogInfoWord(TLogInfo info)
{
    // Indexed by TLogInfo, so the order must follow the enum; a new level also needs room in
    // FSummary.
    static const char *const words[] = {"error", "message", "success", "warning", "webwarning", "debug"};
    return QString::fromLatin1(words[info]);
}

void ReportEventLogError(const QString &source, const QString &msg)
{
    TEventLogReporter reporter;
    {
        std::lock_guard g(hookLock());
        reporter = eventLogReporter();
    }
    if (reporter) {
        reporter(source, msg);
        return;
    }
    // Both buffers live past closelog, as openlog may keep the ident pointer rather than copy it.
    // The fixed "%s" format keeps percent signs in the message from being read as conversions.
    const QByteArray ident = source.toUtf8();
    const QByteArray text = msg.toUtf8();
    openlog(ident.constData(), LOG_PID, LOG_USER);
    syslog(LOG_ERR, "%s", text.constData());
    closelog();
}

TEventLogReporter SetEventLogReporter(TEventLogReporter reporter)
{
    std::lock_guard g(hookLock());
    // After the swap the parameter holds the former reporter; installing an empty one brings
    // syslog back.
    std::swap(eventLogReporter(), reporter);
    return reporter;
}

TLogMessageHandler SetLogMessageHandler(TLogMessageHandler handler)
{
    std::lock_guard g(hookLock());
    std::swap(messageHandler(), handler);
    return handler;
}

TxLogFile::TxLogFile() : FClock([] { return QDateTime::currentDateTime(); }) {}

TxLogFile::TxLogFile(const QString &fileName) : TxLogFile()
{
    SetFilename(fileName);
}

QString TxLogFile::Filename() const
{
    std::lock_guard g(FLock);
    return FFileName;
}

void TxLogFile::SetFilename(const QString &fileName)
{
    QString error;
    {
        std::lock_guard g(FLock);
        const QString folder = ExtractPathPart(fileName);
        // Leaves the former target, counters and cancel state as they were.
        if (folder.isEmpty() && !FWine)
            return;
        FFileName = fileName;
        if (!folder.isEmpty())
            QDir().mkpath(QDir::fromNativeSeparators(folder));
        FSummary.fill(0);
        FNotConverted = -1;
        if (fileName.compare(QLatin1String("stderr"), Qt::CaseInsensitive) == 0) {
            FStdErr = stderr;
            return;
        }
        if (fileName.compare(QLatin1String("stdout"), Qt::CaseInsensitive) == 0) {
            FStdErr = stdout;
            return;
        }
        FStdErr = nullptr;
        // On success no file is left: it is created and removed again, so it appears with the
        // first entry. FFileName is already set, so after a failure here later entries still try
        // to open it.
        if (FMode == lmOverwrite) {
            // Empties the target and proves it can be created.
            QFile f(fileName);
            if (f.exists() && !f.remove())
                error = f.errorString();
            else if (!f.open(QIODevice::WriteOnly))
                error = f.errorString();
            else {
                f.close();
                if (!f.remove())
                    error = f.errorString();
            }
            if (!error.isEmpty())
                error = QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, error);
        }
    }
    if (!error.isEmpty())
        showMessage(error);
}

TLogVerbosity TxLogFile::Verbosity() const
{
    std::lock_guard g(FLock);
    return FVerbosity;
}

void TxLogFile::SetVerbosity(TLogVerbosity v)
{
    std::lock_guard g(FLock);
    FVerbosity = v;
}

TLogMode TxLogFile::Mode() const
{
    std::lock_guard g(FLock);
    return FMode;
}

void TxLogFile::SetMode(TLogMode m)
{
    std::lock_guard g(FLock);
    FMode = m;
}

bool TxLogFile::Wine() const
{
    std::lock_guard g(FLock);
    return FWine;
}

void TxLogFile::SetWine(bool w)
{
    std::lock_guard g(FLock);
    FWine = w;
}

// Add calls the clock with FLock held and without a check, so it must be callable and must not use
// this log.
void TxLogFile::SetClock(TClock clock)
{
    std::lock_guard g(FLock);
    FClock = std::move(clock);
}

void TxLogFile::Add(TLogInfo info, const QString &fileName, const QString &msg)
{
    QString error;
    {
        std::lock_guard g(FLock);
        if (info == liSuccess) {
            // Drops a success that repeats the last one's file before it is counted: files A, A,
            // B, A give three successes.
            if (fileName == FLastSuccessFile)
                return;
            FLastSuccessFile = fileName;
        }
        // Counted before the verbosity test, so the totals include entries that are not written.
        ++FSummary[info];
        // lvError passes errors and warnings, not web warnings; lvDetail passes all levels but
        // liDebug, which needs lvDebug or Wine.
        bool write = FVerbosity != lvError || info == liError || info == liWarning;
        if (info == liDebug)
            write = FVerbosity == lvDebug || FWine;
        if (!write)
            return;
        const TFormatSettings &fs = DefaultFormatSettings();
        const TDateTime now = DateTimeToDelphi(FClock());
        const QString line = LogInfoWord(info) + u'\t' + FormatDateTime(fs.ShortDateFormat, now) + u' ' +
                             FormatDateTime(fs.LongTimeFormat, now) + u'\t' + u'"' + fileName + u'"' + u'\t' +
                             u'"' + msg + u'"';
        error = addRawLocked(line);
    }
    if (!error.isEmpty())
        ReportEventLogError(programPath(), error);
}

void TxLogFile::AddRaw(const QString &str)
{
    QString error;
    {
        std::lock_guard g(FLock);
        error = addRawLocked(str);
    }
    if (!error.isEmpty())
        ReportEventLogError(programPath(), error);
}

QString TxLogFile::addRawLocked(const QString &str)
{
    const QByteArray bytes = str.toUtf8() + "\r\n";
    // Tested first because FFileName also holds the console name, which would otherwise be opened
    // as a file.
    if (FStdErr) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), FStdErr);
        std::fflush(FStdErr);
        return QString();
    }
    if (FFileName.isEmpty())
        return QString(); // no target: entries go nowhere
    // Opened per entry and appended, so the log is never held open between entries; one
    // unbuffered write per line keeps lines whole even with another process appending.
    QFile f(FFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return QStringLiteral("Cannot open file \"%1\". %2").arg(FFileName, f.errorString());
    if (f.write(bytes) != bytes.size())
        return QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, f.errorString());
    return QString();
}

void TxLogFile::IncSummary(TLogInfo info)
{
    std::lock_guard g(FLock);
    ++FSummary[info];
}

int TxLogFile::Summary(TLogInfo info) const
{
    std::lock_guard g(FLock);
    return FSummary[info];
}

void TxLogFile::SetCancelled(int NotConverted)
{
    std::lock_guard g(FLock);
    // Negative means not cancelled, so -3 is stored as 0 and the run still counts as cancelled.
    FNotConverted = NotConverted < 0 ? 0 : NotConverted;
}

bool TxLogFile::Cancelled() const
{
    std::lock_guard g(FLock);
    return FNotConverted >= 0;
}

int TxLogFile::NotConverted() const
{
    std::lock_guard g(FLock);
    // 0 also covers a run that was not cancelled; Cancelled tells the two apart.
    return FNotConverted < 0 ? 0 : FNotConverted;
}
