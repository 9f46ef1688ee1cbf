#include "Converter/HTML/gtDocEngine.h"

#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/gtExcelEngine.h"
#include "Converter/HTML/gtImageEngines.h"
#include "Converter/HTML/xMetafileWriter.h"
#include "Platform/AtomicFile.h"

#include <QPainter>
#include <QPicture>

QString TgtCustomDocumentEngine::Extension() const
{
    return FileExtension.isEmpty() ? DefaultExtension() : FileExtension;
}

QImage RenderPageImage(const TPageMetafile &Page, const QSize &Size, const QColor &Background)
{
    QImage image(Size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    image.fill(Background.isValid() ? Background : QColor(Qt::white));
    if (Page.Picture && Page.Size.width() > 0 && Page.Size.height() > 0) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(Size.width() / Page.Size.width(), Size.height() / Page.Size.height());
        painter.drawPicture(0, 0, *Page.Picture);
    }
    return image;
}

namespace {

// The page of the paper options in pixels at 96 per inch; the custom size from its inches.
QSizeF paperPixels(const TPaperProperties *Paper)
{
    if (Paper->Size() == papCustom) {
        const TPaperDimensions custom = Paper->CustomPaperSize();
        return QSizeF(custom.Width * 96, custom.Height * 96);
    }
    return QSizeF(Paper->Width(puPixels), Paper->Height(puPixels));
}

} // namespace

std::unique_ptr<TgtCustomDocumentEngine> CreateDocumentEngine(HTMTypes::THTMLConvertType Type,
                                                              THTMLConvertProperties &Prop)
{
    switch (Type) {
    case htXLS: {
        auto engine = std::make_unique<TgtExcelEngineEx>();
        engine->ProcessAfterEachPage = true;
        engine->ContinuousMode = true;
        engine->AutoFormatCells = Prop.LoadOptions.testFlag(htvAutoFormatCell);
        return engine;
    }
    case htJPG: {
        auto engine = std::make_unique<TgtJPEGEngine>();
        engine->MeasurementUnit = muPixels;
        engine->PaperSize = papCustom;
        engine->PageSize = QSizeF(Prop.Picture()->Width(), Prop.Picture()->Height());
        engine->SetDPI(0);
        return engine;
    }
    case htTIFF: {
        const TTIFFileProperties *tiff = Prop.TIFF();
        const TPaperProperties *paper = Prop.Paper();
        auto engine = std::make_unique<TgtTIFFEngine>();
        engine->FixDPI = true;
        engine->DoEndDoc = false;
        engine->SetMultiPage(tiff->Multipage());
        engine->MeasurementUnit = muPixels;
        engine->PaperSize = paper->Size();
        engine->PageSize = paperPixels(paper);
        engine->Orientation = paper->Orientation();
        engine->SetDPI(tiff->DPI());
        // The engine already takes pages from 96 dots per inch to the TIFF resolution, so the
        // scale factors only carry what the image resolutions add to that; applied on top of it
        // as plain value / 96 a page would be scaled twice.
        const double base = tiff->DPI() > 0 ? tiff->DPI() : 96.0;
        if (Prop.DPIX >= 1 && Prop.DPIY >= 1) {
            engine->DPIX = Prop.DPIX;
            engine->DPIY = Prop.DPIY;
            engine->ScaleX = Prop.DPIX / base;
            engine->ScaleY = Prop.DPIY / base;
        } else {
            engine->ScaleX = engine->ScaleY = 1.0;
        }
        engine->TIFFCompressionType = tiff->Compression();
        engine->JPEGColorSpace = tiff->JPEGColorSpace();
        return engine;
    }
    default:
        return nullptr;
    }
}

bool SavePageAsEMF(const TPageMetafile &Page, const QString &FileName)
{
    const QSize size(qMax(1, qRound(Page.Size.width())), qMax(1, qRound(Page.Size.height())));
    const QImage image = RenderPageImage(Page, size);
    if (image.isNull())
        return false;
    const QByteArray data = FileName.endsWith(QLatin1String(".wmf"), Qt::CaseInsensitive)
                                ? EncodeWMFBitmapPage(image)
                                : EncodeEMFBitmapPage(image);
    return !data.isEmpty() && WriteFileAtomic(FileName, data);
}
