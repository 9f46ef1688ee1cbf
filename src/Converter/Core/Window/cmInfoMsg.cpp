/*
 * Draws message windows as one prepared picture with real buttons on top. FormCreate finds out
 * whether the desktop composites, sets the window up accordingly and calls Render, which lets
 * PaintContent fill a fresh image; paintEvent then copies that image, or a label shows it where
 * there is no compositor. Rich text goes from ParseMulticolor through LayoutMulticolor to
 * DrawMulticolor, measured and drawn for the same bitmap. Derived dialogs set their size and data
 * first and call FormCreate last.
 */
#include "Converter/Core/Window/cmInfoMsg.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Window/DialogUtil.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

constexpr int DesignDpi = 96;

// Without a GUI application or a screen the design value of 96 is returned, which makes
// ScaleToScreen leave numbers unchanged.
int screenPpi()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInch());
    return DesignDpi;
}

// Windows' MulDiv: the product divided, rounded to the nearest, halves away from zero.
int mulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    // The product is formed in 64 bits because two ints can exceed 32. Adding half the divisor
    // does the rounding: 12 * 96 / 144 gives (1152 + 72) / 144 = 8, and 1 * 96 / 192, exactly a
    // half, gives (96 + 96) / 192 = 1. The sign is set aside and put back, so negative values
    // round the same way.
    const qint64 product = qint64(Number) * Numerator;
    const qint64 half = std::abs(qint64(Denominator)) / 2;
    const bool negative = (product < 0) != (Denominator < 0);
    const qint64 magnitude = (std::abs(product) + half) / std::abs(qint64(Denominator));
    return int(negative ? -magnitude : magnitude);
}

QColor withLightness(const QColor &Color, double Factor)
{
    // The way through TColor does not keep the alpha, so it is copied back from the original
    // colour.
    QColor c = TColorToQColor(ChangeColorLightness(QColorToTColor(Color), Factor));
    c.setAlpha(Color.alpha());
    return c;
}

// System colour names and the palette roles that stand for them here.
struct TSystemColor
{
    const char *Name;
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};
// ParseInfoColor compares these names with lower-cased text, so an entry with a capital letter
// would not be found.
constexpr TSystemColor SystemColors[] = {
    {"activeborder", QPalette::Active, QPalette::Window},
    {"activecaption", QPalette::Active, QPalette::Highlight},
    {"appworkspace", QPalette::Active, QPalette::Dark},
    {"background", QPalette::Active, QPalette::Window},
    {"buttonface", QPalette::Active, QPalette::Button},
    {"buttonhighlight", QPalette::Active, QPalette::Light},
    {"buttonshadow", QPalette::Active, QPalette::Mid},
    {"buttontext", QPalette::Active, QPalette::ButtonText},
    {"captiontext", QPalette::Active, QPalette::HighlightedText},
    {"graytext", QPalette::Disabled, QPalette::Text},
    {"highlight", QPalette::Active, QPalette::Highlight},
    {"highlighttext", QPalette::Active, QPalette::HighlightedText},
    {"inactiveborder", QPalette::Inactive, QPalette::Window},
    {"inactivecaption", QPalette::Active, QPalette::Midlight},
    {"inactivecaptiontext", QPalette::Disabled, QPalette::WindowText},
    {"infobackground", QPalette::Active, QPalette::ToolTipBase},
    {"infotext", QPalette::Active, QPalette::ToolTipText},
    {"menu", QPalette::Active, QPalette::Window},
    {"menutext", QPalette::Active, QPalette::WindowText},
    {"scrollbar", QPalette::Active, QPalette::Midlight},
    {"threeddarkshadow", QPalette::Active, QPalette::Shadow},
    {"threedface", QPalette::Active, QPalette::Button},
    {"threedhighlight", QPalette::Active, QPalette::Light},
    {"threedlightshadow", QPalette::Active, QPalette::Midlight},
    {"threedshadow", QPalette::Active, QPalette::Dark},
    {"window", QPalette::Active, QPalette::Base},
    {"windowframe", QPalette::Active, QPalette::Shadow},
    {"windowtext", QPalette::Active, QPalette::Text},
};

// An empty text passes, so the caller has to check the length as well.
bool isHexDigits(QStringView Text)
{
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return false;
    }
    return true;
}

// One rgb() component: 0..255, or a percentage of 255; -1 when it is neither.
int rgbComponent(QString Text)
{
    Text = Text.trimmed();
    bool ok = false;
    // "50%" gives 127.5, rounded to 128. Values out of range are clamped and not refused, so "300"
    // becomes 255 and "-5" becomes 0; -1 is thus free to mean failure.
    if (Text.endsWith(u'%')) {
        const double percent = Text.chopped(1).trimmed().toDouble(&ok);
        return ok ? std::clamp(qRound(percent * 255 / 100), 0, 255) : -1;
    }
    const int value = Text.toInt(&ok);
    return ok ? std::clamp(value, 0, 255) : -1;
}

// Layout and drawing share this font, so measured widths match the painted text. A size of 0 or
// less keeps the font's default size, and the style is compared as one value, so a run is either
// bold or italic.
QFont runFont(const TMulticolorRun &Run)
{
    QFont f(QStringLiteral("Calibri"));
    f.setHintingPreference(QFont::PreferNoHinting);
    if (Run.Size > 0)
        f.setPointSize(Run.Size);
    f.setBold(Run.Style == ifsBold);
    f.setItalic(Run.Style == ifsItalic);
    return f;
}

// How many characters of Text go on a line of Width: all when they fit, else up to the last word
// boundary; a single word longer than the line is broken only at the start of a line.
int fitCount(const QFontMetricsF &Metrics, const QString &Text, qreal Width, bool LineStart)
{
    if (Metrics.horizontalAdvance(Text) <= Width)
        return int(Text.size());
    int lo = 0;
    int hi = int(Text.size());
    // Binary search for the longest prefix that fits. The middle is rounded up because lo = mid
    // must make progress: with lo = 3 and hi = 4, rounding down would try 3 for ever.
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (Metrics.horizontalAdvance(Text.left(mid)) <= Width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A space right after the prefix means that the prefix ends with a whole word.
    if (lo < Text.size() && Text.at(lo) == u' ')
        return lo;
    // For "hello world" with 8 characters fitting, the search back from index 7 finds the space at
    // 5, so "hello" stays on the line. A space at index 0 is not taken, as it would leave an empty
    // piece.
    const qsizetype space = lo > 0 ? Text.lastIndexOf(u' ', lo - 1) : -1;
    if (space > 0)
        return int(space);
    // Returning at least 1 at the start of a line keeps LayoutMulticolor moving in a box narrower
    // than one letter. Elsewhere 0 sends the whole word to the next line.
    return LineStart ? std::max(lo, 1) : 0;
}

// Averages along one axis with a sliding sum, so the cost does not grow with the radius. Pixels
// outside the image add nothing while the divisor stays the full window, so edges fade out. With
// radius 1 the values 0, 0, 90, 0, 0 become 0, 30, 30, 30, 0. The image must have 32-bit
// premultiplied pixels: only then may the colour channels be averaged separately from alpha.
void blurPass(QImage &Image, int Radius, bool Horizontal)
{
    const int w = Image.width();
    const int h = Image.height();
    const int lines = Horizontal ? h : w;
    const int n = Horizontal ? w : h;
    const int window = 2 * Radius + 1;
    std::vector<QRgb> in(static_cast<size_t>(n));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb & {
            return Horizontal ? reinterpret_cast<QRgb *>(Image.scanLine(line))[i]
                              : reinterpret_cast<QRgb *>(Image.scanLine(i))[line];
        };
        // The line is copied first because the sum still has to subtract original values that
        // pixel(i) has already overwritten.
        for (int i = 0; i < n; ++i)
            in[size_t(i)] = pixel(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= n)
                return;
            const QRgb c = in[size_t(i)];
            sum[0] += sign * int(qAlpha(c));
            sum[1] += sign * int(qRed(c));
            sum[2] += sign * int(qGreen(c));
            sum[3] += sign * int(qBlue(c));
        };
        // Half the window, 0 to Radius, is what pixel 0 sees inside the image. After each pixel
        // the window moves on by one: the next value enters and the oldest leaves.
        for (int i = 0; i <= Radius; ++i)
            add(i, 1);
        for (int i = 0; i < n; ++i) {
            pixel(i) = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
            add(i + Radius + 1, 1);
            add(i - Radius, -1);
        }
    }
}

} // namespace

// --- Desktop

bool DesktopCompositorActive()
{
    const QString platform = QGuiApplication::platformName();
    // A Wayland compositor always composes the windows, so there is nothing to ask; on X11 it
    // depends on a separate manager.
    if (platform.startsWith(QLatin1String("wayland")))
        return true;
    if (platform != QLatin1String("xcb"))
        return false;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    int screen = 0;
    // The screen number follows a dot after the last colon: ":0.1" gives 1 and ":0" keeps 0. A dot
    // before the colon belongs to the host name and is ignored.
    const QByteArray display = qgetenv("DISPLAY");
    if (const qsizetype dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':'))
        screen = display.mid(dot + 1).toInt();
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The argument 1 asks for an existing atom only. If no client has ever created the name, the
    // reply holds XCB_ATOM_NONE and no manager can own the selection.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    // xcb replies are allocated with malloc and belong to the caller, so the value is taken out
    // before the reply is freed.
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool active = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return active;
}

// --- Colours and rich text

QColor ParseInfoColor(const QString &Text)
{
    // Tries hex digits, rgb(), system names and then Qt's colour names; whatever matches none of
    // them gives black, so callers always get a valid colour.
    const QString t = Text.trimmed();
    if (t.startsWith(u'#')) {
        const QStringView hex = QStringView(t).mid(1);
        // QColor would also accept longer hex forms, among them one with alpha; only three or six
        // digits are let through here.
        if ((hex.size() == 3 || hex.size() == 6) && isHexDigits(hex))
            return QColor(t);
        return Qt::black;
    }
    if (t.startsWith(QLatin1String("rgb"), Qt::CaseInsensitive)) {
        // "rgba(...)" leaves an "a" in front of the bracket and therefore ends as black.
        const QString inner = t.mid(3).trimmed();
        if (!inner.startsWith(u'(') || !inner.endsWith(u')'))
            return Qt::black;
        const QStringList parts = inner.mid(1, inner.size() - 2).split(u',');
        if (parts.size() != 3)
            return Qt::black;
        int rgb[3];
        for (int i = 0; i < 3; ++i)
            if ((rgb[i] = rgbComponent(parts[i])) < 0)
                return Qt::black;
        return QColor(rgb[0], rgb[1], rgb[2]);
    }
    const QString lower = t.toLower();
    // The palette is read at each call, so the result follows the current theme.
    for (const TSystemColor &c : SystemColors)
        if (lower == QLatin1String(c.Name))
            return QGuiApplication::palette().color(c.Group, c.Role);
    // "transparent" is among Qt's colour names and has to be excluded by hand, or the text would
    // be invisible.
    if (lower != QLatin1String("transparent") && QColor::colorNames().contains(lower))
        return QColor(lower);
    return Qt::black;
}

// Turns "[14,bold,red]Hello [italic]world" into two runs, "Hello " in bold red at size 14 and
// "world" in italics. Every run starts from the defaults, so nothing carries over from the run
// before.
QList<TMulticolorRun> ParseMulticolor(const QString &Text)
{
    QList<TMulticolorRun> runs;
    if (!Text.contains(u'[')) {
        runs.append(TMulticolorRun{Text});
        return runs;
    }
    const QStringList pieces = Text.split(u'[');
    // Each piece from index 1 on begins just after a "[", so its attributes come first; pieces[0]
    // is what stands before the first bracket and yields no run.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        const qsizetype close = piece.indexOf(u']');
        TMulticolorRun run;
        // A bracket that is not closed makes the whole piece attributes and leaves the run without
        // text.
        run.Text = close < 0 ? QString() : piece.mid(close + 1);
        // Commas separate the attributes, so a colour has to be written without one, as a name or
        // hex digits. When two attributes set the same thing, the last one counts.
        for (const QString &raw : piece.left(close < 0 ? piece.size() : close).split(u',')) {
            const QString attribute = raw.trimmed();
            if (attribute.isEmpty())
                continue;
            bool number = false;
            const int size = attribute.toInt(&number);
            if (number)
                run.Size = size;
            else if (attribute.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0)
                run.Style = ifsBold;
            else if (attribute.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0)
                run.Style = ifsItalic;
            else
                run.Color = ParseInfoColor(attribute);
        }
        runs.append(run);
    }
    return runs;
}

// Breaks the runs into fragments that each carry their own baseline point. All lines share the
// height of the largest run, so mixed sizes stand on one baseline. With Box.y 100, height 50 and a
// line height of 20 the baselines are 120 and 140; 160 lies beyond 150 and ends the layout,
// dropping the rest. The check comes only after a break, so the first line is placed even in a box
// that is too low.
std::vector<TMulticolorFragment> LayoutMulticolor(QPaintDevice *Device, const QRect &Box, const QString &Text,
                                                  int *LineHeight)
{
    std::vector<TMulticolorFragment> fragments;
    const QList<TMulticolorRun> runs = ParseMulticolor(Text);
    TMulticolorRun largest;
    for (const TMulticolorRun &run : runs)
        largest.Size = std::max(largest.Size, run.Size);
    const int lineHeight = qRound(QFontMetricsF(runFont(largest), Device).height());
    if (LineHeight)
        *LineHeight = lineHeight;

    const qreal left = Box.x();
    // Computed from the width because QRect::right() is one pixel less.
    const qreal right = Box.x() + Box.width();
    const qreal bottom = Box.y() + Box.height();
    int line = 0;
    QPointF pen(left, Box.y() + lineHeight);
    for (const TMulticolorRun &run : runs) {
        const QFont font = runFont(run);
        const QFontMetricsF metrics(font, Device);
        QString rest = run.Text;
        while (!rest.isEmpty()) {
            const bool lineStart = pen.x() == left;
            // Moves the pen back by the letter's own left bearing, so that its visible edge, not
            // its cell, lies on the margin.
            if (lineStart)
                pen.rx() -= metrics.leftBearing(rest.at(0));
            const int n = fitCount(metrics, rest, right - pen.x(), lineStart);
            const QString piece = rest.left(n);
            int used = n;
            // The space at the break is swallowed, or the next line would begin with it.
            if (used < rest.size() && rest.at(used) == u' ')
                ++used;
            if (!piece.isEmpty())
                fragments.push_back(TMulticolorFragment{piece, pen, font, run.Color});
            rest = rest.mid(used);
            // The run ended on this line; the pen moves past it and the next run continues there.
            if (rest.isEmpty()) {
                pen.rx() += metrics.horizontalAdvance(piece);
                break;
            }
            ++line;
            pen = QPointF(left, Box.y() + qreal(line + 1) * lineHeight);
            if (pen.y() > bottom)
                return fragments;
        }
    }
    return fragments;
}

// A horizontal and a vertical pass together average a square of 2 * Radius + 1 pixels a side, 25
// by 25 for radius 12. The image may be replaced by a converted one, so no painter may be active
// on it.
void BoxBlur(QImage &Image, int Radius)
{
    if (Radius <= 0 || Image.isNull())
        return;
    if (Image.format() != QImage::Format_ARGB32_Premultiplied)
        Image = Image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    blurPass(Image, Radius, true);
    blurPass(Image, Radius, false);
}

// --- TGlassButton

TGlassButton::TGlassButton(QWidget *Parent) : QAbstractButton(Parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TGlassButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath body;
    body.addRoundedRect(r, CornerRadius, CornerRadius);
    const QColor base = FHover ? HoverColor : Color;
    QLinearGradient shine(0, 0, 0, height());
    // The shine runs from ForeColor at the top to the base colour at half height; under the mouse
    // both ends are equal and the button looks flat.
    shine.setColorAt(0, FHover ? base : ForeColor);
    shine.setColorAt(0.5, base);
    shine.setColorAt(1, base);
    p.fillPath(body, shine);
    if (isDown())
        p.fillPath(body, QColor(0, 0, 0, 40));
    p.setPen(QPen(base.darker(115), 1));
    p.drawPath(body);

    QRect content = rect();
    if (!Picture.isNull()) {
        const QSize s = Picture.deviceIndependentSize().toSize();
        // A picture alone is centred; beside a caption it stands 8 pixels from the left and the
        // caption is centred in the space that remains.
        const int x = text().isEmpty() ? (width() - s.width()) / 2 : 8;
        p.drawPixmap(x, (height() - s.height()) / 2, Picture);
        if (!text().isEmpty())
            content.setLeft(x + s.width());
    }
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(Qt::white);
        p.drawText(content, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
}

void TGlassButton::enterEvent(QEnterEvent *Event)
{
    FHover = true;
    update();
    QAbstractButton::enterEvent(Event);
}

void TGlassButton::leaveEvent(QEvent *Event)
{
    FHover = false;
    update();
    QAbstractButton::leaveEvent(Event);
}

// --- TCustomInfoMessageDialog

TCustomInfoMessageDialog::TCustomInfoMessageDialog(TInfoFeatures Features, QWidget *Parent)
    : QDialog(Parent), FFeatures(Features)
{
    InstallFontSubstitutions();
    resize(852, 411);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->hide();

    // The cross for the close button is drawn here, so no image file is needed.
    QPixmap cross(16, 16);
    cross.fill(Qt::transparent);
    QPainter p(&cross);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
    p.end();
    CloseImg = cross;
}

// Must be called by the derived constructor, not from the base one: Render and GetCaption reach
// overrides only once the derived part is being built. FLayered is settled first because Render
// and the window attribute depend on it, and the attribute has to be set before the native window
// exists.
void TCustomInfoMessageDialog::FormCreate()
{
    FLayered = DesktopCompositorActive();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (FLayered)
        setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(GetCaption());
    if (FFeatures.testFlag(iftCloseWindow)) {
        // The button covers 25 to 55 from the top, just above the title separator at 25 + 32 = 57.
        // It closes the window through reject, so the result is mrCancel.
        TGlassButton *close = AddGlassButton(QRect(width() - 70, 25, 30, 30), Qt::white, CloseImg, 0,
                                             QString(), [this] { this->close(); });
        close->setObjectName(QStringLiteral("btnClose"));
    }
    Render();
}

int TCustomInfoMessageDialog::ScaleToScreen(int Number)
{
    return ScaleToScreen(Number, screenPpi());
}

// Keeps text at a constant pixel size, since the layout uses fixed pixels: 14 points become 14 *
// 96 / 192 = 7 at 192 pixels per inch, and both come to about 18.7 pixels.
int TCustomInfoMessageDialog::ScaleToScreen(int Number, int PixelsPerInch)
{
    return mulDiv(Number, DesignDpi, PixelsPerInch);
}

QImage TCustomInfoMessageDialog::NewBitmap() const
{
    // At least one pixel each way, because a zero size would give a null image that cannot be
    // painted on.
    QImage image(std::max(width(), 1), std::max(height(), 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Point sizes on the image mean what they mean on the screen.
    const int dotsPerMeter = qRound(screenPpi() / 0.0254);
    // An inch is 0.0254 m, so 96 dots per inch become 3780 per metre.
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    return image;
}

// The picture is a snapshot: changed data or a new size shows only after another call.
void TCustomInfoMessageDialog::Render()
{
    QImage bitmap = NewBitmap();
    PaintContent(bitmap, QRect(0, 0, bitmap.width(), bitmap.height()));
    FRendered = bitmap;
    if (FLayered) {
        imgLogo->hide();
        update();
        return;
    }
    imgLogo->setGeometry(rect());
    imgLogo->setPixmap(QPixmap::fromImage(bitmap));
    imgLogo->show();
    // The label fills the whole dialog and would cover the buttons if it were not put at the
    // bottom.
    imgLogo->lower();
}

// Paints two shadows, blurs them and lays the sharp white sheet on top. It has to come first on an
// empty bitmap, because the blur affects everything already there. The shadow starts 22 pixels in
// and spreads by 12, so it ends 10 pixels from the edge and is not cut off. The result is the area
// inside the outline: 852 by 411 gives 802 by 361 at (25, 25).
QRect TCustomInfoMessageDialog::PaintFrame(QImage &Bitmap, QRgb Shadow1Fill, QRgb Shadow1Line,
                                           QRgb Shadow2Fill, QRgb Shadow2Line)
{
    const int w = Bitmap.width();
    const int h = Bitmap.height();
    auto rounded = [w, h](QPainter &P, int Inset, QRgb Fill, QRgb Line) {
        P.setPen(QPen(QColor::fromRgba(Line), 1));
        P.setBrush(QColor::fromRgba(Fill));
        P.drawRoundedRect(QRectF(Inset + 0.5, Inset + 0.5, w - 2 * Inset - 1, h - 2 * Inset - 1), 4, 4);
    };
    {
        // This painter has to end before BoxBlur changes the pixels.
        QPainter p(&Bitmap);
        p.setRenderHint(QPainter::Antialiasing);
        rounded(p, 22, Shadow1Fill, Shadow1Line);
        rounded(p, 23, Shadow2Fill, Shadow2Line);
    }
    BoxBlur(Bitmap, 12);
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    rounded(p, 24, 0xFFFFFFFF, 0xDCBFBFBF);
    return QRect(25, 25, w - 50, h - 50);
}

void TCustomInfoMessageDialog::PaintContent(QImage &Bitmap, const QRect &)
{
    const QRect inner = PaintFrame(Bitmap, 0x19DCDCDC, 0x19A9A9A9, 0x18BFBFBF, 0x187F7F7F);
    PaintSeparator(Bitmap, inner, inner.top() + 32);
    if (!FFeatures.testFlag(iftWithoutCellar))
        PaintSeparator(Bitmap, inner, inner.y() + inner.height() - 56);
    PaintText(Bitmap, inner, ifsRegular, 0, GetCaption(), 8, 16, 0xFF47BCEB, 12);
    if (!FFeatures.testFlag(iftWithoutLogo) && !Logo.isNull()) {
        QPainter p(&Bitmap);
        p.drawPixmap((Bitmap.width() - Logo.width()) / 2, GetCellarHeight(), Logo);
    }
    // Called last, so a derived dialog draws over the frame and the logo.
    PaintExtra(Bitmap, inner);
}

void TCustomInfoMessageDialog::PaintExtra(QImage &, const QRect &) {}

QString TCustomInfoMessageDialog::GetCaption() const
{
    return QGuiApplication::applicationDisplayName();
}

// DY is the distance from the top of Inner to the top of the text, hence the added ascent, as
// drawText wants the baseline. DX counts only for alignment 0; 1 means flush right and other
// values centre. With Inner.x 25, width 408 and a text of 200 the centred x is (50 + 408 - 200) /
// 2 = 129.
void TCustomInfoMessageDialog::PaintText(QImage &Bitmap, const QRect &Inner, int Style, int Alignment,
                                         const QString &Text, int DY, int DX, QRgb Color, int Size)
{
    QFont font(QStringLiteral("Calibri"));
    // Scaling can round down to 0, which QFont does not accept as a point size.
    font.setPointSize(std::max(1, ScaleToScreen(Size)));
    font.setBold(Style & ifsBold);
    font.setItalic(Style & ifsItalic);
    font.setUnderline(Style & ifsUnderline);
    const QFontMetricsF metrics(font, &Bitmap);
    const qreal width = metrics.horizontalAdvance(Text);
    qreal x;
    if (Alignment == 0)
        x = Inner.x() + DX;
    else if (Alignment == 1)
        x = Inner.x() + Inner.width() - width;
    else
        x = (2 * Inner.x() + Inner.width() - width) / 2;
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(QColor::fromRgba(Color));
    p.drawText(QPointF(x, Inner.y() + DY + metrics.ascent()), Text);
}

void TCustomInfoMessageDialog::PaintSeparator(QImage &Bitmap, const QRect &Inner, int Y)
{
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Dash lengths are in pen widths.
    QPen pen(QColor::fromRgba(0xBEBFBFBF), 1.1, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // At a width of 1.1 a dash is 4.4 pixels and a gap 2.2, of which the round caps take half.
    pen.setDashPattern({4, 2});
    p.setPen(pen);
    p.drawLine(QPointF(Inner.x() + 16, Y), QPointF(Inner.x() + Inner.width() - 16, Y));
}

void TCustomInfoMessageDialog::DrawMulticolor(QImage &Bitmap, const QRect &Inner, const QString &Text, int DY,
                                              int DX)
{
    // DX and DY come off the size too, so the box still ends at the right and bottom edges of
    // Inner.
    const QRect box(Inner.x() + DX, Inner.y() + DY, Inner.width() - DX, Inner.height() - DY);
    const std::vector<TMulticolorFragment> fragments = LayoutMulticolor(&Bitmap, box, Text);
    QPainter p(&Bitmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const TMulticolorFragment &f : fragments) {
        p.setFont(f.Font);
        p.setPen(f.Color);
        p.drawText(f.Pen, f.Text);
    }
}

// The dialog is the button's parent and deletes it; the returned pointer is for adjusting it. Font
// size 0 chooses by height, 12 for a button 24 high and 14 for one 28 high, and a negative radius
// gives half the height less 4, so 12 for 28.
TGlassButton *TCustomInfoMessageDialog::AddGlassButton(const QRect &Place, const QColor &Color,
                                                       const QPixmap &Picture, int FontSize,
                                                       const QString &Caption,
                                                       const std::function<void()> &OnClick, int Radius)
{
    auto *button = new TGlassButton(this);
    button->setGeometry(Place);
    const int size = ScaleToScreen(FontSize == 0 ? (Place.height() < 25 ? 12 : 14) : FontSize);
    QFont font(QStringLiteral("Calibri Light"));
    font.setPointSize(std::max(1, size));
    // Judged after scaling, so on a dense screen the same button can lose its bold type.
    font.setBold(size > 9);
    button->setFont(font);
    button->setText(Caption);
    button->Picture = Picture;
    button->CornerRadius = Radius < 0 ? (Place.height() - 4) / 2 : Radius;
    button->Color = Color;
    button->ForeColor = withLightness(Color, 1.5);
    button->HoverColor = withLightness(Color, 0.8);
    if (OnClick)
        connect(button, &QAbstractButton::clicked, this, [OnClick] { OnClick(); });
    // A child added to a dialog that is already visible would otherwise stay hidden.
    button->show();
    return button;
}

void TCustomInfoMessageDialog::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Escape) {
        Event->accept();
        // QDialog itself would answer Esc with reject, which here means mrCancel; this keeps Esc
        // apart from closing the window.
        done(mrClose);
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TCustomInfoMessageDialog::reject()
{
    // Closing the window as a whole cancels it.
    done(mrCancel);
}

void TCustomInfoMessageDialog::paintEvent(QPaintEvent *Event)
{
    if (!FLayered) {
        QDialog::paintEvent(Event);
        return;
    }
    QPainter p(this);
    // Replaces the pixels, alpha included, where blending would let the translucent shadow grow
    // darker with every repaint.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, FRendered);
}

void TCustomInfoMessageDialog::mousePressEvent(QMouseEvent *Event)
{
    // The per-pixel transparent window has no frame; it moves by dragging its body.
    FDragging = FLayered && Event->button() == Qt::LeftButton;
    // Remembers where the window was gripped: pressed at (500, 300) with the window at (400, 200),
    // the offset is (100, 100), and moving to (520, 310) puts the window at (420, 210).
    if (FDragging)
        FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
    QDialog::mousePressEvent(Event);
}

void TCustomInfoMessageDialog::mouseMoveEvent(QMouseEvent *Event)
{
    // The button state is checked on each move because no release handler clears FDragging.
    if (FDragging && (Event->buttons() & Qt::LeftButton))
        move(Event->globalPosition().toPoint() - FDragOffset);
    QDialog::mouseMoveEvent(Event);
}

// --- HTML dialogs

TCustomInfoHtmlDialog::TCustomInfoHtmlDialog(QWidget *Parent) : QDialog(Parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    HtmlViewer = new QTextBrowser(this);
    HtmlViewer->setObjectName(QStringLiteral("HtmlViewer"));
    HtmlViewer->setOpenExternalLinks(false);
    layout->addWidget(HtmlViewer);
}

// The HTML is fetched right before showing, when the derived dialog is complete. The dialog is not
// deleted here and stays with the caller.
int ShowInfoHtmlDialog(TCustomInfoHtmlDialog *Dialog)
{
    Dialog->HtmlViewer->setHtml(Dialog->GetHTML());
    return Dialog->exec();
}
