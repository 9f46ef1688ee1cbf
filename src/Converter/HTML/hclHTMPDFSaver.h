// How the HTML-to-PDF task writes its pages: the vector saver (each recorded page drawn through
// QPdfWriter) and the image saver (each page placed as a picture on a TxPDF page); both end in
// the one document pass of the PDF options (information, version, PDF/A, view, links,
// protection, linearisation), written beside the destination and renamed over it.
#pragma once
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/HTML/hclHTMTask.h"

#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

class QPicture;
class QSize;
class THtPageSink;
class THTMLConvertProperties;
class TxPDF;

// The renderers lay pages out at 96 pixels per inch.
inline constexpr double PointsPerPixel = 72.0 / 96.0;

// The picture drawn on white at Size pixels, placed as the image of a page at 96 pixels per inch:
// the selected page, or a new one with NewPage. False when the image cannot be made (the page
// then stays blank).
bool AddPictureImagePage(TxPDF &Pdf, const QPicture &Picture, const QSize &Size, bool NewPage);

// A link drawn on a page.
struct THRefData
{
    int Page = 0; // from 0
    QRectF R;     // page pixels, top-left origin
    QString URL;
};
using THRefList = std::vector<THRefData>;

class IhclHTMPDFController
{
public:
    virtual ~IhclHTMPDFController() = default;
    virtual void PageRendered(int Page) = 0;
    virtual THTMLConvertProperties *Properties() = 0;
    virtual THclMetaFile GetMetafile(int Page) = 0;
    virtual int GetPageCount() = 0;
    // Where a "#name" target landed: page from 0 and the top in page pixels.
    virtual bool FindAnchor(const QString &Name, int &Page, double &Top) = 0;
    // An intermediate of a combining batch is written without protection and linearisation.
    virtual TPDFOutputForm OutputForm() = 0;
    // Draws the pages onto the sink one after the other, calling PageRendered for each, when the
    // document is drawn as it is read; false when it is not (then the saver draws GetMetafile
    // for each page). Raises EAbort when the user cancels.
    virtual bool StreamPages(THtPageSink &) { return false; }
};

class IhclHTMPDFSaver
{
public:
    virtual ~IhclHTMPDFSaver() = default;
    // Writes every page into FileName; raises EInOutError when the file cannot be written.
    virtual bool Save(const QString &FileName) = 0;
    virtual void AddLink(const THRefData &HRef, bool IsWebLink) = 0;
};

// A link annotation to add in the document pass, in points with a top-left origin.
struct TPendingLink
{
    int Page = 0; // from 1
    QRectF Box;
    enum TKind { lkURI, lkGoToR, lkGoTo } Kind = lkURI;
    QString Target;   // URI or file
    int DestPage = 0; // GoTo: from 1
    double DestTop = 0;
};

// Base of the two savers: the collected links and the closing pass.
class TCustomHclPDFSaver : public IhclHTMPDFSaver
{
public:
    explicit TCustomHclPDFSaver(IhclHTMPDFController *AController) : FController(AController) {}
    void AddLink(const THRefData &HRef, bool IsWebLink) override;

    // The link a target becomes: "#name" a jump inside the document (false when the anchor is
    // unknown), a ".pdf" file a remote jump in a new window, another file a file: address, a web
    // target a percent-encoded UTF-8 address with "/" for "\".
    bool MakeLink(const THRefData &HRef, bool IsWebLink, TPendingLink &Link);
    const std::vector<TPendingLink> &Links() const { return FLinks; }
    // The PDF version the saver writes: 1.3, 1.4 or 1.5 as asked, any other 1.6.
    static int MinorVersion(int VersionInt);

protected:
    // Adds the links, applies the document pass and writes Dest; raises EInOutError.
    void Finish(TxPDF &Pdf, const QString &Dest);

    IhclHTMPDFController *FController;
    std::vector<TPendingLink> FLinks;
};

class THCLHTMPDFDefaultSaver : public TCustomHclPDFSaver
{
public:
    using TCustomHclPDFSaver::TCustomHclPDFSaver;
    bool Save(const QString &FileName) override;
};

class ThclHTMQuickPDFSaver : public TCustomHclPDFSaver
{
public:
    using TCustomHclPDFSaver::TCustomHclPDFSaver;
    bool Save(const QString &FileName) override;
};
