// The layout component of the older HTML converter: a QTextDocument laid out at 96 pixels per
// inch with print margins in inches, a print scale, per-page header and footer documents and a
// page event, printed page by page into a metafile printer. Kept apart from the renderer of the
// HTML rendering task so that a document that fails there is laid out afresh here.
#pragma once
#include <QColor>
#include <QPicture>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPainter;
class QTextDocument;

// One printed page: the picture of the whole sheet at 96 pixels per inch.
struct TMetaPage
{
    QPicture Picture;
    QSizeF Size; // pixels
};

// Prints without any printer: 96 pixels per inch, A4 unless a paper size is given; every page
// is a picture in memory.
class TxMetaFilePrinter
{
public:
    TxMetaFilePrinter();
    ~TxMetaFilePrinter();
    TxMetaFilePrinter(const TxMetaFilePrinter &) = delete;
    TxMetaFilePrinter &operator=(const TxMetaFilePrinter &) = delete;

    bool FNoPrinter = false;
    int PaperWidth = 0; // pixels; 0 or less: A4
    int PaperHeight = 0;

    // Fills in the paper (A4 at 96 pixels per inch when none is set); there are no offsets.
    void GetPrinterCaps();
    static constexpr int PixelsPerInch = 96;
    // Ends the page being drawn and begins a new white one; the painter draws on it.
    QPainter *NewPage();
    // Ends the page being drawn.
    void EndPage();
    void Clear();

    int PageCount() const { return int(FPages.size()); }
    TMetaPage &Page(int Index) { return *FPages[size_t(Index)]; }
    // Bytes of the finished page pictures.
    qint64 TotalBytes() const;

private:
    std::vector<std::unique_ptr<TMetaPage>> FPages;
    std::unique_ptr<QPainter> FPainter;
};

class THtmlViewer
{
public:
    THtmlViewer();
    ~THtmlViewer();
    THtmlViewer(const THtmlViewer &) = delete;
    THtmlViewer &operator=(const THtmlViewer &) = delete;

    // Bytes of an image or style sheet by its reference as written; false when there are none.
    std::function<bool(const QString &Ref, QByteArray &Data)> OnResource;
    // Fills the header (footer) document of a page; leaving it empty prints nothing.
    std::function<void(THtmlViewer &HF, int PageNumber, bool LastPage)> OnPrintHeader, OnPrintFooter;
    // After each printed page; Stop ends the printing.
    std::function<void(bool &Stop)> OnPageEvent;
    // Progress of a stage; printing is stage 1, reported after each page in percent of the pages
    // being printed. The handler may raise to abandon the printing.
    std::function<void(int Stage, int Percent)> OnProgress;

    // Options.
    bool PrintBackground = true;
    QColor DefBackground = Qt::white;
    QString DefFontName;
    int DefFontSize = 12; // points
    // Print margins in inches; the print scale (1 or more) lays the document out that much wider
    // and draws it smaller.
    double PrintMarginLeft = 0, PrintMarginTop = 0, PrintMarginRight = 0, PrintMarginBottom = 0;
    double PrintScale = 1;

    void Clear();
    // Raises std::runtime_error when the text is no document.
    void LoadFromString(const QString &Html, const QString &Base = QString());
    // Bytes by their byte-order mark (UTF-16 or UTF-8), else UTF-8 when valid, else Windows-1252.
    void LoadFromBytes(const QByteArray &Bytes, const QString &Base = QString());
    bool IsEmpty() const;
    QString Base() const { return FBase; }
    // The document's <base href>, empty when none.
    QString BaseHref() const { return FBaseHref; }
    QString DocumentTitle() const;
    QString PlainText() const;

    // Laid out at Width pixels: height and widest content.
    double HeightAt(double Width);
    int ContentWidthAt(double Width);
    // Draws the whole document laid out at Width, its top-left at Origin.
    void DrawAt(QPainter &Painter, const QPointF &Origin, double Width);

    // Prints pages FromPage to ToPage (from 1; ToPage 0 or beyond the end: all) on the printer's
    // paper; answers the number of pages of the layout.
    int Print(TxMetaFilePrinter &Prn, int FromPage, int ToPage);

private:
    void reset();
    std::unique_ptr<QTextDocument> FDoc;
    QString FBase, FBaseHref;
};
