/*
 * Converts documents to and from RTF by letting an external word processor work on files in a
 * private temporary folder. TMSConverters picks a converter from its import or export list, by
 * class or by file extension, and the converter runs one TConversion. That object claims the
 * process-wide g_running slot, reports progress, owns the folder and gives both back when it goes
 * out of scope. Failures leave as EMSConverterException, so a caller sees progress 100 only after
 * the result is complete.
 */
#include "Converter/HTML/MSConv.h"

#include "Common/xFileUtil.h"
#include "Converter/HTML/xService.h"
#include "Converter/HTML/xWordUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

namespace {

// One row of a format table, copied into a TMSConverter by the list constructor. Extensions are
// separated by spaces and their order counts: ConvertFromRTF takes the first one as the output
// type.
struct TFormatEntry
{
    const char *ConvClass;
    const char *Name;
    const char *Extensions;
    const char *FilterName;
};

// What the word processor reads into a text document, and what it writes from one.
const TFormatEntry ImportFormats[] = {
    {"HTML", "HTML Document", "htm html", "HTML (StarWriter)"},
    {"MSWord8", "Word 97-2003 Document", "doc dot", "MS Word 97"},
    {"MSWord12", "Word Document", "docx docm", "MS Word 2007 XML"},
    {"OpenDocument", "OpenDocument Text", "odt", "writer8"},
    {"WordPerfect", "WordPerfect Document", "wpd", "WordPerfect"},
};

// Find returns the first row that fits, so the order of rows decides when two formats share an
// extension.
const TFormatEntry ExportFormats[] = {
    {"HTML", "HTML Document", "htm html", "HTML (StarWriter)"},
    {"MSWord8", "Word 97-2003 Document", "doc", "MS Word 97"},
    {"MSWord12", "Word Document", "docx", "MS Word 2007 XML"},
    {"OpenDocument", "OpenDocument Text", "odt", "writer8"},
    {"Text", "Plain Text", "txt", "Text"},
};

// The one conversion running in this process.
const TMSConverter *g_running = nullptr;

// The busy test comes first, so a call made during a conversion gets code 5 even when no word
// processor can be found.
void checkCanStart()
{
    if (g_running || WordProcessorBusy())
        throw EMSConverterException(5);
    if (FindWordProcessor().isEmpty())
        throw EMSConverterException(1);
}

// Marks the running conversion while it exists; refuses to start a second one.
class TRunning
{
public:
    explicit TRunning(const TMSConverter *Converter)
    {
        // Must run before g_running is set: when it throws, the destructor does not run, and the
        // mark of the conversion already under way stays in place.
        checkCanStart();
        g_running = Converter;
    }
    ~TRunning() { g_running = nullptr; }
    TRunning(const TRunning &) = delete;
    TRunning &operator=(const TRunning &) = delete;
};

// One conversion of a converter, with its private folder: progress 0 when it starts, 0 while the
// word processor works, and 100 when Done.
class TConversion
{
public:
    // The members are built before this body runs, so a refused conversion reports no progress at
    // all. If the callback itself throws here, the finished members are still destroyed and
    // g_running is cleared.
    TConversion(TMSConverter *Converter, const TMSConverterProgress &Progress)
        : FRunning(Converter), FConverter(Converter), FProgress(Progress)
    {
        if (FProgress)
            FProgress(FConverter, 0);
    }

    // Runs the word processor once from Source to Dest. A failure becomes code -1 with the text
    // left in run.Error; if that is empty, the exception falls back to "Converter error -1".
    void Run(const QString &Source, const QString &Dest, const QString &ConvertTo, const QStringList &Extra)
    {
        TWordRun run;
        run.Poll = [this] {
            if (FProgress)
                FProgress(FConverter, 0);
            // The result is constant because the progress callback returns nothing: a callback
            // that wants to end the run has no value to do it with.
            return true;
        };
        if (!RunWordProcessor(Source, Dest, ConvertTo, Extra, &run))
            throw EMSConverterException(-1, run.Error);
    }
    // Called by the converter as its last step, once the result has been delivered. An exception
    // on the way skips it, so progress then ends without 100.
    void Done()
    {
        if (FProgress)
            FProgress(FConverter, 100);
    }
    // The path is of use only while this conversion exists, since the folder belongs to FTemp.
    QString TempFile(const QString &Name) const { return FTemp.File(Name); }

private:
    TRunning FRunning; // first: nothing is created when another conversion runs
    TMSConverter *FConverter;
    TMSConverterProgress FProgress;
    // Declared last and so destroyed first: the folder object is gone before FRunning lets the
    // next conversion start.
    TTempFolder FTemp;
};

} // namespace

// The message is stored as UTF-8, so a reader of what() has to decode it as such.
EMSConverterException::EMSConverterException(int Code, const QString &Message)
    : std::runtime_error(
          (Message.isEmpty() ? QStringLiteral("Converter error ") + QString::number(Code) : Message)
              .toStdString()),
      FCode(Code)
{
}

// --- TMSConverter

TMSConverter::TMSConverter(TMSConverterList *Owner, const QString &ConvClass, const QString &Name,
                           const QString &Extensions, const QString &FilterName)
    : FExtensions(Extensions), FName(Name), FOwner(Owner), FConvClass(ConvClass), FFilterName(FilterName)
{
    // Builds the dialog pattern from the extensions: "doc dot" becomes "*.doc;*.dot".
    QStringList patterns;
    for (const QString &ext : Extensions.split(u' ', Qt::SkipEmptyParts))
        patterns << QStringLiteral("*.") + ext;
    FFilter = patterns.join(u';');
}

// The content is not examined. A folder named like a document fails too, because only an ordinary
// file counts.
bool TMSConverter::IsFormatCorrect(const QString &FileName) const
{
    return QFileInfo(FileName).isFile();
}

void TMSConverter::ConvertToRTF(const QString &FileName, QIODevice &Stream,
                                const TMSConverterProgress &Progress)
{
    TConversion conversion(this, Progress);
    const QString rtf = conversion.TempFile(QStringLiteral("converted.rtf"));
    // The import filter is named outright, so the file is read as this converter's format, for
    // example with "--infilter=MS Word 97".
    conversion.Run(FileName, rtf, QStringLiteral("rtf:Rich Text Format"),
                   {QStringLiteral("--infilter=") + FFilterName});
    QFile in(rtf);
    if (!in.open(QIODevice::ReadOnly))
        throw EMSConverterException(-1, in.errorString());
    // Copying in blocks of 1 MiB keeps a large RTF out of memory. A short write counts as a
    // failure, and blocks written before it remain in Stream.
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (Stream.write(block) != block.size())
            throw EMSConverterException(-1, QStringLiteral("Cannot write the RTF: ") + Stream.errorString());
    }
    conversion.Done();
}

void TMSConverter::ConvertFromRTF(const QString &FileName, QIODevice &Stream,
                                  const TMSConverterProgress &Progress)
{
    TConversion conversion(this, Progress);
    // The temporary file takes the target's base name: "report.v2.docx" gives "report.v2.rtf".
    const QString rtf = conversion.TempFile(QFileInfo(FileName).completeBaseName() + QStringLiteral(".rtf"));
    {
        // The inner scope closes the file before the word processor opens it. The flush brings out
        // write errors that buffering would otherwise hold back until the close.
        QFile out(rtf);
        if (!out.open(QIODevice::WriteOnly) || out.write(Stream.readAll()) < 0 || !out.flush())
            throw EMSConverterException(-1, QStringLiteral("Cannot write the RTF: ") + out.errorString());
    }
    // Only the first extension is used: "htm html" gives the conversion type "htm:HTML
    // (StarWriter)".
    const QString ext = FExtensions.section(u' ', 0, 0, QString::SectionSkipEmpty);
    conversion.Run(rtf, FileName, ext + u':' + FFilterName, {});
    conversion.Done();
}

// --- TMSConverterList

TMSConverterList::TMSConverterList(TKind Kind) : FKind(Kind)
{
    // Each converter keeps a plain pointer to this list as its owner, so the list has to stay at
    // its address while its converters are in use.
    const auto add = [this](const TFormatEntry &f) {
        FList.push_back(std::make_unique<TMSConverter>(
            this, QString::fromLatin1(f.ConvClass), QString::fromLatin1(f.Name),
            QString::fromLatin1(f.Extensions), QString::fromLatin1(f.FilterName)));
    };
    if (Kind == ckImport)
        for (const TFormatEntry &f : ImportFormats)
            add(f);
    else
        for (const TFormatEntry &f : ExportFormats)
            add(f);
}

TMSConverter *TMSConverterList::Find(const QString &FileName, const QString &) const
{
    // Only the last suffix counts, in lower case: "Report.old.DOCX" is looked up as "docx". A name
    // without a suffix finds nothing.
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (ext.isEmpty())
        return nullptr;
    for (const auto &c : FList) {
        // Whole words: "htm" is not found in "html" alone.
        if (!c->Extensions().toLower().split(u' ', Qt::SkipEmptyParts).contains(ext))
            continue;
        // The format test is about reading: a file to be written need not exist yet.
        if (FKind == ckExport || c->ConvClass().compare(QLatin1String("HTML"), Qt::CaseInsensitive) == 0 ||
            c->IsFormatCorrect(FileName))
            return c.get();
    }
    // Both callers in TMSConverters turn this null into code 4.
    return nullptr;
}

// The extensions must match as a whole string. "odt" finds the OpenDocument converter in either
// list, but "doc" finds one only for export, because the import row reads "doc dot".
TMSConverter *TMSConverterList::FindConvClass(const QString &ConvClass) const
{
    for (const auto &c : FList)
        if (c->ConvClass().compare(ConvClass, Qt::CaseInsensitive) == 0 ||
            c->Extensions().trimmed().compare(ConvClass, Qt::CaseInsensitive) == 0)
            return c.get();
    return nullptr;
}

// Built on the first call and kept in FFilter, where an empty string means not built yet. The
// import list gives "htm;html;doc;dot;docx;docm;odt;wpd;".
QString TMSConverterList::GetFilter()
{
    if (!FFilter.isEmpty())
        return FFilter;
    QStringList seen;
    for (const auto &c : FList) {
        const QStringList words =
            c->Extensions().split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts);
        for (const QString &w : words) {
            if (w.startsWith(u'*') || seen.contains(w))
                continue;
            seen << w;
            FFilter += w + u';';
        }
    }
    return FFilter;
}

// --- TMSConverters

TMSConverters::TMSConverters(bool) {}

TMSConverters::~TMSConverters() = default;

// The list is created on first use and stays owned by this object, so the returned pointer must
// not be deleted or kept beyond it.
TMSConverterList *TMSConverters::ImportConverters()
{
    if (!FImportConverters)
        FImportConverters = std::make_unique<TMSConverterList>(TMSConverterList::ckImport);
    return FImportConverters.get();
}

TMSConverterList *TMSConverters::ExportConverters()
{
    if (!FExportConverters)
        FExportConverters = std::make_unique<TMSConverterList>(TMSConverterList::ckExport);
    return FExportConverters.get();
}

void TMSConverters::ConvertToRTF(const QString &FileName, QIODevice &Stream,
                                 const TMSConverterProgress &Progress, const QString &ConvClass)
{
    if (IsServiceProcess())
        throw EMSConverterException(7);
    // A given class skips both the extension lookup and the file test in Find, so a file with an
    // unusual extension can still be read.
    TMSConverter *converter = ConvClass.isEmpty() ? ImportConverters()->Find(FileName)
                                                  : ImportConverters()->FindConvClass(ConvClass);
    if (!converter)
        throw EMSConverterException(4);
    converter->ConvertToRTF(FileName, Stream, Progress);
}

void TMSConverters::ConvertFromRTF(const QString &FileName, QIODevice &Stream,
                                   const TMSConverterProgress &Progress, const QString &ConvClass)
{
    // FileName is the target here; it is used only for its extension and need not exist.
    TMSConverter *converter = ConvClass.isEmpty() ? ExportConverters()->Find(FileName)
                                                  : ExportConverters()->FindConvClass(ConvClass);
    if (!converter)
        throw EMSConverterException(4);
    converter->ConvertFromRTF(FileName, Stream, Progress);
}
