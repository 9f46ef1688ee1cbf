/*
 * Turns rendered pages into JPEG and TIFF files. A JPEG is encoded by libjpeg into memory and
 * reaches the disk only when complete, and a TIFF page joins an existing file by copying its
 * strips, without decoding them, into a temporary copy that then replaces the target. Both engines
 * work a page at a time: PlayMetafile works out the pixel size and the file name, draws the page,
 * writes it and records the name in FFiles. The TIFF engine also relies on Start, which resets its
 * page counter and fixes the name of a multi-page document. The writers report failure by
 * returning false with a text, which the engines raise as EInOutError.
 */
#include "Converter/HTML/gtImageEngines.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

// --- JPEG writer

namespace {

struct TJpegError
{
    // Has to stay the first member: libjpeg hands back a pointer to this part, and jpegErrorExit
    // casts it to the whole structure.
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's standard handler, which would end the process. libjpeg doesn't expect
// error_exit to return, so control jumps back to the setjmp in encodeJpeg once the text has been
// formatted.
[[noreturn]] void jpegErrorExit(j_common_ptr Info)
{
    auto *error = reinterpret_cast<TJpegError *>(Info->err);
    (*Info->err->format_message)(Info, error->Message);
    std::longjmp(error->Jump, 1);
}

// Low byte first, which is the byte order that the "II" mark in exifResolution announces.
void putU16(QByteArray &B, int V)
{
    B.append(char(V & 0xFF));
    B.append(char((V >> 8) & 0xFF));
}

void putU32(QByteArray &B, quint32 V)
{
    putU16(B, int(V & 0xFFFF));
    putU16(B, int(V >> 16));
}

// "Exif" block with one directory: X and Y resolution and the unit inches.
QByteArray exifResolution(int Dpi)
{
    // The lengths are given explicitly because both strings contain zero bytes, at which a plain C
    // string would end.
    QByteArray b("Exif\0\0", 6);
    b.append("II*\0", 4);
    putU32(b, 8);
    putU16(b, 3);
    // Offsets count from the "II" mark, not from the "Exif" prefix. The header takes 8 bytes, the
    // entry count 2, three entries 36 and the link to a next directory 4, so the X resolution lies
    // at 50 and the Y resolution, 8 bytes further, at 58. A new entry shifts both, and the count
    // of 3 above must follow.
    const quint32 values = 8 + 2 + 3 * 12 + 4;
    // tag, type, count, value or offset
    putU16(b, 0x011A), putU16(b, 5), putU32(b, 1), putU32(b, values);
    putU16(b, 0x011B), putU16(b, 5), putU32(b, 1), putU32(b, values + 8);
    // A 16-bit value sits in the first two bytes of its four-byte field. Written low byte first,
    // the 32-bit 2 puts it exactly there.
    putU16(b, 0x0128), putU16(b, 3), putU32(b, 1), putU32(b, 2);
    putU32(b, 0);
    // Each resolution is a fraction of two 32-bit numbers, so 300 dots per inch is stored as 300
    // over 1.
    putU32(b, quint32(Dpi)), putU32(b, 1);
    putU32(b, quint32(Dpi)), putU32(b, 1);
    return b;
}

// The compression proper; kept free of objects with destructors because of longjmp.
bool encodeJpeg(const QImage &Image, const TJPEGWriteParams &P, const QByteArray &Exif, unsigned char **Out,
                unsigned long *OutSize, char *Message)
{
    jpeg_compress_struct cinfo;
    TJpegError error;
    cinfo.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = jpegErrorExit;
    error.Message[0] = 0;
    // Errors raised by the libjpeg calls below come back here with a nonzero value. The text is
    // copied out because error ends with this function; Message needs room for JMSG_LENGTH_MAX
    // characters.
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&cinfo);
        std::snprintf(Message, JMSG_LENGTH_MAX, "%s", error.Message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output buffer and enlarges it as needed. After success it belongs to
    // the caller, who releases it with free.
    jpeg_mem_dest(&cinfo, Out, OutSize);
    const bool grey = Image.format() == QImage::Format_Grayscale8;
    cinfo.image_width = JDIMENSION(Image.width());
    cinfo.image_height = JDIMENSION(Image.height());
    cinfo.input_components = grey ? 1 : 3;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are chosen from in_color_space, so that has to be set before this call and the
    // individual settings after it.
    jpeg_set_defaults(&cinfo);
    if (!grey && P.ColorSpace == ioJPEG_RGB)
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    jpeg_set_quality(&cinfo, std::clamp(P.Quality, 1, 100), TRUE);
    cinfo.smoothing_factor = std::clamp(P.Smoothing, 0, 100);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = P.Optimize ? TRUE : FALSE;
    cinfo.write_JFIF_header = TRUE;
    // The density fields hold 16 bits, so a larger value stops at 65535 instead of wrapping round.
    // Unit 1 means dots per inch; with no DPI the library's default stays, which states only a 1:1
    // aspect ratio.
    if (P.DPI > 0) {
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::min(P.DPI, 65535));
        cinfo.Y_density = UINT16(std::min(P.DPI, 65535));
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between the start of compression and the first row.
    if (!Exif.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(Exif.constData()),
                          unsigned(Exif.size()));
    // The library advances next_scanline itself. Rows go in one at a time because QImage may pad
    // each row to a four-byte boundary, so the image is not one continuous block of samples. The
    // const_cast only satisfies libjpeg's type; the row is read, not changed.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(Image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool WriteJPEGFile(const QImage &Image, const QString &FileName, const TJPEGWriteParams &Params,
                   QString *Error)
{
    // 65500 pixels a side is libjpeg's own limit.
    if (Image.isNull() || Image.width() > 65500 || Image.height() > 65500) {
        if (Error)
            *Error = QStringLiteral("No image to write as JPEG");
        return false;
    }
    QImage pixels = Image;
    // JPEG has no transparency, and simply dropping the alpha channel would bring out whatever
    // colour is stored under the transparent pixels.
    if (pixels.hasAlphaChannel()) {
        QImage white(pixels.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        white.setDotsPerMeterX(pixels.dotsPerMeterX());
        white.setDotsPerMeterY(pixels.dotsPerMeterY());
        QPainter(&white).drawImage(0, 0, pixels);
        pixels = white;
    }
    // encodeJpeg tells grey from colour by this format alone: Grayscale8 gives it one byte per
    // pixel, RGB888 three bytes in the order red, green, blue.
    pixels = pixels.convertToFormat(Params.ColorSpace == ioJPEG_GRAYLEV ? QImage::Format_Grayscale8
                                                                        : QImage::Format_RGB888);
    const QByteArray exif = Params.Exif && Params.DPI > 0 ? exifResolution(Params.DPI) : QByteArray();
    unsigned char *out = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {0};
    const bool ok = encodeJpeg(pixels, Params, exif, &out, &size, message);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    std::free(out);
    if (!ok) {
        if (Error)
            *Error = QStringLiteral("Cannot write the JPEG file %1: %2")
                         .arg(FileName, QString::fromLocal8Bit(message));
        return false;
    }
    return WriteFileAtomic(FileName, bytes, Error);
}

// --- TIFF pages

namespace {

// T must be exactly the type libtiff uses for the tag, since the value passes through variable
// arguments without a check. A tag missing from the source is left unset in the output.
template <class T> void copyTag(TIFF *In, TIFF *Out, ttag_t Tag)
{
    T value{};
    if (TIFFGetField(In, Tag, &value))
        TIFFSetField(Out, Tag, value);
}

// Copies the current directory of In as a new one at the end of Out. The compressed bytes are
// taken over unchanged, so the tags that describe their coding have to go with them.
bool copyDirectory(TIFF *In, TIFF *Out)
{
    for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_GROUP3OPTIONS,
                       TIFFTAG_GROUP4OPTIONS})
        copyTag<uint32_t>(In, Out, tag);
    for (ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION,
                       TIFFTAG_PHOTOMETRIC, TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT, TIFFTAG_FILLORDER,
                       TIFFTAG_PREDICTOR, TIFFTAG_ORIENTATION})
        copyTag<uint16_t>(In, Out, tag);
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
        copyTag<float>(In, Out, tag);
    // The colour map has one entry per possible sample value, so libtiff needs BitsPerSample on
    // Out before it can take the arrays. The arrays belong to In.
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(In, TIFFTAG_COLORMAP, &red, &green, &blue))
        TIFFSetField(Out, TIFFTAG_COLORMAP, red, green, blue);
    uint16_t sub1 = 0, sub2 = 0;
    if (TIFFGetField(In, TIFFTAG_YCBCRSUBSAMPLING, &sub1, &sub2))
        TIFFSetField(Out, TIFFTAG_YCBCRSUBSAMPLING, sub1, sub2);
    uint32_t tableSize = 0;
    void *tables = nullptr;
    if (TIFFGetField(In, TIFFTAG_JPEGTABLES, &tableSize, &tables))
        TIFFSetField(Out, TIFFTAG_JPEGTABLES, tableSize, tables);
    // Only strips are copied below, so a tiled page makes the whole append fail.
    if (TIFFIsTiled(In))
        return false;
    std::vector<unsigned char> buffer;
    const tstrip_t strips = TIFFNumberOfStrips(In);
    for (tstrip_t s = 0; s < strips; ++s) {
        const tmsize_t size = TIFFRawStripSize(In, s);
        if (size < 0)
            return false;
        // The extra byte keeps the buffer from being empty when a strip has no data.
        buffer.resize(size_t(size) + 1);
        const tmsize_t read = TIFFReadRawStrip(In, s, buffer.data(), size);
        if (read < 0 || TIFFWriteRawStrip(Out, s, buffer.data(), read) < 0)
            return false;
    }
    return TIFFWriteDirectory(Out) != 0;
}

} // namespace

bool AppendTIFFFile(const QString &Target, const QString &Part, QString *Error)
{
    auto fail = [&](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    const bool existed = QFileInfo::exists(Target);
    // The work is done on a file beside Target. Target itself changes only in the final Commit, so
    // the earlier returns leave it as it was.
    TBesideTempFile out(Target);
    if (!out.Create(Error))
        return false;
    if (existed) {
        QFile from(Target), to(out.FileName());
        if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            to.write(from.readAll()) != from.size())
            return fail(QStringLiteral("Cannot read the TIFF file %1").arg(Target));
    }
    TIFF *in = TIFFOpen(QFile::encodeName(Part).constData(), "r");
    if (!in)
        return fail(QStringLiteral("Cannot read the TIFF file %1").arg(Part));
    // Mode "a" adds directories after those of the copied file, while "w" starts an empty TIFF.
    TIFF *dst = TIFFOpen(QFile::encodeName(out.FileName()).constData(), existed ? "a" : "w");
    bool ok = dst != nullptr;
    if (ok) {
        do
            ok = copyDirectory(in, dst);
        while (ok && TIFFReadDirectory(in));
        // Closing writes out what libtiff still holds and has to come before Commit.
        TIFFClose(dst);
    }
    TIFFClose(in);
    if (!ok)
        return fail(QStringLiteral("Cannot add the pages of %1 to %2").arg(Part, Target));
    return out.Commit(Error);
}

bool AppendTIFFPage(TTIFFIO &IO, const QString &FileName)
{
    if (!QFileInfo::exists(FileName))
        return IO.SaveToFile(FileName);
    QTemporaryFile part(RunFolderPath() + QStringLiteral("/page-XXXXXX.tif"));
    if (!part.open()) {
        IO.ErrorText = part.errorString();
        return false;
    }
    // Only the unique name is needed; the file is closed so that libtiff can open it by that name.
    // It is deleted when part goes out of scope.
    part.close();
    return IO.SaveToFile(part.fileName()) && AppendTIFFFile(FileName, part.fileName(), &IO.ErrorText);
}

// --- TgtTIFFEngine

void TgtTIFFEngine::Start()
{
    TgtCustomDocumentEngine::Start();
    FImageCount = 0;
    FFiles.clear();
    // A multi-page document asks OnNeedFileName once, here; single-page files ask again for each
    // page in PlayMetafile.
    if (FMultiPage)
        preparePage();
}

void TgtTIFFEngine::preparePage()
{
    FFileName = FMultiPage ? FileName : FileName + QString::number(CurrentPage());
    if (OnNeedFileName)
        OnNeedFileName(*this, FFileName, CurrentPage());
}

void TgtTIFFEngine::PlayMetafile(const TPageMetafile &Page)
{
    double w = Page.Size.width(), h = Page.Size.height();
    // A page at least 1200 pixels wide is taken as drawn at print resolution already.
    if (w < 1200 && FDPI > 0 && FixDPI) {
        w = w * FDPI / 96;
        h = h * FDPI / 96;
    }
    // With FDPI 300 and both scales 1, a page of 794 x 1123 becomes 2481 x 3509 pixels; one 1200
    // wide keeps its size. At least one pixel a side remains.
    const QSize size(std::max(1, int(std::lround(w * ScaleX))), std::max(1, int(std::lround(h * ScaleY))));
    TTIFFIO io(RenderPageImage(Page, size));
    if (io.Image.isNull())
        throw EInOutError(QStringLiteral("The page is too large for an image (%1 x %2)")
                              .arg(size.width())
                              .arg(size.height())
                              .toStdString());
    TTIFFIOParams &p = io.Params;
    p.Compression = TIFFCompressionType;
    p.JPEGColorSpace = JPEGColorSpace;
    p.DPIX = DPIX > 0 ? DPIX : FDPI;
    p.DPIY = DPIY > 0 ? DPIY : FDPI;
    if (!FMultiPage)
        preparePage();
    // Bilevel compressions take one bit per pixel, so colours are dithered to black and white
    // first. Params must describe the converted image, and YCbCr is declared only together with
    // JPEG compression.
    if (IsBilevelCompression(TIFFCompressionType)) {
        io.Image = io.Image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.PhotometInterpret = ioTIFF_WHITEISZERO;
    } else {
        io.Image = io.Image.convertToFormat(QImage::Format_RGB888);
        p.BitsPerSample = 8;
        p.SamplesPerPixel = 3;
        p.PhotometInterpret =
            TIFFCompressionType == ioTIFF_JPEG && JPEGColorSpace == ioJPEG_YCbCr ? ioTIFF_YCBCR : ioTIFF_RGB;
    }

    const QString ext = Extension();
    QString name = FFileName;
    if (GetFileExtLower(name) != ext.toLower())
        name += u'.' + ext;
    if (!FMultiPage)
        name = ExtractFileNameNoExt(name, true) + QStringLiteral("_Page") + QString::number(FImageCount + 1) +
               u'.' + ext;

    // The first page uses SaveToFile even when the file exists, so a document is not added to an
    // older one of the same name. The counter rises only after a successful write.
    const bool ok = FMultiPage && FImageCount > 0 ? AppendTIFFPage(io, name) : io.SaveToFile(name);
    if (!ok)
        throw EInOutError(io.ErrorText.toStdString());
    if (!FFiles.contains(name))
        FFiles.append(name);
    ++FImageCount;
}

// --- TgtJPEGEngine

void TgtJPEGEngine::PlayMetafile(const TPageMetafile &Page)
{
    const QString ext = Extension();
    QString name = FileName;
    // The first page keeps the plain name: "doc" gives "doc.jpg", then "doc2.jpg" for page 2.
    if (CurrentPage() > 1) {
        // The engine's name carries no extension; one the caller left on is dropped.
        if (name.endsWith(u'.' + ext, Qt::CaseInsensitive))
            name.chop(ext.size() + 1);
        name += QString::number(CurrentPage());
    }
    double w = Page.Size.width(), h = Page.Size.height();
    if (FDPI > 0) {
        w = std::round(w * FDPI / 96);
        h = std::round(h * FDPI / 96);
    }
    const QImage image = RenderPageImage(Page, QSize(std::max(1, int(w)), std::max(1, int(h))));
    if (image.isNull())
        throw EInOutError(QStringLiteral("The page is too large for an image").toStdString());
    TJPEGWriteParams params;
    // The limit is applied while the value is still unsigned; a huge one converted first could
    // turn negative.
    params.Quality = int(std::min(Quality, 100u));
    params.DPI = FDPI;
    params.Exif = true;
    // The handler sees and may change the name before the extension is added, so it should supply
    // none.
    if (OnNeedFileName)
        OnNeedFileName(*this, name, CurrentPage());
    name += u'.' + ext;
    QString error;
    if (!WriteJPEGFile(image, name, params, &error))
        throw EInOutError(error.toStdString());
    FFiles.append(name);
}
