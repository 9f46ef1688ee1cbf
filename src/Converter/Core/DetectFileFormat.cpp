/*
 * Names the format of a file or stream from its content; the file's extension is consulted in just
 * two tests. The path variant reads one head block, derives a zero-free copy and lower- and
 * upper-case forms of it, and runs its tests in a fixed order where the first match is the answer.
 * Zip archives are told by the names of their items, compound files by helper functions. The
 * stream variant copies what its head does not settle to a temporary file and hands that to the
 * path variant. The default ignore set is mutable state shared between calls, kept behind a mutex.
 */
#include "Converter/Core/DetectFileFormat.h"

#include "Converter/Core/xWeb.h"
#include "Platform/RunFolder.h"
#include "Platform/SourceFile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryFile>

#include <archive.h>
#include <archive_entry.h>

// Must stand before the include: pcre2.h uses it to map the generic names to the 8-bit functions,
// which fit the byte strings searched here.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <climits>
#include <cmath>
#include <mutex>

namespace {

// Also the end-of-file test when leading zeros are passed over: a read that returns fewer bytes
// than this was the last one.
constexpr qint64 kHeadSize = 10241;
// Leading zero bytes passed over before detection gives up.
constexpr qint64 kMaxLeadingZeros = qint64(64) << 20;
constexpr std::string_view kSignedData("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02\xA0", 12);
constexpr std::string_view kOleSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

// A compiled pattern that counts its matches; compiled once, shared by threads.
class CountingPattern
{
public:
    explicit CountingPattern(const char *pattern)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // A pattern that fails to compile leaves FCode null, and count() then returns 0, so tests
        // built on it do not match.
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                              &offset, nullptr);
    }
    ~CountingPattern() { pcre2_code_free(FCode); }
    // The object owns FCode; a copy would free the same compiled code twice.
    CountingPattern(const CountingPattern &) = delete;
    CountingPattern &operator=(const CountingPattern &) = delete;

    // Non-overlapping matches in subject, counting stops at limit.
    int count(std::string_view subject, int limit = INT_MAX) const
    {
        if (!FCode)
            return 0;
        // Match data is made for each call because matching writes to it, while the compiled code
        // is only read. This lets threads share one pattern object.
        pcre2_match_data *match = pcre2_match_data_create_from_pattern(FCode, nullptr);
        if (!match)
            return 0;
        int found = 0;
        PCRE2_SIZE start = 0;
        const auto *text = reinterpret_cast<PCRE2_SPTR>(subject.data());
        while (found < limit && start <= subject.size()) {
            // Negative means no match or a matching error; both end the count with what was found
            // so far.
            if (pcre2_match(FCode, text, subject.size(), start, 0, match, nullptr) < 0)
                break;
            const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(match);
            ++found;
            // An empty match moves the start on by one byte, otherwise the loop would find it
            // again at the same place.
            start = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
        }
        pcre2_match_data_free(match);
        return found;
    }

private:
    pcre2_code *FCode = nullptr;
};

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool startsWith(std::string_view text, std::string_view part)
{
    // A text shorter than part compares unequal, so short heads need no length check before a
    // signature test.
    return text.substr(0, part.size()) == part;
}

// Borrows the array's memory: the view must not outlive bytes or be used after it changes.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Changes ASCII letters only, whatever the locale. Other bytes keep their value and the length
// stays the same, so binary data and UTF-8 pass through intact.
std::string asciiCase(std::string_view text, bool upper)
{
    std::string out(text);
    for (char &c : out) {
        if (upper && c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::string_view trimmedView(std::string_view s)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative and be trimmed
    // as if they were blanks.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

// Text after a UTF-8 byte-order mark: a JSON or XML file saved with one still begins with its
// first character.
std::string_view withoutUtf8Bom(std::string_view s)
{
    return startsWith(s, "\xEF\xBB\xBF") ? s.substr(3) : s;
}

// The head's non-zero bytes in order.
std::string nonZeroText(const QByteArray &head)
{
    std::string text;
    text.reserve(std::size_t(head.size()));
    for (char c : head) {
        // Dropping zeros lets ASCII searches work on UTF-16 text: the bytes "<", 0, "h", 0 become
        // "<h".
        if (c != 0)
            text.push_back(c);
    }
    return text;
}

// The mail header names that tell a message.
const CountingPattern &mailHeaders()
{
    static const CountingPattern p("(Received: |Delivered-to: |From: |To: |Cc: |Subject: "
                                   "|Content-Type: |MIME-Version: 1.0)");
    return p;
}

// The same names for upper-cased text, so that the letter case of a header does not matter. Keep
// the two lists in step.
const CountingPattern &mailHeadersUpper()
{
    static const CountingPattern p("(RECEIVED: |DELIVERED-TO: |FROM: |TO: |CC: |SUBJECT: "
                                   "|CONTENT-TYPE: |MIME-VERSION: 1.0)");
    return p;
}

// The lock guards both other members. An optional is used because an empty set is a valid computed
// result, distinct from not computed yet.
struct DefaultSet
{
    std::mutex lock;
    std::function<QStringList()> source;
    std::optional<TFileFormats> cached;
};

DefaultSet &defaultSet()
{
    static DefaultSet set;
    return set;
}

// Zip reading ----------------------------------------------------------------------------------

constexpr std::size_t kMaxZipItems = 65536;
// Longer than each type name DetectDocX compares with, so a cut-off item cannot equal one of them.
constexpr std::size_t kMaxMimetype = 1024;
constexpr std::size_t kMaxMetaScan = 1 << 20;

// Frees the archive on each way out of DetectDocX, which also closes the file. The pointer is null
// when allocation fails, so it is checked before use.
struct ArchiveReader
{
    archive *a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// Reads at most max bytes of the current item; false on a read error.
bool readItem(archive *a, std::size_t max, std::string &out)
{
    char buffer[4096];
    while (out.size() < max) {
        // The request shrinks near the end so that out never grows past max.
        const la_ssize_t n = archive_read_data(a, buffer, std::min(sizeof buffer, max - out.size()));
        if (n < 0)
            return false;
        if (n == 0)
            break;
        out.append(buffer, std::size_t(n));
    }
    return true;
}

// Scans the current item for marker, reading no further than needed or max bytes.
bool itemContains(archive *a, std::string_view marker, std::size_t max, bool &found)
{
    std::string window;
    std::size_t total = 0;
    char buffer[4096];
    found = false;
    while (total < max) {
        const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        total += std::size_t(n);
        window.append(buffer, std::size_t(n));
        if (contains(window, marker)) {
            found = true;
            return true;
        }
        // Keeps the last marker.size() - 1 bytes, so a marker split between two reads is still
        // found. For the 21 characters of "<office:document-meta" that is 20 bytes, and the window
        // stays small however long the item is.
        window.erase(0, window.size() - std::min(window.size(), marker.size() - 1));
    }
    return true;
}

// Gives names in one form, lower case with forward slashes, so "XL\Workbook.xml" compares equal to
// "xl/workbook.xml". The literals in DetectDocX must therefore be lower case.
std::string itemName(archive_entry *entry)
{
    const char *name = archive_entry_pathname(entry);
    // The plain name can be null when it cannot be expressed in the current locale; the UTF-8 form
    // is tried next, and an empty name is the last resort.
    if (!name)
        name = archive_entry_pathname_utf8(entry);
    std::string out = asciiCase(name ? name : "", false);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool hasMarkupExtension(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    // Only the part after the last slash counts, so a dot in a folder name, as in "a.xml/readme",
    // is not taken for an extension.
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view ext = base.substr(dot + 1);
    return ext == "xml" || ext == "html";
}

} // namespace

// Detection --------------------------------------------------------------------------------------

void TDetectFileFormat::SetSupportedExtensionsSource(std::function<QStringList()> source)
{
    DefaultSet &set = defaultSet();
    std::lock_guard guard(set.lock);
    set.source = std::move(source);
    // Drops the set computed from the former source; the next DefaultIgnoreSet call asks the new
    // one.
    set.cached.reset();
}

TFileFormats TDetectFileFormat::DefaultIgnoreSet()
{
    DefaultSet &set = defaultSet();
    std::lock_guard guard(set.lock);
    if (!set.cached) {
        TFileFormats formats;
        // The source runs while the lock is held, so it must not call back into DefaultIgnoreSet
        // or SetSupportedExtensionsSource. With no source set, an empty set is cached until one
        // arrives.
        const QStringList extensions = set.source ? set.source() : QStringList();
        const auto has = [&](const char *ext) {
            return extensions.contains(QLatin1StringView(ext), Qt::CaseInsensitive);
        };
        if (has("pdf"))
            formats.insert(ffPDF);
        if (has("xlsx"))
            formats.insert(ffXLSX);
        if (has("docx"))
            formats.insert(ffDOCX);
        if (has("avi"))
            formats.insert(ffMovie);
        set.cached = formats;
    }
    // Returns a copy, made before the guard releases the lock.
    return *set.cached;
}

QString TDetectFileFormat::DetectBuff(const QByteArray &head)
{
    // The marker is searched for rather than expected at a fixed offset, because in DER it follows
    // a header whose length varies.
    return contains(view(head.left(10240)), kSignedData) ? QStringLiteral("p7m") : QString();
}

QString TDetectFileFormat::IsRIS(const QByteArray &text)
{
    // The first two words, separated by line breaks, blanks and "-".
    std::string_view words[2];
    int count = 0;
    const std::string_view s = view(text);
    std::size_t i = 0;
    // For "TY  - JOUR" the run of blanks and the dash are skipped together, which leaves "TY" and
    // "JOUR". The words are views into text, so nothing is copied.
    while (count < 2 && i < s.size()) {
        while (i < s.size() && (s[i] == '\n' || s[i] == '\r' || s[i] == ' ' || s[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] != '\n' && s[i] != '\r' && s[i] != ' ' && s[i] != '-')
            ++i;
        if (i > start)
            words[count++] = s.substr(start, i - start);
    }
    if (count < 2 || words[0] != "TY")
        return QString();
    static constexpr std::string_view kTypes[] = {"NEWS", "JOUR", "EJOUR", "CHAP", "ECHAP",
                                                  "BLOG", "BOOK", "EBOOK", "ADVS", "GOVDOC",
                                                  "GEN",  "CONF", "SLIDE", "THES"};
    // The reference type matches in either case, while the "TY" tag must be in capitals.
    const std::string type = asciiCase(words[1], true);
    for (std::string_view known : kTypes) {
        if (type == known)
            return QStringLiteral("ris");
    }
    return QString();
}

bool TDetectFileFormat::IsMsgSignature(const QString &fileName)
{
    TSourceFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(kHeadSize);
    return head.size() > 1024 && startsWith(view(head), kOleSignature);
}

QString TDetectFileFormat::IsPLT(const QString &fileName, const QByteArray &upperHead, bool lastChance)
{
    // Works on its own copy, since a longer head may replace it below. The lines point into this
    // copy and must not be used after that replacement.
    std::string head(view(upperHead));
    const auto lines = [](std::string_view text) {
        std::vector<std::string_view> out;
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
                // Empty lines within the text count as lines, but a final line break adds none:
                // "PU\r\nPD\r\n" gives two lines, with "\r\n" taken as one break.
                if (i < text.size() || start < i)
                    out.push_back(text.substr(start, i - start));
                if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                    ++i;
                start = i + 1;
            }
        }
        return out;
    }(head);
    if (!lines.empty()) {
        std::size_t plotted = 0;
        for (std::string_view line : lines) {
            if (startsWith(line, "PD") || startsWith(line, "PU"))
                ++plotted;
        }
        // More than nine lines in ten must begin with a pen command, in whole numbers: 19 of 20
        // passes (190 > 180), 18 of 20 does not (180 > 180).
        if (plotted * 10 > lines.size() * 9)
            return QStringLiteral("plt");
    }
    const qint64 size = QFileInfo(fileName).size();
    // The number of commands required grows with the file size, as a small plot cannot hold many.
    double c = size < 777 ? 22 : (size < 1024 ? 33 : 44);
    // A short head is replaced by up to 10,240 bytes from the file, prepared in the same way:
    // zeros dropped, then upper case. If the file cannot be opened, the given head is used.
    if (head.size() < 4096) {
        TSourceFile file(fileName);
        if (file.open(QIODevice::ReadOnly))
            head = asciiCase(nonZeroText(file.read(10240)), true);
    }
    // The last chance lowers the threshold for each sign of a plot: an opening "IN;", then over
    // 95% digits, commas and semicolons, then two setup commands near the start. The divisor p
    // thus runs from 1 to 4.
    if (lastChance) {
        int p = 1;
        if (startsWith(head, "IN;")) {
            ++p;
            const std::size_t plotChars = std::size_t(std::count_if(head.begin(), head.end(), [](char ch) {
                return (ch >= '0' && ch <= '9') || ch == ',' || ch == ';';
            }));
            if (plotChars * 100 > head.size() * 95)
                ++p;
            static const CountingPattern setup("(SP\\d+|SC\\d+|IP\\d+)");
            if (setup.count(std::string_view(head).substr(0, 255), 2) > 1)
                ++p;
        }
        // For example 33 / 2 = 16.5 becomes 16, and 22 / 4 = 5.5 becomes 6.
        c = std::nearbyint(c / p); // halves to even, as the default rounding mode does
    }
    static const CountingPattern commands(
        "\\b(SP\\d+|PU\\d+|PM\\d+|PD\\d+|PA\\d+)\\b(?:\\s*,?\\s*\\d+\\s*,?\\s*\\d+)?(?:;\\s*|$)");
    static const CountingPattern packed("(\\d+PU\\d+|\\d+PD\\d+|\\d+PC\\d+)");
    const int threshold = int(c);
    // Counting stops at the threshold, because the exact total is of no interest. Numeric data can
    // satisfy these patterns too, so DetectDelimitedText decides between the two answers.
    if (commands.count(head, threshold) >= threshold || packed.count(head, 78) >= 78) {
        QString extension;
        QChar delimiter;
        return DetectDelimitedText(fileName, extension, delimiter) ? QStringLiteral("csv")
                                                                   : QStringLiteral("plt");
    }
    static const CountingPattern moves("\\b(PU|PA)\\b");
    // Here the threshold must be exceeded, hence the limit of one more. This pattern takes
    // commands with no digit directly after them, such as "PU;".
    if (moves.count(head, threshold + 1) > threshold)
        return QStringLiteral("plt");
    return QString();
}

// GetFileFormat tests the same four signatures itself, so a change here has to be made there as
// well.
QString TDetectFileFormat::ArcHeader(const QByteArray &header)
{
    const std::string_view h = view(header);
    if (startsWith(h, "BZh9"))
        return QStringLiteral("bz2");
    if (startsWith(h, "Rar!"))
        return QStringLiteral("rar");
    if (startsWith(h, "MSWIM"))
        return QStringLiteral("wim");
    if (startsWith(h, std::string_view("7z\xBC\xAF\x27\x1C", 6)))
        return QStringLiteral("7z");
    return QString();
}

QString TDetectFileFormat::DetectDocX(const QString &fileName, bool *pass)
{
    if (!IsZipFile(fileName))
        return QString();
    // Set only once the file is known to be a zip; for other files the caller's value stays
    // untouched.
    if (pass)
        *pass = false;
    // From here on "zip" is the fallback: an archive that cannot be opened or holds nothing known
    // is still reported as one.
    QString result = QStringLiteral("zip");

    ArchiveReader reader;
    if (!reader.a || archive_read_support_format_zip(reader.a) != ARCHIVE_OK)
        return result;
    const QByteArray path = QFile::encodeName(fileName);
    if (archive_read_open_filename(reader.a, path.constData(), 16384) != ARCHIVE_OK)
        return result;

    // One pass over the items; only "mimetype" and "meta.xml" are read, and only their start.
    std::vector<std::string> names;
    bool complete = false;
    std::ptrdiff_t mimetypeIndex = -1;
    std::string mimetype;
    bool mimetypeRead = false;
    bool metaFound = false, metaRead = false, metaHasMarker = false;
    while (names.size() < kMaxZipItems) {
        archive_entry *entry = nullptr;
        const int r = archive_read_next_header(reader.a, &entry);
        if (r == ARCHIVE_EOF) {
            complete = true;
            break;
        }
        // A warning still delivers a usable entry. Any other status ends the listing, and the
        // names read so far are judged.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            break;
        std::string name = itemName(entry);
        // An item's data can be read only while it is the current one, so both items are examined
        // here and the decision waits: "meta.xml" may come after "mimetype".
        if (name == "mimetype" && mimetypeIndex < 0) {
            mimetypeIndex = std::ptrdiff_t(names.size());
            mimetypeRead = readItem(reader.a, kMaxMimetype + 1, mimetype);
        } else if (name == "meta.xml" && !metaFound) {
            metaFound = true;
            metaRead = itemContains(reader.a, "<office:document-meta", kMaxMetaScan, metaHasMarker);
        }
        names.push_back(std::move(name));
    }

    // Needs the complete listing, otherwise a larger archive that broke off after two markup items
    // would match.
    if (complete && names.size() == 2 && hasMarkupExtension(names[0]) && hasMarkupExtension(names[1]))
        return QStringLiteral("tr_html");

    // Items are judged in archive order and the first decisive name wins.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        if (name == "word/document.xml")
            return QStringLiteral("docx");
        // Not decisive: a macro project or binary workbook later in the list turns the answer into
        // "xlsm" or "xlsb".
        if (name == "xl/workbook.xml") {
            result = QStringLiteral("xlsx");
            continue;
        }
        if (name == "xl/vbaproject.bin")
            return QStringLiteral("xlsm");
        if (name == "xl/workbook.bin")
            return QStringLiteral("xlsb");
        if (name == "ppt/presentation.xml")
            return QStringLiteral("pptx");
        if (name == "index/document.iwa")
            return QStringLiteral("pages");
        if (std::ptrdiff_t(i) != mimetypeIndex)
            continue;
        if (!mimetypeRead)
            return result; // a damaged item ends the test with what is known
        static constexpr std::pair<std::string_view, const char *> kTypes[] = {
            {"application/vnd.oasis.opendocument.text", "odt"},
            {"application/vnd.sun.xml.writer", "sxw"},
            {"application/vnd.oasis.opendocument.spreadsheet", "ods"},
            {"application/vnd.oasis.opendocument.presentation", "odp"},
            {"application/vnd.oasis.opendocument.graphics", "odg"},
            {"application/epub+zip", "epub"},
            {"application/vnd.bdoc-1.0", "adoc"},
        };
        const std::string content = asciiCase(mimetype, false);
        for (const auto &[type, ext] : kTypes) {
            if (content != type)
                continue;
            result = QLatin1StringView(ext).toString();
            // An encrypted "meta.xml" reads as bytes without its root element, so a missing marker
            // means a password. If the item is absent or unreadable, pass stays false.
            if (result == QLatin1StringView("ods") && pass && metaFound && metaRead)
                *pass = !metaHasMarker;
            return result;
        }
    }
    return result;
}

void TDetectFileFormat::GetFileFormat(const QString &fileName, TFileFormats ignore, QString &result, bool)
{
    result.clear();
    // An empty set cannot express "ignore nothing"; it always selects the default set.
    if (ignore.isEmpty())
        ignore = DefaultIgnoreSet();
    // Only regular files: opening a pipe or device could block or never end.
    const QFileInfo info(fileName);
    if (!info.isFile())
        return;
    const QString ext = info.suffix().toLower();

    // Head, T (its non-zero bytes) and L, U (T in lower and upper case). Leading zero blocks are
    // passed over until some text shows.
    QByteArray head;
    std::string T;
    QString readError;
    TSourceFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        readError = file.errorString();
    } else {
        for (qint64 skipped = 0;; skipped += head.size()) {
            // A huge (sparse) file of zeros must not keep detection reading: past the limit its
            // content cannot be told.
            if (skipped >= kMaxLeadingZeros)
                return;
            // Each pass reads the next block, so head need not be the start of the file. With
            // 20,000 zeros before the text, the first block of 10,241 is passed over and the
            // second one, which reaches the text, becomes head.
            head = file.read(kHeadSize);
            if (file.error() != QFileDevice::NoError) {
                readError = file.errorString();
                break;
            }
            T = nonZeroText(head);
            if (!T.empty() || head.size() < kHeadSize)
                break;
        }
    }
    std::string L = asciiCase(T, false);
    // Tested before the check for an empty T, so a file that could not be read is not reported as
    // "NULL". A message that mentions a virus becomes the result itself.
    if (!readError.isEmpty()) {
        if (readError.contains(QLatin1StringView("virus"), Qt::CaseInsensitive)) {
            result = readError;
            return;
        }
        L = readError.toLower().toStdString();
    } else if (T.empty()) {
        result = QStringLiteral("NULL");
        return;
    }
    const std::string U = asciiCase(T, true);
    const std::string_view raw = view(head);
    // "Contains" tests on the head see it as text up to its first zero byte.
    const std::string_view headText = raw.substr(0, std::min(raw.size(), raw.find('\0')));
    const auto answer = [&result](const char *format) { result = QLatin1StringView(format).toString(); };

    result = DetectBuff(head);
    if (!result.isEmpty())
        return;
    // Searched in T, so the name is also found when it is stored as UTF-16.
    if (contains(std::string_view(T).substr(0, 255), "MSMAMARPCRYPT"))
        return answer("MSMAMARPCRYPT");
    if (startsWith(raw, "\x78\x9F\x3E\x22"))
        return answer("msg");
    if (startsWith(raw, "BZh9"))
        return answer("bz2");
    if (startsWith(raw, "Rar!"))
        return answer("rar");
    if (startsWith(raw, "MSWIM"))
        return answer("wim");
    if (startsWith(raw, std::string_view("7z\xBC\xAF\x27\x1C", 6)))
        return answer("7z");
    if (startsWith(raw, "\xFD\x37\x7A\x58\x5A"))
        return answer("xz");
    // An "insp" file with these bytes is not called a JPEG here and goes on to the later tests.
    if (startsWith(raw, "\xFF\xD8\xFF") && ext != QLatin1StringView("insp"))
        return answer("jpg");
    if (startsWith(raw, "\x89PNG\x0D\x0A\x1A\x0A"))
        return answer("png");
    if (startsWith(raw, "(W2D V06."))
        return answer("w2d");
    // Allows up to seven bytes before the marker: five characters must fit within the first
    // twelve.
    if (!ignore.contains(ffPDF) && contains(headText.substr(0, 12), "%PDF-"))
        return answer("pdf");

    bool compound = false;
    // The size condition also keeps the reads at offset 512 below within range.
    if (startsWith(raw, kOleSignature) && raw.size() > 1024) {
        compound = true;
        const QString ole = DetectOleDocument(fileName);
        if (!ole.isEmpty()) {
            // Drops the first character of the helper's answer: ".doc" would give "doc".
            result = ole.mid(1);
            return;
        }
        if (IsNonEmptyMsg(fileName))
            return answer("msg");
        if (raw.substr(512, 8) == std::string_view("\x09\x08\x10\x00\x00\x06\x05\x00", 8))
            return answer("xls");
        // The explicit length is needed because the literal contains zero bytes; without it the
        // view would end at the first one.
        if (raw.substr(512, 20) == std::string_view("R\0o\0o\0t\0 \0E\0n\0t\0r\0y\0", 20))
            return answer("msg");
    }
    // An empty answer means that IsZipFile refused the file, and the later tests go on.
    if (!compound && startsWith(T, "PK\x03\x04")) {
        result = DetectDocX(fileName);
        if (!result.isEmpty())
            return;
    }
    if (startsWith(raw, "PDN3"))
        return answer("pdn");
    // The array borrows T's memory without a copy, which holds because T outlives the call and is
    // not changed.
    result = IsRIS(QByteArray::fromRawData(T.data(), qsizetype(T.size())));
    if (!result.isEmpty())
        return;

    const std::string_view trimmedU = trimmedView(withoutUtf8Bom(U));
    // RTF and JSON both begin with a brace, so the RTF prefix is tested first. JSON that yields no
    // kind falls through to the text tests.
    if (startsWith(trimmedU, "{")) {
        if (startsWith(trimmedU, "{\\RTF"))
            return answer("rtf");
        QString kind;
        if (DetectJsonKind(fileName, kind)) {
            result = kind;
            return;
        }
    }
    if (contains(T, "ftypheic"))
        return answer("heic");

    const std::string_view U255 = std::string_view(U).substr(0, 255);
    const bool mailStart = mailHeadersUpper().count(U255, 2) >= 2;
    // A file named "p7m" needs just the two headers to be a message; other files must pass one of
    // the further checks below.
    if (ext == QLatin1StringView("p7m")) {
        if (mailStart)
            return answer("eml");
    } else if (mailStart) {
        if (L.size() < 255)
            return answer("eml");
        // Counted in the original case and only up to the first zero byte, which is stricter than
        // the upper-case count above.
        if (mailHeaders().count(headText, 3) >= 3)
            return answer(IsMhtFile(fileName) ? "mhtml" : "eml");
        if (contains(L, "<html") && (contains(L, "schemas-microsoft-com:office:excel") ||
                                     contains(L, "schemas-microsoft-com:office:word")))
            return answer("html");
    }

    if (contains(L, "<html")) {
        // Mail can carry an HTML body, so five header names outweigh the tag.
        if (mailHeadersUpper().count(U, 5) >= 5)
            return answer("eml");
        if (contains(L, "x-document-type: worksheet") || contains(L, "x-document-type: workbook"))
            return answer("mhtml");
        if (contains(L, "<xsl:stylesheet "))
            return answer("xslt");
        return answer("html");
    }

    if (startsWith(raw, "{\\rtf1\\"))
        return answer("rtf");
    if (startsWith(raw, "%PDF-"))
        return answer("pdf");
    static const CountingPattern mimeHeaders("(Content-Type: |Content-Transfer-Encoding: "
                                             "|Content-ID: |X-Original-Message-ID: "
                                             "|X-Display-Name: )");
    if (mimeHeaders.count(headText, 3) >= 3)
        return answer(contains(T, "From: <Saved by Blink>") ? "mht" : "eml");
    static const CountingPattern markup("(<table|<html|<span|<div)");
    // JSON strings can hold markup, so three tags alone do not prove HTML; IsValidJson settles it.
    if (markup.count(L, 3) > 2 && !contains(L, "content-type: ") && !contains(L, "<?xml"))
        return answer(IsValidJson(fileName) ? "json" : "html");
    if (contains(std::string_view(L).substr(0, 512), "<?xml version=\"1.0\"")) {
        if (contains(L, "<fictionbook"))
            return answer("fb2");
        const std::size_t close = L.find('>');
        if (close != std::string::npos && contains(std::string_view(L).substr(close + 1, 64), "<html"))
            return answer("html");
        return answer("xml");
    }
    if (contains(T, "xmlns:")) {
        static const CountingPattern invoice("(<n0:FatturaElettronica |<p:FatturaElettronica)");
        if (invoice.count(T, 1) >= 1)
            return answer("xml");
        static const CountingPattern brackets("[<>]");
        // Without an XML declaration the text must begin with "<" and hold at least 65 angle
        // brackets.
        if (startsWith(withoutUtf8Bom(T), "<") && brackets.count(T, 65) > 64)
            return answer("xml");
    }
    if (startsWith(L, "%!") || contains(headText, "PostScript header") || contains(headText, "%!PS-Adobe"))
        return answer("ps");
    static const CountingPattern pjl("(@PJL)");
    if (pjl.count(headText, 10) >= 10)
        return answer("pcl");
    std::size_t escapes = 0;
    // Resumes after the two bytes just found; 41 such sequences are needed for an answer.
    for (std::size_t at = T.find("\x1B*"); at != std::string::npos; at = T.find("\x1B*", at + 2))
        ++escapes;
    if (escapes > 40)
        return answer("pcl");
    result.clear();
}

QString TDetectFileFormat::GetFileFormat(const QString &fileName, TFileFormats ignore)
{
    QString result;
    GetFileFormat(fileName, ignore, result);
    return result;
}

void TDetectFileFormat::GetFileFormat(QIODevice &stream, bool, QString &result)
{
    result.clear();
    // The stream must be open and seekable, since it is read twice from the start: once for the
    // head, once for the copy.
    stream.seek(0);
    const QByteArray head = stream.read(kHeadSize);
    stream.seek(0);
    result = DetectBuff(head);
    if (!result.isEmpty())
        return;

    // Each failure goes through here: one that mentions a virus becomes the answer "virus", any
    // other is thrown. The path variant returns the whole message instead.
    const auto fail = [&result](const QString &message) {
        if (message.contains(QLatin1StringView("virus"), Qt::CaseInsensitive)) {
            result = QStringLiteral("virus");
            return;
        }
        throw std::runtime_error(message.toStdString());
    };
    QString runFolder;
    try {
        runFolder = RunFolderPath();
    } catch (const std::runtime_error &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // In the process's private folder, never beside other users' files.
    QTemporaryFile copy(runFolder + QStringLiteral("/detect-XXXXXX"));
    if (!copy.open())
        return fail(copy.errorString());
    constexpr qint64 kBlock = 1 << 20;
    for (;;) {
        const QByteArray block = stream.read(kBlock);
        if (block.isEmpty())
            break;
        if (copy.write(block) != block.size()) {
            // Restores the position first, because fail may throw.
            stream.seek(0);
            return fail(copy.errorString());
        }
    }
    stream.seek(0);
    // The path variant opens the copy by name through a second handle and would miss bytes still
    // in this one's buffer.
    if (!copy.flush())
        return fail(copy.errorString());
    // The copy must stay alive during the call, as its destructor deletes the file. Its name has
    // no extension, so the tests on "p7m" and "insp" see none.
    GetFileFormat(copy.fileName(), TFileFormats(), result);
}
