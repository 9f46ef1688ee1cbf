// Options of every conversion rendered from HTML: output type, rendering and PDF engine, how the
// page is loaded, background, header and footer, output file-name template, printer selection,
// and the nested per-format sets (paper, PDF, TIFF, JPEG, image, picture, document, title,
// watermark, table of contents).
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Formats/DocFileProp.h"
#include "Converter/Core/Formats/JPEGFileProp.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Formats/PaperProp.h"
#include "Converter/Core/Formats/PictureProp.h"
#include "Converter/Core/Formats/PrinterBackEnd.h"
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Converter/Core/Formats/WatermarkProp.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace HTMTypes {
Q_NAMESPACE

enum THTMLConvertType {
    htDOC,
    htPDF,
    htXLS,
    htJPG,
    htTIFF,
    htGIF,
    htPNG,
    htBMP,
    htTXT,
    htTXTW,
    htRTF,
    htEMF,
    htPrint,
    htSVG,
    htHTML,
    htXHTML,
    htODT,
    htXPS,
    htEML
};
Q_ENUM_NS(THTMLConvertType)

enum THTMBackgroundType { hbtNone, hbtColor, hbtImage };
Q_ENUM_NS(THTMBackgroundType)

// Set elements: element n is bit n.
enum THTMRenderItemsType { ritText = 0x01, ritShape = 0x02, ritImages = 0x04 };
Q_DECLARE_FLAGS(THTMRenderItems, THTMRenderItemsType)
Q_FLAG_NS(THTMRenderItems)

enum THTMLoadOptionType {
    hotNoBkgnd = 0x01,
    hotLoadImages = 0x02,
    hotLoadCSS = 0x04,
    hotJavascript = 0x08,
    hotStopSlowScript = 0x10,
    hotExportLinks = 0x20,
    htvAutoFormatCell = 0x40,
};
Q_DECLARE_FLAGS(THTMLoadOptions, THTMLoadOptionType)
Q_FLAG_NS(THTMLoadOptions)

enum THTMPDFOptionType {
    hpoForms = 0x01,
    hpoGrayscale = 0x02,
    hpoLowQuality = 0x04,
    hpoIntelligentShrinking = 0x08,
    hpoEnlargeImages = 0x10,
};
Q_DECLARE_FLAGS(THTMPDFOptions, THTMPDFOptionType)
Q_FLAG_NS(THTMPDFOptions)

enum THTMTextCodepage { hcpANSI, hcpUnicode, hcpUTF8 };
Q_ENUM_NS(THTMTextCodepage)

enum THTMXLSMethod { hxmSimpleTable, hxmComplex };
Q_ENUM_NS(THTMXLSMethod)

enum THTMEngine { hteChrome, hteInternal, hteHCL };
Q_ENUM_NS(THTMEngine)

enum THCLMode { hclGDI, hclDX };
Q_ENUM_NS(THCLMode)

enum TPDFEngine { hpeAuto, hpeSynapse, hpeDebenu };
Q_ENUM_NS(TPDFEngine)

enum THTMViewType { htvGoogleEmoji = 0x01, htvFitImages = 0x02 };
Q_DECLARE_FLAGS(THTMViewOptions, THTMViewType)
Q_FLAG_NS(THTMViewOptions)

// Image format of pictures inside rendered pages.
enum TgtOutputImageFormat { ifBMP, ifJPEG, ifGIF, ifPNG, ifMetafile, ifCCITT3, ifCCITT4 };
Q_ENUM_NS(TgtOutputImageFormat)

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
Q_ENUM_NS(TPixelFormat)

enum TgtRTFEncodingType { etPositionalAccuracy, etEaseOfEditing };
Q_ENUM_NS(TgtRTFEncodingType)

} // namespace HTMTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(HTMTypes::THTMRenderItems)
Q_DECLARE_OPERATORS_FOR_FLAGS(HTMTypes::THTMLoadOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(HTMTypes::THTMPDFOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(HTMTypes::THTMViewOptions)

using HTMTypes::TgtOutputImageFormat;
using HTMTypes::TgtRTFEncodingType;
using HTMTypes::THCLMode;
using HTMTypes::THTMBackgroundType;
using HTMTypes::THTMEngine;
using HTMTypes::THTMLConvertType;
using HTMTypes::THTMLoadOptions;
using HTMTypes::THTMLoadOptionType;
using HTMTypes::THTMPDFOptions;
using HTMTypes::THTMPDFOptionType;
using HTMTypes::THTMRenderItems;
using HTMTypes::THTMRenderItemsType;
using HTMTypes::THTMTextCodepage;
using HTMTypes::THTMViewOptions;
using HTMTypes::THTMViewType;
using HTMTypes::THTMXLSMethod;
using HTMTypes::TPDFEngine;
using HTMTypes::TPixelFormat;
using enum HTMTypes::THTMLConvertType;
using enum HTMTypes::THTMBackgroundType;
using enum HTMTypes::THTMRenderItemsType;
using enum HTMTypes::THTMLoadOptionType;
using enum HTMTypes::THTMPDFOptionType;
using enum HTMTypes::THTMTextCodepage;
using enum HTMTypes::THTMXLSMethod;
using enum HTMTypes::THTMEngine;
using enum HTMTypes::THCLMode;
using enum HTMTypes::TPDFEngine;
using enum HTMTypes::THTMViewType;
using enum HTMTypes::TgtOutputImageFormat;
using enum HTMTypes::TPixelFormat;
using enum HTMTypes::TgtRTFEncodingType;

// The header and footer page modes (hfAll, hfNotFirst, hfNotLast, hfFirst, hfLast) are those of
// the comment sets: one enumeration, so that the value names stay unique.
using THeaderFooterPrintMode = CommentTypes::TCommenPrintMode;

// Raised when a printer name matches no printer.
class EInvalidPrinter : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raised when the system refuses a printer operation.
class EPrinter : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Style of the table of contents of a combined PDF.
class TPDFTOCProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(TLineStyle LineStyle MEMBER LineStyle)
    Q_PROPERTY(int LineColor MEMBER LineColor)
    Q_PROPERTY(TFont *Font READ Font)
    Q_PROPERTY(bool Visible MEMBER Visible)
public:
    enum TLineStyle { lsNone, lsDot, lsSolid };
    Q_ENUM(TLineStyle)

    explicit TPDFTOCProperties(QObject *Parent = nullptr);
    TFont *Font() const { return FFont; }

    TLineStyle LineStyle = lsDot;
    TColor LineColor = 0xC0C0C0;
    bool Visible = false;

private:
    TFont *FFont;
};

class THTMLConvertProperties : public TCustomProperties
{
    Q_OBJECT
    Q_PROPERTY(TPaperProperties *Paper READ Paper)
    Q_PROPERTY(bool DisableINet MEMBER DisableINet)
    Q_PROPERTY(QString RenderItemsStr READ RenderItemsStr WRITE SetRenderItemsStr)
    Q_PROPERTY(int ConvertMethod MEMBER ConvertMethod)
    Q_PROPERTY(HTMTypes::THTMViewOptions ViewOptions MEMBER ViewOptions)
    Q_PROPERTY(TPDFFileProperties *PDF READ PDF)
    Q_PROPERTY(TTIFFileProperties *TIFF READ TIFF)
    Q_PROPERTY(TJPEGFileProperties *JPEG READ JPEG)
    Q_PROPERTY(TImageFormatProperties *Image READ Image)
    Q_PROPERTY(TPictureProperties *Picture READ Picture)
    Q_PROPERTY(HTMTypes::THTMTextCodepage TextCodePage MEMBER TextCodePage)
    Q_PROPERTY(bool TextJustify MEMBER TextJustify)
    Q_PROPERTY(HTMTypes::THTMXLSMethod XLSConvertMethod MEMBER XLSConvertMethod)
    Q_PROPERTY(QString SiteUser MEMBER SiteUser)
    Q_PROPERTY(QString SitePass MEMBER SitePass)
    Q_PROPERTY(bool UseOO MEMBER UseOO)
    Q_PROPERTY(QString Code MEMBER Code)
    Q_PROPERTY(int Timeout MEMBER Timeout)
    Q_PROPERTY(HTMTypes::TgtOutputImageFormat OutputImageFormat MEMBER OutputImageFormat)
    Q_PROPERTY(int DPIX MEMBER DPIX)
    Q_PROPERTY(int DPIY MEMBER DPIY)
    Q_PROPERTY(HTMTypes::TPixelFormat BMP_PixelFormat MEMBER BMP_PixelFormat)
    Q_PROPERTY(HTMTypes::TgtRTFEncodingType DocumentEncodingType MEMBER DocumentEncodingType)
    Q_PROPERTY(QString BackgroundColor READ BackgroundColor WRITE SetBackgroundColor)
    Q_PROPERTY(bool InternalPrinter MEMBER InternalPrinter)
    Q_PROPERTY(bool PrintHeader MEMBER PrintHeader)
    Q_PROPERTY(QString PageHeader READ PageHeader WRITE SetPageHeader)
    Q_PROPERTY(QString PageFooter READ PageFooter WRITE SetPageFooter)
    Q_PROPERTY(CommentTypes::TCommenPrintMode HeaderFooterPrintMode MEMBER HeaderFooterPrintMode)
    Q_PROPERTY(int HF_FontSize MEMBER HF_FontSize)
    Q_PROPERTY(QString HF_FontName MEMBER HF_FontName)
    Q_PROPERTY(QString DefFontName MEMBER DefFontName)
    Q_PROPERTY(QString HeaderFileName MEMBER HeaderFileName)
    Q_PROPERTY(QString FooterFileName MEMBER FooterFileName)
    Q_PROPERTY(QString FileNameTemplate READ FileNameTemplate WRITE SetFileNameTemplate)
    Q_PROPERTY(bool FileNameTemplateSetup MEMBER FileNameTemplateSetup)
    Q_PROPERTY(TDocFileProperties *Doc READ Doc)
    Q_PROPERTY(QString PrinterName READ PrinterName WRITE SetPrinterName)
    Q_PROPERTY(QString PrinterTray MEMBER PrinterTray)
    Q_PROPERTY(QString BackgroundImage READ BackgroundImage WRITE SetBackgroundImage)
    Q_PROPERTY(bool CmdBackgroundOff READ CmdBackgroundOff WRITE SetCmdBackgroundOff)
    Q_PROPERTY(bool CmdPDFEnlargeImage READ CmdPDFEnlargeImage WRITE SetCmdPDFEnlargeImage)
    Q_PROPERTY(bool CmdGoogleEmoji READ CmdGoogleEmoji WRITE SetCmdGoogleEmoji)
    Q_PROPERTY(bool CmdFitImages READ CmdFitImages WRITE SetCmdFitImages)
    Q_PROPERTY(QString URL MEMBER URL)
    Q_PROPERTY(HTMTypes::THTMLConvertType ConvertType READ ConvertType WRITE SetConvertType)
    Q_PROPERTY(HTMTypes::THTMEngine Engine READ Engine WRITE SetEngine)
    Q_PROPERTY(HTMTypes::TPDFEngine PDFEngine MEMBER PDFEngine)
    Q_PROPERTY(TWatermarkProperties *Watermark READ Watermark)
    Q_PROPERTY(QString OptionFile MEMBER OptionFile)
    Q_PROPERTY(bool Bookmarks MEMBER Bookmarks)
    Q_PROPERTY(TPageTitle *Title READ Title)
    Q_PROPERTY(bool IsSelectCombi READ IsSelectCombi)
    Q_PROPERTY(bool IsSelectFile READ IsSelectFile)
    Q_PROPERTY(bool IsSelectTIFFile READ IsSelectTIFFile)
    Q_PROPERTY(bool IsSelectFolder READ IsSelectFolder)
    Q_PROPERTY(bool IsShowRender READ IsShowRender)
    Q_PROPERTY(bool IsShowImageFormat READ IsShowImageFormat)
    Q_PROPERTY(bool IsShowJPEGQuality READ IsShowJPEGQuality)
    Q_PROPERTY(bool IsShowBmpPixelFormat READ IsShowBmpPixelFormat)
    Q_PROPERTY(bool IsShowBkgnd READ IsShowBkgnd)
    Q_PROPERTY(bool IsConvertURL READ IsConvertURL)
    Q_PROPERTY(bool IsShowTOC READ IsShowTOC)
    Q_PROPERTY(bool wizardShowConvertEngine READ wizardShowConvertEngine)
    Q_PROPERTY(bool wizardShowDocCombineOptions READ wizardShowDocCombineOptions)
    Q_PROPERTY(bool wizardShowImagePages READ wizardShowImagePages)
    Q_PROPERTY(bool wizardShowOptions READ wizardShowOptions)
    Q_PROPERTY(bool wizardShowTemplate READ wizardShowTemplate)
    Q_PROPERTY(TPDFTOCProperties *TOC READ TOC)
    Q_PROPERTY(HTMTypes::THTMPDFOptions PDFOptions MEMBER PDFOptions)
    Q_PROPERTY(HTMTypes::THTMLoadOptions LoadOptions MEMBER LoadOptions)
    Q_PROPERTY(int LoadDelay READ LoadDelay WRITE SetLoadDelay)
    Q_PROPERTY(int PDFImageDPI READ PDFImageDPI WRITE SetPDFImageDPI)
    Q_PROPERTY(int Zoom MEMBER Zoom)

public:
    Q_INVOKABLE THTMLConvertProperties();
    explicit THTMLConvertProperties(TPropertiesCreateMode Mode);
    ~THTMLConvertProperties() override;

    // --- Overrides of the option set
    // One web address as the only source: the default folder, a folder named after the host and
    // a name made from the address path. Otherwise the usual proposal. Always true.
    bool InitDestination() override;
    // "URL" (any case) only marks the set as converting a web address.
    void SetConvertTypeStr(const QString &Value) override;
    void SetCombineFiles(bool Value) override;
    bool ShowWizardPage(const QString &Page) override;
    bool SaveAfterConvert() const override;

    // --- Output type and engines
    THTMLConvertType ConvertType() const { return FConvertType; }
    void SetConvertType(THTMLConvertType Value);
    THTMEngine Engine() const { return FEngine; }
    void SetEngine(THTMEngine Value);
    THCLMode HCLMode() const { return FHCLMode; }
    // Only stores the value, so that a mode set during one file stays for the batch.
    void SetHCLMode(THCLMode Value) { FHCLMode = Value; }
    void UpdateCombineControl();
    // First task number of the engine's block.
    int ConvertTypeShift() const { return int(FEngine) * 1000; }
    // Default extension of a convert type.
    static QString ConvertTypeExt(THTMLConvertType Value);

    // --- Predicates
    bool FitToPage() const;
    bool IsEmbeddedTTF() const;
    bool IsPostProcess() const;
    bool IsSelectCombi() const;
    bool IsSelectFile() const;
    bool IsSelectTIFFile() const;
    bool IsSelectFolder() const;
    bool IsShowRender() const;
    bool IsShowImageFormat() const;
    bool IsShowJPEGQuality() const;
    bool IsShowBmpPixelFormat() const;
    bool IsShowBkgnd() const;
    bool IsConvertURL() const { return FIsConvertURL; }
    bool IsShowTOC() const;
    bool wizardShowConvertEngine() const;
    bool wizardShowDocCombineOptions() const;
    bool wizardShowImagePages();
    bool wizardShowOptions() const;
    bool wizardShowTemplate() const;

    // --- Output name
    // The output name for a file from FileNameTemplate ([name], [date[:format]]) in the file's
    // folder, with the default extension when the result has none.
    QString GetFileNameByTemplate(const QString &FileName) const;
    // The same at a given time (days since 1899-12-30).
    QString GetFileNameByTemplate(const QString &FileName, double Now) const;
    QString FileNameTemplate() const { return FFileNameTemplate; }
    void SetFileNameTemplate(const QString &Value);
    // Folder (named after the host) and name made from a web address, relative, "/"-separated.
    static QString FileNameFromURL(const QString &URL);

    // --- Texts and sets
    QString RenderItemsStr() const;
    void SetRenderItemsStr(const QString &Value);
    QString PageHeader() const { return FPageHeader; }
    void SetPageHeader(const QString &Value);
    QString PageFooter() const { return FPageFooter; }
    void SetPageFooter(const QString &Value);
    QString BackgroundColor() const;
    void SetBackgroundColor(const QString &Value);
    QString BackgroundImage() const { return BkgndImage; }
    void SetBackgroundImage(const QString &Value);
    bool CmdBackgroundOff() const { return LoadOptions.testFlag(hotNoBkgnd); }
    void SetCmdBackgroundOff(bool Value) { LoadOptions.setFlag(hotNoBkgnd, Value); }
    bool CmdPDFEnlargeImage() const { return PDFOptions.testFlag(hpoEnlargeImages); }
    void SetCmdPDFEnlargeImage(bool Value) { PDFOptions.setFlag(hpoEnlargeImages, Value); }
    bool CmdGoogleEmoji() const { return ViewOptions.testFlag(htvGoogleEmoji); }
    void SetCmdGoogleEmoji(bool Value) { ViewOptions.setFlag(htvGoogleEmoji, Value); }
    bool CmdFitImages() const { return ViewOptions.testFlag(htvFitImages); }
    void SetCmdFitImages(bool Value) { ViewOptions.setFlag(htvFitImages, Value); }
    int LoadDelay() const { return FLoadDelay; }
    // A delay above 0 needs scripts; a value read from the settings keeps the stored options.
    void SetLoadDelay(int Value);
    int PDFImageDPI() const { return FPDFImageDPI; }
    // Kept within 50 to 1200.
    void SetPDFImageDPI(int Value);

    // --- Printer selection over the system printer list
    // Empty without printers; "<no printer selected>" without a valid selection.
    QString PrinterName() const;
    // EInvalidPrinter for a name that matches no printer; EPrinter when a network printer
    // cannot be connected. The selection is unchanged on failure.
    void SetPrinterName(const QString &Value);

    // --- Nested sets
    TPaperProperties *Paper() const { return FPaper; }
    TPDFFileProperties *PDF() const { return FPDF; }
    TTIFFileProperties *TIFF() const { return FTIFF; }
    TJPEGFileProperties *JPEG() const { return FJPEG; }
    TImageFormatProperties *Image() const { return FImage; }
    TPictureProperties *Picture() const { return FPicture; }
    TDocFileProperties *Doc() const { return FDoc; }
    TPageTitle *Title() const { return FTitle; }
    TWatermarkProperties *Watermark() const { return FWatermark; }
    TPDFTOCProperties *TOC() const { return FTOC; }
    // The image format set of the current output type.
    TImageFormatProperties *GetFormat();

    bool DisableINet = false;
    int ConvertMethod = 0;
    THTMViewOptions ViewOptions;
    THTMTextCodepage TextCodePage = hcpUTF8;
    bool TextJustify = true;
    THTMXLSMethod XLSConvertMethod = hxmComplex;
    QString SiteUser;
    QString SitePass; // secret
    bool UseOO = true;
    QString Code;
    int Timeout = 10000;
    TgtOutputImageFormat OutputImageFormat = ifJPEG;
    int DPIX = 0;
    int DPIY = 0;
    TPixelFormat BMP_PixelFormat = pf24bit;
    TgtRTFEncodingType DocumentEncodingType = etEaseOfEditing;
    bool InternalPrinter = false;
    bool PrintHeader = false;
    THeaderFooterPrintMode HeaderFooterPrintMode = CommentTypes::hfAll;
    int HF_FontSize = 0;
    QString HF_FontName;
    QString DefFontName;
    QString HeaderFileName;
    QString FooterFileName;
    bool FileNameTemplateSetup = false;
    QString PrinterTray;
    QString URL;
    TPDFEngine PDFEngine = hpeAuto;
    QString OptionFile;
    bool Bookmarks = false;
    THTMPDFOptions PDFOptions = THTMPDFOptions(hpoForms) | hpoIntelligentShrinking;
    THTMLoadOptions LoadOptions =
        THTMLoadOptions(hotLoadImages) | hotLoadCSS | hotJavascript | hotStopSlowScript | hotExportLinks;
    int Zoom = 100;

    THTMBackgroundType BkgndType = hbtColor;
    QString BkgndImage;
    TColor BkgndColor = clWhite;
    THTMRenderItems RenderItems = THTMRenderItems(ritText) | ritImages;

private:
    void init();

    THTMLConvertType FConvertType = htDOC;
    THTMEngine FEngine = hteInternal;
    THCLMode FHCLMode = hclGDI;
    bool FIsConvertURL = false;
    QString FPageHeader;
    QString FPageFooter;
    QString FFileNameTemplate;
    int FLoadDelay = 0;
    int FPDFImageDPI = 600;

    TPaperProperties *FPaper = nullptr;
    TPDFFileProperties *FPDF = nullptr;
    TTIFFileProperties *FTIFF = nullptr;
    TJPEGFileProperties *FJPEG = nullptr;
    TImageFormatProperties *FImage = nullptr;
    TPictureProperties *FPicture = nullptr;
    TDocFileProperties *FDoc = nullptr;
    TPageTitle *FTitle = nullptr;
    TWatermarkProperties *FWatermark = nullptr;
    TPDFTOCProperties *FTOC = nullptr;
};
