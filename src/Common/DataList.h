// List of records of one type, each allocated on its own so that pointers to records stay valid
// while the list is reordered. Every record leaves the list through the clear hook.
#pragma once
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

[[noreturn]] void DataListIndexError(int index);

// FLst owns the records through unique pointers, so reordering moves the pointers and leaves the
// records where they are. On removal a record first leaves FLst, then goes to the hook, and only
// then is freed.
template <class T> class TDataList
{
public:
    using TClearDataEvent = std::function<void(TDataList &sender, T *data)>;
    using TClearDataRef = std::function<void(T *data)>;
    using TCopyDataRef = std::function<void(const T *source, T *dest)>;

    TDataList() = default;
    explicit TDataList(TClearDataEvent onClearData) : FOnClearData(std::move(onClearData)) {}
    explicit TDataList(TClearDataRef onDestroyData) : FOnClearDataRef(std::move(onDestroyData)) {}
    TDataList(const TDataList &) = delete;
    TDataList &operator=(const TDataList &) = delete;
    // Runs while the hooks and FLst are still alive, so a hook that takes the sender can use the
    // list.
    ~TDataList() { Clear(); }

    // Appends a value-initialised record.
    T *Add()
    {
        FLst.push_back(std::make_unique<T>());
        return FLst.back().get();
    }
    T *GetItem(int index) const
    {
        check(index);
        return FLst[size_t(index)].get();
    }
    T *operator[](int index) const { return GetItem(index); }
    int Count() const { return int(FLst.size()); }

    void Delete(int index)
    {
        check(index);
        // Taken out before the hook runs, so the hook sees a list that no longer holds the record.
        // The record is freed when item goes out of scope.
        std::unique_ptr<T> item = std::move(FLst[size_t(index)]);
        FLst.erase(FLst.begin() + index);
        clearData(item.get());
    }
    // Matches by address, not by content. A pointer that is not in the list gives false and no
    // hook is called.
    bool Remove(T *data)
    {
        const int i = IndexOf(data);
        if (i >= 0)
            Delete(i);
        return i >= 0;
    }
    int IndexOf(const T *data) const
    {
        for (size_t i = 0; i < FLst.size(); ++i)
            if (FLst[i].get() == data)
                return int(i);
        return -1;
    }
    void Clear()
    {
        // The hooks see an empty list and may add to it, as the loop runs over a separate vector.
        // The old records are freed together after the last hook call.
        std::vector<std::unique_ptr<T>> items;
        items.swap(FLst);
        for (auto &item : items)
            clearData(item.get());
    }
    void Move(int from, int to)
    {
        check(from);
        check(to);
        std::unique_ptr<T> item = std::move(FLst[size_t(from)]);
        FLst.erase(FLst.begin() + from);
        // The target index counts after the removal: moving 0 to 2 in A B C D leaves B C D, then
        // gives B C A D.
        FLst.insert(FLst.begin() + to, std::move(item));
    }
    void Exchange(int a, int b)
    {
        check(a);
        check(b);
        std::swap(FLst[size_t(a)], FLst[size_t(b)]);
    }
    // compare returns negative, zero or positive.
    void Sort(const std::function<int(const T *, const T *)> &compare)
    {
        // The stable sort keeps records that compare equal in their previous order.
        std::stable_sort(FLst.begin(), FLst.end(),
                         [&](const std::unique_ptr<T> &a, const std::unique_ptr<T> &b) {
                             return compare(a.get(), b.get()) < 0;
                         });
    }
    // Appends a copy of every record of list, filled by copyData or copied as a whole.
    void Assign(const TDataList &list, const TCopyDataRef &copyData = {})
    {
        FLst.reserve(FLst.size() + list.FLst.size());
        for (const auto &src : list.FLst) {
            // Both branches are compiled, so T must be copyable even when copyData is given.
            if (copyData) {
                T *dst = Add();
                copyData(src.get(), dst);
            } else {
                FLst.push_back(std::make_unique<T>(*src));
            }
        }
    }
    // Clears every record through clearData.
    void Release(TClearDataRef clearData)
    {
        // Dropped because clearData prefers it over FOnClearDataRef. The new hook stays in place
        // for later removals.
        FOnClearData = nullptr;
        FOnClearDataRef = std::move(clearData);
        Clear();
    }

    // Yields the plain record pointer, so a loop cannot take ownership. Adding or deleting records
    // during a loop can invalidate it.
    class Iterator
    {
    public:
        explicit Iterator(typename std::vector<std::unique_ptr<T>>::const_iterator it) : it_(it) {}
        T *operator*() const { return it_->get(); }
        Iterator &operator++()
        {
            ++it_;
            return *this;
        }
        bool operator!=(const Iterator &o) const { return it_ != o.it_; }

    private:
        typename std::vector<std::unique_ptr<T>>::const_iterator it_;
    };
    Iterator begin() const { return Iterator(FLst.begin()); }
    Iterator end() const { return Iterator(FLst.end()); }

private:
    void check(int index) const
    {
        // The sign is tested before callers cast the index to size_t, where -1 would become a huge
        // number.
        if (index < 0 || index >= Count())
            DataListIndexError(index);
    }
    // At most one hook runs, the one with the sender first. The hook must not delete the record,
    // since its unique pointer still does.
    void clearData(T *data)
    {
        if (FOnClearData)
            FOnClearData(*this, data);
        else if (FOnClearDataRef)
            FOnClearDataRef(data);
    }

    std::vector<std::unique_ptr<T>> FLst;
    TClearDataEvent FOnClearData;
    TClearDataRef FOnClearDataRef;
};
