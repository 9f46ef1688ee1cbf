// The fixed mapping of an XML document onto JSON: attributes become "_name" members, text-only
// elements strings, structured or repeated elements arrays; the text of mixed content goes under
// "#text", in document order. A name that repeats is moved to the end of its object. Nothing of the
// source's elements, attributes and text is dropped; the work is iterative, so depth costs no stack.
#pragma once
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskXML.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

class QIODevice;
namespace pugi {
class xml_document;
class xml_node;
} // namespace pugi

struct TXMLJSONMapOptions
{
    enum TOption { xjoSkipEmptyTags, xjoOptimizeArrays };
    enum TTextFormat { xtfCompact, xtfReadable };

    unsigned Options = 1u << xjoSkipEmptyTags; // set of TOption; xjoOptimizeArrays changes nothing
    TTextFormat TextFormat = xtfReadable;
    // Each element is released from the document once it is mapped, so that the tree and the JSON
    // value are never held whole side by side. Only where every name and text lies in the
    // document's text, not in a node's own memory: no entity was expanded (DecodeReferences).
    bool ReleaseMapped = false;

    bool Has(TOption option) const { return Options & (1u << option); }
};

class EJSONWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How the JSON task loads a document (LoadXMLDocumentInPlace): white space that is an element's
// only content is its text; references are decoded afterwards by DecodeReferences, which expands
// the DTD's internal entities too.
constexpr unsigned JSONLoadFlags = xlfRawReferences | xlfKeepSoleWhitespace;

// Deletes every node below `node` that has no attributes, no text and no children (comments,
// processing instructions, empty elements). A node is tested before its children are, so one that
// only becomes empty through the deletion stays.
void RemoveEmptyElements(pugi::xml_node node, const TCancelCheck &cancel = {});

// Maps the document and appends the JSON to `out` as UTF-8 without byte-order mark: on one line
// for xtfCompact, indented for xtfReadable. With xjoSkipEmptyTags the document's empty nodes are
// deleted first (RemoveEmptyElements). The document must stay alive until the call returns.
void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, std::string &out);
// The same, handed to `sink` in blocks of about 1 MiB as it is written. Cancelling raises
// EFormatCancelled.
void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options,
                    const std::function<void(std::string &text)> &sink, const TCancelCheck &cancel = {});
// The same, written to an open device in blocks; raises EJSONWriteError when the device fails.
void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, QIODevice &dest);

// The JSON task: the XML task's conversion step, with the document written through the mapping
// above. A source that does not load as XML gives an error and no output.
class TXMLTaskJSON : public TXMLTaskXML
{
public:
    using TXMLTaskXML::TXMLTaskXML;

    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;
    // crOK when the JSON file was written; otherwise the user's answer to the load error.
    TConvertResult WriteDocument(QIODevice &Stream, const QString &Dest) override;
};

// Registers the task under code 5.
void registerXMLTaskJSON();
