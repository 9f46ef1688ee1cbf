/*
 * Exercises a linked chain of named, type-erased data blocks and the table that turns names into
 * numbers. Setting a name replaces the block stored under it or appends a node, and a replaced or
 * freed block first passes through the procedure registered for its name, if there is one. The
 * head node stays usable after the chain is emptied.
 */
#include "Common/CustomInfo.h"

#include <gtest/gtest.h>

namespace {
struct Block
{
    QString path;
    std::shared_ptr<int> alive = std::make_shared<int>(0); // counts copies still held
};
} // namespace

TEST(CustomInfo, NamesAreInternedIgnoringCase)
{
    const int id = TInfoHash::Instance().GetID("test_Name");
    EXPECT_GT(id, 0);
    EXPECT_EQ(TInfoHash::Instance().GetID("TEST_NAME"), id);
    EXPECT_EQ(TInfoHash::Instance().GetName(id), "test_Name");
    EXPECT_EQ(TInfoHash::Instance().GetID(""), 0);
    // Neither the repeated spelling nor the empty name used up a number, so the next new name gets
    // the following one.
    EXPECT_EQ(TInfoHash::Instance().GetID("test_other"), id + 1);
}

TEST(CustomInfo, ReplaceReleasesThroughProcedure)
{
    QStringList released;
    RegisterCustomInfoDispose("test_path", [&](const QString &name, void *data) {
        released << name + "=" + static_cast<Block *>(data)->path;
    });
    auto head = CustomInfoNew("");
    PCustomInfo first = CustomInfoSet(head.get(), "test_path", TCustomData::Make(Block{"/a"}));
    EXPECT_EQ(first, head.get()); // an unnamed head takes the first name
    EXPECT_EQ(CustomInfoSet(head.get(), "TEST_PATH", TCustomData::Make(Block{"/b"})), head.get());
    EXPECT_EQ(released, QStringList({"test_path=/a"}));
    EXPECT_EQ(CustomInfoGetAs<Block>(head.get(), "test_path")->path, "/b");
    EXPECT_EQ(CustomInfoGetAs<int>(head.get(), "test_path"), nullptr); // wrong type
    EXPECT_EQ(CustomInfoGet(head.get(), "test_absent"), nullptr);

    PCustomInfo second = CustomInfoSet(head.get(), "test_plain", TCustomData::Make(7));
    EXPECT_EQ(head->FNext.get(), second);
    EXPECT_EQ(*static_cast<int *>(CustomInfoGet(head.get(), "test_plain")), 7);

    // Empties the chain in place; the head still belongs to the unique_ptr, so it may be read
    // afterwards.
    CustomInfoFree(head.get());
    EXPECT_EQ(released, QStringList({"test_path=/a", "test_path=/b"}));
    EXPECT_EQ(head->FNext, nullptr);
    EXPECT_EQ(CustomInfoGet(head.get(), "test_path"), nullptr);
    EXPECT_THROW(CustomInfoSet(nullptr, "x", {}), std::invalid_argument);
}

TEST(CustomInfo, DataWithoutProcedureIsFreedWithoutCall)
{
    Block b{"/x"};
    std::weak_ptr<int> probe = b.alive;
    {
        auto head = CustomInfoNew("test_unregistered", TCustomData::Make(b));
        // Drops the test's own reference, leaving the block in the chain as the only holder that
        // keeps the probe alive.
        b = Block{};
        EXPECT_FALSE(probe.expired());
        CustomInfoSet(head.get(), "test_unregistered", TCustomData::Make(Block{"/y"}));
        EXPECT_TRUE(probe.expired()); // replaced block freed, no procedure needed
        CustomInfoSet(head.get(), "test_unregistered2", TCustomData::Make(Block{"/z"}));
    } // the head's destructor releases the whole chain
}

TEST(CustomInfo, LongChainFreesWithoutRecursion)
{
    auto head = CustomInfoNew("");
    // Each name is set 400 times, but only its first use can add a node. The first name fills the
    // unnamed head, which gives 50 nodes and not 51.
    for (int i = 0; i < 20000; ++i)
        CustomInfoSet(head.get(), QString("test_n%1").arg(i % 50), TCustomData::Make(i));
    PCustomInfo p = head.get();
    int nodes = 0;
    for (; p; p = p->FNext.get())
        ++nodes;
    EXPECT_EQ(nodes, 50);
    head.reset();
}
