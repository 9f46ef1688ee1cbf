// The PDF document class TxPDF, the document-information options, the outline keeper and the
// file-level routines between PDF and image files. Structure goes through libqpdf, page images
// through poppler and drawn text through QPdfWriter; none of their headers appear here.
#pragma once
#include "Common/xRtti.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

class QFont;
class QImage;
class QIODevice;

namespace PDFDocTypes {
Q_NAMESPACE

enum TPDFA_Ver { pdfa_none, pdfa_1b, pdfa_2b, pdfa_2u, pdfa_3b, pdfa_3u };
Q_ENUM_NS(TPDFA_Ver)

enum TPageUnits { dpuMM, dpuInch };
Q_ENUM_NS(TPageUnits)

} // namespace PDFDocTypes

using PDFDocTypes::TPageUnits;
using PDFDocTypes::TPDFA_Ver;
using enum PDFDocTypes::TPDFA_Ver;
using enum PDFDocTypes::TPageUnits;

// Written into the documents as author, creator and producer when nothing else is given.
extern const char *const PDFCompanyName;

// Document information written into PDF outputs.
class TPDFInfoProperties : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString Author MEMBER Author)
    Q_PROPERTY(QString Creator MEMBER Creator)
    Q_PROPERTY(QString Keywords MEMBER Keywords)
    Q_PROPERTY(QString Subject MEMBER Subject)
    Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
    Q_PROPERTY(QString Producer MEMBER Producer)
    Q_PROPERTY(bool SaveDocInfo MEMBER SaveDocInfo)

public:
    // Author, creator and producer are one blank with IsNull, else the company name.
    explicit TPDFInfoProperties(bool IsNull, QObject *Parent = nullptr);

    // Anything set beyond what the program fills in itself.
    bool IsInfo() const;

    QString GetTitle() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }

    QString Author;
    QString Creator;
    QString Keywords;
    QString Subject;
    QString Producer;
    bool SaveDocInfo = true;

private:
    QString FTitle;
};

// Codes of TxPDF::LastErrorCode; LastErrorStr gives their texts.
enum TPDFErrorCode : int {
    peNone = 0,
    peInvalidStrength = 101,
    peOpenInput = 401,
    peOutputExists = 402,
    peOpenOutput = 403,
    peInvalidPassword = 404,
    peNotEncrypted = 405,
    peAlreadyEncrypted = 406,
    peInvalidEncryptionStrength = 407,
    peInvalidPermissions = 408,
    peDamaged = 409,
    peInputEncrypted = 410,
    peFileNotFound = 411,
    peInvalidPageRange = 412,
    peInvalidFileHandle = 501,
};

// Keys of TxPDF::GetInformation and SetInformation.
enum TPDFInfoKey : int {
    pikVersion = 0, // read only
    pikAuthor = 1,
    pikTitle = 2,
    pikSubject = 3,
    pikKeywords = 4,
    pikCreator = 5,
    pikProducer = 6,
};

// Permission bits of TxPDF::Encrypt; the same bits as the PDF options' user permissions.
enum TPDFPermission : int {
    ppCopy = 0x01,
    ppModify = 0x02,
    ppPrint = 0x04,
    ppFormFill = 0x08,
    ppAnnotation = 0x10,
    ppAccessibility = 0x20,
    ppDocAssembly = 0x40,
    ppHighResPrint = 0x80,
};

// Strengths of TxPDF::Encrypt: 40-bit RC4 (R2), 128-bit RC4 (R3), 128-bit AES (R4), and
// 256-bit AES, both written as revision 6 (the deprecated revision 5 is never written).
enum TPDFStrength : int { psRC4_40, psRC4_128, psAES_128, psAES_256, psAES_256R6 };

// Formats of TxPDF::RenderDocumentToFile.
enum TPDFRenderFormat : int { prfBMP = 0, prfJPEG = 1, prfEPS = 4, prfPNG = 5, prfGIF = 6, prfTIFF = 7 };

struct TPDFOutline
{
    QString Title;
    int Page = 0; // counts from 1; 0 when the entry points nowhere in the document
    // The height on the page (page space) its destination shows from; NaN: the page's top.
    double Top = std::numeric_limits<double>::quiet_NaN();
};

struct TPDFOutlineNode;

// The children of an outline entry. Outlines come from files of any depth: a tree is taken apart
// level by level when it goes, where the destructors of nested vectors would recurse once per
// level and run out of stack. (The members are defined once TPDFOutlineNode is complete.)
class TPDFOutlineKids : public std::vector<TPDFOutlineNode>
{
public:
    TPDFOutlineKids();
    TPDFOutlineKids(const std::vector<TPDFOutlineNode> &Nodes);
    TPDFOutlineKids(std::vector<TPDFOutlineNode> &&Nodes);
    TPDFOutlineKids(const TPDFOutlineKids &Other);
    TPDFOutlineKids(TPDFOutlineKids &&Other) noexcept;
    TPDFOutlineKids &operator=(const TPDFOutlineKids &Other);
    TPDFOutlineKids &operator=(TPDFOutlineKids &&Other) noexcept;
    ~TPDFOutlineKids();
};

struct TPDFOutlineNode
{
    TPDFOutline Item;
    TPDFOutlineKids Kids;
};

inline TPDFOutlineKids::TPDFOutlineKids() = default;
inline TPDFOutlineKids::TPDFOutlineKids(const std::vector<TPDFOutlineNode> &Nodes)
    : std::vector<TPDFOutlineNode>(Nodes)
{
}
inline TPDFOutlineKids::TPDFOutlineKids(std::vector<TPDFOutlineNode> &&Nodes)
    : std::vector<TPDFOutlineNode>(std::move(Nodes))
{
}
inline TPDFOutlineKids::TPDFOutlineKids(const TPDFOutlineKids &Other) = default;
inline TPDFOutlineKids::TPDFOutlineKids(TPDFOutlineKids &&Other) noexcept = default;
inline TPDFOutlineKids &TPDFOutlineKids::operator=(const TPDFOutlineKids &Other) = default;
inline TPDFOutlineKids &TPDFOutlineKids::operator=(TPDFOutlineKids &&Other) noexcept = default;

inline TPDFOutlineKids::~TPDFOutlineKids()
{
    // Every node's children move to a flat list before the node goes, so each node goes with
    // none left.
    std::vector<TPDFOutlineNode> pending(std::make_move_iterator(begin()), std::make_move_iterator(end()));
    clear();
    while (!pending.empty()) {
        TPDFOutlineNode node = std::move(pending.back());
        pending.pop_back();
        for (TPDFOutlineNode &kid : node.Kids)
            pending.push_back(std::move(kid));
        node.Kids.clear();
    }
}

namespace OutlineWalk {
template <typename T> const T &node(const T &Item)
{
    return Item;
}
template <typename T> const T &node(const std::unique_ptr<T> &Item)
{
    return *Item;
}
} // namespace OutlineWalk

// Visits a tree of nodes with Kids (held as they are or by unique_ptr) depth first, parents
// before their children, without recursion: outlines come from files of any depth.
// Visit(Node, Parent) answers what Node's children get as their Parent; the top level gets Top.
template <typename TItem, typename TParent, typename TVisit>
void WalkOutline(const std::vector<TItem> &Items, TParent Top, TVisit Visit)
{
    struct TFrame
    {
        const std::vector<TItem> *Items;
        size_t Next;
        TParent Parent;
    };
    std::vector<TFrame> stack{{&Items, 0, Top}};
    while (!stack.empty()) {
        TFrame &frame = stack.back();
        if (frame.Next >= frame.Items->size()) {
            stack.pop_back();
            continue;
        }
        const auto &item = OutlineWalk::node((*frame.Items)[frame.Next++]);
        TParent parent = Visit(item, frame.Parent);
        if (!item.Kids.empty())
            stack.push_back({&item.Kids, 0, parent}); // invalidates frame
    }
}

// What the join reads of each file while its pages are taken over: its page count, its outline
// (every destination form resolved to page and position; entries that point nowhere have page
// 0 and are counted in Unresolved) and its title.
struct TPDFJoinedFile
{
    int Pages = 0;
    std::vector<TPDFOutlineNode> Outline;
    int Unresolved = 0;
    QString Title;
};
using TPDFJoinedFileEvent = std::function<void(int Index, const TPDFJoinedFile &File)>;

// Raised by the file operations of the PDF options with the PDF object's error text.
class EPDFError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The system's PDF object: documents (one selected, each with a selected page), drawing on
// pages, document information, initial view, protection, rendering and the last error.
// A new object holds one blank page. Page numbers count from 1; lengths are points with the
// origin set by SetOrigin (bottom-left, y upwards, unless changed).
class TxPDF
{
public:
    TxPDF();
    ~TxPDF();
    TxPDF(const TxPDF &) = delete;
    TxPDF &operator=(const TxPDF &) = delete;

    // --- Errors
    int LastErrorCode() const;
    QString LastErrorStr() const;
    static QString ErrorText(int Code);

    // --- Documents
    // Adds a blank one-page document, selects it and answers its id.
    int NewDocument();
    int SelectedDocument() const;
    bool SelectDocument(int DocumentID);
    // Removes a document; removing the last one leaves a blank one selected.
    bool RemoveDocument(int DocumentID);
    int DocumentCount() const;
    // Loads a file into the selected document, replacing what it held: 1 on success, else 0
    // with the last error set (411 missing, 401 unreadable, 404 password, 409 damaged).
    int LoadFromFile(const QString &FileName, const QString &Password = QString());
    int LoadFromFileEx(const QString &FileName, const QString &Password);
    // The renderer is always poppler: nothing to choose.
    void SetRenderEx() {}
    // Writes the selected document whole under a unique temporary name beside FileName, reads
    // it back, then renames it over FileName; on failure FileName is left as it was.
    bool SaveToFile(const QString &FileName);
    // The loaded file was encrypted (the document keeps its protection when saved).
    bool Encrypted() const;
    // The document is saved without the protection it was loaded with (Encrypt may then give it
    // new protection).
    void RemoveProtection();

    // --- Direct access: files opened beside the documents, without selecting them
    // A handle above 0, or 0 with the last error set as by LoadFromFile.
    int DAOpenFile(const QString &FileName, const QString &Password = QString());
    bool DACloseFile(int Handle);
    int DAGetPageCount(int Handle);
    // An /Info entry by its name ("Producer"); empty when absent.
    QString DAGetInformation(int Handle, const QString &Key);
    // An empty Value removes the entry.
    bool DASetInformation(int Handle, const QString &Key, const QString &Value);
    // Written like SaveToFile.
    bool DASaveAsFile(int Handle, const QString &FileName);

    // --- Pages of the selected document
    int PageCount() const;
    // Appends a page of the selected page's size, selects it and answers its number.
    int NewPage();
    bool SelectPage(int Page);
    int SelectedPage() const;
    bool DeletePages(int StartPage, int Count);
    double PageWidth() const;
    double PageHeight() const;
    bool SetPageDimensions(double Width, double Height);

    // --- Drawing on the selected page
    // 0 bottom-left with y upwards, 1 top-left with y downwards.
    void SetOrigin(int Origin);
    // An image for DrawImage: its id (above 0), or 0 when it does not load. JPEG files keep
    // their bytes in the document.
    int AddImageFromFile(const QString &FileName, int Options = 0);
    int AddImageFromStream(QIODevice *Stream, int Options = 0);
    int AddImageFromImage(const QImage &Image);
    bool SelectImage(int ImageID);
    int ImageWidth() const;
    int ImageHeight() const;
    // Draws the selected image with its top-left corner at (Left, Top).
    bool DrawImage(double Left, double Top, double Width, double Height);
    // "Courier", "Helvetica", "Symbol", "ZapfDingbats" and any other family name (optionally
    // with " [Bold]", " [Italic]", " [BoldItalic]" and a "{code page}") map to installed fonts.
    // The font is selected; answers its id.
    int AddFont(const QString &FontName);
    bool SelectFont(int FontID);
    void SetTextSize(double Size);
    // 0 left, 1 centre, 2 right: where DrawText's X stands against the text.
    void SetTextAlign(int Align);
    // One line with its baseline at Y.
    void DrawText(double X, double Y, const QString &Text);
    // Lines wrapped into Width, the first baseline at Y, aligned within Width.
    void DrawWrappedText(double X, double Y, double Width, const QString &Text);
    // Link annotations; answer the annotation's number on the page, 0 on failure.
    int AddLinkToWeb(double Left, double Top, double Width, double Height, const QString &Link,
                     int Options = 0);
    int AddRelativeLinkToLocalFile(double Left, double Top, double Width, double Height,
                                   const QString &FileName, int Page, bool NewWindow);
    // A link to Page of this document, showing it from Position (a height on that page, in the
    // coordinates of SetOrigin) at the viewer's zoom.
    int AddLinkToPage(double Left, double Top, double Width, double Height, int Page, double Position);

    // --- Document information
    QString GetInformation(int Key) const;
    bool SetInformation(int Key, const QString &Text);
    // An /Info entry by its name ("Author", "Producer" ...); an empty Text removes it.
    QString GetInfoEntry(const QString &Name) const;
    void SetInfoEntry(const QString &Name, const QString &Text);
    // Creator: the program's name; Producer: the company name.
    void FixProducer();
    // The version text ("1.4"). Setting a version whose minor number is not 0 and which
    // differs from the current one makes the saved file that version; outlines stay.
    QString Version() const;
    void SetVersion(const QString &Value);

    // --- Initial view (values of TPDFPageMode and TPDFPageLayout); zoom -1 fits the window,
    // -2 the width, else a percentage
    void SetPageMode(int Mode);
    void SetPageLayout(int Layout);
    void SetOpenActionDestination(int Page, int Zoom);
    void ClearOpenAction();

    // --- Protection and output form
    // Protects the saved file: 1, or 0 with the last error (406 already encrypted, 407 strength).
    int Encrypt(const QString &OwnerPassword, const QString &UserPassword, int Strength, int Permissions);
    void SetLinearize(bool Value);
    // Cross-reference and object streams in the saved file (from version 1.5).
    void SetObjectStreams(bool Value);
    // The PDF/A level the saved file is identified as (XMP part and conformance, sRGB output
    // intent, never protected; level 1 as PDF 1.4 without object streams, 2 and 3 as 1.7);
    // pdfa_none writes no identification. The content is not changed: PDFAObstacle tells first
    // whether it meets the level.
    bool SetPDFAModeEx(TPDFA_Ver PDFA_Ver, bool NewDocument);
    // Why the selected document's content cannot be PDF/A of that level (a font not embedded,
    // transparency in level 1, form fields without appearances, external content or actions, an
    // embedded file before level 3, text without a Unicode mapping at conformance U); empty when
    // it can.
    QString PDFAObstacle(TPDFA_Ver PDFA_Ver);
    // Takes away any PDF/A identification the document brought along (the pdfaid properties of
    // its XMP, the PDF/A output intents), so that it claims only what SetPDFAModeEx writes. True
    // when there was one.
    bool RemovePDFAClaim();

    // --- Outlines
    std::vector<TPDFOutlineNode> Outlines() const;
    // Adds an outline under Parent (0: top level, else an id NewOutline gave) pointing at Page
    // with Position as the top (below 0: the page's own top), after its siblings or, with
    // First, before them; answers its
    // id. Titles beyond ASCII are written as UTF-16BE with a byte-order mark.
    int NewOutline(int Parent, const QString &Title, int Page, double Position, bool First = false);
    // The same with the position in page space (NaN: the page's top), as TPDFOutline::Top holds it.
    int NewOutlineAt(int Parent, const QString &Title, int Page, double Top);
    // Removes the document's outline.
    void ClearOutlines();

    // --- Named file lists and joining
    void AddToFileList(const QString &ListName, const QString &FileName);
    int FileListCount(const QString &ListName) const;
    QString FileListItem(const QString &ListName, int Index) const;
    void ClearFileList(const QString &ListName);
    // Joins the pages of the files of ListName, in order, into OutputFileName (written whole,
    // replacing it). Answers how many files were merged before the first one that failed; 0
    // when none was, and then nothing is written. The list ListName + "Result" then holds one
    // status per file: "<name> merged successfully", "<name> read successfully ..." for a good
    // file after the failure, or the error text. MergeFileList reads the files as they are;
    // MergeFileListFast also reconstructs damaged cross-reference tables, as qpdf does.
    // The joined file is the first file's document (its forms, named destinations and other
    // document-level data stay, its PDF/A identification goes) with the pages of the others
    // appended, their form fields taken along and their links leading to their own pages; it is
    // written unprotected, at the highest version of the files.
    int MergeFileList(const QString &ListName, const QString &OutputFileName);
    int MergeFileListFast(const QString &ListName, const QString &OutputFileName);
    // The same join as a new selected document, nothing written: each file is opened once, as it
    // is (nothing reconstructed, no password), and handed to OnFile (outline read only with
    // ReadOutlines) before the next one. Answers the number of files; 0 when one of them does not
    // open so, with the last error set and the selected document unchanged.
    int JoinFileList(const QString &ListName, bool ReadOutlines, const TPDFJoinedFileEvent &OnFile = {});
    // The selected document being the pages of Files joined in order (as the qpdf program joins
    // them): the links of the second and later files are given their destinations on the joined
    // pages (their names are defined only in their own file, and a join loses the links to pages
    // of the same file that come later). Answers how many links were changed; 0, with nothing
    // changed, when the pages do not add up.
    int LinkJoinedDestinations(const QStringList &Files);
    // Inserts the pages of a PDF given as bytes before page BeforePage of the selected
    // document (past the last page: appended); answers how many, 0 on failure.
    int InsertPagesFromMemory(const QByteArray &Pdf, int BeforePage);
    // A link on the selected page to the top of page Page of the same document.
    int AddLinkToPage(double Left, double Top, double Width, double Height, int Page);

    // --- Rendering
    // The page as an image at DPI; null when it does not render.
    QImage RenderPageToImage(int Page, double DPI);
    // Renders pages StartPage..EndPage into FileName; for more than one page the page number
    // goes before the extension. 1 on success, 0 on failure.
    int RenderDocumentToFile(double DPI, int StartPage, int EndPage, int Format, const QString &FileName);

    // --- Additions of the system
    // Replaces the selected document by one whose pages are images of the old pages at 300
    // dpi, of the same sizes; the document information stays. False when a page does not render.
    bool MakeNonSearchable();
    // A paper name for a size in points in either orientation, or "Custom (w x h unit)".
    static QString PageName(int Width, int Height, TPageUnits Units);
    // Loads SourceFile and writes DestFile of the pages ExtractPages selects, each as an image
    // rendered at 150 dpi; false on failure (412 for a range that does not parse).
    bool ExtractFilePagesEx2(const QString &SourceFile, const QString &Password, const QString &DestFile,
                             const QString &ExtractPages);
    // Page 1 as EPS at 300 dpi; several pages as numbered files. 1 on success, 0 on failure.
    int SaveToEPS(const QString &EPSFileName);
    // No XPS writer exists here: false, nothing written.
    bool SaveToXPS(const QString &XPSFileName);

private:
    struct TImpl;
    std::unique_ptr<TImpl> d;
};

// The outline of a document kept while it is rebuilt.
class TOutlineStore
{
public:
    // Copies the document's outline tree.
    explicit TOutlineStore(TxPDF *PDF);
    // Adds every stored entry again under its stored parent, pointing at the top of page 1's
    // height on its page.
    void Restore();
    const std::vector<TPDFOutlineNode> &Tree() const { return FTree; }

private:
    TxPDF *FPDF;
    std::vector<TPDFOutlineNode> FTree;
};

// --- File-level routines

// The font the system draws for a PDF font name ("Courier", "Helvetica" ... with an optional
// " [Bold]", " [Italic]", " [BoldItalic]" and "{code page}"), as AddFont maps it.
QFont PdfFontForName(const QString &FontName);

// Empty when FileName reads as it is (no reconstruction, no password) with a page; else what
// stops it. Repairable, when given, tells whether reading it with reconstruction gives pages.
QString PdfDamage(const QString &FileName, bool *Repairable = nullptr);
// Page count; 0 on any error.
int GetPdfPageCount(const QString &FileName, const QString &Password = QString());
// The file's pages replaced by their images; the file is replaced only by a complete result.
bool MakePdfFileNonSearchable(const QString &FileName);
// Draws Text (default "This is empty file") on FileName's page (a new last page with
// AppendPage), or on a new blank document when FileName does not exist, and saves FileName.
bool CreateMessagePdf(const QString &FileName, const QString &Text = QString(), bool AppendPage = false);
// Replaces the outline of an unprotected PDF whose last cross-reference section is a table,
// appending the new catalog and outline as an incremental update instead of rewriting the file
// (entries as NewOutline writes them: from their page's top; those pointing past the document
// are left out). False when the file does not qualify or the update does not read back; the
// file is then as it was.
bool AppendPdfOutline(const QString &FileName, const std::vector<TPDFOutlineNode> &Outline);
// The /Info Producer; empty when the file cannot be read.
QString ReadPdfProducer(const QString &FileName);
// Writes the program's Creator and Producer, and Info's entries when given, into FileName
// (skipped above 2 MiB with LimitSize). False, with FileName byte-identical, on any failure.
bool ApplyPdfDocInfo(const QString &FileName, const TPDFInfoProperties *Info, bool LimitSize);
// Renders every page as JPEG beside Dest (name dots become "_", numbered before ".jpg"); a
// one-page result replaces Dest whole. The source is deleted once rendered. Reports each file
// to OnFile. 0 on success, -1 when nothing was rendered (the source then stays).
int PdfToJpegFiles(const QString &SourcePdf, const QString &Dest, int DPI,
                   const std::function<void(const QString &)> &OnFile = {});
// Renders pages 1..count (or MaxPages when above 0 and not more) in the format of Dest's
// extension (png, jpg, bmp, tif/tiff; others JPEG; gif is not written); with MaxPages 1 the
// one file is moved to Dest. The source is deleted on success when DeleteSource is set.
bool PdfToImageFile(const QString &SourcePdf, const QString &Dest, bool DeleteSource, int DPI, int MaxPages);
bool ImageFileToPdf(const QString &ImageFile, const QString &PdfFile);
// One page per image in list order, of the image's pixel size. An image equal in size and
// bytes to the one added before it is skipped; images above 256 KiB with a side above 1,600
// pixels are re-encoded first (the list entry then names the new file). Text, when given, is
// drawn on every page. False when no image loaded or the PDF could not be written.
bool ImageFilesToPdf(QStringList &Files, const QString &PdfFile, const QString &Text);
// Loads Source and saves it in the format of Dest's extension.
bool ConvertImageFile(const QString &Source, const QString &Dest);
// A length in points as millimetres or inches, "0.##".
QString FormatPageLength(double Points, TPageUnits Units);
// The integer after the first "." of a version text; 0 when there is none.
int PdfMinorVersion(const QString &Version);
