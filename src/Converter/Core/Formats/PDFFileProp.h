// Options of PDF output: version and PDF/A, compression, font embedding, document
// information, initial view, encryption and signing.
#pragma once
#include "Common/cmProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include <QObject>
#include <QString>
#include <functional>

class TxPDF;

namespace PDFTypes {
Q_NAMESPACE

enum TPDFCompression { hcFastest, hcNormal, hcMaximum };
Q_ENUM_NS(TPDFCompression)

enum TPDFFontEmbedding { feNone, feFull, feSubset };
Q_ENUM_NS(TPDFFontEmbedding)

// Elements of TPDFOptions; element n is bit n.
enum TPDFOption {
    poFitToPage = 0x01,
    poNoSearchable = 0x02,
    poLinearized = 0x04,
};
Q_DECLARE_FLAGS(TPDFOptions, TPDFOption)
Q_FLAG_NS(TPDFOptions)

enum TPDFFileFeatureType {
    pftPDFA = 0x01,
};
Q_DECLARE_FLAGS(TPDFFileFeatures, TPDFFileFeatureType)
Q_FLAG_NS(TPDFFileFeatures)

enum TPDFUserPermissionType {
    eupCopy = 0x01,
    eupModify = 0x02,
    eupPrint = 0x04,
    eupFormFill = 0x08,
    eupAnnotation = 0x10,
    eupAccessibility = 0x20,
    eupDocAssembly = 0x40,
    eupHighResPrint = 0x80,
};
Q_DECLARE_FLAGS(TPDFUserPermissions, TPDFUserPermissionType)
Q_FLAG_NS(TPDFUserPermissions)

// The ordinal is the strength number of the PDF writer: 40-bit RC4, 128-bit RC4,
// 128-bit AES, 256-bit AES, 256-bit AES of revision 6.
enum TPDFEncryptionStrength { es40, es128RC, es128AES, es256AES, es256AES_10X };
Q_ENUM_NS(TPDFEncryptionStrength)

enum TPDFPageLayout {
    plSinglePage,
    plOneColum,
    plTwoColumnsOddLeft,
    plTwoColumnsOddRight,
    plTwoPagesOddLeft,
    plTwoPagesOddRight,
    plNoPreference
};
Q_ENUM_NS(TPDFPageLayout)

enum TPDFPageMode {
    ppmNormalView,
    ppmShowOutlines,
    ppmShowThumbnails,
    ppmFullScreen,
    ppmShowOptionalContent,
    ppmShowAttachments
};
Q_ENUM_NS(TPDFPageMode)

enum TPDFZoomMode {
    pzmDefault,
    pzmFitWindow,
    pzmFitWidth,
    pzm10,
    pzm25,
    pzm50,
    pzm75,
    pzm100,
    pzm150,
    pzm200,
    pzm400
};
Q_ENUM_NS(TPDFZoomMode)

// Image compression inside PDF outputs.
enum TIOPDFCompression { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
Q_ENUM_NS(TIOPDFCompression)

} // namespace PDFTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(PDFTypes::TPDFOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(PDFTypes::TPDFFileFeatures)
Q_DECLARE_OPERATORS_FOR_FLAGS(PDFTypes::TPDFUserPermissions)

using PDFTypes::TIOPDFCompression;
using PDFTypes::TPDFCompression;
using PDFTypes::TPDFEncryptionStrength;
using PDFTypes::TPDFFileFeatures;
using PDFTypes::TPDFFileFeatureType;
using PDFTypes::TPDFFontEmbedding;
using PDFTypes::TPDFOption;
using PDFTypes::TPDFOptions;
using PDFTypes::TPDFPageLayout;
using PDFTypes::TPDFPageMode;
using PDFTypes::TPDFUserPermissions;
using PDFTypes::TPDFUserPermissionType;
using PDFTypes::TPDFZoomMode;
using enum PDFTypes::TPDFCompression;
using enum PDFTypes::TPDFFontEmbedding;
using enum PDFTypes::TPDFOption;
using enum PDFTypes::TPDFFileFeatureType;
using enum PDFTypes::TPDFUserPermissionType;
using enum PDFTypes::TPDFEncryptionStrength;
using enum PDFTypes::TPDFPageLayout;
using enum PDFTypes::TPDFPageMode;
using enum PDFTypes::TPDFZoomMode;
using enum PDFTypes::TIOPDFCompression;

// Signing certificate and the texts of the signature.
class TPDFSignProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString PFXFile MEMBER PFXFile)
    Q_PROPERTY(QString PFXPassword MEMBER PFXPassword)
    Q_PROPERTY(QString Location MEMBER Location)
    Q_PROPERTY(QString Contact MEMBER Contact)
    Q_PROPERTY(QString Reason MEMBER Reason)
    Q_PROPERTY(QString SignName MEMBER SignName)

public:
    explicit TPDFSignProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}
    // Certificate, its password and the field name are all given.
    bool IsSign() const;

    QString PFXFile;
    QString PFXPassword; // secret
    QString Location;
    QString Contact;
    QString Reason;
    QString SignName;
};

class TPDFEncryptProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(PDFTypes::TPDFUserPermissions UserPermissions READ UserPermissions WRITE SetUserPermissions)
    Q_PROPERTY(QString OwnerPassword READ OwnerPassword WRITE SetOwnerPassword)
    Q_PROPERTY(QString UserPassword READ UserPassword WRITE SetUserPassword)
    Q_PROPERTY(PDFTypes::TPDFEncryptionStrength Strength READ Strength WRITE SetStrength)
    // Loaded after the passwords, whose setters switch it on, so that a stored "off" stays off.
    Q_PROPERTY(bool IsEncrypt READ IsEncrypt WRITE SetIsEncrypt)

public:
    explicit TPDFEncryptProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}

    bool IsEncrypt() const { return FIsEncrypt; }
    void SetIsEncrypt(bool Value) { FIsEncrypt = Value; }
    TPDFUserPermissions UserPermissions() const { return FUserPermissions; }
    void SetUserPermissions(TPDFUserPermissions Value) { FUserPermissions = Value; }
    QString OwnerPassword() const { return FOwnerPassword; }
    // A non-empty password switches encryption on; an empty one leaves it as it is.
    void SetOwnerPassword(const QString &Value);
    QString UserPassword() const { return FUserPassword; }
    void SetUserPassword(const QString &Value);
    TPDFEncryptionStrength Strength() const { return FStrength; }
    void SetStrength(TPDFEncryptionStrength Value) { FStrength = Value; }

private:
    bool FIsEncrypt = false;
    TPDFUserPermissions FUserPermissions;
    QString FOwnerPassword; // secret
    QString FUserPassword;  // secret
    TPDFEncryptionStrength FStrength = es256AES_10X;
};

class TPDFViewProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(PDFTypes::TPDFPageLayout PageLayout MEMBER PageLayout)
    Q_PROPERTY(PDFTypes::TPDFPageMode PageMode MEMBER PageMode)
    Q_PROPERTY(PDFTypes::TPDFZoomMode PageZoom MEMBER PageZoom)

public:
    explicit TPDFViewProperties(QObject *Parent = nullptr) : TPersistent(Parent) {}
    bool IsDefault() const;
    // The zoom of the open action: -1 fit window, -2 fit width, else a percentage; 0 for none.
    static int ZoomValue(TPDFZoomMode Zoom);

    // Page mode and layout; the open action shows page 1 at the zoom, or is removed.
    void UpdateDocument(TxPDF &Pdf) const;
    // The same on a file, replaced only by a complete result; a file that does not load is
    // left alone (false).
    bool UpdateDocument(const QString &FileName) const;

    TPDFPageLayout PageLayout = plNoPreference;
    TPDFPageMode PageMode = ppmNormalView;
    TPDFZoomMode PageZoom = pzmDefault;
};

// How the output pass treats a file: a final output gets every option; an intermediate of a
// combining batch gets neither protection nor linearisation, so that it can still be joined.
enum TPDFOutputForm { pofFinal, pofIntermediate };

// Where the output pass reports what it could not apply.
using TPDFOutputLog = std::function<void(TLogInfo, const QString &)>;

class TPDFFileProperties : public TCustomFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "cmdSplitSize")
    // Loaded in this order: PDFA before Version, whose stored value then wins.
    Q_PROPERTY(bool PDFA READ PDFA WRITE SetPDFA)
    Q_PROPERTY(PDFDocTypes::TPDFA_Ver PDFA_Ver READ PDFA_Ver WRITE SetPDFA_Ver)
    Q_PROPERTY(bool NonSearchable READ NonSearchable WRITE SetNonSearchable)
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(TPDFSignProperties *Sign READ Sign)
    Q_PROPERTY(TPDFEncryptProperties *Encrypt READ Encrypt)
    Q_PROPERTY(TPDFInfoProperties *Info READ Info)
    Q_PROPERTY(PDFTypes::TPDFCompression Compression READ Compression WRITE SetCompression)
    Q_PROPERTY(PDFTypes::TIOPDFCompression ImageCompression READ ImageCompression WRITE SetImageCompression)
    Q_PROPERTY(PDFTypes::TPDFOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(PDFTypes::TPDFFontEmbedding FontEmbedding READ FontEmbedding WRITE SetFontEmbedding)
    Q_PROPERTY(TPDFViewProperties *View READ View)
    Q_PROPERTY(bool ReduceImageSize MEMBER ReduceImageSize)
    Q_PROPERTY(int MaxImageSize MEMBER MaxImageSize)
    Q_PROPERTY(int ImageCompress MEMBER ImageCompress)
    Q_PROPERTY(qint64 SplitSize MEMBER SplitSize)
    Q_PROPERTY(QString cmdSplitSize READ cmdSplitSize WRITE SetcmdSplitSize)

public:
    // Also makes the owner's output type "pdfa" mean PDF with PDF/A on.
    explicit TPDFFileProperties(TCustomProperties *AOwner);

    // Only for PDF output; the encryption page not while PDF/A is on.
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

    bool PDFA() const { return FPDFA; }
    // Switching on selects version 1.7 and, when no level is chosen, PDF/A-2b.
    void SetPDFA(bool Value);
    TPDFA_Ver PDFA_Ver() const { return FPDFA_Ver; }
    void SetPDFA_Ver(TPDFA_Ver Value) { FPDFA_Ver = Value; }
    bool NonSearchable() const { return FOptions.testFlag(poNoSearchable); }
    void SetNonSearchable(bool Value) { FOptions.setFlag(poNoSearchable, Value); }
    QString Version() const { return FVersion; }
    // "1." + the minor number (4 for no number, 5 outside 1..9); empty text clears it.
    void SetVersion(const QString &Value);
    // Minor version; 5 while none is set.
    int VersionInt() const;

    TPDFSignProperties *Sign() const { return FSign; }
    TPDFEncryptProperties *Encrypt() const { return FEncrypt; }
    TPDFInfoProperties *Info() const { return FInfo; }
    TPDFViewProperties *View() const { return FView; }

    TPDFCompression Compression() const { return FCompression; }
    void SetCompression(TPDFCompression Value) { FCompression = Value; }
    TIOPDFCompression ImageCompression() const { return FImageCompression; }
    void SetImageCompression(TIOPDFCompression Value) { FImageCompression = Value; }
    TPDFOptions Options() const { return FOptions; }
    void SetOptions(TPDFOptions Value) { FOptions = Value; }
    TPDFFontEmbedding FontEmbedding() const { return FFontEmbedding; }
    void SetFontEmbedding(TPDFFontEmbedding Value) { FFontEmbedding = Value; }
    TPDFFileFeatures Features() const { return FFeatures; }
    void SetFeatures(TPDFFileFeatures Value) { FFeatures = Value; }

    // SplitSize as a size text ("0", "1,000", "1.50 MB"); writing takes K, M or G suffixes.
    QString cmdSplitSize() const;
    void SetcmdSplitSize(const QString &Value);

    // The file operations (through TxPDF). Failures of loading, protecting or saving raise
    // EPDFError with the PDF object's error text; the given file is then left as it was.
    // Document information of the options into an open document; empty Creator and Producer
    // become the company name.
    void SetInfo(TxPDF &Pdf) const;
    // The same into a file opened by direct access (Handle from TxPDF::DAOpenFile).
    void DASetInfo(TxPDF &Pdf, int Handle) const;
    // With an owner password: protected with both passwords (an empty user password becomes
    // the owner's), no permission granted, at Strength.
    void EncryptFile(const QString &FileName) const;
    // With either password: protected with the permissions of UserPermissions at 128-bit AES
    // and given the document information; without: the information through ApplyPdfDocInfo.
    void FixProducer(const QString &FileName, const TPDFInfoProperties *AInfo) const;
    // With poLinearized: the file linearised (opened with the owner password when protected).
    void Linearize(const QString &FileName) const;

    // The output pass: document information, version, initial view and, in the final form,
    // protection and linearisation, written beside FileName and renamed over it. Signing is
    // not available: options that ask for it are logged as a warning. False with Error set
    // when the file cannot be read or written; FileName is then left as it was.
    bool ApplyOutputPass(const QString &FileName, TPDFOutputForm Form, QString *Error = nullptr,
                         const TPDFOutputLog &Log = {}) const;
    // The same on a document already open, which the caller saves.
    bool ApplyOutputPass(TxPDF &Pdf, TPDFOutputForm Form, QString *Error = nullptr,
                         const TPDFOutputLog &Log = {}) const;

    bool ReduceImageSize = true;
    int MaxImageSize = 2048;
    int ImageCompress = 70;
    qint64 SplitSize = 0; // bytes; 0 = no splitting

private:
    bool FPDFA = false;
    TPDFA_Ver FPDFA_Ver = pdfa_none;
    QString FVersion;
    int FMinorVersion = 4;
    TPDFSignProperties *FSign;
    TPDFEncryptProperties *FEncrypt;
    TPDFInfoProperties *FInfo;
    TPDFViewProperties *FView;
    TPDFCompression FCompression = hcMaximum;
    TIOPDFCompression FImageCompression = ioPDF_LZW;
    TPDFOptions FOptions = poFitToPage;
    TPDFFontEmbedding FFontEmbedding = feNone;
    TPDFFileFeatures FFeatures = pftPDFA;
};
