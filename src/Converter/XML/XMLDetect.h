// Telling JSON from XML, recognising XML dialects by signatures near the start of a file,
// finding base64-encoded objects embedded in XML, and deriving a table layout (the repeating
// row path) from node statistics.
#pragma once
#include <QString>
#include <QtGlobal>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pugi {
class xml_document;
} // namespace pugi

// Whether the file's first non-blank character (after a UTF-8 or UTF-16 byte-order mark and any
// quotes) within its first 255 bytes is '[' or '{'. Never throws; an unreadable file is not JSON.
bool LooksLikeJson(const QString &FileName);

enum TXMLExtendedType {
    xetUndefined,
    xetBinObject,
    xetTable,
    xetJSON,
    xetOO,
    xetSVG,
    xetDataPacket,
    xetMusicXML,
    xetExcel2003,
    xetWord2003,
    xetAndroidLayout,
    xetFlowchart,
    xetFB2,
    xetEncrypted,
    xetZipDoc,
    xetSpdx,
    xet1C,
    xetPFR,
    xetXMLandXLT
};

enum TXMLDataLocation { tlAttributes, tlSubNodes };

// Statistics of one node path.
class TNodeInfo
{
public:
    int Level = 0; // depth of the first occurrence; the document node is level 1
    int Count = 1; // occurrences
};

struct TLevelInfo
{
    int Count = 0;   // the largest occurrence count of a path at this depth
    int Counter = 0; // tie counter
    QString Path;    // the path with that count
};

// A decoded embedded object in a temporary file.
class TBinInfo
{
public:
    QString FileName;
    QString Ext; // detected format: an extension without dot
};

// Owns the listed temporary files: ClearEx and the destructor delete them.
class TBinList
{
public:
    TBinList() = default;
    TBinList(const TBinList &) = delete;
    TBinList &operator=(const TBinList &) = delete;
    ~TBinList();

    void Add(const QString &FileName, const QString &Ext);
    // Deletes every listed file, then empties the list.
    void ClearEx();
    int Count() const { return int(FItems.size()); }
    const TBinInfo &operator[](int Index) const { return FItems[std::size_t(Index)]; }

private:
    std::vector<TBinInfo> FItems;
};

// Node paths ("/root/row/text()", the document node's path is empty) to their statistics, in
// the order of first occurrence. Paths are stored as a tree of segments, so a deeply nested
// document costs memory in proportion to its node count, not to the sum of its path lengths.
class TNodeList
{
public:
    int Count() const { return int(FEntries.size()); }
    void Clear();
    const TNodeInfo &Info(int Index) const { return FEntries[std::size_t(Index)].Info; }
    QString Path(int Index) const;
    // The statistics of a path, nullptr when it was never seen.
    const TNodeInfo *Find(const QString &Path) const;

    // The entry of the child path parent + "/" + segment (parent -1: the document node, whose
    // segment is empty), added with Level and Count 1 when new, else counted once more.
    int Visit(int Parent, std::string_view Segment, int Level);

private:
    struct Entry
    {
        TNodeInfo Info;
        int Parent = -1;
        std::string_view Segment;
    };
    struct Key
    {
        int Parent;
        std::string_view Segment;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &k) const noexcept;
    };
    int find(int Parent, std::string_view Segment) const;

    std::vector<Entry> FEntries;
    std::deque<std::string> FSegments; // stable storage behind the segment views
    std::unordered_map<Key, int, KeyHash> FIndex;
};

class TXMLDetector
{
public:
    // Texts longer than this (in characters) are examined for an embedded object.
    static constexpr int BinaryTextThreshold = 10240;
    // Default bounds on what one analysis decodes: per object and in all.
    static constexpr qint64 DefaultMaxObjectSize = 104857600;
    static constexpr qint64 DefaultMaxTotalSize = 4 * DefaultMaxObjectSize;

    TXMLDetector() = default;
    TXMLDetector(const TXMLDetector &) = delete;
    TXMLDetector &operator=(const TXMLDetector &) = delete;
    // Deletes the temporary files of embedded objects and stylesheets.
    ~TXMLDetector();

    int DepestLevel = 0;
    TNodeList NodeList;
    TBinList BinList;
    TXMLDataLocation DataLocation = tlAttributes;
    QString XPath;
    QString FileNameXSLT;
    TXMLExtendedType ExType = xetUndefined;

    // The dialect from signatures in the first 1,024 characters. Raises EFileOpenError when the
    // file cannot be read, EXMLParseError when a Word 2003 file with embedded data does not parse.
    TXMLExtendedType GetExtendedType(const QString &FileName);
    // Runs GetExtendedType and answers false: nothing is handed to another converter.
    bool RunExtendedType(const QString &Source, const QString &Dest);
    // GetExtendedType; when that tells nothing definite, xetJSON for JSON, else the structure analysis.
    TXMLExtendedType GetExtendedTypeEx(const QString &FileName);
    // Node statistics, embedded objects and row path of the file. Raises EFileOpenError and
    // EXMLParseError. Temporary files of the previous analysis are deleted first.
    TXMLExtendedType AnalyseXmlStructure(const QString &FileName);
    // Decodes a base64 text (a data-URI prefix allowed) into a temporary file when it looks like
    // one and its content is recognised; within the size bounds.
    void SaveBinaryData(const QString &Text);
    // xetTable (with XPath and DataLocation) or xetUndefined from the node statistics.
    TXMLExtendedType DetectTableRowPath(const pugi::xml_document &Document);

    // Bounds on the decoded size of one object and of all objects of one analysis; an object
    // that would pass either is not decoded.
    void SetSizeLimits(qint64 MaxObjectSize, qint64 MaxTotalSize);

private:
    void clearTemporaryFiles();
    void collectNodeStats(const pugi::xml_document &Document);

    qint64 FMaxObjectSize = DefaultMaxObjectSize;
    qint64 FMaxTotalSize = DefaultMaxTotalSize;
    qint64 FDecodedTotal = 0;
};

// The process-wide detector, created on first use.
TXMLDetector &XMLDetector();

// Added to 0 and 7 when the PDF and HTML highlight tasks register; the product data sets it.
extern int HighlightCodeBase;
