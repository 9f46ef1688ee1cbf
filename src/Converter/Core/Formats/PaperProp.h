// Page setup of the paged outputs: paper size from a fixed table or a custom size,
// orientation, margins and fitting options. Every length is held in inches.
#pragma once
#include "Common/cmProp.h"

#include <QObject>
#include <QString>
#include <initializer_list>

namespace PaperTypes {
Q_NAMESPACE

enum TPaperSize {
    papLetter,
    papLetterSmall,
    papTabloid,
    papLedger,
    papLegal,
    papStatement,
    papExecutive,
    papA3,
    papA4,
    papA4Small,
    papA5,
    papB4,
    papB5,
    papFolio,
    papQuarto,
    pap10X14,
    pap11X17,
    papNote,
    papEnv10,
    papEnv11,
    papEnv12,
    papEnv14,
    papCSheet,
    papDSheet,
    papESheet,
    papEnvDL,
    papEnvC5,
    papEnvC3,
    papEnvC4,
    papEnvC6,
    papEnvC65,
    papEnvB4,
    papEnvB5,
    papEnvB6,
    papEnvItaly,
    papEnvMonarch,
    papEnvPersonal,
    papFanfoldUS,
    papFanfoldStdGerman,
    papISOB4,
    papCustom,
    papA0,
    papA1,
    papA2,
    papSuperB,
    papArchD,
    papArchE1,
    papAnsiD,
    papAnsiB
};
Q_ENUM_NS(TPaperSize)

enum TPrinterOrientation { poPortrait, poLandscape };
Q_ENUM_NS(TPrinterOrientation)

// Elements of TPaperOptions; element n is bit n.
enum TPaperOption {
    ppoFitToPage = 0x01,
    ppoFitToWidth = 0x02,
    ppoAutosize = 0x04,
    ppoAutoRotate = 0x08,
    ppoForceFitToPage = 0x10,
};
Q_DECLARE_FLAGS(TPaperOptions, TPaperOption)
Q_FLAG_NS(TPaperOptions)

enum TPaperWizardOption {
    pwoCommentFormats = 0x01,
    pwoAllowSizeInPixels = 0x02,
};
Q_DECLARE_FLAGS(TPaperWizardOptions, TPaperWizardOption)
Q_FLAG_NS(TPaperWizardOptions)

enum TPaperUnit { puPixels, puInches, puMM, puPoints };
Q_ENUM_NS(TPaperUnit)

enum TPaperMargin { pmLeft, pmTop, pmRight, pmBottom };
Q_ENUM_NS(TPaperMargin)

} // namespace PaperTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(PaperTypes::TPaperOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(PaperTypes::TPaperWizardOptions)

using PaperTypes::TPaperMargin;
using PaperTypes::TPaperOption;
using PaperTypes::TPaperOptions;
using PaperTypes::TPaperSize;
using PaperTypes::TPaperUnit;
using PaperTypes::TPaperWizardOption;
using PaperTypes::TPaperWizardOptions;
using PaperTypes::TPrinterOrientation;
using enum PaperTypes::TPaperSize;
using enum PaperTypes::TPrinterOrientation;
using enum PaperTypes::TPaperOption;
using enum PaperTypes::TPaperWizardOption;
using enum PaperTypes::TPaperUnit;
using enum PaperTypes::TPaperMargin;

// A set of margins.
class TPaperMargins
{
public:
    constexpr TPaperMargins() = default;
    constexpr TPaperMargins(std::initializer_list<TPaperMargin> Margins)
    {
        for (TPaperMargin m : Margins)
            FBits |= quint8(1u << m);
    }
    static constexpr TPaperMargins All() { return {pmLeft, pmTop, pmRight, pmBottom}; }
    constexpr bool Contains(TPaperMargin Margin) const { return (FBits >> Margin) & 1u; }

private:
    quint8 FBits = 0;
};

struct TPaperDimensions
{
    double Width = 0;  // inches
    double Height = 0; // inches
};

// Length conversions: 96 pixels, 72 points or 25.4 millimetres per inch.
double InchToUnit(TPaperUnit Units, double Inches);
double UnitToInch(TPaperUnit Units, double Value);

// Millimetres when the user's locale measures in metric units, else inches.
TPaperUnit GetDefaultPaperUnit();

// Portrait size of a table entry in inches; papCustom has none (0 x 0).
TPaperDimensions PaperSizeDimensions(TPaperSize Size);

// A margin as the user edits it: inches in the locale's form (no digit grouping, so it reads
// back). Reading takes "," and "." both as the decimal separator, drops blanks, and an "m"
// marks millimetres; EConvertError when no number is left.
QString MarginToText(double Inches);
double MarginFromText(const QString &Value);

class TPaperProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "AutoSizeCmd;AutoRotateCmd;FitToPageCmd;ForceFitToPageCmd;FitToWidthCmd")
    // Loaded in this order: the custom size first, so that Size, Orientation and Options win.
    Q_PROPERTY(QString CustomPaperSizeStr READ CustomPaperSizeStr WRITE SetCustomPaperSizeStr)
    Q_PROPERTY(PaperTypes::TPaperSize Size READ Size WRITE SetSize)
    Q_PROPERTY(int WindowPaperSize READ WindowPaperSize)
    Q_PROPERTY(QString SizeStr READ SizeStr)
    Q_PROPERTY(PaperTypes::TPrinterOrientation Orientation READ Orientation WRITE SetOrientation)
    Q_PROPERTY(PaperTypes::TPaperOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(PaperTypes::TPaperUnit Units READ Units WRITE SetUnits)
    Q_PROPERTY(QString Pages READ Pages WRITE SetPages)
    Q_PROPERTY(QString TopMarginStr READ TopMarginStr WRITE SetTopMarginStr)
    Q_PROPERTY(QString BottomMarginStr READ BottomMarginStr WRITE SetBottomMarginStr)
    Q_PROPERTY(QString LeftMarginStr READ LeftMarginStr WRITE SetLeftMarginStr)
    Q_PROPERTY(QString RightMarginStr READ RightMarginStr WRITE SetRightMarginStr)
    Q_PROPERTY(bool AutoSizeCmd READ AutoSizeCmd WRITE SetAutoSizeCmd)
    Q_PROPERTY(bool AutoRotateCmd READ AutoRotateCmd WRITE SetAutoRotateCmd)
    Q_PROPERTY(bool FitToPageCmd READ FitToPageCmd WRITE SetFitToPageCmd)
    Q_PROPERTY(bool ForceFitToPageCmd READ ForceFitToPageCmd WRITE SetForceFitToPageCmd)
    Q_PROPERTY(bool FitToWidthCmd READ FitToWidthCmd WRITE SetFitToWidthCmd)

public:
    explicit TPaperProperties(TCustomProperties *AOwner);

    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

    // --- Size and orientation
    TPaperSize Size() const { return FSize; }
    // Also removes ppoAutosize.
    void SetSize(TPaperSize Value);
    TPrinterOrientation Orientation() const { return FOrientation; }
    // For a set made for the command line ppoAutoRotate is removed first.
    void SetOrientation(TPrinterOrientation Value);
    int WindowPaperSize() const;
    QString SizeStr() const;
    TPaperDimensions CustomPaperSize() const { return FCustomSize; }
    void SetCustomPaperSize(const TPaperDimensions &Value) { FCustomSize = Value; }
    // "<width>x<height>" in inches for papCustom, else empty.
    QString CustomPaperSizeStr() const;
    // Selects papCustom. Only digits and "," or "." (decimal point) count; without "x" only the
    // width is set, in inches; numbers above 200 (unless the text holds "i"), or a text holding
    // "m", are millimetres. EConvertError for a part without digits.
    void SetCustomPaperSizeStr(const QString &Value);

    // Sheet size, orientation-aware.
    double Width(TPaperUnit Units) const;
    double Height(TPaperUnit Units) const;
    int WidthI(TPaperUnit Units) const;
    int HeightI(TPaperUnit Units) const;
    // Sheet size less the margins.
    double RealWidth(TPaperUnit Units) const;
    double RealHeight(TPaperUnit Units) const;

    // First table size within 0.01 inch of Width x Height; papCustom when none.
    static TPaperSize FindPaperSize(double Width, double Height, TPaperUnit Units);
    // Stores the found size (a custom size when none); orientation and options stay.
    void SetPaperSize(double Width, double Height, TPaperUnit Units);
    // As SetPaperSize, but a size found turned sideways selects landscape.
    void InitFromPaperSize(double Width, double Height, TPaperUnit Units);

    // --- Margins
    double GetMargin(TPaperMargin Index, TPaperUnit Units) const;
    double GetMarginIdx(TPaperMargin Index) const { return FMargins[Index]; }
    void SetMarginIdx(TPaperMargin Index, double Inches) { FMargins[Index] = Inches; }
    void SetMargin(TPaperMargins Margins, double Inches);
    void SetMargin(TPaperMargins Margins, TPaperUnit Units, double Value);
    QString TopMarginStr() const { return MarginToText(FMargins[pmTop]); }
    QString BottomMarginStr() const { return MarginToText(FMargins[pmBottom]); }
    QString LeftMarginStr() const { return MarginToText(FMargins[pmLeft]); }
    QString RightMarginStr() const { return MarginToText(FMargins[pmRight]); }
    // Inches, or millimetres when the text holds "m"; EConvertError for no number.
    void SetTopMarginStr(const QString &Value) { FMargins[pmTop] = MarginFromText(Value); }
    void SetBottomMarginStr(const QString &Value) { FMargins[pmBottom] = MarginFromText(Value); }
    void SetLeftMarginStr(const QString &Value) { FMargins[pmLeft] = MarginFromText(Value); }
    void SetRightMarginStr(const QString &Value) { FMargins[pmRight] = MarginFromText(Value); }

    // --- Options
    TPaperOptions Options() const { return FOptions; }
    void SetOptions(TPaperOptions Value) { FOptions = Value; }
    TPaperOptions AvailableOptions() const { return FAvailableOptions; }
    void SetAvailableOptions(TPaperOptions Value) { FAvailableOptions = Value; }
    TPaperWizardOptions WizardOptions() const { return FWizardOptions; }
    void SetWizardOptions(TPaperWizardOptions Value) { FWizardOptions = Value; }
    TPaperUnit Units() const { return FUnits; }
    void SetUnits(TPaperUnit Value) { FUnits = Value; }
    QString Pages() const { return FPages; }
    void SetPages(const QString &Value) { FPages = Value; }

    bool AutoSizeCmd() const;
    void SetAutoSizeCmd(bool Value) { FOptions.setFlag(ppoAutosize, Value); }
    bool AutoRotateCmd() const { return FOptions.testFlag(ppoAutoRotate); }
    // Only an available auto-rotation is switched on.
    void SetAutoRotateCmd(bool Value);
    bool FitToPageCmd() const { return FOptions.testFlag(ppoFitToPage); }
    void SetFitToPageCmd(bool Value) { FOptions.setFlag(ppoFitToPage, Value); }
    bool ForceFitToPageCmd() const { return FOptions.testFlag(ppoForceFitToPage); }
    void SetForceFitToPageCmd(bool Value) { FOptions.setFlag(ppoForceFitToPage, Value); }
    bool FitToWidthCmd() const { return FOptions.testFlag(ppoFitToWidth); }
    void SetFitToWidthCmd(bool Value) { FOptions.setFlag(ppoFitToWidth, Value); }

    // " -ps <size>[ -po Landscape] -lm <l> -rm <r> -tm <t> -bm <b>", margins in inches.
    QString GetCommandLine() const;

private:
    TPaperDimensions portraitInches() const;
    TPaperDimensions sheetInches() const;

    TPaperSize FSize = papA4;
    TPrinterOrientation FOrientation = poPortrait;
    TPaperDimensions FCustomSize{10, 10};
    double FMargins[4] = {0.3, 0.3, 0.3, 0.3};
    TPaperOptions FOptions = TPaperOptions(ppoAutosize) | ppoAutoRotate;
    TPaperOptions FAvailableOptions = ppoFitToPage;
    TPaperWizardOptions FWizardOptions;
    TPaperUnit FUnits = puInches;
    QString FPages;
};
