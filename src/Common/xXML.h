// The program's own small XML tree: a lenient byte parser, the node tree and its writer.
// Names and text values are single-byte strings (UTF-8 bytes); attribute values are QString.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

class QIODevice;
class TxmlNode;
struct TxmlBuffer;

// A file that exists but cannot be opened, or an output that cannot be created.
class EXMLFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum TxmlNodeType : uint8_t { xnText, xnComment };
enum TxmlTokenType { xtTag, xtEndTag, xtComment, xtText, xtNone };

// Bit values of TWriteXMLOptions.
enum TWriteXMLOptionType : unsigned {
    wxoUseDefComment = 1,
    wxoWriteXMLHeader = 2,
    wxoWriteEmptyAttributes = 4,
    wxoCloseInvalidTags = 8,
    wxoWriteSelf = 16,
};
using TWriteXMLOptions = unsigned;
// The options every file of this system is written with.
constexpr TWriteXMLOptions wxoDefault = wxoUseDefComment | wxoWriteXMLHeader | wxoCloseInvalidTags;

enum TFindNodeOptionType : unsigned { fnRecursive = 1 };
using TFindNodeOptions = unsigned;

// Text of the comment line the writer puts below the header.
extern const char *const xmlDefComment;

// "ANSI" text: UTF-8 when the bytes are valid UTF-8, else Windows-1252, so no byte is lost.
QString xmlAnsiToString(std::string_view bytes);
inline QString xmlAnsiToString(const QByteArray &bytes)
{
    return xmlAnsiToString(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Entity decoding of single-byte text (&amp; &lt; &gt; &quot; &nbsp; and &#n; up to 127).
QByteArray DecodeXMLEntities(const QByteArray &s);
// Escapes " & < > for text written by the writer.
QByteArray EncodeXMLText(const QByteArray &s);

// A byte string held either as a slice of the parsed input or as an owned copy.
// Packed: every node holds two of these and every attribute two more.
struct __attribute__((packed)) TxmlStr
{
    const char *p = nullptr;
    uint32_t n : 31 = 0;
    uint32_t owned : 1 = 0;

    std::string_view view() const { return std::string_view(p, n); }
    QByteArray bytes() const { return QByteArray(p, qsizetype(n)); }
    void setOwned(std::string_view s);
    void setSlice(std::string_view s)
    {
        release();
        p = s.data();
        n = uint32_t(s.size());
    }
    void release()
    {
        if (owned)
            std::free(const_cast<char *>(p));
        p = nullptr;
        n = 0;
        owned = 0;
    }
};

struct TAttrRec
{
    QByteArray Name;
    QString Value;
};

// The attributes of one node in insertion order; names compare case-insensitively.
class TStrAttrHash
{
public:
    TStrAttrHash() = default;
    ~TStrAttrHash();
    TStrAttrHash(const TStrAttrHash &) = delete;
    TStrAttrHash &operator=(const TStrAttrHash &) = delete;

    int Count() const { return FCount; }
    int Capacity() const { return FCapacity; }
    void Add(const QByteArray &key, const QString &value);
    void Put(const QByteArray &key, const QString &value);
    QString Get(const QByteArray &key) const;
    std::optional<TAttrRec> GetAttr(const QByteArray &key) const;
    std::optional<TAttrRec> GetItem(int index) const;
    void Clear();
    void Assign(const TStrAttrHash &other);

    // Byte-level access (values as held: raw before the node is prepared, decoded after).
    struct Item
    {
        TxmlStr Name;
        TxmlStr Value;
    };
    const Item *Items() const { return FItems; }
    Item *Items() { return FItems; }
    int IndexOf(std::string_view key) const;
    void AddBytes(std::string_view key, std::string_view value);
    void PutBytes(std::string_view key, std::string_view value);

private:
    friend class TxmlNode;
    friend class TxmlParser;
    friend struct TxmlWriter;
    void grow();
    Item *FItems = nullptr;
    int FCount = 0;
    int FCapacity : 30 = 0;
    int FItemsOwned : 2 = 1; // 0: the items live in the parser's arena
};

class IxmlNodeList
{
public:
    virtual ~IxmlNodeList() = default;
    virtual TxmlNode *GetNode(int index) const = 0;
    virtual int Count() const = 0;
    TxmlNode *const *begin() const;
    TxmlNode *const *end() const;
};
using IxmlNodeListPtr = std::shared_ptr<IxmlNodeList>;

// A snapshot of nodes; the nodes stay owned by their tree.
class TxmlNodeList : public IxmlNodeList
{
public:
    TxmlNode *GetNode(int index) const override;
    int Count() const override { return int(FNodes.size()); }
    void Append(TxmlNode *node) { FNodes.push_back(node); }
    const std::vector<TxmlNode *> &Nodes() const { return FNodes; }

private:
    std::vector<TxmlNode *> FNodes;
};

// Walks the children of one node: MoveNext, then GetCurrent.
class TxmlNodeEnumerator
{
public:
    explicit TxmlNodeEnumerator(const TxmlNode *node) : FNode(node) {}
    TxmlNode *GetCurrent() const;
    bool MoveNext();

private:
    const TxmlNode *FNode;
    int FIndex = -1;
};

class TxmlNodeListEnumerator
{
public:
    explicit TxmlNodeListEnumerator(IxmlNodeListPtr list) : FList(std::move(list)) {}
    TxmlNode *GetCurrent() const { return FList->GetNode(FIndex); }
    bool MoveNext() { return ++FIndex < FList->Count(); }

private:
    IxmlNodeListPtr FList;
    int FIndex = -1;
};

class TxmlNode
{
public:
    explicit TxmlNode(TxmlNode *parent = nullptr);
    // Destroys the subtree (iteratively) and unlinks the node from its parent.
    ~TxmlNode();
    // Nodes made by the parser live in its arena; delete knows how to release either kind.
    static void *operator new(size_t size) { return ::operator new(size); }
    static void operator delete(void *p) { ::operator delete(p); }
    static void operator delete(TxmlNode *p, std::destroying_delete_t);
    TxmlNode(const TxmlNode &) = delete;
    TxmlNode &operator=(const TxmlNode &) = delete;

    // State
    bool Valid() const { return FValid; }
    void SetValid(bool v) { FValid = v; }
    bool Prepared() const { return FPrepared; }
    int LineNumber() const { return FLineNumber; }
    TxmlNodeType NodeType() const { return FNodeType; }
    void SetNodeType(TxmlNodeType t) { FNodeType = t; }

    QByteArray Name() const { return FName.bytes(); }
    std::string_view NameView() const { return FName.view(); }
    void SetName(const QByteArray &name);
    bool IsName(const QByteArray &name) const;

    // Text value; reading prepares the node.
    QByteArray Value();
    void SetValue(const QByteArray &value);
    // The value as held, without preparing (raw bytes of the file until prepared).
    std::string_view RawValue() const { return FValue.view(); }

    TxmlNode *Parent() const { return FParent; }
    void SetParent(TxmlNode *parent);
    QByteArray Path() const;

    // Children
    int Count() const { return int(FCount); }
    TxmlNode *GetNodes(int index) const;
    TxmlNode *Nodes(int index) const { return GetNodes(index); }
    TxmlNode *Add();
    TxmlNode *Add(const QByteArray &name);
    TxmlNode *AddNode(const QByteArray &nodeName) { return Add(nodeName); }
    TxmlNode *Add(TxmlNode *node);
    TxmlNode *Insert(int index);
    TxmlNode *OpenNode(const QByteArray &nodeName);
    void Delete(int index);
    void Delete(const QByteArray &name);
    void Delete(TxmlNode *node);
    void Remove();
    void Clear();
    void Move(int from, int to);
    void Exchange(int i, int j);
    TxmlNode *GetNextSibling() const;
    TxmlNode *GetPrevSibling() const;
    int Index(bool sameName = false) const;
    int IndexOfChild(const TxmlNode *child) const;
    TxmlNodeEnumerator GetEnumerator() const { return TxmlNodeEnumerator(this); }
    TxmlNode *const *begin() const { return FItems; }
    TxmlNode *const *end() const { return FItems + FCount; }
    void Sort(const QByteArray &attrName, bool desc);
    bool Check() const { return true; }

    // Search
    TxmlNode *FindNode(const QByteArray &nodeName, TFindNodeOptions options = 0) const;
    TxmlNode *FindNode(const QByteArray &nodeName, int &index) const;
    TxmlNode *FindNode(const QByteArray &nodeName, const QString &attrLines) const;
    TxmlNode *FindNode(TxmlNode *node, const QByteArray &attrName) const;
    TxmlNode *Find(const QByteArray &nodeName) const { return FindNode(nodeName, TFindNodeOptions(0)); }
    TxmlNode *GetNode(const QByteArray &nodePath, bool create = false);
    TxmlNode *GetNodeAttr(const QByteArray &nodePath, const QByteArray &attr, const QString &value);
    TxmlNode *FindNodeByAttr(const QByteArray &nodeName, const QByteArray &attr, const QString &value) const;
    TxmlNode *FindNodeByAttr2(const QByteArray &nodeName, const QByteArray &attr, const QString &value) const;
    TxmlNode *FindNodeByAttrRecursive(const QByteArray &nodeName, const QByteArray &attr,
                                      const QString &value) const;
    IxmlNodeListPtr List(const QByteArray &name, bool recurse = false) const;

    // Attributes (readers prepare the node)
    TStrAttrHash *Attr() const { return FAttr; }
    int AttrCount() const { return FAttr ? FAttr->Count() : 0; }
    QString Values(const QByteArray &name);
    void SetValues(const QByteArray &name, const QString &value);
    bool ValueExists(const QByteArray &name) const;
    int ValueInt(const QByteArray &name);
    void SetValueInt(const QByteArray &name, int value);
    bool ValueBool(const QByteArray &name);
    void SetValueBool(const QByteArray &name, bool value);
    double ValueDouble(const QByteArray &name);
    void SetValueDouble(const QByteArray &name, double value);
    // Days since 1899-12-30 with the time as fraction.
    double ValueDate(const QByteArray &name);
    void SetValueDate(const QByteArray &name, double value);
    int GetOrdValue(const QByteArray &name, const QString &enumNames, int def);
    void SetOrdValue(const QByteArray &name, const QString &enumNames, int value);
    uint64_t GetEnumValue(const QByteArray &name, const QString &enumNames, uint64_t def);
    void SetEnumValue(const QByteArray &name, const QString &enumNames, uint64_t value);
    QString AttrText();
    void ReadList(QStringList &strings);
    void WriteList(const QStringList &strings, int count = 0);
    QStringList OutDentValue();
    // Decodes the value and the attributes once (see the file comment in xXML.cpp).
    void Prepare();

    // Copies and merges
    void Assign(TxmlNode *node);
    void CopyNode(TxmlNode *node, bool addNode);
    void Merge(TxmlNode *node, const QByteArray &attrName = QByteArray());
    void AddFile(const QString &fileName, const QByteArray &attrName = QByteArray());

    // Loading and writing
    void LoadFromFile(const QString &fileName, const QByteArray &encoding = QByteArray());
    QByteArray SaveToBytes(const QByteArray &encoding = QByteArray(), TWriteXMLOptions options = wxoDefault);
    void SaveToStream(QIODevice *stream, const QByteArray &encoding = QByteArray(),
                      TWriteXMLOptions options = wxoDefault);
    // Replaces the file atomically; always written with wxoDefault.
    void SaveToFile(const QString &fileName, const QByteArray &encoding = QByteArray(),
                    TWriteXMLOptions options = wxoDefault);
    QStringList SaveToStrings(int level = 0, TWriteXMLOptions options = wxoDefault);

private:
    friend class TxmlParser;
    friend struct TxmlWriter;
    friend class TStrAttrHash;

    void appendChild(TxmlNode *child);
    void insertChild(int index, TxmlNode *child);
    void detachChild(int index);
    void destroyChildren();
    void copyContentFrom(const TxmlNode *src);
    TxmlNode *childByName(std::string_view name) const;
    bool isAncestorOf(const TxmlNode *node) const;
    void setRawValue(std::string_view raw);
    void dropAttr();
    std::string_view attrView(std::string_view name);
    TxmlNode *findByAttr(std::string_view nodeName, std::string_view attr, std::string_view value) const;

    // Laid out to keep the node small: one node per element of a parsed file.
    TxmlNode *FParent = nullptr;
    TxmlNode **FItems = nullptr; // capacity follows from FCount, see capFor()
    TStrAttrHash *FAttr = nullptr;
    TxmlStr FName;
    TxmlStr FValue;
    uint32_t FCount = 0;
    int FLineNumber = -1;
    TxmlNodeType FNodeType = xnText;
    bool FPrepared = false;
    bool FValid = false;
    // A parsed node lives in the arena of the parsed input, which its strings may point into; the
    // arena is found from the node's address and lives as long as one of its nodes.
    bool FInArena = false;
    bool FItemsOwned = true;   // false: FItems lives in the arena
    bool FAttrInArena = false; // FAttr lives in the arena
};

// Reads XML text leniently into a node tree; never reports a syntax error.
class TxmlParser
{
public:
    // Parses into root when given (not owned), else into its own node named "Root".
    explicit TxmlParser(TxmlNode *root = nullptr);
    ~TxmlParser();
    TxmlParser(const TxmlParser &) = delete;
    TxmlParser &operator=(const TxmlParser &) = delete;

    TxmlNode *Root() const { return FRoot; }
    // Hands the parser's own root to the caller.
    std::unique_ptr<TxmlNode> TakeRoot();
    QByteArray Encoding() const { return FEncoding; }

    // A missing file leaves the root as it is; a file that cannot be opened raises EXMLFileError.
    void LoadFromFile(const QString &fileName);
    void LoadFromStream(QIODevice *stream);
    void LoadFromBytes(const char *data, size_t size);
    void LoadFromBytes(const QByteArray &bytes) { LoadFromBytes(bytes.constData(), size_t(bytes.size())); }
    void SaveToFile(const QString &fileName);

private:
    void parse(TxmlBuffer *buf);
    TxmlNode *FRoot = nullptr;
    bool FOwnsRoot = false;
    QByteArray FEncoding;
};

std::unique_ptr<TxmlNode> LoadXMLFile(const QString &fileName);
std::unique_ptr<TxmlNode> LoadXMLStream(QIODevice *stream);
std::unique_ptr<TxmlNode> LoadXMLBytes(const QByteArray &bytes);
