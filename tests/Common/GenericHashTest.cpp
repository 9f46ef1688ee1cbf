/*
 * Checks THash as a container with stable slots: lookup by key, access by slot number, removal
 * that leaves a gap, and optional ownership of pointer values.
 */
#include "Common/GenericHash.h"

#include <QPoint>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Counts its destructions in an outside counter, which must outlive the object.
struct Owned : TObject
{
    explicit Owned(int *counter) : c(counter) {}
    ~Owned() override { ++*c; }
    int *c;
};
} // namespace

TEST(GenericHash, TextKeysIgnoreCaseAndKeepOrder)
{
    THash<QString, int> h;
    EXPECT_TRUE(h.Add("b", 2));
    EXPECT_TRUE(h.Add("A", 1));
    // "a" equals the stored "A", so Add refuses it and the value stays 1.
    EXPECT_FALSE(h.Add("a", 9));
    EXPECT_EQ(h.Get("a"), 1);
    int v = 0;
    EXPECT_FALSE(h.Get("missing", v));
    EXPECT_EQ(h.Get("missing"), 0);
    // Put replaces the value in slot 0, but the key keeps its first spelling "b".
    h.Put("B", 20);
    EXPECT_EQ(h.GetKey(0), "b");
    EXPECT_EQ(h.GetValue(0), 20);
    EXPECT_TRUE(h.Remove("b"));
    EXPECT_TRUE(h.IsDeleted(0)); // Remove does not pack
    EXPECT_EQ(h.Count(), 1);
    // The new entry takes over the gap in slot 0, so slot order is no longer insertion order after
    // a removal.
    h.Add("c", 3);
    EXPECT_EQ(h.GetKey(0), "c");

    THash<QByteArray, QString> bytes;
    bytes.Add("Id", "x");
    EXPECT_TRUE(bytes.Exists("ID"));
}

TEST(GenericHash, PointerValuesAndOwnership)
{
    int freed = 0;
    {
        THash<int, Owned *> owning(true);
        owning.Add(1, new Owned(&freed));
        owning.Put(1, new Owned(&freed)); // the replaced object goes
        EXPECT_EQ(freed, 1);
        owning.Add(2, new Owned(&freed));
        owning.Remove(2);
        EXPECT_EQ(freed, 2);
    }
    // The object left under key 1 is freed with the table, after one replacement and one removal.
    EXPECT_EQ(freed, 3);

    THash<const void *, std::shared_ptr<QPoint>> refs; // reference-counted values
    int anchor = 0;
    refs.Add(&anchor, std::make_shared<QPoint>(1, 2));
    EXPECT_EQ(refs.Get(&anchor)->y(), 2);
    EXPECT_EQ(refs.Get(nullptr), nullptr);
}

TEST(GenericHash, ManyDeletesRepackWithoutLosingEntries)
{
    THash<int, int> h;
    for (int i = 0; i < 200; ++i)
        h.Add(i, i);
    for (int i = 0; i < 200; i += 2)
        h.Remove(i);
    EXPECT_EQ(h.Count(), 100);
    for (int i = 1; i < 200; i += 2)
        ASSERT_EQ(h.Get(i), i);
    // Deleted slots may still be present, so the live ones are counted and not SlotCount itself.
    int live = 0;
    for (int s = 0; s < h.SlotCount(); ++s)
        live += h.IsDeleted(s) ? 0 : 1;
    EXPECT_EQ(live, 100);
}
