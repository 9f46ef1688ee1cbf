/*
 * Pulls the summary fields out of a document: its first bytes choose one of three readers, and
 * that reader fills a TDocProps. The zip path copies the wanted XML members into memory and then
 * parses them; the OLE2 path copies one stream and walks it by byte offsets. Readers fail by
 * returning false or by an exception, and both end in ReadDocProps, which then hands out empty
 * values instead of half-filled ones. CanHoldDocProps stands apart: it looks at the name alone.
 */
#include "Report/DocProps.h"

#include "Converter/Core/CompoundFile.h"
#include "Platform/Cp1252.h"
#include "Platform/ShellItem.h"
#include "Platform/SourceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <chrono>
#include <climits>
#include <map>
#include <pugixml.hpp>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace {

// A deadline fixed when the object is made. The steady clock does not follow changes of the system
// time, so setting the clock neither stretches nor cuts the budget.
class TBudget
{
public:
    explicit TBudget(int Ms) : FEnd(std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms)) {}
    bool Expired() const { return std::chrono::steady_clock::now() > FEnd; }

private:
    std::chrono::steady_clock::time_point FEnd;
};

enum class TDocKind { Other, Pdf, Zip, Ole2 };

// The zip and OLE2 marks must stand at the very start and are tested first, so a zip that carries
// "%PDF-" within its first 1024 bytes still counts as a zip. A file that cannot be opened, is
// empty or matches no mark gives Other, for which no reader runs.
TDocKind DetectKind(const QString &FileName)
{
    // Only regular files: opening a pipe or a device could wait or read without end. The readers
    // below open the file by name again; what is there now was a regular file a moment ago.
    TSourceFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return TDocKind::Other;
    const QByteArray head = file.read(1024);
    if (head.startsWith("PK\x03\x04"))
        return TDocKind::Zip;
    if (head.startsWith(QByteArrayView("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)))
        return TDocKind::Ole2;
    // Some producers put a few bytes before the header; the reader finds it.
    if (head.contains("%PDF-"))
        return TDocKind::Pdf;
    return TDocKind::Other;
}

// Trailing NULs are padding some producers keep in their strings.
QString Unpadded(QString Text)
{
    while (Text.endsWith(QChar(0)))
        Text.chop(1);
    return Text;
}

// --- PDF

QString PdfText(QPDFObjectHandle Info, const char *Key)
{
    QPDFObjectHandle value = Info.getKey(Key);
    return value.isString() ? Unpadded(QString::fromStdString(value.getUTF8Value())) : QString();
}

// Returns true or throws: qpdf reports a file it cannot parse by an exception, which ReadDocProps
// catches.
bool ReadPdf(const QString &FileName, const TDocPropsLimits &Limits, TDocProps &Props)
{
    // A small file is read at once: the parser's many seeks and reads of a few bytes each cost
    // more than the file. The bytes outlive the parser, which reads them in place.
    constexpr qint64 KReadWhole = 1 << 20;
    const qint64 size = QFileInfo(FileName).size();
    // Must stay declared before pdf: locals are destroyed in reverse order, so the parser goes
    // first and the bytes it points into after it.
    QByteArray bytes;
    if (size <= KReadWhole) {
        // One byte beyond the limit is asked for. A file that grew after its size was taken then
        // yields 1048577 bytes, fails the test below and goes to processFile instead of being
        // parsed cut off.
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(KReadWhole + 1);
    }
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    // Reconstructing a damaged file reads all of it: only small files get that chance.
    pdf.setAttemptRecovery(size <= Limits.MaxPdfRecovery);
    if (!bytes.isEmpty() && bytes.size() <= KReadWhole) {
        const QByteArray name = QFile::encodeName(FileName);
        pdf.processMemoryFile(name.constData(), bytes.constData(), size_t(bytes.size()));
    } else {
        pdf.processFile(QFile::encodeName(FileName).constData());
    }
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        Props.Title = PdfText(info, "/Title");
        Props.Subject = PdfText(info, "/Subject");
        Props.Author = PdfText(info, "/Author");
        Props.Keywords = PdfText(info, "/Keywords");
    }
    // The page tree's own count: walking the tree of a hostile file costs without bound.
    QPDFObjectHandle count = pdf.getRoot().getKey("/Pages").getKey("/Count");
    if (count.isInteger())
        Props.PageCount = std::max(count.getIntValueAsInt(), 0);
    return true;
}

// --- zip containers (Office Open XML, OpenDocument)

struct TArchiveFree
{
    void operator()(archive *A) const { archive_read_free(A); }
};

// Appends block by block and returns true only at the member's end. The limit is tested before
// each append, so Out never grows past it: with 1048576 bytes allowed, 64 full blocks of 16384 fit
// and one more byte fails. After false, Out may hold a part of the member.
bool ReadMember(archive *A, qint64 Limit, const TBudget &Budget, std::string &Out)
{
    char buffer[16384];
    for (;;) {
        if (Budget.Expired())
            return false;
        const la_ssize_t n = archive_read_data(A, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (qint64(Out.size()) + n > Limit)
            return false;
        Out.append(buffer, size_t(n));
    }
}

// The wanted members that the container holds. False when it cannot be read or a wanted member
// is damaged, too large or takes too long.
bool ReadZipMembers(const QString &FileName, const TDocPropsLimits &Limits, const TBudget &Budget,
                    std::map<QString, std::string> &Members)
{
    std::unique_ptr<archive, TArchiveFree> a(archive_read_new());
    // The central directory is required: a cut-off container is not read from its local headers.
    if (!a || archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK ||
        archive_read_open_filename(a.get(), QFile::encodeName(FileName).constData(), 65536) != ARCHIVE_OK)
        return false;
    // The end of the archive returns true, a bad header or member returns false, and reaching
    // MaxZipEntries or the deadline leaves the loop for the test behind it. With the default
    // limit, a container of more than 10000 entries thus gives what its first 10000 held.
    for (int i = 0; i < Limits.MaxZipEntries && !Budget.Expired(); ++i) {
        archive_entry *entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF)
            return true;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return false;
        // The caller fills the map's keys with the names it wants; an empty value means not found
        // yet. A second entry of the same name is therefore skipped, and a wanted member without
        // content fails the container.
        const auto wanted = Members.find(ArchiveEntryName(entry));
        if (wanted == Members.end() || !wanted->second.empty())
            continue;
        if (!ReadMember(a.get(), Limits.MaxXmlMember, Budget, wanted->second) || wanted->second.empty())
            return false;
    }
    return !Budget.Expired();
}

// Compares the name without its namespace prefix, since producers may choose the prefix freely:
// "dc:title" and "title" both match "title".
bool IsLocal(const pugi::xml_node &Node, std::string_view Local)
{
    std::string_view name = Node.name();
    if (const size_t colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == Local;
}

// Gives the first direct child element of that local name. Without one it returns a null node, on
// which pugixml allows the same calls, so lookups can be chained with no test in between.
pugi::xml_node Child(const pugi::xml_node &Parent, std::string_view Local)
{
    for (pugi::xml_node child : Parent.children())
        if (child.type() == pugi::node_element && IsLocal(child, Local))
            return child;
    return pugi::xml_node();
}

QString ChildText(const pugi::xml_node &Parent, std::string_view Local)
{
    return QString::fromUtf8(Child(Parent, Local).child_value());
}

int PageNumber(const char *Text)
{
    bool ok = false;
    const int n = QString::fromUtf8(Text).trimmed().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// Entities are not expanded: the parser knows only the predefined ones and skips a DOCTYPE.
bool ParseXml(const std::string &Text, pugi::xml_document &Doc)
{
    // An empty text is a member the container does not have. It succeeds and leaves the document
    // empty, so that ReadZip can tell the formats apart by which document has a root.
    return Text.empty() || Doc.load_buffer(Text.data(), Text.size(), pugi::parse_default);
}

bool ReadZip(const QString &FileName, const TDocPropsLimits &Limits, const TBudget &Budget, TDocProps &Props)
{
    const QString core = QStringLiteral("docProps/core.xml"), app = QStringLiteral("docProps/app.xml"),
                  meta = QStringLiteral("meta.xml");
    std::map<QString, std::string> members{{core, {}}, {app, {}}, {meta, {}}};
    if (!ReadZipMembers(FileName, Limits, Budget, members))
        return false;
    pugi::xml_document coreDoc, appDoc, metaDoc;
    if (!ParseXml(members[core], coreDoc) || !ParseXml(members[app], appDoc) ||
        !ParseXml(members[meta], metaDoc))
        return false;
    if (const pugi::xml_node props = coreDoc.document_element()) {
        Props.Title = ChildText(props, "title");
        Props.Subject = ChildText(props, "subject");
        Props.Author = ChildText(props, "creator");
        Props.Keywords = ChildText(props, "keywords");
        Props.Comment = ChildText(props, "description");
        Props.PageCount = PageNumber(Child(appDoc.document_element(), "Pages").child_value());
    } else if (const pugi::xml_node office = Child(metaDoc.document_element(), "meta")) {
        Props.Title = ChildText(office, "title");
        Props.Subject = ChildText(office, "subject");
        Props.Author = ChildText(office, "initial-creator");
        if (Props.Author.isEmpty())
            Props.Author = ChildText(office, "creator");
        Props.Keywords = ChildText(office, "keyword"); // the first of several
        Props.Comment = ChildText(office, "description");
        const pugi::xml_node statistic = Child(office, "document-statistic");
        // The prefix is left open here too, so the last ten characters are compared:
        // "meta:page-count" ends in "page-count", which is ten long.
        for (pugi::xml_attribute attribute : statistic.attributes()) {
            std::string_view name = attribute.name();
            if (name.size() >= 10 && name.substr(name.size() - 10) == "page-count")
                Props.PageCount = PageNumber(attribute.value());
        }
    }
    return true;
}

// --- OLE2 summary information (a property set stream)

class TPropertySet
{
public:
    // Keeps a reference, not a copy: the string must outlive the object. Open must return true
    // before Read finds anything, because FCount is 0 until then.
    explicit TPropertySet(const std::string &Bytes) : FBytes(Bytes) {}

    // Finds the summary-information section; false when the stream holds none or is damaged.
    bool Open()
    {
        static constexpr unsigned char kFmtId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                     0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
        quint32 sets = 0;
        if (U16(0) != 0xFFFE || !U32(24, sets))
            return false;
        // The stream starts with 28 bytes of header, then entries of 20 bytes: a 16-byte
        // identifier and the offset of its section. The second entry begins at 48 and its offset
        // at 64. At most 16 entries are looked at, whatever count the stream claims.
        for (quint32 i = 0; i < std::min<quint32>(sets, 16); ++i) {
            const size_t at = 28 + size_t(i) * 20;
            quint32 offset = 0, count = 0;
            if (!U32(at + 16, offset))
                return false;
            // Bytes cannot return null here: the offset behind the identifier was just read, so
            // the 16 bytes before it are in the stream too.
            if (std::memcmp(Bytes(at, 16), kFmtId, 16) != 0)
                continue;
            // The section's size, then its count of (identifier, offset) pairs.
            if (!U32(size_t(offset) + 4, count) || count > 4096 ||
                size_t(offset) + 8 + size_t(count) * 8 > FBytes.size())
                return false;
            // From here on, a pair with an index below FCount is known to lie inside the stream.
            // The value offsets in the pairs are not checked yet; that happens when a value is
            // read.
            FSection = offset;
            FCount = count;
            return true;
        }
        return false;
    }

    // Takes two passes, because the code page must be known before a string is decoded and its
    // entry may come after the strings. When a text's identifier repeats, the last one wins.
    void Read(TDocProps &Props)
    {
        for (quint32 i = 0; i < FCount; ++i)
            if (Id(i) == 1) // the code page of 8-bit strings
                FCodePage = quint16(U16(ValueAt(i) + 4));
        for (quint32 i = 0; i < FCount; ++i) {
            const size_t at = ValueAt(i);
            switch (Id(i)) {
            case 2:
                Props.Title = Text(at);
                break;
            case 3:
                Props.Subject = Text(at);
                break;
            case 4:
                Props.Author = Text(at);
                break;
            case 5:
                Props.Keywords = Text(at);
                break;
            case 6:
                Props.Comment = Text(at);
                break;
            case 14: {
                qint64 n = 0;
                if (Number(U16(at), at + 4, n) && n > 0)
                    Props.PageCount = int(std::min<qint64>(n, INT_MAX));
                break;
            }
            default:
                break;
            }
        }
    }

private:
    enum : quint16 {
        VT_I2 = 2,
        VT_I4 = 3,
        VT_I1 = 16,
        VT_UI1 = 17,
        VT_UI2 = 18,
        VT_UI4 = 19,
        VT_I8 = 20,
        VT_UI8 = 21,
        VT_INT = 22,
        VT_UINT = 23,
        VT_LPSTR = 30,
        VT_LPWSTR = 31,
        VT_VARIANT = 12,
        VT_VECTOR = 0x1000
    };

    // Each read of the stream comes through this check. Subtracting At from the size, after At is
    // known not to exceed it, avoids a sum that a huge Count could overflow.
    const unsigned char *Bytes(size_t At, size_t Count) const
    {
        if (At > FBytes.size() || Count > FBytes.size() - At)
            return nullptr;
        return reinterpret_cast<const unsigned char *>(FBytes.data()) + At;
    }
    // 0 when out of range, so a damaged value reads as an unknown type.
    quint32 U16(size_t At) const
    {
        const unsigned char *p = Bytes(At, 2);
        return p ? quint32(p[0] | (p[1] << 8)) : 0;
    }
    bool U32(size_t At, quint32 &Value) const
    {
        const unsigned char *p = Bytes(At, 4);
        if (!p)
            return false;
        Value = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
        return true;
    }
    quint32 Id(quint32 Index) const
    {
        quint32 id = 0;
        U32(FSection + 8 + size_t(Index) * 8, id);
        return id;
    }
    // Offsets count from the section's start, not the stream's. An unreadable offset gives the
    // stream's size, where each later read fails and the value comes out empty.
    size_t ValueAt(quint32 Index) const
    {
        quint32 offset = 0;
        if (!U32(FSection + 8 + size_t(Index) * 8 + 4, offset))
            return FBytes.size();
        return size_t(FSection) + offset;
    }

    bool Number(quint32 Type, size_t At, qint64 &Value) const
    {
        const size_t need = (Type == VT_I1 || Type == VT_UI1)   ? 1
                            : (Type == VT_I2 || Type == VT_UI2) ? 2
                            : (Type == VT_I8 || Type == VT_UI8) ? 8
                                                                : 4;
        const unsigned char *p = Bytes(At, need);
        if (!p)
            return false;
        // Put together low byte first, whatever the machine's byte order; the cast below then
        // restores the sign. The bytes FF FF give -1 as VT_I2 and 65535 as VT_UI2.
        quint64 raw = 0;
        for (size_t i = 0; i < need; ++i)
            raw |= quint64(p[i]) << (8 * i);
        switch (Type) {
        case VT_I1:
            Value = qint8(raw);
            return true;
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
            Value = qint64(raw);
            return true;
        case VT_I2:
            Value = qint16(raw);
            return true;
        case VT_I4:
        case VT_INT:
            Value = qint32(raw);
            return true;
        case VT_I8:
        case VT_UI8:
            Value = qint64(raw);
            return true;
        default:
            return false;
        }
    }

    // An 8-bit or UTF-16 string at At (its length first); Used gets the bytes it takes.
    QString String(quint32 Type, size_t At, size_t &Used) const
    {
        quint32 length = 0;
        if (!U32(At, length))
            return QString();
        // The length counts characters for VT_LPWSTR and bytes for VT_LPSTR: 5 means 10 bytes in
        // the first case and 5 in the second.
        const size_t bytes = Type == VT_LPWSTR ? size_t(length) * 2 : size_t(length);
        const unsigned char *p = Bytes(At + 4, bytes);
        if (!p)
            return QString();
        Used = 4 + bytes;
        const auto *chars = reinterpret_cast<const char *>(p);
        // Code page 1200 is UTF-16, so a VT_LPSTR then holds 16-bit units too, with its length
        // still in bytes.
        if (Type == VT_LPWSTR || FCodePage == 1200) {
            QString text;
            for (size_t i = 0; i + 1 < bytes; i += 2)
                text.append(QChar(char16_t(p[i] | (p[i + 1] << 8))));
            return Unpadded(text);
        }
        if (FCodePage == 65001)
            return Unpadded(QString::fromUtf8(chars, qsizetype(bytes)));
        return Unpadded(DecodeCp1252(QByteArrayView(chars, qsizetype(bytes))));
    }

    QString Text(size_t At) const
    {
        const quint32 type = U16(At);
        size_t used = 0;
        if (type == VT_LPSTR || type == VT_LPWSTR)
            return String(type, At + 4, used);
        // A vector shows its first element only.
        quint32 count = 0;
        if ((type & VT_VECTOR) && U32(At + 4, count) && count > 0) {
            // In a vector the count stands at At + 4 and the first element at At + 8. An element
            // of a vector of variants has a type of its own there, and its string begins at At +
            // 12.
            const quint32 element = type & ~quint32(VT_VECTOR);
            if (element == VT_LPSTR || element == VT_LPWSTR)
                return String(element, At + 8, used);
            if (element == VT_VARIANT) {
                const quint32 inner = U16(At + 8);
                if (inner == VT_LPSTR || inner == VT_LPWSTR)
                    return String(inner, At + 12, used);
            }
            return QString();
        }
        qint64 n = 0;
        return Number(type, At + 4, n) ? QString::number(n) : QString();
    }

    const std::string &FBytes;
    quint32 FSection = 0;
    quint32 FCount = 0;
    quint16 FCodePage = 1252;
};

bool ReadOle2(const QString &FileName, const TDocPropsLimits &Limits, TDocProps &Props)
{
    CompoundFile::OpenResult result;
    std::string error;
    const std::unique_ptr<CompoundFile> file =
        CompoundFile::open(QFile::encodeName(FileName).toStdString(), result, error);
    std::string stream;
    if (!file || !file->readRootStream("\x05SummaryInformation", size_t(Limits.MaxSummaryStream), stream))
        return false;
    TPropertySet set(stream);
    if (!set.Open())
        return false;
    set.Read(Props);
    return true;
}

} // namespace

bool CanHoldDocProps(const QString &FileName)
{
    // PDF; Office Open XML, OpenDocument and the older compound documents of the same families;
    // compound-file packages (installers, mail items, drawings, publications, projects).
    static const QSet<QString> types = [] {
        const QStringList names =
            QStringLiteral(
                "pdf ai docx docm dotx dotm xlsx xlsm xltx xltm xlsb xlam pptx pptm potx potm ppsx ppsm "
                "ppam vsdx vsdm vstx odt ott ods ots odp otp odg otg odf odm doc dot wps xls xlt xla ppt "
                "pot pps ppa vsd vst pub mpp msg msi msp mst")
                .split(u' ');
        return QSet<QString>(names.begin(), names.end());
    }();
    // The extension counts only when the last dot stands behind at least one character of the
    // file's own name. "/a.b/c" has its dot in the folder and "/x/.pdf" starts with it (dot 3,
    // slash 2), so both are refused; "A.PDF" passes, as the case is dropped.
    const qsizetype slash = FileName.lastIndexOf(u'/');
    const qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot <= slash + 1)
        return false;
    return types.contains(FileName.sliced(dot + 1).toLower());
}

TDocProps ReadDocProps(const QString &FileName, const TDocPropsLimits &Limits)
{
    const TBudget budget(Limits.TimeBudgetMs);
    TDocProps props;
    bool ok = false;
    try {
        switch (DetectKind(FileName)) {
        case TDocKind::Pdf:
            ok = ReadPdf(FileName, Limits, props);
            break;
        case TDocKind::Zip:
            ok = ReadZip(FileName, Limits, budget, props);
            break;
        case TDocKind::Ole2:
            ok = ReadOle2(FileName, Limits, props);
            break;
        case TDocKind::Other:
            break;
        }
    } catch (...) {
        // Whatever a reader throws, be it a parse error of qpdf or a failed allocation, becomes
        // empty values here.
        ok = false;
    }
    // Fields set before a failure are dropped, and so is a complete result that came after the
    // deadline.
    return ok && !budget.Expired() ? props : TDocProps();
}
