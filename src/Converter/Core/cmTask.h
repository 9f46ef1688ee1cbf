// The base of every conversion task (one source to one destination for one output format)
// and the process-wide registry of task classes by number and combine functions by name.
#pragma once
#include "Common/CustomInfo.h"
#include "Common/cmProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/cmTaskController.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;
class TAdvHttp;
class TCustomConverter;
class TWideStringHash;

// Raised by the task registry.
class TaskException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An input or output error: a destination that cannot be replaced, an archive not written.
class EInOutError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TCustomTask;

using TConvertProgressEvent = std::function<void(QObject *Sender, int Percent, bool &Cancel)>;
using TConvertProgressInfoEvent =
    std::function<void(QObject *Sender, const QString &Info, int Percent, bool &Cancel)>;
// Joins the task's intermediate files into Dest.
using TCombineFunction = TConvertResult (*)(TCustomTask *Task, const QString &Dest);

// The source an intermediate combine file was made from.
class TCombineSource
{
public:
    explicit TCombineSource(const QString &ASourceFile) : FSourceFile(ASourceFile) {}
    QString FSourceFile;
};

// Base of what a combine function may hand back to its task.
class TCombineInstructions
{
public:
    virtual ~TCombineInstructions() = default;
};

struct TCombineFile
{
    QString FileName;
    std::unique_ptr<TCombineSource> Source;
};
using TCombineFileList = std::vector<TCombineFile>;

enum TZipCompressionMethod { smStored, smDeflated, smBestMethod };

class TCustomTask : public QObject
{
    Q_OBJECT
public:
    explicit TCustomTask(TCustomProperties *Properties);
    // A helper working for Owner: null Properties means the owner's option set; the owner's
    // controller and progress handler are taken over.
    TCustomTask(TCustomTask *Owner, TCustomProperties *Properties);
    // Deletes the downloads and the intermediate combine files.
    ~TCustomTask() override;
    TCustomTask(const TCustomTask &) = delete;
    TCustomTask &operator=(const TCustomTask &) = delete;

    // --- Virtual operations
    // The overwrite rule; may rename Dest. DeleteExisting prepares an existing destination that
    // is not a source of the batch for its replacement: the file stays until the new output
    // replaces it whole (a link in its place goes); one that cannot be replaced raises
    // EInOutError with the system's reason.
    virtual TConvertResult CheckDestination(QString &Dest, bool DeleteExisting);
    virtual QString GetSourcePath();
    virtual QString GetSourceFile();
    // Checks the destination (an output written earlier in this run is never replaced: Dest then
    // takes a free name), creates its folder and converts; when combining, a destination the
    // conversion wrote is recorded as a part (unless the task recorded parts itself).
    virtual TConvertResult DoConvert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo);
    virtual TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) = 0;
    virtual void StartCombine(const QString &Dest);
    virtual TConvertResult EndCombine(const QString &Dest);
    // The task that keeps the parts of a combined output and joins them at EndCombine: this one,
    // or a child it hands the combining to. Parts of a paused run are taken from it and given
    // back to it.
    virtual TCustomTask *CombiningTask() { return this; }
    virtual void ProcessCombineInstructions(TCombineInstructions *) {}
    virtual QString GetExceptionSource(const QString &SourceFile) { return SourceFile; }

    // --- Progress: the step's percent scaled into the whole; a cancel is sticky.
    void DoProgress(int Percent, bool &Cancel);
    void DoProgressInfo(int Percent, const QString &Info, bool &Cancel);

    // --- Messages through the controller (crSkip without one)
    TConvertResult ShowMessage(const QString &Msg, TMsgDlgType MsgType);
    // The task-dialog form: crCancel when the user cancels, crSkip otherwise.
    TConvertResult ShowMessage(const QByteArray &ID, const QString &Msg, TMsgDlgType MsgType);
    TConvertResult ShowWrongProduct(const QString &FileName, const QString &Product);

    // A converted part of a combined output, recorded once its file exists: joined at the end,
    // and until then the output of its source (a destination). Never packed as an output.
    void RecordPart(const QString &FileName, const QString &Source);
    void SetFileIndex(int Index);
    bool IsNeedCombine() const { return FCombineFiles && !FCombineFiles->empty(); }
    // Deletes the intermediate files when there are several; a single one is left alone.
    void ClearCombineFiles();
    void CopyDateStamps(const QString &Source, const QString &Dest);

    // --- Downloads
    void InitHTTP();
    static bool IsHTTPPath(const QString &Path);
    // Fetches URL into a new file of the run folder (deleted with the task), streaming the body
    // to disk; a body above MaxDownloadSize or a download longer than DownloadFileTimeout fails
    // with EInetError and leaves no file.
    void DownloadFile(const QString &URL, const QString &DefaultExt, QString &FileName, QStringList &Headers);
    // A local file or an http(s) resource into Stream; a host that timed out or could not be
    // resolved before fails at once.
    void DownloadStream(const QString &FileName, QIODevice &Stream);

    // Packs the produced destinations into a zip archive, then deletes them. An existing archive
    // follows the overwrite rule (CheckFileMode); when it is kept, nothing is packed or deleted.
    // Not Whole (a source of the batch gave no output), an existing archive stays and the new one
    // goes beside it under the automatic renaming's name. A source of the batch (or an archive its
    // sources were unpacked from) is never the archive.
    void PackFiles(TZipCompressionMethod Method, bool Whole = true);
    QString GetUniDestination(const QString &FileName) const;

    // Extension by content: "p7m" for signed data; other content is not identified here.
    QString GetExtention_ByTrID(QIODevice &Stream);
    QString GetExtention_ByTrID(const QString &FileName);
    QString GetExtention_ByTrID(const QString &FileName, QString &FileInfo);

    // --- Properties
    int ProgressStep() const { return FProgressStep; }
    void SetProgressStep(int Value) { FProgressStep = Value; }
    int ProgressSteps() const { return FProgressSteps; }
    void SetProgressSteps(int Value) { FProgressSteps = Value < 1 ? 1 : Value; }
    const QStringList &Destinations() const { return FDestinations; }
    QStringList &Destinations() { return FDestinations; }
    TConvertProgressEvent OnProgress;
    TConvertProgressInfoEvent OnProgressInfo;
    ITaskControllerPtr Controller() const { return FController; }
    void SetController(ITaskControllerPtr Value) { FController = std::move(Value); }
    TCustomConverter *Converter() const { return FConverter; }
    void SetConverter(TCustomConverter *Value) { FConverter = Value; }
    QString Destination() const { return FDestination; }
    void SetDestination(const QString &Value) { FDestination = Value; }
    QString Source() const { return FSource; }
    // The file of the batch this task's output is made from: for a helper, its owner's (a helper
    // is handed an intermediate of the owner's, whose name means nothing to the user).
    QString OutputSource() const;
    int FileIndex() const { return FFileIndex; }
    bool IsCanceled() const { return FCancel; }
    TCustomProperties *Properties() const { return FProperties; }
    // Intermediate files when combining without potControlCombine; null otherwise.
    TCombineFileList *CombineFiles() const { return FCombineFiles.get(); }
    const QStringList &Downloads() const { return FDownloads; }
    // The HTTP client (made on first use).
    TAdvHttp *HTTP();

    // Millisecond tick source of the download budget and the timings; tests replace it.
    void SetTickSource(std::function<qint64()> Source);
    qint64 Ticks() const { return FTicks(); }

    // The download limits, from the global options: bytes of one response body, milliseconds
    // of one DownloadFile.
    qint64 MaxDownloadSize = 0;
    int DownloadFileTimeout = 0;
    qint64 LastTimeProcessMessages = 0;
    qint64 TaskStartTime = 0; // 0: no download budget
    qint64 StartTime = 0;
    bool Truncated = false;
    // Sources of a combining batch that gave no part (gone, refused or failed): the combined
    // output is then not whole, and never takes the place of a file already at its name.
    int SourcesLeftOut = 0;

protected:
    void processMessages();
    TConvertResult raiseMessage(const QString &Msg, TMsgDlgType MsgType);

    QStringList FDownloads;
    std::unique_ptr<TWideStringHash> FBadHosts;
    std::unique_ptr<TAdvHttp> FHTTP;
    ITaskControllerPtr FController;
    int FProgressStep = 1;
    QStringList FDestinations;
    QString FDestination;
    QString FSource;
    TCustomConverter *FConverter = nullptr;
    bool FCancel = false;
    int FFileIndex = 0;
    int FProgressSteps = 1;
    std::unique_ptr<TCombineFileList> FCombineFiles;
    QStringList FParts; // every part recorded, also those a combine function let go of
    TCustomProperties *FProperties;

private:
    TCustomTask *FOwner = nullptr; // the task a helper works for
    // What CheckFileMode says of an existing FileName (which it may rename).
    TConvertResult overwriteRule(QString &FileName);
    // FileName exists and is a file of the batch's list or an archive that fed it.
    bool isBatchSource(const QString &FileName) const;
    // An output this run wrote already is never replaced, whatever the overwrite rule or an
    // answer "to all": Dest (an output of Source) then takes the first name free of this run's
    // outputs (GetUniDestination), and the log names both sources.
    void keepEarlierOutput(QString &Dest, const QString &Source);
    // Takes the intermediate combine parts out of the destinations.
    void dropParts();
    void keepIntermediates(const QString &Dest);
    int progressOverall(int Percent) const;

    std::function<qint64()> FTicks;
    // The source each output of this run was made from, as the log names it.
    QHash<QString, QString> FOutputSources;
};

// A registered task class: its name and how to make one for an option set.
struct TTaskClass
{
    QString ClassName;
    std::function<std::unique_ptr<TCustomTask>(TCustomProperties *)> Create;
};
template <class T> TTaskClass TaskClassOf(const QString &ClassName)
{
    return TTaskClass{
        ClassName, [](TCustomProperties *P) { return std::unique_ptr<TCustomTask>(std::make_unique<T>(P)); }};
}

// Task classes by number and combine functions by output-type name.
class TConverterManager
{
public:
    void Clear();
    // TaskException "Task N already exist" when N is taken.
    void SetTask(int Index, const TTaskClass &TaskClass);
    // SetTask(Origin + i) for every i of the set (0..255).
    void RegisterTask(std::initializer_list<int> IndexSet, int Origin, const TTaskClass &TaskClass);
    void RegisterTask(std::initializer_list<int> IndexSet, const TTaskClass &TaskClass);
    // Adds or replaces without the duplicate test.
    void RegisterTaskForce(std::initializer_list<int> IndexSet, const TTaskClass &TaskClass);
    const TTaskClass *GetTask(int Index) const;
    // TaskException when the name is registered already.
    void RegisterCombine(const QString &ConvertType, TCombineFunction Combine);
    TCombineFunction GetCombine(const QString &ConvertType) const;
    void UnregisterCombine(const QString &ConvertType);

private:
    QHash<int, TTaskClass> FTasks;
    QHash<QString, TCombineFunction> FCombine;
};
TConverterManager &ConverterManager();

// --- Helper task classes by name, made for the task they work for (the owner) and an option set
// (null: the owner's), as CreateChild makes them. Names ignore case; units register theirs from main.
using TChildTaskFactory =
    std::function<std::unique_ptr<TCustomTask>(TCustomTask *Owner, TCustomProperties *Properties)>;
template <class T> TChildTaskFactory ChildTaskClassOf()
{
    return [](TCustomTask *Owner, TCustomProperties *Properties) {
        return std::unique_ptr<TCustomTask>(std::make_unique<T>(Owner, Properties));
    };
}
// Adds or replaces.
void RegisterChildTaskClass(const QString &ClassName, TChildTaskFactory Factory);
void UnregisterChildTaskClass(const QString &ClassName);
// Null when no class of that name is registered.
std::unique_ptr<TCustomTask> CreateChildTask(const QString &ClassName, TCustomTask *Owner,
                                             TCustomProperties *Properties);
