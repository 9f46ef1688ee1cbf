#include "Converter/Core/Formats/PDF/ImageRecode.h"

#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>

namespace {

constexpr int DefaultJpegQuality = 60;

// Luminance table of the JPEG standard (Annex K), in zig-zag order as stored in DQT.
constexpr int StdLuminanceZigZag[64] = {
    16, 11,  12, 14, 12, 10, 16,  14,  13,  14, 18, 17,  16,  19,  24,  40,  26, 24,  22,  22, 24, 49,
    35, 37,  29, 40, 58, 51, 61,  60,  57,  51, 56, 55,  64,  72,  92,  78,  64, 68,  87,  69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

QSize FittedSize(const QSize &Size, int MaxSize)
{
    if (MaxSize <= 0 || (Size.width() <= MaxSize && Size.height() <= MaxSize))
        return Size;
    return Size.scaled(MaxSize, MaxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

bool GetImageDimensions(const QString &FileName, int &Width, int &Height)
{
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid())
        return false;
    Width = size.width();
    Height = size.height();
    return true;
}

QImage LoadImageScaled(const QString &FileName, int MaxSize)
{
    QImageReader reader(FileName);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (size.isValid()) {
        const QSize fitted = FittedSize(size, MaxSize);
        // The JPEG reader decodes at a reduced DCT scale, then scales smoothly to this size.
        if (fitted != size)
            reader.setScaledSize(fitted);
    }
    QImage image = reader.read();
    if (image.isNull() || size.isValid())
        return image;
    // A format that tells its size only after decoding.
    const QSize fitted = FittedSize(image.size(), MaxSize);
    return fitted == image.size() ? image
                                  : image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

namespace {

// Calls Segment(marker, payload, length) for each marker segment before the first scan, until it
// answers false; false when the bytes are no JPEG or a segment runs past their end.
template <typename F> bool walkJpegSegments(const QByteArray &Bytes, F Segment)
{
    const auto *p = reinterpret_cast<const unsigned char *>(Bytes.constData());
    const qsizetype n = Bytes.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return false;
    qsizetype pos = 2;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF)
            return false;
        const unsigned char marker = p[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan
            return true;
        const qsizetype len = (qsizetype(p[pos + 2]) << 8) | p[pos + 3];
        if (len < 2 || pos + 2 + len > n)
            return false;
        if (!Segment(marker, p + pos + 4, len - 2))
            return true;
        pos += 2 + len;
    }
    return true;
}

// The quality whose scaling of the standard table gives this luminance table.
int qualityOfTable(const unsigned char *Table, bool Wide)
{
    // Entries clamped to 1 or 255 no longer show the scale: weigh the others.
    double sum = 0, stdSum = 0;
    int ones = 0;
    for (int i = 0; i < 64; ++i) {
        const int q = Wide ? (Table[2 * i] << 8) | Table[2 * i + 1] : Table[i];
        if (q <= 1)
            ++ones;
        if (q <= 1 || q >= 255)
            continue;
        sum += q;
        stdSum += StdLuminanceZigZag[i];
    }
    if (stdSum == 0)
        return ones > 0 ? 100 : 1;
    // The encoder scaled the standard table by S percent: S = 5000 / Q below 50, 200 - 2 Q from 50 on.
    const double scale = sum * 100.0 / stdSum;
    const double q = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
    return std::clamp(int(std::lround(q)), 1, 100);
}

} // namespace

int EstimateJpegQuality(const QByteArray &Bytes)
{
    int quality = 0;
    walkJpegSegments(Bytes, [&](unsigned char Marker, const unsigned char *Data, qsizetype Length) {
        if (Marker != 0xDB)
            return true;
        for (qsizetype t = 0; t < Length;) {
            const bool wide = Data[t] >> 4; // 16-bit entries
            const int id = Data[t] & 0x0F;
            const qsizetype size = 1 + 64 * (wide ? 2 : 1);
            if (t + size > Length)
                return false;
            if (id == 0) {
                quality = qualityOfTable(Data + t + 1, wide);
                return false;
            }
            t += size;
        }
        return true;
    });
    return quality;
}

int JpegComponents(const QByteArray &Bytes)
{
    int components = 0;
    walkJpegSegments(Bytes, [&](unsigned char Marker, const unsigned char *Data, qsizetype Length) {
        if (Marker != 0xC0 && Marker != 0xC1 && Marker != 0xC2)
            return true;
        if (Length >= 6 && Data[0] == 8)
            components = Data[5];
        return false;
    });
    return components;
}

bool SaveImageFile(const QImage &Image, const QString &FileName, const QByteArray &Format, int Quality)
{
    TAtomicFile out(FileName);
    if (!out.open(QIODevice::ReadWrite))
        return false;
    QImageWriter writer(&out, Format);
    writer.setQuality(Quality);
    // A write the image writer let pass unchecked still fails the commit.
    return writer.write(Image) && out.Commit();
}

QByteArray ImageWriteFormat(const QString &FileName)
{
    const QString ext = GetFileExtLower(FileName);
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe") ||
        ext == QLatin1String("thm"))
        return "jpeg";
    const QByteArray format = ext.toLatin1();
    if (!format.isEmpty() && QImageWriter::supportedImageFormats().contains(format))
        return format;
    return {};
}

bool RecompressImageAsJpeg(const QString &FileName, int MaxSize, QString &OutName)
{
    QFile in(FileName);
    int quality = DefaultJpegQuality;
    if (in.open(QIODevice::ReadOnly)) {
        // The tables sit in the first few kilobytes; a large prefix also covers long EXIF blocks.
        quality = std::max(EstimateJpegQuality(in.read(256 * 1024)), DefaultJpegQuality);
        in.close();
    }
    const QImage image = LoadImageScaled(FileName, MaxSize);
    if (image.isNull())
        return false;

    const QByteArray format = ImageWriteFormat(OutName);
    if (!format.isEmpty() && SaveImageFile(image, OutName, format, quality))
        return true;
    // The JPEG goes to a new file beside OutName: a file of that name already there belongs to
    // somebody else and is never written over. The name is reserved by creating the file.
    const QString wanted = ExtractFileNameNoExt(OutName, true) + QStringLiteral(".jpg");
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString jpgName = attempt == 0 ? wanted : GetUniqueFileName(wanted);
        QFile reserve(jpgName);
        if (!reserve.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(jpgName))
                continue;
            return false;
        }
        reserve.close();
        if (!SaveImageFile(image, jpgName, "jpeg", quality)) {
            QFile::remove(jpgName);
            return false;
        }
        OutName = jpgName;
        return true;
    }
    return false;
}
