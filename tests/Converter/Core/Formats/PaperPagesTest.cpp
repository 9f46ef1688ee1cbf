/*
 * Checks the paper size and margin pages of the wizard, and the labels of the common papers,
 * against the paper properties they edit. A test stores a starting state, opens a page on it, acts
 * on the controls and then reads the properties after Start. The recurring rule is that sizes and
 * margins are held in inches and the edits show a rounded view of them, so a value the user did
 * not change must be saved unrounded. The size page comes first in the list, and the margin test
 * has to step past it.
 */
#include "Converter/Core/Formats/frWizardPaperMargin.h"
#include "Converter/Core/Formats/frWizardPaperSize.h"

#include "Converter/Core/Wizard/xWizardControls.h"
#include "FormatsTestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

const QByteArray kPaperPages = "<wizard><page class=\"PaperSize\" caption=\"Document\\Page settings\"/>"
                               "<page class=\"PaperMargins\" caption=\"Document\\Margins\"/></wizard>";

class PaperPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both pages are registered before a run, as the page list refers to them by class.
        registerWizardPaperSize();
        registerWizardPaperMargin();
        props.SetConvertType(TFormatsTestOwner::tctPDF);
        props.List()->Add(QStringLiteral("/in/a.xml"));
        paper = props.Paper();
    }
    // Opens the size page, runs Steps on it, then saves it with Start.
    void onSizePage(const std::function<void(TPaperSizeWizardFrame &)> &Steps)
    {
        // No stepping is needed, since the size page is the first one. Start is pressed here, so
        // the lambdas of the tests only act on the page and check it.
        const bool started = RunDrivenWizard(kPaperPages, &props, [&](TDrivenPageWizard &W) {
            Steps(*W.Page<TPaperSizeWizardFrame>());
            W.Start();
        });
        EXPECT_TRUE(started);
    }

    TFormatsTestOwner props;
    TPaperProperties *paper = nullptr;
};

TEST(PaperLabels, CommonPapersInEachUnit)
{
    // These positions are also those of the page's paper list: item 4 is A4 there and item 7 is
    // Letter.
    const TCommonPaper &a4 = CommonPapers[4], &letter = CommonPapers[7], &a0 = CommonPapers[0];
    // Millimetres are rounded to whole numbers: 8.5 x 25.4 = 215.9 gives 216, and 11 x 25.4 =
    // 279.4 gives 279.
    EXPECT_EQ(CommonPaperLabel(letter, puMM), QStringLiteral("Letter 216 mm x 279 mm"));
    EXPECT_EQ(CommonPaperLabel(a4, puMM), QStringLiteral("A4 210 mm x 297 mm"));
    // Inches get one decimal: 210 / 25.4 = 8.27 gives 8.3, and 297 / 25.4 = 11.69 gives 11.7.
    EXPECT_EQ(CommonPaperLabel(a4, puInches), QStringLiteral("A4 8.3\" x 11.7\""));
    EXPECT_EQ(CommonPaperLabel(a0, puPixels), QStringLiteral("A0 3173 px x 4491 px"));
    // Points are inches here too.
    EXPECT_EQ(CommonPaperLabel(letter, puPoints), QStringLiteral("Letter 8.5\" x 11.0\""));
    // The locale's decimal separator.
    const QLocale saved;
    // The default locale is shared by the whole process, so it is put back below. EXPECT does not
    // leave the test on failure, which means the restore is reached either way.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CommonPaperLabel(a4, puInches), QStringLiteral("A4 8,3\" x 11,7\""));
    QLocale::setDefault(saved);
}

TEST_F(PaperPagesTest, SizeOutsideTheListOpensAsCustomAndKeepsTheSheet)
{
    // Executive has no item in the page's list, so its measures are offered as a custom size while
    // the list rests on A4, disabled.
    paper->SetSize(papExecutive);
    paper->SetUnits(puMM);
    paper->SetOrientation(poLandscape);
    onSizePage([](TPaperSizeWizardFrame &P) {
        EXPECT_TRUE(P.rbCustom->isChecked());
        EXPECT_EQ(P.cbPapers->currentIndex(), 4);
        EXPECT_FALSE(P.cbPapers->isEnabled());
        EXPECT_TRUE(P.edWidth->isEnabled());
        // 7.25 x 10.5 inches in whole millimetres.
        EXPECT_EQ(P.edWidth->value(), 184);
        // 10.5 x 25.4 = 266.7, rounded to 267. The sheet is landscape, yet width and height are
        // shown unturned, 184 by 267.
        EXPECT_EQ(P.edHeight->value(), 267);
        EXPECT_EQ(P.cbPapers->itemText(4), QStringLiteral("A4 210 mm x 297 mm"));
    });
    EXPECT_EQ(paper->Size(), papCustom);
    // Exactly 7.25, not the 184 / 25.4 = 7.244 that the edit would give: an untouched edit is not
    // read back.
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Width, 7.25);
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Height, 10.5);
    EXPECT_EQ(paper->Orientation(), poLandscape);
    EXPECT_EQ(paper->Units(), puMM);
}

TEST_F(PaperPagesTest, UnitsConvertTheCustomSizeWhichStaysInInches)
{
    paper->SetSize(papCustom);
    paper->SetCustomPaperSize({8.5, 11});
    paper->SetUnits(puInches);
    onSizePage([](TPaperSizeWizardFrame &P) {
        EXPECT_EQ(P.edWidth->decimals(), 2);
        EXPECT_DOUBLE_EQ(P.edWidth->value(), 8.5);
        // Button 1 is millimetres. The switch converts what is shown and also rewrites the labels
        // of the paper list, but the size behind it stays 8.5 by 11.
        P.rgUnits->button(1)->click();
        EXPECT_EQ(P.edWidth->decimals(), 0);
        EXPECT_EQ(P.edWidth->value(), 216);
        EXPECT_EQ(P.edHeight->value(), 279);
        EXPECT_EQ(P.lbWidthUnit->text(), QStringLiteral("mm"));
        EXPECT_EQ(P.cbPapers->itemText(7), QStringLiteral("Letter 216 mm x 279 mm"));
    });
    EXPECT_EQ(paper->Units(), puMM);
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Width, 8.5);
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Height, 11);

    // A typed value is taken as it is, in the unit shown.
    onSizePage([](TPaperSizeWizardFrame &P) {
        EXPECT_EQ(P.edWidth->value(), 216);
        // 254 / 25.4 = 10 inches. The height still shows 279 but was not touched, so it stays 11
        // and does not become 279 / 25.4 = 10.98.
        P.edWidth->setValue(254);
    });
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Width, 10);
    EXPECT_DOUBLE_EQ(paper->CustomPaperSize().Height, 11);
}

TEST_F(PaperPagesTest, UnitItemsOfTheStoredUnit)
{
    const struct
    {
        TPaperUnit Stored;
        bool Pixels;
        int Item;
        TPaperUnit Saved;
    } cases[] = {
        {puPoints, false, 0, puInches}, {puInches, false, 0, puInches}, {puMM, true, 1, puMM},
        {puPixels, true, 2, puPixels},  {puPixels, false, 0, puInches},
    };
    for (const auto &c : cases) {
        // Names the failing row: tens and up hold the stored unit, the last digit tells whether
        // pixels were allowed.
        SCOPED_TRACE(int(c.Stored) * 10 + c.Pixels);
        paper->SetUnits(c.Stored);
        paper->SetWizardOptions(c.Pixels ? TPaperWizardOptions(pwoAllowSizeInPixels) : TPaperWizardOptions());
        onSizePage([&c](TPaperSizeWizardFrame &P) {
            EXPECT_EQ(P.rgUnits->count(), c.Pixels ? 3 : 2);
            EXPECT_EQ(P.rgUnits->itemIndex(), c.Item);
        });
        EXPECT_EQ(paper->Units(), c.Saved);
    }
}

TEST_F(PaperPagesTest, CommonSizeAutosizeAndOptions)
{
    // Autosize is stored but not available, the reverse of fit-to-page. This shows which of the
    // two lists each control follows.
    paper->SetAvailableOptions(TPaperOptions(ppoFitToPage) | ppoAutoRotate);
    paper->SetOptions(TPaperOptions(ppoAutosize) | ppoAutoRotate);
    paper->SetSize(papA4);
    onSizePage([](TPaperSizeWizardFrame &P) {
        // Autosize is not offered, so the common size is selected; rotation shows what is stored.
        EXPECT_TRUE(P.rbAutosize->isHidden());
        EXPECT_TRUE(P.rbCommon->isChecked());
        EXPECT_TRUE(P.cbAutoRotate->isChecked());
        EXPECT_FALSE(P.cbFitPage->isHidden());
        P.cbPapers->setCurrentIndex(7);
        P.cbFitPage->setChecked(true);
        P.rgOrientation->button(1)->click();
        P.edPages->setText(QStringLiteral("1-3"));
    });
    EXPECT_EQ(paper->Size(), papLetter);
    // Autosize is gone because a common size was saved in its place; fit-to-page comes from the
    // ticked box.
    EXPECT_EQ(paper->Options(), TPaperOptions(ppoFitToPage) | ppoAutoRotate);
    EXPECT_EQ(paper->Orientation(), poLandscape);
    EXPECT_EQ(paper->Pages(), QStringLiteral("1-3"));

    // Now autosize alone is available while all three options are stored, so the other two boxes
    // are hidden.
    paper->SetAvailableOptions(TPaperOptions(ppoAutosize));
    paper->SetOptions(TPaperOptions(ppoAutosize) | ppoAutoRotate | ppoFitToPage);
    onSizePage([](TPaperSizeWizardFrame &P) {
        EXPECT_TRUE(P.rbAutosize->isChecked());
        EXPECT_TRUE(P.cbFitPage->isHidden());
        EXPECT_FALSE(P.cbFitPage->isEnabled());
        EXPECT_TRUE(P.cbAutoRotate->isHidden());
    });
    // Autosize is kept with the size; a hidden rotation box clears rotation.
    EXPECT_EQ(paper->Size(), papLetter);
    // The hidden boxes differ: fit-to-page keeps its stored value, rotation does not.
    EXPECT_EQ(paper->Options(), TPaperOptions(ppoAutosize) | ppoFitToPage);
}

TEST_F(PaperPagesTest, MarginsKeepTheirStoredValueUntilChanged)
{
    paper->SetMarginIdx(pmLeft, 0.25);
    paper->SetMarginIdx(pmTop, 1);
    const bool started = RunDrivenWizard(kPaperPages, &props, [](TDrivenPageWizard &W) {
        W.Next();
        auto *page = W.Page<TPaperMarginWizardFrame>();
        ASSERT_NE(page, nullptr);
        // The edit shows 0.25 with one decimal, as 0.3. Had the page saved what it shows, the
        // margin would grow by 0.05 inch on a mere visit.
        EXPECT_DOUBLE_EQ(page->edLeft->value(), 0.3);
        EXPECT_DOUBLE_EQ(page->edTop->value(), 1);
        page->edRight->setValue(0.5);
        W.Start();
    });
    EXPECT_TRUE(started);
    // Left untouched, so the stored 0.25 remains; the right margin was typed and is taken over.
    EXPECT_DOUBLE_EQ(paper->GetMarginIdx(pmLeft), 0.25);
    EXPECT_DOUBLE_EQ(paper->GetMarginIdx(pmTop), 1);
    EXPECT_DOUBLE_EQ(paper->GetMarginIdx(pmRight), 0.5);
}

} // namespace
