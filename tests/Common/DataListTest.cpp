/*
 * Checks a list that owns its records: the clear hook runs once for a record whether it goes by
 * index, by pointer, by clearing or with the list itself. The second test covers reordering,
 * copying and release.
 */
#include "Common/DataList.h"

#include <QString>
#include <gtest/gtest.h>

namespace {
struct Rec
{
    int id = 0;
    QString name;
};
} // namespace

TEST(DataList, ClearHookPerRecord)
{
    std::vector<int> cleared;
    {
        TDataList<Rec> list([&](TDataList<Rec> &, Rec *r) { cleared.push_back(r->id); });
        for (int i = 1; i <= 4; ++i) {
            Rec *r = list.Add();
            EXPECT_EQ(r->id, 0); // records start zeroed
            r->id = i;
            r->name = QString::number(i);
        }
        // Indexes start at 0, so this removes id 2; removing the first record then leaves 3 and 4.
        list.Delete(1);
        EXPECT_EQ(cleared, std::vector<int>({2}));
        EXPECT_TRUE(list.Remove(list.GetItem(0)));
        EXPECT_EQ(list.Count(), 2);
        EXPECT_THROW(list.GetItem(2), std::out_of_range);
        list.Add()->id = 5;
        cleared.clear();
        list.Clear();
        EXPECT_EQ(cleared, std::vector<int>({3, 4, 5}));
        list.Add()->id = 6;
    }
    EXPECT_EQ(cleared.back(), 6); // destruction clears too
}

TEST(DataList, ReorderAssignAndRelease)
{
    TDataList<Rec> list;
    for (int i : {3, 1, 2})
        list.Add()->id = i;
    // Sorting gives 1, 2, 3, the exchange 3, 2, 1, and moving the first record to index 1 gives 2,
    // 3, 1.
    list.Sort([](const Rec *a, const Rec *b) { return a->id - b->id; });
    list.Exchange(0, 2);
    list.Move(0, 1);
    std::vector<int> ids;
    for (Rec *r : list)
        ids.push_back(r->id);
    EXPECT_EQ(ids, std::vector<int>({2, 3, 1}));

    TDataList<Rec> copy;
    copy.Assign(list, [](const Rec *s, Rec *d) { d->id = s->id * 10; });
    // Assign appends: 20, 30, 10 from the first call are followed by 2, 3, 1.
    copy.Assign(list);
    EXPECT_EQ(copy.Count(), 6);
    EXPECT_EQ(copy[0]->id, 20);
    EXPECT_EQ(copy[3]->id, 2);

    int released = 0;
    copy.Release([&](Rec *) { ++released; });
    EXPECT_EQ(released, 6);
    EXPECT_EQ(copy.Count(), 0);
}
