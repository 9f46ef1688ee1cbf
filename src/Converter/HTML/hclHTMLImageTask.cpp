/*
 * Converts a laid-out HTML document into JPEG, PNG, TIFF or metafile output. The shared SaveFile
 * lays the document out either as separate pages or as one long page, then draws each page to a
 * bitmap, lets PrepareIO fill in the format's settings and passes both to SaveImage. The layout
 * has to come first, because the page pictures are read from it. The metafile task replaces
 * SaveFile and works from the page pictures directly. Write failures are raised as EInOutError,
 * and the registration at the end makes the tasks known to the converter manager.
 */
#include "Converter/HTML/hclHTMLImageTask.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/gtDocEngine.h"
#include "Converter/HTML/xMetafileWriter.h"
#include "Platform/AtomicFile.h"

#include <QBuffer>
#include <QIODevice>
#include <QPainter>
#include <QPicture>

#include <cmath>

// --- ThclHTMLImageTask

TConvertResult ThclHTMLImageTask::InternalConvert(const QString &FileName, const QString &Dest)
{
    try {
        return ThclHTMTask::InternalConvert(FileName, Dest);
    } catch (...) {
        // The result of this call is not used: the original exception goes on to the caller,
        // unless ConvertBy_WK raises one of its own.
        ConvertBy_WK(FileName, Dest);
        throw;
    }
}

TConvertResult ThclHTMLImageTask::ConvertBy_WK(const QString &, const QString &)
{
    return crSkip;
}

QImage ThclHTMLImageTask::RenderPageBitmap(int Page)
{
    const THclMetaFile meta = GetPageMetafile(Page);
    // The picture may be recorded larger than the page, by the factor Scale; zero or less counts
    // as 1 and so never divides by zero. With Scale 2 and 150 dots per inch, a size of 1588 x 2246
    // is first 794 x 1123 and then about 1241 x 1755 pixels.
    const int scale = meta.Scale > 0 ? meta.Scale : 1;
    int width = int(std::lround(meta.Size.width() / scale));
    int height = int(std::lround(meta.Size.height() / scale));
    if (const int dpi = GetDPI(); dpi > 0) {
        width = MulDiv(width, dpi, 96);
        height = MulDiv(height, dpi, 96);
    }
    // Fitting into a square of MaxPageBitmapSide bounds the memory a very long page can ask for.
    // Sides that round to zero are raised to one pixel.
    QRect box;
    FitRectInBox(false, false, box, std::max(1, height), std::max(1, width), MaxPageBitmapSide,
                 MaxPageBitmapSide);
    // The picture goes in with its full recorded size, not the reduced one, so that the drawing is
    // scaled from its own extent to the bitmap.
    QImage bitmap = RenderPageImage(TPageMetafile{meta.Picture, meta.Size},
                                    QSize(std::max(1, RectWidth(box)), std::max(1, RectHeight(box))));
    if (bitmap.isNull())
        throw EInOutError(QStringLiteral("Not enough memory for a page of %1 x %2 pixels")
                              .arg(RectWidth(box))
                              .arg(RectHeight(box))
                              .toStdString());
    return bitmap.convertToFormat(QImage::Format_RGB888);
}

// Lays the whole document out on a single page just large enough for its content and margins, and
// returns that page's size in pixels.
QSizeF ThclHTMLImageTask::PrepareOneLongPage()
{
    TPaperProperties *paper = HTMLProperties()->Paper();
    // The natural width is the printable width, or what content wider than that needs.
    FHTDoc->CalcSize(std::trunc(paper->RealWidth(puPixels)));
    int content = GetContentWidth();
    const int onePageWidth = HTMLProperties()->GetFormat()->OnePageWidth();
    // The layout is repeated at the width limit and measured again, since some content may not
    // shrink that far. With a limit of 1000, content first measured at 1500 may still need 1100,
    // and the page then takes 1100.
    if (onePageWidth > 0 && content > onePageWidth) {
        FHTDoc->CalcSize(onePageWidth);
        content = GetContentWidth();
    }
    const double margins[4] = {paper->GetMargin(pmLeft, puPixels), paper->GetMargin(pmTop, puPixels),
                               paper->GetMargin(pmRight, puPixels), paper->GetMargin(pmBottom, puPixels)};
    // The content height belongs to the last CalcSize, so it is read only after the width is
    // settled. Rounding up keeps a fraction of a pixel at the bottom from being cut off.
    const QSizeF size(margins[0] + content + margins[2],
                      std::ceil(margins[1] + FHTDoc->ContentHeight() + margins[3]));
    FHTDoc->GeneratePages(size, margins, true);
    return size;
}

TConvertResult ThclHTMLImageTask::SaveFile(const QString &Dest)
{
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMLImageTask.SaveFile begin"));
    // Stays the result when the document has no pages.
    TConvertResult result = crSkip;
    THTMImageIO io;
    if (HTMLProperties()->GetFormat()->ImageOptions() == iffBreakByPages) {
        PreparePages();
        for (int i = 0; i < PageCount(); ++i) {
            io.Bitmap = RenderPageBitmap(i);
            // Has to follow the bitmap: the TIFF task builds its writer from IO.Bitmap here.
            PrepareIO(io);
            result = SaveImage(io, i, Dest);
            // Cancelling is noticed only after a page has been saved, so the pages written until
            // then remain and the last page's result is returned.
            if (result != crOK || IsCanceled())
                break;
        }
    } else {
        PrepareOneLongPage();
        io.Bitmap = RenderPageBitmap(0);
        PrepareIO(io);
        result = SaveImage(io, 0, Dest);
    }
    return result;
}

// --- ThclHTMJPEGTask

int ThclHTMJPEGTask::GetDPI()
{
    const TJPEGFileProperties *jpeg = HTMLProperties()->JPEG();
    // Without a resolution chosen by the user, pages are drawn at 150 dots per inch, but PrepareIO
    // passes 0 so that the file claims no density.
    return jpeg->IsUserDPI() ? jpeg->DPI() : 150;
}

void ThclHTMJPEGTask::PrepareIO(THTMImageIO &IO)
{
    const TJPEGFileProperties *jpeg = HTMLProperties()->JPEG();
    IO.JPEG.Quality = jpeg->Quality();
    IO.JPEG.Smoothing = jpeg->Smoothing();
    IO.JPEG.Optimize = true;
    IO.JPEG.ColorSpace = jpeg->ColorSpace();
    IO.JPEG.DPI = jpeg->IsUserDPI() ? jpeg->DPI() : 0;
}

TConvertResult ThclHTMJPEGTask::SaveImage(THTMImageIO &IO, int Page, const QString &FileName)
{
    // Pages count from 0 in the loop and from 1 in file names.
    const QString file = GetPageFileName(FileName, Page + 1);
    if (!FDestinations.contains(file))
        FDestinations.append(file);
    QString error;
    if (!WriteJPEGFile(IO.Bitmap, file, IO.JPEG, &error))
        throw EInOutError(error.toStdString());
    return crOK;
}

// --- ThclHTMPNGTask

TConvertResult ThclHTMPNGTask::SaveImage(THTMImageIO &IO, int Page, const QString &FileName)
{
    const QString file = GetPageFileName(FileName, Page + 1);
    // Overwritten by each page, so after several pages it names the last one.
    NewDest = file;
    QImage image = IO.Bitmap;
    // PNG stores its resolution per metre: 150 dots per inch become 150 / 0.0254, rounded to 5906.
    const int dotsPerMeter = int(std::lround(GetDPI() / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString error;
    // The picture is encoded in memory first, so a failed encoding touches no file.
    if (!image.save(&buffer, "PNG") || !WriteFileAtomic(file, buffer.data(), &error))
        throw EInOutError(QStringLiteral("Cannot write the PNG file %1. %2").arg(file, error).toStdString());
    // Set only when the pages are to be combined afterwards; the list then owns the source record
    // made for each page.
    if (FCombineFiles)
        FCombineFiles->push_back(TCombineFile{file, std::make_unique<TCombineSource>(OutputSource())});
    return crOK;
}

// --- ThclHTMTIFFTask

int ThclHTMTIFFTask::GetDPI()
{
    return HTMLProperties()->TIFF()->DPI();
}

void ThclHTMTIFFTask::PrepareIO(THTMImageIO &IO)
{
    const TTIFFileProperties *tiff = HTMLProperties()->TIFF();
    IO.TIFF = TTIFFIO(IO.Bitmap);
    tiff->PrepareIO(IO.TIFF);
    // Comes after the general settings so that the DPI property decides both resolutions when it
    // is above 0.
    if (tiff->DPI() > 0)
        IO.TIFF.Params.DPIX = IO.TIFF.Params.DPIY = tiff->DPI();
}

TConvertResult ThclHTMTIFFTask::SaveImage(THTMImageIO &IO, int Page, const QString &FileName)
{
    FProperties->AddLog(liDebug, FileName, QStringLiteral("ThclHTMTIFFTask.SaveImage begin"));
    bool ok;
    if (!HTMLProperties()->TIFF()->Multipage()) {
        const QString file = GetPageFileName(FileName, Page + 1);
        if (!FDestinations.contains(file))
            FDestinations.append(file);
        ok = IO.TIFF.SaveToFile(file);
    } else {
        // Page 0 starts the file and later pages are appended, so they have to arrive in ascending
        // order beginning with 0.
        ok = Page == 0 ? IO.TIFF.SaveToFile(FileName) : AppendTIFFPage(IO.TIFF, FileName);
    }
    if (!ok)
        throw EInOutError(IO.TIFF.ErrorText.toStdString());
    return crOK;
}

// --- ThclHTMLEMFTask

TConvertResult ThclHTMLEMFTask::SaveFile(const QString &Dest)
{
    PreparePages();
    // With a handler set, the output goes to its stream instead of files, and only the first page
    // is written, as a bitmap inside a metafile. If the handler supplies no stream, nothing is
    // written and the result is still crOK. The stream is not closed or freed here.
    if (OnSaveStream) {
        QIODevice *stream = nullptr;
        OnSaveStream(this, stream);
        if (stream && PageCount() > 0) {
            const THclMetaFile meta = GetPageMetafile(0);
            const QSize size(std::max(1, int(std::lround(meta.Size.width()))),
                             std::max(1, int(std::lround(meta.Size.height()))));
            stream->write(EncodeEMFBitmapPage(RenderPageImage(TPageMetafile{meta.Picture, meta.Size}, size)));
        }
        return crOK;
    }
    for (int i = 0; i < PageCount(); ++i) {
        const THclMetaFile meta = GetPageMetafile(i);
        const QString file = GetPageFileName(Dest, i + 1) + QStringLiteral(".wmf");
        if (!SavePageAsEMF(TPageMetafile{meta.Picture, meta.Size}, file))
            throw EInOutError(QStringLiteral("Cannot write the metafile %1").arg(file).toStdString());
        if (!FDestinations.contains(file))
            FDestinations.append(file);
    }
    return crOK;
}

// Each key is the format constant plus 1000, so a lookup has to add the same offset. Tasks can be
// found only after this has run.
void registerHclHTMLImageTasks()
{
    TConverterManager &manager = ConverterManager();
    manager.SetTask(1000 + htJPG, TaskClassOf<ThclHTMJPEGTask>(QStringLiteral("ThclHTMJPEGTask")));
    manager.SetTask(1000 + htTIFF, TaskClassOf<ThclHTMTIFFTask>(QStringLiteral("ThclHTMTIFFTask")));
    manager.SetTask(1000 + htPNG, TaskClassOf<ThclHTMPNGTask>(QStringLiteral("ThclHTMPNGTask")));
    manager.SetTask(1000 + htEMF, TaskClassOf<ThclHTMLEMFTask>(QStringLiteral("ThclHTMLEMFTask")));
}
