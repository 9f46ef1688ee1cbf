/*
 * Checks the keyed containers of xHash: letter case in keys, ownership of stored objects, and the
 * order of entries after deletions. Ownership tests store Tracked objects, whose shared counter
 * goes up on construction and down on destruction. They set that counter to 0 first, which is
 * valid only while no Tracked object is alive. The keys() helper reads entries by index, so a
 * compared list shows their order as well as their content.
 */
#include "Common/xHash.h"

#include <gtest/gtest.h>

namespace {

// Counts live instances so ownership rules show up as numbers.
struct Tracked : TObject
{
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    // The override compiles only because TObject has a virtual destructor, so a delete through a
    // TObject pointer still lowers the count.
    ~Tracked() override { --alive; }
    int value;
    static inline int alive = 0;
};

// Walks indexes 0 to Count() - 1, which reaches every entry only while there are no holes between
// them.
template <class H> QStringList keys(const H &h)
{
    QStringList out;
    for (int i = 0; i < h.Count(); ++i)
        out << h.GetKey(i);
    return out;
}

} // namespace

TEST(xHash, WideStringObjectHashCaseRules)
{
    TWideStringObjectHash sensitive(false, true);
    // These live on the stack, so both hashes are built with false as first argument: an owning
    // hash would delete them.
    Tracked a(1), b(2);
    EXPECT_TRUE(sensitive.Add("A", &a));
    EXPECT_TRUE(sensitive.Add("a", &b));
    EXPECT_EQ(sensitive.Count(), 2);
    EXPECT_EQ(sensitive.Get("a"), &b);

    TWideStringObjectHash insensitive(false, false);
    EXPECT_TRUE(insensitive.Add("A", &a));
    EXPECT_FALSE(insensitive.Add("a", &b)); // present: nothing stored
    EXPECT_EQ(insensitive.Get("a"), &a);
    EXPECT_TRUE(insensitive.Add(QString::fromUtf8("École"), &b));
    EXPECT_EQ(insensitive.Get(QString::fromUtf8("éCOLE")), &b); // not only ASCII letters
    EXPECT_EQ(insensitive.Get("missing"), nullptr);
}

TEST(xHash, DeletionPacksAndKeepsOrder)
{
    Tracked::alive = 0;
    {
        TWideStringObjectHash h(true);
        for (const char *k : {"one", "two", "three", "four"})
            h.Add(k, new Tracked);
        // The key was added as "two", so a hash built with the ownership flag alone ignores letter
        // case.
        EXPECT_TRUE(h.Delete("TWO"));
        EXPECT_EQ(Tracked::alive, 3);
        EXPECT_EQ(keys(h), QStringList({"one", "three", "four"}));
        h.Add("five", new Tracked);
        EXPECT_EQ(keys(h), QStringList({"one", "three", "four", "five"}));
        // "five" took index 3, which "four" left when it moved down to 2.
        EXPECT_FALSE(h.IsDeleted(3));
        EXPECT_THROW(h.GetObject(4), std::out_of_range);
    }
    EXPECT_EQ(Tracked::alive, 0); // the owning hash frees what is left

    TWideStringObjectHash notOwning(false);
    auto *dropped = new Tracked;
    notOwning.Add("x", dropped);
    // Clear() drops the only stored reference, so the test keeps its own pointer and deletes the
    // object at the end.
    notOwning.Clear();
    EXPECT_EQ(Tracked::alive, 1); // a non-owning hash leaves its objects alone
    auto *kept = new Tracked;
    notOwning.Add("y", kept);
    notOwning.DestroyObjects(); // frees in both modes
    EXPECT_EQ(notOwning.Count(), 0);
    // Two objects were made and DestroyObjects() freed "y", so the one left is dropped.
    EXPECT_EQ(Tracked::alive, 1);
    delete dropped;
}

TEST(xHash, WideStringIntegerHash)
{
    TWideStringIntegerHash h;
    EXPECT_TRUE(h.Add("Key", 1));
    EXPECT_FALSE(h.Add("KEY", 2));
    EXPECT_EQ(h.Get("key"), 1);
    h.Update("kEy", 5);
    EXPECT_EQ(h.Get("key"), 5);
    // Inc() on a missing key starts from 0, stores the entry and returns the new value.
    EXPECT_EQ(h.Inc("new"), 1);
    EXPECT_EQ(h.Inc("NEW"), 2);
    // A missing key reads as 0, so Get() alone cannot tell it from a stored 0.
    EXPECT_EQ(h.Get("absent"), 0);
    EXPECT_TRUE(h.Delete("key"));
    EXPECT_EQ(h.Count(), 1);
    // Removing "key" moves "new" from index 1 to 0, and it keeps the spelling it was first added
    // with.
    EXPECT_EQ(h.GetKey(0), "new");
    EXPECT_EQ(h.GetNumber(0), 2);
}

TEST(xHash, WideStringHashSetAndFileMask)
{
    TWideStringHash set;
    const QString *stored = set.Add("Alpha");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(set.Add("ALPHA"), nullptr);
    set.Add("beta");
    EXPECT_EQ(set.KeyPointer("alpha"), stored); // the pointer stays while the entry lives
    EXPECT_EQ(*set.KeyPointer("ALPHA"), "Alpha");
    EXPECT_TRUE(set.Remove("alpha"));
    EXPECT_EQ(set.GetString(0), "beta");

    TWideStringHash mask;
    // "xml" gains a leading dot, the empty part between the semicolons is skipped, and ".json"
    // keeps the dot it has.
    mask.LoadFileMask("xml;;.json");
    EXPECT_EQ(keys(mask), QStringList({".xml", ".json"}));
    EXPECT_TRUE(mask.Exists(".XML"));
    TWideStringHash quoted;
    // Quotes protect the semicolon inside "a;b" and are then removed; the final semicolon adds no
    // entry.
    quoted.LoadFileMask("\"a;b\"; c;");
    EXPECT_EQ(keys(quoted), QStringList({".a;b", ". c"})); // not trimmed
}

TEST(xHash, StringStringHash)
{
    TStringStringHash exact;
    exact.Add("Key", "v1");
    EXPECT_EQ(exact.Get("key"), QByteArray());
    TStringStringHash folded(true);
    folded.Add("Key", "v1");
    QByteArray out;
    // This overload reports whether the key was found, which the one-argument Get() cannot show
    // when it returns an empty array.
    EXPECT_TRUE(folded.Get("KEY", out));
    EXPECT_EQ(out, "v1");
    EXPECT_FALSE(folded.Get("nope", out));
    folded.SetValue("kEY", "v2");
    folded.SetValue("\xC3\xA9", "bytes"); // non-ASCII bytes are kept as they are
    // SetValue() replaced the value of "Key" and added the second key, so there are two entries,
    // not three.
    EXPECT_EQ(folded.Count(), 2);
    EXPECT_EQ(folded.GetValue(0), "v2");
    EXPECT_EQ(folded.Get("\xC3\xA9"), "bytes");
}

TEST(xHash, StringObjectHashOwnership)
{
    Tracked::alive = 0;
    {
        TStringObjectHash h(true);
        auto *first = new Tracked(1);
        h.Add(QString("Name"), first);
        auto *offered = new Tracked(2);
        EXPECT_FALSE(h.Add("NAME", offered)); // the caller keeps the offered object
        delete offered;
        h.Update("name", new Tracked(3)); // frees the replaced object
        // Object 2 was deleted by hand and object 1 by Update(), which leaves object 3.
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(static_cast<Tracked *>(h.Get(QString("nAmE")))->value, 3);
        h.Add("other", new Tracked(4));
        h.Add("third", new Tracked(5));
        EXPECT_TRUE(h.Delete(0)); // by index
        EXPECT_EQ(h.GetKey(0), "other");
        EXPECT_TRUE(h.Exists(QString("THIRD")));
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(xHash, IntegerHashesReuseSlots)
{
    TIntegerIntegerHash h;
    // Keys 10 to 14 fill slots 0 to 4, so key 11 sits in slot 1 and key 13 in slot 3.
    for (int k = 10; k < 15; ++k)
        h.Add(k, k * 2);
    EXPECT_FALSE(h.Add(10, 99));
    EXPECT_EQ(h.Get(10), 20);
    h.Put(10, 99);
    EXPECT_EQ(h.Get(10), 99);
    EXPECT_TRUE(h.Delete(11));
    EXPECT_TRUE(h.Delete(13));
    EXPECT_EQ(h.Count(), 3);
    EXPECT_TRUE(h.IsDeleted(1)); // no packing: holes stay
    EXPECT_TRUE(h.IsDeleted(3));
    h.Add(20, 1); // the most recently freed slot first
    h.Add(21, 1);
    // Slot 1 was freed before slot 3, so key 20 gets slot 3 and key 21 gets slot 1, and the slot
    // count stays at 5.
    EXPECT_EQ(h.GetKey(3), 20);
    EXPECT_EQ(h.GetKey(1), 21);
    EXPECT_EQ(h.SlotCount(), 5);
    EXPECT_EQ(h.Get(13), 0);

    TIntegerPointerHash p;
    int target = 0;
    void *ptr = &target;
    p.Add(-1, ptr);
    EXPECT_EQ(p.Get(-1), ptr); // pointer-sized values
    EXPECT_EQ(p.Get(7), nullptr);
    EXPECT_TRUE(p.Delete(-1));
    EXPECT_FALSE(p.Exists(-1));
}
