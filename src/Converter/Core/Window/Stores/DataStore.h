// Record stores: named in-memory tables with hidden system fields, filled between BeginUpdate and
// EndUpdate, whose new records get their information built on one background thread per level.
// Results come back to the user-interface thread as queued events, at most every 300 ms while a
// batch is worked, and every written record is announced on the message bus as
// "<name>.file.update"; "<name>.file.add" and "<name>.file.update.finish" close a batch.
#pragma once
#include "Common/xClasses.h"
#include "Common/xVariant.h"
#include "Converter/Core/Window/Stores/MemData.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class TCustomProperties;
class TFileIDList;
class TWideStringObjectHash;

// Builds the information object of one record in an information thread. It holds no reference
// to its store: a thread that outlives its store (Destroy waits at most 2,000 ms) reaches no
// freed memory. CreateInfo runs in one thread per level at once, beside the user-interface
// thread, and never touches the table.
class IStoreInfoBuilder
{
public:
    virtual ~IStoreInfoBuilder();
    virtual void InfoThreadStart(int Level);
    // Null when the record gets no information; an exception counts as none.
    virtual std::unique_ptr<TObject> CreateInfo(const Variant &ID, int Level) = 0;
    virtual void InfoThreadEnd(int Level);
};

// Milliseconds from any fixed start; called from the information threads.
using TStoreClock = std::function<qint64()>;

class TDataStore : public TObject
{
public:
    // Field tag of the system fields.
    static constexpr qint32 SystemFieldTag = 1;
    // StopUpdate without a time limit.
    static constexpr unsigned Infinite = 0xFFFFFFFFu;
    // Least time between two result batches of one task.
    static constexpr qint64 InfoSendInterval = 300;
    // Time Destroy gives the information threads to end.
    static constexpr unsigned DestroyWait = 2000;

    explicit TDataStore(const QString &AName);
    // A table handed in by the caller: the store neither opens nor frees it and creates no
    // fields in it, it only looks them up.
    explicit TDataStore(TMemData *AData);
    ~TDataStore() override;
    TDataStore(const TDataStore &) = delete;
    TDataStore &operator=(const TDataStore &) = delete;

    // Stores are made through New, which runs the construction steps that call virtual
    // operations (fields, table) once the object is complete.
    template <class T, class... A> static std::unique_ptr<T> New(A &&...Args)
    {
        auto store = std::make_unique<T>(std::forward<A>(Args)...);
        store->AfterConstruction();
        return store;
    }

    TMemData *Data() const { return FData; }
    const QString &Name() const { return FName; }
    int UpdateCount() const { return FUpdateCount; }
    TMemField *fieldOrderID() const { return FfieldOrderID; }
    TMemField *fieldIsLoaded() const { return FfieldIsLoaded; }
    TMemField *fieldOwner() const { return FfieldOwner; }
    TMemField *fieldOwnerID() const { return FfieldOwnerID; }
    TMemField *fieldVisible() const { return FfieldVisible; }
    TMemField *fieldIsFolder() const { return FfieldIsFolder; }
    TMemField *fieldIsOwner() const { return FfieldIsOwner; }
    QString MainField() const { return GetMainField(); }
    QString GroupField() const { return GetGroupField(); }
    TMemField *IDField() const { return GetIDField(); }

    void BeginUpdate();
    // Progress runs now and then while the information requests of a long list are gathered; a
    // Clear or another update it leads to ends this one without sending them.
    void EndUpdate(bool bFindInfo, const std::function<void()> &Progress = nullptr);
    // Stops the information tasks, waiting at most maxWait_ms for each (Infinite: no limit).
    void StopUpdate(unsigned maxWait_ms);
    // Stops the tasks and empties the table.
    virtual void Clear();
    // Makes record RecNo (from 1) current.
    void Locate(int RecNo);
    // Builds and writes the level-0 information of the current record here and now, when it is
    // not loaded yet.
    void ValidateInfo();
    // The same, and the record counts as loaded even when no information could be built.
    void EnsureData();
    // Waits, letting events run, until the last record is loaded or no information task runs,
    // then announces record RecNo through DeleteRecord.
    void Delete(int RecNo);
    // Copies every field but RecId of the current record into the same-named fields of the
    // current record of another table, which must be in edit or insert mode.
    void CopyRecord(TMemData *dsTo) const;
    void AddRef() { ++FRefCount; }
    // True when the last user let go.
    bool Release() { return --FRefCount == 0; }
    int RefCount() const { return FRefCount; }

    // An alien table only looks the field up (null when missing).
    TMemField *AddField(const QString &FieldName, TFieldType FieldType, int Size, bool Visible);
    TMemField *AddFieldNoSize(const QString &FieldName, TFieldType FieldType, bool Visible)
    {
        return AddField(FieldName, FieldType, 0, Visible);
    }
    // A hidden field is a system field; views make a column of every user field.
    static void MarkSystemField(TMemField *Field, bool Visible);
    static bool IsUserField(const TMemField *Field);

    // The information of one record, built in the calling thread.
    std::unique_ptr<TObject> CreateInfo(const Variant &ID, int Level) const;
    virtual TObject *GetCustomData() const { return nullptr; }
    virtual void AdjustProperties(TCustomProperties *Properties);
    virtual bool CanCheckRecord() const { return true; }

    // A batch was handed to an information task and its end has not reached this thread yet.
    bool InfoTasksRunning() const;
    // For the tasks started from now on.
    void SetClock(TStoreClock Clock);
    // Type of the queued events that carry results to the store.
    static int InfoEventType();

protected:
    virtual void AfterConstruction();
    // One builder per task; called in the user-interface thread when a task starts.
    virtual std::shared_ptr<IStoreInfoBuilder> CreateInfoBuilder(int Level) const = 0;
    // Writes an information object into the current record, which is in edit mode.
    virtual void ApplyInfo(TObject *Info, int Level) = 0;
    virtual void CreateFields();
    virtual QString GetGroupField() const { return QString(); }
    virtual QString GetMainField() const = 0;
    virtual TMemField *GetIDField() const = 0;
    // At the end of the outermost EndUpdate.
    virtual void UpdateDone() {}
    // Adds the current record to List when it needs information.
    virtual void AddInfoRequest(TFileIDList &List) = 0;
    virtual void BeforeApplyInfo() {}
    virtual void DeleteRecord() {}

    void SetInfoLevels(int Count);
    int InfoLevels() const { return FInfoLevels; }
    int LastRecNo() const { return FLastRecNo; }
    bool AlienData() const { return FAlienData; }
    // Publishes Name() + Suffix when there is a bus.
    void Publish(const QString &Suffix, const Variant &Data) const;
    void Publish(const QString &Suffix) const;

private:
    struct TInfoTask;
    struct TInfoSink;
    struct TInfoResult;
    class TInfoEvent;
    class TInfoTaskDispatch;

    void StartInfoTask(int Level);
    void InfoTaskMessage(std::unique_ptr<TInfoResult> Result);
    void ApplyPending();
    void ApplyResult(TInfoResult &Result);
    TInfoTask *TaskById(quint64 Id) const;

    bool FAlienData = false;
    TMemData *FData = nullptr;
    QString FName;
    int FUpdateCount = 0;
    int FLastRecNo = 0;
    TMemField *FfieldOwnerID = nullptr;
    TMemField *FfieldIsLoaded = nullptr;
    TMemField *FfieldIsOwner = nullptr;
    TMemField *FfieldOwner = nullptr;
    TMemField *FfieldVisible = nullptr;
    TMemField *FfieldOrderID = nullptr;
    TMemField *FfieldIsFolder = nullptr;
    int FInfoLevels = 0;
    std::unique_ptr<QObject> FInfoTaskDispatch;
    std::shared_ptr<TInfoSink> FSink;
    std::vector<std::unique_ptr<TInfoTask>> FFileInfoTask;
    std::vector<std::unique_ptr<TInfoResult>> FPending; // arrived, waiting for the browse state
    int FRefCount = 0;
    // Content generation: Clear and every outermost EndUpdate start a new one, and results of
    // an older one are dropped, so a late result never lands in a record of another listing.
    quint64 FGeneration = 1;
    quint64 FNextTaskId = 1;
    TStoreClock FClock;
};

// Makes a store of some class with a name.
using TDataStoreClass = std::function<std::unique_ptr<TDataStore>(const QString &Name)>;

template <class T> TDataStoreClass DataStoreClassOf()
{
    return [](const QString &Name) -> std::unique_ptr<TDataStore> { return TDataStore::New<T>(Name); };
}

// Stores shared by name (letter case ignored); a store lives until its last user releases it.
class TDataStoreManager
{
public:
    TDataStoreManager();
    ~TDataStoreManager();
    TDataStoreManager(const TDataStoreManager &) = delete;
    TDataStoreManager &operator=(const TDataStoreManager &) = delete;

    // The registered store of that name, made with StoreClass when there is none; counted
    // either way.
    TDataStore *RequestStore(const QString &Name, const TDataStoreClass &StoreClass);
    void ReleaseStore(TDataStore *Store);
    int Count() const;

private:
    std::unique_ptr<TWideStringObjectHash> FStore;
};

TDataStoreManager &DataStoreManager();
