// References in a document loaded with its references as written (xlfRawReferences): the
// predefined entities and character references are decoded, and the internal general entities
// that the document's own DTD declares are expanded. External and undeclared entities stay as
// written; nothing is fetched.
#pragma once
#include "Converter/XML/XMLFormatter.h"

#include <cstddef>
#include <stdexcept>

namespace pugi {
class xml_document;
}

// The document refers to an entity in a way that is refused: a loop of references, an expansion
// beyond the limit, markup in an attribute value, an entity that is not well-formed, or a DTD that
// does not parse.
class EXMLEntityError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Expansion may make the document at most this much larger, or ten times its source size when that
// is more: libxml2's own limits on entity expansion.
constexpr size_t MinEntityExpansionLimit = 10000000;

// Decodes every text and attribute value of the document in place. sourceSize (the document's
// text in bytes) sets the expansion limit. The entities' texts come from the internal subset,
// parsed by libxml2 with its limits. Raises EXMLEntityError when a reference loops or would break
// the limit; the check comes before that reference costs any work. Answers whether an entity was expanded:
// texts that grew are then held by the nodes themselves. Cancelling raises EFormatCancelled.
bool DecodeReferences(pugi::xml_document &document, size_t sourceSize, const TCancelCheck &cancel = {});
