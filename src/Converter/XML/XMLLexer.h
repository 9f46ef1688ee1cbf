// UI-free XML and JSON lexers. They turn UTF-8 text into style runs that the preview pane (through a
// custom Scintilla lexer) and the HTML, RTF and DOCX writers share. Lexing restarts at any line from
// the state saved for it, so a view need only lex what it shows.
#pragma once
#include "Common/xColor.h"

#include <QString>
#include <cstdint>
#include <string_view>
#include <vector>

struct TLexStyle
{
    const char *Name;
    TColor Color;
    TColor Background; // clNone: the view's background
    bool Bold;
    bool Enabled; // a disabled style is drawn like the default one
};

struct TStyleRun
{
    qsizetype Start; // byte offset in the UTF-8 text
    qsizetype Length;
    int Style;
};

using TLexState = std::uint32_t; // 0 at the start of a document

class TSyntaxLexer
{
public:
    virtual ~TSyntaxLexer() = default;
    virtual const char *Name() const = 0;
    virtual int StyleCount() const = 0;
    virtual const TLexStyle &Style(int id) const = 0;
    // Lexes text that begins at a line start in `state`. Appends runs covering every byte (Start
    // counted from the text's start plus base; a run never crosses a line end), pushes into
    // lineStates the state at the start of every following line and answers the state at the end.
    // A line ends at LF, CR LF or a lone CR, as in the editor, so that its line states fit.
    virtual TLexState Lex(std::string_view text, TLexState state, std::vector<TStyleRun> &runs,
                          std::vector<TLexState> *lineStates = nullptr, qsizetype base = 0) const = 0;
    // The state Lex answers for the text, without collecting runs. The text may also end inside a
    // line: the answer is then the state where the rest of that line is lexed from.
    virtual TLexState Scan(std::string_view text, TLexState state) const = 0;
    // Nesting depth of elements (XML) or of objects and arrays (JSON) at a state, for folding.
    static int Depth(TLexState state) { return int(state >> 8); }
};

enum TXMLStyle {
    xsDefault,
    xsText,
    xsTagBound,
    xsComment,
    xsCDATA,
    xsTagKey,
    xsError,
    xsTagIdent,
    xsTagParam,
    xsTagProperties,
    xsMarkedBlock,
    xsCurrentTag,
    xsCurrentBlock,
    xsDTDElementType,
    xsDTDBound,
    xsTreeAttribute,
    xsTreeTag,
    xsCount
};

enum TJSONStyle {
    jsDefault,
    jsMarkedBlock,
    jsIdentifier,
    jsSymbol,
    jsNumber,
    jsString,
    jsReserved,
    jsComment,
    jsCount
};

class TXMLLexer : public TSyntaxLexer
{
public:
    const char *Name() const override { return "XML"; }
    int StyleCount() const override { return xsCount; }
    const TLexStyle &Style(int id) const override;
    TLexState Lex(std::string_view text, TLexState state, std::vector<TStyleRun> &runs,
                  std::vector<TLexState> *lineStates = nullptr, qsizetype base = 0) const override;
    TLexState Scan(std::string_view text, TLexState state) const override;
};

class TJSONLexer : public TSyntaxLexer
{
public:
    const char *Name() const override { return "Miscellaneous::JSON"; }
    int StyleCount() const override { return jsCount; }
    const TLexStyle &Style(int id) const override;
    TLexState Lex(std::string_view text, TLexState state, std::vector<TStyleRun> &runs,
                  std::vector<TLexState> *lineStates = nullptr, qsizetype base = 0) const override;
    TLexState Scan(std::string_view text, TLexState state) const override;
};

// The lexer for a file name by its extension ("src.json", "src.xml" ...); nullptr when none fits.
const TSyntaxLexer *LexerForFileName(const QString &fileName);
