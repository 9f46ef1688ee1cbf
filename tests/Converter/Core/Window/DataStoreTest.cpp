/*
 * Exercises a store whose records get extra information from background threads. BeginUpdate and
 * EndUpdate bracket the adding of records; the outermost EndUpdate(true) starts one task for each
 * information level, whose builder makes the information in its thread. Results come back as
 * events, so they reach ApplyInfo, and the message bus gets "update" and "finish", only while the
 * test's thread runs events. The builders share a TBuilderState with the test, which sets costs,
 * failures and a gate there and reads back what was built. The last test covers the sharing of
 * stores by name.
 */
#include "Converter/Core/Window/Stores/DataStore.h"
#include "Converter/Core/Window/Stores/FileInfoLst.h"
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>

using storetest::PumpUntil;
using storetest::TStoreEvents;

namespace {

// Carries only the ID it was built for, so that applying it to another record leaves a visible
// trace.
struct TTestInfo : TObject
{
    QString ID;
};

// What the builders of one store share with the test: the injected clock, the cost of a record,
// the records that fail, and what was built.
struct TBuilderState
{
    // Atomic because builder threads advance it while the store's clock function reads it without
    // the lock.
    std::atomic<qint64> Now{0};
    // This and the two sets below are read by the builders without the lock, so a test fills them
    // before the threads start.
    qint64 CostMs = 0;
    std::set<std::pair<QString, int>> NoInfo; // (ID, level): null
    std::set<QString> Throws;
    // Held by the builders whenever they touch the members below it; it is also the mutex that
    // Changed waits on.
    std::mutex Lock;
    std::condition_variable Changed;
    // An entry is added before the failure checks, so records that throw or give null are listed
    // too.
    std::vector<std::pair<QString, int>> Built; // (ID, level) in building order
    std::map<QString, qint64> BuiltAt;          // clock after each level-0 record
    // While set, CreateInfo waits until the test opens the gate.
    bool Gate = false;
    // Set on the first call of CreateInfo and never cleared: it tells that a thread got that far,
    // not that it is there now.
    bool InCreate = false;
    bool ThreadEnded = false;

    // Returns after 20 seconds even if Done is still false and does not say which, so callers
    // check the condition afterwards. Done runs with Lock held: it may read the guarded members
    // but must not lock again. No events are processed meanwhile, so results pile up in the queue.
    void WaitFor(const std::function<bool()> &Done)
    {
        std::unique_lock lock(Lock);
        Changed.wait_for(lock, std::chrono::seconds(20), Done);
    }
    void Open()
    {
        {
            // The lock is released before the notification, so a woken thread can take it at once.
            const std::lock_guard guard(Lock);
            Gate = false;
        }
        Changed.notify_all();
    }
};

// Holds a share of the state and no link to the store, so a thread that outlives the store still
// has valid data to work on.
class TTestBuilder : public IStoreInfoBuilder
{
public:
    explicit TTestBuilder(std::shared_ptr<TBuilderState> State) : S(std::move(State)) {}

    // Reports that it has begun, waits at the gate, moves the clock on by the cost of one record,
    // notes the build, and only then fails or gives a result. Failing records therefore cost time
    // like the others.
    std::unique_ptr<TObject> CreateInfo(const Variant &ID, int Level) override
    {
        const QString id = ID.toString();
        {
            std::unique_lock lock(S->Lock);
            S->InCreate = true;
            S->Changed.notify_all();
            // The wait lets go of the lock while it sleeps, so Open can get in; the time limit
            // keeps a forgotten gate from hanging the thread for good.
            S->Changed.wait_for(lock, std::chrono::seconds(20), [this] { return !S->Gate; });
        }
        S->Now += S->CostMs;
        {
            const std::lock_guard guard(S->Lock);
            S->Built.emplace_back(id, Level);
            // With several levels only level 0 sets the time, so another thread cannot overwrite
            // it.
            if (Level == 0)
                S->BuiltAt[id] = S->Now;
        }
        S->Changed.notify_all();
        if (S->Throws.count(id))
            throw std::runtime_error("unreadable");
        if (S->NoInfo.count({id, Level}))
            return nullptr;
        auto info = std::make_unique<TTestInfo>();
        info->ID = id;
        return info;
    }
    // The test waits for this flag when no store is left to ask whether the thread has ended.
    void InfoThreadEnd(int) override
    {
        {
            const std::lock_guard guard(S->Lock);
            S->ThreadEnded = true;
        }
        S->Changed.notify_all();
    }

private:
    std::shared_ptr<TBuilderState> S;
};

// Records named by an "ID" field; each level's information is appended to "Info" as
// "<ID>@<level>;", so a result written twice or into the wrong record shows.
class TTestStore : public TDataStore
{
public:
    // The clock keeps its own share of the State made with the store, not a pointer to the store.
    // A test that later assigns another State changes what the builders use, but not the clock.
    explicit TTestStore(const QString &Name) : TDataStore(Name)
    {
        SetClock([s = State] { return s->Now.load(); });
    }

    // Fills the record that Append makes current and ends with Post, so the store is back in
    // browsing state for the next one. IsLoaded starts as false, not null.
    void AddRecord(const QString &ID)
    {
        Data()->Append();
        FID->SetAsString(ID);
        fieldIsLoaded()->SetAsBoolean(false);
        Data()->Post();
    }
    // Reads the stored value by record number, so checking a record does not move the current one.
    QString InfoOf(int RecNo) const { return VarToStr(FInfo->StoredValue(RecNo)); }
    // A null flag counts as not loaded and is tested first, before the value is converted.
    bool LoadedAt(int RecNo) const
    {
        return !fieldIsLoaded()->StoredIsNull(RecNo) && fieldIsLoaded()->StoredValue(RecNo).toBool();
    }
    void SetLevels(int Count) { SetInfoLevels(Count); }

    std::shared_ptr<TBuilderState> State = std::make_shared<TBuilderState>();
    // Record numbers for which DeleteRecord was called; the record itself stays in the table.
    std::vector<int> Deleted;

protected:
    void CreateFields() override
    {
        // The base class goes first, so the system fields take the leading positions and ID and
        // Info follow them.
        TDataStore::CreateFields();
        FID = AddField(QStringLiteral("ID"), ftWideString, 0, true);
        FInfo = AddField(QStringLiteral("Info"), ftWideString, 0, true);
    }
    std::shared_ptr<IStoreInfoBuilder> CreateInfoBuilder(int) const override
    {
        return std::make_shared<TTestBuilder>(State);
    }
    // Writes to the current record and appends instead of replacing: applying level 0 twice to f1
    // would leave "f1@0;f1@0;".
    void ApplyInfo(TObject *Info, int Level) override
    {
        const auto *info = static_cast<TTestInfo *>(Info);
        FInfo->SetAsString(FInfo->AsString() + info->ID + QStringLiteral("@%1;").arg(Level));
    }
    QString GetMainField() const override { return QStringLiteral("ID"); }
    TMemField *GetIDField() const override { return FID; }
    // Pairs the record number with the ID, so a result can find its way back to the record it was
    // asked for.
    void AddInfoRequest(TFileIDList &List) override { List.Add(Data()->RecNo(), FID->Value()); }
    void DeleteRecord() override { Deleted.push_back(Data()->RecNo()); }

private:
    TMemField *FID = nullptr;
    TMemField *FInfo = nullptr;
};

// Returns the store with the update still open, so a test can set costs and failures before its
// own EndUpdate starts any thread. IDs count from 1 and so match the record numbers.
std::unique_ptr<TTestStore> filledStore(int Count, const QString &Prefix = QStringLiteral("f"))
{
    auto store = TDataStore::New<TTestStore>(QStringLiteral("test"));
    store->BeginUpdate();
    for (int i = 1; i <= Count; ++i)
        store->AddRecord(Prefix + QString::number(i));
    return store;
}

// Counts the result events the store receives, so that a test sees how results were batched.
class TInfoEventCounter : public QObject
{
public:
    // A filter on the application object sees an event before its receiver does, so Events already
    // includes the one being handled when the store publishes its updates.
    TInfoEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~TInfoEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *Event) override
    {
        if (Event->type() == QEvent::Type(TDataStore::InfoEventType()))
            ++Events;
        // False lets the event go on to the store; true would swallow the results.
        return false;
    }
    int Events = 0;
};

// Builds the log expected for a run of records: updates(1, 2) gives "update 1/0;update 2/0;".
std::string updates(int From, int To, int Level = 0)
{
    std::string all;
    for (int r = From; r <= To; ++r)
        all += "update " + std::to_string(r) + "/" + std::to_string(Level) + ";";
    return all;
}

// Keeps the entries that begin with Prefix, in order; an empty prefix takes the whole log.
std::string joined(const std::vector<std::string> &Log, const std::string &Prefix)
{
    std::string all;
    for (const std::string &entry : Log)
        if (entry.rfind(Prefix, 0) == 0)
            all += entry + ";";
    return all;
}

} // namespace

TEST(DataStoreTest, SystemFieldsAreHiddenAndMarked)
{
    auto store = TDataStore::New<TTestStore>(QStringLiteral("test"));
    TMemData *data = store->Data();
    const QStringList system{"RecId",   "OrderID", "IsLoaded", "Owner",
                             "OwnerID", "Visible", "IsFolder", "IsOwner"};
    for (int i = 0; i < system.size(); ++i) {
        SCOPED_TRACE(system[i].toStdString());
        EXPECT_EQ(data->Field(i)->FieldName(), system[i]);
        EXPECT_FALSE(TDataStore::IsUserField(data->Field(i)));
    }
    EXPECT_EQ(store->fieldOrderID()->DisplayLabel(), QStringLiteral("Order"));
    EXPECT_EQ(store->fieldOwner()->Size(), 255);
    EXPECT_TRUE(TDataStore::IsUserField(data->FieldByName(QStringLiteral("ID"))));
    EXPECT_EQ(store->MainField(), QStringLiteral("ID"));
}

TEST(DataStoreTest, ResultsArriveInBatchesThenFinish)
{
    TStoreEvents events(QStringLiteral("test"));
    TInfoEventCounter counter;
    auto store = filledStore(25);
    store->State->CostMs = 40;
    // One element more than there are records, so that record numbers index it directly; element 0
    // stays unused.
    std::vector<int> batchOf(26, -1); // result event in which each record was written
    IMessageBusEx *bus = GlobalMessageBus();
    // The address of batchOf doubles as the subscriber's key, which the Unsubscribe at the end
    // needs again.
    bus->Subscribe(QStringLiteral("test.file.update"), &batchOf,
                   TMessageBusClientDataEvent([&](IMessageBus *, const QString &, void *Data) {
                       batchOf[size_t(static_cast<TStoreUpdateData *>(Data)->RecNo)] = counter.Events;
                   }));

    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));

    // The batch is announced at once; then every record in order; then one finish.
    std::string expected = "add 1;" + updates(1, 25) + "finish;";
    EXPECT_EQ(joined(events.Log, ""), expected);
    // A batch leaves once more than 300 ms passed on the injected clock (40 ms a record), the
    // remainder at the end: 8, 8, 8 and 1 records.
    std::map<int, std::vector<int>> batches;
    // The map sorts by event number, so the batches come out in the order in which they arrived.
    for (int r = 1; r <= 25; ++r)
        batches[batchOf[size_t(r)]].push_back(r);
    ASSERT_EQ(batches.size(), 4u);
    std::map<QString, qint64> builtAt;
    {
        // The builder thread writes this map under the lock, so the copy is taken under it as
        // well.
        const std::lock_guard guard(store->State->Lock);
        builtAt = store->State->BuiltAt;
    }
    // A batch left when its last record was built. Seven records make 280 ms, not yet past the
    // limit; the eighth makes 320, and the count starts again from there: 640, 960, and the single
    // leftover record at 1000.
    std::vector<size_t> sizes;
    std::vector<qint64> sentAt;
    for (const auto &[event, records] : batches) {
        sizes.push_back(records.size());
        sentAt.push_back(builtAt[QStringLiteral("f%1").arg(records.back())]);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{8, 8, 8, 1}));
    EXPECT_EQ(sentAt, (std::vector<qint64>{320, 640, 960, 1000}));
    for (int r = 1; r <= 25; ++r) {
        EXPECT_TRUE(store->LoadedAt(r));
        EXPECT_EQ(store->InfoOf(r), QStringLiteral("f%1@0;").arg(r));
    }
    EXPECT_FALSE(store->InfoTasksRunning());
    bus->Unsubscribe(static_cast<const void *>(&batchOf));
}

TEST(DataStoreTest, EndUpdateWithNothingToReadFinishesThenAnnounces)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(3);
    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));
    // From here no events are pumped, so whatever the log holds was published inside EndUpdate
    // itself.
    events.Log.clear();

    store->BeginUpdate();
    store->EndUpdate(true);
    // The number after "add" is where the batch begins: with three records present that is 4, even
    // though none was added.
    EXPECT_EQ(events.Log, (std::vector<std::string>{"finish", "add 4"}));
    EXPECT_FALSE(store->InfoTasksRunning());
    // Without asking for information nothing but the announcement is published.
    events.Log.clear();
    store->BeginUpdate();
    store->AddRecord(QStringLiteral("f4"));
    store->EndUpdate(false);
    EXPECT_EQ(events.Log, (std::vector<std::string>{"add 4"}));
    EXPECT_FALSE(store->InfoTasksRunning());
}

TEST(DataStoreTest, NestedUpdatesActOnce)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(2);
    // filledStore has already opened one update, so this is the second level.
    store->BeginUpdate();
    store->AddRecord(QStringLiteral("f3"));
    EXPECT_EQ(store->UpdateCount(), 2);
    EXPECT_TRUE(store->Data()->ControlsDisabled());
    // Closes the inner level only: nothing is announced, no thread starts and the table stays in
    // bulk loading.
    store->EndUpdate(true);
    EXPECT_TRUE(events.Log.empty());
    EXPECT_FALSE(store->InfoTasksRunning());
    EXPECT_TRUE(store->Data()->BulkLoad());

    store->EndUpdate(true);
    EXPECT_FALSE(store->Data()->ControlsDisabled());
    EXPECT_FALSE(store->Data()->BulkLoad());
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));
    // The single "add 1" covers the records of both levels.
    EXPECT_EQ(joined(events.Log, ""), "add 1;" + updates(1, 3) + "finish;");
}

TEST(DataStoreTest, ClearDuringABatchLeavesNothingStale)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(25);
    store->State->CostMs = 40;
    store->EndUpdate(true);
    // The whole old batch is built and its results wait in the queue.
    store->State->WaitFor([&] { return store->State->Built.size() == 25; });
    // WaitFor gives up silently, so this makes sure that the old results really are waiting.
    ASSERT_EQ(store->State->Built.size(), 25u);

    store->BeginUpdate();
    // The new records take numbers 1 to 3 again, the same as in the queued results. If an old one
    // were still applied, g1 would show "f1@0;" and an extra update would appear in the log.
    store->Clear();
    store->AddRecord(QStringLiteral("g1"));
    store->AddRecord(QStringLiteral("g2"));
    store->AddRecord(QStringLiteral("g3"));
    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));

    EXPECT_EQ(joined(events.Log, ""), "add 1;add 1;" + updates(1, 3) + "finish;");
    EXPECT_EQ(store->Data()->RecordCount(), 3);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(store->InfoOf(r), QStringLiteral("g%1@0;").arg(r));
}

TEST(DataStoreTest, EachLevelGetsItsOwnListAndFinish)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = TDataStore::New<TTestStore>(QStringLiteral("test"));
    store->SetLevels(2);
    // Only level 0 gives nothing for f2; its level 1 result must still arrive.
    store->State->NoInfo.insert({QStringLiteral("f2"), 0});
    store->BeginUpdate();
    for (int i = 1; i <= 3; ++i)
        store->AddRecord(QStringLiteral("f%1").arg(i));
    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 2; }));

    // The two threads run side by side: each level keeps its own order.
    std::string level0, level1;
    for (const std::string &entry : events.Log) {
        if (entry.ends_with("/0"))
            level0 += entry + ";";
        else if (entry.ends_with("/1"))
            level1 += entry + ";";
    }
    EXPECT_EQ(level0, "update 1/0;update 3/0;");
    EXPECT_EQ(level1, "update 1/1;update 2/1;update 3/1;");
    EXPECT_EQ(events.Log.back(), "finish");
    // Three records at two levels, the null result included.
    EXPECT_EQ(store->State->Built.size(), 6u);
    // Only level 0 marks a record loaded.
    EXPECT_TRUE(store->LoadedAt(1));
    EXPECT_FALSE(store->LoadedAt(2));
    EXPECT_EQ(store->InfoOf(2), QStringLiteral("f2@1;"));
    // Either level may reach the record first, so the two parts are counted and their order is
    // left open.
    EXPECT_EQ(store->InfoOf(3).split(u';', Qt::SkipEmptyParts).size(), 2);
}

TEST(DataStoreTest, RecordsWithoutInformationStayUnloaded)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(4);
    store->State->Throws.insert(QStringLiteral("f2"));
    store->State->NoInfo.insert({QStringLiteral("f3"), 0});
    store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));

    // An exception and a null result end alike: no update for that record, while the thread
    // carries on to f4.
    EXPECT_EQ(joined(events.Log, ""), "add 1;update 1/0;update 4/0;finish;");
    EXPECT_FALSE(store->LoadedAt(2));
    EXPECT_FALSE(store->LoadedAt(3));
    EXPECT_TRUE(store->InfoOf(2).isEmpty());
}

TEST(DataStoreTest, ResultsWaitWhileARecordIsBeingAppended)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(3);
    store->EndUpdate(true);
    store->State->WaitFor([&] { return store->State->Built.size() == 3; });

    // Events run while a record is half written: nothing may move the table away from it.
    store->Data()->Append();
    store->Data()->FieldByName(QStringLiteral("ID"))->SetAsString(QStringLiteral("new"));
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Had a result been applied, the table would have moved to its record and left the insert
    // state.
    EXPECT_EQ(store->Data()->State(), dsInsert);
    EXPECT_EQ(events.Count("update"), 0);
    store->Data()->Post();

    // After Post the waiting results come through complete and in order, ahead of a single finish.
    ASSERT_TRUE(PumpUntil([&] { return events.Count("finish") == 1; }));
    EXPECT_EQ(joined(events.Log, ""), "add 1;" + updates(1, 3) + "finish;");
    EXPECT_EQ(store->Data()->RecordCount(), 4);
    EXPECT_EQ(VarToStr(store->Data()->FieldByName(QStringLiteral("ID"))->StoredValue(4)),
              QStringLiteral("new"));
    // Appended outside an update, so no information was ever asked for this record.
    EXPECT_TRUE(store->InfoOf(4).isEmpty());
}

TEST(DataStoreTest, DeleteWaitEndsWhenNoTaskRuns)
{
    TStoreEvents events(QStringLiteral("test"));
    auto store = filledStore(3);
    // The last record never becomes loaded.
    store->State->NoInfo.insert({QStringLiteral("f3"), 0});
    store->EndUpdate(true);
    // The test pumps no events, yet the task is over and "finish" has been published when this
    // returns. As f3 never becomes loaded, the wait inside must end with the tasks and not with
    // the records.
    store->Delete(2);
    EXPECT_EQ(store->Deleted, std::vector<int>{2});
    EXPECT_FALSE(store->InfoTasksRunning());
    EXPECT_EQ(events.Count("finish"), 1);
    EXPECT_FALSE(store->LoadedAt(3));
}

TEST(DataStoreTest, ATaskOutlivingItsStoreTouchesNothingOfIt)
{
    // Made outside the block, so the test can still open the gate and read the results once the
    // store is gone.
    auto state = std::make_shared<TBuilderState>();
    {
        TStoreEvents events(QStringLiteral("test"));
        auto store = filledStore(3);
        // Replaced before EndUpdate, because the builder takes its share of the state when it is
        // created.
        store->State = state;
        state->Gate = true;
        store->EndUpdate(true);
        // Without this the thread might not have begun, and the stop would not catch it in the
        // middle of a record.
        state->WaitFor([&] { return state->InCreate; });
        // The thread is busy and does not end within the limit: the store goes without it.
        store->StopUpdate(0);
        store.reset();
    }
    // Opened only after the store is destroyed, so the rest of CreateInfo runs without one.
    state->Open();
    state->WaitFor([&] { return state->ThreadEnded; });
    EXPECT_TRUE(state->ThreadEnded);
    // It was told to stop: the rest of its list is dropped.
    EXPECT_EQ(state->Built.size(), 1u);
    // An event still meant for the destroyed store would show up here.
    QCoreApplication::processEvents();
}

TEST(DataStoreTest, ValidateInfoAndEnsureDataWorkInPlace)
{
    auto store = filledStore(3);
    // No information is asked for, so no thread runs and the calls below do the reading
    // themselves.
    store->EndUpdate(false);
    store->State->NoInfo.insert({QStringLiteral("f2"), 0});

    store->Locate(1);
    store->ValidateInfo();
    EXPECT_TRUE(store->LoadedAt(1));
    EXPECT_EQ(store->InfoOf(1), QStringLiteral("f1@0;"));
    store->ValidateInfo(); // a loaded record is left alone
    // A second reading would have appended to the field and left "f1@0;f1@0;".
    EXPECT_EQ(store->InfoOf(1), QStringLiteral("f1@0;"));

    store->Locate(2);
    store->ValidateInfo();
    EXPECT_FALSE(store->LoadedAt(2));
    EXPECT_EQ(store->Data()->RecNo(), 2);
    // Goes further than ValidateInfo: even without information the record ends up loaded, with
    // IsOwner filled in as false instead of null.
    store->EnsureData();
    EXPECT_TRUE(store->LoadedAt(2));
    EXPECT_FALSE(store->fieldIsOwner()->IsNull());
    EXPECT_FALSE(store->fieldIsOwner()->AsBoolean());
    EXPECT_TRUE(store->InfoOf(2).isEmpty());
}

TEST(DataStoreTest, CopyRecordCopiesFieldsByName)
{
    auto store = filledStore(1);
    store->EndUpdate(false);
    TMemData target;
    target.AddField(QStringLiteral("ID"), ftWideString);
    // Starts at 1 to leave out RecId. ID was added first and is skipped by the lookup, so it
    // stands at another position than in the store and a copy by position would fail.
    for (int i = 1; i < store->Data()->FieldCount(); ++i) {
        const TMemField *field = store->Data()->Field(i);
        if (!target.FindField(field->FieldName()))
            target.AddField(field->FieldName(), field->DataType(), field->Size());
    }
    target.Open();
    // CopyRecord writes into the target's current record, so the caller appends one first and
    // posts it afterwards.
    target.Append();
    store->Locate(1);
    store->CopyRecord(&target);
    target.Post();
    EXPECT_EQ(target.FieldByName(QStringLiteral("ID"))->AsString(), QStringLiteral("f1"));
    EXPECT_EQ(target.FieldByName(QStringLiteral("IsLoaded"))->Value(), Variant(false));

    // Has none of the store's own fields, so the copy throws instead of leaving them out.
    TMemData narrow;
    narrow.Open();
    narrow.Append();
    EXPECT_THROW(store->CopyRecord(&narrow), EDatabaseError);
}

namespace {

// Counts living instances, which shows when the manager really destroys a store and not just
// forgets it.
class TCountedStore : public TTestStore
{
public:
    explicit TCountedStore(const QString &Name) : TTestStore(Name) { ++Alive; }
    ~TCountedStore() override { --Alive; }
    static inline int Alive = 0;
};

} // namespace

TEST(DataStoreTest, ManagerSharesStoresByNameUntilTheLastRelease)
{
    TDataStoreManager manager;
    const TDataStoreClass storeClass = DataStoreClassOf<TCountedStore>();
    TDataStore *first = manager.RequestStore(QStringLiteral("Files"), storeClass);
    // Differs from the first request only in case and still gets the same store.
    TDataStore *second = manager.RequestStore(QStringLiteral("files"), storeClass);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(TCountedStore::Alive, 1);

    // Both pointers name one object; it stays usable until the second release brings the count to
    // zero.
    manager.ReleaseStore(first);
    EXPECT_EQ(TCountedStore::Alive, 1);
    manager.ReleaseStore(second);
    EXPECT_EQ(TCountedStore::Alive, 0);
    EXPECT_EQ(manager.Count(), 0);
    manager.ReleaseStore(nullptr);

    // A new request after the last release makes a new store.
    TDataStore *again = manager.RequestStore(QStringLiteral("FILES"), storeClass);
    EXPECT_EQ(again->RefCount(), 1);
    // The new store takes the spelling of the request that made it, with nothing left of the
    // earlier name.
    EXPECT_EQ(again->Name(), QStringLiteral("FILES"));
    EXPECT_EQ(TCountedStore::Alive, 1);
}
