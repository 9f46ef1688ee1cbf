/*
 * Drives the PDF report writer and reads its results back through external tools. The first tests
 * run whole reports over generated folders and check page count, page size, texts, properties and
 * links in the file. The middle group calls TPDFOutput::Process directly on a two-row table, with
 * a style file and a date the tests choose. The last tests call its static helpers for macros,
 * title markup and column widths, and write no file. The drawn pages themselves are not compared,
 * only what can be extracted from them.
 */
#include "Report/Output/PDFOutput.h"

#include "Converter/Core/Window/Stores/MemData.h"
#include "ReportWriterFixture.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QTemporaryDir>

using reporttest::pdfInfo;
using reporttest::pdfText;
using reporttest::ReportWriterTest;
using reporttest::runTool;
using reporttest::TReportProject;
using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Width and height of the first page in points.
QSizeF pageSize(const QString &File)
{
    // The pattern is open at its end, so text after "pts" does not matter. Without a match the
    // caller gets a default QSizeF, which is -1 by -1 and therefore fails a comparison with a real
    // paper size.
    static const QRegularExpression size(QStringLiteral("^([0-9.]+) x ([0-9.]+) pts"));
    const QRegularExpressionMatch m = size.match(pdfInfo(File, QStringLiteral("Page size")));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Link annotations and their targets, as qpdf writes the file out uncompressed.
QStringList linkTargets(const QString &File)
{
    // The searches below need plain text, so qpdf writes an uncompressed copy without object
    // streams, next to the input. Latin-1 maps each byte to one character, so binary parts of the
    // file cannot upset the decoding.
    const QString qdf = File + QStringLiteral(".qdf");
    runTool(QStringLiteral("qpdf"),
            {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), File, qdf});
    const QString text = QString::fromLatin1(readAll(qdf));
    QFile::remove(qdf);
    QStringList targets;
    static const QRegularExpression link(QStringLiteral("/Subtype /Link"));
    // The capture ends at the first closing parenthesis, so the expected targets must not contain
    // one.
    static const QRegularExpression uri(QStringLiteral("/URI \\(([^)]*)\\)"));
    const int links = int(text.count(link));
    for (auto it = uri.globalMatch(text); it.hasNext();)
        targets << it.next().captured(1);
    // A link annotation without a URI would be missing from the returned list. Comparing the
    // counts makes it a failure instead. EXPECT is needed here because ASSERT works only in
    // functions that return void.
    EXPECT_EQ(links, targets.size());
    return targets;
}

} // namespace

TEST_F(ReportWriterTest, APdfReportPaginatesWithTitleHeaderAndFooters)
{
    const QString folder = numberedFolder(60);
    const auto props = reportSet(folder, KPDFReportType);
    ASSERT_TRUE(props->ShowPaperOptions());
    const QString dest = run(*props);
    ASSERT_EQ(dest, out + QStringLiteral("Report.pdf"));
    EXPECT_EQ(opener->Opened, QStringList({dest}));
    // A copy to look at: KOVELTA_REPORT_PDF=/path/report.pdf, then pdftoppm -png -r 60.
    if (const QString copy = qEnvironmentVariable("KOVELTA_REPORT_PDF"); !copy.isEmpty()) {
        QFile::remove(copy);
        QFile::copy(dest, copy);
    }

    const int pages = pdfInfo(dest, QStringLiteral("Pages")).toInt();
    ASSERT_GE(pages, 2);
    // Rows are added up over the pages and compared with 60 at the end, so a row lost or printed
    // twice at a page break shows. The two digits in the pattern suit a folder of this size.
    int rows = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(dest, page, page);
        // "[page]/[pages]" in the footer counts what was laid out: the same as the file's pages.
        EXPECT_TRUE(text.contains(QStringLiteral("%1/%2").arg(page).arg(pages))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("File name"))) << page;
        // Comparing with page == 1 checks both directions: the text must stand on the first page
        // and must be absent from the later ones. The column header above, in contrast, has to
        // repeat on each page.
        EXPECT_EQ(text.contains(folder), page == 1) << page; // "[folder]" under the title
        EXPECT_EQ(text.contains(QStringLiteral("Brevandi Olvanti")), page == 1) << page;
        rows += int(text.count(QRegularExpression(QStringLiteral("file\\d\\d\\.txt"))));
    }
    EXPECT_EQ(rows, 60);

    EXPECT_EQ(pdfInfo(dest, QStringLiteral("Title")), "Report");
    EXPECT_EQ(pdfInfo(dest, QStringLiteral("Subject")), "Report");
    for (const char *key : {"Author", "Creator", "Producer"})
        EXPECT_EQ(pdfInfo(dest, QLatin1String(key)), "Brevandi") << key;
    // The default top-right text keeps its link to the maker.
    EXPECT_EQ(linkTargets(dest), QStringList({"https://www.brevandi.com/"}));
}

TEST_F(ReportWriterTest, ThePageFollowsThePaperAndTheTableWidth)
{
    const QString folder = numberedFolder(3);
    // Points are 1/72 inch, so 10 inches give 720. The second case is the A4 size with its sides
    // swapped, as the full set of columns does not fit upright. The custom case sets only the size
    // kind and relies on the dimensions the paper already has.
    struct Case
    {
        const char *Name;
        QStringList Columns; // empty: every column
        TPaperSize Size;
        QSizeF Points;
    } cases[] = {
        {"narrow table", {"FileName", "FileSize"}, papA4, QSizeF(595.28, 841.89)},
        {"too wide for portrait", {}, papA4, QSizeF(841.89, 595.28)},
        {"custom 10 x 10 inches", {"FileName", "FileSize"}, papCustom, QSizeF(720, 720)},
    };
    for (const Case &c : cases) {
        const auto props = reportSet(folder, KPDFReportType);
        if (!c.Columns.isEmpty()) {
            props->Layout()->Clear();
            for (const QString &name : c.Columns)
                props->Layout()->Add(name);
        }
        props->Layout()->Paper()->SetSize(c.Size);
        const QString dest = run(*props);
        const QSizeF size = pageSize(dest);
        // The writer keeps whole points.
        EXPECT_NEAR(size.width(), c.Points.width(), 0.5) << c.Name;
        // Half a point accepts 841.89 rounded to 842, which is 0.11 off, but not cut down to 841,
        // which is 0.89 off.
        EXPECT_NEAR(size.height(), c.Points.height(), 0.5) << c.Name;
    }
}

TEST_F(ReportWriterTest, AnEmptyFolderGivesOnePageWithTitleAndFooter)
{
    const auto props = reportSet(makeFolder(QStringLiteral("empty"), {}), KPDFReportType);
    const QString dest = run(*props);
    // No rows must still give one page, otherwise title and footer would have nowhere to appear
    // and the total in "1/1" would be 0.
    EXPECT_EQ(pdfInfo(dest, QStringLiteral("Pages")), "1");
    const QString text = pdfText(dest, 1, 1);
    EXPECT_TRUE(text.contains(QStringLiteral("1/1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Brevandi Olvanti")));
    EXPECT_FALSE(text.contains(QStringLiteral("File name"))); // no rows, no column header
}

namespace {

// The writer on its own, over a small copy, with a style file of the test.
class PdfWriterTest : public ::testing::Test
{
protected:
    PdfWriterTest() : project({"FileName", "FileSize"})
    {
        // The layout is emptied first so that it holds just the two columns whose names match the
        // table's fields below.
        props.Layout()->Clear();
        props.Layout()->Add(QStringLiteral("FileName"));
        props.Layout()->Add(QStringLiteral("FileSize"));
        table.AddField(QStringLiteral("FileName"), ftWideString);
        table.AddField(QStringLiteral("FileSize"), ftLargeint);
        table.Open();
        for (const char *name : {"one.xml", "two.xml"}) {
            table.Append();
            table.FieldByName(QStringLiteral("FileName"))->SetAsString(QLatin1String(name));
            table.FieldByName(QStringLiteral("FileSize"))->SetAsLargeInt(1234);
            table.Post();
        }
    }
    // The PDF written, or empty when the writer failed (its message in Error).
    QString write(const QString &StyleFile)
    {
        TPDFOutput writer;
        // A fixed day makes the [date] macro predictable: it has to print 2024-05-01 whenever the
        // test runs.
        writer.Today = [] { return QDate(2024, 5, 1); };
        // The style is constructed outside the try block, so a fault in its file reaches Error
        // only when it is raised during Process.
        TReportStyle style(StyleFile);
        const QString file = project.Folder() + QStringLiteral("out.pdf");
        QFile stream(file);
        EXPECT_TRUE(stream.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The cursor stands wherever the appends or an earlier write left it, so each run has to
        // go back to the first row.
        table.First();
        try {
            writer.Process(stream, &props, &style, &table, TReportSourceData());
        } catch (const std::exception &e) {
            // Error is set only here and a later success does not clear it, so read it only right
            // after an empty result.
            Error = QString::fromUtf8(e.what());
            return QString();
        }
        EXPECT_EQ(writer.PageCount(), 1);
        return file;
    }

    TReportProject project;
    TPMReportProperties props;
    TMemData table;
    QString Error;
};

} // namespace

TEST_F(PdfWriterTest, TheStyleFileBesideTheProgramWinsAndAFaultyOneFailsTheReport)
{
    const QString styles = project.Folder() + QStringLiteral("Third.fs3");
    // None there: the built-in set.
    EXPECT_FALSE(write(styles).isEmpty()) << Error.toStdString();

    ASSERT_TRUE(writeAll(styles, "[data_text]\nsize=15\n[title_bkgnd_top]\nfill=#FFF1D9\n"));
    EXPECT_FALSE(write(styles).isEmpty()) << Error.toStdString();

    struct Case
    {
        QByteArray Text;
        const char *Message;
    } faulty[] = {
        {"[data_text]\nsize=big\n", "line 2"},
        {"size=13\n", "line 1"},
        {"; nothing but a comment\n", "no styles"},
        {"[header_text]\nframe=left,middle\n", "line 2"},
    };
    for (const Case &c : faulty) {
        ASSERT_TRUE(writeAll(styles, c.Text));
        EXPECT_TRUE(write(styles).isEmpty());
        EXPECT_TRUE(Error.contains(QLatin1String(c.Message))) << Error.toStdString();
    }
    // Unreadable: the open error.
    QFile::remove(styles);
    // A folder at that path exists but cannot be read as a file. The style file has to be removed
    // first, because mkpath cannot create a folder where a file stands.
    ASSERT_TRUE(QDir().mkpath(styles));
    EXPECT_TRUE(write(styles).isEmpty());
    EXPECT_TRUE(Error.startsWith(QStringLiteral("Cannot open file ") + styles)) << Error.toStdString();
}

TEST_F(PdfWriterTest, HeaderTextsFillTheirMacrosAndOnlyTheProductNameLinks)
{
    ReportPaper::TPaperProperties *paper = props.Layout()->Paper();
    props.SetName(QStringLiteral("Quarter"));
    // [Folder] is an alias of [RootFolder], so this value is what the top left text shows after
    // "of".
    props.Vars()->Values.insert(QStringLiteral("RootFolder"), Variant(QStringLiteral("/data/in/")));
    paper->SetColontitul(ReportPaper::pcTopLeft, QStringLiteral("[REPORT_NAME] of [Folder]"));
    paper->SetColontitul(
        ReportPaper::pcTopRight,
        QStringLiteral("<b>Made</b> <a href=\"https://elsewhere.test/\">here</a> <img src=\"x.png\">"));
    paper->SetColontitul(ReportPaper::pcBottomLeft, QStringLiteral("[date]"));
    paper->SetColontitul(ReportPaper::pcBottomCenter, QStringLiteral("page [page] of [pages]"));
    const QString file = write(project.Folder() + QStringLiteral("Third.fs3"));
    ASSERT_FALSE(file.isEmpty()) << Error.toStdString();
    const QString text = pdfText(file, 1, 1);
    for (const char *shown :
         {"Quarter of /data/in/", "Made here <img src=\"x.png\">", "2024-05-01", "page 1 of 1"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(shown))) << shown << "\n" << text.toStdString();
    // The anchor in the top right text keeps its word "here" but loses its address, so no link
    // annotation may remain.
    EXPECT_TRUE(linkTargets(file).isEmpty());
}

TEST(PdfOutputTest, MacrosAndTitleMarkup)
{
    // This step only renames macros, ignoring case; the values are filled in later. An unknown one
    // such as [x] passes through unchanged.
    EXPECT_EQ(
        TPDFOutput::ReplaceHeaderMacros(QStringLiteral("[Folder]/[report_name] [page]/[PAGES] [date] [x]")),
        "[RootFolder]/[ReportName] [Page#]/[TotalPages#] [CurrentDate] [x]");
    // Bare b, i and u tags survive in lower case, and an anchor survives without its attributes.
    // Everything else is escaped and shows as text. An opening u tag with an attribute is escaped
    // too, while its closing tag stays as it is.
    struct Case
    {
        const char *In, *Out;
    } cases[] = {
        {"<u>Brevandi Olvanti</u>  ", "<u>Brevandi Olvanti</u>  "},
        {"<B>x</B> & <i>y</i>", "<b>x</b> &amp; <i>y</i>"},
        {"<a href=\"https://x.test/\" onclick=\"y\">z</a>", "<a>z</a>"},
        {"<img src=\"file:///etc/passwd\"><script>1</script>",
         "&lt;img src=&quot;file:///etc/passwd&quot;&gt;"
         "&lt;script&gt;1&lt;/script&gt;"},
        {"<u onmouseover=\"x\">a</u>", "&lt;u onmouseover=&quot;x&quot;&gt;a</u>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TPDFOutput::SafeTitleHtml(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(PdfOutputTest, ColumnsFitTheirTextsAndThePage)
{
    TReportProject project({"A", "B", "C"});
    TPMReportProperties props;
    TReportLayout *layout = props.Layout();
    layout->Clear();
    for (const char *name : {"A", "B", "C"})
        layout->Add(QLatin1String(name));
    // The table has no field C although the layout has that column, so its width can come only
    // from the caption.
    TMemData table;
    table.AddField(QStringLiteral("A"), ftWideString);
    table.AddField(QStringLiteral("B"), ftWideString);
    table.Open();
    table.Append();
    table.FieldByName(QStringLiteral("A"))->SetAsString(QStringLiteral("short"));
    table.FieldByName(QStringLiteral("B"))->SetAsString(QString(80, u'W')); // far beyond 240 pixels
    table.Post();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);

    // Autosize: caption or text + 16; a text of 240 pixels or more gives 256.
    layout->Paper()->SetOptions(ppoAutosize);
    TReportColumnFit fit = TPDFOutput::FitColumns(&props, &table, font, font, 700, true, 1000);
    const QFontMetricsF metrics(font);
    EXPECT_EQ(fit.Widths[0], int(std::lround(metrics.horizontalAdvance(QStringLiteral("short")))) + 16);
    EXPECT_EQ(fit.Widths[1], 256);
    EXPECT_EQ(fit.Widths[2], int(std::lround(metrics.horizontalAdvance(QStringLiteral("C")))) + 16);
    EXPECT_FALSE(fit.Landscape);
    EXPECT_EQ(fit.Scale, 1);

    // Without autosize the stored widths (64 for none) stay when they fit.
    layout->Paper()->SetOptions(ppoFitToPage);
    // Three columns of 64 make 192 pixels, or 240 with 16 more for each, well within 700, so
    // nothing shrinks.
    fit = TPDFOutput::FitColumns(&props, &table, font, font, 700, true, 1000);
    EXPECT_EQ(fit.Widths, std::vector<int>({64, 64, 64}));

    // Too wide: a portrait page turns landscape with autosize, and everything shrinks to fit.
    layout->Paper()->SetOptions(ppoFitToPage | ppoAutosize);
    // Column B alone wants 256 pixels, more than 100 upright or 200 across, so turning the page is
    // not enough and the scale must drop below 1.
    fit = TPDFOutput::FitColumns(&props, &table, font, font, 100, true, 200);
    EXPECT_TRUE(fit.Landscape);
    EXPECT_LT(fit.Scale, 1);
    // The 16 pixels added for each column shrink by the same scale. The 2 pixels above 200 leave
    // room for rounding.
    EXPECT_LE(fit.Widths[0] + fit.Widths[1] + fit.Widths[2] + 3 * 16 * fit.Scale, 202);
    // A page that cannot hold even a pixel a column still gets one.
    fit = TPDFOutput::FitColumns(&props, &table, font, font, 1, false, 1);
    // With false the page may not turn, however narrow it is. The three columns of one pixel then
    // exceed the width of 1, because a column never shrinks to nothing.
    EXPECT_FALSE(fit.Landscape);
    EXPECT_EQ(fit.Widths, std::vector<int>({1, 1, 1}));
}
