/*
 * Wraps a page image in a metafile, EMF or placeable WMF, as a single uncompressed 24-bit bitmap.
 * Both encoders work out the record sizes first, because the headers state them before the records
 * follow, and then append field after field in little-endian order. The size formulas and the
 * appended fields must therefore change together. The bitmap part is the same for both.
 */
#include "Converter/HTML/xMetafileWriter.h"

#include <QImage>
#include <QtEndian>
#include <cstring>

namespace {

class TLEWriter
{
public:
    QByteArray Data;
    // Keeps just the low 16 bits, so callers must have checked the range.
    void U16(quint32 V)
    {
        const quint16 v = qToLittleEndian(quint16(V));
        Data.append(reinterpret_cast<const char *>(&v), 2);
    }
    void U32(quint32 V)
    {
        const quint32 v = qToLittleEndian(V);
        Data.append(reinterpret_cast<const char *>(&v), 4);
    }
    void I32(qint32 V) { U32(quint32(V)); }
};

constexpr quint32 SrcCopy = 0x00CC0020;
// 96 pixels per inch divided by 0.0254 metres is 3779.5, rounded up.
constexpr qint32 PelsPerMeter96 = 3780;

// Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16, while 4
// pixels stay at 12.
int stride24(int Width)
{
    return (Width * 3 + 3) & ~3;
}

// BITMAPINFOHEADER and bottom-up 24-bit rows (blue, green, red).
void writeDIB(TLEWriter &W, const QImage &Image)
{
    const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height(), stride = stride24(w);
    W.U32(40);
    W.I32(w);
    W.I32(h);
    W.U16(1);
    W.U16(24);
    W.U32(0);
    W.U32(quint32(stride * h));
    W.I32(PelsPerMeter96);
    W.I32(PelsPerMeter96);
    W.U32(0);
    W.U32(0);
    const qsizetype start = W.Data.size();
    W.Data.resize(start + qsizetype(stride) * h, '\0');
    // The pointer is taken after the resize, which may move the buffer. The zero fill also sets
    // the padding bytes, which the loop does not write.
    char *bits = W.Data.data() + start;
    for (int y = 0; y < h; ++y) {
        const uchar *src = rgb.constScanLine(h - 1 - y);
        char *dst = bits + qsizetype(y) * stride;
        for (int x = 0; x < w; ++x) {
            dst[x * 3] = char(src[x * 3 + 2]);
            dst[x * 3 + 1] = char(src[x * 3 + 1]);
            dst[x * 3 + 2] = char(src[x * 3]);
        }
    }
}

} // namespace

QByteArray EncodeEMFBitmapPage(const QImage &Image)
{
    if (Image.isNull())
        return QByteArray();
    const qint32 w = Image.width(), h = Image.height();
    const quint32 bitsSize = quint32(stride24(w)) * quint32(h);
    // For a 2 by 2 image the stride is 8 and the bits 16, so the stretch record has 136 bytes and
    // the file 108 + 136 + 20 = 264.
    const quint32 headerSize = 108, stretchSize = 80 + 40 + bitsSize, eofSize = 20;
    const quint32 total = headerSize + stretchSize + eofSize;

    TLEWriter W;
    W.Data.reserve(qsizetype(total));
    // EMR_HEADER
    W.U32(1);
    W.U32(headerSize);
    // Bounds and frame include their last unit, hence the minus one; emfParams adds it back for
    // the bounds.
    W.I32(0), W.I32(0), W.I32(w - 1), W.I32(h - 1);                         // bounds, pixels
    W.I32(0), W.I32(0), W.I32(w * 2540 / 96 - 1), W.I32(h * 2540 / 96 - 1); // frame, 0.01 mm
    W.U32(0x464D4520);                                                      // " EMF"
    W.U32(0x10000);
    W.U32(total);
    W.U32(3); // records
    W.U16(1); // handles
    W.U16(0);
    W.U32(0), W.U32(0), W.U32(0); // description, palette
    // A reference device of 960 pixels on 254 millimetres: 96 per inch exactly.
    W.I32(960), W.I32(960);
    W.I32(254), W.I32(254);
    W.U32(0), W.U32(0), W.U32(0); // pixel format, OpenGL
    // The same device size once more, in micrometres.
    W.I32(254000), W.I32(254000);
    // EMR_STRETCHDIBITS
    W.U32(81);
    W.U32(stretchSize);
    W.I32(0), W.I32(0), W.I32(w - 1), W.I32(h - 1);
    W.I32(0), W.I32(0);                     // destination
    W.I32(0), W.I32(0), W.I32(w), W.I32(h); // source
    // Offsets count from the start of the record: the bitmap header at 80 with 40 bytes, then the
    // bits at 120.
    W.U32(80), W.U32(40), W.U32(120), W.U32(bitsSize);
    W.U32(0); // DIB_RGB_COLORS
    W.U32(SrcCopy);
    W.I32(w), W.I32(h);
    writeDIB(W, Image);
    // EMR_EOF
    W.U32(14);
    W.U32(eofSize);
    W.U32(0);
    W.U32(16);
    // The end record repeats its size as its last field, so it can be found from the file's end.
    W.U32(eofSize);
    return W.Data;
}

QByteArray EncodeWMFBitmapPage(const QImage &Image)
{
    // Placeable headers hold coordinates as signed 16-bit numbers.
    if (Image.isNull() || Image.width() > 32767 || Image.height() > 32767)
        return QByteArray();
    const int w = Image.width(), h = Image.height();
    const quint32 dibSize = 40 + quint32(stride24(w)) * quint32(h);
    // Sizes here count 16-bit words. The 14 are two for the size, one for the function, two for
    // the raster operation, one for the colour use and eight coordinates.
    const quint32 stretchWords = 14 + dibSize / 2;
    // Header, two window records, the bitmap and the end record; the 22 bytes of the placeable
    // header are not counted.
    const quint32 totalWords = 9 + 5 + 5 + stretchWords + 3;

    TLEWriter W;
    // Placeable header, its checksum over the ten words before it.
    W.U32(0x9AC6CDD7);
    W.U16(0);
    W.U16(0), W.U16(0), W.U16(quint32(w)), W.U16(quint32(h));
    W.U16(96);
    W.U32(0);
    quint16 sum = 0;
    for (int i = 0; i < 20; i += 2)
        sum ^= qFromLittleEndian<quint16>(W.Data.constData() + i);
    // The same XOR that probeBytes tests when it reads such a file.
    W.U16(sum);
    // META_HEADER
    W.U16(1);
    W.U16(9);
    W.U16(0x0300);
    W.U32(totalWords);
    W.U16(0);
    W.U32(stretchWords);
    W.U16(0);
    // META_SETWINDOWORG, META_SETWINDOWEXT (y before x)
    W.U32(5), W.U16(0x020B), W.U16(0), W.U16(0);
    W.U32(5), W.U16(0x020C), W.U16(quint32(h)), W.U16(quint32(w));
    // META_STRETCHDIB
    W.U32(stretchWords);
    W.U16(0x0F43);
    W.U32(SrcCopy);
    W.U16(0);                                                 // DIB_RGB_COLORS
    W.U16(quint32(h)), W.U16(quint32(w)), W.U16(0), W.U16(0); // source height, width, y, x
    W.U16(quint32(h)), W.U16(quint32(w)), W.U16(0), W.U16(0); // destination
    writeDIB(W, Image);
    // META_EOF
    W.U32(3);
    W.U16(0);
    return W.Data;
}
