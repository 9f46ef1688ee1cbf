/*
 * Checks the XML converter's option set: its defaults, the effects of the output type and method,
 * the wizard's conditions, table definitions, filters, and saving, loading and copying. The
 * fixture gives a test a temporary folder and points the global default folder at it, then clears
 * the globals afterwards. saveTo and loadFrom use the same key of an XML ini file, so one reads
 * what the other wrote, and masked() hides the protected values before saved text is compared.
 * conditionHolds reads Qt properties by name, the way the scheme's conditions address them.
 * Several tests change one set step by step, so the order of their steps is part of what they
 * check.
 */
#include "Converter/XML/XMLConvProp.h"

#include "Common/xXMLIni.h"
#include "Converter/Core/dmProject.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

class XMLConvPropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        GlobalDefaultFolder = dir.path();
    }
    void TearDown() override
    {
        // Both globals outlive the fixture, and the temporary folder is deleted with it, so a path
        // left here would point the next test at a folder that is gone.
        GlobalDefaultFolder.clear();
        LastDestinationFolder.clear();
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A wizard condition as the scheme writes it: Name=Value or Name<>Value, the name a property of
// the set or Object.Property of a nested set; values compared as text ignoring case.
bool conditionHolds(TCustomProperties *Props, const QString &Cond)
{
    // The pattern takes a whole run of operator characters, so <> counts as one separator. For
    // FileCount<>1 the match is at 9 with length 2, which gives the name FileCount and the value
    // 1.
    static const QRegularExpression sep(QStringLiteral("[<=>]+"));
    const qsizetype at = Cond.indexOf(sep);
    if (at < 0)
        return false;
    const QString name = Cond.left(at);
    const QString value = Cond.mid(at + sep.match(Cond, at).capturedLength());
    QObject *obj = Props;
    QString prop = name;
    // HTML.ConvertType is split into the nested set HTML and its property ConvertType. When no
    // such nested set is found, the part after the dot is looked up on the set itself.
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) {
        if (QObject *nested = Props->FindProperty(name.left(dot)))
            obj = nested;
        prop = name.mid(dot + 1);
    }
    // An unknown property makes the condition false for both operators, so NoSuchProperty<>1 does
    // not hold either.
    const PPropInfo info = GetPropInfo(obj, prop);
    if (!info)
        return false;
    const bool equal = GetPropText(obj, info).compare(value, Qt::CaseInsensitive) == 0;
    // The comparison flips the result for <>: with = the right side is false and equal is returned
    // as it is, with <> it is true and equal is negated.
    return equal != Cond.contains(QLatin1String("<>"));
}

// Protected values differ per run and per user: the golden file shows where they are.
QByteArray masked(const QByteArray &text)
{
    // Only the value is replaced; the captured attribute name is put back through \1. The opening
    // bracket of the marker is matched in its escaped form, as it stands in the saved XML.
    static const QRegularExpression re(QStringLiteral("(\\w+)=\"&lt;#protected&gt;[A-Za-z0-9+/=]+\""));
    return QString::fromUtf8(text).replace(re, QStringLiteral("\\1=\"(protected)\"")).toUtf8();
}

// An ASSERT inside a helper leaves only the helper, not the calling test, and needs a void return
// type. The backslash in the key separates nested elements, here Desktop and Properties.
void saveTo(TCustomProperties &p, const QString &file)
{
    IXMLIniPtr ini = TXMLIni::Create(file);
    ini->OpenKey(QStringLiteral("Desktop\\Properties"), true);
    p.SaveToIni(ini);
    ASSERT_TRUE(ini->Flush());
}

void loadFrom(TCustomProperties &p, const QString &file)
{
    IXMLIniPtr ini = TXMLIni::Create(file);
    // With false the key must already exist, so a file without Desktop/Properties fails here
    // instead of quietly loading nothing.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\Properties"), false));
    p.LoadFromIni(ini);
}

// The [level] macro stands twice, once inside a quoted select and once in plain text, so
// replacement must reach both. The quotes, entities and line breaks also test that a stylesheet
// survives being stored inside XML.
const char *const KStylesheet = "<xsl:stylesheet version=\"1.0\" "
                                "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
                                "  <xsl:param name=\"p\" select=\"'[level]'\"/>\n"
                                "  <xsl:template match=\"/\">&amp; [level] &lt;</xsl:template>\n"
                                "</xsl:stylesheet>";

// Pins what a new set holds before anything is set, and which nested sets are one object reached
// by two paths.
TEST_F(XMLConvPropTest, NewSetDefaultsAndSharedNestedSets)
{
    TXMLProperties p;
    EXPECT_EQ(p.ConvertType(), xctPDF);
    EXPECT_TRUE(p.DefaultExt().isEmpty()); // no type was set yet
    EXPECT_EQ(p.ConvertMethod(), xcmTable);
    EXPECT_EQ(p.ImageConvertMethod, icmHighlight);
    EXPECT_EQ(p.TextFormat, xtfReadable);
    EXPECT_EQ(p.HTML()->ConvertType(), htPDF);
    EXPECT_EQ(p.HTML()->DefaultExt(), QStringLiteral("pdf"));
    // These compare pointers: a change made through p.PDF(), p.Paper() or p.Title() is also seen
    // through HTML(). The two watermarks are separate objects and have to be set one by one.
    EXPECT_EQ(p.PDF(), p.HTML()->PDF());
    EXPECT_EQ(p.Paper(), p.HTML()->Paper());
    EXPECT_EQ(p.Title(), p.HTML()->Title());
    EXPECT_NE(p.Watermark(), p.HTML()->Watermark());
    EXPECT_EQ(p.JSON()->Options, TXMLJSONOptions(xjoSkipEmptyTags));
    EXPECT_EQ(p.SQL()->Options, TXMLSQLOptions(xsoCreateTable));
    EXPECT_EQ(p.SQL()->ScriptType, qstAnsi);
    EXPECT_TRUE(p.SQL()->SingleFile);
    EXPECT_FALSE(p.XLS()->Options);
    EXPECT_EQ(p.CSV()->Comma, u'"');
    EXPECT_EQ(p.CSV()->Separator, u',');
    EXPECT_EQ(p.Filters()->Count(), 0);
    EXPECT_EQ(p.ConvertTypeOrigin(), 0);

    // A set made for printing starts with other values than a plain one: the highlight method
    // instead of the table, and preview turned on.
    auto print = TCustomProperties::CreatePrint<TXMLProperties>();
    EXPECT_EQ(print->ConvertMethod(), xcmHighlight);
    EXPECT_TRUE(print->Preview());
}

TEST_F(XMLConvPropTest, ConvertTypeSetsExtensionTaskCodeAndHTMLType)
{
    // All rows run on one set, so their order matters for the HTML column. Types without an image
    // or PDF counterpart leave the HTML type alone: SQLite and ImageExtract still show htPNG from
    // the PNG row, and the last row brings back htPDF.
    struct Case
    {
        TXMLConvertType Type;
        int Code;
        const char *Ext;
        const char *Cmd;
        THTMLConvertType HTML;
    } cases[] = {
        {xctJSON, 5, "json", "JSON", htPDF},
        {xctXML, 6, "xml", "XML", htPDF},
        {xctHTML, 7, "html", "HTML", htPDF},
        {xctRTF, 9, "rtf", "RTF", htPDF},
        {xctDoc, 10, "doc", "Doc", htPDF},
        {xctDocX, 11, "docx", "DocX", htPDF},
        {xctTIFF, 12, "tiff", "TIFF", htTIFF},
        {xctJPEG, 13, "jpg", "JPEG", htJPG},
        {xctPNG, 14, "png", "PNG", htPNG},
        {xctSQLite, 17, "sqb", "SQLite", htPNG},
        {xctImageExtract, 19, "", "ImageExtract", htPNG},
        {xctPDF, 0, "pdf", "PDF", htPDF},
    };
    TXMLProperties p;
    for (const Case &c : cases) {
        p.SetConvertType(c.Type);
        EXPECT_EQ(p.ConvertTypeOrdinal(), c.Code) << c.Cmd;
        EXPECT_EQ(p.DefaultExt(), QString::fromUtf8(c.Ext)) << c.Cmd;
        EXPECT_EQ(p.GetConvertTypeCmd(), QString::fromUtf8(c.Cmd));
        EXPECT_EQ(p.HTML()->ConvertType(), c.HTML) << c.Cmd;
    }

    // Access forces combining through the potAlwaysCombine flag. Going on to CSV drops the flag,
    // but CombineFiles stays true.
    p.SetConvertType(xctAccess);
    EXPECT_EQ(p.DefaultExt(), QStringLiteral("mdb"));
    EXPECT_TRUE(p.CombineFiles());
    EXPECT_TRUE(p.PropertyOptions().testFlag(potAlwaysCombine));
    p.SetConvertType(xctCSV);
    EXPECT_FALSE(p.PropertyOptions().testFlag(potAlwaysCombine));
    EXPECT_TRUE(p.CombineFiles());
    EXPECT_FALSE(p.CanPlainTable());
    p.SetConvertType(xctExcel);
    EXPECT_TRUE(p.CanPlainTable());
}

TEST_F(XMLConvPropTest, ConvertTypeByName)
{
    // Names match without regard to case, and underscores are ignored, so doc_x and DOCX both give
    // xctDocX while doc still gives xctDoc.
    struct Case
    {
        const char *Text;
        TXMLConvertType Type;
    } cases[] = {
        {"json", xctJSON},
        {"JSON", xctJSON},
        {"Excel", xctExcel},
        {"doc_x", xctDocX},
        {"DOCX", xctDocX},
        {"doc", xctDoc},
        {"image_extract", xctImageExtract},
        {"ImageExtract", xctImageExtract},
        {"sqlite", xctSQLite},
        {"Pdf", xctPDF},
    };
    TXMLProperties p;
    for (const Case &c : cases) {
        // The type is reset to one that no row expects, so a row cannot pass on the type left by
        // the row before.
        p.SetConvertType(xctXML);
        p.SetConvertTypeStr(QString::fromUtf8(c.Text));
        EXPECT_EQ(p.ConvertType(), c.Type) << c.Text;
    }
    // A name matches only past its lower-case prefix.
    p.SetConvertTypeStr(QStringLiteral("ctPDF"));
    EXPECT_EQ(p.ConvertType(), xctPDF);
    p.SetConvertType(xctXML);
    // The full name xctPDF is refused although ctPDF is accepted, and so is df, which starts
    // inside the name proper. A refused name throws and leaves the type as it was.
    for (const char *bad : {"mp3", "xctPDF", "df", "ml_x"}) {
        EXPECT_THROW(p.SetConvertTypeStr(QString::fromUtf8(bad)), EConvertMethod) << bad;
        EXPECT_EQ(p.ConvertType(), xctXML) << bad;
    }
    p.SetConvertTypeStr(QString()); // nothing to set
    EXPECT_EQ(p.ConvertType(), xctXML);
}

// Covers the text and Boolean views through which command-line keys read and write options that
// are stored in another form.
TEST_F(XMLConvPropTest, CommandKeyViews)
{
    TXMLProperties p;
    TCSVProperties *csv = p.CSV();
    // Text is what a key passes in, Separator the character stored, Read the text given back. #
    // with a decimal number is a character code, so #59 becomes a semicolon. Of a longer text such
    // as |x the first character counts, and a lone # stands for itself.
    struct Case
    {
        const char *Text;
        char16_t Separator;
        const char *Read;
    } cases[] = {
        {"#9", u'\t', "<tab>"},    {"<SPACE>", u' ', "<space>"},
        {";", u';', ";"},          {"#59", u';', ";"},
        {"#x", u';', ";"},         {"", u';', ";"},
        {"|x", u'|', "|"},         {"#", u'#', "#"},
        {"<Tab>", u'\t', "<tab>"},
    };
    for (const Case &c : cases) {
        csv->SetCmdSeparator(QString::fromUtf8(c.Text));
        EXPECT_EQ(csv->Separator, QChar(c.Separator)) << c.Text;
        EXPECT_EQ(csv->CmdSeparator(), QString::fromUtf8(c.Read)) << c.Text;
    }
    // Both quote characters read back as codes, #39 and #34, while another character such as the
    // backtick reads back as itself.
    csv->SetCmdComma(QStringLiteral("'"));
    EXPECT_EQ(csv->CmdComma(), QStringLiteral("#39"));
    csv->SetCmdComma(QStringLiteral("#34"));
    EXPECT_EQ(csv->Comma, u'"');
    EXPECT_EQ(csv->CmdComma(), QStringLiteral("#34"));
    csv->SetCmdComma(QStringLiteral("`"));
    EXPECT_EQ(csv->CmdComma(), QStringLiteral("`"));

    TXMLXLSProperties *xls = p.XLS();
    xls->SetCmdDetectCellType(true);
    EXPECT_EQ(xls->Options, TXMLXLSOptions(xxoDetectCellType));
    EXPECT_FALSE(xls->CmdPlainTable());
    // 8 names no option, so setting it changes nothing and reading it gives false.
    xls->SetOption(8, true);
    EXPECT_FALSE(xls->GetOption(8));
    EXPECT_EQ(xls->Options, TXMLXLSOptions(xxoDetectCellType));
    xls->SetCmdDetectCellType(false);
    EXPECT_FALSE(xls->Options);

    EXPECT_TRUE(p.cmdXMLReport().isEmpty());
    // An empty name leaves the method alone, while a real one stores the file name and switches to
    // xcmReport. The name reads back only as long as that method is in force, so it is empty again
    // after the change to xcmHighlight.
    p.SetcmdXMLReport(QString());
    EXPECT_EQ(p.ConvertMethod(), xcmTable);
    p.SetcmdXMLReport(QStringLiteral("sales.rep"));
    EXPECT_EQ(p.ConvertMethod(), xcmReport);
    EXPECT_EQ(p.Report()->FileName, QStringLiteral("sales.rep"));
    EXPECT_EQ(p.cmdXMLReport(), QStringLiteral("sales.rep"));
    p.SetConvertMethod(xcmHighlight);
    EXPECT_TRUE(p.cmdXMLReport().isEmpty());
}

// Walks one set through types, methods and file counts and checks which wizard pages show after
// each step. Later checks build on the state left by earlier ones.
TEST_F(XMLConvPropTest, WizardConditions)
{
    TXMLProperties p;
    p.SetConvertType(xctPDF);
    EXPECT_TRUE(p.wizardShowFile());
    EXPECT_FALSE(p.wizardShowFolder());
    EXPECT_TRUE(p.wizardShowTransform());
    EXPECT_TRUE(p.wizardShowMethod());
    EXPECT_TRUE(p.GetwizardShowComment());
    EXPECT_FALSE(p.wizardShowReport());
    p.SetConvertMethod(xcmReport);
    EXPECT_TRUE(p.wizardShowReport());
    // A stylesheet hides both the method page and the report page, although the method is still
    // xcmReport.
    p.XMLTransform()->XSLT = QStringLiteral("a.xsl");
    EXPECT_FALSE(p.wizardShowMethod());
    EXPECT_FALSE(p.wizardShowReport());

    p.SetConvertType(xctCSV);
    EXPECT_TRUE(p.wizardShowFolder()); // even for one file
    // The plain table page needs exactly one source here: it is hidden with none, shown with one,
    // and gives way to the combine variant with two.
    EXPECT_FALSE(p.wizardShowXMLTable());
    p.List()->Add(path(QStringLiteral("a.xml")));
    EXPECT_TRUE(p.wizardShowXMLTable());
    EXPECT_TRUE(p.wizardShowFilters());
    EXPECT_FALSE(p.wizardShowXMLTableCombine());
    p.List()->Add(path(QStringLiteral("b.xml")));
    EXPECT_FALSE(p.wizardShowXMLTable());
    EXPECT_TRUE(p.wizardShowXMLTableCombine());

    // Excel with two files shows the folder-combine page in place of both the file page and the
    // folder page.
    p.SetConvertType(xctExcel);
    EXPECT_TRUE(p.wizardShowFolderCombine());
    EXPECT_FALSE(p.wizardShowFolder());
    EXPECT_FALSE(p.wizardShowFile());
    p.SetConvertType(xctAccess); // combines, so the table page shows
    EXPECT_FALSE(p.wizardShowFolder());
    EXPECT_TRUE(p.wizardShowFile());
    EXPECT_TRUE(p.wizardShowXMLTable());
    p.SetConvertType(xctJPEG);
    EXPECT_TRUE(p.wizardShowImageMethod());
    EXPECT_FALSE(p.wizardShowTextFormat());
    p.SetConvertType(xctJSON);
    EXPECT_TRUE(p.wizardShowTextFormat());
    EXPECT_FALSE(p.GetwizardShowComment());

    // As the scheme's conditions read them.
    struct Case
    {
        const char *Cond;
        bool Holds;
    } cases[] = {
        {"FileCount=2", true},
        {"FileCount<>1", true},
        {"FileCount=1", false},
        {"wizardShowTextFormat=True", true},
        {"wizardShowFolder=true", true},
        {"ConvertType=xctjson", true},
        {"HTML.ConvertType=htJPG", true},
        {"HTML.ConvertType<>htPDF", true},
        {"Paper.Size<>papA4", false},
        {"JSON.Options=xjoSkipEmptyTags", true},
        {"CSV.Separator=,", true},
        {"NoSuchProperty=1", false},
        {"NoSuchProperty<>1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(conditionHolds(&p, QString::fromUtf8(c.Cond)), c.Holds) << c.Cond;
    // Removing one of the two files shows that FileCount follows the list.
    p.List()->Delete(1);
    EXPECT_TRUE(conditionHolds(&p, QStringLiteral("FileCount=1")));
}

TEST_F(XMLConvPropTest, InitDestinationMakesAFolderAndLoadsTableDefinitions)
{
    ASSERT_TRUE(writeAll(path(QStringLiteral("data.xml")), "<rows/>"));
    // The definition file shares no name with data.xml and has an upper-case extension, yet it is
    // found. With c.tdf in the same folder b.TDF is the one used, and a count of two shows that
    // the table late was not added to it.
    ASSERT_TRUE(writeAll(path(QStringLiteral("b.TDF")),
                         "<?xml version=\"1.0\"?>\n<definition><tables>\n"
                         "<table name=\"/rows/row\"><column name=\"@id\" field=\"ID\" system=\"True\"/>"
                         "<column name=\"name\" field=\"Name\"/></table>\n"
                         "<table name=\"other\"/></tables></definition>\n"));
    ASSERT_TRUE(writeAll(path(QStringLiteral("c.tdf")), "<x><tables><table name=\"late\"/></tables></x>"));

    TXMLProperties p;
    // CSV writes to a folder, so data.xml gives data/ with a trailing slash. JSON writes one file,
    // and the second InitDestination replaces that folder with data.json although a destination
    // was already set.
    p.SetConvertType(xctCSV);
    p.List()->Add(path(QStringLiteral("data.xml")));
    EXPECT_TRUE(p.InitDestination());
    EXPECT_EQ(p.Destination(), path(QStringLiteral("data/")));

    TXMLTableProperties *t = p.XMLTable();
    EXPECT_EQ(t->SchemeFile(), path(QStringLiteral("b.TDF")));
    ASSERT_EQ(t->Count(), 2);
    TXMLTableColumns *rows = t->ColumnsByName(QStringLiteral("/rows/row"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->Count(), 2);
    EXPECT_EQ(rows->GetColumn(0)->Field, QStringLiteral("ID"));
    EXPECT_TRUE(rows->GetColumn(0)->System);
    EXPECT_FALSE(rows->GetColumn(1)->System);
    EXPECT_EQ(rows->Find(QStringLiteral("name"), true), rows->GetColumn(1));

    p.SetConvertType(xctJSON);
    EXPECT_TRUE(p.InitDestination());
    EXPECT_EQ(p.Destination(), path(QStringLiteral("data.json")));
}

// Covers tables and columns built by hand, then the file that keeps the last id of each table.
TEST_F(XMLConvPropTest, TableDefinitionsAndIds)
{
    TXMLTableProperties t;
    // While no table is defined, any name is valid; once one exists, only defined names are.
    // Columns work alike: those of an undefined table such as cols are all accepted, those of a
    // defined one must match in case.
    EXPECT_TRUE(t.IsValidTable(QStringLiteral("anything")));
    TXMLTableColumns *rows = t.Add(QStringLiteral("rows"), QStringLiteral("a, b,c"));
    // A leading slash makes no difference, so /rows returns the existing table instead of adding a
    // second one. Spaces around the listed column names are dropped, which is why b is found
    // below.
    EXPECT_EQ(t.Add(QStringLiteral("/rows")), rows);
    EXPECT_EQ(t.ColumnsByName(QStringLiteral("/rows")), rows);
    EXPECT_EQ(t.ColumnsByName(QStringLiteral("Rows")), nullptr); // names keep their case
    EXPECT_TRUE(t.IsValidTable(QStringLiteral("/rows")));
    EXPECT_FALSE(t.IsValidTable(QStringLiteral("")));
    EXPECT_FALSE(t.IsValidTable(QStringLiteral("cols")));
    EXPECT_TRUE(t.IsValidColumn(QStringLiteral("cols"), QStringLiteral("x")));
    EXPECT_TRUE(t.IsValidColumn(QStringLiteral("rows"), QStringLiteral("b")));
    EXPECT_FALSE(t.IsValidColumn(QStringLiteral("rows"), QStringLiteral("B")));
    // Load replaces the columns instead of adding to them: a, b and c become c and d.
    rows->Load(QStringLiteral("c,d"));
    ASSERT_EQ(rows->Count(), 2);
    EXPECT_EQ(rows->GetColumn(0)->Path, QStringLiteral("c"));
    EXPECT_EQ(rows->GetColumn(1)->Path, QStringLiteral("d"));
    t.Remove(QStringLiteral("rows"));
    EXPECT_EQ(t.Count(), 0);

    const QString ids = path(QStringLiteral("ids.txt"));
    ASSERT_TRUE(writeAll(ids, "b=7\r\na=x\r\n"));
    {
        // The inner block ends this object's life before the file is read back, so whatever it
        // writes up to its destruction is in the result.
        TXMLTableProperties withIds;
        EXPECT_EQ(withIds.GetLastID(QStringLiteral("b")), 0);
        // The 3 given before SetIDsFile leaves no trace, and b reads 7 from the file.
        withIds.SetLastID(QStringLiteral("b"), 3); // no id table yet: ignored
        withIds.SetIDsFile(ids);
        EXPECT_EQ(withIds.GetLastID(QStringLiteral("b")), 7);
        EXPECT_EQ(withIds.GetLastID(QStringLiteral("a")), 0);
        withIds.SetLastID(QStringLiteral("c"), 12);
    }
    // The ids come back sorted by name, with the unreadable a=x written as 0, b unchanged and the
    // new c added.
    EXPECT_EQ(readAll(ids), QByteArray("a=0\r\nb=7\r\nc=12\r\n"));
}

TEST_F(XMLConvPropTest, FiltersFromNodesAndTheirMacros)
{
    TXMLFilters filters;
    TXMLFilter *f = filters.Add(QStringLiteral("Deep"), QString::fromUtf8(KStylesheet));
    // The macro is named LEVEL while the stylesheet says [level], so the replacement below also
    // shows that case is ignored.
    f->Macros() << QStringLiteral("LEVEL=3");
    filters.Add(QStringLiteral("Plain"), QStringLiteral("<x/>"));

    EXPECT_EQ(filters.Description(false), QStringLiteral("Deep<ul><li>LEVEL=3</ul><br>Plain<br>"));
    // The true argument adds links for editing; the number in del:1 is the zero-based index of the
    // second filter.
    EXPECT_TRUE(filters.Description(true).contains(QLatin1String("<a href=del:1>Del</a>")));
    EXPECT_TRUE(TXMLFilters().Description(false).startsWith(QLatin1String("<font color=gray>&lt;")));

    // Without an input document Apply returns null, even though the list holds filters.
    EXPECT_EQ(filters.Apply(nullptr), nullptr);
    // WorkXSLT returns the text with the macros filled in. The stored stylesheet is not changed,
    // as the last check on the copy confirms.
    EXPECT_TRUE(f->WorkXSLT().contains(QLatin1String("select=\"'3'\"")));
    EXPECT_FALSE(f->WorkXSLT().contains(QLatin1String("[level]")));

    TXMLFilters copy;
    copy.Assign(&filters);
    // Deleting the first source filter proves that the copy holds items of its own. f pointed at
    // that filter and must not be used after this.
    filters.Delete(0);
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(0)->Macros(), QStringList{QStringLiteral("LEVEL=3")});
    EXPECT_EQ(copy.GetItem(0)->XSLT(), QString::fromUtf8(KStylesheet));
}

// Saves a set with many changed values, compares the file with the golden one, loads it into a new
// set and saves that again.
TEST_F(XMLConvPropTest, SavedSetLoadsBackEqualWithTheKeyLayoutAndNoSecretInClear)
{
    TXMLProperties p;
    p.SetConvertType(xctJSON);
    p.SetConvertMethod(xcmHighlight);
    p.TextFormat = xtfCompact;
    p.CSV()->Separator = u';';
    p.JSON()->Options = TXMLJSONOptions(xjoSkipEmptyTags) | xjoOptimizeArrays;
    p.XMLTransform()->XSLT = QStringLiteral("/styles/a.xsl");
    // This text must not reach the file; after loading, the field is expected to be empty.
    p.XMLTransform()->EmbeddedXSLT = QStringLiteral("<not stored/>");
    p.SQL()->ScriptType = qstPg;
    p.XLS()->Options = xxoPlainTable;
    p.Report()->FileName = QStringLiteral("r.rep");
    p.Watermark()->SetText(QStringLiteral("DRAFT"));
    // The watermark font starts as the system's; fixed here for a stable file.
    for (TWatermarkProperties *w : {p.Watermark(), p.HTML()->Watermark()}) {
        w->Font()->SetName(QStringLiteral("Arial"));
        w->Font()->SetSize(12);
    }
    p.HTML()->SitePass = QStringLiteral("site-secret-1");
    p.HTML()->SiteUser = QStringLiteral("web");
    p.HTML()->SetPDFImageDPI(150);
    p.PDF()->Encrypt()->SetOwnerPassword(QStringLiteral("owner-secret-2"));
    p.PDF()->Sign()->PFXPassword = QStringLiteral("pfx-secret-3");
    p.PDF()->Info()->setProperty("Author", QStringLiteral("Ann"));
    p.Paper()->SetSize(papLetter);
    p.Title()->Footer()->SetText(QStringLiteral("[page]"));
    TXMLFilter *f = p.Filters()->Add(QStringLiteral("Deep & wide"), QString::fromUtf8(KStylesheet));
    // The value of the second macro contains an equals sign itself, and the whole string has to
    // come back unchanged.
    f->Macros() << QStringLiteral("level=2") << QStringLiteral("mode=a=b");
    p.Filters()->Add(QStringLiteral("Plain"), QStringLiteral("<x/>"));

    const QString file = path(QStringLiteral("desktop.xml"));
    saveTo(p, file);
    const QByteArray saved = readAll(file);
    for (const char *secret : {"site-secret-1", "owner-secret-2", "pfx-secret-3"})
        EXPECT_FALSE(saved.contains(secret)) << secret;

    const QString golden = testsupport::dataPath(QStringLiteral("xmlprop/desktop.xml"));
    // With the variable set, the golden file is first rewritten from this run, so the comparison
    // below then compares the text with itself. The file is stored masked because protected values
    // change with each run.
    if (qEnvironmentVariableIsSet("KOVELTA_UPDATE_GOLDEN"))
        writeAll(golden, masked(saved));
    EXPECT_EQ(QString::fromUtf8(masked(saved)), QString::fromUtf8(readAll(golden)));

    TXMLProperties q;
    loadFrom(q, file);
    EXPECT_EQ(q.ConvertType(), xctPDF); // the output type is not a setting
    EXPECT_EQ(q.ConvertMethod(), xcmHighlight);
    EXPECT_EQ(q.TextFormat, xtfCompact);
    EXPECT_EQ(q.CSV()->Separator, u';');
    EXPECT_EQ(q.JSON()->Options, p.JSON()->Options);
    EXPECT_EQ(q.XMLTransform()->XSLT, QStringLiteral("/styles/a.xsl"));
    EXPECT_TRUE(q.XMLTransform()->EmbeddedXSLT.isEmpty());
    EXPECT_EQ(q.SQL()->ScriptType, qstPg);
    EXPECT_EQ(q.XLS()->Options, TXMLXLSOptions(xxoPlainTable));
    EXPECT_EQ(q.Report()->FileName, QStringLiteral("r.rep"));
    EXPECT_EQ(q.Watermark()->Text(), QStringLiteral("DRAFT"));
    // The secrets are absent from the file as plain text but come back in full on loading, here
    // and for the owner and PFX passwords below.
    EXPECT_EQ(q.HTML()->SitePass, QStringLiteral("site-secret-1"));
    EXPECT_EQ(q.HTML()->PDFImageDPI(), 150);
    EXPECT_EQ(q.HTML()->ConvertType(), htPDF);
    EXPECT_EQ(q.PDF()->Encrypt()->OwnerPassword(), QStringLiteral("owner-secret-2"));
    EXPECT_EQ(q.PDF()->Sign()->PFXPassword, QStringLiteral("pfx-secret-3"));
    EXPECT_EQ(q.Paper()->Size(), papLetter);
    EXPECT_EQ(q.Title()->Footer()->Text(), QStringLiteral("[page]"));
    ASSERT_EQ(q.Filters()->Count(), 2);
    EXPECT_EQ(q.Filters()->GetItem(0)->Caption(), QStringLiteral("Deep & wide"));
    EXPECT_EQ(q.Filters()->GetItem(0)->XSLT(), QString::fromUtf8(KStylesheet));
    EXPECT_EQ(q.Filters()->GetItem(0)->Macros(),
              (QStringList{QStringLiteral("level=2"), QStringLiteral("mode=a=b")}));
    EXPECT_TRUE(q.Filters()->GetItem(1)->Macros().isEmpty());

    // Everything, nested sets included, saves again to the same settings.
    q.SetConvertType(xctJSON);
    const QString again = path(QStringLiteral("again.xml"));
    saveTo(q, again);
    EXPECT_EQ(QString::fromUtf8(masked(readAll(again))), QString::fromUtf8(masked(saved)));

    // Loading again replaces the filters; a set without the key has none.
    loadFrom(q, file);
    EXPECT_EQ(q.Filters()->Count(), 2);
    TXMLProperties empty;
    const QString none = path(QStringLiteral("none.xml"));
    ASSERT_TRUE(writeAll(none, "<?xml version=\"1.0\"?>\r\n<Desktop><Properties/></Desktop>\r\n"));
    // The added filter gives the load something to remove; without it a count of zero would prove
    // nothing.
    q.Filters()->Add(QStringLiteral("x"), QString());
    loadFrom(q, none);
    EXPECT_EQ(q.Filters()->Count(), 0);
}

TEST_F(XMLConvPropTest, RegistrationMakesItTheDefaultClass)
{
    // DefaultPropertiesClass() returns a reference to a global, so the old value is kept and
    // written back at the end for the tests that follow.
    const QMetaObject *before = DefaultPropertiesClass();
    registerXMLConvProp();
    ASSERT_EQ(DefaultPropertiesClass(), &TXMLProperties::staticMetaObject);
    // The object is created from its meta-object alone, which yields null when the class has no
    // invokable constructor. The unique_ptr owns the result, and props only looks into it.
    std::unique_ptr<QObject> obj(DefaultPropertiesClass()->newInstance());
    auto *props = qobject_cast<TXMLProperties *>(obj.get());
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->HTML()->ConvertType(), htPDF);
    DefaultPropertiesClass() = before;
}

} // namespace

namespace {

// Unlike a save and load, Assign also carries over the output type and the file list. The HTML
// type follows, so the copy has htTIFF as well.
TEST_F(XMLConvPropTest, AssignCopiesSettingsFiltersAndType)
{
    TXMLProperties p;
    p.SetConvertType(xctTIFF);
    p.HTML()->SitePass = QStringLiteral("pass");
    p.Paper()->SetSize(papA5);
    // Add returns the new filter, so its macro can be appended in the same statement.
    p.Filters()->Add(QStringLiteral("F"), QStringLiteral("<x/>"))->Macros() << QStringLiteral("a=1");
    p.List()->Add(path(QStringLiteral("a.xml")));

    TXMLProperties q;
    q.Assign(&p);
    EXPECT_EQ(q.ConvertType(), xctTIFF);
    EXPECT_EQ(q.HTML()->ConvertType(), htTIFF);
    EXPECT_EQ(q.HTML()->SitePass, QStringLiteral("pass"));
    EXPECT_EQ(q.Paper()->Size(), papA5);
    ASSERT_EQ(q.Filters()->Count(), 1);
    EXPECT_EQ(q.Filters()->GetItem(0)->Macros(), QStringList{QStringLiteral("a=1")});
    EXPECT_EQ(q.FileCount(), 1);
}

} // namespace
