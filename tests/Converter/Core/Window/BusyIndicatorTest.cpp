/*
 * Checks the busy indicator's bar size, interval, colour sequence and drawn position. The colour
 * tests call StepTimer by hand instead of waiting for a timer, and run no events after
 * SetActive(true), so each expected colour belongs to an exact step count. Every bar takes seven
 * steps, and the wave passes over all bars once in each direction.
 */
#include "Converter/Core/Window/xInfiniteProgress.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(BusyIndicator, BarSizeFollowsTheShorterSide)
{
    struct Case
    {
        QSize Client;
        QSize Bar; // width, straight length
    };
    // Widths are even and the straight length is one and a half widths: a shorter side of 60 gives
    // about 6.36, rounded to 6, and so a length of 9.
    const Case cases[] = {
        {{20, 20}, {2, 3}},     // s = 2.12
        {{128, 128}, {14, 21}}, // s = 13.58
        {{100, 100}, {10, 15}}, // s = 10.61 rounds to 11, odd: one less
        {{200, 60}, {6, 9}},    // the shorter side counts
        {{30, 30}, {2, 3}},     // 3.18 rounds to 3, odd
        {{4, 4}, {2, 3}},       // never below 2
    };
    for (const Case &c : cases) {
        TxInfiniteProgress progress;
        progress.resize(c.Client);
        progress.show();
        // Qt holds back the resize event of a hidden widget until it is shown, so the size is read
        // only after this.
        QCoreApplication::processEvents();
        EXPECT_EQ(progress.SegSize(), c.Bar) << c.Client.width() << "x" << c.Client.height();
    }
}

TEST(BusyIndicator, IntervalIsASixthOfTheValueGiven)
{
    TxInfiniteProgress progress;
    EXPECT_EQ(progress.Interval(), 10);
    progress.SetInterval(32);
    EXPECT_EQ(progress.Interval(), 5);
}

TEST(BusyIndicator, ColourWaveRunsForwardThenBack)
{
    TxInfiniteProgress progress;
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(progress.Segment(i).FColor, 0u) << "transparent black before the first activation";

    progress.SetActive(true);
    EXPECT_TRUE(progress.Active());
    EXPECT_EQ(progress.Segment(5).FColor, 0xFFC0C0C0u);

    // Silver to blue in six steps; halves of the blue channel round away from zero.
    const QRgb forward[] = {0xFFC0C0C0, 0xFFA0A0CB, 0xFF8080D5, 0xFF6060E0,
                            0xFF4040EA, 0xFF2020F5, 0xFF0000FF};
    for (const QRgb expected : forward) {
        progress.StepTimer();
        EXPECT_EQ(progress.Segment(0).FColor, expected) << std::hex << expected;
    }
    // The seventh step both completes bar 0 and moves on to bar 1, which is still silver.
    EXPECT_EQ(progress.CurSegment(), 1);
    EXPECT_EQ(progress.Segment(1).FColor, 0xFFC0C0C0u);

    // Seven steps are already spent on bar 0, so the count starts there.
    for (int tick = 7; tick < 7 * TxInfiniteProgress::SegmentCount; ++tick)
        progress.StepTimer();
    EXPECT_EQ(progress.CurSegment(), 0);
    EXPECT_EQ(progress.Dir(), -1);
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(progress.Segment(i).FColor, 0xFF0000FFu) << i;

    // The change is rounded, not the colour. One step of blue is 63 / 6 = 10.5, taken as 11:
    // forward 192 + 11 = 203 (CB), backward 255 - 11 = 244 (F4), so the two lists differ by one at
    // odd steps.
    const QRgb backward[] = {0xFF0000FF, 0xFF2020F4, 0xFF4040EA, 0xFF6060DF,
                             0xFF8080D5, 0xFFA0A0CA, 0xFFC0C0C0};
    for (const QRgb expected : backward) {
        progress.StepTimer();
        EXPECT_EQ(progress.Segment(0).FColor, expected) << std::hex << expected;
    }

    progress.Colors().SetDisabled(0xFF808080);
    progress.SetActive(false);
    EXPECT_FALSE(progress.Active());
    for (int i = 0; i < TxInfiniteProgress::SegmentCount; ++i)
        EXPECT_EQ(progress.Segment(i).FColor, 0xFF808080u) << i;
}

TEST(BusyIndicator, BarsStandRoundTheCentreOnTheBackground)
{
    TxInfiniteProgress progress;
    progress.resize(128, 128);
    progress.show();
    QCoreApplication::processEvents();
    progress.SetActive(true);
    const QImage image = progress.grab().toImage();
    // Pixel positions below hold only if the grab is not scaled by the screen's pixel ratio.
    ASSERT_EQ(image.size(), QSize(128, 128));
    EXPECT_EQ(image.pixel(64, 64), 0xFFFFFFFFu) << "background in the centre";
    EXPECT_EQ(image.pixel(2, 2), 0xFFFFFFFFu);
    // Bar 0 points up; bar 3 is turned a quarter clockwise and points right.
    EXPECT_EQ(image.pixel(64, 20), 0xFFC0C0C0u);
    EXPECT_EQ(image.pixel(108, 64), 0xFFC0C0C0u);
    for (int tick = 0; tick < 7; ++tick)
        progress.StepTimer();
    const QImage stepped = progress.grab().toImage();
    EXPECT_EQ(stepped.pixel(64, 20), 0xFF0000FFu);
    EXPECT_EQ(stepped.pixel(108, 64), 0xFFC0C0C0u);
}
