/*
 * Checks the PDF document class and the file-level PDF routines by writing small documents into a
 * temporary folder and reading the results back, partly through the same classes and partly
 * through outside tools such as qpdf, pdfinfo, pdftotext and pdffonts. Expected values are page
 * sizes in points, numeric error codes, outline titles and byte-for-byte copies of files taken
 * before a call. Failure cases mostly follow one pattern: the routine must report the failure, and
 * the file on disk must stay as it was or not come into being. The tools have to be installed,
 * since a tool's exit code or output is the evidence in many checks. The tests share no documents,
 * so they can run in any order.
 */
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include "Converter/Core/Formats/PDF/ImageRecode.h"
#include "Converter/Core/Formats/PDFFileProp.h"
#include "PdfObjects.h"
#include "PdfTestSupport.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace pdftest;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Each test gets its own object of this class and so its own empty folder, which QTemporaryDir
// deletes afterwards. That is why tests can reuse names like doc.pdf, and why a listing of the
// folder can prove that a routine left no temporary file behind.
class PdfFixture : public ::testing::Test
{
protected:
    QTemporaryDir Dir;
    QString path(const QString &Name) const { return Dir.filePath(Name); }
    // Size is in points. The default of 300 x 200 is what later expectations are worked out from,
    // for example 600 x 400 pixels at 144 dpi.
    QString textPdf(const QString &Name, int Pages, const QSizeF &Size = QSizeF(300, 200))
    {
        const QString name = path(Name);
        makeTextPdf(name, Pages, QStringLiteral("Page"), Size);
        return name;
    }
};

// The document information is expected to name the running program as Creator, so the value is
// taken from the test binary itself and survives a renaming of it.
QString programName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// A key that is absent gives an empty string, the same as an empty value. Checks that an entry is
// gone therefore ask the JSON object with contains() instead.
QString infoValue(const QJsonObject &Info, const char *Key)
{
    // qpdf's JSON marks text strings with "u:".
    QString value = Info.value(QLatin1String(Key)).toString();
    // Cuts the two marker characters, so "u:Report" becomes "Report". A value without the marker
    // passes through unchanged.
    return value.startsWith(QLatin1String("u:")) ? value.mid(2) : value;
}

// The encoding follows Format, not a file name. Callers use this to put PNG bytes under a name
// that ends in .gif.
QByteArray imageBytes(const QImage &Image, const char *Format = "png")
{
    QByteArray bytes;
    // The buffer writes straight into bytes, so the array has to be declared first and outlive it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, Format).write(Image);
    return bytes;
}

// A new QImage has undefined pixels until it is filled. Two images of the same width and height
// differ in colour alone, which gives BMP files of equal length.
QImage filled(int W, int H, QColor Color)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Color);
    return image;
}

// Leaves the judgement to qpdf. An encrypted file needs its password here, or qpdf cannot open it
// and the answer is false.
bool isLinearized(const QString &FileName, const QString &Password = QString())
{
    QStringList args{QStringLiteral("--check-linearization")};
    if (!Password.isEmpty())
        args << QStringLiteral("--password=") + Password;
    const TToolResult r = runTool(QStringLiteral("qpdf"), args << FileName);
    // The exit code alone does not settle it: the phrase has to be there too, as qpdf prints it
    // for a linearized file whose tables passed the check.
    return r.Exit == 0 && r.Out.contains("no linearization errors");
}

// Outline titles depth first, with a "-" per level.
QStringList outlineTitles(const std::vector<TPDFOutlineNode> &Tree, const QString &Indent = QString())
{
    // Flattens the tree into a list that one comparison can check. A chapter on page 1 with a
    // section on page 2 gives "Chapter@1" and "-Section@2", so title, target page, level and order
    // are all covered.
    QStringList titles;
    for (const TPDFOutlineNode &node : Tree) {
        titles << Indent + node.Item.Title + u'@' + QString::number(node.Item.Page);
        // Recurses once per level, so this suits the shallow trees of the tests. The very deep
        // outline is walked with WalkOutline instead.
        titles << outlineTitles(node.Kids, Indent + u'-');
    }
    return titles;
}

// A three-page document with a nested outline, written by TxPDF itself.
void makeOutlinedPdf(const QString &FileName)
{
    // A new object already holds one blank page, so the two NewPage calls below make three. The
    // added pages keep the 300 x 200 size set here.
    TxPDF pdf;
    pdf.SetPageDimensions(300, 200);
    pdf.DrawText(20, 150, QStringLiteral("First"));
    pdf.NewPage();
    pdf.NewPage();
    // NewOutline takes the parent's number, the title, the page counted from 1 and the height to
    // show. Parent 0 means the top level, and the positive number returned serves as parent for
    // the children.
    const int chapter = pdf.NewOutline(0, QStringLiteral("Chapter"), 1, 200);
    // A failed ASSERT returns from this helper alone, not from the test that called it. It also
    // requires the helper to return void.
    ASSERT_GT(chapter, 0);
    EXPECT_GT(pdf.NewOutline(chapter, QStringLiteral("Section \u00e9"), 2, 200), 0);
    EXPECT_GT(pdf.NewOutline(0, QStringLiteral("End"), 3, 200), 0);
    ASSERT_TRUE(pdf.SaveToFile(FileName));
}

} // namespace

// --- The document class

TEST(PdfDoc, PageNameFindsPapersInEitherOrientation)
{
    // Sizes are in points, 72 to the inch. The unit matters for custom sizes: 1000 / 72 is 13.89
    // inches, and 13.89 x 25.4 is 352.78 mm. 720 x 360 shows that whole numbers are printed
    // without decimals, as 10 x 5.
    struct
    {
        int W, H;
        TPageUnits Units;
        const char *Name;
    } const cases[] = {
        {842, 595, dpuMM, "A4"},
        {595, 842, dpuInch, "A4"},
        {1000, 1000, dpuInch, "Custom (13.89 x 13.89 inch)"},
        {1000, 1000, dpuMM, "Custom (352.78 x 352.78 mm)"},
        {720, 360, dpuInch, "Custom (10 x 5 inch)"},
        {792, 1224, dpuMM, "Ledger"},
        {1224, 792, dpuMM, "Ledger"}, // Tabloid's size, but Ledger comes first
        {612, 792, dpuInch, "Letter"},
        {88, 125, dpuMM, "B10"},
        {3168, 2448, dpuMM, "ANSI E"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TxPDF::PageName(c.W, c.H, c.Units), QLatin1String(c.Name)) << c.W << "x" << c.H;
}

// ErrorText needs no document. A code without a text of its own is not an error but gives "Unknown
// error:" with the number, and that includes 0, the state of an object on which nothing has failed
// yet.
TEST(PdfDoc, ErrorTexts)
{
    EXPECT_EQ(TxPDF::ErrorText(101), "The Strength parameter was invalid");
    EXPECT_EQ(TxPDF::ErrorText(103), "The document already encrypted");
    EXPECT_EQ(TxPDF::ErrorText(303), "The EAN-13 barcode has an invalid checksum character");
    EXPECT_EQ(TxPDF::ErrorText(404), "Invalid password");
    EXPECT_EQ(TxPDF::ErrorText(409), "Invalid file structure, file is damaged");
    EXPECT_EQ(TxPDF::ErrorText(410), "One of the input files is encrypted");
    EXPECT_EQ(TxPDF::ErrorText(411), "File not found");
    EXPECT_EQ(TxPDF::ErrorText(412), "Invalid page range list");
    EXPECT_EQ(TxPDF::ErrorText(501), "The specified FileHandle was invalid");
    EXPECT_EQ(TxPDF::ErrorText(0), "Unknown error: 0");
    EXPECT_EQ(TxPDF::ErrorText(999), "Unknown error: 999");
    TxPDF pdf;
    EXPECT_EQ(pdf.LastErrorStr(), "Unknown error: 0");
}

TEST_F(PdfFixture, LoadFailuresGiveTheirErrorCodes)
{
    // This file stays unprotected as the counterpart for the page count checks. The locked one is
    // made from a copy, because EncryptFile changes the file in place.
    const QString plain = textPdf(QStringLiteral("plain.pdf"), 2);
    // A valid header with nothing usable behind it, so the failure comes from the structure (409)
    // and not from a missing file (411).
    ASSERT_TRUE(writeAll(path("damaged.pdf"), "%PDF-1.4\nthis is no PDF at all\n"));
    TPDFFileProperties options(nullptr);
    options.Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    options.Encrypt()->SetUserPassword(QStringLiteral("user"));
    ASSERT_TRUE(QFile::copy(plain, path("locked.pdf")));
    options.EncryptFile(path("locked.pdf"));

    // One object goes through all the failing loads and then a good one, so a failed load must not
    // stop the next from working.
    TxPDF pdf;
    // A missing password and a wrong one give the same code, 404, so a caller cannot tell them
    // apart by it.
    struct
    {
        QString File, Password;
        int Code;
    } const cases[] = {
        {path("missing.pdf"), {}, 411},
        {path("damaged.pdf"), {}, 409},
        {path("locked.pdf"), {}, 404},
        {path("locked.pdf"), QStringLiteral("wrong"), 404},
    };
    for (const auto &c : cases) {
        // LoadFromFile returns 0 on failure and 1 on success. The reason is kept in the object and
        // has to be asked for before another call replaces it.
        EXPECT_EQ(pdf.LoadFromFile(c.File, c.Password), 0) << c.File.toStdString();
        EXPECT_EQ(pdf.LastErrorCode(), c.Code) << c.File.toStdString();
    }
    // Still the error of the last case in the table, the wrong password.
    EXPECT_EQ(pdf.LastErrorStr(), "Invalid password");
    // The user password is enough to open the file. The owner password opens it as well, as the
    // page count below shows.
    EXPECT_EQ(pdf.LoadFromFileEx(path("locked.pdf"), QStringLiteral("user")), 1);
    EXPECT_TRUE(pdf.Encrypted());
    EXPECT_EQ(pdf.PageCount(), 2);

    EXPECT_EQ(GetPdfPageCount(plain), 2);
    EXPECT_EQ(GetPdfPageCount(path("locked.pdf"), QStringLiteral("owner")), 2);
    // GetPdfPageCount has no error code: a locked, damaged or missing file all count as 0 pages.
    EXPECT_EQ(GetPdfPageCount(path("locked.pdf")), 0);
    EXPECT_EQ(GetPdfPageCount(path("damaged.pdf")), 0);
    EXPECT_EQ(GetPdfPageCount(path("missing.pdf")), 0);
}

TEST_F(PdfFixture, NewObjectHoldsOneBlankPageAndDocumentsCanBeAdded)
{
    TxPDF pdf;
    EXPECT_EQ(pdf.DocumentCount(), 1);
    EXPECT_EQ(pdf.PageCount(), 1);
    const int first = pdf.SelectedDocument();
    const int second = pdf.NewDocument();
    // Documents are addressed by numbers handed out by the object. Code has to keep the number it
    // got and not work it out from a position.
    EXPECT_NE(first, second);
    EXPECT_EQ(pdf.SelectedDocument(), second);
    // NewPage returns 2 because the new document, like the object's first one, starts with a blank
    // page.
    EXPECT_EQ(pdf.NewPage(), 2);
    EXPECT_TRUE(pdf.SelectDocument(first));
    // The page added above went to the other document, so this one still has its single page.
    EXPECT_EQ(pdf.PageCount(), 1);
    // The document being removed is the selected one, so the selection has to pass to the one that
    // remains.
    EXPECT_TRUE(pdf.RemoveDocument(first));
    EXPECT_EQ(pdf.SelectedDocument(), second);
    EXPECT_TRUE(pdf.RemoveDocument(second));
    EXPECT_EQ(pdf.DocumentCount(), 1); // a blank one takes the last one's place
    // The blank replacement has a number of its own. The old number stays invalid, so a caller
    // holding it gets a refusal and not somebody else's document.
    EXPECT_FALSE(pdf.SelectDocument(second));
}

TEST_F(PdfFixture, VersionChangeKeepsTheOutline)
{
    const QString file = path("outlined.pdf");
    makeOutlinedPdf(file);
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // The titles are taken before the version changes, so the final comparison shows whether
    // rewriting the file lost or reordered an entry.
    const QStringList titles = outlineTitles(pdf.Outlines());
    EXPECT_EQ(titles, (QStringList{"Chapter@1", QStringLiteral("-Section \u00e9@2"), "End@3"}));
    const QString before = pdf.Version();

    pdf.SetVersion(QStringLiteral("1.0")); // minor number 0: nothing changes
    EXPECT_EQ(pdf.Version(), before);
    // The version can be read through its own getter and through the information values, and both
    // must agree.
    EXPECT_EQ(pdf.GetInformation(pikVersion), before);

    pdf.SetVersion(QStringLiteral("1.7"));
    EXPECT_EQ(pdf.Version(), "1.7");
    ASSERT_TRUE(pdf.SaveToFile(path("v17.pdf")));
    // pdfinfo reads the version from the saved file, which shows that it reached the disk and not
    // just the object.
    EXPECT_EQ(pdfInfoField(path("v17.pdf"), QStringLiteral("PDF version")), "1.7");
    const QJsonArray outlines = qpdfJson(path("v17.pdf")).value(QStringLiteral("outlines")).toArray();
    // Two entries at the top level, Chapter and End. The section is counted among the chapter's
    // kids below.
    ASSERT_EQ(outlines.size(), 2);
    EXPECT_EQ(outlines.at(0).toObject().value(QStringLiteral("title")).toString(), "Chapter");
    EXPECT_EQ(outlines.at(0).toObject().value(QStringLiteral("kids")).toArray().size(), 1);

    TxPDF reread;
    ASSERT_EQ(reread.LoadFromFile(path("v17.pdf")), 1);
    EXPECT_EQ(outlineTitles(reread.Outlines()), titles);
}

TEST_F(PdfFixture, OutlineStoreRestoresTheTree)
{
    const QString file = path("outlined.pdf");
    makeOutlinedPdf(file);
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // The store takes its copy of the tree on construction, so it has to be made while the
    // document still has its outline. Restore writes into the document passed here, which must
    // therefore outlive the store.
    TOutlineStore store(&pdf);
    const QStringList titles{"Chapter@1", QStringLiteral("-Section \u00e9@2"), "End@3"};
    EXPECT_EQ(outlineTitles(store.Tree()), titles);
    store.Restore(); // the same entries once more, after the ones there
    ASSERT_TRUE(pdf.SaveToFile(path("twice.pdf")));
    TxPDF check;
    ASSERT_EQ(check.LoadFromFile(path("twice.pdf")), 1);
    // Restore adds and does not replace. With the outline still in place the list comes out
    // doubled: three entries, then the same three again with their levels intact.
    EXPECT_EQ(outlineTitles(check.Outlines()), titles + titles);
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path("twice.pdf")}).Exit, 0);
}

// An object of qpdf's JSON by its reference ("4 0 R"), or the trailer by "trailer".
QJsonObject jsonObject(const QJsonObject &Json, const QString &Reference)
{
    // qpdf's JSON keeps a two-element array under this key: a header first, then the map of
    // objects, hence index 1.
    const QJsonObject objects = Json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    // Object keys look like "obj:4 0 R", while the trailer's key has no prefix.
    const QString key =
        Reference == QLatin1String("trailer") ? Reference : QStringLiteral("obj:") + Reference;
    // Anything missing on the way turns into an empty object, so a wrong reference shows up as a
    // failed check in the test and not as a crash.
    return objects.value(key).toObject().value(QStringLiteral("value")).toObject();
}

// A page whose dictionary is damaged reads as null but keeps its place in the page list: an
// outline entry that points at it shows that place, as qpdf's own outline reading does.
TEST_F(PdfFixture, OutlineEntryOnADamagedPageKeepsItsPlace)
{
    const QString file = path("damaged-page.pdf");
    // The objects are numbered from 1 in the order given, which is what the references rely on.
    // The third one, the first page, ends in ">:" in place of ">>" and so cannot be read as a
    // dictionary.
    ASSERT_TRUE(writeAll(file, testsupport::pdfOfObjects({
                                   "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >:",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
                                   "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
                                   "<< /Title (Damaged) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
                                   "<< /Title (Sound) /Parent 5 0 R /Prev 6 0 R /Dest [4 0 R /Fit] >>",
                               })));
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(file), 1);
    // The damaged page still counts. If it were dropped, the sound page would move to place 1 and
    // both entries below would show wrong numbers.
    ASSERT_EQ(pdf.PageCount(), 2);
    EXPECT_EQ(outlineTitles(pdf.Outlines()), QStringList({"Damaged@1", "Sound@2"}));
}

// An outline as deep as a file makes it is read and freed without recursing once per level, so a
// small stack holds it.
TEST_F(PdfFixture, DeepOutlineIsReadAndFreedOnASmallStack)
{
    // Deep enough that one stack frame per level would not fit on the small stack used below.
    constexpr int Depth = 5000;
    const QString file = path("deep.pdf");
    ASSERT_TRUE(writeAll(file, deepOutlinePdf(Depth)));
    int depth = 0;
    QString last;
    // The document and the outline are created inside the lambda, so loading, reading and
    // destruction all happen on the small stack. Only the two results leave it.
    runOnSmallStack([&] {
        TxPDF pdf;
        // A failed load just returns. Depth then stays 0 and the check after the call reports it.
        if (!pdf.LoadFromFile(file))
            return;
        const std::vector<TPDFOutlineNode> outline = pdf.Outlines();
        // The value the callback returns is handed to the entry's children as their Level.
        // Starting from 1, the deepest entry therefore arrives with 5000.
        WalkOutline(outline, 1, [&](const TPDFOutlineNode &Node, int Level) {
            // Entries that do not lead to page 1 are not counted, so the test also fails if the
            // target page gets lost somewhere on the way down.
            if (Node.Item.Page == 1 && Level > depth) {
                depth = Level;
                last = Node.Item.Title;
            }
            return Level + 1;
        });
    });
    EXPECT_EQ(depth, Depth);
    EXPECT_EQ(last, QStringLiteral("Level %1").arg(Depth));
}

// Titles with characters that are ASCII but not printable (a file's own titles can hold them) read
// back as they were, whether saved with the document or appended as an update.
TEST_F(PdfFixture, OutlineTitlesWithControlCharactersReadBackTheSame)
{
    // The literal is split after \x18 because a hex escape takes every hex digit that follows, and
    // the letter b is one. The last title mixes a control character with one outside ASCII.
    const QStringList titles = {QStringLiteral("Tw\x7f"), QStringLiteral("a\x18" "b\x1f"),
                                QStringLiteral("tab\there"), QStringLiteral("\x01 \u00e9")};
    QStringList expected;
    std::vector<TPDFOutlineNode> outline;
    TxPDF saved;
    // The same titles go two ways: into a document that is saved as a whole, and into a tree that
    // is appended to a finished file. Both files must then read back to the same list.
    for (const QString &title : titles) {
        expected << title + QStringLiteral("@1");
        outline.push_back({{title, 1}, {}});
        EXPECT_GT(saved.NewOutline(0, title, 1, 100), 0);
    }
    ASSERT_TRUE(saved.SaveToFile(path("saved.pdf")));
    makeTextPdf(path("appended.pdf"), 1);
    ASSERT_TRUE(AppendPdfOutline(path("appended.pdf"), outline));
    for (const char *name : {"saved.pdf", "appended.pdf"}) {
        SCOPED_TRACE(name);
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(path(QLatin1String(name))), 1);
        EXPECT_EQ(outlineTitles(pdf.Outlines()), expected);
    }
}

TEST_F(PdfFixture, AppendPdfOutlineAddsAnUpdateAndKeepsEveryByteBefore)
{
    // An entry past the last page is left out; its child moves up to its parent.
    std::vector<TPDFOutlineNode> outline(2);
    // The tree has five entries in a three-page file. "Nowhere" points at page 9 and drops out, so
    // its child on page 1 becomes a child of the first entry, after "Sub". Four entries remain.
    outline[0].Item = {QStringLiteral("\u00dcber"), 2};
    outline[0].Kids.resize(2);
    outline[0].Kids[0].Item = {QStringLiteral("Sub"), 3};
    outline[0].Kids[1].Item = {QStringLiteral("Nowhere"), 9};
    outline[0].Kids[1].Kids.resize(1);
    outline[0].Kids[1].Kids[0].Item = {QStringLiteral("Moved up"), 1};
    outline[1].Item = {QStringLiteral("Last"), 3};
    // A file may end right after its end marker without a line break. The second round cuts the
    // break off, so the update has to start on a line of its own there too.
    for (const bool endsInNewline : {true, false}) {
        SCOPED_TRACE(endsInNewline);
        const QString file = path(QStringLiteral("update%1.pdf").arg(endsInNewline));
        makeOutlinedPdf(file); // its outline is replaced
        // Read after the file is complete and before the update, as this is the exact beginning
        // the updated file must have.
        QByteArray before = readAll(file);
        if (!endsInNewline) {
            while (before.endsWith('\n') || before.endsWith('\r'))
                before.chop(1);
            ASSERT_TRUE(writeAll(file, before));
        }
        ASSERT_TRUE(AppendPdfOutline(file, outline));
        const QByteArray after = readAll(file);
        EXPECT_TRUE(after.startsWith(before));
        // One from the original file and one from the update. A file rewritten from scratch would
        // have a single one.
        EXPECT_EQ(after.count("startxref"), 2);
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}).Exit, 0);
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(file), 1);
        EXPECT_EQ(pdf.PageCount(), 3);
        EXPECT_EQ(outlineTitles(pdf.Outlines()),
                  QStringList({QStringLiteral("\u00dcber@2"), "-Sub@3", "-Moved up@1", "Last@3"}));
        // Counts of open entries as NewOutline keeps them; each entry shows its page's top.
        const QJsonObject json = qpdfJson(file);
        // Follows the references by hand: the trailer names the catalog, the catalog the outline,
        // and the outline its first entry.
        const QJsonObject root = jsonObject(json, jsonObject(json, "trailer").value("/Root").toString());
        const QJsonObject outlines = jsonObject(json, root.value("/Outlines").toString());
        // All four surviving entries are open, so the outline counts 4 and the first entry counts
        // its two children.
        EXPECT_EQ(outlines.value("/Count").toInt(), 4);
        const QJsonObject first = jsonObject(json, outlines.value("/First").toString());
        EXPECT_EQ(first.value("/Count").toInt(), 2);
        EXPECT_EQ(first.value("/Title").toString(), QStringLiteral("u:\u00dcber"));
        const QJsonArray dest = first.value("/Dest").toArray();
        // The destination array holds the page, /XYZ, left, top and zoom. Index 3 is the top edge,
        // 200 for a page 200 points high.
        ASSERT_EQ(dest.size(), 5);
        EXPECT_EQ(dest.at(1).toString(), QStringLiteral("/XYZ"));
        EXPECT_EQ(dest.at(3).toDouble(), 200);
    }
}

TEST_F(PdfFixture, AppendPdfOutlineLeavesFilesItCannotUpdateAsTheyWere)
{
    // A valid entry for a page that exists, so each refusal below comes from the file and not from
    // the outline.
    const std::vector<TPDFOutlineNode> outline{{{QStringLiteral("Entry"), 1}, {}}};
    const QString encrypted = textPdf("encrypted.pdf", 1);
    {
        // The braces end the object's life before the file is read again further down. The
        // document is saved over the file it was loaded from.
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(encrypted), 1);
        // The user password is empty, so this file opens without one. Being readable is not
        // enough: an encrypted file must still be refused.
        ASSERT_EQ(pdf.Encrypt(QStringLiteral("owner"), QString(), psAES_256, ppPrint), 1);
        ASSERT_TRUE(pdf.SaveToFile(encrypted));
    }
    // Its last cross-reference section is a stream.
    const QString streams = textPdf("streams.pdf", 1);
    {
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(streams), 1);
        // Object streams came with PDF 1.5, so the version is raised before they are switched on.
        pdf.SetVersion(QStringLiteral("1.5"));
        pdf.SetObjectStreams(true);
        ASSERT_TRUE(pdf.SaveToFile(streams));
        // Makes sure the case is what it claims to be: no classic table that starts with "xref" on
        // its own line. The word "startxref" does not match, since the line break is part of the
        // search.
        ASSERT_FALSE(readAll(streams).contains("\nxref"));
    }
    const QString cut = textPdf("cut.pdf", 1);
    QByteArray head = readAll(cut);
    // Half the file is gone, including the end that tells where the cross-reference table is.
    head.truncate(head.size() / 2);
    ASSERT_TRUE(writeAll(cut, head));
    const QString text = path("text.pdf");
    ASSERT_TRUE(writeAll(text, "not a PDF\n"));
    for (const QString &file : {encrypted, streams, cut, text}) {
        SCOPED_TRACE(file.toStdString());
        // The bytes are compared, not just the return value, because a half-written update would
        // damage a file that was fine before.
        const QByteArray bytes = readAll(file);
        EXPECT_FALSE(AppendPdfOutline(file, outline));
        EXPECT_EQ(readAll(file), bytes);
    }
    EXPECT_FALSE(AppendPdfOutline(path("missing.pdf"), outline));
    // An update needs something to add to, so a missing file must not be created.
    EXPECT_FALSE(QFileInfo::exists(path("missing.pdf")));
}

// The reader mends some files in memory: a page listed twice in the page tree becomes a new object
// (numbered where the update's objects would go), a catalog written into the trailer has no
// number. An update can name neither: it either reads back with every entry on its page, or the
// file is left as it was.
TEST_F(PdfFixture, AppendPdfOutlineNamesOnlyObjectsOfTheFile)
{
    // The parent is object 2 in files that have a catalog object. The file without one starts with
    // the page tree as object 1, so the reference is rewritten for it.
    const QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>";
    QByteArray direct = testsupport::pdfOfObjects(
        {"<< /Type /Pages /Kids [2 0 R] /Count 1 >>", QByteArray(page).replace("2 0 R", "1 0 R")});
    // Moves the catalog into the trailer. The trailer comes after the cross-reference table in a
    // classic file, so a longer one does not shift any offset the table holds.
    direct.replace("/Root 1 0 R", "/Root << /Type /Catalog /Pages 1 0 R >>");
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        // What the outline must read as if the update is accepted. The file with the inline
        // catalog has one page, so the entry for page 2 is left out there.
        QStringList Shown;
    } cases[] = {
        {"listed-twice.pdf",
         testsupport::pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", page}),
         {"First@1", "Second@2"}},
        {"direct-catalog.pdf", direct, {"First@1"}},
        // Damaged: its table is rebuilt when read, and rebuilt it reads an update otherwise.
        {"rebuilt-table.pdf", readAll(QStringLiteral(KOVELTA_TEST_DATA "/pdf/rebuilt-table.pdf")),
         {"First@1", "Second@2"}},
    };
    // The same two entries are tried on every file.
    std::vector<TPDFOutlineNode> outline(2);
    outline[0].Item = {QStringLiteral("First"), 1};
    outline[1].Item = {QStringLiteral("Second"), 2};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = path(QLatin1String(c.Name));
        ASSERT_TRUE(writeAll(file, c.Bytes));
        // Both outcomes are allowed, but nothing in between: an accepted update has to read back
        // right, and a refused one must leave the bytes alone.
        if (AppendPdfOutline(file, outline)) {
            TxPDF pdf;
            ASSERT_EQ(pdf.LoadFromFile(file), 1);
            EXPECT_EQ(outlineTitles(pdf.Outlines()), c.Shown);
        } else {
            EXPECT_EQ(readAll(file), c.Bytes);
        }
    }
}

TEST_F(PdfFixture, DrawnTextImagesAndLinksReachThePage)
{
    TxPDF pdf;
    // The origin is at the bottom left to begin with, so y = 250 on a page 300 high is near the
    // top.
    pdf.SetPageDimensions(400, 300);
    pdf.AddFont(QStringLiteral("Courier"));
    pdf.SetTextSize(20);
    pdf.DrawText(20, 250, QStringLiteral("Bottom left origin"));
    // From here on y counts down from the top edge, which applies to the text, images and links
    // that follow.
    pdf.SetOrigin(1);
    pdf.AddFont(QStringLiteral("Arial [Bold]{1252}"));
    pdf.DrawWrappedText(20, 100, 200, QStringLiteral("Wrapped words that need more than one line here"));
    // The JPEG goes in as a stream of finished bytes, unlike the second image, which is handed
    // over as pixels. The file must show this difference later.
    const int jpeg = [&] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "jpeg").write(filled(40, 20, Qt::red));
        // Closing and opening the buffer again sets it back to the start. Without that the reader
        // would begin at the end of the data.
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        return pdf.AddImageFromStream(&buffer);
    }();
    ASSERT_GT(jpeg, 0);
    // An image just added is the selected one, so its size can be asked for at once.
    EXPECT_EQ(pdf.ImageWidth(), 40);
    EXPECT_EQ(pdf.ImageHeight(), 20);
    EXPECT_TRUE(pdf.DrawImage(300, 20, 80, 40));
    const int png = pdf.AddImageFromImage(filled(10, 10, Qt::blue));
    EXPECT_TRUE(pdf.SelectImage(jpeg));
    EXPECT_TRUE(pdf.SelectImage(png));
    // A number that was never handed out is refused, and drawing still works afterwards.
    EXPECT_FALSE(pdf.SelectImage(99));
    EXPECT_TRUE(pdf.DrawImage(0, 0, 10, 10));
    // The links are counted as they are added, so the first returns 1 and the next one 2.
    EXPECT_EQ(pdf.AddLinkToWeb(20, 20, 100, 20, QStringLiteral("https://example.com/a")), 1);
    EXPECT_EQ(pdf.AddRelativeLinkToLocalFile(20, 60, 100, 20, QStringLiteral("other.pdf"), 2, true), 2);
    ASSERT_TRUE(pdf.SaveToFile(path("drawn.pdf")));

    const QString text = pdfText(path("drawn.pdf"));
    EXPECT_TRUE(text.contains(QLatin1String("Bottom left origin"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("Wrapped words"))) << text.toStdString();
    // The page keeps its 400 x 300 size: nothing drawn on it changes the page.
    EXPECT_EQ(pageSizes(path("drawn.pdf")), QStringList{QStringLiteral("400 x 300")});
    const TToolResult images =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path("drawn.pdf")});
    EXPECT_TRUE(images.Out.contains("jpeg")) << images.Out.toStdString(); // JPEG bytes kept as they are
    // In the list of pdfimages "jpeg" stands for data stored as JPEG and "image" for plain pixel
    // data, so one row of each kind is expected.
    EXPECT_TRUE(images.Out.contains("image")) << images.Out.toStdString();
    const QByteArray json =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), path("drawn.pdf")}).Out;
    EXPECT_TRUE(json.contains("https://example.com/a"));
    // /GoToR is the PDF action that opens a place in another PDF file, which is what the link to
    // the local file has to become.
    EXPECT_TRUE(json.contains("/GoToR"));
    // The text sits where it was drawn: top-left origin, 100 points down.
    const TToolResult bbox = runTool(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-bbox"), path("drawn.pdf"), QStringLiteral("-")});
    // With -bbox each word is written in an element of its own, so the word is found between a
    // closing and an opening angle bracket.
    EXPECT_TRUE(bbox.Out.contains(">Wrapped<"));
}

TEST_F(PdfFixture, EncryptionStrengthsAndTheAlreadyEncryptedError)
{
    const QString plain = textPdf(QStringLiteral("plain.pdf"), 1);
    // Each strength has to end up as its own revision of the PDF security handler: 2 and 3 for RC4
    // with 40 and 128 bits, 4 for 128-bit AES and 6 for 256-bit AES.
    struct
    {
        TPDFEncryptionStrength Strength;
        const char *Revision;
    } const cases[] = {{es40, "R = 2"},
                       {es128RC, "R = 3"},
                       {es128AES, "R = 4"},
                       {es256AES, "R = 6"},
                       {es256AES_10X, "R = 6"}};
    for (const auto &c : cases) {
        // The file is named after the number of the strength. One of these names is used again
        // after the loop, so the numbering of the enumeration matters here.
        const QString file = path(QStringLiteral("enc%1.pdf").arg(int(c.Strength)));
        ASSERT_TRUE(QFile::copy(plain, file));
        TPDFFileProperties options(nullptr);
        options.Encrypt()->SetOwnerPassword(QStringLiteral("secret"));
        options.Encrypt()->SetStrength(c.Strength);
        options.EncryptFile(file);
        const TToolResult shown =
            runTool(QStringLiteral("qpdf"),
                    {QStringLiteral("--show-encryption"), QStringLiteral("--password=secret"), file});
        EXPECT_TRUE(shown.Out.contains(c.Revision)) << c.Revision << shown.Out.toStdString();
        // The user password became the owner's: the file does not open without it.
        EXPECT_TRUE(pdfText(file).isEmpty());
        EXPECT_TRUE(pdfText(file, QStringLiteral("secret")).contains(QLatin1String("Page 1")));
    }
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(path("enc4.pdf"), QStringLiteral("secret")), 1);
    // A document that is already encrypted is not encrypted a second time. The call returns 0 and
    // leaves code 406.
    EXPECT_EQ(pdf.Encrypt(QStringLiteral("a"), QStringLiteral("b"), psAES_128, 0), 0);
    EXPECT_EQ(pdf.LastErrorCode(), 406);
    TxPDF fresh;
    // 9 is not a known strength, which gives a different code, 407, on a document that is not
    // encrypted.
    EXPECT_EQ(fresh.Encrypt(QStringLiteral("a"), QString(), 9, 0), 0);
    EXPECT_EQ(fresh.LastErrorCode(), 407);

    // Without an owner password nothing happens.
    TPDFFileProperties none(nullptr);
    // The file still has no protection at this point, as the loop worked on copies, so any change
    // to its bytes would come from the call below.
    const QByteArray before = readAll(plain);
    none.EncryptFile(plain);
    EXPECT_EQ(readAll(plain), before);
}

TEST_F(PdfFixture, RenderingPagesAndSavingEps)
{
    TxPDF pdf;
    ASSERT_EQ(pdf.LoadFromFile(textPdf(QStringLiteral("two.pdf"), 2)), 1);
    // A page of 300 x 200 points at 144 dpi: 300 x 144 / 72 = 600 and 200 x 144 / 72 = 400 pixels.
    const QImage image = pdf.RenderPageToImage(1, 144);
    EXPECT_EQ(image.size(), QSize(600, 400));
    // The document has two pages. A page out of range gives a null image, so callers have to test
    // for that.
    EXPECT_TRUE(pdf.RenderPageToImage(3, 72).isNull());
    // An EPS file holds one page. With several pages the number goes in front of the extension, so
    // "pages.eps" becomes pages1.eps and pages2.eps, while a single page below keeps the plain
    // name.
    EXPECT_EQ(pdf.SaveToEPS(path("pages.eps")), 1);
    EXPECT_TRUE(readAll(path("pages1.eps")).startsWith("%!PS-Adobe-3.0 EPSF"));
    EXPECT_TRUE(readAll(path("pages2.eps")).startsWith("%!PS-Adobe-3.0 EPSF"));

    TxPDF one;
    ASSERT_EQ(one.LoadFromFile(textPdf(QStringLiteral("one.pdf"), 1)), 1);
    EXPECT_EQ(one.SaveToEPS(path("one.eps")), 1);
    EXPECT_TRUE(readAll(path("one.eps")).startsWith("%!PS-Adobe-3.0 EPSF"));

    // No XPS writer here.
    EXPECT_FALSE(one.SaveToXPS(path("one.xps")));
    EXPECT_FALSE(QFile::exists(path("one.xps")));
}

TEST_F(PdfFixture, ExtractFilePagesRastersTheSelectedPages)
{
    const QString source = textPdf(QStringLiteral("five.pdf"), 5);
    TxPDF pdf;
    // Selects two of the five pages. The result is made of pictures of the pages, which is why no
    // text can be read from it although the sizes are kept.
    ASSERT_TRUE(pdf.ExtractFilePagesEx2(source, QString(), path("picked.pdf"), QStringLiteral("4,2")));
    EXPECT_EQ(pageSizes(path("picked.pdf")), (QStringList{"300 x 200", "300 x 200"}));
    EXPECT_TRUE(pdfText(path("picked.pdf")).trimmed().isEmpty());

    // One bad item spoils the whole list: page 1 is valid, yet nothing is written.
    EXPECT_FALSE(pdf.ExtractFilePagesEx2(source, QString(), path("bad.pdf"), QStringLiteral("1,x")));
    EXPECT_EQ(pdf.LastErrorCode(), 412);
    EXPECT_FALSE(QFile::exists(path("bad.pdf")));
    // The target name is the one checked above, and the code changes from 412 to 411 because now
    // the source is what fails.
    EXPECT_FALSE(pdf.ExtractFilePagesEx2(path("none.pdf"), QString(), path("bad.pdf"), QStringLiteral("1")));
    EXPECT_EQ(pdf.LastErrorCode(), 411);
}

// --- File-level routines

TEST_F(PdfFixture, ApplyPdfDocInfoWritesCreatorProducerAndOptions)
{
    const QString file = textPdf(QStringLiteral("info.pdf"), 1);
    {
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(file), 1);
        // Title and keywords are set here and never through the options later. They show which
        // calls keep old values and which clear them.
        pdf.SetInformation(pikTitle, QStringLiteral("Old title"));
        pdf.SetInformation(pikKeywords, QStringLiteral("old, words"));
        ASSERT_TRUE(pdf.SaveToFile(file));
    }
    // Without options: the program as Creator, the company as Producer.
    ASSERT_TRUE(ApplyPdfDocInfo(file, nullptr, false));
    QJsonObject info = qpdfInfo(file);
    EXPECT_EQ(infoValue(info, "/Creator"), programName());
    EXPECT_EQ(infoValue(info, "/Producer"), "Brevandi");
    EXPECT_EQ(ReadPdfProducer(file), "Brevandi");

    // SaveDocInfo keeps what an empty option would clear; empty Creator and Producer become
    // the company's name.
    TPDFInfoProperties options(true);
    // A letter outside ASCII, so the value has to be written as a real PDF text string to come
    // back unchanged.
    options.Author = QStringLiteral("Ann \u00c5berg");
    options.Creator.clear();
    options.Producer.clear();
    options.Subject = QStringLiteral("Subject");
    ASSERT_TRUE(ApplyPdfDocInfo(file, &options, false));
    info = qpdfInfo(file);
    EXPECT_EQ(infoValue(info, "/Author"), QStringLiteral("Ann \u00c5berg"));
    EXPECT_EQ(infoValue(info, "/Creator"), "Brevandi");
    EXPECT_EQ(infoValue(info, "/Producer"), "Brevandi");
    EXPECT_EQ(infoValue(info, "/Subject"), "Subject");
    EXPECT_EQ(infoValue(info, "/Title"), "Old title");
    EXPECT_EQ(infoValue(info, "/Keywords"), "old, words");

    // Now an empty option does clear the old value. Title and Keywords are empty in the options,
    // so both entries must disappear.
    options.SaveDocInfo = false;
    options.Producer = QStringLiteral("Producer X");
    ASSERT_TRUE(ApplyPdfDocInfo(file, &options, false));
    info = qpdfInfo(file);
    // Asks for the key itself, because infoValue would give an empty string for a missing entry
    // and for an empty one alike.
    EXPECT_FALSE(info.contains(QStringLiteral("/Title")));
    EXPECT_FALSE(info.contains(QStringLiteral("/Keywords")));
    EXPECT_EQ(infoValue(info, "/Producer"), "Producer X");
    EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}).Exit, 0);
    // After three rewrites the folder holds the one file, so no working copy was left beside it.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("info.pdf")});
}

TEST_F(PdfFixture, ApplyPdfDocInfoLeavesBadOrLockedFilesAlone)
{
    // The content is compared after the refusal, so a routine that truncates the file before it
    // has read it would be caught.
    ASSERT_TRUE(writeAll(path("damaged.pdf"), "%PDF-1.4\ngarbage\n"));
    EXPECT_FALSE(ApplyPdfDocInfo(path("damaged.pdf"), nullptr, false));
    EXPECT_EQ(readAll(path("damaged.pdf")), "%PDF-1.4\ngarbage\n");
    EXPECT_FALSE(ApplyPdfDocInfo(path("missing.pdf"), nullptr, false));
    EXPECT_FALSE(QFile::exists(path("missing.pdf")));

    // Above 2 MiB with LimitSize the file is not touched.
    const QString big = textPdf(QStringLiteral("big.pdf"), 1);
    {
        // Appends exactly 2 MiB to a small PDF, which puts the file just above the limit by the
        // size of the original.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(2 * 1024 * 1024, '\n'));
    }
    const QByteArray bigBytes = readAll(big);
    EXPECT_FALSE(ApplyPdfDocInfo(big, nullptr, true));
    EXPECT_EQ(readAll(big), bigBytes);

    // Write permissions do not stop root, so the rest would fail for no good reason. The skip
    // leaves the test at once, hence it stands after the checks that work for every user.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const QString folder = path("ro");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/doc.pdf");
    makeTextPdf(file, 1);
    const QByteArray before = readAll(file);
    // The file itself stays writable but the folder is not, so no new file can be created beside
    // it or put in its place.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(ApplyPdfDocInfo(file, nullptr, false));
    EXPECT_FALSE(MakePdfFileNonSearchable(file));
    // The folder needs its permissions back before the test ends, or the temporary folder could
    // not be deleted. The two calls above use EXPECT, which does not return early, so this line is
    // always reached from there.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(readAll(file), before);
    // Neither failed call may leave a started file behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("doc.pdf")});
}

TEST_F(PdfFixture, MakePdfFileNonSearchableKeepsPageSizesAndInformation)
{
    const QString file = path("text.pdf");
    makeTextPdf(file, 3, QStringLiteral("Searchable"), QSizeF(200, 100));
    {
        TxPDF pdf;
        ASSERT_EQ(pdf.LoadFromFile(file), 1);
        // Affects the selected page alone, so the file ends up with pages of two different sizes.
        // A routine that used one size for all pages would fail.
        pdf.SetPageDimensions(150, 250); // the selected page 1 gets a size of its own
        pdf.SetInformation(pikTitle, QStringLiteral("Kept"));
        ASSERT_TRUE(pdf.SaveToFile(file));
    }
    // Taken before the conversion as the reference for the sizes afterwards.
    const QStringList sizes = pageSizes(file);
    ASSERT_EQ(sizes, (QStringList{"150 x 250", "200 x 100", "200 x 100"}));
    // Without this check an empty result later would prove nothing, since the text might never
    // have been readable.
    ASSERT_TRUE(pdfText(file).contains(QLatin1String("Searchable")));
    ASSERT_TRUE(MakePdfFileNonSearchable(file));
    // trimmed() is needed because pdftotext puts a form feed after each page even when it finds no
    // text.
    EXPECT_TRUE(pdfText(file).trimmed().isEmpty());
    EXPECT_EQ(pageSizes(file), sizes);
    EXPECT_EQ(infoValue(qpdfInfo(file), "/Title"), "Kept");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("text.pdf")});

    ASSERT_TRUE(writeAll(path("damaged.pdf"), "%PDF-1.4\ngarbage\n"));
    EXPECT_FALSE(MakePdfFileNonSearchable(path("damaged.pdf")));
    EXPECT_EQ(readAll(path("damaged.pdf")), "%PDF-1.4\ngarbage\n");
}

TEST_F(PdfFixture, CreateMessagePdfDrawsTheText)
{
    // With just a file name the routine uses a standard text and an A4 page of 595 x 842 points.
    ASSERT_TRUE(CreateMessagePdf(path("empty.pdf")));
    EXPECT_TRUE(pdfText(path("empty.pdf")).contains(QLatin1String("This is empty file")));
    EXPECT_EQ(pageSizes(path("empty.pdf")), QStringList{QStringLiteral("595 x 842")});

    // A long text wraps between the margins; AppendPage adds it on a new last page.
    const QString file = textPdf(QStringLiteral("doc.pdf"), 1, QSizeF(595, 842));
    const QString longText =
        QStringLiteral("The conversion failed and this message takes the place of the output");
    // The last argument asks for an added page. The existing page must survive, hence two pages
    // afterwards.
    ASSERT_TRUE(CreateMessagePdf(file, longText, true));
    EXPECT_EQ(GetPdfPageCount(file), 2);
    // Reads page 2 alone, so text from the first page cannot satisfy the checks.
    const TToolResult page2 =
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                              QStringLiteral("2"), file, QStringLiteral("-")});
    // simplified() turns line breaks into single spaces, so the phrase is found wherever the text
    // was wrapped.
    EXPECT_TRUE(page2.Out.simplified().contains("this message takes the place")) << page2.Out.toStdString();
    // Trimming first removes the breaks at the end of the page. What is left to count are the
    // breaks between lines.
    EXPECT_GT(page2.Out.trimmed().count('\n'), 0); // more than one line
}

TEST_F(PdfFixture, PdfToImageFileNamesAndFormats)
{
    const QString source = textPdf(QStringLiteral("src.pdf"), 2);
    // One page: rendered as "a_b1.png", then moved to the destination's own name.
    ASSERT_TRUE(PdfToImageFile(source, path("a.b.png"), false, 72, 1));
    // The dot inside the base name becomes an underscore and the page number is added, which gives
    // the name a_b1.png. It must be gone after the move.
    EXPECT_FALSE(QFile::exists(path("a_b1.png")));
    // The last argument picks page 1, so the second page is not rendered at all.
    EXPECT_FALSE(QFile::exists(path("a_b2.png")));
    QImageReader png(path("a.b.png"));
    EXPECT_EQ(png.format(), "png");
    // At 72 dpi one point is one pixel, so the image has the page's own 300 x 200.
    EXPECT_EQ(png.size(), QSize(300, 200));

    // Every page, one TIFF each, numbered; the source deleted on request.
    const QString copy = path("copy.pdf");
    ASSERT_TRUE(QFile::copy(source, copy));
    // Page 0 means all pages. The deletion is asked for here, so the test works on a copy and
    // keeps the source for the cases below.
    ASSERT_TRUE(PdfToImageFile(copy, path("pages.tif"), true, 72, 0));
    // "II*" is the beginning of a TIFF file in little-endian byte order.
    EXPECT_TRUE(readAll(path("pages1.tif")).startsWith("II*"));
    EXPECT_TRUE(readAll(path("pages2.tif")).startsWith("II*"));
    EXPECT_FALSE(QFile::exists(copy));

    ASSERT_TRUE(PdfToImageFile(source, path("shot.bmp"), false, 36, 1));
    // "BM" opens every BMP file, so this shows the format itself and not just the extension.
    EXPECT_TRUE(readAll(path("shot.bmp")).startsWith("BM"));
    ASSERT_TRUE(PdfToImageFile(source, path("shot.jpg"), false, 36, 1));
    EXPECT_EQ(QImageReader(path("shot.jpg")).format(), "jpeg");

    // Nothing writes GIF; a file that is no PDF renders nothing and stays.
    EXPECT_FALSE(PdfToImageFile(source, path("anim.gif"), true, 72, 1));
    // Deletion was asked for, but the conversion failed. The source goes only when its replacement
    // exists.
    EXPECT_TRUE(QFile::exists(source));
    ASSERT_TRUE(writeAll(path("bad.pdf"), "not a pdf"));
    EXPECT_FALSE(PdfToImageFile(path("bad.pdf"), path("bad.png"), true, 72, 1));
    EXPECT_TRUE(QFile::exists(path("bad.pdf")));
}

TEST_F(PdfFixture, PdfToJpegFilesOverItsOwnSource)
{
    // Source and destination the same: the output takes the name, the source goes.
    const QString file = textPdf(QStringLiteral("page.pdf"), 1);
    QStringList reported;
    // 0 means success and -1 failure. The callback gets the name of each file that was written.
    EXPECT_EQ(PdfToJpegFiles(file, file, 72, [&](const QString &f) { reported << f; }), 0);
    // The name still ends in .pdf while the content is a JPEG, so the format has to be told from
    // the bytes.
    EXPECT_EQ(QImageReader(file).format(), "jpeg");
    EXPECT_EQ(reported, QStringList{file});
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("page.pdf")});

    const QString three = textPdf(QStringLiteral("three.pdf"), 3);
    reported.clear();
    EXPECT_EQ(PdfToJpegFiles(three, path("out.x.jpg"), 36, [&](const QString &f) { reported << f; }), 0);
    // The callback reports in page order and with the final names: the inner dot becomes an
    // underscore, then comes the page number.
    EXPECT_EQ(reported, (QStringList{path("out_x1.jpg"), path("out_x2.jpg"), path("out_x3.jpg")}));
    EXPECT_FALSE(QFile::exists(three));

    // A source that does not render is kept under its own name.
    ASSERT_TRUE(writeAll(path("bad.pdf"), "not a pdf"));
    EXPECT_EQ(PdfToJpegFiles(path("bad.pdf"), path("bad.pdf"), 72), -1);
    // With source and destination the same, a failure must not cost the only copy.
    EXPECT_EQ(readAll(path("bad.pdf")), "not a pdf");
    // Cleared away so that the number of files counted further down works out.
    ASSERT_TRUE(QFile::remove(path("bad.pdf")));

    // Names up to the longest a folder entry takes (in bytes: 82 CJK characters are 246) turn
    // into their JPEG as well, and leave nothing else behind.
    for (const char *tail : {"a.pdf", "abcde.pdf"}) {
        // The character takes three bytes in UTF-8: 82 x 3 = 246, plus 5 for "a.pdf" is 251, plus
        // 9 for "abcde.pdf" is 255, the usual limit of a folder entry. A working name made by
        // adding a suffix would not fit.
        const QString name = path(QString(82, QChar(0x6587)) + QLatin1String(tail));
        // Puts the length in bytes into the failure message, since that is what the two cases
        // differ in.
        SCOPED_TRACE(QFile::encodeName(QFileInfo(name).fileName()).size());
        textPdf(QFileInfo(name).fileName(), 1);
        reported.clear();
        EXPECT_EQ(PdfToJpegFiles(name, name, 72, [&](const QString &f) { reported << f; }), 0);
        EXPECT_EQ(QImageReader(name).format(), "jpeg");
        EXPECT_EQ(reported, QStringList{name});
        const QStringList left = QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.contains(QFileInfo(name).fileName())) << left.join(u' ').toStdString();
        // The four JPEGs from above, page.pdf and out_x1 to out_x3, plus the current file make
        // five. Hidden files are listed too, so a leftover working file with a leading dot would
        // show.
        EXPECT_EQ(left.size(), 5) << left.join(u' ').toStdString();
        // Removed so that the next round arrives at five again.
        ASSERT_TRUE(QFile::remove(name));
    }
}

TEST_F(PdfFixture, ImageFilesToPdfSkipsOnlyRepeatedImages)
{
    // BMP is written without compression, so pictures of the same dimensions have the same file
    // size whatever they show.
    const QByteArray red = imageBytes(filled(120, 80, Qt::red), "bmp");
    const QByteArray blue = imageBytes(filled(120, 80, Qt::blue), "bmp");
    ASSERT_EQ(red.size(), blue.size()); // equal size, different pictures
    ASSERT_TRUE(writeAll(path("a.bmp"), red));
    ASSERT_TRUE(writeAll(path("b.bmp"), red));
    ASSERT_TRUE(writeAll(path("c.bmp"), blue));
    ASSERT_TRUE(writeAll(path("broken.png"), "no image"));

    // Two names with identical bytes give one page, so repetition is judged by content and not by
    // name.
    QStringList same{path("a.bmp"), path("b.bmp")};
    ASSERT_TRUE(ImageFilesToPdf(same, path("same.pdf"), QString()));
    EXPECT_EQ(GetPdfPageCount(path("same.pdf")), 1);

    // The unreadable file in the middle is passed over, and the two real pictures still get their
    // pages.
    QStringList different{path("a.bmp"), path("broken.png"), path("c.bmp")};
    ASSERT_TRUE(ImageFilesToPdf(different, path("different.pdf"), QStringLiteral("Stamp")));
    // One pixel becomes one point here: 120 x 80 pixels give a page of 120 x 80. The two pictures
    // have equal sizes in bytes and must not be taken for repeats.
    EXPECT_EQ(pageSizes(path("different.pdf")), (QStringList{"120 x 80", "120 x 80"}));
    // The given text appears once on each of the two pages.
    EXPECT_EQ(pdfText(path("different.pdf")).count(QLatin1String("Stamp")), 2);

    QStringList none{path("broken.png")};
    // If no image can be read there is nothing to put on a page, so the call fails and no empty
    // PDF is written.
    EXPECT_FALSE(ImageFilesToPdf(none, path("none.pdf"), QString()));
    EXPECT_FALSE(QFile::exists(path("none.pdf")));

    ASSERT_TRUE(ImageFileToPdf(path("c.bmp"), path("one.pdf")));
    EXPECT_EQ(pageSizes(path("one.pdf")), QStringList{QStringLiteral("120 x 80")});
}

TEST_F(PdfFixture, ImageFilesToPdfRecodesLargeImagesFirst)
{
    // Noise keeps the PNG above 256 KiB.
    QImage noisy(2000, 1000, QImage::Format_RGB32);
    // A fixed seed gives the same picture on every run. The arithmetic is unsigned and wraps at 32
    // bits, and the OR sets the alpha byte of the pixel without changing the seed.
    quint32 seed = 7;
    for (int y = 0; y < noisy.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(noisy.scanLine(y));
        for (int x = 0; x < noisy.width(); ++x)
            line[x] = (seed = seed * 1664525u + 1013904223u) | 0xFF000000u;
    }
    // The bytes are PNG although the file is named .gif, so the image has to be recognised by its
    // content.
    const QByteArray gif = imageBytes(noisy);
    ASSERT_TRUE(writeAll(path("big.gif"), gif)); // no GIF writer: becomes a new JPEG beside it
    // An unrelated file already holds the name the JPEG would take.
    ASSERT_TRUE(writeAll(path("big.jpg"), "somebody's notes"));
    QStringList files{path("big.gif")};
    ASSERT_TRUE(ImageFilesToPdf(files, path("big.pdf"), QString()));
    // The list is changed in place to name the file that was really used. As big.jpg is taken, a
    // number is added, which gives big0.jpg.
    EXPECT_EQ(files, QStringList{path("big0.jpg")});
    // Neither the unrelated file nor the original picture may be overwritten.
    EXPECT_EQ(readAll(path("big.jpg")), QByteArray("somebody's notes"));
    EXPECT_EQ(readAll(path("big.gif")), gif);
    // The picture was also made smaller: 2000 x 1000 times 0.8 is 1600 x 800, with the proportions
    // kept.
    EXPECT_EQ(pageSizes(path("big.pdf")), QStringList{QStringLiteral("1600 x 800")});
}

TEST_F(PdfFixture, ConvertImageFileByDestinationExtension)
{
    ASSERT_TRUE(writeAll(path("in.png"), imageBytes(filled(30, 20, Qt::green))));
    // The same source goes to two formats, and the extension of the destination alone decides
    // which.
    ASSERT_TRUE(ConvertImageFile(path("in.png"), path("out.jpg")));
    EXPECT_EQ(QImageReader(path("out.jpg")).format(), "jpeg");
    ASSERT_TRUE(ConvertImageFile(path("in.png"), path("out.tif")));
    EXPECT_TRUE(readAll(path("out.tif")).startsWith("II*"));
    // There is no writer for GIF, so the call fails although the source is fine.
    EXPECT_FALSE(ConvertImageFile(path("in.png"), path("out.gif")));
    EXPECT_FALSE(ConvertImageFile(path("missing.png"), path("out2.jpg")));
    EXPECT_FALSE(QFile::exists(path("out2.jpg")));
}

// --- File operations of the PDF options

TEST_F(PdfFixture, LinearizeAndInitialView)
{
    const QString file = textPdf(QStringLiteral("doc.pdf"), 3);
    TPDFFileProperties options(nullptr);
    options.Linearize(file); // without poLinearized nothing happens
    // The counterpart to the check after the option is set: it shows that the file was not
    // linearized from the start.
    EXPECT_FALSE(isLinearized(file));
    // Adds the one flag and keeps the options that were set already.
    options.SetOptions(options.Options() | poLinearized);
    options.Linearize(file);
    EXPECT_TRUE(isLinearized(file));

    // The same view settings are changed and applied three times to one file, so each call has to
    // replace what the call before it wrote.
    TPDFViewProperties *view = options.View();
    view->PageMode = ppmShowOutlines;
    view->PageLayout = plTwoColumnsOddLeft;
    view->PageZoom = pzm150;
    ASSERT_TRUE(view->UpdateDocument(file));
    QByteArray json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), file}).Out;
    EXPECT_TRUE(json.contains("\"/PageMode\": \"/UseOutlines\"")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"/PageLayout\": \"/TwoColumnLeft\""));
    EXPECT_TRUE(json.contains("\"/XYZ\",\n") || json.contains("\"/XYZ\""));
    // A zoom of 150 percent is written as the factor 1.5 in an /XYZ destination.
    EXPECT_TRUE(json.contains("1.5"));

    view->PageZoom = pzmFitWidth;
    ASSERT_TRUE(view->UpdateDocument(file));
    json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), file}).Out;
    // Fit to width has its own kind of destination, /FitH, and takes no zoom factor.
    EXPECT_TRUE(json.contains("\"/FitH\""));
    view->PageZoom = pzmDefault;
    view->PageLayout = plNoPreference;
    ASSERT_TRUE(view->UpdateDocument(file));
    json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), file}).Out;
    // The defaults mean no entry at all. The entries written by the earlier calls must be removed,
    // not just left out of new files.
    EXPECT_FALSE(json.contains("/OpenAction"));
    EXPECT_FALSE(json.contains("/PageLayout"));
    EXPECT_FALSE(view->UpdateDocument(path("missing.pdf")));
}

TEST_F(PdfFixture, FixProducerProtectsOrWritesInformation)
{
    const QString file = textPdf(QStringLiteral("doc.pdf"), 1);
    TPDFFileProperties options(nullptr);
    TPDFInfoProperties info(false);
    info.Subject = QStringLiteral("About");
    // The information passed in is written, and an empty producer becomes the company's name.
    options.FixProducer(file, &info); // no password: the information only
    EXPECT_EQ(infoValue(qpdfInfo(file), "/Subject"), "About");
    EXPECT_EQ(infoValue(qpdfInfo(file), "/Producer"), "Brevandi");

    // From here on a password is set, so the same call also protects the file.
    options.Encrypt()->SetUserPassword(QStringLiteral("open"));
    options.Encrypt()->SetUserPermissions(eupPrint | eupCopy);
    options.Info()->SetTitle(QStringLiteral("Protected"));
    // No information is passed this time, so the title has to come from the options' own
    // information.
    options.FixProducer(file, nullptr);
    const TToolResult shown = runTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"),
                                                               QStringLiteral("--password=open"), file});
    // No strength was chosen, so revision 4 is what the default gives.
    EXPECT_TRUE(shown.Out.contains("R = 4")) << shown.Out.toStdString();
    // Without the password the text cannot be read. The information is read with it in the next
    // check.
    EXPECT_TRUE(pdfText(file).isEmpty());
    EXPECT_EQ(infoValue(qpdfInfo(file, QStringLiteral("open")), "/Title"), "Protected");

    // A file that does not load raises with the PDF object's text and is left as it was.
    ASSERT_TRUE(writeAll(path("bad.pdf"), "%PDF-1.4\n"));
    try {
        // This routine throws where others return false, so callers need a handler. Reaching the
        // line after it counts as a failure.
        options.FixProducer(path("bad.pdf"), nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const EPDFError &e) {
        EXPECT_STREQ(e.what(), "Invalid file structure, file is damaged");
    }
    EXPECT_EQ(readAll(path("bad.pdf")), "%PDF-1.4\n");
}

TEST_F(PdfFixture, OutputPassFinalAndIntermediateForms)
{
    // One set of options is applied twice, first as the final pass and then as an intermediate
    // one. The differences between the two files are therefore due to the form alone.
    TPDFFileProperties options(nullptr);
    // An empty creator is replaced by the company's name, as the check on the final file shows.
    options.Info()->Creator.clear();
    options.Info()->SetTitle(QStringLiteral("Report"));
    options.Encrypt()->SetUserPassword(QStringLiteral("reader"));
    options.Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    options.Encrypt()->SetStrength(es256AES_10X);
    options.SetOptions(options.Options() | poLinearized);
    options.SetVersion(QStringLiteral("1.6"));
    options.View()->PageMode = ppmFullScreen;
    // Signing is asked for so that the pass has to answer. It reports one message and still
    // succeeds.
    options.Sign()->PFXFile = QStringLiteral("cert.pfx");
    options.Sign()->PFXPassword = QStringLiteral("pfx");
    options.Sign()->SignName = QStringLiteral("Field");

    const QString final = textPdf(QStringLiteral("final.pdf"), 2);
    QStringList log;
    QString error;
    ASSERT_TRUE(options.ApplyOutputPass(final, pofFinal, &error, [&](TLogInfo, const QString &text) {
        log << text;
    })) << error.toStdString();
    EXPECT_EQ(log, QStringList{QStringLiteral("Signing is not available: the PDF is not signed")});
    for (const QString &text : log) // passwords never reach the log
        EXPECT_FALSE(text.contains(QLatin1String("reader")) || text.contains(QLatin1String("owner")));
    // Empty output here means that the file could not be opened without a password, so the
    // following checks pass the user password along.
    EXPECT_TRUE(pdfInfo(final).isEmpty()); // asks for the password
    EXPECT_EQ(pdfInfoField(final, QStringLiteral("Title"), QStringLiteral("reader")), "Report");
    EXPECT_EQ(pdfInfoField(final, QStringLiteral("Creator"), QStringLiteral("reader")), "Brevandi");
    EXPECT_EQ(pdfInfoField(final, QStringLiteral("Optimized"), QStringLiteral("reader")), "yes");
    EXPECT_TRUE(runTool(QStringLiteral("qpdf"),
                        {QStringLiteral("--show-encryption"), QStringLiteral("--password=reader"), final})
                    .Out.contains("R = 6"));
    // Shows that linearization and encryption were both in effect in the finished file, so neither
    // step undid the other.
    EXPECT_TRUE(isLinearized(final, QStringLiteral("reader")));

    const QString intermediate = textPdf(QStringLiteral("part.pdf"), 2);
    // The messages of the first pass would otherwise make the check for an empty log fail.
    log.clear();
    ASSERT_TRUE(options.ApplyOutputPass(intermediate, pofIntermediate, &error,
                                        [&](TLogInfo, const QString &text) { log << text; }));
    EXPECT_TRUE(log.isEmpty());
    // An intermediate file is still to be worked on, so it is neither encrypted nor linearized,
    // and signing is not mentioned. Title, version and view are written all the same.
    EXPECT_EQ(pdfInfoField(intermediate, QStringLiteral("Encrypted")), "no");
    EXPECT_EQ(pdfInfoField(intermediate, QStringLiteral("Optimized")), "no");
    EXPECT_EQ(pdfInfoField(intermediate, QStringLiteral("Title")), "Report");
    EXPECT_EQ(pdfInfoField(intermediate, QStringLiteral("PDF version")), "1.6");
    EXPECT_FALSE(isLinearized(intermediate));
    EXPECT_TRUE(runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), intermediate})
                    .Out.contains("\"/PageMode\": \"/FullScreen\""));

    // A file that does not load reports why and stays as it was.
    ASSERT_TRUE(writeAll(path("bad.pdf"), "%PDF-1.4\n"));
    EXPECT_FALSE(options.ApplyOutputPass(path("bad.pdf"), pofFinal, &error));
    // The reason is returned through the pointer as text, and nothing is thrown as FixProducer
    // does.
    EXPECT_EQ(error, "Invalid file structure, file is damaged");
    EXPECT_EQ(readAll(path("bad.pdf")), "%PDF-1.4\n");
}

namespace {

// A one-page PDF as another program writes it: text in an embedded TrueType font (Liberation
// Sans) with WinAnsi encoding, plus what a case adds to the catalog, the page or the font.
QByteArray foreignPdf(const QByteArray &CatalogExtra, const QByteArray &PageExtra, const QByteArray &FontDict)
{
    // Embeds the real font file, since a check for embedded fonts needs data it can work with.
    const QByteArray ttf =
        readAll(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"));
    // The word drawn here is searched for after each pass, to show that the text survived.
    const QByteArray content = "BT /F1 24 Tf 20 100 Td (Archive) Tj ET";
    // The widths cover the characters 32 to 126, which makes 126 - 32 + 1 = 95 entries. A case can
    // pass a font dictionary of its own to replace this one.
    const QByteArray font =
        FontDict.isEmpty()
            ? "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 /LastChar "
              "126 /Widths [" +
                  QByteArray("556 ").repeated(95) + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>"
            : FontDict;
    // The position in the list is the object number the references use: 1 catalog, 2 page tree, 3
    // page, 4 content, 5 font, 6 font descriptor, 7 font file, 8 embedded file, 9 its file
    // specification. The last two are in every file, but nothing leads to them unless a case names
    // object 9.
    return testsupport::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources << /Font << /F1 5 "
         "0 R "
         ">> >> " +
             PageExtra + " >>",
         "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream", font,
         "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
         "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 728 /StemV 80 /FontFile2 7 0 R >>",
         "<< /Length " + QByteArray::number(ttf.size()) + " /Length1 " + QByteArray::number(ttf.size()) +
             " >>\nstream\n" + ttf + "\nendstream",
         "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream",
         "<< /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 8 0 R >> >>"});
}

} // namespace

TEST_F(PdfFixture, PdfaIsClaimedOnlyWhereTheContentMeetsTheLevel)
{
    // Stops early if the font is not installed. All cases would otherwise be built around an empty
    // font file and fail for the wrong reason.
    ASSERT_FALSE(readAll(QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"))
                     .isEmpty());
    // Indexed by the level's enumeration value, so the order here has to match the enumeration.
    // Index 0 belongs to no level and stays empty.
    static const char *const levelNames[] = {"", "1b", "2b", "2u", "3b", "3u"};
    const std::vector<TPDFA_Ver> levels{pdfa_1b, pdfa_2b, pdfa_2u, pdfa_3b, pdfa_3u};
    // A case lists the levels it still meets. A transparency group rules out level 1b, text
    // without Unicode rules out the two u levels, and an embedded file leaves just part 3. In the
    // annotations /F holds flag bits: 4 is print, 2 is hidden, so 6 is both.
    struct
    {
        const char *Name;
        QByteArray Catalog, Page, Font;
        std::vector<TPDFA_Ver> Claimed; // the levels this content meets
        // A piece of the message expected when a level is refused. It stays empty where every
        // level is met.
        const char *Reason;
    } const cases[] = {
        {"plain page", "", "", "", levels, ""},
        {"font not embedded",
         "",
         "",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         {},
         "font Helvetica is not embedded"},
        {"transparency group",
         "",
         "/Group << /S /Transparency /CS /DeviceRGB >>",
         "",
         {pdfa_2b, pdfa_2u, pdfa_3b, pdfa_3u},
         "transparency group"},
        {"fields without appearances",
         "/AcroForm << /Fields [] /NeedAppearances true >>",
         "",
         "",
         {},
         "NeedAppearances"},
        {"text without Unicode",
         "",
         "",
         "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 6 0 R >>",
         {pdfa_1b, pdfa_2b, pdfa_3b},
         "maps its text to no Unicode"},
        {"embedded file",
         "/Names << /EmbeddedFiles << /Names [(note.txt) 9 0 R] >> >>",
         "",
         "",
         {pdfa_3b, pdfa_3u},
         "embedded file"},
        {"launch action", "/OpenAction << /S /Launch /F (calc.exe) >>", "", "", {}, "Launch action"},
        // Annotations: printed as shown, with an appearance of their own where they show one.
        {"printed link", "",
         "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 90 40] /F 4 /Border [0 0 0]"
         " /A << /S /URI /URI (https://example.org/) >> >>]",
         "", levels, ""},
        {"link without flags",
         "",
         "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 90 40] /A << /S /URI /URI "
         "(https://example.org/) "
         ">> >>]",
         "",
         {},
         "annotation Link without flags"},
        {"hidden note without appearance",
         "",
         "/Annots [<< /Type /Annot /Subtype /Text /Rect [10 150 30 170] /F 6 /Contents (note) >>]",
         "",
         {},
         "hidden annotation Text"},
        {"printed note without appearance",
         "",
         "/Annots [<< /Type /Annot /Subtype /Text /Rect [10 150 30 170] /F 4 /Contents (note) >>]",
         "",
         {},
         "annotation Text without an appearance"},
        {"sound",
         "",
         "/Annots [<< /Type /Annot /Subtype /Sound /Rect [10 150 30 170] /F 4 >>]",
         "",
         {},
         "Sound"},
    };
    for (const auto &c : cases) {
        const QByteArray input = foreignPdf(c.Catalog, c.Page, c.Font);
        for (const TPDFA_Ver level : levels) {
            const QString name = QLatin1String(levelNames[level]);
            SCOPED_TRACE(std::string(c.Name) + " as PDF/A-" + name.toStdString());
            const QString file = path(QStringLiteral("pdfa.pdf"));
            // Written anew for each level, because the pass changes the file in place.
            ASSERT_TRUE(writeAll(file, input));
            TPDFFileProperties options(nullptr);
            options.SetPDFA_Ver(level);
            options.SetPDFA(true);
            QStringList log;
            // The pass succeeds even if the level is not met. The file is then written as an
            // ordinary PDF and the log says why.
            ASSERT_TRUE(options.ApplyOutputPass(file, pofFinal, nullptr,
                                                [&](TLogInfo, const QString &t) { log << t; }));
            EXPECT_TRUE(pdfText(file).contains(QLatin1String("Archive")));
            EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}).Exit, 0);
            EXPECT_EQ(pdfInfoField(file, QStringLiteral("Encrypted")), "no");
            const QByteArray meta = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file}).Out;
            const QByteArray json = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), file}).Out;
            const bool claimed = std::find(c.Claimed.begin(), c.Claimed.end(), level) != c.Claimed.end();
            if (!claimed) {
                // The marker in the metadata is the claim itself, so it must be absent whenever
                // the content falls short.
                EXPECT_FALSE(meta.contains("pdfaid")) << meta.toStdString();
                // Exactly one message, and it names both the level and the cause, so a user can
                // tell what to change.
                ASSERT_EQ(log.size(), 1);
                EXPECT_TRUE(log.first().contains(QStringLiteral("PDF/A-") + name))
                    << log.first().toStdString();
                EXPECT_TRUE(log.first().contains(QLatin1String(c.Reason))) << log.first().toStdString();
                continue;
            }
            EXPECT_TRUE(log.isEmpty()) << log.join(u'|').toStdString();
            // What the level asks, read off the written file.
            const QByteArray part = level == pdfa_1b ? "1" : level <= pdfa_2u ? "2" : "3";
            const QByteArray conformance = level == pdfa_2u || level == pdfa_3u ? "U" : "B";
            EXPECT_TRUE(meta.contains("<pdfaid:part>" + part + "</pdfaid:part>")) << meta.toStdString();
            EXPECT_TRUE(meta.contains("<pdfaid:conformance>" + conformance + "</pdfaid:conformance>"));
            // The output intent has this subtype in all three parts of the standard, in spite of
            // the 1 in its name.
            EXPECT_TRUE(json.contains("/GTS_PDFA1"));
            // Part 1 is built on PDF 1.4, while parts 2 and 3 are built on 1.7.
            EXPECT_EQ(pdfInfoField(file, QStringLiteral("PDF version")), level == pdfa_1b ? "1.4" : "1.7");
            const QStringList fonts = QString::fromUtf8(runTool(QStringLiteral("pdffonts"), {file}).Out)
                                          .split(u'\n', Qt::SkipEmptyParts);
            ASSERT_EQ(fonts.size(), 3); // two heading lines, one font
            // The pattern reads the columns for embedded, subset and Unicode map, followed by the
            // object number. The first has to be yes, while the other two may be either.
            EXPECT_TRUE(fonts.at(2).contains(
                QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))))
                << fonts.at(2).toStdString(); // embedded
            if (level == pdfa_1b) {
                // Even if the input used no transparency, the writer itself must not bring any in
                // for part 1.
                EXPECT_FALSE(json.contains("/Transparency"));
            }
        }
    }
}

TEST_F(PdfFixture, PdfaModeWritesTheLevelItIsGiven)
{
    TxPDF pdf;
    // Set before anything is drawn, so the image added below falls under the rules of the level.
    EXPECT_TRUE(pdf.SetPDFAModeEx(pdfa_1b, true));
    pdf.SetPageDimensions(300, 200);
    // The angle brackets have a meaning in XML. They must arrive in the metadata as &lt; and &gt;,
    // or the metadata would not be well formed.
    pdf.SetInformation(pikTitle, QStringLiteral("Archive <1>"));
    pdf.DrawText(20, 100, QStringLiteral("Archived"));
    QImage translucent(20, 20, QImage::Format_ARGB32);
    // Alpha 128 of 255 is about half transparent, which would normally need a soft mask.
    translucent.fill(QColor(255, 0, 0, 128));
    pdf.AddImageFromImage(translucent);
    pdf.DrawImage(200, 150, 20, 20);
    ASSERT_TRUE(pdf.SaveToFile(path("archive.pdf")));
    EXPECT_EQ(pdfInfoField(path("archive.pdf"), QStringLiteral("PDF version")), "1.4");
    const TToolResult meta =
        runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), path("archive.pdf")});
    EXPECT_TRUE(meta.Out.contains("<pdfaid:part>1</pdfaid:part>")) << meta.Out.toStdString();
    EXPECT_TRUE(meta.Out.contains("<pdfaid:conformance>B</pdfaid:conformance>"));
    EXPECT_TRUE(meta.Out.contains("Archive &lt;1&gt;"));
    const QByteArray json =
        runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), path("archive.pdf")}).Out;
    EXPECT_TRUE(json.contains("/GTS_PDFA1"));
    // Looks for a soft mask that refers to another object, so a digit follows the key. An entry
    // naming /None would not match.
    EXPECT_FALSE(QString::fromUtf8(json).contains(QRegularExpression(QStringLiteral("\"/SMask\": \"\\d"))))
        << "an image with a soft mask"; // no transparency in PDF/A-1
    // The restrictions of the level must not cost the text, which has to stay readable.
    EXPECT_TRUE(pdfText(path("archive.pdf")).contains(QLatin1String("Archived")));

    // The output pass of a PDF/A set writes its level (2b by default) and never protects it.
    TPDFFileProperties options(nullptr);
    options.SetPDFA(true);
    options.Encrypt()->SetOwnerPassword(QStringLiteral("owner"));
    const QString file = textPdf(QStringLiteral("pass.pdf"), 1);
    QStringList log;
    ASSERT_TRUE(
        options.ApplyOutputPass(file, pofFinal, nullptr, [&](TLogInfo, const QString &t) { log << t; }));
    // The password in the options conflicts with PDF/A, so the file is left open. One message is
    // logged, and the call still succeeds.
    EXPECT_EQ(log.size(), 1);
    EXPECT_EQ(pdfInfoField(file, QStringLiteral("Encrypted")), "no");
    EXPECT_EQ(pdfInfoField(file, QStringLiteral("PDF version")), "1.7");
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file})
                    .Out.contains("<pdfaid:part>2</pdfaid:part>"));
    // The producer must also appear in the XMP metadata, which is a separate place from the
    // document information.
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), file})
                    .Out.contains("<pdf:Producer>Brevandi</pdf:Producer>"));
}
