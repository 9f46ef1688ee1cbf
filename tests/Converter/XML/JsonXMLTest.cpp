/*
 * Checks the conversion of JSON text to XML by comparing whole output strings, and parses most
 * results again with libxml2 to see that they are well-formed. Small tables cover values, key
 * names, escaping, cut-off input and line-by-line JSON, while pseudo-random and very deep input
 * test the limits. The tests share two helpers, one that converts and one that parses, and a fixed
 * XML header. A key that cannot be an element name becomes a numbered objN element with the key in
 * its name attribute, and the numbers are handed out per conversion.
 */
#include "Converter/XML/JsonXML.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {

const std::string Header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The result is built in an empty string each time, so a test sees the output of one call and
// nothing left from another.
std::string toXml(const QByteArray &json, bool lines = false)
{
    std::string out;
    TJsonXML::Convert(json, lines, out);
    return out;
}

// Without the recover option libxml2 returns no document for malformed text, so a null pointer is
// the answer here. xmlFreeDoc accepts null, which lets both outcomes share one path.
bool wellFormed(const std::string &xml)
{
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const bool ok = doc != nullptr;
    xmlFreeDoc(doc);
    return ok;
}

} // namespace

TEST(JsonXML, ConvertsValuesToElements)
{
    struct Case
    {
        QByteArray json;
        std::string body; // between <root> and </root>
    } cases[] = {
        {"[1,2]", "<row id=\"1\">1</row><row id=\"2\">2</row>"},
        {"{\"a\":[1,2],\"e\":[]}", "<a>1</a><a>2</a>"},
        {"{\"1x\":\"a\",\"1x\":\"b\"}",
         "<obj1 name=\"1x\" ><value>a</value></obj1><obj1 name=\"1x\" ><value>b</value></obj1>"},
        {"{\"\":5}", "<obj1><value>5</value></obj1>"},
        {"{\"s\":\"ab  \\r\\n\",\"t\":\" \",\"u\":\"a\\t\"}", "<s>ab</s><t> </t><u>a&#x09;</u>"},
        {"{\"s\":\"<&>\\\"'\\t\\n\\r\\u0001\\u0000x\"}",
         "<s>&lt;&amp;&gt;&quot;&apos;&#x09;&#x0A;&#x0D;x</s>"},
        {"{\"o\":{\"p\":{\"q\":null}},\"arr\":[[1],[]],\"k\":{},\"n\":[{\"m\":true}]}",
         "<o><p><q>null</q></p></o><arr><row id=\"1\">1</row></arr><arr></arr><k></k><n><m>true</m></n>"},
        {"{\"Name\":1,\"name\":2,\"a b\":3,\"A B\":4,\"a b\":null}",
         "<Name>1</Name><name>2</name><obj1 name=\"a b\" ><value>3</value></obj1>"
         "<obj2 name=\"A B\" ><value>4</value></obj2><obj1 name=\"a b\" >null</obj1>"},
        // A key is numbered when its tag is first written: an empty array writes none.
        {"{\"1\":[],\"2\":1}", "<obj1 name=\"2\" ><value>1</value></obj1>"},
        {"{\"1\":{},\"2\":[3],\"1\":[]}", "<obj1 name=\"1\" ></obj1><obj2 name=\"2\" >3</obj2>"},
        {"{\"xmlns\":1,\"_a-1.b\":2}", "<obj1 name=\"xmlns\" ><value>1</value></obj1><_a-1.b>2</_a-1.b>"},
        {"{\"a\\\"b<\\u0001\\t\":1}", "<obj1 name=\"a&quot;b&lt;&#x09;\" ><value>1</value></obj1>"},
        {"{\"a\\u0000b\":1}", "<obj1 name=\"a\" ><value>1</value></obj1>"},
        {"{\"s\":\"\\uFFFE\\uFFFF\\uFFFD\"}", "<s>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</s>"},
        // A lone low surrogate is a valid escape, but not a character XML allows.
        {"{\"s\":\"a\\udc00b\",\"\\udfff\":1}", "<s>a\xEF\xBF\xBD"
                                                "b</s><obj1 name=\"\xEF\xBF\xBD\" ><value>1</value></obj1>"},
        {"{\"n\":-1.50e+3,\"big\":123456789012345678901}", "<n>-1.50e+3</n><big>123456789012345678901</big>"},
        {"{\"a\":1,\"b\":{\"c\":2,}", "<a>1</a><b><c>2</c></b>"},
        {"[[{\"a\":[1,", "<row id=\"1\"><row id=\"1\"><a>1</a></row></row>"},
        {"\"x\"", "x"},
        {"{\"a\":1} trailing", "<a>1</a>"},
        {"{\"d\":\"\xEF\xBF\xB0"
         "data\"}",
         "<d>data</d>"},
        {"{\"s\":\"\xE9\"}", "<s>\xC3\xA9</s>"}, // not UTF-8: Windows-1252
    };
    for (const Case &c : cases) {
        // Each row is a conversion of its own, so objN numbering starts again at obj1 for every
        // case.
        const std::string out = toXml(c.json);
        EXPECT_EQ(out, Header + "<root>" + c.body + "</root>") << c.json.constData();
        EXPECT_TRUE(wellFormed(out)) << out;
    }
}

TEST(JsonXML, JsonLinesShareTheNameCache)
{
    // The six lines end in LF, CRLF or a lone CR. The blank one and "not json" add nothing, and
    // the key "b c" gets obj1 on the fifth line and keeps it on the sixth.
    const std::string out = toXml("{\"a\":1}\n{\"a\":2}\r\n\nnot json\r{\"b c\":[1]}\n{\"b c\":2}", true);
    EXPECT_EQ(
        out, Header + "<root><a>1</a><a>2</a><obj1 name=\"b c\" >1</obj1><obj1 name=\"b c\" ><value>2</value>"
                      "</obj1></root>");
    EXPECT_TRUE(wellFormed(out));
}

TEST(JsonXML, ReadsFilesByExtension)
{
    QTemporaryDir dir;
    const QString json = dir.filePath("a.json"), jsonl = dir.filePath("a.JSONL");
    // The byte order mark is skipped, and the second object is ignored because a .json file holds
    // one value. The .JSONL file below has the same two objects and yields both, so the extension
    // is matched whatever its case.
    ASSERT_TRUE(testsupport::writeAll(json, "\xEF\xBB\xBF{\"a\":1}\n{\"a\":2}"));
    ASSERT_TRUE(testsupport::writeAll(jsonl, "{\"a\":1}\n{\"a\":2}"));
    EXPECT_EQ(TJsonXML::GetXMLBytes(json).toStdString(), Header + "<root><a>1</a></root>");
    const auto stream = TJsonXML::GetXMLStream(jsonl);
    EXPECT_EQ(stream->pos(), 0);
    EXPECT_EQ(stream->readAll().toStdString(), Header + "<root><a>1</a><a>2</a></root>");
    EXPECT_ANY_THROW(TJsonXML::GetXMLBytes(dir.filePath("missing.json")));
}

TEST(JsonXML, NamesAndEscaping)
{
    EXPECT_TRUE(IsValidXMLName("a"));
    EXPECT_TRUE(IsValidXMLName("_x.y-1"));
    EXPECT_FALSE(IsValidXMLName(""));
    EXPECT_FALSE(IsValidXMLName("XmLa"));
    EXPECT_FALSE(IsValidXMLName("1a"));
    EXPECT_FALSE(IsValidXMLName("a:b"));
    EXPECT_FALSE(IsValidXMLName("\xC3\xA9"));
    // The length 12 is given because the text has a NUL inside: nine characters, then b, NUL and
    // c. The literal is split so that b is not read as a further hex digit of \x1f. Output stops
    // at the NUL.
    EXPECT_EQ(EscapeXMLAttribute(std::string_view("a&'<>\"\r\x0b\x1f"
                                                  "b\0c",
                                                  12)),
              "a&amp;&apos;&lt;&gt;&quot;&#x0D;b");
    TJsonObjName names;
    EXPECT_EQ(names.GetNameAttr("k 1"), "obj1 name=\"k 1\" ");
    EXPECT_EQ(names.GetName("k 1"), "obj1");
    EXPECT_EQ(names.GetNameAttr("ok"), "ok");
    EXPECT_EQ(names.GetName("K 1"), "obj2");
}

TEST(JsonXML, AnyInputGivesWellFormedXML)
{
    const char alphabet[] = "{}[],:\"\" \\\\u0001FFFEabc 1x-.5e\n\t\xC3\xA9\xEF\xBF\xBE\x01";
    std::uint32_t seed = 777;
    for (int round = 0; round < 300; ++round) {
        QByteArray json;
        const int length = 1 + round;
        for (int i = 0; i < length; ++i) {
            // A fixed seed and unsigned wrap-around give the same inputs on every run, so a
            // failure can be repeated. The low bits of such a generator repeat quickly, hence the
            // shift; the -1 leaves out the literal's closing NUL.
            seed = seed * 1103515245u + 12345u;
            json += alphabet[(seed >> 16) % (sizeof(alphabet) - 1)];
        }
        for (bool lines : {false, true}) {
            const std::string out = toXml(json, lines);
            EXPECT_TRUE(wellFormed(out)) << json.toStdString() << "\n" << out;
        }
    }
}

TEST(JsonXML, DeepNestingNeedsNoStack)
{
    constexpr int depth = 300000;
    QByteArray json;
    json.reserve(depth * 6 + 8);
    for (int i = 0; i < depth; ++i)
        json += "{\"a\":[";
    json += "1";
    for (int i = 0; i < depth; ++i)
        json += "]}";
    // Keyed arrays repeat their key: every object and the number is an <a>.
    std::string body;
    body.reserve(size_t(depth) * 7 + 1);
    for (int i = 0; i < depth; ++i)
        body += "<a>";
    body += "1";
    for (int i = 0; i < depth; ++i)
        body += "</a>";
    const std::string out = toXml(json);
    EXPECT_EQ(out, Header + "<root>" + body + "</root>");

    // Cut short deep down, every open element is still closed.
    body = body.substr(3, size_t(depth - 1) * 3) + body.substr(size_t(depth) * 3 + 1 + 4);
    // The first depth * 6 bytes are the openers alone, without the number. The innermost array is
    // then empty and writes no element, so one pair fewer is expected: a depth of 2 would give
    // <a></a>.
    EXPECT_EQ(toXml(json.left(depth * 6)), Header + "<root>" + body + "</root>");
}
