/*
 * Holds the XML and JSON pretty-printers to exact output bytes, through their in-memory, file and
 * view entry points. Successful output starts with Bom; an XML document that does not parse or
 * open becomes an error text in the output or a notice, while JSON failures are thrown. prettyXML
 * and prettyJSON turn the in-memory calls into one string to compare. Where a text is random or
 * too large to spell out, the expected value comes from a second road: the tree writer, or
 * FormatXMLBytes on the same bytes. The hook set between the two readings of a file is shared
 * state and has to be cleared after use.
 */
#include "Converter/XML/XMLFormatter.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <random>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The two conditions are nested because a preprocessor without __has_feature cannot parse the call
// at all, even behind an && on the same line.
#define KOVELTA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KOVELTA_ASAN)
// The address sanitizer's runtime keeps the heap (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// The UTF-8 byte-order mark that starts pretty-printed output. Error texts for unparsable bytes
// come without it, so its presence also tells success from failure.
const std::string Bom = "\xEF\xBB\xBF";

// A document that does not parse raises nothing here: the error text comes back as the result.
std::string prettyXML(const QByteArray &in)
{
    std::string out;
    FormatXMLBytes(in, out);
    return out;
}

// Unlike prettyXML, this lets EJSONParseError through to the caller when the text does not parse.
std::string prettyJSON(const QByteArray &in)
{
    std::string out;
    FormatJSONBytes(in, out);
    return out;
}

// Writes two bytes for each UTF-16 unit of s, so a character outside the basic plane goes out as
// its surrogate pair in four bytes. The reserve of 2 * size + 2 covers the units and the optional
// mark.
QByteArray utf16(const QString &s, bool bigEndian, bool bom)
{
    QByteArray out;
    out.reserve(2 * s.size() + 2);
    if (bom)
        out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (QChar c : s) {
        // Split by shifting, not by copying memory, so the result does not depend on the byte
        // order of the machine.
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

} // namespace

TEST(XMLFormatter, PrettyPrintsKeepingMarkupExactly)
{
    // The input mixes what must change with what must not. Line ends become LF, the blanks between
    // tags of n are replaced by indentation and the double blank before x shrinks to one. Entity
    // references, quote styles, CDATA and the blanks inside ws stay as they are, since there they
    // are content.
    const QByteArray in = "<?xml version=\"1.0\"?>\r\n"
                          "<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n"
                          "<!-- top -->\n"
                          "<r a=\"1 &amp; 2\" b='say \"hi\"'><p>Hello <b>bold</b> &e; &amp; &#233;</p>"
                          "<c><![CDATA[<raw> & ]]></c><?pi data?><!--inner--><empty/><ws>  </ws>\n"
                          "   <n>\n  <m  x=\"&lt;\"/>\n</n><t>multi\r\nline</t></r>\n"
                          "<second/>\n";
    // An element with text among its children, such as p, stays on one line: a break put beside
    // the b element would add blanks to its text. The second top-level element is kept and starts
    // at the margin like the first.
    const std::string expected = Bom + "<?xml version=\"1.0\"?>\n"
                                       "<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n"
                                       "<!-- top -->\n"
                                       "<r a=\"1 &amp; 2\" b='say \"hi\"'>\n"
                                       "  <p>Hello <b>bold</b> &e; &amp; &#233;</p>\n"
                                       "  <c><![CDATA[<raw> & ]]></c>\n"
                                       "  <?pi data?>\n"
                                       "  <!--inner-->\n"
                                       "  <empty/>\n"
                                       "  <ws>  </ws>\n"
                                       "  <n>\n"
                                       "    <m x=\"&lt;\"/>\n"
                                       "  </n>\n"
                                       "  <t>multi\nline</t>\n"
                                       "</r>\n"
                                       "<second/>\n";
    EXPECT_EQ(prettyXML(in), expected);
}

TEST(XMLFormatter, DecodesEncodingsToUtf8)
{
    // The two characters é and € take two and three bytes in UTF-8, but the single bytes E9 and 80
    // in Windows-1252, which lets one expected text serve all the encodings below.
    const std::string expected = Bom + "<a>\xC3\xA9\xE2\x82\xAC</a>\n";
    const QString doc = QString::fromUtf8("<a>\xC3\xA9\xE2\x82\xAC</a>");
    // In the first case the line ahead of the first tag is dropped from the output. In the last,
    // the bytes E9 80 are not valid UTF-8 and nothing is declared, so the text is read as
    // Windows-1252.
    struct Case
    {
        const char *name;
        QByteArray in;
    } cases[] = {
        {"utf-8 with bom and junk", "\xEF\xBB\xBFjunk line\n<a>\xC3\xA9\xE2\x82\xAC</a>"},
        {"utf-16le bom", utf16(doc, false, true)},
        {"utf-16be bom", utf16(doc, true, true)},
        {"utf-16le without bom", utf16(doc, false, false)},
        {"utf-16be without bom", utf16(doc, true, false)},
        {"windows-1252 without declaration", "<a>\xE9\x80</a>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(prettyXML(c.in), expected) << c.name;
    // A declared encoding wins even where the bytes would also be valid UTF-8: C3 and A9 are read
    // as two Windows-1252 characters and come out as C3 83 and C2 A9. The declaration itself is
    // copied unchanged although the output is UTF-8.
    EXPECT_EQ(prettyXML("<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\xC3\xA9</a>"),
              Bom + "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\xC3\x83\xC2\xA9</a>\n");
    // Byte C1 is the Cyrillic small a in KOI8-R, which is D0 B0 in UTF-8. A fallback to
    // Windows-1252 would give another character here.
    EXPECT_EQ(prettyXML("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a>\xC1</a>"),
              Bom + "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<a>\xD0\xB0</a>\n");
    EXPECT_EQ(prettyXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>"),
              Bom + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xC3\xA9</a>\n");
}

TEST(XMLFormatter, DecodesPercentEncodedContentAsUtf8)
{
    // Decoding stops at '&'; '+' is a space; the declaration inside does not change the decoding.
    EXPECT_EQ(prettyXML("junk%3C%3Fxml+version%3D%221.0%22+encoding%3D%22ISO-8859-1%22%3F%3E"
                        "%3Ca%3E%3Cb%3E%C3%A9+x%3C%2Fb%3E%3C%2Fa%3E&rest=1"),
              Bom + "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\n  <b>\xC3\xA9 x</b>\n</a>\n");
    // The literal has thirteen characters, so a count of 14 takes in its closing NUL as well.
    // Digits are read as far as they go: %41 gives 'A', %4g gives 4, %zz gives 0, "% 9" skips the
    // blank and gives 9, and the last % with only the NUL behind it gives 0.
    EXPECT_EQ(DecodePercentBytes("%41%4g%zz% 9%", 14), QByteArray("A\x04\0\x09\0", 5));
    // The decoded byte E9 on its own is not valid UTF-8, so the content falls back to Windows-1252
    // and still comes out as é.
    EXPECT_EQ(prettyXML("%3Ca%3E%E9%3C/a%3E"), Bom + "<a>\xC3\xA9</a>\n");
}

TEST(XMLFormatter, ParseErrorShowsMessageAndTheFileText)
{
    const QByteArray bad("<a>\n<b></a>", 11);
    EXPECT_EQ(prettyXML(bad),
              "Error parsing XML!\r\nStart-end tags mismatch (line 2, column 6)\r\n<a>\n<b></a>");
    // Columns count characters, not bytes: é is one column, which puts the 'a' of the closing tag
    // at 10. Counted in UTF-8 bytes it would be 11. The text shown after the message is UTF-8 too,
    // not the UTF-16 that was read.
    const QByteArray utf16Bad = utf16("<a>\u00e9<b></a>", false, true);
    EXPECT_EQ(prettyXML(utf16Bad),
              "Error parsing XML!\r\nStart-end tags mismatch (line 1, column 10)\r\n<a>\xC3\xA9<b></a>");
    // The text has nine characters, so column 10 is the position just past its end.
    EXPECT_EQ(prettyXML("no markup"),
              "Error parsing XML!\r\nNo document element found (line 1, column 10)\r\nno markup");
}

TEST(XMLFormatter, FileErrorsAndCancel)
{
    QTemporaryDir dir;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // A missing XML file is reported inside the output, not by an exception.
    FormatXMLFile(dir.filePath("missing.xml"), out);
    const QByteArray text = out.data();
    EXPECT_TRUE(text.startsWith(QByteArray::fromStdString(Bom + "Error opening XML!\r\n")))
        << text.constData();
    EXPECT_TRUE(text.endsWith("\r\n"));
    // Exactly two line ends: one after the caption and one after the line with the reason.
    EXPECT_EQ(text.count("\r\n"), 2);

    const QString file = dir.filePath("a.xml");
    ASSERT_TRUE(testsupport::writeAll(file, "<a><b/></a>"));
    QBuffer ok;
    ok.open(QIODevice::WriteOnly);
    FormatXMLFile(file, ok);
    EXPECT_EQ(ok.data().toStdString(), Bom + "<a>\n  <b/>\n</a>\n");

    std::string sink;
    // A check that answers true at once must stop even the smallest document, so it has to be
    // asked at least once however short the work is.
    EXPECT_THROW(FormatXMLBytes("<a/>", sink, [] { return true; }), EFormatCancelled);
    EXPECT_THROW(FormatJSONBytes("[1]", sink, [] { return true; }), EFormatCancelled);
    QBuffer js;
    js.open(QIODevice::WriteOnly);
    // The JSON road differs from the XML one here: a file that cannot be opened raises
    // EFileOpenError and leaves it to the caller to show it.
    EXPECT_THROW(FormatJSONFile(dir.filePath("missing.json"), js), EFileOpenError);
}

// Loading or writing with one call frame per level would run out of stack at this depth, so both
// have to walk the tree iteratively.
TEST(XMLFormatter, DeepDocumentsNeedNoStack)
{
    auto nested = [](int depth) {
        QByteArray in;
        for (int i = 0; i < depth; ++i)
            in += "<a>";
        for (int i = 0; i < depth; ++i)
            in += "</a>";
        return in;
    };
    pugi::xml_document doc;
    LoadXMLDocumentBytes(nested(300000), TXMLEncoding::None, doc);
    std::string out;
    TXMLWriteOptions flat;
    flat.Indent = false;
    WriteXMLDocument(doc, out, flat);
    // The innermost pair is empty and is written as <a/>. The expected text is therefore 299999
    // nested pairs with <a/> put in the middle, after 299999 opening tags of 3 bytes each.
    EXPECT_EQ(out, nested(299999).insert(299999 * 3, "<a/>").toStdString());

    const std::string pretty = prettyXML(nested(3));
    EXPECT_EQ(pretty, Bom + "<a>\n  <a>\n    <a/>\n  </a>\n</a>\n");
}

// The indentation stops growing at level 64 in both pretty-printers, so the text of a deep chain
// grows with its depth, not with its square.
TEST(XMLFormatter, IndentationStopsGrowingAtLevel64)
{
    auto lineAt = [](const std::string &text, int index) {
        size_t start = 0;
        for (int i = 0; i < index; ++i)
            start = text.find('\n', start) + 1;
        return text.substr(start, text.find('\n', start) - start);
    };
    QByteArray xml, json;
    for (int i = 0; i < 70; ++i) {
        xml += "<a>";
        json += "[";
    }
    xml += "x";
    json += "1";
    for (int i = 0; i < 70; ++i) {
        xml += "</a>";
        json += "]";
    }
    const std::string prettyX = prettyXML(xml), prettyJ = prettyJSON(json);
    EXPECT_EQ(lineAt(prettyX, 63), std::string(126, ' ') + "<a>");
    EXPECT_EQ(lineAt(prettyX, 64), std::string(128, ' ') + "<a>");
    EXPECT_EQ(lineAt(prettyX, 69), std::string(128, ' ') + "<a>x</a>");
    EXPECT_EQ(lineAt(prettyX, 70), std::string(128, ' ') + "</a>");
    EXPECT_EQ(lineAt(prettyJ, 64), std::string(64, '\t') + "[");
    EXPECT_EQ(lineAt(prettyJ, 70), std::string(64, '\t') + "1");
    EXPECT_EQ(lineAt(prettyJ, 71), std::string(64, '\t') + "]");

    // Each line holds at most 64 levels of indentation and its tag.
    for (const int depth : {10000, 100000}) {
        const QByteArray deepX = QByteArray("<a>").repeated(depth) + "x" + QByteArray("</a>").repeated(depth);
        // One line for each opening and each closing tag. The XML text has one line fewer, as the
        // innermost element takes a single line, and that slack covers the byte-order mark.
        const size_t lines = 2 * size_t(depth);
        // Each line may add 128 blanks and a line end to the input. At depth 100000 that allows
        // about 26 MB, where indentation that kept growing would need about 20 GB.
        EXPECT_LE(prettyXML(deepX).size(), size_t(deepX.size()) + lines * (2 * 64 + 1)) << depth;
        const QByteArray deepJ = QByteArray("[").repeated(depth) + "1" + QByteArray("]").repeated(depth);
        EXPECT_LE(prettyJSON(deepJ).size(), size_t(deepJ.size()) + lines * (64 + 1)) << depth;
    }
}

// The pretty-printer writes plain documents without building their tree; whatever it takes, its
// text must be what the tree-based writer makes of the same document. Random documents from the
// forms both meet (and some only the tree takes, or nobody) are written both ways.
TEST(XMLFormatter, PlainDocumentsWrittenAsTheTreeWriterWritesThem)
{
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(20261216);
    // Gives 0 to n - 1, and n must be above 0. The plain remainder is used because
    // std::uniform_int_distribution may give different numbers with another standard library,
    // while the generator's own sequence is fixed by the standard.
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    // None of these contains "--", so they can stand in a comment. The "]]" cannot close a CDATA
    // section early, because content() appends " <&>" to it there.
    const char *const texts[] = {"x", " ", "\n  ", "a &amp; b", "\t", "1 > 0", "Grüße", " lead", "&e;", "]]"};
    const char *const values[] = {"1", "", "a b", "say \"hi\"", "it's", "&lt;&amp;", "line\nbreak", "<"};
    const char *const names[] = {"a", "b", "x:y", "_n", "é", "d-1.2"};
    // Fragments dropped at a random byte of a finished document. Some are harmless, others leave a
    // tag, comment or section open, so that both writers also have to agree on what is an error.
    const char *const odd[] = {"<?pi data?>",
                               "<!DOCTYPE r>",
                               "\r\n",
                               "</zz>",
                               "<a",
                               "< b/>",
                               "<a x=1/>",
                               "<a x=\"1\"y=\"2\"/>",
                               "text<",
                               "<![CDATA[x",
                               "<!--c",
                               "<?pi?>",
                               "<?pi  a?>b ?>",
                               "<?pi\r\n x\r\n?>",
                               "<?pi?x?>",
                               "<?xml x?>",
                               "<?XmL?>",
                               "\r",
                               "<?p"};
    // Document types and processing instructions where the parser takes them, and where it does not.
    const char *const prologs[] = {
        "<!DOCTYPE r>\n",
        "<!DOCTYPE   r SYSTEM \"a>b.dtd\" >\n",
        "<!DOCTYPE r [\r\n  <!ENTITY e 'x>y'>\r\n  <!-- a > b -->\r\n  <?pi ]>?>\r\n]>",
        "<!DOCTYPE r [<!ATTLIST r a CDATA #IMPLIED><![IGNORE[ <![ ]]> > ]]>]>\n",
        "<!DOCTYPE r [<!ELEMENT r ANY>",
        "<!DOCTYPE r [<x>]>",
        "<!DOCTYPE>",
        "<?xml-stylesheet href='s.xsl' type=\"text/xsl\"?>\n",
        "<?pi x\r\ny?><!-- c -->\r\n",
    };
    // Appends up to four random children to out and calls itself for nested elements, which is why
    // it is a std::function: a plain lambda cannot name itself.
    std::function<void(QByteArray &, int)> content = [&](QByteArray &out, int depth) {
        const int count = pick(5);
        for (int i = 0; i < count; ++i) {
            // Beyond depth 4 the choice is limited to cases 0 to 4, which do not nest. Recursion
            // therefore ends at depth 5.
            switch (pick(depth > 4 ? 5 : 8)) {
            case 0:
            case 1:
                out += texts[pick(std::size(texts))];
                break;
            case 2:
                out += "<!--" + QByteArray(texts[pick(std::size(texts))]) + "-->";
                break;
            case 3:
                out += "<![CDATA[" + QByteArray(texts[pick(std::size(texts))]) + " <&>]]>";
                break;
            case 4: {
                const QByteArray name = names[pick(std::size(names))];
                out += '<' + name;
                for (int a = pick(3); a > 0; --a) {
                    const QByteArray value = values[pick(std::size(values))];
                    // A value with double quotes must stand in single ones; other values get
                    // single quotes one time in three.
                    const char quote = value.contains('"') || pick(3) == 0 ? '\'' : '"';
                    // The value "it's" inside single quotes would end at its own apostrophe, so
                    // that attribute is left out.
                    if (value.contains('\'') && quote == '\'')
                        continue;
                    // The countdown goes into the name, giving a2 and then a1, so an element does
                    // not get the same attribute twice.
                    out += QByteArray(pick(3) ? " " : "\n  ") + "a" + QByteArray::number(a) +
                           (pick(4) ? "=" : " = ") + quote + value + quote;
                }
                out += pick(5) ? "" : " ";
                out += pick(3) ? "/>" : "></" + name + (pick(5) ? ">" : " >");
                break;
            }
            default: {
                const QByteArray name = names[pick(std::size(names))];
                out += '<' + name + (pick(3) ? "" : " k=\"v\"") + '>';
                content(out, depth + 1);
                out += "</" + name + '>';
                break;
            }
            }
        }
    };
    int plainCount = 0;
    for (int round = 0; round < 6000; ++round) {
        QByteArray doc = pick(2) ? "<?xml version=\"1.0\" encoding='UTF-8'?>\n" : "";
        doc += pick(2) ? "<!-- top -->\n" : "";
        doc += pick(4) ? "" : prologs[pick(std::size(prologs))];
        doc += "<r>";
        content(doc, 0);
        doc += "</r>\n";
        // One document in eight has a prolog item after the root element too, where a document
        // type does not belong.
        doc += pick(8) ? "" : prologs[pick(std::size(prologs))];
        // The position is a byte offset, so the fragment may land inside a tag, a value or a
        // multi-byte character. In the last case the text is no longer UTF-8, and both writers
        // must still decode it alike.
        if (pick(4) == 0)
            doc.insert(pick(int(doc.size())), odd[pick(std::size(odd))]);
        // Comes after the insertion, so a fragment's own "\r\n" turns into "\r\r\n" and line ends
        // of that form are met as well.
        if (pick(8) == 0)
            doc.replace("\n", "\r\n");
        SCOPED_TRACE(doc.toStdString());

        // The load works on a copy of its own, declared before tree so that it outlives it. doc
        // stays untouched for the callback that hands out the original bytes and for the
        // comparison below.
        QByteArray text = doc;
        pugi::xml_document tree;
        std::string expected;
        try {
            // Raw loading and the raw writing below belong together: entities are neither decoded
            // on the way in nor escaped on the way out. With only one of the two, "&amp;" would
            // change.
            LoadXMLDocumentInPlace(text, tree, xlfRawValues | xlfKeepWhitespace, [&doc] { return doc; });
            TXMLWriteOptions raw;
            raw.RawValues = true;
            WriteXMLDocument(tree, expected, raw);
            // The tree writer adds no byte-order mark, whereas the pretty-printer's text starts
            // with one.
            expected.insert(0, Bom);
        } catch (const EXMLParseError &) {
            // Only the caption is compared for a failing document; the reason, position and text
            // after it are not checked here.
            expected = "Error parsing XML!";
        }
        const std::string actual = prettyXML(doc);
        if (expected == "Error parsing XML!")
            EXPECT_EQ(actual.substr(0, expected.size()), expected);
        else
            EXPECT_EQ(actual, expected);
        // Counts documents without carriage returns, document types or processing instructions.
        // mid(1) drops the first '<', so a declaration at the very start does not count as an
        // instruction.
        plainCount += !doc.contains('\r') && !doc.mid(1).contains("<?") && !doc.contains("<!D");
    }
    // Guards the generator itself: if a change to it made plain documents rare, the comparison
    // would pass while hardly testing them.
    EXPECT_GT(plainCount, 2000);
}

namespace {

// Bytes the heap holds now.
size_t heapBytes()
{
#if defined(__SANITIZE_ADDRESS__) || defined(KOVELTA_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Both figures are needed: uordblks covers blocks in use inside the arenas, while large blocks
    // are mapped separately and appear only in hblkhd.
    return info.uordblks + info.hblkhd;
#endif
}

// Keeps a digest of what is written and the most the heap held while it was written.
class THeapWatch : public QIODevice
{
public:
    // The baseline is taken at construction, so whatever the test already holds, such as the input
    // text, is not charged to the formatter.
    THeapWatch() : FBase(heapBytes()) { open(QIODevice::WriteOnly); }
    // The min keeps the unsigned subtraction from wrapping when the heap has shrunk below the
    // baseline: with a base of 100 and 80 now, the result is 0, not a huge number.
    void Look() { FPeak = std::max(FPeak, heapBytes() - std::min(heapBytes(), FBase)); }
    size_t Peak() const { return FPeak; }
    QByteArray Digest() const { return FHash.result(); }

protected:
    // QIODevice requires this override; the device is opened only for writing, so there is nothing
    // to read.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Len) override
    {
        // Measured on each write, while the formatter still holds the buffers it produced this
        // data from.
        Look();
        FHash.addData(QByteArrayView(Data, Len));
        return Len;
    }

private:
    size_t FBase;
    size_t FPeak = 0;
    // The output is hashed as it arrives, not stored, because a stored copy would itself count as
    // heap and hide the figure being measured.
    QCryptographicHash FHash{QCryptographicHash::Sha256};
};

} // namespace

// A file is pretty-printed as its bytes are, read a block at a time: tokens running over a block's
// end, a character or a line end cut by it, and what only the whole text decides (bytes that are
// not UTF-8, a cut end) far beyond the first block; document types, processing instructions and
// text in other encodings too. A file costs no more than a fraction of its size.
TEST(XMLFormatter, AFileIsReadABlockAtATime)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("big.xml");
    // Tokens of about a block (1 MiB) and more, and characters cut by the first two blocks' ends.
    QByteArray longTokens = "<?xml version=\"1.0\"?>\n<root>\n <a k='";
    // At is the total length to reach, not the number of characters to add, so the next bytes
    // appended start at exactly that offset.
    const auto padTo = [&longTokens](qsizetype At, char C) {
        longTokens += QByteArray(At - longTokens.size(), C);
    };
    // The euro sign that follows has three bytes and starts on the last byte of the first block,
    // leaving two for the next. The padding of '>' stands in a quoted value and must not end the
    // tag.
    padTo((1 << 20) - 1, '>');
    longTokens += "\xE2\x82\xAC\"'>x</a>\n <!--";
    // The four bytes of the next character are cut in half by the second block's end, two on each
    // side.
    padTo((2 << 20) - 2, 'c');
    longTokens += "\xF0\x9F\x98\x80-->\n <c><![CDATA[";
    // The section runs for about 1.5 million bytes, more than a block, and is full of '<' that
    // must not be taken for tags.
    padTo((3 << 20) + 500000, '<');
    longTokens += "]]></c>\n";
    for (int i = 0; i < 10000; ++i)
        longTokens += " <e n=\"" + QByteArray::number(i) + "\">\xE2\x82\xAC t\xC3\xBC</e>\n";
    const QByteArray end = "</root>\n";
    QByteArray latin = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<root>\n";
    for (int i = 0; latin.size() < (3 << 19); ++i)
        latin += " <e n=\"" + QByteArray::number(i) + "\">caf\xE9 \x80 na\xEFve</e>\n";
    latin += end;
    const QByteArray declaration = "<?xml version=\"1.0\"?>\n";
    // Characters of two UTF-16 units cut by block ends.
    QString unicode = QStringLiteral("<root>\n");
    // size() counts UTF-16 units, so this makes about 2 MiB once written as bytes. The last
    // character of each line is a surrogate pair of four bytes.
    for (int i = 0; unicode.size() < (1 << 20); ++i)
        unicode += QStringLiteral(" <e n=\"%1\">\u20AC t\u00FC \U0001F600</e>\n").arg(i);
    unicode += QString::fromUtf8(end);
    struct
    {
        const char *Name;
        QByteArray Text;
    } const cases[] = {
        {"a document type across a block's end",
         QByteArray(longTokens + end)
             .insert(declaration.size(), "<!DOCTYPE root [\r\n <!ENTITY e '>'>" + QByteArray(1 << 20, ' ') +
                                             "<!-- ]> -->\r\n <?pi ]>?>\r\n]>\r\n")},
        {"processing instructions", "<?xml-stylesheet href='a.xsl'?>\r\n" +
                                        QByteArray(longTokens + end)
                                            .mid(declaration.size())
                                            .replace(" <e n=\"5\">", " <?pi five\r\n  ?>\r\n <e n=\"5\">") +
                                        "<?tail?>"},
        {"declared Windows-1252", latin},
        {"declared ISO-8859-2", QByteArray(latin).replace("windows-1252", "ISO-8859-2")},
        {"not UTF-8 and not declared", QByteArray(latin).replace(" encoding=\"windows-1252\"", "")},
        {"UTF-16 with a byte-order mark", utf16(unicode, false, true)},
        {"UTF-16, big-endian, without a mark", utf16(unicode, true, false)},
        {"plain", longTokens + end},
        {"byte-order mark", "\xEF\xBB\xBF" + longTokens + end},
        {"not UTF-8 at the end", longTokens + " <e>caf\xE9</e>\n" + end},
        {"carriage return at the end", longTokens + " <e/>\r\n" + end},
        // Line ends made LF in values, comments and sections, one cut by the first block's end.
        {"carriage returns", QByteArray(longTokens + end)
                                 .replace("\n", "\r\n")
                                 .insert((1 << 20) - 1, "\r\n")
                                 .insert(1 << 19, "\r")
                                 .replace("</e>", "\r</e>")
                                 .replace("-->", "\r-->")
                                 .replace("]]>", "\r\r\n]]>")},
        {"cut short", longTokens},
        {"text after the root", longTokens + end + "tail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(testsupport::writeAll(file, c.Text));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        FormatXMLFile(file, out);
        std::string expected;
        // The in-memory road gives the expected text, error texts included, so "cut short" checks
        // that a file which proves broken only at its end shows the same message and content.
        FormatXMLBytes(c.Text, expected);
        EXPECT_EQ(out.data().size(), qsizetype(expected.size()));
        // Compared as a bool so that a failure does not print megabytes of text; the size check
        // before it gives a first hint.
        EXPECT_TRUE(out.data().toStdString() == expected);
    }

    QByteArray plain = "<catalog>\n";
    // The literal is split after \x9F because the 'e' that follows would otherwise be read as one
    // more hex digit of the escape.
    for (int i = 0; plain.size() < (16 << 20); ++i)
        plain += "  <item n=\"" + QByteArray::number(i) +
                 "\">Gr\xC3\xBC\xC3\x9F"
                 "e, \xE2\x82\xAC and a line of ordinary text to fill the item</item>\n";
    plain += "</catalog>\n";
    const struct
    {
        const char *Name;
        QByteArray Text;
    } kinds[] = {
        {"plain", plain},
        {"declared Windows-1252, with a document type and instructions",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<!DOCTYPE catalog [\r\n<!ENTITY e "
         "'x'>\r\n]>\r\n"
         "<?xml-stylesheet href='a.xsl'?>\r\n" +
             QByteArray(plain)
                 .replace("\xC3\xBC\xC3\x9F", "\xFC\xDF")
                 .replace("\xE2\x82\xAC", "\x80")
                 .replace("</item>\n", "</item><?pi\r\nx?>\n")},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.Name);
        ASSERT_TRUE(testsupport::writeAll(file, kind.Text));
        // Created after the input is built and written to disk, so the input is part of the
        // baseline and not of the peak.
        THeapWatch watch;
        // The cancel check serves as a probe: each time the formatter asks, the heap is sampled as
        // well, which catches peaks between writes. Returning false lets the work go on.
        FormatXMLFile(file, watch, [&watch] {
            watch.Look();
            return false;
        });
        // For the plain file of 16 MiB the limit is about 8 MiB, which a reader holding the whole
        // file would exceed.
        EXPECT_LT(watch.Peak(), size_t(kind.Text.size() / 2))
            << "of a file of " << kind.Text.size() << " bytes";
        std::string expected;
        FormatXMLBytes(kind.Text, expected);
        EXPECT_EQ(watch.Digest(),
                  QCryptographicHash::hash(QByteArrayView(expected.data(), qsizetype(expected.size())),
                                           QCryptographicHash::Sha256));
    }
}

TEST(XMLFormatter, CompactAndEscapingWriter)
{
    pugi::xml_document doc;
    LoadXMLDocumentBytes("<r a='x\"&amp;y'><!--c--><p>1 &lt; 2</p>\n  <q/></r>", TXMLEncoding::None, doc);
    std::string out;
    TXMLWriteOptions compact;
    compact.Indent = false;
    compact.Comments = false;
    WriteXMLDocument(doc, out, compact);
    // The value came in single quotes and goes out in double ones, so its inner quote has to
    // become &quot;. The comment and the blanks between p and q are gone.
    EXPECT_EQ(out, "<r a=\"x&quot;&amp;y\"><p>1 &lt; 2</p><q/></r>");
    // The loader throws on an unclosed element; turning that into readable text is left to the
    // formatting functions above it.
    EXPECT_THROW(LoadXMLDocumentBytes("<r>", TXMLEncoding::None, doc), EXMLParseError);
}

TEST(XMLFormatter, NodePredicates)
{
    pugi::xml_document doc;
    LoadXMLDocumentBytes("<r><t>x</t><c><![CDATA[y]]></c><e/><a k='1'>z</a><m><i/></m></r>",
                         TXMLEncoding::None, doc);
    const pugi::xml_node r = doc.child("r");
    EXPECT_TRUE(NodeHasTextContent(r.child("t")));
    EXPECT_TRUE(NodeIsTextOnly(r.child("t")));
    // The predicate also accepts the text node itself, not only the element around it.
    EXPECT_TRUE(NodeHasTextContent(r.child("t").first_child()));
    EXPECT_TRUE(NodeHasTextContent(r.child("c")));
    EXPECT_TRUE(NodeIsEmpty(r.child("e")));
    // An attribute is enough to deny both "text only" and "empty", although this element holds
    // nothing but text.
    EXPECT_FALSE(NodeIsTextOnly(r.child("a")));
    EXPECT_FALSE(NodeIsEmpty(r.child("a")));
    EXPECT_FALSE(NodeHasTextContent(r.child("m")));
    EXPECT_FALSE(NodeIsEmpty(r.child("m")));

    // CDATA is text wherever it stands; an element beside it keeps the node structured.
    LoadXMLDocumentBytes("<r><c><![CDATA[y]]><i/></c><t>x<![CDATA[y]]></t></r>", TXMLEncoding::None, doc);
    const pugi::xml_node r2 = doc.child("r");
    EXPECT_TRUE(NodeHasTextContent(r2.child("c").first_child()));
    EXPECT_FALSE(NodeIsEmpty(r2.child("c").first_child()));
    // One child element outweighs the CDATA beside it, while text followed by CDATA in t still
    // counts as text only.
    EXPECT_FALSE(NodeHasTextContent(r2.child("c")));
    EXPECT_TRUE(NodeIsTextOnly(r2.child("t")));
    EXPECT_FALSE(NodeHasTextContent(doc));
}

TEST(XMLFormatter, TooLargeFilesShowOnlyTheirStart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("big.xml");
    {
        // The inner scope closes the file before it is resized and read by name below.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<a>\xC3\xA9");
        ASSERT_TRUE(f.resize(TooLargeFileSize)); // sparse: fast
    }
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // The limit is inclusive: a file of exactly TooLargeFileSize is not too large, so the call
    // returns false and writes nothing. One byte more turns both around.
    EXPECT_FALSE(LoadTooLargeFile(file, out));
    EXPECT_TRUE(out.data().isEmpty());
    ASSERT_TRUE(QFile::resize(file, TooLargeFileSize + 1));
    EXPECT_TRUE(LoadTooLargeFile(file, out));
    // The shown part is the first TooLargePrefix bytes: the 5 written above (three for the tag,
    // two for é) and then the zeros the resize added. The caption and the closing mark come on top
    // of that.
    const QByteArray expected = "File too large. Only part is shown\r\n<a>\xC3\xA9" +
                                QByteArray(int(TooLargePrefix) - 5, '\0') + "...->";
    EXPECT_EQ(out.data(), expected);
}

TEST(JSONFormatter, PrettyPrintsKeepingNumberTextAndDuplicates)
{
    // Numbers must keep their spelling: 1.50 would lose its zero, and 12345678901234567890 lies
    // above the signed 64-bit range and has no exact double. The key "a" appears twice, and both
    // entries must survive in their order.
    const QByteArray in =
        "{\"a\":1.50,\"b\":-0,\"c\":1e5,\"d\":12345678901234567890,"
        "\"a\":[true,false,null,{},[]],\"s\":\"q\\\"\\\\\\n\\u0001\\u00e9/\",\"o\":{\"x\":[{}]}}";
    const std::string expected = Bom + "{\n"
                                       "\t\"a\": 1.50,\n"
                                       "\t\"b\": -0,\n"
                                       "\t\"c\": 1e5,\n"
                                       "\t\"d\": 12345678901234567890,\n"
                                       "\t\"a\": [\n"
                                       "\t\ttrue,\n"
                                       "\t\tfalse,\n"
                                       "\t\tnull,\n"
                                       "\t\t{},\n"
                                       "\t\t[]\n"
                                       "\t],\n"
                                       "\t\"s\": \"q\\\"\\\\\\n\\u0001\xC3\xA9/\",\n"
                                       "\t\"o\": {\n"
                                       "\t\t\"x\": [\n"
                                       "\t\t\t{}\n"
                                       "\t\t]\n"
                                       "\t}\n"
                                       "}\n";
    EXPECT_EQ(prettyJSON(in), expected);
    EXPECT_EQ(prettyJSON(utf16("[\"\u00e9\"]", false, true)), Bom + "[\n\t\"\xC3\xA9\"\n]\n");
    // A bare value is a whole JSON document, and the blanks around it are dropped.
    EXPECT_EQ(prettyJSON("\xEF\xBB\xBF 7 "), Bom + "7\n");
    EXPECT_EQ(prettyJSON("[\"\xE9\"]"), Bom + "[\n\t\"\xC3\xA9\"\n]\n"); // not UTF-8: Windows-1252
}

// A \u escape of a lone low surrogate is read (a lone high one is an error), but the character has
// no UTF-8 form: it is printed as the escape again, so that the print is UTF-8 and reads back to the
// same text (not as Windows-1252, which any byte that is not UTF-8 turns the whole text into).
TEST(JSONFormatter, LoneSurrogatesStayEscaped)
{
    // D7FF and E000 are the neighbours of the surrogate range and must be printed as ordinary
    // characters. D83D with DE00 is a proper pair and becomes one character of four bytes.
    const QByteArray in =
        "[\"\\udc00 a\", \"\\uD7FF\\uE000\", \"\\ud83d\\ude00\", {\"k\\uDFFF\": \"\\u00e9\\udfff\"}]";
    const std::string expected = Bom + "[\n"
                                       "\t\"\\udc00 a\",\n"
                                       "\t\"\xED\x9F\xBF\xEE\x80\x80\",\n"
                                       "\t\"\xF0\x9F\x98\x80\",\n"
                                       "\t{\n"
                                       "\t\t\"k\\udfff\": \"\xC3\xA9\\udfff\"\n"
                                       "\t}\n"
                                       "]\n";
    // Both settings of the last argument must give the same text.
    for (const bool lines : {false, true}) {
        SCOPED_TRACE(lines);
        std::string out, again;
        FormatJSONBytes(in, out, {}, lines);
        EXPECT_EQ(out, expected);
        // Formatting the output once more must change nothing, which shows that the escapes kept
        // in it read back as they were.
        FormatJSONBytes(QByteArray::fromStdString(out), again, {}, lines);
        EXPECT_EQ(again, out);
    }
}

TEST(JSONFormatter, ErrorsCarryLineAndColumn)
{
    // The expected Column is one above the column in the message: in "[1,2 3]" the 3 is the sixth
    // character, and Column is 7. In the second case é counts as one column, and "\r\n" in the
    // third is a single line end. The last text has an explicit length because its NUL is content
    // to be reported, not the end of the text.
    struct Case
    {
        QByteArray in;
        int line, column;
        const char *message;
    } cases[] = {
        {"[1,2 3]", 1, 7, "Missing a comma or ']' after an array element. (line 1, column 6)"},
        {"{\n\t\"\xC3\xA9\": x}", 2, 8, "Invalid value. (line 2, column 7)"},
        {"{}\r\n[]", 2, 2, "The document root must not be followed by other values. (line 2, column 1)"},
        {"", 1, 2, "The document is empty. (line 1, column 1)"},
        {QByteArray("{\"a\":1}\0x", 9), 1, 9,
         "The document root must not be followed by other values. (line 1, column 8)"},
    };
    for (const Case &c : cases) {
        try {
            prettyJSON(c.in);
            // Reached only when nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.in.constData();
        } catch (const EJSONParseError &e) {
            EXPECT_EQ(e.Line, c.line) << c.in.constData();
            EXPECT_EQ(e.Column, c.column) << c.in.constData();
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(XMLFormatter, RunsOnWorkersAndChecksCancelWhileWriting)
{
    QByteArray xml = "<r>", json = "[";
    for (int i = 0; i < 100000; ++i) {
        xml += "<i>" + QByteArray::number(i) + "</i>";
        json += QByteArray(i ? "," : "") + QByteArray::number(i);
    }
    xml += "</r>";
    json += "]";

    // Cancelled only once the writing has begun: the check is polled, not made once.
    int calls = 0;
    const TCancelCheck third = [&calls] { return ++calls == 3; };
    std::string out;
    EXPECT_THROW(FormatXMLBytes(xml, out, third), EFormatCancelled);
    // An exact count also shows that the check is not asked again once it has said yes.
    EXPECT_EQ(calls, 3);
    calls = 0;
    const TCancelCheck second = [&calls] { return ++calls == 2; };
    EXPECT_THROW(FormatJSONBytes(json, out, second), EFormatCancelled);
    EXPECT_EQ(calls, 2);

    const std::string expectedXML = prettyXML(xml), expectedJSON = prettyJSON(json);
    std::string x1, x2, j1, j2;
    // The two threads run the formatters in opposite order, so that XML and JSON work can overlap.
    // They share only the inputs, which they read, and each writes strings of its own.
    std::thread a([&] {
        FormatXMLBytes(xml, x1);
        FormatJSONBytes(json, j1);
    });
    std::thread b([&] {
        FormatJSONBytes(json, j2);
        FormatXMLBytes(xml, x2);
    });
    // Both joins must come before the comparison, since the threads write the strings it reads.
    a.join();
    b.join();
    EXPECT_TRUE(x1 == expectedXML && x2 == expectedXML);
    EXPECT_TRUE(j1 == expectedJSON && j2 == expectedJSON);
}

TEST(XMLFormatter, PreviewViews)
{
    QTemporaryDir dir;
    const QString xml = dir.filePath("a.xml"), json = dir.filePath("a.json"), bad = dir.filePath("b.json");
    ASSERT_TRUE(testsupport::writeAll(xml, "<a><b/></a>"));
    ASSERT_TRUE(testsupport::writeAll(json, "{\"a\":1}"));
    ASSERT_TRUE(testsupport::writeAll(bad, "{\"a\":}"));
    QBuffer x, j, b, m;
    x.open(QIODevice::WriteOnly);
    j.open(QIODevice::WriteOnly);
    b.open(QIODevice::WriteOnly);
    m.open(QIODevice::WriteOnly);
    LoadXMLView(xml, x);
    EXPECT_EQ(x.data().toStdString(), Bom + "<a>\n  <b/>\n</a>\n");
    LoadJSONView(json, j);
    EXPECT_EQ(j.data().toStdString(), Bom + "{\n\t\"a\": 1\n}\n");
    // A view of broken JSON throws, whereas the XML view below shows its error as text.
    EXPECT_THROW(LoadJSONView(bad, b), EJSONParseError);
    LoadXMLView(dir.filePath("missing.xml"), m);
    EXPECT_TRUE(m.data().startsWith(QByteArray::fromStdString(Bom + "Error opening XML!\r\n")));
    EXPECT_THROW(LoadXMLView(xml, m, [] { return true; }), EFormatCancelled);

    // Told apart: the failure goes to the notice, the text is the file's alone.
    const QString broken = dir.filePath("broken.xml");
    ASSERT_TRUE(testsupport::writeAll(broken, "<a>\n<b></a>"));
    const std::pair<QString, QByteArray> failures[] = {
        {broken, "<a>\n<b></a>"},
        {dir.filePath("missing.xml"), ""},
    };
    for (const auto &[file, text] : failures) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        std::string notice;
        // With a notice to fill, the view receives just the file's own text, or nothing for a
        // missing file. The caption in the notice ends in a plain LF, not in the CR LF used inside
        // a view.
        LoadXMLView(file, out, {}, &notice);
        EXPECT_EQ(out.data(), text);
        // rfind with position 0 can match only at the start, so this tests for a prefix without
        // searching the rest.
        EXPECT_TRUE(notice.rfind(text.isEmpty() ? "Error opening XML!\n" : "Error parsing XML!\n", 0) == 0)
            << notice;
    }
    std::string none;
    QBuffer fine;
    fine.open(QIODevice::WriteOnly);
    LoadXMLView(xml, fine, {}, &none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(fine.data().toStdString(), Bom + "<a>\n  <b/>\n</a>\n");
}

// A file that changes between the pretty-printer's two readings of it: the view gets one whole
// text, the file as it is then (pretty-printed, or as it is when it does not parse), and a notice;
// the highlight tasks' road raises, so that what it was handed is dropped. The file is larger than
// the text handed on at a time, so that some of it went on before the change was seen.
TEST(XMLFormatter, AFileThatChangesWhileItIsReadGivesOneTextAndANotice)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("changing.xml");
    QByteArray before = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; before.size() < (6 << 20); ++i)
        before += "  <item n=\"" + QByteArray::number(i) + "\">an ordinary line of text</item>\n";
    before += "</catalog>\n";
    QByteArray sameLength = before;
    // Swaps eight letters for eight others in the last quarter. The length stays the same, so a
    // check of the size alone would miss the change.
    sameLength.replace(sameLength.indexOf("ordinary", sameLength.size() * 3 / 4), 8, "ORDINARY");
    const struct
    {
        const char *Name;
        QByteArray After;
    } cases[] = {
        {"unchanged", before},
        {"cut short", before.left(before.size() * 5 / 6)},
        {"other text of the same length", sameLength},
        {"grown", before + "<!-- more -->\n"},
    };
    const std::string caption = "The file changed while it was read";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The hook replaces the file once the first reading is over. It holds references to file
        // and c, so it must be cleared before this round ends.
        SetBetweenPassesHook([&file, &c] { ASSERT_TRUE(testsupport::writeAll(file, c.After)); });
        ASSERT_TRUE(testsupport::writeAll(file, before));
        QBuffer view;
        view.open(QIODevice::WriteOnly);
        std::string notice;
        LoadXMLView(file, view, {}, &notice);
        // The hook has left the changed text on disk, so the first version must be put back before
        // the second road is tried.
        ASSERT_TRUE(testsupport::writeAll(file, before));
        QBuffer exported;
        exported.open(QIODevice::WriteOnly);
        std::string raised;
        try {
            // Has no notice to fill, so a change during the reading has to arrive as an exception.
            FormatXMLFile(file, exported);
        } catch (const EFileOpenError &e) {
            raised = e.what();
        }
        SetBetweenPassesHook({});

        std::string expected;
        FormatXMLBytes(c.After, expected);
        // The hook rewrote the file with equal bytes here, and that must not count as a change:
        // the content decides, not the fact that the file was written.
        if (c.After == before) {
            EXPECT_EQ(notice, "");
            EXPECT_EQ(raised, "");
            EXPECT_TRUE(view.data().toStdString() == expected);
            continue;
        }
        EXPECT_EQ(raised, caption);
        // A byte-order mark at the start means the changed text parses; an error text has none.
        if (expected.rfind(Bom, 0) == 0) {
            EXPECT_EQ(notice, caption);
            EXPECT_TRUE(view.data().toStdString() == expected);
        } else {
            // The 20 characters after the caption are the 18 of "Error parsing XML!" and the line
            // end on either side; the reason that follows is not compared.
            EXPECT_EQ(notice.substr(0, caption.size() + 20), caption + "\nError parsing XML!\n");
            EXPECT_TRUE(view.data() == c.After);
        }
    }
}
