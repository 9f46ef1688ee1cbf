/*
 * Checks the paper settings of a report: sheet size and orientation, margins kept in inches and
 * converted on request, the custom size, and the header and footer texts. Settings travel in two
 * forms, an ini key for the published properties and an XML node for the header and footer texts,
 * and both are saved and loaded here. Most tests take one paper through several changes, so an
 * expectation also shows what a refused or partial change left alone. The default locale and the
 * pixel ratio are shared by the process and are put back after use.
 */
#include "Report/ReportPaper.h"

#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Formats/PaperProp.h"

#include <QLocale>
#include <gtest/gtest.h>

using TReportPaper = ReportPaper::TPaperProperties;

namespace {

// Runs a test body under a locale and restores the default afterwards.
class TLocaleScope
{
public:
    // The initialiser copies the present default before the body replaces it; the destructor
    // relies on that order.
    explicit TLocaleScope(const QLocale &Locale) : FOld(QLocale()) { QLocale::setDefault(Locale); }
    ~TLocaleScope() { QLocale::setDefault(FOld); }

private:
    QLocale FOld;
};

} // namespace

TEST(ReportPaperTest, SizesComeFromTheTableAndLandscapeSwapsOnlyTheSheet)
{
    TReportPaper paper;
    EXPECT_EQ(paper.Size(), papA4);
    EXPECT_DOUBLE_EQ(paper.Width(puInches), 8.2677);
    EXPECT_DOUBLE_EQ(paper.Height(puInches), 11.6929);
    EXPECT_DOUBLE_EQ(paper.SheetWidth(), 8.2677);

    // Turning the sheet swaps SheetWidth and SheetHeight, while Width and Height go on giving the
    // upright size: 11.6929 inches × 25.4 is about 297 mm.
    paper.SetOrientation(poLandscape);
    EXPECT_DOUBLE_EQ(paper.SheetWidth(), 11.6929);
    EXPECT_DOUBLE_EQ(paper.SheetHeight(), 8.2677);
    EXPECT_DOUBLE_EQ(paper.Width(puInches), 8.2677);
    EXPECT_DOUBLE_EQ(paper.Height(puMM), 11.6929 * 25.4);

    // Windows paper numbers skip 19 and 41; the custom size has none.
    struct Row
    {
        TPaperSize Size;
        int Number;
    } rows[] = {{papLetter, 1}, {papA4, 9}, {papEnv10, 20}, {papESheet, 26}, {papISOB4, 42}, {papCustom, 0}};
    for (const Row &row : rows)
        EXPECT_EQ(ReportPaper::ReportPaperSizes(row.Size).WindowsPaper, row.Number) << int(row.Size);
    // Sizes after the custom one belong to the output formats only.
    EXPECT_THROW(paper.SetSize(papA0), EConvertError);
    // The refused size leaves the earlier one in place.
    EXPECT_EQ(paper.Size(), papA4);
}

TEST(ReportPaperTest, MarginsConvertFromInches)
{
    TReportPaper paper;
    // A fresh margin is 0.5 inch: 0.5 × 25.4 = 12.7 mm and 0.5 × 72 = 36 points.
    EXPECT_DOUBLE_EQ(paper.GetMargin(pmLeft, puMM), 12.7);
    EXPECT_DOUBLE_EQ(paper.GetMargin(pmTop, puPoints), 36);
    // Takes several sides at once; the top margin is not named and stays at 0.5.
    paper.SetMargin({pmLeft, pmRight}, 1);
    EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmRight), 1);
    EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmTop), 0.5);
    // The ratio is shared by all papers. With 96/72 a margin of 1 inch is 72 points × 4/3 = 96
    // pixels, and it is set back to 1 for the tests that follow.
    ReportPaper::ReportPixelsPerPoint() = 96.0 / 72.0;
    EXPECT_DOUBLE_EQ(paper.GetMargin(pmLeft, puPixels), 96);
    ReportPaper::ReportPixelsPerPoint() = 1;
}

TEST(ReportPaperTest, MarginTextsTakeEitherDecimalSeparatorAndDropBlanks)
{
    for (const QLocale &locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German)}) {
        SCOPED_TRACE(locale.name().toStdString());
        // Lives for one pass of the loop, so the next locale starts from the old default.
        TLocaleScope scope(locale);
        struct Case
        {
            const char *Text;
            // Both separators must work under both locales. Under the German one "10.5" must not
            // become 105, although the dot groups digits there.
            double Inches;
        } cases[] = {{"10,5", 10.5}, {"10.5", 10.5}, {"1 000", 1000}, {" 0.25 ", 0.25}};
        for (const Case &c : cases) {
            TReportPaper paper;
            paper.SetLeftMarginStr(QString::fromUtf8(c.Text));
            EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmLeft), c.Inches) << c.Text;
        }
        TReportPaper paper;
        paper.SetTopMarginStr(QStringLiteral("0.75"));
        // Reading takes either separator, but the text given back uses the one of the locale.
        EXPECT_EQ(paper.TopMarginStr(), locale.decimalPoint() == QLatin1String(",") ? "0,75" : "0.75");
    }
    TReportPaper paper;
    // A text that is no number throws here and leaves the margin as it was, while the loader below
    // passes over the same text without an error.
    EXPECT_THROW(paper.SetLeftMarginStr(QStringLiteral("wide")), EConvertError);
    EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmLeft), 0.5);

    // The settings loader keeps the value when a stored margin is no number.
    TxmlNode tree;
    IXMLIniPtr ini = TXMLIni::Create(&tree);
    // The key has to be open before values are written, and LoadFromIni reads from the key that is
    // open.
    ini->OpenKey(QStringLiteral("paper"), true);
    ini->WriteString(QStringLiteral("LeftMarginStr"), QStringLiteral("wide"));
    ini->WriteString(QStringLiteral("RightMarginStr"), QStringLiteral("2"));
    // The unusable left margin does not keep the right one from being loaded.
    paper.LoadFromIni(ini);
    EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmLeft), 0.5);
    EXPECT_DOUBLE_EQ(paper.GetMarginIdx(pmRight), 2);
}

TEST(ReportPaperTest, CustomSizeTextIsReadInInches)
{
    TReportPaper paper;
    // Stays empty until a custom size has been set.
    EXPECT_EQ(paper.CustomPaperSizeStr(), QString());
    // The numbers look like A4 in millimetres but count as 210 by 297 inches. Setting the text
    // also switches the size to papCustom.
    paper.SetCustomPaperSizeStr(QStringLiteral("210x297"));
    EXPECT_EQ(paper.Size(), papCustom);
    EXPECT_DOUBLE_EQ(paper.Width(puInches), 210);
    EXPECT_DOUBLE_EQ(paper.Height(puInches), 297);
    EXPECT_EQ(paper.CustomPaperSizeStr(), QStringLiteral("210x297"));

    // Without an "x" the text gives the width alone, so the height of 297 stays.
    paper.SetCustomPaperSizeStr(QStringLiteral("12 in"));
    EXPECT_DOUBLE_EQ(paper.CustomPaperSize().Width, 12);
    EXPECT_DOUBLE_EQ(paper.CustomPaperSize().Height, 297);
    EXPECT_THROW(paper.SetCustomPaperSizeStr(QStringLiteral("ax8")), EConvertError);
    EXPECT_THROW(paper.SetCustomPaperSizeStr(QStringLiteral("wide")), EConvertError);
    EXPECT_DOUBLE_EQ(paper.CustomPaperSize().Width, 12);
    // An empty text changes nothing and raises no error.
    paper.SetCustomPaperSizeStr(QString());
    EXPECT_DOUBLE_EQ(paper.CustomPaperSize().Width, 12);
}

TEST(ReportPaperTest, HeaderAndFooterTextsKeepTheirNodeForm)
{
    TReportPaper paper;
    EXPECT_EQ(paper.GetColontitul(ReportPaper::pcTopLeft), "[report_name]");
    EXPECT_EQ(paper.GetColontitul(ReportPaper::pcTopRight), "<u>Brevandi Olvanti</u>  ");
    EXPECT_EQ(paper.GetColontitul(ReportPaper::pcTopBottom), "[folder]");
    EXPECT_EQ(paper.GetColontitul(ReportPaper::pcBottomRight), "[page]/[pages]");
    EXPECT_EQ(paper.GetColontitul(ReportPaper::pcBottomLeft), "");

    TxmlNode root;
    paper.SetColontitul(ReportPaper::pcTopCenter, QStringLiteral("Files"));
    paper.SaveToNode(MakeXMLNode(&root));
    TxmlNode *saved = root.FindNode("colontitul");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->AttrCount(), 7);
    EXPECT_EQ(saved->Values("TopRight"), "<u>Brevandi Olvanti</u>  ");
    EXPECT_EQ(saved->Values("TopCenter"), "Files");
    // The node form holds only the texts.
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(root.AttrCount(), 0);

    // A node with only one text keeps the others.
    TxmlNode partial;
    // The attributes this node lacks must not empty the texts that the new paper starts with.
    partial.Add("colontitul")->SetValues("BottomLeft", QStringLiteral("left"));
    TReportPaper other;
    other.LoadFromNode(MakeXMLNode(&partial));
    EXPECT_EQ(other.GetColontitul(ReportPaper::pcBottomLeft), "left");
    EXPECT_EQ(other.GetColontitul(ReportPaper::pcTopLeft), "[report_name]");

    // A saved default comes back in its underlined form and is no longer the plain name.
    other.LoadFromNode(MakeXMLNode(&root));
    EXPECT_EQ(other.GetColontitul(ReportPaper::pcTopRight), "<u>Brevandi Olvanti</u>  ");
    EXPECT_EQ(other.GetColontitul(ReportPaper::pcTopCenter), "Files");
}

TEST(ReportPaperTest, ReflectionTellsTheTwoPaperClassesApart)
{
    ReportPaper::TPaperProperties report;
    // Two classes share the name TPaperProperties, one inside ReportPaper and one outside.
    // metaObject() is virtual, so it gives the real class even through a QObject pointer, and Qt's
    // class name includes the namespace.
    const QObject *asReport = &report;
    ::TPaperProperties formats(nullptr);
    EXPECT_STRNE(asReport->metaObject()->className(), formats.metaObject()->className());
    const QStringList names = report.PropList().Names();
    // Further names may follow; the first eight and their order are what is checked.
    ASSERT_GE(names.size(), 8);
    EXPECT_EQ(names.mid(0, 8),
              QStringList({"Size", "Orientation", "Options", "TopMarginStr", "BottomMarginStr",
                           "LeftMarginStr", "RightMarginStr", "CustomPaperSizeStr"}));

    TxmlNode tree;
    IXMLIniPtr ini = TXMLIni::Create(&tree);
    ini->OpenKey(QStringLiteral("paper"), true);
    report.SetSize(papLetter);
    // Enumeration values are stored by name and combined flags as a list with commas, so these
    // names are part of the stored form.
    report.SetOptions(ppoFitToPage | ppoAutosize);
    report.SaveToIni(ini);
    EXPECT_EQ(ini->ReadString(QStringLiteral("Size"), QString()), "papLetter");
    EXPECT_EQ(ini->ReadString(QStringLiteral("Options"), QString()), "ppoFitToPage,ppoAutosize");
    ReportPaper::TPaperProperties loaded;
    loaded.LoadFromIni(ini);
    EXPECT_EQ(loaded.Size(), papLetter);
    EXPECT_EQ(loaded.Options(), ppoFitToPage | ppoAutosize);
}
