/*
 * Turns an image and the user's TIFF options into a TIFF file through libtiff. PrepareIO settles
 * compression, bits, samples and photometric interpretation, then converts the image to exactly
 * that layout; SaveToFile writes the tags and packs the image row by row. The two steps share
 * TTIFFIO's Params and Image, which must agree, because packRow reads raw scanlines without
 * checking their format. The output is gathered in memory and goes to disk in one write at the
 * end, so a failed encoding leaves an existing file alone.
 */
#include "Converter/Core/Formats/TIFFileProp.h"

#include "Converter/Core/Formats/PictureProp.h"

#include "Platform/AtomicFile.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tiffio.h>
#include <vector>

// These CCITT codecs work on one-bit samples only, so PrepareIO uses this test to force a
// black-and-white layout whatever colours were asked for.
bool IsBilevelCompression(TIOTIFFCompression Compression)
{
    return Compression == ioTIFF_CCITT1D || Compression == ioTIFF_G3FAX1D || Compression == ioTIFF_G3FAX2D ||
           Compression == ioTIFF_G4FAX;
}

namespace {

bool isGrey(TIOTIFFPhotometInterpret P)
{
    return P == ioTIFF_WHITEISZERO || P == ioTIFF_BLACKISZERO;
}

// The photometric interpretation the samples can carry: an impossible request is replaced
// rather than written.
TIOTIFFPhotometInterpret matchingPhotometric(const TTIFFIOParams &P)
{
    // Expects bits, samples and compression to be final. With one 8-bit sample, a request for RGB
    // becomes a palette; with one 16-bit sample it becomes BLACKISZERO, since a palette is allowed
    // here only up to 8 bits.
    const TIOTIFFPhotometInterpret want = P.PhotometInterpret;
    if (P.SamplesPerPixel >= 3) {
        // The writer makes YCbCr only through its JPEG codec.
        if (P.Compression == ioTIFF_JPEG && want == ioTIFF_YCBCR)
            return ioTIFF_YCBCR;
        return ioTIFF_RGB;
    }
    if (P.BitsPerSample == 1)
        return isGrey(want) ? want : ioTIFF_WHITEISZERO;
    if (isGrey(want))
        return want;
    if (want == ioTIFF_RGBPALETTE && P.BitsPerSample <= 8)
        return want;
    return P.BitsPerSample <= 8 ? ioTIFF_RGBPALETTE : ioTIFF_BLACKISZERO;
}

QImage toBilevel(const QImage &Image)
{
    // A one-bit image keeps its own colour table, which may map 0 to black or to white; packRow
    // copes by looking at pixel colours rather than raw bits.
    if (Image.format() == QImage::Format_Mono || Image.format() == QImage::Format_MonoLSB)
        return Image;
    return Image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly | Qt::OrderedDither);
}

// The fixed palette for 4-bit output, used when the image has no colour table of 16 entries or
// fewer. Its length must stay 16, so that each index fits in half a byte.
QVector<QRgb> sixteenColours()
{
    static const QRgb table[16] = {0xff000000, 0xff800000, 0xff008000, 0xff808000, 0xff000080, 0xff800080,
                                   0xff008080, 0xff808080, 0xffc0c0c0, 0xffff0000, 0xff00ff00, 0xffffff00,
                                   0xff0000ff, 0xffff00ff, 0xff00ffff, 0xffffffff};
    return QVector<QRgb>(std::begin(table), std::end(table));
}

// Bits and samples of an image written as it is.
void paramsFromImage(TTIFFIOParams &P, QImage &Image)
{
    // May replace Image as well as fill P. A grey interpretation already requested is kept, even
    // for an indexed image, which convertImage then turns into greyscale; one-bit images leave the
    // choice to matchingPhotometric.
    switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        P.BitsPerSample = 1;
        P.SamplesPerPixel = 1;
        break;
    case QImage::Format_Grayscale8:
        P.BitsPerSample = 8;
        P.SamplesPerPixel = 1;
        if (!isGrey(P.PhotometInterpret))
            P.PhotometInterpret = ioTIFF_BLACKISZERO;
        break;
    case QImage::Format_Grayscale16:
        P.BitsPerSample = 16;
        P.SamplesPerPixel = 1;
        if (!isGrey(P.PhotometInterpret))
            P.PhotometInterpret = ioTIFF_BLACKISZERO;
        break;
    case QImage::Format_Indexed8:
        P.BitsPerSample = 8;
        P.SamplesPerPixel = 1;
        if (!isGrey(P.PhotometInterpret))
            P.PhotometInterpret = ioTIFF_RGBPALETTE;
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        P.BitsPerSample = 16;
        P.SamplesPerPixel = 3;
        // The file gets three samples per pixel, so alpha is given up here, as it is in the 8-bit
        // default case below.
        Image = Image.convertToFormat(QImage::Format_RGBX64);
        break;
    default:
        P.BitsPerSample = 8;
        P.SamplesPerPixel = 3;
        Image = Image.convertToFormat(QImage::Format_RGB888);
        break;
    }
}

// Converts Image to the pixel layout that bits, samples and photometric describe.
void convertImage(const TTIFFIOParams &P, QImage &Image)
{
    // The order of the tests matters: one bit comes first, then colour, then grey, so the last two
    // branches see only palette images. packRow repeats the same decisions and relies on the
    // formats chosen here.
    if (P.BitsPerSample == 1) {
        Image = toBilevel(Image);
    } else if (P.SamplesPerPixel >= 3) {
        Image = Image.convertToFormat(P.BitsPerSample == 16 ? QImage::Format_RGBX64 : QImage::Format_RGB888);
    } else if (isGrey(P.PhotometInterpret)) {
        Image = Image.convertToFormat(P.BitsPerSample == 16 ? QImage::Format_Grayscale16
                                                            : QImage::Format_Grayscale8);
    } else if (P.BitsPerSample == 4) {
        // An indexed image with at most 16 colours passes unchanged, its indexes already being
        // below 16. A larger table is dithered to the fixed palette, because packRow keeps only
        // the low four bits of an index.
        if (Image.format() != QImage::Format_Indexed8 || Image.colorCount() > 16)
            Image = Image.convertToFormat(QImage::Format_Indexed8, sixteenColours(), Qt::OrderedDither);
    } else if (Image.format() != QImage::Format_Indexed8) {
        Image = Image.convertToFormat(QImage::Format_Indexed8, Qt::OrderedDither);
    }
}

uint16_t libPhotometric(TIOTIFFPhotometInterpret P)
{
    // Indexed by the enum's numeric value: the entries must stay in the enum's order, and a value
    // past the last entry would read outside the table.
    static const uint16_t codes[] = {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB,
                                     PHOTOMETRIC_PALETTE,    PHOTOMETRIC_MASK,       PHOTOMETRIC_SEPARATED,
                                     PHOTOMETRIC_YCBCR,      PHOTOMETRIC_CIELAB};
    return codes[int(P)];
}

// One scanline of Image in the layout of P.
void packRow(const TTIFFIOParams &P, const QImage &Image, int y, std::vector<uint8_t> &Row)
{
    const int w = Image.width();
    // Clearing comes first because the 1-bit and 4-bit branches only OR bits in; without it, marks
    // from the previous row would remain.
    std::fill(Row.begin(), Row.end(), 0);
    if (P.BitsPerSample == 1) {
        const bool whiteIsZero = P.PhotometInterpret == ioTIFF_WHITEISZERO;
        for (int x = 0; x < w; ++x) {
            // The bit is set when black is stored as 1, as in WHITEISZERO, or when white is, as in
            // BLACKISZERO. Pixels fill each byte from the top bit: x = 10 goes to byte 1 with mask
            // 0x80 >> 2 = 0x20.
            const bool black = qGray(Image.pixel(x, y)) < 128;
            if (black == whiteIsZero)
                Row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
        return;
    }
    if (P.SamplesPerPixel >= 3) {
        // Only the pixels are copied, not the whole scanline: Qt pads lines to four bytes, so a
        // 5-pixel RGB888 row takes 16 bytes in the image but 15 in the TIFF.
        const size_t bytes = size_t(w) * 3 * size_t(P.BitsPerSample / 8);
        if (P.BitsPerSample == 8) {
            memcpy(Row.data(), Image.constScanLine(y), bytes);
        } else {
            // RGBX64 holds four 16-bit values per pixel, so the source advances by 4 and the
            // target by 3, leaving out the fourth. Samples stay in the machine's byte order, which
            // libtiff expects from its caller.
            const auto *src = reinterpret_cast<const uint16_t *>(Image.constScanLine(y));
            auto *dst = reinterpret_cast<uint16_t *>(Row.data());
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    dst[x * 3 + c] = src[x * 4 + c];
        }
        return;
    }
    const bool grey = isGrey(P.PhotometInterpret);
    const bool invert = P.PhotometInterpret == ioTIFF_WHITEISZERO;
    if (P.BitsPerSample == 16) {
        const auto *src = reinterpret_cast<const uint16_t *>(Image.constScanLine(y));
        auto *dst = reinterpret_cast<uint16_t *>(Row.data());
        for (int x = 0; x < w; ++x)
            dst[x] = invert ? uint16_t(0xFFFF - src[x]) : src[x];
        return;
    }
    const uchar *src = Image.constScanLine(y);
    for (int x = 0; x < w; ++x) {
        int v = src[x];
        // Greyscale8 has 0 as black, so WHITEISZERO needs the complement: 200 becomes 55. Palette
        // indexes are never inverted.
        if (grey && invert)
            v = 255 - v;
        if (P.BitsPerSample == 4) {
            // A grey level keeps its upper four bits (200 gives 12), while an index is already
            // small enough. Even pixels take the high half of the byte and odd ones the low half.
            v = grey ? v >> 4 : v & 0x0F;
            Row[size_t(x / 2)] |= uint8_t(x % 2 ? v : v << 4);
        } else {
            Row[size_t(x)] = uint8_t(v);
        }
    }
}

// A TIFF written into memory, so that the file gets it through the one whole-file write.
struct TMemoryTiff
{
    // The callbacks get this object as their handle. Pos is the shared read and write position and
    // may lie beyond the end of Data after a seek.
    QByteArray Data;
    qint64 Pos = 0;

    static tmsize_t read(thandle_t H, void *Buf, tmsize_t Size)
    {
        auto *m = static_cast<TMemoryTiff *>(H);
        // The clamp gives a short read near the end and zero bytes when Pos is past it, where the
        // difference would be negative.
        const qint64 n = std::clamp<qint64>(m->Data.size() - m->Pos, 0, Size);
        std::memcpy(Buf, m->Data.constData() + m->Pos, size_t(n));
        m->Pos += n;
        return tmsize_t(n);
    }
    static tmsize_t write(thandle_t H, void *Buf, tmsize_t Size)
    {
        auto *m = static_cast<TMemoryTiff *>(H);
        // The buffer grows only when the write passes its end; libtiff also seeks back to patch
        // offsets already written, and those writes must overwrite in place.
        if (m->Pos + Size > m->Data.size())
            m->Data.resize(qsizetype(m->Pos + Size));
        std::memcpy(m->Data.data() + m->Pos, Buf, size_t(Size));
        m->Pos += Size;
        return Size;
    }
    static toff_t seek(thandle_t H, toff_t Off, int Whence)
    {
        auto *m = static_cast<TMemoryTiff *>(H);
        const qint64 base = Whence == SEEK_CUR ? m->Pos : Whence == SEEK_END ? m->Data.size() : 0;
        // Off is unsigned, so a backward seek arrives as a huge number; the cast to qint64 makes
        // it negative again before it is added to the base.
        const qint64 pos = base + qint64(Off);
        if (pos < 0)
            return toff_t(-1);
        m->Pos = pos;
        return toff_t(pos);
    }
    // Nothing is released on closing, as SaveToFile owns the object and still needs Data after
    // TIFFClose.
    static int close(thandle_t) { return 0; }
    static toff_t size(thandle_t H) { return toff_t(static_cast<TMemoryTiff *>(H)->Data.size()); }
    // Returning 0 tells libtiff that mapping is not available, so it uses the read callback
    // instead.
    static int map(thandle_t, void **, toff_t *) { return 0; }
    static void unmap(thandle_t, void *, toff_t) {}
};

} // namespace

// Both Group 3 variants share one tag value; SaveToFile tells them apart through the Group 3
// options. ZIP and DEFLATE likewise differ in the tag number written.
uint16_t TIFFCompressionTag(TIOTIFFCompression C)
{
    switch (C) {
    case ioTIFF_CCITT1D:
        return COMPRESSION_CCITTRLE;
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D:
        return COMPRESSION_CCITTFAX3;
    case ioTIFF_G4FAX:
        return COMPRESSION_CCITTFAX4;
    case ioTIFF_LZW:
        return COMPRESSION_LZW;
    case ioTIFF_JPEG:
        return COMPRESSION_JPEG;
    case ioTIFF_PACKBITS:
        return COMPRESSION_PACKBITS;
    case ioTIFF_ZIP:
        return COMPRESSION_ADOBE_DEFLATE;
    case ioTIFF_DEFLATE:
        return COMPRESSION_DEFLATE;
    default:
        // Old-style JPEG cannot be written; an unknown compression has no codec.
        return COMPRESSION_NONE;
    }
}

// --- TTIFFIO

bool TTIFFIO::SaveToFile(const QString &FileName)
{
    ErrorText.clear();
    if (Image.isNull()) {
        ErrorText = QStringLiteral("No image to write");
        return false;
    }
    const TTIFFIOParams &P = Params;
    TMemoryTiff memory;
    // The name serves libtiff only as a label for its messages; the callbacks send the data to
    // memory, and no file is opened here.
    TIFF *tif = TIFFClientOpen(QFile::encodeName(FileName).constData(), "w", &memory, TMemoryTiff::read,
                               TMemoryTiff::write, TMemoryTiff::seek, TMemoryTiff::close, TMemoryTiff::size,
                               TMemoryTiff::map, TMemoryTiff::unmap);
    if (!tif) {
        ErrorText = QStringLiteral("Cannot create the TIFF file %1").arg(FileName);
        return false;
    }
    const int w = Image.width(), h = Image.height();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(P.BitsPerSample));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(P.SamplesPerPixel));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, TIFFCompressionTag(P.Compression));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, libPhotometric(P.PhotometInterpret));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(P.DPIX));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(P.DPIY));
    // The Group 3 and JPEG fields belong to their codecs, so libtiff knows them only after
    // TIFFTAG_COMPRESSION has been set.
    if (P.Compression == ioTIFF_G3FAX2D)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_2DENCODING));
    else if (P.Compression == ioTIFF_G3FAX1D)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(0));
    if (P.Compression == ioTIFF_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(P.JPEGQuality, 1, 100));
        // The rows are handed over as RGB and the codec converts them to YCbCr. This must be set
        // before the scanline size is asked for, since it changes the layout libtiff expects.
        if (P.PhotometInterpret == ioTIFF_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (P.PhotometInterpret == ioTIFF_RGBPALETTE) {
        // libtiff reads 2^bits entries from each array, 16 for 4 bits and 256 for 8, so a shorter
        // colour table is filled up with zeros.
        const size_t n = size_t(1) << P.BitsPerSample;
        std::vector<uint16_t> r(n), g(n), b(n);
        const QVector<QRgb> table = Image.colorTable();
        for (size_t i = 0; i < n && i < size_t(table.size()); ++i) {
            // Scales 8 bits to the 16 of a TIFF colour map: 255 * 257 = 65535, and 0 stays 0.
            r[i] = uint16_t(qRed(table[qsizetype(i)]) * 257);
            g[i] = uint16_t(qGreen(table[qsizetype(i)]) * 257);
            b[i] = uint16_t(qBlue(table[qsizetype(i)]) * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    // libtiff derives its default from the row size, so the width, bits, samples and compression
    // must be set by now.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));

    std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
    bool ok = !row.empty();
    for (int y = 0; ok && y < h; ++y) {
        packRow(P, Image, y, row);
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tif);
    // Runs after a failure too, because the handle must be freed either way; memory stays valid
    // and is read below.
    TIFFClose(tif);
    if (!ok) {
        ErrorText = QStringLiteral("Cannot write the TIFF file %1").arg(FileName);
        return false;
    }
    return WriteFileAtomic(FileName, memory.Data, &ErrorText);
}

// --- TTIFFileProperties

TTIFFileProperties::TTIFFileProperties(TCustomProperties *AOwner) : TImageFormatProperties(AOwner) {}

void TTIFFileProperties::SetDPI(int Value)
{
    // The value and the user flag are kept in all cases. Only passing it on to the owner's
    // "Picture" object is skipped, while the owner loads or a TResolutionSyncScope is active.
    FDPI = Value;
    FUserDPI = true;
    TCustomProperties *owner = Owner();
    if (!owner || owner->Loading() || TResolutionSyncScope::Active())
        return;
    if (TPersistent *picture = owner->FindProperty(QStringLiteral("Picture")))
        picture->setProperty("DPI", Value);
}

void TTIFFileProperties::SetMultipage(bool Value)
{
    // Without the iffBreakByPages feature the request is silently dropped and the old value stays.
    if (ImageFeatures.Contains(iffBreakByPages))
        FMultipage = Value;
}

void TTIFFileProperties::PrepareIO(TTIFFIO &IO) const
{
    // Bilevel and JPEG compression dictate the layout and ignore FColors. The other listed codecs
    // follow FColors, and tctAuto or a compression not listed takes the layout from the image
    // itself.
    TTIFFIOParams &P = IO.Params;
    P.Compression = FCompression;
    P.JPEGColorSpace = FJPEGColorSpace;
    P.PhotometInterpret = FPhotometInterpret;
    P.DPIX = P.DPIY = FDPI;
    P.JPEGQuality = std::clamp(FJPEGQuality, 1, 100);

    bool byColors = false;
    if (IsBilevelCompression(FCompression)) {
        P.BitsPerSample = 1;
        P.SamplesPerPixel = 1;
        P.PhotometInterpret = ioTIFF_WHITEISZERO;
    } else if (FCompression == ioTIFF_JPEG) {
        P.BitsPerSample = 8;
        P.SamplesPerPixel = 3;
        P.PhotometInterpret = FJPEGColorSpace == ioJPEG_YCbCr ? ioTIFF_YCBCR : ioTIFF_RGB;
    } else if (FCompression == ioTIFF_UNCOMPRESSED || FCompression == ioTIFF_LZW ||
               FCompression == ioTIFF_PACKBITS || FCompression == ioTIFF_ZIP ||
               FCompression == ioTIFF_DEFLATE) {
        byColors = FColors != tctAuto;
        switch (FColors) {
        case tctBW:
            P.BitsPerSample = 1;
            P.SamplesPerPixel = 1;
            P.PhotometInterpret = ioTIFF_WHITEISZERO;
            break;
        case tctGrayscale:
            P.BitsPerSample = 8;
            P.SamplesPerPixel = 3;
            // Colour is removed here but three samples are kept, so convertImage expands the
            // result to RGB888 with equal channels: grey 90 is written as 90, 90, 90.
            IO.Image = IO.Image.convertToFormat(QImage::Format_Grayscale8);
            break;
        case tct16:
            P.BitsPerSample = 4;
            P.SamplesPerPixel = 1;
            break;
        case tct256:
            P.BitsPerSample = 8;
            P.SamplesPerPixel = 1;
            break;
        case tctTrueColor:
            // Sixteen bits for each of three samples, 48 bits a pixel; an 8-bit source is widened
            // to RGBX64 by convertImage.
            P.BitsPerSample = 16;
            P.SamplesPerPixel = 3;
            break;
        case tctAuto:
            break;
        }
    }
    if (!byColors && !IsBilevelCompression(FCompression) && FCompression != ioTIFF_JPEG)
        paramsFromImage(P, IO.Image);
    // The interpretation must be settled before the conversion, which chooses between grey and
    // palette by it. For example, LZW with tct16 and RGB requested becomes a 4-bit palette, and
    // the image is then reduced to 16 colours.
    P.PhotometInterpret = matchingPhotometric(P);
    convertImage(P, IO.Image);
}

bool TTIFFileProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    // This check comes before the page names, so without a TIFF target even the pages known to the
    // base class are refused.
    if (!Properties ||
        !(Properties->IsConvertTo(QStringLiteral("TIFF")) || Properties->IsConvertTo(QStringLiteral("TIF"))))
        return false;
    if (Page.compare(QLatin1String("TIFFJPEGColorSpace"), Qt::CaseInsensitive) == 0)
        return FCompression == ioTIFF_JPEG && FColors != tctGrayscale;
    if (Page.compare(QLatin1String("TIFFPhotometInterpret"), Qt::CaseInsensitive) == 0)
        return !IsBW() && FCompression != ioTIFF_JPEG;
    if (Page.compare(QLatin1String("TIFFJPEGQuality"), Qt::CaseInsensitive) == 0)
        return FCompression == ioTIFF_JPEG;
    return TImageFormatProperties::ShowWizardPage(Page, Properties);
}
