/*
 * Draws a watermark, either a picture or a text with macros, onto a painter, and converts the font
 * and margin settings to and from command text. PaintTo is the way in: it asks Visible, prefers a
 * picture to a text, and picks the text painter by the kind of canvas. A text goes through
 * Caption, is laid out in the bounds less the margins, and is drawn turned counter-clockwise. Both
 * text painters leave the canvas state changed and count on the save and restore around them.
 */
#include "Converter/Core/Formats/WatermarkProp.h"

#include "Common/TemplateEngine.h"
#include "Common/xDateFormat.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <cmath>
#include <numbers>
#include <stdexcept>

TWatermarkProperties::TWatermarkProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FFont(new TFont(this))
{
}

TWatermarkProperties::~TWatermarkProperties() = default;

bool TWatermarkProperties::Visible() const
{
    return FVisible &&
           (!FText.trimmed().isEmpty() || (!FImageFile.isEmpty() && QFileInfo(FImageFile).isFile()));
}

void TWatermarkProperties::setMarginText(TWatermarkMargin Index, const QString &Value)
{
    bool ok = false;
    // Text that is not a whole number, such as "12 mm" or an empty string, leaves the old margin
    // in place; negative numbers are accepted.
    const int v = Value.trimmed().toInt(&ok);
    if (ok)
        SetMarginIdx(Index, v);
}

QString TWatermarkProperties::FontCmd() const
{
    return FFont->CmdText();
}

void TWatermarkProperties::SetFontCmd(const QString &Value)
{
    FFont->SetCmdText(Value);
}

QString TWatermarkProperties::MarginsCmd() const
{
    return QStringLiteral("[%1,%2,%3,%4]")
        .arg(GetMarginIdx(wmLeft))
        .arg(GetMarginIdx(wmTop))
        .arg(GetMarginIdx(wmRight))
        .arg(GetMarginIdx(wmBottom));
}

void TWatermarkProperties::SetMarginsCmd(const QString &Value)
{
    QString s = Value;
    if (s.startsWith(u'['))
        s = s.mid(1, s.size() - 2);
    // Commas and spaces both separate, and empty parts are dropped: "10,,20" sets left to 10 and
    // top to 20 and leaves right and bottom as they were.
    static const QRegularExpression sep(QStringLiteral("[,\\s]+"));
    const QStringList items = s.split(sep, Qt::SkipEmptyParts);
    // Must match the order MarginsCmd writes, or a list read back would have its sides swapped.
    static const TWatermarkMargin order[] = {wmLeft, wmTop, wmRight, wmBottom};
    for (int i = 0; i < 4 && i < items.size(); ++i)
        setMarginText(order[i], items.at(i));
}

bool TWatermarkProperties::IsWatermarked() const
{
    const QString image = FImageFile.trimmed();
    return !FText.trimmed().isEmpty() || (!image.isEmpty() && QFileInfo(image).isFile());
}

QString TWatermarkProperties::Caption(const QString &FileName) const
{
    TTemplate tpl(FText, QStringLiteral("[]:"), toFileName);
    // Values are written into the template through the reference, so tpl.Value() sees them. An
    // unknown macro gets its own source back and stays in the text as typed.
    for (TMacro &m : tpl) {
        if (m.IsName(QStringLiteral("file name")))
            m.Value = ExtractNamePart(FileName);
        else if (m.IsName(QStringLiteral("file caption")))
            m.Value = ExtractFileNameNoExt(FileName, false);
        else if (m.IsName(QStringLiteral("date")) || m.IsName(QStringLiteral("current date")))
            m.Value = m.Get(DateTimeToDelphi(QDateTime::currentDateTime()));
        else
            m.Value = m.Source();
    }
    return tpl.Value();
}

int TWatermarkProperties::opacity() const
{
    // 30 percent gives 255 - 76 = 179, as the division truncates; the clamp covers settings
    // outside 0 to 100.
    return std::clamp(255 - FTransparency * 255 / 100, 0, 255);
}

bool TWatermarkProperties::ShowWizardPage(const QString &, TCustomProperties *Properties)
{
    if (!Properties)
        return false;
    static const char *const types[] = {"PDF", "TIFF", "TIF", "JPG", "JPEG"};
    for (const char *t : types)
        if (Properties->IsConvertTo(QLatin1String(t)))
            return true;
    return false;
}

void TWatermarkProperties::PaintTo(QPainter *Canvas, const QRect &Bounds, const QString &FileName)
{
    if (!Canvas || !Visible())
        return;
    const bool metafile = Canvas->device() && Canvas->device()->devType() == QInternal::Picture;
    // A picture name wins over the text, even when the text alone made Visible true.
    if (!FImageFile.isEmpty()) {
        paintImage(Canvas, Bounds, metafile);
        return;
    }
    const QRect area = Bounds.adjusted(GetMarginIdx(wmLeft), GetMarginIdx(wmTop), -GetMarginIdx(wmRight),
                                       -GetMarginIdx(wmBottom));
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QString text = Caption(FileName);
    Canvas->save();
    if (metafile)
        paintMetafileText(Canvas, area, text);
    else
        paintOutlineText(Canvas, area, text);
    Canvas->restore();
}

void TWatermarkProperties::paintImage(QPainter *Canvas, const QRect &Bounds, bool Metafile)
{
    QImage image(FImageFile);
    if (image.isNull())
        throw std::runtime_error(
            QStringLiteral("Cannot load the watermark picture %1").arg(FImageFile).toStdString());
    // The picture keeps its own pixel size. A margin counts only on the side it is aligned to, and
    // centring ignores margins: in bounds 1000 wide starting at 0, with margins of 10, a picture
    // 200 wide goes to x 790 on the right and 400 in the centre.
    int x = Bounds.left() + GetMarginIdx(wmLeft);
    if (FHorizPos == whpCenter)
        x = Bounds.left() + (Bounds.width() - image.width()) / 2;
    else if (FHorizPos == whpRight)
        x = Bounds.left() + Bounds.width() - GetMarginIdx(wmRight) - image.width();
    int y = Bounds.top() + GetMarginIdx(wmTop);
    if (FVertPos == wvpCenter)
        y = Bounds.top() + (Bounds.height() - image.height()) / 2;
    else if (FVertPos == wvpBottom)
        y = Bounds.top() + Bounds.height() - GetMarginIdx(wmBottom) - image.height();
    Canvas->save();
    if (!Metafile)
        Canvas->setOpacity(opacity() / 255.0);
    Canvas->drawImage(QPoint(x, y), image);
    Canvas->restore();
}

void TWatermarkProperties::paintMetafileText(QPainter *Canvas, const QRect &Area, const QString &Text)
{
    // Points become pixels at the canvas resolution, so 12 points at 96 dpi make 16 pixels; 96
    // stands in when the device reports no resolution.
    const int dpi = Canvas->device()->logicalDpiY() > 0 ? Canvas->device()->logicalDpiY() : 96;
    const QFont font = FFont->ToQFont(RoundHalfEven(FFont->Size() * dpi / 72.0));
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(Text), h = fm.height();
    // The branches below need 0 to 359; -90 becomes 270.
    const int deg = ((FRotate % 360) + 360) % 360;
    const double a = deg * std::numbers::pi / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double W = Area.width(), H = Area.height();

    // A box w by h turned about its top-left corner has its corners at x offsets 0, w*c, h*s and
    // w*c + h*s. Which one is outermost depends on the quadrant, so each branch shifts x by that
    // corner to make the box touch the chosen edge.
    double x = 0;
    switch (FHorizPos) {
    case whpLeft:
        if (deg >= 91 && deg <= 180)
            x -= w * c;
        else if (deg >= 181 && deg <= 270)
            x -= w * c + h * s;
        else if (deg >= 271)
            x -= h * s;
        x = std::min(x, W);
        break;
    case whpCenter:
        x = W / 2 - (w / 2 * c + h / 2 * s);
        break;
    case whpRight:
        x = W;
        if (deg <= 90)
            x -= w * c + h * s;
        else if (deg <= 180)
            x -= h * s;
        else if (deg >= 271)
            x -= w * c;
        x = std::max(x, 0.0);
        break;
    }
    // The same for y, with corners at 0, -w*s, h*c and h*c - w*s. A text 100 by 20 at 90 degrees,
    // aligned to the top, starts at y 100 and runs up to 0.
    double y = 0;
    switch (FVertPos) {
    case wvpTop:
        if (deg <= 90)
            y += w * s;
        else if (deg <= 180)
            y += w * s - h * c;
        else if (deg <= 270)
            y -= h * c;
        y = std::min(y, H);
        break;
    case wvpCenter:
        y = H / 2 + (w / 2 * s - h / 2 * c);
        break;
    case wvpBottom:
        y = H;
        if (deg <= 90)
            y -= h * c;
        else if (deg >= 181 && deg <= 270)
            y += w * s;
        else if (deg >= 271)
            y += w * s - h * c;
        y = std::max(y, 0.0);
        break;
    }
    Canvas->setFont(font);
    Canvas->setPen(TColorToQColor(FFont->Color()));
    Canvas->translate(Area.left() + int(x), Area.top() + int(y));
    Canvas->rotate(-deg); // the text turns counter-clockwise
    // drawText takes the baseline, so the ascent puts the top-left corner of the box, for which x
    // and y were worked out, at the origin.
    Canvas->drawText(QPointF(0, fm.ascent()), Text);
}

void TWatermarkProperties::paintOutlineText(QPainter *Canvas, const QRect &Area, const QString &Text)
{
    // The size follows the shorter side of the area: 48 on 1200 by 1700 gives 96 pixels. Small
    // areas stop at 8.
    const int size =
        std::max(8, RoundHalfEven(double(FFont->Size()) * std::min(Area.width(), Area.height()) / 600.0));
    if (size != FOutlineSize) {
        FOutlineFont = FFont->ToQFont(size);
        FOutlineSize = size;
    }
    QPainterPath path;
    path.addText(0, 0, FOutlineFont, Text);
    QTransform rotate;
    rotate.rotate(-FRotate);
    path = rotate.map(path);
    // Measured after turning, so the alignment below uses the real outline and not the font's line
    // height.
    const QRectF box = path.boundingRect();
    const QPointF areaCentre = QRectF(Area).center();
    double dx = areaCentre.x() - box.center().x();
    double dy = areaCentre.y() - box.center().y();
    // The far edges are taken as left plus width and top plus height because QRect::right() and
    // bottom() are one less.
    if (FHorizPos == whpLeft)
        dx = Area.left() - box.left();
    else if (FHorizPos == whpRight)
        dx = Area.left() + Area.width() - box.right();
    if (FVertPos == wvpTop)
        dy = Area.top() - box.top();
    else if (FVertPos == wvpBottom)
        dy = Area.top() + Area.height() - box.bottom();
    path.translate(dx, dy);
    QColor colour = TColorToQColor(FFont->Color());
    colour.setAlpha(opacity());
    // Intersecting keeps a clip the caller has set, while a text larger than the area is cut at
    // the margins.
    Canvas->setClipRect(Area, Qt::IntersectClip);
    Canvas->setRenderHint(QPainter::Antialiasing, true);
    Canvas->fillPath(path, colour);
}
