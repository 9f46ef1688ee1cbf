/*
 * Turns RTF into DOCX, either through the word processor or with a small parser of its own. The
 * parser walks the bytes once, keeps the formatting of nested groups on a stack and reports text
 * runs, tabs and paragraph ends to a reader, which passes them to the DOCX writer. On top of that,
 * one function converts a file to another, and one replaces an RTF output by a DOCX under the same
 * name, working in a temporary folder. Errors are collected in the run record, which may be null.
 */
#include "Converter/HTML/xRichUtils.h"

#include "Common/xFileUtil.h"
#include "Converter/XML/SyntExport.h"
#include "Platform/AtomicFile.h"
#include "Platform/Cp1252.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Decides what becomes of characters: dText reports them, dSkip drops them, dColorTable looks only
// for semicolons. dStyleSheet is the table as a whole and dStyleEntry a group inside it, whose
// characters form the style's name.
enum TDest { dText, dSkip, dColorTable, dStyleSheet, dStyleEntry };

// What an RTF group scopes: copied at an opening brace and put back at the closing one. Anything
// that must outlast a group, such as the colour table, belongs in the parser instead.
struct TState
{
    TDest Dest = dText;
    int Color = 0;
    bool Bold = false;
    int Style = -1;
    int Uc = 1;
};

// Destinations whose text is not part of the document.
bool isSkippedDestination(std::string_view Word)
{
    static const char *const words[] = {"fonttbl",
                                        "filetbl",
                                        "info",
                                        "pict",
                                        "object",
                                        "header",
                                        "headerl",
                                        "headerr",
                                        "headerf",
                                        "footer",
                                        "footerl",
                                        "footerr",
                                        "footerf",
                                        "footnote",
                                        "fldinst",
                                        "listtable",
                                        "listoverridetable",
                                        "revtbl",
                                        "rsidtbl",
                                        "pgdsctbl",
                                        "xmlnstbl",
                                        "themedata",
                                        "colorschememapping",
                                        "latentstyles",
                                        "datastore",
                                        "generator",
                                        "nonshppict",
                                        "shp",
                                        "bkmkstart",
                                        "bkmkend",
                                        "pn",
                                        "pntext",
                                        "listtext",
                                        "author",
                                        "operator",
                                        "title",
                                        "subject",
                                        "keywords",
                                        "comment",
                                        "doccomm",
                                        "company"};
    for (const char *w : words)
        if (Word == w)
            return true;
    return false;
}

// The code point's size picks one to four bytes: 0xA0 needs two and becomes C2 A0.
void appendUtf8(std::string &Out, char32_t Cp)
{
    if (Cp < 0x80) {
        Out += char(Cp);
    } else if (Cp < 0x800) {
        Out += char(0xC0 | (Cp >> 6));
        Out += char(0x80 | (Cp & 0x3F));
    } else if (Cp < 0x10000) {
        Out += char(0xE0 | (Cp >> 12));
        Out += char(0x80 | ((Cp >> 6) & 0x3F));
        Out += char(0x80 | (Cp & 0x3F));
    } else {
        Out += char(0xF0 | (Cp >> 18));
        Out += char(0x80 | ((Cp >> 12) & 0x3F));
        Out += char(0x80 | ((Cp >> 6) & 0x3F));
        Out += char(0x80 | (Cp & 0x3F));
    }
}

// Reads a view of the caller's bytes, which must outlive the parser. Results go out through three
// plain function pointers.
class TParser
{
public:
    TParser(std::string_view Rtf, TRtfReader &Reader,
            void (*Text)(TRtfReader &, const TRtfReader::TFormat &, std::string_view),
            void (*Tab)(TRtfReader &, const TRtfReader::TFormat &), void (*Par)(TRtfReader &))
        : FRtf(Rtf), FReader(Reader), FText(Text), FTab(Tab), FPar(Par)
    {
    }

    void Run()
    {
        size_t i = 0;
        while (i < FRtf.size()) {
            const char c = FRtf[i];
            if (c == '{') {
                // The inner group starts with a copy of the current state, so a group within a
                // skipped one is skipped as well.
                FStack.push_back(FState);
                FSkipChars = 0;
                // Only a group directly inside the style sheet starts an entry; deeper groups keep
                // adding to the same one.
                if (FState.Dest == dStyleSheet) {
                    FState.Dest = dStyleEntry;
                    FEntry = TEntry();
                }
                ++i;
            } else if (c == '}') {
                endGroup();
                ++i;
            } else if (c == '\\') {
                i = control(i + 1);
            } else if (c == '\r' || c == '\n') {
                ++i;
            } else {
                if (FSkipChars > 0)
                    --FSkipChars;
                else
                    character(Cp1252ToUnicode(static_cast<unsigned char>(c)));
                ++i;
            }
        }
        // Text after the last \par has nothing else to push it out.
        flushText();
    }

private:
    struct TEntry
    {
        int Cs = -1;
        std::string Name;
    };

    // Colour 0, or an index beyond the table, leaves the format's default colour; an unknown style
    // number leaves the name empty.
    TRtfReader::TFormat format() const
    {
        TRtfReader::TFormat f;
        if (FState.Color > 0 && size_t(FState.Color) < FColors.size())
            f.Rgb = FColors[size_t(FState.Color)];
        f.Bold = FState.Bold;
        if (const auto it = FStyleNames.find(FState.Style); it != FStyleNames.end())
            f.StyleName = it->second;
        return f;
    }

    void endGroup()
    {
        // A closing brace too many is ignored, so the state stays usable.
        if (FStack.empty())
            return;
        if (FState.Dest == dStyleEntry && FEntry.Cs >= 0) {
            // Works on a copy, because a nested group's end comes here too. The outer end then
            // stores the longer name over the earlier one. RTF ends the name with a semicolon,
            // which is trimmed.
            std::string name = FEntry.Name;
            while (!name.empty() && (name.back() == ' ' || name.back() == ';'))
                name.pop_back();
            FStyleNames[FEntry.Cs] = QString::fromUtf8(name.data(), qsizetype(name.size())).trimmed();
        }
        FState = FStack.back();
        FStack.pop_back();
        FSkipChars = 0;
    }

    // Hands the gathered run over with the format it was gathered in, which may no longer be the
    // current one.
    void flushText()
    {
        if (!FPending.empty())
            FText(FReader, FPendingFormat, FPending);
        FPending.clear();
    }

    // Text is held back while the format stays equal, so "{\b a}{\b b}" arrives as the single bold
    // run "ab".
    void character(char32_t Cp)
    {
        switch (FState.Dest) {
        case dText: {
            const TRtfReader::TFormat f = format();
            if (!FPending.empty() && !(f == FPendingFormat))
                flushText();
            FPendingFormat = f;
            appendUtf8(FPending, Cp);
            break;
        }
        case dColorTable:
            // A semicolon ends an entry, and one without components counts as 0.
            // "{\colortbl;\red255\green0\blue0;}" gives the entries 0 and FF0000, so \cf1 is red.
            if (Cp == ';') {
                FColors.push_back(FColorSet ? FColor : 0);
                FColor = 0;
                FColorSet = false;
            }
            break;
        case dStyleEntry:
            appendUtf8(FEntry.Name, Cp);
            break;
        default:
            break;
        }
    }

    // RTF writes the number as a signed 16-bit value, so larger code units come out negative.
    // Characters beyond 16 bits arrive as two units: -10179 is D83D and is held in FHigh, then
    // -8704 is DE00, and together they make 1F600. A half without its partner becomes the
    // replacement character.
    void unicode(int N)
    {
        const char32_t u = char32_t(N < 0 ? N + 65536 : N);
        if (u >= 0xD800 && u < 0xDC00) {
            if (FHigh)
                character(0xFFFD);
            FHigh = u;
            return;
        }
        if (u >= 0xDC00 && u < 0xE000) {
            character(FHigh ? 0x10000 + ((FHigh - 0xD800) << 10) + (u - 0xDC00) : 0xFFFD);
            FHigh = 0;
            return;
        }
        if (FHigh)
            character(0xFFFD);
        FHigh = 0;
        character(u);
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The control word or symbol after a backslash at i; answers the offset after it.
    size_t control(size_t i)
    {
        if (i >= FRtf.size())
            return i;
        const char c = FRtf[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter) {
            if (c == '\'') {
                const int hi = i + 1 < FRtf.size() ? hexValue(FRtf[i + 1]) : -1;
                const int lo = i + 2 < FRtf.size() ? hexValue(FRtf[i + 2]) : -1;
                // Without two hex digits only the quote is passed over, and what follows is read
                // as usual.
                if (hi < 0 || lo < 0)
                    return i + 1;
                // The whole escape counts as one fallback character.
                if (FSkipChars > 0)
                    --FSkipChars;
                else
                    character(Cp1252ToUnicode(static_cast<unsigned char>(hi * 16 + lo)));
                return i + 3;
            }
            FSkipChars = 0;
            switch (c) {
            case '\\':
            case '{':
            case '}':
                character(char32_t(c));
                break;
            case '~':
                character(0xA0);
                break;
            case '_':
                character(0x2011);
                break;
            case '*':
                // The mark allows readers to ignore a destination they do not know. Style entries
                // are exempt because character styles are written as "{\*\cs...}" and their names
                // would be lost.
                if (FState.Dest != dStyleEntry)
                    FState.Dest = dSkip;
                break;
            // A backslash before a line break means the same as \par.
            case '\r':
            case '\n':
                word("par", false, 0);
                break;
            default:
                break;
            }
            return i + 1;
        }
        size_t j = i;
        while (j < FRtf.size() && j - i < 32 &&
               ((FRtf[j] >= 'a' && FRtf[j] <= 'z') || (FRtf[j] >= 'A' && FRtf[j] <= 'Z')))
            ++j;
        const std::string_view name = FRtf.substr(i, j - i);
        bool hasParam = false;
        long long param = 0;
        bool negative = false;
        // A minus belongs to the number only when a digit follows; otherwise it stays in the text.
        if (j < FRtf.size() && FRtf[j] == '-' && j + 1 < FRtf.size() && FRtf[j + 1] >= '0' &&
            FRtf[j + 1] <= '9') {
            negative = true;
            ++j;
        }
        while (j < FRtf.size() && FRtf[j] >= '0' && FRtf[j] <= '9') {
            hasParam = true;
            // Further digits are consumed but no longer added, so the value stays below 1000000000
            // and fits an int.
            if (param < 100000000)
                param = param * 10 + (FRtf[j] - '0');
            ++j;
        }
        // One blank after the word is its delimiter and not text; a second one would be text.
        if (j < FRtf.size() && FRtf[j] == ' ')
            ++j;
        word(name, hasParam, int(negative ? -param : param));
        return j;
    }

    void word(std::string_view Name, bool HasParam, int Param)
    {
        // Comes before the reset of FSkipChars, which this word sets itself. The count is set in
        // skipped groups too, so that the fallback is passed over there as well.
        if (Name == "u" && HasParam) {
            if (FState.Dest != dSkip)
                unicode(Param);
            FSkipChars = FState.Uc;
            return;
        }
        FSkipChars = 0;
        // Inside a skipped destination no word has any effect, so only the closing brace ends the
        // skipping.
        if (FState.Dest == dSkip)
            return;
        if (Name == "colortbl") {
            FState.Dest = dColorTable;
        } else if (Name == "stylesheet") {
            FState.Dest = dStyleSheet;
        } else if (isSkippedDestination(Name)) {
            FState.Dest = dSkip;
        } else if (FState.Dest == dColorTable) {
            // Each component replaces its own byte of 0xRRGGBB and leaves the other two, so their
            // order does not matter.
            const unsigned v = unsigned(std::clamp(Param, 0, 255));
            if (Name == "red")
                FColor = (FColor & 0x00FFFF) | (v << 16);
            else if (Name == "green")
                FColor = (FColor & 0xFF00FF) | (v << 8);
            else if (Name == "blue")
                FColor = (FColor & 0xFFFF00) | v;
            else
                return;
            FColorSet = true;
        } else if (Name == "cs") {
            // Inside the style sheet the number names the style being defined; in text it selects
            // one.
            if (FState.Dest == dStyleEntry)
                FEntry.Cs = Param;
            else
                FState.Style = Param;
        } else if (Name == "cf") {
            FState.Color = Param;
        } else if (Name == "b") {
            // "\b" and "\b1" switch bold on, "\b0" switches it off.
            FState.Bold = !HasParam || Param != 0;
        } else if (Name == "plain") {
            // Resets the character format but leaves the destination and the fallback count alone.
            FState.Color = 0;
            FState.Bold = false;
            FState.Style = -1;
        } else if (Name == "uc") {
            FState.Uc = std::max(0, Param);
        } else if (FState.Dest == dText && (Name == "par" || Name == "line")) {
            // The held-back text must go out first, or the paragraph would end before its last
            // words.
            flushText();
            FPar(FReader);
        } else if (FState.Dest == dText && Name == "tab") {
            flushText();
            FTab(FReader, format());
        }
    }

    std::string_view FRtf;
    TRtfReader &FReader;
    void (*FText)(TRtfReader &, const TRtfReader::TFormat &, std::string_view);
    void (*FTab)(TRtfReader &, const TRtfReader::TFormat &);
    void (*FPar)(TRtfReader &);
    TState FState;
    std::vector<TState> FStack;
    // Indexed by \cf, entry 0 being the one before the table's first semicolon.
    std::vector<std::uint32_t> FColors;
    std::uint32_t FColor = 0;
    bool FColorSet = false;
    std::map<int, QString> FStyleNames;
    TEntry FEntry;
    std::string FPending;
    TRtfReader::TFormat FPendingFormat;
    // Fallback characters still to be dropped; a brace or another control word clears it.
    int FSkipChars = 0;
    // The first half of a surrogate pair waiting for its second, or 0.
    char32_t FHigh = 0;
};

// The reader's document into the DOCX writer; each format met becomes a character style.
class TDocxFromRtf : public TRtfReader
{
public:
    explicit TDocxFromRtf(TDocxWriter &Writer) : FWriter(Writer) {}
    bool HasText() const { return FHasText; }
    // Closes the last paragraph only when something was added since the last \par, so no empty one
    // is appended.
    void Finish()
    {
        if (FOpen)
            FWriter.EndParagraph();
    }

protected:
    void OnText(const TFormat &Format, std::string_view Utf8) override
    {
        // Blanks and tabs alone do not count, so a document holding nothing else is reported as
        // having no text.
        for (char c : Utf8)
            if (c != ' ' && c != '\t')
                FHasText = true;
        FWriter.Text(style(Format), Utf8);
        FOpen = true;
    }
    void OnTab(const TFormat &Format) override
    {
        FWriter.Tab(style(Format));
        FOpen = true;
    }
    void OnParagraph() override
    {
        FWriter.EndParagraph();
        FOpen = false;
    }

private:
    // The default format needs no style and answers -1. Others are looked up among those already
    // added, so a format is added to the writer once. Without a style name it is named after its
    // look, such as "Text FF0000 bold".
    int style(const TFormat &Format)
    {
        if (Format == TFormat())
            return -1;
        for (size_t i = 0; i < FFormats.size(); ++i)
            if (FFormats[i].first == Format)
                return FFormats[i].second;
        QString name = Format.StyleName;
        if (name.isEmpty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "Text %06X%s", unsigned(Format.Rgb), Format.Bold ? " bold" : "");
            name = QString::fromLatin1(buf);
        }
        const int index = FWriter.AddStyle(name, Format.Rgb, Format.Bold);
        FFormats.emplace_back(Format, index);
        return index;
    }

    TDocxWriter &FWriter;
    std::vector<std::pair<TFormat, int>> FFormats;
    bool FHasText = false;
    bool FOpen = false;
};

// Adds to what the run reports: a failure of the word processor stays in front.
void addError(TWordRun *Run, const QString &Text)
{
    // A null Run means the caller wants no report.
    if (Run)
        Run->Error = Run->Error.isEmpty() ? Text : Run->Error + QStringLiteral("; ") + Text;
}

} // namespace

bool TRtfReader::Read(const QByteArray &Rtf)
{
    if (!Rtf.left(5).toLower().startsWith("{\\rtf"))
        return false;
    // A local struct has the access rights of the member function around it, so it can call the
    // reader's handlers and lend them to the parser as plain functions.
    struct TCalls
    {
        static void text(TRtfReader &r, const TFormat &f, std::string_view s) { r.OnText(f, s); }
        static void tab(TRtfReader &r, const TFormat &f) { r.OnTab(f); }
        static void par(TRtfReader &r) { r.OnParagraph(); }
    };
    TParser(std::string_view(Rtf.constData(), size_t(Rtf.size())), *this, TCalls::text, TCalls::tab,
            TCalls::par)
        .Run();
    return true;
}

bool WriteRtfAsDocx(const QByteArray &Rtf, QIODevice &Out)
{
    TDocxWriter writer(Out);
    TDocxFromRtf reader(writer);
    if (!reader.Read(Rtf))
        return false;
    reader.Finish();
    // Leaves before the writer is finished, so on false the caller must not keep what is in Out.
    if (!reader.HasText())
        return false;
    writer.Finish();
    return true;
}

bool ConvertRtfToDocx(const QString &Source, const QString &Dest, bool UseWord, TWordRun *Run)
{
    if (UseWord && ConvertWithWord(Source, Dest, Run))
        return true;
    // A cancelled run must not go on with the built-in converter.
    if (Run && Run->Cancelled)
        return false;
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly)) {
        addError(Run, QStringLiteral("Cannot open file \"%1\". %2").arg(Source, in.errorString()));
        return false;
    }
    const QByteArray rtf = in.readAll();
    TAtomicFile out(Dest);
    try {
        // Commit is the last step and is reached only with a complete document; the other branches
        // record an error and end in false.
        if (!out.open(QIODevice::WriteOnly)) {
            addError(Run, QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, out.errorString()));
        } else if (!WriteRtfAsDocx(rtf, out)) {
            addError(Run, out.Failed()
                              ? QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, out.errorString())
                              : QStringLiteral("The RTF file does not load or holds no text"));
        } else if (!out.Commit()) {
            addError(Run, QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, out.errorString()));
        } else {
            // Fallback tells that the word processor was wanted but the built-in converter did the
            // work.
            if (Run && UseWord)
                Run->Fallback = true;
            return true;
        }
    } catch (const ESyntExportError &e) {
        addError(Run, QString::fromUtf8(e.what()));
    }
    return false;
}

// Lengths are compared in encoded bytes, since file systems count those. With a NAME_MAX of 255,
// names up to 242 bytes are kept; longer ones become "document" plus the old extension.
QString WorkDocxFile(const TTempFolder &Work, const QString &Output)
{
    // From the intermediate "<name>.rtf" the word processor stores "<name>.docx" and locks it as
    // ".~lock.<name>.docx#": 13 bytes more than the name, and a store it cannot lock fails.
    constexpr qsizetype wordProcessorAdds = 13;
    const QString name = ExtractNamePart(Output);
    if (QFile::encodeName(name).size() + wordProcessorAdds <= NAME_MAX)
        return Work.File(name);
    return Work.File(QStringLiteral("document") + name.mid(ExtractFileNameNoExt(name, false).size()));
}

void ConvertRtfOutputToDocx(const QString &FileName, bool StripFormFeeds, bool UseWord, TWordRun *Run)
{
    // Output that is not RTF is left as it is, without an error.
    const QByteArray head = ReadFilePrefix(FileName, 6);
    if (head.size() < 3 || head.toLower() != "{\\rtf1")
        return;
    // Done before either converter sees the file, and written back only when there is a form feed
    // to remove.
    if (StripFormFeeds) {
        QFile f(FileName);
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray bytes = f.readAll();
            f.close();
            if (bytes.contains('\f'))
                WriteFileAtomic(FileName, bytes.replace('\f', QByteArray()));
        }
    }
    // The intermediate and the DOCX are made in the run folder, where the next run's sweep finds
    // what a killed one left, and go on every path; no RTF stays under the output's name meanwhile.
    // The intermediate's extension spares the word processor a long look at the content for its
    // format in every file. The DOCX keeps the output's name (whose extension tells the format)
    // and takes the mode the RTF output has: that of the file it replaced, or a new file's.
    std::optional<TTempFolder> work;
    try {
        work.emplace();
    } catch (const std::exception &e) {
        addError(Run, QString::fromUtf8(e.what()));
        return;
    }
    // The file a link names changes, as every writer changes it; the link stays.
    const TOutputTarget output = FindOutputTarget(FileName);
    // A missing output has no refusal of its own, so the system's text for "no such file" stands
    // in.
    const QString refusal = output.Exists() ? output.Refusal() : GetSystemErrorText(ENOENT);
    if (!refusal.isEmpty()) {
        addError(Run, QStringLiteral("Cannot rename \"%1\". %2").arg(FileName, refusal));
        return;
    }
    const QString docx = WorkDocxFile(*work, FileName);
    const QString rtf = docx + QStringLiteral(".rtf");
    QString error;
    if (!MoveOrCopyFile(output.FileName, rtf, &error)) {
        addError(Run, QStringLiteral("Cannot rename \"%1\". %2").arg(FileName, error));
        return;
    }
    // Kept here because the nested call is told not to use the word processor and so cannot set
    // the flag itself. It reaches Run only once the DOCX is in place.
    bool fallback = false;
    if (!(UseWord && ConvertWithWord(rtf, docx, Run))) {
        if (Run && Run->Cancelled)
            return;
        // The word processor has had its chance: a failing or hanging one is not started twice.
        if (!ConvertRtfToDocx(rtf, docx, false, Run))
            return;
        fallback = UseWord;
    }
    ::chmod(QFile::encodeName(docx).constData(), output.OutputMode());
    if (!MoveOrCopyFile(docx, output.FileName, &error)) {
        addError(Run, QStringLiteral("Cannot write file \"%1\". %2").arg(FileName, error));
        return;
    }
    if (Run && fallback)
        Run->Fallback = true;
}
