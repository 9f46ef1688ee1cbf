// Work and result lists of the record stores' information tasks, and the record that a store
// publishes for each record it updated.
#pragma once
#include "Common/xClasses.h"
#include "Common/xVariant.h"

#include <cstdint>
#include <memory>
#include <vector>

// A record that needs information: its number and its identifier (a file store's full path).
struct TFileIDRec
{
    int RecNo = 0;
    Variant ID;
};

class TFileIDList
{
public:
    void Add(int RecNo, const Variant &ID) { FItems.push_back({RecNo, ID}); }
    void Reserve(int Count) { FItems.reserve(size_t(Count)); }
    // Appends copies of every entry; the list is not emptied first.
    void Assign(const TFileIDList &List);
    int Count() const { return int(FItems.size()); }
    const TFileIDRec &GetItem(int Index) const;
    const Variant &GetID(int Index) const { return GetItem(Index).ID; }

private:
    std::vector<TFileIDRec> FItems;
};

// The information built for one record.
struct TFileInfoRec
{
    int RecNo = 0;
    std::unique_ptr<TObject> Info;
};

// Owns its records and their information objects.
class TFileInfoList
{
public:
    void Add(int RecNo, std::unique_ptr<TObject> Info) { FItems.push_back({RecNo, std::move(Info)}); }
    int Count() const { return int(FItems.size()); }
    int GetRecNo(int Index) const { return GetItem(Index).RecNo; }
    TObject *GetInfo(int Index) const { return GetItem(Index).Info.get(); }

private:
    const TFileInfoRec &GetItem(int Index) const;
    std::vector<TFileInfoRec> FItems;
};

// Data of "<store>.file.update".
struct TStoreUpdateData
{
    std::int32_t RecNo;
    std::int32_t Level;
};

// Allocated with malloc, so that the bus releases it after delivery as a plain memory block.
TStoreUpdateData *NewStoreUpdateData(int RecNo, int Level);
