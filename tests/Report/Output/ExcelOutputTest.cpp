/*
 * Checks the report writers at three depths. The ReportWriterTest cases run a whole report over a
 * real folder and read the resulting file back. The SheetBuildTest cases fill a memory table by
 * hand and pass it straight to a writer's Process, so that both the sheet in memory and the
 * written bytes can be compared. The ReportSheetTest cases call the text, date and width helpers
 * directly. For workbooks, readZip unpacks the file and sheetCells turns its XML into a map from
 * cell reference to content, which the tests then look up.
 */
#include "Report/Output/ExcelOutput.h"

#include "../../Converter/Core/TaskFixtures.h"
#include "Converter/Core/Window/Stores/MemData.h"
#include "OfficeProfile.h"
#include "ReportWriterFixture.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

using reporttest::ReportWriterTest;
using reporttest::TReportProject;
using testsupport::readAll;

namespace {

using TZipParts = std::map<QString, QByteArray>;

// Cell reference → what the first sheet holds there: "s:<text>" for a text, whether the workbook
// shares it or the cell holds it, else the number.
std::map<QString, QString> sheetCells(const TZipParts &Parts)
{
    // Shared texts in the order of the workbook; a cell of type "s" holds an index from 0 into
    // this list.
    QStringList strings;
    if (const auto shared = Parts.find(QStringLiteral("xl/sharedStrings.xml")); shared != Parts.end()) {
        // Matches entries that are one plain text. An entry made of several formatted runs would
        // be passed over, and the indexes after it would shift by one.
        static const QRegularExpression si(QStringLiteral("<si><t[^>]*>([^<]*)</t></si>"));
        for (auto it = si.globalMatch(QString::fromUtf8(shared->second)); it.hasNext();)
            strings << it.next().captured(1);
    }
    // at() throws when the workbook has no such part, which fails the test.
    const QString sheet = QString::fromUtf8(Parts.at(QStringLiteral("xl/worksheets/sheet1.xml")));
    std::map<QString, QString> cells;
    // The groups are the reference, the attributes, the plain value and the inline text. A formula
    // in front of the value is skipped. A cell with neither value nor text does not match and gets
    // no entry, which the count() checks below rely on.
    static const QRegularExpression cell(QStringLiteral(
        "<c r=\"([A-Z]+[0-9]+)\"([^>]*)>(?:<f>[^<]*</f>)?(?:<v>([^<]*)</v>|<is><t[^>]*>([^<]*)</t></is>)"));
    for (auto it = cell.globalMatch(sheet); it.hasNext();) {
        const auto m = it.next();
        // The "s:" in front keeps a text "12000" apart from the number 12000. Texts stay as the
        // XML has them, with their entities not decoded. A shared index outside the list gives an
        // empty text.
        if (m.captured(2).contains(QLatin1String("t=\"inlineStr\"")))
            cells[m.captured(1)] = QStringLiteral("s:") + m.captured(4);
        else if (m.captured(2).contains(QLatin1String("t=\"s\"")))
            cells[m.captured(1)] = QStringLiteral("s:") + strings.value(m.captured(3).toInt());
        else
            cells[m.captured(1)] = m.captured(3);
    }
    return cells;
}

// The name with <script> in it shows whether the HTML report escapes file names.
const std::vector<std::pair<QString, QByteArray>> KGoldenFiles = {
    {QStringLiteral("a.txt"), "hello"},
    {QStringLiteral("<script>x.xml"), "<a/>"},
    {QStringLiteral("big.bin"), QByteArray(1234567, 'b')},
};

} // namespace

TEST_F(ReportWriterTest, AnXlsxReportHoldsTheFolderAsTheSheetDescribes)
{
    // Twelve files and the title row fill rows 1 to 13, so file n stands in row n + 1: file12.txt
    // is in A13.
    const QString folder = numberedFolder(12);
    const auto props = reportSet(folder, KExcelReportType);
    const QString dest = run(*props);
    ASSERT_EQ(dest, out + QStringLiteral("Report.xlsx"));
    EXPECT_EQ(opener->Opened, QStringList({dest}));

    const auto parts = readZip(dest);
    ASSERT_TRUE(parts.count(QStringLiteral("xl/worksheets/sheet1.xml")));
    const QByteArray sheet = parts.at(QStringLiteral("xl/worksheets/sheet1.xml"));
    const auto cells = sheetCells(parts);
    EXPECT_EQ(cells.at("A1"), "s:File name");
    EXPECT_EQ(cells.at("B1"), "s:File type");
    EXPECT_EQ(cells.at("A2"), "s:    file01.txt");
    EXPECT_EQ(cells.at("A13"), "s:    file12.txt");
    // Numbers carry no "s:". The date checked next is days plus a fraction: 45413 + 12.5 / 24 =
    // 45413.520833, and the tolerance of 1e-5 of a day is just under a second.
    EXPECT_EQ(cells.at("D13"), "12000"); // the size as a number
    // 2024-05-01 12:30 as the spreadsheet's serial.
    EXPECT_NEAR(cells.at("C2").toDouble(), 45413.520833, 1e-5);
    EXPECT_EQ(cells.count("A14"), 0u);

    // Looks in the style part for the number and date formats, the title's dark blue fill with
    // white text, and the font. Grouping belongs to the format: the cell holds 12000 and shows 12
    // 000.
    const QString styles = QString::fromUtf8(parts.at(QStringLiteral("xl/styles.xml")));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"## ### ### ##0\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("formatCode=\"m/d/yy h:mm\"")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<fgColor rgb=\"FF00008B\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<color rgb=\"FFFFFFFF\"/>")));
    EXPECT_TRUE(styles.contains(QStringLiteral("<name val=\"Arial\"/>")));

    static const QRegularExpression col(QStringLiteral("<col [^>]*width=\"([0-9.]+)\""));
    // Counts the columns found. Without the check after the loop, a pattern that matched nothing
    // would let the width limits pass unseen.
    int widths = 0;
    for (auto it = col.globalMatch(QString::fromUtf8(sheet)); it.hasNext(); ++widths) {
        const double width = it.next().captured(1).toDouble();
        EXPECT_GE(width, 10.0);
        EXPECT_LE(width, 200.72); // 200 characters and the spreadsheet's padding
    }
    EXPECT_GT(widths, 0);
    // The folder source gives no link target, so there are no links.
    EXPECT_FALSE(sheet.contains("<hyperlink"));

    // This part comes last, so a machine without LibreOffice still runs the checks above before
    // the test is skipped.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    // The program gets its own user profile through UserInstallation and does not touch the one of
    // the user who runs the tests.
    TSharedOfficeProfile profile;
    QTemporaryDir csvDir;
    // A null result counts as failure; a run that prints nothing but does not return null passes.
    ASSERT_FALSE(reporttest::runTool(soffice,
                                     {QStringLiteral("-env:UserInstallation=") +
                                          QUrl::fromLocalFile(WordProcessorProfile()).toString(),
                                      QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                      QStringLiteral("csv"), QStringLiteral("--outdir"), csvDir.path(), dest},
                                     180000)
                     .isNull());
    const QStringList lines = QString::fromUtf8(readAll(csvDir.filePath(QStringLiteral("Report.csv"))))
                                  .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // One title line and twelve files. The list counts from 0, so lines[12] is file12.txt.
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("File name,File type,Modify date,File size")));
    // The values themselves: a number, and the date as a date.
    EXPECT_TRUE(lines[12].startsWith(QStringLiteral("    file12.txt,txt,05/01/2024 12:30:00,12000,")))
        << lines[12].toStdString();
}

TEST_F(ReportWriterTest, TextAndHtmlReportsMatchTheirGoldenFiles)
{
    const QString folder = makeFolder(QStringLiteral("golden"), KGoldenFiles);
    // Both rounds write into the same folder under different endings, so the two reports are still
    // there for the checks after the loop.
    for (const auto &[type, golden] : {std::pair(KTextReportType, QStringLiteral("report/files.txt")),
                                       std::pair(KHTMLReportType, QStringLiteral("report/files.html"))}) {
        const auto props = reportSet(folder, type);
        const QString dest = run(*props);
        ASSERT_FALSE(dest.isEmpty());
        const QByteArray bytes = readAll(dest);
        EXPECT_EQ(bytes, testsupport::golden(golden, bytes));
    }
    const QByteArray html = readAll(out + QStringLiteral("Report.html"));
    // The escaped form must be there and the raw tag must not. Either check alone would miss a
    // name written twice, once escaped and once not.
    EXPECT_TRUE(html.contains("&lt;script&gt;x.xml"));
    EXPECT_FALSE(html.contains("<script"));
    // No pictures, no picture folder; and nothing was left beside the reports.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"Report.html", "Report.txt"}));
}

TEST_F(ReportWriterTest, AnEmptyFolderGivesTheTitleRowOnly)
{
    const QString folder = makeFolder(QStringLiteral("empty"), {});
    const auto props = reportSet(folder, KTextReportType);
    const QString dest = run(*props);
    const QByteArray text = readAll(dest);
    // The literal is split after the byte order mark because the F of "File" is a hex digit and
    // would be read as part of the last escape.
    EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF"
                                "File name File type Modify date File size"));
    EXPECT_TRUE(text.endsWith("Number of Pages\r\n"));
    // One line break in the whole text means that the title row is the only line.
    EXPECT_EQ(text.count("\r\n"), 1);

    // The same folder as a workbook: the title is there and row 2 holds no value.
    const auto xlsx = reportSet(folder, KExcelReportType);
    const auto cells = sheetCells(readZip(run(*xlsx)));
    EXPECT_EQ(cells.at("A1"), "s:File name");
    EXPECT_EQ(cells.count("A2"), 0u);
}

namespace {

// A hand-made copy: icons, a folder row, long and multi-line texts, a date before 1900.
class SheetBuildTest : public ::testing::Test
{
protected:
    // The project is given the same six column names that the layout and the table use below; the
    // three lists have to stay in step.
    SheetBuildTest() : project({"FileIcon", "FileName", "Notes", "Count", "Duration", "Flag"})
    {
        // Clearing first leaves just these columns, in this order, which fixes the column numbers
        // the tests use.
        props.Layout()->Clear();
        for (const char *name : {"FileIcon", "FileName", "Notes", "Count", "Duration", "Flag"})
            props.Layout()->Add(QLatin1String(name));
        props.Layout()->ViewProperties = rstFullFileName;
        // The fields that describe a row come first: name, path and order_str are texts, the
        // others integers. The report's own columns follow with a type each, and the table is
        // opened after the last field has been added.
        for (const char *name : {"id", "name", "path", "owner_id", "order_str", "line", "level", "is_folder"})
            table.AddField(QLatin1String(name), QLatin1String(name) == QLatin1String("name") ||
                                                        QLatin1String(name) == QLatin1String("path") ||
                                                        QLatin1String(name) == QLatin1String("order_str")
                                                    ? ftWideString
                                                    : ftInteger);
        table.AddField(QStringLiteral("FileIcon"), ftBlob);
        table.AddField(QStringLiteral("FileName"), ftWideString);
        table.AddField(QStringLiteral("Notes"), ftWideString);
        table.AddField(QStringLiteral("Count"), ftInteger);
        table.AddField(QStringLiteral("Duration"), ftDateTime);
        table.AddField(QStringLiteral("Flag"), ftBoolean);
        table.Open();
    }
    // Adds one finished row. The cursor is left on it, so a test has to call First() before it
    // hands the table to a writer.
    void add(const QString &Name, const QString &Notes, int Count, double Duration, bool Folder = false,
             const QString &Path = QString())
    {
        // Each row gets the same red square of 16 by 16 pixels as PNG bytes. The picture and
        // column sizes the tests expect follow from this size.
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        table.Append();
        table.FieldByName(QStringLiteral("FileIcon"))->SetAsBytes(png);
        table.FieldByName(QStringLiteral("FileName"))->SetAsString(Name);
        // The name field is filled for folders and for rows with a path. A file without a path
        // leaves it unset, and that is the row expected to have no link.
        if (Folder || !Path.isEmpty())
            table.FieldByName(QStringLiteral("name"))->SetAsString(Name);
        table.FieldByName(QStringLiteral("path"))->SetAsString(Path);
        table.FieldByName(QStringLiteral("is_folder"))->SetAsInteger(Folder ? 1 : 0);
        table.FieldByName(QStringLiteral("Notes"))->SetAsString(Notes);
        table.FieldByName(QStringLiteral("Count"))->SetAsInteger(Count);
        table.FieldByName(QStringLiteral("Duration"))->SetAsDateTime(Duration);
        // The flag follows from the count: above 0 is true, so both 0 and -5 give false.
        table.FieldByName(QStringLiteral("Flag"))->SetAsBoolean(Count > 0);
        table.Post();
    }

    TReportProject project;
    TPMReportProperties props;
    TMemData table;
};

} // namespace

TEST_F(SheetBuildTest, TheSheetFollowsTheRowsOfTheCopy)
{
    // Longer than TReportSheet::KMaxTextLength, so the text has to be cut.
    const QString huge = QString(40000, u'y');
    // Row 2 of the sheet. The notes break once with \r\n and once with a lone \r, which makes
    // three lines.
    add(QStringLiteral("one.xml"), QStringLiteral("a\r\nb\rc"), 1234567, 0.5, false,
        QStringLiteral("/data/"));
    // The literal is split after \x1F because the c of "chars" is a hex digit and would join the
    // escape. This row is the folder, and the .75 of its duration is 18:00.
    add(QStringLiteral("sub"),
        QStringLiteral("bad\x01\x1F"
                       "chars") +
            huge,
        0, 45413.75, true);
    add(QStringLiteral("two.xml"), QStringLiteral("plain"), -5, -1.25);

    TExcelOutput writer;
    writer.RecordCount = -1; // the source gave none: the copy's count serves
    std::vector<int> percents;
    writer.OnProgress = [&](QObject *, int Percent, bool &) { percents.push_back(Percent); };
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    // Adding rows left the cursor on the last one; this takes it back to the first.
    table.First();
    writer.Process(stream, &props, nullptr, &table, TReportSourceData());
    // Whole percents after each of three rows: 100 / 3 = 33, 200 / 3 = 66, then 100. They come out
    // right only if the total was taken from the table, as RecordCount is -1.
    EXPECT_EQ(percents, std::vector<int>({33, 66, 100}));
    EXPECT_TRUE(stream.data().startsWith("PK"));
    const TReportSheet &sheet = writer.Sheet();

    // The workbook itself: texts, the raised row, the link over the name and the icons, all of
    // which have to be in place before their row is written out.
    const QString xlsx = project.Folder() + QStringLiteral("built.xlsx");
    {
        // The block closes the file, so that its last bytes are on disk before readZip opens it.
        QFile file(xlsx);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stream.data());
    }
    const TZipParts parts = readZip(xlsx);
    const auto cells = sheetCells(parts);
    EXPECT_EQ(cells.at("B1"), "s:File name");
    EXPECT_EQ(cells.at("B2"), "s:    one.xml");
    EXPECT_EQ(cells.at("D2"), "1234567");
    EXPECT_EQ(cells.at("B4"), "s:    two.xml");
    const QByteArray sheetXml = parts.at(QStringLiteral("xl/worksheets/sheet1.xml"));
    // The height is in points here and in twentieths of a point in the sheet: 900 / 20 = 45, which
    // is 15 for each of the three lines.
    EXPECT_TRUE(sheetXml.contains("<row r=\"2\" ht=\"45\" customHeight=\"1\""))
        << sheetXml.left(2000).constData();
    // The sheet names just the cell; the target of a link is kept in the relationships part, which
    // is why two parts are searched.
    EXPECT_TRUE(sheetXml.contains("<hyperlink ref=\"B2\""));
    EXPECT_TRUE(
        parts.at(QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels")).contains("file:///data/one.xml"));
    // One picture for each of the three rows; the title row has none.
    EXPECT_EQ(parts.at(QStringLiteral("xl/drawings/drawing1.xml")).count("<xdr:pic>"), 3);

    // Icons in A, names in B, the other columns after them.
    EXPECT_EQ(sheet.DisplayText(1, 2), "File name");
    EXPECT_EQ(sheet.DisplayText(1, 3), "Notes");
    EXPECT_EQ(sheet.LastCol(), 6);
    for (int col = 1; col <= 6; ++col)
        EXPECT_TRUE(sheet.FindCell(1, col)->Format.Title) << col;
    // A picture is named after its field and its sheet row, and the first row below the title is
    // 2. The cell is 18 by 17 for a picture of 16 by 16, and the column width follows from it: 18
    // * 36 / 256 = 2.53125.
    ASSERT_EQ(sheet.Pictures().size(), 3u);
    EXPECT_EQ(sheet.Pictures()[0].Col, 1);
    EXPECT_EQ(sheet.Pictures()[0].Name, "FileIcon_2");
    EXPECT_EQ(sheet.Pictures()[0].CellSize, QSize(18, 17));
    EXPECT_DOUBLE_EQ(sheet.ColWidth(1), 18 * 36 / 256.0);

    // What a reader sees, as opposed to the stored values. A duration shows its time of day
    // without the days: 0.5 is 12:00, 45413.75 is 18:00, and -1.25 is 6:00, since the fraction
    // counts without its sign.
    struct Expect
    {
        int Row, Col;
        const char *Text;
    } texts[] = {
        {2, 2, "    one.xml"}, {2, 3, "a\r\nb\rc"}, {2, 4, "1 234 567"}, {2, 5, "12:00"}, // the time of day
        {2, 6, "True"},        {3, 2, "sub"},       {3, 4, "0"},         {3, 5, "18:00"},
        {4, 2, "    two.xml"}, {4, 4, "-5"},        {4, 5, "6:00"},      {4, 6, "False"},
    };
    for (const Expect &e : texts)
        EXPECT_EQ(sheet.DisplayText(e.Row, e.Col), QString::fromUtf8(e.Text)) << e.Row << "," << e.Col;
    // The link is path and name together: "/data/" and "one.xml". The folder has no path, so its
    // name alone is the target.
    EXPECT_EQ(sheet.FindCell(2, 2)->Link, "/data/one.xml");
    EXPECT_EQ(sheet.FindCell(3, 2)->Link, "sub");
    EXPECT_TRUE(sheet.FindCell(4, 2)->Link.isEmpty()); // an empty target gives no link
    EXPECT_TRUE(sheet.FindCell(3, 2)->Format.Bold);
    EXPECT_EQ(sheet.FindCell(2, 4)->Format.NumFormat, sheetformats::KNumberFormat);
    EXPECT_EQ(sheet.FindCell(2, 5)->Format.NumFormat, sheetformats::KDurationFormat);
    EXPECT_TRUE(sheet.FindCell(2, 3)->Format.Wrap);
    // Three lines raise the row; one line leaves it.
    EXPECT_EQ(sheet.RowHeight(2), 900);
    // 0 stands for a row that was given no height of its own.
    EXPECT_EQ(sheet.RowHeight(4), 0);
    // Cut to what a cell holds, with the control characters shown.
    const QString cut = sheet.DisplayText(3, 3);
    // The cut comes out at exactly the limit with the escapes counted in: each of the two control
    // characters takes four characters of it.
    EXPECT_EQ(cut.size(), TReportSheet::KMaxTextLength);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("bad\\x01\\x1Fcharsyyy")));
}

TEST_F(SheetBuildTest, HtmlPicturesGoBesideTheReportNamedAfterIt)
{
    add(QStringLiteral("one.xml"), QStringLiteral("n"), 1, 0);
    add(QStringLiteral("two.xml"), QStringLiteral("n"), 2, 0);
    THTMLOutput writer;
    // The folder for the pictures takes its name from this one, "list" giving "list_Images", so it
    // has to be set before Process, although the page itself goes to the stream.
    writer.DestFileName = project.Folder() + QStringLiteral("list.html");
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    table.First();
    writer.Process(stream, &props, nullptr, &table, TReportSourceData());
    const QString images = project.Folder() + QStringLiteral("list_Images/");
    // The numbers are sheet rows again: two files below the title row are 2 and 3.
    EXPECT_EQ(QDir(images).entryList(QDir::Files), QStringList({"FileIcon_2.png", "FileIcon_3.png"}));
    EXPECT_FALSE(QImage(images + QStringLiteral("FileIcon_2.png")).isNull());
    // The address is relative to the page, so report and picture folder can be moved together. The
    // size is the picture's own.
    EXPECT_TRUE(stream.data().contains("<img src=\"list_Images/FileIcon_2.png\" width=\"16\" height=\"16\""));
}

TEST(ReportSheetTest, TextIsMadeSafeForTheWorkbook)
{
    // One character for the reader but two UTF-16 units, which is what the limit counts: "ab" with
    // it is 4 units long.
    const QString pair = QStringLiteral("\U0001F600");
    // With a limit of 3 there is room for half of the pair, so the whole pair goes and "ab" is
    // left; with 4 it stays. In the second case the lone surrogate and 0xFFFE vanish, while 0x85
    // is shown as an escape.
    struct Case
    {
        QString In;
        int Max;
        QString Out;
    } cases[] = {
        {QStringLiteral("a\tb\r\nc"), 100, QStringLiteral("a\tb\r\nc")},
        // Control characters show as escapes; what XML cannot hold at all goes.
        {QStringLiteral("x\x01\x08y\x1F") + QChar(0xFFFE) + QChar(0xD800) + QChar(0x85) + u'z', 100,
         QStringLiteral("x\\x01\\x08y\\x1F\\x85z")},
        {QStringLiteral("ab") + pair, 3, QStringLiteral("ab")}, // a pair is never split
        {QStringLiteral("ab") + pair, 4, QStringLiteral("ab") + pair},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SheetSafeText(c.In, c.Max), c.Out);
}

TEST(ReportSheetTest, DatesBecomeSpreadsheetSerials)
{
    // TDateTime counts days from 30 December 1899, while the spreadsheet counts 1 January 1900 as
    // day 1 and has a 29 February 1900 that never was. From 61, 1 March 1900, the two agree;
    // before it the serial is one less, so 60.25 becomes 59.25 and 2 becomes 1. Without a whole
    // day, or before the start, the time alone is left: -1.25 gives 0.25.
    struct Case
    {
        double Delphi, Serial;
    } cases[] = {{45413.5, 45413.5}, {61, 61}, {60.25, 59.25}, {2, 1}, {0.5, 0.5}, {-1.25, 0.25}};
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(DateCellValue(c.Delphi), c.Serial) << c.Delphi;
    // \r\n counts as one break, as do a lone \r and a lone \n: three breaks, four lines.
    EXPECT_EQ(LineCount(QStringLiteral("a\r\nb\rc\nd")), 4);
}

TEST(ReportSheetTest, FixedWidthTextSizesItsColumns)
{
    // The first column takes its longest text (at least 3) + 1; numbers stand right.
    TReportSheet sheet;
    // Worked widths: "ab" is 2, raised to 3, plus 1 makes 4. The second column's longest text is
    // "1 234" with 5, plus 1 makes 6.
    sheet.SetText(1, 1, QStringLiteral("ab"));
    sheet.SetText(1, 2, QStringLiteral("Size"));
    sheet.SetText(1, 3, QStringLiteral("Name of it"));
    sheet.SetText(2, 1, QStringLiteral("x"));
    sheet.SetNumber(2, 2, 1234);
    // The format puts the space into 1 234, so the width is measured on the text as shown and not
    // on the four digits.
    sheet.SetFormat(2, 2, sheetformats::Number());
    // A line break inside a cell becomes a space, since each sheet row has to stay one line of
    // text.
    sheet.SetText(2, 3, QStringLiteral("two\nlines"));
    EXPECT_EQ(sheet.ToFixedWidthText(), "\xEF\xBB\xBF"
                                        "ab  Size  Name of it\r\n"
                                        "x   1 234 two lines\r\n");
}

TEST(ReportSheetTest, FixedWidthTextCountsColumnsAsTheyShow)
{
    // Wide characters and emoji take two columns, a combining accent and the parts of a joined
    // emoji none: the columns after such names stay in line.
    struct Case
    {
        // The text to measure and the columns it takes up, which differs from its length: "한국어"
        // has 3 characters and takes 6, while "e" with its accent has 2 and takes 1.
        QString Text;
        qsizetype Width;
    } cases[] = {
        {QStringLiteral("abc"), 3},
        {QStringLiteral("名前"), 4},
        {QStringLiteral("ｶﾅ"), 2}, // half-width forms
        {QStringLiteral("Ｆ"), 2}, // full-width forms
        {QStringLiteral("\U0001F600"), 2},
        {QStringLiteral("e\u0301"), 1},
        {QStringLiteral("\U0001F469\u200D\U0001F4BB"), 2},
        {QStringLiteral("한국어"), 6},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DisplayWidth(c.Text), c.Width) << c.Text.toStdString();

    // The longest name is 名前.txt with 4 + 4 = 8, so the first column is 9 wide and "Name" gets
    // five spaces. The types take at most 4, yet their column is 9 wide as well: in both of these
    // tests no column comes out narrower than the one before it.
    TReportSheet sheet;
    const QString names[] = {QStringLiteral("Name"), QStringLiteral("名前.txt"),
                             QStringLiteral("\U0001F600.xml"), QStringLiteral("e\u0301.txt"),
                             QStringLiteral("\U0001F469\u200D\U0001F4BB.md")};
    const QString types[] = {QStringLiteral("Type"), QStringLiteral("txt"), QStringLiteral("xml"),
                             QStringLiteral("txt"), QStringLiteral("md")};
    for (int row = 1; row <= 5; ++row) {
        sheet.SetText(row, 1, names[row - 1]);
        sheet.SetText(row, 2, types[row - 1]);
    }
    // The third column is filled in two rows only. The number stands right and the text left, and
    // the rows without a third cell end right after their type, with no spaces behind it.
    sheet.SetNumber(2, 3, 1234);
    sheet.SetFormat(2, 3, sheetformats::Number());
    sheet.SetText(3, 3, QStringLiteral("日本"));
    EXPECT_EQ(sheet.ToFixedWidthText(),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("Name     Type\r\n"
                                                          "名前.txt txt         1 234\r\n"
                                                          "\U0001F600.xml   xml      日本\r\n"
                                                          "e\u0301.txt    txt\r\n"
                                                          "\U0001F469\u200D\U0001F4BB.md    md\r\n")
                                               .toUtf8());
}
