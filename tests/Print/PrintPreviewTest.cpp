/*
 * Drives a TPrintPreviewFrame with a three-page PDF and a fake print system, checking page moves,
 * rendering on demand, the form in which page images are kept, printing and zoom. The fixture
 * writes the PDF, sets up one printer whose output lands in a file, and gives the frame a reader
 * that notes rendered page numbers in a shared list. Tests open the PDF first and then act on the
 * frame; print jobs go through a helper that counts the pages in the output file, and errors are
 * read from recorded prompts. One test uses no frame and checks the job option functions directly.
 */
#include "Print/frPrintPreview.h"

#include "Converter/Core/Formats/PrintProp.h"
#include "FakePrinters.h"
#include "Print/NicePreview.h"
#include "PrintTestSupport.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace printtest;

namespace {

class PrintPreviewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // directory.
        ASSERT_TRUE(dir.isValid());
        pdf = dir.filePath(QStringLiteral("three.pdf"));
        makePdf(pdf, 3);
        fake->Add(TFakePrinters::Printer(QStringLiteral("Office")));
        fake->Index_ = 0;
        fake->SinkFile = dir.filePath(QStringLiteral("printed.pdf"));
        // The window is kept small on purpose: OnlyPagesShownAreRendered counts on page 2 being
        // out of sight after opening.
        frame.resize(500, 400);
        frame.SetPdfPages(std::make_unique<TCountingPages>(&renders, blank));
    }
    // Prints with the interval and page text; answers the sink's page count (-1 for none).
    int print(TPrintInterval Interval, const QString &Pages = QString())
    {
        // The output of an earlier call must go first, or a job that writes nothing would be
        // counted by the old file instead of giving -1.
        QFile::remove(fake->SinkFile);
        props.Interval = Interval;
        props.SelectedPages = Pages;
        // DoPrint's own answer is kept apart from the page count, so a test can check that a job
        // reports failure as well as what reached the file.
        printed = frame.DoPrint(&props);
        return QFile::exists(fake->SinkFile) ? pdfPages(fake->SinkFile) : -1;
    }

    QTemporaryDir dir;
    QString pdf;
    std::shared_ptr<TFakePrinters> fake = std::make_shared<TFakePrinters>();
    TFakePrintersGuard printers{fake};
    TPrompterGuard prompts;
    // The reader inside the frame holds a pointer to this list. Members are destroyed in reverse
    // order, so the list must stay declared before the frame to outlive it.
    std::vector<int> renders;
    // Page numbers, counted from 1, for which the reader renders nothing. A test that fills it
    // sets a new reader afterwards.
    std::vector<int> blank;
    TPrintPreviewFrame frame;
    TPrintProperties props;
    bool printed = false;
};

TEST_F(PrintPreviewTest, AThreePageFileOpensOnItsFirstPage)
{
    std::vector<TPageSettings> adjusted;
    // The handler has to be in place before Open, because the page size is reported while the file
    // is being opened.
    frame.OnAdjustSettings = [&](const TPageSettings &S) { adjusted.push_back(S); };
    frame.Open(pdf);
    EXPECT_EQ(frame.liPages->text(), QStringLiteral("/ 3"));
    EXPECT_EQ(frame.View->PageIndex(), 0);
    EXPECT_EQ(frame.edPage->text(), QStringLiteral("1"));
    EXPECT_TRUE(frame.View->IsWholePage());
    EXPECT_FALSE(frame.miPrev->isEnabled());
    EXPECT_TRUE(frame.miNext->isEnabled());
    // The first page's size in points, reported once.
    ASSERT_EQ(adjusted.size(), 1u);
    // A4 in points: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 = 841.89. Half a point is
    // left for rounding in the file.
    EXPECT_NEAR(adjusted[0].Width, 595.28, 0.5);
    EXPECT_NEAR(adjusted[0].Height, 841.89, 0.5);

    frame.miNextClick();
    frame.miNextClick();
    EXPECT_EQ(frame.View->PageIndex(), 2);
    EXPECT_FALSE(frame.miNext->isEnabled());
    EXPECT_TRUE(frame.miPrev->isEnabled());
    // Calling the handler directly gets past the disabled action, so the handler has to hold the
    // limit itself.
    frame.miNextClick(); // on the last page it stays
    EXPECT_EQ(frame.View->PageIndex(), 2);
    EXPECT_EQ(frame.edPage->text(), QStringLiteral("3"));
    frame.miPrevClick();
    EXPECT_EQ(frame.View->PageIndex(), 1);
}

// The page box: Enter goes to the typed page, limited to the document; what is no number gives
// the current page back.
TEST_F(PrintPreviewTest, ThePageBoxGoesToTheTypedPage)
{
    frame.Open(pdf);
    // The rows run in order on one frame. "240" is cut to page 3 and "-4" raised to page 1. The
    // second "2" moves off page 1 so that "x" and the empty text must bring back 2; had they
    // followed "-4", a reset to page 1 would look the same.
    const struct
    {
        const char *Typed;
        int Index;
        const char *Shown;
    } cases[] = {{"2", 1, "2"},  {" 3 ", 2, "3"}, {"240", 2, "3"}, {"0", 0, "1"},
                 {"-4", 0, "1"}, {"2", 1, "2"},   {"x", 1, "2"},   {"", 1, "2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Typed);
        frame.edPage->setText(QString::fromLatin1(c.Typed));
        QTest::keyClick(frame.edPage, Qt::Key_Return);
        EXPECT_EQ(frame.View->PageIndex(), c.Index);
        EXPECT_EQ(frame.edPage->text(), QString::fromLatin1(c.Shown));
    }
    EXPECT_TRUE(frame.miPrev->isEnabled());
}

// The reader counts pages from 1 and PageLoaded from 0, so a 1 in the list belongs to
// PageLoaded(0).
TEST_F(PrintPreviewTest, OnlyPagesShownAreRendered)
{
    frame.Open(pdf);
    // The whole-page view of a short window shows page 1 only.
    ASSERT_FALSE(renders.empty());
    // all_of also holds for an empty list, which is why the list is first asserted to have
    // entries.
    EXPECT_TRUE(std::all_of(renders.begin(), renders.end(), [](int p) { return p == 1; }));
    EXPECT_EQ(renders.size(), 1u); // kept once rendered
    EXPECT_TRUE(frame.View->PageLoaded(0));
    EXPECT_FALSE(frame.View->PageLoaded(1));
    frame.miNextClick();
    EXPECT_TRUE(frame.View->PageLoaded(1));
    EXPECT_EQ(std::count(renders.begin(), renders.end(), 1), 1); // page 1 is not rendered again
    EXPECT_EQ(std::count(renders.begin(), renders.end(), 2), 1);
}

// 500 pages stay in the view: each must keep far less than its rendered image.
TEST_F(PrintPreviewTest, ARenderedPageIsKeptPacked)
{
    // Replaces the counting reader with the one from CreatePdfPages, so the size is measured on a
    // page rendered from the PDF.
    frame.SetPdfPages(CreatePdfPages());
    frame.Open(pdf);
    QByteArray stream;
    // The request is made directly, without scrolling there. Index 1 is page 2, hence pageColor(2)
    // below.
    frame.View->OnPageRequest(1, stream);
    const QImage image = QImage::fromData(stream);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(similar(image.pixelColor(image.width() / 2, 5), pageColor(2)));
    // The stream is compared with the decoded pixels: it may take less than a tenth of their
    // bytes.
    EXPECT_LT(stream.size(), image.sizeInBytes() / 10);
}

// A reader of one page that renders to a given image.
class TImagePage : public IPdfPages
{
public:
    explicit TImagePage(QImage Image) : FImage(std::move(Image)) {}
    // Accepts any path without reading it, so the frame can open the usual PDF and still show the
    // given image.
    bool Open(const QString &) override { return true; }
    void Close() override {}
    int PageCount() const override { return 1; }
    QSizeF PageSize(int) const override { return QSizeF(595.28, 841.89); }
    // Page and scale are ignored. The caller gets exactly the image handed in, which makes a pixel
    // for pixel comparison possible.
    QImage RenderPage(int, double) override { return FImage; }

private:
    QImage FImage;
};

// Grey pages are kept as one channel, coloured ones in colour; both read back pixel for pixel,
// and the stream keeps no room beyond its bytes.
TEST_F(PrintPreviewTest, AKeptPageReadsBackUnchanged)
{
    QImage grey(300, 420, QImage::Format_RGB32);
    {
        // The inner block ends the painter before the image is copied below.
        QPainter p(&grey);
        QLinearGradient shades(0, 0, 300, 0);
        shades.setColorAt(0, Qt::black);
        shades.setColorAt(1, Qt::white);
        p.fillRect(grey.rect(), shades);
        // Slanted, smoothed lines over the gradient give many in-between shades. Pen and
        // background both have equal red, green and blue, so the blends stay grey.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(40, 40, 40), 1.3));
        for (int y = 10; y < 420; y += 7)
            p.drawLine(QPointF(3, y), QPointF(297, y + 5.5));
    }
    QImage colour = grey.copy();
    // A single pixel in row 400 of 420 decides the format, so a check that samples the page or
    // stops early would wrongly drop the colour.
    colour.setPixelColor(150, 400, QColor(200, 30, 30));

    const struct
    {
        const char *Name;
        QImage Page;
        QImage::Format Kept;
    } cases[] = {{"grey", grey, QImage::Format_Grayscale8},
                 {"one coloured pixel", colour, QImage::Format_RGB32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        frame.SetPdfPages(std::make_unique<TImagePage>(c.Page));
        frame.Open(pdf);
        QByteArray stream;
        frame.View->OnPageRequest(0, stream);
        EXPECT_EQ(stream.capacity(), stream.size());
        const QImage back = QImage::fromData(stream);
        EXPECT_EQ(back.format(), c.Kept);
        // The grey stream decodes to one channel, so it is widened to RGB32, the format of the
        // source image, before the two are compared.
        EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB32) == c.Page);
    }
}

TEST_F(PrintPreviewTest, APageThatRendersNothingIsAskedForAgain)
{
    blank = {1};
    // The reader from SetUp was built with an empty list, so a new one is needed for page 1 to
    // come out blank.
    frame.SetPdfPages(std::make_unique<TCountingPages>(&renders, blank));
    frame.Open(pdf);
    const auto asked = [&] { return std::count(renders.begin(), renders.end(), 1); };
    // Opening may ask more than once, so the count is taken here and the test looks at the
    // difference.
    const auto before = asked();
    EXPECT_GE(before, 1);
    EXPECT_FALSE(frame.View->PageLoaded(0));
    frame.View->DrawPages();
    // A rendered page would be kept and not asked for again; a blank one is not stored, so one
    // more drawing makes exactly one more request.
    EXPECT_EQ(asked(), before + 1);
}

TEST_F(PrintPreviewTest, AFileThatDoesNotOpenGivesAnEmptyPreview)
{
    QFile bad(dir.filePath(QStringLiteral("bad.pdf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a pdf");
    // Closing writes out the buffered bytes before the frame opens the file by name.
    bad.close();
    bool adjusted = false;
    frame.OnAdjustSettings = [&](const TPageSettings &) { adjusted = true; };
    frame.Open(bad.fileName());
    EXPECT_FALSE(adjusted);
    EXPECT_EQ(frame.PageCount(), 0);
    EXPECT_EQ(frame.liPages->text(), QStringLiteral("/ 0"));
    EXPECT_FALSE(frame.miPrint->isEnabled());
    // With no pages DoPrint must fail before a job starts: no output file, a false answer and a
    // job count of zero.
    EXPECT_EQ(print(piAllPages), -1);
    EXPECT_FALSE(printed);
    EXPECT_EQ(fake->Jobs, 0);
}

TEST_F(PrintPreviewTest, PrintsThePagesTheIntervalChooses)
{
    frame.Open(pdf);
    // GotoPage takes the page number counted from 1, so 2 lands on index 1.
    frame.GotoPage(2);
    ASSERT_EQ(frame.View->PageIndex(), 1);
    EXPECT_EQ(print(piCurrentPage), 1);
    EXPECT_TRUE(printed);
    // The colour identifies the source page: page 1 of the output must be page 2 of the document.
    EXPECT_TRUE(similar(colourOnPage(fake->SinkFile, 1), pageColor(2)));

    EXPECT_EQ(print(piAllPages), 3);
    EXPECT_EQ(print(piSelectedPages, QStringLiteral("1,3")), 2);
    // From "1,3" the second printed page is document page 3, which shows that page 2 was left out
    // and the order kept.
    EXPECT_TRUE(similar(colourOnPage(fake->SinkFile, 2), pageColor(3)));
    EXPECT_EQ(print(piSelectedPages, QString()), 3); // no pages named: the whole document
    EXPECT_TRUE(prompts.Prompter->Messages.isEmpty());
}

TEST_F(PrintPreviewTest, APageTextThatDoesNotReadPrintsNothing)
{
    frame.Open(pdf);
    // The first half of the range is a number and the second is not. The text is read in full
    // before a job begins, so page 1 is not printed either.
    EXPECT_EQ(print(piSelectedPages, QStringLiteral("1-x")), -1);
    EXPECT_FALSE(printed);
    EXPECT_EQ(fake->Jobs, 0);
    ASSERT_EQ(prompts.Prompter->Messages.size(), 1);
    EXPECT_TRUE(prompts.Prompter->Messages[0].contains(QStringLiteral("is not a valid integer value")));
}

TEST_F(PrintPreviewTest, APrinterFailingMidJobShowsItsError)
{
    frame.Open(pdf);
    // The fake fails after two of the three pages, when the job is already under way.
    fake->FailAfterPages = 2;
    print(piAllPages);
    EXPECT_FALSE(printed);
    EXPECT_EQ(prompts.Prompter->Messages, QStringList{QStringLiteral("Paper jam")});
    // A printer that cannot start a job says so too.
    fake->List[0].Readable = false;
    print(piAllPages);
    EXPECT_FALSE(printed);
    // The list still holds "Paper jam" from the first job, so the newest entry is checked.
    EXPECT_EQ(prompts.Prompter->Messages.last(), QStringLiteral("The printer cannot be used"));
}

// A page that does not render is no print: the page is named, the job withdrawn, and printing
// does not report success.
TEST_F(PrintPreviewTest, APageThatDoesNotRenderStopsThePrint)
{
    blank = {2};
    frame.SetPdfPages(std::make_unique<TCountingPages>(&renders, blank));
    frame.Open(pdf);
    print(piAllPages);
    EXPECT_FALSE(printed);
    ASSERT_EQ(prompts.Prompter->Messages.size(), 1);
    EXPECT_EQ(prompts.Prompter->Messages[0],
              QStringLiteral("Page 2 could not be rendered; nothing was printed"));
    // The other pages still print.
    prompts.Prompter->Messages.clear();
    // The same reader still leaves page 2 blank, but this selection leaves that page out.
    EXPECT_EQ(print(piSelectedPages, QStringLiteral("1,3")), 2);
    EXPECT_TRUE(printed);
    EXPECT_TRUE(prompts.Prompter->Messages.isEmpty());
}

// A printer that takes PDF gets the file itself, text and all, with the pages, copies, paper and
// orientation as the job's options and the document's name as its title.
TEST_F(PrintPreviewTest, APrinterThatTakesPdfGetsTheFileWithItsOptions)
{
    fake->TakesPdf = true;
    fake->List[0].Settings = TPrinterDeviceSettings{1, true, 3}; // Letter, landscape, 3 copies
    frame.SetDocumentTitle(QStringLiteral("report.xml and 2 more"));
    frame.Open(pdf);
    frame.GotoPage(2);
    // Taken after opening and moving to page 2, so that pages rendered for viewing are not blamed
    // on the jobs.
    const size_t rendered = renders.size();
    // Ranges is the expected page option. "3,1-2" names all three pages and so gives an empty
    // text, the same as printing the whole document; the current page gives "2" because of
    // GotoPage(2).
    const struct
    {
        TPrintInterval Interval;
        const char *Pages;
        const char *Ranges;
    } cases[] = {{piAllPages, "", ""},
                 {piCurrentPage, "", "2"},
                 {piSelectedPages, "3,1-2", ""},
                 {piSelectedPages, "1,3", "1,3"},
                 {piSelectedPages, "2-3", "2-3"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pages);
        // Each row expects exactly one job, so those of the row before are dropped.
        fake->PdfJobs.clear();
        // The whole document reaches the queue as it is: three pages with their text.
        EXPECT_EQ(print(c.Interval, QString::fromLatin1(c.Pages)), 3);
        EXPECT_TRUE(printed);
        ASSERT_EQ(fake->PdfJobs.size(), 1u);
        const TPdfJobOptions &o = fake->PdfJobs[0].Options;
        EXPECT_EQ(o.Title, QStringLiteral("report.xml and 2 more"));
        EXPECT_EQ(o.PageRanges, QString::fromLatin1(c.Ranges));
        EXPECT_EQ(o.Copies, 3);
        EXPECT_EQ(o.Media, QStringLiteral("Letter"));
        EXPECT_TRUE(o.Landscape);
        EXPECT_TRUE(o.FitToMedia);
        EXPECT_EQ(o.Printer, QStringLiteral("Office"));
        EXPECT_EQ(fake->PdfJobs[0].Printer, QStringLiteral("Office"));
        EXPECT_TRUE(pdfText(fake->SinkFile).contains(QStringLiteral("Page 3")));
    }
    EXPECT_EQ(fake->Jobs, 0);            // no picture job
    EXPECT_EQ(renders.size(), rendered); // nothing rendered for the job
    EXPECT_TRUE(prompts.Prompter->Messages.isEmpty());

    // The print system's refusal is shown and is no success.
    fake->PdfError = QStringLiteral("The printer is stopped");
    print(piAllPages);
    EXPECT_FALSE(printed);
    EXPECT_EQ(prompts.Prompter->Messages, QStringList{QStringLiteral("The printer is stopped")});
}

// The options are compared as an ordered list, so their sequence counts too. Landscape gives "4"
// and portrait "3" for orientation-requested.
TEST(PrintJobOptions, TheJobOptionsInThePrintSystemsNames)
{
    TPdfJobOptions o;
    o.Copies = 2;
    o.PageRanges = QStringLiteral("1-3,5");
    o.Media = PaperMediaName(9);
    o.Landscape = true;
    using TList = std::vector<std::pair<QByteArray, QByteArray>>;
    EXPECT_EQ(
        CupsJobOptions(o),
        (TList{{"copies", "2"}, {"page-ranges", "1-3,5"}, {"media", "A4"}, {"orientation-requested", "4"}}));
    TPdfJobOptions plain;
    plain.Copies = 0;
    // Zero copies are raised to 1, and an empty page range or paper name leaves its option out
    // instead of sending an empty value.
    EXPECT_EQ(CupsJobOptions(plain), (TList{{"copies", "1"}, {"orientation-requested", "3"}}));
    plain.FitToMedia = true;
    EXPECT_EQ(CupsJobOptions(plain),
              (TList{{"copies", "1"}, {"orientation-requested", "3"}, {"print-scaling", "fit"}}));
    EXPECT_EQ(PaperMediaName(1), QStringLiteral("Letter"));
    EXPECT_EQ(PaperMediaName(0), QString());
    // Consecutive numbers join into a range: 1, 2, 3 become "1-3", 5 stands alone, and 7, 8 become
    // "7-8".
    EXPECT_EQ(PageRangesText({1, 2, 3, 5, 7, 8}), QStringLiteral("1-3,5,7-8"));
    EXPECT_EQ(PageRangesText({}), QString());
}

TEST_F(PrintPreviewTest, ZoomButtonsStepTheMagnificationAndTheLabel)
{
    frame.Open(pdf);
    const double start = frame.View->Magnification();
    frame.miZoomInClick();
    EXPECT_EQ(frame.View->LastZoom(), zmCustom);
    EXPECT_FALSE(frame.View->IsWholePage());
    EXPECT_NEAR(frame.View->Magnification(), start + 0.1, 1e-5);
    // The bar counts in tenths and rounds: a magnification of 0.47 stands at 5.
    EXPECT_EQ(frame.tbZoom->value(), int(std::lround((start + 0.1) * 10)));
    frame.miZoomToFitClick();
    EXPECT_TRUE(frame.View->IsWholePage());
    // The window has not changed size, so fitting the page again must come back to the starting
    // magnification.
    EXPECT_NEAR(frame.View->Magnification(), start, 1e-5);
    // A bar without a span still gives a label.
    frame.tbZoom->setRange(3, 3);
    frame.miZoomOutClick();
    // Minimum and maximum are both 3, so a share of the span would mean dividing by zero. The test
    // asks just for a text ending in a percent sign.
    EXPECT_TRUE(frame.liZoom->text().endsWith(u'%'));
}

} // namespace
