/*
 * Converts lengths, looks up paper sizes and keeps a page setup of size, orientation, margins and
 * options. Setters turn text, millimetres, pixels or points into inches before storing; getters
 * start from the stored inches and convert on the way out. A sheet size comes from the table or
 * the custom size through portraitInches, then sheetInches, which turns it for landscape, and from
 * there reaches the plain, rounded and margin-reduced widths and heights. SetSize and
 * SetOrientation can clear options, so options that must hold are set after them.
 */
#include "Converter/Core/Formats/PaperProp.h"

#include <QLocale>
#include <cmath>

namespace {

constexpr double PixelsPerInch = 72.0 * 4.0 / 3.0;
constexpr double PointsPerInch = 72.0;
constexpr double MMPerInch = 25.4;
// Sizes closer than this (inches) on both sides are the same paper.
constexpr double SizeTolerance = 0.01;

// Portrait width and height in inches, in the order of TPaperSize.
constexpr TPaperDimensions PaperTable[] = {
    {8.5, 11},          // papLetter
    {8.5, 11},          // papLetterSmall
    {11, 17},           // papTabloid
    {17, 11},           // papLedger
    {8.5, 14},          // papLegal
    {5.5, 8.5},         // papStatement
    {7.25, 10.5},       // papExecutive
    {11.6929, 16.5354}, // papA3
    {8.2677, 11.6929},  // papA4
    {8.2677, 11.6929},  // papA4Small
    {5.8267, 8.2677},   // papA5
    {9.8425, 13.8976},  // papB4
    {6.9291, 9.8425},   // papB5
    {8.5, 13},          // papFolio
    {8.4645, 10.8267},  // papQuarto
    {10, 14},           // pap10X14
    {11, 17},           // pap11X17
    {8.5, 11},          // papNote
    {4.125, 9.5},       // papEnv10
    {4.5, 10.375},      // papEnv11
    {4.75, 11},         // papEnv12
    {5, 11.5},          // papEnv14
    {17, 22},           // papCSheet
    {22, 34},           // papDSheet
    {34, 44},           // papESheet
    {4.3307, 8.6614},   // papEnvDL
    {6.3779, 9.0157},   // papEnvC5
    {12.7559, 18.0314}, // papEnvC3
    {9.0157, 12.7559},  // papEnvC4
    {4.4881, 6.3779},   // papEnvC6
    {4.4881, 9.0157},   // papEnvC65
    {9.8425, 13.8976},  // papEnvB4
    {6.9291, 9.8425},   // papEnvB5
    {6.9291, 4.9212},   // papEnvB6
    {4.3307, 9.0551},   // papEnvItaly
    {3.875, 7.5},       // papEnvMonarch
    {3.625, 6.5},       // papEnvPersonal
    {14.875, 11},       // papFanfoldUS
    {8.5, 12},          // papFanfoldStdGerman
    {9.8425, 13.8976},  // papISOB4
    {0, 0},             // papCustom: always the custom size
    {33.1, 46.8},       // papA0
    {23.4, 33.1},       // papA1
    {16.5354, 23.4},    // papA2
    {19, 13},           // papSuperB
    {36, 24},           // papArchD
    {42, 30},           // papArchE1
    {34, 22},           // papAnsiD
    {17, 11},           // papAnsiB
};
// TPaperSize is the index into the table, so a new size needs its row at the same position. This
// catches a wrong count of rows, not a wrong order.
static_assert(std::size(PaperTable) == papAnsiB + 1);

[[noreturn]] void notAFloat(const QString &Text)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(Text).toStdString());
}

// Decimal text with "." as separator; finite values only.
double parseFloat(const QString &Normalized, const QString &Original)
{
    bool ok = false;
    // The C locale reads the "." put in by the callers whatever the user's locale is. It also
    // accepts "inf" and "nan", hence the test for a finite value. The error quotes the text as it
    // was typed.
    const double v = QLocale::c().toDouble(Normalized, &ok);
    if (!ok || !std::isfinite(v))
        notAFloat(Original);
    return v;
}

bool isDecimalSeparator(QChar c)
{
    return c == u'.' || c == u',';
}

// Only the digits of a custom-size part count; either separator is a decimal point.
double looseNumber(const QString &Part)
{
    QString s;
    for (QChar c : Part) {
        // Signs, blanks and unit letters drop out, so "210mm" gives 210. Separators are kept one
        // for one, so "1.234,5" becomes "1.234.5" and is refused.
        if (c >= u'0' && c <= u'9')
            s += c;
        else if (isDecimalSeparator(c))
            s += u'.';
    }
    return parseFloat(s, Part);
}

// A length in the user's locale, without digit grouping so that it reads back.
QString localeFloat(double Value)
{
    QString s = FloatToStr(Value);
    const QString dec = QLocale().decimalPoint();
    if (dec != QLatin1String("."))
        s.replace(u'.', dec);
    return s;
}

QString convertTypeOf(const TCustomFormatProperties *Self, TCustomProperties *Properties)
{
    // A set passed in wins over the owner; with neither, the empty result matches no output type.
    if (!Properties)
        Properties = Self->Owner();
    return Properties ? Properties->GetConvertTypeCmd() : QString();
}

} // namespace

double InchToUnit(TPaperUnit Units, double Inches)
{
    switch (Units) {
    case puPixels:
        return Inches * PixelsPerInch;
    case puMM:
        return Inches * MMPerInch;
    case puPoints:
        return Inches * PointsPerInch;
    case puInches:
        break;
    }
    return Inches;
}

double UnitToInch(TPaperUnit Units, double Value)
{
    switch (Units) {
    case puPixels:
        return Value / PixelsPerInch;
    case puMM:
        return Value / MMPerInch;
    case puPoints:
        return Value / PointsPerInch;
    case puInches:
        break;
    }
    return Value;
}

TPaperUnit GetDefaultPaperUnit()
{
    // Qt's two imperial systems, US and UK, both come out as inches.
    return QLocale().measurementSystem() == QLocale::MetricSystem ? puMM : puInches;
}

TPaperDimensions PaperSizeDimensions(TPaperSize Size)
{
    // Keeps a value from outside the enumeration from indexing past the table; it gets 0 x 0, as
    // papCustom does.
    if (Size < papLetter || Size > papAnsiB)
        return {};
    return PaperTable[Size];
}

// --- TPaperProperties

TPaperProperties::TPaperProperties(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}

bool TPaperProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    const QString type = convertTypeOf(this, Properties);
    auto is = [&type](const char *Name) {
        return type.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
    };
    // The margins page also applies to TIFF; every other page name gets the answer for PDF and
    // DOC.
    if (Page.compare(QLatin1String("PaperMargins"), Qt::CaseInsensitive) == 0)
        return is("PDF") || is("TIFF") || is("DOC");
    return is("PDF") || is("DOC");
}

void TPaperProperties::SetSize(TPaperSize Value)
{
    FSize = Value;
    FOptions.setFlag(ppoAutosize, false);
}

void TPaperProperties::SetOrientation(TPrinterOrientation Value)
{
    // A command line that names an orientation means it.
    if (Owner() && Owner()->CreatedCmd())
        FOptions.setFlag(ppoAutoRotate, false);
    FOrientation = Value;
}

// Gives the paper number Windows uses. Those numbers start at 1, so papA4 (8) becomes 9. Number 19
// has no entry in TPaperSize, so from papEnv10 on the distance is 2 and 18 becomes 20. The sums
// depend on the order of the enumeration.
int TPaperProperties::WindowPaperSize() const
{
    if (FSize <= papNote)
        return FSize + 1;
    if (FSize >= papEnv10 && FSize <= papFanfoldStdGerman)
        return FSize + 2;
    if (FSize == papISOB4)
        return 42;
    if (FSize == papA2)
        return 66;
    return FSize;
}

QString TPaperProperties::SizeStr() const
{
    const QMetaEnum e = QMetaEnum::fromType<TPaperSize>();
    // Cuts off the "pap" prefix: papA4 gives "A4". A value without a name gives an empty text.
    return QString::fromLatin1(e.valueToKey(FSize)).mid(3);
}

QString TPaperProperties::CustomPaperSizeStr() const
{
    if (FSize != papCustom)
        return QString();
    const QString text = localeFloat(FCustomSize.Width) + u'x' + localeFloat(FCustomSize.Height);
    // The reader takes numbers above 200 without a unit for millimetres.
    return FCustomSize.Width > 200 || FCustomSize.Height > 200 ? text + QStringLiteral("in") : text;
}

void TPaperProperties::SetCustomPaperSizeStr(const QString &Value)
{
    // papCustom is selected before anything is parsed, so it stays selected when a part throws.
    // The stored custom size changes only after the parts have been read.
    SetSize(papCustom);
    const qsizetype x = Value.indexOf(u'x');
    if (x < 0) {
        FCustomSize.Width = looseNumber(Value);
        return;
    }
    double w = looseNumber(Value.left(x));
    double h = looseNumber(Value.mid(x + 1));
    // Nobody prints on a page wider than 200 inches: such numbers are millimetres.
    bool mm;
    // One unit holds for both parts. "210x297" has a number above 200 and becomes 8.27 x 11.69
    // inches, "210x297in" stays in inches, and "100x150mm" is converted because of its "m".
    if ((w > 200 || h > 200) && !Value.contains(u'i'))
        mm = true;
    else
        mm = Value.contains(u'm');
    if (mm) {
        w /= MMPerInch;
        h /= MMPerInch;
    }
    FCustomSize = {w, h};
}

TPaperDimensions TPaperProperties::portraitInches() const
{
    return FSize == papCustom ? FCustomSize : PaperSizeDimensions(FSize);
}

TPaperDimensions TPaperProperties::sheetInches() const
{
    // The swap exchanges whatever is stored: papLedger, 17 x 11 in the table, becomes 11 x 17 in
    // landscape.
    TPaperDimensions d = portraitInches();
    if (FOrientation == poLandscape)
        std::swap(d.Width, d.Height);
    return d;
}

double TPaperProperties::Width(TPaperUnit Units) const
{
    return InchToUnit(Units, sheetInches().Width);
}

double TPaperProperties::Height(TPaperUnit Units) const
{
    return InchToUnit(Units, sheetInches().Height);
}

int TPaperProperties::WidthI(TPaperUnit Units) const
{
    // Rounds to the nearest whole unit, ties to even in the default rounding mode. Portrait A4 is
    // 8.2677 * 96 = 793.7, so 794 pixels.
    return int(std::nearbyint(Width(Units)));
}

int TPaperProperties::HeightI(TPaperUnit Units) const
{
    return int(std::nearbyint(Height(Units)));
}

double TPaperProperties::RealWidth(TPaperUnit Units) const
{
    // Margins belong to the sheet as turned, so they are not swapped with it. Portrait A4 with the
    // default margins leaves 8.2677 - 0.6 = 7.6677 inches; margins wider than the sheet give a
    // negative result.
    return InchToUnit(Units, sheetInches().Width - FMargins[pmLeft] - FMargins[pmRight]);
}

double TPaperProperties::RealHeight(TPaperUnit Units) const
{
    return InchToUnit(Units, sheetInches().Height - FMargins[pmTop] - FMargins[pmBottom]);
}

TPaperSize TPaperProperties::FindPaperSize(double Width, double Height, TPaperUnit Units)
{
    const double w = UnitToInch(Units, Width);
    const double h = UnitToInch(Units, Height);
    // Several rows are equal and the lowest value wins: 8.5 x 11 gives papLetter, never
    // papLetterSmall or papNote. The sides are compared as given, so 11 x 8.5 matches nothing
    // here.
    for (int i = papLetter; i <= papAnsiB; ++i) {
        if (i == papCustom)
            continue;
        const TPaperDimensions &d = PaperTable[i];
        if (std::fabs(d.Width - w) < SizeTolerance && std::fabs(d.Height - h) < SizeTolerance)
            return TPaperSize(i);
    }
    return papCustom;
}

void TPaperProperties::SetPaperSize(double Width, double Height, TPaperUnit Units)
{
    // FSize is written directly because SetSize would also clear ppoAutosize. When a table size is
    // found, the old custom size stays stored.
    FSize = FindPaperSize(Width, Height, Units);
    if (FSize == papCustom)
        FCustomSize = {UnitToInch(Units, Width), UnitToInch(Units, Height)};
}

void TPaperProperties::InitFromPaperSize(double Width, double Height, TPaperUnit Units)
{
    // The upright lookup goes first, so 17 x 11 is papLedger in portrait and not papTabloid in
    // landscape. 11 x 8.5 matches only when turned and gives papLetter in landscape.
    TPaperSize size = FindPaperSize(Width, Height, Units);
    if (size != papCustom) {
        FSize = size;
        FOrientation = poPortrait;
        return;
    }
    size = FindPaperSize(Height, Width, Units);
    if (size != papCustom) {
        FSize = size;
        FOrientation = poLandscape;
        return;
    }
    FSize = papCustom;
    FCustomSize = {UnitToInch(Units, Width), UnitToInch(Units, Height)};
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

void TPaperProperties::SetMargin(TPaperMargins Margins, TPaperUnit Units, double Value)
{
    SetMargin(Margins, UnitToInch(Units, Value));
}

QString MarginToText(double Inches)
{
    return localeFloat(Inches);
}

double MarginFromText(const QString &Value)
{
    QString s;
    bool mm = false;
    // Walks backwards because each kept character is put in front of the result. "10 mm" leaves
    // "10" and gives 10 / 25.4 = 0.3937 inches. Letters other than "m" stay in, so "0.3in" fails
    // in parseFloat.
    for (qsizetype i = Value.size() - 1; i >= 0; --i) {
        const QChar c = Value.at(i);
        if (c.isSpace())
            continue;
        if (c == u'm' || c == u'M') {
            mm = true;
            continue;
        }
        s.prepend(isDecimalSeparator(c) ? QChar(u'.') : c);
    }
    const double v = parseFloat(s, Value);
    return mm ? v / MMPerInch : v;
}

bool TPaperProperties::AutoSizeCmd() const
{
    // By default ppoAutosize is set in FOptions but missing from FAvailableOptions, so this is
    // false until the option is made available. The setter stores the wish either way.
    return FOptions.testFlag(ppoAutosize) && FAvailableOptions.testFlag(ppoAutosize);
}

void TPaperProperties::SetAutoRotateCmd(bool Value)
{
    // Switching off always works; switching on an unavailable rotation leaves the options as they
    // were.
    if (!Value)
        FOptions.setFlag(ppoAutoRotate, false);
    else if (FAvailableOptions.testFlag(ppoAutoRotate))
        FOptions.setFlag(ppoAutoRotate, true);
}

QString TPaperProperties::GetCommandLine() const
{
    // Portrait is not written, only landscape gets a switch. Margins go out in the locale's form,
    // so a comma locale writes 0,3, which MarginFromText reads back.
    QString s = QStringLiteral(" -ps ") + SizeStr();
    if (FOrientation == poLandscape)
        s += QStringLiteral(" -po Landscape");
    s += QStringLiteral(" -lm ") + MarginToText(FMargins[pmLeft]);
    s += QStringLiteral(" -rm ") + MarginToText(FMargins[pmRight]);
    s += QStringLiteral(" -tm ") + MarginToText(FMargins[pmTop]);
    s += QStringLiteral(" -bm ") + MarginToText(FMargins[pmBottom]);
    return s;
}
