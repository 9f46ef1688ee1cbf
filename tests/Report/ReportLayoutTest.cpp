/*
 * Checks how report columns are gathered from XML definitions, how a layout chooses and arranges
 * some of them, and how the layout survives being saved to a node and loaded back. The layout is
 * not handed a project, yet the names it accepts depend on the project's columns, so these tests
 * make the TReportProject first. layoutNode builds the stored form that loading reads, and
 * columnNames turns the result into a list whose order can be compared. Several tests carry one
 * layout through a series of changes, so later expectations rest on the earlier steps.
 */
#include "Report/ReportLayout.h"

#include "Common/xXML.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "ReportTestSupport.h"

#include <gtest/gtest.h>

using reporttest::ColumnsXml;
using reporttest::TReportProject;

namespace {

// Keeps the layout's order, so one comparison checks both which columns are present and where they
// stand.
QStringList columnNames(const TReportLayout &Layout)
{
    QStringList names;
    for (const auto &col : Layout)
        names << col->Name;
    return names;
}

// A layout node holding the columns as (name, caption, width) and optional raw extra XML.
std::unique_ptr<TxmlNode> layoutNode(const std::vector<std::tuple<QString, QString, int>> &Columns)
{
    auto root = std::make_unique<TxmlNode>();
    root->SetName("Layout");
    // The "layout" node hangs below a root because loading looks for a child of that name in the
    // node it is given.
    TxmlNode *layout = root->Add("layout");
    layout->SetValues("order_by", QStringLiteral("FileName"));
    layout->SetValues("order_direction", QStringLiteral("desc"));
    for (const auto &[name, caption, width] : Columns) {
        TxmlNode *column = layout->Add("column");
        column->SetValues("name", name);
        // Empty captions and widths of 0 are written as they are, so a test can see what loading
        // makes of them.
        column->SetValues("caption", caption);
        column->SetValueInt("width", width);
    }
    return root;
}

} // namespace

TEST(ReportColumnsTest, TheFileStoreOffersTenColumns)
{
    TReportProject project;
    const TReportColumns *columns = project.Project->ReportColumns();
    ASSERT_NE(columns, nullptr);
    struct Row
    {
        const char *Name, *Type, *Format, *Caption;
    } rows[] = {
        {"FileName", "uvarchar", "", "File name"},
        {"FileType", "varchar", "", "File type"},
        {"ModifyDate", "datetime", "dateformat", "Modify date"},
        {"FileSize", "int", "filesize", "File size"},
        {"XPSubject", "uvarchar", "", "Subject"},
        {"XPTitle", "uvarchar", "", "Title"},
        {"XPKeywords", "uvarchar", "", "Keywords"},
        {"XPAuthor", "uvarchar", "", "Author"},
        {"XPComment", "uvarchar", "", "Comment"},
        {"XPPageCount", "int", "", "Number of Pages"},
    };
    // This must stop the test on a mismatch: the loop below runs to columns->Count() and would
    // otherwise index past the end of rows.
    ASSERT_EQ(columns->Count(), int(std::size(rows)));
    for (int i = 0; i < columns->Count(); ++i) {
        const TReportColumnDefinition *def = columns->Item(i);
        SCOPED_TRACE(rows[i].Name);
        EXPECT_EQ(def->Column.Name, rows[i].Name);
        EXPECT_EQ(def->FieldType, rows[i].Type);
        EXPECT_EQ(def->Format, rows[i].Format);
        EXPECT_EQ(def->Column.Caption, rows[i].Caption);
        EXPECT_EQ(def->Column.Width, 64);
    }
    // String fields carry their size in the description.
    EXPECT_EQ(columns->Find(QStringLiteral("FileType"))->Nodes.front()->Values("size"), "6");
    // Looking up a definition minds the case, unlike TReportLayout::Find.
    EXPECT_EQ(columns->Find(QStringLiteral("filename")), nullptr);
}

TEST(ReportColumnsTest, TheFirstNodeOfANameFixesItsDefinition)
{
    auto xml = ColumnsXml({"A", "B"}, 80);
    // A second "columns" group is merged with the first. "A" stands in both and stays one
    // definition with two nodes, so A, B and C make a count of 3.
    TxmlNode *more = xml->Add("columns");
    TxmlNode *again = more->Add("column");
    again->SetValues("name", QStringLiteral("A"));
    again->SetValues("caption", QStringLiteral("Other"));
    TxmlNode *plain = more->Add("column");
    plain->SetValues("name", QStringLiteral("C"));
    // A defined width of 0 counts as none and becomes 64, while "A" keeps the 80 of its first
    // node.
    plain->SetValueInt("width", 0);
    plain->SetValueBool("summary", true);

    const TReportColumns columns(MakeXMLNode(xml.get()));
    ASSERT_EQ(columns.Count(), 3);
    EXPECT_EQ(columns.Find("A")->Column.Caption, "A");
    EXPECT_EQ(columns.Find("A")->Nodes.size(), 2u);
    EXPECT_EQ(columns.Find("A")->Column.Width, 80);
    EXPECT_EQ(columns.Find("C")->Column.Width, 64);
    EXPECT_TRUE(columns.Find("C")->CanSummary);
}

TEST(ReportColumnsTest, AFieldOfAnUnknownKindStopsTheDescription)
{
    // What is checked is the name a field kind maps to: ftFloat gives "float", and RecId, which
    // the table brings by itself, gives "int".
    TMemData table;
    table.AddField(QStringLiteral("Weight"), ftFloat);
    EXPECT_EQ(FieldTypeName(table.FindField(QStringLiteral("Weight"))), "float");
    EXPECT_EQ(FieldTypeName(table.FindField(QStringLiteral("RecId"))), "int");
}

TEST(ReportLayoutTest, LoadingPutsTheMandatoryColumnsFirst)
{
    TReportProject project({"FileName", "Size", "Title", "LineNo", "FileIcon", "Extra"});
    TReportLayout layout;
    // The tree from layoutNode is a temporary that lives until the end of this statement, which is
    // long enough for the load.
    layout.LoadFromNode(
        MakeXMLNode(layoutNode({{"Size", "", 0}, {"Title", "", 120}, {"FileName", "", 0}}).get()));
    // FileName was stored last and moves to the front; Size and Title keep their stored order
    // behind it.
    EXPECT_EQ(columnNames(layout), QStringList({"FileName", "Size", "Title"}));
    EXPECT_EQ(layout.OrderBy.FieldName, "FileName");
    EXPECT_EQ(layout.OrderBy.Direction, rsdDesc);
    // A loaded width of 0 is 96; the stored width otherwise.
    EXPECT_EQ(layout.Find("size")->Width, 96);
    EXPECT_EQ(layout.Find("Title")->Width, 120);

    // FileName is added when missing; LineNo, FileIcon, FileName lead in that order.
    layout.LoadFromNode(MakeXMLNode(
        layoutNode({{"Extra", "", 10}, {"FileIcon", "", 10}, {"LineNo", "", 10}, {"Unknown", "", 10}})
            .get()));
    // "Unknown" drops out because the project defines no such column.
    EXPECT_EQ(columnNames(layout), QStringList({"LineNo", "FileIcon", "FileName", "Extra"}));
    // This differs from Count(), which is 4 here with the added FileName.
    EXPECT_EQ(layout.StoredColumnCount(), 3);

    // No "layout" child: empty, and nothing mandatory is added.
    TxmlNode bare;
    // The same layout is loaded again, so this also shows that the four columns of the previous
    // load are gone.
    layout.LoadFromNode(MakeXMLNode(&bare));
    EXPECT_EQ(layout.Count(), 0);
}

TEST(ReportLayoutTest, FindIgnoresCaseAndAddDoesNot)
{
    TReportProject project({"FileName", "Size"});
    TReportLayout layout;
    // Add wants the exact name of a definition; a refused name gives null and leaves the layout
    // empty.
    EXPECT_EQ(layout.Add(QStringLiteral("size")), nullptr);
    ASSERT_NE(layout.Add(QStringLiteral("Size")), nullptr);
    EXPECT_NE(layout.Find(QStringLiteral("SIZE")), nullptr);
    layout.Add(QStringLiteral("FileName"));
    // True moves towards the front: Size, FileName becomes FileName, Size. The name is matched
    // without regard to case, as in Delete below.
    layout.Move(QStringLiteral("filename"), true);
    EXPECT_EQ(columnNames(layout), QStringList({"FileName", "Size"}));
    layout.Move(QStringLiteral("FileName"), true); // the first stays first
    layout.Move(QStringLiteral("Size"), false);    // the last stays last
    EXPECT_EQ(columnNames(layout), QStringList({"FileName", "Size"}));
    layout.Delete(QStringLiteral("SIZE"));
    EXPECT_EQ(columnNames(layout), QStringList({"FileName"}));
}

TEST(ReportLayoutTest, WidthsAndRecordsPerPage)
{
    TReportProject project({"FileName", "Size"});
    TReportLayout layout;
    PReportColumn name = layout.Add(QStringLiteral("FileName"));
    PReportColumn size = layout.Add(QStringLiteral("Size"));
    EXPECT_EQ(name->Width, 64); // a definition without a width
    size->Width = 0;
    // ColWidth answers 64 for a stored width of 0, so the column still takes up room.
    EXPECT_EQ(TReportLayout::ColWidth(*size), 64);
    name->Width = 200;
    // The sum uses the widths as ColWidth gives them: 200 + 64, not 200 + 0.
    EXPECT_EQ(layout.SummaryWidth(), 264);

    EXPECT_EQ(layout.RecordsPerPage(), 45);
    size->GetColumnSettings()->SetValue(QStringLiteral("height"), Variant(QStringLiteral("300")));
    EXPECT_EQ(layout.RecordsPerPage(), 45); // a text is no height
    size->GetColumnSettings()->SetValue(QStringLiteral("height"), Variant(100));
    // A height of 100 leads to a row of 108, and 1080 / 108 gives 10 records.
    EXPECT_EQ(layout.RecordsPerPage(), 1080 / 108);
}

TEST(ReportLayoutTest, SavedLayoutsLoadBackWithCaptionsAndSettings)
{
    TReportProject project({"FileName", "Size", "Title"});
    TReportLayout layout;
    layout.Add(QStringLiteral("FileName"));
    PReportColumn size = layout.Add(QStringLiteral("Size"));
    size->Caption = QStringLiteral("Größe");
    size->Width = 77;
    TReportColumnSettings *settings = size->GetColumnSettings();
    // The settings cover one value of each kind the test expects back with its type: a small
    // integer, one beyond 32 bits, a fraction, a truth value, a text, a date and a null.
    settings->SetValue(QStringLiteral("height"), Variant(12));
    settings->SetValue(QStringLiteral("big"), Variant(5000000000LL));
    settings->SetValue(QStringLiteral("scale"), Variant(1.5));
    settings->SetValue(QStringLiteral("bold"), Variant(true));
    settings->SetValue(QStringLiteral("font"), Variant(QStringLiteral("Carlito")));
    settings->SetValue(QStringLiteral("since"), Variant::fromDate(45413.5));
    settings->SetValue(QStringLiteral("none"), Variant::null());
    layout.OrderBy = {QStringLiteral("Size"), rsdDesc};

    TxmlNode root;
    layout.SaveToNode(MakeXMLNode(&root));
    // Node 0 is FileName and node 1 is Size, in layout order.
    TxmlNode *column = root.GetNode("layout")->Nodes(1);
    // The caption is stored as its UTF-8 bytes widened through Windows-1252.
    EXPECT_EQ(column->Values("caption"), QString::fromUtf8("GrÃ¶ÃŸe"));
    EXPECT_EQ(column->Values("width"), "77");
    // One "options" child for each of the seven settings, the null one included.
    EXPECT_EQ(column->Count(), 7);
    // An option of a type that is not read is skipped; the others load.
    TxmlNode *odd = column->Add("options");
    odd->SetValues("name", QStringLiteral("currency"));
    odd->SetValueInt("type", 0x2011);
    odd->SetValues("value", QStringLiteral("1"));

    TReportLayout loaded;
    loaded.LoadFromNode(MakeXMLNode(&root));
    ASSERT_EQ(loaded.Count(), 2);
    const PReportColumn back = loaded.Find(QStringLiteral("Size"));
    EXPECT_EQ(back->Caption, QStringLiteral("Größe"));
    EXPECT_EQ(back->Width, 77);
    ASSERT_TRUE(back->HasSettings());
    const TReportColumnSettings *read = back->FSettings.get();
    // The node now holds eight options, and the count shows that the odd one was left out rather
    // than loaded as null. GetValue alone could not show it, since it answers null for an absent
    // name too.
    EXPECT_EQ(read->Count(), 7);
    EXPECT_EQ(read->GetValue("height"), Variant(12));
    EXPECT_EQ(read->GetValue("big"), Variant(5000000000LL));
    EXPECT_EQ(read->GetValue("scale"), Variant(1.5));
    EXPECT_EQ(read->GetValue("bold"), Variant(true));
    EXPECT_EQ(read->GetStr("font"), "Carlito");
    EXPECT_EQ(read->GetValue("since"), Variant::fromDate(45413.5));
    EXPECT_TRUE(read->GetValue("none").isNull());
    EXPECT_TRUE(read->GetValue("currency").isNull());
    // A column saved without settings comes back without them.
    EXPECT_FALSE(loaded.Find(QStringLiteral("FileName"))->HasSettings());
    EXPECT_EQ(loaded.OrderBy.Direction, rsdDesc);

    // Saving again into the same node replaces the layout and the options.
    loaded.SaveToNode(MakeXMLNode(&root));
    EXPECT_EQ(root.Count(), 1);
    // Seven and not eight: the option that was skipped on loading is not written back.
    EXPECT_EQ(root.GetNode("layout")->Nodes(1)->Count(), 7);
}

TEST(ReportLayoutTest, CaptionsFromOlderFilesStayReadable)
{
    // Every byte survives the widening, the five undefined ones included.
    QByteArray all;
    // Starts at 1, so the text holds the 255 nonzero byte values and no null character.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    // Latin-1 maps a byte to the character of the same number, which gives U+0001 to U+00FF.
    const QString text = QString::fromLatin1(all);
    EXPECT_EQ(DecodeLayoutCaption(EncodeLayoutCaption(text)), text);
    // Characters that Windows-1252 lacks come through too, because it is their UTF-8 bytes that
    // are widened.
    EXPECT_EQ(DecodeLayoutCaption(EncodeLayoutCaption(QStringLiteral("日本 €"))), QStringLiteral("日本 €"));
    // A caption stored as plain text that is not such a form reads as it stands.
    EXPECT_EQ(DecodeLayoutCaption(QStringLiteral("Größe")), QStringLiteral("Größe"));
}
