/*
 * Runs the string helpers over small tables of input and expected result. Words are the stretches
 * between the delimiters of a CharSet; they are numbered from 1, and reported positions are
 * one-based with 0 for none. The delete, pad and CharSet trimming calls change the string they are
 * given, while the extract and replace calls return a new one.
 */
#include "Common/xStrRoutines.h"
#include <gtest/gtest.h>

namespace {

const CharSet kComma{u','};
const CharSet kBlank{u' ', u'\t'};

struct WordCase
{
    const char16_t *text;
    int n;
    int start;
    const char16_t *word;
};

TEST(StrRoutines, WordsTable)
{
    // A run of delimiters separates like a single one: in ",,a,,b" word 1 starts at 3 and word 2
    // at 6. A word that does not exist, number 0 included, gives start 0 and empty text.
    const WordCase cases[] = {
        {u",,a,,b", 1, 3, u"a"}, {u",,a,,b", 2, 6, u"b"},        {u",,a,,b", 3, 0, u""}, {u"", 1, 0, u""},
        {u"abc", 1, 1, u"abc"},  {u"abc,", 2, 0, u""},           {u"x,y,", 2, 3, u"y"},  {u",,,", 1, 0, u""},
        {u"a", 0, 0, u""},       {u"\u0100,b", 1, 1, u"\u0100"}, // above 255: never a delimiter
    };
    for (const auto &c : cases) {
        const QString s = QString::fromUtf16(c.text);
        EXPECT_EQ(WordStartPos(s, c.n, kComma), c.start) << s.toStdString() << " " << c.n;
        EXPECT_EQ(ExtractNthWord(s, c.n, kComma), QString::fromUtf16(c.word))
            << s.toStdString() << " " << c.n;
    }
}

TEST(StrRoutines, CountAndLastWord)
{
    EXPECT_EQ(CountWords(QString(), kComma), 0);
    EXPECT_EQ(CountWords(QStringLiteral(",,a,,b,"), kComma), 2);
    EXPECT_EQ(CountWords(QStringLiteral("one two\tthree"), kBlank), 3);
    EXPECT_EQ(ExtractLastWord(QStringLiteral("one two  three  "), kBlank), QStringLiteral("three"));
    EXPECT_EQ(ExtractLastWord(QString(), kBlank), QString());
}

TEST(StrRoutines, DeleteWords)
{
    QString s = QStringLiteral("a, b, c");
    // One group of separators goes with the word, so a single ", " is left between a and c.
    DeleteNthWord(s, 2, CharSet{u',', u' '});
    EXPECT_EQ(s, QStringLiteral("a, c"));
    // Separators in front of the last word stay.
    DeleteLastWord(s, CharSet{u',', u' '});
    EXPECT_EQ(s, QStringLiteral("a, "));
    QString t = QStringLiteral("abc");
    DeleteNthWord(t, 5, kComma);
    EXPECT_EQ(t, QStringLiteral("abc"));
}

TEST(StrRoutines, Trimming)
{
    QString s = QStringLiteral(" ,a, b,, ");
    TrimCharSet(s, CharSet{u',', u' '});
    EXPECT_EQ(s, QStringLiteral("a, b"));
    QString all = QStringLiteral(",,,");
    TrimCharSet(all, kComma);
    EXPECT_TRUE(all.isEmpty());
    EXPECT_EQ(TrimCharArray(QStringLiteral("[[x]]"), u"[]"), QStringLiteral("x"));
    EXPECT_TRUE(CharInArray(u'b', u"abc"));
    EXPECT_FALSE(CharInArray(u'z', u"abc"));
}

TEST(StrRoutines, PadToLength)
{
    struct
    {
        const char *in;
        // Mode 0 fills on the right, 1 on the left, 2 on both sides with the odd character on the
        // left: "ab" to 5 needs three, two before and one after. Longer text is not cut.
        int len, mode;
        const char *out;
    } cases[] = {{"ab", 5, 0, "ab***"},  {"ab", 5, 1, "***ab"},      {"ab", 5, 2, "**ab*"},
                 {"ab", 6, 2, "**ab**"}, {"abcdef", 3, 0, "abcdef"}, {"", 2, 2, "**"}};
    for (const auto &c : cases) {
        QString s = QString::fromLatin1(c.in);
        PadToLength(s, u'*', c.len, c.mode);
        EXPECT_EQ(s, QString::fromLatin1(c.out)) << c.in << " " << c.mode;
    }
}

TEST(StrRoutines, ReplaceAndCompare)
{
    // The leftmost match is replaced and the search goes on behind it, so the third a survives.
    EXPECT_EQ(ReplaceSubstr(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b")),
              QStringLiteral("ba"));
    EXPECT_EQ(ReplaceSubstr(QStringLiteral("Aa"), QStringLiteral("a"), QStringLiteral("x")),
              QStringLiteral("Ax"));
    // An empty search text matches nothing.
    EXPECT_EQ(ReplaceSubstr(QStringLiteral("abc"), QString(), QStringLiteral("x")), QStringLiteral("abc"));
    EXPECT_TRUE(SameTextLower(QStringLiteral("ÄbC"), QStringLiteral("äBc")));
    EXPECT_FALSE(SameTextLower(QStringLiteral("ab"), QStringLiteral("abc")));
    EXPECT_TRUE(SameTextLowerTwin(QStringLiteral("X"), QStringLiteral("x")));
    EXPECT_TRUE(TextInArray(QStringLiteral("LIST"), {QStringLiteral("list"), QStringLiteral("l")}));
    EXPECT_FALSE(TextInArrayWrapper(QStringLiteral("LIS"), {QStringLiteral("list")}));
    EXPECT_EQ(FirstCharOf(QString()), QChar(0));
    EXPECT_EQ(LastCharOf(QStringLiteral("ab")), QChar(u'b'));
    EXPECT_EQ(RepeatChar(u'-', 3), QStringLiteral("---"));
    EXPECT_EQ(RepeatChar(u'-', -1), QString());
}

TEST(StrRoutines, CheckValidCharsTable)
{
    struct
    {
        const char16_t *text;
        bool ok;
        // One-based position of the first rejected character, 0 when the text passes.
        int pos;
    } cases[] = {{u"a,b", false, 2},     {u"abc-1.x", true, 0}, {u"a;b", false, 2},  {u"ab{", false, 3},
                 {u"|", false, 1},       {u"a~b", true, 0},     {u"a\tb", false, 2}, {u"x\u00e9", false, 2},
                 {u"x\u0141", false, 2}, {u"\x7f", false, 1},   {u"", true, 0}};
    for (const auto &c : cases) {
        // Starts at -1, so that a 0 afterwards must have been written by the call.
        int pos = -1;
        EXPECT_EQ(CheckValidChars(QString::fromUtf16(c.text), CharSet(), pos), c.ok)
            << QString::fromUtf16(c.text).toStdString();
        EXPECT_EQ(pos, c.pos) << QString::fromUtf16(c.text).toStdString();
    }
    int pos = 0;
    EXPECT_FALSE(CheckValidChars(QStringLiteral("ab c"), CharSet{u' '}, pos));
    EXPECT_EQ(pos, 3);
}

TEST(StrRoutines, CharSetIgnoresCharactersAbove255)
{
    CharSet s;
    s.add(char16_t(0x141)); // would alias 0x41 if the high byte were dropped
    EXPECT_TRUE(s.isEmpty());
    const CharSet a{u'A'};
    EXPECT_TRUE(a.contains(QChar(u'A')));
    EXPECT_FALSE(a.contains(QChar(0x141)));
    EXPECT_TRUE(CharSet::range(0, 255).contains(QChar(255)));
    EXPECT_FALSE(CharSet::range(0, 255).contains(QChar(256)));
}

} // namespace
