// Lenient XML loading and the XML and JSON pretty-printers behind the preview pane and the
// highlight tasks. Everything here is UI-free and may run on a worker thread.
#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QIODevice;
namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

// Polled now and then by long operations; answering true abandons the work with EFormatCancelled
// (a device may then hold part of the output).
using TCancelCheck = std::function<bool()>;

class EFormatCancelled : public std::runtime_error
{
public:
    EFormatCancelled() : std::runtime_error("Cancelled") {}
};

// A cancel check polled once every so many steps of a long loop.
class TCancelPoll
{
public:
    explicit TCancelPoll(const TCancelCheck &cancel) : FCancel(cancel) {}
    // Counts a step; true when the check was polled on it and answered true.
    bool Cancelled() { return (++FSteps & 0xFFFF) == 0 && FCancel && FCancel(); }
    // Counts a step; raises EFormatCancelled when the check was polled on it and answered true.
    void Step()
    {
        if (Cancelled())
            throw EFormatCancelled();
    }

private:
    const TCancelCheck &FCancel;
    unsigned FSteps = 0;
};

class EJSONFormatError : public std::runtime_error
{
public:
    explicit EJSONFormatError(const std::string &msg = "Invalid JSON") : std::runtime_error(msg) {}
};

// A JSON syntax error. Line is 1-based; Column is one past the character at fault (the fault is the
// Column-1'th character of the line, counted in code points from 1), as the pane expects.
class EJSONParseError : public EJSONFormatError
{
public:
    EJSONParseError(const std::string &msg, int line, int column)
        : EJSONFormatError(msg), Line(line), Column(column)
    {
    }
    int Line;
    int Column;
};

// The XML could not be parsed; the message names the fault and its line and column.
class EXMLParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class EFileOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TXMLEncoding { None, Utf16LE };

// Files over this size are never parsed for display; only the first TooLargePrefix bytes are shown.
constexpr qint64 TooLargeFileSize = 104857600;
constexpr qint64 TooLargePrefix = 102400;

// --- Text decoding shared by the loaders ---

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(const char *data, qint64 size);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls of the same value.
QByteArray Windows1252ToUtf8(const char *data, qint64 size);
// Text of any encoding to UTF-8, without byte-order mark: a byte-order mark decides, then UTF-16
// without mark (a zero byte in the first pair), then the XML declaration's encoding when
// useDeclaration, then UTF-8 when valid, else Windows-1252. dropIncompleteTail drops a character cut
// at the end (for prefixes of files). Answers the input itself (shared) when it is already UTF-8.
QByteArray DecodeTextToUtf8(const QByteArray &bytes, bool useDeclaration, bool dropIncompleteTail = false);
// URL-query decoding of percent-encoded content: stops at '&', '+' is a space, "%hh" a byte.
QByteArray DecodePercentBytes(const char *data, qint64 size);

// --- Loading ---

// The whole file; raises EFileOpenError naming the file when it cannot be opened or read. The check
// is polled after every block read: cancelling raises EFormatCancelled.
QByteArray ReadFileBytes(const QString &fileName, const TCancelCheck &cancel = {});

// The text is made ready for the parser first: decoded to UTF-8 (see DecodeTextToUtf8), leading
// junk before the first '<' skipped, percent-encoded content (first markup character '%') decoded.

// Parses leniently (content after the document element is kept). keepEntities leaves entity and
// character references undecoded in text and attribute values, as the pretty-printer needs them.
// Raises EXMLParseError.
void LoadXMLDocumentBytes(QByteArray bytes, TXMLEncoding encoding, pugi::xml_document &document,
                          bool keepEntities = false);
// Raises EFileOpenError when the file cannot be read.
void LoadXMLDocumentFile(const QString &fileName, pugi::xml_document &document);

// What an in-place load keeps of the text, as a set of flags.
enum TXMLLoadFlag : unsigned {
    xlfRawValues = 1,          // references stay as written; attribute white space is not converted
    xlfRawReferences = 2,      // references stay as written (see DecodeReferences)
    xlfKeepWhitespace = 4,     // every white-space-only text node is kept
    xlfKeepSoleWhitespace = 8, // white-space-only text is kept where it is an element's only content
};
// pugixml's parse options for a set of TXMLLoadFlag.
unsigned XMLParseOptions(unsigned flags);
// Parses the text where it stands, without a copy: on return `text` holds the prepared text and
// the document's names and values point into it, so it must outlive the document unchanged. The
// caller should hold the only reference to the bytes (a shared buffer is copied first). On a parse
// failure `original` gives the unchanged bytes again, in which the error's position is counted.
// `parse`, when given, runs the parse itself, a call that cannot stop part-way (a caller runs it
// beside its polls).
void LoadXMLDocumentInPlace(QByteArray &text, pugi::xml_document &document, unsigned flags,
                            const std::function<QByteArray()> &original,
                            const std::function<void(const std::function<void()> &)> &parse = {});

// --- Writing ---

struct TXMLWriteOptions
{
    bool Indent = true; // two spaces per level, LF line ends; off writes everything on one line
    bool Comments = true;
    // Text and attribute values are written as they stand (documents loaded with keepEntities);
    // otherwise they are escaped.
    bool RawValues = false;
};
// Indentation stops growing below this level, in every writer: the indentation of a deep chain
// would otherwise grow with the square of its depth.
constexpr size_t MaxIndentLevel = 64;

// Takes the text written so far; the writer empties it afterwards.
using TTextSink = std::function<void(std::string &text)>;

// Writes the document as UTF-8 without byte-order mark; iterative, any depth.
void WriteXMLDocument(const pugi::xml_document &document, std::string &out,
                      const TXMLWriteOptions &options = {}, const TCancelCheck &cancel = {});
// The same, handed to `sink` in blocks of about 4 MiB as it is written.
void WriteXMLDocument(const pugi::xml_document &document, const TTextSink &sink,
                      const TXMLWriteOptions &options = {}, const TCancelCheck &cancel = {});

// --- Pretty-printers ---

// The XML pretty-printed as UTF-8 (with byte-order mark). On an open failure: byte-order mark,
// "Error opening XML!", CR LF, the message, CR LF. On a parse failure: "Error parsing XML!", CR LF,
// the parser's message, CR LF and the file's text, all UTF-8 without byte-order mark.
void FormatXMLBytes(const QByteArray &bytes, std::string &out, const TCancelCheck &cancel = {});
// With notice, the failure's text (its caption, LF, the message) goes there instead, and out gets
// the file's text alone (nothing when it cannot be opened), so that its lines stay the file's.
// The file is read twice, a block at a time, and out is handed the text as it is written: when the
// file changes between the two readings, EFileOpenError is raised and what out holds is to be
// dropped.
void FormatXMLFile(const QString &fileName, QIODevice &out, const TCancelCheck &cancel = {},
                   std::string *notice = nullptr);
// Runs between the two readings of a file (tests change the file there); empty, the default, runs
// nothing.
void SetBetweenPassesHook(std::function<void()> hook);

// The JSON pretty-printed as UTF-8 with byte-order mark: one member or element per line, TAB per
// level, LF line ends; numbers keep their text and duplicate keys stay. Raises EJSONParseError.
// With lines (JSON Lines), the values that follow one another are printed one after another.
void FormatJSONBytes(QByteArray bytes, std::string &out, const TCancelCheck &cancel = {}, bool lines = false);
// A JSON Lines file (IsJsonLinesFile) is read as the JSON reader reads it: value after value.
void FormatJSONFile(const QString &fileName, QIODevice &out, const TCancelCheck &cancel = {});

// Writes the notice "File too large. Only part is shown", CR LF, the file's first TooLargePrefix
// bytes as UTF-8 text and "...->" when the file is larger than TooLargeFileSize; answers whether it did.
// With notice, the notice goes there instead of before the text.
bool LoadTooLargeFile(const QString &fileName, QIODevice &out, std::string *notice = nullptr);

// What the preview shows, ready for a worker thread: the notice and start of a too large file, else
// the pretty-printed text. LoadJSONView raises what FormatJSONFile raises; LoadXMLView writes the
// file's text instead after a failure of the pretty-printer. Out gets one whole text: a file that
// changed while it was read is read once more and shown as it is then, with the notice "The file
// changed while it was read"; what out was handed before is taken back (a QBuffer or a file is
// handed the text as it is written, any other device only at the end). Cancelling raises
// EFormatCancelled. With notice, the notices and failure texts go there rather than into the text
// (see FormatXMLFile).
void LoadJSONView(const QString &fileName, QIODevice &out, const TCancelCheck &cancel = {},
                  std::string *notice = nullptr);
void LoadXMLView(const QString &fileName, QIODevice &out, const TCancelCheck &cancel = {},
                 std::string *notice = nullptr);

// --- Node predicates of the JSON task ---
// A text or CDATA node, or an element whose children are all text or CDATA nodes (at least one).
bool NodeHasTextContent(const pugi::xml_node &node);
bool NodeIsEmpty(const pugi::xml_node &node);
bool NodeIsTextOnly(const pugi::xml_node &node);
