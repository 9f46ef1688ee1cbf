/*
 * Keeps named data blocks in a singly linked chain in which each node owns the next. Names become
 * numbers through one process-wide table, and chain lookups compare those numbers. A second
 * process-wide table maps a number to a dispose procedure, which runs before a block is replaced
 * or its chain freed. Both tables have their own mutex, but the chains have none, so callers
 * sharing one must do their own locking.
 */
#include "Common/CustomInfo.h"

#include "Common/GenericHash.h"

#include <mutex>
#include <stdexcept>
#include <vector>

struct TInfoHash::Impl
{
    mutable std::mutex Lock;
    THash<QString, int> FList; // name, case ignored, to number
    std::vector<QString> Names;
};

TInfoHash::TInfoHash() : d(std::make_unique<Impl>()) {}
TInfoHash::~TInfoHash() = default;

TInfoHash &TInfoHash::Instance()
{
    static TInfoHash instance;
    return instance;
}

// Numbers start at 1 and are never reused; 0 stands for the empty name. If "Alpha" comes first it
// gets 1, "ALPHA" then also gets 1, and GetName(1) returns "Alpha", the first spelling.
int TInfoHash::GetID(const QString &name)
{
    if (name.isEmpty())
        return 0;
    std::lock_guard g(d->Lock);
    int id = 0;
    if (d->FList.Get(name, id))
        return id;
    d->Names.push_back(name);
    id = int(d->Names.size());
    d->FList.Add(name, id);
    return id;
}

QString TInfoHash::GetName(int id) const
{
    std::lock_guard g(d->Lock);
    return id >= 1 && id <= int(d->Names.size()) ? d->Names[size_t(id - 1)] : QString();
}

struct TCustomInfoDispose::Impl
{
    std::mutex Lock;
    THash<int, TDisposeInfoRef> FProcs;
};

TCustomInfoDispose::TCustomInfoDispose() : d(std::make_unique<Impl>()) {}
TCustomInfoDispose::~TCustomInfoDispose() = default;

TCustomInfoDispose &TCustomInfoDispose::Init()
{
    static TCustomInfoDispose instance;
    return instance;
}

void TCustomInfoDispose::RegisterDispose(const QString &name, TDisposeInfoRef proc)
{
    const int id = TInfoHash::Instance().GetID(name);
    std::lock_guard g(d->Lock);
    d->FProcs.Put(id, std::move(proc));
}

void TCustomInfoDispose::DisposeInfo(int name, TCustomData &data)
{
    if (!data)
        return;
    TDisposeInfoRef proc;
    {
        // The procedure is fetched under the lock but called after its release, so it may itself
        // register procedures without deadlocking on this non-recursive mutex.
        std::lock_guard g(d->Lock);
        proc = d->FProcs.Get(name);
    }
    if (proc)
        proc(TInfoHash::Instance().GetName(name), data.Get());
    // Owned storage: the block is freed whether or not a procedure was registered.
    data = TCustomData();
}

TCustomInfo::~TCustomInfo()
{
    CustomInfoFree(this);
}

std::unique_ptr<TCustomInfo> CustomInfoNew(const QString &name, TCustomData data)
{
    auto node = std::make_unique<TCustomInfo>();
    node->FName = TInfoHash::Instance().GetID(name);
    node->FData = std::move(data);
    return node;
}

PCustomInfo CustomInfoSet(PCustomInfo head, const QString &name, TCustomData data)
{
    if (!head)
        throw std::invalid_argument("Custom data list not assigned");
    const int id = TInfoHash::Instance().GetID(name);
    // An unnamed head takes the first name set, so that entry lives in the head instead of a
    // second node.
    if (head->FName == 0)
        head->FName = id;
    PCustomInfo p = head;
    for (;;) {
        if (p->FName == id) {
            // The old block must be disposed of before the assignment below overwrites it.
            TCustomInfoDispose::Init().DisposeInfo(p->FName, p->FData);
            p->FData = std::move(data);
            return p;
        }
        if (!p->FNext)
            break;
        p = p->FNext.get();
    }
    p->FNext = CustomInfoNew(name, std::move(data));
    return p->FNext.get();
}

void *CustomInfoGet(const TCustomInfo *head, const QString &name)
{
    const int id = TInfoHash::Instance().GetID(name);
    // The empty name has number 0 and yields null, even when the head is still unnamed.
    for (const TCustomInfo *p = head; p && id != 0; p = p->FNext.get())
        if (p->FName == id)
            return p->FData.Get();
    return nullptr;
}

void CustomInfoFree(PCustomInfo head)
{
    if (!head)
        return;
    TCustomInfoDispose &disposer = TCustomInfoDispose::Init();
    disposer.DisposeInfo(head->FName, head->FData);
    // Unlinked one node at a time so a long chain never recurses.
    std::unique_ptr<TCustomInfo> next = std::move(head->FNext);
    while (next) {
        disposer.DisposeInfo(next->FName, next->FData);
        std::unique_ptr<TCustomInfo> after = std::move(next->FNext);
        // FNext is already empty here, so the destructor's own CustomInfoFree call finds no data
        // and no successor.
        next.reset();
        next = std::move(after);
    }
}

void RegisterCustomInfoDispose(const QString &name, TDisposeInfoRef proc)
{
    TCustomInfoDispose::Init().RegisterDispose(name, std::move(proc));
}
