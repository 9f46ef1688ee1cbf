/*
 * Checks that decoding and encoding Windows code page 1252 undo each other for all 256 byte
 * values, and that a character outside the page is refused when converted alone but becomes a
 * question mark inside a string.
 */
#include "Platform/Cp1252.h"

#include <gtest/gtest.h>

TEST(Cp1252Test, EveryByteComesBackFromItsCharacter)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = DecodeCp1252(all);
    EXPECT_EQ(EncodeCp1252(text), all);
    // The undefined bytes travel as the C1 characters of the same number.
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text.at(b).unicode(), b);
    // U+0080 is refused because byte 0x80 already stands for the euro sign.
    struct Case
    {
        char16_t Char;
        bool Mapped;
        unsigned char Byte;
    } cases[] = {{u'€', true, 0x80}, {u'Ÿ', true, 0x9F}, {u'é', true, 0xE9},
                 {0x0080, false, 0}, {u'ł', false, 0},   {0x2603, false, 0}};
    for (const Case &c : cases) {
        unsigned char byte = 0;
        EXPECT_EQ(UnicodeToCp1252(c.Char, byte), c.Mapped) << int(c.Char);
        if (c.Mapped) {
            EXPECT_EQ(byte, c.Byte);
        }
    }
    EXPECT_EQ(EncodeCp1252(u"a€ł"), QByteArray("a\x80?"));
}
