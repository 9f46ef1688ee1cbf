// The writers of highlighted text: HTML and RTF documents made line by line from the lexers'
// style runs, and the DOCX writer that the rich-text reader feeds. Each writes as it goes, so a
// document never has to be held whole.
#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class TSyntaxLexer;
struct TLexStyle;
struct TStyleRun;
struct archive;

// The output device refused bytes.
class ESyntExportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The colour a style prints in, as 0xRRGGBB: system colours as on a light page (window text
// black, window white), so that a document reads the same whatever the desktop's theme.
// Color is a TColor (blue-green-red, system colours with the high byte 0xFF).
std::uint32_t DocumentColor(std::int32_t Color);

// Appends Text to Out as UTF-8, dropping what XML 1.0 forbids (controls other than TAB, LF and
// CR, U+FFFE, U+FFFF) and escaping "&", "<" and ">".
void AppendXMLText(std::string &Out, std::string_view Text);

// Base of the HTML and RTF writers. A document is StartExport, one AddLine per line of text, then
// FinishExport; output goes to the device in blocks.
class TSyntExport
{
public:
    virtual ~TSyntExport();

    void StartExport(QIODevice &Out, const TSyntaxLexer &Lexer, const QString &Title);
    // One line without its line end, UTF-8; Runs cover its bytes, offsets counted from the line's
    // start (bytes past the line are ignored).
    void AddLine(std::string_view Line, const std::vector<TStyleRun> &Runs);
    void FinishExport();

protected:
    virtual void WriteHeader() = 0;
    // A piece of one line in one style (already the effective style: a disabled one is default).
    virtual void AddText(int Style, std::string_view Text) = 0;
    virtual void EndLine() = 0;
    virtual void WriteFooter() = 0;

    // The style a run is drawn in: a disabled style is drawn like the default one.
    int EffectiveStyle(int Style) const;
    void Put(std::string_view Text) { FBuf.append(Text); }
    void FlushIfFull();
    void Flush();

    const TSyntaxLexer *FLexer = nullptr;
    QString FTitle;
    std::string FBuf;
    qint64 FLines = 0;

private:
    QIODevice *FOut = nullptr;
};

// HTML: UTF-8 with a meta charset, one CSS class per style, the text in one <pre>.
class THTMLSyntExport : public TSyntExport
{
public:
    // The CSS class of a style: its name in lower case, words joined by "-".
    static std::string ClassName(const TLexStyle &Style);

protected:
    void WriteHeader() override;
    void AddText(int Style, std::string_view Text) override;
    void EndLine() override;
    void WriteFooter() override;

    // What a TAB character becomes.
    std::string FTabText = "\t";

private:
    std::vector<std::string> FClasses;
    bool FAtPreStart = false;
};

// RTF: ASCII only; Consolas as the modern font, 10 pt; a colour table and a character style per
// lexer style; non-ASCII characters as \uN? (a surrogate pair as two).
class TRTFSyntExport : public TSyntExport
{
protected:
    void WriteHeader() override;
    void AddText(int Style, std::string_view Text) override;
    void EndLine() override;
    void WriteFooter() override;

private:
    int FCurrent = -1;
};

// Appends UTF-8 text as RTF: "\", "{" and "}" escaped, TAB as \tab, other controls as \'hh,
// non-ASCII as \uN? with N a signed 16-bit number (characters beyond the BMP as two), the spaces
// of a run of spaces kept apart by empty groups.
void AppendRTFText(std::string &Out, std::string_view Text);

// A DOCX document (a zip written with libarchive): one paragraph per line in Consolas 10 pt, one
// character style per style added. Written to the device as it goes; Finish adds the style part
// and ends the archive. Raises ESyntExportError when the device fails.
class TDocxWriter
{
public:
    explicit TDocxWriter(QIODevice &Out);
    ~TDocxWriter();
    TDocxWriter(const TDocxWriter &) = delete;
    TDocxWriter &operator=(const TDocxWriter &) = delete;

    // A character style; answers its index for Text and Tab.
    int AddStyle(const QString &Name, std::uint32_t Rgb, bool Bold);
    // UTF-8 text in a style (-1: none); characters XML forbids are dropped.
    void Text(int Style, std::string_view Utf8);
    void Tab(int Style);
    void EndParagraph();
    void Finish();
    // Paragraphs ended so far.
    qint64 Paragraphs() const { return FParagraphs; }

private:
    struct TStyle
    {
        QString Name;
        std::string Id;
        std::uint32_t Rgb;
        bool Bold;
    };
    void openRun(int Style);
    void closeText();
    void closeRun();
    void beginEntry(const char *Name);
    void writeEntry(const char *Name, const std::string &Data);
    void writeData(const std::string &Data);
    void flushBody(bool Force);
    void check(int Result);

    QIODevice &FOut;
    archive *FArchive = nullptr;
    std::vector<TStyle> FStyles;
    std::string FBody;
    int FRunStyle = -2; // -2: no run open
    bool FTextOpen = false;
    bool FParagraphOpen = false;
    bool FFinished = false;
    qint64 FParagraphs = 0;
};
