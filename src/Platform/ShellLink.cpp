/*
 * Parses Windows shortcut files and derives from them a path on this machine. ReadShellLink loads
 * the file up to a size limit and hands it to ParseShellLink, which walks the blocks in stored
 * order, since each one's position follows from the sizes of those before it. Offsets and lengths
 * in the data are checked against the buffer before use, mostly by Reader, whose reads answer
 * false when out of range. ShellLinkTarget then chooses among the paths found.
 */
#include "Platform/ShellLink.h"
#include "Platform/Cp1252.h"
#include "Platform/SourceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Bits of the header's flag field. A block whose bit is clear takes no bytes in the file, so a bit
// that is misread shifts everything after it.
constexpr quint32 HasLinkTargetIDList = 0x1;
constexpr quint32 HasLinkInfo = 0x2;
constexpr quint32 HasName = 0x4;
constexpr quint32 HasRelativePath = 0x8;
constexpr quint32 HasWorkingDir = 0x10;
constexpr quint32 HasArguments = 0x20;
constexpr quint32 HasIconLocation = 0x40;
constexpr quint32 IsUnicode = 0x80;

// Bits of the link information's own flag field; the values overlap with the header's bits above
// but belong to another number.
constexpr quint32 VolumeIDAndLocalBasePath = 0x1;
constexpr quint32 CommonNetworkRelativeLinkAndPathSuffix = 0x2;

constexpr unsigned char LinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// 8-bit text: UTF-8 when valid, else Windows-1252, so nothing is lost.
QString decodeAnsi(const char *p, qsizetype n)
{
    return DecodeUtf8OrCp1252(QByteArrayView(p, n));
}

// Bounds-checked little-endian access, with offsets counted from the start of the data. It keeps a
// reference, so the QByteArray has to outlive it.
class Reader
{
public:
    explicit Reader(const QByteArray &Data) : FData(Data) {}

    qsizetype Size() const { return FData.size(); }

    bool U16(qsizetype At, quint32 &Value) const
    {
        // Subtracting from the size instead of adding to At cannot overflow, and data shorter than
        // two bytes gives a negative bound that refuses every offset. With 10 bytes the last valid
        // offset is 8.
        if (At < 0 || At > Size() - 2)
            return false;
        Value = byte(At) | (byte(At + 1) << 8);
        return true;
    }

    bool U32(qsizetype At, quint32 &Value) const
    {
        if (At < 0 || At > Size() - 4)
            return false;
        Value = byte(At) | (byte(At + 1) << 8) | (byte(At + 2) << 16) | (quint32(byte(At + 3)) << 24);
        return true;
    }

    // Zero-terminated 8-bit text that must end before Limit.
    bool AnsiZ(qsizetype At, qsizetype Limit, QString &Text) const
    {
        Limit = std::min(Limit, Size());
        if (At < 0 || At >= Limit)
            return false;
        const char *p = FData.constData();
        // The search stops at Limit, so text without its zero inside the block is refused instead
        // of running on into the next one. A zero right at At gives an empty text and true.
        const void *end = std::memchr(p + At, 0, size_t(Limit - At));
        if (!end)
            return false;
        Text = decodeAnsi(p + At, static_cast<const char *>(end) - (p + At));
        return true;
    }

    // Zero-terminated UTF-16 text that must end before Limit.
    bool UnicodeZ(qsizetype At, qsizetype Limit, QString &Text) const
    {
        Limit = std::min(Limit, Size());
        Text.clear();
        // i + 1 < Limit keeps both bytes of a unit in range. Surrogate pairs need no care, as
        // QString holds UTF-16 units too. On failure Text keeps what was read.
        for (qsizetype i = At; i >= 0 && i + 1 < Limit; i += 2) {
            const char16_t c = char16_t(byte(i) | (byte(i + 1) << 8));
            if (c == 0)
                return true;
            Text += QChar(c);
        }
        return false;
    }

    // Unchecked, unlike the reads above: callers compare with Size() first.
    const char *At(qsizetype Offset) const { return FData.constData() + Offset; }

private:
    // char may be signed; without the cast a byte of 0x80 would widen to 0xFFFFFF80 and spoil the
    // values put together in U16 and U32.
    quint32 byte(qsizetype i) const { return static_cast<unsigned char>(FData[i]); }
    const QByteArray &FData;
};

bool fail(QString *Error, const char *Text)
{
    if (Error)
        *Error = QString::fromLatin1(Text);
    return false;
}

// Start and Size must lie within the data, which ParseShellLink checks. The offsets stored in the
// block count from Start, those of the network part from that part's own start.
bool parseLinkInfo(const Reader &R, qsizetype Start, qsizetype Size, TShellLinkInfo &Info, QString *Error)
{
    quint32 headerSize = 0, flags = 0, localOff = 0, netOff = 0, suffixOff = 0;
    if (!R.U32(Start + 4, headerSize) || !R.U32(Start + 8, flags) || !R.U32(Start + 16, localOff) ||
        !R.U32(Start + 20, netOff) || !R.U32(Start + 24, suffixOff))
        return fail(Error, "Link information is truncated");
    if (headerSize < 0x1C || headerSize > quint32(Size))
        return fail(Error, "Link information header size is invalid");
    const qsizetype end = Start + Size;

    QString suffix;
    bool unicodeSuffix = false;
    // 0x1C (28) bytes hold the seven basic fields; from 0x24 (36) on there is room for two more
    // offsets, at 28 and 32, to UTF-16 forms of the local path and the suffix. These win over the
    // 8-bit forms.
    if (headerSize >= 0x24) {
        quint32 localUniOff = 0, suffixUniOff = 0;
        if (!R.U32(Start + 28, localUniOff) || !R.U32(Start + 32, suffixUniOff))
            return fail(Error, "Link information is truncated");
        if ((flags & VolumeIDAndLocalBasePath) && localUniOff) {
            if (!R.UnicodeZ(Start + localUniOff, end, Info.LocalBasePath))
                return fail(Error, "Local base path is out of bounds");
        }
        if (suffixUniOff) {
            if (!R.UnicodeZ(Start + suffixUniOff, end, suffix))
                return fail(Error, "Path suffix is out of bounds");
            unicodeSuffix = true;
        }
    }
    // The flag, not an empty suffix, decides here, so a UTF-16 suffix that is present but empty is
    // not replaced by the 8-bit one.
    if (!unicodeSuffix && suffixOff && !R.AnsiZ(Start + suffixOff, end, suffix))
        return fail(Error, "Path suffix is out of bounds");

    if ((flags & VolumeIDAndLocalBasePath) && Info.LocalBasePath.isEmpty()) {
        if (!R.AnsiZ(Start + localOff, end, Info.LocalBasePath))
            return fail(Error, "Local base path is out of bounds");
    }
    if (flags & VolumeIDAndLocalBasePath)
        Info.LocalBasePath += suffix;

    if (flags & CommonNetworkRelativeLinkAndPathSuffix) {
        const qsizetype net = Start + netOff;
        quint32 netSize = 0, netNameOff = 0;
        if (!R.U32(net, netSize) || !R.U32(net + 8, netNameOff))
            return fail(Error, "Network link is truncated");
        if (netSize < 0x14 || net + qsizetype(netSize) > end)
            return fail(Error, "Network link size is invalid");
        const qsizetype netEnd = net + netSize;
        quint32 netNameUniOff = 0;
        QString share;
        // The fixed part is 0x14 (20) bytes long. A name offset of exactly 0x14 means the name
        // follows at once; a larger one leaves room at 0x14 for the offset of a UTF-16 name.
        if (netNameOff > 0x14 && R.U32(net + 0x14, netNameUniOff) && netNameUniOff) {
            if (!R.UnicodeZ(net + netNameUniOff, netEnd, share))
                return fail(Error, "Network name is out of bounds");
        } else if (!R.AnsiZ(net + netNameOff, netEnd, share)) {
            return fail(Error, "Network name is out of bounds");
        }
        // The share carries no closing backslash as a rule, so \\srv\share and dir\a.txt need one
        // between them, while the local path above is joined as it stands.
        if (!share.isEmpty() && !suffix.isEmpty() && !share.endsWith(u'\\'))
            share += u'\\';
        Info.NetworkPath = share + suffix;
    }
    return true;
}

} // namespace

bool ParseShellLink(const QByteArray &Data, TShellLinkInfo &Info, QString *Error)
{
    Info = TShellLinkInfo();
    const Reader r(Data);
    quint32 headerSize = 0;
    if (!r.U32(0, headerSize) || headerSize != 0x4C || r.Size() < 0x4C ||
        std::memcmp(r.At(4), LinkClsid, sizeof LinkClsid) != 0)
        return fail(Error, "Not a shortcut file");
    // These reads cannot fail, as at least 0x4C bytes are known to be there.
    r.U32(0x14, Info.LinkFlags);
    r.U32(0x18, Info.FileAttributes);
    r.U32(0x34, Info.FileSize);
    qsizetype pos = 0x4C;

    if (Info.LinkFlags & HasLinkTargetIDList) {
        quint32 idSize = 0;
        if (!r.U16(pos, idSize) || pos + 2 + qsizetype(idSize) > r.Size())
            return fail(Error, "Item list is truncated");
        // The item list is stepped over, not decoded. Its size leaves out its own two bytes, hence
        // the 2 here, whereas infoSize below includes its own four.
        pos += 2 + idSize;
    }
    if (Info.LinkFlags & HasLinkInfo) {
        quint32 infoSize = 0;
        if (!r.U32(pos, infoSize) || infoSize < 0x1C || qsizetype(infoSize) > r.Size() - pos)
            return fail(Error, "Link information is truncated");
        if (!parseLinkInfo(r, pos, infoSize, Info, Error))
            return false;
        pos += infoSize;
    }
    const bool unicode = Info.LinkFlags & IsUnicode;
    // The order is that of the file, where nothing but the position tells the strings apart;
    // swapping two rows would put texts into the wrong fields.
    const std::pair<quint32, QString *> strings[] = {{HasName, &Info.Name},
                                                     {HasRelativePath, &Info.RelativePath},
                                                     {HasWorkingDir, &Info.WorkingDir},
                                                     {HasArguments, &Info.Arguments},
                                                     {HasIconLocation, &Info.IconLocation}};
    for (const auto &[flag, target] : strings) {
        if (!(Info.LinkFlags & flag))
            continue;
        quint32 count = 0;
        if (!r.U16(pos, count))
            return fail(Error, "String data is truncated");
        pos += 2;
        // The count is in characters and no zero follows. "abc" in UTF-16 has count 3 and 6 bytes,
        // so with the count itself pos moves on by 8.
        const qsizetype bytes = qsizetype(count) * (unicode ? 2 : 1);
        if (bytes > r.Size() - pos)
            return fail(Error, "String data is truncated");
        if (unicode) {
            target->resize(count);
            for (quint32 i = 0; i < count; ++i) {
                quint32 c = 0;
                r.U16(pos + 2 * i, c);
                (*target)[i] = QChar(char16_t(c));
            }
        } else {
            *target = decodeAnsi(r.At(pos), bytes);
        }
        pos += bytes;
    }
    return true;
}

bool ReadShellLink(const QString &FileName, TShellLinkInfo &Info, QString *Error)
{
    // Only a regular file: a pipe or device named "*.lnk" would otherwise stall a folder walk
    // beyond any cancel.
    TSourceFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(Error, "Cannot open the shortcut file");
    // One byte beyond the limit is asked for, so a file of exactly MaxShellLinkSize passes and a
    // longer one shows itself without being read whole.
    const QByteArray data = file.read(MaxShellLinkSize + 1);
    if (data.size() > MaxShellLinkSize)
        return fail(Error, "Shortcut file is too large");
    return ParseShellLink(data, Info, Error);
}

QString ShellLinkTarget(const QString &FileName)
{
    TShellLinkInfo info;
    if (!ReadShellLink(FileName, info))
        return QString();
    QString relative;
    if (!info.RelativePath.isEmpty()) {
        QString rel = info.RelativePath;
        rel.replace(u'\\', u'/');
        // The relative path goes first, as it stays right when shortcut and target are moved
        // together. For /srv/docs/a.lnk with ..\img\b.png it gives /srv/img/b.png.
        relative = QDir::cleanPath(QFileInfo(FileName).absolutePath() + u'/' + rel);
        if (QFileInfo::exists(relative))
            return relative;
    }
    QString local = info.LocalBasePath;
    local.replace(u'\\', u'/');
    // Only a path with a single leading slash can name something here; C:/Data and //srv/share are
    // passed over. Its existence is not checked.
    if (local.startsWith(u'/') && !local.startsWith(QStringLiteral("//")))
        return QDir::cleanPath(local);
    // The path that was not found, or an empty string when the shortcut has no relative path.
    return relative;
}
