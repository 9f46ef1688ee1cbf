// The batch converter: runs one option set's file list through the task registered for its
// target, with progress, logging, moving or deleting the sources, combining and packing; saves
// the remaining work when the user pauses and collects crash data when a conversion fails
// unexpectedly.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/cmTask.h"
#include "Converter/Core/cmTaskController.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

class TCommonProgressDialog;

// The testing switch DoAccessViolation raises this.
class EAccessViolation : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TProgressStyle { psDouble, psSingle };

// Caption, style and registered class name of the progress window of a target.
class TProgressProperties
{
public:
    // Reads the scheme's converters element, then its convert element of that value.
    void Load(const QString &ConvertType);

    QString Caption = QStringLiteral("Converting");
    TProgressStyle Style = psDouble;
    QString Name;
};

// Sources of converted and failed files: moved to the success or error folder, or deleted, at
// once or (when the option set delays deletions) together by Commit.
class TConvertedFiles
{
public:
    explicit TConvertedFiles(TCustomProperties *Properties);
    void DoError(const QString &FileName);
    void DoSuccess(const QString &FileName);
    void Commit();

    // Marks an output of this run: no source is ever moved onto it.
    void AddOutput(const QString &FileName);

    const QStringList &SuccessFiles() const { return FSuccessFiles; }
    const QStringList &DeleteFiles() const { return FDeleteFiles; }
    bool Delayed() const { return FDelayed; }
    // How many sources left their place: moved into a folder or sent to the trash.
    int Gone() const { return FGone; }

private:
    // Moves FileName into Folder under its own name. A file of that name there is sent to the
    // trash first; when that fails, or when it is an output of this run or a file of the batch
    // (by path, or the same file through another name), the move is refused and logged.
    bool moveInto(const QString &FileName, const QString &Folder);
    void trash(const QString &FileName);
    void protect(const QString &FileName);
    bool isProtected(const QString &FileName);

    TCustomProperties *FProperties;
    QStringList FDeleteFiles;
    QStringList FSuccessFiles;
    bool FDelayed = false;
    int FGone = 0;
    // Files no move may replace: the batch (taken at the first move), outputs, moved sources.
    bool FBatchProtected = false;
    QSet<QString> FProtectedPaths;
    QSet<QPair<quint64, quint64>> FProtectedIds; // device and inode
};

class TCustomConverter;

// Data of the bus subject "file.converted"; valid only during delivery.
struct TBusFileConverted
{
    int FIdx = 0;
    QString FDestination;
    TCustomConverter *FConverter = nullptr;
};

using TConverterProgressEvent =
    std::function<void(TCustomConverter *Sender, int CurrentFile, int TotalFiles, bool &Cancel)>;
using TConverterCompleteEvent = std::function<void(TCustomConverter *Sender, const QString &FileName)>;

class TCustomConverter
{
public:
    explicit TCustomConverter(TCustomProperties *Properties);
    virtual ~TCustomConverter();
    TCustomConverter(const TCustomConverter &) = delete;
    TCustomConverter &operator=(const TCustomConverter &) = delete;

    virtual QString GetDestination(int Index);
    virtual TConvertResult ConvertFile(TCustomTask *Task, int Index);
    // The task class of the option set's target; null when none is registered.
    virtual const TTaskClass *GetTaskClass();
    virtual void InitTask(TCustomTask *) {}
    virtual void LimitReached() {}
    // Runs the batch; true when the last file (or the combine step) succeeded and no file
    // failed with an input or output error. Never throws: an unexpected failure is handed to
    // the crash reporter and gives false.
    virtual bool Execute();
    virtual void DoComplete(TCustomTask *Task, const QString &Destination);

    // Writes the resume file with the entries from Index on and with what the run made so far
    // (its combine parts, moved to a private folder beside the file, its outputs when they are
    // to be packed and its sources waiting to be moved or deleted), so that the resumed run
    // finishes the whole batch; false (and an error entry in the log) when it could not be
    // written.
    bool SavePausedWork(int Index);
    // The exception filter of the loop: true for an input or output error (logged and shown),
    // false for anything else, after filling the crash data.
    bool CollectCrashData(const std::exception &E);

    TProgressProperties *Progress() { return &FProgress; }
    ITaskControllerPtr Controller() const { return FController; }
    void SetController(ITaskControllerPtr Value) { FController = std::move(Value); }
    TCommonProgressDialog *ProgressDialog() const { return FProgressDialog.get(); }
    int ConvertedCount() const { return FConvertedCount; }
    // How many sources the last run moved away (to the success or error folder, or the trash):
    // whatever lists them has to follow.
    int SourcesGone() const { return FSourcesGone; }
    // Whether the user stopped the last run (Cancel or Pause), even where what was done so far
    // was still combined.
    bool Cancelled() const { return FCancelled; }
    TCustomProperties *Properties() const { return FProperties; }
    TCustomTask *Task() const { return FTask.get(); }
    // The crash bundle written by the last unexpected failure of Execute; empty when none.
    QString CrashBundle() const { return FCrashBundle; }
    TConverterProgressEvent OnProgress; // declared; nothing raises it
    TConverterCompleteEvent OnComplete;

protected:
    // The progress window of the run; null without a user interface.
    virtual std::unique_ptr<TCommonProgressDialog> CreateProgressDialog();

private:
    bool runBatch();
    void unpackArchives();
    // Outputs, combine parts and waiting sources of the paused run this one resumes.
    void takeOverPausedResults();
    // Moves the combine parts into the private folder of paused work and hands them over.
    TPausedResults keepPausedResults();
    void fileSucceeded(int Index, const QString &Path, qsizetype FirstDestination);
    bool outputsComplete(qsizetype FirstDestination) const;
    // Logs a batch stopped by the user before file From of Count, and marks the run's log
    // cancelled with the number of files left unconverted.
    void reportCancel(int From, int Count);
    void logFreeMemory();

    TProgressProperties FProgress;
    ITaskControllerPtr FController;
    int FConvertedCount = 0;
    int FSourcesGone = 0;
    bool FCancelled = false;
    std::unique_ptr<TCustomTask> FTask;
    TCustomProperties *FProperties;
    std::unique_ptr<TCommonProgressDialog> FProgressDialog;
    std::unique_ptr<TConvertedFiles> FConvertedFiles;
    QString FCurrentPath;
    QString FCrashBundle;
};

// How the window makes its converter (TCustomConverter at first).
using TConverterFactory = std::function<std::unique_ptr<TCustomConverter>(TCustomProperties *Properties)>;
TConverterFactory &ConverterClass();

// --- Paused work

// UserDataFolder + "Work.xml".
QString PausedWorkFileName();
// UserDataFolder + "WorkParts/": the combine parts of paused work.
QString PausedPartsFolder();
// What reading a resume file found: no paused work (no file, or no "Work\Properties" key), work
// without files to convert (or a file that cannot be read), or work loaded.
enum TPausedWorkState { pwsNone, pwsNoFiles, pwsLoaded };
// Loads a resume file into the option set: its target, options, destination and remaining files,
// and what the paused run made (PausedResults).
TPausedWorkState ReadPausedWork(TCustomProperties *Properties, const QString &FileName = QString());
// ReadPausedWork, true only for pwsLoaded.
bool LoadPausedWork(TCustomProperties *Properties, const QString &FileName = QString());

// --- Crash data (process-wide, empty between failures)

// Files to attach, one per line.
QString &CrashSourceText();
// Lines for the crash report.
QStringList &CrashReportLines();
// The reporter's handlers: the custom lines (the list is cleared), and the files to attach:
// the listed files that exist and are smaller than 10 MB, then the run folder's Properties.xml.
void AddCrashReportLines(QStringList &Lines);
void AddCrashReportFiles(QStringList &Files);
// Hands an unexpected failure to the crash reporter: a local bundle in UserDataFolder +
// "Crash/". Returns the bundle's folder; empty when it could not be written.
QString ReportCrash(const QString &ExceptionClass, const QString &Message);

// Registration of this unit: the converter class and the crash reporter's handlers.
void registerConverter();
