/*
 * Turns laid-out HTML pages into a PDF, either as vector drawing or as one raster image per page.
 * The controller either streams its pages into a sink or returns false, and the saver then fetches
 * each page's metafile itself. While pages are drawn, the controller reports them and links gather
 * in FLinks, so the links are complete only after the last page. The vector path ends its writer
 * before the cluster layer is laid over the temporary file. Finish then adds the links and runs
 * the output pass, except when the vector path can write its result directly from the layer.
 */
#include "Converter/HTML/hclHTMPDFSaver.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"
#include "Converter/HTML/HtLineDocument.h"

#include <QFile>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QTransform>
#include <QUrl>

namespace {

// The most a page side may measure, in points: readers refuse larger pages.
constexpr double MaxPagePoints = 14400;

// Converts page pixels to points and caps each side on its own. 1000 pixels give 750 points, while
// 20000 pixels would give 15000 and are cut to 14400, so a very long page keeps its width but
// loses length.
QSizeF pagePoints(const QSizeF &Pixels)
{
    return QSizeF(std::min(MaxPagePoints, Pixels.width() * PointsPerPixel),
                  std::min(MaxPagePoints, Pixels.height() * PointsPerPixel));
}

// Pages drawn straight into the PDF writer, each with its own size; the clusters it is handed
// go to the layer that is laid over the pages afterwards.
class TWriterSink : public THtPageSink
{
public:
    TWriterSink(QPdfWriter &Writer, const QString &FileName, TPDFClusterLayer &Layer)
        : FWriter(Writer), FFileName(FileName), FLayer(Layer)
    {
    }
    QPainter &BeginPage(const QSizeF &Sheet) override
    {
        // Each page's own layout, set before the page is begun.
        const QSizeF points = pagePoints(Sheet);
        FWriter.setPageLayout(
            QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        // Beginning the painter already opens the first page, so newPage is called only from the
        // second page on. Calling it for the first as well would leave a blank page in front.
        if (FPages == 0) {
            if (!FPainter.begin(&FWriter))
                throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(FFileName).toStdString());
        } else {
            FWriter.newPage();
        }
        FLayer.BeginPage(FPages, points.height());
        FHere = false;
        // Paired with the restore in EndPage: a scale or other painter state set for one page must
        // not carry over to the next, because one painter serves the whole document.
        FPainter.save();
        return FPainter;
    }
    void EndPage() override
    {
        FPainter.restore();
        ++FPages;
    }
    bool TakesClusters() const override { return true; }
    // Cluster measures arrive in page pixels and are kept in points, so lengths, outline and
    // picture box are all multiplied by 0.75. The picture itself is passed on as it is, and only
    // its box is scaled.
    void DefineCluster(const THtCluster &Cluster) override
    {
        const QTransform toPoints = QTransform::fromScale(PointsPerPixel, PointsPerPixel);
        TPDFCluster cluster;
        cluster.Id = Cluster.Id;
        cluster.Text = Cluster.Text;
        cluster.Advance = Cluster.Advance * PointsPerPixel;
        cluster.Size = Cluster.Size * PointsPerPixel;
        cluster.Outline = toPoints.map(Cluster.Outline);
        cluster.Picture = Cluster.Picture;
        cluster.PictureBox = toPoints.mapRect(Cluster.PictureBox);
        FLayer.Define(cluster);
    }
    // Ordinary drawing has moved the page's content on, so the next item for the layer needs a
    // fresh place in the drawing order.
    void Painted() override { FHere = false; }
    void PlaceCluster(int Id, const QPointF &Origin, const QColor &Colour) override
    {
        here();
        FLayer.Place(Id, Origin.x() * PointsPerPixel, Origin.y() * PointsPerPixel, Colour);
    }
    void HiddenText(const QPointF &Baseline, double Width, double Size, const QString &Text,
                    bool RightToLeft) override
    {
        here();
        FLayer.HiddenText(Baseline.x() * PointsPerPixel, Baseline.y() * PointsPerPixel,
                          Width * PointsPerPixel, Size * PointsPerPixel, Text, RightToLeft);
    }
    void BeginDrawnRun(double Left, double Right, double First, double LastEnd, const QString &Text,
                       bool Continues) override
    {
        here();
        FLayer.BeginRun(Left * PointsPerPixel, Right * PointsPerPixel, First * PointsPerPixel,
                        LastEnd * PointsPerPixel, Text, Continues);
    }
    void Shown(QStringView Text) override { FLayer.Shown(Text); }
    void EndDrawnRun() override
    {
        here();
        FLayer.EndRun();
    }
    void End()
    {
        // With no pages the painter was never begun, hence the test. The painter has to end before
        // the writer is destroyed.
        if (FPainter.isActive())
            FPainter.end();
    }

private:
    // What the layer is handed goes where the page's drawing stands: readers that take text in
    // the order it is drawn read it in its row.
    void here()
    {
        // Consecutive layer items with no drawing between them share one place. A new one is
        // marked only after Painted or at the start of a page, where FHere is false.
        if (!FHere)
            FLayer.Here(FPainter);
        FHere = true;
    }

    QPdfWriter &FWriter;
    QString FFileName;
    TPDFClusterLayer &FLayer;
    QPainter FPainter;
    int FPages = 0;
    bool FHere = false; // nothing drawn since the layer's last place
};

// Pages drawn as pictures, each placed as the image of a page.
class TImageSink : public THtPageSink
{
public:
    explicit TImageSink(TxPDF &Pdf) : FPdf(Pdf) {}
    QPainter &BeginPage(const QSizeF &Sheet) override
    {
        // The cap is applied in points and turned back into whole pixels: a side of 20000 pixels
        // becomes 14400 points and so 19200 pixels.
        FSize = (pagePoints(Sheet) / PointsPerPixel).toSize();
        FPicture = QPicture();
        FPainter.begin(&FPicture);
        return FPainter;
    }
    void EndPage() override
    {
        // The recording must be ended before the picture is replayed into the page image.
        FPainter.end();
        FPicture.setBoundingRect(QRect(QPoint(0, 0), FSize));
        // The first page goes onto the page already selected in the document, later ones onto new
        // pages.
        AddPictureImagePage(FPdf, FPicture, FSize, FPages > 0);
        ++FPages;
    }

private:
    TxPDF &FPdf;
    QPicture FPicture;
    QPainter FPainter;
    QSize FSize;
    int FPages = 0;
};

} // namespace

bool AddPictureImagePage(TxPDF &Pdf, const QPicture &Picture, const QSize &Size, bool NewPage)
{
    QImage image(Size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block destroys the painter, which finishes drawing on the image before it is
        // handed to the PDF.
        QPainter painter(&image);
        painter.drawPicture(0, 0, Picture);
    }
    // The page is added before the image is tried, so a failed image still leaves its page in
    // place and the numbers of later pages, which links rely on, do not shift.
    if (NewPage)
        Pdf.NewPage();
    const int id = Pdf.AddImageFromImage(image);
    if (id <= 0)
        return false;
    Pdf.SelectImage(id);
    Pdf.SelectPage(Pdf.PageCount());
    // The page takes its size from the stored image: 800 by 1000 pixels become 600 by 750 points.
    const double w = Pdf.ImageWidth() * PointsPerPixel, h = Pdf.ImageHeight() * PointsPerPixel;
    Pdf.SetPageDimensions(w, h);
    // The top edge is given as h because y counts up from the bottom of the page here. This needs
    // origin 0, not the top-left origin 1 used for links.
    Pdf.DrawImage(0, h, w, h);
    return true;
}

int TCustomHclPDFSaver::MinorVersion(int VersionInt)
{
    // 3, 4 and 5 pass through unchanged. A value such as 2 or 7 falls back to 6.
    return VersionInt >= 3 && VersionInt <= 5 ? VersionInt : 6;
}

bool TCustomHclPDFSaver::MakeLink(const THRefData &HRef, bool IsWebLink, TPendingLink &Link)
{
    // Pages count from 0 in the layout and from 1 in the PDF, and the same step is made for
    // DestPage below.
    Link.Page = HRef.Page + 1;
    Link.Box = QRectF(HRef.R.left() * PointsPerPixel, HRef.R.top() * PointsPerPixel,
                      HRef.R.width() * PointsPerPixel, HRef.R.height() * PointsPerPixel);
    if (!IsWebLink) {
        // "file://" and the path, percent-encoded.
        const QString target = QUrl::fromPercentEncoding(HRef.URL.mid(7).toUtf8());
        if (target.isEmpty())
            return false;
        if (target.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
            Link.Kind = TPendingLink::lkGoToR;
            Link.Target = target;
        } else {
            // A plain file address: a document never starts programs.
            Link.Kind = TPendingLink::lkURI;
            Link.Target = QString::fromLatin1(QUrl::fromLocalFile(target).toEncoded());
        }
        return true;
    }
    // The anchor is looked up without its "#". An unknown name yields no link at all instead of
    // one that leads nowhere.
    if (HRef.URL.startsWith(u'#')) {
        int page = 0;
        double top = 0;
        if (!FController->FindAnchor(HRef.URL.mid(1), page, top))
            return false;
        Link.Kind = TPendingLink::lkGoTo;
        Link.DestPage = page + 1;
        Link.DestTop = top * PointsPerPixel;
        return true;
    }
    const QString web = QString(HRef.URL).replace(u'\\', u'/');
    const QUrl url(web, QUrl::TolerantMode);
    if (web.isEmpty() || !url.isValid())
        return false;
    Link.Kind = TPendingLink::lkURI;
    // The encoded form holds only ASCII, so reading it as Latin-1 loses nothing.
    Link.Target = QString::fromLatin1(url.toEncoded());
    return true;
}

// A target that MakeLink refuses is dropped silently. One stored link is enough to send the vector
// saver through Finish instead of its direct write.
void TCustomHclPDFSaver::AddLink(const THRefData &HRef, bool IsWebLink)
{
    TPendingLink link;
    if (MakeLink(HRef, IsWebLink, link))
        FLinks.push_back(link);
}

void TCustomHclPDFSaver::Finish(TxPDF &Pdf, const QString &Dest)
{
    // Link boxes are measured from the top-left corner, so the origin is switched for the loop and
    // put back before the output pass.
    Pdf.SetOrigin(1);
    for (const TPendingLink &link : FLinks) {
        // A link whose page cannot be selected is passed over, and the others are still added.
        if (!Pdf.SelectPage(link.Page))
            continue;
        const QRectF &b = link.Box;
        switch (link.Kind) {
        case TPendingLink::lkURI:
            Pdf.AddLinkToWeb(b.left(), b.top(), b.width(), b.height(), link.Target);
            break;
        case TPendingLink::lkGoToR:
            Pdf.AddRelativeLinkToLocalFile(b.left(), b.top(), b.width(), b.height(), link.Target, 1, true);
            break;
        case TPendingLink::lkGoTo:
            Pdf.AddLinkToPage(b.left(), b.top(), b.width(), b.height(), link.DestPage, link.DestTop);
            break;
        }
    }
    Pdf.SetOrigin(0);
    THTMLConvertProperties *props = FController->Properties();
    QString error;
    const TPDFFileProperties *options = props->PDF();
    const auto log = [props, &Dest](TLogInfo Info, const QString &Text) { props->AddLog(Info, Dest, Text); };
    // The pass writes Dest itself. A failure becomes an exception carrying the reason it reported,
    // so callers need not test a result.
    if (!options->ApplyOutputPass(Pdf, Dest, FController->OutputForm(), &error, log,
                                  MinorVersion(options->VersionInt())))
        throw EInOutError(QStringLiteral("Can not write \"%1\": %2").arg(Dest, error).toStdString());
}

bool THCLHTMPDFDefaultSaver::Save(const QString &FileName)
{
    THTMLConvertProperties *props = FController->Properties();
    TRemovedFile temp{GetTempFileNameWithExt(QStringLiteral(".pdf"))};
    // Declared outside the block below because the sink fills it while the pages are drawn, and it
    // is written only after the writer is gone.
    TPDFClusterLayer layer;
    {
        QPdfWriter writer(temp.Name);
        // At 96 dots per inch one painter unit is one page pixel, so pages are drawn unscaled and
        // agree with PointsPerPixel.
        writer.setResolution(96);
        writer.setCreator(props->PDF()->Info()->Creator);
        writer.setTitle(props->PDF()->Info()->GetTitle());
        if (props->PDF()->PDFA())
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        TWriterSink sink(writer, FileName, layer);
        if (!FController->StreamPages(sink)) {
            const int count = FController->GetPageCount();
            for (int i = 0; i < count; ++i) {
                const THclMetaFile page = FController->GetMetafile(i);
                QPainter &painter = sink.BeginPage(page.Size);
                // Undoes the scale the picture was recorded at: with a Scale of 2, a point
                // recorded at 200 lands at 100.
                painter.scale(1.0 / page.Scale, 1.0 / page.Scale);
                painter.drawPicture(0, 0, *page.Picture);
                sink.EndPage();
                // StreamPages reports its pages itself, so only this fallback has to. The report
                // is what brings links into FLinks, which is tested further down.
                FController->PageRendered(i);
            }
        }
        sink.End();
    }
    const TPDFFileProperties *options = props->PDF();
    QString error;
    // The plain document pass is made while the layer is laid, in one copy of the pages, so that
    // the memory a document takes does not grow with its pages; protection, linearisation,
    // PDF/A, the initial view and links go through the document pass of the PDF options.
    const TPDFEncryptProperties *encrypt = options->Encrypt();
    // Encryption counts only for a final file with at least one password set. With both empty, the
    // file may still take the direct write.
    const bool protect = FController->OutputForm() == pofFinal && encrypt->IsEncrypt() &&
                         !(encrypt->OwnerPassword().isEmpty() && encrypt->UserPassword().isEmpty());
    const bool linearize = FController->OutputForm() == pofFinal && options->Options().testFlag(poLinearized);
    if (FLinks.empty() && !options->PDFA() && options->View()->IsDefault() && !protect && !linearize &&
        !options->Sign()->IsSign()) {
        const QString company = QString::fromLatin1(PDFCompanyName);
        const TPDFInfoProperties *i = options->Info();
        TPDFLayerInfo info;
        info.MinorVersion = MinorVersion(options->VersionInt());
        info.Title = i->GetTitle();
        info.Author = i->Author;
        info.Subject = i->Subject;
        info.Keywords = i->Keywords;
        info.Creator = i->Creator.isEmpty() ? company : i->Creator;
        info.Producer = i->Producer.isEmpty() ? company : i->Producer;
        if (!layer.Write(temp.Name, FileName, &info, &error))
            throw EInOutError(QStringLiteral("Can not write \"%1\": %2").arg(FileName, error).toStdString());
        return true;
    }
    // An empty layer needs no second file: the name stays empty and the pages are loaded from the
    // first temporary file.
    TRemovedFile laid{layer.IsEmpty() ? QString() : GetTempFileNameWithExt(QStringLiteral(".pdf"))};
    // No document information is passed here, unlike in the direct write above, because Finish
    // still applies the PDF options to this file.
    if (!laid.Name.isEmpty() && !layer.Write(temp.Name, laid.Name, nullptr, &error))
        throw EInOutError(QStringLiteral("Can not write \"%1\": %2").arg(FileName, error).toStdString());
    TxPDF pdf;
    if (!pdf.LoadFromFile(laid.Name.isEmpty() ? temp.Name : laid.Name))
        throw EInOutError(
            QStringLiteral("Can not write \"%1\": %2").arg(FileName, pdf.LastErrorStr()).toStdString());
    Finish(pdf, FileName);
    return true;
}

bool ThclHTMQuickPDFSaver::Save(const QString &FileName)
{
    TxPDF pdf;
    // Links are placed with a top-left origin while a page is reported.
    const auto rendered = [&](int Page) {
        pdf.SetOrigin(1);
        try {
            FController->PageRendered(Page);
        } catch (...) {
            // The origin is restored on an exception too, such as a cancel, before it travels on.
            pdf.SetOrigin(0);
            throw;
        }
        pdf.SetOrigin(0);
    };
    TImageSink sink(pdf);
    // True means that every page has been drawn and reported, so the loop must not run as well or
    // the pages would appear twice.
    if (!FController->StreamPages(sink)) {
        const int count = FController->GetPageCount();
        for (int i = 0; i < count; ++i) {
            const THclMetaFile page = FController->GetMetafile(i);
            AddPictureImagePage(pdf, *page.Picture, page.Size.toSize(), i > 0);
            rendered(i);
        }
    }
    pdf.FixProducer();
    Finish(pdf, FileName);
    return true;
}
