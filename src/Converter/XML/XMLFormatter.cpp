#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/JSONWriter.h"
#include "Converter/XML/JsonXML.h"
#include "Platform/Cp1252.h"
#include "Platform/GetText.h"
#include "Platform/SourceFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QStringDecoder>
#include <pugixml.hpp>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace {

const char Utf8Bom[] = "\xEF\xBB\xBF";

inline unsigned char at(const char *p, qint64 i)
{
    return static_cast<unsigned char>(p[i]);
}

// Length of a well-formed UTF-8 sequence starting at p[i], 0 when malformed or cut.
int utf8SequenceLength(const char *p, qint64 i, qint64 size)
{
    const unsigned char c = at(p, i);
    if (c < 0x80)
        return 1;
    int len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (i + len > size)
        return 0;
    const unsigned char c1 = at(p, i + 1);
    if (c1 < lo || c1 > hi)
        return 0;
    for (int k = 2; k < len; ++k)
        if ((at(p, i + k) & 0xC0) != 0x80)
            return 0;
    return len;
}

void appendUtf8(QByteArray &out, char32_t cp)
{
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

QByteArray utf16ToUtf8(const char *data, qint64 size, bool bigEndian, bool dropIncompleteTail)
{
    qint64 n = size & ~qint64(1);
    if (dropIncompleteTail && n >= 2) {
        const unsigned hi = bigEndian ? at(data, n - 2) : at(data, n - 1);
        if (hi >= 0xD8 && hi <= 0xDB)
            n -= 2;
    }
    QStringDecoder decoder(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
    const QString text = decoder.decode(QByteArrayView(data, n));
    return text.toUtf8();
}

// Encoding named by an XML declaration at the start of UTF-8-compatible text, lower-cased.
QByteArray declaredEncoding(const QByteArray &text)
{
    const QByteArray bytes = text.left(2048);
    const qsizetype start = bytes.indexOf("<?xml");
    if (start < 0 || start > 1024)
        return {};
    const qsizetype end = bytes.indexOf("?>", start);
    if (end < 0 || end - start > 1024)
        return {};
    const QByteArray decl = bytes.mid(start, end - start);
    qsizetype k = decl.indexOf("encoding");
    if (k < 0)
        return {};
    k += 8;
    while (k < decl.size() &&
           (decl[k] == ' ' || decl[k] == '=' || decl[k] == '\t' || decl[k] == '\r' || decl[k] == '\n'))
        ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\''))
        return {};
    const char quote = decl[k];
    const qsizetype close = decl.indexOf(quote, k + 1);
    if (close < 0)
        return {};
    return decl.mid(k + 1, close - k - 1).trimmed().toLower();
}

// Drops a UTF-8 sequence cut at the end.
qint64 utf8CompleteLength(const char *p, qint64 size)
{
    for (qint64 back = 1; back <= 3 && back <= size; ++back) {
        const unsigned char c = at(p, size - back);
        if ((c & 0xC0) == 0x80)
            continue;
        if (c >= 0xC0) {
            const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            if (need > back)
                return size - back;
        }
        break;
    }
    return size;
}

QByteArray utf8OrWindows1252(QByteArray bytes, qint64 offset, bool dropIncompleteTail)
{
    qint64 size = bytes.size();
    if (dropIncompleteTail)
        size = offset + utf8CompleteLength(bytes.constData() + offset, size - offset);
    if (IsValidUtf8(bytes.constData() + offset, size - offset)) {
        if (offset == 0 && size == bytes.size())
            return bytes;
        return bytes.mid(offset, size - offset);
    }
    return Windows1252ToUtf8(bytes.constData() + offset, bytes.size() - offset);
}

// How text of any encoding becomes UTF-8, as its start decides (see DecodeTextToUtf8).
struct TTextCoding
{
    enum TKind {
        Utf8,        // Windows-1252 when it is not all UTF-8
        Windows1252, // declared so
        Utf16LE,
        Utf16BE,
        Declared, // another encoding the declaration names, when it decodes without error
    };
    TKind Kind = Utf8;
    qint64 Skip = 0; // the byte-order mark
    QByteArray Name; // of a Declared encoding
};

TTextCoding textCoding(const QByteArray &head, bool useDeclaration)
{
    const char *p = head.constData();
    const qint64 n = head.size();
    if (n >= 3 && head.startsWith(Utf8Bom))
        return {TTextCoding::Utf8, 3, {}};
    if (n >= 2 && at(p, 0) == 0xFF && at(p, 1) == 0xFE)
        return {TTextCoding::Utf16LE, 2, {}};
    if (n >= 2 && at(p, 0) == 0xFE && at(p, 1) == 0xFF)
        return {TTextCoding::Utf16BE, 2, {}};
    if (n >= 2 && at(p, 0) != 0 && at(p, 1) == 0)
        return {TTextCoding::Utf16LE, 0, {}};
    if (n >= 2 && at(p, 0) == 0 && at(p, 1) != 0)
        return {TTextCoding::Utf16BE, 0, {}};
    if (useDeclaration) {
        QByteArray enc = declaredEncoding(head);
        if (enc == "windows-1252" || enc == "cp1252" || enc == "iso-8859-1" || enc == "latin1" ||
            enc == "iso_8859-1" || enc == "latin-1")
            return {TTextCoding::Windows1252, 0, {}};
        if (!enc.isEmpty() && enc != "utf-8" && enc != "utf8" && enc != "us-ascii" && enc != "ascii" &&
            !enc.startsWith("utf-16") && !enc.startsWith("ucs-2") &&
            QStringDecoder(enc.constData()).isValid())
            return {TTextCoding::Declared, 0, std::move(enc)};
    }
    return {};
}

struct TPrepared
{
    QByteArray Text;      // UTF-8
    qsizetype Markup = 0; // first '<' in Text
};

TPrepared prepareXML(QByteArray bytes, TXMLEncoding encoding)
{
    TPrepared r;
    if (encoding == TXMLEncoding::Utf16LE) {
        const qint64 skip = bytes.startsWith("\xFF\xFE") ? 2 : 0;
        r.Text = utf16ToUtf8(bytes.constData() + skip, bytes.size() - skip, false, false);
    } else {
        r.Text = DecodeTextToUtf8(bytes, true);
    }
    bytes = QByteArray();
    const char *p = r.Text.constData();
    const qsizetype n = r.Text.size();
    qsizetype i = 0;
    while (i < n && p[i] != '<' && p[i] != '%')
        ++i;
    if (i < n && p[i] == '%') {
        const QByteArray decoded = DecodePercentBytes(p + i, n - i);
        r.Text = IsValidUtf8(decoded.constData(), decoded.size())
                     ? decoded
                     : Windows1252ToUtf8(decoded.constData(), decoded.size());
        i = r.Text.indexOf('<');
        if (i < 0)
            i = r.Text.size();
    }
    r.Markup = i;
    return r;
}

std::string positionText(const QByteArray &text, qsizetype offset, int *lineOut = nullptr,
                         int *colOut = nullptr)
{
    int line = 1;
    int col = 1;
    const char *p = text.constData();
    offset = std::min(offset, text.size());
    for (qsizetype i = 0; i < offset; ++i) {
        const char c = p[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || p[i + 1] != '\n'))) {
            ++line;
            col = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++col;
        }
    }
    if (lineOut)
        *lineOut = line;
    if (colOut)
        *colOut = col;
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

} // namespace

unsigned XMLParseOptions(unsigned flags)
{
    unsigned options = pugi::parse_full;
    if (flags & xlfRawValues)
        options &= ~(pugi::parse_escapes | pugi::parse_wconv_attribute);
    if (flags & xlfRawReferences)
        options &= ~pugi::parse_escapes;
    if (flags & xlfKeepWhitespace)
        options |= pugi::parse_ws_pcdata;
    if (flags & xlfKeepSoleWhitespace)
        options |= pugi::parse_ws_pcdata_single;
    return options;
}

namespace {

unsigned xmlParseOptions(bool keepEntities)
{
    return XMLParseOptions(keepEntities ? xlfRawValues | xlfKeepWhitespace : 0);
}

std::string parseErrorMessage(const pugi::xml_parse_result &result, const QByteArray &text, qsizetype base)
{
    return std::string(result.description()) + " (" + positionText(text, base + result.offset) + ")";
}

// --- XML writer ---

// Full output chunks are handed on (to a device) so the whole text need not be held in memory.
constexpr size_t FlushSize = 1 << 22;

class TXMLWriter
{
public:
    TXMLWriter(std::string &out, const TXMLWriteOptions &options, const TCancelCheck &cancel,
               const TTextSink *flush = nullptr)
        : FOut(out), FOpt(options), FCancel(cancel), FFlush(flush)
    {
    }
    void Write(const pugi::xml_document &document);

private:
    struct TFrame
    {
        pugi::xml_node Node;
        bool Inline; // content written without line breaks
        bool Block;  // children written on their own lines
    };
    void indent(size_t depth)
    {
        if (FOpt.Indent)
            FOut.append(std::min(depth, MaxIndentLevel) * 2, ' ');
    }
    void newline()
    {
        if (FOpt.Indent)
            FOut += '\n';
    }
    void text(const char *s, bool attribute, char quote);
    void attributes(const pugi::xml_node &node);
    bool skippable(const pugi::xml_node &node, bool inlineMode) const;
    static bool isBlank(const char *s);

    std::string &FOut;
    const TXMLWriteOptions &FOpt;
    const TCancelCheck &FCancel;
    const TTextSink *FFlush;
};

bool TXMLWriter::isBlank(const char *s)
{
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r')
            return false;
    return true;
}

void TXMLWriter::text(const char *s, bool attribute, char quote)
{
    if (FOpt.RawValues) {
        FOut += s;
        return;
    }
    const char *run = s;
    for (; *s; ++s) {
        const char *rep = nullptr;
        switch (*s) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = attribute ? nullptr : "&gt;";
            break;
        case '"':
            rep = attribute && quote == '"' ? "&quot;" : nullptr;
            break;
        case '\t':
            rep = attribute ? "&#9;" : nullptr;
            break;
        case '\n':
            rep = attribute ? "&#10;" : nullptr;
            break;
        case '\r':
            rep = "&#13;";
            break;
        default:
            break;
        }
        if (rep) {
            FOut.append(run, s - run);
            FOut += rep;
            run = s + 1;
        }
    }
    FOut.append(run, s - run);
}

void TXMLWriter::attributes(const pugi::xml_node &node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        FOut += ' ';
        FOut += a.name();
        const char *v = a.value();
        // Raw values were quoted with ' when they hold a double quote.
        const char quote = FOpt.RawValues && std::strchr(v, '"') ? '\'' : '"';
        FOut += '=';
        FOut += quote;
        text(v, true, quote);
        FOut += quote;
    }
}

bool TXMLWriter::skippable(const pugi::xml_node &node, bool inlineMode) const
{
    switch (node.type()) {
    case pugi::node_pcdata:
        return !inlineMode && isBlank(node.value());
    case pugi::node_comment:
        return !FOpt.Comments;
    default:
        return false;
    }
}

void TXMLWriter::Write(const pugi::xml_document &document)
{
    std::vector<TFrame> stack;
    TCancelPoll poll(FCancel);
    pugi::xml_node cur = document.first_child();
    for (;;) {
        // Checked before closing tags too: a deep chain closes many in a row.
        if (FFlush && FOut.size() >= FlushSize) {
            (*FFlush)(FOut);
            FOut.clear();
        }
        if (!cur) {
            if (stack.empty())
                break;
            const TFrame f = stack.back();
            stack.pop_back();
            const bool parentInline = !stack.empty() && stack.back().Inline;
            if (f.Block)
                indent(stack.size());
            FOut += "</";
            FOut += f.Node.name();
            FOut += '>';
            if (!parentInline)
                newline();
            cur = f.Node.next_sibling();
            continue;
        }
        poll.Step();
        const bool inlineMode = !stack.empty() && stack.back().Inline;
        const size_t depth = stack.size();
        if (skippable(cur, inlineMode) ||
            (stack.empty() && cur.type() == pugi::node_pcdata && isBlank(cur.value()))) {
            cur = cur.next_sibling();
            continue;
        }
        if (!inlineMode)
            indent(depth);
        switch (cur.type()) {
        case pugi::node_element: {
            FOut += '<';
            FOut += cur.name();
            attributes(cur);
            bool hasText = false, hasOther = false, meaningful = false, mixed = false;
            for (pugi::xml_node c = cur.first_child(); c; c = c.next_sibling()) {
                const auto t = c.type();
                if (t == pugi::node_pcdata) {
                    hasText = true;
                    if (!isBlank(c.value()))
                        mixed = true;
                } else if (t == pugi::node_cdata) {
                    mixed = true;
                } else {
                    hasOther = true;
                }
                if (!skippable(c, true))
                    meaningful = true;
            }
            const bool childInline = inlineMode || mixed || (hasText && !hasOther);
            if (!meaningful) {
                FOut += "/>";
                if (!inlineMode)
                    newline();
                cur = cur.next_sibling();
                continue;
            }
            FOut += '>';
            if (!childInline)
                newline();
            stack.push_back({cur, childInline, !childInline});
            cur = cur.first_child();
            continue;
        }
        case pugi::node_pcdata:
            text(cur.value(), false, 0);
            break;
        case pugi::node_cdata:
            FOut += "<![CDATA[";
            FOut += cur.value();
            FOut += "]]>";
            break;
        case pugi::node_comment:
            FOut += "<!--";
            FOut += cur.value();
            FOut += "-->";
            break;
        case pugi::node_pi:
            FOut += "<?";
            FOut += cur.name();
            if (*cur.value()) {
                FOut += ' ';
                FOut += cur.value();
            }
            FOut += "?>";
            break;
        case pugi::node_declaration:
            FOut += "<?";
            FOut += cur.name();
            attributes(cur);
            FOut += "?>";
            break;
        case pugi::node_doctype:
            FOut += "<!DOCTYPE ";
            FOut += cur.value();
            FOut += '>';
            break;
        default:
            break;
        }
        if (!inlineMode)
            newline();
        cur = cur.next_sibling();
    }
}

// --- Streaming XML pretty-printer ---
//
// Writes what TXMLWriter writes of a document loaded with raw values and every white-space text,
// without building the document: the node tree of a large file takes several times the file's
// size. A first pass checks the text and notes for each element what kind of content it holds
// (which decides between one line and a block); the second pass writes. Anything beyond the forms
// below (markup the parser would refuse, a declaration that is not the text's start, text outside
// the elements ...) is left to the tree-based writer, whose answer, error text included, then
// stands.

// Files are read a block at a time, up to what they hold: a small file sets aside no more than its
// size.
constexpr qint64 MinReadBlock = 1 << 12;
qint64 readBlockSize(QIODevice &in)
{
    return std::clamp<qint64>(in.bytesAvailable(), MinReadBlock, 1 << 20);
}

// The blocks a first pass read from a file, so that the second pass can check that it reads the
// same: the length and a digest of each.
class TReadLog
{
public:
    // From now on each block read is checked against the one noted at its place.
    void Check()
    {
        FChecking = true;
        FNext = 0;
    }
    // How much to read next: `wanted` while noting; while checking, what the first pass read at this
    // place, and at least a byte, so that a file that grew since is seen.
    size_t Size(size_t wanted) const
    {
        if (!FChecking)
            return wanted;
        return FNext < FBlocks.size() && FBlocks[FNext].Size > 0 ? FBlocks[FNext].Size : 1;
    }
    // Notes a block read, or checks it: false when it is not the block the first pass read there.
    bool Note(const char *data, size_t size)
    {
        const TBlock block{size, std::hash<std::string_view>{}(std::string_view(data, size))};
        if (!FChecking) {
            FBlocks.push_back(block);
            return true;
        }
        return FNext < FBlocks.size() && FBlocks[FNext++] == block;
    }

private:
    struct TBlock
    {
        size_t Size;
        size_t Digest;
        bool operator==(const TBlock &) const = default;
    };
    std::vector<TBlock> FBlocks;
    size_t FNext = 0;
    bool FChecking = false;
};

// The text the scanner reads: given whole, or read from a file a block at a time. Read, it holds
// the block and the token being read, moved to the front when the next block comes, so that a
// file of any size costs its longest token; its bytes are decoded to UTF-8 as they come, and text
// with NUL bytes is refused.
class TXMLWindow
{
public:
    explicit TXMLWindow(std::string_view text)
        : FBegin(text.data()), FEnd(text.data() + text.size()), FAtEnd(true),
          FRefused(std::memchr(FBegin, '\0', text.size()))
    {
    }
    // From In's position on, decoded as Coding says; Log notes or checks every block read. The text
    // before its first '<' is passed over, and refused when it holds a '%' (percent-encoded text is
    // decoded as a whole).
    TXMLWindow(QIODevice &in, const TTextCoding &coding, TReadLog &log)
        : FIn(&in), FLog(&log), FKind(coding.Kind)
    {
        if (FKind == TTextCoding::Utf16LE || FKind == TTextCoding::Utf16BE)
            FDecoder.emplace(FKind == TTextCoding::Utf16BE ? QStringConverter::Utf16BE
                                                           : QStringConverter::Utf16LE);
        else if (FKind == TTextCoding::Declared)
            FDecoder.emplace(coding.Name.constData());
        const char *p = FBegin;
        for (;;) {
            if (!More(p))
                return;
            const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(FEnd - p)));
            const char *stop = lt ? lt : FEnd;
            if (std::memchr(p, '%', size_t(stop - p))) {
                FRefused = true;
                return;
            }
            p = stop;
            if (lt)
                break;
        }
        FBegin = p;
    }

    const char *Begin() const { return FBegin; }
    const char *End() const { return FEnd; }
    // Nothing more to read: the window holds the rest of the text.
    bool AtEnd() const { return FAtEnd; }
    bool Refused() const { return FRefused; }
    // A block read was not the one the log noted at its place.
    bool Changed() const { return FChanged; }
    // Read as UTF-8, some of the bytes were not: as a whole, the text is Windows-1252.
    bool NotUtf8() const { return FNotUtf8; }

    // Keeps the text from p on and reads a block more behind it; p and End() move with it.
    // False when nothing more comes: the end of the text, or text refused.
    bool More(const char *&p)
    {
        if (FAtEnd || FRefused)
            return false;
        const size_t from = size_t(p - FBuf.data()), keep = size_t(FEnd - p);
        FBuf.erase(0, from);
        FChecked = FChecked > from ? FChecked - from : 0;
        const qint64 n = readBlock();
        // A read error is the tree-based writer's to report, as it reads the file again.
        FRefused = n < 0;
        FAtEnd = n <= 0;
        if (std::memchr(FBuf.data() + keep, '\0', FBuf.size() - keep))
            FRefused = true;
        if (FKind == TTextCoding::Utf8 && !FNotUtf8)
            checkUtf8();
        p = FBegin = FBuf.data();
        FEnd = p + FBuf.size();
        return !FRefused && n > 0;
    }

private:
    // Reads the next block and appends its text to FBuf: the bytes read, 0 at the end of the
    // file, -1 when it cannot be read, the block is not the one the log noted, or the text does
    // not decode.
    qint64 readBlock()
    {
        const size_t size = FLog->Size(size_t(readBlockSize(*FIn)));
        const bool direct = FKind == TTextCoding::Utf8;
        std::string &to = direct ? FBuf : FRaw;
        const size_t at = direct ? to.size() : 0;
        to.resize(at + size);
        const qint64 n = FIn->read(to.data() + at, qint64(size));
        to.resize(at + size_t(std::max<qint64>(n, 0)));
        if (n < 0)
            return -1;
        if (!FLog->Note(to.data() + at, size_t(n))) {
            FChanged = true;
            return -1;
        }
        if (FKind == TTextCoding::Windows1252) {
            const QByteArray text = Windows1252ToUtf8(FRaw.data(), n);
            FBuf.append(text.constData(), size_t(text.size()));
        } else if (FDecoder) {
            const QString decoded = FDecoder->decode(QByteArrayView(FRaw.data(), n));
            const QByteArray text = decoded.toUtf8();
            // A declared encoding the text does not keep to: it is read as a whole otherwise.
            if (FKind == TTextCoding::Declared && FDecoder->hasError())
                return -1;
            FBuf.append(text.constData(), size_t(text.size()));
        }
        return n;
    }

    // Whether the text read so far is UTF-8; a sequence cut by the block's end is checked with the
    // next block.
    void checkUtf8()
    {
        const qint64 complete = utf8CompleteLength(FBuf.data() + FChecked, qint64(FBuf.size() - FChecked));
        if (!IsValidUtf8(FBuf.data() + FChecked, complete) ||
            (FAtEnd && FChecked + size_t(complete) != FBuf.size()))
            FNotUtf8 = true;
        FChecked += size_t(complete);
    }

    QIODevice *FIn = nullptr;
    TReadLog *FLog = nullptr;
    TTextCoding::TKind FKind = TTextCoding::Utf8;
    std::optional<QStringDecoder> FDecoder;
    std::string FRaw; // a block as read, when it is decoded into FBuf
    std::string FBuf;
    size_t FChecked = 0; // bytes of FBuf known to be UTF-8
    const char *FBegin = FBuf.data();
    const char *FEnd = FBegin;
    bool FAtEnd = false;
    bool FRefused = false;
    bool FChanged = false;
    bool FNotUtf8 = false;
};

class TXMLScanner
{
public:
    enum TToken { tkDeclaration, tkStart, tkEnd, tkText, tkCData, tkComment, tkPI, tkDoctype };
    struct TAttribute
    {
        std::string_view Name, Value;
    };

    explicit TXMLScanner(TXMLWindow &window) : FWindow(window) {}

    // Calls handler(token, name, value) for each token in order, where tkStart and tkDeclaration
    // leave their attributes in Attributes() and tkStart's value is "/" for an empty-element tag; a
    // processing instruction's name is its target. The views last for the call and hold the text as
    // it is written: its line ends are the writer's to make LF where the parser makes them so. False
    // when the text holds something this scanner does not take.
    template <typename THandler> bool Scan(THandler &&handler, const TCancelCheck &cancel)
    {
        const char *p = FWindow.Begin(), *end = FWindow.End();
        // The token at p lies whole before end, or the text ends there.
        const auto whole = [&](auto ends) {
            while (!ends(p, end)) {
                const bool more = FWindow.More(p);
                end = FWindow.End();
                if (!more)
                    return !FWindow.Refused();
            }
            return true;
        };
        if (FWindow.Refused())
            return false;
        std::vector<std::string> open;
        bool element = false;
        TCancelPoll poll(cancel);
        if (!whole([](const char *q, const char *e) { return e - q >= 6; }))
            return false;
        if (startsWith(p, end, "<?xml") && p + 5 < end && (isSpace(p[5]) || p[5] == '?')) {
            // The declaration ends at the first "?>", quoted or not.
            if (!whole([](const char *q, const char *e) { return find(q + 5, e, "?>") != nullptr; }))
                return false;
            const char *close = find(p + 5, end, "?>");
            p += 5;
            if (!close || !attributes(p, close) || p != close)
                return false;
            p += 2;
            handler(tkDeclaration, std::string_view("xml"), std::string_view());
        }
        for (;;) {
            if (p == end) {
                const bool more = FWindow.More(p);
                end = FWindow.End();
                if (!more)
                    break;
                continue;
            }
            poll.Step();
            if (!FWindow.AtEnd() && !whole(tokenEnd))
                return false;
            if (*p != '<') {
                const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
                const char *stop = lt ? lt : end;
                const std::string_view text(p, size_t(stop - p));
                // Text outside the elements is left to the tree-based writer unless it is blank.
                if (open.empty() && !isBlank(text))
                    return false;
                handler(tkText, std::string_view(), text);
                p = stop;
                continue;
            }
            if (startsWith(p, end, "<!--")) {
                const char *close = find(p + 4, end, "-->");
                if (!close)
                    return false;
                handler(tkComment, std::string_view(), std::string_view(p + 4, size_t(close - p - 4)));
                p = close + 3;
            } else if (startsWith(p, end, "<![CDATA[")) {
                const char *close = find(p + 9, end, "]]>");
                if (!close || open.empty())
                    return false;
                handler(tkCData, std::string_view(), std::string_view(p + 9, size_t(close - p - 9)));
                p = close + 3;
            } else if (p + 1 < end && p[1] == '?') {
                p += 2;
                const std::string_view target = this->name(p, end);
                // A declaration anywhere but at the text's start is the tree-based writer's.
                if (target.empty() || (target.size() == 3 && (target[0] | ' ') == 'x' &&
                                       (target[1] | ' ') == 'm' && (target[2] | ' ') == 'l'))
                    return false;
                std::string_view value;
                if (!startsWith(p, end, "?>")) {
                    if (p == end || !isSpace(*p))
                        return false;
                    while (p < end && isSpace(*p))
                        ++p;
                    const char *close = find(p, end, "?>");
                    if (!close)
                        return false;
                    value = std::string_view(p, size_t(close - p));
                    p = close;
                }
                p += 2;
                handler(tkPI, target, value);
            } else if (startsWith(p, end, "<!DOCTYPE")) {
                const char *close = doctypeEnd(p, end);
                if (!close || !open.empty())
                    return false;
                const char *value = p + 9;
                while (value < close && isSpace(*value))
                    ++value;
                handler(tkDoctype, std::string_view(), std::string_view(value, size_t(close - value)));
                p = close + 1;
            } else if (p + 1 < end && p[1] == '/') {
                p += 2;
                const std::string_view name = this->name(p, end);
                while (p < end && isSpace(*p))
                    ++p;
                if (name.empty() || p == end || *p != '>' || open.empty() || open.back() != name)
                    return false;
                ++p;
                open.pop_back();
                handler(tkEnd, name, std::string_view());
            } else {
                ++p;
                const std::string_view name = this->name(p, end);
                if (name.empty() || (p < end && !isSpace(*p) && *p != '>' && *p != '/') ||
                    !attributes(p, end))
                    return false;
                const bool empty = startsWith(p, end, "/>");
                if (!empty && (p == end || *p != '>'))
                    return false;
                p += empty ? 2 : 1;
                if (!empty)
                    open.emplace_back(name);
                element = true;
                handler(tkStart, name, empty ? std::string_view("/") : std::string_view());
            }
        }
        return element && open.empty() && !FWindow.Refused();
    }

    const std::vector<TAttribute> &Attributes() const { return FAttributes; }

    static bool isBlank(std::string_view s)
    {
        for (const char c : s)
            if (!isSpace(c))
                return false;
        return true;
    }

private:
    // Whether the token at p ends before end: a text at the next '<', a comment or CDATA section
    // at its closing mark, a tag at the first '>' outside quoted values.
    static bool tokenEnd(const char *p, const char *end)
    {
        if (*p != '<')
            return std::memchr(p, '<', size_t(end - p)) != nullptr;
        if (end - p < 9)
            return false;
        if (startsWith(p, end, "<!--"))
            return find(p + 4, end, "-->") != nullptr;
        if (startsWith(p, end, "<![CDATA["))
            return find(p + 9, end, "]]>") != nullptr;
        if (p[1] == '?')
            return find(p + 2, end, "?>") != nullptr;
        if (startsWith(p, end, "<!DOCTYPE"))
            return doctypeEnd(p, end) != nullptr;
        for (const char *q = p + 1; q < end; ++q) {
            if (*q == '>')
                return true;
            if (*q == '"' || *q == '\'') {
                q = static_cast<const char *>(std::memchr(q + 1, *q, size_t(end - q - 1)));
                if (!q)
                    return false;
            }
        }
        return false;
    }
    // The '>' that ends the document type declaration at p, found as the parser finds it: past
    // quoted strings, comments, processing instructions and ignored sections, and past nested
    // declarations; null when it does not end before end or is malformed.
    static const char *doctypeEnd(const char *p, const char *end)
    {
        size_t depth = 0;
        const char *s = p + 2;
        while (s < end) {
            if (*s == '"' || *s == '\'') {
                const void *close = std::memchr(s + 1, *s, size_t(end - s - 1));
                if (!close)
                    return nullptr;
                s = static_cast<const char *>(close) + 1;
            } else if (*s == '<') {
                if (end - s < 4)
                    return nullptr;
                if (s[1] == '!' && s[2] == '[') {
                    s = ignoredSectionEnd(s, end);
                    if (!s)
                        return nullptr;
                } else if (s[1] == '!' && s[2] != '-') {
                    s += 2;
                    ++depth;
                } else if (s[1] == '?' || startsWith(s, end, "<!--")) {
                    const bool pi = s[1] == '?';
                    const char *close = find(s + (pi ? 2 : 4), end, pi ? "?>" : "-->");
                    if (!close)
                        return nullptr;
                    s = close + (pi ? 2 : 3);
                } else {
                    return nullptr;
                }
            } else if (*s == '>') {
                if (depth == 0)
                    return s;
                --depth;
                ++s;
            } else {
                ++s;
            }
        }
        return nullptr;
    }
    // Past the "]]>" that ends the ignored section "<![" at p, nested ones included.
    static const char *ignoredSectionEnd(const char *p, const char *end)
    {
        size_t depth = 0;
        for (const char *s = p + 3; end - s >= 3;) {
            if (startsWith(s, end, "<![")) {
                s += 3;
                ++depth;
            } else if (startsWith(s, end, "]]>")) {
                s += 3;
                if (depth == 0)
                    return s;
                --depth;
            } else {
                ++s;
            }
        }
        return nullptr;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameStart(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':';
    }
    static bool isNameChar(char c)
    {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
    }
    static bool startsWith(const char *p, const char *end, std::string_view s)
    {
        return size_t(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }
    static const char *find(const char *p, const char *end, std::string_view s)
    {
        const std::string_view rest(p, size_t(end - p));
        const size_t k = rest.find(s);
        return k == std::string_view::npos ? nullptr : p + k;
    }
    static std::string_view name(const char *&p, const char *end)
    {
        const char *start = p;
        if (p == end || !isNameStart(*p))
            return {};
        while (p < end && isNameChar(*p))
            ++p;
        return std::string_view(start, size_t(p - start));
    }
    // Blank-separated name="value" pairs; stops before what follows them.
    bool attributes(const char *&p, const char *end)
    {
        FAttributes.clear();
        for (;;) {
            const char *before = p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || !isNameStart(*p))
                return true;
            if (p == before)
                return false; // pairs run together
            const std::string_view attr = name(p, end);
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || *p != '=')
                return false;
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char *close = static_cast<const char *>(std::memchr(p, quote, size_t(end - p)));
            if (!close)
                return false;
            FAttributes.push_back({attr, std::string_view(p, size_t(close - p))});
            p = close + 1;
            if (p < end && !isSpace(*p) && *p != '>' && *p != '/' && *p != '?')
                return false;
        }
    }

    TXMLWindow &FWindow;
    std::vector<TAttribute> FAttributes;
};

// What an element holds, as TXMLWriter weighs it.
enum TContentFlag : unsigned char {
    cfAny = 1,   // any child at all
    cfText = 2,  // text, blank or not
    cfOther = 4, // elements, comments
    cfMixed = 8, // text that is not blank, or CDATA
};

// Appends text as the parser gives it: CR LF and a lone CR become LF.
void appendLines(std::string &out, std::string_view text)
{
    for (size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r')) {
        out.append(text.data(), cr);
        out += '\n';
        text.remove_prefix(cr + 1);
        if (!text.empty() && text.front() == '\n')
            text.remove_prefix(1);
    }
    out += text;
}

// First pass: whether the text is plain enough, and the content flags of every element in order.
bool learnXML(TXMLWindow &window, std::vector<unsigned char> &flags, const TCancelCheck &cancel)
{
    std::vector<size_t> open;
    TXMLScanner scanner(window);
    const auto note = [&](unsigned char flag) {
        if (!open.empty())
            flags[open.back()] |= cfAny | flag;
    };
    return scanner.Scan(
        [&](TXMLScanner::TToken token, std::string_view, std::string_view value) {
            switch (token) {
            case TXMLScanner::tkStart:
                note(cfOther);
                flags.push_back(0);
                if (value.empty())
                    open.push_back(flags.size() - 1);
                break;
            case TXMLScanner::tkEnd:
                open.pop_back();
                break;
            case TXMLScanner::tkText:
                note(TXMLScanner::isBlank(value) ? cfText : cfText | cfMixed);
                break;
            case TXMLScanner::tkCData:
                note(cfMixed);
                break;
            case TXMLScanner::tkComment:
            case TXMLScanner::tkPI:
                note(cfOther);
                break;
            case TXMLScanner::tkDeclaration:
            case TXMLScanner::tkDoctype:
                break;
            }
        },
        cancel);
}

// Second pass: the writer's rules, token by token, with the flags the first pass learnt. False
// when the text does not match them.
bool writeXML(TXMLWindow &window, const std::vector<unsigned char> &flags, std::string &out,
              const TCancelCheck &cancel, const TTextSink *flush)
{
    struct TFrame
    {
        std::string Name;
        bool Inline, Block, Silent;
    };
    std::vector<TFrame> stack;
    size_t element = 0;
    TXMLScanner scanner(window);
    const auto indent = [&](size_t depth) { out.append(std::min(depth, MaxIndentLevel) * 2, ' '); };
    const auto attributes = [&] {
        for (const TXMLScanner::TAttribute &a : scanner.Attributes()) {
            // Raw values are quoted with ' when they hold a double quote.
            const char quote = a.Value.find('"') != std::string_view::npos ? '\'' : '"';
            out += ' ';
            out += a.Name;
            out += '=';
            out += quote;
            appendLines(out, a.Value);
            out += quote;
        }
    };
    out += Utf8Bom;
    const bool same = scanner.Scan(
        [&](TXMLScanner::TToken token, std::string_view name, std::string_view value) {
            if (flush && out.size() >= FlushSize) {
                (*flush)(out);
                out.clear();
            }
            const bool inlineMode = !stack.empty() && stack.back().Inline;
            const size_t depth = stack.size();
            switch (token) {
            case TXMLScanner::tkEnd: {
                const TFrame f = std::move(stack.back());
                stack.pop_back();
                if (f.Silent)
                    return;
                if (f.Block)
                    indent(stack.size());
                out += "</";
                out += f.Name;
                out += '>';
                if (stack.empty() || !stack.back().Inline)
                    out += '\n';
                return;
            }
            case TXMLScanner::tkText:
                if (!inlineMode && TXMLScanner::isBlank(value))
                    return;
                break;
            default:
                break;
            }
            if (!inlineMode)
                indent(depth);
            switch (token) {
            case TXMLScanner::tkStart: {
                const unsigned char f = element < flags.size() ? flags[element] : 0;
                ++element;
                out += '<';
                out += name;
                attributes();
                const bool childInline = inlineMode || (f & cfMixed) || ((f & cfText) && !(f & cfOther));
                if (!(f & cfAny)) {
                    out += "/>";
                    if (!inlineMode)
                        out += '\n';
                    if (value.empty())
                        stack.push_back({std::string(name), false, false, true});
                    return;
                }
                out += '>';
                if (!childInline)
                    out += '\n';
                stack.push_back({std::string(name), childInline, !childInline, false});
                return;
            }
            case TXMLScanner::tkText:
                appendLines(out, value);
                break;
            case TXMLScanner::tkCData:
                out += "<![CDATA[";
                appendLines(out, value);
                out += "]]>";
                break;
            case TXMLScanner::tkComment:
                out += "<!--";
                appendLines(out, value);
                out += "-->";
                break;
            case TXMLScanner::tkPI:
                // The parser keeps a processing instruction's and a document type's text as it is.
                out += "<?";
                out += name;
                if (!value.empty()) {
                    out += ' ';
                    out += value;
                }
                out += "?>";
                break;
            case TXMLScanner::tkDoctype:
                out += "<!DOCTYPE ";
                out += value;
                out += '>';
                break;
            case TXMLScanner::tkDeclaration:
                out += "<?xml";
                attributes();
                out += "?>";
                break;
            case TXMLScanner::tkEnd:
                break;
            }
            if (!inlineMode)
                out += '\n';
        },
        cancel);
    return same && element == flags.size();
}

// Text held whole: false when it is not plain enough.
bool streamFormatXML(std::string_view text, std::string &out, const TCancelCheck &cancel,
                     const TTextSink *flush)
{
    std::vector<unsigned char> flags;
    TXMLWindow first(text);
    if (!learnXML(first, flags, cancel))
        return false;
    TXMLWindow second(text);
    return writeXML(second, flags, out, cancel, flush); // the same text: it matches
}

std::function<void()> &betweenPassesHook()
{
    static std::function<void()> hook;
    return hook;
}

// The two passes over a file, which is read again for the second and may have changed meanwhile
// (it was being written, or was replaced). Each block the second pass reads is checked against the
// block the first pass read at that place before anything is made of it, so that whatever the
// second pass hands on is the start of what the text the first pass read gives. When a block
// differs, or the file ends sooner or later than it did, the second pass stops there and Run
// answers Changed: the caller drops whatever the second pass handed on.
class TTwoPassFile
{
public:
    enum TOutcome {
        Whole,   // both passes read the same text to its end
        Refused, // the first pass did not take the text: the second did not run
        Changed, // the second pass read another text than the first: drop what it handed on
        Failed,  // the second pass could not read the file: drop what it handed on
    };
    using TPass = std::function<bool(TXMLWindow &)>;

    TTwoPassFile(QFile &file, const TTextCoding &coding) : FFile(file), FCoding(coding) {}

    TOutcome Run(const TPass &first, const TPass &second)
    {
        TTextCoding coding = FCoding;
        {
            const std::unique_ptr<TXMLWindow> window = open(coding);
            if (!window || !first(*window))
                return Refused;
            // Bytes that are not all UTF-8 are Windows-1252 as a whole.
            if (window->NotUtf8())
                coding.Kind = TTextCoding::Windows1252;
        }
        if (const std::function<void()> &hook = betweenPassesHook())
            hook();
        FLog.Check();
        const std::unique_ptr<TXMLWindow> window = open(coding);
        if (!window)
            return Failed;
        if (second(*window))
            return Whole;
        return window->Changed() || !window->Refused() ? Changed : Failed;
    }

private:
    std::unique_ptr<TXMLWindow> open(const TTextCoding &coding)
    {
        if (!FFile.seek(coding.Skip))
            return nullptr;
        return std::make_unique<TXMLWindow>(FFile, coding, FLog);
    }

    QFile &FFile;
    const TTextCoding FCoding;
    TReadLog FLog;
};

// --- JSON pretty-printer ---

class TJSONPretty : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJSONPretty>
{
public:
    TJSONPretty(std::string &out, const TCancelCheck &cancel) : FWriter(out, "\t"), FPoll(cancel) {}

    bool Null()
    {
        return step([this] { FWriter.Null(); });
    }
    bool Bool(bool b)
    {
        return step([this, b] { b ? FWriter.Literal("true", 4) : FWriter.Literal("false", 5); });
    }
    bool RawNumber(const char *s, rapidjson::SizeType len, bool)
    {
        return step([&] { FWriter.Literal(s, len); });
    }
    bool String(const char *s, rapidjson::SizeType len, bool)
    {
        return step([&] { FWriter.String(s, len); });
    }
    bool StartObject()
    {
        return step([this] { FWriter.StartObject(); });
    }
    bool StartArray()
    {
        return step([this] { FWriter.StartArray(); });
    }
    bool Key(const char *s, rapidjson::SizeType len, bool)
    {
        FWriter.Key(s, len);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        FWriter.EndObject();
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        FWriter.EndArray();
        return true;
    }
    bool Cancelled = false;

private:
    // A value is written unless the work was cancelled, which is polled now and then.
    template <typename TWrite> bool step(TWrite write)
    {
        if (FPoll.Cancelled()) {
            Cancelled = true;
            return false;
        }
        write();
        return true;
    }

    TJSONWriter FWriter;
    TCancelPoll FPoll;
};

void writeAll(QIODevice &out, const char *data, qint64 size)
{
    while (size > 0) {
        const qint64 n = out.write(data, std::min<qint64>(size, 1 << 20));
        if (n <= 0)
            throw std::runtime_error("Cannot write: " + out.errorString().toStdString());
        data += n;
        size -= n;
    }
}

void formatXML(QByteArray bytes, std::string &out, const TCancelCheck &cancel,
               const std::function<QByteArray()> &original, const TTextSink *flush = nullptr,
               std::string *notice = nullptr)
{
    TPrepared prepared = prepareXML(std::move(bytes), TXMLEncoding::None);
    if (cancel && cancel())
        throw EFormatCancelled();
    out.clear();
    const size_t reserve =
        flush ? FlushSize + (1 << 16)
              : size_t(prepared.Text.size() - prepared.Markup) + size_t(prepared.Text.size() / 4) + 16;
    out.reserve(reserve);
    const std::string_view text(prepared.Text.constData() + prepared.Markup,
                                size_t(prepared.Text.size() - prepared.Markup));
    if (streamFormatXML(text, out, cancel, flush))
        return;
    out.clear();
    pugi::xml_document doc;
    char *p = prepared.Text.data(); // detaches only when shared
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace(p + prepared.Markup, size_t(prepared.Text.size() - prepared.Markup),
                                xmlParseOptions(true), pugi::encoding_utf8);
    if (!result) {
        prepared = TPrepared();
        const QByteArray orig = original();
        const TPrepared again = prepareXML(orig, TXMLEncoding::None);
        const std::string message = parseErrorMessage(result, again.Text, again.Markup);
        out.clear();
        const QByteArray header = _(QStringLiteral("Error parsing XML!")).toUtf8();
        if (notice) {
            *notice = header.toStdString() + '\n' + message;
        } else {
            out += header + "\r\n";
            out += message;
            out += "\r\n";
        }
        const QByteArray raw = DecodeTextToUtf8(orig, true);
        out.append(raw.constData(), size_t(raw.size()));
        return;
    }
    if (cancel && cancel())
        throw EFormatCancelled();
    out += Utf8Bom;
    TXMLWriteOptions options;
    options.RawValues = true;
    TXMLWriter(out, options, cancel, flush).Write(doc);
}

class ETextChanged : public EFileOpenError
{
public:
    ETextChanged() : EFileOpenError(_(QStringLiteral("The file changed while it was read")).toStdString()) {}
};

// FormatXMLFile. Streamed, the text goes to out a block at a time as it is written; otherwise out
// is handed it whole at the end. Raises ETextChanged when the file changed between the two
// passes of the block reader, when out may hold the start of the text of what was read first.
void formatXMLFile(const QString &fileName, QIODevice &out, const TCancelCheck &cancel, std::string *notice,
                   bool streamed)
{
    std::string result;
    const TTextSink flush = [&out](std::string &chunk) { writeAll(out, chunk.data(), qint64(chunk.size())); };
    const TTextSink *sink = streamed ? &flush : nullptr;
    // Read a block at a time, twice; what the block reader does not take is read and parsed whole.
    if (TSourceFile file(fileName); file.open(QIODevice::ReadOnly)) {
        if (cancel && cancel())
            throw EFormatCancelled();
        const qint64 size = file.size();
        result.reserve(size_t(std::min<qint64>(size + size / 4 + 4096, FlushSize + (1 << 16))));
        std::vector<unsigned char> flags;
        TTwoPassFile twice(file, textCoding(file.peek(4096), true));
        switch (twice.Run([&](TXMLWindow &text) { return learnXML(text, flags, cancel); },
                          [&](TXMLWindow &text) { return writeXML(text, flags, result, cancel, sink); })) {
        case TTwoPassFile::Whole:
            writeAll(out, result.data(), qint64(result.size()));
            return;
        case TTwoPassFile::Changed:
            throw ETextChanged();
        case TTwoPassFile::Failed:
            throw EFileOpenError("Cannot read file \"" + fileName.toStdString() + "\". " +
                                 file.errorString().toStdString());
        case TTwoPassFile::Refused:
            break;
        }
        result.clear();
    }
    QByteArray bytes;
    try {
        bytes = ReadFileBytes(fileName);
    } catch (const EFileOpenError &e) {
        if (notice) {
            *notice = _(QStringLiteral("Error opening XML!")).toStdString() + '\n' + e.what();
            return;
        }
        const std::string text = std::string(Utf8Bom) +
                                 _(QStringLiteral("Error opening XML!")).toStdString() + "\r\n" + e.what() +
                                 "\r\n";
        writeAll(out, text.data(), qint64(text.size()));
        return;
    }
    formatXML(
        std::move(bytes), result, cancel, [&fileName] { return ReadFileBytes(fileName); }, sink, notice);
    writeAll(out, result.data(), qint64(result.size()));
}

// Takes back what out was handed from `start` on; false when out cannot give it back.
bool takeBack(QIODevice &out, qint64 start)
{
    if (out.pos() == start)
        return true;
    if (auto *buffer = qobject_cast<QBuffer *>(&out)) {
        buffer->buffer().truncate(start);
        return buffer->seek(start);
    }
    if (auto *file = qobject_cast<QFileDevice *>(&out))
        return file->resize(start) && file->seek(start);
    return false;
}

} // namespace

bool IsValidUtf8(const char *data, qint64 size)
{
    qint64 i = 0;
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t chunk;
            std::memcpy(&chunk, data + i, 8);
            if ((chunk & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const int len = utf8SequenceLength(data, i, size);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

QByteArray Windows1252ToUtf8(const char *data, qint64 size)
{
    QByteArray out;
    out.reserve(size + size / 8);
    for (qint64 i = 0; i < size; ++i) {
        const unsigned char c = at(data, i);
        if (c < 0x80)
            out.append(char(c));
        else if (c < 0xA0)
            appendUtf8(out, Cp1252ToUnicode(c));
        else
            appendUtf8(out, c);
    }
    return out;
}

QByteArray DecodeTextToUtf8(const QByteArray &bytes, bool useDeclaration, bool dropIncompleteTail)
{
    const TTextCoding coding = textCoding(bytes, useDeclaration);
    const char *p = bytes.constData() + coding.Skip;
    const qint64 n = bytes.size() - coding.Skip;
    switch (coding.Kind) {
    case TTextCoding::Utf16LE:
    case TTextCoding::Utf16BE:
        return utf16ToUtf8(p, n, coding.Kind == TTextCoding::Utf16BE, dropIncompleteTail);
    case TTextCoding::Windows1252:
        return Windows1252ToUtf8(p, n);
    case TTextCoding::Declared: {
        QStringDecoder decoder(coding.Name.constData());
        const QString text = decoder.decode(bytes);
        if (!decoder.hasError())
            return text.toUtf8();
        break;
    }
    case TTextCoding::Utf8:
        break;
    }
    return utf8OrWindows1252(bytes, coding.Skip, dropIncompleteTail);
}

QByteArray DecodePercentBytes(const char *data, qint64 size)
{
    QByteArray out;
    out.reserve(size);
    for (qint64 i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '&')
            break;
        if (c == '+') {
            out.append(' ');
        } else if (c == '%') {
            // Value of the hex digits among the next two characters; both are consumed.
            const qint64 end = std::min(size, i + 3);
            qint64 k = i + 1;
            while (k < end && data[k] == ' ')
                ++k;
            int value = 0;
            for (; k < end; ++k) {
                const char h = data[k];
                int d;
                if (h >= '0' && h <= '9')
                    d = h - '0';
                else if (h >= 'a' && h <= 'f')
                    d = h - 'a' + 10;
                else if (h >= 'A' && h <= 'F')
                    d = h - 'A' + 10;
                else
                    break;
                value = value * 16 + d;
            }
            out.append(char(value));
            i = end - 1;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray ReadFileBytes(const QString &fileName, const TCancelCheck &cancel)
{
    TSourceFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EFileOpenError("Cannot open file \"" + fileName.toStdString() + "\". " +
                             f.errorString().toStdString());
    QByteArray data;
    data.reserve(qsizetype(f.size() + MinReadBlock));
    for (;;) {
        const qsizetype at = data.size();
        const qint64 size = readBlockSize(f);
        data.resize(at + qsizetype(size));
        const qint64 n = f.read(data.data() + at, size);
        data.resize(at + qsizetype(std::max<qint64>(n, 0)));
        if (n <= 0)
            break;
        if (cancel && cancel())
            throw EFormatCancelled();
    }
    if (f.error() != QFileDevice::NoError)
        throw EFileOpenError("Cannot read file \"" + fileName.toStdString() + "\". " +
                             f.errorString().toStdString());
    return data;
}

void LoadXMLDocumentBytes(QByteArray bytes, TXMLEncoding encoding, pugi::xml_document &document,
                          bool keepEntities)
{
    const TPrepared prepared = prepareXML(std::move(bytes), encoding);
    const pugi::xml_parse_result result = document.load_buffer(
        prepared.Text.constData() + prepared.Markup, size_t(prepared.Text.size() - prepared.Markup),
        xmlParseOptions(keepEntities), pugi::encoding_utf8);
    if (!result)
        throw EXMLParseError(parseErrorMessage(result, prepared.Text, prepared.Markup));
}

void LoadXMLDocumentFile(const QString &fileName, pugi::xml_document &document)
{
    QByteArray bytes = ReadFileBytes(fileName);
    const bool utf16 = bytes.size() > 2 && bytes[1] == '\0' && bytes[0] != '\0';
    LoadXMLDocumentBytes(std::move(bytes), utf16 ? TXMLEncoding::Utf16LE : TXMLEncoding::None, document);
}

void LoadXMLDocumentInPlace(QByteArray &text, pugi::xml_document &document, unsigned flags,
                            const std::function<QByteArray()> &original,
                            const std::function<void(const std::function<void()> &)> &parse)
{
    TPrepared prepared = prepareXML(std::move(text), TXMLEncoding::None);
    text = std::move(prepared.Text);
    char *p = text.data(); // copies only a shared buffer
    pugi::xml_parse_result result;
    const auto load = [&] {
        result = document.load_buffer_inplace(p + prepared.Markup, size_t(text.size() - prepared.Markup),
                                              XMLParseOptions(flags), pugi::encoding_utf8);
    };
    if (parse)
        parse(load);
    else
        load();
    if (result)
        return;
    document.reset();
    text = QByteArray();
    // The parse changed the text (terminators, line ends): the position is counted in the original.
    const TPrepared again = prepareXML(original(), TXMLEncoding::None);
    throw EXMLParseError(parseErrorMessage(result, again.Text, again.Markup));
}

void WriteXMLDocument(const pugi::xml_document &document, std::string &out, const TXMLWriteOptions &options,
                      const TCancelCheck &cancel)
{
    TXMLWriter(out, options, cancel).Write(document);
}

void WriteXMLDocument(const pugi::xml_document &document, const TTextSink &sink,
                      const TXMLWriteOptions &options, const TCancelCheck &cancel)
{
    std::string out;
    out.reserve(FlushSize + (1 << 16));
    TXMLWriter(out, options, cancel, &sink).Write(document);
    if (!out.empty())
        sink(out);
}

void FormatXMLBytes(const QByteArray &bytes, std::string &out, const TCancelCheck &cancel)
{
    formatXML(bytes, out, cancel, [&bytes] { return bytes; });
}

void FormatXMLFile(const QString &fileName, QIODevice &out, const TCancelCheck &cancel, std::string *notice)
{
    formatXMLFile(fileName, out, cancel, notice, true);
}

void SetBetweenPassesHook(std::function<void()> hook)
{
    betweenPassesHook() = std::move(hook);
}

void FormatJSONBytes(QByteArray bytes, std::string &out, const TCancelCheck &cancel, bool lines)
{
    const QByteArray text = DecodeTextToUtf8(bytes, false);
    bytes = QByteArray();
    if (cancel && cancel())
        throw EFormatCancelled();
    out.clear();
    out.reserve(size_t(text.size()) + size_t(text.size() / 2) + 16);
    out += Utf8Bom;
    TJSONPretty handler(out, cancel);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(text.constData(), size_t(text.size()));
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    qsizetype errorOffset = -1;
    const char *message = nullptr;
    // JSON Lines: one value after another, each printed in turn.
    for (;;) {
        const rapidjson::ParseResult result = reader.Parse<flags>(stream, handler);
        if (handler.Cancelled)
            throw EFormatCancelled();
        if (result.IsError()) {
            errorOffset = qsizetype(result.Offset());
            message = rapidjson::GetParseError_En(result.Code());
            break;
        }
        // Only white space may follow the value; a NUL byte is not the end of the text.
        qsizetype i = qsizetype(stream.Tell());
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
        if (i == text.size())
            break;
        if (!lines) {
            errorOffset = i;
            message = rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular);
            break;
        }
        out += '\n';
    }
    if (message) {
        out.clear();
        int line = 0, column = 0;
        const std::string where = positionText(text, errorOffset, &line, &column);
        throw EJSONParseError(std::string(message) + " (" + where + ")", line, column + 1);
    }
    out += '\n';
}

void FormatJSONFile(const QString &fileName, QIODevice &out, const TCancelCheck &cancel)
{
    std::string result;
    FormatJSONBytes(ReadFileBytes(fileName), result, cancel, IsJsonLinesFile(fileName));
    writeAll(out, result.data(), qint64(result.size()));
}

bool LoadTooLargeFile(const QString &fileName, QIODevice &out, std::string *notice)
{
    const QFileInfo info(fileName);
    if (!info.exists() || info.size() <= TooLargeFileSize)
        return false;
    QByteArray text;
    const QByteArray caption = _(QStringLiteral("File too large. Only part is shown")).toUtf8();
    if (notice)
        *notice = caption.toStdString();
    else
        text = caption + "\r\n";
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly))
        text += DecodeTextToUtf8(f.read(TooLargePrefix), true, true);
    text += "...->";
    writeAll(out, text.constData(), text.size());
    return true;
}

void LoadJSONView(const QString &fileName, QIODevice &out, const TCancelCheck &cancel, std::string *notice)
{
    if (!LoadTooLargeFile(fileName, out, notice))
        FormatJSONFile(fileName, out, cancel);
}

void LoadXMLView(const QString &fileName, QIODevice &out, const TCancelCheck &cancel, std::string *notice)
{
    if (LoadTooLargeFile(fileName, out, notice))
        return;
    // The text goes to out as it is written only where what out was handed can be taken back.
    const qint64 start = out.pos();
    const bool streamed =
        !out.isSequential() && (qobject_cast<QBuffer *>(&out) || qobject_cast<QFileDevice *>(&out));
    bool changed = false;
    try {
        formatXMLFile(fileName, out, cancel, notice, streamed);
        return;
    } catch (const EFormatCancelled &) {
        throw;
    } catch (const ETextChanged &) {
        changed = true;
    } catch (const std::exception &) {
    }
    if (!takeBack(out, start))
        throw std::runtime_error("Cannot write: " + out.errorString().toStdString());
    const QByteArray bytes = ReadFileBytes(fileName);
    if (!changed) {
        const QByteArray text = DecodeTextToUtf8(bytes, true);
        writeAll(out, text.constData(), text.size());
        return;
    }
    // The file as it is now, read once: pretty-printed, or as it is when it does not parse.
    std::string result, failure;
    formatXML(
        bytes, result, cancel, [&bytes] { return bytes; }, nullptr, notice ? &failure : nullptr);
    const std::string caption = ETextChanged().what();
    if (notice) {
        *notice = failure.empty() ? caption : caption + '\n' + failure;
    } else {
        if (std::string_view(result).substr(0, 3) == Utf8Bom)
            result.erase(0, 3);
        result.insert(0, caption + "\r\n");
    }
    writeAll(out, result.data(), qint64(result.size()));
}

bool NodeHasTextContent(const pugi::xml_node &node)
{
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_pcdata || type == pugi::node_cdata)
        return true;
    if (type != pugi::node_element || !node.first_child())
        return false;
    // CDATA is text; an element beside it makes the node structured, so that it is not flattened.
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata)
            return false;
    return true;
}

bool NodeIsEmpty(const pugi::xml_node &node)
{
    return !node.first_attribute() && !NodeHasTextContent(node) && !node.first_child();
}

bool NodeIsTextOnly(const pugi::xml_node &node)
{
    return !node.first_attribute() && NodeHasTextContent(node);
}
