/*
 * Splits XML and JSON text into styled runs for colouring, one line at a time, and packs all that
 * must survive a line break into one integer state. Lex and Scan both hand a text and a starting
 * state to lexLines, which cuts it into lines and feeds each to lexXMLLine or lexJSONLine, passing
 * the state of one line on to the next. The line lexers report ranges to a Put object: TEmitter
 * turns them into runs for Lex, TNoRuns drops them for Scan. Work can resume at a line start given
 * the state recorded there. LexerForFileName picks the lexer by file extension.
 */
#include "Converter/XML/XMLLexer.h"

#include <QColor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>

namespace {

// Style() indexes this table with the style ids the lexer emits, so the rows must stay in the
// order of the xs constants. Row 0 also serves ids out of range.
const TLexStyle XMLStyles[xsCount] = {
    {"Default", clWindowText, clNone, false, true},
    {"Text", clBlack, clNone, true, true},
    {"Tag bound", clBlue, clNone, false, true},
    {"Comment", clOlive, clNone, false, true},
    {"CDATA", clBlue, clNone, false, true},
    {"Tag Key", clMaroon, clNone, false, true},
    {"ERROR content", clRed, clNone, true, true},
    {"Tag ident", clGreen, clNone, false, true},
    {"Tag param", clNavy, clNone, false, true},
    {"Tag properties", clNavy, clNone, false, true},
    {"Marked block", clHighlightText, clHighlight, false, true},
    {"Current tag", clWindowText, 0xF3F3F3, false, true},
    {"Current Block", clWindowText, 0xEAFFDF, true, true},
    {"DTD element type", clGray, clNone, false, true},
    {"DTD bound", clPurple, clNone, true, true},
    {"Tree item (attribute)", clBlue, 0xD7FFFF, false, true},
    {"Tree item (tag)", clWindowText, clNone, true, true},
};

// Indexed by the js constants in the same way, so a new style needs its row at the matching place.
const TLexStyle JSONStyles[jsCount] = {
    {"Default", clWindowText, clNone, false, true},
    {"Marked block", clHighlightText, clHighlight, false, true},
    {"Identifier", clMaroon, clNone, false, true},
    {"Symbol", clBlue, clNone, true, true},
    {"Number", 16711808, clNone, true, true},
    {"String", clNavy, clNone, false, true},
    {"Reserved word", clBlack, clNone, false, true},
    {"Comment", clGray, clNone, true, false},
};

// Collects runs, merging neighbours of one style within a line.
class TEmitter
{
public:
    // FFirst remembers how many runs the caller already had, so that a run from an earlier call is
    // never lengthened. The base is added to each offset in the text to give the position stored
    // in a run.
    TEmitter(std::vector<TStyleRun> &runs, qsizetype base, const char *text)
        : FRuns(runs), FBase(base), FText(text), FFirst(runs.size())
    {
    }
    // Ranges must come in ascending order. With base 100, the JSON symbols "{[" at offsets 0 and 1
    // first give a run at 100 of length 1, which the second call lengthens to 2.
    void operator()(size_t start, size_t end, int style)
    {
        // Besides dropping empty ranges, this guarantees that atLineStart may read the byte at
        // start.
        if (end <= start)
            return;
        if (FRuns.size() > FFirst) {
            TStyleRun &last = FRuns.back();
            if (last.Style == style && last.Start + last.Length == FBase + qsizetype(start) &&
                !atLineStart(start)) {
                last.Length += qsizetype(end - start);
                return;
            }
        }
        FRuns.push_back({FBase + qsizetype(start), qsizetype(end - start), style});
    }

private:
    // Reads the byte before start, so start must not be 0. That holds because it is asked only
    // after this emitter has stored a run ending exactly at start. Between the CR and LF of one
    // pair it answers false, as the pair is a single break.
    bool atLineStart(size_t start) const
    {
        const char prev = FText[start - 1];
        return prev == '\n' || (prev == '\r' && FText[start] != '\n');
    }

    std::vector<TStyleRun> &FRuns;
    qsizetype FBase;
    const char *FText;
    size_t FFirst;
};

// Every byte from 0x80 up counts as a word byte, so a multi-byte UTF-8 character is never split
// and non-ASCII names stay whole.
inline bool isWord(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c >= 0x80;
}
inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Stands in for the emitter where only the states count.
struct TNoRuns
{
    void operator()(size_t, size_t, int) {}
};

// Runs a per-line lexer over whole lines and records the state at each line start.
template <typename Put, typename LineFn>
TLexState lexLines(std::string_view text, TLexState state, Put &put, std::vector<TLexState> *lineStates,
                   LineFn lexLine)
{
    size_t pos = 0;
    // Lines end as in the view: at LF, CR LF or a lone CR.
    while (pos < text.size()) {
        size_t eol = text.find_first_of("\r\n", pos);
        if (eol != std::string_view::npos && text[eol] == '\r' && eol + 1 < text.size() && text[eol + 1] == '\n')
            ++eol;
        const size_t end = eol == std::string_view::npos ? text.size() : eol + 1;
        state = lexLine(text.data(), pos, end, state, put);
        pos = end;
        // One entry per line break, holding the state for the line after it: "a\nb" adds one
        // entry, and the state after "b" is only returned. The state of the first line is not
        // recorded, since the caller passed it in. A text must not be cut between CR and LF, or
        // the pair counts as two breaks.
        if (eol != std::string_view::npos && lineStates)
            lineStates->push_back(state);
    }
    return state;
}

// XML state: mode in bits 0-3, flags in 4-6, element depth from bit 8.
enum { mText, mTag, mComment, mCData, mPI, mDq, mSq };
// fDoctype is set inside the DOCTYPE tag itself, fSubset between its square brackets, and fPending
// from the "<" of an opening tag until it is known whether the tag ends in ">" or "/>".
constexpr TLexState fSubset = 16, fDoctype = 32, fPending = 64;

// The answer is an offset from p, not from the start of the search.
size_t findIn(const char *p, size_t from, size_t end, std::string_view what)
{
    const std::string_view hay(p + from, end - from);
    const size_t k = hay.find(what);
    return k == std::string_view::npos ? std::string_view::npos : from + k;
}

// Needs i <= end, because the subtraction is unsigned.
bool startsWith(const char *p, size_t i, size_t end, std::string_view what)
{
    return end - i >= what.size() && std::string_view(p + i, what.size()) == what;
}

// Unpacks the state, runs a mode machine over the bytes from i to end, and packs the state again.
// Each pass either moves i forward or, at an unclosed tag, switches mode so that the next pass
// does. For "<a><b/></a>" the depth goes 1 after "<a>", stays 1 over "<b/>" and returns to 0 at
// "</a".
template <typename Put> TLexState lexXMLLine(const char *p, size_t i, size_t end, TLexState state, Put &put)
{
    unsigned mode = state & 15;
    TLexState flags = state & (fSubset | fDoctype | fPending);
    TLexState depth = state >> 8;
    // Colours up to and including the closing mark and returns to text, or colours the rest of the
    // line and leaves the mode for the next one. Searching a single line suffices because no
    // closing mark contains a line break.
    auto until = [&](std::string_view close, int style) {
        const size_t k = findIn(p, i, end, close);
        if (k == std::string_view::npos) {
            put(i, end, style);
            i = end;
        } else {
            put(i, k + close.size(), style);
            i = k + close.size();
            mode = mText;
        }
    };
    while (i < end) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        switch (mode) {
        case mComment:
            until("-->", xsComment);
            break;
        case mCData:
            until("]]>", xsCDATA);
            break;
        case mPI:
            until("?>", xsTagProperties);
            break;
        case mDq:
        case mSq: {
            const char q = mode == mDq ? '"' : '\'';
            size_t k = i;
            while (k < end && p[k] != q)
                ++k;
            if (k < end) {
                put(i, k + 1, xsTagParam);
                i = k + 1;
                mode = mTag;
            } else {
                put(i, end, xsTagParam);
                i = end;
            }
            break;
        }
        case mText:
            if (c == '<') {
                if (startsWith(p, i, end, "<!--")) {
                    put(i, i + 4, xsComment);
                    i += 4;
                    mode = mComment;
                } else if (startsWith(p, i, end, "<![CDATA[")) {
                    put(i, i + 9, xsCDATA);
                    i += 9;
                    mode = mCData;
                } else if (startsWith(p, i, end, "<?")) {
                    put(i, i + 2, xsTagProperties);
                    i += 2;
                    mode = mPI;
                } else if (i + 2 < end && p[i + 1] == '!' && isWord(static_cast<unsigned char>(p[i + 2]))) {
                    // Declarations such as "<!DOCTYPE" or "<!ELEMENT". They never set fPending, so
                    // their ">" does not deepen the element depth. fSubset is left alone, as
                    // declarations inside the brackets must not end the subset.
                    put(i, i + 2, xsTagBound);
                    size_t k = i + 2;
                    while (k < end && isWord(static_cast<unsigned char>(p[k])))
                        ++k;
                    put(i + 2, k, xsDTDElementType);
                    flags &= ~(fPending | fDoctype);
                    if (std::string_view(p + i + 2, k - i - 2) == "DOCTYPE")
                        flags |= fDoctype;
                    i = k;
                    mode = mTag;
                } else {
                    size_t k = i + 1;
                    // strchr also matches the terminating zero of its list, so the extra test of
                    // p[k] keeps a zero byte from being taken as punctuation.
                    while (k < end && std::strchr("/!-:?", p[k]) && p[k])
                        ++k;
                    put(i, k, xsTagBound);
                    flags &= ~(fPending | fDoctype);
                    if (i + 1 < end && p[i + 1] == '/') {
                        // A stray closing tag at depth 0 is ignored; the unsigned depth would
                        // otherwise wrap round to a huge value.
                        if (depth > 0)
                            --depth;
                    } else if (k == i + 1) {
                        // Nothing but "<" was taken, so this is an opening tag. The depth grows
                        // only at its ">", since "/>" would make it an element without content.
                        flags |= fPending;
                    }
                    i = k;
                    mode = mTag;
                }
            } else if (c == '&') {
                size_t k = i + 1;
                while (k < end && isWord(static_cast<unsigned char>(p[k])))
                    ++k;
                // Needs at least one word byte and a ";" on the same line, as in "&amp;".
                // Otherwise the "&" alone is coloured and lexing goes on right behind it.
                if (k > i + 1 && k < end && p[k] == ';') {
                    put(i, k + 1, xsTagKey);
                    i = k + 1;
                } else {
                    put(i, i + 1, xsDefault);
                    ++i;
                }
            } else if (c == ']' && (flags & fSubset)) {
                put(i, i + 1, xsDTDBound);
                ++i;
                // Swaps back to fDoctype, so that the rest of the DOCTYPE tag up to its ">" is
                // lexed as a tag again.
                flags = (flags & ~fSubset) | fDoctype;
                mode = mTag;
            } else {
                size_t k = i;
                while (k < end && p[k] != '<' && p[k] != '&' && !(p[k] == ']' && (flags & fSubset)))
                    ++k;
                put(i, k, xsText);
                i = k;
            }
            break;
        case mTag:
            if (isSpace(char(c))) {
                size_t k = i;
                while (k < end && isSpace(p[k]))
                    ++k;
                put(i, k, xsDefault);
                i = k;
            } else if (c == '<') {
                // i stays where it is, so the next pass reads the same "<" as text mode does, and
                // that branch always moves on.
                mode = mText; // an unclosed tag: the next one starts here
            } else if (c == '"' || c == '\'') {
                // The quote is emitted apart from the value, and TEmitter joins the two when they
                // share a line. The mode remembers which quote opened, so "it's" in double quotes
                // is not ended by the apostrophe, and a value may run over several lines.
                put(i, i + 1, xsTagParam);
                ++i;
                mode = c == '"' ? mDq : mSq;
            } else if (c == '=') {
                put(i, i + 1, xsTagBound);
                ++i;
            } else if (c == '>' || ((c == '/' || c == '?') && i + 1 < end && p[i + 1] == '>')) {
                const size_t k = c == '>' ? i + 1 : i + 2;
                put(i, k, xsTagBound);
                if (c == '>' && (flags & fPending))
                    ++depth;
                flags &= ~(fPending | fDoctype);
                i = k;
                mode = mText;
            } else if ((c == '[' || c == ']') && (flags & fDoctype)) {
                put(i, i + 1, xsDTDBound);
                ++i;
                if (c == '[') {
                    // In "<!DOCTYPE r [ ... ]>" the "[" trades fDoctype for fSubset and returns to
                    // text mode, where the declarations are lexed like other markup until the "]".
                    flags = (flags & ~fDoctype) | fSubset;
                    mode = mText;
                }
            } else if (c == '/' || c == '?') {
                // A slash or question mark that does not end the tag: in "<a /b>" the "/b" is
                // coloured as an error, and the ">" still closes the tag.
                size_t k = i;
                while (k < end && p[k] != '>' && !isSpace(p[k]))
                    ++k;
                put(i, k, xsError);
                i = k;
            } else {
                size_t k = i;
                while (k < end && !std::strchr(">=?/<", p[k]) && !isSpace(p[k]) &&
                       !((flags & fDoctype) && (p[k] == '[' || p[k] == ']')))
                    ++k;
                // Happens for a zero byte, which strchr finds in every list. Without the step i
                // would never advance and the loop would not end.
                if (k == i)
                    ++k;
                put(i, k, xsTagIdent);
                i = k;
            }
            break;
        }
    }
    // The cap keeps the depth within 24 bits above the mode and flags. Mode mTag with fPending at
    // depth 2 packs to 1 + 64 + 512 = 577.
    return mode | flags | (std::min<TLexState>(depth, 0xFFFFFF) << 8);
}

bool isSymbol(char c)
{
    return c && std::strchr("/+-*:=<>&|^.,;!%~?{}[]()", c);
}

// Bit 0 of the state says that a block comment is open, and the depth of braces and brackets
// starts at bit 8. Strings are not part of the state: an unclosed one ends with its line.
template <typename Put> TLexState lexJSONLine(const char *p, size_t i, size_t end, TLexState state, Put &put)
{
    bool comment = state & 1;
    TLexState depth = state >> 8;
    size_t lineEnd = end; // before the line break
    while (lineEnd > i && (p[lineEnd - 1] == '\n' || p[lineEnd - 1] == '\r'))
        --lineEnd;
    while (i < end) {
        if (comment) {
            const size_t k = findIn(p, i, end, "*/");
            if (k == std::string_view::npos) {
                put(i, end, jsComment);
                i = end;
            } else {
                put(i, k + 2, jsComment);
                i = k + 2;
                comment = false;
            }
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (isSpace(char(c))) {
            size_t k = i;
            while (k < end && isSpace(p[k]))
                ++k;
            put(i, k, jsDefault);
            i = k;
        } else if (c == '/' && i + 1 < end && p[i + 1] == '*') {
            put(i, i + 2, jsComment);
            i += 2;
            comment = true;
        } else if (c == '/' && i + 1 < end && p[i + 1] == '/') {
            put(i, lineEnd, jsComment);
            i = lineEnd;
        } else if (c == '"') {
            size_t k = i + 1;
            bool closed = false;
            while (k < lineEnd) {
                // Skips the escaped character, so that \" does not close the string. The bound
                // keeps k from passing lineEnd when a backslash is the line's last character.
                if (p[k] == '\\' && k + 1 < lineEnd) {
                    k += 2;
                } else if (p[k] == '"') {
                    closed = true;
                    ++k;
                    break;
                } else {
                    ++k;
                }
            }
            int style = jsString;
            // A string is coloured as an identifier when it is closed, not empty, made of word
            // bytes, does not start with a digit and has a ":" after it on the same line. So "id"
            // : 1 gives an identifier, while "1a": 1 and "my-key": 1 stay strings.
            if (closed && k - i > 2) {
                const unsigned char first = static_cast<unsigned char>(p[i + 1]);
                bool name = !(first >= '0' && first <= '9');
                for (size_t j = i + 1; name && j + 1 < k; ++j)
                    name = isWord(static_cast<unsigned char>(p[j]));
                size_t j = k;
                while (j < lineEnd && (p[j] == ' ' || p[j] == '\t'))
                    ++j;
                if (name && j < lineEnd && p[j] == ':')
                    style = jsIdentifier;
            }
            put(i, k, style);
            i = k;
        } else if (c >= '0' && c <= '9') {
            size_t k = i;
            while (k < lineEnd && p[k] >= '0' && p[k] <= '9')
                ++k;
            if (k < lineEnd && p[k] == '.') {
                ++k;
                while (k < lineEnd && p[k] >= '0' && p[k] <= '9')
                    ++k;
            }
            if (k < lineEnd && (p[k] == 'e' || p[k] == 'E')) {
                // The exponent is taken only when a digit follows: "1.5e+3" is one number, but
                // "2ex" gives the number "2" and then the word "ex". A leading minus is emitted as
                // a symbol of its own.
                size_t e = k + 1;
                if (e < lineEnd && (p[e] == '+' || p[e] == '-'))
                    ++e;
                if (e < lineEnd && p[e] >= '0' && p[e] <= '9') {
                    while (e < lineEnd && p[e] >= '0' && p[e] <= '9')
                        ++e;
                    k = e;
                }
            }
            put(i, k, jsNumber);
            i = k;
        } else if (isWord(c)) {
            size_t k = i;
            while (k < lineEnd && isWord(static_cast<unsigned char>(p[k])))
                ++k;
            const std::string_view w(p + i, k - i);
            put(i, k, w == "true" || w == "false" || w == "null" ? jsReserved : jsDefault);
            i = k;
        } else if (isSymbol(char(c))) {
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && depth > 0)
                --depth;
            put(i, i + 1, jsSymbol);
            ++i;
        } else {
            put(i, i + 1, jsDefault);
            ++i;
        }
    }
    return (comment ? 1 : 0) | (std::min<TLexState>(depth, 0xFFFFFF) << 8);
}

} // namespace

const TLexStyle &TXMLLexer::Style(int id) const
{
    return XMLStyles[id >= 0 && id < xsCount ? id : 0];
}

// The text should begin at a line start, with the state returned or recorded for that point, or 0
// for a fresh document. New runs are appended to those already in the vector.
TLexState TXMLLexer::Lex(std::string_view text, TLexState state, std::vector<TStyleRun> &runs,
                         std::vector<TLexState> *lineStates, qsizetype base) const
{
    TEmitter put(runs, base, text.data());
    return lexLines(text, state, put, lineStates, lexXMLLine<TEmitter>);
}

// Goes through the same line lexer as Lex, so both reach the same state for the same text; no runs
// are built.
TLexState TXMLLexer::Scan(std::string_view text, TLexState state) const
{
    TNoRuns put;
    return lexLines(text, state, put, nullptr, lexXMLLine<TNoRuns>);
}

const TLexStyle &TJSONLexer::Style(int id) const
{
    return JSONStyles[id >= 0 && id < jsCount ? id : 0];
}

TLexState TJSONLexer::Lex(std::string_view text, TLexState state, std::vector<TStyleRun> &runs,
                          std::vector<TLexState> *lineStates, qsizetype base) const
{
    TEmitter put(runs, base, text.data());
    return lexLines(text, state, put, lineStates, lexJSONLine<TEmitter>);
}

TLexState TJSONLexer::Scan(std::string_view text, TLexState state) const
{
    TNoRuns put;
    return lexLines(text, state, put, nullptr, lexJSONLine<TNoRuns>);
}

// The result is a shared static object that the caller must not delete, or null when the extension
// has no lexer. Only the part after the last dot counts, in any case: "a.b.XML" gets the XML
// lexer.
const TSyntaxLexer *LexerForFileName(const QString &fileName)
{
    static const TXMLLexer xml;
    static const TJSONLexer json;
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("json"))
        return &json;
    static const QStringList xmlExts = {"xml",     "xsl", "xslt",      "mmpa",  "mmpr",  "sti",
                                        "bdsproj", "xsd", "groupproj", "dproj", "csproj"};
    return xmlExts.contains(ext) ? &xml : nullptr;
}
