#include "Converter/XML/XMLTaskJSON.h"

#include "Converter/XML/JSONWriter.h"
#include "Converter/XML/OutputFile.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLEntities.h"
#include "Converter/XML/XMLFormatter.h"

#include <QIODevice>
#include <algorithm>
#include <cstring>
#include <numeric>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <rapidjson/document.h>
#pragma GCC diagnostic pop

namespace {

using TPool = rapidjson::MemoryPoolAllocator<>;
using TValue = rapidjson::GenericValue<rapidjson::UTF8<>, TPool>;
// Objects are made through the document's own handler, which gives each exactly as many member
// slots as it has members (adding members one by one reserves sixteen a time). The handler's
// scratch stack lives in a pool over a fixed buffer that is emptied after every object.
using TDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, TPool, TPool>;

// The pool frees its blocks in one go, so tearing down the document never walks its values and
// deep documents cost no stack there either.
static_assert(!TPool::kNeedFree);

constexpr uint32_t kNone = UINT32_MAX;
// The key of the text in mixed content: "#" starts no element name and no "_" attribute key.
constexpr const char *kTextKey = "#text";
// Members of one object are looked up by scanning until there are this many, then by hash.
constexpr uint32_t kLinearLookup = 8;

bool isText(const pugi::xml_node &node)
{
    const pugi::xml_node_type type = node.type();
    return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// A member of an object being gathered. Order decides its place in the finished object: a
// member that turns into an array is moved behind those present at that moment, once.
struct TEntry
{
    const char *Name;
    uint32_t Len;
    uint64_t Order;
    TValue Value;
};

enum class TDeliver {
    Root,      // the document node: its object is the JSON root
    ArrayItem, // appended to the parent's array under the node's name
    Member     // added under the node's name (an element with attributes only, the declaration)
};

// One node whose members are being gathered; the stack of these replaces recursion.
struct TFrame
{
    pugi::xml_node Node;
    pugi::xml_node Next; // next child to convert
    uint32_t Begin = 0;  // its first entry
    uint32_t Target = kNone;
    TDeliver Deliver = TDeliver::Root;
    bool Moved = false;
    bool TextTaken = false;  // the node's text is already a member (or its parent's string)
    pugi::xml_node RunFirst; // consecutive text children of mixed content
    uint32_t RunCount = 0;
    // Open-addressed member index, entries relative to Begin; kept between uses at this depth.
    std::vector<uint32_t> Slots;
    bool Indexed = false;
};

class TObjectGen
{
public:
    TObjectGen(const TEntry *entries, const uint32_t *order, uint32_t count)
        : FEntries(entries), FOrder(order), FCount(count)
    {
    }
    bool operator()(TDocument &handler) const
    {
        handler.StartObject();
        for (uint32_t i = 0; i < FCount; ++i) {
            const TEntry &e = FEntries[FOrder ? FOrder[i] : i];
            handler.Key(e.Name, e.Len, false);
            handler.Null();
        }
        return handler.EndObject(FCount);
    }

private:
    const TEntry *FEntries;
    const uint32_t *FOrder;
    uint32_t FCount;
};

class TMapper
{
public:
    TMapper(bool skipEmpty, bool release)
        : FStackBuffer(8192), FStackPool(FStackBuffer.data(), FStackBuffer.size() * sizeof(uint64_t)),
          FDoc(nullptr, 1024, &FStackPool), FSkipEmpty(skipEmpty), FRelease(release)
    {
    }

    const TValue &Map(const pugi::xml_document &document, TCancelPoll &poll)
    {
        push(document, TDeliver::Root, kNone);
        while (FDepth > 0) {
            poll.Step();
            TFrame &f = FFrames[FDepth - 1];
            const pugi::xml_node child = f.Next;
            if (!child) {
                close();
                continue;
            }
            f.Next = child.next_sibling();
            if (isText(child)) {
                if (!f.TextTaken && f.RunCount++ == 0)
                    f.RunFirst = child;
                continue;
            }
            if (f.RunCount)
                flushRun(f);
            convertChild(f, child);
        }
        return FDoc;
    }

private:
    TPool &alloc() { return FDoc.GetAllocator(); }

    void convertChild(TFrame &f, const pugi::xml_node &child)
    {
        const char *name = child.name();
        const uint32_t len = uint32_t(std::strlen(name));
        const bool hasAttributes = bool(child.first_attribute());
        if (!hasAttributes && NodeHasTextContent(child)) {
            // A text-only element: a string, or one more item of the array under its name.
            addValue(f, name, len, textOf(child));
        } else if (NodeIsEmpty(child)) {
            if (!FSkipEmpty)
                addValue(f, name, len, TValue());
        } else if (child.type() != pugi::node_declaration && child.first_child()) {
            const uint32_t target = ensureArray(f, name, len);
            push(child, TDeliver::ArrayItem, target); // f is no longer valid
        } else if (hasAttributes) {
            push(child, TDeliver::Member, kNone);
        }
    }

    void push(const pugi::xml_node &node, TDeliver deliver, uint32_t target)
    {
        if (FDepth == FFrames.size())
            FFrames.emplace_back();
        TFrame &f = FFrames[FDepth++];
        f.Node = node;
        f.Begin = uint32_t(FEntries.size());
        f.Target = target;
        f.Deliver = deliver;
        f.Moved = false;
        f.RunCount = 0;
        f.Indexed = false;
        f.TextTaken = NodeHasTextContent(node);
        f.Next = deliver == TDeliver::Member || f.TextTaken ? pugi::xml_node() : node.first_child();
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const char *an = a.name();
            const size_t al = std::strlen(an);
            char *key = static_cast<char *>(alloc().Malloc(al + 1));
            key[0] = '_';
            std::memcpy(key + 1, an, al);
            addValue(f, key, uint32_t(al + 1), TValue(rapidjson::StringRef(a.value())));
        }
        if (f.TextTaken && node.first_attribute()) {
            const char *name = node.name();
            addValue(f, name, uint32_t(std::strlen(name)), textOf(node));
        }
    }

    void close()
    {
        TFrame &f = FFrames[FDepth - 1];
        if (f.RunCount)
            flushRun(f);
        TValue obj = takeObject(f);
        const TDeliver deliver = f.Deliver;
        const uint32_t target = f.Target;
        const pugi::xml_node node = f.Node;
        const char *name = node.name();
        --FDepth;
        switch (deliver) {
        case TDeliver::Root:
            static_cast<TValue &>(FDoc) = obj;
            return;
        case TDeliver::ArrayItem:
            FEntries[target].Value.PushBack(obj, alloc());
            break;
        case TDeliver::Member:
            addValue(FFrames[FDepth - 1], name, uint32_t(std::strlen(name)), std::move(obj));
            break;
        }
        // Mapped: the values refer to the text, not to the node, which can go.
        if (FRelease)
            node.parent().remove_child(node);
    }

    // Text between the elements of mixed content goes under a key that no element and no
    // attribute can have, so that it is never mistaken for an element of the element's own name.
    void flushRun(TFrame &f)
    {
        addValue(f, kTextKey, uint32_t(std::strlen(kTextKey)), concat(f.RunFirst, f.RunCount));
        f.RunCount = 0;
    }

    TValue textOf(const pugi::xml_node &node)
    {
        if (isText(node))
            return TValue(rapidjson::StringRef(node.value()));
        uint32_t count = 0;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
            ++count;
        return concat(node.first_child(), count);
    }

    // The text of `count` sibling text nodes; one is referred to, not copied.
    TValue concat(pugi::xml_node first, uint32_t count)
    {
        if (count == 1)
            return TValue(rapidjson::StringRef(first.value()));
        size_t total = 0;
        pugi::xml_node n = first;
        for (uint32_t i = 0; i < count; ++i, n = n.next_sibling())
            total += std::strlen(n.value());
        char *buf = static_cast<char *>(alloc().Malloc(total ? total : 1));
        size_t pos = 0;
        n = first;
        for (uint32_t i = 0; i < count; ++i, n = n.next_sibling()) {
            const size_t l = std::strlen(n.value());
            std::memcpy(buf + pos, n.value(), l);
            pos += l;
        }
        return TValue(rapidjson::StringRef(buf, rapidjson::SizeType(total)));
    }

    // A repeated name collects every occurrence, in document order, in one array.
    void addValue(TFrame &f, const char *name, uint32_t len, TValue &&value)
    {
        const uint32_t i = find(f, name, len);
        if (i == kNone) {
            append(f, name, len, std::move(value));
            return;
        }
        TEntry &e = FEntries[i];
        repeat(f, e);
        e.Value.PushBack(value, alloc());
    }

    uint32_t ensureArray(TFrame &f, const char *name, uint32_t len)
    {
        uint32_t i = find(f, name, len);
        if (i == kNone) {
            TValue a(rapidjson::kArrayType);
            a.Reserve(1, alloc());
            append(f, name, len, std::move(a));
            return uint32_t(FEntries.size() - 1);
        }
        repeat(f, FEntries[i]);
        return i;
    }

    // A name that repeats becomes an array once, and only then moves behind the members present
    // at that moment: a single value becomes the array's first item. A name that is an array
    // already (made for a structured element, or by an earlier repeat) stays where it is.
    void repeat(TFrame &f, TEntry &e)
    {
        if (e.Value.IsArray())
            return;
        TValue a(rapidjson::kArrayType);
        a.Reserve(2, alloc());
        a.PushBack(e.Value, alloc());
        e.Value = a;
        if (e.Order != FOrder) {
            e.Order = ++FOrder;
            f.Moved = true;
        }
    }

    static size_t hashOf(const char *name, uint32_t len)
    {
        return std::hash<std::string_view>{}(std::string_view(name, len));
    }

    uint32_t find(const TFrame &f, const char *name, uint32_t len) const
    {
        const uint32_t end = uint32_t(FEntries.size());
        if (!f.Indexed) {
            for (uint32_t i = f.Begin; i < end; ++i) {
                const TEntry &e = FEntries[i];
                if (e.Len == len && std::memcmp(e.Name, name, len) == 0)
                    return i;
            }
            return kNone;
        }
        const size_t mask = f.Slots.size() - 1;
        for (size_t s = hashOf(name, len) & mask;; s = (s + 1) & mask) {
            const uint32_t rel = f.Slots[s];
            if (rel == kNone)
                return kNone;
            const TEntry &e = FEntries[f.Begin + rel];
            if (e.Len == len && std::memcmp(e.Name, name, len) == 0)
                return f.Begin + rel;
        }
    }

    void append(TFrame &f, const char *name, uint32_t len, TValue &&value)
    {
        FEntries.push_back(TEntry{name, len, ++FOrder, std::move(value)});
        const uint32_t count = uint32_t(FEntries.size()) - f.Begin;
        if (f.Indexed && size_t(count) * 2 <= f.Slots.size())
            insertSlot(f, count - 1);
        else if (f.Indexed || count > kLinearLookup)
            rebuildIndex(f, count);
    }

    void insertSlot(TFrame &f, uint32_t rel)
    {
        const TEntry &e = FEntries[f.Begin + rel];
        const size_t mask = f.Slots.size() - 1;
        size_t s = hashOf(e.Name, e.Len) & mask;
        while (f.Slots[s] != kNone)
            s = (s + 1) & mask;
        f.Slots[s] = rel;
    }

    void rebuildIndex(TFrame &f, uint32_t count)
    {
        size_t size = 32;
        while (size < size_t(count) * 4)
            size *= 2;
        f.Slots.assign(size, kNone);
        f.Indexed = true;
        for (uint32_t rel = 0; rel < count; ++rel)
            insertSlot(f, rel);
    }

    TValue takeObject(TFrame &f)
    {
        const uint32_t count = uint32_t(FEntries.size()) - f.Begin;
        TEntry *base = FEntries.data() + f.Begin;
        const uint32_t *order = nullptr;
        if (f.Moved) {
            FOrderBuf.resize(count);
            std::iota(FOrderBuf.begin(), FOrderBuf.end(), 0u);
            std::sort(FOrderBuf.begin(), FOrderBuf.end(),
                      [base](uint32_t a, uint32_t b) { return base[a].Order < base[b].Order; });
            order = FOrderBuf.data();
        }
        TObjectGen gen(base, order, count);
        FDoc.Populate(gen);
        FStackPool.Clear();
        TValue obj;
        obj.Swap(FDoc);
        TValue::MemberIterator m = obj.MemberBegin();
        for (uint32_t i = 0; i < count; ++i, ++m)
            m->value = base[order ? order[i] : i].Value;
        FEntries.resize(f.Begin);
        if (f.Indexed && f.Slots.size() > 4096)
            std::vector<uint32_t>().swap(f.Slots); // one huge object does not pin memory at its depth
        return obj;
    }

    std::vector<uint64_t> FStackBuffer;
    TPool FStackPool;
    TDocument FDoc;
    bool FSkipEmpty;
    bool FRelease;
    std::vector<TFrame> FFrames;
    size_t FDepth = 0;
    std::vector<TEntry> FEntries;
    std::vector<uint32_t> FOrderBuf;
    uint64_t FOrder = 0;
};

// Drives the writer over the value with a stack of its own; nothing recurses on depth.
void writeValue(const TValue &root, TJSONWriter &writer, TCancelPoll &poll)
{
    struct TItem
    {
        const TValue *Value;
        uint32_t Next;
    };
    std::vector<TItem> stack;
    auto open = [&](const TValue &v) {
        if (v.IsString()) {
            writer.String(v.GetString(), v.GetStringLength());
        } else if (v.IsObject()) {
            writer.StartObject();
            stack.push_back({&v, 0});
        } else if (v.IsArray()) {
            writer.StartArray();
            stack.push_back({&v, 0});
        } else {
            writer.Null();
        }
    };
    open(root);
    while (!stack.empty()) {
        poll.Step();
        TItem &top = stack.back();
        const TValue &v = *top.Value;
        if (v.IsObject()) {
            if (top.Next == v.MemberCount()) {
                stack.pop_back();
                writer.EndObject();
                continue;
            }
            const auto &m = v.MemberBegin()[top.Next++];
            writer.Key(m.name.GetString(), m.name.GetStringLength());
            open(m.value);
        } else {
            if (top.Next == v.Size()) {
                stack.pop_back();
                writer.EndArray();
                continue;
            }
            open(v[top.Next++]);
        }
    }
}

void writeJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, std::string &out,
               const TTextSink &sink, const TCancelCheck &cancel)
{
    const bool skipEmpty = options.Has(TXMLJSONMapOptions::xjoSkipEmptyTags);
    if (skipEmpty)
        RemoveEmptyElements(document, cancel);
    TCancelPoll poll(cancel);
    auto mapper = std::make_unique<TMapper>(skipEmpty, options.ReleaseMapped);
    const TValue &root = mapper->Map(document, poll);
    TJSONWriter writer(out, options.TextFormat == TXMLJSONMapOptions::xtfReadable ? "    " : "", sink);
    writeValue(root, writer, poll);
    writer.Flush();
}

} // namespace

void RemoveEmptyElements(pugi::xml_node top, const TCancelCheck &cancel)
{
    TCancelPoll poll(cancel);
    pugi::xml_node node = top.first_child();
    while (node) {
        poll.Step();
        pugi::xml_node parent = node.parent();
        pugi::xml_node next = node.next_sibling();
        if (NodeIsEmpty(node)) {
            parent.remove_child(node);
        } else if (const pugi::xml_node first = node.first_child()) {
            node = first;
            continue;
        }
        while (!next && parent != top) {
            next = parent.next_sibling();
            parent = parent.parent();
        }
        node = next;
    }
}

void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, std::string &out)
{
    writeJSON(document, options, out, {}, {});
}

void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, const TTextSink &sink,
                    const TCancelCheck &cancel)
{
    std::string out;
    writeJSON(document, options, out, sink, cancel);
}

void WriteXMLAsJSON(pugi::xml_document &document, const TXMLJSONMapOptions &options, QIODevice &dest)
{
    WriteXMLAsJSON(document, options, [&dest](std::string &text) {
        if (dest.write(text.data(), qint64(text.size())) != qint64(text.size()))
            throw EJSONWriteError(dest.errorString().toStdString());
    });
}

TConvertResult TXMLTaskJSON::Convert(const QString &Source, const QString &Dest, PCustomInfo)
{
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskJSON.Convert begin"));
    const TConvertResult r = ConvertSource(Source, Dest, false);
    FProperties->AddLog(liDebug, Source, QStringLiteral("TXMLTaskJSON.Convert end"));
    return r;
}

TConvertResult TXMLTaskJSON::WriteDocument(QIODevice &Stream, const QString &Dest)
{
    const TXMLProperties *properties = XMLProperties();
    QByteArray text; // the document points into it
    pugi::xml_document document;
    bool expanded = false;
    try {
        // White space that is an element's only content is its text; references are decoded
        // below, where the DTD's own entities are expanded too.
        LoadDocument(Stream, text, document, JSONLoadFlags);
        Step(45);
        expanded = DecodeReferences(document, size_t(text.size()), FCancelled);
    } catch (const EFormatCancelled &) {
        throw;
    } catch (const std::exception &e) {
        const TConvertResult answer = ShowSourceMessage(QString::fromUtf8(e.what()), FSource, mtError);
        return answer == crOK ? crSkip : answer;
    }
    TXMLJSONMapOptions options;
    options.Options = 0;
    if (properties->JSON()->Options.testFlag(xjoSkipEmptyTags))
        options.Options |= 1u << TXMLJSONMapOptions::xjoSkipEmptyTags;
    if (properties->JSON()->Options.testFlag(xjoOptimizeArrays))
        options.Options |= 1u << TXMLJSONMapOptions::xjoOptimizeArrays;
    options.TextFormat = properties->TextFormat == xtfCompact ? TXMLJSONMapOptions::xtfCompact
                                                              : TXMLJSONMapOptions::xtfReadable;
    options.ReleaseMapped = !expanded;
    Step(50);
    TOutputFile file(Dest);
    WriteXMLAsJSON(
        document, options, [&file](std::string &text) { file.Write(text); }, FCancelled);
    Step(99);
    file.Commit();
    return crOK;
}

void registerXMLTaskJSON()
{
    ConverterManager().RegisterTask({xctJSON}, TaskClassOf<TXMLTaskJSON>(QStringLiteral("TXMLTaskJSON")));
}
