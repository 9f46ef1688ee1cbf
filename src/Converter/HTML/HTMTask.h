// The older HTML converter: lays a document out in its own viewer, prints it into page pictures
// and hands them to the output of the option set's convert type (PDF above all, the fallback of
// the HTML rendering task; spreadsheet, JPEG and TIFF engines; metafile pages; word-processor
// and text outputs through the word processor). Resources come through a per-task cache with
// downloads; a page from the network never reads local files.
#pragma once
#include "Converter/Core/cmTask.h"
#include "Converter/HTML/HTMLStreamTask.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class THTMLConvertProperties;
class THtmlViewer;
class TgtCustomDocumentEngine;
class TgtHtmlViewInterfaceEx;

// Supplies an image or other resource for a reference; false leaves it to the task.
using THTMGetImageEvent = std::function<bool(const QString &Ref, QByteArray &Data)>;

// A cached resource and how often it was handed out again after it was stored.
struct TCachedResource
{
    QString Ref;
    QByteArray Data;
    quint32 RefCount = 0;
};

class THTMTask : public TCustomTask, public IHTMLStreamTask
{
public:
    explicit THTMTask(TCustomProperties *Properties);
    THTMTask(TCustomTask *Owner, TCustomProperties *Properties);
    ~THTMTask() override;

    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;
    TConvertResult EndCombine(const QString &Dest) override;
    // Called before a JPEG page name is recorded.
    virtual void DoPageFileName(TgtCustomDocumentEngine &Engine, QString &FileName, int PageNumber);

    void SetOnGetStream(TGetStreamEvent Handler) override { OnGetStream = std::move(Handler); }
    THTMLConvertProperties *HTMLProperties() const;

    TConvertResult Convert2() { return crSkip; }
    // The word-processor and text outputs: the HTML with its images made inline, converted by the
    // word processor (DOC, RTF), or as plain text wrapped at 80 (TXT in UTF-8, TXTW in UTF-16LE
    // with a byte-order mark). crOK when Dest then holds more than 16 bytes.
    TConvertResult ConvertByRichView2(const QString &SourceFile, const QString &DestFile,
                                      const QByteArray *Stream);
    // A text file as a one-sheet workbook: line i is row i, its words (TAB, space, "|") the cells.
    void ConvertToXLS(const QString &Source, const QString &Dest);
    // Explicit page breaks in the first 100 KB.
    bool FindPageBreaks(const QString &FileName);
    // UTF-16 text without a byte-order mark gets one; MHT archives are expanded.
    QByteArray ExpandMHTInput(const QByteArray &Stream) const;
    // The viewer's progress: printing (stage 1) goes to the task's progress; a cancel there
    // raises EAbort ("HTML Viewer cancel").
    void ViewerProgress(int Stage, int Percent);

    // --- Resources
    // Bytes of an image or style sheet the document refers to; false when there are none.
    bool LoadResource(const QString &Ref, QByteArray &Data);
    // A server that sent a page where an image was asked for.
    static bool DetectInputType(const QByteArray &Stream, const QString &Ext);
    // "Include" with a "file=" parameter: the file's bytes. Only for local sources.
    bool LoadIncludeFile(const QString &Command, const QStringList &Params, QByteArray &Included);
    // Flash objects are not available here: never handled.
    bool ReplaceFlashObjects() { return false; }
    // A file the word processor's input refers to: only an http(s) address, and only with the
    // load option hotLoadCSS, downloaded through the task. False when nothing came.
    bool ImportFile(const QString &Location, QByteArray &Data);
    // The HTML as the word processor gets it: linked style sheets inlined (remote ones only
    // through ImportFile, local ones as the viewer reads them; one that gives nothing is dropped)
    // and images made inline, so that it fetches nothing itself.
    QString PrepareForWordProcessor(const QString &Html);

    // --- Headers and footers
    void PrintHeader(THtmlViewer &HF, int PageNumber, bool LastPage);
    void PrintFooter(THtmlViewer &HF, int PageNumber, bool LastPage);
    QString ExpandHeaderMacros(const QString &Text, const QString &PageNumber) const;
    QString BuildHeaderFooterTable(const QString &Text, const QString &PageNumber) const;

    // --- Combining
    void CombineParts();

    TGetStreamEvent OnGetStream;
    THTMGetImageEvent OnGetImage;

    int Index = 0;
    // Where a local source was downloaded from, when it came from the network: the page is then
    // remote (references resolve against this address, no local file is read).
    QString RemoteOrigin;
    QString URL;
    QString Host;
    QString SrcFile;
    QString NewDestFile;
    QString NewSourceFile;
    bool NeedPageDivide = false;
    QStringList BasePaths;
    QStringList DownHost;
    const std::vector<TCachedResource> &Images() const { return FImages; }

protected:
    // Downloads the client's URL; false when nothing usable came.
    bool DownloadURL(const QString &Url, const QString &Ref, QByteArray &Data);
    // The site's credentials for an address of the source's own scheme, host and port; none for
    // any other.
    void useSiteCredentials(const QString &Url);
    // The address of a reference of a remote page.
    QString remoteAddress(const QString &Ref) const;
    QString inlineStyleSheets(const QString &Html);
    // Stores Data under Ref.
    void cacheResource(const QString &Ref, const QByteArray &Data);
    void trimCache();
    // The page came from the network (downloaded here or by the owner).
    bool isRemoteSource() const;
    // The page's own address: RemoteOrigin, else the source.
    QString sourceAddress() const;
    // Host and URL of a remote page's address.
    void setRemoteBase(const QString &Address);
    // The scheme, host and port of an address, lower-case; empty for a local one.
    static QString origin(const QString &Url);
    void printHeaderFooter(THtmlViewer &HF, int PageNumber, bool LastPage, bool Header);
    // Everything after the early routes: the closing steps follow.
    TConvertResult convertDocument(const QString &Source, const QString &Dest);
    std::unique_ptr<TgtCustomDocumentEngine> makeEngine();
    TConvertResult renderDocument(THtmlViewer &Viewer, TgtCustomDocumentEngine &Engine);
    QString inlineImages(const QString &Html);
    // The include directives of a local document ("<!--#include file="name" -->") replaced by the
    // files they name; a directive that gives nothing is dropped.
    QString expandIncludes(const QString &Html);

    std::vector<TCachedResource> FImages;
    QHash<QString, qsizetype> FImageIndex; // lower-case reference to FImages
    THtmlViewer *FViewer = nullptr;
    TCustomTask *FOwnerTask = nullptr;
};

// The RTF parts (DOC parts are RTF too) joined into Target, each after a horizontal rule; as
// DOCX through the word processor, else as RTF (an existing RTF target comes first). False when
// no part was RTF or Target could not be written.
bool MergeRichViewParts(const QStringList &Files, const QString &Target, bool AsDOCX);
// The first image of every TIFF part as one page of Target, written with Compression (the
// bilevel ones at 1 bit per sample). False when no part could be read or Target written.
bool CombineTIFFParts(const QStringList &Files, const QString &Target, int Compression);

// Registers "THTMTask" as the helper class the HTML rendering task falls back to.
void registerHTMTask();
