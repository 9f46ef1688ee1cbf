/*
 * Shows pages as sheets in a scrollable grid, drawn into an off-screen image that paintEvent
 * copies to the viewport. The PreviewGeometry functions compute zoom, grid and offsets from plain
 * numbers, and the widget keeps the results in its fields. A change of pages, zoom or size
 * generally runs UpdateLayout and then DrawPages, both of which do nothing between BeginUpdate and
 * EndUpdate. A page is a recorded picture or an encoded image, and an empty one is requested
 * through OnPageRequest when it comes into view.
 */
#include "Print/NicePreview.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace PreviewGeometry {

// Room for the scroll bars is taken off whether or not they will show, so the page still fits if
// they do. With a client 836 wide, VBar 16 and a page 400 wide, zmFitToWidth gives (836 - 16 - 20)
// / 400 = 2. A client smaller than the margins gives zero or a negative factor.
double ZoomFactor(TZoomMode Mode, const QSize &Client, int VBar, int HBar, const QSize &Page)
{
    const double pw = std::max(1, Page.width());
    const double ph = std::max(1, Page.height());
    const int w = Client.width();
    const int h = Client.height();
    switch (Mode) {
    case zmFitToWidth:
        return (w - VBar - 20) / pw;
    case zmWholePage:
        return std::min((h - HBar - 20) / ph, (w - VBar - 20) / pw);
    case zmTwoPages:
        return (w - VBar - 30) / 2.0 / pw;
    case zmFourPages:
        return (w - VBar - 50) / 4.0 / pw;
    case zmActualSize:
    case zmCustom:
        break;
    }
    return 1;
}

TPreviewGrid Layout(const QSize &Client, int VBar, int HBar, const QSize &Page, double Magnification,
                    int PageCount, bool WholePage)
{
    TPreviewGrid g;
    g.W = int(std::lround(Page.width() * Magnification));
    g.H = int(std::lround(Page.height() * Magnification));
    // A negative size is handed back as it is; UpdateLayout takes it as a sign to keep its old
    // grid.
    if (g.W < 0 || g.H < 0)
        return g;
    // The first column is paid for up front, and each further one must leave some space over. With
    // W 200, a Gap of 10 and a client 650 wide, free goes 430, 220, 10, which adds two columns.
    int free = Client.width() - (g.W + 20);
    while (free > g.W + Gap) {
        ++g.PageCol;
        free -= g.W + Gap;
    }
    if (WholePage)
        g.PageCol = 1;
    // Rounds up, so 7 pages in 3 columns take (7 + 2) / 3 = 3 rows.
    g.PageRow = (PageCount + g.PageCol - 1) / g.PageCol;
    const int gw = (g.W + Gap) * g.PageCol + Gap;
    const int gh = g.PageRow * (g.H + Gap) + Gap;
    // A bar shown takes room from the other direction.
    g.VBar = gh > Client.height();
    g.HBar = gw > Client.width() - (g.VBar ? VBar : 0);
    // The horizontal bar takes height, which may now call for the vertical one. No third look is
    // needed, because the horizontal bar is already shown.
    if (g.HBar && !g.VBar)
        g.VBar = gh > Client.height() - HBar;
    const int w = Client.width() - (g.VBar ? VBar : 0);
    const int h = Client.height() - (g.HBar ? HBar : 0);
    g.DeltaX = std::max(0, (w - gw) / 2);
    g.MaxHScroll = std::max(0, gw - w);
    g.MaxVScroll = std::max(0, gh - h);
    return g;
}

// Pages fill the grid row by row: index 5 in 3 columns is column 2 of row 1, counted from 0. The
// rectangle is in grid coordinates, so the caller still has to apply DeltaX and the scroll
// offsets.
QRect PageRect(int Index, const TPreviewGrid &Grid)
{
    const int cols = std::max(1, Grid.PageCol);
    return QRect((Index % cols) * (Grid.W + Gap) + Gap, (Index / cols) * (Grid.H + Gap) + Gap, Grid.W, Grid.H);
}

TPageAnchor AnchorFromPoint(const QPoint &Point, int HorzOffset, int VertOffset, const TPreviewGrid &Grid,
                            const QSize &Page, double Magnification, int PageCount)
{
    const int gx = Point.x() + HorzOffset - Grid.DeltaX;
    const int gy = Point.y() + VertOffset;
    const int cw = Grid.W + Gap;
    const int ch = Grid.H + Gap;
    // Left of or above the grid, and right of its last column, there is no page.
    if (gx < 0 || gy < 0 || cw <= 0 || ch <= 0 || Magnification <= 0 || gx / cw >= Grid.PageCol)
        return {};
    const int page = gx / cw + (gy / ch) * Grid.PageCol;
    // Back to unscaled page units. A point in the gap before a page comes out negative and is
    // rejected, except where rounding brings it to the edge: one pixel off at magnification 4 is
    // -0.25, which rounds to 0.
    const int x = int(std::lround((gx % cw - Gap) / Magnification));
    const int y = int(std::lround((gy % ch - Gap) / Magnification));
    if (x < 0 || y < 0 || x >= Page.width() || y >= Page.height() || page >= PageCount)
        return {};
    return {page, x, y};
}

QPoint OffsetsForAnchor(const TPageAnchor &Anchor, const QSize &Client, const TPreviewGrid &Grid,
                        double Magnification)
{
    if (Anchor.Page < 0)
        return {0, 0};
    const int cols = std::max(1, Grid.PageCol);
    // Puts the anchor in the middle of the client; the clamp below then keeps it within the scroll
    // range. For X 300 at magnification 2 in the first column and a client 800 wide, h is 600 -
    // 400 + Gap. DeltaX can be left out, as it is 0 whenever MaxHScroll is not.
    const int h = (Grid.W + Gap) * (Anchor.Page % cols) + int(std::lround(Anchor.X * Magnification)) -
                  Client.width() / 2 + Gap;
    const int v = (Grid.H + Gap) * (Anchor.Page / cols) + int(std::lround(Anchor.Y * Magnification)) -
                  Client.height() / 2 + Gap;
    return {std::clamp(h, 0, Grid.MaxHScroll), std::clamp(v, 0, Grid.MaxVScroll)};
}

QSize ScreenPageSize(const QSize &PrinterPixels, int PrinterDpiX, int PrinterDpiY, int ScreenDpiX, int ScreenDpiY)
{
    // Goes through inches in floating point: 3060 pixels at 360 dpi are 8.5 inches, or 816 pixels
    // at 96 dpi. The printer's dpi must not be zero.
    return QSize(int(std::lround(double(PrinterPixels.width()) / PrinterDpiX * ScreenDpiX)),
                 int(std::lround(double(PrinterPixels.height()) / PrinterDpiY * ScreenDpiY)));
}

} // namespace PreviewGeometry

using namespace PreviewGeometry;

namespace {

// The control's cursors: an open hand for dragging, a magnifier with "+" or "-" for zooming.
QCursor previewCursor(TPreviewMode Mode)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen outline(Qt::black, 1.5);
    p.setPen(outline);
    p.setBrush(Qt::white);
    if (Mode == pmDrag) {
        QPainterPath hand;
        hand.addRoundedRect(QRectF(8, 12, 16, 14), 4, 4);
        for (int i = 0; i < 4; ++i)
            hand.addRoundedRect(QRectF(8.5 + i * 4, 4 + (i == 0 || i == 3 ? 3 : 0), 3.5, 12), 1.7, 1.7);
        // Merging palm and fingers gives one outline round the hand, without lines where the
        // shapes overlap.
        p.drawPath(hand.simplified());
        p.end();
        return QCursor(pm, 16, 16);
    }
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
    if (Mode == pmZoomIn)
        p.drawLine(QPointF(12, 7), QPointF(12, 17));
    p.end();
    return QCursor(pm, 12, 12);
}

} // namespace

// Holds either Picture or Stream. With both empty the page counts as not loaded, and PageItem asks
// for it.
struct TNicePreview::TPage
{
    QByteArray Stream;
    std::unique_ptr<QPicture> Picture;
};

TNicePreview::TNicePreview(QWidget *AOwner) : QAbstractScrollArea(AOwner)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    resize(200, 200);
    // The grid layout decides when bars are shown, not Qt; ApplyBars turns them on.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(false);
}

TNicePreview::~TNicePreview() = default;

void TNicePreview::BeginUpdate()
{
    ++FUpdateCount;
}

void TNicePreview::EndUpdate()
{
    // Calls nest and only the last one redraws; a call without its BeginUpdate is ignored.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        ResetScroll();
        UpdateLayout();
        DrawPages();
    }
}

void TNicePreview::Clear()
{
    // The painter must go before the picture it records into.
    FLastCanvas.reset();
    FPages.clear();
    FPageIndex = -1;
    ResetScroll();
    UpdateLayout();
    DrawPages();
}

// The widget owns the returned painter, which is valid until the next BeginPage, EndPage,
// SetStream or Clear. Drawing uses page units, up to FPageWidth and FPageHeight, whatever the
// zoom.
QPainter *TNicePreview::BeginPage()
{
    EndCanvas();
    auto page = std::make_unique<TPage>();
    page->Picture = std::make_unique<QPicture>();
    page->Picture->setBoundingRect(QRect(0, 0, FPageWidth, FPageHeight));
    FLastCanvas = std::make_unique<QPainter>(page->Picture.get());
    FPages.push_back(std::move(page));
    UpdateLayout();
    return FLastCanvas.get();
}

void TNicePreview::EndPage()
{
    EndCanvas();
    DrawPages();
}

void TNicePreview::EndCanvas()
{
    if (FLastCanvas) {
        FLastCanvas->end();
        FLastCanvas.reset();
    }
}

// This is the page added last, not the one at FPageIndex; the result is also null when that page
// holds a stream.
QPicture *TNicePreview::CurrentPage() const
{
    return FPages.empty() ? nullptr : FPages.back()->Picture.get();
}

// Replaces the last page whole, dropping its picture, so the painter on that picture is ended
// first. Nothing is redrawn here, unlike in SetPageStream.
void TNicePreview::SetStream(const QByteArray &Stream)
{
    EndCanvas();
    if (FPages.empty())
        return;
    FPages.back() = std::make_unique<TPage>();
    FPages.back()->Stream = Stream;
}

void TNicePreview::SetPageStream(int Page, const QByteArray &Stream)
{
    if (Page < 0 || Page >= PageCount())
        return;
    FPages[size_t(Page)] = std::make_unique<TPage>();
    FPages[size_t(Page)]->Stream = Stream;
    DrawPages();
}

bool TNicePreview::PageLoaded(int Page) const
{
    if (Page < 0 || Page >= PageCount())
        return false;
    const TPage &p = *FPages[size_t(Page)];
    return p.Picture || !p.Stream.isEmpty();
}

// Callers must compare Index with PageCount() again before using the result, as DrawPages does,
// because OnPageRequest may clear the pages. The entry is looked up afresh after the call, since
// the handler may also have replaced it. An empty answer leaves the page unloaded, so the next
// drawing requests it again.
const TNicePreview::TPage &TNicePreview::PageItem(int Index)
{
    TPage &p = *FPages[size_t(Index)];
    if (!p.Picture && p.Stream.isEmpty() && OnPageRequest) {
        QByteArray stream;
        OnPageRequest(Index, stream);
        // The request may have cleared the pages.
        if (Index >= PageCount())
            return p;
        FPages[size_t(Index)]->Stream = stream;
        return *FPages[size_t(Index)];
    }
    return p;
}

void TNicePreview::SetPreviewSize(int APageWidth, int APageHeight)
{
    FPageWidth = APageWidth;
    FPageHeight = APageHeight;
}

void TNicePreview::ReadPrinterConfig()
{
    TPrinterMetrics m;
    IPrinterList *printers = PrinterList();
    if (!printers || !printers->Metrics(m)) {
        // Without printer data the page is taken as 8.5 by 11 inches.
        m.DpiX = m.DpiY = 360;
        m.PageSize = QSize(3060, 3960);
    }
    const QSize size = ScreenPageSize(m.PageSize, m.DpiX, m.DpiY, logicalDpiX(), logicalDpiY());
    FPageWidth = size.width();
    FPageHeight = size.height();
}

QSize TNicePreview::ClientSize() const
{
    // The area inside the frame, scroll bars included: the layout decides where they go.
    return QSize(width() - 2 * frameWidth(), height() - 2 * frameWidth());
}

void TNicePreview::ViewFitToWidth()
{
    FIsWholePage = false;
    // Set before SetMagnification, because the layout run from there works the factor out again
    // from FLastZoom. The other View methods keep the same order.
    FLastZoom = zmFitToWidth;
    SetMagnification(ZoomFactor(zmFitToWidth, ClientSize(), style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                style()->pixelMetric(QStyle::PM_ScrollBarExtent), QSize(FPageWidth, FPageHeight)));
}

void TNicePreview::ViewActualSize()
{
    FIsWholePage = false;
    FLastZoom = zmActualSize;
    SetMagnification(1);
}

void TNicePreview::ViewWholePage()
{
    // Makes Layout use a single column however wide the window is.
    FIsWholePage = true;
    FLastZoom = zmWholePage;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SetMagnification(ZoomFactor(zmWholePage, ClientSize(), bar, bar, QSize(FPageWidth, FPageHeight)));
}

void TNicePreview::ViewTwoPage()
{
    FIsWholePage = false;
    FLastZoom = zmTwoPages;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SetMagnification(ZoomFactor(zmTwoPages, ClientSize(), bar, bar, QSize(FPageWidth, FPageHeight)));
}

void TNicePreview::ViewFourPage()
{
    FIsWholePage = false;
    FLastZoom = zmFourPages;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    SetMagnification(ZoomFactor(zmFourPages, ClientSize(), bar, bar, QSize(FPageWidth, FPageHeight)));
}

void TNicePreview::LoadZoom(TZoomMode Mode)
{
    switch (Mode) {
    case zmFitToWidth:
        ViewFitToWidth();
        break;
    case zmActualSize:
        ViewActualSize();
        break;
    case zmWholePage:
        ViewWholePage();
        break;
    case zmTwoPages:
        ViewTwoPage();
        break;
    case zmFourPages:
        ViewFourPage();
        break;
    case zmCustom:
        break;
    }
}

void TNicePreview::SetMagnification(double Value)
{
    // A step of 0.1 in single precision may land a hair beside the limits.
    constexpr double eps = 1e-6;
    // Values outside the limits are refused, not clamped. The comparison is made in float, as
    // FMagnification is stored; a double such as 0.1 would not compare equal to its float form.
    if (Value < MinZoom - eps || Value > MaxZoom + eps || float(Value) == FMagnification)
        return;
    FMagnification = float(Value);
    // Without an anchored point, the middle of the current page's top edge is used.
    if (FPageAnchor.Page == -1)
        FPageAnchor = {std::max(FPageIndex, 0), FPageWidth / 2, 0};
    UpdateLayout();
    DrawPages();
}

void TNicePreview::UpdateLayout()
{
    if (FUpdateCount > 0)
        return;
    const int remembered = FPageIndex;
    if (FPages.empty()) {
        FPageIndex = -1;
        ResetScroll();
        FGrid = TPreviewGrid();
        ApplyBars();
    } else {
        // Starting from 0 lets SetPageIndex see a change and scroll to the remembered page. For a
        // page above 0 its top thus replaces the vertical offset worked out from the anchor.
        FPageIndex = 0;
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const QSize page(FPageWidth, FPageHeight);
        // A preset zoom is worked out anew at each layout, so it follows the window size; zmCustom
        // keeps the magnification as set.
        if (FLastZoom != zmCustom)
            FMagnification = float(ZoomFactor(FLastZoom, ClientSize(), bar, bar, page));
        const TPreviewGrid grid =
            Layout(ClientSize(), bar, bar, page, FMagnification, PageCount(), FIsWholePage);
        if (grid.W < 0 || grid.H < 0)
            return;
        FGrid = grid;
        const QSize client(ClientSize().width() - (grid.VBar ? bar : 0),
                           ClientSize().height() - (grid.HBar ? bar : 0));
        const QPoint offsets = OffsetsForAnchor(FPageAnchor, client, FGrid, FMagnification);
        FHorzOffset = FGrid.HBar ? offsets.x() : 0;
        FVertOffset = FGrid.VBar ? offsets.y() : 0;
        ApplyBars();
        if (remembered >= 0)
            SetPageIndex(remembered);
    }
    Changed();
}

void TNicePreview::ApplyBars()
{
    // While FSettingBars is above 0, scrollContentsBy ignores the bars, which would otherwise copy
    // half-set values back into the offsets and redraw.
    ++FSettingBars;
    setHorizontalScrollBarPolicy(FGrid.HBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(FGrid.VBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    horizontalScrollBar()->setRange(0, FGrid.MaxHScroll);
    horizontalScrollBar()->setSingleStep(FSmallChange);
    horizontalScrollBar()->setPageStep(FLargeChange);
    verticalScrollBar()->setSingleStep(FSmallChange);
    verticalScrollBar()->setPageStep(FLargeChange);
    // A page's top may lie past the last scroll position: the range grows to show it.
    verticalScrollBar()->setRange(0, std::max(FGrid.MaxVScroll, FVertOffset));
    horizontalScrollBar()->setValue(FHorzOffset);
    verticalScrollBar()->setValue(FVertOffset);
    --FSettingBars;
}

void TNicePreview::ResetScroll()
{
    FHorzOffset = 0;
    FVertOffset = 0;
    ++FSettingBars;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    --FSettingBars;
}

void TNicePreview::Changed()
{
    if (OnChange)
        OnChange();
}

void TNicePreview::SetPageIndex(int Value)
{
    if (Value == FPageIndex || Value < 0 || Value >= PageCount())
        return;
    FPageIndex = Value;
    FVertOffset = PageRect(Value, FGrid).top();
    ++FSettingBars;
    verticalScrollBar()->setRange(0, std::max(FGrid.MaxVScroll, FVertOffset));
    verticalScrollBar()->setValue(FVertOffset);
    --FSettingBars;
    DrawPages();
    Changed();
}

void TNicePreview::SetPreviewMode(TPreviewMode Value)
{
    if (Value == FPreviewMode)
        return;
    FPreviewMode = Value;
    if (Value == pmNormal)
        viewport()->unsetCursor();
    else
        viewport()->setCursor(previewCursor(Value));
    // Clicks now set the zoom, so a preset must no longer override it in UpdateLayout.
    if (Value == pmZoomIn || Value == pmZoomOut)
        FLastZoom = zmCustom;
    Changed();
}

void TNicePreview::Scroll(int Change)
{
    const int v = std::clamp(FVertOffset + Change, 0, FGrid.MaxVScroll);
    if (v == FVertOffset)
        return;
    FVertOffset = v;
    ++FSettingBars;
    verticalScrollBar()->setValue(v);
    --FSettingBars;
    DrawPages();
}

void TNicePreview::SetOffsets(int Horz, int Vert)
{
    const int h = std::clamp(Horz, 0, FGrid.MaxHScroll);
    // SetPageIndex may have stretched the bar beyond MaxVScroll; a limit of MaxVScroll alone would
    // make the view jump back when a drag begins.
    const int v = std::clamp(Vert, 0, std::max(FGrid.MaxVScroll, verticalScrollBar()->maximum()));
    if (h == FHorzOffset && v == FVertOffset)
        return;
    FHorzOffset = h;
    FVertOffset = v;
    ++FSettingBars;
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
    --FSettingBars;
    DrawPages();
}

void TNicePreview::SetAnchorFromPoint(int X, int Y)
{
    FPageAnchor = AnchorFromPoint(QPoint(X, Y), FHorzOffset, FVertOffset, FGrid, QSize(FPageWidth, FPageHeight),
                                  FMagnification, PageCount());
}

void TNicePreview::DrawPages()
{
    if (FUpdateCount > 0)
        return;
    const QSize client = viewport()->size();
    if (FBuffer.size() != client)
        FBuffer = QImage(client.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    FBuffer.fill(palette().color(QPalette::Mid));
    QPainter p(&FBuffer);
    const QRect clientRect(QPoint(0, 0), client);
    bool first = true;
    for (int i = 0; i < PageCount(); ++i) {
        const QRect r = PageRect(i, FGrid).translated(FGrid.DeltaX - FHorzOffset, -FVertOffset);
        if (!r.intersects(clientRect))
            continue;
        // The first page in view becomes the current one, so scrolling changes FPageIndex too.
        if (first) {
            FPageIndex = i;
            first = false;
        }
        p.fillRect(r, Qt::white);
        p.fillRect(QRect(r.right() + 1, r.top() + 4, 4, r.height()), ShadowColor);
        p.fillRect(QRect(r.left() + 4, r.bottom() + 1, r.width(), 4), ShadowColor);
        const TPage &page = PageItem(i);
        if (i >= PageCount())
            break;
        if (page.Picture)
            DrawPagePicture(p, r, *page.Picture);
        else
            DrawPageImage(p, r, page.Stream);
        p.setPen(QColor(80, 80, 80));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    p.end();
    viewport()->update();
}

void TNicePreview::DrawPageImage(QPainter &P, const QRect &R, const QByteArray &Stream)
{
    if (Stream.isEmpty())
        return;
    // A stream that cannot be decoded leaves the sheet white.
    const QImage image = QImage::fromData(Stream);
    if (image.isNull())
        return;
    QRect fit;
    FitRectInBox(false, true, fit, image.height(), image.width(), R.height(), R.width());
    P.save();
    P.setRenderHint(QPainter::SmoothPixmapTransform);
    P.setRenderHint(QPainter::Antialiasing);
    P.drawImage(QRect(R.left() + fit.left(), R.top() + fit.top(), RectWidth(fit), RectHeight(fit)), image);
    P.restore();
}

void TNicePreview::DrawPagePicture(QPainter &P, const QRect &R, QPicture &Picture)
{
    if (FPageWidth <= 0 || FPageHeight <= 0)
        return;
    P.save();
    // Set before the shift and scaling, while R is still in buffer coordinates; it keeps a picture
    // from spilling over neighbouring sheets.
    P.setClipRect(R);
    P.translate(R.topLeft());
    // Taken from the rounded rectangle instead of FMagnification, so the page fills its sheet
    // exactly: 408 pixels for a page 816 wide give 0.5.
    P.scale(double(R.width()) / FPageWidth, double(R.height()) / FPageHeight);
    P.drawPicture(0, 0, Picture);
    P.restore();
}

void TNicePreview::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    // During an update DrawPages returns at once, and the last image is shown as it is.
    if (FBuffer.size() != viewport()->size())
        DrawPages();
    p.drawImage(0, 0, FBuffer);
}

void TNicePreview::resizeEvent(QResizeEvent *Event)
{
    QAbstractScrollArea::resizeEvent(Event);
    UpdateLayout();
    DrawPages();
}

void TNicePreview::scrollContentsBy(int, int)
{
    if (FSettingBars > 0)
        return;
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const bool vertical = v != FVertOffset;
    if (h == FHorzOffset && !vertical)
        return;
    FHorzOffset = h;
    FVertOffset = v;
    DrawPages();
    if (vertical)
        Changed();
}

void TNicePreview::wheelEvent(QWheelEvent *Event)
{
    Event->accept();
    const int before = FVertOffset;
    // A positive delta means the wheel was turned away from the user, so it is negated: 120 takes
    // an offset of 300 to 180. Scroll does not call Changed, hence the comparison.
    Scroll(-Event->angleDelta().y());
    if (FVertOffset != before)
        Changed();
}

void TNicePreview::mousePressEvent(QMouseEvent *Event)
{
    setFocus();
    if (Event->button() != Qt::LeftButton)
        return;
    const QPoint pos = Event->position().toPoint();
    // The anchor must be taken before SetPageIndex, which may scroll and bring another page under
    // the same point. A click beside the pages goes no further.
    SetAnchorFromPoint(pos.x(), pos.y());
    if (FPageAnchor.Page < 0)
        return;
    SetPageIndex(FPageAnchor.Page);
    switch (FPreviewMode) {
    case pmDrag:
        IsDragging = true;
        LastX = pos.x();
        LastY = pos.y();
        LastOffX = FHorzOffset;
        LastOffY = FVertOffset;
        break;
    case pmZoomIn:
        FIsWholePage = false;
        SetMagnification(std::min(double(FMagnification) + 0.1, MaxZoom));
        break;
    case pmZoomOut:
        FIsWholePage = false;
        SetMagnification(std::max(double(FMagnification) - 0.1, MinZoom));
        break;
    case pmNormal:
        break;
    }
}

void TNicePreview::mouseMoveEvent(QMouseEvent *Event)
{
    if (!IsDragging)
        return;
    const QPoint pos = Event->position().toPoint();
    // Measured from the press, not from the last move, so amounts cut off at an edge do not add
    // up. Pressed at y 300 with offset 100, a move to 250 gives 150.
    SetOffsets(LastOffX + LastX - pos.x(), LastOffY + LastY - pos.y());
}

void TNicePreview::mouseReleaseEvent(QMouseEvent *)
{
    IsDragging = false;
}
