#include "Common/xNaturalSort.h"

#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>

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

namespace {

// Names where the prepared keys could go wrong: digit runs against punctuation on both sides of
// '0'..'9', leading zeros, runs longer than 64 bits and than one key unit, letter case, non-ASCII
// folding, surrogate pairs.
QStringList trickyNames()
{
    // Split at "|"; the first name is the empty one.
    QStringList names =
        QStringLiteral(
            "|0|00|000|1|01|a|A|a0|a00|a0b|ab|a "
            "b|a-1|a_1|a1|a01|A1|a1b|a1B|a1b2|a1b10|a1b02|a10|a9|file9.txt|file10.txt|file10.TXT|1.9|1.10|x.|"
            "x/|x:|x@|x`|x{|x~|x0|x "
            "0|18446744073709551616|18446744073709551615|99999999999999999999999|0099999999999999999999999")
            .split(u'|');
    names << QString::fromUtf16(u"\u00c9cole") << QString::fromUtf16(u"\u00e9cole")
          << QString::fromUtf16(u"zebra") << QString::fromUtf16(u"Stra\u00dfe")
          << QString::fromUtf16(u"strasse") << QString::fromUtf16(u"\U0001F600 face")
          << QString::fromUtf16(u"\uFFFF end");
    // Digit runs around 0xFFFF digits long, where a key's length unit runs out.
    for (const int length : {0xFFFE, 0xFFFF, 0x10000, 0x10001}) {
        names << QStringLiteral("n") + QString(length, u'7');
        names << QStringLiteral("n0") + QString(length, u'7') + QStringLiteral("x");
    }
    names << QStringLiteral("n") + QString(0xFFFF, u'8') << QStringLiteral("n") + QString(0xFFFE, u'9');
    return names;
}

int sign(int Value)
{
    return (Value > 0) - (Value < 0);
}

} // namespace

TEST(NaturalSortTest, PreparedKeysOrderNamesAsNaturalCompareDoes)
{
    const QStringList names = trickyNames();
    TNaturalKeys keys;
    keys.Reserve(names.size());
    for (const QString &name : names)
        keys.Add(name);
    ASSERT_EQ(keys.Count(), names.size());
    int ties = 0;
    for (int i = 0; i < names.size(); ++i)
        for (int j = 0; j < names.size(); ++j) {
            const int byKey = keys.Compare(i, j);
            const int natural = sign(NaturalCompare(names[i], names[j]));
            if (byKey != 0) {
                EXPECT_EQ(byKey, natural)
                    << names[i].left(30).toStdString() << " vs " << names[j].left(30).toStdString();
            } else if (i != j) {
                // Only letter case or leading zeros set such names apart.
                EXPECT_EQ(names[i].toCaseFolded().remove(u'0'), names[j].toCaseFolded().remove(u'0'))
                    << names[i].left(30).toStdString() << " vs " << names[j].left(30).toStdString();
                ++ties;
            }
        }
    // "a1"/"a01"/"A1", "a0"/"a00", "0"/"00"/"000", "1"/"01", "a"/"A", "a1b"/"a1B" and the long runs.
    EXPECT_GT(ties, 0);

    // Sorting by the keys, NaturalCompare breaking their ties, gives the one natural order.
    std::vector<int> byKeys(size_t(names.size()));
    std::iota(byKeys.begin(), byKeys.end(), 0);
    std::sort(byKeys.begin(), byKeys.end(), [&](int a, int b) {
        const int r = keys.Compare(a, b);
        return r != 0 ? r < 0 : NaturalCompare(names[a], names[b]) < 0;
    });
    QStringList expected = names;
    std::sort(expected.begin(), expected.end(), TNaturalLess());
    QStringList got;
    for (int i : byKeys)
        got << names[i];
    EXPECT_EQ(got, expected);
}
