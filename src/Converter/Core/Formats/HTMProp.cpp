/*
 * Keeps the options of an HTML conversion and derives from them what the wizard shows and how the
 * output is named. Both constructors run init, which builds the nested option sets and only then
 * chooses a type. Changes of type, engine or combining all end in UpdateCombineControl, so the
 * dependent flag follows whichever was set last. The queries for the wizard work from the current
 * values and store nothing. Output names come from FileNameFromURL for a single web address, or
 * from the file name template.
 */
#include "Converter/Core/Formats/HTMProp.h"

#include "Common/TemplateEngine.h"
#include "Common/xFileUtil.h"

#include <QDateTime>
#include <algorithm>

namespace {

bool typeIn(THTMLConvertType Type, std::initializer_list<THTMLConvertType> Types)
{
    for (THTMLConvertType t : Types)
        if (t == Type)
            return true;
    return false;
}

bool isHttpUrl(const QString &Text)
{
    return Text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           Text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The order is fixed: entry i belongs to bit 1 << i of THTMRenderItemsType, and both reading and
// writing of the text form rely on it.
const char *const KRenderItemNames[] = {"text", "shapes", "images"};

} // namespace

// --- TPDFTOCProperties

TPDFTOCProperties::TPDFTOCProperties(QObject *Parent) : TPersistent(Parent), FFont(new TFont(this))
{
    FFont->SetName(QStringLiteral("Calibri"));
    FFont->SetSize(11);
    FFont->SetColor(clBlack);
    FFont->SetStyle(fsUnderline);
}

// --- THTMLConvertProperties

THTMLConvertProperties::THTMLConvertProperties() : TCustomProperties(pcmCreate)
{
    init();
}

THTMLConvertProperties::THTMLConvertProperties(TPropertiesCreateMode Mode) : TCustomProperties(Mode)
{
    init();
}

void THTMLConvertProperties::init()
{
    // Written through the printer list or the background fields, never stored.
    FIgnoreProps += QStringLiteral("backgroundcolor;printername;printertray;backgroundimage;");

    FPaper = new TPaperProperties(this);
    // Rotation is both offered and switched on; the OR keeps the options the paper object already
    // had.
    FPaper->SetAvailableOptions(FPaper->AvailableOptions() | ppoAutoRotate);
    FPaper->SetOptions(FPaper->Options() | ppoAutoRotate);
    FPDF = new TPDFFileProperties(this);
    FTIFF = new TTIFFileProperties(this);
    FJPEG = new TJPEGFileProperties(this);
    FImage = new TImageFormatProperties(this);
    // The casts give the three sets one common type, which the initializer list needs. Each set
    // offers both ways of paging and starts with a break by pages.
    for (TImageFormatProperties *set : {static_cast<TImageFormatProperties *>(FTIFF),
                                        static_cast<TImageFormatProperties *>(FJPEG), FImage}) {
        set->ImageFeatures = {iffOneLongPage, iffBreakByPages};
        set->SetImageOptions(iffBreakByPages);
    }
    FTIFF->SetMultipage(true);
    FTIFF->SetCompression(ioTIFF_LZW);
    FPicture = new TPictureProperties(this);
    FPicture->SetSizeType(pstSize);
    FDoc = new TDocFileProperties(this);
    // Made without a parent, so nothing but the destructor frees it.
    FTitle = new TPageTitle(nullptr, nullptr);
    FWatermark = new TWatermarkProperties(this);
    FTOC = new TPDFTOCProperties(this);

    // Has to come last: for XPS it writes to FPDF, and it sets flags that depend on the fields
    // initialised before it.
    SetConvertType(htDOC);
}

THTMLConvertProperties::~THTMLConvertProperties()
{
    // Deleting a QObject child by hand takes it off its parent's list, so a set such as FTOC,
    // which has this object as parent, is not deleted a second time.
    delete FWatermark;
    delete FTitle;
    delete FPDF;
    delete FPaper;
    delete FTIFF;
    delete FJPEG;
    delete FTOC;
    delete FDoc;
    delete FPicture;
    delete FImage;
}

QString THTMLConvertProperties::ConvertTypeExt(THTMLConvertType Value)
{
    // Indexed by the numeric value of the type, so a new type needs its entry at the same
    // position. Value 1 gives "pdf" and 4 gives "tiff"; -1 or 19 lies outside the 19 entries and
    // gives an empty string.
    static const char *const exts[] = {"docx", "pdf",   "xlsx", "jpg", "tiff", "gif", "png",
                                       "bmp",  "txt",   "txt",  "rtf", "emf",  "prn", "svg",
                                       "html", "xhtml", "odt",  "xps", "eml"};
    const int i = int(Value);
    return i >= 0 && i < int(std::size(exts)) ? QString::fromLatin1(exts[i]) : QString();
}

void THTMLConvertProperties::SetConvertType(THTMLConvertType Value)
{
    // Stored before UpdateCombineControl runs, because that method reads FConvertType.
    FConvertType = Value;
    SetDefaultExt(ConvertTypeExt(Value));
    UpdateCombineControl();
    if (Value == htXPS)
        FPDF->SetFontEmbedding(feFull);
    // The DirectX drawing mode of the older renderer has no counterpart here.
    FHCLMode = hclGDI;
}

void THTMLConvertProperties::SetEngine(THTMEngine Value)
{
    FEngine = Value;
    UpdateCombineControl();
}

void THTMLConvertProperties::SetConvertTypeStr(const QString &Value)
{
    // "URL" is no output type: it only raises a flag and leaves the current type and extension
    // alone. Other texts go to the inherited parser.
    if (Value.compare(QLatin1String("URL"), Qt::CaseInsensitive) == 0) {
        FIsConvertURL = true;
        return;
    }
    TCustomProperties::SetConvertTypeStr(Value);
}

void THTMLConvertProperties::SetCombineFiles(bool Value)
{
    TCustomProperties::SetCombineFiles(Value);
    UpdateCombineControl();
}

// Must run after each change of type, engine or combining. Combined DOC or RTF clears
// potControlCombine with whatever engine, combined PDF clears it only with hteInternal, and
// without combining the flag is set. The clearing branch also puts the drawing mode back to
// hclGDI.
void THTMLConvertProperties::UpdateCombineControl()
{
    TPropertyOptions options = PropertyOptions();
    if (CombineFiles() && (FEngine == hteInternal || typeIn(FConvertType, {htDOC, htRTF}))) {
        options.setFlag(potControlCombine, false);
        FHCLMode = hclGDI;
    } else {
        options.setFlag(potControlCombine, true);
    }
    SetPropertyOptions(options);
}

// Either fit option is enough, but it counts only for the listed types; for others the paper
// setting is ignored, not changed.
bool THTMLConvertProperties::FitToPage() const
{
    const TPaperOptions o = FPaper->Options();
    return (o.testFlag(ppoFitToPage) || o.testFlag(ppoFitToWidth)) &&
           typeIn(FConvertType, {htDOC, htPDF, htTIFF, htPNG, htRTF, htPrint, htODT});
}

bool THTMLConvertProperties::IsEmbeddedTTF() const
{
    return Preview() || FConvertType == htXPS;
}

// DOC, RTF and XPS answer true whatever the other options say; the remaining types need a header
// or footer, given as a file or as title text or picture.
bool THTMLConvertProperties::IsPostProcess() const
{
    return !HeaderFileName.isEmpty() || !FooterFileName.isEmpty() ||
           typeIn(FConvertType, {htDOC, htRTF, htXPS}) || FTitle->Header()->IsComment() ||
           FTitle->Footer()->IsComment();
}

// This and the next three queries divide the cases by file count so that one of them holds. No
// file means a folder; one file means IsSelectTIFFFile for TIFF and IsSelectFile otherwise.
// Several files mean IsSelectCombi for the types listed here and a folder for the rest: three PDF
// sources can be combined, three JPG ones go to a folder.
bool THTMLConvertProperties::IsSelectCombi() const
{
    return FileCount() > 1 && typeIn(FConvertType, {htDOC, htPDF, htXLS, htTIFF, htTXT, htRTF});
}

bool THTMLConvertProperties::IsSelectFile() const
{
    return FConvertType != htTIFF && FileCount() == 1;
}

bool THTMLConvertProperties::IsSelectTIFFile() const
{
    return FConvertType == htTIFF && FileCount() == 1;
}

bool THTMLConvertProperties::IsSelectFolder() const
{
    return FileCount() == 0 || (FileCount() > 1 && !IsSelectCombi());
}

bool THTMLConvertProperties::IsShowRender() const
{
    return !typeIn(FConvertType, {htDOC, htPDF, htTXT});
}

bool THTMLConvertProperties::IsShowImageFormat() const
{
    return FConvertType == htPDF && RenderItems.testFlag(ritImages);
}

bool THTMLConvertProperties::IsShowJPEGQuality() const
{
    // JPEG quality matters in two cases: the output is a JPG itself, or a PDF that renders images
    // and holds them as JPEG.
    return FConvertType == htJPG || (IsShowImageFormat() && OutputImageFormat == ifJPEG);
}

bool THTMLConvertProperties::IsShowBmpPixelFormat() const
{
    return IsShowImageFormat() && OutputImageFormat == ifBMP;
}

bool THTMLConvertProperties::IsShowBkgnd() const
{
    return !typeIn(FConvertType, {htDOC, htTXT, htTXTW});
}

bool THTMLConvertProperties::IsShowTOC() const
{
    return CombineFiles() && FConvertType == htPDF;
}

bool THTMLConvertProperties::wizardShowConvertEngine() const
{
    return typeIn(FConvertType, {htPDF, htJPG, htTIFF, htGIF, htPNG, htSVG});
}

bool THTMLConvertProperties::wizardShowDocCombineOptions() const
{
    return CombineFiles() && typeIn(FConvertType, {htDOC, htRTF});
}

bool THTMLConvertProperties::wizardShowImagePages()
{
    return qobject_cast<TImageFormatProperties *>(Format()) != nullptr &&
           typeIn(FConvertType, {htJPG, htTIFF, htGIF, htPNG, htEMF, htPrint, htSVG});
}

bool THTMLConvertProperties::wizardShowOptions() const
{
    return FConvertType != htEML;
}

bool THTMLConvertProperties::wizardShowTemplate() const
{
    return !CombineFiles();
}

TImageFormatProperties *THTMLConvertProperties::GetFormat()
{
    switch (FConvertType) {
    case htJPG:
        return FJPEG;
    case htTIFF:
        return FTIFF;
    // The remaining types share one set, so a paging choice made for PNG is still there after a
    // switch to GIF.
    default:
        return FImage;
    }
}

bool THTMLConvertProperties::InitDestination()
{
    // A single web address has no source folder to take over, so its name is built from the
    // address and placed in the default folder. DefaultExt must already match the type. Both paths
    // answer true.
    if (FileCount() == 1 && isHttpUrl(List()->GetFile(0))) {
        SetDestination(IncludeTrailingDelimiter(GetDefaultFolder()) + FileNameFromURL(List()->GetFile(0)) +
                       u'.' + DefaultExt());
        return true;
    }
    TCustomProperties::InitDestination();
    return true;
}

// Makes a relative name of the form host/stem. For host "host" and path "/docs/page.html" the
// outer slashes go, the inner one becomes "_", and "docs_page.html" loses its extension, giving
// "host/docs_page" if MakeValidFileName changes neither part.
QString THTMLConvertProperties::FileNameFromURL(const QString &URL)
{
    QString host, path, user, password;
    quint16 port = 0;
    ParseURL(URL, host, port, path, user, password);
    auto isDelim = [](QChar c) { return c == u'/' || c == u'\\'; };
    qsizetype from = 0, to = path.size();
    while (from < to && isDelim(path.at(from)))
        ++from;
    while (to > from && isDelim(path.at(to - 1)))
        --to;
    path = path.mid(from, to - from);
    path.replace(u'\\', u'_').replace(u'/', u'_');
    // A path of 128 characters stays whole, a longer one is cut to 127. The cut comes before the
    // search for the dot, so the extension of a long path may already be gone.
    if (path.size() > 128)
        path.truncate(127);
    // The host becomes a folder: it must stay one plain name ("..", "\" or "/" could climb out
    // of the destination or reach elsewhere), short enough to be one, with room left for an
    // extension when it names the file itself.
    host = MakeValidFileName(host, mvfShorten, 16);
    QString name;
    if (!path.isEmpty()) {
        const qsizetype dot = path.lastIndexOf(u'.');
        // A dot at position 0 starts a name and not an extension, so ".profile" is kept whole.
        const QString stem = MakeValidFileName(dot > 0 ? path.left(dot) : path);
        if (stem.isEmpty())
            name = host;
        else
            name = host.isEmpty() ? stem : host + u'/' + stem;
    } else {
        name = host;
    }
    name.replace(u'?', u'_').replace(u'&', u'_');
    // With neither host nor path left, "_" keeps the destination from being a bare extension.
    return name.isEmpty() ? QStringLiteral("_") : name;
}

void THTMLConvertProperties::SetFileNameTemplate(const QString &Value)
{
    FFileNameTemplate = Value;
    // A template of blanks counts as not set up, although its text is stored unchanged.
    FileNameTemplateSetup = !Value.trimmed().isEmpty();
}

QString THTMLConvertProperties::GetFileNameByTemplate(const QString &FileName) const
{
    return GetFileNameByTemplate(FileName, DateTimeToDelphi(QDateTime::currentDateTime()));
}

// Takes the time as a parameter, so a caller can give several files the same date. With the
// template "[name]_new", the file "in/a.html" becomes "in/a_new", and AddDefaultExt then receives
// the default extension for it.
QString THTMLConvertProperties::GetFileNameByTemplate(const QString &FileName, double Now) const
{
    TTemplate tpl(FFileNameTemplate, QStringLiteral("[]:"));
    for (TMacro &macro : tpl) {
        if (macro.IsName(QStringLiteral("name"))) {
            macro.Value = ExtractFileNameNoExt(ExtractNamePart(FileName), false);
        } else if (macro.IsName(QStringLiteral("date"))) {
            // A format with "/" or "\" must not turn the name into folders.
            macro.Value = macro.Get(Now);
            macro.Value.replace(u'/', u'_').replace(u'\\', u'_');
        } else {
            // A macro of another name gets its own source as value instead of vanishing from the
            // file name.
            macro.Value = macro.Source();
        }
    }
    // The template names the file; its folder stays that of the given name.
    return AddDefaultExt(ExtractPathPart(FileName) + tpl.Value(), DefaultExt());
}

QString THTMLConvertProperties::RenderItemsStr() const
{
    // Bits 0 and 2 set give "text,images"; no bit set gives an empty string.
    QStringList names;
    for (int i = 0; i < 3; ++i)
        if (RenderItems.testFlag(THTMRenderItemsType(1 << i)))
            names.append(QLatin1String(KRenderItemNames[i]));
    return names.join(u',');
}

// Accepts a list with or without brackets, separated by commas or line breaks, in any case.
// "[Text, images]" is cut to "Text, images", becomes the lines "Text" and "images", and sets bits
// 0 and 2. Unknown words are ignored.
void THTMLConvertProperties::SetRenderItemsStr(const QString &Value)
{
    QString s = Value;
    const qsizetype open = s.indexOf(u'[');
    if (open >= 0)
        s = s.mid(open + 1);
    s = s.trimmed();
    const qsizetype close = s.indexOf(u']');
    if (close >= 0)
        s.truncate(close);
    s.replace(u',', u'\n');
    s.remove(u' ');
    s.remove(u'\t');
    const QStringList lines = s.split(u'\n');
    THTMRenderItems items;
    for (int i = 0; i < 3; ++i)
        if (lines.contains(QLatin1String(KRenderItemNames[i]), Qt::CaseInsensitive))
            items |= THTMRenderItemsType(1 << i);
    // A list without a known word falls back to text, so this setter does not leave the set empty.
    RenderItems = items ? items : THTMRenderItems(ritText);
}

namespace {
// Lets a text option be cleared by a word. Only the whole value counts: "None" gives an empty
// string, "None left" stays as it is.
QString emptyWord(const QString &Value)
{
    for (const char *w : {"none", "empty", "null"})
        if (Value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return QString();
    return Value;
}
} // namespace

void THTMLConvertProperties::SetPageHeader(const QString &Value)
{
    FPageHeader = emptyWord(Value);
}

void THTMLConvertProperties::SetPageFooter(const QString &Value)
{
    FPageFooter = emptyWord(Value);
}

QString THTMLConvertProperties::BackgroundColor() const
{
    return BkgndType == hbtColor ? ColorToText(BkgndColor) : QString();
}

void THTMLConvertProperties::SetBackgroundColor(const QString &Value)
{
    // Writing a colour also selects it. Between this setter and SetBackgroundImage the later call
    // decides BkgndType, while the value of the other kind is kept.
    BkgndColor = TextToColor(Value);
    BkgndType = hbtColor;
}

void THTMLConvertProperties::SetBackgroundImage(const QString &Value)
{
    BkgndImage = Value;
    BkgndType = hbtImage;
}

// A positive delay switches Javascript on, since the option is added to those already set; going
// back to 0 does not remove it.
void THTMLConvertProperties::SetLoadDelay(int Value)
{
    FLoadDelay = Value;
    // Loading restores the stored options as they were saved.
    if (Value > 0 && !Loading())
        LoadOptions |= hotJavascript;
}

void THTMLConvertProperties::SetPDFImageDPI(int Value)
{
    // A value of 20 becomes 50 and 5000 becomes 1200.
    FPDFImageDPI = std::clamp(Value, 50, 1200);
}

bool THTMLConvertProperties::ShowWizardPage(const QString &Page)
{
    auto is = [&Page](const char *Name) {
        return Page.compare(QLatin1String(Name), Qt::CaseInsensitive) == 0;
    };
    if (is("PDFCompression"))
        return false;
    if ((is("Header") || is("Footer")) && FConvertType != htPDF)
        return false;
    // Decided before the inherited rule is asked, so TIFF shows the page named for JPEG too.
    if (is("JPEGPages") && FConvertType == htTIFF)
        return true;
    // Paper settings matter to these image types only when the output is broken into pages. JPG
    // and TIFF look at their own option sets; GIF and PNG hide the paper pages in either mode.
    if (typeIn(FConvertType, {htJPG, htTIFF, htGIF, htPNG}) &&
        Page.startsWith(QLatin1String("Paper"), Qt::CaseInsensitive))
        return (FConvertType == htJPG && FJPEG->ImageOptions() == iffBreakByPages) ||
               (FConvertType == htTIFF && FTIFF->ImageOptions() == iffBreakByPages);
    return TCustomProperties::ShowWizardPage(Page);
}

bool THTMLConvertProperties::SaveAfterConvert() const
{
    // The title's page numbering may have to carry on in the next run, so it decides whether these
    // options need saving.
    return FTitle->SaveAfterConvert();
}

QString THTMLConvertProperties::PrinterName() const
{
    QString result;
    try {
        IPrinterList *list = PrinterList();
        // No printer list and a list without printers both read as empty; only an index outside an
        // existing list gives the "<no printer selected>" text.
        if (!list)
            return result;
        const QStringList names = list->Printers();
        if (names.isEmpty())
            return result;
        const int index = list->PrinterIndex();
        result =
            index >= 0 && index < names.size() ? names.at(index) : QStringLiteral("<no printer selected>");
    } catch (const std::exception &) {
        // Reading never fails: the value read so far stands.
    }
    return result;
}

void THTMLConvertProperties::SetPrinterName(const QString &Value)
{
    IPrinterList *list = PrinterList();
    const QStringList names = list->Printers();
    const bool network = Value.startsWith(QLatin1String("\\\\"));
    qsizetype found = -1;
    // An exact match, ignoring case, goes first, so "Office" picks the printer of that name even
    // if "Office 2" stands before it.
    for (qsizetype i = 0; i < names.size() && found < 0; ++i)
        if (names.at(i).compare(Value, Qt::CaseInsensitive) == 0)
            found = i;
    // Otherwise the first name containing the text wins. Empty text is kept out because every name
    // contains it, which would silently pick the first printer. Network names need an exact match.
    if (found < 0 && !network && !Value.isEmpty()) {
        const QString lower = Value.toLower();
        for (qsizetype i = 0; i < names.size() && found < 0; ++i)
            if (names.at(i).toLower().contains(lower))
                found = i;
    }
    if (found >= 0) {
        list->SetPrinterIndex(int(found));
        return;
    }
    // An unknown local name is an error, while an unknown network name, starting with two
    // backslashes, is connected first.
    if (!network)
        throw EInvalidPrinter(("Invalid Printer: " + Value).toStdString());
    QString error;
    if (!list->AddConnection(Value, error))
        throw EPrinter(error.toStdString());
    // The list is read again because names was taken before the connection was added; the new
    // printer is taken to be its last entry.
    list->SetPrinterIndex(int(list->Printers().size()) - 1);
}
