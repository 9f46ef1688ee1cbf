// Lenient XML reader, node tree and writer.
//
// The parser keeps the whole input in one buffer and the tree points into it: names, text values and
// attribute values of a node fresh from the parser are slices of that buffer, held exactly as they
// stood in the file. The first time a node's values are read (or an attribute is set) the node is
// "prepared": values are trimmed and entity-decoded, copied only when decoding changes them. A node
// never prepared is written back byte for byte. Nothing here recurses on the depth of the input.
#include "Common/xXML.h"
#include "Platform/AtomicFile.h"
#include "Platform/Cp1252.h"

#include <QDate>
#include <QFile>
#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <vector>

// The writer puts this text into the file under wxoUseDefComment, and isDefComment leaves out
// nodes that hold it, so loading and saving again does not pile up copies. After a change of this
// text, the comment in files written earlier would be kept as an ordinary one.
const char *const xmlDefComment = "created by Tarvuno XML package";

// The parsed input shared by the nodes that point into it, and the arena the parser allocates the
// nodes, child arrays and attribute lists from. It lives as long as one node made from it. Arena
// blocks are aligned to their size, so a node finds its buffer from its own address.
struct TxmlBuffer
{
    // Size and alignment of a block at once. owner() masks addresses with it, so it must stay a
    // power of two.
    static constexpr size_t kBlock = size_t(1) << 20;
    struct Block
    {
        Block *next;
        size_t used;
        TxmlBuffer *owner;
    };
    // Room for the block head, rounded up to 16: with 8-byte pointers the head has 24 bytes and
    // takes 32.
    static constexpr size_t kHeader = (sizeof(Block) + 15) & ~size_t(15);
    // Head of a request too large for a block. With 8-byte pointers pad brings it to 16 bytes, so
    // what follows keeps the alignment that malloc gives.
    struct Big
    {
        Big *next;
        size_t pad;
    };

    // One reference for each arena node still alive, and one for the loader while it works.
    std::atomic<intptr_t> refs;
    size_t size;
    Block *blocks = nullptr;
    Big *bigs = nullptr;
    char *data() { return reinterpret_cast<char *>(this + 1); }

    // The input bytes follow the struct in the same allocation, with one more byte for a closing
    // zero. The new buffer starts with one reference, which belongs to the caller and has to be
    // given back through release.
    static TxmlBuffer *create(size_t size)
    {
        // Slices keep 31-bit lengths.
        if (size >= (size_t(1) << 31))
            throw EXMLFileError("XML input too large (2 GB or more)");
        void *mem = std::malloc(sizeof(TxmlBuffer) + size + 1);
        if (!mem)
            throw std::bad_alloc();
        auto *b = new (mem) TxmlBuffer;
        b->refs.store(1, std::memory_order_relaxed);
        b->size = size;
        b->data()[size] = 0;
        return b;
    }
    // Gives back count references at once. fetch_sub returns the value before the subtraction, so
    // equality with count means these were the last ones. The node destructors must have run by
    // then, because the nodes lie in the blocks unmapped here. A null buffer or a count of 0 does
    // nothing.
    static void release(TxmlBuffer *b, intptr_t count = 1)
    {
        if (b && count && b->refs.fetch_sub(count, std::memory_order_acq_rel) == count) {
            for (Block *k = b->blocks; k;) {
                Block *next = k->next;
                munmap(k, kBlock);
                k = next;
            }
            for (Big *g = b->bigs; g;) {
                Big *next = g->next;
                std::free(g);
                g = next;
            }
            b->~TxmlBuffer();
            std::free(b);
        }
    }
    // Works for nodes placed in a block by alloc, whose address masked down to the block size is
    // the block head. For a node from the ordinary heap the result would be garbage, so callers
    // test FInArena first.
    static TxmlBuffer *owner(const TxmlNode *node)
    {
        return reinterpret_cast<Block *>(reinterpret_cast<uintptr_t>(node) & ~(kBlock - 1))->owner;
    }
    // mmap promises page alignment only, so twice the size is mapped and the surplus on both sides
    // is returned. A mapping at 0x340000 yields the block at 0x400000: the bytes below it and
    // those from 0x500000 to 0x540000 are unmapped again. The block becomes the head of the list,
    // where alloc looks for room.
    void newBlock()
    {
        const size_t len = 2 * kBlock;
        void *m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            throw std::bad_alloc();
        const uintptr_t raw = reinterpret_cast<uintptr_t>(m);
        const uintptr_t a = (raw + kBlock - 1) & ~(kBlock - 1);
        if (a > raw)
            munmap(m, a - raw);
        if (a + kBlock < raw + len)
            munmap(reinterpret_cast<void *>(a + kBlock), raw + len - a - kBlock);
        auto *k = reinterpret_cast<Block *>(a);
        k->next = blocks;
        k->used = kHeader;
        k->owner = this;
        blocks = k;
    }
    // Sizes are rounded up to 8, so 13 takes 16 bytes and each result stays aligned for pointers.
    // Nothing is freed singly. When the current block lacks room a new one is started and the rest
    // of the old one stays unused.
    void *alloc(size_t n)
    {
        n = (n + 7) & ~size_t(7);
        if (n > kBlock - kHeader) {
            auto *g = static_cast<Big *>(std::malloc(sizeof(Big) + n));
            if (!g)
                throw std::bad_alloc();
            g->next = bigs;
            bigs = g;
            return g + 1;
        }
        if (!blocks || kBlock - blocks->used < n)
            newBlock();
        void *p = reinterpret_cast<char *>(blocks) + blocks->used;
        blocks->used += n;
        return p;
    }
};

namespace {

using sv = std::string_view;

// The blanks that separate names and attributes inside a tag; a zero byte counts as one. trimView
// is wider and strips each byte up to the space.
inline bool isSpaceByte(unsigned char c)
{
    return c == 0 || c == 9 || c == 10 || c == 13 || c == 32;
}

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

bool hasNonAscii(sv s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return true;
    return false;
}

// Case-insensitive comparison; ASCII is compared directly, anything else through Unicode case folding.
bool sameText(sv a, sv b)
{
    // A mismatch found here is final when both sides are ASCII. Texts of different length still go
    // on to the Unicode comparison if one of them has other bytes, because the two cases of a
    // letter can differ in their number of UTF-8 bytes.
    if (a.size() == b.size()) {
        size_t i = 0;
        for (; i < a.size(); ++i) {
            unsigned char ca = a[i], cb = b[i];
            if (ca >= 0x80 || cb >= 0x80)
                break;
            if (lowerAscii(ca) != lowerAscii(cb))
                break;
        }
        if (i == a.size())
            return true;
    }
    if (!hasNonAscii(a) && !hasNonAscii(b))
        return false;
    return xmlAnsiToString(a).compare(xmlAnsiToString(b), Qt::CaseInsensitive) == 0;
}

// Cuts bytes up to the space, control bytes included, from both ends. The result is a part of s
// and copies nothing, so it lives no longer than the bytes behind s.
sv trimView(sv s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

std::string stripAmp(sv s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '&')
            r += c;
    return r;
}

// Case-insensitive comparison with every "&" removed from both sides.
bool sameTextNoAmp(sv a, sv b)
{
    // Most names and values have no "&", so copies are made only when one side has it. "A&B" and
    // "ab" are the same here.
    const bool ampA = a.find('&') != sv::npos, ampB = b.find('&') != sv::npos;
    if (!ampA && !ampB)
        return sameText(a, b);
    return sameText(stripAmp(a), stripAmp(b));
}

sv qv(const QByteArray &b)
{
    return sv(b.constData(), size_t(b.size()));
}

// Takes what stands between the "#" and the ";": "65", "x41", "$41" and "0x41" all give 65. More
// than 12 digits are refused, which keeps the sum within 64 bits even in base 16. On failure value
// is left unchanged.
bool parseCharRef(sv t, long &value)
{
    int base = 10;
    if (!t.empty() && (t[0] == 'x' || t[0] == 'X' || t[0] == '$')) {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty() || t.size() > 12)
        return false;
    long v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
    }
    value = v;
    return true;
}

// Replaces the known references in one pass, so the "&" that comes out of "&amp;" is not read
// again as the start of another one. The names are matched in lower case. out is cleared first and
// therefore must not be the storage behind s.
void decodeInto(sv s, std::string &out)
{
    out.clear();
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const char *amp = static_cast<const char *>(std::memchr(s.data() + i, '&', s.size() - i));
        if (!amp) {
            out.append(s.data() + i, s.size() - i);
            break;
        }
        size_t a = size_t(amp - s.data());
        out.append(s.data() + i, a - i);
        sv rest = s.substr(a);
        struct Ent
        {
            const char *name;
            char ch;
        };
        static const Ent ents[] = {
            {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&nbsp;", ' '}};
        bool done = false;
        for (const Ent &e : ents) {
            size_t n = std::strlen(e.name);
            if (rest.substr(0, n) == e.name) {
                out += e.ch;
                i = a + n;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // A reference at the very end may lack its semicolon. Codes up to 127 are decoded, since
        // these are one byte in UTF-8. A higher one such as "&#233;" stays in the text as written,
        // as does any other "&" that starts nothing known.
        if (rest.size() > 1 && rest[1] == '#') {
            size_t semi = rest.find(';', 2);
            size_t end = semi == sv::npos ? rest.size() : semi;
            long v = 0;
            if (parseCharRef(rest.substr(2, end - 2), v) && v >= 0 && v <= 127) {
                out += char(v);
                i = a + (semi == sv::npos ? rest.size() : semi + 1);
                continue;
            }
        }
        out += '&';
        i = a + 1;
    }
}

void encodeTextInto(sv s, std::string &out)
{
    for (char c : s) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// Attribute values also escape control bytes and blanks at either end: the reader turns line breaks
// into spaces and trims values, so those bytes would not survive a plain write.
void encodeAttrInto(sv s, std::string &out)
{
    // The first and last byte that is not a blank. A blank outside them becomes "&#32;" while
    // blanks between words stay: " a b " gives "&#32;a b&#32;". In a value of blanks alone lead
    // reaches the end, so all of them are escaped.
    size_t lead = 0, trail = s.size();
    while (lead < s.size() && s[lead] == ' ')
        ++lead;
    while (trail > lead && s[trail - 1] == ' ')
        --trail;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 32 || (c == ' ' && (i < lead || i >= trail))) {
            out += "&#";
            out += std::to_string(int(c));
            out += ';';
        } else {
            encodeTextInto(sv(s.data() + i, 1), out);
        }
    }
}

// A value as held before preparation is written as it stands; only a double quote (possible in an
// unquoted value) would break the output.
void rawAttrInto(sv s, std::string &out)
{
    for (char c : s) {
        if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
}

// Takes the first character after the hours in the short time format, so "HH.mm" gives a point. A
// format that does not start with the hours, or has a letter after them, falls back to the colon.
QString localeTimeSeparator()
{
    const QString f = QLocale().timeFormat(QLocale::ShortFormat);
    int i = 0;
    while (i < f.size() && (f[i] == 'h' || f[i] == 'H'))
        ++i;
    if (i < f.size() && !f[i].isLetter())
        return QString(f[i]);
    return QStringLiteral(":");
}

QStringList splitEnumNames(const QString &names)
{
    // Empty parts are kept, because the position of a name is its number: in "a,,c" the name c has
    // index 2.
    QStringList out;
    for (const QString &part : names.split(QRegularExpression(QStringLiteral("[,;]"))))
        out.append(part.trimmed());
    return out;
}

constexpr int kDayZeroJulian = 2415019; // QDate(1899, 12, 30).toJulianDay()

} // namespace

// ---------------------------------------------------------------------------------------------
// Text helpers

QString xmlAnsiToString(std::string_view bytes)
{
    // Pure ASCII needs no decision about the encoding and takes the short way.
    if (!hasNonAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return DecodeUtf8OrCp1252(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QByteArray DecodeXMLEntities(const QByteArray &s)
{
    std::string out;
    decodeInto(qv(s), out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray EncodeXMLText(const QByteArray &s)
{
    std::string out;
    encodeTextInto(qv(s), out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

// ---------------------------------------------------------------------------------------------
// TxmlStr

void TxmlStr::setOwned(std::string_view s)
{
    // The copy is made before the old bytes are released, so s may be a part of this very string,
    // as it is when narrowTo trims an owned one. If the allocation fails the string keeps its old
    // content.
    char *copy = nullptr;
    if (!s.empty()) {
        copy = static_cast<char *>(std::malloc(s.size()));
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, s.data(), s.size());
    }
    release();
    p = copy;
    n = uint32_t(s.size());
    owned = copy != nullptr;
}

// Keeps a trimmed part of a string: a slice stays a slice, an owned copy is copied again.
static void narrowTo(TxmlStr &s, sv part)
{
    // Nothing was trimmed. part must lie within s, so equal length means the same bytes.
    if (part.size() == s.n)
        return;
    if (s.owned)
        s.setOwned(part);
    else
        s.setSlice(part);
}

// ---------------------------------------------------------------------------------------------
// TStrAttrHash

TStrAttrHash::~TStrAttrHash()
{
    // The strings are released in both cases, the item array only when it came from the heap. An
    // array in the arena goes with its buffer.
    Clear();
    if (FItemsOwned)
        std::free(FItems);
}

// Small lists grow by a few items, long ones by a quarter: 0, 4, 8, 12, 28, 44, 60, 76, 95. The
// first growth of a parsed list leaves the arena. Its items are then copied as bytes and the old
// ones are not released, so each string keeps a single holder.
void TStrAttrHash::grow()
{
    int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
    Item *items;
    if (FItemsOwned) {
        items = static_cast<Item *>(std::realloc(FItems, sizeof(Item) * size_t(FCapacity + delta)));
    } else {
        items = static_cast<Item *>(std::malloc(sizeof(Item) * size_t(FCapacity + delta)));
        if (items && FCount)
            std::memcpy(static_cast<void *>(items), FItems, sizeof(Item) * size_t(FCount));
    }
    if (!items)
        throw std::bad_alloc();
    FItems = items;
    FItemsOwned = true;
    FCapacity += delta;
}

// A linear search that ignores letter case. When a name occurs twice the first one is found, and
// reading and replacing both follow that.
int TStrAttrHash::IndexOf(std::string_view key) const
{
    for (int i = 0; i < FCount; ++i)
        if (sameText(FItems[i].Name.view(), key))
            return i;
    return -1;
}

// Appends without looking for the name; PutBytes is the call that replaces. The bytes of both
// arguments are copied, so they may come from temporaries.
void TStrAttrHash::AddBytes(std::string_view key, std::string_view value)
{
    if (FCount == FCapacity)
        grow();
    Item *it = new (&FItems[FCount]) Item;
    it->Name.setOwned(key);
    it->Value.setOwned(value);
    ++FCount;
}

void TStrAttrHash::PutBytes(std::string_view key, std::string_view value)
{
    int i = IndexOf(key);
    if (i >= 0)
        FItems[i].Value.setOwned(value);
    else
        AddBytes(key, value);
}

void TStrAttrHash::Add(const QByteArray &key, const QString &value)
{
    AddBytes(qv(key), qv(value.toUtf8()));
}

void TStrAttrHash::Put(const QByteArray &key, const QString &value)
{
    PutBytes(qv(key), qv(value.toUtf8()));
}

QString TStrAttrHash::Get(const QByteArray &key) const
{
    int i = IndexOf(qv(key));
    return i >= 0 ? xmlAnsiToString(FItems[i].Value.view()) : QString();
}

std::optional<TAttrRec> TStrAttrHash::GetAttr(const QByteArray &key) const
{
    int i = IndexOf(qv(key));
    if (i < 0)
        return std::nullopt;
    return GetItem(i);
}

std::optional<TAttrRec> TStrAttrHash::GetItem(int index) const
{
    if (index < 0 || index >= FCount)
        return std::nullopt;
    return TAttrRec{FItems[index].Name.bytes(), xmlAnsiToString(FItems[index].Value.view())};
}

// The item array and its capacity are kept for reuse.
void TStrAttrHash::Clear()
{
    for (int i = 0; i < FCount; ++i) {
        FItems[i].Name.release();
        FItems[i].Value.release();
    }
    FCount = 0;
}

void TStrAttrHash::Assign(const TStrAttrHash &other)
{
    // Clearing first would destroy the source when a list is assigned to itself.
    if (&other == this)
        return;
    // The items are copied as owned strings, so the result does not depend on the parse buffer of
    // the other node.
    Clear();
    for (int i = 0; i < other.FCount; ++i)
        AddBytes(other.FItems[i].Name.view(), other.FItems[i].Value.view());
}

// ---------------------------------------------------------------------------------------------
// Node lists

TxmlNode *const *IxmlNodeList::begin() const
{
    // Allows a range-based for loop through the interface. For an implementation other than
    // TxmlNodeList begin and end are both null, which makes an empty range.
    auto *l = dynamic_cast<const TxmlNodeList *>(this);
    return l ? l->Nodes().data() : nullptr;
}

TxmlNode *const *IxmlNodeList::end() const
{
    auto *l = dynamic_cast<const TxmlNodeList *>(this);
    return l ? l->Nodes().data() + l->Nodes().size() : nullptr;
}

TxmlNode *TxmlNodeList::GetNode(int index) const
{
    if (index < 0 || index >= int(FNodes.size()))
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return FNodes[size_t(index)];
}

TxmlNode *TxmlNodeEnumerator::GetCurrent() const
{
    return FNode->GetNodes(FIndex);
}

bool TxmlNodeEnumerator::MoveNext()
{
    // The count is read again at each step, so children added at the end during the walk are
    // visited too.
    return ++FIndex < FNode->Count();
}

// ---------------------------------------------------------------------------------------------
// TxmlNode: structure

TxmlNode::TxmlNode(TxmlNode *parent)
{
    // FValid tells the writer that the element was properly closed. A node made with a parent
    // starts without it and gets it elsewhere if at all, while a node made alone starts as valid.
    FValid = parent == nullptr;
    if (parent) {
        FParent = parent;
        parent->appendChild(this);
    }
}

// Leaves the parent first, so that its child array holds no dangling pointer, and then destroys
// the subtree. Code that deletes many nodes clears FParent beforehand to save the search in the
// parent.
TxmlNode::~TxmlNode()
{
    if (FParent) {
        int i = FParent->IndexOfChild(this);
        if (i >= 0)
            FParent->detachChild(i);
        FParent = nullptr;
    }
    destroyChildren();
    if (FItemsOwned)
        std::free(FItems);
    FName.release();
    FValue.release();
    dropAttr();
}

void TxmlNode::operator delete(TxmlNode *p, std::destroying_delete_t)
{
    // The arena may hold the node itself: release the buffer only after the node is gone.
    const bool inArena = p->FInArena;
    // Read before the destructor runs, while the node is still whole. Its memory belongs to a
    // block and is not freed singly; the node just gives back its reference to the buffer.
    TxmlBuffer *buf = inArena ? TxmlBuffer::owner(p) : nullptr;
    p->~TxmlNode();
    if (!inArena)
        ::operator delete(p);
    TxmlBuffer::release(buf);
}

void TxmlNode::dropAttr()
{
    if (!FAttr)
        return;
    // A list in the arena has its destructor run in place, which releases strings that were
    // replaced by owned copies. Deleting it would hand arena memory to the heap.
    if (FAttrInArena)
        FAttr->~TStrAttrHash();
    else
        delete FAttr;
    FAttr = nullptr;
    FAttrInArena = false;
}

void TxmlNode::destroyChildren()
{
    if (FCount == 0)
        return;
    // Takes the subtree apart with a list of its own instead of nested destructor calls, so a very
    // deep tree cannot exhaust the call stack. Each node has its children moved to the list and
    // FCount and FParent reset before it is destroyed, so its destructor finds nothing left to do
    // in either direction.
    std::vector<TxmlNode *> stack(FItems, FItems + FCount);
    FCount = 0;
    // Parsed nodes give their references to the arena back in one step per run of the same arena.
    TxmlBuffer *pending = nullptr;
    intptr_t pendingCount = 0;
    while (!stack.empty()) {
        TxmlNode *n = stack.back();
        stack.pop_back();
        if (n->FCount) {
            stack.insert(stack.end(), n->FItems, n->FItems + n->FCount);
            n->FCount = 0;
        }
        n->FParent = nullptr;
        if (n->FInArena) {
            TxmlBuffer *b = TxmlBuffer::owner(n);
            n->~TxmlNode();
            // The collected references are given back when a node from another buffer turns up.
            // The destructors of the nodes counted so far have all run by then, so the buffer may
            // vanish here.
            if (b != pending) {
                TxmlBuffer::release(pending, pendingCount);
                pending = b;
                pendingCount = 0;
            }
            ++pendingCount;
        } else {
            delete n;
        }
    }
    TxmlBuffer::release(pending, pendingCount);
}

// Capacity of an owned child array holding count entries: arrays grow in powers of two from 4.
static uint32_t capFor(uint32_t count)
{
    return count <= 4 ? 4 : std::bit_ceil(count);
}

void TxmlNode::appendChild(TxmlNode *child)
{
    // Capacity is not stored but worked out from the count: 5 children stand for an array of 8.
    // The array is replaced when the count reaches that size, or at the first append after
    // parsing, since an arena array has exactly the parsed size and cannot be resized. After
    // removals the real array may be larger than assumed, which costs at most a needless realloc.
    if (!FItemsOwned || !FItems || FCount == capFor(FCount)) {
        const uint32_t cap = capFor(FCount + 1);
        TxmlNode **items;
        if (FItemsOwned) {
            items = static_cast<TxmlNode **>(std::realloc(FItems, sizeof(TxmlNode *) * cap));
        } else {
            items = static_cast<TxmlNode **>(std::malloc(sizeof(TxmlNode *) * cap));
            if (items && FCount)
                std::memcpy(items, FItems, sizeof(TxmlNode *) * FCount);
        }
        if (!items)
            throw std::bad_alloc();
        FItems = items;
        FItemsOwned = true;
    }
    FItems[FCount++] = child;
    child->FParent = this;
}

// Appending first takes care of the capacity, the count and the parent link. The children from
// index on then move up by one over the last slot, and the child is written into the gap. index
// may equal the old count.
void TxmlNode::insertChild(int index, TxmlNode *child)
{
    appendChild(child);
    std::memmove(FItems + index + 1, FItems + index, sizeof(TxmlNode *) * (FCount - 1 - uint32_t(index)));
    FItems[index] = child;
}

// The node is unlinked but not destroyed, so the caller takes over its ownership. index is not
// checked here.
void TxmlNode::detachChild(int index)
{
    TxmlNode *c = FItems[index];
    std::memmove(FItems + index, FItems + index + 1, sizeof(TxmlNode *) * (FCount - 1 - uint32_t(index)));
    --FCount;
    c->FParent = nullptr;
}

static void checkIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

void TxmlNode::SetName(const QByteArray &name)
{
    FName.setOwned(qv(name));
}

bool TxmlNode::IsName(const QByteArray &name) const
{
    return sameText(FName.view(), qv(name));
}

QByteArray TxmlNode::Value()
{
    // Held bytes may still be in file form; the first read decodes and trims them.
    Prepare();
    return FValue.bytes();
}

void TxmlNode::SetValue(const QByteArray &value)
{
    // Preparing first matters: otherwise a later Prepare would treat the new value as file text
    // and turn a literal "&lt;" into "<".
    Prepare();
    FValue.setOwned(qv(value));
}

// For text straight from a file. A node already prepared gets it decoded and trimmed at once,
// another one keeps the bytes for its first Prepare. The text is copied in both cases, because the
// root that the parser calls this for need not hold a reference to the buffer.
void TxmlNode::setRawValue(std::string_view raw)
{
    if (FPrepared) {
        std::string d;
        decodeInto(raw, d);
        FValue.setOwned(trimView(d));
    } else {
        FValue.setOwned(raw);
    }
}

// A node is not its own ancestor and a null node has none, so callers that must exclude the node
// itself test for that separately.
bool TxmlNode::isAncestorOf(const TxmlNode *node) const
{
    for (const TxmlNode *p = node ? node->FParent : nullptr; p; p = p->FParent)
        if (p == this)
            return true;
    return false;
}

void TxmlNode::SetParent(TxmlNode *parent)
{
    if (parent == FParent)
        return;
    // Moving a node below itself would cut the subtree off and close it into a ring, so this is
    // refused before anything changes. A null parent just detaches the node, and the caller then
    // owns it.
    if (parent && (parent == this || isAncestorOf(parent)))
        throw std::invalid_argument("A node cannot be moved into its own subtree");
    if (FParent)
        FParent->detachChild(FParent->IndexOfChild(this));
    if (parent)
        parent->appendChild(this);
}

QByteArray TxmlNode::Path() const
{
    // The chain is collected upwards and written from the root down, with the root's own name
    // first. The separator is also written after a root without a name, so the number of levels
    // can be read from the path.
    std::vector<const TxmlNode *> chain;
    for (const TxmlNode *n = this; n; n = n->FParent)
        chain.push_back(n);
    QByteArray r;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!r.isEmpty() || it != chain.rbegin())
            r += '\\';
        r.append((*it)->FName.p, qsizetype((*it)->FName.n));
    }
    return r;
}

TxmlNode *TxmlNode::GetNodes(int index) const
{
    // A negative index throws while one past the end gives null, so a loop may run until it gets
    // null.
    if (index < 0)
        checkIndex(index, int(FCount));
    return index < int(FCount) ? FItems[index] : nullptr;
}

TxmlNode *TxmlNode::Add()
{
    auto *n = new TxmlNode(nullptr);
    appendChild(n);
    return n;
}

TxmlNode *TxmlNode::Add(const QByteArray &name)
{
    auto *n = new TxmlNode(nullptr);
    // Nodes made by name start as not valid, unlike those from Add without arguments. The writer
    // then leaves out their closing form unless wxoCloseInvalidTags is set.
    n->FValid = false;
    n->FName.setOwned(qv(name));
    appendChild(n);
    return n;
}

TxmlNode *TxmlNode::Add(TxmlNode *node)
{
    if (!node)
        return nullptr;
    // Same rule as in SetParent: the tree must stay free of rings. A node that is already a child
    // here is taken out and becomes the last one.
    if (node == this || node->isAncestorOf(this))
        throw std::invalid_argument("A node cannot be moved into its own subtree");
    if (node->FParent)
        node->FParent->detachChild(node->FParent->IndexOfChild(node));
    appendChild(node);
    return node;
}

TxmlNode *TxmlNode::Insert(int index)
{
    // The index just behind the last child is allowed and appends.
    if (index < 0 || index > int(FCount))
        checkIndex(index, int(FCount));
    auto *n = new TxmlNode(nullptr);
    insertChild(index, n);
    return n;
}

// Finds the first child of that name, letter case ignored, and creates one when there is none, so
// repeated calls lead to the same node.
TxmlNode *TxmlNode::OpenNode(const QByteArray &nodeName)
{
    if (TxmlNode *n = childByName(qv(nodeName)))
        return n;
    return Add(nodeName);
}

void TxmlNode::Delete(int index)
{
    checkIndex(index, int(FCount));
    // The child is detached before it is destroyed, so its destructor has no parent to search.
    TxmlNode *c = FItems[index];
    detachChild(index);
    delete c;
}

// Removes the first child of that name and leaves later ones alone. The loop must stop after the
// deletion, because the array has moved.
void TxmlNode::Delete(const QByteArray &name)
{
    for (uint32_t i = 0; i < FCount; ++i)
        if (sameText(FItems[i]->FName.view(), qv(name))) {
            Delete(int(i));
            return;
        }
}

void TxmlNode::Delete(TxmlNode *node)
{
    int i = IndexOfChild(node);
    if (i >= 0)
        Delete(i);
}

// The node and its subtree are gone after this call, and pointers to them must not be used again.
void TxmlNode::Remove()
{
    delete this;
}

void TxmlNode::Clear()
{
    destroyChildren();
}

void TxmlNode::Move(int from, int to)
{
    checkIndex(from, int(FCount));
    checkIndex(to, int(FCount));
    TxmlNode *c = FItems[from];
    // to is the position in the finished list: moving 0 to 2 in A, B, C first leaves B, C and then
    // gives B, C, A.
    detachChild(from);
    insertChild(to, c);
}

void TxmlNode::Exchange(int i, int j)
{
    checkIndex(i, int(FCount));
    checkIndex(j, int(FCount));
    std::swap(FItems[i], FItems[j]);
}

int TxmlNode::IndexOfChild(const TxmlNode *child) const
{
    // Searches from the end, where nodes added last are found soonest.
    for (uint32_t i = FCount; i-- > 0;)
        if (FItems[i] == child)
            return int(i);
    return -1;
}

TxmlNode *TxmlNode::GetNextSibling() const
{
    if (!FParent)
        return nullptr;
    int i = FParent->IndexOfChild(this);
    return i >= 0 && i + 1 < int(FParent->FCount) ? FParent->FItems[i + 1] : nullptr;
}

TxmlNode *TxmlNode::GetPrevSibling() const
{
    if (!FParent)
        return nullptr;
    int i = FParent->IndexOfChild(this);
    return i > 0 ? FParent->FItems[i - 1] : nullptr;
}

// Gives the position among all siblings, or with sameName the number of siblings of the same name
// before this node. Both count from 0, and a node without a parent gives -1.
int TxmlNode::Index(bool sameName) const
{
    if (!FParent)
        return -1;
    int i = FParent->IndexOfChild(this);
    if (!sameName)
        return i;
    int n = 0;
    for (int k = 0; k < i; ++k)
        if (sameText(FParent->FItems[k]->FName.view(), FName.view()))
            ++n;
    return n;
}

void TxmlNode::Sort(const QByteArray &, bool) {}

// ---------------------------------------------------------------------------------------------
// Search

TxmlNode *TxmlNode::childByName(std::string_view name) const
{
    for (uint32_t i = 0; i < FCount; ++i)
        if (sameText(FItems[i]->FName.view(), name))
            return FItems[i];
    return nullptr;
}

TxmlNode *TxmlNode::FindNode(const QByteArray &nodeName, TFindNodeOptions options) const
{
    // An empty name stands for the node itself.
    if (nodeName.isEmpty())
        return const_cast<TxmlNode *>(this);
    const sv name = qv(nodeName);
    if (!(options & fnRecursive))
        return childByName(name);
    // Depth first: a node's own children are looked at before its first child's subtree.
    std::vector<const TxmlNode *> stack{this};
    while (!stack.empty()) {
        const TxmlNode *n = stack.back();
        stack.pop_back();
        if (TxmlNode *hit = n->childByName(name))
            return hit;
        // Children are pushed in reverse so that the first one is taken from the stack next.
        for (uint32_t i = n->FCount; i-- > 0;)
            stack.push_back(n->FItems[i]);
    }
    return nullptr;
}

// Continues after index, so starting with -1 and passing the same variable again visits all
// children of that name in turn. Without a further match the result is null and index keeps its
// value.
TxmlNode *TxmlNode::FindNode(const QByteArray &nodeName, int &index) const
{
    for (int i = std::max(index + 1, 0); i < int(FCount); ++i)
        if (sameText(FItems[i]->FName.view(), qv(nodeName))) {
            index = i;
            return FItems[i];
        }
    return nullptr;
}

// attrLines holds one "name=value" per line, and a child must meet all of them. A line without "="
// asks for an empty value, which a missing attribute satisfies too. Each "&" is ignored on both
// sides, and an empty attrLines makes the name alone decide.
TxmlNode *TxmlNode::FindNode(const QByteArray &nodeName, const QString &attrLines) const
{
    struct Cond
    {
        QByteArray name;
        std::string value;
    };
    std::vector<Cond> conds;
    for (const QString &line : attrLines.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        if (line.isEmpty())
            continue;
        int eq = int(line.indexOf(QLatin1Char('=')));
        QString n = eq < 0 ? line : line.left(eq);
        QString v = eq < 0 ? QString() : line.mid(eq + 1);
        conds.push_back({n.toUtf8(), stripAmp(qv(v.toUtf8()))});
    }
    for (uint32_t i = 0; i < FCount; ++i) {
        TxmlNode *c = FItems[i];
        if (!sameText(c->FName.view(), qv(nodeName)))
            continue;
        bool ok = true;
        for (const Cond &cd : conds) {
            if (!sameText(stripAmp(c->attrView(qv(cd.name))), cd.value)) {
                ok = false;
                break;
            }
        }
        if (ok)
            return c;
    }
    return nullptr;
}

// Looks for the counterpart of node among the children, which is what Merge relies on. With
// attrName that one attribute decides, and two nodes both lacking it are equal in this respect.
// Without it the attribute lists must have the same length and the same values, in any order.
TxmlNode *TxmlNode::FindNode(TxmlNode *node, const QByteArray &attrName) const
{
    if (!node)
        return nullptr;
    const sv name = node->FName.view();
    node->Prepare();
    for (uint32_t i = 0; i < FCount; ++i) {
        TxmlNode *c = FItems[i];
        if (!sameTextNoAmp(c->FName.view(), name))
            continue;
        c->Prepare();
        if (!attrName.isEmpty()) {
            if (sameTextNoAmp(c->attrView(qv(attrName)), node->attrView(qv(attrName))))
                return c;
            continue;
        }
        const int nc = node->AttrCount(), cc = c->AttrCount();
        if (nc == 0 && cc == 0)
            return c;
        // Lists of different length cannot match. Past this line both nodes have attributes, so
        // FAttr is not null on either side.
        if (nc != cc || nc == 0)
            continue;
        bool ok = true;
        for (int k = 0; k < nc && ok; ++k) {
            const auto &it = node->FAttr->FItems[k];
            int j = c->FAttr->IndexOf(it.Name.view());
            ok = j >= 0 && sameTextNoAmp(c->FAttr->FItems[j].Value.view(), it.Value.view());
        }
        if (ok)
            return c;
    }
    return nullptr;
}

// The way most attribute reads go; it prepares the node, so even searches through const methods
// decode the children they compare. The view points into the node and ends with the next change of
// that attribute. A missing attribute and an empty one both give an empty view.
std::string_view TxmlNode::attrView(std::string_view name)
{
    Prepare();
    if (!FAttr)
        return {};
    int i = FAttr->IndexOf(name);
    return i >= 0 ? FAttr->FItems[i].Value.view() : sv();
}

// Follows the names separated by backslashes and takes the first match on each level. Empty parts
// are skipped, so an empty path gives this node. With create missing levels are added on the way;
// without it the first gap ends the search with null.
TxmlNode *TxmlNode::GetNode(const QByteArray &nodePath, bool create)
{
    TxmlNode *n = this;
    for (const QByteArray &seg : nodePath.split('\\')) {
        if (seg.isEmpty())
            continue;
        TxmlNode *c = n->childByName(qv(seg));
        if (!c) {
            if (!create)
                return nullptr;
            c = n->Add();
            c->FName.setOwned(qv(seg));
        }
        n = c;
    }
    return n;
}

TxmlNode *TxmlNode::GetNodeAttr(const QByteArray &nodePath, const QByteArray &attr, const QString &value)
{
    QList<QByteArray> segs;
    for (const QByteArray &s : nodePath.split('\\'))
        if (!s.isEmpty())
            segs.append(s);
    // Each level but the last takes the first child of its name without trying others. The last
    // name and the attribute are tested together below; with an empty path any child name will do.
    TxmlNode *n = this;
    for (qsizetype i = 0; i + 1 < segs.size(); ++i) {
        n = n->childByName(qv(segs[i]));
        if (!n)
            return nullptr;
    }
    const QByteArray last = segs.isEmpty() ? QByteArray() : segs.last();
    const QByteArray v = value.toUtf8();
    for (uint32_t i = 0; i < n->FCount; ++i) {
        TxmlNode *c = n->FItems[i];
        if (!last.isEmpty() && !sameText(c->FName.view(), qv(last)))
            continue;
        if (sameText(c->attrView(qv(attr)), qv(v)))
            return c;
    }
    return nullptr;
}

TxmlNode *TxmlNode::FindNodeByAttr(const QByteArray &nodeName, const QByteArray &attr,
                                   const QString &value) const
{
    // The temporary from toUtf8 lives until the call has returned, which is as long as the views
    // into it are used.
    return findByAttr(qv(nodeName), qv(attr), qv(value.toUtf8()));
}

// An empty nodeName accepts any child. An empty value also matches children that lack the
// attribute, which CopyNode uses for nodes without a Name.
TxmlNode *TxmlNode::findByAttr(std::string_view nodeName, std::string_view attr, std::string_view value) const
{
    for (uint32_t i = 0; i < FCount; ++i) {
        TxmlNode *c = FItems[i];
        if (!nodeName.empty() && !sameText(c->FName.view(), nodeName))
            continue;
        if (sameTextNoAmp(c->attrView(attr), value))
            return c;
    }
    return nullptr;
}

TxmlNode *TxmlNode::FindNodeByAttr2(const QByteArray &nodeName, const QByteArray &attr,
                                    const QString &value) const
{
    return findByAttr(qv(nodeName), qv(attr), qv(value.toUtf8()));
}

TxmlNode *TxmlNode::FindNodeByAttrRecursive(const QByteArray &nodeName, const QByteArray &attr,
                                            const QString &value) const
{
    // Kept in a variable because views into it are used in each round of the loop.
    const QByteArray v = value.toUtf8();
    std::vector<const TxmlNode *> stack{this};
    while (!stack.empty()) {
        const TxmlNode *n = stack.back();
        stack.pop_back();
        if (TxmlNode *hit = n->findByAttr(qv(nodeName), qv(attr), qv(v)))
            return hit;
        for (uint32_t i = n->FCount; i-- > 0;)
            stack.push_back(n->FItems[i]);
    }
    return nullptr;
}

IxmlNodeListPtr TxmlNode::List(const QByteArray &name, bool recurse) const
{
    auto list = std::make_shared<TxmlNodeList>();
    if (!recurse) {
        for (uint32_t i = 0; i < FCount; ++i)
            if (sameText(FItems[i]->FName.view(), qv(name)))
                list->Append(FItems[i]);
        return list;
    }
    // Gathers matches in document order, a parent before its descendants, and goes on below a
    // match. This node itself is not tested.
    std::vector<const TxmlNode *> stack;
    for (uint32_t i = FCount; i-- > 0;)
        stack.push_back(FItems[i]);
    while (!stack.empty()) {
        const TxmlNode *n = stack.back();
        stack.pop_back();
        if (sameText(n->FName.view(), qv(name)))
            list->Append(const_cast<TxmlNode *>(n));
        for (uint32_t i = n->FCount; i-- > 0;)
            stack.push_back(n->FItems[i]);
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Attributes and typed values

void TxmlNode::Prepare()
{
    if (FPrepared)
        return;
    FPrepared = true;
    std::string tmp;
    if (FValue.n) {
        if (std::memchr(FValue.p, '&', FValue.n)) {
            // Text is decoded first and trimmed afterwards, so blanks written as references at
            // either end are dropped as well. Attributes go the other way round below.
            decodeInto(FValue.view(), tmp);
            FValue.setOwned(trimView(tmp));
        } else {
            narrowTo(FValue, trimView(FValue.view()));
        }
    }
    if (FAttr) {
        for (int i = 0; i < FAttr->FCount; ++i) {
            TxmlStr &v = FAttr->FItems[i].Value;
            // Trimming comes before decoding here, so a blank that encodeAttrInto wrote as "&#32;"
            // survives at the ends of the value.
            sv t = trimView(v.view());
            if (!t.empty() && std::memchr(t.data(), '&', t.size())) {
                decodeInto(t, tmp);
                v.setOwned(tmp);
            } else {
                narrowTo(v, t);
            }
        }
    }
}

QString TxmlNode::Values(const QByteArray &name)
{
    return xmlAnsiToString(attrView(qv(name)));
}

void TxmlNode::SetValues(const QByteArray &name, const QString &value)
{
    // The old values must be decoded before a plain one joins them, since a single flag covers the
    // whole node. A later Prepare would otherwise decode the new value as well.
    Prepare();
    if (!FAttr)
        FAttr = new TStrAttrHash;
    FAttr->PutBytes(qv(name), qv(value.toUtf8()));
}

bool TxmlNode::ValueExists(const QByteArray &name) const
{
    // Names are compared as they stand in the file, so this test needs no Prepare and leaves the
    // node unchanged.
    return FAttr && FAttr->IndexOf(qv(name)) >= 0;
}

int TxmlNode::ValueInt(const QByteArray &name)
{
    sv v = attrView(qv(name));
    bool ok = false;
    // fromRawData wraps the view without copying it. Text that is not a whole decimal number, an
    // empty or missing value included, gives 0.
    int r = QByteArray::fromRawData(v.data(), qsizetype(v.size())).toInt(&ok, 10);
    return ok ? r : 0;
}

void TxmlNode::SetValueInt(const QByteArray &name, int value)
{
    SetValues(name, QString::number(value));
}

bool TxmlNode::ValueBool(const QByteArray &name)
{
    sv v = attrView(qv(name));
    bool ok = false;
    int r = QByteArray::fromRawData(v.data(), qsizetype(v.size())).toInt(&ok, 10);
    // Any number but 0 is true. Otherwise just the word True counts, in any letter case, so a
    // missing attribute is false.
    if (ok)
        return r != 0;
    return sameText(v, "True");
}

void TxmlNode::SetValueBool(const QByteArray &name, bool value)
{
    SetValues(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

double TxmlNode::ValueDouble(const QByteArray &name)
{
    const QByteArray v(attrView(qv(name)).data(), qsizetype(attrView(qv(name)).size()));
    bool ok = false;
    // The form with a decimal point is tried first and the locale's own form second, so "1,5" is
    // readable where the comma is the decimal sign. Text that neither accepts gives 0.
    double d = v.toDouble(&ok);
    if (ok)
        return d;
    d = QLocale().toDouble(QString::fromUtf8(v), &ok);
    return ok ? d : 0.0;
}

void TxmlNode::SetValueDouble(const QByteArray &name, double value)
{
    // Written the same in every locale; the reader also accepts the locale's own form.
    SetValues(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

// Reads month, day and two year digits without separators, then a blank and the time; either part
// may stand alone. "010100 06:00" gives 36526.25, counted in days from 1899-12-30.
double TxmlNode::ValueDate(const QByteArray &name)
{
    QString text = Values(name);
    const QString sep = localeTimeSeparator();
    if (sep != QLatin1String(":"))
        text.replace(sep, QStringLiteral(":"));
    QString datePart, timePart;
    int sp = int(text.indexOf(QLatin1Char(' ')));
    if (sp >= 0) {
        datePart = text.left(sp);
        timePart = text.mid(sp + 1).trimmed();
    } else if (text.contains(QLatin1Char(':'))) {
        timePart = text;
    } else {
        datePart = text;
    }
    double result = 0;
    if (sp >= 0 || !datePart.isNull()) {
        QDate d;
        bool ok1 = false, ok2 = false, ok3 = false;
        if (datePart.size() >= 6) {
            int m = datePart.mid(0, 2).toInt(&ok1);
            int day = datePart.mid(2, 2).toInt(&ok2);
            int y = datePart.mid(4, 2).toInt(&ok3);
            // Two-digit years below 50 belong to 2000 and the rest to 1900, so "24" is 2024 and
            // "99" is 1999.
            if (ok1 && ok2 && ok3)
                d = QDate(y < 50 ? 2000 + y : 1900 + y, m, day);
        }
        // A date part that cannot be read is replaced by the current day.
        if (!d.isValid())
            d = QDate::currentDate();
        result = double(d.toJulianDay() - kDayZeroJulian);
    }
    if (!timePart.isEmpty()) {
        const QStringList p = timePart.split(QLatin1Char(':'));
        bool okH = false, okM = true, okS = true;
        int h = p.value(0).trimmed().toInt(&okH);
        int m = p.size() > 1 ? p[1].trimmed().toInt(&okM) : 0;
        int s = p.size() > 2 ? p[2].trimmed().toInt(&okS) : 0;
        // Minutes and seconds may be missing and then count as 0. A time with a bad or
        // out-of-range part is left out and the day alone remains.
        if (okH && okM && okS && h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60)
            result += (h * 3600 + m * 60 + s) / 86400.0;
    }
    return result;
}

void TxmlNode::SetValueDate(const QByteArray &name, double value)
{
    double days = std::trunc(value);
    int secs = int(std::lround(std::fabs(value - days) * 86400.0));
    // Rounding to seconds can fill the day: 1.999999 gives 86400 seconds and becomes day 2 at
    // 0:00.
    if (secs >= 86400) {
        secs -= 86400;
        days += value < 0 ? -1 : 1;
    }
    const QDate d = QDate::fromJulianDay(qint64(days) + kDayZeroJulian);
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The year keeps its last two digits, which ValueDate reads back as 1950 to 2049.
    const QString date = two(d.month()) + two(d.day()) + two(d.year() % 100);
    const QString time =
        two(secs / 3600) + QLatin1Char(':') + two(secs / 60 % 60) + QLatin1Char(':') + two(secs % 60);
    // Day 0 is written as a time alone and a whole day as a date alone: 0.25 gives "06:00:00",
    // 36526 gives "010100" and 36526.25 gives "010100 06:00:00".
    if (days == 0)
        SetValues(name, time);
    else if (secs == 0)
        SetValues(name, date);
    else
        SetValues(name, date + QLatin1Char(' ') + time);
}

// The result is the position of the value in enumNames, letter case ignored, or def when the name
// is not listed.
int TxmlNode::GetOrdValue(const QByteArray &name, const QString &enumNames, int def)
{
    const QString v = Values(name);
    const QStringList names = splitEnumNames(enumNames);
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(v, Qt::CaseInsensitive) == 0)
            return i;
    return def;
}

void TxmlNode::SetOrdValue(const QByteArray &name, const QString &enumNames, int value)
{
    // An index outside the list stores an empty text, because value() gives an empty string there.
    SetValues(name, splitEnumNames(enumNames).value(value));
}

// Reads a set of names as bits, where bit i stands for name i: with the names "a,b,c" the text
// "[a,c]" gives 5. Unknown words are skipped. An empty or missing attribute gives def, whereas
// "[]" gives 0.
uint64_t TxmlNode::GetEnumValue(const QByteArray &name, const QString &enumNames, uint64_t def)
{
    QString v = Values(name);
    if (v.isEmpty())
        return def;
    if (v.startsWith(QLatin1Char('(')) || v.startsWith(QLatin1Char('[')) || v.startsWith(QLatin1Char('{')))
        v.remove(0, 1);
    if (v.endsWith(QLatin1Char(')')) || v.endsWith(QLatin1Char(']')) || v.endsWith(QLatin1Char('}')))
        v.chop(1);
    const QStringList names = splitEnumNames(enumNames);
    uint64_t r = 0;
    for (const QString &w : v.split(QRegularExpression(QStringLiteral("[ ,;]")), Qt::SkipEmptyParts))
        for (int i = 0; i < names.size() && i < 64; ++i)
            if (names[i].compare(w, Qt::CaseInsensitive) == 0) {
                r |= uint64_t(1) << i;
                break;
            }
    return r;
}

// Writes the form that GetEnumValue reads: 5 with the names "a,b,c" becomes "[a,c]" and 0 becomes
// "[]". Bits without a name are dropped, and names beyond the 64th have no bit.
void TxmlNode::SetEnumValue(const QByteArray &name, const QString &enumNames, uint64_t value)
{
    const QStringList names = splitEnumNames(enumNames);
    QStringList set;
    for (int i = 0; i < names.size() && i < 64; ++i)
        if (value & (uint64_t(1) << i))
            set.append(names[i]);
    SetValues(name, QLatin1Char('[') + set.join(QLatin1Char(',')) + QLatin1Char(']'));
}

// Joins the attributes the way they would stand in a tag, with the same escapes that the writer
// uses for prepared nodes.
QString TxmlNode::AttrText()
{
    Prepare();
    std::string out;
    for (int i = 0; i < AttrCount(); ++i) {
        if (i)
            out += ' ';
        out.append(FAttr->FItems[i].Name.view());
        out += "=\"";
        encodeAttrInto(FAttr->FItems[i].Value.view(), out);
        out += '"';
    }
    return xmlAnsiToString(out);
}

void TxmlNode::ReadList(QStringList &strings)
{
    // Appends to strings and keeps what is already in it.
    for (uint32_t i = 0; i < FCount; ++i)
        strings.append(xmlAnsiToString(FItems[i]->Value()));
}

void TxmlNode::WriteList(const QStringList &strings, int count)
{
    destroyChildren();
    const qsizetype n =
        count <= 0 ? strings.size() : std::min<qsizetype>(strings.size(), qsizetype(count) + 1);
    for (qsizetype i = 0; i < n; ++i)
        Add(QByteArrayLiteral("Item"))->SetValue(strings[i].toUtf8());
}

QStringList TxmlNode::OutDentValue()
{
    QString v = xmlAnsiToString(Value());
    while (!v.isEmpty() && (v.front() == QLatin1Char('\r') || v.front() == QLatin1Char('\n')))
        v.remove(0, 1);
    while (!v.isEmpty() && (v.back() == QLatin1Char('\r') || v.back() == QLatin1Char('\n')))
        v.chop(1);
    QStringList lines = v.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    // The blanks at the start of the first line give the width removed from each line: "  a"
    // followed by "    b" becomes "a" and "  b".
    int k = 0;
    if (!lines.isEmpty())
        while (k < lines[0].size() && lines[0][k] == QLatin1Char(' '))
            ++k;
    for (QString &l : lines)
        l.remove(0, k);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Copies and merges

void TxmlNode::copyContentFrom(const TxmlNode *src)
{
    // The flag has to travel with the values, since it says whether they are still in file form.
    // They are copied as owned strings, so the copy does not depend on the source's buffer.
    FPrepared = src->FPrepared;
    FValue.setOwned(src->FValue.view());
    if (src->FAttr) {
        if (!FAttr)
            FAttr = new TStrAttrHash;
        FAttr->Assign(*src->FAttr);
    } else if (FAttr) {
        FAttr->Clear();
    }
}

void TxmlNode::Assign(TxmlNode *node)
{
    if (!node || node == this)
        return;
    std::unique_ptr<TxmlNode> keep;
    if (isAncestorOf(node)) {
        // The source lives in the subtree about to be destroyed: copy it out first.
        keep = std::make_unique<TxmlNode>();
        keep->Assign(node);
        node = keep.get();
    }
    destroyChildren();
    FName.setOwned(node->FName.view());
    FNodeType = node->FNodeType;
    copyContentFrom(node);
    if (!node->FAttr)
        dropAttr();
    struct Frame
    {
        TxmlNode *dst;
        const TxmlNode *src;
        uint32_t i;
    };
    // Copies level by level with a stack of its own, so depth is no limit. Each frame remembers
    // the next child to copy.
    std::vector<Frame> stack{{this, node, 0}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.i >= f.src->FCount) {
            stack.pop_back();
            continue;
        }
        const TxmlNode *c = f.src->FItems[f.i++];
        auto *d = new TxmlNode(nullptr);
        d->FName.setOwned(c->FName.view());
        d->FNodeType = c->FNodeType;
        d->FValid = c->FValid;
        d->copyContentFrom(c);
        // Taken out of the frame before push_back, which may move the frames and leave f dangling.
        TxmlNode *dst = f.dst;
        dst->appendChild(d);
        if (c->FCount)
            stack.push_back({d, c, 0});
    }
}

// Copies node's children into this node, or with addNode the node itself as a child. A child with
// the same name and the same Name attribute is overwritten and its own further children stay;
// otherwise a new one is added. The source is left in place, unlike in Merge.
void TxmlNode::CopyNode(TxmlNode *node, bool addNode)
{
    if (!node)
        return;
    struct Frame
    {
        TxmlNode *dst;
        TxmlNode *src;
        uint32_t i;
        uint32_t count; // children present when the copy of this level began
    };
    std::vector<Frame> stack;
    auto copyIn = [&stack](TxmlNode *dst, TxmlNode *n) {
        TxmlNode *t = dst->findByAttr(n->FName.view(), "Name", n->attrView("Name"));
        if (!t) {
            t = dst->Add();
            t->FValid = false;
            t->FName.setOwned(n->FName.view());
        }
        // When a node is copied onto itself there is nothing to transfer, and clearing or
        // replacing its values would be pointless.
        if (t != n) {
            t->FPrepared = n->FPrepared;
            if (n->FAttr) {
                if (!t->FAttr)
                    t->FAttr = new TStrAttrHash;
                t->FAttr->Assign(*n->FAttr);
            } else if (t->FAttr) {
                t->FAttr->Clear();
            }
            t->FValue.setOwned(n->FValue.view());
        }
        stack.push_back({t, n, 0, n->FCount});
    };
    if (addNode)
        copyIn(this, node);
    else
        stack.push_back({this, node, 0, node->FCount});
    while (!stack.empty()) {
        Frame &f = stack.back();
        // count was fixed when the level began, so children that the copy itself adds to the
        // source are not copied again. The second test covers a source that has become shorter.
        if (f.i >= f.count || f.i >= f.src->FCount) {
            stack.pop_back();
            continue;
        }
        TxmlNode *c = f.src->FItems[f.i++];
        TxmlNode *dst = f.dst;
        copyIn(dst, c);
    }
}

// Moves the children of node over to this node. A child that has a counterpart here, as found by
// FindNode, stays in the source and its children are merged into that counterpart, whose own
// attributes and value remain. Afterwards node holds just what was not moved.
void TxmlNode::Merge(TxmlNode *node, const QByteArray &attrName)
{
    if (!node || node == this || node->isAncestorOf(this))
        return;
    struct Frame
    {
        TxmlNode *target;
        TxmlNode *source;
        uint32_t i;
    };
    std::vector<Frame> stack{{this, node, 0}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.i >= f.source->FCount) {
            stack.pop_back();
            continue;
        }
        TxmlNode *c = f.source->FItems[f.i];
        TxmlNode *target = f.target;
        if (TxmlNode *m = target->FindNode(c, attrName); m && m != c) {
            ++f.i;
            // m and c were read before this push, so it does not matter that the frames may move.
            stack.push_back({m, c, 0});
        } else if (c == target || c->isAncestorOf(target)) {
            ++f.i;
        } else {
            // The next source child slides into position i when this one is detached, so i must
            // not be advanced.
            f.source->detachChild(int(f.i));
            target->appendChild(c);
        }
    }
}

void TxmlNode::AddFile(const QString &fileName, const QByteArray &attrName)
{
    std::unique_ptr<TxmlNode> root = LoadXMLFile(fileName);
    // Moved nodes still lie in the arena of the loaded file and keep it alive through their own
    // references when root is destroyed.
    Merge(root.get(), attrName);
}

void TxmlNode::LoadFromFile(const QString &fileName, const QByteArray &)
{
    // Without the file the node keeps its present content; the parser would otherwise replace its
    // children.
    if (!QFile::exists(fileName))
        return;
    TxmlParser p(this);
    p.LoadFromFile(fileName);
}

// ---------------------------------------------------------------------------------------------
// Writer

// Indentation stops growing below this level: the output of a deep chain would otherwise grow with
// the square of its depth (a 1 MB chain of "<a>" would need hundreds of gigabytes).
constexpr int kMaxIndentLevel = 64;

// Collects the output in out and hands it to sink in pieces when one is set. writeTree walks the
// nodes, openLine writes the line that opens each one, and endLine closes every line and counts
// it.
struct TxmlWriter
{
    std::string out;
    QIODevice *sink = nullptr; // when set, the text is handed over in pieces
    int line = 0;
    TWriteXMLOptions options = wxoDefault;
    int indentWidth = 2;
    std::string tmp;

    // The value the writer uses: decoded once prepared, else the held bytes trimmed.
    static sv writtenValue(const TxmlNode *n)
    {
        return n->FPrepared ? n->FValue.view() : trimView(n->FValue.view());
    }

    bool isDefComment(const TxmlNode *n)
    {
        sv v = writtenValue(n);
        if (v.size() < std::strlen(xmlDefComment))
            return false;
        // A node not yet prepared is decoded into tmp for the comparison alone; writing must not
        // change it, because its raw bytes are to go out as they are.
        if (!n->FPrepared && std::memchr(v.data(), '&', v.size())) {
            decodeInto(v, tmp);
            return trimView(tmp) == xmlDefComment;
        }
        return v == xmlDefComment;
    }

    void appendValue(const TxmlNode *n, sv v)
    {
        if (n->FPrepared)
            encodeTextInto(v, out);
        else
            out.append(v);
        // The reader joins a "/" with the byte after it, so a value ending in "/" (a folder path)
        // would swallow the end tag that follows: that last "/" is written as a reference.
        if (!v.empty() && out.back() == '/') {
            out.pop_back();
            out += "&#47;";
        }
    }

    // The first line has number 0, and header lines count as well. Flushing happens here, between
    // whole lines, so openLine may rely on offsets into out while it builds one.
    void endLine(TxmlNode *n)
    {
        out += "\r\n";
        if (n)
            n->FLineNumber = line;
        ++line;
        if (sink && out.size() >= (size_t(4) << 20))
            flush();
    }

    void flush()
    {
        const char *p = out.data();
        qint64 left = qint64(out.size());
        // A device may accept fewer bytes than offered, so the rest is offered again. No progress
        // counts as an error, which also prevents an endless loop.
        while (left > 0) {
            const qint64 n = sink->write(p, left);
            if (n <= 0)
                throw EXMLFileError("Stream write error: " + sink->errorString().toStdString());
            p += n;
            left -= n;
        }
        out.clear();
    }

    // The width in blanks: level 3 gives 6 with the normal width of 2, and levels above 64 all
    // give 128.
    size_t indent(int level) const { return size_t(std::min(level, kMaxIndentLevel) * indentWidth); }

    void header(const QByteArray &encoding)
    {
        if (options & wxoWriteXMLHeader) {
            out += "<?xml version=\"1.0\"";
            if (!encoding.isEmpty()) {
                out += " encoding=\"";
                out.append(encoding.constData(), size_t(encoding.size()));
                out += '"';
            }
            out += "?>";
            endLine(nullptr);
        }
        if (options & wxoUseDefComment) {
            out += "<!-- ";
            out += xmlDefComment;
            out += " -->";
            endLine(nullptr);
        }
    }

    // Writes the opening line; false when the node is not written at all.
    bool openLine(TxmlNode *n, int level)
    {
        if (isDefComment(n))
            return false;
        const size_t start = out.size();
        out.append(indent(level), ' ');
        const sv value = writtenValue(n);
        const bool hasChildren = n->FCount > 0;
        // A comment with children, or without text, is written like an element by the other
        // branch.
        if (!hasChildren && !value.empty() && n->FNodeType == xnComment) {
            out += "<!--";
            out.append(value);
            out += "-->";
        } else {
            out += '<';
            out.append(n->FName.view());
            if (n->FAttr) {
                for (int i = 0; i < n->FAttr->FCount; ++i) {
                    const auto &it = n->FAttr->FItems[i];
                    // Empty attributes are left out unless the option asks for them, so by default
                    // they do not survive a save when the option is not part of the chosen set.
                    if (!it.Value.n && !(options & wxoWriteEmptyAttributes))
                        continue;
                    out += ' ';
                    out.append(it.Name.view());
                    out += "=\"";
                    if (n->FPrepared)
                        encodeAttrInto(it.Value.view(), out);
                    else
                        rawAttrInto(it.Value.view(), out);
                    out += '"';
                }
            }
            if (hasChildren) {
                out += n->FAttr ? " >" : ">";
            } else if (!value.empty()) {
                out += '>';
                appendValue(n, value);
                out += "</";
                out.append(n->FName.view());
                out += '>';
            } else {
                out += (n->FValid || (options & wxoCloseInvalidTags)) ? " />" : " >";
            }
            // A node without name, attributes, value and children leaves just this skeleton. The
            // line is taken back, including its indentation, so nothing of the node is written.
            if (sv(out).substr(start + indent(level)) == "< />") {
                out.resize(start);
                return false;
            }
            if (hasChildren && !value.empty())
                appendValue(n, value);
        }
        endLine(n);
        return hasChildren;
    }

    void writeTree(TxmlNode *top, int level)
    {
        struct Frame
        {
            TxmlNode *node;
            int level;
            uint32_t i;
        };
        std::vector<Frame> stack;
        if (openLine(top, level))
            stack.push_back({top, level, 0});
        while (!stack.empty()) {
            Frame &f = stack.back();
            // f is not used after push_back, because the push may move the frames; child and level
            // are read beforehand.
            if (f.i < f.node->FCount) {
                TxmlNode *c = f.node->FItems[f.i++];
                const int childLevel = f.level + 1;
                if (openLine(c, childLevel))
                    stack.push_back({c, childLevel, 0});
                continue;
            }
            TxmlNode *n = f.node;
            const int lv = f.level;
            stack.pop_back();
            // An element that was not closed in the input gets no end tag either, unless
            // wxoCloseInvalidTags asks for one.
            if (n->FValid || (options & wxoCloseInvalidTags)) {
                out.append(indent(lv), ' ');
                out += "</";
                out.append(n->FName.view());
                out += '>';
                endLine(nullptr);
            }
        }
    }

    // The lines start one step deeper than level, so a call with 0 indents the top line once.
    // Without wxoWriteSelf the children are written side by side and the node's own name, value
    // and attributes do not appear.
    void write(TxmlNode *node, const QByteArray &encoding, int level)
    {
        node->FLineNumber = 0;
        header(encoding);
        if (options & wxoWriteSelf) {
            writeTree(node, level + 1);
        } else {
            for (uint32_t i = 0; i < node->FCount; ++i)
                writeTree(node->FItems[i], level + 1);
        }
    }
};

QByteArray TxmlNode::SaveToBytes(const QByteArray &encoding, TWriteXMLOptions options)
{
    TxmlWriter w;
    w.options = options;
    w.write(this, encoding, 0);
    return QByteArray(w.out.data(), qsizetype(w.out.size()));
}

void TxmlNode::SaveToStream(QIODevice *stream, const QByteArray &encoding, TWriteXMLOptions options)
{
    TxmlWriter w;
    w.options = options;
    w.sink = stream;
    w.write(this, encoding, 0);
    // endLine flushes at 4 MB, so the remainder has to be handed over here.
    w.flush();
}

void TxmlNode::SaveToFile(const QString &fileName, const QByteArray &encoding, TWriteXMLOptions)
{
    QString error;
    // The whole text is built before the file is touched, so an error while writing the tree
    // leaves the old file alone.
    if (!WriteFileAtomic(fileName, SaveToBytes(encoding, wxoDefault), &error))
        throw EXMLFileError("Cannot create file \"" + fileName.toStdString() + "\". " + error.toStdString());
}

QStringList TxmlNode::SaveToStrings(int level, TWriteXMLOptions options)
{
    TxmlWriter w;
    w.options = options;
    w.indentWidth = 4;
    w.write(this, QByteArray(), level);
    QStringList r;
    sv all(w.out);
    size_t pos = 0;
    while (pos < all.size()) {
        // Each line written ends with a line break, so the search finds one for every remaining
        // piece and e is valid. A value that holds line breaks itself is spread over several
        // strings.
        size_t e = all.find("\r\n", pos);
        r.append(xmlAnsiToString(all.substr(pos, e - pos)));
        pos = e + 2;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {

struct RawAttr
{
    sv name;
    sv value;
};

// xtNone marks the end of the input. value is a slice of the buffer or a constant, and selfClose
// tells the end of an empty element from a named end tag.
struct Token
{
    TxmlTokenType type = xtNone;
    sv value;
    bool selfClose = false;
};

// Bytes that end a run of text in ReadWord.
struct WordStops
{
    bool t[256] = {};
    constexpr WordStops()
    {
        t[uint8_t('<')] = true;
        t[uint8_t('>')] = true;
        t[uint8_t('/')] = true;
    }
};
constexpr WordStops kWordStops;

// Bytes with a meaning inside a tag (ReadAttributes).
struct AttrStops
{
    bool t[256] = {};
    constexpr AttrStops()
    {
        for (unsigned char c : {0, 9, 10, 13, 32, int('/'), int('>'), int('='), int('"')})
            t[c] = true;
    }
};
constexpr AttrStops kAttrStops;

enum WordKind { wkText, wkLt, wkLtSlash, wkSlashGt, wkGt };

// The byte reader. A pushed-back piece of text is always the single byte just before the current one,
// so every word and name is a slice of the input.
class Tokenizer
{
public:
    Tokenizer(char *data, size_t size) : cur(data), e(data + size) {}

    // Returns the next token and skips declarations and runs of blanks. A tag such as an empty
    // element with attributes comes as two tokens: the tag with its attributes, then an end tag
    // with selfClose set. attrs is refilled for a tag alone, so the caller must use it before the
    // next call.
    Token next(std::vector<RawAttr> &attrs, std::vector<RawAttr> &decl, QByteArray &encoding)
    {
        Token tok;
        while (cur < e) {
            sv w;
            switch (readWord(w)) {
            case wkLt: {
                sv name = readTagName();
                // Declarations are read like a tag with attributes. Nothing but the encoding is
                // taken from them, and reading goes on after the closing bracket.
                if (name == "?" || name == "!") {
                    decl.clear();
                    readAttributes(&decl);
                    for (const RawAttr &a : decl)
                        if (sameText(a.name, "encoding")) {
                            encoding = QByteArray(a.value.data(), qsizetype(a.value.size()));
                            break;
                        }
                    continue;
                }
                if (name == "!--") {
                    tok.type = xtComment;
                    tok.value = readComment();
                    return tok;
                }
                tok.type = xtTag;
                tok.value = name;
                attrs.clear();
                readAttributes(&attrs);
                return tok;
            }
            case wkSlashGt:
                tok.type = xtEndTag;
                tok.value = w;
                tok.selfClose = true;
                return tok;
            case wkLtSlash:
                tok.type = xtEndTag;
                tok.value = readTagName();
                // The name is all that matters in an end tag; whatever follows it is skipped up to
                // the closing bracket.
                readAttributes(nullptr);
                return tok;
            case wkGt:
                // A closing bracket with no tag before it is ordinary text of one byte.
                tok.type = xtText;
                tok.value = sv(cur, 1);
                ++cur;
                return tok;
            case wkText: {
                bool blank = true;
                for (char c : w)
                    if (c != ' ') {
                        blank = false;
                        break;
                    }
                if (blank)
                    continue;
                tok.type = xtText;
                tok.value = w;
                return tok;
            }
            }
        }
        return tok;
    }

private:
    // Reads up to the next byte that has a meaning and reports what it met. Text in front of a
    // bracket is returned first, without consuming the bracket, so the next call starts exactly on
    // it.
    WordKind readWord(sv &w)
    {
        const char *start = pushed ? cur - 1 : cur;
        pushed = false;
        for (;;) {
            while (cur < e && !kWordStops.t[uint8_t(*cur)])
                ++cur;
            if (cur >= e) {
                w = sv(start, size_t(cur - start));
                return wkText;
            }
            const char c = *cur;
            if (c == '<') {
                if (cur == start) {
                    ++cur;
                    if (cur < e) {
                        if (*cur == '/') {
                            ++cur;
                            return wkLtSlash;
                        }
                        pushed = true; // the byte after "<" starts the tag name
                        ++cur;
                    }
                    return wkLt;
                }
                w = sv(start, size_t(cur - start));
                return wkText;
            }
            if (c == '>') {
                // The slash was pushed back by the previous word or by readAttributes, so start
                // lies on it and the two bytes form the end of an empty element.
                if (cur - start == 1 && *start == '/') {
                    ++cur;
                    w = sv(start, 2);
                    return wkSlashGt;
                }
                if (cur == start)
                    return wkGt;
                w = sv(start, size_t(cur - start));
                return wkText;
            }
            // "/": joins the byte after it, unless that is ">".
            ++cur;
            // The slash belongs to the closing pair, not to the text before it. It is pushed back,
            // the text ends in front of it and the next call sees the pair.
            if (cur < e && *cur == '>') {
                pushed = true;
                w = sv(start, size_t(cur - 1 - start));
                return wkText;
            }
            if (cur < e)
                ++cur;
        }
    }

    sv readTagName()
    {
        const char *start = pushed ? cur - 1 : cur;
        pushed = false;
        while (cur < e) {
            const unsigned char c = uint8_t(*cur);
            if (c == '?') {
                ++cur;
                return "?";
            }
            if (c == '-') {
                ++cur;
                // The comment opener needs no blank after it, so the name ends as soon as these
                // three bytes are complete.
                if (cur - start == 3 && std::memcmp(start, "!--", 3) == 0)
                    return sv(start, 3);
                continue;
            }
            if (isSpaceByte(c) || c == '/' || c == '>')
                break;
            // For a declaration the opening sign alone is the name; the word after it is left to
            // readAttributes.
            if (cur - start == 1 && (*start == '?' || *start == '!'))
                break;
            ++cur;
        }
        return sv(start, size_t(cur - start));
    }

    // Reads up to the end of the tag and collects name and value pairs, or just skips when list is
    // null. Blanks around "=" are allowed, values may lack quotes, and a word without "=" is
    // dropped. When the end is a slash and a bracket, the bracket stays unread and the slash is
    // pushed back for readWord.
    void readAttributes(std::vector<RawAttr> *list)
    {
        const char *ws = nullptr; // start of the word being read
        sv last;
        bool hasLast = false, pending = false;
        sv pendName;
        auto add = [&](sv name, sv value) {
            if (list && !name.empty())
                list->push_back({name, value});
        };
        // Ends the current word. After "=" it is an unquoted value and completes the pair;
        // otherwise it is kept in last, in case a "=" follows after blanks.
        auto finish = [&]() {
            if (!ws)
                return;
            sv w(ws, size_t(cur - ws));
            ws = nullptr;
            if (pending) {
                add(pendName, w);
                pending = false;
                hasLast = false;
            } else {
                last = w;
                hasLast = true;
            }
        };
        while (cur < e) {
            const unsigned char c = uint8_t(*cur);
            if (c == '>') {
                finish();
                ++cur;
                return;
            }
            if (c == '/') {
                if (cur + 1 < e && cur[1] == '>') {
                    finish();
                    ++cur;
                    pushed = true;
                    return;
                }
                if (!ws)
                    ws = cur;
                // A slash inside a word takes the next byte along, so an unquoted path is not cut
                // at its slashes.
                cur += (cur + 1 < e) ? 2 : 1;
                continue;
            }
            if (isSpaceByte(c)) {
                finish();
                ++cur;
                continue;
            }
            // A second "=" while a value is awaited falls through and becomes part of that value.
            if (c == '=' && !pending) {
                if (ws) {
                    pendName = sv(ws, size_t(cur - ws));
                    ws = nullptr;
                } else {
                    pendName = hasLast ? last : sv();
                }
                hasLast = false;
                pending = true;
                ++cur;
                continue;
            }
            if (c == '"' && pending && !ws) {
                char *vs = cur + 1;
                // A value without its closing quote takes the rest of the input. Brackets and
                // slashes within quotes have no meaning, since the search looks for the quote
                // alone.
                char *q = vs < e ? static_cast<char *>(std::memchr(vs, '"', size_t(e - vs))) : nullptr;
                char *ve = q ? q : e;
                // Line breaks become blanks directly in the buffer, so the value can stay a slice.
                // This is why the parser needs a writable copy of the input.
                for (char *p = vs; p < ve; ++p)
                    if (*p == '\r' || *p == '\n')
                        *p = ' ';
                add(pendName, sv(vs, size_t(ve - vs)));
                pending = false;
                hasLast = false;
                cur = q ? q + 1 : e;
                continue;
            }
            if (!ws)
                ws = cur;
            ++cur;
            // Ordinary bytes of a word need no decision each.
            while (cur < e && !kAttrStops.t[uint8_t(*cur)])
                ++cur;
        }
        finish();
    }

    sv readComment()
    {
        // Starts right after the opener. A comment without an end takes the rest of the input as
        // its text.
        const char *start = cur;
        while (cur < e) {
            char *q = static_cast<char *>(std::memchr(cur, '-', size_t(e - cur)));
            if (!q)
                break;
            cur = q;
            if (e - cur >= 3 && cur[1] == '-' && cur[2] == '>') {
                sv v(start, size_t(cur - start));
                cur += 3;
                return v;
            }
            // Scanning goes on at the next byte, not after the three looked at: a run of dashes such
            // as "--->" still ends the comment instead of taking the rest of the input with it.
            ++cur;
        }
        cur = e;
        return sv(start, size_t(e - start));
    }

    char *cur;
    char *e;
    bool pushed = false;
};

} // namespace

TxmlParser::TxmlParser(TxmlNode *root) : FRoot(root)
{
    // Without a node from the caller the parser makes its own root and deletes it again, unless
    // TakeRoot hands it over.
    if (!FRoot) {
        FRoot = new TxmlNode();
        FRoot->SetName(QByteArrayLiteral("Root"));
        FOwnsRoot = true;
    }
}

TxmlParser::~TxmlParser()
{
    if (FOwnsRoot)
        delete FRoot;
}

std::unique_ptr<TxmlNode> TxmlParser::TakeRoot()
{
    // A root given by the caller stays with the caller, so there is nothing to hand over, and a
    // second call gives null as well.
    if (!FOwnsRoot)
        return nullptr;
    FOwnsRoot = false;
    return std::unique_ptr<TxmlNode>(FRoot);
}

// Builds the tree below FRoot from the bytes of buf. The caller holds one reference to buf during
// the call; the references of the new nodes are added in one step at the end. The former children
// of the root are destroyed, its name and attributes stay.
void TxmlParser::parse(TxmlBuffer *buf)
{
    TxmlNode *root = FRoot;
    root->destroyChildren();
    Tokenizer tz(buf->data(), buf->size);
    std::vector<RawAttr> attrs, decl;
    // Children of the open elements are collected on one stack and given an exact-size array when
    // their element closes, so nothing grows child by child.
    struct Open
    {
        TxmlNode *node;
        size_t first; // index of its first child in kids
    };
    std::vector<Open> open{{root, 0}};
    std::vector<TxmlNode *> kids;
    intptr_t made = 0;

    // Gives the element its children, which are the entries of kids from first on, and removes
    // them from the list. This works because inner elements close before outer ones, so the
    // children of the innermost one are at the end.
    auto close = [&](const Open &o) {
        TxmlNode *n = o.node;
        const size_t count = kids.size() - o.first;
        if (count) {
            TxmlNode **items;
            // Nodes of this arena get an array of exact size there. The root lies elsewhere and
            // gets a heap array, sized by capFor because appendChild derives the capacity from the
            // count.
            if (n->FInArena && TxmlBuffer::owner(n) == buf) {
                items = static_cast<TxmlNode **>(buf->alloc(sizeof(TxmlNode *) * count));
                n->FItemsOwned = false;
            } else {
                if (n->FItemsOwned)
                    std::free(n->FItems);
                items = static_cast<TxmlNode **>(std::malloc(sizeof(TxmlNode *) * capFor(uint32_t(count))));
                if (!items)
                    throw std::bad_alloc();
                n->FItemsOwned = true;
            }
            std::memcpy(items, kids.data() + o.first, sizeof(TxmlNode *) * count);
            n->FItems = items;
            n->FCount = uint32_t(count);
            kids.resize(o.first);
        }
    };
    auto newNode = [&]() {
        auto *n = ::new (buf->alloc(sizeof(TxmlNode))) TxmlNode(nullptr);
        n->FInArena = true;
        n->FValid = false;
        // The parent link is set right away, but the parent's array does not exist until it
        // closes.
        n->FParent = open.back().node;
        ++made;
        kids.push_back(n);
        return n;
    };

    try {
        for (;;) {
            Token tok = tz.next(attrs, decl, FEncoding);
            switch (tok.type) {
            case xtTag: {
                TxmlNode *n = newNode();
                n->FName.setSlice(tok.value);
                if (!attrs.empty()) {
                    // List and items share one piece of memory with room for exactly the
                    // attributes read. FItemsOwned stays false, so growing copies the items out
                    // and the arena memory is not freed.
                    void *mem = buf->alloc(sizeof(TStrAttrHash) + sizeof(TStrAttrHash::Item) * attrs.size());
                    auto *h = new (mem) TStrAttrHash;
                    h->FItems = reinterpret_cast<TStrAttrHash::Item *>(static_cast<char *>(mem) +
                                                                       sizeof(TStrAttrHash));
                    h->FItemsOwned = false;
                    h->FCapacity = int(attrs.size());
                    for (const RawAttr &a : attrs) {
                        auto *it = new (&h->FItems[h->FCount++]) TStrAttrHash::Item;
                        it->Name.setSlice(a.name);
                        it->Value.setSlice(a.value);
                    }
                    n->FAttr = h;
                    n->FAttrInArena = true;
                }
                // kids already contains n itself, so its own children start behind it.
                open.push_back({n, kids.size()});
                break;
            }
            case xtEndTag:
                if (tok.selfClose) {
                    if (open.size() > 1) {
                        open.back().node->FValid = true;
                        close(open.back());
                        open.pop_back();
                    }
                } else {
                    // Searches from the innermost element outwards for the one the end tag names;
                    // index 0 is the root and does not take part. With a, b and c open, an end tag
                    // for b closes c and b, and just b becomes valid. When no name matches k ends
                    // at 0 and all elements but the root are closed.
                    size_t k = open.size();
                    while (--k > 0 && !sameText(open[k].node->FName.view(), tok.value)) {
                    }
                    if (k > 0)
                        open[k].node->FValid = true;
                    // Elements passed over close with it and stay not valid.
                    while (open.size() > std::max<size_t>(k, 1)) {
                        close(open.back());
                        open.pop_back();
                    }
                }
                break;
            case xtComment: {
                TxmlNode *n = newNode();
                n->FNodeType = xnComment;
                n->FValid = true;
                n->FValue.setSlice(tok.value);
                break;
            }
            case xtText:
                // The root does not hold a reference to buf and needs a copy; other nodes keep a
                // slice. Each text replaces the one before, so an element holds its last run of
                // text.
                if (open.size() == 1)
                    root->setRawValue(tok.value);
                else
                    open.back().node->FValue.setSlice(tok.value);
                break;
            case xtNone:
                break;
            }
            // An empty comment is an ordinary node; any other empty token ends reading.
            if (tok.type == xtNone || (tok.value.empty() && tok.type != xtComment))
                break;
        }
        // Elements still open at the end of the input are closed here and stay not valid. The root
        // is closed last and receives the top-level nodes.
        while (!open.empty()) {
            close(open.back());
            open.pop_back();
        }
    } catch (...) {
        // Hand what was made to the tree so that it is released with it.
        while (!open.empty()) {
            close(open.back());
            open.pop_back();
        }
        buf->refs.fetch_add(made);
        throw;
    }
    buf->refs.fetch_add(made);
}

void TxmlParser::LoadFromBytes(const char *data, size_t size)
{
    // The input is copied, since the parser changes line breaks in it and the nodes go on pointing
    // into it after the caller's data is gone.
    TxmlBuffer *buf = TxmlBuffer::create(size);
    if (size)
        std::memcpy(buf->data(), data, size);
    try {
        parse(buf);
    } catch (...) {
        TxmlBuffer::release(buf);
        throw;
    }
    // Gives back the loader's own reference. The nodes keep the buffer alive from here on; if none
    // were made it is freed now.
    TxmlBuffer::release(buf);
}

void TxmlParser::LoadFromFile(const QString &fileName)
{
    // A missing file is not an error: the root stays as it was, and LoadXMLFile then returns an
    // empty root node.
    QFile f(fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw EXMLFileError("Cannot open file \"" + fileName.toStdString() + "\". " +
                            f.errorString().toStdString());
    LoadFromStream(&f);
}

void TxmlParser::LoadFromStream(QIODevice *stream)
{
    const qint64 avail = stream->isSequential() ? 0 : std::max<qint64>(0, stream->size() - stream->pos());
    // The extra byte lets a stream of the announced size reach its end without growing: with 100
    // bytes announced, 100 of 101 are filled and the next read returns 0. A sequential stream
    // announces nothing and starts with 1.
    size_t cap = size_t(avail) + 1;
    size_t used = 0;
    TxmlBuffer *buf = TxmlBuffer::create(cap);
    constexpr size_t kPiece = 1 << 20;
    try {
        for (;;) {
            if (used == cap) {
                // The stream held more than it announced: grow.
                size_t ncap = cap * 2 + kPiece;
                // The new buffer is created before the old one is released, so if that fails buf
                // is still valid for the handler.
                TxmlBuffer *nb = TxmlBuffer::create(ncap);
                std::memcpy(nb->data(), buf->data(), used);
                TxmlBuffer::release(buf);
                buf = nb;
                cap = ncap;
            }
            const qint64 n = stream->read(buf->data() + used, qint64(std::min(cap - used, kPiece)));
            if (n < 0)
                throw EXMLFileError("Stream read error: " + stream->errorString().toStdString());
            if (n == 0)
                break;
            used += size_t(n);
        }
        // The buffer is usually larger than what was read, so its size is set to the real length
        // before parsing, and the closing zero moves along.
        buf->size = used;
        buf->data()[used] = 0;
        parse(buf);
    } catch (...) {
        TxmlBuffer::release(buf);
        throw;
    }
    TxmlBuffer::release(buf);
}

void TxmlParser::SaveToFile(const QString &fileName)
{
    FRoot->SaveToFile(fileName);
}

// The returned tree is independent of the parser, which gives up its root here and is destroyed on
// return.
std::unique_ptr<TxmlNode> LoadXMLFile(const QString &fileName)
{
    TxmlParser p;
    p.LoadFromFile(fileName);
    return p.TakeRoot();
}

std::unique_ptr<TxmlNode> LoadXMLStream(QIODevice *stream)
{
    TxmlParser p;
    p.LoadFromStream(stream);
    return p.TakeRoot();
}

std::unique_ptr<TxmlNode> LoadXMLBytes(const QByteArray &bytes)
{
    TxmlParser p;
    p.LoadFromBytes(bytes);
    return p.TakeRoot();
}
