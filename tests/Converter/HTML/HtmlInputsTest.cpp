// The inputs and passes around the HTML renderer: the stream search-and-replace engine, the emoji
// pictures, web archives expanded into one HTML stream, compiled help files, the alt-text retry
// of image fetches, and the one-page helpers (HTML to PDF, HTML to DOCX).
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/HTML/HTMGoogleEmo.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/MHTFile.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/HTML/xHCL.h"
#include "Converter/HTML/xWordUtils.h"
#include "OfficeProfile.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Encodes a one-colour picture in memory, so the tests need no image files on disk. Format is a Qt
// writer name such as "PNG". The default red matters only where a test looks at colour, since the
// archive tests tell pictures apart by size.
QByteArray imageBytes(int W, int H, const char *Format, QColor Color = Qt::red)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, Format);
    return buffer.data();
}

// Gives standard output only. A program that cannot start, or that writes only to standard error,
// yields an empty string; the password check on the encrypted PDF relies on this.
QString toolOutput(const QString &Program, const QStringList &Args)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// --- The replace engine

TEST(ReplaceInStream, ManyReferencesInBatches)
{
    TReplaceTable table;
    table.Add("img/a.png", "A", "image");
    table.Add("IMG/A.PNG", "dup", "image"); // the same pattern again: the first entry serves
    // The "?" and "." have to be taken literally: "b.css?v=1" is replaced, while "b.cssXv=1" in
    // the text stays as it is.
    table.Add("b.css?v=1", "B", "text/css");
    table.Add("http://host/dir/img/a.png", "FULL", "image");
    // Enough references to need several passes.
    QByteArray text =
        "<img src=\"img\\a.png\"> <link href=\"b.css?v=1\"> <img src=\"http://host/dir/img/a.png\"> "
        "b.cssXv=1 ";
    QByteArray expected = "<img src=\"A\"> <link href=\"B\"> <img src=\"FULL\"> b.cssXv=1 ";
    // The names go into the table in lower case and into the text in upper case, so each reference
    // matches only while case is ignored: "[PICTURES/P7.PNG]" becomes "[P7]".
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = "pictures/p" + QByteArray::number(i) + ".png";
        table.Add(name, "P" + QByteArray::number(i), "image");
        text += "[" + name.toUpper() + "]";
        expected += "[P" + QByteArray::number(i) + "]";
    }
    QByteArray out;
    ReplaceInStream(text, out, table, TReplaceParams());
    EXPECT_EQ(out, expected);

    // With case respected the two spellings are separate patterns, so the entry shadowed above now
    // answers for the upper-case one. The result also shows that the output is overwritten, not
    // appended to, because out still held the long text.
    TReplaceParams exact;
    exact.IgnoreCase = false;
    ReplaceInStream("IMG/A.PNG img/a.png", out, table, exact);
    EXPECT_EQ(out, "dup A");

    // An image address goes into quotes unless it already stands in them.
    TReplaceTable images;
    // The short replacements above, such as "P7", belong to image entries too and come out bare,
    // so the type alone does not bring the quotes. Here the unquoted url() gains double quotes,
    // and the src value keeps its single ones.
    images.Add("a.png", "data:image/png;base64,AA==", "image");
    ReplaceInStream("url(a.png) src='a.png'", out, images, TReplaceParams());
    EXPECT_EQ(out, "url(\"data:image/png;base64,AA==\") src='data:image/png;base64,AA=='");
    // Either slash in a pattern becomes an alternation of both, which is how "img/a.png" finds
    // "img\a.png" in the text. Dots and brackets are escaped so that they match only themselves.
    EXPECT_EQ(EscapePathPattern("a/b\\c.d(e)"), "a(/|\\\\)b(/|\\\\)c\\.d\\(e\\)");
}

// --- Emoji

TEST(Emoji, TableAndPictures)
{
    // Drawn at build time from the colour emoji font; a picture per covered code point.
    EXPECT_GT(EmojiPictureCount(), 900);
    QImage face;
    ASSERT_TRUE(face.loadFromData(EmojiPicture(0x1F600), "PNG"));
    EXPECT_EQ(face.size(), QSize(48, 48));
    // A code point without a picture gives empty bytes, and the lookup is exact: 0x1F0 is not
    // taken as the start of 0x1F600.
    EXPECT_TRUE(EmojiPicture(0x1F0).isEmpty());

    // Every spelling of one character leads to its decimal code point, here 0x1F600 = 128512. The
    // surrogate spelling is derived from 0x1F600 - 0x10000 = 0xF600: the high half is 0xD800 +
    // 0x3D = 0xD83D (55357), the low half 0xDC00 + 0x200 = 0xDE00 (56832). Single references are
    // stored without their final ";", pairs with both.
    const QHash<QByteArray, QString> &table = EmojiTable();
    const QString grin = QStringLiteral("128512");
    EXPECT_EQ(table.value("\xF0\x9F\x98\x80"), grin);
    EXPECT_EQ(table.value("&#128512"), grin);
    EXPECT_EQ(table.value("&#X1F600"), grin);
    EXPECT_EQ(table.value("&#55357;&#56832;"), grin);
    EXPECT_EQ(table.value("&#XD83D;&#XDE00;"), grin);
    EXPECT_EQ(table.value("&#X2702"), QStringLiteral("9986"));
    EXPECT_FALSE(table.contains("&#169"));
}

TEST(Emoji, ReplacedByInlinePictures)
{
    // The height limit of 24px halves the 48-pixel pictures; the drawing check at the end of this
    // test measures against it.
    const QByteArray tagStart = "<img style=\"margin:0 0.2ex;vertical-align:middle;max-height:24px\" "
                                "src=\"data:image/png;base64,";
    struct TCase
    {
        QByteArray In;
        QByteArray Before, After; // around the one picture; empty Before: unchanged
    } cases[] = {
        {"a\xF0\x9F\x98\x80z", "a", "z"}, {"a&#x1F600;z", "a", "z"}, // its ";" is taken too
        {"a&#x1f600z", "a", "z"},         {"a&#55357;&#56832;z", "a", "z"},
        {"a&#128512;;z", "a", ";z"},      {"&#169; &#65;&#66; \xE2\x80\x94", "", ""},
    };
    // The cases fix how much text a match consumes: one ";" belongs to the reference, so
    // "&#128512;;" leaves the second one behind. In the unchanged case "&#65;&#66;" has the shape
    // of a surrogate pair but must not be joined into one character.
    for (const TCase &c : cases) {
        const QByteArray out = THTMLGoogleEmo::SetEmoIcons(c.In, false);
        if (c.Before.isEmpty()) {
            EXPECT_EQ(out, c.In);
            continue;
        }
        ASSERT_TRUE(out.startsWith(c.Before + tagStart)) << c.In.constData();
        EXPECT_TRUE(out.endsWith("\">" + c.After)) << c.In.constData();
        EXPECT_EQ(out.count("<img"), 1);
    }
    const QByteArray two = THTMLGoogleEmo::SetEmoIcons("\xF0\x9F\x98\x80 \xF0\x9F\x98\x80", false);
    EXPECT_EQ(two.count(tagStart), 2);
    // For PDF output the pictures are BMP.
    EXPECT_TRUE(THTMLGoogleEmo::SetEmoIcons("&#x1F600;", true).contains("src=\"data:image/bmp;base64,Qk"));

    // The rendering task's pass, on when asked for; BMP pictures for PDF.
    THTMLConvertProperties props;
    props.SetConvertType(htPDF);
    ThclHTMPDFTask task(&props);
    const QString face = QStringLiteral("a \U0001F600 b");
    EXPECT_EQ(task.ApplyHTMLPasses(face), face);
    // The task was built before this change and still follows it, so it reads the options from
    // props at each pass and props has to outlive it.
    props.ViewOptions = THTMViewOptions(htvGoogleEmoji);
    EXPECT_TRUE(task.ApplyHTMLPasses(face).startsWith(QStringLiteral("a <img style=")));
    EXPECT_TRUE(task.ApplyHTMLPasses(face).contains(QStringLiteral("data:image/bmp;base64,")));

    // The renderer draws them at text height.
    THtDocument doc;
    doc.Parse(QString::fromUtf8(THTMLGoogleEmo::SetEmoIcons("<p>x \xF0\x9F\x98\x80 y</p>", false)));
    // Layout must come before paging, and its width equals the page width because the margins are
    // zero.
    doc.CalcSize(400);
    const double margins[4] = {0, 0, 0, 0};
    doc.GeneratePages(QSizeF(400, 200), margins, false);
    QImage page(400, 200, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The block ends the painter before the pixels of the page are read.
        QPainter painter(&page);
        painter.drawPicture(0, 0, doc.Page(0).Picture);
    }
    // Black text on white has no saturation, so the threshold picks out the emoji alone. The start
    // values make the first hit set both edges. With no hit the height would be 0 - 200 + 1 = -199
    // and pass the limit, so the count of coloured pixels has to be checked as well.
    int coloured = 0, top = 200, bottom = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (const QColor c = page.pixelColor(x, y); c.saturation() > 80) {
                ++coloured;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(coloured, 50);
    EXPECT_LE(bottom - top + 1, 24);
}

// --- Web archives

QByteArray mhtFixture(bool EmptyStyleSheet)
{
    // The three pictures differ in size (3 x 2, 1 x 1 and 5 x 5), which lets the test tell which
    // part a reference was resolved to.
    const QByteArray png = imageBytes(3, 2, "PNG");
    // Qt writes no GIF: a 1 x 1 red one.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00,\x00\x00\x00\x00"
                         "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                         35);
    const QByteArray logo = imageBytes(5, 5, "PNG", Qt::blue);
    QByteArray m = "From: <saved>\r\nSubject: page\r\nMIME-Version: 1.0\r\n"
                   "Content-Type: multipart/related; boundary=\"BOUND\"; type=\"text/html\"\r\n\r\n";
    // Headers must end with its own line break; the one added after it makes the blank line that
    // separates headers from body.
    auto part = [&](const QByteArray &Headers, const QByteArray &Body) {
        m += "--BOUND\r\n" + Headers + "\r\n" + Body + "\r\n";
    };
    part("Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
         "Content-Location: http://example.com/site/page.html\r\n",
         "\xEF\xBB\xBF<html><head><link rel=3D\"stylesheet\" href=3D\"css/main.css\">"
         "<link rel=3D\"stylesheet\" href=3D\"empty.css\"></head><body>"
         "<img src=3D\"img/a.png\"><img src=3D\"http://example.com/site/img/a.png\">"
         "<img src=3D\"/site/img\\anim.gif\"><img src=3D\"cid:logo@x\"><p>caf=C3=A9</p></body></html>");
    part("Content-Type: text/css\r\nContent-Location: http://example.com/site/css/main.css\r\n",
         "body { background: url(http://example.com/site/img/a.png) }");
    part("Content-Type: text/css\r\nContent-Location: http://example.com/site/empty.css\r\n",
         EmptyStyleSheet ? "" : "p {}");
    part("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Location: http://example.com/site/img/a.png\r\n",
         png.toBase64());
    // The declared type does not say that this is an image, yet the page must still show it as
    // one.
    part("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Location: http://example.com/site/img/anim.gif\r\n",
         gif.toBase64());
    // This part has no location and is found by its identifier; the angle brackets are not part of
    // the "cid:" reference.
    part("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <logo@x>\r\n",
         logo.toBase64());
    m += "--BOUND--\r\n";
    return m;
}

TEST(MHT, ExpandsToOneSelfContainedPage)
{
    QByteArray out;
    QStringList warnings;
    ExpandMHT(mhtFixture(true), out, false, &warnings);
    const QString html = QString::fromUtf8(out);
    // Comparing the whole list also proves that the empty style sheet is the only thing complained
    // about. Its link then stays in the page as written.
    EXPECT_EQ(warnings,
              QStringList{QStringLiteral("Invalid stream size for http://example.com/site/empty.css")});
    EXPECT_FALSE(html.startsWith(QChar(0xFEFF)));
    EXPECT_TRUE(html.contains(QStringLiteral("caf\u00E9")));
    // The style sheet is inline, with its image as a quoted data: URI.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<head><style type=\"text/css\">\r\nbody { background: url(\"data:image/png;base64,")));
    EXPECT_TRUE(html.contains(QStringLiteral("<link rel=\"stylesheet\" href=\"empty.css\">")));
    // Relative and absolute references, a backslash, a GIF (now a PNG) and a cid: part.
    static const QRegularExpression img(
        QStringLiteral("<img src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\">"));
    // Matches come in document order: relative address, absolute address, GIF, cid. The pattern
    // allows nothing after the src value, so it also shows that no size attributes are added
    // without enlarging. The picture inside the style sheet is no img element and is not counted.
    QList<QImage> images;
    for (auto it = img.globalMatch(html); it.hasNext();) {
        QImage i;
        EXPECT_TRUE(i.loadFromData(QByteArray::fromBase64(it.next().captured(1).toLatin1()), "PNG"));
        images << i;
    }
    ASSERT_EQ(images.size(), 4) << html.toStdString();
    EXPECT_EQ(images[0].size(), QSize(3, 2));
    EXPECT_EQ(images[1].size(), QSize(3, 2));
    EXPECT_EQ(images[2].size(), QSize(1, 1));
    EXPECT_EQ(images[3].size(), QSize(5, 5));
    EXPECT_FALSE(html.contains(QStringLiteral("img/a.png")) || html.contains(QStringLiteral("cid:")));

    // Enlarged: every picture four times the pixels, shown at its own size.
    ExpandMHT(mhtFixture(false), out, true);
    const QString large = QString::fromUtf8(out);
    // The attributes carry the original 5 x 5 size of the logo, so the extra pixels do not change
    // the layout.
    EXPECT_TRUE(large.contains(QStringLiteral("\" width=\"5\" height=\"5\">"))) << large.toStdString();
    // This time the sheet has content and is put inline, so its name disappears from the page.
    EXPECT_FALSE(large.contains(QStringLiteral("empty.css")));

    // A message that holds no HTML gives no output.
    QByteArray none;
    ExpandMHT("Subject: x\r\nContent-Type: image/png\r\n\r\nxx", none, false);
    EXPECT_TRUE(none.isEmpty());
}

// --- Compiled help files, the one-page helpers

class THtmlInputsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        props_.SetConvertType(htPDF);
    }
    QString path(const QString &Name) const { return dir_.path() + u'/' + Name; }

    QTemporaryDir dir_;
    // Tasks are given a pointer to this object, and tests change it between conversions. As a
    // fixture member it outlives the tasks local to a test.
    THTMLConvertProperties props_;
};

// A compiled help file with its files stored uncompressed (content section 0), in path order.
QByteArray chmFixture(const QList<std::pair<QByteArray, QByteArray>> &Files)
{
    auto le = [](QByteArray &Out, quint64 Value, int Bytes) {
        for (int i = 0; i < Bytes; ++i)
            Out += char((Value >> (8 * i)) & 0xFF);
    };
    // Writes a number in base 128, highest digit first, with the top bit set on all bytes but the
    // last. 300 becomes 0x82 0x2C, from 2 * 128 + 44; zero still takes one byte.
    auto encint = [](QByteArray &Out, quint64 Value) {
        QByteArray digits(1, char(Value & 0x7F));
        while (Value >>= 7)
            digits.prepend(char(0x80 | (Value & 0x7F)));
        Out += digits;
    };
    QByteArray content, entries;
    // A directory entry is name length, name, section, offset and length. The offset is the
    // content size so far, so it must be written before the data is appended. Names are not sorted
    // here; the caller has to pass them in path order.
    for (const auto &[name, data] : Files) {
        encint(entries, quint64(name.size()));
        entries += name;
        encint(entries, 0); // section 0: stored
        encint(entries, quint64(content.size()));
        encint(entries, quint64(data.size()));
        content += data;
    }
    constexpr int ChunkSize = 0x1000;
    // All entries go into one directory chunk, whose header takes 0x14 bytes (the signature and
    // four numbers). They must therefore fit into 4096 - 20 = 4076 bytes; the rest is filled with
    // zeros.
    const int freeSpace = ChunkSize - 0x14 - int(entries.size());
    QByteArray dir = "ITSP";
    // The second number is the length of this header: 4 bytes of signature, 12 * 4 of numbers and
    // 32 of zeros make 84 = 0x54. Adding or dropping a field would break that.
    for (qint32 v : {1, 0x54, 0x0A, ChunkSize, 2, 1, -1, 0, -1, 1, -1, 0x409})
        le(dir, quint32(v), 4);
    dir += QByteArray(32, '\0');
    dir += "PMGL";
    // The two -1 values say that the chunk has no neighbour before or after it.
    for (qint32 v : {freeSpace, 0, -1, -1})
        le(dir, quint32(v), 4);
    dir += entries + QByteArray(freeSpace, '\0');
    QByteArray section0;
    for (int i = 0; i < 6; ++i)
        le(section0, i == 0 ? 0x1FE : 0, 4);
    // The file header is 4 + 5 * 4 + 32 + 5 * 8 = 96 = 0x60 bytes, so the first section starts
    // there. With its 24 bytes the directory begins at 120, and after 84 + 4096 bytes of directory
    // the content begins at 4300.
    const quint64 section0At = 0x60, dirAt = section0At + quint64(section0.size());
    QByteArray out = "ITSF";
    for (qint32 v : {3, 0x60, 1, 0, 0x409})
        le(out, quint32(v), 4);
    out += QByteArray(32, '\0');
    // Offset and length of both sections, then the start of the content, from which the offsets in
    // the directory entries are counted.
    for (quint64 v :
         {section0At, quint64(section0.size()), dirAt, quint64(dir.size()), dirAt + quint64(dir.size())})
        le(out, v, 8);
    return out + section0 + dir + content;
}

TEST_F(THtmlInputsTest, CompiledHelpPagesJoinedIntoOnePdf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    const QString chm = path(QStringLiteral("help.chm"));
    // Only the .html and .htm files may become pages. The .png holds plain text on purpose: if it
    // were taken for a page, its words would show up in the PDF.
    ASSERT_TRUE(
        writeAll(chm, chmFixture({{"/a.css", ".x { color: red }"},
                                  {"/index.html", "<html><body><p class=\"x\">First topic</p></body></html>"},
                                  {"/pic.png", "not a page"},
                                  {"/z/two.htm", "<p>Second topic</p>"}})));
    const QString dest = path(QStringLiteral("help.pdf"));
    ThclHTMPDFTask task(&props_);
    ASSERT_EQ(task.Convert(chm, dest, nullptr), crOK);
    // Both topics are far shorter than a page, so two pages mean that each topic starts on a new
    // one.
    EXPECT_TRUE(toolOutput(QStringLiteral("pdfinfo"), {dest})
                    .contains(QRegularExpression(QStringLiteral("Pages: +2\n"))));
    const QString text = toolOutput(QStringLiteral("pdftotext"), {dest, QStringLiteral("-")});
    EXPECT_LT(text.indexOf(QStringLiteral("First topic")), text.indexOf(QStringLiteral("Second topic")));
    EXPECT_FALSE(text.contains(QStringLiteral("not a page")));
    EXPECT_TRUE(toolOutput(QStringLiteral("pdfinfo"), {dest}).contains(QStringLiteral("Brevandi")));

    // The joined file gets the protection asked for.
    props_.PDF()->Encrypt()->SetUserPassword(QStringLiteral("user-secret"));
    props_.SetLogFileName(path(QStringLiteral("log.txt")));
    ASSERT_EQ(task.Convert(chm, dest, nullptr), crOK)
        << readAll(path(QStringLiteral("log.txt"))).toStdString();
    // The second conversion has replaced the file. Without the password the tool prints nothing;
    // the next call with the password prints the text, which shows that the silence came from the
    // protection and not from an empty document.
    EXPECT_TRUE(toolOutput(QStringLiteral("pdftotext"), {dest, QStringLiteral("-")}).isEmpty());
    EXPECT_TRUE(toolOutput(QStringLiteral("pdftotext"),
                           {QStringLiteral("-upw"), QStringLiteral("user-secret"), dest, QStringLiteral("-")})
                    .contains(QStringLiteral("Second topic")));
    props_.PDF()->Encrypt()->SetUserPassword(QString());

    // Without pages nothing is written.
    ASSERT_TRUE(writeAll(chm, chmFixture({{"/a.css", "p {}"}})));
    // A fresh name is needed, because help.pdf exists from the conversions above and would defeat
    // the check that nothing was written.
    const QString empty = path(QStringLiteral("empty.pdf"));
    EXPECT_EQ(task.Convert(chm, empty, nullptr), crSkip);
    EXPECT_FALSE(QFile::exists(empty));
}

TEST_F(THtmlInputsTest, DamagedCompiledHelpIsSkipped)
{
    const QString chm = path(QStringLiteral("help.chm"));
    // The signature is right but the headers behind it are missing, so reading has to fail after
    // the file type was recognised.
    ASSERT_TRUE(writeAll(chm, "ITSF but nothing else"));
    props_.SetLogFileName(path(QStringLiteral("log.txt")));
    ThclHTMPDFTask task(&props_);
    EXPECT_EQ(task.Convert(chm, path(QStringLiteral("help.pdf")), nullptr), crSkip);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("help.pdf"))));
    props_.SetLogFileName(QString());
    EXPECT_TRUE(QString::fromUtf8(readAll(path(QStringLiteral("log.txt"))))
                    .contains(QStringLiteral("Can not read the compiled help file")));
}

TEST_F(THtmlInputsTest, HtmlToPdfOnTheDefaultPaper)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "poppler-utils are not installed";
    const QString pdf = path(QStringLiteral("page.pdf"));
    // The style sheet is passed apart from the markup, and no properties are given, so the paper
    // size is the default of the helper. Zero means success.
    EXPECT_EQ(ConvertHTMLToPDF(QStringLiteral("<h1>Topic</h1><p class=\"x\">Body text</p>"),
                               QStringLiteral(".x { color: red }"), pdf),
              0);
    EXPECT_TRUE(toolOutput(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                    .contains(QStringLiteral("Body text")));
    EXPECT_TRUE(toolOutput(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("(A4)")));
}

TEST_F(THtmlInputsTest, HtmlToDocxThroughTheWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    const QString html = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeAll(html, "<html><body><p>Hello <b>docx</b></p></body></html>"));
    const QString docx = path(QStringLiteral("page.docx"));
    TWordRun run;
    ASSERT_TRUE(ConvertHTMLToDOCX(html, docx, &run)) << run.Error.toStdString();
    // A DOCX file is a ZIP archive, which starts with "PK".
    EXPECT_TRUE(readAll(docx).startsWith("PK"));
    // This needs unzip on the path, as the text is read from the main document part inside the
    // archive.
    EXPECT_TRUE(
        toolOutput(QStringLiteral("unzip"), {QStringLiteral("-p"), docx, QStringLiteral("word/document.xml")})
            .contains(QStringLiteral("docx")));
}

// The image hook is asked again with the element's alt text when the reference gives nothing.
TEST_F(THtmlInputsTest, ImageRetriedByAltText)
{
    const QByteArray png = imageBytes(4, 4, "PNG");
    // Keeps the task off the network when the hook has nothing for a reference.
    props_.DisableINet = true;
    ThclHTMPDFTask task(&props_);
    QStringList asked;
    // Records each request and serves only the name "logo". A null result means that nothing was
    // found; otherwise the caller takes ownership of an opened device.
    task.OnGetImage = [&](const QString &Src) -> std::unique_ptr<QIODevice> {
        asked << Src;
        if (Src != QLatin1String("logo"))
            return nullptr;
        auto buffer = std::make_unique<QBuffer>();
        // The data has to be set before opening, since QBuffer refuses to change it while open.
        buffer->setData(png);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    };
    EXPECT_EQ(task.LoadImage(QStringLiteral("missing/x.png"), QStringLiteral("logo")), png);
    // The address is asked for first and the alt text second, once each.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("missing/x.png"), QStringLiteral("logo")}));

    // The renderer hands the alt text of the element; data: images never reach the hook.
    THtDocument doc;
    QStringList alts;
    doc.OnGetImage = [&](const QString &Url, const QString &Alt) {
        alts << Url + u'|' + Alt;
        return QByteArray();
    };
    doc.Parse(QStringLiteral("<img alt='a &amp; b' src=\"p.png\"><img src=\"data:image/png;base64,") +
              QString::fromLatin1(png.toBase64()) + QStringLiteral("\">"));
    doc.CalcSize(300);
    // One entry for two images: the plain address was asked for once, with the entity in its alt
    // text decoded, and the data: image was not asked for.
    EXPECT_EQ(alts, QStringList{QStringLiteral("p.png|a & b")});
}

} // namespace
