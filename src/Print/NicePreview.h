// The page preview control: pages like sheets on a grey desk, white with a shadow, scaled, in as
// many columns as fit, scrolled by bars, wheel or dragging. A page is an image stream (kept
// PNG-compressed), a picture, or an empty slot the owner fills on request when it first shows.
#pragma once
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QPicture;

enum TPreviewMode { pmNormal, pmDrag, pmZoomIn, pmZoomOut };
enum TZoomMode { zmFitToWidth, zmActualSize, zmWholePage, zmTwoPages, zmFourPages, zmCustom };

// A point on a page in unscaled page pixels; Page -1 is none.
struct TPageAnchor
{
    int Page = -1;
    int X = -1;
    int Y = -1;
};

// The page grid for a client area: the geometry the control draws and scrolls by.
struct TPreviewGrid
{
    int W = 0; // scaled page
    int H = 0;
    int PageCol = 1;
    int PageRow = 0;
    int DeltaX = 0; // centres a grid narrower than the client area
    int MaxHScroll = 0;
    int MaxVScroll = 0;
    bool HBar = false;
    bool VBar = false;
};

namespace PreviewGeometry {

constexpr int Gap = 10;
constexpr double MinZoom = 0.1;
constexpr double MaxZoom = 5;

// The magnification of a zoom mode for a client area (without scroll bars) and a page size;
// VBar and HBar are the sizes of a vertical and a horizontal scroll bar.
double ZoomFactor(TZoomMode Mode, const QSize &Client, int VBar, int HBar, const QSize &Page);
// The grid of PageCount pages; WholePage keeps one column. Scroll bars are shown where the grid
// does not fit, and the space they take is left out of the scroll ranges.
TPreviewGrid Layout(const QSize &Client, int VBar, int HBar, const QSize &Page, double Magnification,
                    int PageCount, bool WholePage);
// A page's rectangle in grid coordinates.
QRect PageRect(int Index, const TPreviewGrid &Grid);
// The anchor under a client point; none in the gaps, beyond the last page or before the first.
TPageAnchor AnchorFromPoint(const QPoint &Point, int HorzOffset, int VertOffset, const TPreviewGrid &Grid,
                            const QSize &Page, double Magnification, int PageCount);
// Scroll offsets that keep the anchor in the middle of the client area, limited to the ranges.
QPoint OffsetsForAnchor(const TPageAnchor &Anchor, const QSize &Client, const TPreviewGrid &Grid,
                        double Magnification);
// The page size in screen pixels of a printer page (device pixels at the printer's resolution).
QSize ScreenPageSize(const QSize &PrinterPixels, int PrinterDpiX, int PrinterDpiY, int ScreenDpiX,
                     int ScreenDpiY);

} // namespace PreviewGeometry

class TNicePreview : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TNicePreview(QWidget *AOwner = nullptr);
    ~TNicePreview() override;

    void BeginUpdate();
    void EndUpdate();
    void Clear();
    // Appends a picture page of the page size and answers a painter on it, open until EndPage.
    QPainter *BeginPage();
    void EndPage();
    // The last page's picture, null when it holds none.
    QPicture *CurrentPage() const;
    // Replaces the last page by an image stream; an empty one leaves a slot OnPageRequest fills.
    void SetStream(const QByteArray &Stream);
    void SetPageStream(int Page, const QByteArray &Stream);
    void SetPreviewSize(int APageWidth, int APageHeight);
    // The page size after the current printer's paper (8.5 x 11 inches without a printer).
    void ReadPrinterConfig();

    void ViewFitToWidth();
    void ViewActualSize();
    void ViewWholePage();
    void ViewTwoPage();
    void ViewFourPage();
    void LoadZoom(TZoomMode Mode);
    void Scroll(int Change);
    void PrintAll() {}
    void PrintPage(int) {}
    void SaveToMetafile(const QString &, int) {}

    int PageIndex() const { return FPageIndex; }
    void SetPageIndex(int Value);
    int PageCount() const { return int(FPages.size()); }
    int PageWidth() const { return FPageWidth; }
    int PageHeight() const { return FPageHeight; }
    double Magnification() const { return FMagnification; }
    void SetMagnification(double Value);
    TPreviewMode PreviewMode() const { return FPreviewMode; }
    void SetPreviewMode(TPreviewMode Value);
    TZoomMode LastZoom() const { return FLastZoom; }
    void SetLastZoom(TZoomMode Value) { FLastZoom = Value; }
    bool IsWholePage() const { return FIsWholePage; }
    void SetWholePage(bool Value) { FIsWholePage = Value; }
    const TPreviewGrid &Grid() const { return FGrid; }
    TPageAnchor PageAnchor() const { return FPageAnchor; }
    int HorzOffset() const { return FHorzOffset; }
    int VertOffset() const { return FVertOffset; }
    int SmallChange() const { return FSmallChange; }
    int LargeChange() const { return FLargeChange; }
    // The image the control shows (the back buffer).
    const QImage &Buffer() const { return FBuffer; }
    // Whether a page holds content (a slot not filled yet holds none).
    bool PageLoaded(int Page) const;

    // Sets the anchor from a client point (none when it misses the pages).
    void SetAnchorFromPoint(int X, int Y);
    // Redraws the back buffer and shows it.
    void DrawPages();

    // The owner fills an empty slot (0-based); an empty answer leaves it to be asked again.
    std::function<void(int Page, QByteArray &Stream)> OnPageRequest;
    std::function<void()> OnChange;

    QColor ShadowColor = Qt::black;
    QString Title = QStringLiteral("Printing ...");
    int MarginLeft = 96;
    int MarginTop = 96;
    int MarginRight = 96;
    int MarginBottom = 96;

protected:
    void paintEvent(QPaintEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    void scrollContentsBy(int DX, int DY) override;
    void wheelEvent(QWheelEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    struct TPage;
    void UpdateLayout();
    void ResetScroll();
    void SetOffsets(int Horz, int Vert);
    void ApplyBars();
    void Changed();
    QSize ClientSize() const;
    void EndCanvas();
    void DrawPageImage(QPainter &P, const QRect &R, const QByteArray &Stream);
    void DrawPagePicture(QPainter &P, const QRect &R, QPicture &Picture);
    const TPage &PageItem(int Index);

    std::vector<std::unique_ptr<TPage>> FPages;
    QImage FBuffer;
    TPreviewGrid FGrid;
    int FHorzOffset = 0;
    int FVertOffset = 0;
    int FSmallChange = 5;
    int FLargeChange = 20;
    bool IsDragging = false;
    int LastX = 0, LastY = 0, LastOffX = 0, LastOffY = 0;
    int FPageIndex = -1;
    int FPageWidth = 816;
    int FPageHeight = 1056;
    float FMagnification = 1;
    TPageAnchor FPageAnchor;
    TPreviewMode FPreviewMode = pmNormal;
    bool FIsWholePage = false;
    TZoomMode FLastZoom = zmFitToWidth;
    int FUpdateCount = 0;
    int FSettingBars = 0;
    std::unique_ptr<QPainter> FLastCanvas;
};
