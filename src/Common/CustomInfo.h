// Named pieces of data attached to objects that do not know their types. Names are interned to
// numbers program-wide; each name may have a release procedure, called before a block is freed.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <typeinfo>

// An owned data block of any type; it frees itself with its own type's destructor.
class TCustomData
{
public:
    TCustomData() = default;
    template <class T> static TCustomData Make(T value)
    {
        TCustomData d;
        d.FPtr = Ptr(new T(std::move(value)), [](void *p) { delete static_cast<T *>(p); });
        d.FType = &typeid(T);
        return d;
    }
    void *Get() const { return FPtr.get(); }
    // The block as T, or null when it holds another type.
    template <class T> T *As() const
    {
        return FType && *FType == typeid(T) ? static_cast<T *>(Get()) : nullptr;
    }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    using Ptr = std::unique_ptr<void, void (*)(void *)>;
    Ptr FPtr{nullptr, [](void *) {}};
    const std::type_info *FType = nullptr;
};

struct TCustomInfo;
using PCustomInfo = TCustomInfo *;

struct TCustomInfo
{
    int FName = 0; // interned name number, 0 for none
    TCustomData FData;
    std::unique_ptr<TCustomInfo> FNext;

    TCustomInfo() = default;
    TCustomInfo(const TCustomInfo &) = delete;
    TCustomInfo &operator=(const TCustomInfo &) = delete;
    ~TCustomInfo(); // releases the chain as CustomInfoFree does
};

// Receives the name and the block before the block is freed.
using TDisposeInfoRef = std::function<void(const QString &name, void *data)>;

std::unique_ptr<TCustomInfo> CustomInfoNew(const QString &name, TCustomData data = {});
// Stores data under name (releasing what was there); throws std::invalid_argument
// "Custom data list not assigned" without a head.
PCustomInfo CustomInfoSet(PCustomInfo head, const QString &name, TCustomData data);
void *CustomInfoGet(const TCustomInfo *head, const QString &name);
template <class T> T *CustomInfoGetAs(const TCustomInfo *head, const QString &name);
// Releases every block and frees every node after the head.
void CustomInfoFree(PCustomInfo head);
void RegisterCustomInfoDispose(const QString &name, TDisposeInfoRef proc);

// Program-wide name table: numbers from 1 in order of first use, names never removed.
class TInfoHash
{
public:
    static TInfoHash &Instance();
    int GetID(const QString &name); // 0 for an empty name
    QString GetName(int id) const;

private:
    TInfoHash();
    ~TInfoHash();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Program-wide release procedures by name number.
class TCustomInfoDispose
{
public:
    static TCustomInfoDispose &Init();
    void RegisterDispose(const QString &name, TDisposeInfoRef proc); // a second call replaces
    // Calls the name's procedure (when any), then frees the block.
    void DisposeInfo(int name, TCustomData &data);

private:
    TCustomInfoDispose();
    ~TCustomInfoDispose();
    struct Impl;
    std::unique_ptr<Impl> d;
};

template <class T> T *CustomInfoGetAs(const TCustomInfo *head, const QString &name)
{
    const int id = TInfoHash::Instance().GetID(name);
    for (const TCustomInfo *p = head; p && id != 0; p = p->FNext.get())
        if (p->FName == id)
            return p->FData.template As<T>();
    return nullptr;
}
