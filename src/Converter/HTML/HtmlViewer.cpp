/*
 * Lays HTML out in a QTextDocument at 96 pixels per inch and records printed pages as pictures in
 * memory. Loading puts a fresh document in place, whose images and style sheets come from data:
 * addresses or the OnResource handler. Measuring and drawing use one endless page, while Print
 * sets a real page height, shifts the same layout up page by page and adds headers and footers
 * from separate viewers. Both ways change the page size of the one shared document, so each call
 * sets it anew.
 */
#include "Converter/HTML/HtmlViewer.h"

#include "Common/xFileUtil.h"
#include "Converter/HTML/HtDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int PixelsPerMeter96 = 3780;

// 3780 dots per metre times 0.0254 gives 96.01 dots per inch. The image serves only to give the
// layout this resolution instead of the screen's.
QImage &layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(PixelsPerMeter96);
        image.setDotsPerMeterY(PixelsPerMeter96);
        return image;
    }();
    return device;
}

class TViewerDocument : public QTextDocument
{
public:
    std::function<bool(const QString &, QByteArray &)> *OnResource = nullptr;

protected:
    QVariant loadResource(int Type, const QUrl &Name) override
    {
        if (Type != QTextDocument::ImageResource && Type != QTextDocument::StyleSheetResource)
            return QVariant();
        const QString ref = Name.toString();
        QByteArray data;
        if (ref.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
            // In data:image/png;base64,iVBO the part before the comma ends in ;base64, so the rest
            // is decoded as base64; without that ending it is percent-decoded. With no comma the
            // data stays empty.
            const qsizetype comma = ref.indexOf(u',');
            if (comma > 0) {
                const QByteArray payload = ref.mid(comma + 1).toLatin1();
                data = ref.left(comma).endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)
                           ? QByteArray::fromBase64(payload)
                           : QByteArray::fromPercentEncoding(payload);
            }
        } else if (OnResource && *OnResource) {
            (*OnResource)(ref, data);
        }
        if (Type == QTextDocument::StyleSheetResource) {
            const QString css = DecodeText(data);
            addResource(Type, Name, css);
            return css;
        }
        QImage image;
        image.loadFromData(data);
        // An unreadable picture becomes one transparent pixel, so nothing shows in its place;
        // stored with addResource, it is not requested again for this document.
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        addResource(Type, Name, image);
        return image;
    }
};

} // namespace

// --- TxMetaFilePrinter

TxMetaFilePrinter::TxMetaFilePrinter() = default;

TxMetaFilePrinter::~TxMetaFilePrinter()
{
    EndPage();
}

void TxMetaFilePrinter::GetPrinterCaps()
{
    // Never a real printer: the screen's 96 pixels per inch and A4 unless told otherwise.
    if (PaperWidth <= 0) {
        // 96 * 8.27 = 793.92 gives 794, and 1123.2 gives 1123. Only the width is tested, so a
        // caller who sets a paper size must set both values.
        PaperWidth = int(std::lround(PixelsPerInch * 8.27));
        PaperHeight = int(std::lround(PixelsPerInch * 11.7));
    }
}

QPainter *TxMetaFilePrinter::NewPage()
{
    // The open painter still draws on the previous page's picture and must end first. Pages are
    // held by pointer, so the picture being painted stays put when the vector grows.
    EndPage();
    GetPrinterCaps();
    auto page = std::make_unique<TMetaPage>();
    page->Size = QSizeF(PaperWidth, PaperHeight);
    FPages.push_back(std::move(page));
    TMetaPage &current = *FPages.back();
    FPainter = std::make_unique<QPainter>(&current.Picture);
    const QRect sheet(0, 0, PaperWidth, PaperHeight);
    FPainter->fillRect(sheet, Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(int(std::lround(10 * PixelsPerInch / 72.0)));
    FPainter->setFont(font);
    FPainter->setBrush(Qt::NoBrush);
    return FPainter.get();
}

void TxMetaFilePrinter::EndPage()
{
    if (!FPainter)
        return;
    FPainter->end();
    FPainter.reset();
    TMetaPage &page = *FPages.back();
    // Set after the painter has ended, this replaces the bounds computed from the drawing with the
    // full sheet.
    page.Picture.setBoundingRect(QRect(0, 0, int(page.Size.width()), int(page.Size.height())));
}

void TxMetaFilePrinter::Clear()
{
    EndPage();
    FPages.clear();
}

qint64 TxMetaFilePrinter::TotalBytes() const
{
    qint64 sum = 0;
    for (const auto &page : FPages)
        sum += page->Picture.size();
    return sum;
}

// --- THtmlViewer

THtmlViewer::THtmlViewer()
{
    InstallFontFallbacks();
    reset();
}

THtmlViewer::~THtmlViewer() = default;

void THtmlViewer::reset()
{
    auto doc = std::make_unique<TViewerDocument>();
    doc->OnResource = &OnResource;
    doc->documentLayout()->setPaintDevice(&layoutDevice());
    doc->setDocumentMargin(0);
    doc->setUndoRedoEnabled(false);
    FDoc = std::move(doc);
    FBaseHref.clear();
}

void THtmlViewer::Clear()
{
    reset();
    FBase.clear();
}

void THtmlViewer::LoadFromString(const QString &Html, const QString &Base)
{
    reset();
    FBase = Base;
    QFont font;
    font.setFamilies({DefFontName.isEmpty() ? QStringLiteral("Arial Unicode MS") : DefFontName});
    font.setPixelSize(int(std::lround(DefFontSize * 96 / 72.0)));
    FDoc->setDefaultFont(font);
    static const QRegularExpression baseTag(
        QStringLiteral("<base\\s[^>]*href\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = baseTag.match(Html);
    // Only one of the three groups can match (double-quoted, single-quoted or bare value); the
    // others add empty text. This comes before setHtml so that a resource handler called during
    // parsing can already read BaseHref.
    if (m.hasMatch())
        FBaseHref = m.captured(1) + m.captured(2) + m.captured(3);
    FDoc->setHtml(Html);
    if (FDoc->isEmpty() && !Html.trimmed().isEmpty() && !Html.contains(u'<'))
        throw std::runtime_error("The document holds no HTML");
}

void THtmlViewer::LoadFromBytes(const QByteArray &Bytes, const QString &Base)
{
    LoadFromString(DecodeText(Bytes), Base);
}

bool THtmlViewer::IsEmpty() const
{
    return FDoc->isEmpty();
}

QString THtmlViewer::DocumentTitle() const
{
    return FDoc->metaInformation(QTextDocument::DocumentTitle);
}

QString THtmlViewer::PlainText() const
{
    return FDoc->toPlainText();
}

double THtmlViewer::HeightAt(double Width)
{
    // A page height of -1 means no page breaks, so the result covers the whole text. Calling this
    // on a viewer from its own page events would undo the paging that Print relies on.
    FDoc->setPageSize(QSizeF(std::max(1.0, Width), -1));
    return FDoc->documentLayout()->documentSize().height();
}

int THtmlViewer::ContentWidthAt(double Width)
{
    FDoc->setPageSize(QSizeF(std::max(1.0, Width), -1));
    const QSizeF size = FDoc->documentLayout()->documentSize();
    return int(std::trunc(std::max(size.width(), FDoc->idealWidth())));
}

void THtmlViewer::DrawAt(QPainter &Painter, const QPointF &Origin, double Width)
{
    const double height = HeightAt(Width);
    Painter.save();
    Painter.translate(Origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(0, 0, Width, height);
    FDoc->documentLayout()->draw(&Painter, context);
    Painter.restore();
}

int THtmlViewer::Print(TxMetaFilePrinter &Prn, int FromPage, int ToPage)
{
    Prn.GetPrinterCaps();
    const double scale = std::max(1.0, PrintScale);
    // Margins and sheet in layout pixels; the sheet is drawn 1/scale smaller.
    const double ppi = TxMetaFilePrinter::PixelsPerInch;
    const double left = PrintMarginLeft * ppi, right = PrintMarginRight * ppi;
    const double top = PrintMarginTop * ppi, bottom = PrintMarginBottom * ppi;
    // A4 of 794 by 1123 with scale 1.25 and margins of 0.5 inch (48) gives a sheet of 992.5 by
    // 1403.75 and a text area of 896.5 by 1307.75. The margins shrink with the text, to 38.4
    // pixels on the page.
    const double sheetW = Prn.PaperWidth * scale, sheetH = Prn.PaperHeight * scale;
    const double width = std::max(1.0, sheetW - left - right);
    const double height = std::max(1.0, sheetH - top - bottom);
    FDoc->setPageSize(QSizeF(width, height));
    const int count = std::max(1, FDoc->pageCount());
    const int first = std::max(1, FromPage);
    const int last = ToPage <= 0 ? count : std::min(ToPage, count);
    for (int page = first; page <= last; ++page) {
        QPainter *p = Prn.NewPage();
        p->scale(1 / scale, 1 / scale);
        if (PrintBackground && DefBackground.isValid() && DefBackground != Qt::white)
            p->fillRect(QRectF(0, 0, sheetW, sheetH), DefBackground);
        p->save();
        // With the numbers above, page 2 moves by 48 - 1307.75 = -1259.75, which puts its top at
        // the margin. The clip, set after the move in document coordinates, keeps neighbouring
        // pages out of the margins.
        p->translate(left, top - (page - 1) * height);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, (page - 1) * height, width, height);
        p->setClipRect(context.clip);
        FDoc->documentLayout()->draw(p, context);
        p->restore();
        // Header and footer documents in the top and bottom margins.
        const auto stamp = [&](const std::function<void(THtmlViewer &, int, bool)> &Event, bool Header) {
            if (!Event)
                return;
            THtmlViewer hf;
            hf.DefFontName = DefFontName;
            Event(hf, page, page == count);
            if (hf.IsEmpty())
                return;
            const double h = hf.HeightAt(width);
            // A header 30 high in a top margin of 96 starts at 66 and ends where the text begins;
            // one taller than the margin starts at 0 and runs into the text.
            const double y = Header ? std::max(0.0, top - h) : sheetH - bottom;
            hf.DrawAt(*p, QPointF(left, y), width);
        };
        stamp(OnPrintHeader, true);
        stamp(OnPrintFooter, false);
        // The page is closed before the handlers run, so they find a finished picture, and one
        // that throws leaves no open painter.
        Prn.EndPage();
        if (OnProgress)
            OnProgress(1, (page - first + 1) * 100 / (last - first + 1));
        bool stop = false;
        if (OnPageEvent)
            OnPageEvent(stop);
        if (stop)
            break;
    }
    return count;
}
