/*
 * Edits a style attribute in HTML text, tells image formats by their leading bytes, and turns
 * documents into PDF or DOCX. For a PDF the document is parsed, cut into pages and handed to the
 * saver, which takes the pages through the controller class. DOCX output is left to the external
 * word processor.
 */
#include "Converter/HTML/xHCL.h"

#include "Common/xFileUtil.h"
#include "Common/xToken.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/hclHTMPDFSaver.h"
#include "Converter/HTML/xWordUtils.h"

#include <QByteArray>
#include <QFileInfo>
#include <QIODevice>
#include <QSizeF>

// The result is put together from the text up to and with the name, an empty quoted value and the
// rest; the old value is skipped and not added.
QString ClearStyleAttribute(const QString &Source)
{
    TToken t(Source, CharSet{u' ', u'"', u'\'', u'='});
    bool found = false;
    QString result = t.SkipToToken(QStringLiteral("style"), found, true);
    if (!found)
        return Source;
    result += t.SkipChar();
    result += QStringLiteral("\"\" ");
    t.SkipHTMLValue();
    result += t.SkipToEOF();
    return result;
}

int DetectImageFormat(QIODevice &Stream)
{
    const qint64 size = Stream.size() - Stream.pos();
    const QByteArray head = Stream.peek(8);
    // The size counts from the current position, so an image inside a longer stream works too.
    // More than the 13 bytes of a GIF header and screen descriptor, or the 14 of a BMP file
    // header, must be there.
    if (size > 13 && head.startsWith("GIF"))
        return 2;
    if (size > 14 && head.startsWith("BM"))
        return 4;
    if (size > 8) {
        if (head == QByteArray("\x89PNG\r\n\x1A\n", 8))
            return 3;
        const QByteArray order = head.left(2), magic = head.mid(2, 2);
        if ((order == "MM" || order == "II") &&
            (magic == QByteArray("\x00\x2A", 2) || magic == QByteArray("\x2A\x00", 2)))
            return 5;
    }
    // The JPEG start marker anywhere in the next 150 positions.
    if (Stream.peek(150 + 2).contains("\xFF\xD8\xFF"))
        return 1;
    return 0;
}

namespace {

// Hands the pages of one document to a saver; writes no links.
class TDocumentPages : public IhclHTMPDFController
{
public:
    TDocumentPages(THtDocument &Doc, THTMLConvertProperties &Props) : FDoc(Doc), FProps(Props) {}
    void PageRendered(int) override {}
    THTMLConvertProperties *Properties() override { return &FProps; }
    THclMetaFile GetMetafile(int Page) override
    {
        const THtPage &page = FDoc.Page(Page);
        // Only the picture's address goes to the saver, so the document must outlive it and keep
        // its pages unchanged.
        return THclMetaFile{&page.Picture, page.Size, 1};
    }
    int GetPageCount() override { return FDoc.PageCount(); }
    bool FindAnchor(const QString &, int &, double &) override { return false; }
    // Pages that are joined into another file afterwards.
    TPDFOutputForm OutputForm() override { return pofIntermediate; }

private:
    THtDocument &FDoc;
    THTMLConvertProperties &FProps;
};

} // namespace

int ConvertHTMLToPDF(const QString &HTML, const QString &CSS, const QString &PDFFile)
{
    THTMLConvertProperties props;
    THtDocument doc;
    if (!CSS.isEmpty())
        doc.AddStyleSheet(CSS);
    doc.Parse(HTML);
    const TPaperProperties *paper = props.Paper();
    const double margins[4] = {paper->GetMargin(pmLeft, puPixels), paper->GetMargin(pmTop, puPixels),
                               paper->GetMargin(pmRight, puPixels), paper->GetMargin(pmBottom, puPixels)};
    // The margins go in the order left, top, right, bottom, in pixels like the paper size.
    doc.GeneratePages(QSizeF(paper->Width(puPixels), paper->Height(puPixels)), margins, false);
    TDocumentPages pages(doc, props);
    THCLHTMPDFDefaultSaver(&pages).Save(PDFFile);
    return 0;
}

bool ConvertHTMLToDOCX(const QString &FileName, const QString &DocxFile, TWordRun *Run)
{
    QStringList input;
    if (GetFileExtLower(FileName) != QLatin1String("doc"))
        input << QStringLiteral("--infilter=HTML (StarWriter)");
    // A run that reports success still counts as failed when the output file is not there.
    return RunWordProcessor(FileName, DocxFile, QStringLiteral("docx:MS Word 2007 XML"), input, Run) &&
           QFileInfo::exists(DocxFile);
}
