/*
 * Turns an MHT archive into one HTML text with its pictures and style sheets built in. Expand
 * sorts the MIME parts into images, text parts and a body, then fills a table that maps the
 * spellings of each part's address to a data: address or to the sheet's text. ReplaceInStream
 * applies the table in batches, each compiled into one expression that finds the longest address
 * at a position. The order matters: images enter the table first, are put into the sheets, and
 * only then do the sheets enter it for the pass over the HTML.
 */
#include "Converter/HTML/MHTFile.h"

#include "Converter/HTML/MimeMessage.h"
#include "Converter/HTML/xHCL.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QUrl>

// pcre2.h needs this defined before it is included; 8 makes the code units bytes, so match offsets
// are positions in a QByteArray.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace {

// A batch's expression is about this many characters of alternatives.
constexpr qsizetype BatchChars = 1000;
// Work space of the DFA search grows up to this many ints (64 MiB).
constexpr std::size_t MaxWorkspace = std::size_t(16) << 20;

bool startsWithCI(const QByteArray &Text, const char *Prefix)
{
    return Text.size() >= qsizetype(std::strlen(Prefix)) &&
           qstrnicmp(Text.constData(), Prefix, std::strlen(Prefix)) == 0;
}

// The compiled expression of one batch.
class TDfaSearch
{
public:
    TDfaSearch(const QByteArray &Expression, bool IgnoreCase)
    {
        int error = 0;
        PCRE2_SIZE offset = 0;
        const uint32_t options = PCRE2_NO_AUTO_CAPTURE | (IgnoreCase ? PCRE2_CASELESS : 0);
        FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression.constData()),
                              PCRE2_SIZE(Expression.size()), options, &error, &offset, nullptr);
        // Throwing here leaks nothing: there is no compiled code yet, and the match data is
        // created only after this check.
        if (!FCode) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            throw std::runtime_error(std::string("Invalid search expression: ") +
                                     reinterpret_cast<const char *>(message));
        }
        FMatch = pcre2_match_data_create(1, nullptr);
    }
    ~TDfaSearch()
    {
        pcre2_match_data_free(FMatch);
        pcre2_code_free(FCode);
    }
    TDfaSearch(const TDfaSearch &) = delete;
    TDfaSearch &operator=(const TDfaSearch &) = delete;

    // The longest match at the first position from Offset on; false when there is none.
    bool Find(const QByteArray &Subject, qsizetype Offset, qsizetype &Start, qsizetype &End)
    {
        for (;;) {
            const int rc = pcre2_dfa_match(FCode, reinterpret_cast<PCRE2_SPTR>(Subject.constData()),
                                           PCRE2_SIZE(Subject.size()), PCRE2_SIZE(Offset), 0, FMatch, nullptr,
                                           FWorkspace.data(), FWorkspace.size());
            // The work space doubles from 2048 ints and the same search is repeated; 13 doublings
            // reach the limit, after which it throws. The larger size is kept for later calls.
            if (rc == PCRE2_ERROR_DFA_WSSIZE) {
                if (FWorkspace.size() >= MaxWorkspace)
                    throw std::runtime_error("The search expression needs too much work space");
                FWorkspace.resize(FWorkspace.size() * 2);
                continue;
            }
            if (rc < 0)
                return false;
            // rc 0: more matches at that position than the vector holds; the first is the longest.
            const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(FMatch);
            Start = qsizetype(vector[0]);
            End = qsizetype(vector[1]);
            return true;
        }
    }

private:
    pcre2_code *FCode = nullptr;
    pcre2_match_data *FMatch = nullptr;
    std::vector<int> FWorkspace = std::vector<int>(2048);
};

QByteArray lookupKey(const QByteArray &Text, bool IgnoreCase)
{
    const QByteArray escaped = EscapePathPattern(Text);
    return IgnoreCase ? escaped.toLower() : escaped;
}

// One pass over Input for the patterns from Next on; Next moves past the patterns used.
void replaceBatch(const QByteArray &Input, QByteArray &Output, const TReplaceTable &Table,
                  const TReplaceParams &Params, qsizetype &Next)
{
    QHash<QByteArray, qsizetype> batch;
    QByteArray expression;
    const qsizetype first = Next;
    // A given RegExp forms a batch alone and its matches take the replacement of entry first. Next
    // moves by one, so ReplaceInStream runs the expression once per table entry.
    if (!Params.RegExp.isEmpty()) {
        expression = Params.RegExp;
        ++Next;
    } else {
        qsizetype total = 0;
        QList<QByteArray> alternatives;
        // The 3 added per pattern stands for its parentheses and the bar. Patterns of 47 escaped
        // characters count 50 each, so 20 of them fill a batch. Empty patterns and repeats within
        // the batch are passed over, the first entry winning, but still move Next so that the
        // caller's loop ends.
        while (Next < Table.size() && total < BatchChars) {
            const QByteArray &pattern = Table.Patterns.at(Next);
            const QByteArray escaped = EscapePathPattern(pattern);
            const QByteArray key = Params.IgnoreCase ? escaped.toLower() : escaped;
            if (!pattern.isEmpty() && !batch.contains(key)) {
                batch.insert(key, Next);
                alternatives << '(' + escaped + ')';
                total += escaped.size() + 3;
            }
            ++Next;
        }
        // With only empty patterns left the text must still reach Output, because the caller swaps
        // it in as the result.
        if (alternatives.isEmpty()) {
            Output = Input;
            return;
        }
        expression = alternatives.join('|');
    }

    TDfaSearch search(expression, Params.IgnoreCase);
    Output.clear();
    Output.reserve(Input.size());
    qsizetype copied = 0, offset = 0, start = 0, end = 0;
    while (offset <= Input.size() && search.Find(Input, offset, start, end)) {
        // A RegExp such as a* can match nothing; stepping one byte on keeps the search from
        // finding the same empty match forever.
        if (end == start) {
            offset = start + 1;
            continue;
        }
        offset = end;
        qsizetype index = first;
        if (Params.RegExp.isEmpty()) {
            auto it = batch.constFind(lookupKey(Input.mid(start, end - start), Params.IgnoreCase));
            if (it == batch.constEnd())
                continue;
            index = *it;
        }
        if (start < copied)
            continue; // inside what a callback already consumed
        // The text before the match is written first, because the callback may cut back the end of
        // Output to remove what precedes the address.
        Output.append(Input.constData() + copied, start - copied);
        QByteArray replacement = Table.Replacements.value(index);
        qsizetype resume = end;
        if (Params.ReplaceProc) {
            TReplaceInfo info{&Input, &Output, Table.Contexts.value(index), start, end - start};
            Params.ReplaceProc(info, replacement);
            // The callback decides through ByteStart where copying goes on. Left unchanged, it
            // points at the match, whose text is then kept after the replacement; moved past the
            // match, it drops that text. The bounds keep it inside Input.
            resume = qBound(qsizetype(0), qsizetype(info.ByteStart), Input.size());
        }
        if (!replacement.isEmpty()) {
            // An image address goes into one quoted value.
            if (replacement.startsWith("data:image") && !Output.endsWith('"') && !Output.endsWith('\''))
                replacement = '"' + replacement + '"';
            Output += replacement;
        }
        copied = resume;
        offset = std::max(offset, resume);
    }
    Output.append(Input.constData() + copied, Input.size() - copied);
}

QByteArray folderPart(const QString &Location)
{
    const qsizetype cut = std::max(Location.lastIndexOf(u'/'), Location.lastIndexOf(u'\\'));
    return cut < 0 ? QByteArray() : Location.left(cut).toUtf8();
}

QByteArray imageType(int Kind)
{
    switch (Kind) {
    case 1:
        return "image/jpeg";
    case 2:
        return "image/gif";
    case 3:
        return "image/png";
    case 4:
        return "image/bmp";
    case 5:
        return "image/tiff";
    default:
        return QByteArray();
    }
}

int detectImage(const QByteArray &Data)
{
    QBuffer buffer;
    buffer.setData(Data);
    buffer.open(QIODevice::ReadOnly);
    return DetectImageFormat(buffer);
}

// The final pass's callback: a style-sheet reference replaces its whole tag with the sheet; an
// image reference replaces the value it stands in.
void inlineReference(TReplaceInfo &Info, QByteArray &NewPattern)
{
    QByteArray &out = *Info.OutStream;
    const QByteArray &in = *Info.InStream;
    if (Info.Context.compare("text/css", Qt::CaseInsensitive) == 0) {
        // The tag's beginning is already in the output, so it is cut back to the last <. For <link
        // href="a.css"> the style element takes its place and copying resumes after the closing >;
        // if there is none, the rest of the input is dropped.
        const qsizetype open = out.lastIndexOf('<');
        if (open < 0) {
            NewPattern.clear();
            return; // copying resumes at the match
        }
        out.truncate(open);
        out += "<style type=\"text/css\">\r\n";
        out += NewPattern;
        out += "</style>";
        NewPattern.clear();
        const qsizetype close = in.indexOf('>', Info.ByteStart + Info.ByteLength);
        Info.ByteStart = close < 0 ? in.size() : close + 1;
        return;
    }
    Info.ByteStart += Info.ByteLength;
    if (Info.Context.compare("image", Qt::CaseInsensitive) != 0)
        return;
    // The rest of the value before the match (a base the stored address did not carry) goes.
    qsizetype from = out.size();
    while (from > 0 && !QByteArrayView("\"'=(<>\r\n").contains(out.at(from - 1)))
        --from;
    if (from > 0)
        out.truncate(from);
}

} // namespace

void TReplaceTable::Add(const QByteArray &Pattern, const QByteArray &Replacement, const QByteArray &Context)
{
    Patterns << Pattern;
    Replacements << Replacement;
    Contexts << Context;
}

QByteArray EscapePathPattern(const QByteArray &Text)
{
    // img/a.png becomes img(/|\\)a\.png: either slash matches either slash, and the other special
    // characters stand for themselves.
    static const QByteArrayView special("^$.|?*+()[]{}#-");
    QByteArray out;
    out.reserve(Text.size() * 2);
    for (const char c : Text) {
        if (c == '/' || c == '\\') {
            out += "(/|\\\\)";
            continue;
        }
        if (special.contains(c))
            out += '\\';
        out += c;
    }
    return out;
}

void ReplaceInStream(const QByteArray &Source, QByteArray &Dest, const TReplaceTable &Table,
                     const TReplaceParams &Params)
{
    if (Table.isEmpty()) {
        Dest = Source;
        return;
    }
    QByteArray input = Source, output;
    qsizetype next = 0;
    // Each batch searches the result of the one before, including text inserted by it. The loop
    // ends because replaceBatch uses up at least one entry per call.
    while (next < Table.size()) {
        replaceBatch(input, output, Table, Params, next);
        input.swap(output);
    }
    Dest = std::move(input);
}

// --- TMHTHelper

TMHTHelper::TMHTHelper(const QByteArray &MHT, bool EnlargeImages) : FMHT(MHT), FEnlargeImages(EnlargeImages)
{
}

TMHTHelper::~TMHTHelper() = default;

void TMHTHelper::FindBaseURL(const std::vector<TMimePart> &Parts, const TMimePart *Html,
                             const TMimePart *Text)
{
    QByteArray base;
    if (!Parts.empty())
        base = folderPart(QString::fromStdString(Parts.front().ContentLocation));
    if (base.isEmpty()) {
        if (const TMimePart *body = Html ? Html : Text)
            base = folderPart(QString::fromStdString(body->ContentLocation));
    }
    FBase = QString::fromUtf8(base);
    FBaseHost.clear();
    if (FBase.isEmpty())
        return;
    const QUrl url(FBase.contains(QLatin1String("://")) ? FBase : QStringLiteral("http://") + FBase);
    FBaseHost = url.scheme() + QStringLiteral("://") + url.host();
}

void TMHTHelper::AddPartReferences(const QString &Name, const QByteArray &Replacement,
                                   const QByteArray &Context)
{
    if (Name.isEmpty())
        return;
    FTable.Add(Name.toUtf8(), Replacement, Context);
    if (FBase.isEmpty() || !Name.startsWith(FBase, Qt::CaseInsensitive))
        return;
    const QString rel = Name.mid(FBase.size());
    // Short plain names would match ordinary words in the text. The slash counts, so /logo (5) is
    // left out while /logos (6) and /a.b are entered.
    const bool candidate = rel.contains(u'.') || rel.contains(u'=') || rel.contains(u'?') || rel.size() > 5;
    if (!candidate)
        return;
    FTable.Add(rel.toUtf8(), Replacement, Context);
    FTable.Add(rel.mid(1).toUtf8(), Replacement, Context);
    if (FBaseHost.compare(FBase, Qt::CaseInsensitive) != 0 &&
        Name.startsWith(FBaseHost, Qt::CaseInsensitive)) {
        const QString path = Name.mid(FBaseHost.size());
        FTable.Add(path.toUtf8(), Replacement, Context);
        FTable.Add(path.mid(1).toUtf8(), Replacement, Context);
    }
}

void TMHTHelper::ConvertImageToPNG(QByteArray &Data, QByteArray &ContentType, QByteArray &Suffix)
{
    QImage image;
    image.loadFromData(Data);
    ++Counter;
    // The suffix begins with the quote that closes the address and leaves its last value open for
    // the quote that follows in the tag. A 100 by 50 picture becomes 400 by 200 pixels, yet is
    // still shown at width 100 and height 50.
    if (FEnlargeImages && !image.isNull()) {
        // The tag keeps the displayed size; the picture gets four times the pixels.
        Suffix = "\" width=\"" + QByteArray::number(image.width()) + "\" height=\"" +
                 QByteArray::number(image.height());
        image = image.scaled(image.width() * 4, image.height() * 4, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    if (image.width() > 0 && image.height() > 0) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        Data = buffer.data();
    }
    ContentType = "image/png";
}

void TMHTHelper::Expand(QByteArray &OutStream)
{
    OutStream.clear();
    std::vector<TMimePart> parts;
    std::string error;
    if (!ReadMimeParts(FMHT.toStdString(), parts, error))
        throw std::runtime_error(error);

    const TMimePart *html = nullptr, *text = nullptr;
    FImage.clear();
    FText.clear();
    for (const TMimePart &part : parts) {
        const QByteArray type = QByteArray::fromStdString(part.ContentType);
        const QByteArray data = QByteArray::fromStdString(part.Data);
        const QString location = QString::fromStdString(part.ContentLocation).trimmed();
        // A text part is never taken for a picture by its first bytes.
        const int kind = part.IsText ? 0 : detectImage(data);
        if (startsWithCI(type, "image/") || kind != 0) {
            const QString id = part.ContentID.empty()
                                   ? QString()
                                   : QStringLiteral("cid:") + QString::fromStdString(part.ContentID);
            // With neither a location nor an ID, nothing in the document could refer to this
            // picture.
            if (location.isEmpty() && id.isEmpty())
                continue;
            FImage.append(TBody{location, id, startsWithCI(type, "image/") ? type : imageType(kind), data});
            continue;
        }
        if (!part.IsText)
            continue;
        if (type.compare("text/html", Qt::CaseInsensitive) == 0) {
            if (!html)
                html = &part;
        } else if (type.compare("text/plain", Qt::CaseInsensitive) == 0 && !text) {
            text = &part;
        }
        if (!location.isEmpty() && type.compare("text/html", Qt::CaseInsensitive) != 0)
            FText.append(TBody{location, QString(), type, data});
    }
    FindBaseURL(parts, html, text);

    for (TBody &image : FImage) {
        QByteArray suffix;
        // A GIF becomes a PNG of its first frame, since QImage holds a single picture.
        if (image.ContentType.compare("image/gif", Qt::CaseInsensitive) == 0 || FEnlargeImages)
            ConvertImageToPNG(image.Data, image.ContentType, suffix);
        const QByteArray replacement =
            "data:" + image.ContentType + ";base64," + image.Data.toBase64() + suffix;
        AddPartReferences(image.ContentLocation, replacement, "image");
        AddPartReferences(image.ContentID, replacement, "image");
    }
    // This has to run before the sheets enter the table below, as the table takes their text as it
    // is at that moment. No callback is set, so only the matched address is replaced.
    if (!FTable.isEmpty()) {
        // Image references inside the style sheets become data: URIs too.
        for (TBody &part : FText)
            ReplaceInStream(QByteArray(part.Data), part.Data, FTable, TReplaceParams());
    }
    for (const TBody &part : std::as_const(FText)) {
        if (!part.ContentType.contains("css"))
            continue;
        // An empty sheet is reported and not entered, so the reference to it stays in the HTML.
        if (part.Data.isEmpty()) {
            Warnings << QStringLiteral("Invalid stream size for ") + part.ContentLocation;
            continue;
        }
        AddPartReferences(part.ContentLocation, part.Data, part.ContentType);
        AddPartReferences(part.ContentID, part.Data, part.ContentType);
    }

    const TMimePart *body = html ? html : text;
    // An archive without an HTML or plain text part is no error; the output stays empty as cleared
    // at the start.
    if (!body)
        return;
    QString content = QString::fromStdString(body->Text);
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    const QByteArray bytes = content.toUtf8();
    // Plain text has no tags to fill in, and without table entries there is nothing to replace, so
    // the text goes out as it is.
    if (!html || FTable.isEmpty()) {
        OutStream = bytes;
        return;
    }
    TReplaceParams params;
    params.ReplaceProc = inlineReference;
    ReplaceInStream(bytes, OutStream, FTable, params);
}

void ExpandMHT(const QByteArray &Source, QByteArray &OutStream, bool EnlargeImages, QStringList *Warnings)
{
    // A new helper for each call keeps one archive's table and warnings out of the next. Warnings
    // are added to the caller's list only if Expand does not throw.
    TMHTHelper helper(Source, EnlargeImages);
    helper.Expand(OutStream);
    if (Warnings)
        *Warnings += helper.Warnings;
}
