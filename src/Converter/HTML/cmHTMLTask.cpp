/*
 * Brings an HTML source, whether a local file, a web address, a shortcut or a compiled help file,
 * to the point where InternalConvert can produce the result. Convert finds the real input,
 * downloads it if needed, sets FURLRoot and passes special file types through an extension that
 * writes temporary HTML. Compiled help takes its own path: ConvertCHM turns each page into a
 * temporary PDF and joins them. ResolveURL works from FURLRoot, so its answers hold only after
 * Convert has set it.
 */
#include "Converter/HTML/cmHTMLTask.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/HTML/HtmlExt.h"
#include "Converter/HTML/xHCL.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chm_lib.h>

namespace {

// The files of a compiled help file, read through libchm.
class TChmReader
{
public:
    explicit TChmReader(const QString &FileName) : FFile(chm_open(QFile::encodeName(FileName).constData()))
    {
        // Throwing here means the destructor does not run, so chm_close is never given a null
        // handle.
        if (!FFile)
            throw EInOutError(
                QStringLiteral("Can not read the compiled help file \"%1\"").arg(FileName).toStdString());
    }
    ~TChmReader() { chm_close(FFile); }
    TChmReader(const TChmReader &) = delete;
    TChmReader &operator=(const TChmReader &) = delete;

    // The paths of the ordinary files, in the file's order ("/" first).
    std::vector<QByteArray> Entries() const
    {
        std::vector<QByteArray> result;
        // The library takes a plain C callback, so the lambda captures nothing and reaches the
        // result vector through the context pointer.
        chm_enumerate(
            FFile, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES,
            [](chmFile *, chmUnitInfo *Info, void *Context) {
                static_cast<std::vector<QByteArray> *>(Context)->push_back(QByteArray(Info->path));
                return CHM_ENUMERATOR_CONTINUE;
            },
            &result);
        return result;
    }

    // A path that is not in the file gives an empty array, just as an empty entry does; only an
    // oversized entry raises an error.
    QByteArray Read(const QByteArray &Path) const
    {
        chmUnitInfo info;
        if (chm_resolve_object(FFile, Path.constData(), &info) != CHM_RESOLVE_SUCCESS)
            return QByteArray();
        // A damaged directory cannot make us allocate without bound.
        constexpr LONGUINT64 MaxEntry = 256 << 20;
        if (info.length > MaxEntry)
            throw EInOutError(QStringLiteral("The compiled help file holds a damaged entry").toStdString());
        QByteArray bytes(qsizetype(info.length), Qt::Uninitialized);
        const LONGINT64 read = chm_retrieve_object(
            FFile, &info, reinterpret_cast<unsigned char *>(bytes.data()), 0, LONGINT64(info.length));
        // The buffer starts uninitialised, so it is cut to the bytes really delivered; a failed
        // read leaves it empty.
        bytes.truncate(qsizetype(std::max<LONGINT64>(read, 0)));
        return bytes;
    }

private:
    chmFile *FFile;
};

bool startsWithCI(const QString &Text, const char *Prefix)
{
    return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

} // namespace

// The cast is unchecked: FProperties must hold a THTMLConvertProperties before any method here
// uses it.
THTMLConvertProperties *TCustomHTMLTask::HTMLProperties() const
{
    return static_cast<THTMLConvertProperties *>(FProperties);
}

bool TCustomHTMLTask::IsRemoteRoot() const
{
    return startsWithCI(FURLRoot, "http://") || startsWithCI(FURLRoot, "https://");
}

// Both names are modifiable references, so Convert goes on with their values as they stand after
// this call.
bool TCustomHTMLTask::ExtensionToHTML(THTMLExtension &Extension, QString &Src, QString &Dest)
{
    return Extension.ToHTML(Src, Dest);
}

// Gives crSkip when no page is found or when anything throws, even after some pages were
// converted. Otherwise the result is crOK, unless the join reports something else.
TConvertResult TCustomHTMLTask::ConvertCHM(const QString &Source, const QString &Dest)
{
    TConvertResult result = crSkip;
    QStringList parts, names;
    try {
        const TChmReader chm(Source);
        const std::vector<QByteArray> entries = chm.Entries();
        QString css;
        // Only the first style sheet in the file's order is used, and it is applied to each page.
        for (const QByteArray &entry : entries) {
            if (GetFileExtLower(QString::fromUtf8(entry)) == QLatin1String("css")) {
                css = DecodeText(chm.Read(entry)) + QStringLiteral("\r\n");
                break;
            }
        }
        for (const QByteArray &entry : entries) {
            const QString name = QString::fromUtf8(entry);
            const QString ext = GetFileExtLower(name);
            const QByteArray bytes = chm.Read(entry);
            // A page is known by its extension or by its opening bytes, so an entry with another
            // extension still counts when it starts with the doctype. The byte comparison is
            // case-sensitive.
            if (!bytes.startsWith("<!DOCTYPE html ") && ext != QLatin1String("htm") &&
                ext != QLatin1String("html"))
                continue;
            result = crOK;
            const QString part = GetTempFileNameWithExt(QStringLiteral(".pdf"));
            ForceFolder(ExtractPathPart(part));
            // Noted before the conversion, so the clean-up below also removes a part whose
            // conversion threw.
            parts << part;
            // Entry paths start with "/", which is dropped for display: "/intro.htm" becomes
            // "intro.htm".
            names << name.mid(1);
            ConvertHTMLToPDF(DecodeText(bytes), css, part);
        }
        if (!parts.isEmpty()) {
            TPDFCombineParams params;
            InitPDFCombineParams(params);
            params.Sources = parts;
            params.DisplayNames = names;
            // The join applies the PDF options; one that fails is no success.
            if (const TConvertResult joined = CombinePdfGroup(this, Dest, params); joined != crOK)
                result = joined;
        }
    } catch (const std::exception &e) {
        FProperties->AddLog(liError, Source, QString::fromUtf8(e.what()));
        result = crSkip;
    }
    // Reached after success and after a caught error alike, so the temporary parts go in both
    // cases.
    for (const QString &part : std::as_const(parts))
        QFile::remove(part);
    return result;
}

TConvertResult TCustomHTMLTask::Convert(const QString &Source, const QString &Dest, PCustomInfo)
{
    TaskStartTime = Ticks();
    NewDest = Dest;
    if (HTMLProperties()->FileNameTemplateSetup)
        NewDest = HTMLProperties()->GetFileNameByTemplate(Dest);

    // A shortcut is replaced by the address it holds, which may be a web address or a local path;
    // both are handled below.
    QString address = Source;
    if (GetFileExtLower(Source) == QLatin1String("url")) {
        address = ReadURLFromShortcut(Source);
        if (address.isEmpty()) {
            FProperties->AddLog(liWarning, Source, QStringLiteral("Can not find URL"));
            return crSkip;
        }
    }

    QString input;
    QStringList headers;
    // A web page is downloaded to a file first, so from here on input is a local file name in
    // either case. With an empty Source, input stays empty and FURLRoot keeps its former value.
    if (IsHTTPPath(address)) {
        DownloadFile(address, QStringLiteral("html"), input, headers);
        const QUrl url(address);
        // Scheme and host; a port other than the scheme's own stays with the host.
        FURLRoot =
            url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toString(QUrl::StripTrailingSlash);
    } else if (!Source.isEmpty()) {
        // The absolute folder of the page, with a closing delimiter, so that relative links
        // resolve inside it.
        FURLRoot = IncludeTrailingDelimiter(ExtractPathPart(QFileInfo(address).absoluteFilePath()));
        input = address;
    }

    std::unique_ptr<THTMLExtension> extension;
    QString temp;
    if (!input.isEmpty()) {
        const QString ext = GetFileExtLower(input);
        if (ext == QLatin1String("chm"))
            return ConvertCHM(input, NewDest);
        if (THTMLExtension::TFactory factory = THTMLExtension::Get(ext)) {
            temp = GetTempFileNameWithExt(QStringLiteral(".html"));
            extension = factory(this);
            // Set before the extension runs, because one that does the whole job itself needs the
            // final target and not the temporary file.
            extension->RealDest = NewDest;
            if (!ExtensionToHTML(*extension, input, temp)) {
                QFile::remove(temp);
                return crSkip;
            }
            // The extension has finished the job, so the temporary HTML is dropped and
            // InternalConvert is not called.
            if (extension->FullProcessed) {
                QFile::remove(temp);
                return crOK;
            }
        } else if (HTMLProperties()->Engine() == hteChrome && IsUTF16File(input)) {
            // Only the Chrome engine gets UTF-16 pages rewritten as UTF-8; for other engines the
            // input is passed on unchanged.
            temp = GetTempFileNameWithExt(QStringLiteral(".html"));
            ConvertUTF16ToUTF8(input, temp);
        }
    }
    QString html = temp.isEmpty() ? input : temp;
    // Deletes the temporary HTML after InternalConvert returns or throws. It holds the temporary
    // name and not the page's, so when no temporary file was made the user's own file is left
    // alone. Returns above this point remove the file themselves.
    struct TCleanup
    {
        QString File;
        ~TCleanup()
        {
            if (!File.isEmpty())
                QFile::remove(File);
        }
    } cleanup{temp};
    BeforeInternalConvert(html, headers);
    return InternalConvert(html, NewDest);
}

QString TCustomHTMLTask::ResolveURL(const QString &Link, bool Encode) const
{
    // A link without a scheme is taken as https, whatever the root is, and is returned without
    // regard to Encode.
    if (Link.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + Link;
    QUrl base;
    if (IsRemoteRoot() || FURLRoot.contains(QLatin1String("://")))
        base = QUrl(FURLRoot);
    else if (!FURLRoot.isEmpty())
        // A local folder's name keeps its "\" as a character.
        base = QUrl::fromLocalFile(IncludeTrailingDelimiter(FURLRoot));
    // Backslashes of Windows-made pages are path delimiters.
    const QUrl link(QString(Link).replace(u'\\', u'/'));
    // With the root folder "/docs/", the link "img\a.png" resolves to "/docs/img/a.png". Without a
    // root the link stays as it is, apart from its slashes.
    const QUrl resolved = base.isEmpty() ? link : base.resolved(link);
    if (Encode)
        return QString::fromLatin1(resolved.toEncoded());
    // Unencoded results come in two forms: a plain file path for local targets, and
    // percent-decoded text for others.
    if (resolved.isLocalFile())
        return resolved.toLocalFile();
    const QString text = QUrl::fromPercentEncoding(resolved.toEncoded());
    return text.isEmpty() ? Link : text;
}

// Scans the shortcut as an INI file, reading at most 1 MiB, and returns the first URL key of its
// [InternetShortcut] section. An empty result covers an unreadable file as well as a missing key.
QString TCustomHTMLTask::ReadURLFromShortcut(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = DecodeText(file.read(1 << 20)).split(u'\n');
    bool inSection = false;
    for (QString line : lines) {
        // Lines are split at the line feed alone, so trimming also takes off the carriage return.
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            inSection = line.compare(QLatin1String("[InternetShortcut]"), Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // The line is split at its first "=", so further ones inside the address, as in a query,
        // are kept.
        if (eq > 0 && line.left(eq).trimmed().compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

bool TCustomHTMLTask::IsUTF16File(const QString &FileName)
{
    const QByteArray head = ReadFilePrefix(FileName, 2);
    if (QFileInfo(FileName).size() <= 2 || head.size() < 2)
        return false;
    // Besides the FF FE mark, a zero second byte counts: "<" in little-endian UTF-16 is 3C 00,
    // which text in an 8-bit encoding would not normally contain.
    return head.at(1) == 0 || (uchar(head.at(0)) == 0xFF && uchar(head.at(1)) == 0xFE);
}

bool TCustomHTMLTask::ConvertUTF16ToUTF8(const QString &Src, const QString &Dest)
{
    QFile in(Src);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    // Halving the size gives the number of 16-bit units and drops an odd last byte: 7 bytes are
    // read as 3 units.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    QFile out(Dest);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text.toUtf8()) >= 0;
}
