// Folder enumeration: reports every file and folder it meets to a client, through a
// filter, keeping the user interface alive and letting the user cancel. The client
// decides whether to descend by listing a reported folder with the same enumerator.
#pragma once

#include "Common/FileEnumIntf.h"

#include <set>
#include <utility>

class TFileEnum : public IFileEnum, public std::enable_shared_from_this<TFileEnum>
{
public:
    // Milliseconds from any fixed start; injected by tests.
    using TClock = std::function<qint64()>;
    using TEventPump = std::function<void()>;

    explicit TFileEnum(std::shared_ptr<IFileEnumClient> Client);
    ~TFileEnum() override;

    TLoadProgressEvent GetOnProgress() const override { return FOnProgress; }
    void SetOnProgress(const TLoadProgressEvent &Value) override { FOnProgress = Value; }
    TFileFilter *GetFilter() const override { return FFilter; }
    void SetFilter(TFileFilter *Value) override { FFilter = Value; }
    TFilterItemEvent GetOnFilterItem() const override { return FOnFilterItem; }
    void SetOnFilterItem(const TFilterItemEvent &Value) override { FOnFilterItem = Value; }
    std::shared_ptr<IFileEnumClient> GetClient() const override { return FClient; }
    TFileEnumFlags GetFlags() const override { return FFlags; }
    void SetFlags(TFileEnumFlags Value) override { FFlags = Value; }

    void EnumFiles(const QString &Folder) override;
    void EnumFiles(const TShellItem &Item) override;
    void EnumFiles(const std::vector<TShellItem> &Dropped) override;
    void EnumFiles(const QMimeData &Data) override;
    void EnumFiles(const QStringList &Paths) override;

    void Abort() override { FAbort = true; }
    const TFileEnumSearchRec *CurrentSearchRec() const override { return FSearchRec; }
    int CurrentRecurseLevel() const override
    {
        return FCurrentRecurseLevel < 2 ? 0 : FCurrentRecurseLevel - 1;
    }
    QString CurrentFolder() const override { return FCurrentFolder; }
    bool Canceled() const override { return FCanceled; }

    // Pending user-interface events run at most once per this many milliseconds.
    static constexpr qint64 EventInterval = 200;
    // Reading and ordering a folder's names comes before its first item reaches the client, whose
    // callbacks keep the interface alive during the walk; a folder of many thousand names runs
    // the events at this finer pace meanwhile.
    static constexpr qint64 ReadEventInterval = 50;
    void SetClock(TClock Clock) { FClock = std::move(Clock); }
    void SetEventPump(TEventPump Pump) { FEventPump = std::move(Pump); }

private:
    bool Accept(const QString &Path) const;
    bool Progress(const QString &Folder);
    void ListPath(const QString &Path);
    void ListShellFolder(const TShellItem &Folder);
    void ListingDone();
    qint64 Now() const;
    // Runs pending user-interface events when the interval has passed since the last run in
    // this walk, nested listings included.
    bool EventMarkPassed(qint64 Interval = EventInterval);
    void PumpEvents();

    std::shared_ptr<IFileEnumClient> FClient;
    TFileFilter *FFilter = nullptr;
    TLoadProgressEvent FOnProgress;
    std::set<std::pair<quint64, quint64>> FFolderHash; // device and inode of every folder listed
    TFilterItemEvent FOnFilterItem;
    const TFileEnumSearchRec *FSearchRec = nullptr;
    QString FCurrentFolder;
    int FCurrentRecurseLevel = 0;
    bool FAbort = false;
    bool FCanceled = false;
    TFileEnumFlags FFlags = feResolveShortcuts;
    TClock FClock;
    TEventPump FEventPump;
    int FWalkDepth = 0;                                 // top-level calls in progress
    qint64 FEventTick = 0;                              // last event run, or the start of the walk
    std::shared_ptr<const TArchiveIndex> FArchiveIndex; // last archive listed, read once per walk
};

// Collects paths into a list of texts.
class TFileListClient : public IFileEnumClient
{
public:
    TFileListClient(TFileListOptions Options, QStringList *SL) : FOptions(Options), FSL(SL) {}
    void AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override;
    void AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override;

private:
    TFileListOptions FOptions;
    QStringList *FSL; // not owned
};

// Enumerator, path, folder flag.
using TEnumProc = std::function<void(IFileEnum &Enum, const QString &Path, bool IsFolder)>;

// Hands every file and folder to a procedure.
class TEnumListClient : public IFileEnumClient
{
public:
    explicit TEnumListClient(TEnumProc Proc) : FProc(std::move(Proc)) {}
    void AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override;
    void AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override;

private:
    TEnumProc FProc;
};

std::shared_ptr<TFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> Client, TFileFilter *Filter);

// The files (and with flIncludeFolders the folders) of a folder; flRecurse descends,
// a folder's content following the folder's own entry.
QStringList ListFolderFiles(const QString &Folder, TFileFilter *Filter, TFileListOptions Options);
// The same with a filter made from an extension mask ("xml;json"; empty for none).
QStringList ListFolderFilesByExt(const QString &Folder, const QString &ExtMask, TFileListOptions Options);

// Lists one folder (a path ending with "/") into the procedure; false when cancelled.
bool EnumFilesToProc(const QString &Folder, const TEnumProc &Proc, TFileFilter *Filter);
bool EnumFilesByExt(const QString &Folder, const TEnumProc &Proc, const QString &ExtMask);
// Lists the local files of a drop; false when cancelled.
bool EnumDroppedToProc(const QMimeData &Data, const TEnumProc &Proc, TFileFilter *Filter);
bool EnumDroppedByExt(const QMimeData &Data, const TEnumProc &Proc, const QString &ExtMask);
