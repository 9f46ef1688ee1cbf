// Root object class and three small lists.
#pragma once
#include <QHash> // std::hash for QString
#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// Root of the objects that the hashes and dictionaries may own and delete.
class TObject
{
public:
    virtual ~TObject() = default;
};

// List of 32-bit integers, optionally kept sorted (then without duplicates).
class TIntegerList
{
public:
    int Add(int32_t value); // sorted: throws std::runtime_error "duplicate value"
    void Insert(int index, int32_t value);
    void Delete(int index);
    void Clear() { Lst.clear(); }
    int Count() const { return int(Lst.size()); }
    void Sort();
    // Binary search; index is the match or the insertion point.
    bool Find(int32_t value, int &index) const;
    int IndexOf(int32_t value) const;
    void Assign(const TIntegerList &source) { Lst = source.Lst; }
    int32_t GetValue(int index) const;
    void SetValue(int index, int32_t value); // sorted: throws
    bool Sorted() const { return FSorted; }
    void SetSorted(bool sorted);

private:
    void check(int index) const;
    std::vector<int32_t> Lst;
    bool FSorted = false;
};

class TPointList
{
public:
    int Add(int x, int y);
    const QPoint &Get(int index) const;
    int Count() const { return int(FList.size()); }
    int LeftIndexOf(int x) const;
    const QPoint *LeftPointOf(int x) const; // null when none
    int RightIndexOf(int y) const;
    const QPoint *RightPointOf(int y) const;
    void Clear() { FList.clear(); }

private:
    std::vector<QPoint> FList;
};

// Dictionary from text (exact) to an owned object.
class TStrDict
{
public:
    TObject *Get(const QString &key) const; // null when absent
    // Stores the object, deleting one stored before under the key.
    void AddOrSetValue(const QString &key, std::unique_ptr<TObject> value);
    bool ContainsKey(const QString &key) const { return FItems.count(key) != 0; }
    bool Remove(const QString &key) { return FItems.erase(key) != 0; }
    int Count() const { return int(FItems.size()); }
    void CleanUp() { FItems.clear(); }

private:
    std::unordered_map<QString, std::unique_ptr<TObject>> FItems;
};
