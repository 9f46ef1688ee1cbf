// The HTML-to-PDF task: renders an HTML document into a PDF file with searchable text,
// document settings and link annotations; the child through which the highlighted-XML-to-PDF
// task writes its output. Falls back to the older converter when the renderer fails.
#pragma once
#include "Converter/HTML/hclHTMPDFSaver.h"
#include "Converter/HTML/hclHTMTask.h"

#include <QString>
#include <memory>
#include <vector>

struct TFileData
{
    QString Source;
    int FirstPage = 1;
    int Pages = 0;
};

class ThclHTMPDFTask : public ThclHTMTask, private IhclHTMPDFController
{
public:
    using ThclHTMTask::ThclHTMTask;
    ~ThclHTMPDFTask() override;

    TConvertResult InternalConvert(const QString &FileName, const QString &Dest) override;
    bool ExtensionToHTML(THTMLExtension &Extension, QString &Src, QString &Dest) override;
    TConvertResult SaveFile(const QString &Dest) override;
    // In a combined batch the older converter's output is a part like the renderer's own.
    TConvertResult ConvertHTML_Lite(const QString &Source, const QString &Dest) override;
    void ClearPageData() override;
    bool AcceptsLineDocuments() const override { return true; }
    // In a combined batch each file becomes a part in the run folder; EndCombine joins the parts
    // into Dest with the combine function of PDF.
    void StartCombine(const QString &Dest) override;
    TConvertResult EndCombine(const QString &Dest) override;

    // A web link: its URL does not start with "file://".
    virtual bool AcceptLink(const THRefData &HRef);
    virtual bool SkipPage(int) { return false; }

    // The saver of the option set's PDF engine; the automatic choice switches the batch to the
    // DX mode unless the first 20,480 characters hold a Hebrew letter.
    std::unique_ptr<IhclHTMPDFSaver> CreateSaver();
    static bool HasHebrewLetter(const QString &Html);
    // Records a link drawn on a page ("www." targets get "http://"; relative ones are resolved
    // against the input's location).
    void CollectLink(int Page, const QRectF &R, const QString &Href);

    // Part of a combining batch: written as an intermediate, its pages recorded.
    bool Combining() const;
    const THRefList &HRef() const { return FHRef; }
    const std::vector<TFileData> &FileData() const { return FFileData; }
    int PDFPages() const { return FPDFPages; }

private:
    // --- IhclHTMPDFController
    void PageRendered(int Page) override;
    THTMLConvertProperties *Properties() override { return HTMLProperties(); }
    THclMetaFile GetMetafile(int Page) override { return GetPageMetafile(Page); }
    int GetPageCount() override { return PageCount(); }
    bool FindAnchor(const QString &Name, int &Page, double &Top) override;
    TPDFOutputForm OutputForm() override { return Combining() ? pofIntermediate : pofFinal; }
    bool StreamPages(THtPageSink &Sink) override;

    std::vector<TFileData> FFileData;
    QString FSource;
    int FPDFPages = 0;
    THRefList FHRef;
    std::unique_ptr<IhclHTMPDFSaver> FPDFSaver;
};

// Registers "ThclHTMPDFTask" as the helper-task class the highlight tasks make for PDF.
void registerHclHTMPDFTask();
