// The page export interface of the older HTML converter: prints the laid-out document into page
// pictures and delivers them to an engine, to a PDF (searchable, or pages as images) or to
// metafile pages, with the watermark, and the title header and footer on metafile pages.
#pragma once
#include "Converter/HTML/HtmlViewer.h"
#include "Converter/HTML/gtDocEngine.h"

#include <QString>
#include <functional>
#include <memory>

class THTMLConvertProperties;
class TxPDF;

// Per-thread values of the current rendering, read by the header macros.
int &CurrentDocumentPageCount();
int &CurrentPaperWidth();
// True while the page pictures stay below the memory budget's first mark.
bool &MetafilesWithinBudget();

// The settings holder of the outputs that have no engine of their own (PDF and metafile
// pages): file name, extension and page size.
class TgtPageOutputEngine : public TgtCustomDocumentEngine
{
public:
    explicit TgtPageOutputEngine(QString Ext) : FExt(std::move(Ext)) {}
    QString DefaultExtension() const override { return FExt; }
    void PlayMetafile(const TPageMetafile &) override {}

private:
    QString FExt;
};

class TgtHtmlViewInterfaceEx
{
public:
    TgtHtmlViewInterfaceEx();
    virtual ~TgtHtmlViewInterfaceEx();
    TgtHtmlViewInterfaceEx(const TgtHtmlViewInterfaceEx &) = delete;
    TgtHtmlViewInterfaceEx &operator=(const TgtHtmlViewInterfaceEx &) = delete;

    THTMLConvertProperties *FProp = nullptr;
    TgtCustomDocumentEngine *Engine = nullptr;
    QString URL;
    // Source file name for the watermark's macros.
    QString SourceFile;
    // The PDF is a part that a combining batch joins later (protected then), as when the option
    // set itself combines.
    bool Intermediate = false;
    // Metafile pages: a handler that saves each page itself; Stop ends the delivery.
    std::function<void(const TPageMetafile &Page, bool &Stop)> OnSaveFile;
    std::function<void(int Percent, bool &Cancel)> OnProgress;
    std::function<void(int PageIndex, const TPageMetafile &Page)> OnRenderMetafile;
    // Lets pending user-interface work run before each page.
    std::function<void()> OnProcessMessages;

    // Kilobytes of page pictures above which no further page is printed, and the first mark.
    qint64 MetafileStopKB = 525311;
    qint64 MetafileLowKB = 261120;

    // Prints the document into pages and delivers them.
    void RenderDocument(THtmlViewer &Viewer);
    // Where the single-file outputs go: the engine's file name, "." and its extension.
    QString OutputFileName() const;
    // The page with the watermark stamped on a copy; the page itself without a watermark.
    std::unique_ptr<QPicture> DrawWatermark(const TMetaPage &Page) const;
    // The title header and footer stamped on the page (metafile pages only).
    void DrawHeaderFooter(TMetaPage &Page, int PageNumber) const;
    int PageCount() const;
    bool StoppedByBudget() const { return FStoppedByBudget; }
    // The user cancelled while the pages were delivered: nothing was written for them.
    bool Cancelled() const { return FCancelled; }
    // The PDF named OutputFileName was written by this rendering (not left from before).
    bool PDFWritten() const { return FPDFWritten; }

protected:
    // The searchable PDF: pages drawn onto QPdfWriter into FileName; raises on failure.
    virtual void WriteSearchablePDF(const QString &FileName);
    // Pages as PNG images on TxPDF pages (the image-only output).
    void RenderToImagePDF(const QString &FileName);
    // Watermarked pages as images, after the searchable writer failed.
    void WriteImagePDFPages(const QString &FileName);
    TPageMetafile pageOf(int Index) const;
    // False when the user cancelled.
    bool progress(int Index);

private:
    void checkMetafileMemory(bool &Stop);
    void deliverEMF();
    void deliverPDF();
    void deliverToEngine();
    void writeImagePages(TxPDF &Pdf, bool Watermarked, bool &Cancelled);
    void finishPDF(TxPDF &Pdf, const QString &FileName);

    THtmlViewer *Viewer = nullptr;
    std::unique_ptr<TxMetaFilePrinter> Prn;
    bool FStoppedByBudget = false;
    bool FCancelled = false;
    bool FPDFWritten = false;
};
