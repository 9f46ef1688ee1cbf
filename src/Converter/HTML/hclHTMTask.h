// The HTML rendering task: reads the HTML (host event, stream or file), applies the emoji and
// image-size passes, parses it with the renderer (images and style sheets fetched through
// per-batch caches), prepares the pages on the configured paper and hands them to the
// subclass's SaveFile. When the renderer fails, the older converter renders the file.
#pragma once
#include "Converter/HTML/HTMLStreamTask.h"
#include "Converter/HTML/cmHTMLTask.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class QPicture;
class THtDocument;
class THtLineDocument;
class THtPageSink;

// Hands the HTML as text: the handler sets Text and answers true, or answers false.
using TGetStringsEvent = std::function<bool(const QString &FileName, QString &Text)>;
// Supplies an image for a reference; null leaves it to the task.
using TGetImageEvent = std::function<std::unique_ptr<QIODevice>(const QString &Src)>;

enum THtmlEncoding { heDefault, heUTF8, heUTF16, heANSI };

// A page as recorded by the renderer: drawn at 96 pixels per inch, Scale pixels per unit.
struct THclMetaFile
{
    const QPicture *Picture = nullptr;
    QSizeF Size; // pixels
    int Scale = 1;
};

// The older converter that renders a file when the renderer cannot: made by class name through
// the helper-task registry; without one registered the fallback answers crSkip.
inline constexpr const char *HTMLiteTaskClass = "THTMTask";

class ThclHTMTask : public TCustomHTMLTask, public IHTMLStreamTask
{
public:
    explicit ThclHTMTask(TCustomProperties *Properties);
    ThclHTMTask(TCustomTask *Owner, TCustomProperties *Properties);
    ~ThclHTMTask() override;

    TConvertResult InternalConvert(const QString &FileName, const QString &Dest) override;

    // --- Virtual operations
    // Writes the document; this class writes its HTML as UTF-8.
    virtual TConvertResult SaveFile(const QString &FileName);
    virtual void InitDocument();
    virtual int GetPageWidth();
    virtual void ClearPageData() {}
    virtual void PreparePages();
    // False makes the image yield no bytes.
    virtual bool FilterImage(QByteArray &, const QString &) { return true; }
    // True when SaveFile can draw a document of styled preformatted lines as it reads it
    // (LineDocument instead of HTDoc).
    virtual bool AcceptsLineDocuments() const { return false; }

    void SetOnGetStream(TGetStreamEvent Handler) override { OnGetStream = std::move(Handler); }

    // --- Fallbacks
    // The older converter renders Source (empty: the current HTML) into Dest.
    virtual TConvertResult ConvertHTML_Lite(const QString &Source, const QString &Dest);
    // The external browser engine: not available here, every document is declined.
    TConvertResult ConvertFile(const QString &Source, const QString &Dest);

    // --- Text passes
    QString ApplyHTMLPasses(const QString &Text);
    // Images wider than the printable width are given that width (and a height in proportion).
    QString FitImageSizes(const QString &Source);

    // --- Resource hooks of the renderer
    QByteArray LoadImage(const QString &Url, const QString &Alt = QString());
    QString LoadStyleSheet(const QString &Url);
    void LogSkippedURL(const QString &Url, const QString &Reason);

    // --- Pages (the document must be parsed)
    int GetContentWidth();
    // The page style text: margins, zoom and the image limits of the paper.
    QString AddPageCSS();
    // "margin: T R B L" in whole millimetres.
    QString MarginText() const;
    THclMetaFile GetPageMetafile(int Page) const;
    QString GetPageFileName(const QString &FileName, int Page) const;
    int PageCount() const;

    TGetStreamEvent OnGetStream;
    TGetStringsEvent OnGetStrings;
    TGetImageEvent OnGetImage;

    THtDocument *HTDoc() const { return FHTDoc.get(); }
    // The document of styled lines being converted, or null when HTDoc holds the document.
    THtLineDocument *LineDocument() const { return FLineDoc.get(); }
    // Draws the line document's pages on the sheet chosen by PreparePages; raises EAbort when
    // the user cancels. PageDone gets each finished page (from 0).
    void RenderLinePages(THtPageSink &Sink, const std::function<void(int)> &PageDone);
    // No sheet side is larger than this many pixels (200 inches, what readers accept).
    static constexpr double MaxSheetPixels = 200 * 96;
    THtmlEncoding DocEncoding = heDefault;
    QString CurrentHTML;
    // The last page style text made by AddPageCSS.
    QString PageCSS;

protected:
    void createDocument();
    void RecreateDocument();
    void InternalPreparePages();
    void RescaleToPaper();
    // Paginates at the paper's size in millimetres (rounded unless Exact).
    void generatePages(bool FitToPage, bool Exact);
    // The sheet of the line document: the paper, grown or turned for wide lines within the
    // readers' limit.
    void prepareLinePages();
    // Progress of the line document: Share percent of the file from Start; false on cancel.
    bool lineProgress(int Start, int Share, double Done);
    void logMissingGlyphs(const QString &Missing, const QString &Source);

    std::unique_ptr<THtDocument> FHTDoc;
    std::unique_ptr<QIODevice> FLineInput;
    std::unique_ptr<THtLineDocument> FLineDoc;
    QSizeF FLineSheet;
    double FLineMargins[4] = {};
    qint64 FLastLineProgress = 0;
    QHash<QString, QByteArray> FImages;
    QHash<QString, QString> FURLs;
    QSet<QString> FBrokenURLS;
};
