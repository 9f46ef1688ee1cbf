// The one-sheet workbook behind the XLSX, text and HTML reports: cells with their value kinds and
// formats, row heights, column widths, links and pictures, and the text a cell shows. Rows and
// columns count from 1, as in a spreadsheet.
#pragma once
#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringView>
#include <map>
#include <vector>

enum TSheetValueKind { svEmpty, svText, svNumber, svDate };
enum TSheetVAlign { svaBottom, svaTop, svaCenter };

// What a cell looks like; equal formats are one format of the workbook.
struct TSheetFormat
{
    bool Title = false; // Arial 12 bold white on dark blue, medium black borders
    bool Bold = false;
    bool Wrap = false;
    TSheetVAlign VAlign = svaBottom;
    QString NumFormat; // empty: general

    bool operator<(const TSheetFormat &Other) const;
    bool operator==(const TSheetFormat &Other) const;
};

// The formats the report writer gives its cells.
namespace sheetformats {
extern const QString KNumberFormat;   // "## ### ### ##0"
extern const QString KDateTimeFormat; // "m/d/yy h:mm"
extern const QString KDurationFormat; // "h:mm"
TSheetFormat Title();
TSheetFormat Bold();
TSheetFormat Number();
TSheetFormat Top();
TSheetFormat TopNumber();
TSheetFormat Wrap();
} // namespace sheetformats

struct TSheetCell
{
    TSheetValueKind Kind = svEmpty;
    QString Text;
    double Number = 0; // a number, or a date's spreadsheet serial
    TSheetFormat Format;
    QString Link; // target of a link over the cell; empty for none
};

struct TSheetPicture
{
    int Row = 0;
    int Col = 0;
    QByteArray Png;
    QSize ImageSize; // pixels
    QSize CellSize;  // pixels; the picture is centred in it
    QString Name;
};

class TReportSheet
{
public:
    // Kept text is cut to this many UTF-16 units, the most a spreadsheet cell holds.
    static constexpr int KMaxTextLength = 32767;
    static constexpr int KMaxLinks = 65530;

    TSheetCell &Cell(int Row, int Col);
    const TSheetCell *FindCell(int Row, int Col) const;
    void SetText(int Row, int Col, const QString &Text);
    void SetNumber(int Row, int Col, double Value);
    // A date (days since 1899-12-30) as the spreadsheet's serial with a date format.
    void SetDate(int Row, int Col, double Value, const QString &NumFormat);
    void SetFormat(int Row, int Col, const TSheetFormat &Format);
    // False (nothing added) for an empty target or once the sheet holds KMaxLinks links.
    bool SetLink(int Row, int Col, const QString &Target);
    void AddPicture(TSheetPicture Picture) { FPictures.push_back(std::move(Picture)); }
    const std::vector<TSheetPicture> &Pictures() const { return FPictures; }

    int LastRow() const { return int(FRows.size()); }
    int LastCol() const { return FLastCol; }

    // Twentieths of a point; 0 for the default height.
    int RowHeight(int Row) const;
    void SetRowHeight(int Row, int Twips) { FRowHeights[Row] = Twips; }
    // Characters; 0 for the default width.
    double ColWidth(int Col) const;
    void SetColWidth(int Col, double Chars) { FColWidths[Col] = Chars; }
    // Each column's width := the longest text it shows × Factor, between MinChars and MaxChars.
    void AutofitColumns(int FirstCol, int LastCol, double Factor = 1.1, double MinChars = 10,
                        double MaxChars = 200);

    // The text the cell shows: numbers and dates through their formats.
    QString DisplayText(int Row, int Col) const;
    static QString DisplayText(const TSheetCell &Cell);

    // Fixed-width UTF-8 text (byte-order mark, CR LF): the first column as wide as its longest
    // text (at least 3) plus 1, the others in proportion to their widths and never narrower than
    // their longest text plus 1. Numbers and dates are right-aligned.
    QByteArray ToFixedWidthText();
    // A self-contained HTML page; pictures are referred to as ImagesFolder + "/" + name + ".png".
    QByteArray ToHtml(const QString &Title, const QString &ImagesFolder) const;

private:
    std::vector<std::vector<TSheetCell>> FRows;
    std::map<int, int> FRowHeights;
    std::map<int, double> FColWidths;
    std::vector<TSheetPicture> FPictures;
    int FLastCol = 0;
    int FLinks = 0;
};

// Text a spreadsheet cell can hold: control characters but tab and line breaks shown as "\xHH"
// escapes (VisibleControls), what XML cannot hold at all (lone surrogates, U+FFFE, U+FFFF)
// dropped, then cut to MaxLength UTF-16 units without splitting a surrogate pair.
QString SheetSafeText(const QString &Text, int MaxLength = TReportSheet::KMaxTextLength);
// Days since 1899-12-30 as the spreadsheet's serial (which counts a 29 February 1900); a value
// before 31 December 1899 keeps only its time of day.
double DateCellValue(double Value);
// Lines of a cell's text: separated by CR LF, CR or LF.
int LineCount(const QString &Text);
// Columns a text takes in a fixed-width font: wide East Asian characters and emoji take two,
// combining marks, joiners and variation selectors none, and a character joined to the one
// before it (a composed emoji) none either.
qsizetype DisplayWidth(QStringView Text);
