#include "Converter/HTML/gtHtmlViewInterface.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/cmTask.h"
#include "Converter/HTML/hclHTMPDFSaver.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

namespace {

} // namespace

int &CurrentDocumentPageCount()
{
    static thread_local int count = 0;
    return count;
}

int &CurrentPaperWidth()
{
    static thread_local int width = 0;
    return width;
}

bool &MetafilesWithinBudget()
{
    static thread_local bool within = true;
    return within;
}

TgtHtmlViewInterfaceEx::TgtHtmlViewInterfaceEx() = default;
TgtHtmlViewInterfaceEx::~TgtHtmlViewInterfaceEx() = default;

QString TgtHtmlViewInterfaceEx::OutputFileName() const
{
    return Engine ? Engine->FileName + u'.' + Engine->FileExtension : QString();
}

int TgtHtmlViewInterfaceEx::PageCount() const
{
    return Prn ? Prn->PageCount() : 0;
}

TPageMetafile TgtHtmlViewInterfaceEx::pageOf(int Index) const
{
    const TMetaPage &page = Prn->Page(Index);
    return TPageMetafile{&page.Picture, page.Size};
}

void TgtHtmlViewInterfaceEx::checkMetafileMemory(bool &Stop)
{
    const qint64 kb = Prn->TotalBytes() / 1024;
    MetafilesWithinBudget() = kb < MetafileLowKB;
    if (kb > MetafileStopKB) {
        Stop = true;
        FStoppedByBudget = true;
    }
}

bool TgtHtmlViewInterfaceEx::progress(int Index)
{
    if (OnProgress) {
        bool cancel = false;
        OnProgress((Index + 1) * 100 / std::max(1, PageCount()), cancel);
        if (cancel) {
            FCancelled = true;
            return false;
        }
    }
    if (OnProcessMessages)
        OnProcessMessages();
    return true;
}

void TgtHtmlViewInterfaceEx::RenderDocument(THtmlViewer &AViewer)
{
    Viewer = &AViewer;
    MetafilesWithinBudget() = true;
    FStoppedByBudget = false;
    FCancelled = false;
    FPDFWritten = false;
    TPaperProperties *paper = FProp->Paper();
    Prn = std::make_unique<TxMetaFilePrinter>();
    Prn->FNoPrinter = true;
    if (Engine) {
        Engine->MeasurementUnit = muPixels;
        Engine->Orientation = int(paper->Orientation());
        Prn->PaperWidth = int(std::lround(Engine->PageSize.width()));
        Prn->PaperHeight = int(std::lround(Engine->PageSize.height()));
    }
    Prn->GetPrinterCaps();
    CurrentPaperWidth() = Prn->PaperWidth;

    struct TDone
    {
        TgtHtmlViewInterfaceEx *Self;
        ~TDone()
        {
            Self->Viewer->OnPageEvent = nullptr;
            Self->Prn.reset();
        }
    } done{this};

    if (paper->Options().testFlag(ppoFitToPage)) {
        const double printable = Prn->PaperWidth - (Viewer->PrintMarginLeft + Viewer->PrintMarginRight) *
                                                       TxMetaFilePrinter::PixelsPerInch;
        const double measured = Viewer->ContentWidthAt(printable);
        const double scale = std::max(1.0, printable > 0 ? measured / printable : 1.0);
        Viewer->PrintScale = scale;
        Viewer->PrintMarginLeft *= scale;
        Viewer->PrintMarginRight *= scale;
        Viewer->PrintMarginTop *= scale;
        Viewer->PrintMarginBottom *= scale;
    }

    Viewer->OnPageEvent = [this](bool &Stop) { checkMetafileMemory(Stop); };
    CurrentDocumentPageCount() = 0;
    CurrentDocumentPageCount() = Viewer->Print(*Prn, 1, FProp->MaxPages);
    if (FProp->PageHeader().contains(QLatin1String("&P")) ||
        FProp->PageFooter().contains(QLatin1String("&P"))) {
        // Printed again so that the headers show the final page count.
        Prn->Clear();
        FStoppedByBudget = false;
        Viewer->Print(*Prn, 1, 0);
    }
    if (FStoppedByBudget)
        FProp->AddLog(liWarning, OutputFileName(),
                      QStringLiteral("The pages use too much memory: only the first %1 pages are written.")
                          .arg(Prn->PageCount()));

    if (OnRenderMetafile)
        for (int i = 0; i < Prn->PageCount(); ++i)
            OnRenderMetafile(i, pageOf(i));

    switch (FProp->ConvertType()) {
    case htEMF:
        deliverEMF();
        break;
    case htPDF:
        deliverPDF();
        break;
    default:
        deliverToEngine();
        break;
    }
}

std::unique_ptr<QPicture> TgtHtmlViewInterfaceEx::DrawWatermark(const TMetaPage &Page) const
{
    TWatermarkProperties *mark = FProp->Watermark();
    if (!mark->Visible())
        return nullptr;
    auto copy = std::make_unique<QPicture>();
    const QRect bounds(0, 0, int(Page.Size.width()), int(Page.Size.height()));
    {
        QPainter painter(copy.get());
        painter.drawPicture(0, 0, Page.Picture);
        mark->PaintTo(&painter, bounds, SourceFile);
    }
    copy->setBoundingRect(bounds);
    return copy;
}

void TgtHtmlViewInterfaceEx::DrawHeaderFooter(TMetaPage &Page, int PageNumber) const
{
    TPageTitle *title = FProp->Title();
    TCommentProperties *parts[2] = {title->Header(), title->Footer()};
    const bool any = std::any_of(std::begin(parts), std::end(parts), [&](TCommentProperties *Part) {
        return Part->Visible() && !Part->Text().trimmed().isEmpty() && Part->IsPrint(PageNumber);
    });
    if (!any)
        return;
    const QRect bounds(0, 0, int(Page.Size.width()), int(Page.Size.height()));
    QPicture stamped;
    {
        QPainter painter(&stamped);
        painter.drawPicture(0, 0, Page.Picture);
        for (TCommentProperties *part : parts) {
            if (!part->Visible() || part->Text().trimmed().isEmpty() || !part->IsPrint(PageNumber))
                continue;
            const QString text = part->Caption(PageNumber, PageCount(), SourceFile);
            part->PaintTo(&painter, TxMetaFilePrinter::PixelsPerInch, part == parts[0], text, bounds);
        }
    }
    stamped.setBoundingRect(bounds);
    Page.Picture = stamped;
}

void TgtHtmlViewInterfaceEx::deliverEMF()
{
    for (int i = 0; i < Prn->PageCount(); ++i) {
        if (!progress(i))
            return;
        DrawHeaderFooter(Prn->Page(i), i + 1);
        const TPageMetafile page = pageOf(i);
        if (OnSaveFile) {
            bool stop = false;
            OnSaveFile(page, stop);
            if (stop)
                return;
            continue;
        }
        const bool preview = FProp->Preview();
        const QString name = preview ? OutputFileName()
                                     : Engine->FileName + QStringLiteral(".Page") + QString::number(i + 1) +
                                           QStringLiteral(".emf");
        if (!SavePageAsEMF(page, name))
            throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(name).toStdString());
        if (preview)
            return;
    }
}

void TgtHtmlViewInterfaceEx::deliverToEngine()
{
    if (!Engine)
        return;
    Engine->Start();
    for (int i = 0; i < Prn->PageCount(); ++i) {
        if (!progress(i))
            return;
        Engine->BeginPage();
        const std::unique_ptr<QPicture> marked = DrawWatermark(Prn->Page(i));
        TPageMetafile page = pageOf(i);
        if (marked)
            page.Picture = marked.get();
        Engine->PlayMetafile(page);
        Engine->EndPage();
    }
    Engine->EndDoc();
    Engine->Finish();
}

void TgtHtmlViewInterfaceEx::deliverPDF()
{
    const QString dest = OutputFileName();
    if (FProp->PDF()->NonSearchable()) {
        RenderToImagePDF(dest);
        return;
    }
    TRemovedFile temp{GetTempFileNameWithExt(QStringLiteral(".pdf"))};
    TxPDF pdf;
    bool written = false;
    try {
        WriteSearchablePDF(temp.Name);
        written = pdf.LoadFromFile(temp.Name) > 0;
        if (!written)
            FProp->AddLog(liWarning, dest, pdf.LastErrorStr());
    } catch (const std::exception &e) {
        // A cancel is no failure of the writer: nothing else is tried.
        if (FCancelled)
            return;
        FProp->AddLog(liWarning, dest, QString::fromUtf8(e.what()));
    }
    if (!written) {
        WriteImagePDFPages(dest);
        return;
    }
    finishPDF(pdf, dest);
}

void TgtHtmlViewInterfaceEx::WriteSearchablePDF(const QString &FileName)
{
    QPdfWriter writer(FileName);
    writer.setResolution(TxMetaFilePrinter::PixelsPerInch);
    writer.setCreator(QStringLiteral("Brevandi Ltd"));
    writer.setTitle(FProp->PDF()->Info()->GetTitle());
    QPainter painter;
    for (int i = 0; i < Prn->PageCount(); ++i) {
        if (!progress(i))
            throw EInOutError("cancelled");
        const TMetaPage &page = Prn->Page(i);
        const QSizeF points(page.Size.width() * PointsPerPixel, page.Size.height() * PointsPerPixel);
        writer.setPageLayout(
            QPageLayout(QPageSize(points, QPageSize::Point), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        if (i == 0) {
            if (!painter.begin(&writer))
                throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(FileName).toStdString());
        } else if (!writer.newPage()) {
            throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(FileName).toStdString());
        }
        const std::unique_ptr<QPicture> marked = DrawWatermark(page);
        painter.drawPicture(0, 0, marked ? *marked : page.Picture);
    }
    if (painter.isActive())
        painter.end();
    if (QFileInfo(FileName).size() <= 0)
        throw EInOutError(QStringLiteral("Can not write \"%1\"").arg(FileName).toStdString());
}

void TgtHtmlViewInterfaceEx::writeImagePages(TxPDF &Pdf, bool Watermarked, bool &Cancelled)
{
    Cancelled = false;
    for (int i = 0; i < Prn->PageCount(); ++i) {
        if (!progress(i)) {
            Cancelled = true;
            return;
        }
        const TMetaPage &page = Prn->Page(i);
        const std::unique_ptr<QPicture> marked = Watermarked ? DrawWatermark(page) : nullptr;
        AddPictureImagePage(Pdf, marked ? *marked : page.Picture, page.Size.toSize(), i > 0);
    }
}

void TgtHtmlViewInterfaceEx::RenderToImagePDF(const QString &FileName)
{
    TxPDF pdf;
    bool cancelled = false;
    // The watermark goes on every route, this one included.
    writeImagePages(pdf, true, cancelled);
    if (cancelled)
        return;
    pdf.FixProducer();
    finishPDF(pdf, FileName);
}

void TgtHtmlViewInterfaceEx::WriteImagePDFPages(const QString &FileName)
{
    TxPDF pdf;
    bool cancelled = false;
    writeImagePages(pdf, true, cancelled);
    if (cancelled)
        return;
    finishPDF(pdf, FileName);
}

void TgtHtmlViewInterfaceEx::finishPDF(TxPDF &Pdf, const QString &FileName)
{
    const TPDFFileProperties *options = FProp->PDF();
    // A part of a combined batch is protected when the parts are joined.
    const TPDFOutputForm form = FProp->CombineFiles() || Intermediate ? pofIntermediate : pofFinal;
    QString error;
    THTMLConvertProperties *props = FProp;
    const auto log = [props, &FileName](TLogInfo Info, const QString &Text) {
        props->AddLog(Info, FileName, Text);
    };
    if (!options->ApplyOutputPass(Pdf, FileName, form, &error, log,
                                  TCustomHclPDFSaver::MinorVersion(options->VersionInt())))
        throw EFCreateError(QStringLiteral("Can not write \"%1\": %2").arg(FileName, error).toStdString());
    FPDFWritten = true;
}
