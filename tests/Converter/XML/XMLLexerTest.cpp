/*
 * Tests the XML and JSON lexers against short hand-written samples, generated byte soup and very
 * deep nesting. Helpers turn the runs that Lex returns into one style number per byte, and
 * checkTokens compares those bytes with expected fragments. checkRestart relexes the rest of a
 * text from each saved line state and expects the same styles and states as one pass over the
 * whole text. Base offsets matter throughout: a run's Start counts from the start of the full
 * text, even when the lexer is handed only its tail.
 */
#include "Converter/XML/XMLLexer.h"

#include <QColor>
#include <gtest/gtest.h>

namespace {

// Style of every byte; checks that the runs cover the text without gaps and never cross a line end.
std::vector<int> styles(const std::vector<TStyleRun> &runs, std::string_view text, qsizetype base = 0)
{
    // Indexed from the start of the given text, so out[0] belongs to the byte at offset base.
    std::vector<int> out;
    qsizetype pos = base;
    for (const TStyleRun &r : runs) {
        EXPECT_EQ(r.Start, pos);
        // Empty runs are refused: they would leave pos where it is and style nothing.
        EXPECT_GT(r.Length, 0);
        // No line end before the run's last byte, other than the CR of a CR LF.
        const std::string_view run = text.substr(size_t(r.Start - base), size_t(r.Length));
        // The last byte is exempt, so a run may end with its line end. For "a\r\n" the CR passes
        // because LF follows it, and the LF is never tested. A token over two lines must therefore
        // arrive as at least two runs, even in one style.
        for (size_t j = 0; j + 1 < run.size(); ++j)
            EXPECT_TRUE(run[j] != '\n' && (run[j] != '\r' || run[j + 1] == '\n')) << r.Start + qsizetype(j);
        out.insert(out.end(), size_t(r.Length), r.Style);
        pos += r.Length;
    }
    // Catches a tail that no run covers, which the loop alone would not notice.
    EXPECT_EQ(pos - base, qsizetype(text.size()));
    return out;
}

// Lexes from state 0, the start of a text. When states is given, it receives one state for each
// line end.
std::vector<int> lexAll(const TSyntaxLexer &lexer, std::string_view text,
                        std::vector<TLexState> *states = nullptr)
{
    std::vector<TStyleRun> runs;
    lexer.Lex(text, 0, runs, states);
    return styles(runs, text);
}

// One expectation: every byte of the chosen occurrence of fragment must have the given style, so a
// fragment that spans two styles can't be used.
struct TokenCase
{
    const char *fragment;
    int occurrence; // 0 = first
    int style;
};

void checkTokens(const TSyntaxLexer &lexer, std::string_view text, const std::vector<TokenCase> &cases)
{
    const std::vector<int> s = lexAll(lexer, text);
    for (const TokenCase &c : cases) {
        size_t at = text.find(c.fragment);
        // Searching from at + 1 also counts overlapping matches. The npos test has to come first,
        // since npos + 1 wraps to 0 and would restart the search at the beginning.
        for (int k = 0; k < c.occurrence && at != std::string_view::npos; ++k)
            at = text.find(c.fragment, at + 1);
        // A fragment that isn't found ends this helper, skipping the remaining cases, while the
        // calling test carries on.
        ASSERT_NE(at, std::string_view::npos) << c.fragment;
        for (size_t i = at; i < at + std::strlen(c.fragment); ++i)
            EXPECT_EQ(s[i], c.style) << "'" << c.fragment << "' #" << c.occurrence << " byte " << i - at
                                     << ": " << lexer.Style(s[i]).Name << " instead of "
                                     << lexer.Style(c.style).Name;
    }
}

// Starts of the lines after the first, as the editor splits them: at LF, CR LF or a lone CR.
std::vector<size_t> lineStarts(std::string_view text)
{
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps onto the LF of a CR LF so that the pair gives one start. In "a\r\nb\rc" the starts
        // are 3 and 5.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        if (text[i] == '\n' || text[i] == '\r')
            starts.push_back(i + 1);
    }
    return starts;
}

// Proves that a saved state is all the lexer needs to resume at a line, which lets an editor relex
// from a changed line instead of from the top.
void checkRestart(const TSyntaxLexer &lexer, std::string_view text)
{
    std::vector<TLexState> states;
    const std::vector<int> full = lexAll(lexer, text, &states);
    const std::vector<size_t> starts = lineStarts(text);
    // states[i] belongs to the line that starts at starts[i]. A text that ends in a line end has a
    // last start equal to its size, so the rest lexed there is empty.
    ASSERT_EQ(states.size(), starts.size());
    for (size_t line = 0; line < states.size(); ++line) {
        const size_t lineStart = starts[line];
        std::vector<TStyleRun> runs;
        std::vector<TLexState> more;
        const std::string_view rest = text.substr(lineStart);
        // The line's offset goes in as the base, so the runs are numbered as in the full text and
        // styles() must be given the same base.
        lexer.Lex(rest, states[line], runs, &more, qsizetype(lineStart));
        const std::vector<int> part = styles(runs, rest, qsizetype(lineStart));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), full.begin() + qsizetype(lineStart)))
            << "line " << line + 2;
        EXPECT_TRUE(std::equal(more.begin(), more.end(), states.begin() + qsizetype(line) + 1))
            << "line " << line + 2;
    }
}

// Line ends fall inside the declaration, the DTD subset, an attribute value, a tag, a CDATA
// section and a comment, so restarts land in the middle of each of them.
const char XmlSample[] = "<?xml version=\"1.0\"\n  encoding=\"UTF-8\"?>\n"
                         "<!DOCTYPE r [\n  <!ELEMENT r (#PCDATA)>\n  <!-- in subset -->\n]>\n"
                         "<root attr=\"v\" b='multi\nline' c\n = \"x\">text &amp; &#10; & more\n"
                         "  <![CDATA[ cdata <x>\n still ]]><!-- comment\n spans -->\n"
                         "  <e/><f /x></f></root>\n<?pi stuff?>";

// Holds a block comment over two lines, an escaped quote, a string left open at its line end, and
// a name with a space before its colon.
const char JsonSample[] = "{\n\t\"key\": \"str\\\" still\",\n\t\"two words\": 1.5e3,\n"
                          "\t\"n\": -12, \"f\": 0.25, \"t\": true, /* block\n comment */ \"x\": null,\n"
                          "\t\"open\": \"unterminated\n\t\"k_2\" : [false, bare]\n} // tail\n";

} // namespace

TEST(XMLLexer, TokensGetTheirStyles)
{
    const TXMLLexer lexer;
    // Occurrences count from 0 over the whole text: "=" 2 is the one after attr, behind those of
    // version and encoding, and "&" 2 is the bare ampersand, behind &amp; and &#10;.
    checkTokens(lexer, XmlSample,
                {{"<?xml version=\"1.0\"", 0, xsTagProperties},
                 {"encoding=\"UTF-8\"?>", 0, xsTagProperties},
                 {"<!", 0, xsTagBound},
                 {"DOCTYPE", 0, xsDTDElementType},
                 {"[", 0, xsDTDBound},
                 {"ELEMENT", 0, xsDTDElementType},
                 {"(#PCDATA)", 0, xsTagIdent},
                 {"<!-- in subset -->", 0, xsComment},
                 {"]", 0, xsDTDBound},
                 {"root", 0, xsTagIdent},
                 {"attr", 0, xsTagIdent},
                 {"=", 2, xsTagBound},
                 {"\"v\"", 0, xsTagParam},
                 {"'multi\nline'", 0, xsTagParam},
                 {"\"x\"", 0, xsTagParam},
                 {"text ", 0, xsText},
                 {"&amp;", 0, xsTagKey},
                 {"&", 2, xsDefault},
                 {" more\n  ", 0, xsText},
                 {"<![CDATA[ cdata <x>\n still ]]>", 0, xsCDATA},
                 {"<!-- comment\n spans -->", 0, xsComment},
                 {"/>", 0, xsTagBound},
                 {"/x", 0, xsError},
                 {"</", 0, xsTagBound},
                 {"<?pi stuff?>", 0, xsTagProperties}});
    // Character references are not entity tokens.
    checkTokens(lexer, "<a>&#10;</a>", {{"&", 0, xsDefault}, {"#10;", 0, xsText}});
}

TEST(XMLLexer, RestartsFromAnyLine)
{
    const TXMLLexer lexer;
    checkRestart(lexer, XmlSample);
    std::vector<TLexState> states;
    // Depth is read after each line end: <a> gives 1, <b> gives 2, the self-closing <c/> leaves it
    // at 2, and the two end tags bring it back to 0.
    lexAll(lexer, "<a>\n<b x='1'>\n<c/>\n</b>\n</a>\n", &states);
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(TSyntaxLexer::Depth(states[0]), 1);
    EXPECT_EQ(TSyntaxLexer::Depth(states[1]), 2);
    EXPECT_EQ(TSyntaxLexer::Depth(states[2]), 2);
    EXPECT_EQ(TSyntaxLexer::Depth(states[3]), 1);
    EXPECT_EQ(TSyntaxLexer::Depth(states[4]), 0);
}

TEST(JSONLexer, TokensGetTheirStyles)
{
    const TJSONLexer lexer;
    // A quoted name before a colon is an identifier, as "key" and "k_2" are, even with a space
    // before the colon, but "two words" keeps the string style. The minus sign is a symbol apart
    // from its number.
    checkTokens(lexer, JsonSample,
                {{"{", 0, jsSymbol},
                 {"\"key\"", 0, jsIdentifier},
                 {":", 0, jsSymbol},
                 {"\"str\\\" still\"", 0, jsString},
                 {"\"two words\"", 0, jsString},
                 {"1.5e3", 0, jsNumber},
                 {"-", 0, jsSymbol},
                 {"12", 0, jsNumber},
                 {"0.25", 0, jsNumber},
                 {"true", 0, jsReserved},
                 {"/* block\n comment */", 0, jsComment},
                 {"null", 0, jsReserved},
                 {"\"unterminated", 0, jsString},
                 {"\"k_2\"", 0, jsIdentifier},
                 {"[", 0, jsSymbol},
                 {"false", 0, jsReserved},
                 {"bare", 0, jsDefault},
                 {"// tail", 0, jsComment}});
}

TEST(JSONLexer, RestartsFromAnyLine)
{
    const TJSONLexer lexer;
    checkRestart(lexer, JsonSample);
    std::vector<TLexState> states;
    // Objects and arrays both count as a level: 1 after the brace, 2 after the bracket, 0 once
    // both are closed.
    lexAll(lexer, "{\n[\n]\n}\n", &states);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(TSyntaxLexer::Depth(states[0]), 1);
    EXPECT_EQ(TSyntaxLexer::Depth(states[1]), 2);
    EXPECT_EQ(TSyntaxLexer::Depth(states[3]), 0);
}

TEST(SyntaxLexer, ALoneCarriageReturnEndsALine)
{
    // Multi-line tokens restart correctly from lines that a lone CR (or CR LF) begins.
    const TXMLLexer xml;
    const char xmlText[] = "<a>\r<!-- one\rtwo -->\r\n<b c='x\ry'>t</b>\r</a>";
    checkRestart(xml, xmlText);
    std::vector<TLexState> states;
    lexAll(xml, xmlText, &states);
    // Four lone CRs and one CR LF make five states. The last one precedes </a>, so its depth is
    // still 1.
    ASSERT_EQ(states.size(), 5u);
    EXPECT_EQ(TSyntaxLexer::Depth(states[0]), 1);
    EXPECT_EQ(TSyntaxLexer::Depth(states[4]), 1);
    checkTokens(xml, xmlText, {{"two -->", 0, xsComment}, {"y'", 0, xsTagParam}});

    const TJSONLexer json;
    const char jsonText[] = "{\r/* one\rtwo */ \"k\": \"open\r1, // tail\r[true]\r}";
    checkRestart(json, jsonText);
    // A string and a line comment end with their line.
    checkTokens(json, jsonText,
                {{"two */", 0, jsComment}, {"1", 0, jsNumber}, {"// tail", 0, jsComment}, {"true", 0, jsReserved}});
}

TEST(SyntaxLexer, StylesAndColours)
{
    const TXMLLexer xml;
    const TJSONLexer json;
    EXPECT_STREQ(xml.Style(xsText).Name, "Text");
    EXPECT_EQ(xml.Style(xsText).Color, clBlack);
    EXPECT_TRUE(xml.Style(xsText).Bold);
    EXPECT_EQ(xml.Style(xsTagBound).Color, clBlue);
    EXPECT_EQ(xml.Style(xsCurrentBlock).Background, 0xEAFFDF);
    EXPECT_EQ(xml.Style(xsTreeAttribute).Background, 0xD7FFFF);
    EXPECT_EQ(json.Style(jsNumber).Color, 16711808);
    EXPECT_TRUE(json.Style(jsNumber).Bold);
    EXPECT_FALSE(json.Style(jsComment).Enabled);
    EXPECT_EQ(json.Style(jsIdentifier).Color, clMaroon);
    // The low byte is red and the high byte blue: 16711808 is 0xFF0080, which gives red 0x80,
    // green 0 and blue 0xFF.
    EXPECT_EQ(TColorToQColor(16711808), QColor(0x80, 0x00, 0xFF));
    EXPECT_EQ(TColorToQColor(clMaroon), QColor(0x80, 0, 0));
    EXPECT_EQ(TColorToQColor(0xEAFFDF), QColor(0xDF, 0xFF, 0xEA));
    EXPECT_FALSE(TColorToQColor(clNone).isValid());
    EXPECT_TRUE(TColorToQColor(clWindowText).isValid());
    // The extension picks the lexer whatever its case, and an extension without a lexer gives
    // null.
    EXPECT_STREQ(LexerForFileName("src.json")->Name(), "Miscellaneous::JSON");
    EXPECT_STREQ(LexerForFileName("a/b.XSLT")->Name(), "XML");
    EXPECT_EQ(LexerForFileName("src.txt"), nullptr);
}

TEST(SyntaxLexer, RandomTextIsCoveredAndRestartable)
{
    const TXMLLexer xml;
    const TJSONLexer json;
    // The last two bytes form one UTF-8 character but are drawn separately, so broken sequences
    // occur too.
    const char alphabet[] = "<>/?!-[]=\"'&;: \n\r\tabcDOCTYPE{}*,.0123456789e+\\\xC3\xA9";
    // The fixed seed gives the same texts on every run, so a failure can be reproduced.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = 1 + round * 3;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Takes the upper half of the seed because the low bits of such a generator repeat
            // after short periods. The - 1 leaves out the literal's terminating NUL.
            text += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        checkRestart(xml, text);
        checkRestart(json, text);
    }
}

// With one call frame per level, nesting this deep could exhaust the stack, so the level has to be
// carried in the state.
TEST(SyntaxLexer, DeepNestingNeedsNoStack)
{
    constexpr int depth = 300000;
    std::string xml, json;
    for (int i = 0; i < depth; ++i) {
        xml += "<a>";
        json += "[{\"k\":";
    }
    // A state is recorded at a line end, so this single one captures the depth after all the
    // openings.
    xml += "\n";
    json += "\n";
    std::vector<TLexState> states;
    const std::vector<int> xs = lexAll(TXMLLexer(), xml, &states);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(TSyntaxLexer::Depth(states[0]), depth);
    EXPECT_EQ(xs[0], xsTagBound);
    states.clear();
    const std::vector<int> js = lexAll(TJSONLexer(), json, &states);
    ASSERT_EQ(states.size(), 1u);
    // Each JSON piece opens an array and an object, hence 600000 levels for 300000 pieces.
    EXPECT_EQ(TSyntaxLexer::Depth(states[0]), 2 * depth);
    EXPECT_EQ(js[0], jsSymbol);
}

TEST(SyntaxLexer, ScanEndsInTheStateLexEndsIn)
{
    const TXMLLexer xml;
    const TJSONLexer json;
    const struct
    {
        const TSyntaxLexer *Lexer;
        std::string_view Text;
    } cases[] = {{&xml, XmlSample}, {&json, JsonSample}};
    for (const auto &c : cases) {
        // Names the lexer in a failure message, which otherwise shows just the end offset.
        SCOPED_TRACE(c.Lexer->Name());
        // From every start state Lex reaches, to every end, line ends and ends inside lines alike.
        std::vector<TLexState> states{0};
        std::vector<TStyleRun> runs;
        c.Lexer->Lex(c.Text, 0, runs, &states);
        // Each state is applied to the beginning of the text, not to the line it came from, so the
        // lexers also meet text that doesn't fit the state. The inner Lex call gets no states
        // vector, so the one being iterated stays unchanged.
        for (const TLexState from : states)
            for (size_t end = 0; end <= c.Text.size(); ++end) {
                // Lex is needed here for its return value alone; clearing keeps the runs of
                // earlier prefixes from piling up.
                runs.clear();
                const std::string_view part = c.Text.substr(0, end);
                ASSERT_EQ(c.Lexer->Scan(part, from), c.Lexer->Lex(part, from, runs)) << end;
            }
    }
}
