/*
 * Recognises file formats by content rather than by file name, and runs external converter
 * programs. The detectors work on a bounded prefix of the file, on the streams of a compound file,
 * or on text already in memory, and share no state. Several are heuristics: they count characters
 * or compare lines, so a positive answer means a likely format, not a parsed one. DetectJsonKind
 * tries a cheap line test before it falls back to IsValidJson. DetectOleDocument reports a file it
 * cannot open by an exception, while IsValidJson and RunConverterApp turn failures into false and
 * -1.
 */
#include "Converter/Core/xWeb.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/CompoundFile.h"
#include "Platform/SourceFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace {

// Reads at most maxBytes from the start of a file; empty when it cannot be read.
QByteArray readPrefix(const QString &fileName, qint64 maxBytes)
{
    TSourceFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(maxBytes);
}

// Control characters count as blank too. The cast matters where char is signed: without it, bytes
// from 0x80 up would be negative and trimming would eat UTF-8 letters.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The view borrows the array's memory, so the array must outlive it and every line or trimmed
// piece cut from it.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Splits text into lines at CR LF, LF or CR; a final line break opens no empty line.
template <typename View> std::vector<View> splitLines(View text)
{
    std::vector<View> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one break: without this skip, "a\r\nb" would give an empty line between a and
        // b.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string_view skipUtf8Bom(std::string_view s)
{
    if (s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    return s;
}

// Checks syntax only; the handler discards the values. The encoded stream skips a UTF-8 byte order
// mark, so callers pass the raw bytes. Empty input and text after the root value are errors.
bool parsesAsJson(const QByteArray &bytes)
{
    rapidjson::MemoryStream memory(bytes.constData(), std::size_t(bytes.size()));
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    // Iterative parsing: nesting depth costs no stack.
    return !reader.Parse<rapidjson::kParseIterativeFlag>(input, handler).IsError();
}

std::size_t countChar(std::string_view s, char c)
{
    return std::size_t(std::count(s.begin(), s.end(), c));
}

std::u16string_view u16view(QStringView text)
{
    return std::u16string_view(text.utf16(), std::size_t(text.size()));
}

QStringView qview(std::u16string_view text)
{
    return QStringView(text.data(), qsizetype(text.size()));
}

std::string toStd(const QString &fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

// Tests for the signature of a local file header, so an archive without entries, which starts with
// another record, gives false. So does a file shorter than four bytes.
bool IsZipFile(const QString &fileName)
{
    return readPrefix(fileName, 4) == QByteArray("PK\x03\x04", 4);
}

// A message needs the root property stream to count at all; after that, text in one subject or
// body stream is enough. A file that does not open as a compound file gives false.
bool IsNonEmptyMsg(const QString &fileName)
{
    CompoundFile::OpenResult result;
    std::string error;
    const auto file = CompoundFile::open(toStd(fileName), result, error);
    if (!file || !file->hasRootStream("__properties_version1.0"))
        return false;
    // Subject and plain body, as Unicode and as 8-bit text.
    static constexpr std::pair<std::string_view, bool> kTextStreams[] = {
        {"__substg1.0_0037001F", true},
        {"__substg1.0_0037001E", false},
        {"__substg1.0_1000001F", true},
        {"__substg1.0_1000001E", false},
    };
    for (const auto &[name, utf16] : kTextStreams) {
        if (file->rootStreamHasText(name, utf16))
            return true;
    }
    // A message without subject and body still counts when it carries an attachment.
    return file->countRootStorages("__attach_version1.0_#", 1) > 0;
}

// Looks in the first 4096 bytes for header lines of a saved web page. The sender line must match
// in full, while a Content-ID line needs only its start and the "@mhtml." part.
bool IsMhtFile(const QString &fileName)
{
    const QString text = DecodeText(readPrefix(fileName, 4096));
    for (const std::u16string_view line : splitLines(u16view(text))) {
        if (line == u"From: <Saved by Blink>")
            return true;
        if (line.starts_with(u"Content-ID:") && line.find(u"@mhtml.") != line.npos)
            return true;
    }
    return false;
}

// Sets kind to "json" or "jsonl" and returns true; when the answer is false, kind is left as it
// was.
bool DetectJsonKind(const QString &fileName, QString &kind)
{
    const QByteArray head = readPrefix(fileName, 20480);
    const auto lines = splitLines(skipUtf8Bom(view(head)));
    bool objectLines = true;
    // The last line is not tested, since the prefix may end in the middle of it. Indented JSON
    // fails at its first line, a lone "{", and goes on to IsValidJson, as does a file with a blank
    // line in between.
    for (std::size_t i = 0; i + 1 < lines.size() && objectLines; ++i) {
        const std::string_view line = trimmed(lines[i]);
        objectLines = !line.empty() && line.front() == '{' && line.back() == '}';
    }
    if (objectLines && !lines.empty()) {
        kind = lines.size() == 1 ? QStringLiteral("json") : QStringLiteral("jsonl");
        return true;
    }
    if (!IsValidJson(fileName))
        return false;
    kind = QStringLiteral("json");
    return true;
}

// Files below 256000 bytes are parsed whole. Larger ones are judged by their first 20480 bytes,
// and only with thorough set may one below 1280000 bytes be parsed. Any exception gives false.
bool IsValidJson(const QString &fileName, bool thorough)
{
    try {
        TSourceFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = file.size();
        if (size < 256000) {
            // A look at the first 255 bytes rejects files that do not open with an array or object
            // before the whole is read.
            const QByteArray start = file.read(255);
            const std::string_view head = trimmed(skipUtf8Bom(view(start)));
            if (head.empty() || (head.front() != '[' && head.front() != '{'))
                return false;
            // Bounded even when the size reported was wrong (special files).
            if (!file.seek(0))
                return false;
            const QByteArray all = file.read(256000);
            return all.size() < 256000 && parsesAsJson(all);
        }
        const QByteArray start = file.read(20480);
        const std::string_view prefix = trimmed(skipUtf8Bom(view(start)));
        if (prefix.size() <= 31 || (prefix.front() != '[' && prefix.front() != '{'))
            return false;
        const std::size_t opening = countChar(prefix, '{');
        const std::size_t closing = countChar(prefix, '}');
        const std::size_t colons = countChar(prefix, ':');
        // Enough braces and colons in the prefix settle it without parsing, so an error further on
        // goes unnoticed.
        if (opening >= 16 && closing >= 16 && colons >= 255)
            return true;
        // Embedded images fill the prefix with data and leave few braces and colons, hence the
        // much lower limits.
        if (prefix.find("data:image/") != std::string_view::npos && opening > 1 && colons > 7)
            return true;
        if (!thorough)
            return false;
        if (countChar(prefix, '\\') > 32 && countChar(prefix, '/') > 32)
            return true;
        if (size >= 1280000 || !file.seek(0))
            return false;
        const QByteArray all = file.read(1280000);
        // A full buffer means the file may go on beyond it, so it is refused rather than parsed
        // cut off.
        return all.size() < 1280000 && parsesAsJson(all);
    } catch (...) {
        return false;
    }
}

// Returns an extension for the document kind, ".corrupted" for a damaged compound file, or an
// empty string when no known stream is found. Other failures to open raise std::runtime_error, so
// callers must be ready to catch it.
QString DetectOleDocument(const QString &fileName)
{
    CompoundFile::OpenResult result;
    std::string error;
    const auto file = CompoundFile::open(toStd(fileName), result, error);
    if (!file) {
        if (result == CompoundFile::OpenResult::corrupt)
            return QStringLiteral(".corrupted");
        throw std::runtime_error(error);
    }
    if (file->hasRootStream("Workbook") || file->hasRootStream("Book"))
        return QStringLiteral(".xls");
    static constexpr std::pair<std::string_view, std::string_view> kStreams[] = {
        {"WordDocument", ".doc"},
        {"PowerPoint Document", ".ppt"},
        {"HwpSummaryInformation", ".hwp"},
        {"EncryptedPackage", ".pass"},
    };
    for (const CompoundFile::Element &element : file->rootElements(100000)) {
        if (element.storage)
            continue;
        // Trimming also drops control characters, so a name with a leading 0x05, as property set
        // streams have, still matches. The first matching element decides, not the order of
        // kStreams.
        const QString name = QString::fromUtf8(trimmed(element.name));
        for (const auto &[streamName, answer] : kStreams) {
            if (name.compare(QLatin1StringView(streamName), Qt::CaseInsensitive) == 0)
                return QLatin1StringView(answer).toString();
        }
    }
    return QString();
}

namespace {

// Fields of a line split at delimiter; a field in double quotes counts once.
int fieldCount(std::string_view line, char delimiter)
{
    // Delimiters inside quotes do not split: a,b,"c,d" has three commas but gives 3 fields.
    int fields = 1;
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == delimiter && !quoted)
            ++fields;
    }
    return fields;
}

// Runs of delimiters count as one gap: two tabs between a and b give 2 words, where fieldCount
// gives 3 fields.
int wordCount(std::string_view line, char delimiter)
{
    int words = 0;
    bool inWord = false;
    for (char c : line) {
        const bool separator = c == delimiter;
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace

// Takes two passes over the sampled lines: the first counts delimiters per line, the second checks
// that the lines have the same shape. Both outputs are written even when the result is false.
bool DetectDelimitedText(const QString &fileName, QString &extension, QChar &delimiter)
{
    static constexpr char kDelimiters[] = {'\t', ',', ';', '|', '^', '\x1D'};
    constexpr int kCount = int(sizeof kDelimiters);
    const QByteArray head = readPrefix(fileName, 32 * 1024);
    const auto lines = splitLines(view(head));
    extension = QStringLiteral(".csv");
    delimiter = QLatin1Char('\t');
    const int lineCount = int(lines.size());
    if (lineCount < 3)
        return false;
    const int first = lineCount > 32 ? 16 : 0;
    const int last = std::min(lineCount - 3, first + 64);
    int totals[kCount] = {};
    int chosen = 0, highest = 0, lastWinner = 0, examined = 0;
    for (int i = first; i <= last; ++i) {
        const std::string_view line = lines[std::size_t(i)];
        if (trimmed(line).empty())
            continue;
        if (line.size() < 12 || line.size() > 10240)
            return false;
        int counts[kCount] = {};
        for (int d = 0; d < kCount; ++d)
            counts[d] = int(countChar(line, kDelimiters[d]));
        int winner = 0;
        // The strict comparison gives a tie to the delimiter listed first, so tab wins over comma.
        for (int d = 1; d < kCount; ++d) {
            if (counts[d] > counts[winner])
                winner = d;
        }
        // One non-blank line without a delimiter that occurs at least twice rejects the whole
        // file.
        if (counts[winner] <= 1)
            return false;
        totals[winner] += counts[winner];
        // Only lines without tabs can move chosen away from tab; a line with tabs just raises
        // highest.
        if (counts[0] == 0) {
            for (int d = 0; d < kCount; ++d) {
                if (counts[d] > highest) {
                    highest = counts[d];
                    chosen = d;
                }
            }
        } else {
            highest = std::max(highest, counts[winner]);
        }
        lastWinner = winner;
        ++examined;
    }
    bool accepted = false;
    if (examined > 4 && kDelimiters[lastWinner] != '^') {
        const char c = kDelimiters[chosen];
        const int end = std::min(lineCount - 3, 64);
        bool sameFields = true;
        int fields = -1;
        for (int i = first; i <= end && sameFields; ++i) {
            const std::string_view line = lines[std::size_t(i)];
            if (trimmed(line).empty())
                continue;
            const int n = fieldCount(line, c);
            sameFields = fields < 0 || n == fields;
            fields = n;
        }
        if (!sameFields && highest < 3) {
            const std::string_view model = lines[3];
            for (int i = 4; i <= end; ++i) {
                const std::string_view line = lines[std::size_t(i)];
                if (trimmed(line).empty())
                    continue;
                const bool same = kDelimiters[lastWinner] == '\t'
                                      ? wordCount(line, '\t') == wordCount(model, '\t')
                                      : line.size() == model.size();
                if (!same)
                    return false;
            }
        }
        accepted = true;
    }
    int overall = 0;
    for (int d = 1; d < kCount; ++d) {
        if (totals[d] > totals[overall])
            overall = d;
    }
    delimiter = QLatin1Char(kDelimiters[overall]);
    // Carets can be accepted on their total alone, even with too few lines for the checks above.
    if (kDelimiters[overall] == '^' && totals[overall] > 12)
        accepted = true;
    if (kDelimiters[chosen] == '^')
        extension = QStringLiteral(".tds");
    return accepted;
}

namespace {

bool isBase64Char(char16_t u, bool backslash)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+' ||
           u == '/' || u == '=' || u == '\r' || u == '\n' || (backslash && u == '\\');
}

} // namespace

// Judges the text by its alphabet and, when it has several lines, by their equal length; nothing
// is decoded. Texts under 255 characters are refused.
bool LooksLikeBase64(const QString &source)
{
    if (source.size() <= 254)
        return false;
    std::u16string_view start = u16view(QStringView(source).left(255));
    while (!start.empty() && start.front() <= u' ')
        start.remove_prefix(1);
    for (const std::u16string_view prefix : {u"PDN3", u"{", u"[", u"<"}) {
        if (start.starts_with(prefix))
            return false;
    }
    QStringView text(source);
    // An opening quote near the start, as in a quoted string value, is skipped with everything
    // before it.
    const qsizetype quote = text.left(16).indexOf(u'"');
    if (quote >= 0)
        text = text.mid(quote + 1);

    const auto lines = splitLines(u16view(text));
    if (lines.size() <= 1) {
        QStringView line = lines.empty() ? QStringView() : qview(lines.front());
        const qsizetype marker = line.indexOf(u"base64,");
        if (marker >= 0)
            line = line.mid(marker + 7);
        // The last character is left out, so a closing quote does no harm; beyond 10240 characters
        // only the first 10240 are checked. Backslashes pass here because a quoted string may hold
        // escapes such as \n.
        const qsizetype checked = line.size() > 10240 ? 10240 : line.size() - 1;
        for (qsizetype i = 0; i < checked; ++i) {
            if (!isBase64Char(line[i].unicode(), true))
                return false;
        }
        return true;
    }
    if (lines.size() <= 7)
        return false;
    // The first two lines may be headers and the last may be shorter, so these are not checked.
    // With 8 lines the loop covers 2 to 6, and lines[i + 1] stays in range.
    const std::size_t last = std::min(lines.size() - 2, std::size_t(2) + 10240 - 1);
    for (std::size_t i = 2; i <= last; ++i) {
        const std::u16string_view line = lines[i];
        for (std::size_t k = 0; k + 1 < line.size(); ++k) {
            if (!isBase64Char(line[k], false))
                return false;
        }
        // Lines must be as long as the one before, except next to an empty line, where a block may
        // start or end.
        const bool besideEmpty = lines[i - 1].empty() || lines[i + 1].empty();
        if (!besideEmpty && line.size() != lines[i - 1].size())
            return false;
    }
    return true;
}

// Passes source, destination and then the extra parameters. Returns the exit code, or -1 when the
// run raises an exception or, with wait set, yields one of two reserved codes.
int RunConverterApp(const QString &program, const QString &source, const QString &destination,
                    const QStringList &extraParams, int timeoutMs, bool wait, const QString &currentFolder)
{
    // The program is never looked up on PATH: a bare name means the program's own folder.
    const QString name = QString(program).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString executable = name;
    if (!name.contains(QLatin1Char('/')) || !QFileInfo(name).isFile())
        executable = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    try {
        // A program that runs too long is ended together with everything it started.
        const int code = ExecuteAndWait(executable, QStringList{source, destination} + extraParams,
                                        currentFolder, timeoutMs < 0 ? 0 : std::max(timeoutMs, 1), wait);
        // Without wait the code is handed on unchanged, since a program still running is then no
        // failure.
        return wait && (code == STILL_ACTIVE_EXIT_CODE || code == 2147483647) ? -1 : code;
    } catch (const std::exception &) {
        return -1;
    }
}
