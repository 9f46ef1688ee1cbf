/*
 * Appends and bounds-checks the entries of the information tasks' lists, and allocates the block
 * announced for an updated record. Both GetItem methods count from 0 and throw std::out_of_range
 * for an index outside the list.
 */
#include "Converter/Core/Window/Stores/FileInfoLst.h"

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace {

[[noreturn]] void indexError(int Index)
{
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace

void TFileIDList::Assign(const TFileIDList &List)
{
    FItems.insert(FItems.end(), List.FItems.begin(), List.FItems.end());
}

const TFileIDRec &TFileIDList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        indexError(Index);
    return FItems[size_t(Index)];
}

const TFileInfoRec &TFileInfoList::GetItem(int Index) const
{
    if (Index < 0 || Index >= Count())
        indexError(Index);
    return FItems[size_t(Index)];
}

TStoreUpdateData *NewStoreUpdateData(int RecNo, int Level)
{
    auto *data = static_cast<TStoreUpdateData *>(std::malloc(sizeof(TStoreUpdateData)));
    if (!data)
        throw std::bad_alloc();
    // malloc runs no constructor, so both fields are indeterminate until written here.
    data->RecNo = RecNo;
    data->Level = Level;
    return data;
}
