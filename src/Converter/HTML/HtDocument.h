// The HTML renderer behind the rendering tasks: parses HTML (images and style sheets through
// hooks), lays it out at 96 pixels per inch and paginates it into one recorded picture per page
// together with the rectangles of the links drawn on it.
#pragma once
#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// Raised when the renderer cannot take a document.
class EHtRenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A link drawn on a page: its rectangle in page pixels (top-left origin, margins included)
// and its target as written.
struct THtLink
{
    int Page = 0; // from 0
    QRectF R;
    QString Href;
};

// Where a named anchor ("<a name>" or an id) landed.
struct THtAnchor
{
    int Page = 0;
    double Top = 0; // page pixels from the top of the sheet
};

struct THtPage
{
    QPicture Picture; // the whole sheet, drawn at 96 pixels per inch
    QSizeF Size;      // sheet size in pixels
};

// Bytes of an image by its reference as written and the alt text of its element; empty when
// there are none. "data:" references never reach it.
using THtImageEvent = std::function<QByteArray(const QString &Url, const QString &Alt)>;
// Text of a style sheet by its reference; empty when there is none.
using THtUrlEvent = std::function<QString(const QString &Url)>;

class THtDocument
{
public:
    THtDocument();
    ~THtDocument();
    THtDocument(const THtDocument &) = delete;
    THtDocument &operator=(const THtDocument &) = delete;

    THtImageEvent OnGetImage;
    THtUrlEvent OnGetUrl;

    // Style-sheet text applied to the next Parse (the renderer's own rules: what it does not
    // understand, such as @page, is ignored).
    void AddStyleSheet(const QString &Css);
    // EHtRenderError when the text is no document at all.
    void Parse(const QString &Html);
    // Images wider or higher than the given pixels (or than their own max-height style in
    // pixels) are shrunk to fit, keeping their proportions.
    void ClampImages(double MaxWidth, double MaxHeight);
    // Lays the document out at Width pixels.
    void CalcSize(double Width);
    // The widest line, table or image of the last layout, in pixels (rounded up: the width the
    // content really takes).
    int ContentWidth() const;
    // The height of the last layout, in pixels.
    double ContentHeight() const;

    // Paginates onto sheets of SheetSize pixels with the given margins (left, top, right,
    // bottom in pixels); with FitToPage content wider than the printable width is scaled down.
    void GeneratePages(const QSizeF &SheetSize, const double Margins[4], bool FitToPage);
    int PageCount() const { return int(FPages.size()); }
    const THtPage &Page(int Index) const { return FPages[size_t(Index)]; }
    const std::vector<THtLink> &Links() const { return FLinks; }
    // False when no anchor of that name was drawn.
    bool FindAnchor(const QString &Name, THtAnchor &Anchor) const;
    // Drops the pictures (their images included).
    void ClearPages();
    // The characters of the parsed text that no installed font can draw ("U+0E01 x, ...").
    QString MissingGlyphs() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
    std::vector<THtPage> FPages;
    std::vector<THtLink> FLinks;
};

// Family names the renderer does not find are drawn with DejaVu Sans (monospaced ones with
// DejaVu Sans Mono); characters those lack come from fontconfig's fallbacks (the Noto families
// cover the other scripts). Set up once per process.
void InstallFontFallbacks();
