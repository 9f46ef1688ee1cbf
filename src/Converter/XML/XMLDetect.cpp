/*
 * Works out what kind of document a file holds, from cheap tests to costly ones. The first
 * characters are matched against known signatures, then against the start of JSON; a file left
 * undecided, or a Word file with embedded data, is parsed as XML. Parsing counts the occurrences
 * of each node path in NodeList and saves long base64 values as temporary files. When none is
 * saved, the counts serve to guess the path of a repeating table row, so they must be collected
 * first. The findings stay in the detector until the next analysis, which clears them and deletes
 * the temporary files.
 */
#include "Converter/XML/XMLDetect.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/xWeb.h"
#include "Converter/XML/XMLFormatter.h"
#include "Platform/SourceFile.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <pugixml.hpp>

int HighlightCodeBase = 32;

namespace {

// JSON is judged by this many leading bytes; if blanks fill them all, the file does not count as
// JSON.
constexpr qint64 kJsonPrefix = 255;
constexpr qsizetype kSignatureChars = 1024;
// Enough bytes for kSignatureChars UTF-16 units in any of the encodings read (UTF-8 needs at
// most three bytes per unit), plus a byte-order mark.
constexpr qint64 kSignatureBytes = 3 * kSignatureChars + 3;
// How far into a Word document the markers of embedded data are searched for; markers further on
// have no effect.
constexpr qint64 kWordBinaryPrefix = 40960;
constexpr qsizetype kDecodeChunk = 65536; // base64 characters per decoded piece (a multiple of 4)

// Quotation marks count as blank, so JSON text wrapped in quotes is still recognised by its
// bracket.
bool isJsonBlank(char16_t c)
{
    return c == u'"' || c == u'\'' || c == u'\r' || c == u'\n' || c == u' ' || c == u'\t';
}

// The caller makes sure that pos + 1 is inside raw. Going through uchar stops bytes above 127 from
// being sign-extended. The bytes 3C 00 give "<" when read as little-endian.
char16_t utf16Unit(const QByteArray &raw, qsizetype pos, bool bigEndian)
{
    const auto a = char16_t(uchar(raw[pos])), b = char16_t(uchar(raw[pos + 1]));
    return bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
}

QString utf16Text(const QByteArray &raw, qsizetype from, bool bigEndian)
{
    QString text;
    text.reserve((raw.size() - from) / 2);
    // An odd byte at the end is half a unit and is left out.
    for (qsizetype pos = from; pos + 1 < raw.size(); pos += 2)
        text.append(QChar(utf16Unit(raw, pos, bigEndian)));
    return text;
}

// Length of the bytes without a UTF-8 sequence cut off at the end.
qsizetype completeUtf8Length(const QByteArray &raw)
{
    const qsizetype size = raw.size();
    // Steps back over continuation bytes to the last lead byte and compares the length it
    // announces with the bytes present. For a text ending in E2 82, the lead byte asks for 3 bytes
    // and only 2 are there, so the cut falls before E2.
    for (qsizetype i = size - 1; i >= 0 && i >= size - 4; --i) {
        const uchar b = uchar(raw[i]);
        if ((b & 0xC0) == 0x80)
            continue;
        const qsizetype need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return size - i < need ? i : size;
    }
    return size;
}

// The start of the file as text: a byte-order mark decides, else UTF-8 when valid, else
// Windows-1252; at most kSignatureChars units, ASCII letters lower-cased.
QString signatureText(const QByteArray &raw)
{
    QString text;
    if (raw.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(raw.constData() + 3, raw.size() - 3);
    } else if (raw.startsWith("\xFF\xFE")) {
        text = utf16Text(raw, 2, false);
    } else if (raw.startsWith("\xFE\xFF")) {
        text = utf16Text(raw, 2, true);
    } else {
        // The prefix may end inside a character. Without the cut, that one broken sequence would
        // make valid UTF-8 fail the test and be read as Windows-1252. The fallback uses the full
        // size, since there each byte is a character of its own.
        const qsizetype n = completeUtf8Length(raw);
        if (IsValidUtf8(raw.constData(), n))
            text = QString::fromUtf8(raw.constData(), n);
        else
            text = QString::fromUtf8(Windows1252ToUtf8(raw.constData(), raw.size()));
    }
    text.truncate(kSignatureChars);
    for (QChar &c : text) {
        // The search for signatures respects case, so their ASCII letters must be written in lower
        // case to match this text. Letters outside ASCII are compared as they stand.
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(char16_t(c.unicode() + 32));
    }
    return text;
}

struct Signature
{
    TXMLExtendedType Type;
    const char16_t *Text;
};

// The first match in table order wins, wherever it stands in the text. The stylesheet instruction
// comes last because it may accompany other kinds: an SVG file that has one is reported as SVG. An
// entry ending in a space matches only when a space follows the element name.
const Signature kSignatures[] = {
    {xetOO, u"<office:document"},
    {xetSVG, u"<svg"},
    {xetDataPacket, u"<datapacket"},
    {xetMusicXML, u"-//recordare//dtd musicxml"},
    {xetExcel2003, u"<?mso-application progid=\"excel.sheet\"?>"},
    {xetWord2003, u"<?mso-application progid=\"word.document\"?>"},
    {xetAndroidLayout, u"<vector "},
    {xetFlowchart, u"<mxfile "},
    {xetFB2, u"<fictionbook "},
    {xetEncrypted, u"<getencrypteddatafile "},
    {xetZipDoc, u"pk\u0003\u0004"},
    {xetSpdx, u"<spdxdocument "},
    {xet1C, u"\u0432\u0435\u0440\u0441\u043f\u0440\u043e\u0433=\""}, // "верспрог=""
    {xetPFR, u"<\u0444\u0430\u0439\u043b\u043f\u0444\u0440 "},       // "<файлпфр "
    {xetXMLandXLT, u"<?xml-stylesheet type=\"text/xsl\""},
};

bool isBase64Letter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/' || c == u'=';
}

// Decodes the base64 letters of text into the file, skipping line breaks and other separators.
bool decodeBase64ToFile(QStringView text, QFile &file)
{
    QByteArray chunk;
    chunk.reserve(kDecodeChunk);
    // Each piece is decoded on its own, which works because four letters make three whole bytes: a
    // full chunk of 65536 letters gives 49152 bytes. Separators are dropped before the letters are
    // counted, otherwise a piece could end inside a group of four.
    const auto flush = [&]() {
        const QByteArray bytes = QByteArray::fromBase64(chunk);
        chunk.clear();
        return file.write(bytes) == bytes.size();
    };
    for (const QChar c : text) {
        if (!isBase64Letter(c.unicode()))
            continue;
        chunk.append(char(c.unicode()));
        if (chunk.size() == kDecodeChunk && !flush())
            return false;
    }
    // The last piece may be shorter than a chunk. The final flush brings out write errors that
    // buffering would hide until the file is closed.
    return (chunk.isEmpty() || flush()) && file.flush();
}

// An empty name stands for no file, and a failed removal is ignored.
void removeFile(const QString &fileName)
{
    if (!fileName.isEmpty())
        QFile::remove(fileName);
}

// The names in parentheses are XPath node tests, so a path built from them can be run as a query.
// Plain text and CDATA share one name and are counted as one path.
const char *segmentOf(const pugi::xml_node &node)
{
    switch (node.type()) {
    case pugi::node_element:
        return node.name();
    case pugi::node_pcdata:
    case pugi::node_cdata:
        return "text()";
    case pugi::node_comment:
        return "comment()";
    case pugi::node_pi:
    case pugi::node_declaration:
        return "processing-instruction()";
    default:
        return nullptr; // a document type declaration has no place in a node path
    }
}

// Whether a value is longer than the threshold in characters (UTF-16 units).
bool isLongText(const char *value, QString &text)
{
    // UTF-8 never has fewer bytes than UTF-16 has units, so a value short in bytes is ruled out
    // without converting it. The text is meaningful to the caller only when the result is true.
    const std::size_t bytes = std::strlen(value);
    if (bytes <= std::size_t(TXMLDetector::BinaryTextThreshold))
        return false;
    text = QString::fromUtf8(value, qsizetype(bytes));
    return text.size() > TXMLDetector::BinaryTextThreshold;
}

} // namespace

bool LooksLikeJson(const QString &FileName)
{
    const QByteArray raw = ReadFilePrefix(FileName, kJsonPrefix);
    qsizetype pos = 0;
    int unit = 1;
    bool bigEndian = false;
    if (raw.startsWith("\xEF\xBB\xBF")) {
        pos = 3;
    } else if (raw.startsWith("\xFF\xFE")) {
        pos = 2;
        unit = 2;
    } else if (raw.startsWith("\xFE\xFF")) {
        pos = 2;
        unit = 2;
        bigEndian = true;
    }
    // The first character that is not blank decides. Testing pos + unit keeps half a unit at the
    // end from being read.
    for (; pos + unit <= raw.size(); pos += unit) {
        // Bytes above 127 are never '[' or '{', whatever the code page.
        const char16_t c = unit == 1 ? char16_t(uchar(raw[pos])) : utf16Unit(raw, pos, bigEndian);
        if (!isJsonBlank(c))
            return c == u'[' || c == u'{';
    }
    return false;
}

// --- TBinList

TBinList::~TBinList()
{
    ClearEx();
}

void TBinList::Add(const QString &FileName, const QString &Ext)
{
    // The list takes over the file, which is deleted from disk by ClearEx or together with the
    // list.
    FItems.push_back(TBinInfo{FileName, Ext});
}

void TBinList::ClearEx()
{
    for (const TBinInfo &item : FItems)
        removeFile(item.FileName);
    FItems.clear();
}

// --- TNodeList

std::size_t TNodeList::KeyHash::operator()(const Key &k) const noexcept
{
    // The parent takes part so that a common name under many parents does not always hash alike.
    // Adding 1 turns the root's parent, -1, into 0, and the multiplication spreads small
    // neighbouring indices over the whole width.
    return std::hash<std::string_view>()(k.Segment) ^ (std::size_t(k.Parent + 1) * 0x9E3779B97F4A7C15ull);
}

void TNodeList::Clear()
{
    // The index and the entries hold views into FSegments, so they are emptied before the strings
    // go.
    FIndex.clear();
    FEntries.clear();
    FSegments.clear();
}

int TNodeList::find(int Parent, std::string_view Segment) const
{
    const auto it = FIndex.find(Key{Parent, Segment});
    return it == FIndex.end() ? -1 : it->second;
}

int TNodeList::Visit(int Parent, std::string_view Segment, int Level)
{
    const int found = find(Parent, Segment);
    if (found >= 0) {
        ++FEntries[std::size_t(found)].Info.Count;
        return found;
    }
    // The copy is needed because the caller's text may belong to the parsed document, which is
    // gone after the analysis while this list remains. The entry and the key both view the copy,
    // so FSegments must not move its strings.
    const std::string_view stored = FSegments.emplace_back(Segment);
    // Taken before the entry is added, so that it equals the entry's own position.
    const int index = Count();
    Entry entry;
    entry.Info.Level = Level;
    entry.Parent = Parent;
    entry.Segment = stored;
    FEntries.push_back(entry);
    FIndex.emplace(Key{Parent, stored}, index);
    return index;
}

QString TNodeList::Path(int Index) const
{
    // Collects the entries from the leaf upwards and writes them in reverse. The root entry has
    // parent -1 and adds nothing, so its own path is empty and a "row" inside "rows" gives
    // "/rows/row".
    std::vector<int> chain;
    for (int i = Index; i >= 0 && FEntries[std::size_t(i)].Parent >= 0; i = FEntries[std::size_t(i)].Parent)
        chain.push_back(i);
    QString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string_view segment = FEntries[std::size_t(*it)].Segment;
        path += u'/';
        path += QString::fromUtf8(segment.data(), qsizetype(segment.size()));
    }
    return path;
}

const TNodeInfo *TNodeList::Find(const QString &Path) const
{
    // The reverse of Path: it starts at the root entry and looks up one segment per step. An empty
    // path means the root itself; any other path must begin with a slash.
    int index = find(-1, std::string_view());
    if (index < 0 || (!Path.isEmpty() && !Path.startsWith(u'/')))
        return nullptr;
    if (!Path.isEmpty()) {
        for (const QStringView segment : QStringView(Path).mid(1).split(u'/')) {
            // Keeps the UTF-8 bytes alive while the view of them is looked up.
            const QByteArray bytes = segment.toUtf8();
            index = find(index, std::string_view(bytes.constData(), std::size_t(bytes.size())));
            if (index < 0)
                return nullptr;
        }
    }
    return &FEntries[std::size_t(index)].Info;
}

// --- TXMLDetector

TXMLDetector::~TXMLDetector()
{
    clearTemporaryFiles();
}

void TXMLDetector::clearTemporaryFiles()
{
    // The stylesheet is kept apart from BinList, so it is removed separately. Emptying its name
    // lets this run again without touching a file that is no longer ours.
    BinList.ClearEx();
    removeFile(FileNameXSLT);
    FileNameXSLT.clear();
}

void TXMLDetector::SetSizeLimits(qint64 MaxObjectSize, qint64 MaxTotalSize)
{
    // Both limits are in decoded bytes: the first for a single value, the second for the sum over
    // one analysis.
    FMaxObjectSize = MaxObjectSize;
    FMaxTotalSize = MaxTotalSize;
}

TXMLExtendedType TXMLDetector::GetExtendedType(const QString &FileName)
{
    QByteArray raw;
    {
        // The inner scope closes the file before it is opened again for the Word test or the
        // analysis.
        TSourceFile file(FileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EFileOpenError("Cannot open file \"" + FileName.toStdString() + "\". " +
                                 file.errorString().toStdString());
        raw = file.read(kSignatureBytes);
        if (file.error() != QFileDevice::NoError)
            throw EFileOpenError("Cannot read file \"" + FileName.toStdString() + "\". " +
                                 file.errorString().toStdString());
    }
    const QString text = signatureText(raw);
    for (const Signature &s : kSignatures) {
        if (!text.contains(QStringView(s.Text)))
            continue;
        if (s.Type == xetWord2003) {
            // The marker alone decides the result here; the analysis is run to fill BinList with
            // the embedded files.
            const QByteArray head = ReadFilePrefix(FileName, kWordBinaryPrefix);
            if (head.contains("<w:binData") || head.contains("<pkg:binaryData")) {
                AnalyseXmlStructure(FileName);
                return xetBinObject;
            }
        }
        ExType = s.Type;
        return s.Type;
    }
    if (text.contains(u"<w:document "))
        return xetWord2003;
    if (text.contains(u"<mxgraphmodel ")) {
        ExType = xetFlowchart;
        return xetFlowchart;
    }
    return xetUndefined;
}

bool TXMLDetector::RunExtendedType(const QString &Source, const QString &Dest)
{
    Q_UNUSED(Dest);
    // Run for its effect on the detector's members; an unreadable source is reported by the
    // exception and not by the result.
    GetExtendedType(Source);
    return false;
}

TXMLExtendedType TXMLDetector::GetExtendedTypeEx(const QString &FileName)
{
    const TXMLExtendedType type = GetExtendedType(FileName);
    // A stylesheet reference says nothing about the data itself, so such a file goes on to the
    // later tests like an unknown one.
    if (type != xetUndefined && type != xetXMLandXLT)
        return type;
    if (LooksLikeJson(FileName))
        return xetJSON;
    return AnalyseXmlStructure(FileName);
}

TXMLExtendedType TXMLDetector::AnalyseXmlStructure(const QString &FileName)
{
    // Everything is reset before loading, so a document that fails to load leaves no earlier
    // findings behind. The temporary files of the previous analysis are deleted here; callers must
    // have finished with them.
    NodeList.Clear();
    clearTemporaryFiles();
    DepestLevel = 0;
    // Results of an earlier file never carry over.
    DataLocation = tlAttributes;
    XPath.clear();
    FDecodedTotal = 0;

    pugi::xml_document document;
    LoadXMLDocumentFile(FileName, document);
    collectNodeStats(document);
    const TXMLExtendedType result = BinList.Count() > 0 ? xetBinObject : DetectTableRowPath(document);
    ExType = result;
    return result;
}

// Walks the tree in document order with an explicit stack of path entries, so any depth is safe.
void TXMLDetector::collectNodeStats(const pugi::xml_document &Document)
{
    // The last element is the entry of the current node's parent, and the vector holds level - 1
    // entries throughout the walk. The document itself is the root entry at level 1, so the top
    // nodes start at level 2.
    std::vector<int> parents{NodeList.Visit(-1, std::string_view(), 1)}; // path entry per level
    DepestLevel = std::max(DepestLevel, 1);
    QString text;
    pugi::xml_node node = Document.first_child();
    int level = 2;
    while (node) {
        const char *segment = segmentOf(node);
        bool descend = false;
        if (segment) {
            const int entry = NodeList.Visit(parents.back(), segment, level);
            DepestLevel = std::max(DepestLevel, level);
            // An element's own value is empty in pugixml; its text is held by child nodes, which
            // are visited in their turn.
            if (!node.first_child() && isLongText(node.value(), text))
                SaveBinaryData(text);
            // Attributes are searched for embedded data but get no path entry, so they do not
            // affect the counts.
            for (const pugi::xml_attribute &a : node.attributes()) {
                if (isLongText(a.value(), text))
                    SaveBinaryData(text);
            }
            if (node.type() == pugi::node_element && node.first_child()) {
                parents.push_back(entry);
                descend = true;
            }
        }
        if (descend) {
            node = node.first_child();
            ++level;
            continue;
        }
        // Climbs until an ancestor has a next sibling, dropping one level and one parent entry per
        // step. Reaching the document means the walk is complete, and the null node ends the outer
        // loop.
        for (;;) {
            if (const pugi::xml_node next = node.next_sibling()) {
                node = next;
                break;
            }
            node = node.parent();
            --level;
            parents.pop_back();
            if (node.type() == pugi::node_document) {
                node = pugi::xml_node();
                break;
            }
        }
    }
}

void TXMLDetector::SaveBinaryData(const QString &Text)
{
    QStringView data(Text);
    // In a data URI such as "data:image/png;base64,iVBO" only the part after the 7-character
    // marker is data.
    const qsizetype marker = data.indexOf(u"base64,");
    if (marker >= 0)
        data = data.mid(marker + 7);
    if (!LooksLikeBase64(marker >= 0 ? data.toString() : Text))
        return;

    qint64 letters = 0; // padding excluded
    for (const QChar c : data)
        letters += isBase64Letter(c.unicode()) && c != u'=' ? 1 : 0;
    // Works out the decoded size before anything is written, so that oversized values cost no disk
    // space. Ten letters give 2 * 3 + 2 * 3 / 4 = 7 bytes.
    const qint64 size = letters / 4 * 3 + (letters % 4) * 3 / 4;
    if (size > FMaxObjectSize || FDecodedTotal + size > FMaxTotalSize)
        return;

    const QString fileName = GetTempFileNameWithExt(QStringLiteral("bin"));
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !decodeBase64ToFile(data, file)) {
            // Closed first, since Windows does not delete a file that is open.
            file.close();
            removeFile(fileName);
            return;
        }
        // Counted before the format is known, so values discarded below also use up the total.
        FDecodedTotal += file.size();
    }
    QString ext;
    // A file whose format cannot be determined is treated like one of unknown format, and the
    // analysis goes on.
    try {
        ext = TDetectFileFormat::GetFileFormat(fileName);
    } catch (const std::exception &) {
        ext.clear();
    }
    if (ext.isEmpty() || ext == QLatin1StringView("NULL")) {
        removeFile(fileName);
    } else if (ext == QLatin1StringView("xslt")) {
        // Only the last embedded stylesheet is kept. It does not enter BinList, so a document with
        // nothing else embedded still goes on to the table search.
        removeFile(FileNameXSLT);
        FileNameXSLT = fileName;
    } else {
        BinList.Add(fileName, ext);
    }
}

TXMLExtendedType TXMLDetector::DetectTableRowPath(const pugi::xml_document &Document)
{
    constexpr int kMaxLevel = 64;
    // A table is expected to have few distinct paths. The limit also bounds the depth, because a
    // node at level n needs n entries from the root down; this keeps the levels within the array.
    if (NodeList.Count() > kMaxLevel || NodeList.Count() == 0)
        return xetUndefined;

    std::array<TLevelInfo, kMaxLevel + 1> levels{}; // index 0 unused
    std::map<int, int> histogram;                   // occurrence count -> paths sharing it
    int deepPaths = 0, deepIndex = -1;
    for (int i = 0; i < NodeList.Count(); ++i) {
        const TNodeInfo &info = NodeList.Info(i);
        ++histogram[info.Count];
        if (info.Level == DepestLevel) {
            ++deepPaths;
            deepIndex = i;
        }
        // Keeps the most frequent path of each level; on equal counts the one met first stays.
        if (info.Level >= 1 && info.Level <= kMaxLevel && info.Count > levels[info.Level].Count) {
            levels[info.Level].Count = info.Count;
            levels[info.Level].Path = NodeList.Path(i);
        }
    }
    int commonCount = 0, commonPaths = 0;
    for (const auto &[count, paths] : histogram) {
        if (paths >= commonPaths) { // a tie goes to the larger count
            commonCount = count;
            commonPaths = paths;
        }
    }

    // With a single deepest path, the rows are taken to be there unless some level occurs more
    // often. For 100 "item" elements holding text, the deepest path "/list/item/text()" occurs 100
    // times, and cutting its last 7 characters leaves the element, "/list/item".
    if (deepPaths == 1) {
        const int deepCount = NodeList.Info(deepIndex).Count;
        for (int d = 1; d <= kMaxLevel; ++d) {
            if (levels[d].Count > deepCount)
                return xetUndefined;
        }
        DataLocation = tlAttributes;
        XPath = NodeList.Path(deepIndex);
        if (XPath.endsWith(u"/text()"))
            XPath.chop(7);
        return xetTable;
    }

    // The strict comparison keeps the shallowest of equally frequent levels, so a row is preferred
    // to the fields it contains.
    int best = 0, bestCount = 0;
    for (int d = 1; d <= kMaxLevel; ++d) {
        if (levels[d].Count > bestCount) {
            best = d;
            bestCount = levels[d].Count;
            levels[d].Counter = 1;
        } else if (levels[d].Count == bestCount) {
            ++levels[d].Counter;
        }
    }
    // Only a first choice, which may be replaced below. It stays set even when the result is
    // xetUndefined, so XPath has meaning only together with xetTable.
    XPath = levels[best].Path;

    // Looks at the first node that XPath selects and moves DataLocation to the sub-nodes when it
    // has no attributes. Otherwise the value set at the start of the analysis stands. A path that
    // is not a valid query counts as having none. XPath must have its final value before this is
    // called.
    const auto setDataLocation = [&]() {
        bool hasAttributes = false;
        const pugi::xml_node root = Document.document_element();
        if (root) {
            try {
                const pugi::xpath_node selected = root.select_node(XPath.toUtf8().constData());
                hasAttributes = selected.node() && selected.node().first_attribute();
            } catch (const pugi::xpath_exception &) {
                hasAttributes = false;
            }
        }
        if (!hasAttributes)
            DataLocation = tlSubNodes;
    };

    // Many paths sharing one high count suggest a row and its fields. Take 100 "row" elements in
    // "rows", each with 5 text fields: the row, 5 fields and 5 texts make 11 paths of count 100.
    // Of the levels with that count, "/rows/row" has the shortest path and is chosen.
    if (commonPaths > 7 && commonCount > 7) {
        int shortest = -1;
        for (int d = 1; d <= kMaxLevel; ++d) {
            if (levels[d].Count == commonCount &&
                (shortest < 0 || levels[d].Path.size() < levels[shortest].Path.size()))
                shortest = d;
        }
        if (shortest >= 0)
            XPath = levels[shortest].Path;
        setDataLocation();
        return xetTable;
    }
    if (levels[best].Counter == 1 && bestCount > 7) {
        setDataLocation();
        return xetTable;
    }
    return xetUndefined;
}

TXMLDetector &XMLDetector()
{
    // Made on first use and shared by all callers, so an analysis by one replaces the findings of
    // another. Its destructor removes the remaining temporary files when the program ends
    // normally.
    static TXMLDetector detector;
    return detector;
}
