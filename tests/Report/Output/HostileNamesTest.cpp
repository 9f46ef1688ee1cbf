// Reports of a folder whose names and document properties were made by someone else: backslashes,
// control characters and texts a spreadsheet would run as formulas.
#include "../../Converter/Core/TaskFixtures.h"
#include "PdfObjects.h"
#include "ReportWriterFixture.h"

#include <QRegularExpression>

using reporttest::ReportWriterTest;
using testsupport::readAll;

namespace {

// A PDF whose Title is a working spreadsheet link when it is taken for a formula.
QByteArray pdfTitled(const QByteArray &Title)
{
    return testsupport::pdfOfObjects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>", "<< /Title (" + Title + ") >>"},
        "/Info 4 0 R");
}

const std::vector<std::pair<QString, QByteArray>> KHostileFiles = {
    {QStringLiteral("a\\y.xml"), "<a/>"},
    {QStringLiteral("b\\y.xml"), "<b/>"},
    {QStringLiteral("c\001d.txt"), "c"},
    {QStringLiteral("=1+1.txt"), "f"},
    {QStringLiteral("-5.txt"), "m"},
    {QStringLiteral("@sum.txt"), "s"},
    {QStringLiteral("+x.txt"), "p"},
    {QStringLiteral("linked.pdf"), pdfTitled("=HYPERLINK\\(\"http://127.0.0.1/\",\"open\"\\)")},
};

// The names as every report shows them: whole, and the control character as an escape.
const QStringList KShownNames = {"a\\y.xml", "b\\y.xml", "c\\x01d.txt", "=1+1.txt",
                                 "-5.txt",   "@sum.txt", "+x.txt",      "linked.pdf"};

// The fields of CSV text, each with whether it was quoted.
std::vector<std::vector<std::pair<QString, bool>>> parseCsv(const QString &Text)
{
    std::vector<std::vector<std::pair<QString, bool>>> rows(1);
    QString field;
    bool quoted = false, inQuotes = false, fieldStarted = false;
    const auto endField = [&] {
        rows.back().emplace_back(field, quoted);
        field.clear();
        quoted = inQuotes = fieldStarted = false;
    };
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (inQuotes) {
            if (c == u'"' && i + 1 < Text.size() && Text.at(i + 1) == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && !fieldStarted) {
            inQuotes = quoted = fieldStarted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' && i + 1 < Text.size() && Text.at(i + 1) == u'\n') {
            endField();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (rows.back().empty())
        rows.pop_back();
    return rows;
}

} // namespace

TEST_F(ReportWriterTest, HostileNamesShowWholeInEveryFormat)
{
    const QString folder = makeFolder(QStringLiteral("hostile"), KHostileFiles);
    const struct
    {
        int Type;
        const char *Name;
    } types[] = {{KTextReportType, "text"},
                 {KExcelReportType, "xlsx"},
                 {KCSVReportType, "csv"},
                 {KPDFReportType, "pdf"},
                 {KHTMLReportType, "html"}};
    for (const auto &t : types) {
        SCOPED_TRACE(t.Name);
        const auto props = reportSet(folder, t.Type);
        const QString dest = run(*props);
        ASSERT_FALSE(dest.isEmpty());
        QString shown;
        if (t.Type == KExcelReportType) {
            for (const auto &[part, bytes] : readZip(dest))
                if (part.startsWith(QLatin1String("xl/")))
                    shown += QString::fromUtf8(bytes);
        } else if (t.Type == KPDFReportType) {
            shown = reporttest::pdfText(dest, 1, 99);
        } else {
            shown = QString::fromUtf8(readAll(dest));
        }
        ASSERT_FALSE(shown.isEmpty());
        for (const QString &name : KShownNames)
            EXPECT_TRUE(shown.contains(name)) << name.toStdString();
        // Nowhere a name cut at its backslash, nor a control character left in (tabs, line and page
        // breaks are the formats' own).
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("(^|[\\s\">,])y\\.xml"))));
        EXPECT_FALSE(
            shown.contains(QRegularExpression(QStringLiteral("[\\x00-\\x08\\x0B\\x0E-\\x1F\\x7F]"))));
    }
}

TEST_F(ReportWriterTest, CsvTextsNeverStartAFormula)
{
    const QString folder = makeFolder(QStringLiteral("hostile"), KHostileFiles);
    const auto props = reportSet(folder, KCSVReportType);
    const QString dest = run(*props);
    ASSERT_FALSE(dest.isEmpty());
    const QByteArray bytes = readAll(dest);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes.mid(3));
    const auto rows = parseCsv(text);
    ASSERT_EQ(rows.size(), KHostileFiles.size() + 1);
    const auto column = [&](const QString &Label) {
        for (size_t i = 0; i < rows[0].size(); ++i)
            if (rows[0][i].first == Label)
                return int(i);
        return -1;
    };
    const int name = column(QStringLiteral("File name"));
    const int size = column(QStringLiteral("File size"));
    const int title = column(QStringLiteral("Title"));
    ASSERT_GE(name, 0);
    ASSERT_GE(size, 0);
    ASSERT_GE(title, 0);

    // The rule, over every cell: a text never starts what a spreadsheet reads as a formula, and
    // what is left unquoted is a number, a date or nothing.
    static const QRegularExpression unquotedValue(QStringLiteral("^(-?[0-9][0-9 .,:-]*( [KMG]B)?)?$"));
    QStringList names;
    for (size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), rows[0].size()) << r;
        for (const auto &[value, quoted] : rows[r]) {
            if (quoted) {
                EXPECT_FALSE(!value.isEmpty() && QStringView(u"=+-@\t\r").contains(value.front()))
                    << value.toStdString();
            } else {
                EXPECT_TRUE(unquotedValue.match(value).hasMatch()) << value.toStdString();
            }
        }
        EXPECT_TRUE(rows[r][size_t(name)].second);
        names << rows[r][size_t(name)].first;
        // The sizes stay numbers.
        EXPECT_FALSE(rows[r][size_t(size)].second) << rows[r][size_t(size)].first.toStdString();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("'=1+1.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("'-5.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("'@sum.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("'+x.txt")));
    EXPECT_TRUE(names.contains(QStringLiteral("a\\y.xml")));
    EXPECT_TRUE(names.contains(QStringLiteral("c\\x01d.txt")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"'=HYPERLINK(\"\"http://127.0.0.1/\"\",\"\"open\"\")\"")));
}
