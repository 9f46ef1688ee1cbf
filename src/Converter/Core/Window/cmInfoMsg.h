// Borderless pop-up message windows: a white rounded panel with a soft shadow, rendered off-screen
// into a 32-bit image with alpha and shown per-pixel transparent when a compositor runs (otherwise
// as an opaque borderless window showing the image). Descendants draw their content into the same
// image, add glass buttons and write rich text whose runs carry size, style and colour.
#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFlags>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <functional>
#include <vector>

class QLabel;
class QPaintDevice;
class QTextBrowser;

enum TInfoFeatureType {
    iftCloseWindow = 0x1,   // a close button in the top right corner
    iftWithoutCellar = 0x2, // no lower separator
    iftWithoutLogo = 0x4,   // no logo
};
Q_DECLARE_FLAGS(TInfoFeatures, TInfoFeatureType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TInfoFeatures)

// Text styles of PaintText.
enum TInfoFontStyle { ifsRegular = 0, ifsBold = 0x1, ifsItalic = 0x2, ifsUnderline = 0x4 };

// Whether the desktop composes windows, so that per-pixel transparency shows.
bool DesktopCompositorActive();

// A colour of the rich-text runs: "#rgb", "#rrggbb", rgb(r, g, b) with numbers or percentages, a
// web colour name ("Aqua", "Aliceblue") or a system colour name ("ButtonFace", from the palette);
// anything else is black. Letter case is ignored.
QColor ParseInfoColor(const QString &Text);

// One run of DrawMulticolor's text.
struct TMulticolorRun
{
    QString Text;
    int Size = 0; // points; 0: the font's default
    int Style = ifsRegular;
    QColor Color = Qt::black;
};
// The runs of a text: "[attributes]text[attributes]text"; text before the first "[" is dropped,
// a text without "[" is one run with default attributes. Attributes are separated by commas: a whole
// number is the size, "bold" and "italic" the style (the later wins), anything else a colour.
QList<TMulticolorRun> ParseMulticolor(const QString &Text);

// One piece of laid-out rich text: drawn with its baseline at Pen.
struct TMulticolorFragment
{
    QString Text;
    QPointF Pen;
    QFont Font;
    QColor Color;
};
// Lays the runs out in the box (Left, Top, Right, Bottom) on Device, wrapping at word boundaries;
// lines are LineHeight apart (the font's height at the largest run size) and stop at Bottom.
std::vector<TMulticolorFragment> LayoutMulticolor(QPaintDevice *Device, const QRect &Box, const QString &Text,
                                                  int *LineHeight = nullptr);

// A box blur of the given radius over all four channels; outside the image counts as transparent.
void BoxBlur(QImage &Image, int Radius);

// A glass-style button painted by the program: a rounded body in its colour with a lighter top,
// white text, darker while the mouse is over it.
class TGlassButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit TGlassButton(QWidget *Parent = nullptr);

    QColor Color;
    QColor ForeColor;  // the top of the body
    QColor HoverColor; // the body while the mouse is over it
    int CornerRadius = 0;
    QPixmap Picture;
    bool Hover() const { return FHover; }

protected:
    void paintEvent(QPaintEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;

private:
    bool FHover = false;
};

class TCustomInfoMessageDialog : public QDialog
{
    Q_OBJECT
public:
    // Features take effect in FormCreate, which the most derived class calls at the end of its
    // constructor, once its own controls exist.
    explicit TCustomInfoMessageDialog(TInfoFeatures Features = TInfoFeatures(), QWidget *Parent = nullptr);

    // Draws the whole window into an image and shows it.
    virtual void Render();
    // The rendered window.
    QImage Rendered() const { return FRendered; }
    bool Layered() const { return FLayered; }
    TInfoFeatures Features() const { return FFeatures; }

    // MulDiv(Number, 96, screen pixels per inch): point sizes keep their pixel size on any screen.
    static int ScaleToScreen(int Number);
    static int ScaleToScreen(int Number, int PixelsPerInch);

    QPixmap Logo;     // drawn centred at the cellar height unless iftWithoutLogo
    QPixmap CloseImg; // picture of the close button, 16 x 16
    QLabel *imgLogo = nullptr;

protected:
    void FormCreate();
    // Paints frame, caption, separators and logo, then PaintExtra.
    virtual void PaintContent(QImage &Bitmap, const QRect &Rect);
    virtual void PaintExtra(QImage &Bitmap, const QRect &Inner);
    virtual QString GetCaption() const;
    virtual int GetCellarHeight() const { return 60; }

    // The shadow in two layers, blurred, and the white panel; returns the inner rectangle.
    QRect PaintFrame(QImage &Bitmap, QRgb Shadow1Fill, QRgb Shadow1Line, QRgb Shadow2Fill, QRgb Shadow2Line);
    // Text in "Calibri" at ScaleToScreen(Size) points; Alignment 0 left (at Inner.left + DX),
    // 1 right, otherwise centred; its top at Inner.top + DY.
    void PaintText(QImage &Bitmap, const QRect &Inner, int Style, int Alignment, const QString &Text, int DY,
                   int DX, QRgb Color, int Size);
    // A dashed line across the inner rectangle, 16 px in from both sides.
    void PaintSeparator(QImage &Bitmap, const QRect &Inner, int Y);
    // Rich text (see ParseMulticolor) from (Inner.left + DX, Inner.top + DY).
    void DrawMulticolor(QImage &Bitmap, const QRect &Inner, const QString &Text, int DY, int DX);
    // A glass button at (Left, Top, Width, Height); FontSize 0 means 12 below 25 px height, else 14;
    // Radius -1 means (Height - 4) / 2.
    TGlassButton *AddGlassButton(const QRect &Place, const QColor &Color, const QPixmap &Picture,
                                 int FontSize, const QString &Caption, const std::function<void()> &OnClick,
                                 int Radius = -1);
    // An image of the window's size for painting: transparent, at the screen's pixels per inch.
    QImage NewBitmap() const;

    void keyPressEvent(QKeyEvent *Event) override;
    void reject() override;
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseMoveEvent(QMouseEvent *Event) override;

    TInfoFeatures FFeatures;

private:
    bool FLayered = false;
    QImage FRendered;
    QPoint FDragOffset;
    bool FDragging = false;
};

// A dialog whose content is HTML.
class TCustomInfoHtmlDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TCustomInfoHtmlDialog(QWidget *Parent = nullptr);
    virtual QString GetHTML() const = 0;

    QTextBrowser *HtmlViewer = nullptr;
};

// Loads the dialog's HTML into its viewer and shows it modally; returns the modal result.
int ShowInfoHtmlDialog(TCustomInfoHtmlDialog *Dialog);
