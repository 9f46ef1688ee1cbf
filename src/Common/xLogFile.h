// Text log of a conversion: one tab-separated line per entry, counted per level.
#pragma once
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdio>
#include <functional>
#include <mutex>

enum TLogInfo { liError, liMessage, liSuccess, liWarning, liWebWarning, liDebug };
enum TLogVerbosity { lvError, lvDetail, lvDebug };
enum TLogMode { lmOverwrite, lmAppend };

// The word written for a level ("error", "message", ...).
QString LogInfoWord(TLogInfo info);

// Reports an error to the system log under the given source name (syslog in place of an event
// log). Tests and callers may replace the reporter; the previous one is returned.
using TEventLogReporter = std::function<void(const QString &source, const QString &msg)>;
void ReportEventLogError(const QString &source, const QString &msg);
TEventLogReporter SetEventLogReporter(TEventLogReporter reporter);

// The user interface installs this to show a log error to the user; without it nothing is shown.
using TLogMessageHandler = std::function<void(const QString &msg)>;
TLogMessageHandler SetLogMessageHandler(TLogMessageHandler handler);

class TxLogFile
{
public:
    using TClock = std::function<QDateTime()>;

    TxLogFile();
    explicit TxLogFile(const QString &fileName);
    TxLogFile(const TxLogFile &) = delete;
    TxLogFile &operator=(const TxLogFile &) = delete;

    QString Filename() const;
    // A name without a folder is ignored (unless Wine); otherwise the folder is created, the
    // counters reset and, in overwrite mode, an old file removed.
    void SetFilename(const QString &fileName);

    TLogVerbosity Verbosity() const;
    void SetVerbosity(TLogVerbosity v);
    TLogMode Mode() const;
    void SetMode(TLogMode m);
    bool Wine() const;
    void SetWine(bool w);
    void SetClock(TClock clock); // local date and time of entries

    void Add(TLogInfo info, const QString &fileName, const QString &msg);
    void AddRaw(const QString &str);
    void IncSummary(TLogInfo info);

    int Summary(TLogInfo info) const;
    int Errors() const { return Summary(liError); }
    int Successes() const { return Summary(liSuccess); }
    int Warnings() const { return Summary(liWarning); }

    // The run was cancelled with NotConverted files of its list left unconverted; a new file
    // name clears it with the counters.
    void SetCancelled(int NotConverted);
    bool Cancelled() const;
    int NotConverted() const;

private:
    // Writes one line with the lock held; returns the error text when the file failed.
    QString addRawLocked(const QString &str);

    mutable std::mutex FLock;
    QString FLastSuccessFile;
    std::FILE *FStdErr = nullptr; // console target, not owned
    QString FFileName;
    TLogVerbosity FVerbosity = lvError;
    std::array<int, 6> FSummary{};
    int FNotConverted = -1; // -1: not cancelled
    TLogMode FMode = lmOverwrite;
    bool FWine = false;
    TClock FClock;
};
