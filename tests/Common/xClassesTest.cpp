/*
 * Pins how the integer list, the point list and the string dictionary behave: order and lookup
 * with sorting on and off, the exceptions for misuse, and when the dictionary destroys the objects
 * it was given.
 */
#include "Common/xClasses.h"

#include <gtest/gtest.h>

TEST(xClasses, IntegerListSortedAndUnsorted)
{
    TIntegerList l;
    l.SetSorted(true);
    for (int v : {5, 1, 3})
        l.Add(v);
    EXPECT_EQ(l.GetValue(0), 1);
    EXPECT_EQ(l.GetValue(1), 3);
    EXPECT_EQ(l.GetValue(2), 5);
    try {
        l.Add(3);
        FAIL();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "duplicate value");
    }
    int at = -1;
    EXPECT_FALSE(l.Find(4, at));
    EXPECT_EQ(at, 2); // insertion point
    EXPECT_EQ(l.IndexOf(5), 2);
    EXPECT_EQ(l.IndexOf(-7), -1);
    EXPECT_THROW(l.SetValue(0, 9), std::runtime_error);

    TIntegerList u;
    for (int v : {4, -2, 4})
        u.Add(v);
    EXPECT_EQ(u.IndexOf(4), 0);
    u.SetValue(1, 8);
    u.SetSorted(true); // sorts first
    EXPECT_EQ(u.GetValue(0), 4);
    EXPECT_EQ(u.GetValue(2), 8);
    EXPECT_THROW(u.GetValue(3), std::out_of_range);
}

TEST(xClasses, PointListAndStrDict)
{
    TPointList p;
    p.Add(1, 10);
    p.Add(2, 20);
    p.Add(1, 30);
    // Both points with x = 1 are kept, and a lookup by x gives the first of them.
    EXPECT_EQ(p.LeftIndexOf(1), 0);
    EXPECT_EQ(p.RightPointOf(30)->x(), 1);
    EXPECT_EQ(p.LeftPointOf(9), nullptr);
    EXPECT_EQ(p.RightIndexOf(9), -1);

    static int freed = 0;
    struct Obj : TObject
    {
        ~Obj() override { ++freed; }
    };
    TStrDict d;
    d.AddOrSetValue("a", std::make_unique<Obj>());
    // Storing under a key already in use destroys the old object at once, so freed is 1 here and
    // reaches 2 with CleanUp.
    d.AddOrSetValue("a", std::make_unique<Obj>());
    EXPECT_EQ(freed, 1);
    EXPECT_NE(d.Get("a"), nullptr);
    EXPECT_EQ(d.Get("A"), nullptr);
    d.CleanUp();
    EXPECT_EQ(freed, 2);
}
