#include "Converter/XML/XMLEntities.h"

#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskJSON.h"

#include "EntityFixtures.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

using entityfixtures::laughs;
using entityfixtures::quadratic;

namespace {

// The document as the JSON task decodes it, written back as compact XML.
std::string decoded(const std::string &xml)
{
    QByteArray text = QByteArray::fromStdString(xml);
    const QByteArray original = text;
    pugi::xml_document doc;
    LoadXMLDocumentInPlace(text, doc, JSONLoadFlags, [&original] { return original; });
    DecodeReferences(doc, size_t(text.size()));
    std::string out;
    TXMLWriteOptions options;
    options.Indent = false;
    WriteXMLDocument(doc, out, options);
    return out;
}

} // namespace

TEST(XMLEntities, DecodesAndExpands)
{
    const std::string co = "<!DOCTYPE r [<!ENTITY co \"Acme\">"
                           "<!ENTITY m \"<b>&co;</b> tail\"><!ENTITY i \"<i>&m;</i>\">"
                           "<!ENTITY a \"x&b;y\"><!ENTITY b \"(&c;)\"><!ENTITY c \"z\">"
                           "<!ENTITY w \"a&#38;#9;b\tc&#10;\"><!ENTITY ext SYSTEM \"ext.txt\">]>";
    struct TCase
    {
        const char *Name;
        std::string Xml, Expected;
    } cases[] = {
        {"InternalInTextAndAttribute", co + "<r a=\"&co; Inc\">&co;, &amp;co;</r>",
         co + "<r a=\"Acme Inc\">Acme, &amp;co;</r>"},
        {"Nested", co + "<r>&a;</r>", co + "<r>x(z)y</r>"},
        {"Markup", co + "<r>1 &m; 2</r>", co + "<r>1 <b>Acme</b> tail 2</r>"},
        {"MarkupInMarkup", co + "<r>&i;&i;</r>",
         co + "<r><i><b>Acme</b> tail</i><i><b>Acme</b> tail</i></r>"},
        // In an attribute a character reference keeps its tab; the entity's own white space
        // (a reference in its declaration is its text at once) becomes a blank.
        {"AttributeWhiteSpace", co + "<r a=\"&w;\"/>", co + "<r a=\"a&#9;b c \"/>"},
        {"ExternalAndUndeclaredStay", co + "<r>&ext; &nope;</r>", co + "<r>&amp;ext; &amp;nope;</r>"},
        {"PredefinedAndCharacters",
         "<r a=\"&lt;&#10;\">&gt;&quot;&apos;&#xE9;&#x1F600;&#0;&bogus &#xD800;</r>",
         "<r a=\"&lt;&#10;\">&gt;\"'\xC3\xA9\xF0\x9F\x98\x80&amp;#0;&amp;bogus &amp;#xD800;</r>"},
        {"NoReferences", "<r a=\"1\">plain</r>", "<r a=\"1\">plain</r>"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(decoded(c.Xml), c.Expected) << c.Name;

    // Many small expansions stay well within the limit.
    std::string many = "<!DOCTYPE r [<!ENTITY co \"Acme\">]><r>";
    for (int i = 0; i < 100000; ++i)
        many += "&co;";
    EXPECT_EQ(decoded(many + "</r>").size(),
              std::string("<!DOCTYPE r [<!ENTITY co \"Acme\">]><r></r>").size() + 4 * size_t(100000));
}

TEST(XMLEntities, RefusesBlowUpsAndFaults)
{

    struct TCase
    {
        const char *Name;
        std::string Xml;
        const char *Message; // part of the error
    } cases[] = {
        {"BillionLaughs", laughs(9), "beyond the limit of 10000000 bytes"},
        {"QuadraticBlowUp", quadratic(101), "beyond the limit"},
        // The internal subset may not refer to parameter entities inside declarations.
        {"ParameterReferences",
         "<!DOCTYPE r [<!ENTITY % p0 \"lol\"><!ENTITY % p1 \"%p0;%p0;\"><!ENTITY g \"%p1;\">]><r>&g;</r>",
         "document type declaration cannot be read"},
        {"Loop", "<!DOCTYPE r [<!ENTITY a \"&b;\"><!ENTITY b \"x&a;\">]><r>&a;</r>", "loop"},
        {"SelfLoopInMarkup", "<!DOCTYPE r [<!ENTITY a \"<i>&a;</i>\">]><r>&a;</r>", "loop"},
        {"MarkupInAttribute", "<!DOCTYPE r [<!ENTITY m \"<b/>\">]><r a=\"&m;\"/>", "attribute value"},
        {"NotWellFormed", "<!DOCTYPE r [<!ENTITY m \"<b>\">]><r>&m;</r>", "not well-formed"},
        {"BrokenDeclaration", "<!DOCTYPE r [<!ENTITY x \"a\" junk>]><r/>", "cannot be read"},
    };
    for (const TCase &c : cases) {
        try {
            decoded(c.Xml);
            ADD_FAILURE() << c.Name << " was accepted";
        } catch (const EXMLEntityError &e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << c.Name << ": " << e.what();
        }
    }
    // Below the limit the same shapes expand.
    EXPECT_EQ(decoded(laughs(3)).size(), laughs(3).size() - std::string("&l3;").size() + 3000);
    // An entity declared but never used costs nothing, however large it would grow.
    EXPECT_NO_THROW(decoded(laughs(9).replace(laughs(9).find("<r>&l9;"), 7, "<r>")));
}
