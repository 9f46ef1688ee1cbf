/*
 * Checks the preview's page geometry as plain functions first, then the widget that uses it. The
 * geometry tests pass window, scroll bar and page sizes by hand and compare zoom, grid, page
 * rectangles and hit-testing with worked numbers. The widget tests go through a fixture that gives
 * each test a fresh view, fills it with page slots, and sends it mouse events or magnifications.
 * Results are read back from the view's state or from pixels of its buffer. Page numbers are
 * zero-based throughout, with -1 for no page.
 */
#include "Print/NicePreview.h"

#include "FakePrinters.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <gtest/gtest.h>

using namespace PreviewGeometry;

namespace {

// US Letter at 96 dpi: 8.5 x 96 = 816 and 11 x 96 = 1056.
const QSize Letter(816, 1056);

TEST(PreviewGeometryTest, ZoomFactors)
{
    // Each expected zoom takes the 17-pixel bar off the window first, then a 10-pixel gap on both
    // sides of each page: 20 for one page across, 30 for two, 50 for four. Whole page takes the
    // smaller of the two ratios, here 663 / 1056 = 0.63 rather than 983 / 816 = 1.20.
    const QSize client(1020, 700);
    const struct
    {
        TZoomMode Mode;
        double Expected;
    } cases[] = {
        {zmFitToWidth, (1020 - 17 - 20) / 816.0},
        {zmWholePage, (700 - 17 - 20) / 1056.0}, // the height binds
        {zmTwoPages, (1020 - 17 - 30) / 2.0 / 816},
        {zmFourPages, (1020 - 17 - 50) / 4.0 / 816},
        {zmActualSize, 1},
        {zmCustom, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.Mode));
        EXPECT_DOUBLE_EQ(ZoomFactor(c.Mode, client, 17, 17, Letter), c.Expected);
    }
    // A window wider than tall: the width binds the whole page.
    EXPECT_DOUBLE_EQ(ZoomFactor(zmWholePage, QSize(400, 2000), 17, 17, Letter), (400 - 17 - 20) / 816.0);
}

TEST(PreviewGeometryTest, ColumnsRowsAndBars)
{
    // A wide window at a small magnification holds several columns; the whole-page view one.
    const QSize wide(1600, 600);
    // An eighth column would need 8 x 214 + 10 = 1722 pixels, so ten pages wrap after seven and
    // take two rows. The 92 pixels left over are split evenly, which gives an offset of 46.
    const TPreviewGrid several = Layout(wide, 17, 17, Letter, 0.25, 10, false);
    EXPECT_EQ(several.W, 204);
    EXPECT_EQ(several.H, 264);
    EXPECT_EQ(several.PageCol, 7); // 7 x 214 + 10 = 1508 fits in 1600 - 20 room
    EXPECT_EQ(several.PageRow, 2);
    EXPECT_FALSE(several.HBar);
    EXPECT_FALSE(several.VBar); // 2 x 274 + 10 = 558
    EXPECT_EQ(several.DeltaX, (1600 - 1508) / 2);

    const TPreviewGrid whole = Layout(wide, 17, 17, Letter, 0.25, 10, true);
    EXPECT_EQ(whole.PageCol, 1);
    EXPECT_EQ(whole.PageRow, 10);
    EXPECT_TRUE(whole.VBar);
    // Only the vertical bar is present, so the full 600 pixels of height count as visible: 2750 -
    // 600 = 2150.
    EXPECT_EQ(whole.MaxVScroll, 10 * 274 + 10 - 600);

    // Fit to width: one page across, the vertical bar's room kept free.
    const double fit = ZoomFactor(zmFitToWidth, wide, 17, 17, Letter);
    // The fitted page is 1563 wide, and with its two gaps it takes 1583, exactly 1600 less the
    // bar. One pixel more from rounding would bring up a horizontal bar.
    const TPreviewGrid fitted = Layout(wide, 17, 17, Letter, fit, 3, false);
    EXPECT_EQ(fitted.PageCol, 1);
    EXPECT_TRUE(fitted.VBar);
    EXPECT_FALSE(fitted.HBar);
    EXPECT_EQ(fitted.MaxHScroll, 0);

    // Too large for the window both ways.
    const TPreviewGrid large = Layout(QSize(500, 500), 17, 17, Letter, 2, 1, false);
    EXPECT_TRUE(large.HBar);
    EXPECT_TRUE(large.VBar);
    // Each bar takes 17 pixels from the other direction, so both scroll ranges are measured
    // against 483, not 500.
    EXPECT_EQ(large.MaxHScroll, 1632 + 20 - (500 - 17));
    EXPECT_EQ(large.MaxVScroll, 2112 + 20 - (500 - 17));
}

TEST(PreviewGeometryTest, PageRectanglesAndAnchors)
{
    TPreviewGrid g;
    g.W = 100;
    g.H = 150;
    g.PageCol = 2;
    g.PageRow = 2;
    g.DeltaX = 20;
    EXPECT_EQ(PageRect(0, g), QRect(10, 10, 100, 150));
    // Index 3 is the second column of the second row: 10 + 110 = 120 across and 10 + 160 = 170
    // down. The centring offset of 20 is not part of the rectangle, so callers that want window
    // coordinates must add it.
    EXPECT_EQ(PageRect(3, g), QRect(120, 170, 100, 150));

    const QSize page(200, 300); // magnification 0.5
    const struct
    {
        QPoint Point;
        int VertOffset;
        int Page, X, Y;
    } cases[] = {
        {{20 + 10, 10}, 0, 0, 0, 0},         // top-left corner of page 1
        {{20 + 120 + 50, 170 + 30}, 0, 3, 100, 60},
        {{20 + 120 + 50, 30}, 170, 3, 100, 60}, // the same point scrolled into view
        {{20 + 5, 50}, 0, -1, -1, -1},       // the gap left of page 1
        {{20 + 50, 165}, 0, -1, -1, -1},     // the gap between the rows
        {{10, 50}, 0, -1, -1, -1},           // left of the centred grid: no page before the first
        {{20 + 230 + 5, 50}, 0, -1, -1, -1}, // right of the last column
        {{20 + 50, 340 + 20}, 0, -1, -1, -1}, // below the grid: past the last page
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.Point.x()).arg(c.Point.y()).toStdString());
        // Undoes the drawing steps: add the scroll offset, take off the centring and the page's
        // corner, then divide by the magnification. For the second case 190 - 20 - 120 = 50, and
        // 50 / 0.5 = 100 in page units.
        const TPageAnchor a = AnchorFromPoint(c.Point, 0, c.VertOffset, g, page, 0.5, 4);
        EXPECT_EQ(a.Page, c.Page);
        EXPECT_EQ(a.X, c.X);
        EXPECT_EQ(a.Y, c.Y);
    }
    // Three pages: the fourth cell holds none.
    EXPECT_EQ(AnchorFromPoint({20 + 150, 200}, 0, 0, g, page, 0.5, 3).Page, -1);
}

TEST(PreviewGeometryTest, LetterWithoutAPrinterAtScreenResolution)
{
    EXPECT_EQ(ScreenPageSize(QSize(3060, 3960), 360, 360, 96, 96), QSize(816, 1056));
    // 2480 x 96 / 300 is 793.6 and 3508 x 96 / 300 is 1122.56, so cutting off the fraction would
    // fail here.
    EXPECT_EQ(ScreenPageSize(QSize(2480, 3508), 300, 300, 96, 96), QSize(794, 1123)); // A4 at 300 dpi
}

// One solid colour is enough, because the tests sample only the centre of the drawn page.
QByteArray pngPage(const QColor &Color)
{
    QImage image(40, 52, QImage::Format_RGB32);
    image.fill(Color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "png");
    return bytes;
}

class NicePreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        view.resize(600, 500);
        view.SetPreviewSize(Letter.width(), Letter.height());
    }
    // Adds pages whose stream is empty, so they count in the layout but hold no content yet.
    void addSlots(int Count)
    {
        view.BeginUpdate();
        for (int i = 0; i < Count; ++i) {
            view.BeginPage();
            view.SetStream(QByteArray());
            view.EndPage();
        }
        view.EndUpdate();
    }
    // Both events are delivered synchronously to the viewport, so the caller can check the view's
    // state as soon as this returns. The release reports no buttons held, as Qt describes the
    // state after the event.
    void click(const QPoint &Pos)
    {
        QMouseEvent press(QEvent::MouseButtonPress, Pos, view.viewport()->mapToGlobal(Pos), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, Pos, view.viewport()->mapToGlobal(Pos), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &release);
    }
    TNicePreview view;
};

TEST_F(NicePreviewTest, MagnificationStaysBetweenATenthAndFive)
{
    addSlots(2);
    view.SetLastZoom(zmCustom);
    view.SetMagnification(1);
    // Forty steps reach the limit and the rest stay clamped on it. Adding 0.1 repeatedly gathers
    // rounding error, hence the tolerance in the check.
    for (int i = 0; i < 60; ++i)
        view.SetMagnification(std::min(view.Magnification() + 0.1, MaxZoom));
    EXPECT_NEAR(view.Magnification(), 5, 1e-6);
    for (int i = 0; i < 60; ++i)
        view.SetMagnification(std::max(view.Magnification() - 0.1, MinZoom));
    EXPECT_NEAR(view.Magnification(), 0.1, 1e-6);
    // Set directly, values outside the range are ignored.
    view.SetMagnification(1.5);
    // These are dropped, not clamped: 5.01 must leave 1.5 in place rather than turn it into 5.
    for (double bad : {0.09, 5.01, 0.0, -1.0, 12.0})
        view.SetMagnification(bad);
    EXPECT_NEAR(view.Magnification(), 1.5, 1e-6);
}

TEST_F(NicePreviewTest, WholePageHasOneColumnWhateverTheWidth)
{
    // The height binds at a zoom near 0.44, where pages are about 358 wide. All six would fit
    // across 3000 pixels, so a single column can only come from the whole-page view.
    view.resize(3000, 500);
    addSlots(6);
    view.ViewWholePage();
    EXPECT_EQ(view.Grid().PageCol, 1);
    // The same magnification without the whole-page view spreads the pages across.
    const double m = view.Magnification();
    view.SetWholePage(false);
    view.SetLastZoom(zmCustom);
    view.SetMagnification(m + 0.01);
    EXPECT_GT(view.Grid().PageCol, 1);
}

TEST_F(NicePreviewTest, AClickInTheGapKeepsThePageAndClearsTheAnchor)
{
    addSlots(3);
    view.SetLastZoom(zmCustom);
    view.SetMagnification(0.25); // pages 204 x 264: two columns in 600 pixels
    ASSERT_EQ(view.Grid().PageCol, 2);
    const int dx = view.Grid().DeltaX;
    // Left gap, first page, middle gap, then 50 pixels into the second page.
    click(QPoint(dx + 10 + 204 + 10 + 50, 10 + 50)); // on page 2
    EXPECT_EQ(view.PageAnchor().Page, 1);
    EXPECT_EQ(view.PageIndex(), 0); // the first page shown is the current one

    click(QPoint(dx + 10 + 204 + 5, 50)); // the gap between the columns
    EXPECT_EQ(view.PageAnchor().Page, -1);
    EXPECT_EQ(view.PageIndex(), 0);
    click(QPoint(dx / 2, 50)); // left of the grid
    EXPECT_EQ(view.PageAnchor().Page, -1);
}

TEST_F(NicePreviewTest, WithoutAPrinterThePageIsLetterAtScreenResolution)
{
    TFakePrintersGuard none(std::make_shared<TFakePrinters>());
    // Replaces the Letter size from the fixture, so the check can pass only if reading the
    // configuration sets the size itself.
    view.SetPreviewSize(10, 10);
    view.ReadPrinterConfig();
    const QSize expected = ScreenPageSize(QSize(3060, 3960), 360, 360, view.logicalDpiX(), view.logicalDpiY());
    EXPECT_EQ(QSize(view.PageWidth(), view.PageHeight()), expected);
    // The literal size holds only at 96 dpi; other screens rely on the computed one.
    if (view.logicalDpiX() == 96 && view.logicalDpiY() == 96) {
        EXPECT_EQ(expected, QSize(816, 1056));
    }
}

TEST_F(NicePreviewTest, AnEmptySlotIsAskedForAgainAtTheNextPaint)
{
    std::vector<int> asked;
    QByteArray answer;
    // The answer is captured by reference, so the test can leave it empty at first and supply a
    // picture later.
    view.OnPageRequest = [&](int Page, QByteArray &Stream) {
        asked.push_back(Page);
        Stream = answer;
    };
    addSlots(1);
    view.ViewWholePage();
    // How often the setup paints is not fixed, so later checks count from this baseline.
    const size_t first = asked.size();
    ASSERT_GE(first, 1u);
    EXPECT_FALSE(view.PageLoaded(0));
    // Drawn white with its frame while empty.
    const QRect r = PageRect(0, view.Grid()).translated(view.Grid().DeltaX, 0);
    EXPECT_EQ(view.Buffer().pixelColor(r.center()), QColor(Qt::white));
    EXPECT_EQ(view.Buffer().pixelColor(r.topLeft()), QColor(80, 80, 80));

    view.DrawPages();
    EXPECT_EQ(asked.size(), first + 1);
    answer = pngPage(Qt::blue);
    view.DrawPages();
    EXPECT_TRUE(view.PageLoaded(0));
    EXPECT_EQ(view.Buffer().pixelColor(r.center()), QColor(Qt::blue));
    const size_t filled = asked.size();
    view.DrawPages();
    EXPECT_EQ(asked.size(), filled); // kept from then on
}

TEST_F(NicePreviewTest, PicturePagesAndStreamsReplaceEachOther)
{
    view.BeginUpdate();
    QPainter *canvas = view.BeginPage();
    canvas->fillRect(QRect(0, 0, Letter.width(), Letter.height()), Qt::red);
    view.EndPage();
    view.EndUpdate();
    view.ViewWholePage();
    ASSERT_NE(view.CurrentPage(), nullptr);
    const QRect r = PageRect(0, view.Grid()).translated(view.Grid().DeltaX, 0);
    EXPECT_EQ(view.Buffer().pixelColor(r.center()), QColor(Qt::red));
    // Giving the slot a stream discards its recorded picture, so there is no current picture
    // afterwards.
    view.SetPageStream(0, pngPage(Qt::green));
    EXPECT_EQ(view.CurrentPage(), nullptr);
    EXPECT_EQ(view.Buffer().pixelColor(r.center()), QColor(Qt::green));
    view.Clear();
    EXPECT_EQ(view.PageCount(), 0);
    EXPECT_EQ(view.PageIndex(), -1);
}

} // namespace
