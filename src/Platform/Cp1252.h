// Windows-1252, the reading of 8-bit text that is not valid UTF-8: every byte maps to a character,
// so nothing is lost.
#pragma once
#include <QByteArrayView>
#include <QString>

// The character of one byte (0x80-0x9F as Windows-1252, the rest as Latin-1).
char16_t Cp1252ToUnicode(unsigned char Byte);
QString DecodeCp1252(QByteArrayView Bytes);
// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString DecodeUtf8OrCp1252(QByteArrayView Bytes);

// The reverse of the table above: the byte of a character, false when Windows-1252 has none
// (the five undefined bytes come back from U+0081, U+008D, U+008F, U+0090 and U+009D).
bool UnicodeToCp1252(char16_t Char, unsigned char &Byte);
// Characters without a byte become "?".
QByteArray EncodeCp1252(QStringView Text);
