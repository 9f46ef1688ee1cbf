/*
 * Turns HTML into recorded page pictures on top of QTextDocument. Parse builds a fresh document,
 * with style sheets and images supplied by the owner's hooks. ClampImages and CalcSize then adjust
 * its images and layout, and GeneratePages lays it out once more at sheet size, records one
 * picture per page and derives link rectangles and anchors from the same layout. Pages, links and
 * anchors describe one pagination and are dropped together, so links and anchors can be asked for
 * only after GeneratePages. The accumulated style-sheet text outlives each Parse.
 */
#include "Converter/HTML/HtDocument.h"

#include "Converter/HTML/HtLineDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// 96 / 0.0254 m is 3779.5, rounded up.
constexpr int PixelsPerMeter96 = 3780; // 96 dots per inch

// QTextDocument whose resources come only from the owner's hooks: it never opens a file or a
// network address on its own.
// The bytes of a "data:" address.
QByteArray dataUrlBytes(const QString &Url)
{
    const qsizetype comma = Url.indexOf(u',');
    if (comma < 0)
        return QByteArray();
    // Skips the five characters of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so
    // the 16 characters from 5 on give "image/png;base64" and the payload is "AAAA".
    const QStringView meta = QStringView(Url).mid(5, comma - 5);
    const QByteArray payload = Url.mid(comma + 1).toLatin1();
    if (meta.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return QByteArray::fromBase64(payload);
    // Without the base64 mark the payload is percent-encoded text: "%41" becomes the byte "A".
    return QByteArray::fromPercentEncoding(payload);
}

// What the renderer does not keep of an img element: its alt text and a max-height style.
struct TImageElement
{
    QString Alt;
    double MaxHeight = 0; // pixels; 0 when none
};

// Scans the raw text, apart from the real parse, and keeps only images with an alt text or a
// max-height. The result is keyed by reference, so when several elements share one src, the last
// one kept speaks for all of them.
QHash<QString, TImageElement> scanImageElements(const QString &Html)
{
    QHash<QString, TImageElement> result;
    static const QRegularExpression attribute(
        QStringLiteral("\\b(src|alt|style)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression maxHeight(QStringLiteral("max-height\\s*:\\s*([0-9.]+)px"),
                                              QRegularExpression::CaseInsensitiveOption);
    qsizetype from = 0;
    while ((from = Html.indexOf(QLatin1String("<img"), from, Qt::CaseInsensitive)) >= 0) {
        const qsizetype end = Html.indexOf(u'>', from);
        if (end < 0)
            break;
        const QString tag = Html.mid(from, end - from);
        from = end;
        QString src;
        TImageElement element;
        for (auto it = attribute.globalMatch(tag); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString name = m.captured(1).toLower();
            // Only one of the three alternatives (double-quoted, single-quoted, bare) can match
            // and the other captures are empty, so joining them gives the value.
            QString value = m.captured(2) + m.captured(3) + m.captured(4);
            value.replace(QLatin1String("&amp;"), QLatin1String("&"));
            if (name == QLatin1String("src"))
                src = value;
            else if (name == QLatin1String("alt"))
                element.Alt = value;
            else if (const QRegularExpressionMatch h = maxHeight.match(value); h.hasMatch())
                element.MaxHeight = h.captured(1).toDouble();
        }
        // The key goes through QUrl to take the same form as the name that loadResource looks up.
        if (!src.isEmpty() && (!element.Alt.isEmpty() || element.MaxHeight > 0))
            result.insert(QUrl(src).toString(), element);
    }
    return result;
}

class TTextDocument : public QTextDocument
{
public:
    // These point at the owner's hook members, not at copies: a hook replaced after Parse is used
    // from the next load on. The owner cannot be copied, and it must outlive this document.
    THtImageEvent *OnImage = nullptr;
    THtUrlEvent *OnUrl = nullptr;
    QHash<QString, TImageElement> Elements;

protected:
    QVariant loadResource(int Type, const QUrl &Name) override
    {
        const QString url = Name.toString();
        if (Type == QTextDocument::StyleSheetResource) {
            const QString css = (OnUrl && *OnUrl) ? (*OnUrl)(url) : QString();
            // An empty sheet is stored as well, so the hook is not asked again for one it could
            // not give.
            addResource(Type, Name, css);
            return css;
        }
        if (Type == QTextDocument::ImageResource) {
            QImage image;
            if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                image.loadFromData(dataUrlBytes(url));
            else if (OnImage && *OnImage)
                image.loadFromData((*OnImage)(url, Elements.value(url).Alt));
            if (image.isNull()) {
                // A broken image draws nothing (not the renderer's "missing file" icon).
                image = QImage(1, 1, QImage::Format_ARGB32);
                image.fill(Qt::transparent);
            }
            // Kept for the document's life: layout asks again for every pass.
            addResource(Type, Name, image);
            return image;
        }
        // Other resource types get nothing. The base class is deliberately not called, since its
        // version may read local files.
        return QVariant();
    }
};

} // namespace

struct THtDocument::TImpl
{
    TImpl() : Device(1, 1, QImage::Format_RGB32)
    {
        // Fonts are measured at 96 pixels per inch whatever the screen says.
        Device.setDotsPerMeterX(PixelsPerMeter96);
        // The resolution has to be set before Reset hands the device to the layout.
        Device.setDotsPerMeterY(PixelsPerMeter96);
        Reset();
    }
    // Replaces the document and its settings but keeps the style-sheet text. The old document's
    // cached images and sheets go with it.
    void Reset()
    {
        Doc = std::make_unique<TTextDocument>();
        Doc->documentLayout()->setPaintDevice(&Device);
        Doc->setDocumentMargin(0);
        Doc->setUndoRedoEnabled(false);
        QFont font;
        font.setFamilies({QStringLiteral("DejaVu Sans")});
        font.setPixelSize(16);
        Doc->setDefaultFont(font);
    }

    // Declared before the document so that it is destroyed after it: the layout holds a plain
    // pointer to this device.
    QImage Device;
    std::unique_ptr<TTextDocument> Doc;
    QString Css;
    QHash<QString, THtAnchor> Anchors;
};

THtDocument::THtDocument() : d(std::make_unique<TImpl>())
{
    InstallFontFallbacks();
}

THtDocument::~THtDocument() = default;

void THtDocument::AddStyleSheet(const QString &Css)
{
    d->Css += Css;
    d->Css += u'\n';
}

// The order matters: setHtml already applies the default style sheet and may load resources, so
// the hooks, the sheet and the image elements must be in place before it. Blank input is accepted
// as an empty document.
void THtDocument::Parse(const QString &Html)
{
    ClearPages();
    d->Reset();
    d->Doc->OnImage = &OnGetImage;
    d->Doc->OnUrl = &OnGetUrl;
    d->Doc->setDefaultStyleSheet(d->Css);
    d->Doc->Elements = scanImageElements(Html);
    d->Doc->setHtml(Html);
    if (d->Doc->isEmpty() && !Html.trimmed().isEmpty() && !Html.contains(u'<'))
        throw EHtRenderError("The document holds no HTML");
    // The renderer does not read max-height: the images that ask for it are clamped here.
    for (const TImageElement &element : std::as_const(d->Doc->Elements)) {
        if (element.MaxHeight > 0) {
            // One call walks all images, so the first element with a max-height is enough. With
            // unlimited arguments only the images' own limits take effect.
            ClampImages(std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
            break;
        }
    }
}

// Collects the new sizes first and applies them afterwards. An 800 x 600 image with limits 400 x
// 500 gets the scale min(0.5, 0.83) = 0.5 and becomes 400 x 300.
void THtDocument::ClampImages(double MaxWidth, double MaxHeight)
{
    TTextDocument &doc = *d->Doc;
    struct TChange
    {
        int Position, Length;
        QTextImageFormat Format;
    };
    std::vector<TChange> changes;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QImage image =
                doc.resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>();
            // A size set in the format wins over the picture's own pixels.
            const double w = format.width() > 0 ? format.width() : image.width();
            const double h = format.height() > 0 ? format.height() : image.height();
            double maxHeight = MaxHeight;
            // An image's own max-height can only tighten the caller's limit, not loosen it.
            if (const auto it = doc.Elements.constFind(format.name());
                it != doc.Elements.constEnd() && it->MaxHeight > 0)
                maxHeight = std::min(maxHeight, it->MaxHeight);
            // Images that already fit are left alone, so the scale below is under 1 and nothing is
            // enlarged.
            if (w <= 0 || h <= 0 || (w <= MaxWidth && h <= maxHeight))
                continue;
            const double scale = std::min(MaxWidth / w, maxHeight / h);
            // Rounding down keeps within the limit; the floor of 1 keeps very flat images visible.
            // 1000 x 1 shrunk to a width of 100 would otherwise get the height 0.
            format.setWidth(std::max(1.0, std::floor(w * scale)));
            format.setHeight(std::max(1.0, std::floor(h * scale)));
            changes.push_back({fragment.position(), fragment.length(), format});
        }
    }
    // Applied after the walk: changing a format splits and merges the fragments walked over.
    for (const TChange &change : changes) {
        QTextCursor cursor(&doc);
        // The stored positions stay valid through the loop, because a format change adds or
        // removes no characters.
        cursor.setPosition(change.Position);
        cursor.setPosition(change.Position + change.Length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.Format);
    }
}

void THtDocument::CalcSize(double Width)
{
    // A height of -1 turns pagination off, so the content is one continuous page; asking for the
    // size then makes the layout finish at once.
    d->Doc->setPageSize(QSizeF(std::max(1.0, Width), -1));
    d->Doc->documentLayout()->documentSize();
}

int THtDocument::ContentWidth() const
{
    double width = std::max(d->Doc->size().width(), d->Doc->idealWidth());
    // The lines' own extent: glyphs may reach past the advance the layout adds up.
    for (QTextBlock block = d->Doc->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        const double left = d->Doc->documentLayout()->blockBoundingRect(block).left();
        for (int l = 0; l < lines->lineCount(); ++l) {
            const QTextLine line = lines->lineAt(l);
            width = std::max(width, left + line.x() + line.naturalTextWidth());
        }
    }
    // The small deduction absorbs floating-point noise: 500.0000001 stays 500, while 500.2 becomes
    // 501.
    return int(std::ceil(width - 1e-6));
}

QString THtDocument::MissingGlyphs() const
{
    THtGlyphCheck check(d->Doc->defaultFont());
    for (QTextBlock block = d->Doc->begin(); block.isValid(); block = block.next())
        check.Check(block.text());
    return check.MissingText();
}

double THtDocument::ContentHeight() const
{
    return d->Doc->size().height();
}

void THtDocument::ClearPages()
{
    FPages.clear();
    FLinks.clear();
    d->Anchors.clear();
}

// Anchor is left untouched when the name is unknown.
bool THtDocument::FindAnchor(const QString &Name, THtAnchor &Anchor) const
{
    auto it = d->Anchors.constFind(Name);
    if (it == d->Anchors.constEnd())
        return false;
    Anchor = *it;
    return true;
}

// Lays out at the printable width and, if FitToPage finds wider content, lays out again at the
// content's width and shrinks the drawing. With 700 x 1000 printable pixels and content 1000 wide,
// the scale is 0.7 and the layout page 1000 x 1428.57, cut to 1428.
void THtDocument::GeneratePages(const QSizeF &SheetSize, const double Margins[4], bool FitToPage)
{
    ClearPages();
    QTextDocument &doc = *d->Doc;
    const double left = Margins[0], top = Margins[1];
    const double width = std::max(1.0, SheetSize.width() - Margins[0] - Margins[2]);
    const double height = std::max(1.0, SheetSize.height() - Margins[1] - Margins[3]);
    double scale = 1;
    doc.setPageSize(QSizeF(width, height));
    if (FitToPage) {
        const int content = ContentWidth();
        if (content > width) {
            scale = width / content;
            doc.setPageSize(QSizeF(content, height / scale));
        }
    }
    // Whole pixels per page, so that a page ends exactly where the next begins.
    if (doc.pageSize().height() > 1)
        doc.setPageSize(QSizeF(doc.pageSize().width(), std::floor(doc.pageSize().height())));
    const QSizeF page = doc.pageSize();
    // Read only after the last setPageSize, since each one repaginates. An empty document still
    // gives one page.
    const int count = std::max(1, doc.pageCount());
    const QRect sheet(0, 0, int(std::lround(SheetSize.width())), int(std::lround(SheetSize.height())));
    FPages.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        THtPage &out = FPages[size_t(i)];
        out.Size = SheetSize;
        QPainter painter(&out.Picture);
        // A point passes through these steps from the last to the first: page offset, scale,
        // margin. With margins of 50, scale 0.7 and page height 1428, y = 1500 on the second page
        // becomes 72, then 50.4, then 100.4 on the sheet.
        painter.translate(left, top);
        painter.scale(scale, scale);
        painter.translate(0, -i * page.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, i * page.height(), page.width(), page.height());
        // The painter's clip keeps the full page; only the copy that selects lines for the layout
        // is narrowed below.
        painter.setClipRect(context.clip);
        // The layout draws every line that touches the clip: the lines of this page only lie
        // inside it.
        context.clip.adjust(0, 0.25, 0, -0.25);
        doc.documentLayout()->draw(&painter, context);
        painter.end();
        // Otherwise the picture would report just the extent of what was drawn, without the
        // margins.
        out.Picture.setBoundingRect(sheet);
    }

    // Link rectangles and anchors, from the laid-out lines.
    auto toSheet = [&](const QRectF &R, int &Page) {
        // The middle of the rectangle picks the page, so a line whose top falls a rounding error
        // short of a page boundary still counts for the page it is drawn on.
        Page = std::clamp(int(std::floor((R.top() + R.height() / 2) / page.height())), 0, count - 1);
        return QRectF(left + R.left() * scale, top + (R.top() - Page * page.height()) * scale,
                      R.width() * scale, R.height() * scale);
    };
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        const QRectF blockRect = layout->blockBoundingRect(block);
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            const QString href = format.isAnchor() ? format.anchorHref() : QString();
            const QStringList names = format.anchorNames();
            if (href.isEmpty() && names.isEmpty())
                continue;
            // Fragment positions count from the start of the document, line positions from the
            // start of the block.
            const int start = fragment.position() - block.position();
            const int end = start + fragment.length();
            for (int l = 0; l < lines->lineCount(); ++l) {
                const QTextLine line = lines->lineAt(l);
                // The part of the fragment on this line. A link over characters 10 to 40 with a
                // line break at 25 gives 10 to 25 and 25 to 40, so a wrapped link gets one
                // rectangle per line.
                const int a = std::max(start, line.textStart());
                const int b = std::min(end, line.textStart() + line.textLength());
                if (a >= b)
                    continue;
                // In right-to-left text the end lies left of the start, hence the minimum and the
                // absolute width.
                const double x1 = line.cursorToX(a), x2 = line.cursorToX(b);
                const QRectF r(blockRect.left() + std::min(x1, x2), blockRect.top() + line.y(),
                               std::abs(x2 - x1), line.height());
                int pageNo = 0;
                const QRectF onSheet = toSheet(r, pageNo);
                // The first place wins: a repeated name, or an anchor running over several lines,
                // keeps its earliest position.
                for (const QString &name : names)
                    if (!d->Anchors.contains(name))
                        d->Anchors.insert(name, THtAnchor{pageNo, onSheet.top()});
                if (href.isEmpty())
                    continue;
                // Pieces of one link on one line (differently styled runs) make one rectangle.
                if (!FLinks.empty()) {
                    THtLink &last = FLinks.back();
                    // Only the rectangle added last is compared, and it must end within half a
                    // pixel of where this one starts: 100 to 140 and 140 to 180 become 100 to 180.
                    if (last.Href == href && last.Page == pageNo &&
                        std::abs(last.R.top() - onSheet.top()) < 0.5 &&
                        std::abs(last.R.right() - onSheet.left()) < 0.5) {
                        last.R = last.R.united(onSheet);
                        continue;
                    }
                }
                FLinks.push_back(THtLink{pageNo, onSheet, href});
            }
        }
    }
}

void InstallFontFallbacks()
{
    // The static initialiser runs once, even with several threads. QFontDatabase needs the
    // QGuiApplication to exist by then.
    static const bool installed = [] {
        const QStringList mono = {QStringLiteral("Courier New"), QStringLiteral("courier"),
                                  QStringLiteral("Courier"),     QStringLiteral("monospace"),
                                  QStringLiteral("Consolas"),    QStringLiteral("Lucida Console")};
        const QStringList sans = {QStringLiteral("Arial"),
                                  QStringLiteral("Helvetica"),
                                  QStringLiteral("Segoe UI"),
                                  QStringLiteral("Arial Unicode MS"),
                                  QStringLiteral("Lucida Sans Unicode"),
                                  QStringLiteral("Verdana"),
                                  QStringLiteral("Tahoma"),
                                  QStringLiteral("sans-serif"),
                                  QStringLiteral("Times New Roman"),
                                  QStringLiteral("serif")};
        // Only missing families are substituted; an installed one keeps its own glyphs and widths.
        for (const QString &family : mono)
            if (!QFontDatabase::hasFamily(family))
                QFont::insertSubstitution(family, QStringLiteral("DejaVu Sans Mono"));
        for (const QString &family : sans)
            if (!QFontDatabase::hasFamily(family))
                QFont::insertSubstitution(family, QStringLiteral("DejaVu Sans"));
        return true;
    }();
    (void)installed;
}
