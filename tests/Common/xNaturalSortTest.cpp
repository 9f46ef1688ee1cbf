#include "Common/xNaturalSort.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>

TEST(NaturalSortTest, OrdersDigitRunsByValueAndLettersIgnoringCase)
{
    struct Row
    {
        const char16_t *a, *b;
        int sign;
    } rows[] = {
        {u"file9", u"file10", -1},  {u"file10", u"file9", 1},  {u"a2", u"A10", -1},
        {u"A1", u"a2", -1},         {u"abc", u"ABD", -1},      {u"x", u"x1", -1},
        {u"file007", u"file7", -1}, {u"file7", u"file007", 1}, {u"Readme.txt", u"README.txt", 1},
        {u"same", u"same", 0},      {u"", u"a", -1},           {u"12345678901234567890", u"9", 1},
        {u"z", u"\u00e9", -1},
    };
    for (const Row &r : rows) {
        const int got = NaturalCompare(QStringView(r.a), QStringView(r.b));
        EXPECT_EQ((got > 0) - (got < 0), r.sign)
            << QString::fromUtf16(r.a).toStdString() << " vs " << QString::fromUtf16(r.b).toStdString();
    }
}

TEST(NaturalSortTest, SortsAListIntoOneTotalOrder)
{
    QStringList names{QStringLiteral("z"), QStringLiteral("a10"), QStringLiteral("A1"), QStringLiteral("a2"),
                      QStringLiteral("a02")};
    std::sort(names.begin(), names.end(), TNaturalLess());
    EXPECT_EQ(names, (QStringList{QStringLiteral("A1"), QStringLiteral("a02"), QStringLiteral("a2"),
                                  QStringLiteral("a10"), QStringLiteral("z")}));
}
