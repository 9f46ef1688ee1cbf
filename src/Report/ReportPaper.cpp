/*
 * Holds a report's page setup in inches and converts it to other units, to text and back. The size
 * table supplies portrait dimensions, and a change of table size or orientation recomputes the
 * sheet, swapped for landscape. Typed sizes and margins pass through two different cleaners into
 * one number parser, which throws EConvertError before a member is assigned. Here only the header
 * and footer texts are read and written, after the base class has done its part.
 */
#include "Report/ReportPaper.h"

#include <QLocale>

namespace ReportPaper {

namespace {

const TReportPaperSize KSizes[] = {
    {8.5, 11, 1},
    {8.5, 11, 2},
    {11, 17, 3},
    {17, 11, 4},
    {8.5, 14, 5},
    {5.5, 8.5, 6},
    {7.25, 10.5, 7},
    {11.6929, 16.5354, 8},
    {8.2677, 11.6929, 9},
    {8.2677, 11.6929, 10},
    {5.8267, 8.2677, 11},
    {9.8425, 13.8976, 12},
    {6.9291, 9.8425, 13},
    {8.5, 13, 14},
    {8.4645, 10.8267, 15},
    {10, 14, 16},
    {11, 17, 17},
    {8.5, 11, 18},
    {4.125, 9.5, 20},
    {4.5, 10.375, 21},
    {4.75, 11, 22},
    {5, 11.5, 23},
    {17, 22, 24},
    {22, 34, 25},
    {34, 44, 26},
    {4.3307, 8.6614, 27},
    {6.3779, 9.0157, 28},
    {12.7559, 18.0314, 29},
    {9.0157, 12.7559, 30},
    {4.4881, 6.3779, 31},
    {4.4881, 9.0157, 32},
    {9.8425, 13.8976, 33},
    {6.9291, 9.8425, 34},
    {6.9291, 4.9212, 35},
    {4.3307, 9.0551, 36},
    {3.875, 7.5, 37},
    {3.625, 6.5, 38},
    {14.875, 11, 39},
    {8.5, 12, 40},
    {9.8425, 13.8976, 42},
    {0, 0, 0},
};
// Rows are found by using TPaperSize as the index, so the custom row must come last. The check
// catches a missing or extra row, but not two rows in the wrong order.
static_assert(std::size(KSizes) == papCustom + 1);

// Indexed by TPaperColontitul, so the order must follow that enumeration. The names are also the
// keys in the saved node: if one changes, texts stored under the old key are no longer found.
const char *const KColontitulNames[] = {"TopLeft",    "TopCenter",    "TopRight",   "TopBottom",
                                        "BottomLeft", "BottomCenter", "BottomRight"};
const QString KCompany = QStringLiteral("Brevandi Olvanti");

[[noreturn]] void notANumber(const QString &Text)
{
    throw EConvertError(("'" + Text + "' is not a valid floating point value").toStdString());
}

// Text whose decimal separators are already ".".
double toNumber(const QString &Cleaned, const QString &Original)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(Cleaned, &ok);
    if (!ok)
        notANumber(Original);
    return value;
}

} // namespace

const TReportPaperSize &ReportPaperSizes(TPaperSize Size)
{
    return KSizes[Size >= papLetter && Size <= papCustom ? Size : papCustom];
}

double &ReportPixelsPerPoint()
{
    static double value = 1;
    return value;
}

// At 96 pixels per inch ReportPixelsPerPoint is 96 / 72, so 8.5 inches give 816 pixels. The "::"
// picks the global function; without it this one would call itself.
double InchToUnit(TPaperUnit Units, double Value)
{
    // Pixels are the screen's, not the 96 per inch of the output formats.
    return Units == puPixels ? Value * 72 * ReportPixelsPerPoint() : ::InchToUnit(Units, Value);
}

QString PaperNumberText(double Value)
{
    QLocale locale;
    // With group separators 1234.5 could come out as "1,234.5", which ParsePaperNumber turns into
    // "1.234.5" and rejects.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(Value, 'g', QLocale::FloatingPointShortest);
}

// "8,5 in" is read as 8.5, while "1.234,5" becomes "1.234.5" and throws. A minus sign is dropped
// too, so the result is never negative.
double ParsePaperNumber(const QString &Text)
{
    QString cleaned;
    for (const QChar c : Text) {
        if (c >= u'0' && c <= u'9')
            cleaned += c;
        else if (c == u',' || c == u'.')
            cleaned += u'.';
    }
    if (cleaned.isEmpty())
        notANumber(Text);
    return toNumber(cleaned, Text);
}

// --- TPaperProperties

TPaperProperties::TPaperProperties()
{
    FColontitul[pcTopLeft] = QStringLiteral("[report_name]");
    FColontitul[pcTopRight] = KCompany;
    FColontitul[pcTopBottom] = QStringLiteral("[folder]");
    FColontitul[pcBottomRight] = QStringLiteral("[page]/[pages]");
    refreshDimensions();
}

void TPaperProperties::refreshDimensions()
{
    if (FSize == papCustom)
        return;
    const TReportPaperSize &row = ReportPaperSizes(FSize);
    // Only the sheet is swapped: A4 in landscape gets FWidth 11.6929 and FHeight 8.2677, while
    // Width and Height still read the portrait row.
    const bool landscape = FOrientation == poLandscape;
    FWidth = landscape ? row.Height : row.Width;
    FHeight = landscape ? row.Width : row.Height;
}

void TPaperProperties::SetSize(TPaperSize Value)
{
    if (Value < papLetter || Value > papCustom)
        throw EConvertError("Paper size not available for reports");
    FSize = Value;
    refreshDimensions();
}

void TPaperProperties::SetOrientation(TPrinterOrientation Value)
{
    FOrientation = Value;
    refreshDimensions();
}

double TPaperProperties::Width(TPaperUnit Units) const
{
    return InchToUnit(Units, FSize == papCustom ? FCustomSize.Width : ReportPaperSizes(FSize).Width);
}

double TPaperProperties::Height(TPaperUnit Units) const
{
    return InchToUnit(Units, FSize == papCustom ? FCustomSize.Height : ReportPaperSizes(FSize).Height);
}

QString TPaperProperties::CustomPaperSizeStr() const
{
    // SetCustomPaperSizeStr ignores an empty text, so writing this value back for a table size
    // does not switch the paper to papCustom.
    if (FSize != papCustom)
        return QString();
    return PaperNumberText(FCustomSize.Width) + u'x' + PaperNumberText(FCustomSize.Height);
}

void TPaperProperties::SetCustomPaperSizeStr(const QString &Value)
{
    if (Value.isEmpty())
        return;
    const qsizetype x = Value.indexOf(u'x');
    if (x < 0) {
        FCustomSize.Width = ParsePaperNumber(Value);
        return;
    }
    // Both parts are read before anything changes.
    const double width = ParsePaperNumber(Value.left(x));
    const double height = ParsePaperNumber(Value.mid(x + 1));
    FCustomSize = {width, height};
    SetSize(papCustom);
}

double TPaperProperties::GetMargin(TPaperMargin Index, TPaperUnit Units) const
{
    return InchToUnit(Units, FMargins[Index]);
}

void TPaperProperties::SetMargin(TPaperMargins Margins, double Inches)
{
    for (TPaperMargin m : {pmLeft, pmTop, pmRight, pmBottom})
        if (Margins.Contains(m))
            FMargins[m] = Inches;
}

// Stricter than ParsePaperNumber: "1 0,5" gives 10.5, but "12 mm" becomes "12mm" and throws. A
// group separator that is "," or "." is not dropped, because both are read as the decimal
// separator.
double TPaperProperties::marginFromText(const QString &Value)
{
    const QString group = QLocale().groupSeparator();
    const bool dropGroup = group != QLatin1String(",") && group != QLatin1String(".");
    QString cleaned;
    for (const QChar c : Value) {
        if (c == u' ' || (dropGroup && group.size() == 1 && c == group.front()))
            continue;
        cleaned += (c == u',' || c == u'.') ? QChar(u'.') : c;
    }
    return toNumber(cleaned, Value);
}

QString TPaperProperties::GetColontitul(TPaperColontitul Idx) const
{
    const QString &text = FColontitul[Idx];
    // The wrapped text no longer equals the name, so a text that was saved and loaded again is not
    // wrapped twice.
    if (Idx == pcTopRight && text.compare(KCompany, Qt::CaseInsensitive) == 0)
        return QStringLiteral("<u>") + text + QStringLiteral("</u>  ");
    return text;
}

void TPaperProperties::LoadFromNode(const IXMLNodePtr &Root)
{
    TCustomProperties::LoadFromNode(Root);
    if (!Root)
        return;
    const IXMLNodePtr node = Root->FindNode(QStringLiteral("colontitul"));
    if (!node)
        return;
    for (int i = pcTopLeft; i <= pcBottomRight; ++i) {
        const QString name = QLatin1String(KColontitulNames[i]);
        // A key that is not in the node leaves the text as it was, such as the constructor's
        // default.
        if (node->ValueExists(name))
            FColontitul[size_t(i)] = node->GetValues(name);
    }
}

void TPaperProperties::SaveToNode(const IXMLNodePtr &Root)
{
    TCustomProperties::SaveToNode(Root);
    if (!Root)
        return;
    const IXMLNodePtr node = Root->Add(QStringLiteral("colontitul"));
    for (int i = pcTopLeft; i <= pcBottomRight; ++i)
        node->SetValues(QLatin1String(KColontitulNames[i]), GetColontitul(TPaperColontitul(i)));
}

} // namespace ReportPaper
