/*
 * Holds a report as a grid of text, number and date cells and renders it as fixed-width text or as
 * an HTML page. The setters reach a cell through Cell, which grows the grid on demand; readers use
 * FindCell, which leaves the grid alone and gives null for a cell that was not made. SetText and
 * SetDate convert values on the way in, and DisplayText turns stored values back into what both
 * renderings print. Rows and columns count from 1, the vectors behind them from 0.
 * ToFixedWidthText sets the column widths anew, while ToHtml uses the widths it finds.
 */
#include "Report/Output/ReportSheet.h"

#include "Common/xDateFormat.h"
#include "Report/Output/ReportOutput.h"

#include <QDateTime>
#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

// Orders by the same five fields that operator== compares. A field added to one must be added to
// the other, or an ordered container would treat two different formats as one.
bool TSheetFormat::operator<(const TSheetFormat &Other) const
{
    return std::tie(Title, Bold, Wrap, VAlign, NumFormat) <
           std::tie(Other.Title, Other.Bold, Other.Wrap, Other.VAlign, Other.NumFormat);
}

bool TSheetFormat::operator==(const TSheetFormat &Other) const
{
    return Title == Other.Title && Bold == Other.Bold && Wrap == Other.Wrap && VAlign == Other.VAlign &&
           NumFormat == Other.NumFormat;
}

namespace sheetformats {

// These strings are also compared as keys: DisplayText groups digits only for KNumberFormat, and
// dateText drops the date only for KDurationFormat.
const QString KNumberFormat = QStringLiteral("## ### ### ##0");
const QString KDateTimeFormat = QStringLiteral("m/d/yy h:mm");
const QString KDurationFormat = QStringLiteral("h:mm");

TSheetFormat Title()
{
    TSheetFormat f;
    f.Title = true;
    return f;
}

TSheetFormat Bold()
{
    TSheetFormat f;
    f.Bold = true;
    return f;
}

TSheetFormat Number()
{
    TSheetFormat f;
    f.NumFormat = KNumberFormat;
    f.VAlign = svaTop;
    return f;
}

TSheetFormat Top()
{
    TSheetFormat f;
    f.VAlign = svaTop;
    return f;
}

TSheetFormat TopNumber()
{
    return Number();
}

TSheetFormat Wrap()
{
    TSheetFormat f;
    f.Wrap = true;
    f.VAlign = svaTop;
    return f;
}

} // namespace sheetformats

namespace {

// Surrogates fail here even when properly paired, which sends the text to the loop in
// SheetSafeText, where the pairs are checked.
bool keptAsItIs(QChar C)
{
    const char16_t u = C.unicode();
    if (u < 0x20)
        return u == '\t' || u == '\n' || u == '\r';
    return !(u >= 0x7F && u <= 0x9F) && !C.isSurrogate() && u != 0xFFFE && u != 0xFFFF;
}

} // namespace

// MaxLength counts UTF-16 units after escaping, where one control character has become four.
// Unpaired surrogates, U+FFFE and U+FFFF are dropped, so the result can be empty although Text was
// not.
QString SheetSafeText(const QString &Text, int MaxLength)
{
    // Most texts hold nothing to change: they are shared, not copied.
    if (Text.size() <= MaxLength && std::all_of(Text.begin(), Text.end(), keptAsItIs))
        return Text;
    const QString shown = VisibleControls(Text, true);
    QString r;
    r.reserve(std::min<qsizetype>(shown.size(), MaxLength));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate()) {
                // A pair goes in whole or not at all: with a limit of 5 and 4 units written, it
                // would make 6, so the text ends at 4.
                if (r.size() + 2 > MaxLength)
                    break;
                r += c;
                r += shown.at(++i);
            }
            continue;
        }
        const char16_t u = c.unicode();
        if (c.isLowSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        if (r.size() + 1 > MaxLength)
            break;
        r += c;
    }
    return r;
}

double DateCellValue(double Value)
{
    // NaN fails every range test below and would otherwise come out as the cell's value.
    if (std::isnan(Value))
        return 0;
    const double day = std::trunc(Value);
    // The spreadsheet counts a 29 February 1900 that never was: its serials before 1 March 1900
    // are one day behind.
    if (day >= 61 && day < 2958466)
        return Value;
    if (day >= 1 && day < 61)
        return Value - 1;
    return std::fabs(Value - day);
}

// A carriage return and line feed together count as one break: "a\r\nb\n" has 3 lines, the last
// one empty. An empty text has 1.
int LineCount(const QString &Text)
{
    int lines = 1;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text.at(i) == u'\r') {
            ++lines;
            if (i + 1 < Text.size() && Text.at(i + 1) == u'\n')
                ++i;
        } else if (Text.at(i) == u'\n') {
            ++lines;
        }
    }
    return lines;
}

namespace {

// Code points a fixed-width font shows two columns wide: East Asian wide and full-width forms and
// the emoji shown as pictures by default.
constexpr std::pair<char32_t, char32_t> KWideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

int codePointWidth(char32_t Code)
{
    // This must come before the range lookup: the combining mark U+302A lies inside a wide range,
    // yet takes no column of its own.
    switch (QChar::category(Code)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    // The vowels and final consonants of composed Hangul syllables join the syllable's start.
    if (Code >= 0x1160 && Code <= 0x11FF)
        return 0;
    // KWideRanges must stay sorted and free of overlaps, since only the last range starting at or
    // before Code is tested. For U+231C that is 231A to 231B, which ends too early, so the width
    // is 1.
    const auto it = std::upper_bound(std::begin(KWideRanges), std::end(KWideRanges), Code,
                                     [](char32_t C, const auto &Range) { return C < Range.first; });
    return it != std::begin(KWideRanges) && Code <= std::prev(it)->second ? 2 : 1;
}

} // namespace

qsizetype DisplayWidth(QStringView Text)
{
    // Printable ASCII, the usual text, takes a column a character.
    if (std::all_of(Text.begin(), Text.end(),
                    [](QChar C) { return C.unicode() >= 0x20 && C.unicode() < 0x7F; }))
        return Text.size();
    qsizetype width = 0;
    bool joined = false;
    // Whole code points are needed here, as a character outside the basic plane is two units in
    // the string but one entry in the table.
    for (const char32_t code : Text.toUcs4()) {
        // The code point after a zero-width joiner adds nothing, since the joined emoji show as
        // one picture: U+1F468, U+200D, U+1F469 take 2 columns, not 4.
        if (code == 0x200D) {
            joined = true;
            continue;
        }
        if (!joined)
            width += codePointWidth(code);
        joined = false;
    }
    return width;
}

namespace {

QString groupedNumber(double Value)
{
    // The sign is taken from the rounded value, so -0.4 prints "0" and not "-0".
    const double rounded = std::round(Value);
    QString digits = QString::number(std::fabs(rounded), 'f', 0);
    // Working from the right keeps the positions still to come valid: 1234567 becomes "1234 567",
    // then "1 234 567".
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u' ');
    return rounded < 0 ? u'-' + digits : digits;
}

QString generalNumber(double Value)
{
    // Whole numbers below 1e15 print all their digits; the general form below would turn one of
    // more than 10 digits into an exponent.
    if (std::fabs(Value) < 1e15 && Value == std::trunc(Value))
        return QString::number(Value, 'f', 0);
    return QString::number(Value, 'g', 10);
}

QString dateText(double Serial, const QString &NumFormat)
{
    // Back from the spreadsheet's serial to days since 1899-12-30.
    // The wall-clock time as it stands: a serial belongs to no time zone.
    const double value = Serial < 61 ? Serial + 1 : Serial;
    const TDecodedDateTime at = DecodeDateTime(value);
    if (!at.date.isValid())
        return generalNumber(Serial);
    const QString time = QString::number(at.hour) + u':' + QString::number(at.minute).rightJustified(2, u'0');
    if (NumFormat == sheetformats::KDurationFormat)
        return time;
    // Put together by hand, so the system's locale has no say: 5 March 2024, 9:07 prints as
    // "3/5/24 9:07".
    return QString::number(at.date.month()) + u'/' + QString::number(at.date.day()) + u'/' +
           QString::number(at.date.year() % 100).rightJustified(2, u'0') + u' ' + time;
}

qsizetype longestLine(const QString &Text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    // Runs one step past the end so that the last line is measured too. The empty piece inside a
    // "\r\n" has width 0 and changes nothing.
    for (qsizetype i = 0; i <= Text.size(); ++i) {
        if (i == Text.size() || Text.at(i) == u'\r' || Text.at(i) == u'\n') {
            longest = std::max(longest, DisplayWidth(QStringView(Text).sliced(start, i - start)));
            start = i + 1;
        }
    }
    return longest;
}

bool rightAligned(const TSheetCell &Cell)
{
    return Cell.Kind == svNumber || Cell.Kind == svDate;
}

QString oneLine(QString Text)
{
    // The pair goes first; replaced singly, its two characters would leave two spaces.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    Text.replace(u'\r', u' ');
    Text.replace(u'\n', u' ');
    Text.replace(u'\t', u' ');
    return Text;
}

} // namespace

// Asking for a cell creates it, along with the rows and columns before it, so code that only looks
// should use FindCell. Don't hold the reference across another call: growing the row moves its
// cells.
TSheetCell &TReportSheet::Cell(int Row, int Col)
{
    if (Row < 1 || Col < 1)
        throw std::out_of_range("Cell outside the sheet");
    if (size_t(Row) > FRows.size())
        FRows.resize(size_t(Row));
    std::vector<TSheetCell> &row = FRows[size_t(Row - 1)];
    if (size_t(Col) > row.size()) {
        // Rows are alike: a new one takes room for as many cells as the one before it, instead
        // of growing a cell at a time.
        if (row.capacity() == 0 && Row > 1)
            row.reserve(std::max(size_t(Col), FRows[size_t(Row - 2)].size()));
        row.resize(size_t(Col));
    }
    FLastCol = std::max(FLastCol, Col);
    return row[size_t(Col - 1)];
}

// Rows have lengths of their own, so a column that exists in one row may give null in another.
const TSheetCell *TReportSheet::FindCell(int Row, int Col) const
{
    if (Row < 1 || Col < 1 || size_t(Row) > FRows.size())
        return nullptr;
    const std::vector<TSheetCell> &row = FRows[size_t(Row - 1)];
    return size_t(Col) <= row.size() ? &row[size_t(Col - 1)] : nullptr;
}

// Only text and kind change; format and link stay. The kind is judged after SheetSafeText, so a
// text that lost all its characters makes an empty cell.
void TReportSheet::SetText(int Row, int Col, const QString &Text)
{
    TSheetCell &cell = Cell(Row, Col);
    cell.Text = SheetSafeText(Text);
    cell.Kind = cell.Text.isEmpty() ? svEmpty : svText;
}

void TReportSheet::SetNumber(int Row, int Col, double Value)
{
    TSheetCell &cell = Cell(Row, Col);
    cell.Kind = svNumber;
    cell.Number = Value;
    cell.Text.clear();
}

// Sets just the number format and leaves bold, wrap and alignment as they were.
void TReportSheet::SetDate(int Row, int Col, double Value, const QString &NumFormat)
{
    TSheetCell &cell = Cell(Row, Col);
    cell.Kind = svDate;
    cell.Number = DateCellValue(Value);
    cell.Text.clear();
    cell.Format.NumFormat = NumFormat;
}

// Replaces the whole format, the number format included. After SetDate it must carry the date
// format again, or dateText and DisplayText lose what they choose by.
void TReportSheet::SetFormat(int Row, int Col, const TSheetFormat &Format)
{
    Cell(Row, Col).Format = Format;
}

// FLinks counts cells with a link, so a new target for a linked cell adds nothing. Once the limit
// is reached every call is refused, before Cell could create anything.
bool TReportSheet::SetLink(int Row, int Col, const QString &Target)
{
    if (Target.isEmpty() || FLinks >= KMaxLinks)
        return false;
    TSheetCell &cell = Cell(Row, Col);
    if (cell.Link.isEmpty())
        ++FLinks;
    cell.Link = Target;
    return true;
}

// 0 means that no height was set, and ToHtml then leaves the row's height to the browser.
int TReportSheet::RowHeight(int Row) const
{
    const auto it = FRowHeights.find(Row);
    return it == FRowHeights.end() ? 0 : it->second;
}

double TReportSheet::ColWidth(int Col) const
{
    const auto it = FColWidths.find(Col);
    return it == FColWidths.end() ? 0 : it->second;
}

// Measures the longest single line of each column, not the whole text, and replaces any width set
// before. A column without text gets MinChars, which must not exceed MaxChars.
void TReportSheet::AutofitColumns(int FirstCol, int LastCol, double Factor, double MinChars, double MaxChars)
{
    for (int col = FirstCol; col <= LastCol; ++col) {
        qsizetype longest = 0;
        for (int row = 1; row <= LastRow(); ++row)
            longest = std::max(longest, longestLine(DisplayText(row, col)));
        FColWidths[col] = std::clamp(double(longest) * Factor, MinChars, MaxChars);
    }
}

QString TReportSheet::DisplayText(int Row, int Col) const
{
    const TSheetCell *cell = FindCell(Row, Col);
    return cell ? DisplayText(*cell) : QString();
}

QString TReportSheet::DisplayText(const TSheetCell &Cell)
{
    switch (Cell.Kind) {
    case svEmpty:
        return QString();
    case svText:
        return Cell.Text;
    case svNumber:
        return Cell.Format.NumFormat == sheetformats::KNumberFormat ? groupedNumber(Cell.Number)
                                                                    : generalNumber(Cell.Number);
    case svDate:
        return dateText(Cell.Number, Cell.Format.NumFormat);
    }
    return QString();
}

QByteArray TReportSheet::ToFixedWidthText()
{
    // Columns are counted as a fixed-width font shows the text, so that wide characters keep the
    // columns after them in line.
    AutofitColumns(1, LastCol());
    // Entry 0 stays unused, so that columns index from 1. The measure differs from the autofit's:
    // line breaks become spaces here, so a text of several lines counts in full.
    std::vector<qsizetype> longest(size_t(LastCol()) + 1, 0);
    for (int row = 1; row <= LastRow(); ++row)
        for (int col = 1; col <= LastCol(); ++col)
            longest[size_t(col)] =
                std::max(longest[size_t(col)], DisplayWidth(oneLine(DisplayText(row, col))));
    std::vector<qsizetype> chars(size_t(LastCol()) + 1, 0);
    if (LastCol() >= 1) {
        chars[1] = std::max<qsizetype>(longest[1], 3) + 1;
        // The first column fixes how many characters a unit of width is worth. If it needs 10
        // characters and its width is 12.5, the scale is 0.8, and a column of width 20 gets 16. A
        // longer text still widens its column, with one space to spare. The lower bound of 1.0
        // prevents a division by zero.
        const double scale = double(chars[1]) / std::max(ColWidth(1), 1.0);
        for (int col = 2; col <= LastCol(); ++col)
            chars[size_t(col)] =
                std::max(qsizetype(std::lround(ColWidth(col) * scale)), longest[size_t(col)] + 1);
    }
    QString out;
    for (int row = 1; row <= LastRow(); ++row) {
        QString line;
        for (int col = 1; col <= LastCol(); ++col) {
            const TSheetCell *cell = FindCell(row, col);
            const QString text = cell ? oneLine(DisplayText(*cell)) : QString();
            const qsizetype width = chars[size_t(col)];
            const QString padding(std::max<qsizetype>(width - DisplayWidth(text), 0), u' ');
            // One padding space moves behind the number to part it from the next column: "123" in
            // a width of 8 becomes four spaces, the digits and one space.
            if (cell && rightAligned(*cell))
                line += padding.sliced(std::min<qsizetype>(1, padding.size())) + text + u' ';
            else
                line += text + padding;
        }
        while (line.endsWith(u' '))
            line.chop(1);
        out += line + QStringLiteral("\r\n");
    }
    // The byte order mark in front tells a text editor that the file is UTF-8.
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

namespace {

QString htmlText(const QString &Text)
{
    // Escaping comes before the breaks are put in, or the inserted tags would be escaped as well.
    QString r = Text.toHtmlEscaped();
    r.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    r.replace(u'\r', QStringLiteral("<br>"));
    r.replace(u'\n', QStringLiteral("<br>"));
    return r;
}

QString linkHref(const QString &Target)
{
    // "\\server\share\file" is a network path; anything else a local file.
    QString path = Target;
    // "\\srv\docs\a b.txt" becomes "//srv/docs/a b.txt", which fromLocalFile reads as host "srv"
    // and path "/docs/a b.txt". The space is then percent-encoded.
    if (path.startsWith(QLatin1String("\\\\")))
        path = QStringLiteral("//") + path.mid(2).replace(u'\\', u'/');
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

QByteArray TReportSheet::ToHtml(const QString &Title, const QString &ImagesFolder) const
{
    // Looks pictures up by cell; when two share a cell, the later one in FPictures is shown. The
    // pointers hold because nothing changes FPictures here.
    std::map<std::pair<int, int>, const TSheetPicture *> pictures;
    for (const TSheetPicture &pic : FPictures)
        pictures[{pic.Row, pic.Col}] = &pic;

    QString out;
    out += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>") +
           htmlText(Title) + QStringLiteral("</title>\n");
    out += QStringLiteral(
        "<style>\n"
        "table { border-collapse: collapse; font-family: Arial, sans-serif; font-size: 10pt; }\n"
        "td, th { padding: 1px 4px; white-space: pre-wrap; vertical-align: bottom; text-align: left; }\n"
        "th { font-size: 12pt; font-weight: bold; color: #FFFFFF; background: #00008B; "
        "border: 2px solid #000000; }\n"
        "td.number { text-align: right; }\n"
        "td.top { vertical-align: top; }\n"
        "td.bold { font-weight: bold; }\n"
        "</style>\n</head>\n<body>\n<table>\n");
    // Each character of width counts as 0.6 em, so a width of 20 gives 12em.
    for (int col = 1; col <= LastCol(); ++col)
        if (ColWidth(col) > 0)
            out += QStringLiteral("<col style=\"width: %1em\">\n").arg(std::lround(ColWidth(col) * 0.6));
    for (int row = 1; row <= LastRow(); ++row) {
        // Heights are in twentieths of a point: 300 gives 15pt.
        const int twips = RowHeight(row);
        out += twips > 0 ? QStringLiteral("<tr style=\"height: %1pt\">").arg(twips / 20)
                         : QStringLiteral("<tr>");
        for (int col = 1; col <= LastCol(); ++col) {
            // A missing cell still gets an empty element, which keeps the cells after it in their
            // columns.
            const TSheetCell *cell = FindCell(row, col);
            const bool title = cell && cell->Format.Title;
            QStringList classes;
            if (cell && rightAligned(*cell))
                classes << QStringLiteral("number");
            if (cell && cell->Format.VAlign == svaTop)
                classes << QStringLiteral("top");
            if (cell && cell->Format.Bold)
                classes << QStringLiteral("bold");
            out += title ? QStringLiteral("<th") : QStringLiteral("<td");
            if (!classes.isEmpty())
                out += QStringLiteral(" class=\"") + classes.join(u' ') + u'"';
            out += u'>';
            // Looked up apart from the cell, so a picture shows even where no cell was made. It
            // comes before the cell's text.
            if (const auto it = pictures.find({row, col}); it != pictures.end()) {
                const TSheetPicture &pic = *it->second;
                // Folder and name are encoded separately, so the slash between them stays a
                // separator while one inside either is encoded.
                out += QStringLiteral("<img src=\"") +
                       (QString::fromLatin1(QUrl::toPercentEncoding(ImagesFolder)) + u'/' +
                        QString::fromLatin1(QUrl::toPercentEncoding(pic.Name + QStringLiteral(".png"))))
                           .toHtmlEscaped() +
                       QStringLiteral("\" width=\"%1\" height=\"%2\" alt=\"\">")
                           .arg(pic.ImageSize.width())
                           .arg(pic.ImageSize.height());
            }
            if (cell) {
                const QString text = htmlText(DisplayText(*cell));
                if (!cell->Link.isEmpty())
                    out += QStringLiteral("<a href=\"") + linkHref(cell->Link).toHtmlEscaped() +
                           QStringLiteral("\">") + text + QStringLiteral("</a>");
                else
                    out += text;
            }
            out += title ? QStringLiteral("</th>") : QStringLiteral("</td>");
        }
        out += QStringLiteral("</tr>\n");
    }
    out += QStringLiteral("</table>\n</body>\n</html>\n");
    return out.toUtf8();
}
