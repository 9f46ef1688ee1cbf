/*
 * Recognises metafiles, takes size and resolution from their headers and draws them on white into
 * a 24-bit image. Reading unpacks gzip data first, probes the kind, fills the parameters and then
 * renders at a fitted size: EMF by way of SVG text, WMF through libwmf's PNG device. The two
 * limits are shared variables handed out by reference, so a caller can change them for later
 * reads. The list of formats is shared as well, and a lookup finds the metafile format only after
 * its registration.
 */
#include "Converter/HTML/xImageEnMetafile.h"

#include "Common/xFileUtil.h"

#include <QFileInfo>
#include <QIODevice>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <zlib.h>

namespace {

quint32 u32(const char *P)
{
    return qFromLittleEndian<quint32>(P);
}

qint32 i32(const char *P)
{
    return qFromLittleEndian<qint32>(P);
}

quint16 u16(const char *P)
{
    return qFromLittleEndian<quint16>(P);
}

qint16 i16(const char *P)
{
    return qFromLittleEndian<qint16>(P);
}

// An EMF needs record type 1 at offset 0 and the signature at offset 40; asking for 108 bytes also
// covers each offset emfParams reads. A placeable WMF needs its key and a word at offset 20 equal
// to the XOR of the ten words before it. Its 22 bytes cover what wmfParams reads.
TMetafileKind probeBytes(const QByteArray &Head, qint64 Remaining)
{
    if (Remaining > 108 && Head.size() >= 108 && u32(Head.constData()) == 1 &&
        u32(Head.constData() + 40) == 0x464D4520)
        return mfkEMF;
    if (Head.size() >= 22 && u32(Head.constData()) == 0x9AC6CDD7) {
        quint16 sum = 0;
        for (int i = 0; i < 20; i += 2)
            sum ^= u16(Head.constData() + i);
        if (u16(Head.constData() + 20) == sum)
            return mfkWMF;
    }
    return mfkNone;
}

// gzip data unpacked without its checksum test; false when it is damaged or too large.
bool gunzip(const QByteArray &In, QByteArray &Out, QString &Error)
{
    const auto *p = reinterpret_cast<const unsigned char *>(In.constData());
    const qsizetype n = In.size();
    qsizetype pos = 10;
    // Ten bytes of fixed gzip header and eight of trailer are the least a member can have.
    if (n < 18) {
        Error = QStringLiteral("The compressed metafile is damaged");
        return false;
    }
    const unsigned char flags = p[3];
    // The extra field starts with its own length in two bytes, low byte first. A position pushed
    // to or past the end here, or by the fields below, is caught by the one test after them.
    if (flags & 0x04) { // extra field
        if (pos + 2 > n)
            pos = n;
        else
            pos += 2 + (p[pos] | (p[pos + 1] << 8));
    }
    for (const unsigned char bit : {0x08, 0x10}) // name, comment
        if (flags & bit) {
            // Both strings end with a zero byte, which the step after the loop passes over.
            while (pos < n && p[pos])
                ++pos;
            ++pos;
        }
    if (flags & 0x02)
        pos += 2;
    if (pos >= n) {
        Error = QStringLiteral("The compressed metafile is damaged");
        return false;
    }
    z_stream z{};
    // Negative window bits ask zlib for raw deflate data, because the gzip header has been stepped
    // over by hand.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        Error = QStringLiteral("The compressed metafile cannot be unpacked");
        return false;
    }
    z.next_in = const_cast<Bytef *>(p + pos);
    z.avail_in = uInt(n - pos);
    Out.clear();
    char chunk[65536];
    int rc = Z_OK;
    const qint64 limit = MetafileMaxDataSize();
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        Out.append(chunk, qsizetype(sizeof chunk - z.avail_out));
        // Tested after each chunk, so a small input that expands hugely is dropped once it is at
        // most one 64 KB chunk over the limit.
        if (Out.size() > limit) {
            inflateEnd(&z);
            Out.clear();
            Error = QStringLiteral("The unpacked metafile is larger than %1 bytes").arg(limit);
            return false;
        }
        // Input used up with room left in the chunk means nothing more can come. Another call
        // would return Z_BUF_ERROR, and the data kept so far would be refused as damaged.
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)
            break; // truncated: keep what came out
    }
    inflateEnd(&z);
    if (rc != Z_OK && rc != Z_STREAM_END) {
        Error = QStringLiteral("The compressed metafile is damaged");
        return false;
    }
    return true;
}

// Fills size and resolution from the EMF header; false when neither the bounds nor the frame give
// a positive size.
bool emfParams(const QByteArray &Data, TMetafileParams &P)
{
    const char *d = Data.constData();
    const qint32 bl = i32(d + 8), bt = i32(d + 12), br = i32(d + 16), bb = i32(d + 20);
    const qint32 fl = i32(d + 24), ft = i32(d + 28), fr = i32(d + 32), fb = i32(d + 36);
    const qint32 devX = i32(d + 72), devY = i32(d + 76), mmX = i32(d + 80), mmY = i32(d + 84);
    // Device pixels over device millimetres: 960 pixels on 254 mm give 960 * 25.4 / 254 = 96. A
    // missing millimetre size falls back to 96.
    P.DpiX = mmX > 0 ? int(std::lround(devX * 25.4 / mmX)) : 96;
    P.DpiY = mmY > 0 ? int(std::lround(devY * 25.4 / mmY)) : 96;
    // The bounds include their last pixel, so 0 to 99 is 100 wide. All-zero bounds therefore come
    // out as 1, which the test below treats as empty.
    P.Width = br - bl + 1;
    P.Height = bb - bt + 1;
    if (P.Width <= 1 || P.Height <= 1) {
        // No drawing bounds: the picture frame (0.01 mm) at the device resolution.
        P.Width = int(std::lround((fr - fl) / 2540.0 * P.DpiX));
        P.Height = int(std::lround((fb - ft) / 2540.0 * P.DpiY));
    }
    return P.Width > 0 && P.Height > 0;
}

// Width and height are in the file's own units and the resolution is units per inch, so 2880 units
// at 1440 per inch mean two inches. The absolute difference accepts a box with swapped corners.
bool wmfParams(const QByteArray &Data, TMetafileParams &P)
{
    const char *d = Data.constData();
    const int inch = u16(d + 14);
    P.Width = std::abs(i16(d + 10) - i16(d + 6));
    P.Height = std::abs(i16(d + 12) - i16(d + 8));
    P.DpiX = P.DpiY = inch > 0 ? inch : 96;
    return P.Width > 0 && P.Height > 0;
}

QImage renderSvg(const QByteArray &Svg, const QSize &Size)
{
    QSvgRenderer renderer(Svg);
    if (!renderer.isValid())
        return QImage();
    QImage image(Size, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    // A new QImage holds undefined pixels, and the drawing need not cover them all.
    image.fill(Qt::white);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(Size)));
    return image;
}

// The data comes by value because the library wants a writable buffer; data() detaches it, so the
// caller's bytes stay untouched.
QImage renderEMF(QByteArray Data, const QSize &Size, QString &Error)
{
    generatorOptions options{};
    options.nameSpace = nullptr; // unprefixed elements; a prefix is copied and never freed
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = Size.width();
    options.imgHeight = Size.height();
    char *svg = nullptr;
    size_t length = 0;
    const int ok = emf2svg(Data.data(), size_t(Data.size()), &svg, &length, &options);
    QByteArray text = svg ? QByteArray(svg, qsizetype(length)) : QByteArray();
    // The text has been copied into a QByteArray by now, so the library's buffer can go before any
    // return.
    std::free(svg);
    if (!ok || text.isEmpty()) {
        Error = QStringLiteral("The enhanced metafile cannot be read");
        return QImage();
    }
    QImage image = renderSvg(text, Size);
    if (image.isNull())
        Error = QStringLiteral("The enhanced metafile cannot be drawn");
    return image;
}

QImage renderWMF(QByteArray Data, const QSize &Size, QString &Error)
{
    wmfAPI *api = nullptr;
    wmfAPI_Options options{};
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    // Creation can fail and still leave an API object behind, which has to be destroyed too.
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api)
            wmf_api_destroy(api);
        Error = QStringLiteral("The Windows metafile reader cannot be started");
        return QImage();
    }
    QByteArray png;
    wmfD_Rect bbox{};
    bool ok =
        wmf_mem_open(api, reinterpret_cast<unsigned char *>(Data.data()), long(Data.size())) == wmf_E_None;
    // The scan works out the bounding box that the device and wmf_play need, so it comes before
    // both.
    ok = ok && wmf_scan(api, 0, &bbox) == wmf_E_None;
    if (ok) {
        wmf_gd_t *gd = WMF_GD_GetData(api);
        gd->type = wmf_gd_png;
        gd->width = unsigned(Size.width());
        gd->height = unsigned(Size.height());
        gd->bbox = bbox;
        // The device writes its picture to a file stream only; this one is memory.
        char *buffer = nullptr;
        size_t size = 0;
        gd->file = open_memstream(&buffer, &size);
        gd->flags |= WMF_GD_OUTPUT_FILE;
        ok = gd->file && wmf_play(api, 0, &bbox) == wmf_E_None;
        if (gd->file) {
            // The buffer and size of open_memstream are only settled by a flush or close, so the
            // stream is closed before they are read.
            std::fclose(gd->file);
            gd->file = nullptr;
        }
        if (ok && buffer)
            png = QByteArray(buffer, qsizetype(size));
        std::free(buffer);
        wmf_mem_close(api);
    }
    wmf_api_destroy(api);
    QImage image;
    if (ok)
        image.loadFromData(png, "PNG");
    if (image.isNull()) {
        Error = QStringLiteral("The Windows metafile cannot be read");
        return QImage();
    }
    // The drawing keeps its transparent parts: put them on white.
    QImage white(image.size(), QImage::Format_ARGB32);
    white.fill(Qt::white);
    QPainter(&white).drawImage(0, 0, image);
    return white;
}

// A list inside the function is built on first use, so registration does not depend on the order
// in which static objects are initialised.
QList<TImageFileFormat> &formats()
{
    static QList<TImageFileFormat> list;
    return list;
}

} // namespace

int &MetafileMaxSize()
{
    static int size = 10000;
    return size;
}

qint64 &MetafileMaxDataSize()
{
    static qint64 size = 256 * 1024 * 1024;
    return size;
}

// Only peeks, testing EMF first with its longer header. Compressed data answers mfkNone here,
// since unpacking happens in ReadMetafile.
TMetafileKind ProbeMetafile(QIODevice &Stream)
{
    const qint64 remaining = Stream.size() - Stream.pos();
    if (remaining > 108) {
        const QByteArray head = Stream.peek(108);
        if (probeBytes(head, remaining) == mfkEMF)
            return mfkEMF;
    }
    return probeBytes(Stream.peek(22), remaining) == mfkWMF ? mfkWMF : mfkNone;
}

// Both results are reset first, so a failed call leaves no image from an earlier one. The stream
// is read to its end, even when only the parameters are wanted.
bool ReadMetafile(QIODevice &Stream, QImage &Image, TMetafileParams &Params, bool ParamsOnly, QString &Error)
{
    Image = QImage();
    Params = TMetafileParams();
    const qint64 remaining = Stream.size() - Stream.pos();
    // The limit is applied before reading, so an oversized stream is not loaded; gunzip applies it
    // again to the unpacked size.
    if (remaining > MetafileMaxDataSize()) {
        Error = QStringLiteral("The metafile is larger than %1 bytes").arg(MetafileMaxDataSize());
        return false;
    }
    QByteArray data = Stream.readAll();
    if (data.startsWith("\x1F\x8B\x08")) {
        QByteArray unpacked;
        if (!gunzip(data, unpacked, Error))
            return false;
        data = std::move(unpacked);
    }
    const TMetafileKind kind = probeBytes(data.left(108), data.size());
    const bool known = kind == mfkEMF ? emfParams(data, Params) : kind == mfkWMF && wmfParams(data, Params);
    if (!known) {
        Error = QStringLiteral("The data is no Windows metafile");
        return false;
    }
    if (ParamsOnly)
        return true;

    const int maxSide = std::max(1, MetafileMaxSize());
    QRect fitted;
    FitRectInBox(false, false, fitted, Params.Height, Params.Width, maxSide, maxSide);
    // At least one pixel each way, so a very thin picture does not end up with an empty side.
    const QSize target(std::max(1, RectWidth(fitted)), std::max(1, RectHeight(fitted)));
    QSize drawn = target;
    // With a limit of 10000, a target 6000 wide is drawn as it is and marked reduced. One of 2500
    // by 2500 is drawn at 10000 by 10000 and scaled down for smoother edges. One 4000 wide gets
    // neither.
    if (target.width() > maxSide / 2 || target.height() > maxSide / 2)
        Params.Reduced = true;
    else if (4 * target.width() <= maxSide && 4 * target.height() <= maxSide)
        drawn = target * 4;
    QImage image = kind == mfkEMF ? renderEMF(data, drawn, Error) : renderWMF(data, drawn, Error);
    if (image.isNull())
        return false;
    // Brings the enlarged drawing, or one the renderer made in another size, to the target. Params
    // keep the metafile's own size, not the bitmap's.
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    Image = image.convertToFormat(QImage::Format_RGB888);
    return true;
}

const QList<TImageFileFormat> &ImageFileFormats()
{
    return formats();
}

// Compares whole extensions, so "mf" does not match "emf". The pointer leads into the shared list
// and can dangle once a format is registered or removed.
const TImageFileFormat *FindImageFileFormat(const QString &FileName)
{
    const QString ext = QFileInfo(FileName).suffix();
    if (ext.isEmpty())
        return nullptr;
    for (const TImageFileFormat &format : formats())
        if (format.Extensions.split(u';').contains(ext, Qt::CaseInsensitive))
            return &format;
    return nullptr;
}

// Dropping entries that have the same type number makes a repeated call replace the format instead
// of adding it twice.
void registerImageEnMetafile()
{
    QList<TImageFileFormat> &list = formats();
    // The metafile format takes over the single-kind readers.
    list.removeIf([](const TImageFileFormat &F) {
        return F.Extensions.compare(QLatin1String("wmf"), Qt::CaseInsensitive) == 0 ||
               F.Extensions.compare(QLatin1String("emf"), Qt::CaseInsensitive) == 0 || F.FileType == 10237;
    });
    TImageFileFormat format;
    format.FileType = 10237;
    format.Name = QStringLiteral("Windows Metafile");
    format.Extensions = QStringLiteral("emf;wmf;emz;wmz");
    format.Probe = [](QIODevice &Stream) { return ProbeMetafile(Stream) != mfkNone; };
    format.Read = ReadMetafile;
    list.append(format);
}
