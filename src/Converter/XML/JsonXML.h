// Reads JSON and JSON Lines as XML text, streaming: no tree is built and depth costs no stack.
#pragma once
#include "Converter/XML/XMLFormatter.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

class QBuffer;
namespace pugi {
class xml_document;
}

struct TObjNameRec
{
    std::string Node; // element name used for the key
    std::string Attr; // the key escaped for an attribute when Node is a substitute, else empty
};

// Element names of JSON keys for one conversion; keys that are not XML names get obj1, obj2 ...
// Keys compare exactly, so keys that differ only in letter case keep their own names.
class TJsonObjName
{
public:
    const std::string &GetName(std::string_view key) { return Find(key).Node; }
    // The name, and when it is a substitute: ` name="<key>" `, for use inside a start tag.
    std::string GetNameAttr(std::string_view key);
    const TObjNameRec &Find(std::string_view key);

private:
    struct THashKey
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, TObjNameRec, THashKey, std::equal_to<>> FHash;
    int FLastIdx = 0;
};

class TJsonXML
{
public:
    // The XML text of a JSON file (JSON Lines when the extension is "jsonl"); raises when the file
    // cannot be read. Malformed JSON raises nothing: what was read stays, well-formed. Cancelling
    // raises EFormatCancelled.
    static std::unique_ptr<QBuffer> GetXMLStream(const QString &fileName);
    static QByteArray GetXMLBytes(const QString &fileName, const TCancelCheck &cancel = {});
    static void GetXMLDocument(const QString &fileName, pugi::xml_document &document);
    // The conversion of JSON text in any encoding (see DecodeTextToUtf8).
    static void Convert(const QByteArray &json, bool jsonLines, std::string &out,
                        const TCancelCheck &cancel = {});
};

// A JSON Lines file, one value a line: its extension is "jsonl" (any letter case).
bool IsJsonLinesFile(const QString &fileName);

bool IsValidXMLName(std::string_view name);
// Escapes UTF-8 text for an attribute value; stops at a NUL character.
std::string EscapeXMLAttribute(std::string_view text);
