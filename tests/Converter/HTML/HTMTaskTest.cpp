// The older HTML converter: the fallback PDF of the highlighted XML, page export with headers,
// watermark, page limits and the metafile budget, the engine route, resources on local files and
// on the loopback server, and the text and spreadsheet outputs.
#include "Converter/HTML/HTMTask.h"
#include "Common/uAdvHttp.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/HTMProp.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/HTML/HtDocument.h"
#include "Converter/HTML/HtmlViewer.h"
#include "Converter/HTML/gtHtmlViewInterface.h"
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/HTML/xWordUtils.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"
#include "Converter/XML/XMLTaskPDFHighlight.h"
#include "HtmlTaskFixture.h"
#include "LoopbackServer.h"
#include "OfficeProfile.h"
#include "PdfJoinRecorder.h"
#include "Platform/RunFolder.h"
#include "RtfText.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <tiffio.h>

using testsupport::havePdfTools;
using testsupport::readAll;
using testsupport::runTool;
using testsupport::TToolRun;
using testsupport::writeAll;

namespace {

// The first and last page options both get Page, so the tool prints that one page, counted from 1,
// and "-" sends the text to standard output instead of a file.
QString pageText(const QString &Pdf, int Page)
{
    return runTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-f"), QString::number(Page), QStringLiteral("-l"), QString::number(Page),
                    Pdf, QStringLiteral("-")})
        .Out;
}

// Gives -1 when the tool's output has no "Pages:" line, as for a file that needs a password;
// ImagePdfRoutes relies on this. Otherwise the six characters of "Pages:" are skipped and the rest
// of the line is trimmed and parsed, so "Pages:          3" gives 3.
int pdfPages(const QString &Pdf)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {Pdf}).Out;
    const qsizetype at = info.indexOf(QLatin1String("Pages:"));
    return at < 0 ? -1 : info.mid(at + 6).section(u'\n', 0, 0).trimmed().toInt();
}

// A solid colour compresses to very few bytes even at large dimensions, so a test that needs a big
// file has to pad the result itself.
QByteArray pngBytes(int W, int H)
{
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer b;
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return b.data();
}

// Paragraphs enough for Pages A4 pages, each page's first line named "Start N".
QByteArray pagesHtml(int Pages)
{
    QByteArray html = "<html><body>";
    for (int p = 1; p <= Pages; ++p) {
        // The first paragraph carries no break, so the number of pages equals Pages: for 3, Start1
        // is plain while Start2 and Start3 each open a new page.
        html += "<p" + QByteArray(p > 1 ? " style=\"page-break-before: always\"" : "") + ">Start" +
                QByteArray::number(p) + "</p>";
    }
    return html + "</body></html>";
}

class THTMTaskTest : public testsupport::THtmlTaskFixture
{
};

// --- The fallback of the highlighted XML

// The renderer of the HTML-to-PDF task, made to fail; optionally the source goes first.
class TBrokenRenderer : public ThclHTMPDFTask
{
public:
    using ThclHTMPDFTask::ThclHTMPDFTask;
    TConvertResult SaveFile(const QString &) override
    {
        // The source is removed before the throw, so by the time the error starts the fallback
        // there is nothing left for it to read.
        if (DropSource)
            QFile::remove(Source);
        throw EHtRenderError("layout failed");
    }
    // Both values are static and so shared by every instance. DropSource stays on until the
    // destructor of TFallbackScope clears it; Source keeps its last value but is read only while
    // DropSource is on.
    static inline bool DropSource = false;
    static inline QString Source;
};

// The highlighted XML to PDF through the broken renderer and this converter, undone at the end.
struct TFallbackScope
{
    // Puts the broken renderer under the name of the real one and then registers this converter as
    // what takes over when it fails. An object of this type has to live as long as the conversions
    // that depend on that setup.
    TFallbackScope()
    {
        // HighlightCodeBase is 0 only while the PDF task is looked up and registered, and then
        // gets its old value back, so later code sees no change. The lookup keeps a second scope
        // in the same process from registering the task again, since the destructor does not take
        // it out.
        const int base = HighlightCodeBase;
        HighlightCodeBase = 0;
        if (!ConverterManager().GetTask(xctPDF))
            registerXMLTaskPDFHighlight();
        HighlightCodeBase = base;
        RegisterChildTaskClass(QStringLiteral("ThclHTMPDFTask"), ChildTaskClassOf<TBrokenRenderer>());
        registerHTMTask();
    }
    // Puts the real renderer back and takes the fallback class out, so tests that run afterwards
    // do not meet the broken one. The flag is cleared here too, because a test that leaves early
    // would otherwise pass it on.
    ~TFallbackScope()
    {
        registerHclHTMPDFTask();
        UnregisterChildTaskClass(QString::fromLatin1(HTMLiteTaskClass));
        TBrokenRenderer::DropSource = false;
    }
    // A copy would run the destructor a second time and undo the registrations while the first
    // object still counts on them.
    TFallbackScope(const TFallbackScope &) = delete;
    TFallbackScope &operator=(const TFallbackScope &) = delete;
};

// Answers the converter's questions without a user: an existing destination gets crOK, and a
// missing file or a custom event gets crSkip, so a batch never waits for input.
class TPlainController : public ITaskController
{
public:
    void AskOverwrite(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crOK; }
    void FileNotFound(QObject *, QString &, TConvertResult &CheckResult) override { CheckResult = crSkip; }
    void CustomEvent(QObject *, int, TConvertResult &CheckResult, void *) override { CheckResult = crSkip; }
};

TEST_F(THTMTaskTest, HighlightedXmlFallsBackToThisConverter)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    TFallbackScope fallback;

    const QString xml = file(QStringLiteral("doc.xml"), "<?xml version=\"1.0\"?>\n<catalog><book id=\"1\">"
                                                        "<title>Alpha</title></book></catalog>\n");
    const QString log = path(QStringLiteral("run.log"));
    TXMLProperties props;
    props.HTML()->SetLogFileName(log);
    props.NoGUI = true;
    props.SetConvertType(xctPDF);
    props.HTML()->PDF()->Encrypt()->SetUserPassword(QStringLiteral("user-secret"));
    props.SetDestination(path(QStringLiteral("out/")));
    props.List()->Add(xml);
    {
        // The inner block destroys the converter before the properties change and the results are
        // read. The properties are passed by address and therefore have to outlive it.
        TCustomConverter converter(&props);
        converter.SetController(std::make_shared<TPlainController>());
        converter.Execute();
        EXPECT_EQ(converter.ConvertedCount(), 1);
    }
    props.HTML()->SetLogFileName(QString());
    const QString pdf = path(QStringLiteral("out/doc.pdf"));
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // The logged message shows that the broken renderer was really reached and failed. Without
    // this check, a PDF made on some other route would pass the test as well.
    EXPECT_TRUE(QString::fromUtf8(readAll(log)).contains(QStringLiteral("HCL Problem: layout failed")));
    EXPECT_EQ(runTool(QStringLiteral("qpdf"),
                      {QStringLiteral("--check"), QStringLiteral("--password=user-secret"), pdf})
                  .Code,
              0);
    // Protected with the user's password, readable with it.
    EXPECT_NE(runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).Code, 0);
    const QString text =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-upw"), QStringLiteral("user-secret"), pdf, QStringLiteral("-")})
            .Out;
    EXPECT_TRUE(text.contains(QStringLiteral("catalog"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Alpha")));

    // A source gone by the time the fallback runs: skipped there, the renderer's error goes on.
    const QString html = file(QStringLiteral("gone.html"), "<p>gone</p>");
    // Called directly, the converter reports a missing source as crSkip and creates no file. This
    // is the answer the fallback gets in the case below.
    THTMTask direct(&props_);
    EXPECT_EQ(direct.Convert(path(QStringLiteral("missing.html")), path(QStringLiteral("m.pdf")), nullptr),
              crSkip);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("m.pdf"))));
    // Here the renderer deletes gone.html and throws, and the fallback then finds no source and
    // skips. The caller must still see EHtRenderError: a skip in the fallback may not hide the
    // failure that started it.
    TBrokenRenderer::DropSource = true;
    TBrokenRenderer::Source = html;
    TBrokenRenderer renderer(&props_);
    EXPECT_THROW(renderer.Convert(html, path(QStringLiteral("gone.pdf")), nullptr), EHtRenderError);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("gone.pdf"))));
}

TEST_F(THTMTaskTest, FallbackInACombinedBatchIsAPart)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    TFallbackScope fallback;
    // The join records its parts: each plain, each with its own file's text.
    testsupport::TPdfJoinRecorder join;
    // These are references into the recorder, bound before the batch runs, so they show what it
    // collects during Execute. The texts must be taken at join time because the part files no
    // longer exist afterwards.
    const QStringList &parts = join.Parts(), &texts = join.Texts();

    TXMLProperties props;
    props.NoGUI = true;
    props.SetConvertType(xctPDF);
    // A password is set although the parts are expected to be plain: protection belongs to the
    // joined file, and join.Plain() below fails if a part was already encrypted.
    props.HTML()->PDF()->Encrypt()->SetUserPassword(QStringLiteral("user-secret"));
    props.SetCombineFiles(true);
    const QString joined = path(QStringLiteral("out/joined.pdf"));
    // In a combining batch the destination names the one joined file, not a folder as in the test
    // above.
    props.SetDestination(joined);
    for (const char *name : {"Alpha", "Bravo"})
        props.List()->Add(
            file(QString::fromLatin1(name) + QStringLiteral(".xml"),
                 QByteArray("<?xml version=\"1.0\"?>\n<doc><title>") + name + "Text</title></doc>\n"));
    {
        TCustomConverter converter(&props);
        converter.SetController(std::make_shared<TPlainController>());
        converter.Execute();
        EXPECT_EQ(converter.ConvertedCount(), 2);
    }
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(join.Plain());
    EXPECT_TRUE(texts.value(0).contains(QStringLiteral("AlphaText"))) << texts.value(0).toStdString();
    EXPECT_TRUE(texts.value(1).contains(QStringLiteral("BravoText"))) << texts.value(1).toStdString();
    EXPECT_TRUE(QFileInfo::exists(joined));
    // Nothing but the joined file was written beside it, and the parts went with the batch.
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files),
              QStringList{QStringLiteral("joined.pdf")});
    for (const QString &part : std::as_const(parts))
        EXPECT_FALSE(QFileInfo::exists(part));
}

TEST_F(THTMTaskTest, BadInputEndsSkipped)
{
    // An empty stream and an uncreatable destination, besides the missing source above.
    THTMTask task(&props_);
    // The handler hands over a stream that is already open but holds no bytes. The file a.html is
    // never created, so nothing on disk can stand in for it.
    task.OnGetStream = [](const QString &, std::unique_ptr<QIODevice> &Stream) {
        Stream = std::make_unique<QBuffer>();
        Stream->open(QIODevice::ReadOnly);
    };
    EXPECT_EQ(task.Convert(path(QStringLiteral("a.html")), path(QStringLiteral("a.pdf")), nullptr), crSkip);
    const QString source = file(QStringLiteral("b.html"), "<p>b</p>");
    // A plain file takes the name that the next destination needs as its folder, so
    // "blocker/b.pdf" cannot be created even though the source b.html is good.
    file(QStringLiteral("blocker"), "x");
    THTMTask second(&props_);
    EXPECT_EQ(second.Convert(source, path(QStringLiteral("blocker/b.pdf")), nullptr), crSkip);
    // The address has a scheme but no host, so there is nothing to connect to. It has to end as a
    // skip like the other bad inputs, not as an exception.
    EXPECT_EQ(second.Convert(QStringLiteral("http://"), path(QStringLiteral("c.pdf")), nullptr), crSkip);
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty());
}

// --- Headers, watermark and page limits on the PDF output

TEST_F(THTMTaskTest, HeadersWatermarkAndPageLimits)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    const QString source = file(QStringLiteral("three.html"), pagesHtml(3));
    // A case pairs a header text, print mode and page limit with the expected number of pages and
    // the header text per page. MaxPages 0 sets no limit, as the first three cases show by
    // expecting all three pages.
    struct TCase
    {
        const char *Name;
        // "&b" divides the text into left, centre and right parts, "&p" becomes the page number
        // and "&P" the page count. On page 2 of 3, "L&bPage &p of &P&bR" puts L on the left, "Page
        // 2 of 3" in the centre and R on the right.
        QString Header;
        THeaderFooterPrintMode Mode;
        int MaxPages;
        int Pages;
        QStringList PageTexts; // what each page's header shows ("" none)
    } cases[] = {
        {"all",
         QStringLiteral("L&bPage &p of &P&bR"),
         CommentTypes::hfAll,
         0,
         3,
         {QStringLiteral("Page 1 of 3"), QStringLiteral("Page 2 of 3"), QStringLiteral("Page 3 of 3")}},
        {"not first",
         QStringLiteral("L&bPage &p of &P&bR"),
         CommentTypes::hfNotFirst,
         0,
         3,
         {QString(), QStringLiteral("Page 2 of 3"), QStringLiteral("Page 3 of 3")}},
        {"last",
         QStringLiteral("Page &p"),
         CommentTypes::hfLast,
         0,
         3,
         {QString(), QString(), QStringLiteral("Page 3")}},
        {"limit",
         QStringLiteral("Page &p"),
         CommentTypes::hfAll,
         2,
         2,
         {QStringLiteral("Page 1"), QStringLiteral("Page 2")}},
        // The page count needs a second pass, which prints every page.
        {"limit with count",
         QStringLiteral("Page &p of &P"),
         CommentTypes::hfAll,
         2,
         3,
         {QStringLiteral("Page 1 of 3"), QStringLiteral("Page 2 of 3"), QStringLiteral("Page 3 of 3")}},
    };
    // The watermark is set once and stays for every case, so it must show on each page whatever
    // the header mode is. Header, mode and limit are set anew in the loop because props_ keeps its
    // values from one case to the next.
    props_.Watermark()->SetText(QStringLiteral("DRAFTMARK"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        props_.SetPageHeader(c.Header);
        props_.HeaderFooterPrintMode = c.Mode;
        props_.MaxPages = c.MaxPages;
        // The case name becomes the file name with spaces replaced, so "not first" writes
        // out/not_first.pdf and the cases do not overwrite each other.
        const QString dest =
            path(QStringLiteral("out/%1.pdf").arg(QString::fromLatin1(c.Name).replace(u' ', u'_')));
        THTMTask task(&props_);
        ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
        EXPECT_EQ(runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), dest}).Code, 0);
        ASSERT_EQ(pdfPages(dest), c.Pages);
        for (int p = 1; p <= c.Pages; ++p) {
            const QString text = pageText(dest, p);
            EXPECT_TRUE(text.contains(QStringLiteral("Start%1").arg(p))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("DRAFTMARK"))) << p;
            // An empty entry means that no header may show on that page. Searching for the bare
            // word "Page" is enough, since the body holds only "StartN" and the watermark
            // DRAFTMARK, neither of which contains it.
            const QString expected = c.PageTexts.value(p - 1);
            if (expected.isEmpty())
                EXPECT_FALSE(text.contains(QStringLiteral("Page"))) << p << text.toStdString();
            else
                EXPECT_TRUE(text.contains(expected)) << p << text.toStdString();
        }
    }
}

TEST_F(THTMTaskTest, HeaderTableAndMacros)
{
    THTMTask task(&props_);
    // These two values feed the macros in the cases below: the address replaces "&u" and the count
    // of 7 replaces "&P". The page number is not stored but passed to the call, here as "4".
    task.URL = QStringLiteral("/data/page.html");
    CurrentDocumentPageCount() = 7;
    const QString cells = QStringLiteral("<table border=\"0\" cellspacing=\"2\" cellpadding=\"1\" "
                                         "width=\"100%\"><tr><td align=\"left\">%1</td><td "
                                         "align=\"center\">%2</td><td align=\"right\">%3</td></tr></table>");
    // One part goes to the left cell, two go left and right with an empty centre, and three fill
    // all the cells. In "a&bb&bc &p/&P" the letter after each "&b" is already text, which gives a,
    // b and "c 4/7". A doubled "&&" yields a single "&".
    const struct
    {
        QString Text, Left, Centre, Right;
    } cases[] = {
        {QStringLiteral("only"), QStringLiteral("only"), QString(), QString()},
        {QStringLiteral("a&bb"), QStringLiteral("a"), QString(), QStringLiteral("b")},
        {QStringLiteral("a&bb&bc &p/&P"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c 4/7")},
        {QStringLiteral("&u &&"), QStringLiteral("/data/page.html &"), QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(task.BuildHeaderFooterTable(c.Text, QStringLiteral("4")),
                  cells.arg(c.Left, c.Centre, c.Right))
            << c.Text.toStdString();
    EXPECT_EQ(task.ExpandHeaderMacros(QStringLiteral("&T"), QString()).size(), 5);
}

// --- The export interface: PDF routes, engines and the metafile budget

class TRecordingEngine : public TgtCustomDocumentEngine
{
public:
    QString DefaultExtension() const override { return QStringLiteral("rec"); }
    void Start() override { Calls << QStringLiteral("Start"); }
    void BeginPage() override { Calls << QStringLiteral("Begin"); }
    // Replays the page onto an image of the page's own size. It is filled with white first because
    // a new QImage has undefined pixels, which darkPixels could otherwise count as ink.
    void PlayMetafile(const TPageMetafile &Page) override
    {
        Calls << QStringLiteral("Play");
        Sizes << Page.Size;
        QImage image(Page.Size.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.drawPicture(0, 0, *Page.Picture);
        Images << image;
    }
    void EndPage() override { Calls << QStringLiteral("End"); }
    void EndDoc() override { Calls << QStringLiteral("EndDoc"); }
    void Finish() override { Calls << QStringLiteral("Finish"); }
    // Calls keeps the order in which the methods were used. Sizes and Images gain one entry for
    // each page played, so their length is the number of pages that reached the engine.
    QStringList Calls;
    QList<QSizeF> Sizes;
    QList<QImage> Images;
};

// The searchable writer made to fail.
class TFailingWriter : public TgtHtmlViewInterfaceEx
{
protected:
    // Only the searchable route fails here; the rest of the class is inherited unchanged, so it
    // can still write the pages as images after the error.
    void WriteSearchablePDF(const QString &) override { throw EInOutError("writer failed"); }
};

// A pixel counts when its grey value is below 128, and the comparison adds 0 or 1. Faint edges of
// smoothed text are left out, so the result is good for comparing two renderings of the same page,
// not as an exact measure.
int darkPixels(const QImage &Image)
{
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            n += qGray(Image.pixel(x, y)) < 128;
    return n;
}

TEST_F(THTMTaskTest, EnginesGetEveryPageAndTheBudgetStopsWithAWarning)
{
    props_.SetConvertType(htXLS);
    const QString log = path(QStringLiteral("run.log"));
    props_.SetLogFileName(log);
    THtmlViewer viewer;
    viewer.LoadFromString(QString::fromLatin1(pagesHtml(3)));
    TRecordingEngine engine;
    engine.FileName = path(QStringLiteral("doc"));
    {
        // The output holds plain pointers to the properties and the engine, so both are declared
        // outside this block and outlive it. The engine's records can then be read after the
        // output is gone.
        TgtHtmlViewInterfaceEx output;
        output.FProp = &props_;
        output.Engine = &engine;
        output.RenderDocument(viewer);
    }
    // No page size given: A4 at 96 pixels per inch.
    EXPECT_EQ(engine.Calls, (QStringList{"Start", "Begin", "Play", "End", "Begin", "Play", "End", "Begin",
                                         "Play", "End", "EndDoc", "Finish"}));
    ASSERT_EQ(engine.Sizes.size(), 3);
    // A4 is 210 by 297 mm: 210 / 25.4 * 96 is 793.7 and 297 / 25.4 * 96 is 1122.5, rounded to 794
    // and 1123.
    EXPECT_EQ(engine.Sizes[0], QSizeF(794, 1123));

    // The watermark reaches the engine's pages.
    const int plain = darkPixels(engine.Images[0]);
    props_.Watermark()->SetText(QStringLiteral("WATERMARK"));
    TRecordingEngine marked;
    {
        TgtHtmlViewInterfaceEx output;
        output.FProp = &props_;
        output.Engine = &marked;
        output.RenderDocument(viewer);
    }
    ASSERT_EQ(marked.Images.size(), 3);
    EXPECT_GT(darkPixels(marked.Images[0]), plain);
    // The text is cleared so that the run with the budget prints the bare pages again.
    props_.Watermark()->SetText(QString());

    // Past the budget no further page is printed; what was printed is delivered, with a warning.
    TRecordingEngine limited;
    {
        TgtHtmlViewInterfaceEx output;
        output.FProp = &props_;
        output.Engine = &limited;
        // A negative budget is already exceeded by whatever the first page takes. That page is
        // still printed and delivered, so the engine receives one page out of three.
        output.MetafileStopKB = -1;
        output.RenderDocument(viewer);
        EXPECT_TRUE(output.StoppedByBudget());
    }
    // The log name is cleared before the file is read back, so these properties no longer write to
    // it.
    props_.SetLogFileName(QString());
    EXPECT_EQ(limited.Sizes.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(readAll(log)).contains(QStringLiteral("too much memory")));
}

TEST_F(THTMTaskTest, MetafilePagesCarryTheTitleHeader)
{
    props_.SetConvertType(htEMF);
    THtmlViewer viewer;
    viewer.LoadFromString(QString::fromLatin1(pagesHtml(2)));
    // Renders the two pages with or without a title header and returns, per page, the number of
    // dark pixels in the top 40 rows. The header is set on both calls, so neither result depends
    // on which one ran before.
    const auto topInk = [&](bool WithHeader) {
        props_.Title()->Header()->SetText(WithHeader ? QStringLiteral("TITLE HEADER TEXT") : QString());
        TgtPageOutputEngine engine(QStringLiteral("emf"));
        engine.FileName = path(QStringLiteral("doc"));
        TgtHtmlViewInterfaceEx output;
        output.FProp = &props_;
        output.Engine = &engine;
        QList<int> ink;
        // The handler receives the pages as they are saved and measures them in memory. The flag
        // in its second parameter is left as it came.
        output.OnSaveFile = [&](const TPageMetafile &Page, bool &) {
            QImage image(Page.Size.toSize(), QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.drawPicture(0, 0, *Page.Picture);
            // The painter is ended before the image is read, so that the drawing is complete when
            // the top strip is copied out.
            painter.end();
            ink << darkPixels(image.copy(0, 0, image.width(), 40));
        };
        output.RenderDocument(viewer);
        return ink;
    };
    const QList<int> bare = topInk(false), stamped = topInk(true);
    ASSERT_EQ(bare.size(), 2);
    ASSERT_EQ(stamped.size(), 2);
    // The pages are compared one by one, so a header that showed on the first page alone would
    // fail on the second.
    for (int i = 0; i < 2; ++i)
        EXPECT_GT(stamped[i], bare[i]) << i;
}

TEST_F(THTMTaskTest, ImagePdfRoutes)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    THtmlViewer viewer;
    viewer.LoadFromString(QString::fromLatin1(pagesHtml(2)));
    props_.PDF()->Encrypt()->SetUserPassword(QStringLiteral("pw"));
    // Renders the shared viewer through the given output into a PDF. The engine's file name has no
    // extension; the extension is set apart from it, which is why the returned path adds ".pdf".
    const auto render = [&](TgtHtmlViewInterfaceEx &Output, const QString &Name) {
        TgtPageOutputEngine engine(QStringLiteral("pdf"));
        engine.FileName = path(Name);
        engine.FileExtension = QStringLiteral("pdf");
        Output.FProp = &props_;
        Output.Engine = &engine;
        Output.RenderDocument(viewer);
        return path(Name + QStringLiteral(".pdf"));
    };
    // A failing searchable writer, then the non-searchable option: both write image pages,
    // protected like any other output.
    TFailingWriter failing;
    const QString fallback = render(failing, QStringLiteral("fallback"));
    // The option is switched on only after the first rendering. Set earlier, it would choose image
    // pages at once and the failing writer would never be tried.
    props_.PDF()->SetNonSearchable(true);
    TgtHtmlViewInterfaceEx imageOnly;
    const QString images = render(imageOnly, QStringLiteral("images"));
    for (const QString &pdf : {fallback, images}) {
        SCOPED_TRACE(pdf.toStdString());
        EXPECT_EQ(
            runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), QStringLiteral("--password=pw"), pdf})
                .Code,
            0);
        EXPECT_EQ(pdfPages(pdf), -1); // encrypted: pdfinfo needs the password
        const TToolRun info =
            runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-upw"), QStringLiteral("pw"), pdf});
        EXPECT_TRUE(info.Out.contains(QRegularExpression(QStringLiteral("Pages:\\s+2"))));
        // The pages are pictures, so there is no text to extract. Any text here would mean that
        // the searchable writer had produced the file after all.
        EXPECT_TRUE(runTool(QStringLiteral("pdftotext"),
                            {QStringLiteral("-upw"), QStringLiteral("pw"), pdf, QStringLiteral("-")})
                        .Out.trimmed()
                        .isEmpty());
    }
}

TEST_F(THTMTaskTest, CancelWhilePrintingAbortsWithoutOutput)
{
    const QString source = file(QStringLiteral("three.html"), pagesHtml(3));
    const QString dest = path(QStringLiteral("out/three.pdf"));
    // The entries of the run folder are listed before the conversion and compared after the
    // cancel, which shows that the aborted run left no working files behind.
    const QStringList runBefore = QDir(RunFolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    THTMTask task(&props_);
    QList<int> percents;
    // The cancel is given at the second report. With three pages the reports are 100 / 3 = 33 and
    // 200 / 3 = 66, so page 3 is never reported.
    task.OnProgress = [&](QObject *, int Percent, bool &Cancel) {
        percents << Percent;
        Cancel = percents.size() == 2;
    };
    // Called directly, a cancel during printing leaves Convert as an EAbort, not as a result code,
    // so a normal return counts as a failure of the test.
    try {
        task.Convert(source, dest, nullptr);
        ADD_FAILURE() << "no abort";
    } catch (const EAbort &e) {
        EXPECT_STREQ(e.what(), "HTML Viewer cancel");
    }
    // Printing reports each page; nothing is written after the cancel.
    EXPECT_EQ(percents, (QList<int>{33, 66}));
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_TRUE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(RunFolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), runBefore);

    // As the HTML-to-PDF task's fallback: the task is cancelled, nothing fails.
    TFallbackScope fallback;
    TBrokenRenderer renderer(&props_);
    percents.clear();
    // This handler cancels on the value 66 and not on a count of calls, so further reports made by
    // the renderer itself would not move the point of the cancel.
    renderer.OnProgress = [&](QObject *, int Percent, bool &Cancel) {
        percents << Percent;
        Cancel = Percent == 66;
    };
    // The same cancel now arrives through the fallback, and the outer task turns it into crCancel.
    // Neither the EAbort nor the renderer's own error may reach the caller.
    EXPECT_EQ(renderer.Convert(source, dest, nullptr), crCancel);
    EXPECT_TRUE(renderer.IsCanceled());
    // The last value must be the one that was cancelled, so nothing was reported after it. With an
    // empty list value() gives 0, and the check fails without reading out of range.
    EXPECT_EQ(percents.value(percents.size() - 1), 66);
    EXPECT_FALSE(QFileInfo::exists(dest));
}

// A cancel while the pages are written is a cancel: no output is claimed, and a destination left
// from before is not this run's output.
TEST_F(THTMTaskTest, CancelWhileWritingThePdfIsACancel)
{
    const QString source = file(QStringLiteral("three.html"), pagesHtml(3));
    const QString dest = path(QStringLiteral("out/three.pdf"));
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old ? "an old destination" : "no destination");
        QFile::remove(dest);
        if (old) {
            ASSERT_TRUE(writeAll(dest, "old bytes"));
        }
        // A new task for each round starts with no cancel and no destinations left from the round
        // before.
        THTMTask task(&props_);
        int calls = 0;
        // The three pages are printed, then the writing of the first one is cancelled.
        task.OnProgress = [&](QObject *, int, bool &Cancel) { Cancel = ++calls == 4; };
        EXPECT_EQ(task.Convert(source, dest, nullptr), crCancel);
        // The count may go past 4, since a report that follows the cancel is allowed; fewer than 4
        // would mean that the writing stage was never reached.
        EXPECT_GE(calls, 4);
        EXPECT_TRUE(task.Destinations().isEmpty());
        if (old) {
            // The old bytes have to survive a cancel in the middle of writing, so the new file may
            // not be written over the destination page by page.
            EXPECT_EQ(readAll(dest), "old bytes");
        } else {
            EXPECT_FALSE(QFileInfo::exists(dest));
        }
    }
}

TEST_F(THTMTaskTest, IncludesAreReadForLocalPagesOnly)
{
    if (!havePdfTools())
        GTEST_SKIP() << "qpdf or poppler-utils missing";
    const QString secret = file(QStringLiteral("private/secret.htm"), "<p>SecretText</p>");
    file(QStringLiteral("site/part.htm"), "<p>IncludedText</p>");
    // Only the first of the four includes can be read. The others name a file that does not exist,
    // a device that never ends and a folder.
    const QString local = file(QStringLiteral("site/page.html"),
                               "<html><body><p>Before</p><!--#include file=\"part.htm\" -->"
                               "<!--#include file=\"missing.htm\" --><!--#include file=\"/dev/zero\" -->"
                               "<!--#include file=\"../site\" --><p>After</p></body></html>");
    const QString localPdf = path(QStringLiteral("local.pdf"));
    {
        THTMTask task(&props_);
        ASSERT_EQ(task.Convert(local, localPdf, nullptr), crOK);
    }
    const QString localText = runTool(QStringLiteral("pdftotext"), {localPdf, QStringLiteral("-")}).Out;
    // Only white space may stand between the three words, so the unreadable includes must add
    // nothing, not even an error text, and the page goes on after them.
    EXPECT_TRUE(localText.contains(QRegularExpression(QStringLiteral("Before\\s+IncludedText\\s+After"))))
        << localText.toStdString();

    // The same directive in a page from the network, naming a local file by its full path.
    const std::string page =
        "<html><body><p>RemoteBody</p><!--#include file=\"" + secret.toStdString() + "\" --></body></html>";
    // The handler answers one path and gives 404 for the rest. It uses the page by reference, so
    // the page is declared before the server and outlives it.
    testsupport::TLoopbackServer site([&](const std::string &Path) {
        if (Path != "/page.html")
            return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    });
    // Straight from the network, and as the fallback of the HTML-to-PDF task, which hands over its
    // downloaded copy of the page: neither reads the local file.
    TFallbackScope fallback;
    for (const bool viaRenderer : {false, true}) {
        SCOPED_TRACE(viaRenderer ? "via the renderer" : "direct");
        const QString pdf = path(viaRenderer ? QStringLiteral("copy.pdf") : QStringLiteral("remote.pdf"));
        std::unique_ptr<TCustomTask> task;
        if (viaRenderer)
            task = std::make_unique<TBrokenRenderer>(&props_);
        else
            task = std::make_unique<THTMTask>(&props_);
        // A refused include does not fail the conversion: the result is still crOK and the rest of
        // the page is converted.
        ASSERT_EQ(task->Convert(site.url("/page.html"), pdf, nullptr), crOK);
        const QString text = runTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).Out;
        EXPECT_TRUE(text.contains(QStringLiteral("RemoteBody"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("SecretText")));
    }
    const QString copy = file(QStringLiteral("download/index.html"), QByteArray::fromStdString(page));
    THTMTask task(&props_);
    // The page now lies on disk, but RemoteOrigin marks it as coming from the network. The task
    // has to go by that mark and not by the path of the copy, or the include would be read as for
    // a local page.
    task.RemoteOrigin = site.url("/");
    ASSERT_EQ(task.Convert(copy, path(QStringLiteral("copy2.pdf")), nullptr), crOK);
    QByteArray data;
    EXPECT_FALSE(task.LoadResource(QStringLiteral("file://") + secret, data));
    EXPECT_FALSE(task.LoadResource(secret, data));
}

// --- Resources

TEST_F(THTMTaskTest, LocalReferencesResolveAndAreCached)
{
    const QByteArray png = pngBytes(4, 4);
    file(QStringLiteral("site/shared/up.png"), png);
    file(QStringLiteral("site/pages/img/a.png"), png);
    file(QStringLiteral("site/theme/css/site.css"), "p {}");
    file(QStringLiteral("site/theme/icons/i.png"), png);
    THTMTask task(&props_);
    // No page is converted here. Setting the source and the address is enough, and references are
    // resolved from the folder site/pages, where index.html itself does not need to exist.
    task.NewSourceFile = path(QStringLiteral("site/pages/index.html"));
    task.URL = task.NewSourceFile;
    QByteArray data;
    EXPECT_TRUE(task.LoadResource(QStringLiteral("img/a.png"), data));
    EXPECT_EQ(data, png);
    EXPECT_TRUE(task.LoadResource(QStringLiteral("../shared/up.png"), data));
    EXPECT_EQ(data, png);
    // Missing beside the source: the folders of the style sheets met so far.
    EXPECT_FALSE(task.LoadResource(QStringLiteral("../icons/i.png"), data));
    // Loading the sheet makes its folder, site/theme/css, known to the task. "../icons/i.png" then
    // leads to site/theme/icons/i.png, while from the page's own folder it leads to site/icons,
    // which does not exist; hence the failure above and the success below.
    EXPECT_TRUE(task.LoadResource(QStringLiteral("../theme/css/site.css"), data));
    EXPECT_TRUE(task.LoadResource(QStringLiteral("../icons/i.png"), data));
    EXPECT_EQ(data, png);
    EXPECT_TRUE(
        task.LoadResource(QStringLiteral("file:") + path(QStringLiteral("site/shared/up.png")), data));
    // A second reference costs no read: the cached copy, counted.
    QFile::remove(path(QStringLiteral("site/pages/img/a.png")));
    // The file is gone and the name is written in capitals, so the bytes can come only from the
    // cache, which must match names without regard to case.
    EXPECT_TRUE(task.LoadResource(QStringLiteral("IMG/A.PNG"), data));
    EXPECT_EQ(data, png);
    // The first entry is img/a.png, the first resource loaded. One load and one repeat give a
    // count of 1, so the repeat is counted and the load is not.
    EXPECT_EQ(task.Images().front().RefCount, 1u);
    EXPECT_FALSE(task.LoadResource(QStringLiteral("nothing.png"), data));

    // An include is read for local sources only.
    QByteArray included;
    file(QStringLiteral("site/pages/part.htm"), "<p>part</p>");
    EXPECT_TRUE(task.LoadIncludeFile(QStringLiteral("include"), {QStringLiteral("file=part.htm")}, included));
    EXPECT_EQ(included, "<p>part</p>");
    // Only the source changes, to a network address; the same include that was read a moment ago
    // is now refused although the file still exists.
    task.NewSourceFile = QStringLiteral("http://127.0.0.1:9/page.html");
    EXPECT_FALSE(
        task.LoadIncludeFile(QStringLiteral("include"), {QStringLiteral("file=part.htm")}, included));
}

TEST_F(THTMTaskTest, ASourceNamedWithABackslashFindsWhatLiesBesideIt)
{
    // On this system "\" is a character of a file's name: the page's folder ends at the last "/".
    const QByteArray png = pngBytes(4, 4);
    file(QStringLiteral("site/img/a.png"), png);
    file(QStringLiteral("site/shared/up.png"), png);
    THTMTask task(&props_);
    // The whole name "pages\index.html" belongs to one file inside site, so "img/a.png" has to
    // lead to site/img/a.png and not to site/pages/img/a.png.
    task.NewSourceFile = path(QStringLiteral("site/pages\\index.html"));
    file(QStringLiteral("site/pages\\index.html"), "<img src=\"img/a.png\">");
    task.URL = task.NewSourceFile;
    QByteArray data;
    EXPECT_TRUE(task.LoadResource(QStringLiteral("img/a.png"), data));
    EXPECT_EQ(data, png);
    // Going up from site and back into it reaches site/shared/up.png. If the folder were taken to
    // be site/pages, the same reference would give site/site/shared/up.png, which does not exist.
    EXPECT_TRUE(task.LoadResource(QStringLiteral("../site/shared/up.png"), data));
    EXPECT_EQ(data, png);
}

// Builds a complete reply whose length is taken from the body, so bodies with zero bytes pass
// unharmed. Extra is placed straight before the "Connection" line, so header lines given there
// must end with their own line break.
std::string httpReply(const char *Status, const std::string &Type, const std::string &Body,
                      const std::string &Extra = std::string())
{
    return std::string("HTTP/1.1 ") + Status + "\r\nContent-Type: " + Type +
           "\r\nContent-Length: " + std::to_string(Body.size()) + "\r\n" + Extra +
           "Connection: close\r\n\r\n" + Body;
}

TEST_F(THTMTaskTest, RemotePageResourcesAndCredentials)
{
    const std::string png = pngBytes(8, 8).toStdString();
    // The zero bytes follow the complete PNG and serve only to bring the reply above 2 MiB (2 <<
    // 20 is 2097152).
    const std::string big = pngBytes(1200, 1200).toStdString() + std::string(2 << 20, '\0');
    // Guards otherHeads, which the server's handler fills while the test itself reads it further
    // down.
    std::mutex lock;
    std::vector<std::string> otherHeads;
    // This second host also asks for a login. It records the head of each request, so the test can
    // see whether the credentials meant for the first site were ever sent to it.
    testsupport::TLoopbackServer other([&](const std::string &, const std::string &Head) {
        std::lock_guard<std::mutex> guard(lock);
        otherHeads.push_back(Head);
        if (Head.find("Authorization:") == std::string::npos)
            return httpReply("401 Unauthorized", "text/plain", "no",
                             "WWW-Authenticate: Basic realm=\"x\"\r\n");
        return httpReply("200 OK", "image/png", png);
    });
    const std::string otherImage = other.url("/elsewhere.png").toStdString();
    bool authorised = false;
    // The site refuses everything that comes without Basic credentials, so the page and its images
    // load only if the login goes along with each of them.
    testsupport::TLoopbackServer site([&](const std::string &Path, const std::string &Head) {
        if (Head.find("Authorization: Basic") == std::string::npos)
            return httpReply("401 Unauthorized", "text/plain", "no",
                             "WWW-Authenticate: Basic realm=\"site\"\r\n");
        authorised = true;
        if (Path == "/dir/page.html")
            return httpReply("200 OK", "text/html",
                             "<html><body><p>RemoteText</p><img src=\"/root.png\"><img src=\"rel.png\">"
                             "<img src=\"" +
                                 otherImage + "\"><img src=\"file:///etc/hostname\"></body></html>");
        if (Path == "/root.png" || Path == "/dir/rel.png")
            return httpReply("200 OK", "image/png", png);
        if (Path == "/dir/page.png")
            return httpReply("200 OK", "image/png", "<!DOCTYPE html><html>not an image</html>");
        if (Path == "/dir/big.png")
            return httpReply("200 OK", "image/png", big);
        return httpReply("404 Not Found", "text/plain", "none");
    });
    props_.SiteUser = QStringLiteral("user");
    props_.SitePass = QStringLiteral("secret");
    props_.Timeout = 3000;
    const QString dest = path(QStringLiteral("remote.pdf"));
    THTMTask task(&props_);
    ASSERT_EQ(task.Convert(site.url("/dir/page.html"), dest, nullptr), crOK);
    EXPECT_TRUE(authorised);
    EXPECT_EQ(task.HTTP()->ConnectTimeout(), 3000);
    // Host is the root of the site and URL the folder of the page. Thus "/root.png" is asked for
    // at the root, while "rel.png" becomes /dir/rel.png.
    EXPECT_EQ(task.Host, site.url("/"));
    EXPECT_EQ(task.URL, site.url("/dir/"));
    EXPECT_TRUE(task.SrcFile.endsWith(QStringLiteral("/index.htm")));
    // The server's list of requested paths proves that the images were fetched. The result code
    // alone would not, because a page also converts when an image is missing.
    const std::vector<std::string> paths = site.paths();
    for (const char *wanted : {"/dir/page.html", "/root.png", "/dir/rel.png"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), std::string(wanted)), paths.end()) << wanted;
    // The other host was asked without credentials, even when it asked for them.
    {
        std::lock_guard<std::mutex> guard(lock);
        ASSERT_FALSE(otherHeads.empty());
        for (const std::string &head : otherHeads)
            EXPECT_EQ(head.find("Authorization:"), std::string::npos);
    }
    // The local address of a remote page read nothing here.
    for (const TCachedResource &entry : task.Images())
        EXPECT_FALSE(entry.Ref.contains(QStringLiteral("file:"))) << entry.Ref.toStdString();
    QByteArray data;
    EXPECT_FALSE(task.LoadResource(QStringLiteral("file:///etc/hostname"), data));
    EXPECT_TRUE(data.isEmpty());

    // A page served for an image gives none; a large image is handed out but not cached.
    EXPECT_FALSE(task.LoadResource(QStringLiteral("page.png"), data));
    // The size of the cache is noted just before the large image is loaded, so the comparison
    // below sees the effect of that one call.
    const size_t cached = task.Images().size();
    EXPECT_TRUE(task.LoadResource(QStringLiteral("big.png"), data));
    EXPECT_GT(data.size(), 2 << 20);
    EXPECT_EQ(task.Images().size(), cached);
    if (havePdfTools()) {
        EXPECT_TRUE(runTool(QStringLiteral("pdftotext"), {dest, QStringLiteral("-")})
                        .Out.contains(QStringLiteral("RemoteText")));
    }

    // Downloads are off: nothing is asked for.
    props_.DisableINet = true;
    // The server would answer 404 for this name, so a failed load alone proves nothing; the
    // unchanged number of requests shows that the site was not contacted.
    const int before = site.requests();
    EXPECT_FALSE(task.LoadResource(QStringLiteral("other.png"), data));
    EXPECT_EQ(site.requests(), before);
}

TEST_F(THTMTaskTest, WordProcessorInputHoldsItsStyleSheets)
{
    // Only /remote.css has content; any other path, such as /missing.css, gets 404, which stands
    // for a sheet that cannot be fetched.
    testsupport::TLoopbackServer site([&](const std::string &Path) {
        const std::string css = Path == "/remote.css" ? "p.r { color: red }" : "";
        return css.empty()
                   ? std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                   : httpReply("200 OK", "text/css", css);
    });
    file(QStringLiteral("site/local.css"), "p.l { color: blue }");
    const QString remoteSheet = site.url("/remote.css");
    // The links differ in form: quoted, in capitals with an unquoted value and single quotes, one
    // that cannot be fetched, and one that is no style sheet. The first three have to disappear
    // and the last has to stay.
    const QString html = QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"") + remoteSheet +
                         QStringLiteral("\"><LINK REL=StyleSheet HREF='local.css'>"
                                        "<link rel=\"stylesheet\" href=\"") +
                         site.url("/missing.css") +
                         QStringLiteral("\"><link rel=\"author\" href=\"about.html\"></head>"
                                        "<body><p class=\"r\">x</p></body></html>");
    const QString source = path(QStringLiteral("site/page.html"));
    {
        THTMTask task(&props_);
        // The source file is never written; its path serves only to find local.css beside it.
        task.NewSourceFile = task.URL = source;
        const QString prepared = task.PrepareForWordProcessor(html);
        EXPECT_TRUE(prepared.contains(QStringLiteral("p.r { color: red }"))) << prepared.toStdString();
        EXPECT_TRUE(prepared.contains(QStringLiteral("p.l { color: blue }")));
        // No style sheet is left for the word processor to fetch; other links stay.
        EXPECT_FALSE(prepared.contains(QStringLiteral("stylesheet"), Qt::CaseInsensitive));
        EXPECT_FALSE(prepared.contains(QStringLiteral("127.0.0.1")));
        EXPECT_TRUE(prepared.contains(QStringLiteral("about.html")));
    }
    const std::vector<std::string> asked = site.paths();
    // The list must match exactly: the local sheet is read from disk, and the author link is not
    // requested at all.
    EXPECT_EQ(asked, (std::vector<std::string>{"/remote.css", "/missing.css"}));

    // Without the option the remote sheets are dropped unasked.
    props_.LoadOptions.setFlag(hotLoadCSS, false);
    THTMTask task(&props_);
    task.NewSourceFile = task.URL = source;
    const QString prepared = task.PrepareForWordProcessor(html);
    EXPECT_FALSE(prepared.contains(QStringLiteral("color: red")));
    EXPECT_FALSE(prepared.contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(prepared.contains(QStringLiteral("p.l { color: blue }")));
    // The server is the same as before, so an equal number of paths means that this second run
    // sent no request.
    EXPECT_EQ(site.paths().size(), asked.size());
}

// The word processor reads a copy of the page elsewhere and would fetch what it still names.
TEST_F(THTMTaskTest, WordProcessorInputNamesNothingToFetch)
{
    props_.LoadOptions.setFlag(hotLoadCSS, false);
    const QString source = path(QStringLiteral("site/page.html"));
    // The addresses come in many forms: style rules, attributes with double, single or no quotes,
    // and addresses without a scheme. Some are written with character references: "url&#40;" reads
    // as "url(" once decoded and "&#x27;" as a quote, so a search of the raw text would miss them.
    const QString html = QStringLiteral(
        "<html><head><style>@import url(http://far.example/a.css); p { background: "
        "url('file:///etc/hostname') }"
        " i { background: url(data:image/png;base64,AAAA) }</style></head>"
        "<body background=\"http://far.example/b.png\"><table background='//far.example/c.png'><tr>"
        "<td style=\"color: red; background-image: url(http://far.example/d.png)\">cell</td></tr></table>"
        "<p style=\"background: url&#40;http://far.example/g.png&#41;; margin&colon;0\">p</p>"
        "<p style='list-style: URL&lpar;&#x27;//far.example/h.png&#x27;&rpar;'>q</p>"
        "<iframe src=http://far.example/frame.html></iframe><object data=\"file:///etc/hostname\"></object>"
        "<img alt=\"a > src=kept\" srcset=\"http://far.example/e.png 2x\">"
        "<a href=\"http://far.example/page.html\">link</a></body></html>");
    THTMTask task(&props_);
    task.NewSourceFile = task.URL = source;
    const QString prepared = task.PrepareForWordProcessor(html);
    // Only the hyperlink still names the other site; inline data, text and other attributes stay.
    EXPECT_EQ(prepared.count(QStringLiteral("far.example")), 1) << prepared.toStdString();
    EXPECT_TRUE(prepared.contains(QStringLiteral("href=\"http://far.example/page.html\"")));
    EXPECT_FALSE(prepared.contains(QStringLiteral("/etc/hostname")));
    EXPECT_FALSE(prepared.contains(QStringLiteral("@import")));
    EXPECT_TRUE(prepared.contains(QStringLiteral("url(data:image/png;base64,AAAA)")));
    EXPECT_TRUE(prepared.contains(QStringLiteral("color: red")));
    // The quoted value contains both ">" and "src=". Tags must be read with their quotes in mind,
    // or the tag would seem to end early and the text would be taken for an attribute.
    EXPECT_TRUE(prepared.contains(QStringLiteral("alt=\"a > src=kept\"")));
    EXPECT_TRUE(prepared.contains(QStringLiteral(">cell<")));
}

// Declared ahead because the test below uses it, while its body follows later with the text and
// spreadsheet tests.
QHash<QString, QByteArray> zipEntries(const QString &File);

TEST_F(THTMTaskTest, RtfAndDocxThroughTheWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    // The image lies beside the source; the word processor reads a copy of the page elsewhere,
    // so a picture in its output came inline.
    file(QStringLiteral("site/img/dot.png"), pngBytes(24, 24));
    const QString source = file(QStringLiteral("site/page.html"),
                                "<html><body><p>WordText <b>bold</b></p><p><img src=\"img/dot.png\" "
                                "width=\"24\" height=\"24\"></p></body></html>");

    props_.SetConvertType(htRTF);
    const QString rtf = path(QStringLiteral("out/page.rtf"));
    {
        THTMTask task(&props_);
        ASSERT_EQ(task.Convert(source, rtf, nullptr), crOK);
        // The finished file is the one destination on record; the copy of the page that the word
        // processor reads is not claimed as output.
        EXPECT_EQ(task.Destinations(), QStringList{rtf});
    }
    const QByteArray rtfBytes = readAll(rtf);
    ASSERT_TRUE(rtfBytes.startsWith("{\\rtf")) << rtfBytes.left(40).constData();
    // "\pict" opens an embedded picture in RTF, so the image itself is in the file and not merely
    // a reference to it.
    EXPECT_TRUE(rtfBytes.contains("\\pict"));
    QString text;
    ASSERT_TRUE(testsupport::rtfPlainText(rtfBytes, text));
    EXPECT_TRUE(text.contains(QStringLiteral("WordText bold"))) << text.toStdString();

    props_.SetConvertType(htDOC);
    const QString docx = path(QStringLiteral("out/page.docx"));
    {
        THTMTask task(&props_);
        ASSERT_EQ(task.Convert(source, docx, nullptr), crOK);
    }
    // A DOCX file is a zip package, and these four bytes begin its first entry. Checking them
    // first keeps the later lookups from failing on a file that is no archive.
    ASSERT_TRUE(readAll(docx).startsWith("PK\x03\x04"));
    const QHash<QString, QByteArray> entries = zipEntries(docx);
    EXPECT_TRUE(entries.value(QStringLiteral("word/document.xml")).contains("WordText"));
    const QStringList names = entries.keys();
    // Embedded pictures are stored under word/media/. An image that was only linked would leave no
    // entry there.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const QString &N) {
        return N.startsWith(QLatin1String("word/media/"));
    })) << names.join(u' ').toStdString();
}

// --- Inputs and the text and spreadsheet outputs

TEST_F(THTMTaskTest, InputsAndTextOutputs)
{
    THTMTask task(&props_);
    // A break counts when it comes from the page tag or from "page-break-after" in a style, with
    // the tag in capitals too. A "page-break-before" does not count.
    const struct
    {
        QByteArray Html;
        bool Breaks;
    } breaks[] = {{"<p>a</p><page>", true},
                  {"<DIV class=x style=\"page-break-after:always\">b</div>", true},
                  {"<p style=\"page-break-before:always\">c</p>", false}};
    for (const auto &c : breaks)
        EXPECT_EQ(task.FindPageBreaks(file(QStringLiteral("b.html"), c.Html)), c.Breaks)
            << c.Html.constData();
    // UTF-16 without a byte-order mark gets one; other bytes pass unchanged.
    const QString utf16 = QStringLiteral("<p>x</p>");
    // Eight characters become 16 bytes in the order of the machine. The expected mark FF FE is the
    // one for little-endian text, so the comparison assumes such a machine.
    const QByteArray raw(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
    EXPECT_EQ(task.ExpandMHTInput(raw), QByteArray("\xFF\xFE", 2) + raw);
    EXPECT_EQ(task.ExpandMHTInput("<p>x</p>"), QByteArray("<p>x</p>"));
    // The content decides over the given type: a document type after leading blanks is accepted
    // even with "PNG" as the type. The type "css" is the exception and is refused in spite of the
    // same content.
    EXPECT_TRUE(THTMTask::DetectInputType("  <!DOCTYPE html>", QStringLiteral("PNG")));
    EXPECT_FALSE(THTMTask::DetectInputType("<!doctype html>", QStringLiteral("css")));

    // Text: wrapped at 80, UTF-8 or UTF-16LE with a byte-order mark.
    const QString words = QStringLiteral("word ").repeated(40).trimmed();
    const QString source =
        file(QStringLiteral("t.html"), ("<p>" + words + "</p><p>\xC3\xA9t\xC3\xA9</p>").toUtf8());
    props_.SetConvertType(htTXTW);
    ASSERT_EQ(task.Convert(source, path(QStringLiteral("t.txt")), nullptr), crOK);
    const QByteArray wide = readAll(path(QStringLiteral("t.txt")));
    ASSERT_TRUE(wide.startsWith("\xFF\xFE"));
    // The first two bytes are the byte-order mark and are skipped; the rest is halved because
    // fromUtf16 expects the number of 16-bit units, not of bytes.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(wide.constData() + 2), (wide.size() - 2) / 2);
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 80);
    EXPECT_TRUE(text.contains(QStringLiteral("\u00E9t\u00E9")));
    // The same task runs again with another type set in the properties, so the type must be read
    // anew at each Convert and not kept from the first one.
    props_.SetConvertType(htTXT);
    ASSERT_EQ(task.Convert(source, path(QStringLiteral("u.txt")), nullptr), crOK);
    EXPECT_TRUE(
        QString::fromUtf8(readAll(path(QStringLiteral("u.txt")))).contains(QStringLiteral("\u00E9t\u00E9")));
}

// The named entries of a zip archive.
QHash<QString, QByteArray> zipEntries(const QString &File)
{
    QHash<QString, QByteArray> out;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    // If the file cannot be opened, the map stays empty and the archive is still freed below.
    // Callers then get empty values from it, and their checks fail instead of crashing.
    if (archive_read_open_filename(a, QFile::encodeName(File).constData(), 10240) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            QByteArray bytes;
            char buf[8192];
            la_ssize_t n;
            // The loop ends at 0, the end of the entry, and also at a negative error code, so a
            // damaged entry is kept with the bytes read up to that point.
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                bytes.append(buf, n);
            out.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
        }
    }
    archive_read_free(a);
    return out;
}

TEST_F(THTMTaskTest, TextFileBecomesWorkbookCells)
{
    // The two lines use four separators: a blank, a tab, a "|" and a double blank. Each line is
    // meant to give three cells.
    const QString source = file(QStringLiteral("table.txt"), "alpha beta\tgamma\r\none|two  three\r\n");
    props_.SetConvertType(htXLS);
    THTMTask task(&props_);
    const QString dest = path(QStringLiteral("out/table.xlsx"));
    ASSERT_EQ(task.Convert(source, dest, nullptr), crOK);
    const QHash<QString, QByteArray> entries = zipEntries(dest);
    const QByteArray sheet = entries.value(QStringLiteral("xl/worksheets/sheet1.xml"));
    const QByteArray strings = entries.value(QStringLiteral("xl/sharedStrings.xml"));
    ASSERT_FALSE(sheet.isEmpty());
    // "three" has to land in C2: the two blanks before it count as one separator, since an empty
    // cell between them would push it on to D2.
    for (const char *cell : {"A1", "B1", "C1", "A2", "B2", "C2"})
        EXPECT_TRUE(sheet.contains(QByteArray("r=\"") + cell + "\"")) << cell;
    EXPECT_FALSE(sheet.contains("r=\"D1\""));
    for (const char *word : {"alpha", "beta", "gamma", "one", "two", "three"})
        EXPECT_TRUE(strings.contains(word)) << word;
    // A missing text file is an error for the caller.
    EXPECT_THROW(task.Convert(path(QStringLiteral("none.txt")), dest, nullptr), EInOutError);
}

} // namespace

namespace {

// --- Combining

// The task of a combining batch with its parts recorded, as the converter records them.
class TCombiningTask : public THTMTask
{
public:
    using THTMTask::THTMTask;
    // Has to be called before CombineParts, which works on this list. Each call builds a new list,
    // and the order of the names is the order of the parts in the output.
    void addParts(const QStringList &Parts)
    {
        FCombineFiles = std::make_unique<TCombineFileList>();
        for (const QString &p : Parts)
            FCombineFiles->push_back(TCombineFile{p, std::make_unique<TCombineSource>(p)});
    }
};

TEST_F(THTMTaskTest, CombinesTiffAndRtfParts)
{
    QStringList tiffs;
    for (int i = 0; i < 3; ++i) {
        // The widths are 40, 50 and 60, so a part can be recognised by its width in the joined
        // file.
        QImage image(40 + i * 10, 30, QImage::Format_RGB32);
        image.fill(i == 1 ? Qt::black : Qt::white);
        TTIFFIO io(image);
        tiffs << path(QStringLiteral("part%1.tif").arg(i));
        ASSERT_TRUE(io.SaveToFile(tiffs.last())) << io.ErrorText.toStdString();
    }
    props_.SetConvertType(htTIFF);
    // G4 fax compression works on black and white pictures only, so the joined pages must come out
    // with one bit per sample, as checked below.
    props_.TIFF()->SetCompression(ioTIFF_G4FAX);
    props_.SetDestination(path(QStringLiteral("joined.tif")));
    {
        TCombiningTask task(&props_);
        task.addParts(tiffs);
        task.CombineParts();
    }
    TIFF *tif = TIFFOpen(QFile::encodeName(path(QStringLiteral("joined.tif"))).constData(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 3);
    uint16_t bits = 0;
    uint32_t width = 0;
    // Directories are counted from 0, so 2 is the last page. Its width of 40 + 2 * 10 = 60 shows
    // that the parts kept their order.
    TIFFSetDirectory(tif, 2);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(width, 60u);
    TIFFClose(tif);
    for (const QString &part : std::as_const(tiffs))
        EXPECT_FALSE(QFileInfo::exists(part));

    QStringList rtfs;
    // Every part is a complete document with its own font table and closing brace, so joining the
    // bytes one after another would not give one valid document.
    for (int i = 1; i <= 3; ++i)
        rtfs << file(QStringLiteral("part%1.rtf").arg(i),
                     "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\plain Part" + QByteArray::number(i) +
                         "\\par}");
    props_.SetConvertType(htRTF);
    props_.SetDestination(path(QStringLiteral("joined.rtf")));
    {
        TCombiningTask task(&props_);
        task.addParts(rtfs);
        task.CombineParts();
    }
    const QByteArray joined = readAll(path(QStringLiteral("joined.rtf")));
    EXPECT_TRUE(joined.startsWith("{\\rtf1"));
    EXPECT_TRUE(joined.endsWith("}"));
    // Three font tables have to end up as one, and three parts have two joints, hence two bottom
    // borders as the lines between them.
    EXPECT_EQ(joined.count("\\fonttbl"), 1);
    EXPECT_EQ(joined.count("\\brdrb"), 2);
    // A text that is missing gives -1, which the test for greater than 0 catches; position 0 is
    // always the opening brace.
    const qsizetype p1 = joined.indexOf("Part1"), p2 = joined.indexOf("Part2"), p3 = joined.indexOf("Part3");
    EXPECT_TRUE(p1 > 0 && p1 < p2 && p2 < p3) << joined.constData();
    // The parts contain no escaped braces, so equal counts mean that every group that was opened
    // is closed again.
    EXPECT_EQ(joined.count('{'), joined.count('}'));

    // A later combine replaces the earlier output; it does not join it in.
    const QStringList again{file(QStringLiteral("again.rtf"), "{\\rtf1\\ansi\\pard\\plain Again\\par}")};
    {
        TCombiningTask task(&props_);
        task.addParts(again);
        task.CombineParts();
    }
    const QByteArray replaced = readAll(path(QStringLiteral("joined.rtf")));
    EXPECT_TRUE(replaced.contains("Again"));
    EXPECT_FALSE(replaced.contains("Part1")) << replaced.constData();

    // A part that merges into nothing leaves the earlier output as it was: its bytes and its mode.
    for (const THTMLConvertType type : {htRTF, htDOC}) {
        SCOPED_TRACE(int(type));
        const QString target = path(type == htRTF ? QStringLiteral("kept.rtf") : QStringLiteral("kept.docx"));
        ASSERT_TRUE(writeAll(target, "earlier output"));
        // The mode is set explicitly so that a file deleted and written anew can be told from the
        // original, even if its bytes were the same.
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QStringList empty{file(QStringLiteral("empty.rtf"), "")};
        props_.SetConvertType(type);
        props_.SetDestination(target);
        {
            TCombiningTask task(&props_);
            task.addParts(empty);
            task.CombineParts();
        }
        EXPECT_EQ(readAll(target), "earlier output");
        // Qt also reports what the current user may do as separate User flags. They are masked out
        // so that only the owner, group and other bits of the mode are compared.
        EXPECT_EQ(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
}

} // namespace
