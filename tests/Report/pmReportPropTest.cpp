/*
 * Checks the report settings and the two wizard pages that edit them. The settings tests create a
 * project first, because the start folder and the default columns come from it, and then pass
 * settings through an XML tree in memory to see what is kept. The wizard tests build the pages
 * from a short XML text and run Execute with a callback in place of the modal loop. The callback
 * works the pages, and the result is read from the same settings object that was given to Execute.
 */
#include "Report/pmReportProp.h"

#include "Common/xXMLIni.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Report/ReportTask.h"
#include "Report/frWizardReportColumns.h"
#include "Report/frWizardReportType.h"
#include "ReportOutputFixtures.h"
#include "ReportTestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using reporttest::TReportProject;
using reporttest::TWriterScope;

namespace {

// The names come in layout order, so comparing them checks the order of the columns as well as the
// choice.
QStringList columnNames(const TReportLayout &Layout)
{
    QStringList names;
    for (const auto &col : Layout)
        names << col->Name;
    return names;
}

// The default layout in its order. The column page test below removes entries by index, so a
// change of order here affects it too.
const QStringList KTenColumns = {"FileName", "FileType",   "ModifyDate", "FileSize",  "XPSubject",
                                 "XPTitle",  "XPKeywords", "XPAuthor",   "XPComment", "XPPageCount"};

// A settings store in memory, at the key of the report.
IXMLIniPtr reportKey(TxmlNode &Tree)
{
    // The settings store works on the caller's tree. Callers declare the tree before the store, so
    // the tree is destroyed last.
    IXMLIniPtr ini = TXMLIni::Create(&Tree);
    // The tree may be empty, so the key is created when it is not there.
    ini->OpenKey(QStringLiteral("Properties\\TPMReportProperties"), true);
    return ini;
}

} // namespace

TEST(PMReportPropertiesTest, ANewSetIsAPDFReportInTheStartFolder)
{
    TReportProject project;
    TWriterScope pdf(103, TWriterScope::wkWriting);
    TPMReportProperties props;
    EXPECT_EQ(props.ConvertType(), 103);
    EXPECT_EQ(props.DefaultExt(), "pdf");
    EXPECT_TRUE(props.ShowPaperOptions());
    EXPECT_EQ(props.Destination(), project.Folder() + "Report.pdf");
    EXPECT_FALSE(props.OpenDestination);
    EXPECT_EQ(props.Layout()->Paper()->Options(), ppoFitToPage | ppoAutosize);
    EXPECT_EQ(props.Layout()->ViewProperties, TReportViewProperties(rstFullFileName));
    EXPECT_EQ(columnNames(*props.Layout()), KTenColumns);
    EXPECT_TRUE(props.CanStart());

    // Another format renames the file within its folder.
    props.SetConvertType(101);
    EXPECT_EQ(props.Destination(), project.Folder() + "Report.xlsx");
    // A file name of the user's own does not outlast a change of format: the folder /srv/reports
    // stays, but Mine.xlsx becomes Report.html.
    props.SetDestination(QStringLiteral("/srv/reports/Mine.xlsx"));
    props.SetConvertType(104);
    EXPECT_EQ(props.Destination(), "/srv/reports/Report.html");
    EXPECT_FALSE(props.ShowPaperOptions());
    // A destination of blanks counts as none, so the report cannot start.
    props.SetDestination(QStringLiteral("  "));
    EXPECT_FALSE(props.CanStart());
}

TEST(PMReportPropertiesTest, ANewOrStoredSetKeepsItsTypeWhetherOrNotItsWriterIsThere)
{
    // The format page offers every format; a type whose writer is missing fails when it runs.
    TReportProject project;
    TWriterScope pdf(103, TWriterScope::wkNone);
    TPMReportProperties props;
    // The type is chosen without asking for a writer, and the file name follows the type as usual.
    EXPECT_EQ(props.ConvertType(), 103);
    EXPECT_EQ(props.Destination(), project.Folder() + "Report.pdf");

    TxmlNode tree;
    IXMLIniPtr ini = reportKey(tree);
    // The type is stored as a word, not as its number: "html" is read as 104, just as 101 is
    // written as "excel" in the next test.
    ini->WriteString(QStringLiteral("ReportType"), QStringLiteral("html"));
    props.LoadFromIni(ini);
    EXPECT_EQ(props.ConvertType(), 104);
}

TEST(PMReportPropertiesTest, OnlyTheFormatAndTheLayoutPersist)
{
    TReportProject project;
    TWriterScope excel(101, TWriterScope::wkWriting);
    TPMReportProperties props;
    props.SetConvertType(101);
    // This folder differs from the project's, so the destination checked after loading shows that
    // the path was not stored.
    props.SetDestination(QStringLiteral("/srv/reports/Report.xlsx"));
    props.Description = QStringLiteral("not kept");
    props.Layout()->Clear();
    props.Layout()->Add(QStringLiteral("FileName"));
    props.Layout()->Add(QStringLiteral("FileSize"))->Caption = QStringLiteral("Größe");

    TxmlNode tree;
    IXMLIniPtr ini = reportKey(tree);
    // A value already in the key before saving. The count of one attribute below shows that
    // SaveToIni clears out what it did not write itself.
    ini->WriteString(QStringLiteral("Stale"), QStringLiteral("from an older version"));
    props.SaveToIni(ini);
    TxmlNode *key = NativeNode(ini->GetKeyNode());
    ASSERT_NE(key, nullptr);
    // The format is the single attribute and the layout the single child node, so destination and
    // description left no trace.
    EXPECT_EQ(key->AttrCount(), 1);
    EXPECT_EQ(key->Values("ReportType"), "excel");
    ASSERT_EQ(key->Count(), 1);
    EXPECT_EQ(key->Nodes(0)->Name(), "Layout");

    TPMReportProperties loaded;
    // Both values are moved off their defaults first. The checks at the end then show that loading
    // resets what is not stored instead of leaving it as it was.
    loaded.OpenDestination = true;
    loaded.Layout()->Paper()->SetOptions(ppoAutosize);
    loaded.LoadFromIni(ini);
    EXPECT_EQ(loaded.ConvertType(), 101);
    // Worked out anew from the start folder and the extension of the loaded type.
    EXPECT_EQ(loaded.Destination(), project.Folder() + "Report.xlsx");
    EXPECT_EQ(loaded.Description, "");
    EXPECT_EQ(columnNames(*loaded.Layout()), QStringList({"FileName", "FileSize"}));
    EXPECT_EQ(loaded.Layout()->Find(QStringLiteral("FileSize"))->Caption, QStringLiteral("Größe"));
    EXPECT_FALSE(loaded.OpenDestination);
    EXPECT_EQ(loaded.Layout()->Paper()->Options(), ppoFitToPage | ppoAutosize);
}

TEST(PMReportPropertiesTest, StoredLayoutsWithoutKnownColumnsGiveTheDefaultLayout)
{
    TReportProject project;
    // One layout names a column that has no definition, the other has no columns at all. Neither
    // leaves anything to show, and both must end as the ten default columns.
    for (const char *stored : {"<layout><column name=\"Gone\"/></layout>", "<layout/>"}) {
        SCOPED_TRACE(stored);
        TxmlNode tree;
        IXMLIniPtr ini = reportKey(tree);
        ini->WriteString(QStringLiteral("ReportType"), QStringLiteral("csv"));
        ini->OpenKey(QStringLiteral("\\Layout"), true);
        std::unique_ptr<TxmlNode> layout = LoadXMLBytes(QByteArray(stored));
        // LoadXMLBytes returns a node above the document's own element, so the first child is the
        // layout itself.
        NativeNode(ini->GetKeyNode())->Add()->Assign(layout->Nodes(0));
        // Loading reads from the report's key, so it is opened again after the layout was put
        // below it.
        ini->OpenKey(QStringLiteral("Properties\\TPMReportProperties"), false);

        TPMReportProperties props;
        // Emptied so that the ten columns can come only from LoadFromIni and not from the
        // constructor.
        props.Layout()->Clear();
        props.LoadFromIni(ini);
        EXPECT_EQ(columnNames(*props.Layout()), KTenColumns);
    }
    // Without a stored layout the set's own stays.
    TxmlNode tree;
    // This key holds no layout, and the one-column layout set below differs from the default, so a
    // replacement would show.
    IXMLIniPtr ini = reportKey(tree);
    TPMReportProperties props;
    props.Layout()->Clear();
    props.Layout()->Add(QStringLiteral("FileSize"));
    props.LoadFromIni(ini);
    EXPECT_EQ(columnNames(*props.Layout()), QStringList({"FileSize"}));
}

TEST(PMReportPropertiesTest, TheSchemeMayGiveTheDefaultLayout)
{
    TReportProject project(QStringList(), "<?xml version=\"1.0\"?>\n"
                                          "<converters caption=\"Highlight to\"><convert name=\"JSON\" "
                                          "value=\"JSON\"/></converters>\n"
                                          "<filter><item ext=\"xml\" name=\"XML files\"/></filter>\n"
                                          "<Report><Layout><layout><column name=\"FileSize\" width=\"70\"/>"
                                          "</layout></Layout></Report>\n");
    TPMReportProperties props;
    // The scheme names FileSize alone; FileName is put in front of it when the default layout is
    // made.
    EXPECT_EQ(columnNames(*props.Layout()), QStringList({"FileName", "FileSize"}));
    EXPECT_EQ(props.Layout()->Find(QStringLiteral("FileSize"))->Width, 70);
}

TEST(PMReportPropertiesTest, ReportsAreCorrectWithASourceAndAColumnBuilder)
{
    TReportProject project;
    registerReportTask();
    registerPMReportProp();
    EXPECT_EQ(ReportPropertiesClass(), &TPMReportProperties::staticMetaObject);
    // The meta-object can call only constructors marked Q_INVOKABLE; without one newInstance
    // returns null. The caller owns the new object.
    std::unique_ptr<QObject> made(ReportPropertiesClass()->newInstance());
    EXPECT_NE(qobject_cast<TPMReportProperties *>(made.get()), nullptr);
    EXPECT_TRUE(TPMReportProperties::CheckReportCorrect());
    // The source of files is still registered, so the missing builder alone makes the answer
    // false.
    ReportColumnsBuilder() = nullptr;
    EXPECT_FALSE(TPMReportProperties::CheckReportCorrect());
}

// --- The two wizard pages

namespace {

// A wizard that drives itself while "modal".
class TDrivenReportWizard : public TCustomWizard
{
    Q_OBJECT
public:
    // Called once in place of the modal loop; when it is empty the wizard returns at once.
    std::function<void(TDrivenReportWizard &)> Drive;

protected:
    // The result is read after Drive has run, so what the callback did to the wizard, such as
    // Start, counts.
    int ShowModal() override
    {
        if (Drive)
            Drive(*this);
        return result();
    }
};

// The class names must match those under which the two page frames are registered, and each test
// using this text registers both before Build. The format page comes first, so a single Next leads
// to the columns.
const QByteArray KReportWizard = "<wizard caption=\"Report\"><page class=\"ReportType\" caption=\"Format\"/>"
                                 "<page class=\"ReportColumns\" caption=\"Columns\"/></wizard>";

} // namespace

TEST(ReportWizardTest, TheFormatPageOffersAllFiveFormatsAndStartsOnPDF)
{
    TReportProject project;
    registerWizardReportType();
    registerWizardReportColumns();
    // PDF is left without a writer while two other formats have one, yet its button must be
    // enabled and chosen.
    TWriterScope pdf(103, TWriterScope::wkNone);
    TWriterScope excel(101, TWriterScope::wkWriting);
    TWriterScope csv(102, TWriterScope::wkWriting);
    TPMReportProperties props;
    const std::unique_ptr<TxmlNode> xml = LoadXMLBytes(KReportWizard);
    TDrivenReportWizard wizard;
    wizard.Build(xml.get(), nullptr);
    // A failed ASSERT in the callback leaves only the callback and not the test. The flag shows
    // that the callback got through its checks.
    bool driven = false;
    wizard.Drive = [&](TDrivenReportWizard &W) {
        auto *page = qobject_cast<TWizardReportTypeFrame *>(W.CurrentFrame());
        ASSERT_NE(page, nullptr);
        // Button ids are not the type numbers: id 3 stands for type 103, and id 1 below for type
        // 101.
        EXPECT_EQ(page->FFormats->checkedId(), 3); // PDF
        for (QAbstractButton *button : page->FFormats->buttons())
            EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
        // click() sends the signals of a user's click, so the page's own handling changes the
        // settings, and props shows it before the wizard ends.
        page->FFormats->button(1)->click();
        EXPECT_EQ(props.ConvertType(), 101); // saved at once
        EXPECT_EQ(props.Destination(), project.Folder() + "Report.xlsx");
        W.Next();
        driven = true;
        W.Start();
    };
    EXPECT_TRUE(wizard.Execute(&props));
    EXPECT_TRUE(driven);
}

TEST(ReportWizardTest, TheColumnPageSetsTheLayoutNineBoxesToAColumn)
{
    QStringList eleven;
    // Eleven is more than one column of boxes holds: nine go to the left and two to the right.
    for (int i = 1; i <= 11; ++i)
        eleven << QStringLiteral("C%1").arg(i);
    // FileName is the column that a default layout gets even when the scheme leaves it out, so it
    // is among the definitions.
    eleven[0] = QStringLiteral("FileName");
    TReportProject project(eleven);
    registerWizardReportType();
    registerWizardReportColumns();
    TPMReportProperties props;
    EXPECT_EQ(props.Layout()->Count(), 11);
    const std::unique_ptr<TxmlNode> xml = LoadXMLBytes(KReportWizard);
    TDrivenReportWizard wizard;
    wizard.Build(xml.get(), nullptr);
    wizard.Drive = [&](TDrivenReportWizard &W) {
        W.Next();
        auto *page = qobject_cast<TWizardReportColumnsFrame *>(W.CurrentFrame());
        ASSERT_NE(page, nullptr);
        const QList<QCheckBox *> boxes = page->Boxes();
        ASSERT_EQ(boxes.size(), 11);
        // Boxes at x 15 belong to the left column; any other x counts as right.
        int left = 0, right = 0;
        for (QCheckBox *box : boxes) {
            EXPECT_TRUE(box->isChecked());
            (box->x() == 15 ? left : right) += 1;
        }
        EXPECT_EQ(left, 9);
        EXPECT_EQ(right, 2);
        // The tenth box starts the second column, level with the top of the first.
        EXPECT_EQ(boxes[9]->y(), 15);
        // Six pixels lie between boxes, and the same below the ninth, so the full left column sets
        // the height of the group box.
        EXPECT_EQ(boxes[1]->y(), boxes[0]->y() + boxes[0]->height() + 6);
        EXPECT_EQ(page->gbColumns->height(), boxes[8]->y() + boxes[8]->height() + 6);
        for (QCheckBox *box : boxes)
            box->setChecked(false);
        // Ticked in reverse, C4 before C2, so the result shows that the order comes from the boxes
        // and not from the clicks.
        boxes[3]->setChecked(true);
        boxes[1]->setChecked(true);
        W.Start();
    };
    EXPECT_TRUE(wizard.Execute(&props));
    // Box order, and nothing mandatory added on the page.
    EXPECT_EQ(columnNames(*props.Layout()), QStringList({"C2", "C4"}));
}

TEST(ReportWizardTest, TheColumnBoxesShowOnTheShownPageAndChooseTheColumns)
{
    TReportProject project;
    registerWizardReportType();
    registerWizardReportColumns();
    TPMReportProperties props;
    const std::unique_ptr<TxmlNode> xml = LoadXMLBytes(KReportWizard);
    TDrivenReportWizard wizard;
    wizard.Build(xml.get(), nullptr);
    bool driven = false;
    wizard.Drive = [&](TDrivenReportWizard &W) {
        // As the user has it: the wizard on screen before the column page is turned to.
        W.show();
        // A widget counts as visible only when its parents are shown too, so the checks below need
        // the window really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        W.Next();
        auto *page = qobject_cast<TWizardReportColumnsFrame *>(W.CurrentFrame());
        ASSERT_NE(page, nullptr);
        const QList<QCheckBox *> boxes = page->Boxes();
        ASSERT_EQ(boxes.size(), KTenColumns.size());
        QStringList captions;
        for (QCheckBox *box : boxes) {
            captions << box->text();
            EXPECT_TRUE(box->isVisible()) << box->text().toStdString();
            EXPECT_TRUE(box->isChecked());
            // Whole inside the group box, and clear of every other box.
            EXPECT_TRUE(page->gbColumns->rect().contains(box->geometry())) << box->text().toStdString();
            for (QCheckBox *other : boxes) {
                if (other != box) {
                    EXPECT_FALSE(box->geometry().intersects(other->geometry()))
                        << box->text().toStdString() << " / " << other->text().toStdString();
                }
            }
        }
        EXPECT_EQ(captions.front(), "File name");
        // The user's clicks choose the columns.
        QTest::mouseClick(boxes[1], Qt::LeftButton, {}, QPoint(8, boxes[1]->height() / 2));
        // The click lands near the left edge, on the tick mark. A check box reacts only on its
        // mark and text, so the middle of a wide box with a short caption could miss.
        QTest::mouseClick(boxes[9], Qt::LeftButton, {}, QPoint(8, boxes[9]->height() / 2));
        EXPECT_FALSE(boxes[1]->isChecked());
        EXPECT_FALSE(boxes[9]->isChecked());
        driven = true;
        W.Start();
    };
    EXPECT_TRUE(wizard.Execute(&props));
    EXPECT_TRUE(driven);
    QStringList expected = KTenColumns;
    // The higher index goes first. Removing index 1 first would shift the last name to 8 and leave
    // nothing at 9.
    expected.removeAt(9);
    expected.removeAt(1);
    EXPECT_EQ(columnNames(*props.Layout()), expected);
}

TEST(ReportWizardTest, AnEmptyColumnChoiceLastsOneRun)
{
    TReportProject project;
    registerWizardReportType();
    registerWizardReportColumns();
    TPMReportProperties props;
    const std::unique_ptr<TxmlNode> xml = LoadXMLBytes(KReportWizard);
    TDrivenReportWizard wizard;
    wizard.Build(xml.get(), nullptr);
    wizard.Drive = [&](TDrivenReportWizard &W) {
        W.Next();
        for (QCheckBox *box : qobject_cast<TWizardReportColumnsFrame *>(W.CurrentFrame())->Boxes())
            box->setChecked(false);
        W.Start();
    };
    EXPECT_TRUE(wizard.Execute(&props));
    // The run itself has no columns: clearing all boxes neither stops the wizard nor brings the
    // default back.
    EXPECT_EQ(props.Layout()->Count(), 0);

    TxmlNode tree;
    IXMLIniPtr ini = reportKey(tree);
    props.SaveToIni(ini);
    TPMReportProperties next;
    // An empty layout was saved, and loading treats it like the stored layouts without known
    // columns above, so the next run starts with all ten.
    next.LoadFromIni(ini);
    EXPECT_EQ(columnNames(*next.Layout()), KTenColumns);
}

TEST(ReportWizardTest, TheWizardFileLiesBesideTheProgram)
{
    // KOVELTA_BINARY_DIR has to be defined by the build as a quoted string, since it is joined to
    // the literal after it.
    const QString built = QStringLiteral(KOVELTA_BINARY_DIR "/src/XML/Report.xml");
    const QByteArray shipped =
        testsupport::readAll(testsupport::dataPath(QStringLiteral("../../resources/XML/Report.xml")));
    // Two empty reads would compare equal below, so the shipped text must have content first.
    ASSERT_FALSE(shipped.isEmpty());
    EXPECT_EQ(testsupport::readAll(built), shipped);
    const std::unique_ptr<TxmlNode> xml = LoadXMLBytes(shipped);
    TxmlNode *wizard = xml->FindNode("wizard");
    ASSERT_NE(wizard, nullptr);
    QStringList pages;
    for (TxmlNode *page : *wizard)
        pages << page->Values("class");
    // The order counts as well as the names: it is the order in which the wizard's pages are
    // listed, the same as in KReportWizard.
    EXPECT_EQ(pages, QStringList({"ReportType", "ReportColumns"}));
}

#include "pmReportPropTest.moc"
