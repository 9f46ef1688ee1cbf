/*
 * Checks how an XML tree is mapped to JSON text, from small golden cases to 100,000 nested levels.
 * The golden, readable, many-name and deep tests go through toJSON, which loads the text, decodes
 * references, maps the tree and has rapidjson parse the result before the caller compares it as
 * exact text. Golden cases run twice, with and without release of mapped elements asked for, and
 * both runs must agree. The other tests call the mapper on a document read from a JSON file or
 * into a Qt device, or test the removal of empty elements by itself.
 */
#include "Converter/XML/XMLTaskJSON.h"

#include "Converter/XML/JsonXML.h"
#include "Converter/XML/XMLEntities.h"
#include "Converter/XML/XMLFormatter.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace {

// The enumerator is a bit position here, not a mask, so it has to be shifted before it goes into
// Options.
constexpr unsigned kSkip = 1u << TXMLJSONMapOptions::xjoSkipEmptyTags;
constexpr unsigned kKeep = 0;

// Every output must be JSON that a real reader takes (iteratively: outputs may be deep).
void expectParses(const std::string &json)
{
    rapidjson::Document d;
    d.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    // A fatal assertion returns from this helper only: toJSON still hands back its text and the
    // caller goes on to compare it.
    ASSERT_FALSE(d.HasParseError()) << rapidjson::GetParseError_En(d.GetParseError()) << " at "
                                    << d.GetErrorOffset() << " in " << json.substr(0, 200);
}

std::string toJSON(const std::string &xml, unsigned options,
                   TXMLJSONMapOptions::TTextFormat format = TXMLJSONMapOptions::xtfCompact,
                   bool release = false)
{
    // Loaded as the task loads it.
    QByteArray text = QByteArray::fromStdString(xml);
    // Parsing in place may write into text, so the callback needs an untouched copy to hand out.
    // text is declared before doc and so outlives the tree that may point into it.
    const QByteArray original = text;
    pugi::xml_document doc;
    LoadXMLDocumentInPlace(text, doc, JSONLoadFlags, [&original] { return original; });
    const bool expanded = DecodeReferences(doc, size_t(text.size()));
    TXMLJSONMapOptions o;
    o.Options = options;
    o.TextFormat = format;
    // Release is passed on only when DecodeReferences reports no expansion, so a caller that asks
    // for it can still run without it.
    o.ReleaseMapped = release && !expanded;
    std::string out;
    WriteXMLAsJSON(doc, o, out);
    expectParses(out);
    return out;
}

struct TCase
{
    const char *Name;
    std::string Xml;
    unsigned Options;
    std::string Json;
};

// GoogleTest finds this function through the namespace of TCase, so the two must stay together; a
// failure then shows the case by its name.
void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.Name;
}

// The expected texts fix the shape of an element by its content: text alone gives a string,
// attributes alone an object, and child elements, or attributes with text, an array that starts
// with one object. Attribute names get a leading underscore, and text beside attributes goes under
// the element's own name: a p with id 1 and text t becomes "p":[{"_id":"1","p":"t"}].
std::vector<TCase> goldenCases()
{
    std::string many = "<r>", manyJson = "{\"r\":[{\"e\":[";
    for (int i = 0; i < 1000; ++i) {
        many += "<e>" + std::to_string(i) + "</e>";
        manyJson += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
    }
    many += "</r>";
    manyJson += "]}]}";

    // Member order counts, since whole texts are compared: for the children a, b, a the b member
    // comes first and the array with both a values after it.
    return {
        {"Attributes", R"(<r a="1" b="x"/>)", kSkip, R"({"r":{"_a":"1","_b":"x"}})"},
        {"TextOnlyRoot", "<r>hi</r>", kSkip, R"({"r":"hi"})"},
        {"AttributesAndText", R"(<r><p id="1">t</p></r>)", kSkip, R"({"r":[{"p":[{"_id":"1","p":"t"}]}]})"},
        {"TwoTextSiblings", "<r><a>1</a><a>2</a></r>", kSkip, R"({"r":[{"a":["1","2"]}]})"},
        {"ThreeTextSiblings", "<r><a>1</a><a>2</a><a>3</a></r>", kSkip, R"({"r":[{"a":["1","2","3"]}]})"},
        {"ThousandSiblings", many, kSkip, manyJson},
        {"RepeatMovesBehind", "<r><a>1</a><b>x</b><a>2</a></r>", kSkip, R"({"r":[{"b":"x","a":["1","2"]}]})"},
        {"AttributeOnlyAfterNamesakes", R"(<r><a>1</a><b/><a>2</a><a k="v"/></r>)", kSkip,
         R"({"r":[{"a":["1","2",{"_k":"v"}]}]})"},
        {"AttributeOnlySiblings", R"(<r><a k="1"/><a k="2"/></r>)", kSkip,
         R"({"r":[{"a":[{"_k":"1"},{"_k":"2"}]}]})"},
        {"ObjectBeforeStructuredNamesake", R"(<r><a k="1"/><b>x</b><a><c>1</c></a></r>)", kSkip,
         R"({"r":[{"b":"x","a":[{"_k":"1"},{"c":"1"}]}]})"},
        {"StringBeforeStructuredNamesake", "<r><a>1</a><a><c>2</c></a><a>3</a></r>", kSkip,
         R"({"r":[{"a":["1",{"c":"2"},"3"]}]})"},
        {"NestedStructure", "<r><p><q><s>1</s></q><t>2</t></p></r>", kSkip,
         R"({"r":[{"p":[{"q":[{"s":"1"}],"t":"2"}]}]})"},
        // Mixed text goes under "#text", in document order, behind the last element before it.
        {"MixedContent", "<p>Hello <b>big</b> world</p>", kSkip,
         R"({"p":[{"b":"big","#text":["Hello "," world"]}]})"},
        {"MixedContentWithAttributes", R"(<p id="7">a<i/>b</p>)", kKeep,
         R"({"p":[{"_id":"7","i":null,"#text":["a","b"]}]})"},
        {"MixedTextApartFromNamesake", "<d>t<d>x</d></d>", kSkip, R"({"d":[{"#text":"t","d":"x"}]})"},
        // A name moves once, when it becomes an array; later repeats leave it where it is.
        {"RepeatMovesOnce", "<r><a>1</a><b>2</b><a>3</a><c>4</c><a>5</a></r>", kSkip,
         R"({"r":[{"b":"2","a":["1","3","5"],"c":"4"}]})"},
        {"ArrayStaysAtLaterRepeats", R"(<r><v a="1"/><v a="2"/><i>t</i><v><c>1</c></v></r>)", kSkip,
         R"({"r":[{"v":[{"_a":"1"},{"_a":"2"},{"c":"1"}],"i":"t"}]})"},
        {"TextArrayStaysAtLaterRepeats", "<r><a>1</a><a>2</a><b>x</b><a>3</a></r>", kSkip,
         R"({"r":[{"a":["1","2","3"],"b":"x"}]})"},
        // A structured element is an array from its first occurrence: it never moves.
        {"StructuredNeverMoves", "<r><p><q>1</q></p><b>x</b><p><q>2</q></p><a>y</a></r>", kSkip,
         R"({"r":[{"p":[{"q":"1"},{"q":"2"}],"b":"x","a":"y"}]})"},
        {"MixedTextMovesOnce", "<p>x<a>1</a>y<b>2</b>z</p>", kSkip,
         R"({"p":[{"a":"1","#text":["x","y","z"],"b":"2"}]})"},
        // White space that is an element's only content is its text; between elements it is not.
        {"WhitespaceOnlyContent", "<r>\n  <t> </t>\n  <u>a</u>\n  <v>\n\t</v>\n</r>", kSkip,
         R"({"r":[{"t":" ","u":"a","v":"\n\t"}]})"},
        {"WhitespaceOnlyRoot", "<r> </r>", kSkip, R"({"r":" "})"},
        {"CData", "<r><![CDATA[a<b]]></r>", kSkip, R"({"r":"a<b"})"},
        {"CDataKeptWithoutSkip", "<r><![CDATA[a<b]]></r>", kKeep, R"({"r":"a<b"})"},
        {"CDataJoinsText", "<r>x<![CDATA[y]]>z</r>", kSkip, R"({"r":"xyz"})"},
        {"CDataBesideElement", "<r><![CDATA[c]]><e>1</e></r>", kSkip, R"({"r":[{"#text":"c","e":"1"}]})"},
        {"CDataWithAttributes", R"(<r><p id="1"><![CDATA[t]]></p></r>)", kSkip,
         R"({"r":[{"p":[{"_id":"1","p":"t"}]}]})"},
        {"CommentsAndPIsKept", "<!--top--><r><!--c--><?pi data?><a>1</a></r>", kKeep,
         R"({"":null,"r":[{"":null,"pi":null,"a":"1"}]})"},
        {"CommentsAndPIsSkipped", "<!--top--><r><!--c--><?pi data?><a>1</a></r>", kSkip,
         R"({"r":[{"a":"1"}]})"},
        {"RepeatedComments", "<r><!--1--><a>1</a><!--2--></r>", kKeep, R"({"r":[{"a":"1","":[null,null]}]})"},
        {"SkippedCommentLeavesText", "<r>x<!--c-->y</r>", kSkip, R"({"r":"xy"})"},
        {"Declaration", R"(<?xml version="1.0" encoding="UTF-8"?><r>x</r>)", kSkip,
         R"({"xml":{"_version":"1.0","_encoding":"UTF-8"},"r":"x"})"},
        {"NonAscii", "<r a=\"é\">Grüße, 日本 \xF0\x9F\x98\x80</r>", kSkip,
         "{\"r\":[{\"_a\":\"é\",\"r\":\"Grüße, 日本 \xF0\x9F\x98\x80\"}]}"},
        {"Escapes", "<r>\"q\" \\ &lt;&#9;&#1;</r>", kSkip, R"({"r":"\"q\" \\ <\t\u0001"})"},
        {"EmptyKeptAsNull", "<r><e/></r>", kKeep, R"({"r":[{"e":null}]})"},
        {"EmptyRepeated", "<r><e>1</e><e/></r>", kKeep, R"({"r":[{"e":["1",null]}]})"},
        {"EmptyBeforeText", "<r><e/><e>1</e></r>", kKeep, R"({"r":[{"e":[null,"1"]}]})"},
        // Emptied by the skipping, the parent has neither children nor attributes left.
        {"OnlyEmptyChildSkipped", "<r><e/></r>", kSkip, "{}"},
        {"EmptiedChildSkipped", "<r><a><!--c--></a><b>1</b></r>", kSkip, R"({"r":[{"b":"1"}]})"},
        {"EmptyAttributeValue", R"(<r a=""/>)", kSkip, R"({"r":{"_a":""}})"},
    };
}

class XMLTaskJSONGolden : public testing::TestWithParam<TCase>
{
};

TEST_P(XMLTaskJSONGolden, CompactOutput)
{
    EXPECT_EQ(toJSON(GetParam().Xml, GetParam().Options), GetParam().Json);
    // Releasing each element once mapped changes nothing in the output.
    EXPECT_EQ(toJSON(GetParam().Xml, GetParam().Options, TXMLJSONMapOptions::xtfCompact, true),
              GetParam().Json);
}

// The case name becomes the end of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XMLTaskJSONGolden, testing::ValuesIn(goldenCases()),
                         [](const testing::TestParamInfo<TCase> &info) { return info.param.Name; });

TEST(XMLTaskJSON, ReadableOutput)
{
    // Each level adds four spaces, and the empty e shows as null because kKeep is passed.
    EXPECT_EQ(toJSON(R"(<r id="1"><a>1</a><a>2</a><e/></r>)", kKeep, TXMLJSONMapOptions::xtfReadable),
              "{\n"
              "    \"r\": [\n"
              "        {\n"
              "            \"_id\": \"1\",\n"
              "            \"a\": [\n"
              "                \"1\",\n"
              "                \"2\"\n"
              "            ],\n"
              "            \"e\": null\n"
              "        }\n"
              "    ]\n"
              "}");
}

TEST(XMLTaskJSON, JsonSourceThroughReaderGivesRoot)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("in.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"a":1,"b":[true,false],"c":{"d":"é"}})");
    // Closed before the reader opens the file, so that what QFile buffers has reached it.
    f.close();
    pugi::xml_document doc;
    TJsonXML::GetXMLDocument(file, doc);
    TXMLJSONMapOptions o;
    o.TextFormat = TXMLJSONMapOptions::xtfCompact;
    std::string out;
    // The reader turns each array item into an element named b and each value into text, so true
    // comes back as the string "true". The c object becomes an element with a child, hence an
    // array of one object, and the declaration shows up as the xml member.
    WriteXMLAsJSON(doc, o, out);
    EXPECT_EQ(out, R"({"xml":{"_version":"1.0","_encoding":"UTF-8"},"root":[{"a":"1","b":["true","false"],)"
                   R"("c":[{"d":"é"}]}]})");
}

TEST(XMLTaskJSON, WritesToDevice)
{
    pugi::xml_document doc;
    LoadXMLDocumentBytes("<r><a>1</a></r>", TXMLEncoding::None, doc);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteXMLAsJSON(doc, TXMLJSONMapOptions{kSkip, TXMLJSONMapOptions::xtfCompact}, buffer);
    EXPECT_EQ(buffer.data().toStdString(), R"({"r":[{"a":"1"}]})");

    QBuffer closed; // not open: every write fails
    EXPECT_THROW(WriteXMLAsJSON(doc, TXMLJSONMapOptions{kSkip, TXMLJSONMapOptions::xtfCompact}, closed),
                 EJSONWriteError);
}

// A flat object with many distinct names goes through the hashed member lookup.
TEST(XMLTaskJSON, ManyDistinctNamesAndLateRepeats)
{
    std::string xml = "<r>", json = "{\"r\":[{";
    for (int i = 0; i < 300; ++i)
        xml += "<n" + std::to_string(i) + ">v</n" + std::to_string(i) + ">";
    // n5 and n0 come again after 300 distinct names. Each becomes an array and moves to the end in
    // the order of the repeats, so n5 stands before n0.
    xml += "<n5>w</n5><n0 k=\"1\"/></r>";
    // Leaves out 0 and 5, which have moved; the comma after each entry fits because n5 follows the
    // last one.
    for (int i = 1; i < 300; ++i)
        if (i != 5)
            json += "\"n" + std::to_string(i) + "\":\"v\",";
    json += R"("n5":["v","w"],"n0":["v",{"_k":"1"}]}]})";
    EXPECT_EQ(toJSON(xml, kSkip), json);
}

TEST(XMLTaskJSON, RemoveEmptyElementsTestsBeforeDescending)
{
    pugi::xml_document doc;
    LoadXMLDocumentBytes("<r><a><b/><!--c--></a><c k='1'/><d>t</d><?p?></r>", TXMLEncoding::None, doc);
    // The test for emptiness meets a while it still holds b and a comment, so a stays, although
    // both are then removed and it ends as an empty tag. c is kept for its attribute and d for its
    // text.
    RemoveEmptyElements(doc);
    std::string out;
    TXMLWriteOptions o;
    o.Indent = false;
    WriteXMLDocument(doc, out, o);
    EXPECT_EQ(out, "<r><a/><c k=\"1\"/><d>t</d></r>");
}

TEST(XMLTaskJSON, HundredThousandLevels)
{
    constexpr int depth = 100000;
    std::string xml;
    // Seven characters per level, three for the opening tag and four for the closing one, with
    // some room for the x.
    xml.reserve(depth * 7 + 16);
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    xml += "x";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    for (const unsigned options : {kSkip, kKeep}) {
        const std::string out = toJSON(xml, options);
        std::string expected;
        // The outer 99,999 levels add eight characters each and the innermost, whose content is
        // text, nine: 800,001 in total, the same under both masks as no element is empty.
        for (int i = 1; i < depth; ++i)
            expected += "{\"a\":[";
        expected += "{\"a\":\"x\"}";
        for (int i = 1; i < depth; ++i)
            expected += "]}";
        // Comparing inside a truth test keeps a failure from printing both long strings; the first
        // 100 characters are shown instead.
        EXPECT_TRUE(out == expected) << out.substr(0, 100);
    }
}

} // namespace
