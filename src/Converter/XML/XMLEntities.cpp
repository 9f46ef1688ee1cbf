#include "Converter/XML/XMLEntities.h"

#include "Converter/XML/XMLFormatter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

struct TEntity
{
    std::string Text; // replacement text
    bool Internal = false;
    // Worked out from the references in Text, transitively:
    enum { Unvisited, Visiting, Done } State = Unvisited;
    bool Loop = false;   // expanding it never ends
    bool Markup = false; // its expansion holds markup
    uint64_t Size = 0;   // length of its expansion, saturated at the limit
};

using TEntities = std::unordered_map<std::string, TEntity>;

struct TReference
{
    enum TKind { None, Char, Predefined, Named } Kind = None;
    const char *End = nullptr; // after the ';'
    std::string_view Name;
    char32_t Code = 0;
};

bool nameChar(unsigned char c)
{
    return c >= 0x80 || std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
}

// The reference starting at the '&' at p; None when the text there is not one.
TReference scanReference(const char *p, const char *end)
{
    TReference r;
    const char *q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && *q == 'x';
        if (hex)
            ++q;
        const char *digits = q;
        char32_t code = 0;
        for (; q < end && *q != ';'; ++q) {
            const char c = *q;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'))
                d = (c | 0x20) - 'a' + 10;
            else
                return r;
            code = code * (hex ? 16 : 10) + char32_t(d);
            if (code > 0x10FFFF)
                return r;
        }
        if (q == end || q == digits || code == 0 || (code >= 0xD800 && code <= 0xDFFF))
            return r;
        r.Kind = TReference::Char;
        r.Code = code;
        r.End = q + 1;
        return r;
    }
    const char *name = q;
    while (q < end && *q != ';' && nameChar(static_cast<unsigned char>(*q)))
        ++q;
    if (q == end || *q != ';' || q == name)
        return r;
    r.Name = std::string_view(name, size_t(q - name));
    r.End = q + 1;
    static const char *const predefined[] = {"amp&", "lt<", "gt>", "quot\"", "apos'"};
    for (const char *item : predefined) {
        const size_t len = std::strlen(item) - 1;
        if (r.Name.size() == len && std::memcmp(item, name, len) == 0) {
            r.Kind = TReference::Predefined;
            r.Code = char32_t(item[len]);
            return r;
        }
    }
    r.Kind = TReference::Named;
    return r;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

struct TDocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
struct TParserFree
{
    void operator()(xmlParserCtxt *ctxt) const { xmlFreeParserCtxt(ctxt); }
};

extern "C" void collectEntity(void *payload, void *data, const xmlChar *)
{
    const auto *entity = static_cast<const xmlEntity *>(payload);
    auto *entities = static_cast<TEntities *>(data);
    if (entity == nullptr || entity->name == nullptr)
        return;
    try {
        TEntity &e = (*entities)[reinterpret_cast<const char *>(entity->name)];
        e.Internal = entity->etype == XML_INTERNAL_GENERAL_ENTITY;
        if (e.Internal && entity->content != nullptr)
            e.Text.assign(reinterpret_cast<const char *>(entity->content),
                          size_t(std::max(entity->length, 0)));
    } catch (...) {
        // Nothing may leave a library callback; an entity lost to a failed allocation stays unexpanded.
    }
}

// The general entities the internal subset declares, read by libxml2: its own limits apply to the
// parameter entities, and nothing outside is loaded.
TEntities readDeclarations(const char *doctype)
{
    const std::string text = std::string("<!DOCTYPE ") + doctype + ">\n<_/>";
    std::unique_ptr<xmlParserCtxt, TParserFree> ctxt(xmlNewParserCtxt());
    if (!ctxt)
        throw std::bad_alloc();
    std::unique_ptr<xmlDoc, TDocFree> doc(
        xmlCtxtReadMemory(ctxt.get(), text.data(), int(text.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        const xmlError *error = xmlCtxtGetLastError(ctxt.get());
        std::string message = error && error->message ? error->message : "unknown error";
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        throw EXMLEntityError("The document type declaration cannot be read: " + message);
    }
    TEntities entities;
    if (doc->intSubset != nullptr && doc->intSubset->entities != nullptr)
        xmlHashScan(static_cast<xmlHashTablePtr>(doc->intSubset->entities), collectEntity, &entities);
    return entities;
}

class TDecoder
{
    struct TFrame
    {
        const char *P, *End;
    };

public:
    TDecoder(pugi::xml_document &document, TEntities entities, size_t sourceSize)
        : FDocument(document), FEntities(std::move(entities)),
          FLimit(std::max<uint64_t>(MinEntityExpansionLimit, uint64_t(sourceSize) * 10))
    {
        analyse();
    }

    bool Expanded() const { return FUsed > 0; }

    void Run(const TCancelCheck &cancel)
    {
        TCancelPoll poll(cancel);
        pugi::xml_node node = FDocument.first_child();
        while (node) {
            poll.Step();
            const pugi::xml_node_type type = node.type();
            if (type == pugi::node_pcdata) {
                text(node);
            } else if (type == pugi::node_element || type == pugi::node_declaration) {
                for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
                    attribute(a);
            }
            node = following(node);
        }
        if (FEmptied)
            removeEmptyText();
    }

private:
    // Loops, sizes and markup of every internal entity, without recursion.
    void analyse()
    {
        struct TStep
        {
            TEntity *Entity;
            size_t Pos;
        };
        std::vector<TStep> stack;
        for (auto &item : FEntities) {
            if (!item.second.Internal || item.second.State != TEntity::Unvisited)
                continue;
            item.second.State = TEntity::Visiting;
            item.second.Markup = item.second.Text.find('<') != std::string::npos;
            stack.push_back({&item.second, 0});
            while (!stack.empty()) {
                TEntity &e = *stack.back().Entity;
                const char *begin = e.Text.data();
                const char *end = begin + e.Text.size();
                const char *p = begin + stack.back().Pos;
                const char *amp = static_cast<const char *>(std::memchr(p, '&', size_t(end - p)));
                e.Size = saturated(e.Size + uint64_t((amp ? amp : end) - p));
                if (!amp) {
                    e.State = TEntity::Done;
                    stack.pop_back();
                    if (!stack.empty())
                        absorb(*stack.back().Entity, e);
                    continue;
                }
                const TReference r = scanReference(amp, end);
                if (r.Kind == TReference::None) {
                    e.Size = saturated(e.Size + 1);
                    stack.back().Pos = size_t(amp + 1 - begin);
                    continue;
                }
                stack.back().Pos = size_t(r.End - begin);
                TEntity *child = r.Kind == TReference::Named ? internal(r.Name) : nullptr;
                if (child == nullptr) {
                    e.Size = saturated(e.Size + uint64_t(r.End - amp));
                } else if (child->State == TEntity::Visiting) {
                    e.Loop = true;
                } else if (child->State == TEntity::Done) {
                    absorb(e, *child);
                } else {
                    child->State = TEntity::Visiting;
                    child->Markup = child->Text.find('<') != std::string::npos;
                    stack.push_back({child, 0});
                }
            }
        }
    }

    void absorb(TEntity &parent, const TEntity &child)
    {
        parent.Loop = parent.Loop || child.Loop;
        parent.Markup = parent.Markup || child.Markup;
        parent.Size = saturated(parent.Size + child.Size);
    }

    uint64_t saturated(uint64_t size) const { return std::min(size, FLimit + 1); }

    TEntity *internal(std::string_view name)
    {
        const auto it = FEntities.find(std::string(name));
        return it != FEntities.end() && it->second.Internal ? &it->second : nullptr;
    }

    // Refuses a reference before any work is done for it; a markup expansion is charged its own
    // text here and each reference in it when that is reached.
    void charge(std::string_view name, const TEntity &e, uint64_t charged)
    {
        if (e.Loop)
            throw EXMLEntityError("Detected an entity reference loop in the entity \"" + std::string(name) +
                                  "\"");
        if (e.Size > FLimit - std::min(FLimit, FUsed))
            throw EXMLEntityError("The entity \"" + std::string(name) +
                                  "\" would expand the document beyond the limit of " +
                                  std::to_string(FLimit) + " bytes; the document is refused");
        FUsed += charged;
    }

    // Decodes [p, end) into out up to the first reference to an entity with markup, which is
    // answered (text only; markup in an attribute value is an error).
    const char *decode(const char *p, const char *end, std::string &out, bool attribute,
                       std::string_view *markupName)
    {
        std::vector<TFrame> &stack = FStack;
        stack.clear();
        stack.push_back({p, end});
        while (!stack.empty()) {
            TFrame &f = stack.back();
            const bool nested = stack.size() > 1;
            const char *amp = static_cast<const char *>(std::memchr(f.P, '&', size_t(f.End - f.P)));
            const char *stop = amp ? amp : f.End;
            if (attribute && nested) {
                // White space in an entity's text becomes a blank in an attribute value.
                for (const char *c = f.P; c < stop; ++c)
                    out += (*c == '\t' || *c == '\n' || *c == '\r') ? ' ' : *c;
            } else {
                out.append(f.P, stop);
            }
            if (!amp) {
                stack.pop_back();
                continue;
            }
            const TReference r = scanReference(amp, f.End);
            if (r.Kind == TReference::None) {
                out += '&';
                f.P = amp + 1;
                continue;
            }
            TEntity *e = r.Kind == TReference::Named ? internal(r.Name) : nullptr;
            if (e && e->Markup) {
                if (attribute)
                    throw EXMLEntityError("The entity \"" + std::string(r.Name) +
                                          "\" holds markup, which an attribute value cannot take");
                *markupName = r.Name;
                return amp; // only ever at the top: an entity without markup refers to none with it
            }
            f.P = r.End;
            if (r.Kind == TReference::Char || r.Kind == TReference::Predefined) {
                appendUtf8(out, r.Code);
            } else if (!e) {
                out.append(amp, r.End); // external or undeclared: as written
            } else {
                if (!nested)
                    charge(r.Name, *e, e->Size);
                stack.push_back({e->Text.data(), e->Text.data() + e->Text.size()});
            }
        }
        return end;
    }

    // The next node in document order: the first child of an element, else the next sibling of
    // the node or of its nearest ancestor that has one.
    static pugi::xml_node following(pugi::xml_node node)
    {
        if (node.type() == pugi::node_element && node.first_child())
            return node.first_child();
        while (node && !node.next_sibling())
            node = node.parent();
        return node ? node.next_sibling() : node;
    }

    // Decodes a value that holds a reference into out, up to the stop decode gives; null when it
    // holds none.
    const char *decodeValue(const char *value, bool attribute, std::string &out, std::string_view *markupName)
    {
        const size_t len = std::strlen(value);
        if (!std::memchr(value, '&', len))
            return nullptr;
        return decode(value, value + len, out, attribute, markupName);
    }

    void attribute(pugi::xml_attribute a)
    {
        std::string out;
        std::string_view none;
        if (decodeValue(a.value(), true, out, &none))
            a.set_value(out.c_str());
    }

    // Text up to an entity with markup stays in the node; the entity's parsed content follows it,
    // and after that a new text node with the rest, decoded when the walk reaches it.
    void text(pugi::xml_node node)
    {
        std::string out;
        std::string_view markupName;
        const char *stop = decodeValue(node.value(), false, out, &markupName);
        if (!stop)
            return;
        if (markupName.empty()) {
            node.set_value(out.c_str());
            return;
        }
        // Copied before the node's text is replaced: both point into it.
        const std::string name(markupName);
        const std::string rest(stop + name.size() + 2);
        const TEntity &e = *internal(name);
        charge(name, e, e.Text.size());
        node.set_value(out.c_str());
        FEmptied = FEmptied || out.empty();
        pugi::xml_node parent = node.parent();
        pugi::xml_node holder = parent.insert_child_after(pugi::node_element, node);
        const pugi::xml_parse_result result = holder.append_buffer(
            e.Text.data(), e.Text.size(), XMLParseOptions(xlfRawReferences | xlfKeepSoleWhitespace),
            pugi::encoding_utf8);
        if (!result)
            throw EXMLEntityError("The entity \"" + name + "\" is not well-formed: " + result.description());
        while (pugi::xml_node child = holder.first_child())
            parent.insert_move_before(child, holder);
        if (!rest.empty())
            parent.insert_child_before(pugi::node_pcdata, holder).set_value(rest.c_str());
        parent.remove_child(holder);
    }

    // Text nodes left empty by a split would read as text content.
    void removeEmptyText()
    {
        pugi::xml_node node = FDocument.first_child();
        while (node) {
            const pugi::xml_node next = following(node);
            if (node.type() == pugi::node_pcdata && *node.value() == 0)
                node.parent().remove_child(node);
            node = next;
        }
    }

    pugi::xml_document &FDocument;
    TEntities FEntities;
    const uint64_t FLimit;
    uint64_t FUsed = 0;
    bool FEmptied = false;
    std::vector<TFrame> FStack; // kept between values
};

} // namespace

bool DecodeReferences(pugi::xml_document &document, size_t sourceSize, const TCancelCheck &cancel)
{
    TEntities entities;
    for (pugi::xml_node n = document.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype && std::strstr(n.value(), "<!ENTITY")) {
            xmlInitParser();
            entities = readDeclarations(n.value());
            break;
        }
    TDecoder decoder(document, std::move(entities), sourceSize);
    decoder.Run(cancel);
    return decoder.Expanded();
}
