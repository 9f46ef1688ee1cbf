// One file parsed, nothing written: the load of user files by the XML task or by the JSON task
// (references decoded, the DTD's entities expanded), the settings parser, or pugixml's own file
// load as the reference.
//   parse_driver xml-task|json-task|settings|pugixml IN
#include "Common/xXML.h"
#include "Converter/XML/XMLEntities.h"
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskJSON.h"

#include "Driver.h"

#include <pugixml.hpp>

int main(int argc, char **argv)
{
    if (argc != 3)
        return driver::usage("parse_driver xml-task|json-task|settings|pugixml IN");
    const QString file = driver::arg(argv, 2);
    return driver::run([&] {
        if (std::strcmp(argv[1], "settings") == 0)
            return LoadXMLFile(file) != nullptr;
        pugi::xml_document document;
        if (std::strcmp(argv[1], "pugixml") == 0)
            return bool(document.load_file(argv[2], pugi::parse_full));
        const bool json = std::strcmp(argv[1], "json-task") == 0;
        QByteArray text = ReadFileBytes(file);
        LoadXMLDocumentInPlace(text, document, json ? JSONLoadFlags : xlfRawValues | xlfKeepWhitespace,
                               [&file] { return ReadFileBytes(file); });
        if (json)
            DecodeReferences(document, size_t(text.size()));
        return bool(document.first_child());
    });
}
