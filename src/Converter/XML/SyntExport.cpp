/*
 * Writes highlighted text as HTML, RTF or DOCX. For the first two, StartExport writes a header,
 * AddLine cuts a line into its style runs and passes them to the format's AddText, and
 * FinishExport writes the footer; the text gathers in a buffer that goes to the device in blocks.
 * TDocxWriter works apart from these classes: it takes styles, text, tabs and paragraph ends,
 * streams the document body into a zip through libarchive, and adds the style sheet in Finish. The
 * XML escaping and the colour conversion serve both HTML and DOCX.
 */
#include "Converter/XML/SyntExport.h"

#include "Converter/XML/XMLLexer.h"

#include <QIODevice>
#include <archive.h>
#include <archive_entry.h>
#include <cstdio>

namespace {

constexpr size_t FlushSize = 1 << 20;

// The next code point of UTF-8 text at i (advanced); a malformed byte gives U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t &i)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Number of bytes after the lead byte. Continuation bytes, and C0 and C1, which could only
    // start overlong forms, give 0 and count as malformed.
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
    // Also catches a sequence cut by the end of the text. Only one byte is passed over, so reading
    // resumes at the very next one.
    if (extra == 0 || c > 0xF4 || i + size_t(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. E2 82
    // AC gives 2, then 0x82, then 0x20AC.
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
        if ((d & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (d & 0x3F);
    }
    i += size_t(extra) + 1;
    return cp;
}

std::string hexColor(std::uint32_t rgb)
{
    char buf[8];
    // The mask holds the number to six digits, which fit the buffer with their NUL.
    std::snprintf(buf, sizeof buf, "%06X", unsigned(rgb & 0xFFFFFF));
    return buf;
}

// A package reader learns the type of a part from this list. A part added to the archive needs an
// entry here unless its extension's default fits; document.xml and styles.xml would otherwise pass
// as plain XML.
const char *const ContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "</Types>";

// Leads a reader from the package to its main document.
const char *const PackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Links the document to its style sheet, without which the style ids in the runs would point to
// nothing.
const char *const DocumentRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/></Relationships>";

const char *const WordNamespace = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A short write counts as a failure, so libarchive never takes a partly written block as done.
la_ssize_t deviceWrite(struct archive *, void *Client, const void *Buffer, size_t Length)
{
    auto *device = static_cast<QIODevice *>(Client);
    const qint64 n = device->write(static_cast<const char *>(Buffer), qint64(Length));
    return n == qint64(Length) ? la_ssize_t(n) : -1;
}

} // namespace

// Gives 0xRRGGBB. A top byte of FF marks a system colour, numbered in the low byte; these get
// fixed values, so the document does not depend on the system's colours. Other values have red and
// blue swapped: 0x00D77800 becomes 0x0078D7.
std::uint32_t DocumentColor(std::int32_t Color)
{
    const std::uint32_t v = std::uint32_t(Color);
    if ((v & 0xFF000000u) == 0xFF000000u) {
        switch (v & 0xFF) {
        case 0x05: // window
        case 0x0E: // highlight text
            return 0xFFFFFF;
        case 0x0D: // highlight
            return 0x0078D7;
        case 0x11: // grey text
            return 0x6D6D6D;
        default: // window text and the rest
            return 0x000000;
        }
    }
    // No colour reads as black here, so a caller that wants nothing drawn has to test for clNone
    // first, as the HTML header does for backgrounds.
    if (Color == clNone)
        return 0x000000;
    // Stored blue-green-red.
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

// For element text: quotes are left as they are, so a caller that builds an attribute has to
// escape them itself, as Finish does for style names.
void AppendXMLText(std::string &Out, std::string_view Text)
{
    size_t run = 0;
    size_t i = 0;
    const auto flush = [&](size_t end) { Out.append(Text.data() + run, end - run); };
    while (i < Text.size()) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        // Null keeps the byte in the run; an empty string drops it.
        const char *rep = nullptr;
        size_t skip = 1;
        if (c == '&')
            rep = "&amp;";
        else if (c == '<')
            rep = "&lt;";
        else if (c == '>')
            rep = "&gt;";
        else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            rep = "";
        else if (c == 0xEF && i + 2 < Text.size() && static_cast<unsigned char>(Text[i + 1]) == 0xBF &&
                 (static_cast<unsigned char>(Text[i + 2]) & 0xFE) == 0xBE) {
            rep = ""; // U+FFFE, U+FFFF
            skip = 3;
        }
        if (rep) {
            flush(i);
            Out += rep;
            i += skip;
            run = i;
        } else {
            ++i;
        }
    }
    // Copies what follows the last replacement, or the whole text when there was none.
    flush(i);
}

void AppendRTFText(std::string &Out, std::string_view Text)
{
    size_t i = 0;
    char buf[16];
    while (i < Text.size()) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c == ' ') {
            // LibreOffice reads a run of spaces as wider ones: spaces kept apart by empty groups
            // read back as they are, there and everywhere else.
            if (i > 0 && Text[i - 1] == ' ')
                Out += "{}";
            // Two blanks between a and b come out as "a {} b".
            Out += ' ';
            ++i;
            continue;
        }
        if (c >= 0x20 && c < 0x80) {
            // These three are RTF syntax and need a backslash to stand as text.
            if (c == '\\' || c == '{' || c == '}')
                Out += '\\';
            Out += char(c);
            ++i;
            continue;
        }
        if (c == '\t') {
            // The blank ends the control word and is not read as text.
            Out += "\\tab ";
            ++i;
            continue;
        }
        if (c < 0x20) {
            std::snprintf(buf, sizeof buf, "\\'%02x", unsigned(c));
            Out += buf;
            ++i;
            continue;
        }
        const char32_t cp = nextCodePoint(Text, i);
        const auto unit = [&](unsigned u) {
            std::snprintf(buf, sizeof buf, "\\u%d?", int(std::int16_t(std::uint16_t(u))));
            Out += buf;
        };
        if (cp > 0xFFFF) {
            // Beyond 16 bits a character goes as a surrogate pair: U+1F600 leaves 0xF600, giving
            // D83D and DE00, written as -10179 and -8704.
            const char32_t v = cp - 0x10000;
            unit(0xD800 + unsigned(v >> 10));
            unit(0xDC00 + unsigned(v & 0x3FF));
        } else {
            unit(unsigned(cp));
        }
    }
}

// --- TSyntExport

TSyntExport::~TSyntExport() = default;

// The device and the lexer are kept by pointer and must live until FinishExport. The fields are
// set before WriteHeader, which reads the title and the styles.
void TSyntExport::StartExport(QIODevice &Out, const TSyntaxLexer &Lexer, const QString &Title)
{
    FOut = &Out;
    FLexer = &Lexer;
    FTitle = Title;
    FLines = 0;
    FBuf.clear();
    FBuf.reserve(FlushSize + 4096);
    WriteHeader();
}

// A style number out of range, or a disabled style, falls back to style 0, so AddText can index
// the styles without a check.
int TSyntExport::EffectiveStyle(int Style) const
{
    if (Style < 0 || Style >= FLexer->StyleCount())
        return 0;
    return FLexer->Style(Style).Enabled ? Style : 0;
}

void TSyntExport::AddLine(std::string_view Line, const std::vector<TStyleRun> &Runs)
{
    const qsizetype size = qsizetype(Line.size());
    for (const TStyleRun &run : Runs) {
        // Stopping here relies on runs ordered by Start. Text that no run covers is not written.
        if (run.Start >= size)
            break;
        // A run may reach past the line: with 10 bytes, a run at 8 of length 5 is cut to bytes 8
        // and 9.
        const qsizetype end = std::min(size, run.Start + run.Length);
        AddText(EffectiveStyle(run.Style), Line.substr(size_t(run.Start), size_t(end - run.Start)));
    }
    EndLine();
    ++FLines;
    FlushIfFull();
}

// Without this call the footer and the text still in the buffer would not reach the device.
void TSyntExport::FinishExport()
{
    WriteFooter();
    Flush();
}

void TSyntExport::FlushIfFull()
{
    if (FBuf.size() >= FlushSize)
        Flush();
}

void TSyntExport::Flush()
{
    const char *p = FBuf.data();
    qint64 left = qint64(FBuf.size());
    while (left > 0) {
        const qint64 n = FOut->write(p, left);
        // Zero counts as a failure too, or the loop would never end.
        if (n <= 0)
            throw ESyntExportError("Cannot write: " + FOut->errorString().toStdString());
        p += n;
        left -= n;
    }
    FBuf.clear();
}

// --- THTMLSyntExport

std::string THTMLSyntExport::ClassName(const TLexStyle &Style)
{
    // Keeps ASCII letters and digits, in lower case, and turns a stretch of anything else between
    // them into one hyphen: "Tag  Name" gives tag-name. A name with none of them gives s.
    std::string name;
    bool gap = false;
    for (const char *p = Style.Name; *p; ++p) {
        const char c = *p;
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            // Stays false until something was written, so no hyphen leads; a gap at the end is
            // never written out.
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '-';
        gap = false;
        name += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name.empty() ? std::string("s") : name;
}

void THTMLSyntExport::WriteHeader()
{
    FClasses.clear();
    Put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
    AppendXMLText(FBuf, FTitle.toStdString());
    Put("</title>\n<style>\nbody { background: #FFFFFF; }\n"
        "pre { font-family: Consolas, monospace; font-size: 10pt; white-space: pre; }\n");
    for (int i = 0; i < FLexer->StyleCount(); ++i) {
        const TLexStyle &style = FLexer->Style(i);
        // Pushed in style order, because AddText finds the class by the style's number.
        FClasses.push_back(ClassName(style));
        Put(".");
        Put(FClasses.back());
        Put(" { color: #");
        Put(hexColor(DocumentColor(style.Color)));
        if (style.Bold)
            Put("; font-weight: bold");
        if (style.Background != clNone) {
            Put("; background-color: #");
            Put(hexColor(DocumentColor(style.Background)));
        }
        Put("; }\n");
    }
    Put("</style>\n</head>\n<body>\n<pre class=\"");
    Put(FClasses.empty() ? std::string_view() : std::string_view(FClasses[0]));
    Put("\">");
    // Tells EndLine whether anything was written since the opening pre tag.
    FAtPreStart = true;
}

void THTMLSyntExport::AddText(int Style, std::string_view Text)
{
    FAtPreStart = false;
    // Text in the default style inherits it from the <pre>.
    if (Style != 0) {
        Put("<span class=\"");
        Put(FClasses[size_t(Style)]);
        Put("\">");
    }
    size_t run = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c == '\t') {
            FBuf.append(Text.data() + run, i - run);
            Put(FTabText);
            run = i + 1;
        } else if (c == '&' || c == '<' || c == '>' || c < 0x20 || c == 0xEF) {
            FBuf.append(Text.data() + run, i - run);
            // The rare cases share the XML rules (and their dropping of forbidden characters).
            const size_t len = c == 0xEF ? std::min<size_t>(3, Text.size() - i) : 1;
            AppendXMLText(FBuf, Text.substr(i, len));
            // The loop's ++i steps over the last byte of the character.
            i += len - 1;
            run = i + 1;
        }
    }
    FBuf.append(Text.data() + run, Text.size() - run);
    if (Style != 0)
        Put("</span>");
}

void THTMLSyntExport::EndLine()
{
    // Readers drop a line break right after <pre>: an empty first line needs one more.
    if (FAtPreStart)
        Put("\n");
    FAtPreStart = false;
    Put("\n");
}

void THTMLSyntExport::WriteFooter()
{
    Put("</pre>\n</body>\n</html>\n");
}

// --- TRTFSyntExport

void TRTFSyntExport::WriteHeader()
{
    // No style is in force yet, so the first AddText writes its control words whatever its style.
    FCurrent = -1;
    // The colour table opens with an empty entry, the automatic colour 0. Style i therefore has
    // colour i + 1, and its character style takes the same number since 0 is the paragraph style.
    Put("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\r\n{\\fonttbl{\\f0\\fmodern\\fprq1\\fcharset0 Consolas;}}\r\n"
        "{\\colortbl;");
    char buf[64];
    for (int i = 0; i < FLexer->StyleCount(); ++i) {
        const std::uint32_t rgb = DocumentColor(FLexer->Style(i).Color);
        std::snprintf(buf, sizeof buf, "\\red%u\\green%u\\blue%u;", unsigned(rgb >> 16),
                      unsigned((rgb >> 8) & 0xFF), unsigned(rgb & 0xFF));
        Put(buf);
    }
    Put("}\r\n{\\stylesheet{\\s0\\f0\\fs20 Normal;}");
    for (int i = 0; i < FLexer->StyleCount(); ++i) {
        const TLexStyle &style = FLexer->Style(i);
        std::snprintf(buf, sizeof buf, "{\\*\\cs%d\\additive\\cf%d%s ", i + 1, i + 1,
                      style.Bold ? "\\b" : "");
        Put(buf);
        // The name goes through the escaper and not into buf, so its length does not matter.
        AppendRTFText(FBuf, style.Name);
        Put(";}");
    }
    Put("}\r\n\\viewkind4\\pard\\plain\\f0\\fs20\r\n");
}

void TRTFSyntExport::AddText(int Style, std::string_view Text)
{
    // Control words stay in force across \par, so they are written only when the style changes,
    // and \b0 has to switch off the bold of the style before.
    if (Style != FCurrent) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "\\cs%d\\cf%d%s ", Style + 1, Style + 1,
                      FLexer->Style(Style).Bold ? "\\b" : "\\b0");
        Put(buf);
        FCurrent = Style;
    }
    AppendRTFText(FBuf, Text);
}

void TRTFSyntExport::EndLine()
{
    Put("\\par\r\n");
}

void TRTFSyntExport::WriteFooter()
{
    // Closes the group that the header opened with \rtf1.
    Put("}\r\n");
}

// --- TDocxWriter

TDocxWriter::TDocxWriter(QIODevice &Out) : FOut(Out)
{
    FArchive = archive_write_new();
    if (!FArchive)
        throw ESyntExportError("Cannot create the DOCX archive");
    // Format, compression and padding have to be set before archive_write_open2 starts the output.
    check(archive_write_set_format_zip(FArchive));
    check(archive_write_zip_set_compression_deflate(FArchive));
    // The file ends at the zip's end record: word processors refuse a zip padded past it.
    check(archive_write_set_bytes_in_last_block(FArchive, 1));
    check(archive_write_open2(FArchive, &FOut, nullptr, deviceWrite, nullptr, nullptr));
    writeEntry("[Content_Types].xml", ContentTypes);
    writeEntry("_rels/.rels", PackageRels);
    writeEntry("word/_rels/document.xml.rels", DocumentRels);
    // The body goes out as it is written; its size is not known in advance.
    beginEntry("word/document.xml");
    // The document entry stays open from here until Finish, and what gathers in FBody belongs to
    // it. A zip is written one entry after another, so no other part can be added meanwhile.
    FBody = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w=\"";
    FBody += WordNamespace;
    FBody += "\"><w:body>";
}

TDocxWriter::~TDocxWriter()
{
    // Freeing an archive that is still open also closes it, which may write to the device, so the
    // device has to outlive the writer.
    if (FArchive)
        archive_write_free(FArchive);
}

void TDocxWriter::check(int Result)
{
    // libarchive's codes fall with severity, so warnings pass and only failures throw. When the
    // library has no text of its own, the device's error is given.
    if (Result < ARCHIVE_WARN) {
        const char *text = archive_error_string(FArchive);
        throw ESyntExportError(std::string("Cannot write the DOCX file: ") +
                               (text ? text : FOut.errorString().toStdString()));
    }
}

void TDocxWriter::beginEntry(const char *Name)
{
    // No size is set, unlike in writeEntry, because the length of the body is unknown when its
    // header is written.
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, Name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 315532800, 0); // 1980-01-01: the same bytes for the same text
    const int r = archive_write_header(FArchive, entry);
    // Freed before check, which may throw.
    archive_entry_free(entry);
    check(r);
}

void TDocxWriter::writeData(const std::string &Data)
{
    size_t done = 0;
    while (done < Data.size()) {
        const la_ssize_t n = archive_write_data(FArchive, Data.data() + done, Data.size() - done);
        // Zero bytes taken would repeat forever, so it is treated as fatal.
        if (n <= 0)
            check(n < 0 ? int(n) : ARCHIVE_FATAL);
        done += size_t(n);
    }
}

void TDocxWriter::writeEntry(const char *Name, const std::string &Data)
{
    archive_entry *entry = archive_entry_new();
    archive_entry_set_pathname(entry, Name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 315532800, 0);
    archive_entry_set_size(entry, la_int64_t(Data.size()));
    const int r = archive_write_header(FArchive, entry);
    archive_entry_free(entry);
    check(r);
    writeData(Data);
}

void TDocxWriter::flushBody(bool Force)
{
    if (FBody.size() < FlushSize && !Force)
        return;
    writeData(FBody);
    FBody.clear();
}

// Returns the number that Text and Tab take as their style. The style sheet is written in Finish,
// so styles may be added up to then.
int TDocxWriter::AddStyle(const QString &Name, std::uint32_t Rgb, bool Bold)
{
    std::string id;
    for (QChar c : Name)
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            id += char(c.unicode());
    if (id.empty())
        id = "Style";
    const std::string base = id;
    for (int n = 2;; ++n) {
        // Finish gives this id to the paragraph style. Numbers are appended to the base: a second
        // "Key" becomes Key2 and a third Key3.
        bool taken = id == "Normal";
        for (const TStyle &s : FStyles)
            taken = taken || s.Id == id;
        if (!taken)
            break;
        id = base + std::to_string(n);
    }
    FStyles.push_back({Name, id, Rgb & 0xFFFFFF, Bold});
    return int(FStyles.size() - 1);
}

void TDocxWriter::openRun(int Style)
{
    if (!FParagraphOpen) {
        FBody += "<w:p>";
        FParagraphOpen = true;
    }
    // Text and tabs of one style share a run until another style or the paragraph's end closes it.
    if (FRunStyle == Style)
        return;
    closeRun();
    FBody += "<w:r>";
    // A number outside the list, such as -1, opens a run without a style, which shows in the
    // document's defaults.
    if (Style >= 0 && Style < int(FStyles.size())) {
        FBody += "<w:rPr><w:rStyle w:val=\"";
        FBody += FStyles[size_t(Style)].Id;
        FBody += "\"/></w:rPr>";
    }
    FRunStyle = Style;
}

void TDocxWriter::closeText()
{
    if (FTextOpen) {
        FBody += "</w:t>";
        FTextOpen = false;
    }
}

void TDocxWriter::closeRun()
{
    closeText();
    // -2 stands for no open run, so it cannot serve as a style number.
    if (FRunStyle != -2) {
        FBody += "</w:r>";
        FRunStyle = -2;
    }
}

void TDocxWriter::Text(int Style, std::string_view Utf8)
{
    // Empty text opens neither a run nor a paragraph.
    if (Utf8.empty())
        return;
    openRun(Style);
    if (!FTextOpen) {
        // Without the attribute a word processor may drop blanks at the ends of the text, and
        // indentation with them.
        FBody += "<w:t xml:space=\"preserve\">";
        FTextOpen = true;
    }
    AppendXMLText(FBody, Utf8);
}

void TDocxWriter::Tab(int Style)
{
    openRun(Style);
    // The tab element stands beside text elements in the run, not inside them; later text opens a
    // new one.
    closeText();
    FBody += "<w:tab/>";
}

void TDocxWriter::EndParagraph()
{
    closeRun();
    // A paragraph without text or tabs still gets its element, so blank lines are kept.
    FBody += FParagraphOpen ? "</w:p>" : "<w:p/>";
    FParagraphOpen = false;
    ++FParagraphs;
    flushBody(false);
}

void TDocxWriter::Finish()
{
    if (FFinished)
        return;
    // Closes a last line that was not ended by EndParagraph.
    if (FParagraphOpen)
        EndParagraph();
    // The section properties have to be the last child of the body. Sizes are in twentieths of a
    // point: a margin of 1134 is 56.7 pt, or 2 cm.
    FBody += "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
             "w:bottom=\"1134\" w:left=\"1134\" w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/>"
             "</w:sectPr></w:body></w:document>";
    // Has to come before writeEntry below, whose header ends the document entry.
    flushBody(true);

    std::string styles =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:styles xmlns:w=\"";
    styles += WordNamespace;
    // Font sizes are in half-points, so 20 is 10 pt.
    styles += "\"><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\" "
              "w:eastAsia=\"Consolas\" w:cs=\"Consolas\"/><w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>"
              "</w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
              "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
              "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
              "<w:qFormat/></w:style>";
    for (const TStyle &s : FStyles) {
        styles += "<w:style w:type=\"character\" w:customStyle=\"1\" w:styleId=\"";
        styles += s.Id;
        styles += "\"><w:name w:val=\"";
        std::string name;
        AppendXMLText(name, s.Name.toStdString());
        // The name stands in an attribute, and AppendXMLText leaves double quotes alone.
        for (char c : name) {
            if (c == '"')
                styles += "&quot;";
            else
                styles += c;
        }
        styles += "\"/><w:rPr>";
        if (s.Bold)
            styles += "<w:b/>";
        styles += "<w:color w:val=\"" + hexColor(s.Rgb) + "\"/></w:rPr></w:style>";
    }
    styles += "</w:styles>";
    writeEntry("word/styles.xml", styles);
    // Closing writes the zip's directory; a failure here is still reported, which the destructor
    // would not do.
    check(archive_write_close(FArchive));
    FFinished = true;
}
