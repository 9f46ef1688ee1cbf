/*
 * Converts an HTML page, web archive or text file, local or from the network, to the output type
 * set in the properties. Convert sends local files for word-processor and text types to
 * ConvertByRichView2 and plain text for a spreadsheet to ConvertToXLS; the rest goes through
 * convertDocument, which loads a viewer, makes an engine and hands both to renderDocument. The
 * viewer calls back into the task for resources, progress, headers and footers. URL, Host and
 * NewSourceFile decide where a reference is looked for, so they are set before loading.
 * CombineParts joins a batch's parts.
 */
#include "Converter/HTML/HTMTask.h"

#include "Common/uAdvHttp.h"
#include "Common/xAbort.h"
#include "Common/xColor.h"
#include "Common/xFileUtil.h"
#include "Common/xStrRoutines.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/HtmlViewer.h"
#include "Converter/HTML/MHTFile.h"
#include "Converter/HTML/gtDocEngine.h"
#include "Converter/HTML/gtHtmlViewInterface.h"
#include "Converter/HTML/hclHTMTask.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/HTML/xWordUtils.h"
#include "Platform/AtomicFile.h"

#include <QBuffer>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <tiffio.h>
#include <xlsxwriter.h>

#include <cmath>
#include <typeinfo>

namespace {

bool startsWithCI(const QString &Text, const char *Prefix)
{
    return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

// Only these two schemes make a source or a reference a network one; LoadResource and
// LoadIncludeFile choose what they may read by this test.
bool isHttpUrl(const QString &Text)
{
    return startsWithCI(Text, "http://") || startsWithCI(Text, "https://");
}

// These types are written by ConvertByRichView2, as plain text or through a word processor, and
// are not rendered as pages.
bool isWordType(THTMLConvertType Type)
{
    return Type == htDOC || Type == htTXT || Type == htTXTW || Type == htRTF;
}

// The folder part of a network address, with its closing delimiter; there "\" separates as
// browsers read it. Local paths take ExtractPathPart, where "\" is part of a name.
QString extractFilePath(const QString &Path)
{
    // lastIndexOf gives -1 for a missing separator, so the larger of the two is the last one
    // present.
    const qsizetype at = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    return at < 0 ? QString() : Path.left(at + 1);
}

// Plain text wrapped at Width characters, on word boundaries where there are any.
QString wrapText(const QString &Text, int Width)
{
    QStringList out;
    for (const QString &line : Text.split(u'\n')) {
        QString rest = line;
        while (rest.size() > Width) {
            // The search starts at index Width, so a blank just after a full line still counts:
            // with Width 5, "hello world" is cut at 5 into "hello" and, once trimmed, "world".
            // Without a blank, or with one only at index 0, the cut is made at Width itself, which
            // also keeps the loop moving forward.
            qsizetype cut = rest.lastIndexOf(u' ', Width);
            if (cut <= 0)
                cut = Width;
            out << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        out << rest;
    }
    return out.join(QStringLiteral("\r\n"));
}

// Text with every match of Pattern replaced by what Replace makes of it.
QString replaceMatches(const QString &Text, const QRegularExpression &Pattern,
                       const std::function<QString(const QRegularExpressionMatch &)> &Replace)
{
    // The matches are found in the original Text and the text between them is copied unchanged.
    // What Replace returns is not scanned again, so a replacement may itself contain something
    // that matches Pattern.
    QString out;
    qsizetype from = 0;
    for (auto it = Pattern.globalMatch(Text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(Text).mid(from, m.capturedStart() - from);
        out += Replace(m);
        from = m.capturedEnd();
    }
    out += QStringView(Text).mid(from);
    return out;
}

// Style text with every url() that is not inline data emptied and every @import taken out.
QString dropStyleReferences(const QString &Style)
{
    // Runs up to and including the next semicolon; a last rule without one is taken out to the end
    // of the text.
    static const QRegularExpression import(QStringLiteral("@import\\b[^;]*;?"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The lookahead spares an address that begins with data:, with or without a quote before it,
    // while url(a.png) becomes url().
    static const QRegularExpression url(QStringLiteral("\\burl\\(\\s*(?![\"']?data:)[^)]*\\)"),
                                        QRegularExpression::CaseInsensitiveOption);
    QString out = Style;
    out.remove(import);
    out.replace(url, QStringLiteral("url()"));
    return out;
}

// The characters an attribute value stands for: numeric references and the named ones a style
// can be spelt with; an unknown name stays as written.
QString decodeCharacterReferences(const QString &Value)
{
    if (!Value.contains(u'&'))
        return Value;
    // Six hexadecimal or seven decimal digits are enough for the highest code point, 10FFFF or
    // 1114111. The closing semicolon is optional, so "&#40" is decoded like "&#40;".
    static const QRegularExpression reference(
        QStringLiteral("&(#[xX][0-9A-Fa-f]{1,6}|#[0-9]{1,7}|[A-Za-z]{2,8});?"));
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},    {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},     {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},   {QStringLiteral("lpar"), QStringLiteral("(")},
        {QStringLiteral("rpar"), QStringLiteral(")")},   {QStringLiteral("colon"), QStringLiteral(":")},
        {QStringLiteral("sol"), QStringLiteral("/")},    {QStringLiteral("bsol"), QStringLiteral("\\")},
        {QStringLiteral("period"), QStringLiteral(".")}, {QStringLiteral("semi"), QStringLiteral(";")},
        {QStringLiteral("Tab"), QStringLiteral("\t")},   {QStringLiteral("NewLine"), QStringLiteral("\n")},
        {QStringLiteral("nbsp"), QString(QChar(0xA0))}};
    return replaceMatches(Value, reference, [](const QRegularExpressionMatch &M) -> QString {
        const QString body = M.captured(1);
        // The names are matched with their letter case, as in Tab and NewLine. The second argument
        // gives the whole reference back when the name is not in the table.
        if (!body.startsWith(u'#'))
            return named.value(body, M.captured(0));
        bool ok = false;
        const uint code = body.size() > 1 && (body[1] == u'x' || body[1] == u'X')
                              ? body.mid(2).toUInt(&ok, 16)
                              : body.mid(1).toUInt(&ok, 10);
        // Zero, values above 10FFFF and lone surrogate halves are not characters; each becomes the
        // replacement character U+FFFD instead of going into the text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = code;
        return QString::fromUcs4(&c, 1);
    });
}

// The word processor reads the page from a temporary folder and would fetch whatever the page
// still names by address: pictures, backgrounds, frames and objects. Everything it may load is
// emptied unless it is inline data; hyperlinks and other links stay.
QString dropFetchedReferences(const QString &Html)
{
    // The match takes the shortest stretch up to a closing tag, so two style elements are not read
    // as one with the page text between them.
    static const QRegularExpression style(QStringLiteral("(<style\\b[^>]*>)(.*?)(</style\\s*>)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);
    // Quoted values are skipped as units, so a ">" inside one does not end the tag: an alt text of
    // "a>b" stays within its element.
    static const QRegularExpression tag(
        QStringLiteral("<[a-zA-Z][a-zA-Z0-9]*(?:[^>\"']|\"[^\"]*\"|'[^']*')*>"));
    // Attributes one after the other, so that a quoted value is never read as attributes.
    static const QRegularExpression attribute(
        QStringLiteral("([A-Za-z_:][-A-Za-z0-9_:.]*)(\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"));
    // href is not in this list, which is how hyperlinks pass through unchanged.
    static const QStringList fetched = {QStringLiteral("src"),    QStringLiteral("background"),
                                        QStringLiteral("lowsrc"), QStringLiteral("dynsrc"),
                                        QStringLiteral("poster"), QStringLiteral("data"),
                                        QStringLiteral("srcset")};
    // Style elements are done first and as a whole, because their rules are text between tags,
    // which the tag pass below does not look into.
    const QString styled = replaceMatches(Html, style, [](const QRegularExpressionMatch &M) {
        return M.captured(1) + dropStyleReferences(M.captured(2)) + M.captured(3);
    });
    return replaceMatches(styled, tag, [](const QRegularExpressionMatch &Tag) {
        return replaceMatches(Tag.captured(0), attribute, [](const QRegularExpressionMatch &M) -> QString {
            // Only one of the three captures can hold text, depending on the quoting, so joining
            // them gives the value in each case.
            const QString name = M.captured(1), value = M.captured(3) + M.captured(4) + M.captured(5);
            // Matched as the reader will see it: "url&#40;...&#41;" is a url() too.
            if (name.compare(QLatin1String("style"), Qt::CaseInsensitive) == 0)
                return name + M.captured(2) + u'"' +
                       dropStyleReferences(decodeCharacterReferences(value))
                           .replace(u'&', QLatin1String("&amp;"))
                           .replace(u'"', QLatin1String("&quot;")) +
                       u'"';
            // Other attributes, empty values and inline data are put back exactly as written; what
            // gets past this test loses its address.
            if (!fetched.contains(name, Qt::CaseInsensitive) || value.isEmpty() ||
                startsWithCI(value.trimmed(), "data:"))
                return M.captured(0);
            return name + M.captured(2) + QStringLiteral("\"\"");
        });
    });
}

const char *const FileNotCreated =
    "File could not be created!\rIt could be in use by some other application.";

} // namespace

THTMTask::THTMTask(TCustomProperties *Properties) : TCustomTask(Properties) {}

// Used when another task makes this one as its helper. FOwnerTask later tells renderDocument
// whether the output is a finished file or one part of the owner's combined output.
THTMTask::THTMTask(TCustomTask *Owner, TCustomProperties *Properties)
    : TCustomTask(Owner, Properties), FOwnerTask(Owner)
{
}

THTMTask::~THTMTask() = default;

// Throws when the properties are of another class, so callers can use the result without a null
// test.
THTMLConvertProperties *THTMTask::HTMLProperties() const
{
    auto *props = qobject_cast<THTMLConvertProperties *>(FProperties);
    if (!props)
        throw std::bad_cast();
    return props;
}

// Leaves Name as it is; makeEngine calls this for each JPEG page before it adds the extension.
void THTMTask::DoPageFileName(TgtCustomDocumentEngine &, QString &, int) {}

TConvertResult THTMTask::EndCombine(const QString &Dest)
{
    return TCustomTask::EndCombine(Dest);
}

// A local file with a network RemoteOrigin counts as remote too. For such a copy LoadIncludeFile
// refuses include directives, so a page from the network cannot pull in files of this machine
// through them.
bool THTMTask::isRemoteSource() const
{
    return isHttpUrl(NewSourceFile) || isHttpUrl(RemoteOrigin);
}

// Site credentials are tied to this address. For a local copy of a network page it is the place
// the page came from, not the path of the copy.
QString THTMTask::sourceAddress() const
{
    return isHttpUrl(RemoteOrigin) ? RemoteOrigin : NewSourceFile;
}

// Sets the two bases that remoteAddress joins references to. When the part after the scheme is
// host/docs/page.htm, Host ends at "host/" and URL at "host/docs/". A bare host gets a closing
// slash in both, so both end in one whatever the address.
void THTMTask::setRemoteBase(const QString &Address)
{
    const QString scheme =
        startsWithCI(Address, "https://") ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString rest = Address.mid(scheme.size());
    const qsizetype slash = rest.indexOf(u'/');
    Host = scheme + (slash < 0 ? rest + u'/' : rest.left(slash + 1));
    const QString folder = extractFilePath(rest);
    URL = scheme + (folder.isEmpty() ? rest : folder);
    if (!URL.endsWith(u'/'))
        URL += u'/';
}

// Scheme, host and port in one comparable string; empty for anything that is not a network
// address. The path is left out, so two pages of one server have the same origin.
QString THTMTask::origin(const QString &Url)
{
    if (!isHttpUrl(Url))
        return QString();
    const QUrl u(Url);
    // The default port is filled in, so an address that spells out 443 for https, or 80 for http,
    // equals one that leaves it out.
    const int port = u.port(u.scheme().toLower() == QLatin1String("https") ? 443 : 80);
    return u.scheme().toLower() + QStringLiteral("://") + u.host().toLower() + u':' + QString::number(port);
}

// Tells whether the page divides itself into pages, by a page tag or a forced break in a style.
// Only the first 102,400 bytes are read, which bounds the cost for large files.
bool THTMTask::FindPageBreaks(const QString &FileName)
{
    const QString text = DecodeText(ReadFilePrefix(FileName, 102400));
    if (text.contains(QLatin1String("<page>")))
        return true;
    // The class [^/>] keeps the search for the style inside the tag that the br, p or div opens.
    static const QRegularExpression breakAfter(QStringLiteral("<(br|p|div)[^/>]*page-break-after:always.*>"),
                                               QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::MultilineOption |
                                                   QRegularExpression::InvertedGreedinessOption);
    return breakAfter.match(text).hasMatch();
}

// Makes the raw bytes ready for decoding: a web archive is unpacked to its HTML, other input is
// passed on. The choice goes by the extension of NewSourceFile, not by the content, so that field
// must be set before the call.
QByteArray THTMTask::ExpandMHTInput(const QByteArray &Stream) const
{
    if (IsFileExtIn(NewSourceFile, {QStringLiteral("mht"), QStringLiteral("mhtml")})) {
        QByteArray out;
        ExpandMHT(Stream, out, false);
        return out;
    }
    // A zero second byte is the sign of UTF-16 little-endian text that starts with a Latin
    // character, as "<" is 3C 00. The mark FF FE is put in front so that decoding recognises it.
    if (Stream.size() > 2 && Stream.at(1) == 0 && !Stream.startsWith("\xFF\xFE"))
        return QByteArray("\xFF\xFE", 2) + Stream;
    return Stream;
}

// Passes on stage 1 only, so that the caller sees one run of percentages. The callback has no
// result through which it could stop the viewer, so a cancel leaves it by an exception.
void THTMTask::ViewerProgress(int Stage, int Percent)
{
    if (Stage != 1)
        return;
    bool cancel = false;
    DoProgress(Percent, cancel);
    if (cancel)
        throw EAbort("HTML Viewer cancel");
}

TConvertResult THTMTask::Convert(const QString &Source, const QString &Dest, PCustomInfo)
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    // The scheme alone, with no host after it, gives nothing to load.
    if (Source == QLatin1String("http://"))
        return crSkip;
    // A word type gets here only when Source is a plain file. Network pages, and text supplied
    // through OnGetStream under a name that is no file, go through convertDocument, which passes
    // their bytes on to the same method.
    if (QFileInfo(Source).isFile() && isWordType(type))
        return ConvertByRichView2(Source, Dest, nullptr);
    if (GetFileExtLower(Source) == QLatin1String("txt") && type == htXLS) {
        ConvertToXLS(Source, Dest);
        return crOK;
    }

    // The comparison with the list's count below relies on convertDocument having raised Index for
    // this file.
    const TConvertResult result = convertDocument(Source, Dest);
    // The parts are joined once, after the batch's last file.
    if (props->CombineFiles() && props->List() && props->List()->Count() == Index)
        CombineParts();
    return result;
}

// Prepares and renders one document. The order matters: paths and the base address first, then the
// viewer with its callbacks, then the engine, whose page width is needed to measure header and
// footer, and only then the loading of the page. The return value is crSkip when there is nothing
// to convert or the destination cannot be used.
TConvertResult THTMTask::convertDocument(const QString &Source, const QString &Dest)
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    BasePaths.clear();
    NewDestFile = Dest;
    NewSourceFile = Source;
    // Only relative paths that climb with "../" or "..\" are resolved against the program's
    // folder. Absolute paths, network addresses and other relative paths are returned as they
    // came.
    const auto fromExeFolder = [](const QString &Path) {
        if (Path.contains(QLatin1String("../")) || Path.contains(QLatin1String("..\\")))
            if (!QFileInfo(Path).isAbsolute() && !isHttpUrl(Path))
                return ExpandRelativePath(IncludeTrailingDelimiter(GetExeFolder()) + Path);
        return Path;
    };
    NewDestFile = fromExeFolder(NewDestFile);
    NewSourceFile = fromExeFolder(NewSourceFile);
    const QString destFolder = ExtractPathPart(NewDestFile);
    if (!destFolder.isEmpty() && !ForceFolder(destFolder)) {
        ShowMessage(QString::fromLatin1(FileNotCreated), mtWarning);
        return crSkip;
    }
    ++Index;

    const bool remote = isHttpUrl(NewSourceFile);
    // FindPageBreaks reads a file on disk, and a network page has not been downloaded yet at this
    // point.
    NeedPageDivide = remote ? false : FindPageBreaks(NewSourceFile);

    THtmlViewer viewer;
    FViewer = &viewer;
    // Runs on every way out of this method, a return or an exception. It is declared after viewer
    // and so destroyed before it, which means FViewer is cleared while the viewer still exists and
    // cannot be left dangling. The cache is trimmed here, once per document.
    struct TClosing
    {
        THTMTask *Task;
        ~TClosing()
        {
            Task->FViewer = nullptr;
            Task->trimCache();
        }
    } closing{this};

    viewer.PrintBackground = !props->LoadOptions.testFlag(hotNoBkgnd);
    if (props->BkgndType == hbtColor)
        viewer.DefBackground = TColorToQColor(props->BkgndColor);

    // Room for the header and footer: at least an inch while they are set.
    TPaperProperties *paper = props->Paper();
    // The margin is changed in the properties themselves, so the new value also holds for the
    // files converted after this one.
    if (!props->PageFooter().isEmpty() && paper->GetMarginIdx(pmBottom) < 1)
        paper->SetMarginIdx(pmBottom, 1);
    if (!props->PageHeader().isEmpty() && paper->GetMarginIdx(pmTop) < 1)
        paper->SetMarginIdx(pmTop, 1);
    viewer.PrintMarginLeft = paper->GetMargin(pmLeft, puInches);
    viewer.PrintMarginRight = paper->GetMargin(pmRight, puInches);
    viewer.PrintMarginTop = paper->GetMargin(pmTop, puInches);
    viewer.PrintMarginBottom = paper->GetMargin(pmBottom, puInches);
    // The callbacks are set before the document is loaded, since loading already asks for
    // resources and reports progress.
    viewer.OnResource = [this](const QString &Ref, QByteArray &Data) { return LoadResource(Ref, Data); };
    viewer.OnProgress = [this](int Stage, int Percent) { ViewerProgress(Stage, Percent); };
    if (!props->PageHeader().isEmpty() || !props->HeaderFileName.isEmpty())
        viewer.OnPrintHeader = [this](THtmlViewer &HF, int Page, bool Last) { PrintHeader(HF, Page, Last); };
    if (!props->PageFooter().isEmpty() || !props->FooterFileName.isEmpty())
        viewer.OnPrintFooter = [this](THtmlViewer &HF, int Page, bool Last) { PrintFooter(HF, Page, Last); };
    // For a local page URL is its path, for a copy with a network origin the folder it came from.
    // LoadResource looks at the scheme of URL to decide whether local files may be read at all.
    URL = NewSourceFile;
    if (isHttpUrl(RemoteOrigin))
        setRemoteBase(RemoteOrigin);

    // Made before the header and footer are measured, because they are laid out at the width of
    // the engine's page less the side margins.
    std::unique_ptr<TgtCustomDocumentEngine> engine = makeEngine();
    if (!engine) {
        props->AddLog(liError, Dest, QStringLiteral("The output type is not supported by this converter."));
        return crSkip;
    }

    // The header and footer texts take their laid-out height from the top and bottom margins.
    const double contentWidth =
        std::round(engine->PageSize.width() - (viewer.PrintMarginLeft + viewer.PrintMarginRight) * 96);
    // Lays Text out in a viewer of its own and returns the height in inches. At 96 pixels per inch
    // a text 48 pixels high needs 0.5. On a page 794 pixels wide with side margins of one inch the
    // width used is 794 - 192 = 602.
    const auto room = [&](const QString &Text) {
        THtmlViewer hf;
        hf.LoadFromString(Text);
        return hf.HeightAt(contentWidth) / 96.0;
    };
    // With a top margin of 1 inch and a header 48 pixels high, the print margin is 1 + 0.5 - 1 =
    // 0.5 inch. The result is not allowed below zero.
    if (!props->PageHeader().isEmpty())
        viewer.PrintMarginTop =
            std::max(0.0, paper->GetMargin(pmTop, puInches) + room(props->PageHeader()) - 1);
    if (!props->PageFooter().isEmpty())
        viewer.PrintMarginBottom =
            std::max(0.0, paper->GetMargin(pmBottom, puInches) + room(props->PageFooter()) - 1);
    viewer.DefFontName =
        props->DefFontName.isEmpty() ? QStringLiteral("Arial Unicode MS") : props->DefFontName;

    QByteArray prepared;
    if (!remote) {
        QByteArray bytes;
        bool fromStream = false;
        // A handler that supplies a stream takes the place of the file, which is then not opened.
        // When it leaves the stream null, the file is read as usual.
        if (OnGetStream) {
            std::unique_ptr<QIODevice> stream;
            OnGetStream(NewSourceFile, stream);
            if (stream) {
                // Read from the start wherever the handler left the position.
                stream->seek(0);
                bytes = stream->readAll();
                fromStream = true;
                if (bytes.isEmpty())
                    return crSkip;
            }
        }
        if (!fromStream) {
            QFile file(NewSourceFile);
            if (!file.exists()) {
                ShowMessage(QStringLiteral("File not found: \"%1\"").arg(NewSourceFile), mtError);
                return crSkip;
            }
            if (!file.open(QIODevice::ReadOnly)) {
                ShowMessage(
                    QStringLiteral("Cannot open file \"%1\". %2").arg(NewSourceFile, file.errorString()),
                    mtError);
                return crSkip;
            }
            bytes = file.readAll();
            if (bytes.isEmpty())
                return crSkip;
        }
        // Word types arrive here when Convert did not find Source as a plain file. The bytes are
        // passed along, so they need not be read a second time.
        if (isWordType(type))
            return ConvertByRichView2(NewSourceFile, NewDestFile, &bytes);
        prepared = ExpandMHTInput(bytes);
        try {
            // A page with a network origin is given to the viewer as bytes, without include
            // directives being expanded and without a local folder. A local page is decoded first,
            // since expandIncludes works on text, and gets its own folder as base.
            if (isRemoteSource())
                viewer.LoadFromBytes(prepared);
            else
                viewer.LoadFromString(expandIncludes(DecodeText(prepared)), ExtractPathPart(NewSourceFile));
        } catch (const std::exception &) {
            return Convert2();
        }
    } else {
        // The bases must be in place before the page is loaded, because the viewer's requests for
        // pictures and sheets are resolved against Host and URL.
        setRemoteBase(NewSourceFile);
        SrcFile = GetUniqueTempPath() + QStringLiteral("/index.htm");
        QByteArray page;
        // The empty Ref marks the page itself, which DownloadURL does not put into the resource
        // cache.
        if (!DownloadURL(NewSourceFile, QString(), page) || page.isEmpty())
            return crSkip;
        WriteFileAtomic(SrcFile, page);
        if (isWordType(type))
            return ConvertByRichView2(NewSourceFile, NewDestFile, &page);
        prepared = ExpandMHTInput(page);
        try {
            viewer.LoadFromBytes(prepared);
        } catch (const std::exception &) {
            return Convert2();
        }
    }
    return renderDocument(viewer, *engine);
}

// Picks the engine for the output type and gives it a page size. Null means that no engine handles
// the type; convertDocument then logs an error and skips the file.
std::unique_ptr<TgtCustomDocumentEngine> THTMTask::makeEngine()
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    std::unique_ptr<TgtCustomDocumentEngine> engine;
    if (type == htPDF || type == htEMF)
        engine = std::make_unique<TgtPageOutputEngine>(type == htPDF ? QStringLiteral("pdf")
                                                                     : QStringLiteral("emf"));
    else
        engine = CreateDocumentEngine(type, *props);
    if (!engine)
        return nullptr;
    // The page in pixels at 96 per inch (a custom size included), unless the engine's own
    // set-up chose it (the JPEG pages take the picture size).
    if (engine->PageSize.isEmpty()) {
        // Both sides are rounded to whole pixels: A4, 210 by 297 mm, comes to 794 by 1123.
        TPaperProperties *paper = props->Paper();
        engine->PaperSize = int(paper->Size());
        engine->PageSize = QSizeF(std::round(paper->Width(puPixels)), std::round(paper->Height(puPixels)));
    }
    if (type == htJPG) {
        // DoPageFileName may change Name first, so the recorded destination follows that change.
        engine->OnNeedFileName = [this](TgtCustomDocumentEngine &E, QString &Name, int Page) {
            DoPageFileName(E, Name, Page);
            FDestinations.append(Name + QStringLiteral(".jpg"));
        };
    }
    return engine;
}

// Hands the loaded viewer to the engine and settles the output's name afterwards. A file that
// cannot be created gives crSkip, a cancel gives crCancel; both are decided before any file is
// renamed.
TConvertResult THTMTask::renderDocument(THtmlViewer &Viewer, TgtCustomDocumentEngine &Engine)
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    TgtCustomDocumentEngine *engine = &Engine;
    // The extension is taken off because the name is a base to which page numbers are added; the
    // renames below count on that.
    engine->FileName = ExtractFileNameNoExt(NewDestFile, true);
    engine->FileExtension = GetFileExtLower(NewDestFile);
    engine->BackgroundColor = TColorToQColor(props->BkgndColor);
    if (props->BkgndType == hbtImage)
        engine->BackgroundImage = QImage(props->BkgndImage);
    engine->RenderItems = int(props->RenderItems);
    const TPDFInfoProperties *info = props->PDF()->Info();
    engine->Author = info->Author;
    engine->Subject = info->Subject;
    engine->Creator = info->Creator;
    engine->Title = info->GetTitle();
    engine->Keywords = info->Keywords;

    TgtHtmlViewInterfaceEx output;
    output.FProp = props;
    output.Engine = engine;
    output.URL = URL;
    output.SourceFile = NewSourceFile;
    // The output of a helper whose owner combines is one of the owner's parts.
    output.Intermediate = FOwnerTask && FOwnerTask->CombineFiles();
    output.OnProgress = [this](int Percent, bool &Cancel) { DoProgress(Percent, Cancel); };
    output.OnProcessMessages = [this] { processMessages(); };
    try {
        output.RenderDocument(Viewer);
    } catch (const EFCreateError &e) {
        props->AddLog(liError, NewDestFile, QString::fromUtf8(e.what()));
        ShowMessage(QString::fromLatin1(FileNotCreated), mtWarning);
        return crSkip;
    }

    // A cancel is a cancel, whatever the destination holds from before.
    if (output.Cancelled() || IsCanceled())
        return crCancel;
    TConvertResult result = crOK;
    const QString single = output.OutputFileName();
    switch (type) {
    case htPDF:
        // Only what this rendering wrote is its output: an old file of that name is not.
        result = output.PDFWritten() && QFileInfo::exists(single) ? crOK : crSkip;
        // A file is listed once, even when the same destination is written again.
        if (result == crOK && !FDestinations.contains(single))
            FDestinations.append(single);
        break;
    case htJPG:
        // For a destination page.jpg the first page was written as page1.jpg and now takes the
        // requested name. Later pages are not touched.
        QFile::rename(engine->FileName + QStringLiteral("1.jpg"), NewDestFile);
        break;
    case htTIFF:
        // Only a multipage TIFF is one file that can take the requested name; single-page output
        // keeps its numbered files.
        if (props->TIFF()->Multipage())
            QFile::rename(engine->FileName + QStringLiteral("1.tiff"), NewDestFile);
        break;
    default:
        break;
    }
    return result;
}

// --- Resources

void THTMTask::cacheResource(const QString &Ref, const QByteArray &Data)
{
    // The position is read before the push, so it is the index of the entry about to be added.
    // Keys are in lower case, which makes look-ups ignore letter case. RefCount starts at 0 and
    // counts later hits, not the first load.
    FImageIndex.insert(Ref.toLower(), qsizetype(FImages.size()));
    FImages.push_back(TCachedResource{Ref, Data, 0});
}

// Up to 1,024 entries the cache is left alone. Above that it may still be larger afterwards, since
// entries that were asked for again are all kept.
void THTMTask::trimCache()
{
    if (FImages.size() <= 1024)
        return;
    // Entries handed out only once go; the ones asked for again stay.
    std::vector<TCachedResource> kept;
    for (TCachedResource &entry : FImages)
        if (entry.RefCount > 0)
            kept.push_back(std::move(entry));
    // The kept entries have moved to new positions, so the old index is useless and is built again
    // from the list.
    FImages = std::move(kept);
    FImageIndex.clear();
    for (size_t i = 0; i < FImages.size(); ++i)
        FImageIndex.insert(FImages[i].Ref.toLower(), qsizetype(i));
}

// True when the answer to a request for a picture is really an HTML page, such as a server's error
// page. It needs a picture extension and a document type declaration within the first 32 bytes.
// DownloadURL throws such an answer away.
bool THTMTask::DetectInputType(const QByteArray &Stream, const QString &Ext)
{
    static const QStringList images = {QStringLiteral("jpg"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                       QStringLiteral("png")};
    if (!images.contains(Ext.toLower()))
        return false;
    return QString::fromLatin1(Stream.left(32)).toLower().trimmed().startsWith(QLatin1String("<!doctype"));
}

// Turns a reference on a network page into a full address. With the page in host/docs/, "a.png"
// becomes host/docs/a.png and "/a.png" becomes host/a.png.
QString THTMTask::remoteAddress(const QString &Ref) const
{
    // Tested before the single slash, which would match it too: "//" is followed by another host
    // and only borrows the page's scheme.
    if (Ref.startsWith(QLatin1String("//")))
        return QUrl(URL).scheme() + u':' + Ref;
    // Host ends in a slash and Ref begins with one, so one of them is removed.
    if (Ref.startsWith(u'/'))
        return ExcludeTrailingDelimiter(Host) + Ref;
    if (isHttpUrl(Ref))
        return Ref;
    return URL + TrimCharArray(Ref, u"/");
}

// Both fields are written on each call and emptied for another origin. Without that, a login set
// for the page's own server could go along with a request for a picture on a different one.
void THTMTask::useSiteCredentials(const QString &Url)
{
    THTMLConvertProperties *props = HTMLProperties();
    TAdvHttp *http = HTTP();
    const bool sameSite = !props->SiteUser.isEmpty() && origin(Url) == origin(sourceAddress());
    http->SetUserName(sameSite ? props->SiteUser : QString());
    http->SetPassword(sameSite ? props->SitePass : QString());
}

// Finds the bytes of a reference. OnGetImage is asked first, then the cache. For a network page or
// reference only the network is left. For a local page the path is tried as an absolute file,
// below the page's folder, against the folders of loaded style sheets, and last against a network
// base address named in the page. False with empty Data means that nothing was found. Once FCancel
// is set, further calls give up at once.
bool THTMTask::LoadResource(const QString &Ref, QByteArray &Data)
{
    Data.clear();
    if (FCancel)
        return false;
    THTMLConvertProperties *props = HTMLProperties();
    if (OnGetImage && OnGetImage(Ref, Data)) {
        // A picture larger than the printable area is handed on as PNG.
        QImage image;
        if (image.loadFromData(Data)) {
            const TPaperProperties *paper = props->Paper();
            const double w = std::round(paper->Width(puPixels) - paper->GetMargin(pmLeft, puPixels) -
                                        paper->GetMargin(pmRight, puPixels));
            const double h = std::round(paper->Height(puPixels) - paper->GetMargin(pmTop, puPixels) -
                                        paper->GetMargin(pmBottom, puPixels));
            // The picture is not scaled here; it keeps its pixels and only the encoding changes.
            if (image.width() > w || image.height() > h) {
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                Data = image.save(&out, "PNG") ? out.data() : QByteArray();
            }
        }
        return !Data.isEmpty();
    }
    // A hit raises RefCount, which saves the entry from the next trimCache.
    if (const auto it = FImageIndex.constFind(Ref.toLower()); it != FImageIndex.constEnd()) {
        TCachedResource &entry = FImages[size_t(*it)];
        ++entry.RefCount;
        Data = entry.Data;
        return true;
    }
    QString path;
    try {
        if (isHttpUrl(Ref) || isHttpUrl(URL)) {
            // A page from the network reads nothing local: every reference becomes an address.
            if (props->DisableINet)
                return false;
            return DownloadURL(remoteAddress(Ref), Ref, Data);
        }
        path = Ref;
        if (startsWithCI(path, "file://"))
            path = QUrl(path).toLocalFile();
        else if (startsWithCI(path, "file:"))
            path = path.mid(5);
        // A reference is written in URL form, so "my%20pic.png" has to become "my pic.png" before
        // the disk is asked.
        path = QUrl::fromPercentEncoding(path.toUtf8());
        const QString sourceFolder = ExtractPathPart(NewSourceFile);
        // A reference is a URL, where "\" separates like "/" (as browsers read it); file paths
        // themselves take "\" as a character.
        if (Ref.contains(QLatin1String("..")))
            path = ExpandRelativePath(sourceFolder + QString(path).replace(u'\\', u'/'));
        QString found;
        if (QFileInfo(path).isAbsolute() && QFileInfo(path).isFile())
            found = path;
        if (found.isEmpty()) {
            // A leading slash is trimmed, so "/img/a.png" that is no file on this machine is
            // looked for as img/a.png below the page's folder.
            const QString candidate = ExtractPathPart(URL) + TrimCharArray(path, u"/");
            if (QFileInfo(candidate).isFile())
                found = candidate;
        }
        if (found.isEmpty() && Ref.contains(QLatin1String(".."))) {
            // References inside a style sheet are relative to the sheet, not to the page. With a
            // sheet loaded from site/css, "../img/a.png" is found as site/img/a.png. The first
            // folder that has the file wins.
            for (const QString &base : std::as_const(BasePaths)) {
                const QString candidate =
                    ExpandRelativePath(IncludeTrailingDelimiter(base) + QString(Ref).replace(u'\\', u'/'));
                if (QFileInfo(candidate).isFile()) {
                    found = candidate;
                    break;
                }
            }
        }
        if (!found.isEmpty()) {
            // Remembers where the sheet lies for the search above. The path is taken out of the
            // URL first, so a query after the name does not hide the extension.
            if (GetFileExtLower(QUrl(Ref).path()) == QLatin1String("css")) {
                const QString folder = ExtractPathPart(found);
                if (!BasePaths.contains(folder))
                    BasePaths.append(folder);
            }
            QFile file(found);
            if (!file.open(QIODevice::ReadOnly))
                throw EInOutError(file.errorString().toStdString());
            Data = file.readAll();
            cacheResource(Ref, Data);
            return true;
        }
        // Reached when no local file matched: a local page with a network address as its base can
        // still get the resource, unless DisableINet is set.
        const QString base = FViewer ? FViewer->BaseHref() : QString();
        if (isHttpUrl(base) && !props->DisableINet)
            return DownloadURL(QUrl(base).resolved(QUrl(Ref)).toString(), Ref, Data);
    } catch (const std::exception &e) {
        // A failure ends as a message and not as an exception, so one bad reference does not stop
        // the page. The answer crCancel sets FCancel, and later references are then turned away at
        // the top of this method.
        if (ShowMessage(QString::fromUtf8(e.what()) + u'\r' + path, mtInformation) == crCancel)
            FCancel = true;
    }
    Data.clear();
    return false;
}

// Fetches Url into Data. Ref is the reference as the page spells it and the key for the cache; it
// is empty for the page itself. Data is empty whenever the result is false.
bool THTMTask::DownloadURL(const QString &Url, const QString &Ref, QByteArray &Data)
{
    Data.clear();
    const QUrl parsed(Url);
    const QString host = parsed.host().toLower();
    // A host whose request threw an exception is not tried again, so a page with many pictures on
    // a dead server waits for it once and not once per picture.
    if (DownHost.contains(host))
        return false;
    THTMLConvertProperties *props = HTMLProperties();
    TAdvHttp *http = HTTP();
    http->SetSSL(startsWithCI(Url, "https://"));
    http->SetConnectTimeout(props->Timeout);
    // A server that trickles its answer cannot hold the task past the client's overall limit.
    http->SetDownloadTimeout(DownloadFileTimeout);
    useSiteCredentials(Url);
    try {
        http->SetURL(Url);
        http->Start(true);
    } catch (const std::exception &e) {
        // A user name and password within the address are left out of the text shown to the user.
        const QString shown = parsed.toString(QUrl::RemoveUserInfo);
        if (ShowMessage("http_error", QString::fromUtf8(e.what()) + u'\r' + shown, mtInformation) == crCancel)
            FCancel = true;
        DownHost.append(host);
        return false;
    }
    // A server that answers with a failure only loses this one resource; its host is not put on
    // the list of failed hosts.
    if (!http->Success())
        return false;
    QByteArray copy = http->ResponseStream();
    // Needed only for its extension, which tells DetectInputType whether a picture was asked for.
    const QString name = MakeValidFileName(ExtractNamePart(QUrl(Ref.isEmpty() ? Url : Ref).path()));
    if (DetectInputType(copy, GetFileExtLower(name)))
        return false;
    // 1,048,576 bytes is 1 MiB. Answers of that size or more, and the page itself, are handed on
    // without being kept, which bounds the memory an entry can take.
    if (copy.size() < 1048576 && !Ref.isEmpty())
        cacheResource(Ref, copy);
    Data = std::move(copy);
    return true;
}

// Reads the file named by an include directive. Params holds name=value strings without quotes, as
// expandIncludes builds them. False means that the directive yields no text.
bool THTMTask::LoadIncludeFile(const QString &Command, const QStringList &Params, QByteArray &Included)
{
    Included.clear();
    // Included files are read for local sources only.
    if (isRemoteSource() || Command.compare(QLatin1String("Include"), Qt::CaseInsensitive) != 0 ||
        Params.isEmpty())
        return false;
    const bool hasFile = std::any_of(Params.begin(), Params.end(), [](const QString &P) {
        return P.toLower().contains(QLatin1String("file="));
    });
    if (!hasFile)
        return false;
    // mid(5) drops the five characters of "file=", so "file=head.htm" gives head.htm, which is
    // then taken relative to the page's folder.
    QString name = Params.first().mid(5);
    if (!QFileInfo(name).isAbsolute())
        name = ExtractPathPart(NewSourceFile) + name;
    // Plain files only: a device such as /dev/zero would never end.
    QFile file(name);
    if (!QFileInfo(name).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    Included = file.readAll();
    return true;
}

// Replaces server-side directives in comments by the text of the files they name. A page without
// any comment is returned at once.
QString THTMTask::expandIncludes(const QString &Html)
{
    static const QRegularExpression directive(QStringLiteral("<!--\\s*#(\\w+)\\s(.*?)-->"),
                                              QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression parameter(
        QStringLiteral("(\\w+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"']+))"));
    if (!Html.contains(QLatin1String("<!--")))
        return Html;
    // A directive that is not carried out disappears from the page. The text of an included file
    // is not searched for further directives, so files that include each other cannot cause
    // endless expansion.
    return replaceMatches(Html, directive, [this](const QRegularExpressionMatch &M) -> QString {
        QStringList params;
        // Brings each parameter to one form without quotes: file="head.htm" becomes file=head.htm.
        // Only one of the captures 2 to 4 holds the value.
        for (auto p = parameter.globalMatch(M.captured(2)); p.hasNext();) {
            const QRegularExpressionMatch pm = p.next();
            params << pm.captured(1) + u'=' + pm.captured(2) + pm.captured(3) + pm.captured(4);
        }
        QByteArray included;
        return LoadIncludeFile(M.captured(1), params, included) ? DecodeText(included) : QString();
    });
}

// --- Headers and footers

QString THTMTask::ExpandHeaderMacros(const QString &Text, const QString &PageNumber) const
{
    QString s = Text;
    const QLocale locale;
    // Letter case matters in these replacements: "&d" is the short date and "&D" the long one,
    // "&p" the page at hand and "&P" the number of pages.
    s.replace(QLatin1String("&u"), URL);
    s.replace(QLatin1String("&w"), FViewer ? FViewer->DocumentTitle() : QString());
    s.replace(QLatin1String("&d"), locale.toString(QDate::currentDate(), QLocale::ShortFormat));
    s.replace(QLatin1String("&D"), locale.toString(QDate::currentDate(), QLocale::LongFormat));
    s.replace(QLatin1String("&t"), locale.toString(QTime::currentTime(), QLocale::ShortFormat));
    s.replace(QLatin1String("&T"), QTime::currentTime().toString(QStringLiteral("hh:mm")));
    s.replace(QLatin1String("&p"), PageNumber);
    s.replace(QLatin1String("&P"), QString::number(CurrentDocumentPageCount()));
    s.replace(QLatin1String("&&"), QLatin1String("&"));
    return s;
}

// Lays a header or footer text out in three cells, separated by "&b". Without one the whole text
// stands on the left, one gives left and right, two give left, centre and right: "Report&b&p" puts
// the page number on the right. The split comes before the macros are expanded, so a "&b" in a
// title does not act as a separator.
QString THTMTask::BuildHeaderFooterTable(const QString &Text, const QString &PageNumber) const
{
    QString left = Text, centre, right;
    const qsizetype first = Text.indexOf(QLatin1String("&b"));
    if (first >= 0) {
        left = Text.left(first);
        const qsizetype second = Text.indexOf(QLatin1String("&b"), first + 2);
        if (second < 0) {
            right = Text.mid(first + 2);
        } else {
            centre = Text.mid(first + 2, second - first - 2);
            right = Text.mid(second + 2);
        }
    }
    return QStringLiteral("<table border=\"0\" cellspacing=\"2\" cellpadding=\"1\" width=\"100%\"><tr><td "
                          "align=\"left\">") +
           ExpandHeaderMacros(left, PageNumber) + QStringLiteral("</td><td align=\"center\">") +
           ExpandHeaderMacros(centre, PageNumber) + QStringLiteral("</td><td align=\"right\">") +
           ExpandHeaderMacros(right, PageNumber) + QStringLiteral("</td></tr></table>");
}

void THTMTask::PrintHeader(THtmlViewer &HF, int PageNumber, bool LastPage)
{
    printHeaderFooter(HF, PageNumber, LastPage, true);
}

void THTMTask::PrintFooter(THtmlViewer &HF, int PageNumber, bool LastPage)
{
    printHeaderFooter(HF, PageNumber, LastPage, false);
}

// Fills HF for one page. It is cleared first, so a page that the print mode leaves out has no
// header or footer, whatever HF held before.
void THTMTask::printHeaderFooter(THtmlViewer &HF, int PageNumber, bool LastPage, bool Header)
{
    HF.Clear();
    THTMLConvertProperties *props = HTMLProperties();
    bool print = true;
    switch (props->HeaderFooterPrintMode) {
    case hfNotFirst:
        print = PageNumber != 1;
        break;
    case hfNotLast:
        print = !LastPage;
        break;
    case hfFirst:
        print = PageNumber <= 1;
        break;
    case hfLast:
        print = LastPage;
        break;
    default:
        break;
    }
    if (!print)
        return;
    HF.DefBackground = TColorToQColor(props->BkgndColor);
    const TCommentProperties *title = Header ? props->Title()->Header() : props->Title()->Footer();
    // The special header and footer size comes first, then the font of the title settings; with
    // neither, the viewer keeps its own default. The font name below follows the same order.
    if (props->HF_FontSize > 0)
        HF.DefFontSize = props->HF_FontSize;
    else if (title->Font()->Size() > 0)
        HF.DefFontSize = title->Font()->Size();
    if (!props->HF_FontName.isEmpty())
        HF.DefFontName = props->HF_FontName;
    else if (!title->Font()->Name().isEmpty())
        HF.DefFontName = title->Font()->Name();
    const QString file = Header ? props->HeaderFileName : props->FooterFileName;
    // An existing file takes precedence over the text from the properties, and its content is
    // shown as it is, without macros. When the named file does not exist, the text is used.
    if (!file.isEmpty() && QFileInfo(file).isFile()) {
        QFile in(file);
        if (in.open(QIODevice::ReadOnly))
            HF.LoadFromBytes(in.readAll(), ExtractPathPart(file));
        return;
    }
    HF.LoadFromString(BuildHeaderFooterTable(Header ? props->PageHeader() : props->PageFooter(),
                                             QString::number(PageNumber)));
}

// --- Word-processor, text and spreadsheet outputs

QString THTMTask::inlineImages(const QString &Html)
{
    // Images become data addresses, so that the word processor fetches nothing itself.
    static const QRegularExpression img(
        QStringLiteral("(<img\\b[^>]*?\\bsrc\\s*=\\s*)(\"([^\"]*)\"|'([^']*)')"),
        QRegularExpression::CaseInsensitiveOption);
    // A picture that loads is encoded again as PNG whatever its format was. One that fails gets an
    // empty src, so no address is left for the word processor to follow.
    return replaceMatches(Html, img, [this](const QRegularExpressionMatch &M) -> QString {
        QString ref = M.captured(3) + M.captured(4);
        if (startsWithCI(ref, "data:"))
            return M.captured(0);
        // In an attribute "&" is written as "&amp;"; the plain character is needed for the
        // look-up.
        ref.replace(QLatin1String("&amp;"), QLatin1String("&"));
        QByteArray data;
        QImage image;
        if (!LoadResource(ref, data) || !image.loadFromData(data))
            return M.captured(1) + QStringLiteral("\"\"");
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG");
        return M.captured(1) + QStringLiteral("\"data:image/png;base64,") +
               QString::fromLatin1(png.data().toBase64()) + u'"';
    });
}

// Fetches a remote style sheet, if the options allow style sheets and network access. A failure is
// logged as a warning and the page goes on without the sheet.
bool THTMTask::ImportFile(const QString &Location, QByteArray &Data)
{
    Data.clear();
    THTMLConvertProperties *props = HTMLProperties();
    if (!props->LoadOptions.testFlag(hotLoadCSS) || !isHttpUrl(Location) || props->DisableINet || FCancel)
        return false;
    try {
        useSiteCredentials(Location);
        // The buffer writes straight into Data, so after a failure part of a sheet may be there;
        // the handler below clears it.
        QBuffer stream(&Data);
        stream.open(QIODevice::WriteOnly);
        DownloadStream(Location, stream);
    } catch (const std::exception &e) {
        props->AddLog(liWarning, Location, QString::fromUtf8(e.what()));
        Data.clear();
    }
    return !Data.isEmpty();
}

// Puts the text of linked style sheets into the page as style elements, so that the word processor
// has no sheet to fetch. The attributes are collected first because rel and href can come in
// either order.
QString THTMTask::inlineStyleSheets(const QString &Html)
{
    static const QRegularExpression link(QStringLiteral("<link\\b[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression attribute(
        QStringLiteral("\\b(rel|href)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return replaceMatches(Html, link, [this](const QRegularExpressionMatch &M) -> QString {
        QString rel, href;
        for (auto a = attribute.globalMatch(M.captured(0)); a.hasNext();) {
            const QRegularExpressionMatch am = a.next();
            const QString value = am.captured(2) + am.captured(3) + am.captured(4);
            (am.captured(1).compare(QLatin1String("rel"), Qt::CaseInsensitive) == 0 ? rel : href) = value;
        }
        // rel is a list of words separated by blanks, so "alternate stylesheet" counts as well.
        // Links of other kinds stay in the page unchanged.
        if (!rel.split(u' ', Qt::SkipEmptyParts).contains(QLatin1String("stylesheet"), Qt::CaseInsensitive))
            return M.captured(0);
        href.replace(QLatin1String("&amp;"), QLatin1String("&"));
        // A remote sheet only through ImportFile; a local one as the viewer reads it.
        QByteArray css;
        const bool remote = isHttpUrl(href) || isHttpUrl(URL);
        const bool loaded =
            remote ? ImportFile(isHttpUrl(href) ? href : remoteAddress(href), css) : LoadResource(href, css);
        // The link is removed even when its sheet could not be read; left in place, it would make
        // the word processor try again.
        if (!loaded || css.isEmpty())
            return QString();
        // Every "</" in the sheet becomes "<\/", so that a "</style>" inside it cannot end the
        // element early and spill the rest into the page. CSS strings read the escaped slash as a
        // plain one.
        return QStringLiteral("<style type=\"text/css\">\n") +
               DecodeText(css).replace(QLatin1String("</"), QLatin1String("<\\/")) +
               QStringLiteral("\n</style>");
    });
}

QString THTMTask::PrepareForWordProcessor(const QString &Html)
{
    // The order counts. Sheets become style elements first, so that the last step also empties the
    // addresses inside them. Pictures must be loaded before that step, because it removes every
    // address they could be loaded from.
    return dropFetchedReferences(inlineImages(inlineStyleSheets(Html)));
}

// Writes the text types directly and DOC and RTF through a word processor. With Stream null the
// bytes come from SourceFile, else they are those already read or downloaded by convertDocument.
TConvertResult THTMTask::ConvertByRichView2(const QString &SourceFile, const QString &DestFile,
                                            const QByteArray *Stream)
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    QByteArray bytes;
    if (Stream) {
        bytes = *Stream;
    } else {
        QFile in(SourceFile);
        if (!in.open(QIODevice::ReadOnly))
            return crSkip;
        bytes = in.readAll();
    }
    if (NewSourceFile.isEmpty())
        NewSourceFile = SourceFile;
    if (isHttpUrl(RemoteOrigin))
        setRemoteBase(RemoteOrigin);
    else if (URL.isEmpty())
        URL = SourceFile;
    // Serves the text outputs through PlainText. DOC and RTF start again from the bytes, since
    // they need the markup.
    THtmlViewer reader;
    reader.LoadFromBytes(ExpandMHTInput(bytes));
    const QString folder = ExtractPathPart(DestFile);
    if (!folder.isEmpty())
        ForceFolder(folder);
    switch (type) {
    case htTXT:
    case htTXTW: {
        const QString text = wrapText(reader.PlainText(), 80);
        QByteArray out;
        if (type == htTXT) {
            out = text.toUtf8();
        } else {
            // The mark FF FE announces UTF-16 little-endian. size() counts 16-bit units, hence two
            // bytes for each; the UTF-8 output above carries no mark.
            out = QByteArray("\xFF\xFE", 2);
            out.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }
        WriteFileAtomic(DestFile, out);
        break;
    }
    case htDOC:
    case htRTF: {
        // Must outlive the conversion below, which reads the page from this folder.
        TTempFolder temp;
        const QString html = temp.File(QStringLiteral("index.html"));
        WriteFileAtomic(html, PrepareForWordProcessor(DecodeText(ExpandMHTInput(bytes))).toUtf8());
        TWordRun run;
        // Called while the word processor runs. DoProgress is used only to learn of a cancel,
        // which turns the result to false.
        run.Poll = [this] {
            bool cancel = false;
            DoProgress(0, cancel);
            return !cancel;
        };
        if (type == htDOC)
            ConvertWithWord(html, DestFile, &run);
        else
            RunWordProcessor(html, DestFile, QStringLiteral("rtf:Rich Text Format"),
                             {QStringLiteral("--infilter=HTML (StarWriter)")}, &run);
        if (!run.Error.isEmpty())
            props->AddLog(liError, DestFile, run.Error);
        break;
    }
    default:
        return crSkip;
    }
    // Success is judged by the file on disk: it has to exist and hold more than 16 bytes, else the
    // result is crSkip.
    const QFileInfo written(DestFile);
    if (written.exists() && written.size() > 16) {
        if (!FDestinations.contains(DestFile))
            FDestinations.append(DestFile);
        return crOK;
    }
    return crSkip;
}

// Turns plain text into a workbook with one sheet, a row per line and a cell per word. Failures
// are thrown, since the method has no result to report them with.
void THTMTask::ConvertToXLS(const QString &Source, const QString &Dest)
{
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(Source, in.errorString()).toStdString());
    // CR LF stands first in the expression, so that it counts as one line break; otherwise each
    // Windows line would be followed by an empty row.
    const QStringList lines =
        DecodeText(in.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    const QString folder = ExtractPathPart(Dest);
    if (!folder.isEmpty())
        ForceFolder(folder);
    // Written beside Dest and renamed over it, so Dest is whole or untouched.
    TBesideTempFile temp(Dest);
    QString error;
    if (!temp.Create(&error))
        throw EFCreateError(error.toStdString());
    lxw_workbook *book = workbook_new(QFile::encodeName(temp.FileName()).constData());
    if (!book)
        throw EFCreateError(QStringLiteral("Can not write \"%1\"").arg(Dest).toStdString());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    // A run of tabs, blanks and bars is one separator: "a | b" fills columns 0 and 1. Empty cells
    // are therefore not kept, and words are written as text even when they are numbers.
    static const QRegularExpression delimiters(QStringLiteral("[\\t |]+"));
    for (qsizetype row = 0; row < lines.size(); ++row) {
        const QStringList words = lines[row].split(delimiters, Qt::SkipEmptyParts);
        for (qsizetype col = 0; col < words.size(); ++col)
            worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), words[col].toUtf8().constData(),
                                   nullptr);
    }
    // workbook_close is what writes the file and frees the book, so it must come before Commit.
    // When it fails, Commit is not called and Dest keeps its old content.
    if (workbook_close(book) != LXW_NO_ERROR || !temp.Commit(&error))
        throw EFCreateError(QStringLiteral("Can not write \"%1\" %2").arg(Dest, error).toStdString());
    if (!FDestinations.contains(Dest))
        FDestinations.append(Dest);
}

// --- Combining

namespace {

// Where the document text of an RTF file begins (after its header tables) and ends (before its
// closing brace), at the outer group's depth.
bool rtfBody(const QByteArray &Rtf, qsizetype &Begin, qsizetype &End)
{
    // The scan tracks brace depth and stops looking at the first paragraph, section or plain mark
    // at depth 1. In "{\rtf1{\fonttbl ...}\pard Hi}" the font table lies at depth 2, so Begin is
    // at \pard and End at the last brace.
    if (!Rtf.startsWith("{\\rtf"))
        return false;
    End = Rtf.lastIndexOf('}');
    Begin = -1;
    int depth = 0;
    for (qsizetype i = 0; i < End; ++i) {
        const char c = Rtf[i];
        // Escaped braces and backslashes are text and must not change the depth; both characters
        // are stepped over.
        if (c == '\\' && i + 1 < End && (Rtf[i + 1] == '{' || Rtf[i + 1] == '}' || Rtf[i + 1] == '\\')) {
            ++i;
            continue;
        }
        if (c == '{')
            ++depth;
        else if (c == '}')
            --depth;
        else if (depth == 1 && Begin < 0 && c == '\\') {
            // Six bytes cover the longest of the three words, \sectd and \plain.
            const QByteArray rest = Rtf.mid(i, 6);
            if (rest.startsWith("\\pard") || rest.startsWith("\\sectd") || rest.startsWith("\\plain"))
                Begin = i;
        }
    }
    if (Begin < 0) {
        // No paragraph mark: everything after the header word.
        Begin = Rtf.indexOf(' ');
        if (Begin < 0 || Begin > End)
            Begin = End;
    }
    // Without a closing brace End is -1 and the file is rejected.
    return End > 0;
}

} // namespace

// Joins RTF files into one document, kept as RTF or converted to DOCX. Files that are not RTF are
// passed over, and the result is false when none could be used.
bool MergeRichViewParts(const QStringList &Files, const QString &Target, bool AsDOCX)
{
    // The first part keeps its header tables; the others add their text, each after a rule.
    QByteArray merged;
    QStringList all = Files;
    // An RTF target that already exists is taken as the first part, so the others are added after
    // it. CombineParts passes a name in a fresh folder, where this does not arise.
    if (QFileInfo::exists(Target) && !AsDOCX)
        all.prepend(Target);
    for (const QString &part : std::as_const(all)) {
        // 1 << 30 is 1 GiB, the most that is read of one part. The cast to 64 bits comes before
        // the shift.
        const QByteArray rtf = ReadFilePrefix(part, qint64(1) << 30);
        qsizetype begin = 0, end = 0;
        if (!rtfBody(rtf, begin, end))
            continue;
        if (merged.isEmpty()) {
            // Keeps the opening brace but not the closing one, so that the group stays open for
            // the parts that follow; the single "}" after the loop closes it.
            merged = rtf.left(end);
        } else {
            // An empty paragraph with a bottom border draws the rule. It sits in a group of its
            // own, so its border does not carry over into the next part.
            merged += "\r\n{\\pard\\brdrb\\brdrs\\brdrw10\\brsp20 \\par}\r\n";
            merged += rtf.mid(begin, end - begin);
        }
        merged += "\r\n";
    }
    if (merged.isEmpty())
        return false;
    merged += "}";
    if (!AsDOCX)
        return WriteFileAtomic(Target, merged);
    // The DOCX is made from a complete RTF file, which needs to exist only until the conversion
    // returns.
    TTempFolder temp;
    const QString rtf = temp.File(QStringLiteral("merged.rtf"));
    if (!WriteFileAtomic(rtf, merged))
        return false;
    return ConvertRtfToDocx(rtf, Target, true);
}

// Copies the first image of each part into one TIFF, a page per part. A part that cannot be opened
// or decoded is passed over, but a failed write ends the merge with false. Target is replaced only
// by the Commit at the end, and only if at least one page was written.
bool CombineTIFFParts(const QStringList &Files, const QString &Target, int Compression)
{
    const auto compression = TIOTIFFCompression(Compression);
    const bool bilevel = IsBilevelCompression(compression);
    const uint16_t tiffCompression = TIFFCompressionTag(compression);
    TBesideTempFile temp(Target);
    if (!temp.Create())
        return false;
    TIFF *out = TIFFOpen(QFile::encodeName(temp.FileName()).constData(), "w");
    if (!out)
        return false;
    int pages = 0;
    for (const QString &part : Files) {
        TIFF *in = TIFFOpen(QFile::encodeName(part).constData(), "r");
        if (!in)
            continue;
        uint32_t w = 0, h = 0;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
        std::vector<uint32_t> raster(size_t(w) * h);
        // The size test comes first, so libtiff is not asked to fill an empty raster. TOPLEFT
        // makes raster row 0 the top of the page, the order in which the rows are written below.
        const bool read =
            w > 0 && h > 0 && TIFFReadRGBAImageOriented(in, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
        TIFFClose(in);
        if (!read)
            continue;
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, tiffCompression);
        TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(out, TIFFTAG_PAGENUMBER, uint16_t(pages), uint16_t(Files.size()));
        // A bilevel page is stored as a single strip, a colour page in strips of 16 rows.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, bilevel ? h : 16u);
        std::vector<uint8_t> row;
        if (bilevel) {
            TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
            // Here 0 means white, so a row filled with zeros is blank and only dark pixels need a
            // bit.
            TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            // Eight pixels to a byte, rounded up: 10 pixels take 2 bytes.
            row.resize((w + 7) / 8);
        } else {
            TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            row.resize(size_t(w) * 3);
        }
        bool ok = true;
        for (uint32_t y = 0; y < h && ok; ++y) {
            const uint32_t *src = raster.data() + size_t(y) * w;
            // One buffer serves all rows and the bilevel branch only sets bits, so without this
            // the dark pixels of earlier rows would remain.
            std::fill(row.begin(), row.end(), 0);
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t p = src[x];
                if (bilevel) {
                    // The weights add up to 1000, so grey stays within 0 to 255. Pure red gives 76
                    // and turns black, pure green gives 149 and stays white.
                    const int grey = (TIFFGetR(p) * 299 + TIFFGetG(p) * 587 + TIFFGetB(p) * 114) / 1000;
                    // The leftmost pixel is the highest bit: for x = 10 this sets 0x20 in byte 1.
                    if (grey < 128)
                        row[x / 8] |= uint8_t(0x80 >> (x % 8));
                } else {
                    row[size_t(x) * 3] = uint8_t(TIFFGetR(p));
                    row[size_t(x) * 3 + 1] = uint8_t(TIFFGetG(p));
                    row[size_t(x) * 3 + 2] = uint8_t(TIFFGetB(p));
                }
            }
            ok = TIFFWriteScanline(out, row.data(), y, 0) >= 0;
        }
        // TIFFWriteDirectory finishes the page; the fields set for the next part then describe a
        // new one.
        if (!ok || !TIFFWriteDirectory(out)) {
            TIFFClose(out);
            return false;
        }
        ++pages;
    }
    // Closing writes out what libtiff still holds, so it has to come before Commit.
    TIFFClose(out);
    return pages > 0 && temp.Commit();
}

// Joins the part files of a batch into the destination set in the properties. Nothing happens when
// no parts were collected, and types other than DOC, RTF and TIFF keep their separate files.
void THTMTask::CombineParts()
{
    if (!FCombineFiles || FCombineFiles->empty())
        return;
    THTMLConvertProperties *props = HTMLProperties();
    const QString target = props->Destination();
    QStringList parts;
    for (const TCombineFile &f : *FCombineFiles)
        parts << f.FileName;
    switch (props->ConvertType()) {
    case htDOC:
    case htRTF: {
        // The parts are merged into a new file, which replaces the earlier combined output whole
        // only once the merge succeeded: a failure leaves that output as it was. (Merged in
        // place, an earlier RTF output would come first.)
        const TTempFolder work;
        const QString ext = GetFileExtLower(target);
        const QString merged = work.File(QStringLiteral("combined") + (ext.isEmpty() ? QString() : u'.' + ext));
        // The parts are deleted only when both the merge and the copy have succeeded; after a
        // failure they remain and can be merged again.
        if (MergeRichViewParts(parts, merged, props->ConvertType() == htDOC) && CopyFileForceDir(merged, target))
            DeleteListedFiles(parts);
        break;
    }
    case htTIFF:
        // The same rule as above: the parts go only after the combined file has taken its place.
        if (CombineTIFFParts(parts, target, props->TIFF()->Compression()))
            DeleteListedFiles(parts);
        break;
    default:
        break;
    }
}

// Makes this class available to other tasks under a class name, so that they can create it as a
// helper. It has to run before the first such request.
void registerHTMTask()
{
    RegisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass), ChildTaskClassOf<THTMTask>());
}
