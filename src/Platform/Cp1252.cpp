/*
 * Converts between 8-bit Windows-1252 bytes and UTF-16 text. One table serves both directions:
 * decoding indexes it by byte, encoding searches it by character. Text of unknown encoding is
 * tried as UTF-8 first and falls back to the table.
 */
#include "Platform/Cp1252.h"

#include <QStringDecoder>

namespace {
// Entry i belongs to byte 0x80 + i, so the order counts: U+20AC at index 0 is byte 0x80 both ways.
const char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

char16_t Cp1252ToUnicode(unsigned char Byte)
{
    return (Byte >= 0x80 && Byte < 0xA0) ? Cp1252High[Byte - 0x80] : char16_t(Byte);
}

QString DecodeCp1252(QByteArrayView Bytes)
{
    QString r(Bytes.size(), Qt::Uninitialized);
    QChar *out = r.data();
    for (qsizetype i = 0; i < Bytes.size(); ++i)
        out[i] = QChar(Cp1252ToUnicode(static_cast<unsigned char>(Bytes[i])));
    return r;
}

QString DecodeUtf8OrCp1252(QByteArrayView Bytes)
{
    // Stateless makes a sequence cut off at the end an error, not input awaiting more.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(Bytes);
    if (!utf8.hasError())
        return text;
    return DecodeCp1252(Bytes);
}

bool UnicodeToCp1252(char16_t Char, unsigned char &Byte)
{
    if (Char < 0x80 || (Char >= 0xA0 && Char <= 0xFF)) {
        Byte = static_cast<unsigned char>(Char);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i)
        if (Cp1252High[i] == Char) {
            Byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    return false;
}

QByteArray EncodeCp1252(QStringView Text)
{
    QByteArray r(Text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Text.size(); ++i) {
        // Stays "?" when the lookup fails, which leaves Byte untouched; a surrogate pair gives
        // two.
        unsigned char byte = '?';
        UnicodeToCp1252(Text[i].unicode(), byte);
        r[i] = char(byte);
    }
    return r;
}
