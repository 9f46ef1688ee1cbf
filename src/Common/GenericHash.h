// Insertion-ordered hash tables: a slot vector in insertion order plus an index over it.
#pragma once
#include <QByteArray>
#include <QHash> // std::hash for QString and QByteArray
#include <QString>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "Common/xClasses.h"

// Folded forms under which case-insensitive keys are hashed and compared.
QString FoldKey(const QString &key);
QByteArray FoldKey8(const QByteArray &key); // ASCII letters only, so any bytes are safe keys
[[noreturn]] void HashIndexError(int index);

namespace hashdetail {

struct ExactKey
{
    template <class K> const K &operator()(const K &k) const { return k; }
};
struct FoldedText
{
    QString operator()(const QString &k) const { return FoldKey(k); }
};
struct FoldedBytes
{
    QByteArray operator()(const QByteArray &k) const { return FoldKey8(k); }
};
// Case rule chosen when the table is made.
struct TextCase
{
    bool CaseSensitive = false;
    QString operator()(const QString &k) const { return CaseSensitive ? k : FoldKey(k); }
};
struct BytesCase
{
    bool CaseSensitive = false;
    QByteArray operator()(const QByteArray &k) const { return CaseSensitive ? k : FoldKey8(k); }
};

// Deleting leaves a hole that the next insertion reuses (most recently freed first); the
// table packs itself once holes pile up. Pack() closes the holes keeping insertion order.
template <class K, class V, class Fold> class SlotTable
{
public:
    struct Entry
    {
        K Key;
        V Value;
    };

    explicit SlotTable(Fold fold = Fold()) : fold_(std::move(fold)) {}

    int Count() const { return live_; }
    int SlotCount() const { return int(slots_.size()); }
    bool IsDeleted(int i) const { return !slot(i); }
    Entry *At(int i) { return slot(i); }
    const Entry *At(int i) const { return slot(i); }

    int IndexOf(const K &key) const
    {
        const auto it = index_.find(fold_(key));
        return it == index_.end() ? -1 : it->second;
    }
    Entry *Find(const K &key)
    {
        const int i = IndexOf(key);
        return i < 0 ? nullptr : slots_[size_t(i)].get();
    }
    const Entry *Find(const K &key) const
    {
        const int i = IndexOf(key);
        return i < 0 ? nullptr : slots_[size_t(i)].get();
    }

    // Null when the key is present (nothing stored).
    Entry *Insert(const K &key, V value)
    {
        auto folded = fold_(key);
        if (index_.count(folded))
            return nullptr;
        int i;
        if (!free_.empty()) {
            i = free_.back();
            free_.pop_back();
        } else {
            i = int(slots_.size());
            slots_.emplace_back();
        }
        slots_[size_t(i)] = std::make_unique<Entry>(Entry{key, std::move(value)});
        index_.emplace(std::move(folded), i);
        ++live_;
        return slots_[size_t(i)].get();
    }

    // Takes the entry out and hands it back; pack closes the hole at once.
    std::unique_ptr<Entry> Take(int i, bool pack)
    {
        if (!slot(i))
            return nullptr;
        std::unique_ptr<Entry> e = std::move(slots_[size_t(i)]);
        index_.erase(fold_(e->Key));
        --live_;
        free_.push_back(i);
        if (pack || (free_.size() > 16 && free_.size() * 2 > slots_.size()))
            Pack();
        return e;
    }

    void Pack()
    {
        std::erase_if(slots_, [](const std::unique_ptr<Entry> &e) { return !e; });
        free_.clear();
        index_.clear();
        for (size_t i = 0; i < slots_.size(); ++i)
            index_.emplace(fold_(slots_[i]->Key), int(i));
    }

    std::vector<std::unique_ptr<Entry>> TakeAll()
    {
        std::vector<std::unique_ptr<Entry>> all;
        all.swap(slots_);
        std::erase_if(all, [](const std::unique_ptr<Entry> &e) { return !e; });
        free_.clear();
        index_.clear();
        live_ = 0;
        return all;
    }

private:
    Entry *slot(int i) const
    {
        if (i < 0 || i >= int(slots_.size()))
            HashIndexError(i);
        return slots_[size_t(i)].get();
    }

    using FoldedKey = std::decay_t<decltype(Fold()(std::declval<const K &>()))>;
    Fold fold_;
    std::vector<std::unique_ptr<Entry>> slots_;
    std::vector<int> free_;
    std::unordered_map<FoldedKey, int> index_;
    int live_ = 0;
};

template <class K> struct KeyFold
{
    static_assert(std::is_integral_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>,
                  "Not implemented: hash key kind");
    using type = ExactKey;
};
template <> struct KeyFold<QString>
{
    using type = FoldedText;
};
template <> struct KeyFold<QByteArray>
{
    using type = FoldedBytes;
};

} // namespace hashdetail

// Generic hash: integer-like keys compare equal, text keys ignore case. With OwnObjects and a
// value that points to a TObject the hash deletes the objects it holds.
template <class K, class V> class THash
{
public:
    explicit THash(bool ownObjects = false) : FOwnObjects(ownObjects) {}
    THash(const THash &) = delete;
    THash &operator=(const THash &) = delete;
    ~THash() { Clear(); }

    // False (nothing stored) when the key is present.
    bool Add(const K &key, V value) { return FHash.Insert(key, std::move(value)) != nullptr; }
    V Get(const K &key) const
    {
        const auto *e = FHash.Find(key);
        return e ? e->Value : V{};
    }
    bool Get(const K &key, V &value) const
    {
        const auto *e = FHash.Find(key);
        if (e)
            value = e->Value;
        return e != nullptr;
    }
    void Put(const K &key, V value)
    {
        if (auto *e = FHash.Find(key)) {
            if constexpr (std::is_pointer_v<V>) {
                if (e->Value != value)
                    release(e->Value);
            }
            e->Value = std::move(value);
        } else {
            FHash.Insert(key, std::move(value));
        }
    }
    bool Exists(const K &key) const { return FHash.IndexOf(key) >= 0; }
    bool Remove(const K &key)
    {
        const int i = FHash.IndexOf(key);
        if (i < 0)
            return false;
        auto e = FHash.Take(i, false);
        release(e->Value);
        return true;
    }
    void Clear()
    {
        for (auto &e : FHash.TakeAll())
            release(e->Value);
    }
    int Count() const { return FHash.Count(); }
    int SlotCount() const { return FHash.SlotCount(); }
    bool IsDeleted(int index) const { return FHash.IsDeleted(index); }
    K GetKey(int index) const
    {
        const auto *e = FHash.At(index);
        return e ? e->Key : K{};
    }
    V GetValue(int index) const
    {
        const auto *e = FHash.At(index);
        return e ? e->Value : V{};
    }

private:
    void release(V &value)
    {
        if constexpr (std::is_pointer_v<V> && std::is_base_of_v<TObject, std::remove_pointer_t<V>>) {
            if (FOwnObjects)
                delete value;
        }
        (void)value;
    }

    hashdetail::SlotTable<K, V, typename hashdetail::KeyFold<K>::type> FHash;
    bool FOwnObjects;
};
