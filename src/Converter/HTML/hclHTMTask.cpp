/*
 * Turns one HTML input into output along one of two paths. When the subclass accepts line
 * documents, InternalConvert first tries a document that is drawn straight from the still open
 * stream; other input is decoded, sent through the text passes and parsed into FHTDoc, whose image
 * and style sheet requests come back to LoadImage and LoadStyleSheet. FLineDoc or FHTDoc then
 * serves SaveFile, and both are gone once InternalConvert ends. PreparePages has to run before
 * pages are drawn or fetched, since it chooses the sheet; it may change the shared paper settings,
 * which a guard puts back after each file.
 */
#include "Converter/HTML/hclHTMTask.h"

#include "Common/XMLLog.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Common/xToken.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/HTML/HTMGoogleEmo.h"
#include "Converter/HTML/HTMTask.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/HtLineDocument.h"
#include "Converter/HTML/xHCL.h"
#include "Platform/GetText.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cmath>

namespace {

// The part of a line document's progress its measuring takes; drawing the pages is the rest.
constexpr int LayoutShare = 25;

bool startsWithCI(const QString &Text, const char *Prefix)
{
    return Text.startsWith(QLatin1String(Prefix), Qt::CaseInsensitive);
}

// A length of an image tag: "8.5in" in inches (96 pixels each), else a whole number; 0 when
// it is neither (so "500px" reads 0).
double readLength(const QString &Value)
{
    // At least one character must stand before "in": "8.5in" gives 8.5 * 96 = 816, while a bare
    // "in" falls through to the whole-number test and reads 0.
    const qsizetype in = Value.indexOf(QLatin1String("in"));
    if (in >= 1) {
        bool ok = false;
        const double inches = Value.left(in).toDouble(&ok);
        return ok ? inches * 96 : 0;
    }
    bool ok = false;
    const int number = Value.toInt(&ok);
    return ok ? number : 0;
}

// With quotes and the equals sign counted as blanks, the value in width="900" is read as the bare
// token 900.
const CharSet AttributeBlanks{u' ', u'"', u'\'', u'='};

// Each file starts from the paper the user chose: the larger, turned or custom sheet one file's
// pages need never reaches the next file of the batch, nor the options a paused batch saves.
class TKeepPaper
{
public:
    explicit TKeepPaper(TPaperProperties *Paper)
        : FPaper(Paper), FSize(Paper->Size()), FOrientation(Paper->Orientation()),
          FCustom(Paper->CustomPaperSize()), FOptions(Paper->Options())
    {
    }
    ~TKeepPaper()
    {
        // Options last: setting the size or the orientation takes options away.
        FPaper->SetSize(FSize);
        FPaper->SetCustomPaperSize(FCustom);
        FPaper->SetOrientation(FOrientation);
        FPaper->SetOptions(FOptions);
    }
    // A copy would write the remembered settings back a second time, at the end of its own life.
    TKeepPaper(const TKeepPaper &) = delete;
    TKeepPaper &operator=(const TKeepPaper &) = delete;

private:
    // Not owned; the paper must outlive this guard.
    TPaperProperties *FPaper;
    TPaperSize FSize;
    TPrinterOrientation FOrientation;
    TPaperDimensions FCustom;
    TPaperOptions FOptions;
};

// Reads "<name> [blanks] value" (or "<name> : value") from T, copying what it passes into Out;
// answers the value token.
QString readAttributeValue(TToken &T, QString &Out)
{
    // The value itself is not added to Out, so the caller can put another in its place and must
    // add the old one back to keep it.
    Out += T.SkipBlanks();
    QString value = T.SkipToken();
    if (value == QLatin1String(":")) {
        Out += value;
        T.SkipBlanks();
        value = T.SkipToken();
    }
    return value;
}

} // namespace

ThclHTMTask::ThclHTMTask(TCustomProperties *Properties) : TCustomHTMLTask(Properties) {}

ThclHTMTask::ThclHTMTask(TCustomTask *Owner, TCustomProperties *Properties)
    : TCustomHTMLTask(Owner, Properties)
{
}

// Defined here, where THtDocument and THtLineDocument are complete types; the header only declares
// them, and unique_ptr needs the full type to delete its object.
ThclHTMTask::~ThclHTMTask() = default;

void ThclHTMTask::createDocument()
{
    FHTDoc = std::make_unique<THtDocument>();
}

// Must run after createDocument and before Parse, because parsing is what asks for images and
// style sheets. The handlers capture this, which holds as the task owns the document.
void ThclHTMTask::InitDocument()
{
    FHTDoc->OnGetImage = [this](const QString &Url, const QString &Alt) { return LoadImage(Url, Alt); };
    FHTDoc->OnGetUrl = [this](const QString &Url) { return LoadStyleSheet(Url); };
}

int ThclHTMTask::GetPageWidth()
{
    return int(std::lround(HTMLProperties()->Paper()->RealWidth(puPixels)));
}

TConvertResult ThclHTMTask::SaveFile(const QString &FileName)
{
    return SaveTextToFile(CurrentHTML, FileName, true) ? crOK : crSkip;
}

// The host's text is asked for first, then its stream, then the file itself. Text from
// OnGetStrings skips both the decoding and the line document attempt, which needs a stream.
TConvertResult ThclHTMTask::InternalConvert(const QString &FileName, const QString &Dest)
{
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMTask.InternalConvert begin"));
    const TKeepPaper keepPaper(HTMLProperties()->Paper());
    DocEncoding = heDefault;
    createDocument();
    InitDocument();

    QString text;
    bool haveText = false;
    if (OnGetStrings) {
        haveText = OnGetStrings(FileName, text);
        if (haveText)
            DocEncoding = heUTF16;
    }
    if (!haveText) {
        std::unique_ptr<QIODevice> stream;
        if (OnGetStream)
            OnGetStream(FileName, stream);
        if (!stream) {
            auto file = std::make_unique<QFile>(FileName);
            if (!file->open(QIODevice::ReadOnly))
                throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2")
                                      .arg(FileName, file->errorString())
                                      .toStdString());
            stream = std::move(file);
        }
        stream->seek(0);
        // Styled preformatted lines (the highlighted documents) are drawn as they are read.
        if (AcceptsLineDocuments() && !stream->isSequential() &&
            !HTMLProperties()->ViewOptions.testFlag(htvGoogleEmoji)) {
            // Measuring doubles as the test for this kind of document: EHtNotLineDocument sends
            // the input on to the general parser, while a false result means that the user
            // cancelled.
            try {
                FLineDoc = std::make_unique<THtLineDocument>(*stream);
                FLastLineProgress = Ticks();
                if (!FLineDoc->Measure([this](double Done) { return lineProgress(0, LayoutShare, Done); })) {
                    FLineDoc.reset();
                    FHTDoc.reset();
                    FCancel = true;
                    return crCancel;
                }
            } catch (const EHtNotLineDocument &) {
                FLineDoc.reset();
                // The attempt may have read part of the stream, and readAll below must start at
                // the first byte.
                stream->seek(0);
            }
        }
        if (FLineDoc) {
            logMissingGlyphs(FLineDoc->Glyphs().MissingText(), Dest);
            FHTDoc.reset();
            // The line document goes on reading this device while it draws, so the stream is kept
            // in a member for as long as the document exists. Moving the pointer does not move the
            // device.
            FLineInput = std::move(stream);
            // Empties the text of an earlier file, which ConvertHTML_Lite would otherwise render
            // when called without a source.
            CurrentHTML.clear();
            // Runs on every way out, exceptions included, and frees the document before the device
            // that it reads from.
            struct TFreeLines
            {
                ThclHTMTask &Task;
                ~TFreeLines()
                {
                    Task.FLineDoc.reset();
                    Task.FLineInput.reset();
                }
            } freeLines{*this};
            TConvertResult result = crSkip;
            try {
                result = SaveFile(Dest);
            } catch (const EAbort &) {
                // A cancel is not a failure, so the text is not read again for the older
                // converter.
                throw;
            } catch (...) {
                // The older converter renders the text when this renderer cannot.
                if (FLineInput->seek(0)) {
                    DocEncoding = heUTF8;
                    CurrentHTML = QString::fromUtf8(FLineInput->readAll());
                }
                // The caller still gets the error. The text loaded above is what ConvertHTML_Lite
                // renders when it is called with an empty Source.
                throw;
            }
            FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMTask.InternalConvert end"));
            return result;
        }
        const QByteArray bytes = stream->readAll();
        stream.reset();
        // Byte-order mark, else UTF-8 when the bytes are valid UTF-8, else Windows-1252.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            DocEncoding = heUTF8;
        } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
            DocEncoding = heUTF16;
        } else {
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // decode returns a lazy object, and the conversion to QString does the work. With auto
            // here, hasError would be asked before any byte had been decoded.
            QString decoded = utf8.decode(bytes);
            // Plain ASCII passes as UTF-8 too. A lone E9 byte, an accented e in Windows-1252, is
            // an error in UTF-8, so such a text goes to DecodeText and DocEncoding stays
            // heDefault.
            if (!utf8.hasError()) {
                DocEncoding = heUTF8;
                text = std::move(decoded);
                haveText = true;
            }
        }
        if (!haveText)
            text = DecodeText(bytes);
    }

    // From here on CurrentHTML is the text of record: SaveFile writes it, RescaleToPaper edits it
    // and RecreateDocument parses it again.
    CurrentHTML = ApplyHTMLPasses(text);
    FProperties->AddLog(liDebug, QStringLiteral("HTDoc.Parse"),
                        QStringLiteral("ThclHTMTask.InternalConvert"));
    try {
        FHTDoc->Parse(CurrentHTML);
    } catch (const std::exception &) {
        // Freed by hand, because the guard that releases the document is set up only after a
        // successful parse.
        FHTDoc.reset();
        return ConvertHTML_Lite(FileName, Dest);
    }
    // Image bytes are kept only for the parse, while the style sheets and the set of broken URLs
    // stay for the next files. A second parse by RecreateDocument therefore has to fetch the
    // images again.
    FImages.clear();
    logMissingGlyphs(FHTDoc->MissingGlyphs(), Dest);
    struct TFreeDocument
    {
        // A reference to the member, not to the document: RecreateDocument may replace the
        // document during SaveFile, and the new one is then the one freed.
        std::unique_ptr<THtDocument> &Doc;
        ~TFreeDocument() { Doc.reset(); }
    } freeDocument{FHTDoc};
    const TConvertResult result = SaveFile(Dest);
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMTask.InternalConvert end"));
    return result;
}

QString ThclHTMTask::ApplyHTMLPasses(const QString &Text)
{
    QString text = Text;
    if (HTMLProperties()->ViewOptions.testFlag(htvGoogleEmoji))
        text =
            DecodeText(THTMLGoogleEmo::SetEmoIcons(text.toUtf8(), HTMLProperties()->ConvertType() == htPDF));
    if (HTMLProperties()->ViewOptions.testFlag(htvFitImages)) {
        // The text is assigned only when the pass succeeds, so a failure leaves the images at
        // their own sizes and the conversion goes on.
        try {
            text = FitImageSizes(text);
        } catch (...) {
        }
    }
    return text;
}

// Copies the source piece by piece and rewrites only tags whose width is too large. On a page 700
// pixels wide, width="1400" height="600" becomes width="700" height="300", as 600 * 700 / 1400 =
// 300.
QString ThclHTMTask::FitImageSizes(const QString &Source)
{
    const int pageWidth = GetPageWidth();
    QString out;
    out.reserve(Source.size());
    TToken outer(Source, CharSet{u' '});
    while (!outer.Eof()) {
        bool found = false;
        out += outer.SkipToTokenInsensitive(QStringLiteral("<img "), found, true);
        if (!found)
            break;
        const QString tag = outer.SkipToToken(QStringLiteral(">"), found, true);
        // A tag with no closing bracket is copied as it stands.
        if (!found) {
            out += tag;
            continue;
        }
        TToken t(tag, AttributeBlanks);
        QString fitted = t.SkipToTokenInsensitive(QStringLiteral("width"), found, true);
        if (!found) {
            out += tag;
            continue;
        }
        const double width = readLength(readAttributeValue(t, fitted));
        // A width that readLength cannot read, such as "100%" or "500px", counts as 0 and leaves
        // the tag unchanged.
        if (width <= pageWidth) {
            out += tag;
            continue;
        }
        fitted += QString::number(pageWidth);
        fitted += t.SkipToEOF();
        // In CSS a style attribute outranks the width attribute, so a width left there could undo
        // the new one.
        fitted = ClearStyleAttribute(fitted);

        TToken h(fitted, AttributeBlanks);
        QString withHeight = h.SkipToTokenInsensitive(QStringLiteral("height"), found, true);
        if (!found) {
            out += fitted;
            continue;
        }
        const QString value = readAttributeValue(h, withHeight);
        const double height = readLength(value);
        // A height that reads as 0, such as "50%", is written back unchanged; it has to be added
        // here because readAttributeValue left it out.
        withHeight += height > 0 ? QString::number(std::lround(height * pageWidth / width)) : value;
        withHeight += h.SkipToEOF();
        out += withHeight;
    }
    return out;
}

void ThclHTMTask::LogSkippedURL(const QString &Url, const QString &Reason)
{
    TXMLLog *log = FProperties->XMLLog();
    if (!log)
        return;
    TxmlNode *node = log->AddInfo(QStringLiteral("url"));
    node->SetValues("uri", Url);
    node->SetValues("status", QStringLiteral("skipped"));
    node->SetValues("reason", Reason);
}

// Tries the broken list, the cache, the host (by URL, then by alternative text) and last the
// network. Every failure gives empty bytes rather than an exception from the download or the
// filter, so one bad image does not stop the parse.
QByteArray ThclHTMTask::LoadImage(const QString &Url, const QString &Alt)
{
    if (FBrokenURLS.contains(Url))
        return QByteArray();
    QByteArray data;
    bool have = false;
    if (auto cached = FImages.constFind(Url); cached != FImages.constEnd()) {
        data = *cached;
        have = true;
    } else if (OnGetImage) {
        std::unique_ptr<QIODevice> stream = OnGetImage(Url);
        if (!stream && !Alt.isEmpty())
            stream = OnGetImage(Alt);
        if (stream) {
            stream->seek(0);
            data = stream->readAll();
            have = true;
            const bool isLocalPath =
                (Url.contains(u'/') || Url.contains(u'\\')) && !Url.startsWith("attach://");
            if (isLocalPath)
                FImages.insert(Url, data);
        }
    }
    // A "cid:" reference names a part of a mail message, which no download can supply, so only the
    // host can answer it.
    if (!have && !startsWithCI(Url, "cid:")) {
        if (HTMLProperties()->DisableINet) {
            // With the network allowed, a relative reference that has no root to resolve against
            // yields no image and no log entry.
            LogSkippedURL(Url, QStringLiteral("access to internet disabled by user"));
        } else if (!FURLRoot.isEmpty() || startsWithCI(Url, "http")) {
            const QString resolved = ResolveURL(Url, false);
            // The refusal of a local reference is thrown inside this try, so it ends like a failed
            // download: the URL is marked broken, logged and not tried again.
            try {
                // A page from the web never reads local files.
                if (IsRemoteRoot() && !IsHTTPPath(resolved))
                    throw EInOutError("local reference of a remote page");
                QBuffer buffer;
                buffer.open(QIODevice::ReadWrite);
                DownloadStream(resolved, buffer);
                data = buffer.data();
                FImages.insert(Url, data);
            } catch (...) {
                data.clear();
                FBrokenURLS.insert(Url);
                LogSkippedURL(Url, QStringLiteral("can not access URL"));
            }
        }
    }
    // Seven bytes or fewer count as no image, which also covers the case where nothing was found.
    if (data.size() <= 7)
        return QByteArray();
    try {
        // A rejected image is not marked broken, and its bytes may stay in the cache, so the
        // filter is asked again at the next reference.
        if (FilterImage(data, Url))
            return data;
    } catch (...) {
    }
    return QByteArray();
}

QString ThclHTMTask::LoadStyleSheet(const QString &Url)
{
    // Without a question mark indexOf gives -1, and left(-1) returns the whole string.
    // "css/site.css?v=2" is cut to "css/site.css".
    QString path = Url.left(Url.indexOf(u'?'));
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must come after the last slash: "dir.v2/style" has no extension, so neither load
    // option below holds it back.
    const QString ext = dot >= 0 && dot > path.lastIndexOf(u'/') ? path.mid(dot).toLower() : QString();
    const THTMLoadOptions options = HTMLProperties()->LoadOptions;
    if ((!options.testFlag(hotLoadCSS) && ext == QLatin1String(".css")) ||
        (!options.testFlag(hotJavascript) && ext == QLatin1String(".js")) || FBrokenURLS.contains(Url))
        return QString();
    if (auto cached = FURLs.constFind(Url); cached != FURLs.constEnd())
        return *cached;
    // Unlike a failed download, this refusal leaves no mark in FBrokenURLS.
    if (startsWithCI(Url, "cid:") || HTMLProperties()->DisableINet)
        return QString();
    const QString resolved = ResolveURL(Url, false);
    try {
        if (IsRemoteRoot() && !IsHTTPPath(resolved))
            throw EInOutError("local reference of a remote page");
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        DownloadStream(resolved, buffer);
        const QString text = DecodeText(buffer.data());
        FURLs.insert(Url, text);
        return text;
    } catch (...) {
        FBrokenURLS.insert(Url);
    }
    return QString();
}

// Runs a child task on Source or, when that is empty, on CurrentHTML written to a temporary file.
// With neither, the result stays crSkip.
TConvertResult ThclHTMTask::ConvertHTML_Lite(const QString &Source, const QString &Dest)
{
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMPDFTask.ConvertHTML_Lite begin"));
    TConvertResult result = crSkip;
    if (std::unique_ptr<TCustomTask> lite =
            CreateChildTask(QString::fromLatin1(HTMLiteTaskClass), this, FProperties)) {
        // A page downloaded here stays a page from the network there: it reads no local file.
        if (auto *older = dynamic_cast<THTMTask *>(lite.get()); older && IsRemoteRoot())
            older->RemoteOrigin = FURLRoot + u'/';
        // A cancel there is this task's cancel, not a failure.
        const auto convert = [&](const QString &File) {
            try {
                return lite->Convert(File, Dest, nullptr);
            } catch (const EAbort &) {
                FCancel = true;
                return crCancel;
            }
        };
        if (!Source.isEmpty()) {
            result = convert(Source);
        } else if (!CurrentHTML.isEmpty()) {
            const QString temp = GetTempFileNameWithExt(QStringLiteral(".html"));
            SaveTextToFile(CurrentHTML, temp, true);
            try {
                result = convert(temp);
            } catch (...) {
                // The temporary file is removed on both ways out, since an error other than a
                // cancel passes through here to the caller.
                QFile::remove(temp);
                throw;
            }
            QFile::remove(temp);
        }
        // The child is destroyed at the end of this block, so the files it made are taken over
        // first, without listing one twice.
        for (const QString &made : lite->Destinations())
            if (!FDestinations.contains(made))
                FDestinations.append(made);
    }
    FProperties->AddLog(liDebug, Dest, QStringLiteral("ThclHTMPDFTask.ConvertHTML_Lite end"));
    return result;
}

TConvertResult ThclHTMTask::ConvertFile(const QString &, const QString &)
{
    return crSkip;
}

// --- Pages

int ThclHTMTask::GetContentWidth()
{
    // The line document comes first here and in PageCount; with no document at all both answer 0.
    if (FLineDoc)
        return FLineDoc->ContentWidth();
    return FHTDoc ? FHTDoc->ContentWidth() : 0;
}

int ThclHTMTask::PageCount() const
{
    if (FLineDoc)
        return FLineDoc->PageCount();
    return FHTDoc ? FHTDoc->PageCount() : 0;
}

QString ThclHTMTask::MarginText() const
{
    const TPaperProperties *paper = HTMLProperties()->Paper();
    auto mm = [&](TPaperMargin M) { return QString::number(std::lround(paper->GetMargin(M, puMM))) + "mm"; };
    return QStringLiteral("margin: ") + mm(pmTop) + u' ' + mm(pmRight) + u' ' + mm(pmBottom) + u' ' +
           mm(pmLeft);
}

QString ThclHTMTask::AddPageCSS()
{
    const TPaperProperties *paper = HTMLProperties()->Paper();
    // Leaves 4 pixels beside the margins. A4 with 10 mm margins at 96 pixels per inch gives 793.7
    // - 75.6 - 4, about 714 pixels.
    const double maxWidth =
        paper->Width(puPixels) - paper->GetMargin(pmRight, puPixels) - paper->GetMargin(pmLeft, puPixels) - 4;
    const double maxHeight = paper->Height(puPixels) - paper->GetMargin(pmBottom, puPixels) -
                             paper->GetMargin(pmTop, puPixels) - 4;
    PageCSS = QStringLiteral("@page {") + MarginText() +
              QStringLiteral("}body {zoom:1!important}img {max-width: ") +
              QString::number(maxWidth, 'g', 15) + QStringLiteral("px!important; max-height: ") +
              QString::number(maxHeight, 'g', 15) + QStringLiteral("px!important}");
    // The renderer reads neither @page nor max-width: the paginator takes the margins and the
    // images are clamped here.
    if (FHTDoc)
        FHTDoc->ClampImages(maxWidth, maxHeight);
    return PageCSS;
}

// Needed after CurrentHTML has changed, as the parsed document does not follow the text. The image
// limits act on the document, so they are applied again, and the pages must then be generated
// anew.
void ThclHTMTask::RecreateDocument()
{
    createDocument();
    InitDocument();
    FHTDoc->Parse(CurrentHTML);
    AddPageCSS();
}

void ThclHTMTask::generatePages(bool FitToPage, bool Exact)
{
    const TPaperProperties *paper = HTMLProperties()->Paper();
    double widthMM = paper->Width(puMM), heightMM = paper->Height(puMM);
    // Letter paper of 215.9 x 279.4 mm is paginated as 216 x 279 mm unless Exact is set. The
    // margins are not rounded in either case.
    if (!Exact) {
        widthMM = std::lround(widthMM);
        heightMM = std::lround(heightMM);
    }
    const double margins[4] = {paper->GetMargin(pmLeft, puPixels), paper->GetMargin(pmTop, puPixels),
                               paper->GetMargin(pmRight, puPixels), paper->GetMargin(pmBottom, puPixels)};
    FHTDoc->GeneratePages(QSizeF(widthMM * 96 / 25.4, heightMM * 96 / 25.4), margins, FitToPage);
}

// With automatic rotation on portrait paper, the content is measured first and the smallest change
// that holds it is taken: turn the sheet, go to A3, turn the A3, or make a custom sheet.
void ThclHTMTask::PreparePages()
{
    FProperties->AddLog(liDebug,
                        QStringLiteral("Size: ") + QString::number(std::lround(CurrentHTML.size() / 1024.0)),
                        QStringLiteral("ThclHTMTask.PreparePages begin"));
    QElapsedTimer timer;
    timer.start();
    if (FLineDoc) {
        prepareLinePages();
        FProperties->AddLog(liDebug, QString::number(timer.elapsed()),
                            QStringLiteral("ThclHTMTask.PreparePages end"));
        return;
    }
    TPaperProperties *paper = HTMLProperties()->Paper();
    bool rotated = false;
    if (paper->Options().testFlag(ppoAutoRotate) && paper->Orientation() == poPortrait) {
        FHTDoc->CalcSize(std::trunc(paper->RealWidth(puPixels) - 1));
        const int content = GetContentWidth();
        // These are the sides inside the margins. A4 with 10 mm margins has about 718 x 1047:
        // content of 900 turns the sheet, 1100 moves to a turned A3 (1047 x 1512), and 2000 needs
        // a custom sheet.
        long w = std::lround(paper->RealWidth(puPixels)), h = std::lround(paper->RealHeight(puPixels));
        if (content <= w) {
        } else if (content <= h) {
            paper->SetOrientation(poLandscape);
            rotated = true;
        } else {
            paper->SetSize(papA3);
            w = std::lround(paper->RealWidth(puPixels));
            h = std::lround(paper->RealHeight(puPixels));
            if (content <= w) {
            } else if (content < h) {
                paper->SetOrientation(poLandscape);
                rotated = true;
            } else {
                // The A3 proportions at the content's width beside the margins, within the
                // largest sheet readers open.
                const double width = std::min(MaxSheetPixels, content + paper->Width(puPixels) - w);
                // The size is given in inches. For content of 2000, the A3 margins make the width
                // about 2076 pixels, and the height follows as 2076 * 1512 / 1047, about 2997.
                paper->SetSize(papCustom);
                paper->SetCustomPaperSize({width / 96.0, std::min(MaxSheetPixels, width * h / w) / 96.0});
            }
        }
    }
    try {
        InternalPreparePages();
    } catch (...) {
        if (rotated)
            paper->SetOrientation(poPortrait);
        throw;
    }
    // The pages are already laid out, so only the orientation goes back here. An enlarged sheet
    // size stays until the guard in InternalConvert restores it.
    if (rotated)
        paper->SetOrientation(poPortrait);
    FProperties->AddLog(liDebug, QString::number(timer.elapsed()),
                        QStringLiteral("ThclHTMTask.PreparePages end"));
}

void ThclHTMTask::InternalPreparePages()
{
    FProperties->AddLog(liDebug, QString(), QStringLiteral("ThclHTMTask.InternalPreparePages begin"));
    ClearPageData();
    AddPageCSS();
    TPaperProperties *paper = HTMLProperties()->Paper();
    // Read before any size is tried, because setting a size takes options away from the paper.
    const bool force = paper->Options().testFlag(ppoForceFitToPage);
    generatePages(force, false);
    int content = GetContentWidth();
    if (paper->Options().testFlag(ppoAutosize)) {
        const TPaperSize remembered = paper->Size();
        // The current paper is tested before the first change, and A0 stays when even that is too
        // narrow. Content of 1300 pixels on A4 passes over A3 (about 1123) and stops at A2 (about
        // 1587).
        for (TPaperSize size : {papA3, papA2, papA1, papA0}) {
            if (paper->Width(puPixels) >= content)
                break;
            paper->SetSize(size);
        }
        if (paper->Size() != remembered) {
            generatePages(force, false);
            content = GetContentWidth();
        }
    }
    if (HTMLProperties()->FitToPage() && PageCount() == 2 && paper->Width(puPixels) < content)
        RescaleToPaper();
    FProperties->AddLog(liDebug, QString(), QStringLiteral("ThclHTMTask.InternalPreparePages end"));
}

// Expects content wider than the printable width, as its caller has checked; otherwise the shift
// would get a second minus sign. It changes the first "scale(1)" in the text, or failing that
// tries larger sheets if the paper allows it.
void ThclHTMTask::RescaleToPaper()
{
    TPaperProperties *paper = HTMLProperties()->Paper();
    const int printable = int(std::trunc(paper->RealWidth(puPixels)));
    const int content = GetContentWidth();
    const QString scaleOne = QStringLiteral("scale(1)");
    if (const qsizetype at = CurrentHTML.indexOf(scaleOne); at >= 0 && content > 0) {
        // With 700 printable pixels and content of 1000 this writes "scale(0.7)
        // translatex(-150px)", the shift being half of the 300 pixels in excess.
        CurrentHTML.replace(at, scaleOne.size(),
                            QStringLiteral("scale(") + QString::number(double(printable) / content, 'g', 15) +
                                QStringLiteral(") translatex(-") +
                                QString::number((content - printable) / 2) + QStringLiteral("px)"));
        RecreateDocument();
    } else if (paper->Options().testFlag(ppoAutosize)) {
        paper->SetSize(papA3);
        for (TPaperSize size : {papA2, papA1, papA0}) {
            if (paper->Width(puPixels) >= content)
                break;
            paper->SetSize(size);
        }
    }
    generatePages(true, true);
}

// Calls DoProgress at most about every 100 ms; between reports only the cancel flag is checked.
// The end is always reported, and so is a clock that has jumped back. Half way through drawing, 25
// + int(0.5 * 75) gives 62 percent.
bool ThclHTMTask::lineProgress(int Start, int Share, double Done)
{
    const qint64 now = Ticks();
    if (Done < 1 && now - FLastLineProgress < 100 && now >= FLastLineProgress)
        return !IsCanceled();
    FLastLineProgress = now;
    bool cancel = false;
    DoProgress(Start + int(std::clamp(Done, 0.0, 1.0) * Share), cancel);
    return !cancel;
}

void ThclHTMTask::logMissingGlyphs(const QString &Missing, const QString &Source)
{
    if (!Missing.isEmpty())
        FProperties->AddLog(liWarning, Source,
                            QStringLiteral("No installed font can draw these characters: ") + Missing);
}

// Makes the same choices as PreparePages, but a turn only swaps the sides of the local sheet and
// leaves the paper's orientation alone. The result goes to FLineSheet and FLineMargins, which
// RenderLinePages needs.
void ThclHTMTask::prepareLinePages()
{
    TPaperProperties *paper = HTMLProperties()->Paper();
    const double margins[4] = {paper->GetMargin(pmLeft, puPixels), paper->GetMargin(pmTop, puPixels),
                               paper->GetMargin(pmRight, puPixels), paper->GetMargin(pmBottom, puPixels)};
    const double sideMargins = margins[0] + margins[2];
    const double content = FLineDoc->ContentWidth();
    QSizeF sheet(paper->Width(puPixels), paper->Height(puPixels));
    // Grown or turned as the pages of any document are; a custom sheet holds the widest line
    // beside its margins, within the readers' limit (wider lines wrap).
    if (paper->Options().testFlag(ppoAutoRotate) && paper->Orientation() == poPortrait &&
        content > sheet.width() - sideMargins) {
        // The side margins are taken off whichever side becomes the width: on A4 with 10 mm
        // margins, lines of 900 pixels do not fit in 718 but do fit in 1047.
        if (content <= sheet.height() - sideMargins) {
            sheet.transpose();
        } else {
            paper->SetSize(papA3);
            sheet = QSizeF(paper->Width(puPixels), paper->Height(puPixels));
            if (content <= sheet.width() - sideMargins) {
            } else if (content < sheet.height() - sideMargins) {
                sheet.transpose();
            } else {
                const double width = std::min(MaxSheetPixels, content + sideMargins);
                const double height = std::min(MaxSheetPixels, width * sheet.height() / sheet.width());
                paper->SetSize(papCustom);
                paper->SetCustomPaperSize({width / 96.0, height / 96.0});
                sheet = QSizeF(paper->Width(puPixels), paper->Height(puPixels));
            }
        }
    } else if (paper->Options().testFlag(ppoAutosize)) {
        // Here the line must fit between the margins, whereas InternalPreparePages compares the
        // content with the full width of the paper.
        for (TPaperSize size : {papA3, papA2, papA1, papA0}) {
            if (paper->Width(puPixels) - sideMargins >= content)
                break;
            paper->SetSize(size);
        }
        sheet = QSizeF(paper->Width(puPixels), paper->Height(puPixels));
    }
    // The limit is applied again because paper that went through none of the custom sizing above
    // may itself be larger.
    FLineSheet = QSizeF(std::min(MaxSheetPixels, sheet.width()), std::min(MaxSheetPixels, sheet.height()));
    std::copy(std::begin(margins), std::end(margins), FLineMargins);
}

void ThclHTMTask::RenderLinePages(THtPageSink &Sink, const std::function<void(int)> &PageDone)
{
    FLastLineProgress = Ticks();
    if (!FLineDoc->Render(
            FLineSheet, FLineMargins, Sink,
            [this](double Done) { return lineProgress(LayoutShare, 100 - LayoutShare, Done); }, PageDone)) {
        // EAbort passes through InternalConvert without the text being loaded for the older
        // converter, so a cancel does not start a second rendering.
        FCancel = true;
        throw EAbort("cancelled");
    }
}

// Only for a parsed document, not a line document. The picture belongs to the page, so the result
// must not be used after the document is freed or its pages are generated again.
THclMetaFile ThclHTMTask::GetPageMetafile(int Page) const
{
    const THtPage &page = FHTDoc->Page(Page);
    return THclMetaFile{&page.Picture, page.Size, 1};
}

QString ThclHTMTask::GetPageFileName(const QString &FileName, int Page) const
{
    THTMLConvertProperties *props = HTMLProperties();
    const THTMLConvertType type = props->ConvertType();
    const bool imageType = type == htJPG || type == htTIFF || type == htGIF || type == htPNG;
    const int count = PageCount();
    if ((imageType && props->GetFormat()->ImageOptions() == iffOneLongPage) || count == 1)
        return FileName;
    QString number = QString::number(Page);
    // Padded to the digits of the page count so that names sort in page order: page 3 of 12 of
    // "report.png" becomes "report Page 03.png", with the word "Page" translated.
    if (count > 9)
        number = number.rightJustified(int(QString::number(count).size()), u'0');
    const QString ext = QFileInfo(FileName).suffix();
    return ExtractFileNameNoExt(FileName, true) + u' ' + _(QStringLiteral("Page")) + u' ' + number +
           (ext.isEmpty() ? QString() : u'.' + ext);
}
