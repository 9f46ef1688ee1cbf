/*
 * Runs many one-shot timers on a single QTimer. TTimers finds or adds an entry and arms it;
 * TxTimerList sets the QTimer to the earliest deadline, and on timeout Tick fires the due entries
 * and schedules the rest. An entry is removed after its handler returns unless the handler has
 * re-armed it by name. Handlers run inside the event loop and may change the list, so code that
 * has called one must look entries up again by handle.
 */
#include "Common/Timers.h"

#include <QDebug>
#include <limits>

TxTimerList::TxTimerList()
{
    FClock.start();
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

TxTimerList::~TxTimerList()
{
    FTimer.stop();
    // Pending entries go without firing; take them out first so that a handler object released here
    // finds an empty list.
    std::vector<std::unique_ptr<TTimerEntry>> items;
    items.swap(FItems);
}

// The new entry is not scheduled until Arm is called. The returned pointer survives growth of the
// list, as the entries live on the heap, but not the removal of the entry.
TxTimerList::TTimerEntry *TxTimerList::Add(const QString &Name)
{
    auto entry = std::make_unique<TTimerEntry>();
    entry->Handle = FNextHandle++;
    entry->Name = Name;
    entry->ArmedAt = FClock.elapsed();
    FItems.push_back(std::move(entry));
    return FItems.back().get();
}

TxTimerList::TTimerEntry *TxTimerList::Find(TTimerHandle Handle) const
{
    for (const auto &item : FItems)
        if (item->Handle == Handle)
            return item.get();
    return nullptr;
}

TxTimerList::TTimerEntry *TxTimerList::FindByName(const QString &Name) const
{
    for (const auto &item : FItems)
        if (item->Name.compare(Name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

void TxTimerList::Arm(TTimerEntry *Entry, int Interval, const void *Owner, const TTimerEvent &Event)
{
    // A negative interval counts as 0 and fires at the next turn of the event loop.
    Entry->Interval = std::max(Interval, 0);
    Entry->Owner = Owner;
    Entry->Event = Event;
    // Must be set before Schedule, which skips disabled entries.
    Entry->Enabled = true;
    Entry->ArmedAt = FClock.elapsed();
    Schedule();
}

void TxTimerList::Remove(TTimerHandle Handle)
{
    for (auto it = FItems.begin(); it != FItems.end(); ++it) {
        if ((*it)->Handle == Handle) {
            // Moved out before it dies: the handler's captures may remove further timers.
            std::unique_ptr<TTimerEntry> entry = std::move(*it);
            FItems.erase(it);
            break;
        }
    }
    Schedule();
}

void TxTimerList::RemoveOwner(const void *Owner)
{
    // Declared outside the loop so that the handlers die at the end of the method, when the list
    // is complete and scheduled again.
    std::vector<std::unique_ptr<TTimerEntry>> removed;
    // Counting down keeps the remaining indexes valid after each erase.
    for (auto i = FItems.size(); i-- > 0;) {
        if (FItems[i]->Owner == Owner) {
            removed.push_back(std::move(FItems[i]));
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    Schedule();
}

void TxTimerList::Schedule()
{
    // The largest value stands for no enabled entry, in which case the QTimer is stopped.
    qint64 next = std::numeric_limits<qint64>::max();
    for (const auto &item : FItems)
        if (item->Enabled)
            next = std::min(next, item->ArmedAt + item->Interval);
    if (next == std::numeric_limits<qint64>::max()) {
        FTimer.stop();
        return;
    }
    // An entry armed at 1000 for 500 ms has 300 ms left at 1200; a deadline already past gives 0
    // rather than a negative wait.
    const qint64 wait = std::max<qint64>(0, next - FClock.elapsed());
    FTimer.start(static_cast<int>(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void TxTimerList::Tick()
{
    const qint64 now = FClock.elapsed();
    // The due handles are collected first, so a zero-interval timer added by a handler waits for
    // the next tick instead of keeping this loop busy.
    std::vector<TTimerHandle> due;
    for (const auto &item : FItems)
        if (item->Enabled && now - item->ArmedAt >= item->Interval)
            due.push_back(item->Handle);
    // A handler may add, re-arm or remove any timer, so each due entry is looked up again.
    for (TTimerHandle handle : due)
        Fire(handle, now);
    Schedule();
}

void TxTimerList::Fire(TTimerHandle Handle, qint64 Now)
{
    TTimerEntry *entry = Find(Handle);
    // An earlier handler of the same tick may have restarted it: then it waits its new interval.
    if (!entry || !entry->Enabled || Now - entry->ArmedAt < entry->Interval)
        return;
    // Disabled before the call, so a handler that runs its own event loop is not entered again for
    // the same entry.
    entry->Enabled = false;
    // Removal is the default; AddTimer with toReset clears this flag when the handler restarts its
    // own timer.
    entry->DeleteOnReturn = true;
    // A copy, as the handler may replace or free its own entry while it runs.
    const TTimerEvent event = entry->Event;
    try {
        if (event)
            event();
    } catch (const std::exception &e) {
        // Nothing above the event loop could handle it.
        qWarning("Timer handler failed: %s", e.what());
    } catch (...) {
        qWarning("Timer handler failed");
    }
    // The handler may have removed its entry, so the old pointer must not be used here.
    entry = Find(Handle);
    if (entry && entry->DeleteOnReturn)
        Remove(Handle);
}

TTimers::TTimers() : FTimers(std::make_unique<TxTimerList>()) {}

TTimers::~TTimers() = default;

TTimerHandle TTimers::AddTimer(int Interval, const void *Owner, const TTimerEvent &Event, const QString &Name,
                               TTimerOptions Options)
{
    TxTimerList::TTimerEntry *entry = nullptr;
    if (!Name.isEmpty()) {
        entry = FTimers->FindByName(Name);
        if (entry) {
            // Without toReset a timer of this name keeps its interval, owner and handler, and the
            // new arguments are ignored.
            if (!Options.testFlag(toReset))
                return entry->Handle;
            entry->Enabled = false;
            entry->DeleteOnReturn = false;
        }
    }
    if (!entry)
        entry = FTimers->Add(Name);
    FTimers->Arm(entry, Interval, Owner, Event);
    // A reset timer keeps its earlier handle, so handles already given out still work.
    return entry->Handle;
}

void TTimers::DelTimer(TTimerHandle Handle)
{
    FTimers->Remove(Handle);
}

void TTimers::DelTimer(const QString &Name)
{
    // Timers without a name are stored under the empty text, so a search for it would remove the
    // first of them.
    if (Name.isEmpty())
        return;
    if (TxTimerList::TTimerEntry *entry = FTimers->FindByName(Name))
        FTimers->Remove(entry->Handle);
}

void TTimers::DelTimers(const void *Owner)
{
    FTimers->RemoveOwner(Owner);
}
