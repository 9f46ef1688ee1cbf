/*
 * Holds records in a memory table and fills in their slower details from background threads, one
 * per information level. Records are added between BeginUpdate and EndUpdate; EndUpdate lists the
 * new ones and sends each level its own copy of that list. A thread builds the details and posts
 * them in batches as Qt events, so the table is written only on the receiving side, in
 * ApplyResult. Batches carry the generation they were started in, and a batch from an older
 * generation is dropped because its record numbers may no longer fit. AfterConstruction must run
 * before a store is used. A manager at the end shares stores by name and counts their users.
 */
#include "Converter/Core/Window/Stores/DataStore.h"

#include "Common/MessageBusIntf.h"
#include "Common/xHash.h"
#include "Converter/Core/Window/Stores/FileInfoLst.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>

namespace {

// Only differences between two readings are used, so a steady clock fits: a change of the system
// time cannot stretch or cut the sending interval.
qint64 steadyMs()
{
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

IStoreInfoBuilder::~IStoreInfoBuilder() = default;
// The two thread hooks do nothing by default, so a builder overrides them only when it needs
// set-up or clean-up on the thread itself.
void IStoreInfoBuilder::InfoThreadStart(int) {}
void IStoreInfoBuilder::InfoThreadEnd(int) {}

// --- the information tasks

// What a task sends back: a batch of results, or the end of a work list.
struct TDataStore::TInfoResult
{
    quint64 Generation = 0;
    quint64 TaskId = 0;
    int Level = 0;
    // When set, List is null; ApplyResult therefore has to test this before it touches List.
    bool Finished = false;
    std::unique_ptr<TFileInfoList> List;
};

class TDataStore::TInfoEvent : public QEvent
{
public:
    explicit TInfoEvent(std::unique_ptr<TInfoResult> Result)
        : QEvent(QEvent::Type(InfoEventType())), FResult(std::move(Result))
    {
    }
    std::unique_ptr<TInfoResult> FResult; // null: only a nudge to apply what waits
};

// The receiver of the tasks' events. The store clears it before it goes, under the lock the
// tasks post with, so no event is posted to a freed object.
struct TDataStore::TInfoSink
{
    std::mutex Lock;
    QObject *Receiver = nullptr;

    // May be called from any information thread. With no receiver left, the result is freed here
    // together with the parameter.
    void Post(std::unique_ptr<TInfoResult> Result)
    {
        const std::lock_guard guard(Lock);
        if (Receiver)
            QCoreApplication::postEvent(Receiver, new TInfoEvent(std::move(Result)));
    }
    // Once this returns, no further event can be posted, since a Post already under way has
    // finished and a later one sees null.
    void Detach()
    {
        const std::lock_guard guard(Lock);
        Receiver = nullptr;
    }
};

namespace {

// A work list with the generation it was started in.
struct TInfoWork
{
    quint64 Generation = 0;
    std::unique_ptr<TFileIDList> List;
};

// What the thread shares with the store; the thread holds it alone once the store let go.
struct TInfoTaskState
{
    std::mutex Lock;
    // The _any variant is needed because only it can wait with a stop token, which lets
    // request_stop wake an idle thread.
    std::condition_variable_any WorkReady;
    std::condition_variable Ended;
    std::deque<TInfoWork> Queue;
    bool Done = false;
};

} // namespace

struct TDataStore::TInfoTask
{
    quint64 Id = 0;
    int Level = 0;
    int Batches = 0; // handed over and not finished, as seen from the user-interface thread
    std::shared_ptr<TInfoTaskState> State;
    std::jthread Thread;

    // Batches goes up here and comes down in ApplyResult when the end of the list is applied, both
    // outside the worker, so it needs no lock.
    void Send(TInfoWork Work)
    {
        {
            const std::lock_guard guard(State->Lock);
            State->Queue.push_back(std::move(Work));
        }
        State->WorkReady.notify_one();
        ++Batches;
    }

    // True when the thread ended within the limit; a thread that did not is left to end alone.
    bool Stop(unsigned maxWait_ms)
    {
        // The request wakes a waiting thread and is also polled between two entries. A CreateInfo
        // call already running is not interrupted, which is why the wait can take long.
        Thread.request_stop();
        bool ended;
        {
            std::unique_lock lock(State->Lock);
            if (maxWait_ms == TDataStore::Infinite)
                State->Ended.wait(lock, [this] { return State->Done; });
            else
                State->Ended.wait_for(lock, std::chrono::milliseconds(maxWait_ms),
                                      [this] { return State->Done; });
            ended = State->Done;
        }
        // Done is set as the thread's last step but the notification, so join returns almost at
        // once. Detaching matters in the other case: the destructor of a joinable jthread would
        // join and so wait past the limit. The detached thread keeps State alive through its own
        // shared pointer.
        if (ended)
            Thread.join();
        else
            Thread.detach();
        return ended;
    }
};

namespace {

using TInfoPost = std::function<void(quint64 Generation, std::unique_ptr<TFileInfoList> List, bool Finished)>;

// Body of an information thread: works one list after another until told to stop. Everything it
// uses is its own or shared through State, Builder, Clock and Post.
void InfoTaskExecute(std::stop_token Stop, int Level, std::shared_ptr<TInfoTaskState> State,
                     std::shared_ptr<IStoreInfoBuilder> Builder, TStoreClock Clock, TInfoPost Post)
{
    // An exception that leaves a thread function ends the program, so the builder's calls are each
    // wrapped; a failed start hook does not keep the thread from working.
    try {
        Builder->InfoThreadStart(Level);
    } catch (...) {
    }
    for (;;) {
        TInfoWork work;
        {
            std::unique_lock lock(State->Lock);
            // The wait returns the predicate's value, so false means stopped with an empty queue.
            // When a stop arrives with work still queued, it returns true and the checks below end
            // the thread instead.
            if (!State->WorkReady.wait(lock, Stop, [&State] { return !State->Queue.empty(); }))
                break;
            // The list is moved out under the lock and worked on without it, so Send never waits
            // for a builder.
            work = std::move(State->Queue.front());
            State->Queue.pop_front();
        }
        qint64 lastSend = Clock();
        auto results = std::make_unique<TFileInfoList>();
        for (int i = 0; i < work.List->Count() && !Stop.stop_requested(); ++i) {
            const TFileIDRec &entry = work.List->GetItem(i);
            std::unique_ptr<TObject> info;
            try {
                info = Builder->CreateInfo(entry.ID, Level);
            } catch (...) {
                // A failure counts the same as no information: the entry gets no result and its
                // record stays not loaded.
                info.reset();
            }
            if (info)
                results->Add(entry.RecNo, std::move(info));
            const qint64 now = Clock();
            // The time is tested only after an entry is done, so one slow entry delays the batch.
            // Nothing is sent while there are no results, and lastSend then stays old, so the next
            // result goes out at once.
            if (now - lastSend > TDataStore::InfoSendInterval && results->Count() > 0) {
                Post(work.Generation, std::move(results), false);
                results = std::make_unique<TFileInfoList>();
                lastSend = now;
            }
        }
        // A stopped task drops what it has not sent and ends.
        if (Stop.stop_requested())
            break;
        // The rest goes first, even when empty, and the end mark after it; Qt keeps the order of
        // events of equal priority, so the end is seen after all results of the list.
        Post(work.Generation, std::move(results), false);
        Post(work.Generation, nullptr, true);
    }
    try {
        Builder->InfoThreadEnd(Level);
    } catch (...) {
    }
    {
        // Done changes under the lock so that Stop cannot miss it between testing the flag and
        // going to sleep.
        const std::lock_guard guard(State->Lock);
        State->Done = true;
    }
    State->Ended.notify_all();
}

} // namespace

class TDataStore::TInfoTaskDispatch : public QObject
{
public:
    explicit TInfoTaskDispatch(TDataStore *Store) : FStore(Store) {}
    bool event(QEvent *Event) override
    {
        if (Event->type() != QEvent::Type(InfoEventType()))
            return QObject::event(Event);
        {
            // Pairs with the lock the result was posted under, so that the hand-over is visible
            // as such to thread checkers too (the event queue's own lock is not).
            const std::lock_guard guard(FStore->FSink->Lock);
        }
        FStore->InfoTaskMessage(std::move(static_cast<TInfoEvent *>(Event)->FResult));
        return true;
    }

private:
    TDataStore *FStore;
};

// The type is registered once, at the first call, and is then shared by all stores; events are
// told apart by their receiver.
int TDataStore::InfoEventType()
{
    static const int type = QEvent::registerEventType();
    return type;
}

// --- TDataStore

TDataStore::TDataStore(const QString &AName) : FName(AName) {}

TDataStore::TDataStore(TMemData *AData) : FAlienData(true), FData(AData) {}

// Second stage of construction. Fields are added before an own table is opened, and the field
// pointers are looked up after that, since the other methods use them unchecked. Data handed in
// from outside is neither created nor opened here.
void TDataStore::AfterConstruction()
{
    if (!FAlienData)
        FData = new TMemData();
    CreateFields();
    if (!FAlienData)
        FData->Open();
    FfieldOrderID = FData->FieldByName(QStringLiteral("OrderID"));
    FfieldIsLoaded = FData->FieldByName(QStringLiteral("IsLoaded"));
    FfieldOwner = FData->FieldByName(QStringLiteral("Owner"));
    FfieldOwnerID = FData->FieldByName(QStringLiteral("OwnerID"));
    FfieldVisible = FData->FieldByName(QStringLiteral("Visible"));
    FfieldIsFolder = FData->FieldByName(QStringLiteral("IsFolder"));
    FfieldIsOwner = FData->FieldByName(QStringLiteral("IsOwner"));
    MarkSystemField(FData->RecIdField(), false);
    FInfoTaskDispatch = std::make_unique<TInfoTaskDispatch>(this);
    FSink = std::make_shared<TInfoSink>();
    FSink->Receiver = FInfoTaskDispatch.get();
    SetInfoLevels(1);
}

TDataStore::~TDataStore()
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    // The sink is missing if AfterConstruction never ran. Detaching comes before the receiver is
    // freed, and freeing it also removes its events still in the queue. The threads are stopped
    // last, with a limit; one that outlasts it finds a sink without a receiver.
    if (FSink)
        FSink->Detach();
    FInfoTaskDispatch.reset();
    StopUpdate(DestroyWait);
    if (!FAlienData)
        delete FData;
}

void TDataStore::CreateFields()
{
    TMemField *order = AddField(QStringLiteral("OrderID"), ftInteger, 0, false);
    if (order && !FAlienData)
        order->SetDisplayLabel(QStringLiteral("Order"));
    AddField(QStringLiteral("IsLoaded"), ftBoolean, 0, false);
    AddField(QStringLiteral("Owner"), ftWideString, 255, false);
    AddField(QStringLiteral("OwnerID"), ftInteger, 0, false);
    AddField(QStringLiteral("Visible"), ftBoolean, 0, false);
    AddField(QStringLiteral("IsFolder"), ftBoolean, 0, false);
    AddField(QStringLiteral("IsOwner"), ftBoolean, 0, false);
}

// On data from outside nothing is added or changed: the existing field is returned, or null when
// there is none, and type, size and visibility are ignored.
TMemField *TDataStore::AddField(const QString &FieldName, TFieldType FieldType, int Size, bool Visible)
{
    if (FAlienData)
        return FData->FindField(FieldName);
    TMemField *field = FData->AddField(FieldName, FieldType, Size);
    field->SetVisible(Visible);
    MarkSystemField(field, Visible);
    return field;
}

void TDataStore::MarkSystemField(TMemField *Field, bool Visible)
{
    Field->SetTag(Visible ? 0 : SystemFieldTag);
}

// Counts a field as the user's only when its tag is 0, so any other tag given to a field hides it
// from here too.
bool TDataStore::IsUserField(const TMemField *Field)
{
    return Field->Tag() == 0;
}

void TDataStore::SetInfoLevels(int Count)
{
    // The threads must end before their slots are cleared. The generation stays the same, so
    // results already posted are still applied; their end mark then finds no task and only the
    // message goes out.
    StopUpdate(Infinite);
    FInfoLevels = Count;
    FFileInfoTask.clear();
    FFileInfoTask.resize(size_t(std::max(Count, 0)));
}

// Running threads keep their copy of the old clock; the new one counts for tasks started later. It
// is called on the information threads, so it must stand that.
void TDataStore::SetClock(TStoreClock Clock)
{
    FClock = std::move(Clock);
}

void TDataStore::AdjustProperties(TCustomProperties *) {}

void TDataStore::Publish(const QString &Suffix, const Variant &Data) const
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(FName + Suffix, Data);
}

void TDataStore::Publish(const QString &Suffix) const
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(FName + Suffix);
}

void TDataStore::BeginUpdate()
{
    // Only the outermost call prepares the table. FLastRecNo marks the end of the old records:
    // with 10 present, the new ones start at 11.
    if (FUpdateCount == 0) {
        FData->Last();
        FLastRecNo = FData->RecNo();
        FData->SetBulkLoad(true);
        FData->DisableControls();
    }
    ++FUpdateCount;
}

// Only the outermost call finishes the load. With FLastRecNo 10 and 13 records now, it visits 11
// to 13 and publishes ".file.add" with 11.
void TDataStore::EndUpdate(bool bFindInfo, const std::function<void()> &Progress)
{
    if (--FUpdateCount > 0)
        return;
    FUpdateCount = 0;
    // Earlier tasks are ended and the generation raised before the table changes further, so their
    // late results are not written to records by outdated numbers.
    StopUpdate(Infinite);
    ++FGeneration;
    FData->SetBulkLoad(false);
    UpdateDone();
    if (FLastRecNo > 0 && FLastRecNo <= FData->RecordCount())
        FData->SetRecNo(FLastRecNo);
    if (bFindInfo) {
        TFileIDList list;
        list.Reserve(FData->RecordCount() - FLastRecNo);
        const quint64 generation = FGeneration;
        for (int recNo = FLastRecNo + 1; recNo <= FData->RecordCount(); ++recNo) {
            if (Progress && recNo % 4096 == 0) {
                Progress();
                // Progress may have let other code run, such as Clear or another load. The list
                // then no longer fits the table, so it is dropped and no ".file.add" follows; the
                // controls still have to be enabled to match BeginUpdate.
                if (FGeneration != generation || FUpdateCount != 0) {
                    FData->EnableControls();
                    return;
                }
            }
            FData->SetRecNo(recNo);
            AddInfoRequest(list);
        }
        FData->EnableControls();
        if (list.Count() > 0) {
            for (int level = 0; level < FInfoLevels; ++level) {
                auto copy = std::make_unique<TFileIDList>();
                // Each thread needs a list of its own. With two levels, level 0 gets a copy and
                // level 1 takes the original, which saves one copy of a long list.
                if (level + 1 == FInfoLevels)
                    *copy = std::move(list); // the last level takes the list itself
                else
                    copy->Assign(list);
                if (!FFileInfoTask[size_t(level)])
                    StartInfoTask(level);
                FFileInfoTask[size_t(level)]->Send(TInfoWork{FGeneration, std::move(copy)});
            }
        } else {
            // No thread will report an end here, so it is published directly, ahead of
            // ".file.add". With tasks, one such message comes per level.
            Publish(QStringLiteral(".file.update.finish"));
        }
    } else {
        FData->EnableControls();
    }
    Publish(QStringLiteral(".file.add"), Variant(FLastRecNo + 1));
}

void TDataStore::StartInfoTask(int Level)
{
    auto task = std::make_unique<TInfoTask>();
    // Ids are not reused, so an end mark from a replaced task cannot lower the count of its
    // successor.
    task->Id = FNextTaskId++;
    task->Level = Level;
    task->State = std::make_shared<TInfoTaskState>();
    TStoreClock clock = FClock ? FClock : TStoreClock(steadyMs);
    // The sink is captured by shared pointer and not the store, so a detached thread can still
    // call this after the store is gone.
    TInfoPost post = [sink = FSink, id = task->Id,
                      Level](quint64 Generation, std::unique_ptr<TFileInfoList> List, bool Finished) {
        auto result = std::make_unique<TInfoResult>();
        result->Generation = Generation;
        result->TaskId = id;
        result->Level = Level;
        result->Finished = Finished;
        result->List = std::move(List);
        sink->Post(std::move(result));
    };
    task->Thread = std::jthread(InfoTaskExecute, Level, task->State, CreateInfoBuilder(Level),
                                std::move(clock), std::move(post));
    FFileInfoTask[size_t(Level)] = std::move(task);
}

// Drops unsent results and queued lists. The limit applies to each task in turn: 500 ms with two
// levels can take up to 1000 ms. The emptied slots make the next EndUpdate start new threads.
void TDataStore::StopUpdate(unsigned maxWait_ms)
{
    for (auto &task : FFileInfoTask) {
        if (!task)
            continue;
        task->Stop(maxWait_ms);
        task.reset();
    }
}

TDataStore::TInfoTask *TDataStore::TaskById(quint64 Id) const
{
    for (const auto &task : FFileInfoTask)
        if (task && task->Id == Id)
            return task.get();
    return nullptr;
}

// A task counts as running until its end mark is applied, so this stays true while results wait in
// FPending, even if the thread is already idle.
bool TDataStore::InfoTasksRunning() const
{
    return std::any_of(FFileInfoTask.begin(), FFileInfoTask.end(),
                       [](const auto &task) { return task && task->Batches > 0; });
}

void TDataStore::InfoTaskMessage(std::unique_ptr<TInfoResult> Result)
{
    if (Result)
        FPending.push_back(std::move(Result));
    ApplyPending();
}

void TDataStore::ApplyPending()
{
    // Results wait, in their order, while a record is being appended or edited: moving to
    // another record would post it half done.
    size_t done = 0;
    while (done < FPending.size() && FData->State() == dsBrowse) {
        std::unique_ptr<TInfoResult> result = std::move(FPending[done++]);
        ApplyResult(*result);
    }
    FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(done));
    // The empty event brings control back here through the event loop, so waiting results are
    // tried again even if no thread sends anything more.
    if (!FPending.empty())
        QCoreApplication::postEvent(FInfoTaskDispatch.get(), new TInfoEvent(nullptr));
}

void TDataStore::ApplyResult(TInfoResult &Result)
{
    // An old end mark may be skipped too: wherever the generation is raised, the tasks were
    // stopped and discarded just before, so no count is left to lower.
    if (Result.Generation != FGeneration)
        return;
    if (Result.Finished) {
        if (TInfoTask *task = TaskById(Result.TaskId); task && task->Batches > 0)
            --task->Batches;
        Publish(QStringLiteral(".file.update.finish"));
        return;
    }
    IMessageBusEx *bus = GlobalMessageBus();
    for (int i = 0; i < Result.List->Count(); ++i) {
        const int recNo = Result.List->GetRecNo(i);
        if (recNo < 1 || recNo > FData->RecordCount())
            continue;
        FData->SetRecNo(recNo);
        FData->Edit();
        try {
            BeforeApplyInfo();
            ApplyInfo(Result.List->GetInfo(i), Result.Level);
            // Only level 0 decides whether a record is loaded; higher levels add to it without
            // touching the flag.
            if (Result.Level == 0)
                FfieldIsLoaded->SetAsBoolean(true);
            FData->Post();
        } catch (const std::exception &) {
            // A record that cannot take its information stays as it was, not loaded.
            FData->Cancel();
            continue;
        }
        if (bus)
            bus->Publish(FName + QStringLiteral(".file.update"), NewStoreUpdateData(recNo, Result.Level),
                         true);
    }
}

// Results can wait in two places: those in FPending are dropped here, and those still in the event
// queue fail the generation check later. Records of data from outside are kept.
void TDataStore::Clear()
{
    StopUpdate(Infinite);
    ++FGeneration;
    FPending.clear();
    if (!FAlienData) {
        FData->Close();
        FData->Open();
    }
    FLastRecNo = 0;
}

void TDataStore::Locate(int RecNo)
{
    FData->SetRecNo(RecNo);
}

// Works on the calling thread with a new builder and without the thread hooks, so the caller waits
// for the result.
std::unique_ptr<TObject> TDataStore::CreateInfo(const Variant &ID, int Level) const
{
    return CreateInfoBuilder(Level)->CreateInfo(ID, Level);
}

// Loads the current record at once instead of waiting for a thread. Without an ID or without
// information the record stays unchanged and not loaded, so a later call tries again.
void TDataStore::ValidateInfo()
{
    TMemField *idField = GetIDField();
    if (FData->RecNo() == 0 || FfieldIsLoaded->AsBoolean() || idField->IsNull())
        return;
    const int recNo = FData->RecNo();
    std::unique_ptr<TObject> info = CreateInfo(idField->Value(), 0);
    if (info) {
        FData->Edit();
        ApplyInfo(info.get(), 0);
        FfieldIsLoaded->SetAsBoolean(true);
        FData->Post();
    }
    FData->SetRecNo(recNo);
}

// Unlike ValidateInfo, this marks the record loaded even when no information could be built, so it
// is not tried again, and it clears IsOwner first.
void TDataStore::EnsureData()
{
    if (FData->RecNo() == 0 || FfieldIsLoaded->AsBoolean())
        return;
    std::unique_ptr<TObject> info = CreateInfo(GetIDField()->Value(), 0);
    FData->Edit();
    FfieldIsOwner->SetAsBoolean(false);
    BeforeApplyInfo();
    if (info)
        ApplyInfo(info.get(), 0);
    FfieldIsLoaded->SetAsBoolean(true);
    FData->Post();
}

void TDataStore::Delete(int RecNo)
{
    // A record whose information cannot be built never becomes loaded: the wait also ends when
    // no task has work left.
    while (InfoTasksRunning()) {
        // Applying results moves the current record, so each round goes back to the last one
        // before testing its flag.
        FData->Last();
        if (FData->RecordCount() == 0 || FfieldIsLoaded->AsBoolean())
            break;
        // Results arrive as events on this thread, so they must be processed here or the wait
        // would never end. WaitForMoreEvents sleeps between them instead of spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    Locate(RecNo);
    DeleteRecord();
}

// Writes into the current record of dsTo, matching fields by name. The caller has to put dsTo into
// an editing state and post it; neither happens here.
void TDataStore::CopyRecord(TMemData *dsTo) const
{
    for (int i = 0; i < FData->FieldCount(); ++i) {
        const TMemField *source = FData->Field(i);
        // The record id is left out, so the target record keeps its own.
        if (source == FData->RecIdField())
            continue;
        TMemField *target = dsTo->FieldByName(source->FieldName());
        // If either side is a blob, the content goes over as raw bytes rather than as a variant.
        if (source->DataType() == ftBlob || target->DataType() == ftBlob)
            target->SetAsBytes(source->AsBytes());
        else
            target->SetValue(source->Value());
    }
}

// --- TDataStoreManager

TDataStoreManager::TDataStoreManager() : FStore(std::make_unique<TWideStringObjectHash>(true, false)) {}

TDataStoreManager::~TDataStoreManager() = default;

// StoreClass is used only when no store of that name exists; later requests get the same object
// whatever class they pass. Each request adds a reference that ReleaseStore has to give back.
TDataStore *TDataStoreManager::RequestStore(const QString &Name, const TDataStoreClass &StoreClass)
{
    auto *store = static_cast<TDataStore *>(FStore->Get(Name));
    if (!store) {
        std::unique_ptr<TDataStore> created = StoreClass(Name);
        store = created.get();
        FStore->Add(Name, created.release());
    }
    store->AddRef();
    return store;
}

// The store leaves the table when Release reports true, so the pointer must not be used after the
// call. Null is ignored.
void TDataStoreManager::ReleaseStore(TDataStore *Store)
{
    if (Store && Store->Release())
        FStore->Delete(Store->Name());
}

int TDataStoreManager::Count() const
{
    return FStore->Count();
}

TDataStoreManager &DataStoreManager()
{
    // Created at the first call and kept until the program ends.
    static TDataStoreManager manager;
    return manager;
}
