/*
 * Turns JSON into XML text under one root element while the parser reads it. Convert decodes the
 * input to UTF-8 and gives the whole text, or one line after another for JSON Lines, to
 * convertValue, which runs a rapidjson reader over a TXmlSink. The sink writes the tags as the
 * events arrive and keeps a stack of the open containers; the table of key names is shared by the
 * whole conversion. A malformed value ends early with its open elements closed, while a cancelled
 * one throws.
 */
#include "Converter/XML/JsonXML.h"

#include "Converter/XML/XMLFormatter.h"

#include <QBuffer>
#include <QFileInfo>
#include <pugixml.hpp>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

const char Replacement[] = "\xEF\xBF\xBD";

// Appends UTF-8 text with the XML escapes; characters XML does not allow are dropped (controls)
// or replaced by U+FFFD (U+FFFE, U+FFFF, and the lone surrogates that a \u escape can give). A NUL
// ends an attribute's text.
void appendEscaped(std::string &out, const char *s, size_t len, bool attribute)
{
    // Start of the bytes not yet copied; unchanged stretches are appended in one go when a
    // replacement or the end comes.
    const char *run = s;
    const char *end = s + len;
    for (; s < end; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        const char *rep;
        size_t skip = 1;
        if (c >= 0x20 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'' && c != 0xEF && c != 0xED)
            continue;
        switch (c) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        case '\'':
            rep = "&apos;";
            break;
        // Tabs and line breaks go out as character references, because an XML parser would turn
        // them into blanks in an attribute and change a carriage return in text.
        case '\t':
            rep = "&#x09;";
            break;
        case '\n':
            rep = "&#x0A;";
            break;
        case '\r':
            rep = "&#x0D;";
            break;
        case 0xEF:
            if (end - s >= 3 && static_cast<unsigned char>(s[1]) == 0xBF &&
                (static_cast<unsigned char>(s[2]) == 0xBE || static_cast<unsigned char>(s[2]) == 0xBF)) {
                rep = Replacement;
                skip = 3;
                break;
            }
            // This continues the for loop, so the byte stays in the run: EF BC 81, for one, is
            // copied as it is.
            continue;
        case 0xED: // ED A0..BF: U+D800 to U+DFFF
            if (end - s >= 3 && (static_cast<unsigned char>(s[1]) & 0xE0) == 0xA0) {
                rep = Replacement;
                skip = 3;
                break;
            }
            continue;
        case 0:
            if (attribute) {
                out.append(run, s - run);
                return;
            }
            rep = "";
            break;
        default:
            rep = "";
            break;
        }
        out.append(run, s - run);
        out += rep;
        // The loop's own ++s takes the last step: with skip 3, s moves 2 here.
        s += skip - 1;
        run = s + 1;
    }
    out.append(run, end - run);
}

// Handler of rapidjson's events. begin() writes the start tag of an item and leaves its end tag in
// FItemClose. A scalar writes that end tag at once through end(); a container moves it into its
// stack frame, from where closeContainer() writes it. Returning false stops the parser.
class TXmlSink : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TXmlSink>
{
public:
    TXmlSink(std::string &out, TJsonObjName &names, TCancelPoll &poll) : FOut(out), FNames(names), FPoll(poll)
    {
    }

    // Does not go through scalar(), so a null under a substitute name gets no inner value element.
    bool Null()
    {
        if (cancelled())
            return false;
        begin(false);
        FOut += "null";
        return end();
    }
    bool Bool(bool b) { return scalar(b ? "true" : "false", b ? 4 : 5); }
    // kParseNumbersAsStringsFlag sends numbers here as their source text, so no digit is lost to a
    // conversion.
    bool RawNumber(const char *s, rapidjson::SizeType len, bool) { return scalar(s, len); }
    bool String(const char *s, rapidjson::SizeType len, bool) { return scalar(s, len); }
    bool StartObject()
    {
        if (cancelled())
            return false;
        begin(false);
        // The frame must take FItemClose now, since the items inside overwrite it.
        FStack.push_back({false, FItemClose, false, nullptr, {}, 0});
        return true;
    }
    // The key's element name is looked up only when its tag is written: a key whose value writes
    // nothing (an empty array) takes no substitute number.
    bool Key(const char *s, rapidjson::SizeType len, bool)
    {
        TFrame &f = FStack.back();
        f.Keyed = true;
        f.Member = nullptr;
        f.MemberKey.assign(s, len);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return closeContainer(); }
    bool StartArray()
    {
        if (cancelled())
            return false;
        // An array that is a member's value is the member's repeated element.
        bool keyed = false;
        std::string keyText;
        // No tag is written here: the items open the member's element themselves, so {"a":[1,2]}
        // gives two a elements and an empty array gives nothing.
        if (!FStack.empty() && !FStack.back().IsArray) {
            keyed = FStack.back().Keyed;
            keyText = FStack.back().MemberKey;
            FItemClose = nullptr;
        } else {
            // An array inside an array is an item of the outer one: {"a":[[1,2]]} gives one a
            // element holding rows 1 and 2. At the top level nothing is written.
            begin(false);
        }
        FStack.push_back({true, FItemClose, keyed, nullptr, std::move(keyText), 0});
        return true;
    }
    bool EndArray(rapidjson::SizeType) { return closeContainer(); }

    // The work was cancelled: the value is not whole.
    bool Cancelled = false;

    // Closes every element still open after a malformed value.
    void Abandon()
    {
        // Goes from the innermost container outwards, so the end tags nest. Scalars close their
        // own tags, so the stack holds all that is open.
        while (!FStack.empty()) {
            writeClose(FStack.back().Close);
            FStack.pop_back();
        }
    }

private:
    struct TFrame
    {
        bool IsArray;
        const TObjNameRec *Close;  // element closed after this container, or &RowTag, or none
        bool Keyed;                // objects: a member is current; arrays: the items have a key
        const TObjNameRec *Member; // the name of MemberKey, once a tag was written for it
        std::string MemberKey;
        // Number of the last row written for an array without a key; the first row gets 1.
        long long Row;
    };
    static const TObjNameRec RowTag;

    // Writes the start tag of the item about to begin and remembers its end tag in FItemClose.
    void begin(bool scalar)
    {
        FItemClose = nullptr;
        FItemSubstitute = false;
        // A top-level value has no tag of its own and stands directly in the root element.
        if (FStack.empty())
            return;
        TFrame &f = FStack.back();
        // Looked up once per member; further items of a keyed array reuse the record.
        if (f.Keyed && !f.Member)
            f.Member = &FNames.Find(f.MemberKey);
        if (f.IsArray) {
            if (f.Member) {
                openTag(*f.Member);
                FItemClose = f.Member;
            } else {
                FOut += "<row id=\"";
                FOut += std::to_string(++f.Row);
                FOut += "\">";
                FItemClose = &RowTag;
            }
        } else if (f.Member) {
            openTag(*f.Member);
            FItemClose = f.Member;
            // A scalar under a substitute name is wrapped in a value element: the key "a b" with 1
            // gives obj1 holding value holding 1. The names are compared because Attr does not
            // tell: it is empty for an empty key too.
            FItemSubstitute = scalar && f.Member->Node != f.MemberKey;
        }
    }
    void openTag(const TObjNameRec &rec)
    {
        FOut += '<';
        FOut += rec.Node;
        if (!rec.Attr.empty()) {
            FOut += " name=\"";
            FOut += rec.Attr;
            FOut += "\" ";
        }
        FOut += '>';
    }
    void writeClose(const TObjNameRec *rec)
    {
        if (!rec)
            return;
        FOut += "</";
        FOut += rec == &RowTag ? std::string_view("row") : std::string_view(rec->Node);
        FOut += '>';
    }
    bool end()
    {
        writeClose(FItemClose);
        FItemClose = nullptr;
        return true;
    }
    bool closeContainer()
    {
        // Has to be read before pop_back destroys the frame.
        const TObjNameRec *close = FStack.back().Close;
        FStack.pop_back();
        writeClose(close);
        return true;
    }
    bool cancelled()
    {
        // Once seen, a cancellation stays set and the poll is not asked again.
        Cancelled = Cancelled || FPoll.Cancelled();
        return Cancelled;
    }
    bool scalar(const char *s, size_t len)
    {
        if (cancelled())
            return false;
        begin(true);
        const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
        // A leading U+FFF0 or U+FFF1 (EF BF B0, EF BF B1) is left out of the text.
        if (len >= 3 && u[0] == 0xEF && u[1] == 0xBF && (u[2] == 0xB0 || u[2] == 0xB1)) {
            s += 3;
            len -= 3;
        }
        // Trailing blanks and line breaks go, but one byte always stays: a string of three blanks
        // becomes one blank. Tabs are kept.
        while (len > 1 && (s[len - 1] == ' ' || s[len - 1] == '\r' || s[len - 1] == '\n'))
            --len;
        if (FItemSubstitute)
            FOut += "<value>";
        appendEscaped(FOut, s, len, false);
        if (FItemSubstitute)
            FOut += "</value>";
        return end();
    }

    std::string &FOut;
    TJsonObjName &FNames;
    std::vector<TFrame> FStack;
    const TObjNameRec *FItemClose = nullptr;
    bool FItemSubstitute = false;
    TCancelPoll &FPoll;
};

const TObjNameRec TXmlSink::RowTag{"row", {}};

void convertValue(const char *data, size_t size, std::string &out, TJsonObjName &names, TCancelPoll &poll)
{
    TXmlSink sink(out, names, poll);
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(data, size);
    // The iterative parser keeps nesting off the call stack. With the stop flag the reader ends
    // after one complete value, so whatever follows on the line or in the file is neither read nor
    // an error.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseStopWhenDoneFlag;
    if (reader.Parse<flags>(stream, sink).IsError()) {
        // A handler that returns false also ends in a parse error, so the flag tells a
        // cancellation from malformed text.
        if (sink.Cancelled)
            throw EFormatCancelled();
        sink.Abandon();
    }
}

} // namespace

// Substitute numbers follow first use: "a b" gets obj1, then "1x" gets obj2, and "a b" later gets
// obj1 again. The sink keeps pointers to the records returned here; they stay valid because an
// unordered_map does not move its elements when it grows.
const TObjNameRec &TJsonObjName::Find(std::string_view key)
{
    auto it = FHash.find(key);
    if (it != FHash.end())
        return it->second;
    TObjNameRec rec;
    if (IsValidXMLName(key)) {
        rec.Node = key;
    } else {
        rec.Node = "obj" + std::to_string(++FLastIdx);
        rec.Attr = EscapeXMLAttribute(key);
    }
    return FHash.emplace(std::string(key), std::move(rec)).first->second;
}

std::string TJsonObjName::GetNameAttr(std::string_view key)
{
    const TObjNameRec &rec = Find(key);
    if (rec.Attr.empty())
        return rec.Node;
    return rec.Node + " name=\"" + rec.Attr + "\" ";
}

// Narrower than XML itself: only ASCII letters, digits and - . _ pass, so a key with a colon or an
// accented letter gets a substitute name.
bool IsValidXMLName(std::string_view name)
{
    if (name.empty())
        return false;
    // XML reserves names that begin with xml in any letter case; | 0x20 folds the case, turning
    // 'X' (0x58) into 'x' (0x78).
    if (name.size() >= 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(name[0]) && name[0] != '_')
        return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != '_')
            return false;
    return true;
}

std::string EscapeXMLAttribute(std::string_view text)
{
    std::string out;
    appendEscaped(out, text.data(), text.size(), true);
    return out;
}

void TJsonXML::Convert(const QByteArray &json, bool jsonLines, std::string &out, const TCancelCheck &cancel)
{
    const QByteArray text = DecodeTextToUtf8(json, false);
    // One table for all lines, so a key has the same element name throughout the output.
    TJsonObjName names;
    TCancelPoll poll(cancel);
    out.reserve(out.size() + size_t(text.size()) * 2 + 64);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<root>";
    const char *p = text.constData();
    const size_t n = size_t(text.size());
    if (!jsonLines) {
        convertValue(p, n, out, names, poll);
    } else {
        size_t start = 0;
        while (start < n) {
            size_t stop = start;
            while (stop < n && p[stop] != '\n' && p[stop] != '\r')
                ++stop;
            // An empty line fails to parse before the first event and adds nothing; a malformed
            // line does not stop the lines after it.
            convertValue(p + start, stop - start, out, names, poll);
            start = stop + 1;
            // A carriage return with a line feed counts as one break.
            if (p[stop] == '\r' && start < n && p[start] == '\n')
                ++start;
        }
    }
    out += "</root>";
}

bool IsJsonLinesFile(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(QLatin1String("jsonl"), Qt::CaseInsensitive) == 0;
}

QByteArray TJsonXML::GetXMLBytes(const QString &fileName, const TCancelCheck &cancel)
{
    const QByteArray json = ReadFileBytes(fileName, cancel);
    std::string out;
    Convert(json, IsJsonLinesFile(fileName), out, cancel);
    return QByteArray(out.data(), qsizetype(out.size()));
}

std::unique_ptr<QBuffer> TJsonXML::GetXMLStream(const QString &fileName)
{
    auto buffer = std::make_unique<QBuffer>();
    // The data is set before open, because QBuffer refuses setData while it is open.
    buffer->setData(GetXMLBytes(fileName));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

void TJsonXML::GetXMLDocument(const QString &fileName, pugi::xml_document &document)
{
    LoadXMLDocumentBytes(GetXMLBytes(fileName), TXMLEncoding::None, document);
}
