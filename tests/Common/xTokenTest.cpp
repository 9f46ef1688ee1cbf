/*
 * Walks TToken and the string parser over short texts and checks both the returned piece and the
 * position left behind. Positions are one-based and name the next character to read, so the end of
 * the text is its size plus one. Skip methods just move and return what they passed, Copy methods
 * also append it to Dest, and Prior methods go backwards.
 */
#include "Common/xToken.h"
#include "Common/xStrUtils.h"
#include <gtest/gtest.h>

namespace {

TEST(Token, CommandLineSwitch)
{
    // The dash is listed as a blank, so SkipBlanks takes it and SkipToken then yields the bare
    // switch letter.
    TToken t(QStringLiteral("-c pdf"), CharSet{u' ', u'"', u'-'});
    EXPECT_EQ(t.SkipBlanks(), QStringLiteral("-"));
    EXPECT_EQ(t.SkipToken(), QStringLiteral("c"));
    EXPECT_EQ(t.SkipBlanks(), QStringLiteral(" "));
    EXPECT_EQ(t.SkipToken(), QStringLiteral("pdf"));
    EXPECT_TRUE(t.Eof());
    EXPECT_EQ(t.CurrentChar(), QChar(0));
}

TEST(Token, SkipBlanksStopsAfterBreakSymbol)
{
    TToken t(QStringLiteral("  \" x"), CharSet{u' ', u'"'});
    // The quote is the break symbol: it is still consumed, but the space behind it at position 4
    // is not.
    EXPECT_EQ(t.SkipBlanks(u'"'), QStringLiteral("  \""));
    EXPECT_EQ(t.Position(), 4);
}

TEST(Token, SkipToTokenTable)
{
    struct
    {
        const char *text, *token;
        bool include;
        const char *result;
        bool found;
        // In "a>b" the search stops on the found token at 2, or behind it at 3 when it is
        // included. A miss returns the whole text and ends at size plus one.
        int pos;
    } cases[] = {
        {"a>b", ">", true, "a>", true, 3},    {"a>b", ">", false, "a", true, 2},
        {"abc", "x", false, "abc", false, 4}, {"a<!-- b -->c", "-->", true, "a<!-- b -->", true, 12},
        {"", ">", false, "", false, 1},
    };
    for (const auto &c : cases) {
        TToken t(QString::fromLatin1(c.text), CharSet{u' '});
        // Starts as the opposite of the expected flag, so a call that leaves it unset fails.
        bool found = !c.found;
        EXPECT_EQ(t.SkipToToken(QString::fromLatin1(c.token), found, c.include),
                  QString::fromLatin1(c.result))
            << c.text;
        EXPECT_EQ(found, c.found) << c.text;
        EXPECT_EQ(t.Position(), c.pos) << c.text;
    }
    TToken t(QStringLiteral("<IMG src>"), CharSet{u' '});
    bool found = false;
    EXPECT_EQ(t.SkipToTokenInsensitive(QStringLiteral("img"), found, true), QStringLiteral("<IMG"));
    EXPECT_TRUE(found);
}

TEST(Token, CopyCollectsIntoDest)
{
    TToken t(QStringLiteral("width: 10px; height"), CharSet{u' ', u':', u';'});
    t.CopyToken();
    t.CopyBlanks();
    // Skipped, so the old number does not reach Dest and the 20 takes its place.
    EXPECT_EQ(t.SkipDigit(), QStringLiteral("10"));
    t.CopyDest(QStringLiteral("20"));
    t.CopyToToken(QStringLiteral(";"), true);
    EXPECT_EQ(t.Dest, QStringLiteral("width: 20px;"));
    t.SkipSpace();
    t.SkipToken();
    // CopyLast appends its argument and then the piece skipped last, but returns just that piece.
    EXPECT_EQ(t.CopyLast(QStringLiteral(" ")), QStringLiteral("height"));
    EXPECT_EQ(t.Dest, QStringLiteral("width: 20px; height"));
    t.SetSource(QStringLiteral("new"));
    EXPECT_TRUE(t.Dest.isEmpty());
    EXPECT_EQ(t.Size(), 3);
    EXPECT_EQ(t.CopySymbol(), QStringLiteral("n"));
    EXPECT_EQ(t.CopyToEOF(), QStringLiteral("ew"));
    EXPECT_EQ(t.SkipSymbol(2), QString());
}

TEST(Token, LinesAndCharSets)
{
    TToken t(QStringLiteral("one\r\ntwo"), CharSet{u' '});
    EXPECT_EQ(t.SkipToEOL(), QStringLiteral("one"));
    // CR and LF at 4 and 5 are consumed together though not returned.
    EXPECT_EQ(t.Position(), 6);
    EXPECT_EQ(t.SkipToEOL(), QStringLiteral("two")); // last line keeps its text
    TToken c(QStringLiteral("abc;;def;x"), CharSet{});
    // With true, the whole run of matching characters is taken, here both semicolons.
    EXPECT_EQ(c.SkipToChars(CharSet{u';'}, true), QStringLiteral("abc;;"));
    EXPECT_EQ(c.Position(), 6);
    c.First();
    EXPECT_EQ(c.SkipToLastChars(CharSet{u';'}), QStringLiteral("abc;;def;"));
    EXPECT_EQ(c.Position(), 10);
    c.First();
    // With true, the move stops before the last run of set characters: "def" starts at 6, so the
    // text up to 5 is returned.
    EXPECT_EQ(c.SkipToLastChars(CharSet{u'd', u'e', u'f'}, true), QStringLiteral("abc;;"));
    EXPECT_EQ(c.Position(), 6);
    c.SetPosition(3);
    // Without a match the result is empty and the position goes back to 1, wherever it was.
    EXPECT_EQ(c.SkipToLastChars(CharSet{u'#'}), QString());
    EXPECT_EQ(c.Position(), 1);
}

TEST(Token, BackwardsAndHtml)
{
    TToken t(QStringLiteral("a bc de"), CharSet{u' '});
    t.SetPosition(6);
    EXPECT_EQ(t.PriorToken(), QStringLiteral("d"));
    EXPECT_EQ(t.Position(), 5);
    t.Last();
    // True stops at the start of "bc", position 3, and false just behind it, position 5.
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("bc"), true));
    EXPECT_EQ(t.Position(), 3);
    t.Last();
    EXPECT_TRUE(t.PriorToToken(QStringLiteral("bc"), false));
    EXPECT_EQ(t.Position(), 5);
    EXPECT_FALSE(t.PriorToToken(QStringLiteral("zz")));
    EXPECT_EQ(t.Position(), 5);
    t.Prior();
    EXPECT_EQ(t.Position(), 5);

    TToken h(QStringLiteral("  <b> <i>\"quoted \" x\"' rest"), CharSet{u' '});
    h.SkipHTMLTags();
    EXPECT_EQ(h.SkipHTMLValue(), QStringLiteral("\"quoted \""));
    EXPECT_EQ(h.SkipHTMLValue(), QString());
    TToken u(QStringLiteral("'open"), CharSet{});
    // A quote that is never closed takes the rest of the text.
    EXPECT_EQ(u.SkipHTMLValue(), QStringLiteral("'open"));
    EXPECT_TRUE(u.Eof());
}

TEST(StringParser, TokensTable)
{
    struct
    {
        const char16_t *text;
        const char16_t *delims;
        QStringList tokens;
    } cases[] = {
        {u",,a,b,,c,", u",", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {u"", u",", {}},
        {u";;;", u";", {}},
        {u"a b\u0000c", u" ", {QStringLiteral("a"), QStringLiteral("b")}},
        {u"x\u0120y", u"\u0020", {QStringLiteral("x\u0120y")}}, // only the low byte selects
        {u"\U0001F600 z", u" ", {QString::fromUtf16(u"\U0001F600"), QStringLiteral("z")}},
    };
    for (const auto &c : cases) {
        // This row holds a zero character, so its length is given; -1 would stop there. The row is
        // picked by its index, which has to follow when rows are moved. The parser itself ends at
        // the zero, so c is no token.
        const QString text = QString::fromUtf16(c.text, c.text == cases[3].text ? 5 : -1);
        QStringList got;
        for (const QString &tok : ParseTokens(text, QStringView(c.delims)))
            got << tok;
        EXPECT_EQ(got, c.tokens) << text.toStdString();
    }
}

TEST(StringParser, EnumeratorAndPosition)
{
    auto p = ParseTokens(QStringLiteral("  ab cd"), QChar(u' '));
    // Leading delimiters are already passed when the parser is created.
    EXPECT_EQ(p->Current(), 3);
    TStringParserEnumerator e = p->GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.GetCurrent(), QStringLiteral("ab"));
    ASSERT_TRUE(e.MoveNext());
    EXPECT_EQ(e.GetCurrent(), QStringLiteral("cd"));
    EXPECT_FALSE(e.MoveNext());
    EXPECT_TRUE(p->Eof());
    // 0x12C is cut to its low byte 0x2C, the comma.
    EXPECT_EQ(CharsToSet(u"\u012C"), CharSet{u','});
}

} // namespace
