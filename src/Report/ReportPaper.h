// The paper of a report layout: page size from the first 41 sizes of the paper table (papLetter to
// papCustom) or a custom size, orientation, margins, the fitting options ppoFitToPage and
// ppoAutosize, and seven header and footer texts with macros. Every length is held in inches. The
// class shares its name with the output formats' page setup (PaperProp) and lives in its own
// namespace, so the registries and the reflection data tell the two apart.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/PaperProp.h"

#include <QObject>
#include <QString>
#include <array>

namespace ReportPaper {
Q_NAMESPACE

// The header and footer texts: three at the top, the line under the top row, three at the bottom.
enum TPaperColontitul {
    pcTopLeft,
    pcTopCenter,
    pcTopRight,
    pcTopBottom,
    pcBottomLeft,
    pcBottomCenter,
    pcBottomRight
};
Q_ENUM_NS(TPaperColontitul)

// One row of the size table: portrait inches and the Windows paper number (0 for the custom size).
struct TReportPaperSize
{
    double Width;
    double Height;
    int WindowsPaper;
};
// The row of a size; sizes after papCustom are not report sizes and give the custom row.
const TReportPaperSize &ReportPaperSizes(TPaperSize Size);

// Screen pixels per inch / 72; set at start-up (1 until then).
double &ReportPixelsPerPoint();

// puPixels: screen pixels, puInches, puMM: millimetres, puPoints: 1/72 inch.
double InchToUnit(TPaperUnit Units, double Value);

// The text of a number as the paper's string views show it (the user's decimal separator).
QString PaperNumberText(double Value);
// Digits only, "," and "." both the decimal separator, everything else dropped; EConvertError when
// nothing is left or the text is no number.
double ParsePaperNumber(const QString &Text);

class TPaperProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(PaperTypes::TPaperSize Size READ Size WRITE SetSize)
    Q_PROPERTY(PaperTypes::TPrinterOrientation Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(PaperTypes::TPaperOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(QString CustomPaperSizeStr READ CustomPaperSizeStr WRITE SetCustomPaperSizeStr)

public:
    Q_INVOKABLE TPaperProperties();

    TPaperSize Size() const { return FSize; }
    // EConvertError for a size after papCustom.
    void SetSize(TPaperSize Value);
    TPrinterOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TPrinterOrientation Value);
    TPaperOptions Options() const { return FOptions; }
    // Only ppoFitToPage and ppoAutosize are kept.
    void SetOptions(TPaperOptions Value) { FOptions = Value & (ppoFitToPage | ppoAutosize); }

    // The selected size's table dimensions (the custom size for papCustom); orientation is not
    // applied.
    double Width(TPaperUnit Units) const;
    double Height(TPaperUnit Units) const;
    // The sheet as laid out: the table size, swapped in landscape (the custom size as set).
    double SheetWidth() const { return FWidth; }
    double SheetHeight() const { return FHeight; }
    TPaperDimensions CustomPaperSize() const { return FCustomSize; }
    void SetCustomPaperSize(const TPaperDimensions &Value) { FCustomSize = Value; }
    QString CustomPaperSizeStr() const;
    // An empty text changes nothing; "WxH" sets both and selects papCustom; a text without "x"
    // sets only the custom width.
    void SetCustomPaperSizeStr(const QString &Value);

    double GetMargin(TPaperMargin Index, TPaperUnit Units) const;
    double GetMarginIdx(TPaperMargin Index) const { return FMargins[Index]; }
    void SetMarginIdx(TPaperMargin Index, double Inches) { FMargins[Index] = Inches; }
    void SetMargin(TPaperMargins Margins, double Inches);
    QString TopMarginStr() const { return PaperNumberText(FMargins[pmTop]); }
    QString BottomMarginStr() const { return PaperNumberText(FMargins[pmBottom]); }
    QString LeftMarginStr() const { return PaperNumberText(FMargins[pmLeft]); }
    QString RightMarginStr() const { return PaperNumberText(FMargins[pmRight]); }
    void SetTopMarginStr(const QString &Value) { FMargins[pmTop] = marginFromText(Value); }
    void SetBottomMarginStr(const QString &Value) { FMargins[pmBottom] = marginFromText(Value); }
    void SetLeftMarginStr(const QString &Value) { FMargins[pmLeft] = marginFromText(Value); }
    void SetRightMarginStr(const QString &Value) { FMargins[pmRight] = marginFromText(Value); }

    // The top-right text equal to the company name comes back underlined.
    QString GetColontitul(TPaperColontitul Idx) const;
    void SetColontitul(TPaperColontitul Idx, const QString &Value) { FColontitul[Idx] = Value; }

    // The seven texts only, as the child "colontitul".
    void LoadFromNode(const IXMLNodePtr &Root) override;
    void SaveToNode(const IXMLNodePtr &Root) override;

private:
    static double marginFromText(const QString &Value);
    void refreshDimensions();

    TPaperSize FSize = papA4;
    TPrinterOrientation FOrientation = poPortrait;
    TPaperOptions FOptions = ppoFitToPage;
    double FWidth = 0;
    double FHeight = 0;
    double FMargins[4] = {0.5, 0.5, 0.5, 0.5};
    TPaperDimensions FCustomSize{10, 10};
    std::array<QString, 7> FColontitul;
};

} // namespace ReportPaper
