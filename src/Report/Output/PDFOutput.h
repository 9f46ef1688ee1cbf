// The PDF report writer (type 103): pages laid out in bands at 96 units per inch (a title band on
// the first page, the column header and the footer on every page, a row per record), drawn with
// QPainter on QPdfWriter, then given its document information and the title's link.
#pragma once
#include "Report/Output/ReportOutput.h"

#include <QColor>
#include <QDate>
#include <QFont>
#include <QString>
#include <functional>
#include <vector>

class TMemData;

// One style of a style set.
struct TReportTextStyle
{
    enum TFrameLine { flLeft = 1, flTop = 2, flRight = 4, flBottom = 8 };

    QString Name;
    QString FontName = QStringLiteral("Arial");
    int FontSize = 13; // pixels
    bool Bold = false;
    QColor FontColor = Qt::black;
    QColor Fill; // invalid: none
    int Frame = 0;
    QColor FrameColor = Qt::black;
    QColor LeftColor; // invalid: the frame colour
    double FrameWidth = 1;

    QFont Font() const;
};

// The seven styles of a report: "title_bkgnd_top", "title_bkgnd_bottom", "title_text",
// "title_root", "header_text", "data_text", "footer_text". Read from a small text form: a
// "[name]" line opens a style, "key=value" lines set it, ";" lines are comments.
class TReportStyleSet
{
public:
    // The template's styles.
    TReportStyleSet();
    // EInOutError naming the line that is neither.
    void Load(const QByteArray &Text, const QString &SourceName);
    // The style of that name; the template's when the set lacks it.
    const TReportTextStyle &Style(const QString &Name) const;
    TReportTextStyle &Style(const QString &Name);

private:
    std::vector<TReportTextStyle> FStyles;
};

// The bytes of the style file: the file when it exists (EInOutError when it cannot be read),
// else the built-in set named after it (the name without folder and dots, in upper case).
QByteArray OpenStyleStream(const QString &FileName);

// The widths the columns get and the page they fit on.
struct TReportColumnFit
{
    std::vector<int> Widths; // pixels, layout order
    bool Landscape = false;  // switched to landscape to fit
    double Scale = 1;        // fonts and widths scaled by
};

class TPDFOutput : public TReportOutput
{
public:
    void Process(QIODevice &Stream, TReportProperties *Report, TReportStyle *Style, TMemData *Qr,
                 const TReportSourceData &Original) override;
    // The pages Process wrote.
    int PageCount() const { return FPageCount; }
    // The date "[date]" prints.
    std::function<QDate()> Today;

    // Autosize and fit to page: each column as wide as its caption and longest text (+ 16, at
    // most 256 for a text of 240 pixels or more), then, when the table is wider than
    // PrintableWidth, a portrait page turns landscape (with autosize) and widths and fonts shrink
    // by the printable width ÷ table width (never below 1 pixel and a readable font).
    static TReportColumnFit FitColumns(TReportProperties *Report, TMemData *Qr, const QFont &CaptionFont,
                                       const QFont &DataFont, double PrintableWidth, bool Portrait,
                                       double LandscapeWidth);
    // The header and footer macros in the report engine's names, in this order and ignoring
    // case: [folder], [report_name], [page], [pages], [date].
    static QString ReplaceHeaderMacros(const QString &Text);
    // The top-right text as HTML: <u>, <b>, <i> and <a> (without attributes) kept, everything
    // else escaped.
    static QString SafeTitleHtml(const QString &Text);

private:
    int FPageCount = 0;
};

// Registers the writer for type 103.
void registerPDFOutput();
