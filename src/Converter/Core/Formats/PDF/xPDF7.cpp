/*
 * Loads, edits, joins, renders and saves PDF documents: qpdf holds the objects, Poppler turns
 * pages into pictures, and Qt paints text and reads images. TxPDF keeps several documents and
 * works on the selected one; files opened by handle are kept apart. Drawn text is queued, and
 * FlushText turns it into page content before saving or rendering. Changed must follow an edit of
 * the page content, so that rendering no longer uses the file on disk. Saving writes a temporary
 * file, reads it back and only then replaces the target. The free functions near the end build on
 * a TxPDF of their own.
 */
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/PDF/ImageRecode.h"
#include "Converter/Core/Formats/PDF/PdfContent.h"
#include "Converter/Core/Formats/PDF/RangeSplit.h"
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Platform/AtomicFile.h"
#include "Platform/SourceFile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageReader>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringDecoder>
#include <QVersionNumber>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <numeric>
#include <optional>
#include <poppler-qt6.h>
#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>

const char *const PDFCompanyName = "Brevandi";

TPDFInfoProperties::TPDFInfoProperties(bool IsNull, QObject *Parent) : TPersistent(Parent)
{
    // The null form holds a single blank rather than an empty text, and an empty text means
    // something else further on: SetInfoEntry removes an entry when it is given one.
    const QString name = IsNull ? QStringLiteral(" ") : QString::fromLatin1(PDFCompanyName);
    Author = name;
    Creator = name;
    Producer = name;
}

bool TPDFInfoProperties::IsInfo() const
{
    const QString company = QString::fromLatin1(PDFCompanyName);
    // Title, subject and keywords count as soon as they hold text. Author and creator count only
    // when they differ from PDFCompanyName, which the constructor puts there by default. The
    // producer is not looked at.
    return (!Author.isEmpty() && Author != company) || !FTitle.isEmpty() || !Subject.isEmpty() ||
           !Keywords.isEmpty() || (!Creator.isEmpty() && Creator != company);
}

namespace {

using pdfcontent::addResource;
using pdfcontent::appendContent;
using pdfcontent::number;

constexpr double DefaultPageWidth = 595; // A4
constexpr double DefaultPageHeight = 842;

std::string toStd(const QString &Text)
{
    return Text.toUtf8().toStdString();
}

// The /Info key of Name ("/" + Name), built by appending: gcc 12 warns wrongly on "/" + string&&.
std::string infoEntryKey(const QString &Name)
{
    std::string key(1, '/');
    key += toStd(Name);
    return key;
}

QString fromStd(const std::string &Text)
{
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

QByteArray fileName8(const QString &FileName)
{
    return QFile::encodeName(FileName);
}

// Files up to this size are parsed from memory: many times quicker than through qpdf's file
// reader, which seeks and reads for every object.
constexpr qint64 InMemoryPdfLimit = 64 * 1024 * 1024;

// A QPDF that has processed FileName (throwing as QPDF::processFile does). A small file is read
// whole first; its bytes live as long as the QPDF, which reads its objects when asked.
std::shared_ptr<QPDF> openPdf(const QString &FileName, const char *Password, bool Recover = true)
{
    // The library opens by name, and would wait on a pipe: anything but a file or folder fails as a
    // file it cannot open does.
    if (IsSpecialFile(FileName))
        throw QPDFExc(qpdf_e_system, fileName8(FileName).toStdString(), "", 0,
                      SourceFileRefusal(FileName).toStdString());
    auto bytes = std::make_shared<QByteArray>();
    {
        TSourceFile file(FileName);
        if (file.size() <= InMemoryPdfLimit && file.open(QIODevice::ReadOnly)) {
            *bytes = file.readAll();
            // A short read drops the bytes, and the file is then processed by name. An empty file,
            // a large one and one that does not open here take that way too, so qpdf reports the
            // error itself.
            if (bytes->size() != file.size())
                bytes->clear();
        }
    }
    // The deleter holds a second reference to the byte array. The array is therefore released only
    // after the QPDF that reads from it has been deleted.
    std::shared_ptr<QPDF> pdf(new QPDF, [bytes](QPDF *Pdf) { delete Pdf; });
    pdf->setSuppressWarnings(true);
    // With Recover off, qpdf throws on a damaged cross-reference table instead of rebuilding it.
    // Write, PdfDamage and AppendPdfOutline depend on this to see a file as it really is on disk.
    pdf->setAttemptRecovery(Recover);
    const QByteArray name = fileName8(FileName);
    if (bytes->isEmpty())
        pdf->processFile(name.constData(), Password);
    else
        pdf->processMemoryFile(name.constData(), bytes->constData(), size_t(bytes->size()), Password);
    return pdf;
}

// The program's file name without folder and extension.
QString programName()
{
    // Qt can tell the program's path only when an application object exists, so a fixed name
    // stands in without one.
    if (!QCoreApplication::instance())
        return QStringLiteral("kovelta");
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

void silencePoppler()
{
    // The error function is set for the whole process. The once flag lets any number of documents,
    // on any thread, ask for it while it is installed a single time.
    static std::once_flag once;
    std::call_once(once,
                   [] { Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, {}); });
}

// Password bytes as the standard security handler wants them: PDFDocEncoding up to R4,
// UTF-8 from R5 on.
std::string passwordBytes(const QString &Password, bool Utf8)
{
    const std::string utf8 = toStd(Password);
    if (Utf8)
        return utf8;
    std::string pdfDoc;
    // Text that PDFDocEncoding cannot hold is passed as UTF-8 instead. As an example, é is the
    // single byte E9 in PDFDocEncoding and the two bytes C3 A9 in UTF-8, so the wrong form would
    // not open the file.
    return QUtil::utf8_to_pdf_doc(utf8, pdfDoc) ? pdfDoc : utf8;
}

// Packs the pixels row by row because QImage pads its rows to a multiple of 4 bytes and a PDF
// image has no such padding. A row of 5 RGB pixels has 15 bytes of data but takes 16 in memory;
// BytesPerRow is 15 here. The buffer can be fetched only after finish has pushed the last data
// through both stages.
std::shared_ptr<Buffer> deflateRows(const QImage &Image, int BytesPerRow)
{
    Pl_Buffer out("image");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    for (int y = 0; y < Image.height(); ++y)
        flate.write(Image.constScanLine(y), size_t(BytesPerRow));
    flate.finish();
    return out.getBufferSharedPointer();
}

// An image added to a document. Stream stays uninitialised until the first DrawImage and is used
// again by later draws, so an image drawn on ten pages is stored once. It belongs to the
// document's current QPDF and must be dropped when that is exchanged.
struct TPDFImage
{
    QImage Image;    // decoded pixels
    QByteArray Jpeg; // the file's bytes when they go into the document as they are
    int Components = 0;
    QPDFObjectHandle Stream; // the image object once drawn
};

// One text to be painted, with font, alignment and position already fixed when it was queued.
// Later calls of SetTextSize, SelectFont or SetOrigin do not alter it.
struct TTextOp
{
    QFont Font;
    int Align = 0;
    double X = 0, Y = 0; // from the page box's lower-left corner, y upwards
    double Width = 0;    // 0: one line
    QString Text;
};

// The queued texts of one page. The page is kept as an object and not as a number, so added pages
// do not shift the text to another page.
struct TPendingText
{
    QPDFObjectHandle Page;
    std::vector<TTextOp> Ops;
};

struct TEncryption
{
    bool On = false;
    QString Owner, User;
    int Strength = psAES_256R6;
    int Permissions = 0;
};

// All that belongs to one open document: its objects, how it is to be written, and what was added
// to it. FromFile says that the content still equals the file FileName, which lets Poppler read
// that file directly. A field that depends on the loaded content also has to be reset in Load.
struct TDocument
{
    int Id = 0;
    std::shared_ptr<QPDF> Pdf;
    QString FileName; // the file the content came from, unchanged
    QString Password;
    bool FromFile = false;
    bool Encrypted = false;
    // Holding the QPDF here keeps the old document alive after its pages were replaced, since
    // Configure copies the protection from it at each save.
    std::shared_ptr<QPDF> EncryptionSource; // whose protection a rebuilt document keeps
    int SelectedPage = 1;
    int Origin = 0;
    QString ForcedVersion;
    TEncryption Encryption;
    bool Linearize = false;
    bool ObjectStreams = false;
    // The PDF/A level the saved file is identified as (its XMP, output intent and version).
    TPDFA_Ver PDFA = pdfa_none;
    // False once the loaded protection is dropped: the file is then written unprotected.
    bool KeepProtection = true;
    // The lowest version the saved file is written at (a join's highest input version).
    QString MinimumVersion;
    // Goes with MinimumVersion: both come from the highest version among the joined files and are
    // handed to the writer together.
    int MinimumExtension = 0;
    // Files whose objects the document took over; they are read when it is written.
    std::vector<std::shared_ptr<QPDF>> Sources;
    std::map<int, TPDFImage> Images;
    int NextImageId = 1;
    int SelectedImage = 0;
    std::vector<TPendingText> PendingText;
    // Passed to each appendContent call on this document. It is keyed by object number, so it is
    // cleared whenever the document's QPDF is exchanged; numbers of the old one would mean other
    // objects in the new one.
    std::set<QPDFObjGen> Wrapped;
    // The entries made by NewOutline in order of creation. The number given to the caller is the
    // index plus 1, which leaves 0 free for the top level.
    std::vector<QPDFObjectHandle> NewOutlines;
    // Poppler's view of the document, built on demand. An empty pointer means that it has to be
    // built again, which is how edits become visible in pictures.
    std::unique_ptr<Poppler::Document> Renderer;
};

// A PDF rectangle may name any two opposite corners. [100 200 0 0] becomes [0 0 100 200], so that
// callers can subtract without getting negative sizes.
QPDFObjectHandle::Rectangle normalised(const QPDFObjectHandle::Rectangle &R)
{
    return QPDFObjectHandle::Rectangle(std::min(R.llx, R.urx), std::min(R.lly, R.ury), std::max(R.llx, R.urx),
                                       std::max(R.lly, R.ury));
}

// The media box, or an A4 page at the origin when the box is missing or is no rectangle. The
// lower-left corner need not be 0, 0, which is why drawing code adds llx and lly to its positions.
QPDFObjectHandle::Rectangle pageBox(QPDFPageObjectHelper &Page)
{
    QPDFObjectHandle box = Page.getMediaBox();
    if (box.isRectangle())
        return normalised(box.getArrayAsRectangle());
    return QPDFObjectHandle::Rectangle(0, 0, DefaultPageWidth, DefaultPageHeight);
}

// The visible box as shown: the crop box, turned by the page's rotation.
QSizeF shownPageSize(QPDFPageObjectHelper &Page)
{
    QPDFObjectHandle box = Page.getCropBox();
    const QPDFObjectHandle::Rectangle r =
        box.isRectangle() ? normalised(box.getArrayAsRectangle()) : pageBox(Page);
    QSizeF size(r.urx - r.llx, r.ury - r.lly);
    QPDFObjectHandle rotate = Page.getAttribute("/Rotate", false);
    // Brings any multiple of 90, negative ones included, into the range 0 to 359: -90 gives (-90 +
    // 360) % 360 = 270, and 450 gives 90. Only the quarter turns 90 and 270 exchange width and
    // height.
    const int turn = rotate.isInteger() ? ((rotate.getIntValueAsInt() % 360) + 360) % 360 : 0;
    if (turn == 90 || turn == 270)
        size.transpose();
    return size;
}

// Makes an empty page as an indirect object. It is not part of the page tree until the caller
// passes it to addPage.
QPDFObjectHandle makePage(QPDF &Pdf, double Width, double Height)
{
    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox",
                    QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, Width, Height)));
    page.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    page.replaceKey("/Contents", Pdf.newStream(std::string()));
    return Pdf.makeIndirectObject(page);
}

std::shared_ptr<QPDF> blankPdf(double Width = DefaultPageWidth, double Height = DefaultPageHeight)
{
    auto pdf = std::make_shared<QPDF>();
    pdf->emptyPDF();
    pdf->addPage(makePage(*pdf, Width, Height), false);
    return pdf;
}

// Builds an image object from pixels. With Flatten, transparency is painted onto white, as PDF/A-1
// allows no soft mask; without it, the alpha channel becomes a gray image of its own that the
// colour image names under /SMask.
QPDFObjectHandle imageStream(QPDF &Pdf, const QImage &Source, bool Flatten)
{
    QImage image = Source;
    QPDFObjectHandle smask;
    if (image.hasAlphaChannel()) {
        if (Flatten) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(0, 0, image);
            p.end();
            image = flat;
        } else {
            const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
            bool opaque = true;
            // The scan stops at the first pixel that is not fully opaque. An image whose alpha
            // channel is 255 throughout gets no mask, which keeps the file smaller and free of
            // transparency.
            for (int y = 0; opaque && y < alpha.height(); ++y) {
                const uchar *row = alpha.constScanLine(y);
                opaque = std::all_of(row, row + alpha.width(), [](uchar a) { return a == 255; });
            }
            if (!opaque) {
                smask = QPDFObjectHandle::newStream(&Pdf);
                QPDFObjectHandle dict = smask.getDict();
                dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
                dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
                dict.replaceKey("/Width", QPDFObjectHandle::newInteger(alpha.width()));
                dict.replaceKey("/Height", QPDFObjectHandle::newInteger(alpha.height()));
                dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
                dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
                smask.replaceStreamData(deflateRows(alpha, alpha.width()),
                                        QPDFObjectHandle::newName("/FlateDecode"),
                                        QPDFObjectHandle::newNull());
            }
        }
    }
    // A picture without colour is stored with one byte a pixel instead of three: 1000 by 1000
    // pixels are 1,000,000 bytes before compression, not 3,000,000. The colour space written below
    // must match this choice.
    const bool gray = image.allGray();
    const QImage pixels = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&Pdf);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pixels.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(pixels.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(gray ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (smask.isInitialized())
        dict.replaceKey("/SMask", smask);
    stream.replaceStreamData(deflateRows(pixels, pixels.width() * (gray ? 1 : 3)),
                             QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    return stream;
}

// Wraps the file's own JPEG bytes as an image object without encoding them again. The size comes
// from the decoded picture and the colour space from Components, which AddImageFromStream sets to
// 1 or 3 whenever it fills Jpeg.
QPDFObjectHandle jpegStream(QPDF &Pdf, const TPDFImage &Image)
{
    QPDFObjectHandle stream = QPDFObjectHandle::newStream(&Pdf);
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(Image.Image.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(Image.Image.height()));
    dict.replaceKey("/ColorSpace",
                    QPDFObjectHandle::newName(Image.Components == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    stream.replaceStreamData(Image.Jpeg.toStdString(), QPDFObjectHandle::newName("/DCTDecode"),
                             QPDFObjectHandle::newNull());
    return stream;
}

// Draws the image object over the rectangle (in the page's default space).
void placeImage(QPDF &Pdf, QPDFPageObjectHelper &Page, const QPDFObjectHandle &Image, double X, double Y,
                double W, double H, std::set<QPDFObjGen> &Wrapped);

void placeImage(QPDF &Pdf, QPDFPageObjectHelper &Page, const QPDFObjectHandle &Image, double X, double Y,
                double W, double H, std::set<QPDFObjGen> &Wrapped)
{
    // A PDF image fills the unit square, so the matrix both scales and places it: W 200, H 100 at
    // X 50, Y 60 gives "200 0 0 100 50 60 cm". The q and Q around it keep the matrix from acting
    // on what is drawn later.
    const std::string name = addResource(Page, "/XObject", "/Im", Image);
    appendContent(Pdf, Page,
                  "q " + number(W) + " 0 0 " + number(H) + " " + number(X) + " " + number(Y) + " cm " + name +
                      " Do Q\n",
                  Wrapped);
}

} // namespace

// Turns a font name with an optional style in square brackets into a QFont. Everything from the
// first "{" on is cut off before the style is looked for: "Arial [Bold] {x}" becomes "Arial
// [Bold]" and then the family "Arial" in bold.
QFont PdfFontForName(const QString &FontName)
{
    QString name = FontName;
    bool bold = false, italic = false;
    const qsizetype brace = name.indexOf(u'{');
    if (brace >= 0)
        name.truncate(brace);
    name = name.trimmed();
    struct
    {
        const char *Suffix;
        bool Bold, Italic;
    } static constexpr styles[] = {
        {"[BoldItalic]", true, true}, {"[Bold]", true, false}, {"[Italic]", false, true}};
    // At most one style is taken, from the end of the name and in any letter case. The name is
    // trimmed again after the cut so that the blank before the bracket does not become part of the
    // family.
    for (const auto &s : styles) {
        if (name.endsWith(QLatin1String(s.Suffix), Qt::CaseInsensitive)) {
            name.chop(qsizetype(std::strlen(s.Suffix)));
            name = name.trimmed();
            bold = s.Bold;
            italic = s.Italic;
            break;
        }
    }
    // The standard PDF fonts, as installed fonts of the same metrics where there are any.
    static const std::pair<const char *, const char *> standard[] = {{"Courier", "Liberation Mono"},
                                                                     {"Helvetica", "Liberation Sans"},
                                                                     {"Symbol", "DejaVu Sans"},
                                                                     {"ZapfDingbats", "DejaVu Sans"}};
    QString family = name.isEmpty() ? QStringLiteral("Liberation Sans") : name;
    for (const auto &[pdfName, installed] : standard)
        if (name.compare(QLatin1String(pdfName), Qt::CaseInsensitive) == 0)
            family = QLatin1String(installed);
    QFont font(family);
    font.setBold(bold);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

namespace {

// Width and height in whole points. PageName goes through the table from the top and takes the
// first entry that fits in either orientation, so the order of the entries decides between entries
// of equal sides.
constexpr struct
{
    const char *Name;
    int W, H;
} PaperNames[] = {
    {"A0", 2384, 3370},     {"A1", 1684, 2384},      {"A2", 1190, 1684},     {"A3", 842, 1190},
    {"A4", 595, 842},       {"A5", 420, 595},        {"A6", 298, 420},       {"A7", 210, 298},
    {"A8", 148, 210},       {"B0", 2835, 4008},      {"B1", 2004, 2835},     {"B2", 1417, 2004},
    {"B3", 1001, 1417},     {"B4", 709, 1001},       {"B5", 499, 709},       {"B6", 354, 499},
    {"B7", 249, 354},       {"B8", 176, 249},        {"B9", 125, 176},       {"B10", 88, 125},
    {"C2", 1298, 1837},     {"C3", 918, 1298},       {"C4", 919, 649},       {"C5", 649, 459},
    {"C6", 459, 323},       {"Letter", 612, 792},    {"Legal", 612, 1008},   {"Ledger", 792, 1224},
    {"Tabloid", 1224, 792}, {"Executive", 522, 756}, {"ANSI C", 1584, 1224}, {"ANSI D", 2448, 1584},
    {"ANSI E", 3168, 2448},
};
static_assert(std::size(PaperNames) == 33);

QString xmlText(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// What PDF/A asks of the catalog beside the content: XMP metadata that repeats the document
// information, matching dates and the level's identification, and an sRGB output intent.
void prepareAsPDFA(QPDF &Pdf, TPDFA_Ver Level)
{
    // Works on the document itself, not on a copy. Metadata and output intents are replaced, so
    // saving the same document twice does not pile them up.
    QPDFObjectHandle root = Pdf.getRoot();
    QPDFObjectHandle trailer = Pdf.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        info = Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    // One moment serves for the information dictionary and for the XMP below. Asking for the time
    // twice could give two different seconds, and the two places must agree.
    const QUtil::QPDFTime now = QUtil::get_current_qpdf_time();
    QUtil::QPDFTime created = now;
    QPDFObjectHandle creationDate = info.getKey("/CreationDate");
    // A creation date that parses is kept, and created then holds it for the XMP. One that is
    // missing or cannot be read is replaced by the present time in both places.
    if (!creationDate.isString() || !QUtil::pdf_time_to_qpdf_time(creationDate.getStringValue(), &created))
        info.replaceKey("/CreationDate", QPDFObjectHandle::newString(QUtil::qpdf_time_to_pdf_time(now)));
    info.replaceKey("/ModDate", QPDFObjectHandle::newString(QUtil::qpdf_time_to_pdf_time(now)));
    const std::string createDate = QUtil::qpdf_time_to_iso8601(created);
    const std::string modifyDate = QUtil::qpdf_time_to_iso8601(now);
    auto entry = [&](const char *Key) {
        QPDFObjectHandle value = info.getKey(Key);
        return value.isString() ? xmlText(fromStd(value.getUTF8Value())) : QString();
    };
    QString xmp = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n");
    // Each entry is written only when it holds text. Every value also goes into a literal of its
    // own, so a "%1" inside a title is not taken for a place to fill in by a later value.
    if (const QString title = entry("/Title"); !title.isEmpty())
        xmp += QStringLiteral(
                   "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
                   .arg(title);
    if (const QString author = entry("/Author"); !author.isEmpty())
        xmp +=
            QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n").arg(author);
    if (const QString subject = entry("/Subject"); !subject.isEmpty())
        xmp += QStringLiteral("<dc:description><rdf:Alt><rdf:li "
                              "xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:description>\n")
                   .arg(subject);
    if (const QString keywords = entry("/Keywords"); !keywords.isEmpty())
        xmp += QStringLiteral("<pdf:Keywords>%1</pdf:Keywords>\n").arg(keywords);
    if (const QString producer = entry("/Producer"); !producer.isEmpty())
        xmp += QStringLiteral("<pdf:Producer>%1</pdf:Producer>\n").arg(producer);
    if (const QString creator = entry("/Creator"); !creator.isEmpty())
        xmp += QStringLiteral("<xmp:CreatorTool>%1</xmp:CreatorTool>\n").arg(creator);
    xmp += QStringLiteral("<xmp:CreateDate>%1</xmp:CreateDate>\n<xmp:ModifyDate>%2</xmp:ModifyDate>\n")
               .arg(fromStd(createDate), fromStd(modifyDate));
    // Relies on the enumeration listing the level 1 value before the level 2 values and those
    // before the level 3 values. pdfa_3u gives part 3 with conformance U, pdfa_2b gives part 2
    // with conformance B.
    const int part = Level == pdfa_1b ? 1 : Level <= pdfa_2u ? 2 : 3;
    const char *conformance = Level == pdfa_2u || Level == pdfa_3u ? "U" : "B";
    xmp += QStringLiteral("<pdfaid:part>%1</pdfaid:part>\n<pdfaid:conformance>%2</pdfaid:conformance>\n"
                          "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
               .arg(part)
               .arg(QLatin1String(conformance));
    // Metadata streams stay unfiltered: qpdf leaves them uncompressed.
    QPDFObjectHandle metadata = Pdf.newStream(xmp.toUtf8().toStdString());
    metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", metadata);

    // Qt's own sRGB profile of ICC version 2, which PDF 1.4 reads.
    QFile iccFile(QStringLiteral(":/qpdf/sRGB2014.icc"));
    QByteArray icc = iccFile.open(QIODevice::ReadOnly) ? iccFile.readAll() : QByteArray();
    // Without the resource, the profile that Qt makes for sRGB is used, so an output profile is
    // still written.
    if (icc.isEmpty())
        icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    QPDFObjectHandle profile = Pdf.newStream(icc.toStdString());
    // The number of colour components in the profile, 3 for RGB. A reader needs it to interpret
    // the profile stream.
    profile.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(3));
    QPDFObjectHandle intent = QPDFObjectHandle::newDictionary();
    intent.replaceKey("/Type", QPDFObjectHandle::newName("/OutputIntent"));
    intent.replaceKey("/S", QPDFObjectHandle::newName("/GTS_PDFA1"));
    intent.replaceKey("/OutputConditionIdentifier", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/Info", QPDFObjectHandle::newString("sRGB IEC61966-2.1"));
    intent.replaceKey("/DestOutputProfile", profile);
    QPDFObjectHandle intents = QPDFObjectHandle::newArray();
    intents.appendItem(intent);
    root.replaceKey("/OutputIntents", intents);
}

// The name without its leading slash. Anything that is not a name gives an empty text, so callers
// can compare a missing or odd value without testing its type first.
QString nameOf(QPDFObjectHandle Name)
{
    return Name.isName() ? fromStd(Name.getName().substr(1)) : QString();
}

const char *const PDFAIdNamespace = "http://www.aiim.org/pdfa/ns/id/";

// The XMP packet without its PDF/A identification (the properties of the pdfaid namespace, as
// elements or as attributes); Changed tells whether it had any. Nothing when the packet does
// not read as XML.
std::optional<QByteArray> xmpWithoutPDFAId(const QByteArray &Xmp, bool &Changed)
{
    Changed = false;
    const QString ns = QLatin1String(PDFAIdNamespace);
    // A byte-order mark of either order selects UTF-16, and the decoder then takes the byte order
    // from the mark. Without one the packet is read as UTF-8.
    const QString text = Xmp.startsWith("\xFE\xFF") || Xmp.startsWith("\xFF\xFE")
                             ? QStringDecoder(QStringDecoder::Utf16).decode(Xmp)
                             : QString::fromUtf8(Xmp);
    QXmlStreamReader reader(text);
    QString out;
    QXmlStreamWriter writer(&out);
    int skipped = 0; // depth inside an element being left out
    while (!reader.atEnd()) {
        reader.readNext();
        if (skipped > 0) {
            // Counts nested elements so that the end tag of the element left out is swallowed as
            // well. For an element with one child the depth runs 1, 2, 1, 0, and copying resumes
            // with the token after it.
            skipped += reader.isStartElement() ? 1 : reader.isEndElement() ? -1 : 0;
            continue;
        }
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Invalid:
            break;
        case QXmlStreamReader::StartElement:
            // Leaving out an element drops everything inside it. The end tags reached in the
            // default branch therefore always belong to elements that were written.
            if (reader.namespaceUri() == ns) {
                Changed = true;
                skipped = 1;
                break;
            }
            // Written with the names and declarations as they were: no prefix is invented.
            writer.writeStartElement(reader.qualifiedName().toString());
            for (const QXmlStreamNamespaceDeclaration &decl : reader.namespaceDeclarations())
                if (decl.namespaceUri() != ns) // nothing of it is left to declare
                    writer.writeAttribute(decl.prefix().isEmpty()
                                              ? QStringLiteral("xmlns")
                                              : QStringLiteral("xmlns:") + decl.prefix().toString(),
                                          decl.namespaceUri().toString());
            // Short XMP puts its properties into attributes of rdf:Description. Only the
            // attributes of the PDF/A namespace go; the element and its other attributes stay.
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.namespaceUri() == ns) {
                    Changed = true;
                    continue;
                }
                writer.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            }
            break;
        default:
            writer.writeCurrentToken(reader);
            break;
        }
    }
    // An error may show up only at the end of the packet, when much of it has been copied. The
    // partial text is then given up, whatever Changed says by that time.
    if (reader.hasError())
        return std::nullopt;
    return out.toUtf8();
}

// Takes away what says the document is PDF/A: the identification in the catalog's XMP (the
// whole XMP when it cannot be read) and the PDF/A output intents. True when there was any.
bool removePDFAClaim(QPDF &Pdf)
{
    bool removed = false;
    QPDFObjectHandle root = Pdf.getRoot();
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    if (metadata.isStream()) {
        std::optional<QByteArray> cleaned;
        bool changed = false;
        // Data that cannot be decoded and data that is not XML end up the same: cleaned stays
        // empty, and the whole metadata entry is removed below, since its claim could not be taken
        // out alone.
        try {
            std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_generalized);
            cleaned = xmpWithoutPDFAId(
                QByteArray(reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize())),
                changed);
        } catch (const std::exception &) {
            cleaned.reset();
        }
        // Three outcomes: unreadable metadata goes altogether, metadata with a claim is replaced,
        // and metadata without one is left untouched and does not count as removed.
        if (!cleaned) {
            root.removeKey("/Metadata");
            removed = true;
        } else if (changed) {
            // Replaced, not changed in place: another document may share the stream.
            QPDFObjectHandle stream = Pdf.newStream(cleaned->toStdString());
            stream.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
            stream.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
            root.replaceKey("/Metadata", stream);
            removed = true;
        }
    }
    QPDFObjectHandle intents = root.getKey("/OutputIntents");
    if (intents.isArray()) {
        // Output intents of other kinds, for example for print production, are carried over in
        // their order. An array with nothing left in it is removed, not written empty.
        QPDFObjectHandle kept = QPDFObjectHandle::newArray();
        for (int i = 0; i < intents.getArrayNItems(); ++i) {
            QPDFObjectHandle intent = intents.getArrayItem(i);
            if (intent.isDictionary() && nameOf(intent.getKey("/S")) == QLatin1String("GTS_PDFA1"))
                removed = true;
            else
                kept.appendItem(intent);
        }
        if (kept.getArrayNItems() == 0)
            root.removeKey("/OutputIntents");
        else if (kept.getArrayNItems() != intents.getArrayNItems())
            root.replaceKey("/OutputIntents", kept);
    }
    return removed;
}

// Why one dictionary (a stream's, with IsStream) keeps its document from being PDF/A of the
// level; empty when it does not.
QString pdfaObstacleOf(QPDFObjectHandle Dict, bool IsStream, TPDFA_Ver Level)
{
    // Works on one dictionary without knowing where it hangs in the document. Each test therefore
    // relies on keys that say enough by themselves, or first narrows the case by type or by
    // IsStream.
    const bool level1 = Level == pdfa_1b, level3 = Level >= pdfa_3b;
    const bool unicode = Level == pdfa_2u || Level == pdfa_3u;
    const QString type = nameOf(Dict.getKey("/Type")), subtype = nameOf(Dict.getKey("/Subtype"));
    if (type == QLatin1String("Font")) {
        QString font = nameOf(Dict.getKey("/BaseFont"));
        if (font.isEmpty())
            font = subtype;
        const bool composite = subtype == QLatin1String("Type0"), type3 = subtype == QLatin1String("Type3");
        const bool descendant = subtype.startsWith(QLatin1String("CIDFontType"));
        // A composite font is passed over because its descendant font, met later in the same walk,
        // carries the font file. A Type 3 font draws its glyphs with page operators and has no
        // font file.
        if (!composite && !type3) {
            QPDFObjectHandle descriptor = Dict.getKey("/FontDescriptor");
            if (!descriptor.isDictionary() ||
                !(descriptor.getKey("/FontFile").isStream() || descriptor.getKey("/FontFile2").isStream() ||
                  descriptor.getKey("/FontFile3").isStream()))
                return QStringLiteral("font %1 is not embedded").arg(font);
        }
        // The levels with U need a way from each character code to Unicode. A simple font may do
        // with one of the three named encodings; a composite or Type 3 font, or one whose encoding
        // is a dictionary, needs a /ToUnicode stream. Descendant fonts are left out, as their
        // composite parent is asked.
        if (unicode && !descendant && !Dict.getKey("/ToUnicode").isStream()) {
            const QString encoding = nameOf(Dict.getKey("/Encoding"));
            const bool standard = !composite && !type3 &&
                                  (encoding == QLatin1String("WinAnsiEncoding") ||
                                   encoding == QLatin1String("MacRomanEncoding") ||
                                   encoding == QLatin1String("StandardEncoding"));
            if (!standard)
                return QStringLiteral("font %1 maps its text to no Unicode").arg(font);
        }
    }
    if (level1) {
        QPDFObjectHandle group = Dict.getKey("/Group");
        if (group.isDictionary() && nameOf(group.getKey("/S")) == QLatin1String("Transparency"))
            return QStringLiteral("transparency group (PDF/A-1 has no transparency)");
        QPDFObjectHandle smask = Dict.getKey("/SMask");
        // /SMask occurs both in images and in graphics states. The name /None switches a mask off
        // and so is no transparency.
        if (!smask.isNull() && !(smask.isName() && smask.getName() == "/None"))
            return QStringLiteral("soft mask (PDF/A-1 has no transparency)");
        QPDFObjectHandle smaskInData = Dict.getKey("/SMaskInData");
        if (smaskInData.isInteger() && smaskInData.getIntValue() > 0)
            return QStringLiteral("soft mask (PDF/A-1 has no transparency)");
        for (const char *key : {"/CA", "/ca"}) {
            QPDFObjectHandle alpha = Dict.getKey(key);
            if (alpha.isNumber() && alpha.getNumericValue() < 1.0)
                return QStringLiteral("constant opacity below 1 (PDF/A-1 has no transparency)");
        }
        QPDFObjectHandle blend = Dict.getKey("/BM");
        if (!blend.isNull() &&
            !(blend.isName() && (blend.getName() == "/Normal" || blend.getName() == "/Compatible")))
            return QStringLiteral("blend mode (PDF/A-1 has no transparency)");
        if (IsStream && subtype == QLatin1String("Image")) {
            QPDFObjectHandle filter = Dict.getKey("/Filter");
            // A filter may be a single name or an array of names. Searching its written form finds
            // the JPEG 2000 filter in either case.
            if (filter.unparse().find("/JPXDecode") != std::string::npos)
                return QStringLiteral("JPEG 2000 image (not in PDF/A-1)");
        }
    }
    // Only for streams: in a stream dictionary /F names an external file, while in an annotation
    // the same key holds the flags.
    if (IsStream && Dict.hasKey("/F"))
        return QStringLiteral("stream data in an external file");
    if (subtype == QLatin1String("PS"))
        return QStringLiteral("PostScript XObject");
    if (subtype == QLatin1String("Form") && Dict.hasKey("/Ref"))
        return QStringLiteral("reference XObject of another file");
    if (Dict.hasKey("/JS"))
        return QStringLiteral("JavaScript");
    static const char *const forbidden[] = {"Launch",      "JavaScript", "Sound", "Movie",
                                            "ImportData",  "ResetForm",  "Hide",  "Rendition",
                                            "SetOCGState", "GoTo3DView"};
    // Transparency groups, output intents and other dictionaries use /S as well. The name is
    // therefore taken for an action only when /Type is absent or says Action.
    const QString action = nameOf(Dict.getKey("/S"));
    for (const char *name : forbidden)
        if (action == QLatin1String(name) && (type.isEmpty() || type == QLatin1String("Action")))
            return QStringLiteral("%1 action").arg(action);
    if (!level3 && (type == QLatin1String("EmbeddedFile") || subtype == QLatin1String("FileAttachment")))
        return QStringLiteral("embedded file (only PDF/A-3 may hold one)");
    return {};
}

// Why an annotation keeps its document from being PDF/A of the level; empty when it does not.
// Every annotation is printed as it is shown and shows a drawn appearance of its own, never
// what the reader would make up.
QString pdfaAnnotationObstacle(QPDFObjectHandle Annot, TPDFA_Ver Level)
{
    const bool level1 = Level == pdfa_1b;
    const QString subtype = nameOf(Annot.getKey("/Subtype"));
    const QString what =
        QStringLiteral("annotation ") + (subtype.isEmpty() ? QStringLiteral("without a type") : subtype);
    // The types of the PDF version of the level; sound, movies, screens and 3D never.
    static const char *const known1[] = {
        "Text",     "Link",           "FreeText",  "Line",        "Square",    "Circle", "Polygon",
        "PolyLine", "Highlight",      "Underline", "Squiggly",    "StrikeOut", "Stamp",  "Ink",
        "Popup",    "FileAttachment", "Widget",    "PrinterMark", "TrapNet"};
    static const char *const known2[] = {"Caret", "Watermark", "Redact"};
    static const char *const never[] = {"Sound", "Movie", "Screen", "3D", "RichMedia"};
    // Looked at before the lists of allowed types, so that these get their own message rather than
    // the one about unknown types.
    for (const char *name : never)
        if (subtype == QLatin1String(name))
            return what + QStringLiteral(" (not in PDF/A)");
    const auto in = [&](const auto &Names) {
        return std::any_of(std::begin(Names), std::end(Names),
                           [&](const char *Name) { return subtype == QLatin1String(Name); });
    };
    // The second list came with later PDF versions and is allowed only from level 2 on. An
    // annotation without a subtype is in neither list and is refused here as well.
    if (!in(known1) && (level1 || !in(known2)))
        return what + QStringLiteral(" of a type PDF/A does not know");
    const bool popup = subtype == QLatin1String("Popup");
    QPDFObjectHandle flags = Annot.getKey("/F");
    // From level 2 on a popup may do without flags; at level 1 each annotation needs them.
    if (!flags.isInteger()) {
        if (level1 || !popup)
            return what + QStringLiteral(" without flags (it is not printed)");
    } else {
        const long long f = flags.getIntValue();
        // The flags are single bits. A value of 4 (print) passes; 6 is print and hidden and is
        // refused; 260 is print and toggleNoView, which is refused from level 2 on but accepted at
        // level 1.
        constexpr long long invisible = 1, hidden = 2, print = 4, noView = 32, toggleNoView = 256;
        if (!(f & print))
            return what + QStringLiteral(" that is not printed");
        if (f & (invisible | hidden | noView))
            return QStringLiteral("hidden ") + what;
        if (!level1 && (f & toggleNoView))
            return what + QStringLiteral(" that a reader may hide");
    }
    QPDFObjectHandle ap = Annot.getKey("/AP");
    // Only the normal appearance /N is allowed, either as a stream or as a dictionary of states. A
    // rollover or pressed appearance next to it already counts as an obstacle.
    if (ap.isDictionary()) {
        for (const std::string &key : ap.getKeys())
            if (key != "/N")
                return what + QStringLiteral(" with appearances beside the normal one");
        if (!ap.getKey("/N").isStream() && !ap.getKey("/N").isDictionary())
            return what + QStringLiteral(" without an appearance");
    } else if (!popup && subtype != QLatin1String("Link")) {
        // A rectangle of no size shows nothing and needs nothing to show.
        QPDFObjectHandle rect = Annot.getKey("/Rect");
        // Without a usable rectangle a size of 1 by 1 is assumed, so the annotation counts as
        // visible and is reported for its missing appearance.
        const QPDFObjectHandle::Rectangle r =
            rect.isRectangle() ? rect.getArrayAsRectangle() : QPDFObjectHandle::Rectangle(0, 0, 1, 1);
        if (r.llx != r.urx && r.lly != r.ury)
            return what + QStringLiteral(" without an appearance");
    }
    return {};
}

// Why the document cannot be PDF/A of the level; empty when it can. Everything reachable from
// the catalog is looked at, without recursion.
QString pdfaObstacle(QPDF &Pdf, TPDFA_Ver Level)
{
    if (Level == pdfa_none)
        return {};
    QPDFObjectHandle root = Pdf.getRoot();
    QPDFObjectHandle form = root.getKey("/AcroForm");
    // The tests on the catalog come first: they are cheap and give clearer reasons than the walk
    // through all objects further down would.
    if (form.isDictionary() && form.getKey("/NeedAppearances").isBool() &&
        form.getKey("/NeedAppearances").getBoolValue())
        return QStringLiteral("form fields without appearances (NeedAppearances)");
    if (root.hasKey("/AA"))
        return QStringLiteral("document actions");
    if (Level == pdfa_1b && root.hasKey("/OCProperties"))
        return QStringLiteral("optional content (not in PDF/A-1)");
    QPDFObjectHandle names = root.getKey("/Names");
    if (names.isDictionary() && names.hasKey("/JavaScript"))
        return QStringLiteral("JavaScript");
    if (names.isDictionary() && names.hasKey("/EmbeddedFiles") && Level < pdfa_3b)
        return QStringLiteral("embedded file (only PDF/A-3 may hold one)");
    // Annotations are tested through their pages because the rules on flags and appearances apply
    // only to them. The walk below meets them again and tests them as plain dictionaries.
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(Pdf).getAllPages()) {
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
            if (QPDFObjectHandle annot = annots.getArrayItem(i); annot.isDictionary())
                if (QString why = pdfaAnnotationObstacle(annot, Level); !why.isEmpty())
                    return why;
    }
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> stack{root};
    while (!stack.empty()) {
        QPDFObjectHandle item = stack.back();
        stack.pop_back();
        // Indirect objects are looked at once, which ends loops and avoids repeated work on shared
        // resources. Direct objects need no such record, since they cannot refer back to
        // themselves without passing an indirect one.
        if (item.isIndirect() && !seen.insert(item.getObjGen()).second)
            continue;
        if (item.isArray()) {
            for (int i = 0; i < item.getArrayNItems(); ++i)
                stack.push_back(item.getArrayItem(i));
            continue;
        }
        if (!item.isDictionary() && !item.isStream())
            continue;
        QPDFObjectHandle dict = item.isStream() ? item.getDict() : item;
        if (QString why = pdfaObstacleOf(dict, item.isStream(), Level); !why.isEmpty())
            return why;
        // /Parent only leads back up to where the walk came from, so it is not followed.
        for (const std::string &key : dict.getKeys())
            if (key != "/Parent")
                stack.push_back(dict.getKey(key));
    }
    return {};
}

} // namespace

// --- TxPDF

struct TxPDF::TImpl
{
    std::vector<std::unique_ptr<TDocument>> Documents;
    // Points into Documents and is valid from the constructor on: AddDocument sets it, and
    // RemoveDocument moves it before anyone can ask for it again. Doc() relies on that and does
    // not test it.
    TDocument *Selected = nullptr;
    std::map<int, std::unique_ptr<TDocument>> DAFiles;
    // Document numbers and file handles are drawn from the same counter, so a number never means
    // both. It starts at 1, which leaves 0 as the sign of failure.
    int NextId = 1;
    int LastError = 0;
    std::vector<QFont> Fonts;
    int SelectedFont = 0;
    std::map<QString, QStringList> FileLists;
    double TextSize = 12;
    int TextAlign = 0;

    TDocument &Doc() { return *Selected; }
    const TDocument &Doc() const { return *Selected; }

    // Adds a document and selects it. The returned pointer stays valid when Documents grows, as
    // the vector moves only the owning pointers. Pdf may be null if the caller fills it in at
    // once, as JoinFileList does through adoptJoin.
    TDocument *AddDocument(std::shared_ptr<QPDF> Pdf)
    {
        auto doc = std::make_unique<TDocument>();
        doc->Id = NextId++;
        doc->Pdf = std::move(Pdf);
        Documents.push_back(std::move(doc));
        Selected = Documents.back().get();
        return Selected;
    }

    // Answers false so that a function can record the code and leave in one statement.
    bool Fail(int Code)
    {
        LastError = Code;
        return false;
    }

    std::vector<QPDFPageObjectHelper> Pages(TDocument &D) const
    {
        return QPDFPageDocumentHelper(*D.Pdf).getAllPages();
    }

    // The selected page; false when the document has none.
    bool SelectedPageHelper(TDocument &D, QPDFPageObjectHelper *&Out,
                            std::vector<QPDFPageObjectHelper> &Store)
    {
        Store = Pages(D);
        if (Store.empty())
            return false;
        // Brings the page number back into range and stores it. Out points into Store, so the
        // caller has to keep Store alive as long as it uses the page.
        D.SelectedPage = std::clamp(D.SelectedPage, 1, int(Store.size()));
        Out = &Store[size_t(D.SelectedPage - 1)];
        return true;
    }

    // To be called after an edit that alters what pages show. The next rendering then writes the
    // objects to memory and reads those, not the file on disk.
    void Changed(TDocument &D)
    {
        D.FromFile = false;
        D.Renderer.reset();
    }

    // Loads a file into a fresh document state; the last error tells why it failed.
    bool Load(TDocument &D, const QString &FileName, const QString &Password)
    {
        // Until the new QPDF is complete nothing in D is touched, so a failed load leaves the
        // document that was there before. The steps that can fail therefore all come before D.Pdf
        // is set.
        const QFileInfo info(FileName);
        if (!info.exists() || info.isDir())
            return Fail(peFileNotFound);
        std::shared_ptr<QPDF> pdf;
        try {
            const QByteArray password = Password.toUtf8();
            pdf = openPdf(FileName, Password.isEmpty() ? nullptr : password.constData());
            // Reading the page tree surfaces damage that the lazy parser would hide until later.
            (void)pdf->getAllPages();
        } catch (const QPDFExc &e) {
            // A wrong or missing password and a file that cannot be opened get codes of their own.
            // Other errors from the library are reported as damage, which MakePdfFileNonSearchable
            // takes as its cue to try Poppler.
            if (e.getErrorCode() == qpdf_e_password)
                return Fail(peInvalidPassword);
            if (e.getErrorCode() == qpdf_e_system)
                return Fail(peOpenInput);
            return Fail(peDamaged);
        } catch (const std::exception &) {
            return Fail(info.isReadable() ? peDamaged : peOpenInput);
        }
        // From here on the state is replaced as a whole. Handles in Images, PendingText and
        // NewOutlines belong to the old QPDF and must go with it. Origin and the image counter are
        // kept, so image numbers are not given out twice.
        D.Pdf = std::move(pdf);
        D.FileName = FileName;
        D.Password = Password;
        D.FromFile = true;
        D.Encrypted = D.Pdf->isEncrypted();
        D.EncryptionSource.reset();
        D.SelectedPage = 1;
        D.ForcedVersion.clear();
        D.Encryption = TEncryption();
        D.Linearize = D.ObjectStreams = false;
        D.PDFA = pdfa_none;
        D.KeepProtection = true;
        D.MinimumVersion.clear();
        D.MinimumExtension = 0;
        D.Sources.clear();
        D.Images.clear();
        D.SelectedImage = 0;
        D.PendingText.clear();
        D.Wrapped.clear();
        D.NewOutlines.clear();
        D.Renderer.reset();
        return true;
    }

    void FlushText(TDocument &D);
    Poppler::Document *Renderer(TDocument &D);
    QImage Render(TDocument &D, int Page, double DPI);
    std::shared_ptr<QPDF> Rasterise(TDocument &D, const std::vector<int> &PageNumbers, double DPI);
    bool Write(TDocument &D, QPDF &Pdf, const QString &FileName);
    void Configure(TDocument &D, QPDFWriter &W);
    QString InfoEntry(TDocument &D, const std::string &Key) const;
    void SetInfoEntry(TDocument &D, const std::string &Key, const QString &Text);
    QString VersionOf(TDocument &D) const;
    TDocument *DA(int Handle);
    bool RenderToFile(TDocument &D, int Page, double DPI, int Format, const QString &Name);
    int Merge(const QString &ListName, const QString &Output, bool Recover);
};

// Paints the queued texts with Qt into a small PDF in memory, one page for each document page that
// has text, and lays each of those pages over its document page as a form object. Without queued
// text it changes nothing, so callers may call it at any time.
void TxPDF::TImpl::FlushText(TDocument &D)
{
    if (D.PendingText.empty())
        return;
    std::vector<TPendingText> pending;
    // The queue is taken over and emptied first, so the same text cannot be painted a second time
    // by a later call.
    pending.swap(D.PendingText);
    QByteArray bytes;
    {
        // The block ends the painter, the writer and the buffer before bytes is parsed below;
        // until then the PDF in it is not complete.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one device unit is one point
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (D.PDFA != pdfa_none)
            writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        QPainter painter;
        for (size_t i = 0; i < pending.size(); ++i) {
            QPDFPageObjectHelper page(pending[i].Page);
            const QPDFObjectHandle::Rectangle box = pageBox(page);
            // Whole points, rounded up, so nothing on the page is cut off by the overlay's box.
            const int height = int(std::ceil(box.ury - box.lly));
            // A box of 595.3 by 841.9 points gives an overlay page of 596 by 842. The size is set
            // before begin or newPage because it holds for the page started next.
            writer.setPageSize(QPageSize(QSize(int(std::ceil(box.urx - box.llx)), height), QString(),
                                         QPageSize::ExactMatch));
            if (i == 0)
                painter.begin(&writer);
            else
                writer.newPage();
            for (const TTextOp &op : pending[i].Ops) {
                painter.setFont(op.Font);
                const QFontMetricsF fm(op.Font, &writer);
                // PDF counts y upwards and Qt downwards. On a page 842 points high, a text at Y
                // 700 gets its baseline at 842 - 700 = 142 in Qt's terms.
                const double baseline = height - op.Y;
                if (op.Width <= 0) {
                    const double width = fm.horizontalAdvance(op.Text);
                    // For one line X is the left end, the centre or the right end of the text.
                    // Centred text 100 points wide at X 300 starts at 250.
                    const double x = op.Align == 1 ? op.X - width / 2 : op.Align == 2 ? op.X - width : op.X;
                    painter.drawText(QPointF(x, baseline), op.Text);
                } else {
                    const int align = op.Align == 1   ? Qt::AlignHCenter
                                      : op.Align == 2 ? Qt::AlignRight
                                                      : Qt::AlignLeft;
                    // The rectangle begins one ascent above the baseline, so the first wrapped
                    // line stands at the same height as a single line at the same Y would.
                    painter.drawText(QRectF(op.X, baseline - fm.ascent(), op.Width, height + fm.height()),
                                     align | Qt::AlignTop | Qt::TextWordWrap, op.Text);
                }
            }
        }
        painter.end();
    }
    QPDF overlay;
    overlay.setSuppressWarnings(true);
    overlay.processMemoryFile("text", bytes.constData(), size_t(bytes.size()));
    // The overlay goes away here: its streams are copied at once.
    overlay.setImmediateCopyFrom(true);
    std::vector<QPDFPageObjectHelper> overlayPages = QPDFPageDocumentHelper(overlay).getAllPages();
    for (size_t i = 0; i < pending.size() && i < overlayPages.size(); ++i) {
        QPDFPageObjectHelper page(pending[i].Page);
        const QPDFObjectHandle::Rectangle box = pageBox(page);
        // The overlay page becomes a form object in the document. It is moved by the page box's
        // lower-left corner below, since the overlay counts from 0, 0 and the box may not.
        QPDFObjectHandle form = D.Pdf->copyForeignObject(overlayPages[i].getFormXObjectForPage());
        const std::string name = addResource(page, "/XObject", "/Tx", form);
        appendContent(*D.Pdf, page,
                      "q 1 0 0 1 " + number(box.llx) + " " + number(box.lly) + " cm " + name + " Do Q\n",
                      D.Wrapped);
    }
    Changed(D);
}

Poppler::Document *TxPDF::TImpl::Renderer(TDocument &D)
{
    // Answers the cached view if there is one, else builds it. Null means that Poppler cannot open
    // the document; nothing is kept in that case, so the next call tries again.
    if (D.Renderer)
        return D.Renderer.get();
    silencePoppler();
    // Must come before FromFile is tested. Queued text alone does not clear that mark; painting it
    // does, and the branch for the changed document is then taken.
    FlushText(D);
    if (D.FromFile) {
        D.Renderer = Poppler::Document::load(D.FileName, D.Password.toUtf8(), D.Password.toUtf8());
    } else {
        try {
            QPDFWriter w(*D.Pdf);
            w.setOutputMemory();
            // Written without protection, as the copy stays in memory and is opened without a
            // password right after.
            w.setPreserveEncryption(false);
            w.write();
            std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
            const QByteArray bytes(reinterpret_cast<const char *>(buffer->getBuffer()),
                                   qsizetype(buffer->getSize()));
            D.Renderer = Poppler::Document::loadFromData(bytes);
        } catch (const std::exception &) {
            D.Renderer.reset();
        }
    }
    // A document that is still locked would give no pages, so it is treated as one that did not
    // open.
    if (!D.Renderer || D.Renderer->isLocked()) {
        D.Renderer.reset();
        return nullptr;
    }
    D.Renderer->setRenderHint(Poppler::Document::Antialiasing);
    D.Renderer->setRenderHint(Poppler::Document::TextAntialiasing);
    return D.Renderer.get();
}

QImage TxPDF::TImpl::Render(TDocument &D, int Page, double DPI)
{
    Poppler::Document *renderer = Renderer(D);
    // Pages count from 1 here and from 0 in Poppler. A number out of range gives a null image,
    // which the callers test for.
    if (!renderer || Page < 1 || Page > renderer->numPages())
        return {};
    std::unique_ptr<Poppler::Page> page = renderer->page(Page - 1);
    return page ? page->renderToImage(DPI, DPI) : QImage();
}

// Builds a new document in which each listed page is a single picture of the old one. A page
// number out of range or a page that does not render gives up the whole result, so the caller gets
// either every page or null.
std::shared_ptr<QPDF> TxPDF::TImpl::Rasterise(TDocument &D, const std::vector<int> &PageNumbers, double DPI)
{
    std::vector<QPDFPageObjectHelper> pages = Pages(D);
    auto out = std::make_shared<QPDF>();
    out->emptyPDF();
    std::set<QPDFObjGen> wrapped;
    for (int number : PageNumbers) {
        if (number < 1 || number > int(pages.size()))
            return nullptr;
        // The picture already shows the page cropped and turned, so the new page takes the shown
        // size and needs no rotation. A page of 595 by 842 with /Rotate 90 becomes one of 842 by
        // 595.
        const QSizeF size = shownPageSize(pages[size_t(number - 1)]);
        const QImage image = Render(D, number, DPI);
        if (image.isNull())
            return nullptr;
        QPDFObjectHandle pageObj = makePage(*out, size.width(), size.height());
        out->addPage(pageObj, false);
        QPDFPageObjectHelper page(pageObj);
        placeImage(*out, page, out->makeIndirectObject(imageStream(*out, image, D.PDFA == pdfa_1b)), 0, 0,
                   size.width(), size.height(), wrapped);
    }
    // The document information stays with the pictures of the pages.
    QPDFObjectHandle info = D.Pdf->getTrailer().getKey("/Info");
    if (info.isDictionary()) {
        QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
        for (const std::string &key : info.getKeys()) {
            QPDFObjectHandle value = info.getKey(key);
            // Only text entries are copied, as their plain bytes. An indirect object of the old
            // document must not be placed in the new one without a foreign copy.
            if (value.isString())
                copy.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
        }
        out->getTrailer().replaceKey("/Info", out->makeIndirectObject(copy));
    }
    return out;
}

QString TxPDF::TImpl::InfoEntry(TDocument &D, const std::string &Key) const
{
    QPDFObjectHandle info = D.Pdf->getTrailer().getKey("/Info");
    if (!info.isDictionary())
        return {};
    QPDFObjectHandle value = info.getKey(Key);
    return value.isString() ? fromStd(value.getUTF8Value()) : QString();
}

void TxPDF::TImpl::SetInfoEntry(TDocument &D, const std::string &Key, const QString &Text)
{
    QPDFObjectHandle trailer = D.Pdf->getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary()) {
        // Removing an entry from a document without an information dictionary needs nothing, so no
        // empty dictionary is made for it. In an existing one an empty text removes the key.
        if (Text.isEmpty())
            return;
        info = D.Pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    if (Text.isEmpty())
        info.removeKey(Key);
    else
        info.replaceKey(Key, QPDFObjectHandle::newUnicodeString(toStd(Text)));
}

QString TxPDF::TImpl::VersionOf(TDocument &D) const
{
    if (!D.ForcedVersion.isEmpty())
        return D.ForcedVersion;
    // Versions are compared as numbers, not as texts. With 1.4 in the header, 1.6 as the minimum
    // and /1.7 in the catalog the answer is 1.7. A forced version has already been answered above
    // and is not compared at all.
    QString version = fromStd(D.Pdf->getPDFVersion());
    if (QVersionNumber::fromString(D.MinimumVersion) > QVersionNumber::fromString(version))
        version = D.MinimumVersion;
    // A catalog /Version later than the header wins.
    QPDFObjectHandle catalog = D.Pdf->getRoot().getKey("/Version");
    if (catalog.isName()) {
        const QString named = fromStd(catalog.getName()).mid(1);
        if (QVersionNumber::fromString(named) > QVersionNumber::fromString(version))
            version = named;
    }
    return version;
}

void TxPDF::TImpl::Configure(TDocument &D, QPDFWriter &W)
{
    if (D.PDFA != pdfa_none) {
        // PDF/A: never protected; level 1 is PDF 1.4 without object streams, 2 and 3 are 1.7.
        W.setPreserveEncryption(false);
        if (D.PDFA == pdfa_1b) {
            W.forcePDFVersion("1.4");
            W.setObjectStreamMode(qpdf_o_disable);
        } else {
            W.forcePDFVersion("1.7");
            if (D.ObjectStreams)
                W.setObjectStreamMode(qpdf_o_generate);
        }
        return;
    }
    // Follows whether the written file will be protected, since that decides below if a forced
    // version may be set exactly or only as a minimum.
    bool encrypted = D.Encrypted;
    // The order of the branches is the order of precedence: protection asked for through Encrypt,
    // then the protection of a document whose pages were replaced, then its removal. If none
    // applies, the writer keeps the protection of the loaded file by itself.
    if (D.Encryption.On) {
        const TEncryption &e = D.Encryption;
        const bool utf8 = e.Strength >= psAES_256;
        const std::string user = passwordBytes(e.User, utf8);
        const std::string owner = passwordBytes(e.Owner, utf8);
        const int p = e.Permissions;
        const bool accessibility = p & ppAccessibility, extract = p & ppCopy, assemble = p & ppDocAssembly;
        const bool annotate = p & ppAnnotation, fill = p & ppFormFill, modify = p & ppModify;
        // Printing has three grades. The high-resolution permission alone is enough for full
        // printing, and ppPrint alone allows only the low-resolution kind.
        const qpdf_r3_print_e print = (p & ppHighResPrint) ? qpdf_r3p_full
                                      : (p & ppPrint)      ? qpdf_r3p_low
                                                           : qpdf_r3p_none;
        switch (e.Strength) {
        case psRC4_40:
            // The oldest form knows just four permissions, so form filling, assembly and
            // accessibility have no effect there. Either print permission allows printing.
            W.setR2EncryptionParametersInsecure(user.c_str(), owner.c_str(), p & (ppPrint | ppHighResPrint),
                                                modify, extract, annotate);
            break;
        case psRC4_128:
            W.setR3EncryptionParametersInsecure(user.c_str(), owner.c_str(), accessibility, extract, assemble,
                                                annotate, fill, modify, print);
            break;
        case psAES_128:
            W.setR4EncryptionParametersInsecure(user.c_str(), owner.c_str(), accessibility, extract, assemble,
                                                annotate, fill, modify, print, true, true);
            break;
        default:
            // Both 256-bit strengths write revision 6: revision 5 is deprecated and readers warn
            // about it, and no reader this program serves needs it.
            W.setR6EncryptionParameters(user.c_str(), owner.c_str(), accessibility, extract, assemble,
                                        annotate, fill, modify, print, true);
            break;
        }
        encrypted = true;
    } else if (D.EncryptionSource) {
        W.copyEncryptionParameters(*D.EncryptionSource);
        encrypted = true;
    } else if (!D.KeepProtection) {
        W.setPreserveEncryption(false);
    }
    QString version = VersionOf(D);
    if (!D.MinimumVersion.isEmpty() && D.ForcedVersion.isEmpty())
        W.setMinimumPDFVersion(toStd(D.MinimumVersion), D.MinimumExtension);
    if (!D.ForcedVersion.isEmpty()) {
        // Protection may need a later version than asked for; it never goes below that.
        if (encrypted)
            W.setMinimumPDFVersion(toStd(D.ForcedVersion));
        else
            W.forcePDFVersion(toStd(D.ForcedVersion));
    }
    // Object streams came with PDF 1.5. For an earlier version the wish is passed over without an
    // error, and the file is written without them.
    if (D.ObjectStreams && QVersionNumber::fromString(version) >= QVersionNumber(1, 5))
        W.setObjectStreamMode(qpdf_o_generate);
    if (D.Linearize)
        W.setLinearization(true);
}

// Writes Pdf with D's settings into a temporary file beside FileName, opens that file again and
// commits it only if it has the same number of pages. FileName may be the file Pdf was read from,
// since it is not touched before the commit. Failures are told through LastError. Queued text is
// not included unless FlushText ran before.
bool TxPDF::TImpl::Write(TDocument &D, QPDF &Pdf, const QString &FileName)
{
    TBesideTempFile temp(FileName);
    if (!temp.Create())
        return Fail(peOpenOutput);
    size_t pageCount = 0;
    try {
        // Counted before writing, for the comparison with the file read back.
        pageCount = Pdf.getAllPages().size();
        if (D.PDFA != pdfa_none)
            prepareAsPDFA(Pdf, D.PDFA);
        // The writer keeps the name's pointer until it is done.
        const QByteArray output = fileName8(temp.FileName());
        QPDFWriter writer(Pdf);
        writer.setOutputFilename(output.constData());
        Configure(D, writer);
        writer.write();
    } catch (const QPDFExc &e) {
        return Fail(e.getErrorCode() == qpdf_e_damaged_pdf ? peDamaged : peOpenOutput);
    } catch (const std::exception &) {
        return Fail(peOpenOutput);
    }
    // The file replaces the target only when it reads back whole.
    try {
        // The password the written file asks for. PDF/A output is unprotected and needs none; new
        // protection opens with the owner password, or with the user password if there is no
        // owner's; otherwise the password of the loaded file still holds.
        const QString password = D.PDFA != pdfa_none ? QString()
                                 : D.Encryption.On
                                     ? (D.Encryption.Owner.isEmpty() ? D.Encryption.User : D.Encryption.Owner)
                                     : D.Password;
        // Must be the byte form the file was protected with. For protection that was not set here
        // it is UTF-8, the same form that Load used to open the file.
        const std::string pw =
            passwordBytes(password, !D.Encryption.On || D.Encryption.Strength >= psAES_256);
        // Opened without recovery, so a table that readers would have to rebuild counts as a
        // failed save and not as a good file.
        const std::shared_ptr<QPDF> check =
            openPdf(temp.FileName(), pw.empty() ? nullptr : pw.c_str(), false);
        if (check->getAllPages().size() != pageCount)
            return Fail(peOpenOutput);
    } catch (const std::exception &) {
        return Fail(peOpenOutput);
    }
    if (!temp.Commit())
        return Fail(peOutputExists);
    return true;
}

TDocument *TxPDF::TImpl::DA(int Handle)
{
    auto it = DAFiles.find(Handle);
    if (it == DAFiles.end()) {
        LastError = peInvalidFileHandle;
        return nullptr;
    }
    return it->second.get();
}

TxPDF::TxPDF() : d(std::make_unique<TImpl>())
{
    // One blank document and one font exist from the start, so Doc() and the font lookup in
    // DrawWrappedText need no test for emptiness.
    d->AddDocument(blankPdf());
    d->Fonts.push_back(PdfFontForName(QStringLiteral("Helvetica")));
    d->SelectedFont = 1;
}

TxPDF::~TxPDF() = default;

int TxPDF::LastErrorCode() const
{
    return d->LastError;
}

QString TxPDF::LastErrorStr() const
{
    return ErrorText(d->LastError);
}

// Needs no object, and joinFiles uses it that way for its status lines. A code without a case, 0
// included, gives the last text with the number behind it.
QString TxPDF::ErrorText(int Code)
{
    switch (Code) {
    case 101:
        return QStringLiteral("The Strength parameter was invalid");
    case 102:
        return QStringLiteral("The Permissions parameter was invalid");
    case 103:
        return QStringLiteral("The document already encrypted");
    case 104:
        return QStringLiteral("The Encrypt function failed for an unknown reason");
    case 201:
        return QStringLiteral("The SetInformation function failed because the document is encrypted");
    case 202:
        return QStringLiteral("The Key parameter passed to the SetInformation function was out of range");
    case 301:
        return QStringLiteral("An invalid combination of barcode and option was sent to the DrawBarcode");
    case 302:
        return QStringLiteral("Non-numeric characters were sent to DrawBarcode using EAN-13");
    case 303:
        return QStringLiteral("The EAN-13 barcode has an invalid checksum character");
    case 401:
        return QStringLiteral("Could not open input file");
    case 402:
        return QStringLiteral("Output file already exists and could not be deleted");
    case 403:
        return QStringLiteral("Could not open output file");
    case 404:
        return QStringLiteral("Invalid password");
    case 405:
        return QStringLiteral("Document is not encrypted");
    case 406:
        return QStringLiteral("Document is already encrypted");
    case 407:
        return QStringLiteral("Invalid encryption strength");
    case 408:
        return QStringLiteral("Invalid permissions");
    case 409:
        return QStringLiteral("Invalid file structure, file is damaged");
    case 410:
        return QStringLiteral("One of the input files is encrypted");
    case 411:
        return QStringLiteral("File not found");
    case 412:
        return QStringLiteral("Invalid page range list");
    case 501:
        return QStringLiteral("The specified FileHandle was invalid");
    default:
        return QStringLiteral("Unknown error: ") + QString::number(Code);
    }
}

// --- Documents

int TxPDF::NewDocument()
{
    return d->AddDocument(blankPdf())->Id;
}

int TxPDF::SelectedDocument() const
{
    return d->Selected->Id;
}

bool TxPDF::SelectDocument(int DocumentID)
{
    for (auto &doc : d->Documents)
        if (doc->Id == DocumentID) {
            d->Selected = doc.get();
            return true;
        }
    return false;
}

bool TxPDF::RemoveDocument(int DocumentID)
{
    auto it = std::find_if(d->Documents.begin(), d->Documents.end(),
                           [DocumentID](const auto &doc) { return doc->Id == DocumentID; });
    if (it == d->Documents.end())
        return false;
    // Asked before the erase, as Selected points to freed memory afterwards if it was this
    // document. Removing the last document adds a blank one, which AddDocument also selects.
    const bool wasSelected = it->get() == d->Selected;
    d->Documents.erase(it);
    if (d->Documents.empty())
        d->AddDocument(blankPdf());
    else if (wasSelected)
        d->Selected = d->Documents.front().get();
    return true;
}

int TxPDF::DocumentCount() const
{
    return int(d->Documents.size());
}

int TxPDF::LoadFromFile(const QString &FileName, const QString &Password)
{
    d->LastError = 0;
    return d->Load(d->Doc(), FileName, Password) ? 1 : 0;
}

int TxPDF::LoadFromFileEx(const QString &FileName, const QString &Password)
{
    const int result = LoadFromFile(FileName, Password);
    SetRenderEx();
    return result;
}

bool TxPDF::SaveToFile(const QString &FileName)
{
    d->LastError = 0;
    TDocument &doc = d->Doc();
    try {
        // Write takes the objects as they are, so queued text has to become page content first. An
        // error there means that nothing is written.
        d->FlushText(doc);
    } catch (const std::exception &) {
        return d->Fail(peOpenOutput);
    }
    if (!d->Write(doc, *doc.Pdf, FileName))
        return false;
    // The file on disk now holds what was written (new protection included): render from memory.
    if (doc.FromFile && FileName == doc.FileName)
        d->Changed(doc);
    return true;
}

int TxPDF::DAOpenFile(const QString &FileName, const QString &Password)
{
    d->LastError = 0;
    auto doc = std::make_unique<TDocument>();
    // A failed load takes no number and leaves no entry behind. The handle is copied before the
    // document is moved into the map, as doc is empty afterwards.
    if (!d->Load(*doc, FileName, Password))
        return 0;
    doc->Id = d->NextId++;
    const int handle = doc->Id;
    d->DAFiles.emplace(handle, std::move(doc));
    return handle;
}

bool TxPDF::DACloseFile(int Handle)
{
    if (!d->DA(Handle))
        return false;
    d->DAFiles.erase(Handle);
    return true;
}

int TxPDF::DAGetPageCount(int Handle)
{
    TDocument *doc = d->DA(Handle);
    return doc ? int(doc->Pdf->getAllPages().size()) : 0;
}

QString TxPDF::DAGetInformation(int Handle, const QString &Key)
{
    TDocument *doc = d->DA(Handle);
    return doc ? d->InfoEntry(*doc, infoEntryKey(Key)) : QString();
}

bool TxPDF::DASetInformation(int Handle, const QString &Key, const QString &Value)
{
    TDocument *doc = d->DA(Handle);
    if (!doc)
        return false;
    d->SetInfoEntry(*doc, infoEntryKey(Key), Value);
    return true;
}

bool TxPDF::DASaveAsFile(int Handle, const QString &FileName)
{
    TDocument *doc = d->DA(Handle);
    // No text has to be flushed here: the drawing methods work on the selected document, and files
    // opened by handle are never selected.
    return doc && d->Write(*doc, *doc->Pdf, FileName);
}

bool TxPDF::Encrypted() const
{
    return d->Doc().Encrypted;
}

// Takes effect at the next save. Clearing Encrypted and EncryptionSource also lets Encrypt be
// called afterwards, as it refuses a document that counts as protected.
void TxPDF::RemoveProtection()
{
    TDocument &doc = d->Doc();
    doc.Encrypted = false;
    doc.EncryptionSource.reset();
    doc.KeepProtection = false;
}

// --- Pages

int TxPDF::PageCount() const
{
    return int(d->Doc().Pdf->getAllPages().size());
}

int TxPDF::NewPage()
{
    TDocument &doc = d->Doc();
    // The new page takes the size of the selected page, not of the last one, and starts at 0, 0
    // even if that page's box does not. It is appended at the end and becomes the selected page.
    double w = DefaultPageWidth, h = DefaultPageHeight;
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (d->SelectedPageHelper(doc, page, store)) {
        const QPDFObjectHandle::Rectangle box = pageBox(*page);
        w = box.urx - box.llx;
        h = box.ury - box.lly;
    }
    doc.Pdf->addPage(makePage(*doc.Pdf, w, h), false);
    d->Changed(doc);
    doc.SelectedPage = PageCount();
    return doc.SelectedPage;
}

bool TxPDF::SelectPage(int Page)
{
    if (Page < 1 || Page > PageCount())
        return false;
    d->Doc().SelectedPage = Page;
    return true;
}

int TxPDF::SelectedPage() const
{
    return d->Doc().SelectedPage;
}

bool TxPDF::DeletePages(int StartPage, int Count)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> pages = d->Pages(doc);
    if (StartPage < 1 || Count < 1 || StartPage > int(pages.size()))
        return false;
    // A document keeps at least one page.
    const int last = std::min(StartPage + Count - 1, int(pages.size()));
    if (last - StartPage + 1 >= int(pages.size()))
        return false;
    // Queued text holds on to its page objects, so it is painted while the pages are still in the
    // document. The page handles in pages were fetched earlier and stay valid through the
    // removals.
    d->FlushText(doc);
    for (int i = last; i >= StartPage; --i)
        doc.Pdf->removePage(pages[size_t(i - 1)].getObjectHandle());
    d->Changed(doc);
    doc.SelectedPage = std::min(doc.SelectedPage, PageCount());
    return true;
}

double TxPDF::PageWidth() const
{
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (!d->SelectedPageHelper(d->Doc(), page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    return box.urx - box.llx;
}

double TxPDF::PageHeight() const
{
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (!d->SelectedPageHelper(d->Doc(), page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    return box.ury - box.lly;
}

bool TxPDF::SetPageDimensions(double Width, double Height)
{
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (Width <= 0 || Height <= 0 || !d->SelectedPageHelper(d->Doc(), page, store))
        return false;
    // Queued positions are measured from the page's present box, so they are painted before the
    // box is exchanged.
    d->FlushText(d->Doc());
    page->getObjectHandle().replaceKey(
        "/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, Width, Height)));
    // A crop box of the old page would go on hiding everything outside it, whatever the new size.
    page->getObjectHandle().removeKey("/CropBox");
    d->Changed(d->Doc());
    return true;
}

// --- Drawing

void TxPDF::SetOrigin(int Origin)
{
    // With 1, heights count downwards from the page's upper edge; any other value counts upwards
    // from the lower edge. It is turned into page space at each drawing call, so changing it later
    // does not move what was drawn before.
    d->Doc().Origin = Origin == 1 ? 1 : 0;
}

int TxPDF::AddImageFromImage(const QImage &Image)
{
    if (Image.isNull())
        return 0;
    TDocument &doc = d->Doc();
    TPDFImage image;
    image.Image = Image;
    // Numbers start at 1 and count separately for each document. 0 is kept for failure, and
    // SelectedImage uses it for no image.
    const int id = doc.NextImageId++;
    doc.Images.emplace(id, std::move(image));
    doc.SelectedImage = id;
    return id;
}

int TxPDF::AddImageFromStream(QIODevice *Stream, int)
{
    if (!Stream)
        return 0;
    const QByteArray bytes = Stream->readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull())
        return 0;
    const int id = AddImageFromImage(image);
    // JPEG bytes go into the document as they are: no second lossy encoding.
    TPDFImage &added = d->Doc().Images[id];
    const int components = JpegComponents(bytes);
    if (components == 1 || components == 3) {
        added.Jpeg = bytes;
        added.Components = components;
    }
    return id;
}

int TxPDF::AddImageFromFile(const QString &FileName, int Options)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return AddImageFromStream(&file, Options);
}

bool TxPDF::SelectImage(int ImageID)
{
    TDocument &doc = d->Doc();
    if (!doc.Images.count(ImageID))
        return false;
    doc.SelectedImage = ImageID;
    return true;
}

int TxPDF::ImageWidth() const
{
    auto it = d->Doc().Images.find(d->Doc().SelectedImage);
    return it == d->Doc().Images.end() ? 0 : it->second.Image.width();
}

int TxPDF::ImageHeight() const
{
    auto it = d->Doc().Images.find(d->Doc().SelectedImage);
    return it == d->Doc().Images.end() ? 0 : it->second.Image.height();
}

bool TxPDF::DrawImage(double Left, double Top, double Width, double Height)
{
    TDocument &doc = d->Doc();
    auto it = doc.Images.find(doc.SelectedImage);
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (it == doc.Images.end() || !d->SelectedPageHelper(doc, page, store))
        return false;
    TPDFImage &image = it->second;
    // Made at the first draw, and its form is fixed then: whether transparency is painted onto
    // white depends on the PDF/A level set at that moment. SetPDFAModeEx therefore has to come
    // before the first DrawImage to have an effect on the image.
    if (!image.Stream.isInitialized())
        image.Stream = doc.Pdf->makeIndirectObject(
            image.Jpeg.isEmpty() ? imageStream(*doc.Pdf, image.Image, doc.PDFA == pdfa_1b)
                                 : jpegStream(*doc.Pdf, image));
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    // Top is the upper edge of the picture in either way of counting. From the top, on a page 842
    // high, Top 100 gives 742, and a picture 200 high then has its lower edge at 542.
    const double top = doc.Origin == 1 ? (box.ury - box.lly) - Top : Top;
    placeImage(*doc.Pdf, *page, image.Stream, box.llx + Left, box.lly + top - Height, Width, Height,
               doc.Wrapped);
    d->Changed(doc);
    return true;
}

int TxPDF::AddFont(const QString &FontName)
{
    // The same name added twice gives two numbers; nothing is looked up. The numbers start at 1
    // and hold for all documents of this object.
    d->Fonts.push_back(PdfFontForName(FontName));
    d->SelectedFont = int(d->Fonts.size());
    return d->SelectedFont;
}

bool TxPDF::SelectFont(int FontID)
{
    if (FontID < 1 || FontID > int(d->Fonts.size()))
        return false;
    d->SelectedFont = FontID;
    return true;
}

void TxPDF::SetTextSize(double Size)
{
    if (Size > 0)
        d->TextSize = Size;
}

void TxPDF::SetTextAlign(int Align)
{
    d->TextAlign = std::clamp(Align, 0, 2);
}

// Only queues the text; FlushText paints it. A Width of 0 means one line without wrapping, which
// is how DrawText calls it.
void TxPDF::DrawWrappedText(double X, double Y, double Width, const QString &Text)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (Text.isEmpty() || !d->SelectedPageHelper(doc, page, store))
        return;
    TTextOp op;
    // Copied with the size put in, so that the font in the list stays without one and may be used
    // at several sizes.
    op.Font = d->Fonts[size_t(d->SelectedFont - 1)];
    op.Font.setPointSizeF(d->TextSize);
    op.Align = d->TextAlign;
    op.X = X;
    op.Y = doc.Origin == 1 ? PageHeight() - Y : Y;
    op.Width = Width;
    op.Text = Text;
    QPDFObjectHandle pageObj = page->getObjectHandle();
    // All texts of a page share one entry, which gives one overlay page for it, and they are
    // painted in the order of the calls.
    auto it = std::find_if(doc.PendingText.begin(), doc.PendingText.end(),
                           [&](const TPendingText &p) { return p.Page.getObjGen() == pageObj.getObjGen(); });
    if (it == doc.PendingText.end())
        doc.PendingText.push_back(TPendingText{pageObj, {std::move(op)}});
    else
        it->Ops.push_back(std::move(op));
    // Only the cached view goes. FromFile stays set until the text is painted, which Renderer does
    // before it decides where to read from.
    doc.Renderer.reset();
}

void TxPDF::DrawText(double X, double Y, const QString &Text)
{
    DrawWrappedText(X, Y, 0, Text);
}

namespace {

// Adds a link without a visible border to the page and answers the number of annotations the page
// then has, which is the place of the new one counted from 1.
int addLink(QPDF &Pdf, QPDFPageObjectHelper &Page, const QPDFObjectHandle::Rectangle &Rect,
            const QPDFObjectHandle &Action)
{
    QPDFObjectHandle annot = QPDFObjectHandle::newDictionary();
    annot.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annot.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annot.replaceKey("/Rect", QPDFObjectHandle::newArray(Rect));
    annot.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
    // pdfaAnnotationObstacle refuses an annotation that lacks this flag, so the links made here
    // pass its test on flags.
    annot.replaceKey("/F", QPDFObjectHandle::newInteger(4)); // printable
    annot.replaceKey("/A", Action);
    QPDFObjectHandle pageObj = Page.getObjectHandle();
    QPDFObjectHandle annots = pageObj.getKey("/Annots");
    if (!annots.isArray()) {
        annots = QPDFObjectHandle::newArray();
        pageObj.replaceKey("/Annots", annots);
    }
    annots.appendItem(Pdf.makeIndirectObject(annot));
    return annots.getArrayNItems();
}

} // namespace

int TxPDF::AddLinkToWeb(double Left, double Top, double Width, double Height, const QString &Link, int)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (Link.isEmpty() || !d->SelectedPageHelper(doc, page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    // The upper edge in page space. On a page from 0 to 842, Top 100 counted from above gives 742,
    // and a link 20 high then covers 722 to 742.
    const double top = box.lly + (doc.Origin == 1 ? (box.ury - box.lly) - Top : Top);
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
    action.replaceKey("/URI", QPDFObjectHandle::newString(toStd(Link)));
    return addLink(*doc.Pdf, *page, {box.llx + Left, top - Height, box.llx + Left + Width, top}, action);
}

int TxPDF::AddRelativeLinkToLocalFile(double Left, double Top, double Width, double Height,
                                      const QString &FileName, int Page, bool NewWindow)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    if (FileName.isEmpty() || !d->SelectedPageHelper(doc, page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    const double top = box.lly + (doc.Origin == 1 ? (box.ury - box.lly) - Top : Top);
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    // The other file's pages are not objects of this document, so the target is an index from 0:
    // page 3 is written as 2, and anything below 1 as the first page.
    dest.appendItem(QPDFObjectHandle::newInteger(std::max(Page, 1) - 1));
    dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/GoToR"));
    action.replaceKey("/F", QPDFObjectHandle::newUnicodeString(toStd(FileName)));
    action.replaceKey("/D", dest);
    action.replaceKey("/NewWindow", QPDFObjectHandle::newBool(NewWindow));
    return addLink(*doc.Pdf, *page, {box.llx + Left, top - Height, box.llx + Left + Width, top}, action);
}

int TxPDF::AddLinkToPage(double Left, double Top, double Width, double Height, int Page, double Position)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    std::vector<QPDFPageObjectHelper> pages = d->Pages(doc);
    if (Page < 1 || Page > int(pages.size()) || !d->SelectedPageHelper(doc, page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    const double top = box.lly + (doc.Origin == 1 ? (box.ury - box.lly) - Top : Top);
    const QPDFObjectHandle::Rectangle target = pageBox(pages[size_t(Page - 1)]);
    // Position follows the same origin setting as Top but is measured in the target page's box,
    // which may have another height than the page with the link.
    const double position = target.lly + (doc.Origin == 1 ? (target.ury - target.lly) - Position : Position);
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages[size_t(Page - 1)].getObjectHandle());
    // The null values leave the left edge and the zoom as the reader has them; only the height is
    // given.
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(QPDFObjectHandle::newNull());
    dest.appendItem(QPDFObjectHandle::newReal(position, 2));
    dest.appendItem(QPDFObjectHandle::newNull());
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
    action.replaceKey("/D", dest);
    return addLink(*doc.Pdf, *page, {box.llx + Left, top - Height, box.llx + Left + Width, top}, action);
}

// --- Document information

namespace {

const char *infoKeyName(int Key)
{
    switch (Key) {
    case pikAuthor:
        return "/Author";
    case pikTitle:
        return "/Title";
    case pikSubject:
        return "/Subject";
    case pikKeywords:
        return "/Keywords";
    case pikCreator:
        return "/Creator";
    case pikProducer:
        return "/Producer";
    default:
        // Also reached for pikVersion, as the version is no entry of the information dictionary.
        // GetInformation answers that key before coming here, and SetInformation refuses it with
        // code 202.
        return nullptr;
    }
}

} // namespace

QString TxPDF::GetInformation(int Key) const
{
    if (Key == pikVersion)
        return Version();
    const char *name = infoKeyName(Key);
    return name ? d->InfoEntry(d->Doc(), name) : QString();
}

bool TxPDF::SetInformation(int Key, const QString &Text)
{
    const char *name = infoKeyName(Key);
    if (!name)
        return d->Fail(202);
    d->SetInfoEntry(d->Doc(), name, Text);
    return true;
}

QString TxPDF::GetInfoEntry(const QString &Name) const
{
    return d->InfoEntry(d->Doc(), infoEntryKey(Name));
}

void TxPDF::SetInfoEntry(const QString &Name, const QString &Text)
{
    d->SetInfoEntry(d->Doc(), infoEntryKey(Name), Text);
}

void TxPDF::FixProducer()
{
    SetInformation(pikCreator, programName());
    SetInformation(pikProducer, QString::fromLatin1(PDFCompanyName));
}

QString TxPDF::Version() const
{
    return d->VersionOf(d->Doc());
}

void TxPDF::SetVersion(const QString &Value)
{
    // Only the number behind the dot is used, and the result is written as 1.x. A text without a
    // dot, with no number behind it, or with 0 there leaves the version alone.
    const int minor = PdfMinorVersion(Value);
    if (minor == 0)
        return;
    const QString version = QStringLiteral("1.") + QString::number(minor);
    // Nothing is forced if the document has that version anyway, so a minimum version and the
    // writer's own choice stay in force.
    if (version != Version())
        d->Doc().ForcedVersion = version;
}

// --- Initial view

void TxPDF::SetPageMode(int Mode)
{
    static const char *const names[] = {"/UseNone",    "/UseOutlines", "/UseThumbs",
                                        "/FullScreen", "/UseOC",       "/UseAttachments"};
    QPDFObjectHandle root = d->Doc().Pdf->getRoot();
    // Mode 0 is the default view and is expressed by having no entry at all, the same as a number
    // outside the list.
    if (Mode < 0 || Mode >= int(std::size(names)) || Mode == 0)
        root.removeKey("/PageMode");
    else
        root.replaceKey("/PageMode", QPDFObjectHandle::newName(names[Mode]));
}

void TxPDF::SetPageLayout(int Layout)
{
    static const char *const names[] = {"/SinglePage",     "/OneColumn",   "/TwoColumnLeft",
                                        "/TwoColumnRight", "/TwoPageLeft", "/TwoPageRight"};
    QPDFObjectHandle root = d->Doc().Pdf->getRoot();
    if (Layout < 0 || Layout >= int(std::size(names)))
        root.removeKey("/PageLayout");
    else
        root.replaceKey("/PageLayout", QPDFObjectHandle::newName(names[Layout]));
}

void TxPDF::SetOpenActionDestination(int Page, int Zoom)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> pages = d->Pages(doc);
    if (pages.empty())
        return;
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(pages[size_t(std::clamp(Page, 1, int(pages.size())) - 1)].getObjectHandle());
    // Zoom -1 fits the whole page and -2 its width. Other values are percentages, which PDF writes
    // as factors: 150 becomes 1.50. The page number is brought into range, not refused.
    if (Zoom == -1) {
        dest.appendItem(QPDFObjectHandle::newName("/Fit"));
    } else if (Zoom == -2) {
        dest.appendItem(QPDFObjectHandle::newName("/FitH"));
        dest.appendItem(QPDFObjectHandle::newNull());
    } else {
        dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
        dest.appendItem(QPDFObjectHandle::newNull());
        dest.appendItem(QPDFObjectHandle::newNull());
        dest.appendItem(QPDFObjectHandle::newReal(Zoom / 100.0, 2));
    }
    doc.Pdf->getRoot().replaceKey("/OpenAction", dest);
}

void TxPDF::ClearOpenAction()
{
    d->Doc().Pdf->getRoot().removeKey("/OpenAction");
}

// --- Protection and output form

int TxPDF::Encrypt(const QString &OwnerPassword, const QString &UserPassword, int Strength, int Permissions)
{
    // Only records the wish; Configure hands it to the writer at each save. A document that is
    // protected already, by its file, by its source or by an earlier call, is refused, so
    // RemoveProtection has to come first for a protected file.
    TDocument &doc = d->Doc();
    if (doc.Encrypted || doc.EncryptionSource || doc.Encryption.On)
        return d->Fail(peAlreadyEncrypted), 0;
    // Depends on the strengths being consecutive values from psRC4_40 to psAES_256R6. The comma
    // below records the code and then answers 0, as Fail itself answers a bool.
    if (Strength < psRC4_40 || Strength > psAES_256R6)
        return d->Fail(peInvalidEncryptionStrength), 0;
    // Only the lower eight bits are permissions; any other bit set in the number is refused.
    if (Permissions & ~0xFF)
        return d->Fail(peInvalidPermissions), 0;
    doc.Encryption = TEncryption{true, OwnerPassword, UserPassword, Strength, Permissions};
    return 1;
}

void TxPDF::SetLinearize(bool Value)
{
    d->Doc().Linearize = Value;
}

void TxPDF::SetObjectStreams(bool Value)
{
    d->Doc().ObjectStreams = Value;
}

// Sets only the level the file will be marked with at saving. Whether the content meets it is the
// question PDFAObstacle answers, and it has to be asked separately.
bool TxPDF::SetPDFAModeEx(TPDFA_Ver PDFA_Ver, bool)
{
    if (PDFA_Ver < pdfa_none || PDFA_Ver > pdfa_3u)
        return false;
    d->Doc().PDFA = PDFA_Ver;
    return true;
}

bool TxPDF::RemovePDFAClaim()
{
    TDocument &doc = d->Doc();
    try {
        if (!removePDFAClaim(*doc.Pdf))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    d->Changed(doc);
    return true;
}

QString TxPDF::PDFAObstacle(TPDFA_Ver PDFA_Ver)
{
    TDocument &doc = d->Doc();
    try {
        // Queued text brings fonts into the document, and they have to be looked at as well.
        d->FlushText(doc);
        return pdfaObstacle(*doc.Pdf, PDFA_Ver);
    } catch (const std::exception &e) {
        // A document that cannot be walked through cannot be called fit either, so the error's
        // text is given as the obstacle.
        return QString::fromUtf8(e.what());
    }
}

// --- Outlines

namespace {

// A named destination: a name looks in the catalog's /Dests dictionary, a string in the /Names
// tree's /Dests; both are tried either way, as producers mix them up. Null when absent.
QPDFObjectHandle namedDestination(QPDF &Pdf, QPDFObjectHandle Name)
{
    QPDFObjectHandle root = Pdf.getRoot();
    // Both kinds of key are brought to the bare text without a slash, since the dictionary wants
    // the slash in front and the name tree wants none.
    const std::string key = Name.isName() ? Name.getName().substr(1) : Name.getStringValue();
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
        QPDFObjectHandle value = dests.getKey("/" + key);
        if (!value.isNull())
            return value;
    }
    QPDFObjectHandle names = root.getKey("/Names");
    QPDFObjectHandle tree = names.isDictionary() ? names.getKey("/Dests") : QPDFObjectHandle::newNull();
    if (tree.isDictionary()) {
        QPDFNameTreeObjectHelper helper(tree, Pdf);
        QPDFObjectHandle value;
        if (helper.findObject(Name.isName() ? key : Name.getUTF8Value(), value))
            return value;
    }
    return QPDFObjectHandle::newNull();
}

// The page (from 1, 0 for none) and the height a destination shows, whatever its form: an
// explicit array [page /XYZ left top zoom] (or /Fit, /FitH top, /FitV, /FitR l b r t, /FitB,
// /FitBH top, /FitBV), a name or string naming one, or a dictionary holding one under /D.
TPDFOutline resolveDestination(QPDF &Pdf, QPDFObjectHandle Dest, const std::map<QPDFObjGen, int> &PageNumbers,
                               int PageCount)
{
    TPDFOutline target;
    // Names lead to dictionaries and on to arrays; a few steps cover every chain that is not a loop.
    for (int step = 0; step < 8 && !Dest.isArray(); ++step) {
        if (Dest.isName() || Dest.isString())
            Dest = namedDestination(Pdf, Dest);
        else if (Dest.isDictionary())
            Dest = Dest.getKey("/D");
        else
            return target;
    }
    if (!Dest.isArray() || Dest.getArrayNItems() < 1)
        return target;
    QPDFObjectHandle page = Dest.getArrayItem(0);
    // A page is known by its object, as the page list counts it: a damaged page that reads as
    // something other than a dictionary still holds its place there.
    const auto it = page.isIndirect() ? PageNumbers.find(page.getObjGen()) : PageNumbers.end();
    if (it != PageNumbers.end()) {
        target.Page = it->second;
    } else if (page.isInteger()) {
        // Some writers give the page's index instead of the page.
        const long long index = page.getIntValue();
        // The index counts from 0, so 0 is page 1. An index outside the document gives 0, which
        // means no page.
        target.Page = index >= 0 && index < PageCount ? int(index) + 1 : 0;
    }
    if (target.Page == 0)
        return target;
    const std::string view = Dest.getArrayNItems() > 1 && Dest.getArrayItem(1).isName()
                                 ? Dest.getArrayItem(1).getName()
                                 : std::string();
    // The place of the top value in the array, counted from the page at 0. In [page /XYZ left top
    // zoom] it is 3; in [page /FitR left bottom right top] it is 5. Views without a height give
    // -1.
    const int topIndex = view == "/XYZ"                        ? 3
                         : view == "/FitH" || view == "/FitBH" ? 2
                         : view == "/FitR"                     ? 5
                                                               : -1;
    if (topIndex > 0 && topIndex < Dest.getArrayNItems()) {
        QPDFObjectHandle top = Dest.getArrayItem(topIndex);
        // A null or missing height leaves Top at its initial value, so the caller can tell it from
        // a height in the file.
        if (top.isNumber())
            target.Top = top.getNumericValue();
    }
    return target;
}

// The document's outline with every destination resolved; Unresolved counts the entries that
// point nowhere in the document (page 0).
std::vector<TPDFOutlineNode> readOutline(QPDF &Pdf, int *Unresolved = nullptr)
{
    std::vector<TPDFOutlineNode> tree;
    int unresolved = 0;
    try {
        QPDFObjectHandle outlines = Pdf.getRoot().getKey("/Outlines");
        if (!outlines.isDictionary() || !outlines.getKey("/First").isDictionary()) {
            if (Unresolved)
                *Unresolved = 0;
            return tree;
        }
        std::map<QPDFObjGen, int> pageNumbers;
        const std::vector<QPDFObjectHandle> &pages = Pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i)
            pageNumbers[pages[i].getObjGen()] = int(i) + 1;
        // Iterative walk over /First and /Next: the outline's depth and length come from the
        // file; an entry seen before ends its chain (files with loops exist).
        struct TFrame
        {
            QPDFObjectHandle Next;
            // Points to the Kids of a node that lies inside its parent's list. That list does not
            // grow while the children are read, since the next sibling waits below on the stack,
            // so the pointer stays valid.
            std::vector<TPDFOutlineNode> *Out;
        };
        std::set<QPDFObjGen> seen;
        std::vector<TFrame> stack{{outlines.getKey("/First"), &tree}};
        while (!stack.empty()) {
            TFrame &frame = stack.back();
            QPDFObjectHandle item = frame.Next;
            // The end of a chain and an entry already seen both finish this level and return to
            // the one above.
            if (!item.isDictionary() || (item.isIndirect() && !seen.insert(item.getObjGen()).second)) {
                stack.pop_back();
                continue;
            }
            // The next sibling is stored before the children are pushed, because the push may move
            // the stack and frame is not usable after it.
            frame.Next = item.getKey("/Next");
            TPDFOutlineNode node;
            QPDFObjectHandle title = item.getKey("/Title");
            node.Item.Title = title.isString() ? fromStd(title.getUTF8Value()) : QString();
            QPDFObjectHandle dest = item.getKey("/Dest");
            // An entry may carry its destination directly or in an action. Only an action that
            // stays in this document counts; links to the web or to other files are left without a
            // page.
            if (dest.isNull()) {
                QPDFObjectHandle action = item.getKey("/A");
                if (action.isDictionary() && action.getKey("/S").isName() &&
                    action.getKey("/S").getName() == "/GoTo")
                    dest = action.getKey("/D");
            }
            const TPDFOutline target = resolveDestination(Pdf, dest, pageNumbers, int(pages.size()));
            node.Item.Page = target.Page;
            node.Item.Top = target.Top;
            if (node.Item.Page == 0)
                ++unresolved;
            frame.Out->push_back(std::move(node));
            std::vector<TPDFOutlineNode> *kidsOut = &frame.Out->back().Kids;
            QPDFObjectHandle first = item.getKey("/First");
            if (first.isDictionary())
                stack.push_back({first, kidsOut}); // invalidates frame
        }
    } catch (const std::exception &) {
    }
    // Also reached after an exception: the entries read up to then are kept and counted, so a
    // damaged outline gives a partial result.
    if (Unresolved)
        *Unresolved = unresolved;
    return tree;
}

} // namespace

std::vector<TPDFOutlineNode> TxPDF::Outlines() const
{
    return readOutline(*d->Doc().Pdf);
}

namespace {

// A PDF text string: printable ASCII as it is, anything else as UTF-16BE with a byte-order mark
// (the single-byte encoding of text strings gives other bytes below 0x80 other characters, or none).
QPDFObjectHandle textString(const QString &Text)
{
    // An é is written as the bytes FE FF 00 E9. Control characters fail the test too, so a title
    // with a line break goes out in the two-byte form. A character beyond 16 bits is written as
    // its two surrogates.
    const bool ascii = std::all_of(Text.begin(), Text.end(),
                                   [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
    if (ascii)
        return QPDFObjectHandle::newString(Text.toLatin1().toStdString());
    std::string bytes("\xFE\xFF");
    bytes.reserve(size_t(2 + Text.size() * 2));
    for (QChar c : Text) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return QPDFObjectHandle::newString(bytes);
}

// [page /XYZ null top null]: the page shown from Top (page space), at the reader's zoom.
QPDFObjectHandle topDestination(const QPDFObjectHandle &Page, double Top)
{
    QPDFObjectHandle dest = QPDFObjectHandle::newArray();
    dest.appendItem(Page);
    dest.appendItem(QPDFObjectHandle::newName("/XYZ"));
    dest.appendItem(QPDFObjectHandle::newNull());
    dest.appendItem(QPDFObjectHandle::newReal(Top, 2));
    dest.appendItem(QPDFObjectHandle::newNull());
    return dest;
}

} // namespace

namespace {
int newOutline(TDocument &doc, int Parent, const QString &Title, int Page, double Top, bool First);
} // namespace

int TxPDF::NewOutline(int Parent, const QString &Title, int Page, double Position, bool First)
{
    TDocument &doc = d->Doc();
    const std::vector<QPDFObjectHandle> &pages = doc.Pdf->getAllPages();
    // Not a number stands for no height given, and newOutline then takes the page's upper edge.
    // This happens for a negative Position.
    double top = std::numeric_limits<double>::quiet_NaN();
    if (Position >= 0 && Page >= 1 && Page <= int(pages.size())) {
        QPDFPageObjectHelper helper(pages[size_t(Page - 1)]);
        // Position counts upwards from the lower edge of the page, whatever SetOrigin says. With a
        // box that starts at 20, Position 100 becomes 120.
        top = pageBox(helper).lly + Position;
    }
    return newOutline(doc, Parent, Title, Page, top, First);
}

int TxPDF::NewOutlineAt(int Parent, const QString &Title, int Page, double Top)
{
    return newOutline(d->Doc(), Parent, Title, Page, Top, false);
}

namespace {

int newOutline(TDocument &doc, int Parent, const QString &Title, int Page, double Top, bool First)
{
    const std::vector<QPDFObjectHandle> &pages = doc.Pdf->getAllPages();
    // Parent is 0 for the top level or a number that an earlier call answered. Entries that came
    // with a loaded file have no such number and cannot be given as the parent.
    if (Page < 1 || Page > int(pages.size()) || Parent < 0 || Parent > int(doc.NewOutlines.size()))
        return 0;
    QPDFObjectHandle root = doc.Pdf->getRoot();
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    // An outline that the document already has is extended; only a document without one gets a new
    // root.
    if (!outlines.isDictionary()) {
        outlines = QPDFObjectHandle::newDictionary();
        outlines.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
        outlines.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
        outlines = doc.Pdf->makeIndirectObject(outlines);
        root.replaceKey("/Outlines", outlines);
    }
    QPDFObjectHandle parent = Parent == 0 ? outlines : doc.NewOutlines[size_t(Parent - 1)];
    QPDFObjectHandle page = pages[size_t(Page - 1)];
    QPDFPageObjectHelper helper(page);
    const QPDFObjectHandle::Rectangle box = pageBox(helper);
    QPDFObjectHandle item = QPDFObjectHandle::newDictionary();
    item.replaceKey("/Title", textString(Title));
    item.replaceKey("/Parent", parent);
    item.replaceKey("/Dest", topDestination(page, std::isnan(Top) ? box.ury : Top));
    item = doc.Pdf->makeIndirectObject(item);
    QPDFObjectHandle first = parent.getKey("/First");
    QPDFObjectHandle last = parent.getKey("/Last");
    // The entry goes in front only if there is something to go in front of. In an empty list both
    // ways are the same, and the branch below sets /First and /Last together.
    if (First && first.isDictionary()) {
        first.replaceKey("/Prev", item);
        item.replaceKey("/Next", first);
        parent.replaceKey("/First", item);
    } else {
        if (last.isDictionary()) {
            last.replaceKey("/Next", item);
            item.replaceKey("/Prev", last);
        } else {
            parent.replaceKey("/First", item);
        }
        parent.replaceKey("/Last", item);
    }
    // Open entries count every visible descendant; a closed one (negative count) stops the walk.
    QPDFObjectHandle node = parent;
    // Starts at the parent and goes up to the outline's root. Under a closed entry with count -2
    // the count becomes -3 and the walk ends, so the totals above stay as they were; under an open
    // one with 2 it becomes 3 and the entries above grow too. The guard ends the walk if the
    // parents in a file form a loop.
    for (int guard = 0; node.isDictionary() && guard < 1000; ++guard) {
        QPDFObjectHandle count = node.getKey("/Count");
        const int value = count.isInteger() ? count.getIntValueAsInt() : 0;
        if (value < 0) {
            node.replaceKey("/Count", QPDFObjectHandle::newInteger(value - 1));
            break;
        }
        node.replaceKey("/Count", QPDFObjectHandle::newInteger(value + 1));
        if (node.getObjGen() == outlines.getObjGen())
            break;
        node = node.getKey("/Parent");
    }
    doc.NewOutlines.push_back(item);
    return int(doc.NewOutlines.size());
}

} // namespace

void TxPDF::ClearOutlines()
{
    TDocument &doc = d->Doc();
    doc.Pdf->getRoot().removeKey("/Outlines");
    // The numbers answered by NewOutline lose their meaning here, and new ones start at 1 again.
    doc.NewOutlines.clear();
}

namespace {

// Where the last cross-reference section of a PDF starts (the number after its last
// "startxref"); -1 when the file's tail does not say.
qint64 lastXrefOffset(QFile &File)
{
    const qint64 size = File.size();
    // Only the last 1024 bytes are searched. The last occurrence counts, since a file that was
    // updated in place has one for each update.
    const qint64 tail = std::min<qint64>(size, 1024);
    if (!File.seek(size - tail))
        return -1;
    const QByteArray bytes = File.read(tail);
    const qsizetype at = bytes.lastIndexOf("startxref");
    if (at < 0)
        return -1;
    // 9 is the length of the word "startxref"; blanks and line breaks behind it are skipped before
    // the digits are read.
    qsizetype begin = at + 9;
    while (begin < bytes.size() && std::isspace(uchar(bytes.at(begin))))
        ++begin;
    qsizetype end = begin;
    while (end < bytes.size() && std::isdigit(uchar(bytes.at(end))))
        ++end;
    bool ok = false;
    const qint64 offset = bytes.mid(begin, end - begin).toLongLong(&ok);
    return ok && offset < size ? offset : -1;
}

QByteArray reference(int Id)
{
    return QByteArray::number(Id) + " 0 R";
}

// The cross-reference table of an update: one subsection per run of consecutive numbers.
QByteArray xrefTable(std::vector<std::pair<QPDFObjGen, qint64>> Offsets)
{
    // Sorted by object number so that neighbours can be put together. Objects 1, 10, 11 and 12
    // give two subsections, "1 1" and "10 3".
    std::sort(Offsets.begin(), Offsets.end());
    QByteArray out("xref\n");
    for (size_t first = 0; first < Offsets.size();) {
        size_t last = first + 1;
        while (last < Offsets.size() && Offsets[last].first.getObj() == Offsets[last - 1].first.getObj() + 1)
            ++last;
        out += QByteArray::number(Offsets[first].first.getObj()) + ' ' +
               QByteArray::number(qint64(last - first)) + '\n';
        for (size_t i = first; i < last; ++i)
            out += QByteArray::number(Offsets[i].second).rightJustified(10, '0') + ' ' +
                   QByteArray::number(Offsets[i].first.getGen()).rightJustified(5, '0') + " n \n";
        first = last;
    }
    return out;
}

// An outline entry as it is written: entries pointing past the document are left out, their
// children moving up to their parent (as NewOutline refuses them).
struct TOutlineEntry
{
    const TPDFOutline *Item = nullptr;
    int Parent = -1; // indexes; -1 for none (the top level for Parent)
    int Prev = -1, Next = -1;
    std::vector<int> Kids;
    int Descendants = 0;
};

std::vector<TOutlineEntry> outlineEntries(const std::vector<TPDFOutlineNode> &Outline, int PageCount,
                                          std::vector<int> &TopLevel)
{
    std::vector<TOutlineEntry> entries;
    WalkOutline(Outline, -1, [&](const TPDFOutlineNode &Node, int Parent) {
        // Answering Parent hands the children of an entry left out to the entry above it. If B has
        // no page and a child C, C takes B's place in the list of B's parent.
        if (Node.Item.Page < 1 || Node.Item.Page > PageCount)
            return Parent;
        const int index = int(entries.size());
        // The entry is added before siblings is taken, because adding may move the whole vector
        // and leave a reference into it dangling.
        entries.emplace_back().Item = &Node.Item;
        entries.back().Parent = Parent;
        std::vector<int> &siblings = Parent < 0 ? TopLevel : entries[size_t(Parent)].Kids;
        if (!siblings.empty()) {
            entries.back().Prev = siblings.back();
            entries[size_t(siblings.back())].Next = index;
        }
        siblings.push_back(index);
        return index;
    });
    // Children come after their parents: counted backwards, every entry counts all below it.
    for (size_t i = entries.size(); i-- > 0;)
        for (const int kid : entries[i].Kids)
            entries[i].Descendants += 1 + entries[size_t(kid)].Descendants;
    return entries;
}

// /First, /Last and /Count of an outline node with these children.
QByteArray kidsKeys(const std::vector<int> &Kids, int Count, int FirstId)
{
    if (Kids.empty())
        return {};
    // Entries get consecutive object numbers from FirstId on, so an index becomes a reference by
    // adding. The positive count shows the node opened.
    return " /First " + reference(FirstId + Kids.front()) + " /Last " + reference(FirstId + Kids.back()) +
           " /Count " + QByteArray::number(Count);
}

} // namespace

// Gives the file a new outline by appending an update, without rewriting what is there: the
// catalog again under its old number, the outline objects, a table of these and a trailer that
// points to the old table. An empty outline takes the existing one away. Answers false with the
// file at its old length if the update does not read back as intended.
bool AppendPdfOutline(const QString &FileName, const std::vector<TPDFOutlineNode> &Outline)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    const qint64 oldSize = file.size();
    const qint64 previous = lastXrefOffset(file);
    // The update's table follows a table, never a cross-reference stream.
    if (previous < 0 || !file.seek(previous) || file.read(4) != "xref" || !file.seek(oldSize - 1))
        return false;
    const QByteArray lastByte = file.read(1);
    // Written at the file's end, after a line break of its own when the file has none there.
    QByteArray update = lastByte == "\n" || lastByte == "\r" ? QByteArray() : QByteArray("\n");
    std::vector<std::pair<QPDFObjGen, qint64>> offsets;
    auto addObject = [&](QPDFObjGen Id, const QByteArray &Body) {
        // An object's offset is the old file size plus what has been collected so far. This holds
        // only as long as update is appended to and written exactly at the old end.
        offsets.emplace_back(Id, oldSize + update.size());
        update += QByteArray::number(Id.getObj()) + ' ' + QByteArray::number(Id.getGen()) + " obj\n" + Body +
                  "\nendobj\n";
    };
    QPDFObjGen rootId;
    int outlinesId = 0, pageCount = 0;
    std::vector<TOutlineEntry> entries;
    try {
        // Opened without recovery: a table that qpdf had to rebuild in memory would not be the one
        // in the file that the update refers to.
        std::shared_ptr<QPDF> opened = openPdf(FileName, nullptr, false);
        QPDF &pdf = *opened;
        // New text would have to be enciphered like the rest of a protected file, and the update
        // is written in clear.
        if (pdf.isEncrypted())
            return false;
        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle root = pdf.getRoot();
        rootId = root.getObjGen();
        const std::vector<QPDFObjectHandle> &pages = pdf.getAllPages();
        pageCount = int(pages.size());
        // New objects are numbered after every number the file uses.
        const std::map<QPDFObjGen, QPDFXRefEntry> known = pdf.getXRefTable();
        // The reader mends some page trees in memory (a page listed twice becomes a new object,
        // numbered where ours go): the update may only point at pages the file holds.
        for (const QPDFObjectHandle &page : pages)
            if (!known.count(page.getObjGen()))
                return false;
        QPDFObjectHandle size = trailer.getKey("/Size");
        // Both the /Size entry and the highest number in use are respected. With /Size 50 and 49
        // as the highest number, the outline's root becomes object 50 and the entries start at 51.
        outlinesId = std::max(size.isInteger() ? size.getIntValueAsInt() : 0,
                              known.empty() ? 1 : known.rbegin()->first.getObj() + 1);
        const int firstId = outlinesId + 1;

        std::vector<int> topLevel;
        entries = outlineEntries(Outline, pageCount, topLevel);
        // The catalog is changed as a copy and as text, because the outline objects it refers to
        // exist only in the update and not in the open document.
        QPDFObjectHandle catalog = root.shallowCopy();
        catalog.removeKey("/Outlines");
        QByteArray catalogText = QByteArray::fromStdString(catalog.unparse());
        if (!catalogText.endsWith(">>"))
            return false;
        // Takes off the closing ">>" so that the outline can be added, and puts it back when the
        // object is written. The text was tested for this ending just before.
        catalogText.chop(2);
        if (!entries.empty())
            catalogText += "/Outlines " + reference(outlinesId) + ' ';
        addObject(rootId, catalogText + ">>");
        // Without entries the catalog alone is written again, now without /Outlines.
        if (!entries.empty()) {
            addObject(QPDFObjGen(outlinesId, 0),
                      "<< /Type /Outlines" + kidsKeys(topLevel, int(entries.size()), firstId) + " >>");
            for (size_t i = 0; i < entries.size(); ++i) {
                const TOutlineEntry &entry = entries[i];
                QPDFObjectHandle page = pages[size_t(entry.Item->Page - 1)];
                QPDFPageObjectHelper helper(page);
                QByteArray body =
                    "<< /Title " + QByteArray::fromStdString(textString(entry.Item->Title).unparse()) +
                    " /Parent " + reference(entry.Parent < 0 ? outlinesId : firstId + entry.Parent) +
                    " /Dest " +
                    QByteArray::fromStdString(topDestination(page, std::isnan(entry.Item->Top)
                                                                       ? pageBox(helper).ury
                                                                       : entry.Item->Top)
                                                  .unparse());
                if (entry.Prev >= 0)
                    body += " /Prev " + reference(firstId + entry.Prev);
                if (entry.Next >= 0)
                    body += " /Next " + reference(firstId + entry.Next);
                body += kidsKeys(entry.Kids, entry.Descendants, firstId) + " >>";
                addObject(QPDFObjGen(firstId + int(i), 0), body);
            }
        }
        // One more than the highest number. With the root at 50 and 3 entries up to 53 the result
        // is 54, unless the old /Size is larger.
        const int newSize =
            std::max(outlinesId + 1 + int(entries.size()), size.isInteger() ? size.getIntValueAsInt() : 0);
        const qint64 xref = oldSize + update.size();
        update += xrefTable(offsets);
        update += "trailer\n<< /Size " + QByteArray::number(newSize) + " /Root " +
                  QByteArray::fromStdString(root.unparse());
        if (trailer.hasKey("/Info"))
            update += " /Info " + QByteArray::fromStdString(trailer.getKey("/Info").unparse());
        if (trailer.hasKey("/ID"))
            update += " /ID " + QByteArray::fromStdString(trailer.getKey("/ID").unparseResolved());
        // /Prev leads readers on to the old table for every object that the update does not
        // contain.
        update += " /Prev " + QByteArray::number(previous) + " >>\nstartxref\n" + QByteArray::number(xref) +
                  "\n%%EOF\n";
    } catch (const std::exception &) {
        return false;
    }

    // The file is cut back to its old end unless the update reads back whole.
    auto undo = [&] {
        file.resize(oldSize);
        return false;
    };
    if (!file.seek(oldSize) || file.write(update) != update.size() || !file.flush())
        return undo();
    // The update must read back whole both as written and as the program reads files, rebuilding a
    // damaged table (which may read the update otherwise).
    for (const bool recover : {false, true}) {
        try {
            std::shared_ptr<QPDF> opened = openPdf(FileName, nullptr, recover);
            QPDF &check = *opened;
            QPDFObjectHandle root = check.getRoot();
            QPDFObjectHandle count = root.getKey("/Pages").getKey("/Count");
            // The catalog must still be the same object and the number of pages unchanged;
            // otherwise the reader did not follow the update as intended.
            if (root.getObjGen() != rootId || !count.isInteger() || count.getIntValueAsInt() != pageCount)
                return undo();
            if (!entries.empty()) {
                QPDFObjectHandle outlines = root.getKey("/Outlines");
                // The entry with the highest number is the last object written, so finding it
                // shows that the new table reaches to its end.
                QPDFObjectHandle last = check.getObjectByID(outlinesId + int(entries.size()), 0);
                QPDFObjectHandle total = outlines.getKey("/Count");
                if (outlines.getObjectID() != outlinesId || !total.isInteger() ||
                    total.getIntValueAsInt() != int(entries.size()) || !last.isDictionary())
                    return undo();
            }
            // Every entry reads back, in its place and on its page.
            std::vector<int> written, read;
            for (const TOutlineEntry &entry : entries)
                written.push_back(entry.Item->Page);
            WalkOutline(readOutline(check), 0, [&](const TPDFOutlineNode &Node, int) {
                read.push_back(Node.Item.Page);
                return 0;
            });
            if (read != written)
                return undo();
        } catch (const std::exception &) {
            return undo();
        }
    }
    return true;
}

// --- Named file lists and joining

void TxPDF::AddToFileList(const QString &ListName, const QString &FileName)
{
    d->FileLists[ListName].append(FileName);
}

int TxPDF::FileListCount(const QString &ListName) const
{
    auto it = d->FileLists.find(ListName);
    return it == d->FileLists.end() ? 0 : int(it->second.size());
}

QString TxPDF::FileListItem(const QString &ListName, int Index) const
{
    auto it = d->FileLists.find(ListName);
    // An index out of range gives an empty text as well, not an error.
    return it == d->FileLists.end() ? QString() : it->second.value(Index);
}

void TxPDF::ClearFileList(const QString &ListName)
{
    d->FileLists.erase(ListName);
}

namespace {

// A destination of Source as an explicit array on Pages, the pages of the file Source's pages
// stand for (in the same order): a name or string is looked up, a dictionary opened, a page
// object or index taken to its place in Pages. Null when it leads nowhere.
QPDFObjectHandle explicitDestination(QPDF &Source, QPDFObjectHandle Dest,
                                     const std::map<QPDFObjGen, size_t> &Index,
                                     const std::vector<QPDFObjectHandle> &Pages)
{
    for (int step = 0; step < 8 && !Dest.isArray(); ++step) {
        if (Dest.isName() || Dest.isString())
            Dest = namedDestination(Source, Dest);
        else if (Dest.isDictionary())
            Dest = Dest.getKey("/D");
        else
            return QPDFObjectHandle::newNull();
    }
    if (!Dest.isArray() || Dest.getArrayNItems() < 1)
        return QPDFObjectHandle::newNull();
    QPDFObjectHandle page = Dest.getArrayItem(0);
    // Starts one past the last page, which stands for not found. A page object that is not in
    // Index and an index beyond the end both finish at the same test below.
    size_t at = Pages.size();
    if (page.isDictionary()) {
        auto it = Index.find(page.getObjGen());
        if (it != Index.end())
            at = it->second;
    } else if (page.isInteger() && page.getIntValue() >= 0) {
        at = size_t(page.getIntValue());
    }
    if (at >= Pages.size())
        return QPDFObjectHandle::newNull();
    // Made anew: the view and its numbers are plain values, whichever file the array came from.
    QPDFObjectHandle result = QPDFObjectHandle::newArray();
    // As an example, [page 5 /XYZ 0 700 null] becomes the fifth object of Pages followed by the
    // same view and numbers. Anything that is neither a name nor a number is written as null, so
    // no object of the other file slips in.
    result.appendItem(Pages[at]);
    for (int i = 1; i < Dest.getArrayNItems(); ++i) {
        QPDFObjectHandle item = Dest.getArrayItem(i);
        if (item.isName())
            result.appendItem(QPDFObjectHandle::newName(item.getName()));
        else if (item.isInteger())
            result.appendItem(QPDFObjectHandle::newInteger(item.getIntValue()));
        else if (item.isReal())
            result.appendItem(QPDFObjectHandle::newReal(item.getRealValue()));
        else
            result.appendItem(QPDFObjectHandle::newNull());
    }
    return result;
}

// Pages[i] stands for SourcePages[i] in a joined file: a copy with the annotations in the same
// order. Each link there whose destination in Source (named, or explicit) leads to a page of
// Source is given that destination on its page among Pages: a joined file takes over the names
// only from its first file, and pages copied one by one lose their references to pages not
// copied yet. Answers how many links were changed.
int relinkAnnotations(QPDF &Source, const std::vector<QPDFObjectHandle> &SourcePages,
                      const std::vector<QPDFObjectHandle> &Pages)
{
    std::map<QPDFObjGen, size_t> index;
    // A page listed twice keeps its first place, because emplace does not overwrite.
    for (size_t i = 0; i < SourcePages.size(); ++i)
        index.emplace(QPDFObjectHandle(SourcePages[i]).getObjGen(), i);
    int changed = 0;
    auto relink = [&](QPDFObjectHandle Holder, const char *Key, QPDFObjectHandle Dest) {
        QPDFObjectHandle target = explicitDestination(Source, Dest, index, Pages);
        if (target.isNull())
            return;
        // A link that already leads to the right page object is left alone, so the count tells of
        // real changes only.
        QPDFObjectHandle current = Holder.getKey(Key);
        if (current.isArray() && current.getArrayNItems() > 0 && current.getArrayItem(0).isIndirect() &&
            current.getArrayItem(0).getObjGen() == target.getArrayItem(0).getObjGen())
            return; // already on its page
        Holder.replaceKey(Key, target);
        ++changed;
    };
    for (size_t p = 0; p < Pages.size() && p < SourcePages.size(); ++p) {
        QPDFObjectHandle from = QPDFObjectHandle(SourcePages[p]).getKey("/Annots");
        QPDFObjectHandle to = QPDFObjectHandle(Pages[p]).getKey("/Annots");
        // The annotations are matched by their place in the arrays. If the copies differ in
        // number, the places no longer correspond and the page is passed over.
        if (!from.isArray() || !to.isArray() || from.getArrayNItems() != to.getArrayNItems())
            continue;
        for (int i = 0; i < from.getArrayNItems(); ++i) {
            QPDFObjectHandle a = from.getArrayItem(i), b = to.getArrayItem(i);
            if (!a.isDictionary() || !b.isDictionary() ||
                nameOf(a.getKey("/Subtype")) != nameOf(b.getKey("/Subtype")))
                continue;
            // The destination is read from the source's annotation and set in the copy, since the
            // name may be unknown in the joined file or the page reference lost there.
            if (a.hasKey("/Dest") && b.hasKey("/Dest"))
                relink(b, "/Dest", a.getKey("/Dest"));
            QPDFObjectHandle action = a.getKey("/A"), copied = b.getKey("/A");
            if (action.isDictionary() && copied.isDictionary() &&
                nameOf(action.getKey("/S")) == QLatin1String("GoTo"))
                relink(copied, "/D", action.getKey("/D"));
        }
    }
    return changed;
}

// Pages' annotations held by no page before them, so that setting where a link of one page leads
// leaves the others alone: qpdf's join shares the annotations (and the /Annots array) of a page
// taken twice from one file. Seen: the annotations of the pages before, added to.
void unshareAnnotations(QPDF &Pdf, const std::vector<QPDFObjectHandle> &Pages, std::set<QPDFObjGen> &Seen)
{
    for (QPDFObjectHandle page : Pages) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray())
            continue;
        // A second page with the same /Annots array gets an array of its own, even when every
        // entry of it can stay.
        bool shared = annots.isIndirect() && !Seen.insert(annots.getObjGen()).second;
        std::vector<QPDFObjectHandle> items = annots.getArrayAsVector();
        for (QPDFObjectHandle &annot : items) {
            // The first page that holds an annotation keeps it; only a later page gets a copy.
            // Direct objects are not shared between pages and need none.
            if (!annot.isIndirect() || !annot.isDictionary() || Seen.insert(annot.getObjGen()).second)
                continue;
            QPDFObjectHandle copy = annot.shallowCopy();
            // An action of its own too: the link's destination is set in it.
            if (QPDFObjectHandle action = copy.getKey("/A"); action.isDictionary() && action.isIndirect())
                copy.replaceKey("/A", action.shallowCopy());
            // /P names the page an annotation belongs to, so the copy has to name its own page.
            if (copy.hasKey("/P"))
                copy.replaceKey("/P", page);
            annot = Pdf.makeIndirectObject(copy);
            Seen.insert(annot.getObjGen());
            shared = true;
        }
        if (shared)
            page.replaceKey("/Annots", QPDFObjectHandle::newArray(items));
    }
}

struct TJoin
{
    std::shared_ptr<QPDF> Out;
    // A copied page still takes its stream data from the file it came from. Dropping these before
    // Out is written would lose that data.
    std::vector<std::shared_ptr<QPDF>> Sources; // read again when Out is written
    int Merged = 0;
    int Error = 0;
    PDFVersion Version;
};

// The join of Files: the first file's document, whose catalog keeps its forms, named
// destinations and other document-level data, with the pages of the others appended and their
// form fields taken along (renamed where names clash), as qpdf joins pages. Files from the first
// that fails on are not merged; with ReadAll they are still read for their status.
TJoin joinFiles(const QStringList &Files, bool Recover, bool ReadAll, bool ReadOutlines,
                QStringList *Statuses, const TPDFJoinedFileEvent &OnFile)
{
    TJoin join;
    std::unique_ptr<QPDFAcroFormDocumentHelper> outForms;
    // Set at the first failure. Files after it are not merged even if they are good; with ReadAll
    // they are opened only to report their state.
    bool stopped = false;
    for (int index = 0; index < Files.size(); ++index) {
        const QString &file = Files.at(index);
        const QString name = QFileInfo(file).fileName();
        int error = 0;
        try {
            if (!QFileInfo(file).isFile()) {
                error = peFileNotFound;
            } else {
                std::shared_ptr<QPDF> in = openPdf(file, nullptr, Recover);
                const std::vector<QPDFObjectHandle> &pages = in->getAllPages();
                if (pages.empty()) {
                    error = peDamaged;
                } else if (!stopped) {
                    // Collected before the pages are copied, while the file is still read by
                    // itself. Page numbers in the outline therefore count within the file and not
                    // within the joined result.
                    TPDFJoinedFile facts;
                    facts.Pages = int(pages.size());
                    if (ReadOutlines)
                        facts.Outline = readOutline(*in, &facts.Unresolved);
                    QPDFObjectHandle info = in->getTrailer().getKey("/Info");
                    if (info.isDictionary() && info.getKey("/Title").isString())
                        facts.Title = fromStd(info.getKey("/Title").getUTF8Value());
                    if (!join.Out) {
                        // The first file is not copied but becomes the result itself, so it needs
                        // no place in Sources.
                        join.Out = in;
                    } else {
                        // Copied first and added together: a page that fails to copy leaves none
                        // of the file's pages in the result.
                        in->pushInheritedAttributesToPage();
                        std::vector<QPDFObjectHandle> copies;
                        for (const QPDFObjectHandle &page : pages)
                            copies.push_back(join.Out->copyForeignObject(page));
                        for (const QPDFObjectHandle &page : copies)
                            join.Out->addPage(page, false);
                        if (in->getRoot().getKey("/AcroForm").isDictionary()) {
                            try {
                                // Made with the first later file that has a form and then kept, so
                                // that the helper knows the fields added by earlier files when it
                                // looks for clashing names.
                                if (!outForms)
                                    outForms = std::make_unique<QPDFAcroFormDocumentHelper>(*join.Out);
                                QPDFAcroFormDocumentHelper inForms(*in);
                                for (size_t i = 0; i < pages.size(); ++i)
                                    outForms->fixCopiedAnnotations(copies[i], pages[i], inForms);
                            } catch (const std::exception &) {
                                // The pages stay, with their annotations as copied.
                            }
                        }
                        try {
                            relinkAnnotations(*in, pages, copies);
                        } catch (const std::exception &) {
                            // The links stay as copied.
                        }
                        join.Sources.push_back(in);
                    }
                    const PDFVersion version = in->getVersionAsPDFVersion();
                    if (join.Version < version)
                        join.Version = version;
                    ++join.Merged;
                    if (OnFile)
                        OnFile(index, facts);
                }
            }
        } catch (const QPDFExc &e) {
            // The joined files are opened without a password, so a file that asks for one is
            // reported as protected and not as a wrong password.
            error = e.getErrorCode() == qpdf_e_password ? peInputEncrypted
                    : e.getErrorCode() == qpdf_e_system ? peOpenInput
                                                        : peDamaged;
        } catch (const std::exception &) {
            error = peDamaged;
        }
        if (error) {
            if (Statuses)
                Statuses->append(name + QStringLiteral(": ") + TxPDF::ErrorText(error));
            // The first error is the one kept. With a good file, a missing one and another good
            // one, Merged is 1 and Error says that the file was not found, while the third only
            // gets its status line.
            if (!stopped)
                join.Error = error;
            stopped = true;
            if (!ReadAll)
                break;
        } else if (Statuses) {
            Statuses->append(
                stopped ? name + QStringLiteral(" read successfully; not merged after an earlier failure")
                        : name + QStringLiteral(" merged successfully"));
        }
    }
    return join;
}

// A document of a join: unprotected, at least at the files' highest version.
void adoptJoin(TDocument &D, TJoin &Join)
{
    // The first file's PDF/A identification speaks for that file alone.
    removePDFAClaim(*Join.Out);
    D.Pdf = Join.Out;
    D.Sources = std::move(Join.Sources);
    D.KeepProtection = false;
    D.Encrypted = false;
    std::string version;
    // Fills MinimumExtension as well, so that number and extension level come from the same file.
    Join.Version.getVersion(version, D.MinimumExtension);
    D.MinimumVersion = fromStd(version);
}

} // namespace

int TxPDF::TImpl::Merge(const QString &ListName, const QString &Output, bool Recover)
{
    // A copy, so the list can be worked through while the map changes below. The statuses go into
    // a list of their own, named after this one with "Result" behind it.
    const QStringList files = FileLists[ListName];
    QStringList &statuses = FileLists[ListName + QStringLiteral("Result")];
    statuses.clear();
    LastError = 0;
    try {
        TJoin join = joinFiles(files, Recover, true, false, &statuses, {});
        LastError = join.Error;
        // A join that stopped at a later file is still written with the files before it. The
        // answer is the number of files merged, to be compared with the length of the list, and
        // LastError holds the reason for the stop.
        if (join.Merged == 0)
            return 0;
        // A document apart from those in Documents, so the selected one is not disturbed. It lives
        // until Write is done, which keeps the source files alive for the writer.
        TDocument plain; // no protection, no forced version
        adoptJoin(plain, join);
        if (!Write(plain, *plain.Pdf, Output))
            return 0;
        return join.Merged;
    } catch (const std::exception &) {
        return 0;
    }
}

int TxPDF::JoinFileList(const QString &ListName, bool ReadOutlines, const TPDFJoinedFileEvent &OnFile)
{
    d->LastError = 0;
    const QStringList files = d->FileLists[ListName];
    try {
        TJoin join = joinFiles(files, false, false, ReadOutlines, nullptr, OnFile);
        // Unlike Merge, this accepts only a complete join. A document is added and selected only
        // after this test, so a failure leaves the selection as it was.
        if (join.Error || join.Merged != files.size() || files.isEmpty()) {
            d->LastError = join.Error ? join.Error : peDamaged;
            return 0;
        }
        adoptJoin(*d->AddDocument(nullptr), join);
        return join.Merged;
    } catch (const std::exception &) {
        d->LastError = peDamaged;
        return 0;
    }
}

int TxPDF::LinkJoinedDestinations(const QStringList &Files)
{
    TDocument &doc = d->Doc();
    try {
        // The page list is copied, not referred to, because ranges are cut from it below.
        const std::vector<QPDFObjectHandle> pages = doc.Pdf->getAllPages();
        // Without a link to a page there is nothing to set, and no file to open.
        const bool links = std::any_of(pages.begin(), pages.end(), [](QPDFObjectHandle Page) {
            QPDFObjectHandle annots = Page.getKey("/Annots");
            for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
                QPDFObjectHandle annot = annots.getArrayItem(i);
                if (annot.isDictionary() && (annot.hasKey("/Dest") || annot.getKey("/A").isDictionary()))
                    return true;
            }
            return false;
        });
        if (!links)
            return 0;
        std::vector<std::shared_ptr<QPDF>> sources;
        size_t total = 0;
        for (const QString &file : Files) {
            sources.push_back(openPdf(file, nullptr));
            total += sources.back()->getAllPages().size();
        }
        // Anything but the files' pages in order and the names would land on the wrong pages.
        if (total != pages.size())
            return 0;
        int changed = 0;
        size_t first = 0;
        std::set<QPDFObjGen> seen;
        for (size_t k = 0; k < sources.size(); ++k) {
            const std::vector<QPDFObjectHandle> &own = sources[k]->getAllPages();
            // The range of this file's pages: after a first file of 3 pages, a second one of 4 has
            // the indexes 3 to 6.
            const std::vector<QPDFObjectHandle> copy(pages.begin() + qsizetype(first),
                                                     pages.begin() + qsizetype(first + own.size()));
            // Done for the first file too, so that its annotations are recorded and later pages
            // sharing them get copies. Its links need no new target, as the joined document keeps
            // that file's names and pages.
            unshareAnnotations(*doc.Pdf, copy, seen);
            if (k > 0)
                changed += relinkAnnotations(*sources[k], own, copy);
            first += own.size();
        }
        if (changed > 0)
            d->Changed(doc);
        return changed;
    } catch (const std::exception &) {
        return 0;
    }
}

int TxPDF::MergeFileList(const QString &ListName, const QString &OutputFileName)
{
    return d->Merge(ListName, OutputFileName, false);
}

int TxPDF::MergeFileListFast(const QString &ListName, const QString &OutputFileName)
{
    // The same join as MergeFileList, except that files with a damaged structure are read with
    // recovery instead of being refused.
    return d->Merge(ListName, OutputFileName, true);
}

int TxPDF::InsertPagesFromMemory(const QByteArray &Pdf, int BeforePage)
{
    TDocument &doc = d->Doc();
    try {
        d->FlushText(doc);
        QPDF source;
        source.setSuppressWarnings(true);
        // The source ends with this function, while the document may be written much later, so the
        // stream data has to be copied now.
        source.setImmediateCopyFrom(true);
        source.processMemoryFile("pages", Pdf.constData(), size_t(Pdf.size()));
        source.pushInheritedAttributesToPage();
        std::vector<QPDFObjectHandle> copies;
        for (const QPDFObjectHandle &page : source.getAllPages())
            copies.push_back(doc.Pdf->copyForeignObject(page));
        // Taken before anything is inserted. Each new page goes in front of the same old page,
        // which keeps the new pages in their order. A BeforePage outside the document appends them
        // at the end.
        const std::vector<QPDFObjectHandle> pages = doc.Pdf->getAllPages();
        for (const QPDFObjectHandle &page : copies) {
            if (BeforePage >= 1 && BeforePage <= int(pages.size()))
                doc.Pdf->addPageAt(page, true, pages[size_t(BeforePage - 1)]);
            else
                doc.Pdf->addPage(page, false);
        }
        d->Changed(doc);
        return int(copies.size());
    } catch (const std::exception &) {
        d->LastError = peDamaged;
        return 0;
    }
}

int TxPDF::AddLinkToPage(double Left, double Top, double Width, double Height, int Page)
{
    TDocument &doc = d->Doc();
    std::vector<QPDFPageObjectHelper> store;
    QPDFPageObjectHelper *page = nullptr;
    const std::vector<QPDFObjectHandle> &pages = doc.Pdf->getAllPages();
    if (Page < 1 || Page > int(pages.size()) || !d->SelectedPageHelper(doc, page, store))
        return 0;
    const QPDFObjectHandle::Rectangle box = pageBox(*page);
    const double top = box.lly + (doc.Origin == 1 ? (box.ury - box.lly) - Top : Top);
    QPDFPageObjectHelper target(pages[size_t(Page - 1)]);
    const QPDFObjectHandle::Rectangle targetBox = pageBox(target);
    QPDFObjectHandle action = QPDFObjectHandle::newDictionary();
    action.replaceKey("/S", QPDFObjectHandle::newName("/GoTo"));
    // Leads to the upper edge of the target page, so unlike the overload with a Position it does
    // not depend on the origin for the target.
    action.replaceKey("/D", topDestination(target.getObjectHandle(), targetBox.ury));
    return addLink(*doc.Pdf, *page, {box.llx + Left, top - Height, box.llx + Left + Width, top}, action);
}

// --- Rendering

QImage TxPDF::RenderPageToImage(int Page, double DPI)
{
    try {
        return d->Render(d->Doc(), Page, DPI);
    } catch (const std::exception &) {
        return {};
    }
}

namespace {

// Name of page Page's file: the page number goes before the extension.
QString numberedName(const QString &FileName, int Page)
{
    const QString ext = GetFileExtLower(FileName);
    // "scan.PNG" with page 3 becomes "scan3.PNG": the length is taken from the lower-case
    // extension, but the ending itself is copied from the name as it was written. Without an
    // extension the number goes at the end.
    const QString base = ext.isEmpty() ? FileName : FileName.left(FileName.size() - ext.size() - 1);
    return base + QString::number(Page) + (ext.isEmpty() ? QString() : FileName.right(ext.size() + 1));
}

bool saveImage(const QImage &Image, const QString &FileName, int Format, int DPI)
{
    if (Format == prfTIFF) {
        TTIFFIO io(Image.convertToFormat(QImage::Format_RGB888));
        io.Params.DPIX = io.Params.DPIY = DPI;
        return io.SaveToFile(FileName);
    }
    const char *format = Format == prfBMP ? "bmp" : Format == prfPNG ? "png" : "jpeg";
    QImage image = Image;
    // Dots per metre, so that viewers show the page at its size.
    image.setDotsPerMeterX(int(std::lround(DPI / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(DPI / 0.0254)));
    // JPEG and BMP are written without an alpha channel; PNG keeps the one the picture has.
    if (Format != prfPNG)
        image = image.convertToFormat(QImage::Format_RGB32);
    return SaveImageFile(image, FileName, format);
}

} // namespace

bool TxPDF::TImpl::RenderToFile(TDocument &D, int Page, double DPI, int Format, const QString &Name)
{
    // EPS is made by Poppler's PostScript converter directly from the page, so it goes around
    // Render and saveImage. The paper size is the page's own size, rounded to whole points.
    if (Format == prfEPS) {
        Poppler::Document *renderer = Renderer(D);
        if (!renderer)
            return false;
        std::unique_ptr<Poppler::Page> p = renderer->page(Page - 1);
        if (!p)
            return false;
        std::unique_ptr<Poppler::PSConverter> ps = renderer->psConverter();
        TAtomicFile out(Name);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        const QSizeF size = p->pageSizeF();
        ps->setOutputDevice(&out);
        ps->setPageList({Page});
        ps->setPaperWidth(int(std::lround(size.width())));
        ps->setPaperHeight(int(std::lround(size.height())));
        ps->setHDPI(DPI);
        ps->setVDPI(DPI);
        ps->setPSOptions(Poppler::PSConverter::PrintToEPS);
        // The converter does not look at what its writes answer: the commit does.
        return ps->convert() && out.Commit();
    }
    const QImage image = Render(D, Page, DPI);
    return !image.isNull() && saveImage(image, Name, Format, int(std::lround(DPI)));
}

int TxPDF::RenderDocumentToFile(double DPI, int StartPage, int EndPage, int Format, const QString &FileName)
{
    // The whole range is tested before the first file is written. If a page fails later on, the
    // files of the pages before it remain and the answer is still 0.
    if (Format == prfGIF || StartPage < 1 || EndPage < StartPage || EndPage > PageCount())
        return 0;
    try {
        for (int page = StartPage; page <= EndPage; ++page)
            if (!d->RenderToFile(d->Doc(), page, DPI, Format, numberedName(FileName, page)))
                return 0;
    } catch (const std::exception &) {
        return 0;
    }
    return 1;
}

// --- Additions

bool TxPDF::MakeNonSearchable()
{
    TDocument &doc = d->Doc();
    try {
        d->FlushText(doc);
        std::vector<int> numbers(static_cast<size_t>(PageCount()));
        std::iota(numbers.begin(), numbers.end(), 1);
        // Pictures of 300 dots an inch: an A4 page, 595 points wide, becomes about 2479 pixels
        // wide.
        std::shared_ptr<QPDF> out = d->Rasterise(doc, numbers, 300);
        if (!out)
            return false;
        // The new document of pictures has no protection of its own, so the old one is kept as the
        // source that Configure copies it from. On a second call the source is already set and
        // stays the original one.
        if (doc.Encrypted && !doc.EncryptionSource)
            doc.EncryptionSource = doc.Pdf; // the pictures keep the file's protection
        doc.Pdf = std::move(out);
        doc.Encrypted = false;
        // Drawn images, wrapped pages and outline entries hold objects of the old document, which
        // must not be used in the new one. Image numbers given out before are no longer valid.
        doc.Images.clear();
        doc.SelectedImage = 0;
        doc.Wrapped.clear();
        doc.NewOutlines.clear();
        doc.SelectedPage = 1;
        d->Changed(doc);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

QString TxPDF::PageName(int Width, int Height, TPageUnits Units)
{
    for (const auto &paper : PaperNames)
        if ((paper.W == Width && paper.H == Height) || (paper.W == Height && paper.H == Width))
            return QLatin1String(paper.Name);
    return QStringLiteral("Custom (") + FormatPageLength(Width, Units) + QStringLiteral(" x ") +
           FormatPageLength(Height, Units) +
           (Units == dpuMM ? QStringLiteral(" mm)") : QStringLiteral(" inch)"));
}

bool TxPDF::ExtractFilePagesEx2(const QString &SourceFile, const QString &Password, const QString &DestFile,
                                const QString &ExtractPages)
{
    // Loads into the selected document, which the source file thus replaces. The extracted file
    // holds pictures of the pages at 150 dots an inch.
    if (!LoadFromFile(SourceFile, Password))
        return false;
    TRangeSplit ranges(PageCount());
    try {
        ranges.Analize(ExtractPages);
    } catch (const EConvertError &) {
        return d->Fail(peInvalidPageRange);
    }
    // The pages come out in rising order and once each, whatever order the text names them in.
    std::vector<int> numbers;
    for (int page = 1; page <= ranges.MaxPages(); ++page)
        if (ranges.IsSelected(page))
            numbers.push_back(page);
    if (numbers.empty())
        return d->Fail(peInvalidPageRange);
    try {
        std::shared_ptr<QPDF> out = d->Rasterise(d->Doc(), numbers, 150);
        if (!out)
            return false;
        TDocument plain; // written as it is: no protection, no forced version
        plain.Pdf = out;
        return d->Write(plain, *out, DestFile);
    } catch (const std::exception &) {
        return false;
    }
}

int TxPDF::SaveToEPS(const QString &EPSFileName)
{
    const int pages = PageCount();
    // A single page is written under the given name itself; several get their page numbers before
    // the extension.
    if (pages != 1)
        return RenderDocumentToFile(300, 1, pages, prfEPS, EPSFileName);
    try {
        return d->RenderToFile(d->Doc(), 1, 300, prfEPS, EPSFileName) ? 1 : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

bool TxPDF::SaveToXPS(const QString &)
{
    return false;
}

// --- TOutlineStore

TOutlineStore::TOutlineStore(TxPDF *PDF) : FPDF(PDF), FTree(PDF->Outlines()) {}

void TOutlineStore::Restore()
{
    FPDF->SelectPage(1);
    FPDF->SetOrigin(0);
    // The height of page 1 is used for every entry, so each one shows its page from that height.
    // Entries without a page are led to page 1.
    const double top = FPDF->PageHeight();
    WalkOutline(FTree, 0, [this, top](const TPDFOutlineNode &Node, int Parent) {
        // The number answered here becomes Parent for the node's children, which rebuilds the tree
        // level by level. An entry that is refused gives 0, and its children then go to the top
        // level.
        return FPDF->NewOutline(Parent, Node.Item.Title, std::max(Node.Item.Page, 1), top);
    });
}

// --- File-level routines

QString FormatPageLength(double Points, TPageUnits Units)
{
    // 0.352777778 is 25.4 / 72, the millimetres in a point. In inches 612 points give "8.50" and
    // then "8.5", and 792 give "11.00" and then "11"; the dot goes only after the zeros behind it.
    const double value = Units == dpuMM ? Points * 0.352777778 : Points / 72.0;
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

int PdfMinorVersion(const QString &Version)
{
    const qsizetype dot = Version.indexOf(u'.');
    if (dot < 0)
        return 0;
    bool ok = false;
    const int minor = Version.mid(dot + 1).trimmed().toInt(&ok);
    // 0 stands for no usable number, so a version such as "2.0" also gives 0. Callers treat that
    // as nothing to set.
    return ok ? minor : 0;
}

QString PdfDamage(const QString &FileName, bool *Repairable)
{
    if (Repairable)
        *Repairable = false;
    try {
        // The strict reading decides whether the file counts as damaged. An empty answer means
        // that it opened and has pages.
        std::shared_ptr<QPDF> pdf = openPdf(FileName, nullptr, false);
        if (!pdf->getAllPages().empty())
            return {};
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password)
            return TxPDF::ErrorText(peInputEncrypted);
        // The second reading, with recovery, is made only if the caller wants to know whether that
        // would help. Repairable is true only if pages are found in this way.
        if (Repairable) {
            try {
                std::shared_ptr<QPDF> pdf = openPdf(FileName, nullptr, true);
                *Repairable = !pdf->getAllPages().empty();
            } catch (const std::exception &) {
            }
        }
        return fromStd(e.getMessageDetail());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    // Reached when the file opened without an error but has no pages.
    return TxPDF::ErrorText(peDamaged);
}

int GetPdfPageCount(const QString &FileName, const QString &Password)
{
    try {
        TxPDF pdf;
        const int handle = pdf.DAOpenFile(FileName, Password);
        // 0 stands both for a file that does not open and for one without pages.
        return handle ? pdf.DAGetPageCount(handle) : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

namespace {

// The pages as poppler renders them, for a file whose structure libqpdf cannot read: poppler
// finds pages that a damaged page tree no longer lists.
bool rasteriseWithPoppler(const QString &FileName)
{
    silencePoppler();
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(FileName);
    if (!doc || doc->isLocked() || doc->numPages() < 1)
        return false;
    TxPDF pdf;
    for (int i = 0; i < doc->numPages(); ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        if (!page)
            return false;
        const QSizeF size = page->pageSizeF();
        const QImage image = page->renderToImage(300, 300);
        if (image.isNull() || size.isEmpty())
            return false;
        // A new TxPDF already has one blank page, which takes the first picture; only the later
        // ones need a new page.
        if (i > 0)
            pdf.NewPage();
        pdf.SetPageDimensions(size.width(), size.height());
        // The origin is the lower edge by default, so the page height as the top puts the picture
        // exactly over the page.
        if (!pdf.AddImageFromImage(image) || !pdf.DrawImage(0, size.height(), size.width(), size.height()))
            return false;
    }
    for (const auto &[key, name] : {std::pair{pikTitle, "Title"},
                                    {pikAuthor, "Author"},
                                    {pikSubject, "Subject"},
                                    {pikKeywords, "Keywords"},
                                    {pikCreator, "Creator"},
                                    {pikProducer, "Producer"}})
        pdf.SetInformation(key, doc->info(QLatin1String(name)));
    // Written over the damaged file itself, but only after every page was rendered; any failure
    // before that leaves it as it is.
    return pdf.SaveToFile(FileName);
}

} // namespace

bool MakePdfFileNonSearchable(const QString &FileName)
{
    TxPDF pdf;
    const bool loaded = pdf.LoadFromFile(FileName);
    if (loaded && pdf.PageCount() > 0)
        return pdf.MakeNonSearchable() && pdf.SaveToFile(FileName);
    try {
        // Poppler gets its turn only for a damaged file or one in which qpdf finds no pages. A
        // file that is missing or asks for a password is given up.
        return (loaded || pdf.LastErrorCode() == peDamaged) && rasteriseWithPoppler(FileName);
    } catch (const std::exception &) {
        return false;
    }
}

namespace {

// Counted in characters: a text of 31 is drawn on one line, one of 32 is wrapped.
constexpr int MessageShortText = 32;

// Text where the message page puts it: one line centred a fifth below the top, or wrapped
// between margins of 100 points when long.
void drawMessageText(TxPDF &Pdf, const QString &Text)
{
    // Heights are counted from the lower edge, which needs origin 0. On a page of 595 by 842 the
    // text stands at 842 - 168.4 = 673.6, and long text gets 395 points of width.
    const double w = Pdf.PageWidth(), h = Pdf.PageHeight();
    if (Text.size() < MessageShortText)
        Pdf.DrawText(w / 2, h - h / 5, Text);
    else
        Pdf.DrawWrappedText(100, h - h / 5, w - 200, Text);
}

} // namespace

bool CreateMessagePdf(const QString &FileName, const QString &Text, bool AppendPage)
{
    try {
        TxPDF pdf;
        // An existing file is kept and written on: the text goes on its first page, or on a new
        // last page with AppendPage, which NewPage selects. A file that does not load is not
        // overwritten.
        if (QFileInfo::exists(FileName)) {
            if (!pdf.LoadFromFile(FileName))
                return false;
            if (AppendPage)
                pdf.NewPage();
        }
        pdf.SetTextAlign(1);
        pdf.SetTextSize(32);
        drawMessageText(pdf, Text.isEmpty() ? QStringLiteral("This is empty file") : Text);
        const QString logo = IncludeTrailingDelimiter(GetExeFolder()) + QStringLiteral("LogoSite.bmp");
        if (QFileInfo::exists(logo) && pdf.AddImageFromFile(logo)) {
            const double iw = pdf.ImageWidth(), ih = pdf.ImageHeight();
            // One pixel is taken as one point. The upper edge at twice the picture's height leaves
            // a gap of one height below it, and the picture is centred across the page.
            pdf.DrawImage((pdf.PageWidth() - iw) / 2, 2 * ih, iw, ih);
        }
        return pdf.SaveToFile(FileName);
    } catch (const std::exception &) {
        return false;
    }
}

QString ReadPdfProducer(const QString &FileName)
{
    try {
        TxPDF pdf;
        const int handle = pdf.DAOpenFile(FileName);
        return handle ? pdf.DAGetInformation(handle, QStringLiteral("Producer")) : QString();
    } catch (const std::exception &) {
        return {};
    }
}

bool ApplyPdfDocInfo(const QString &FileName, const TPDFInfoProperties *Info, bool LimitSize)
{
    constexpr qint64 SizeLimit = 2 * 1024 * 1024;
    // A file above 2 MiB is left alone when the limit is on, and the answer is the same false as
    // for an error.
    if (LimitSize && QFileInfo(FileName).size() > SizeLimit)
        return false;
    try {
        TxPDF pdf;
        const int handle = pdf.DAOpenFile(FileName);
        if (!handle)
            return false;
        const QString company = QString::fromLatin1(PDFCompanyName);
        auto set = [&](const char *Key, const QString &Value) {
            pdf.DASetInformation(handle, QLatin1String(Key), Value);
        };
        set("Creator", programName());
        set("Producer", company);
        // The defaults set before are overwritten here if options are given. Creator and Producer
        // fall back to the company name and are never left empty.
        if (Info) {
            // With SaveDocInfo an empty option keeps what the file holds.
            auto setOption = [&](const char *Key, const QString &Value) {
                // Without SaveDocInfo an empty option is passed on, and SetInfoEntry then removes
                // the entry from the file.
                if (!Value.isEmpty() || !Info->SaveDocInfo)
                    set(Key, Value);
            };
            setOption("Author", Info->Author);
            set("Creator", Info->Creator.isEmpty() ? company : Info->Creator);
            setOption("Keywords", Info->Keywords);
            setOption("Subject", Info->Subject);
            setOption("Title", Info->GetTitle());
            set("Producer", Info->Producer.isEmpty() ? company : Info->Producer);
        }
        return pdf.DASaveAsFile(handle, FileName);
    } catch (const std::exception &) {
        return false;
    }
}

namespace {

// Dest's folder and file name without extension, its dots made "_".
QString renderBase(const QString &Dest)
{
    return ExtractPathPart(Dest) + ExtractFileNameNoExt(Dest, false).replace(u'.', u'_');
}

} // namespace

int PdfToJpegFiles(const QString &SourcePdf, const QString &Dest, int DPI,
                   const std::function<void(const QString &)> &OnFile)
{
    // One page takes Dest's own name (which may be the source's): it is rendered beside Dest under
    // a temporary name that fits however long Dest's is, and replaces Dest only when whole. More
    // pages are numbered after Dest, and the source stays until they are all rendered.
    const QString base = renderBase(Dest) + QStringLiteral(".jpg");
    TBesideTempFile single(Dest, QStringLiteral(".jpg"));
    bool ok = false;
    int pages = 0;
    try {
        TxPDF pdf;
        if (pdf.LoadFromFile(SourcePdf)) {
            pages = pdf.PageCount();
            // A single page is rendered to the temporary file and a longer document straight to
            // the numbered names. The temporary name has the .jpg ending even if Dest has another
            // one.
            if (pages == 1) {
                const QImage image = pdf.RenderPageToImage(1, DPI);
                ok = !image.isNull() && single.Create() && saveImage(image, single.FileName(), prfJPEG, DPI);
            } else {
                ok = pdf.RenderDocumentToFile(DPI, 1, pages, prfJPEG, base) == 1;
            }
        }
    } catch (const std::exception &) {
        ok = false;
    }
    // Nothing rendered: the source stays.
    if (!ok)
        return -1;
    if (pages == 1) {
        if (!single.Commit())
            return -1;
        if (OnFile)
            OnFile(Dest);
    } else if (OnFile) {
        // The files are found by their numbers from 1 up to the first gap, and OnFile gets each
        // name in page order.
        for (int n = 1; n <= 9999; ++n) {
            const QString name = numberedName(base, n);
            if (!QFileInfo::exists(name))
                break;
            OnFile(name);
        }
    }
    // With one page and the same name for both, the picture has just replaced the source, so
    // removing it would delete the result.
    if (pages != 1 || SourcePdf != Dest)
        QFile::remove(SourcePdf);
    return 0;
}

bool PdfToImageFile(const QString &SourcePdf, const QString &Dest, bool DeleteSource, int DPI, int MaxPages)
{
    const QString ext = GetFileExtLower(Dest);
    int format = prfJPEG;
    if (ext == QLatin1String("gif"))
        return false; // no GIF writer here
    if (ext == QLatin1String("png"))
        format = prfPNG;
    else if (ext == QLatin1String("tif") || ext == QLatin1String("tiff"))
        format = prfTIFF;
    else if (ext == QLatin1String("bmp"))
        format = prfBMP;
    const QString base = renderBase(Dest) + (ext.isEmpty() ? QString() : u'.' + ext);
    try {
        TxPDF pdf;
        if (!pdf.LoadFromFile(SourcePdf))
            return false;
        int pages = pdf.PageCount();
        // 0 or less means no limit. Of 10 pages MaxPages 3 renders 3; a limit above the number of
        // pages has no effect.
        if (MaxPages > 0 && MaxPages <= pages)
            pages = MaxPages;
        if (pdf.RenderDocumentToFile(DPI, 1, pages, format, base) != 1)
            return false;
        // Rendering numbers its files even for one page. When a single page was asked for,
        // "name1.png" is moved to Dest; in the other cases the numbered names stay.
        if (MaxPages == 1 && !ReplaceFile(numberedName(base, 1), Dest))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    // Only after all pages are written, so an error on the way leaves the source in place.
    if (DeleteSource)
        QFile::remove(SourcePdf);
    return true;
}

bool ImageFileToPdf(const QString &ImageFile, const QString &PdfFile)
{
    QStringList files{ImageFile};
    return ImageFilesToPdf(files, PdfFile, QString());
}

// Puts each image on a page of its own, sized so that one pixel is one point, with Text over it if
// there is one. Images that cannot be read are passed over. Files is changed: an entry whose image
// was encoded again under a new name holds that name afterwards.
bool ImageFilesToPdf(QStringList &Files, const QString &PdfFile, const QString &Text)
{
    constexpr qint64 RecodeSize = 256 * 1024;
    constexpr int RecodeSide = 1600;
    try {
        TxPDF pdf;
        int added = 0;
        qint64 lastSize = -1;
        QByteArray lastHash;
        for (QString &file : Files) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            // Only an image equal to the one before it is left out, not one of the same size.
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&in);
            const qint64 size = in.size();
            in.close();
            const QByteArray digest = hash.result();
            // Compared with the image added last, not with all before it: A, A, B, A gives the
            // pages A, B, A.
            if (size == lastSize && digest == lastHash)
                continue;
            int w = 0, h = 0;
            // Only an image that is both large as a file and long on one side is encoded again.
            // One of 200 KiB with 4000 pixels across stays as it is, as does one of 1 MiB with
            // 1600 by 1200 pixels.
            if (size > RecodeSize && GetImageDimensions(file, w, h) && (w > RecodeSide || h > RecodeSide)) {
                QString out = file;
                // A re-encoding under a new name leaves the source image where it is.
                if (RecompressImageAsJpeg(file, RecodeSide, out) && out != file)
                    file = out;
            }
            if (!pdf.AddImageFromFile(file))
                continue;
            // The first image uses the blank page a new document starts with. The page is added
            // only after the image was read, so a bad file leaves no empty page.
            if (added > 0)
                pdf.NewPage();
            // The size and hash are those of the file before it was encoded again, so the next
            // source file is compared with a source file.
            lastSize = size;
            lastHash = digest;
            const double iw = pdf.ImageWidth(), ih = pdf.ImageHeight();
            pdf.SetPageDimensions(iw, ih);
            pdf.DrawImage(0, ih, iw, ih);
            if (!Text.isEmpty()) {
                pdf.SetTextSize(16);
                drawMessageText(pdf, Text);
            }
            ++added;
        }
        // Without a single readable image no file is written and the answer is false.
        return added > 0 && pdf.SaveToFile(PdfFile);
    } catch (const std::exception &) {
        return false;
    }
}

bool ConvertImageFile(const QString &Source, const QString &Dest)
{
    QImageReader reader(Source);
    // The source is recognised by its content, so a wrong extension does not matter there. The
    // target's form follows from the extension of Dest.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    const QString ext = GetFileExtLower(Dest);
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) {
        TTIFFIO io(image.convertToFormat(QImage::Format_RGB888));
        return io.SaveToFile(Dest);
    }
    const QByteArray format = ImageWriteFormat(Dest);
    return !format.isEmpty() && SaveImageFile(image, Dest, format);
}
