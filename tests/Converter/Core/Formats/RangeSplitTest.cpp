/*
 * Checks how a text of page ranges becomes a set of selected pages, and how that set is written
 * back as compact text. Analize adds pages to the set, Inverse flips it, and Generate splits it
 * into groups of at most N pages, one list entry per group. The cases also fix what happens with
 * reversed, open, oversized and unreadable input.
 */
#include "Converter/Core/Formats/PDF/RangeSplit.h"

#include "Common/xRtti.h"

#include <gtest/gtest.h>

namespace {

// Asks for each page from 1 to MaxPages, so the result is sorted and free of duplicates.
std::vector<int> selected(const TRangeSplit &Ranges)
{
    std::vector<int> pages;
    for (int page = 1; page <= Ranges.MaxPages(); ++page)
        if (Ranges.IsSelected(page))
            pages.push_back(page);
    return pages;
}

} // namespace

TEST(RangeSplit, AnalizeSelectsPagesOfTheText)
{
    // Reversed bounds are swapped, and numbers outside the document move to its nearest page: "0"
    // gives 1 and "99" gives 10. A "^" counts back from the last page, so of 10 pages "^0" is 10
    // and "^2" is 8. Empty items are skipped.
    struct
    {
        const char *Text;
        int MaxPages;
        std::vector<int> Pages;
    } const cases[] = {
        {"5-3", 10, {3, 4, 5}},   {"0", 10, {1}},   {"1", 10, {1}},       {"99", 10, {10}},
        {"^1-^0", 10, {9, 10}},   {"^2", 10, {8}},  {"1,,3", 10, {1, 3}}, {" 2 , 4-5 ", 10, {2, 4, 5}},
        {"8-20", 10, {8, 9, 10}}, {"-5-1", 10, {}}, // "" is no number: raises before anything is selected
        {"1-5", 0, {}},           {"3", 0, {}},
    };
    for (const auto &c : cases) {
        TRangeSplit ranges(c.MaxPages);
        // The exception is swallowed so that a raising text is judged like the others, by the
        // pages selected until then.
        try {
            ranges.Analize(QString::fromLatin1(c.Text));
        } catch (const EConvertError &) {
        }
        EXPECT_EQ(selected(ranges), c.Pages) << c.Text;
    }
}

TEST(RangeSplit, TextThatIsNoNumberRaisesAndKeepsEarlierItems)
{
    TRangeSplit ranges(10);
    // Items are taken from left to right: 2 and 4-5 are selected before "x" raises, and 7 is never
    // reached.
    EXPECT_THROW(ranges.Analize(QStringLiteral("2,4-5,x,7")), EConvertError);
    EXPECT_EQ(selected(ranges), (std::vector<int>{2, 4, 5}));
    // Analize only adds.
    ranges.Analize(QStringLiteral("9"));
    EXPECT_EQ(selected(ranges), (std::vector<int>{2, 4, 5, 9}));
}

TEST(RangeSplit, GenerateWritesCompactRangesInGroups)
{
    TRangeSplit ranges(10);
    ranges.Analize(QStringLiteral("1-3,5,7,8"));
    QStringList list{QStringLiteral("old")};
    // The second argument is the group size, the third the last page to write, and the result is
    // the number of pages written. Old list content is replaced.
    EXPECT_EQ(ranges.Generate(list, 6, 10), 6);
    EXPECT_EQ(list, QStringList{QStringLiteral("1-3,5,7-8")});
    // Groups count pages, not ranges: 1,2 then 3,5 then 7,8. The run 1-3 is therefore cut after
    // page 2.
    EXPECT_EQ(ranges.Generate(list, 2, 10), 6);
    EXPECT_EQ(list, (QStringList{QStringLiteral("1-2"), QStringLiteral("3,5"), QStringLiteral("7-8")}));
    EXPECT_EQ(ranges.Generate(list, 0, 10), 6); // N <= 0 counts as 1
    EXPECT_EQ(list, (QStringList{"1", "2", "3", "5", "7", "8"}));
    // MaxPages limits the pages written, never beyond the document.
    EXPECT_EQ(ranges.Generate(list, 10, 5), 4);
    // With 5 as the limit, pages 7 and 8 drop out and four pages remain.
    EXPECT_EQ(list, QStringList{QStringLiteral("1-3,5")});
    EXPECT_EQ(ranges.Generate(list, 10, 99), 6);
}

TEST(RangeSplit, InverseFlipsEveryPage)
{
    TRangeSplit ranges(6);
    ranges.Analize(QStringLiteral("2-3"));
    ranges.Inverse();
    EXPECT_EQ(selected(ranges), (std::vector<int>{1, 4, 5, 6}));
    QStringList list;
    EXPECT_EQ(ranges.Generate(list, 10, 6), 4);
    EXPECT_EQ(list, QStringList{QStringLiteral("1,4-6")});
}

TEST(RangeSplit, NothingSelectedGeneratesNothing)
{
    // Two ways to have nothing selected: a document without pages, where even Inverse has nothing
    // to flip, and a document of 10 pages with none chosen. Both must still clear the list.
    TRangeSplit empty(0);
    empty.Analize(QStringLiteral("1-3,^0"));
    empty.Inverse();
    TRangeSplit none(10);
    for (const TRangeSplit *ranges : {&empty, &none}) {
        for (int n : {-1, 0, 1, 5}) {
            QStringList list{QStringLiteral("old")};
            EXPECT_EQ(ranges->Generate(list, n, 10), 0);
            EXPECT_TRUE(list.isEmpty());
        }
    }
}
