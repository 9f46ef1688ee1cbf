// libFuzzer target: JSON Lines (and plain JSON) read as XML text, and pretty-printed as the preview
// shows them. The XML must be well-formed whatever the input (libxml2 reads it back), and what the
// preview prints must print again unchanged.
#include "Converter/XML/JsonXML.h"
#include "Converter/XML/XMLFormatter.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const char *What, const std::string &Text)
{
    std::fprintf(stderr, "%s\n---\n%.*s\n---\n", What, int(std::min<size_t>(Text.size(), 4000)), Text.data());
    std::abort();
}

void expectWellFormed(const std::string &Xml)
{
    xmlResetLastError();
    // XML_PARSE_HUGE lifts libxml2's limits on text size; nesting stays limited (2048 levels).
    xmlDocPtr doc = xmlReadMemory(Xml.data(), int(Xml.size()), "jsonl.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        xmlFreeDoc(doc);
        return;
    }
    const xmlError *error = xmlGetLastError();
    if (error && error->message && std::strstr(error->message, "Excessive depth"))
        return; // deeper than libxml2 reads, not malformed
    fail(error && error->message ? error->message : "not well-formed", Xml);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const bool lines : {true, false}) {
        std::string xml;
        TJsonXML::Convert(bytes, lines, xml);
        expectWellFormed(xml);

        std::string pretty;
        try {
            FormatJSONBytes(bytes, pretty, {}, lines);
        } catch (const EJSONParseError &) {
            continue;
        }
        std::string again;
        try {
            FormatJSONBytes(QByteArray::fromStdString(pretty), again, {}, lines);
        } catch (const EJSONParseError &e) {
            fail(e.what(), pretty);
        }
        if (again != pretty)
            fail("printed differently the second time", again);
    }
    return 0;
}
