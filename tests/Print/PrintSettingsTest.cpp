/*
 * Checks how printer settings travel between a fake printer, the print options and the widgets of
 * TPrintSettingsFrame, and which changes ask for a new preview. Opening the frame or choosing a
 * printer reads the printer's settings into the widgets and the options; picking paper,
 * orientation or copies writes them back to the printer. The fixture counts OnChange calls, so a
 * test can tell a change that needs a new layout from one that does not. Tests add their printers
 * to the fake before opening the frame. Two tests at the start check caption texts without a
 * frame.
 */
#include "Print/frPrintSettings.h"

#include "Converter/Core/Formats/PrintProp.h"
#include "FakePrinters.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using TPaperInfo = TPrintSettingsFrame::TPaperInfo;

TEST(PrintSettingsCaptions, StateTexts)
{
    // The status is a set of bits, and a text is given when the value matches one known state. A
    // value without a text of its own gives an empty string, as the last row shows.
    const struct
    {
        int Status;
        const char *Text;
    } cases[] = {
        {0, "Ready"},          {psPaused, "Paused"},      {psError, "Error"},    {psPaperJam, "Paper jam"},
        {psPaperOut, "Paper out"}, {psPrinting, "Printing"}, {psTonerLow, "Toner low"}, {psDoorOpen, "Door open"},
        {0x80, "Offline"},     {0x200000, "Out of memory"}, {0x100, "I/O active"},
        {psPaused | psPaperOut, ""}, // several states at once show none
        {0x800000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Status);
        TPrintSettingsFrame::TPrinterInfo info;
        info.Status = c.Status;
        EXPECT_EQ(info.StatusCaption(), QString::fromLatin1(c.Text));
    }
}

TEST(PrintSettingsCaptions, PaperSizesInInchesOrCentimetres)
{
    // MetricLocale returns a reference to a setting shared by the whole program, so the old value
    // is kept and put back for the tests that follow.
    const bool metric = TPrintSettingsFrame::MetricLocale();
    // Sizes are in tenths of a millimetre and captions show three significant digits without
    // trailing zeros: 2100 / 254 = 8.268 reads 8.27, 2159 / 254 = 8.5 stays 8.5, and 2100 / 100
    // reads 21 cm.
    const struct
    {
        QSize Size;
        bool Metric;
        const char *Caption;
    } cases[] = {
        {{2100, 2970}, false, "8.27 inch x 11.7 inch"}, // 11.69 reads 11.7
        {{2159, 2794}, false, "8.5 inch x 11 inch"},
        {{2100, 2970}, true, "21 cm x 29.7 cm"},
        {{1480, 2100}, true, "14.8 cm x 21 cm"},
        {{2794, 4318}, false, "11 inch x 17 inch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Caption);
        TPrintSettingsFrame::MetricLocale() = c.Metric;
        TPaperInfo paper{QStringLiteral("P"), 0, c.Size};
        EXPECT_EQ(paper.SizeCaption(), QString::fromLatin1(c.Caption));
    }
    // The checks above are EXPECT, which carry on after a failure, so this line is reached even
    // when a row fails.
    TPrintSettingsFrame::MetricLocale() = metric;
}

class PrintSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each call stands for one request to build the preview again.
        frame.OnChange = [this] { ++changes; };
    }
    void open()
    {
        ASSERT_TRUE(frame.Open(&props));
        // Changes reported during opening are dropped, so tests count from the opened state.
        changes = 0;
    }
    // A menu text is the paper's name, a tab and its size. Matching the name together with the tab
    // keeps a name from hitting a longer one that starts the same way. Gives nullptr when no paper
    // fits.
    QAction *paperItem(const QString &Name)
    {
        for (QAction *a : frame.pmPaperSize->actions())
            if (a->text().startsWith(Name + u'\t'))
                return a;
        return nullptr;
    }
    std::shared_ptr<TFakePrinters> fake = std::make_shared<TFakePrinters>();
    TFakePrintersGuard printers{fake};
    // The frame is given a pointer to these options. Declared before it, they are destroyed after
    // it.
    TPrintProperties props;
    TPrintSettingsFrame frame;
    int changes = 0;
};

// The fake starts with no printers, and this test adds none.
TEST_F(PrintSettingsTest, NoPrinterOpensNothing)
{
    EXPECT_FALSE(frame.Open(&props));
    EXPECT_TRUE(frame.pmPrinter->actions().isEmpty());
}

TEST_F(PrintSettingsTest, OpenReadsTheCurrentPrinter)
{
    fake->Add(TFakePrinters::Printer(QStringLiteral("Office"), 9, psPaperOut));
    TFakePrinters::TPrinter lab = TFakePrinters::Printer(QStringLiteral("Lab"), 1);
    lab.Settings.Landscape = true;
    lab.Settings.Copies = 2;
    fake->Add(lab);
    // The second printer is made current, so a frame that simply took the first one would fail
    // here.
    fake->Index_ = 1;
    open();
    EXPECT_EQ(frame.pmPrinter->actions().size(), 2);
    EXPECT_EQ(frame.btnPrinter->text(), QStringLiteral("Lab\nReady"));
    EXPECT_EQ(frame.PrinterInfo().Papers.size(), 3u);
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("Letter\n")));
    EXPECT_TRUE(frame.miLandscape->isChecked());
    EXPECT_EQ(frame.btnPaperOrientation->text(), frame.miLandscape->text());
    EXPECT_EQ(frame.edCopies->value(), 2);
    // The preview is laid out on the printer's own paper.
    EXPECT_EQ(props.Paper()->Size(), papLetter);
    EXPECT_EQ(props.Paper()->Orientation(), poLandscape);

    // Choosing the other printer reads its own settings, and its paper asks for a new preview.
    frame.PrinterClick(frame.pmPrinter->actions().at(0));
    EXPECT_EQ(fake->PrinterIndex(), 0);
    EXPECT_EQ(frame.btnPrinter->text(), QStringLiteral("Office\nPaper out"));
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("A4\n")));
    EXPECT_TRUE(frame.miPortrait->isChecked());
    EXPECT_EQ(props.Paper()->Size(), papA4);
    EXPECT_EQ(props.Paper()->Orientation(), poPortrait);
    // Letter landscape became A4 portrait: paper and orientation both changed, yet one request
    // covers the two.
    EXPECT_EQ(changes, 1);
}

TEST_F(PrintSettingsTest, PaperAndOrientationGoToThePrinterAndRebuild)
{
    fake->Add(TFakePrinters::Printer(QStringLiteral("Office")));
    fake->Index_ = 0;
    open();
    frame.PaperClick(paperItem(QStringLiteral("A5")));
    EXPECT_EQ(changes, 1);
    // 11 is the paper code the fake uses for A5, so the choice has reached the printer and not
    // just the button.
    EXPECT_EQ(fake->DeviceSettings().PaperCode, 11);
    // The print options take the paper, so the new preview is laid out on it.
    EXPECT_EQ(props.Paper()->Size(), papA5);
    frame.miOrientationClick(frame.miLandscape);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(fake->DeviceSettings().Landscape);
    EXPECT_EQ(props.Paper()->Orientation(), poLandscape);

    // The paper of a new preview is shown and given to the printer without another rebuild.
    props.Paper()->SetSize(papLetter);
    props.Paper()->SetOrientation(poPortrait);
    // LoadPaper works the other way round from PaperClick: it takes the paper from the options and
    // passes it to the widgets and the printer.
    frame.LoadPaper();
    // The preview already has this paper. If taking it over reported a change, building a preview
    // could ask for the next one without end.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(fake->DeviceSettings().PaperCode, 1);
    EXPECT_FALSE(fake->DeviceSettings().Landscape);
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("Letter\n")));
    EXPECT_TRUE(frame.miPortrait->isChecked());
}

TEST_F(PrintSettingsTest, PagesAndCopiesDoNotRebuild)
{
    fake->Add(TFakePrinters::Printer(QStringLiteral("Office")));
    fake->Index_ = 0;
    open();
    // Typing pages switches the interval to the selection by itself; text of nothing but spaces
    // switches it back to all pages.
    frame.edtPrintPages->setText(QStringLiteral("2-3"));
    EXPECT_EQ(props.Interval, piSelectedPages);
    EXPECT_TRUE(frame.miPrintSelection->isChecked());
    EXPECT_EQ(frame.btnPages->text(), frame.miPrintSelection->text());
    frame.edtPrintPages->setText(QStringLiteral("  "));
    EXPECT_EQ(props.Interval, piAllPages);
    EXPECT_TRUE(frame.miPrintAllPages->isChecked());
    frame.miPagesClick(frame.miPrinCurrentPage);
    EXPECT_EQ(props.Interval, piCurrentPage);

    // A typed fraction of copies is cut off.
    frame.edCopies->findChild<QLineEdit *>()->setText(QStringLiteral("3.7"));
    // Text put straight into the inner line edit is not yet the box's value; interpretText makes
    // the box read it, as leaving the field would.
    frame.edCopies->interpretText();
    EXPECT_EQ(frame.edCopies->value(), 3);
    EXPECT_EQ(props.Copies, 3);
    EXPECT_EQ(fake->DeviceSettings().Copies, 3);
    // Covers everything since opening: neither page choice nor copies alter the layout of the
    // pages.
    EXPECT_EQ(changes, 0);

    // Print takes the page text of "Print specific pages".
    int requests = 0;
    frame.OnPrintRequest = [&] { ++requests; };
    frame.edtPrintPages->setText(QStringLiteral("1,3"));
    // Emptied so that the text found afterwards can only have been put there by the click on
    // Print.
    props.SelectedPages.clear();
    frame.btnPrint->click();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(props.SelectedPages, QStringLiteral("1,3"));
}

TEST_F(PrintSettingsTest, APaperMissingFromTheListGivesTheFirstPaperAndOneRebuild)
{
    fake->Add(TFakePrinters::Printer(QStringLiteral("Office"), 9));
    fake->Add(TFakePrinters::Printer(QStringLiteral("Odd"), 256)); // a paper the list lacks
    fake->Index_ = 0;
    open();
    frame.PrinterClick(frame.pmPrinter->actions().at(1));
    EXPECT_EQ(changes, 1);
    // The replacement is written to the printer too, so the printer no longer holds code 256 while
    // the frame shows A4.
    EXPECT_EQ(fake->DeviceSettings().PaperCode, 9);
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("A4\n")));
}

TEST_F(PrintSettingsTest, APrinterThatCannotBeReadShowsErrorAndNoPapers)
{
    TFakePrinters::TPrinter broken = TFakePrinters::Printer(QStringLiteral("Broken"));
    broken.Readable = false;
    fake->Add(broken);
    fake->Index_ = 0;
    // Opening still succeeds: an unreadable printer can be listed and chosen, and just its papers
    // are lacking.
    open();
    EXPECT_EQ(frame.btnPrinter->text(), QStringLiteral("Broken\nError"));
    EXPECT_TRUE(frame.PrinterInfo().Papers.empty());
    EXPECT_FALSE(frame.btnPaperSize->isEnabled());
    EXPECT_EQ(frame.btnPaperSize->text(), QStringLiteral("No available paper sizes"));
}

TEST_F(PrintSettingsTest, PageSetupMarginsInTheLocalesUnit)
{
    fake->Add(TFakePrinters::Printer(QStringLiteral("Office")));
    fake->Index_ = 0;
    open();
    props.Paper()->SetMargin(TPaperMargins::All(), 0.5); // inches
    const bool metric = GetDefaultPaperUnit() == puMM;
    // Half an inch is 12.7 mm, so 1270 hundredths of a millimetre, or 500 thousandths of an inch.
    const int shown = metric ? 1270 : 500; // hundredths of a millimetre or thousandths of an inch

    frame.lblPageSetupClick(); // cancelled
    // Even a cancelled dialog must have been shown the current margins, converted to its own unit.
    EXPECT_EQ(fake->PageSetupShown, QMargins(shown, shown, shown, shown));
    EXPECT_EQ(fake->PageSetupMetric, metric);
    EXPECT_EQ(changes, 0);

    // QMargins takes left, top, right, bottom. In metric units 2540 / 2540 = 1 inch, 1270 / 2540 =
    // 0.5 and 635 / 2540 = 0.25, the same values as 1000, 500 and 250 thousandths.
    fake->PageSetupAnswer = metric ? QMargins(2540, 1270, 2540, 635) : QMargins(1000, 500, 1000, 250);
    frame.lblPageSetupClick();
    EXPECT_EQ(changes, 1);
    EXPECT_NEAR(props.Paper()->GetMarginIdx(pmLeft), 1, 1e-9);
    EXPECT_NEAR(props.Paper()->GetMarginIdx(pmTop), 0.5, 1e-9);
    EXPECT_NEAR(props.Paper()->GetMarginIdx(pmBottom), 0.25, 1e-9);

    // The printer dialog reads the printer again when it is confirmed.
    fake->List[0].Settings.PaperCode = 11;
    frame.lblPrinterPropsClick();
    // The printer already holds code 11, but the dialog was cancelled, so the frame does not read
    // it and goes on showing A4.
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("A4\n")));
    EXPECT_EQ(changes, 1);
    fake->PropertiesAnswer = true;
    frame.lblPrinterPropsClick();
    EXPECT_TRUE(frame.btnPaperSize->text().startsWith(QStringLiteral("A5\n")));
    // Another paper there is another preview.
    EXPECT_EQ(props.Paper()->Size(), papA5);
    EXPECT_EQ(changes, 2);
    // Confirmed again with the same paper: the printer is read once more, but nothing differs, so
    // no preview is asked for.
    frame.lblPrinterPropsClick();
    EXPECT_EQ(changes, 2);
}

} // namespace
