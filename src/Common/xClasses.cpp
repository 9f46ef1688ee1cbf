/*
 * Holds integers and points in vectors, and objects under text keys in a dictionary that owns
 * them. The integer list works in two modes: with its sorted flag on, Add and IndexOf rely on the
 * binary search in Find and SetValue refuses to write; with it off, Add appends and IndexOf scans.
 * Bad positions go to HashIndexError, while a failed search gives -1 or null.
 */
#include "Common/xClasses.h"

#include "Common/GenericHash.h"

#include <algorithm>
#include <stdexcept>

void TIntegerList::check(int index) const
{
    if (index < 0 || index >= Count())
        HashIndexError(index);
}

int TIntegerList::Add(int32_t value)
{
    if (!FSorted) {
        Lst.push_back(value);
        return Count() - 1;
    }
    // Find leaves the insertion point in at: adding 25 to 10, 20, 30 gives 2, so 30 moves up.
    int at = 0;
    if (Find(value, at))
        throw std::runtime_error("duplicate value");
    Lst.insert(Lst.begin() + at, value);
    return at;
}

// An index equal to Count() is allowed here and appends, whereas check() stops at Count() - 1.
void TIntegerList::Insert(int index, int32_t value)
{
    if (index < 0 || index > Count())
        HashIndexError(index);
    Lst.insert(Lst.begin() + index, value);
}

void TIntegerList::Delete(int index)
{
    check(index);
    Lst.erase(Lst.begin() + index);
}

void TIntegerList::Sort()
{
    std::sort(Lst.begin(), Lst.end());
}

// Needs ascending values and does not look at FSorted itself; among equal values the match need
// not be the first.
bool TIntegerList::Find(int32_t value, int &index) const
{
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Lst[size_t(mid)] < value) {
            lo = mid + 1;
        } else if (Lst[size_t(mid)] > value) {
            hi = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

int TIntegerList::IndexOf(int32_t value) const
{
    if (FSorted) {
        int at = 0;
        return Find(value, at) ? at : -1;
    }
    const auto it = std::find(Lst.begin(), Lst.end(), value);
    return it == Lst.end() ? -1 : int(it - Lst.begin());
}

int32_t TIntegerList::GetValue(int index) const
{
    check(index);
    return Lst[size_t(index)];
}

void TIntegerList::SetValue(int index, int32_t value)
{
    if (FSorted)
        throw std::runtime_error("Can not put value into the sorted list");
    check(index);
    Lst[size_t(index)] = value;
}

void TIntegerList::SetSorted(bool sorted)
{
    if (sorted && !FSorted)
        Sort();
    FSorted = sorted;
}

int TPointList::Add(int x, int y)
{
    FList.emplace_back(x, y);
    return Count() - 1;
}

const QPoint &TPointList::Get(int index) const
{
    if (index < 0 || index >= Count())
        HashIndexError(index);
    return FList[size_t(index)];
}

int TPointList::LeftIndexOf(int x) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)].x() == x)
            return i;
    return -1;
}

// The pointer leads into the vector, so it is valid only until the list changes.
const QPoint *TPointList::LeftPointOf(int x) const
{
    const int i = LeftIndexOf(x);
    return i < 0 ? nullptr : &FList[size_t(i)];
}

int TPointList::RightIndexOf(int y) const
{
    for (int i = 0; i < Count(); ++i)
        if (FList[size_t(i)].y() == y)
            return i;
    return -1;
}

const QPoint *TPointList::RightPointOf(int y) const
{
    const int i = RightIndexOf(y);
    return i < 0 ? nullptr : &FList[size_t(i)];
}

TObject *TStrDict::Get(const QString &key) const
{
    const auto it = FItems.find(key);
    return it == FItems.end() ? nullptr : it->second.get();
}

// Replacing an entry leaves pointers that Get returned for this key dangling.
void TStrDict::AddOrSetValue(const QString &key, std::unique_ptr<TObject> value)
{
    FItems[key] = std::move(value);
}
