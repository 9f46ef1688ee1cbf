/*
 * Parses a .mo catalogue into a hash from original to translated text. LoadFromFile reads the
 * bytes under a size limit and hands them to LoadFromData, which checks the tables, collects raw
 * views of the entries, finds the charset in the header entry and only then decodes the texts.
 * Lookup and Translate read the finished hash.
 */
#include "Platform/MoCatalog.h"
#include <QFile>
#include <QStringDecoder>
#include <QtEndian>

namespace {

constexpr quint32 MoMagic = 0x950412de;
constexpr qint64 HeaderSize = 28;

bool fail(QString *Error, const QString &Text)
{
    if (Error)
        *Error = Text;
    return false;
}

// The charset named by the header's Content-Type line; empty when none.
QByteArray charsetOf(const QByteArray &Header)
{
    const QByteArray key = "charset=";
    // Lowercasing keeps the length, so the position found also holds in Header, whose own spelling
    // is returned.
    const qsizetype at = Header.toLower().indexOf(key);
    if (at < 0)
        return QByteArray();
    qsizetype end = at + key.size();
    while (end < Header.size() && Header[end] != ' ' && Header[end] != ';' && Header[end] != '\n' &&
           Header[end] != '\r' && Header[end] != '\t')
        ++end;
    return Header.mid(at + key.size(), end - at - key.size()).trimmed();
}

} // namespace

void TMoCatalog::Clear()
{
    FMessages.clear();
    FHeader.clear();
    FCharset.clear();
}

bool TMoCatalog::LoadFromFile(const QString &FileName, QString *Error)
{
    Clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return fail(Error, QStringLiteral("Cannot open catalogue \"%1\": %2").arg(FileName, f.errorString()));
    if (f.size() > MaxFileSize)
        return fail(Error, QStringLiteral("Catalogue \"%1\" is too large").arg(FileName));
    // One byte more than the limit is asked for, so a file that grew after the size check is still
    // refused.
    const QByteArray data = f.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize)
        return fail(Error, QStringLiteral("Catalogue \"%1\" is too large").arg(FileName));
    return LoadFromData(data, Error);
}

bool TMoCatalog::LoadFromData(const QByteArray &Data, QString *Error)
{
    Clear();
    const qint64 size = Data.size();
    const uchar *p = reinterpret_cast<const uchar *>(Data.constData());
    if (size < HeaderSize)
        return fail(Error, QStringLiteral("Not a message catalogue: too short"));

    bool bigEndian;
    if (qFromLittleEndian<quint32>(p) == MoMagic)
        bigEndian = false;
    else if (qFromBigEndian<quint32>(p) == MoMagic)
        bigEndian = true;
    else
        return fail(Error, QStringLiteral("Not a message catalogue: bad magic number"));
    auto u32 = [&](qint64 Offset) -> quint32 {
        return bigEndian ? qFromBigEndian<quint32>(p + Offset) : qFromLittleEndian<quint32>(p + Offset);
    };

    // Major revisions 0 and 1 share the plain string tables; the system-dependent strings of
    // revision 1 are not used.
    const quint32 revision = u32(4);
    // The upper 16 bits are the major revision: 0x00010001 gives 1 and passes, 0x00020000 gives 2
    // and fails.
    if ((revision >> 16) > 1)
        return fail(Error, QStringLiteral("Unsupported catalogue revision %1").arg(revision >> 16));
    // 64-bit arithmetic keeps the products below from overflowing, even for the largest 32-bit
    // count.
    const qint64 count = u32(8);
    const qint64 idTable = u32(12);
    const qint64 strTable = u32(16);
    const qint64 tableBytes = count * 8;
    // The offsets are compared first, so the subtractions cannot go negative. With 100 bytes and a
    // table at 60, 40 bytes are left, room for 5 entries.
    if (idTable > size || strTable > size || tableBytes > size - idTable || tableBytes > size - strTable)
        return fail(Error, QStringLiteral("Damaged catalogue: string tables beyond the end"));

    // The text of one table entry; false when it lies outside the data or lacks its terminator.
    auto entry = [&](qint64 Table, qint64 Index, QByteArray &Out) -> bool {
        const qint64 len = u32(Table + Index * 8);
        const qint64 off = u32(Table + Index * 8 + 4);
        // The length must leave a byte for the terminator: with size 100 and offset 90, length 9
        // is accepted if byte 99 is zero, and length 10 is refused.
        if (off > size || len >= size - off || p[off + len] != 0)
            return false;
        // A view, not a copy: it is valid only while Data lives, and is decoded before this method
        // returns.
        Out = QByteArray::fromRawData(Data.constData() + off, len);
        return true;
    };

    // The header comes first (its msgid is empty) and names the charset of the texts.
    std::vector<std::pair<QByteArray, QByteArray>> raw;
    // Bounded by the data: the table check allows at most size / 8 entries.
    raw.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        QByteArray id, str;
        if (!entry(idTable, i, id) || !entry(strTable, i, str)) {
            Clear();
            return fail(Error, QStringLiteral("Damaged catalogue: message %1 lies outside the file").arg(i));
        }
        raw.emplace_back(id, str);
    }
    for (const auto &[id, str] : raw)
        if (id.isEmpty()) {
            FCharset = charsetOf(str);
            break;
        }

    std::optional<QStringDecoder> decoder;
    // An unknown charset leaves decoder unset, so the texts are read as UTF-8, as they are for a
    // header that still says CHARSET.
    if (!FCharset.isEmpty() && FCharset.toUpper() != "UTF-8" && FCharset.toUpper() != "CHARSET") {
        QStringDecoder d(FCharset.constData());
        if (d.isValid())
            decoder.emplace(std::move(d));
    }
    auto decode = [&](const QByteArray &Bytes) -> QString {
        if (decoder) {
            // A cut-off sequence at the end of one text must not carry over into the next.
            decoder->resetState();
            return decoder->decode(Bytes);
        }
        return QString::fromUtf8(Bytes);
    };

    FMessages.reserve(qsizetype(count));
    for (const auto &[id, str] : raw) {
        // Plural entries hold their forms separated by NUL: the singular is the key, the first form
        // the translation.
        const qsizetype idEnd = id.indexOf('\0');
        const qsizetype strEnd = str.indexOf('\0');
        const QString key = decode(idEnd < 0 ? id : id.left(idEnd));
        const QString value = decode(strEnd < 0 ? str : str.left(strEnd));
        if (key.isEmpty()) {
            if (FHeader.isEmpty())
                FHeader = decode(str);
            continue;
        }
        // The first of duplicate messages wins.
        if (!FMessages.contains(key))
            FMessages.insert(key, value);
    }
    return true;
}

bool TMoCatalog::Lookup(const QString &MsgId, QString &Translation) const
{
    if (MsgId.isEmpty())
        return false;
    const auto it = FMessages.constFind(MsgId);
    // An empty translation counts as none, so Translate gives the original text.
    if (it == FMessages.constEnd() || it->isEmpty())
        return false;
    Translation = *it;
    return true;
}

QString TMoCatalog::Translate(const QString &MsgId) const
{
    QString result;
    return Lookup(MsgId, result) ? result : MsgId;
}
