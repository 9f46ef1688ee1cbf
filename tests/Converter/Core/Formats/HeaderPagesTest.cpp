/*
 * Drives the wizard's header, footer and picture pages the way a user would and checks that the
 * edits reach the title properties. A test prepares the title, lets onPage walk to one page, run
 * its steps and start the wizard, and then reads the title again, because values such as texts and
 * margins are judged after the start. File and font dialogs are replaced by fakes installed as
 * global pickers, which the test scripts before the click that asks them. The dialog behind the
 * "more" button is real and is answered by a TModalDriver set up before that click.
 */
#include "Converter/Core/Formats/dlgCommentAdvanced.h"
#include "Converter/Core/Formats/frWizardFooter.h"
#include "Converter/Core/Formats/frWizardFooterImage.h"
#include "Converter/Core/Formats/frWizardHeader.h"
#include "Converter/Core/Formats/frWizardHeaderImage.h"

#include "Common/FileList.h"
#include "Converter/Core/FontPicker.h"
#include "FormatsTestOwner.h"
#include "ModalDriver.h"
#include "WizardFixtures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The class strings are what onPage compares with FrameClass(), so renaming one here means
// renaming it in the tests as well. Pages lying before the wanted one are stepped through on the
// way.
const QByteArray kCommentPages = "<wizard><page class=\"Header\" caption=\"Header\"/>"
                                 "<page class=\"Footer\" caption=\"Footer\"/>"
                                 "<page class=\"HeaderImage\" caption=\"Header image\"/>"
                                 "<page class=\"FooterImage\" caption=\"Footer image\"/></wizard>";

// Answers the font dialog with a prepared font, or cancels it.
class TFakeFontPicker : public IFontPicker
{
public:
    bool ChooseFont(QWidget *, TFontChoice &Font) override
    {
        // Recorded before the answer is looked at, so a test can check which font the page offered
        // even when the dialog is cancelled. After the assignment to Font below, the offered value
        // would be lost.
        Asked = Font;
        if (!Answer)
            return false;
        Font = *Answer;
        return true;
    }
    // Empty stands for Cancel. Once set, it answers later calls too, until a test changes it.
    std::optional<TFontChoice> Answer;
    TFontChoice Asked;
};

// Googletest builds a new fixture for each test, so properties, fakes and the temporary folder
// start fresh and no test depends on what another one stored.
class HeaderPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The four classes named in kCommentPages are registered before a test builds its wizard.
        // SetUp runs per test, so the registration is repeated each time.
        registerWizardHeader();
        registerWizardFooter();
        registerWizardHeaderImage();
        registerWizardFooterImage();
        // With PDF output the embedding check box is shown. The footer test switches to TIFF to
        // see it hidden.
        props.ConvertType = htPDF;
        props.List()->Add(QStringLiteral("/in/a.xml"));
        title = props.Title;
        // The fixture keeps its own pointers to both fakes, so a test can script answers and read
        // the recorded questions while the pages reach the same objects through the global
        // pickers.
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
        fonts = std::make_shared<TFakeFontPicker>();
        SetGlobalFontPicker(fonts);
    }
    void TearDown() override
    {
        // The pickers are global and would outlast the fixture, so they are taken out again;
        // otherwise a later test could be answered by this one's fakes.
        SetGlobalFilePicker(nullptr);
        SetGlobalFontPicker(nullptr);
    }
    // Runs Steps on the page of Class, then Start; true when the wizard started.
    bool onPage(const QString &Class, const std::function<void(TDrivenPageWizard &)> &Steps)
    {
        return RunDrivenWizard(kCommentPages, &props, [&](TDrivenPageWizard &W) {
            // The null check ends the walk when Next leaves no current frame, and the assertion
            // below then reports that the class was not found.
            while (W.CurrentFrame() && W.CurrentFrame()->FrameClass() != Class)
                W.Next();
            // A failed ASSERT returns from this lambda alone: Steps and Start are skipped, but the
            // calling test carries on. In the same way an ASSERT failing inside Steps still lets
            // Start run.
            ASSERT_NE(W.CurrentFrame(), nullptr);
            Steps(W);
            W.Start();
        });
    }
    // A picture of that many pixels.
    QString picture(int Width, int Height)
    {
        // The name is fixed, so a second call in one test replaces the first picture. The folder
        // goes away with the fixture.
        const QString name = dir.path() + QStringLiteral("/logo.png");
        // No resolution is set here. The picture tests count on 96 pixels per inch when they turn
        // pixels into inches.
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(name));
        return name;
    }

    QTemporaryDir dir;
    TTestFormatOwner props;
    // Taken from props in SetUp and not owned here.
    TPageTitle *title = nullptr;
    std::shared_ptr<TChoicePicker> picker;
    std::shared_ptr<TFakeFontPicker> fonts;
};

TEST_F(HeaderPageTest, TextPageLoadsAndSavesTheHeader)
{
    TCommentProperties *header = title->Header();
    // Both numbers lie below what the page shows. The page displays 1 for each and writes that
    // back, so after the start the title holds 1 and 1 although neither spin box was touched.
    title->Numeration()->SetStart(0);
    title->Numeration()->SetLen(0);
    header->SetVisible(false);
    header->SetText(QString());
    header->SetVisible(false);
    header->SetPosition(cpCenter);
    // 1.5 and 0.25 are exact in binary, so the X margin can be compared as a double further down
    // without rounding noise.
    header->SetMargins(1.5f, 0.25f);
    EXPECT_TRUE(onPage(QStringLiteral("Header"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardHeaderFrame>();
        EXPECT_EQ(page->Label1->text(), QStringLiteral("Tune the page header"));
        EXPECT_EQ(page->cbComment->text(), QStringLiteral("Header"));
        EXPECT_EQ(page->Placement.lbMarginY->text(), QStringLiteral("Top:"));
        // isHidden tells whether the widget itself was hidden, whereas isVisible would also depend
        // on its parent windows being shown.
        EXPECT_FALSE(page->cbPDFEmbedding->isHidden());
        EXPECT_EQ(page->edComment->itemText(0), QStringLiteral("[Page Counter]"));
        // A stored start of 0 shows 1.
        EXPECT_EQ(page->edStart->value(), 1);
        EXPECT_EQ(page->edDigits->value(), 1);
        // Switched off: every control but the check box is disabled.
        EXPECT_TRUE(page->cbComment->isEnabled());
        // The casts give the list one element type, which the braces need because the controls
        // belong to different classes. The object name in the message tells which control failed.
        for (QWidget *w : {static_cast<QWidget *>(page->edComment), static_cast<QWidget *>(page->bnFont),
                           static_cast<QWidget *>(page->Placement.tbLeft),
                           static_cast<QWidget *>(page->Placement.edMarginY),
                           static_cast<QWidget *>(page->edStart), static_cast<QWidget *>(page->bnMore)})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // "Center" hides the X margin, which still holds its value.
        EXPECT_TRUE(page->Placement.edMarginX->isHidden());
        EXPECT_DOUBLE_EQ(page->Placement.edMarginX->value(), 1.5);

        // Switched on with an empty text: the first macro line.
        page->cbComment->click();
        EXPECT_TRUE(page->edComment->isEnabled());
        EXPECT_EQ(page->edComment->currentText(), QStringLiteral("[Page Counter]"));
        // "Session sequential numbering" follows "Sequential numbering".
        EXPECT_FALSE(page->cbContinuePrevSession->isEnabled());
        // The order matters: click() does nothing on a disabled button, so the session box can be
        // ticked only after this radio button has enabled it. Otherwise ContinuePrevSession would
        // stay off.
        page->rbContinuePrev->click();
        EXPECT_TRUE(page->cbContinuePrevSession->isEnabled());
        page->cbContinuePrevSession->click();
        page->cbPDFEmbedding->click();
    }));
    EXPECT_TRUE(header->Visible());
    EXPECT_EQ(header->Text(), QStringLiteral("[Page Counter]"));
    EXPECT_EQ(header->Position(), cpCenter);
    // The X margin was hidden during the whole run because of the centre position, yet it must
    // come back unchanged.
    EXPECT_FLOAT_EQ(header->Margins().X, 1.5f);
    EXPECT_FLOAT_EQ(header->Margins().Y, 0.25f);
    EXPECT_TRUE(header->Font()->PDFEmbedding());
    EXPECT_EQ(title->Numeration()->Start(), 1);
    EXPECT_EQ(title->Numeration()->Len(), 1);
    EXPECT_TRUE(title->Numeration()->ContinuePrevDoc());
    EXPECT_TRUE(title->Numeration()->ContinuePrevSession());

    // The position toggles name the X margin after their side.
    EXPECT_TRUE(onPage(QStringLiteral("Header"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardHeaderFrame>();
        // The first run stored the centre position, so the X margin starts hidden here and this
        // click has to bring it back.
        page->Placement.tbRight->click();
        EXPECT_FALSE(page->Placement.edMarginX->isHidden());
        EXPECT_EQ(page->Placement.lbMarginX->text(), QStringLiteral("Right:"));
        page->Placement.tbLeft->click();
        EXPECT_EQ(page->Placement.lbMarginX->text(), QStringLiteral("Left:"));
        page->Placement.edMarginX->setValue(0.7);
    }));
    EXPECT_EQ(header->Position(), cpLeft);
    // The spin box value 0.7 is a double while the margin is a float, and 0.7 is not exact in
    // either, hence the float comparison.
    EXPECT_FLOAT_EQ(header->Margins().X, 0.7f);
}

TEST_F(HeaderPageTest, FooterPageEditsTheFooterOnly)
{
    props.ConvertType = htTIFF;
    title->Footer()->SetText(QStringLiteral("[date]"));
    // A marker in the other comment: if the footer page wrote to the header by mistake, "top"
    // would be gone at the end.
    title->Header()->SetText(QStringLiteral("top"));
    EXPECT_TRUE(onPage(QStringLiteral("Footer"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFooterFrame>();
        EXPECT_EQ(page->cbComment->text(), QStringLiteral("Footer:"));
        EXPECT_EQ(page->Placement.lbMarginY->text(), QStringLiteral("Bottom:"));
        // Embedding is a PDF matter.
        EXPECT_TRUE(page->cbPDFEmbedding->isHidden());
        EXPECT_EQ(page->edComment->currentText(), QStringLiteral("[date]"));
        // Typed as free text and not picked from the list. The macro has to be stored as written,
        // not replaced by a page number.
        page->edComment->setEditText(QStringLiteral("Page [Page Counter]"));
    }));
    EXPECT_EQ(title->Footer()->Text(), QStringLiteral("Page [Page Counter]"));
    EXPECT_EQ(title->Header()->Text(), QStringLiteral("top"));
}

TEST_F(HeaderPageTest, FontSummaryAndFontDialog)
{
    // The summary lists name, styles, size and colour in that order. Strike-out is set in the
    // second case but has no word in the text. A known colour is found by its value and named
    // without the "cl" prefix, so 0xC0DCC0 gives MoneyGreen; any other is written as a dollar sign
    // and eight hex digits, so 0x123456 gives $00123456.
    const struct
    {
        TFontStyles Style;
        TColor Color;
        const char *Summary;
    } cases[] = {
        {{}, clBlack, "Tahoma, 10pt, Black"},
        {TFontStyles(fsBold) | fsItalic | fsUnderline | fsStrikeOut, clRed,
         "Tahoma, bold, italic, underline, 10pt, Red"},
        {fsItalic, 0xC0DCC0, "Tahoma, italic, 10pt, MoneyGreen"},
        {{}, clWindowText, "Tahoma, 10pt, WindowText"},
        {{}, 0x123456, "Tahoma, 10pt, $00123456"},
    };
    TFontProperties *font = title->Header()->Font();
    for (const auto &c : cases) {
        font->SetStyle(c.Style);
        font->SetColor(c.Color);
        EXPECT_EQ(FontSummary(font), QLatin1String(c.Summary));
    }
    // The last case left colour 0x123456 behind. The page below expects the plain black font
    // again.
    font->SetStyle({});
    font->SetColor(clBlack);

    TFontChoice chosen;
    chosen.Name = QStringLiteral("Courier New");
    chosen.Size = 14;
    chosen.Bold = true;
    chosen.Color = clNavy;
    EXPECT_TRUE(onPage(QStringLiteral("Header"), [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardHeaderFrame>();
        EXPECT_EQ(page->lbFont->text(), QStringLiteral("Tahoma, 10pt, Black"));
        page->bnFont->click(); // cancelled
        // The cancelled call still shows that the page offered its current font to the dialog.
        EXPECT_EQ(fonts->Asked.Name, QStringLiteral("Tahoma"));
        EXPECT_EQ(page->lbFont->text(), QStringLiteral("Tahoma, 10pt, Black"));
        // Set between the two clicks, so the same button is seen first with a cancelled dialog and
        // then with an accepted one.
        fonts->Answer = chosen;
        page->bnFont->click();
        EXPECT_EQ(page->lbFont->text(), QStringLiteral("Courier New, bold, 14pt, Navy"));
    }));
    EXPECT_EQ(font->Name(), QStringLiteral("Courier New"));
    EXPECT_EQ(font->Size(), 14);
    EXPECT_EQ(font->Style(), TFontStyles(fsBold));
    EXPECT_EQ(font->Color(), clNavy);
}

TEST_F(HeaderPageTest, AdvancedDialogEditsTheTitle)
{
    title->SetSkipPages(2);
    EXPECT_TRUE(onPage(QStringLiteral("Footer"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFooterFrame>();
        page->cbComment->setChecked(true);
        // setChecked emits no clicked signal, so the enabled states are refreshed by hand. Were
        // bnMore still disabled, its click would do nothing and no dialog would open.
        page->UpdateEnabled();
        // Has to exist before bnMore is clicked, because the dialog is filled in and closed from
        // this callback while it is open.
        TModalDriver ok([](QDialog *D) {
            auto *dialog = qobject_cast<TCommentAdvancedDialog *>(D);
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Comment Advanced Dialog"));
            EXPECT_EQ(dialog->edSkipPages->value(), 2);
            dialog->edSkipPages->setValue(3);
            dialog->cbIncludeCover->setChecked(true);
            dialog->Buttons->button(QDialogButtonBox::Ok)->click();
        });
        page->bnMore->click();
        TModalDriver cancel([](QDialog *D) {
            auto *dialog = qobject_cast<TCommentAdvancedDialog *>(D);
            // Both edits must be dropped by Cancel: the title keeps the 3 from the first dialog,
            // and IncludeContent stays off.
            dialog->edSkipPages->setValue(9);
            dialog->cbIncludeContent->setChecked(true);
            dialog->Buttons->button(QDialogButtonBox::Cancel)->click();
        });
        page->bnMore->click();
    }));
    EXPECT_EQ(title->SkipPages(), 3);
    EXPECT_TRUE(title->IncludeCover());
    EXPECT_FALSE(title->IncludeContent());
}

TEST_F(HeaderPageTest, PicturePageKeepsTheAspectRatio)
{
    TCommentImage *image = title->Header()->Image();
    // Twice as wide as high, so one size field should always be double the other.
    image->SetFileName(picture(400, 200));
    image->SetPosition(cpRight);
    EXPECT_TRUE(onPage(QStringLiteral("HeaderImage"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardHeaderImageFrame>();
        EXPECT_EQ(page->Label1->text(),
                  QStringLiteral("Add your image to the header of each page of the document."));
        EXPECT_EQ(page->Placement.lbMarginX->text(), QStringLiteral("Right:"));
        EXPECT_FALSE(page->imgPreview->pixmap().isNull());
        // Larger than the preview box: shrunk into it.
        EXPECT_LE(page->imgPreview->pixmap().width(), page->imgPreview->width());
        EXPECT_TRUE(page->gbSize->isEnabled());
        // 400 / 96 is 4.1667 and the field may show it rounded to 4.17, which is 0.0033 off and
        // within the tolerance.
        EXPECT_NEAR(page->edWidth->value(), 400 / 96.0, 0.005);
        // Editing one field recalculates the other: width 2 gives height 1, then height 1.5 gives
        // width 3. The last pair is what gets stored.
        page->edWidth->setValue(2);
        EXPECT_DOUBLE_EQ(page->edHeight->value(), 1);
        page->edHeight->setValue(1.5);
        EXPECT_DOUBLE_EQ(page->edWidth->value(), 3);
    }));
    EXPECT_FLOAT_EQ(image->Size().Width, 3);
    EXPECT_FLOAT_EQ(image->Size().Height, 1.5);

    // A stored size wins over the picture's own.
    EXPECT_TRUE(onPage(QStringLiteral("HeaderImage"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardHeaderImageFrame>();
        // The file's own size would be about 4.17 by 2.08 inches, so 3 by 1.5 can come only from
        // the stored size.
        EXPECT_DOUBLE_EQ(page->edWidth->value(), 3);
        EXPECT_DOUBLE_EQ(page->edHeight->value(), 1.5);
    }));
}

TEST_F(HeaderPageTest, PicturePageOpenAndClear)
{
    const QString good = picture(96, 48);
    const QString bad = dir.path() + QStringLiteral("/broken.png");
    // Opening for writing creates an empty file, which exists but holds no picture to decode.
    ASSERT_TRUE(QFile(bad).open(QIODevice::WriteOnly));
    TCommentImage *image = title->Footer()->Image();
    // One answer is used up per click on bnOpen, in this order. The third click finds none left,
    // which counts as cancelled.
    picker->Opens = {bad, good};
    EXPECT_TRUE(onPage(QStringLiteral("FooterImage"), [&](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardFooterImageFrame>();
        EXPECT_EQ(page->Placement.lbMarginY->text(), QStringLiteral("Bottom:"));
        EXPECT_FALSE(page->gbSize->isEnabled());
        EXPECT_TRUE(page->imgPreview->pixmap().isNull());

        // A file that does not load: empty preview, no file name.
        page->bnOpen->click();
        EXPECT_EQ(picker->Captions.last(), QStringLiteral("Open picture"));
        EXPECT_TRUE(picker->Filters.last().startsWith(QLatin1String("Image files - jpg,png,bmp,gif (")));
        // Read while the page is still open: opening and clearing a picture change the image
        // properties at once, without waiting for Start.
        EXPECT_TRUE(image->FileName().isEmpty());
        EXPECT_TRUE(page->imgPreview->pixmap().isNull());
        EXPECT_FALSE(page->gbSize->isEnabled());

        page->bnOpen->click();
        EXPECT_EQ(image->FileName(), good);
        EXPECT_FALSE(page->imgPreview->pixmap().isNull());
        EXPECT_TRUE(page->gbSize->isEnabled());
        // 96 by 48 pixels at 96 per inch make 1 by 0.5 inches.
        EXPECT_DOUBLE_EQ(page->edWidth->value(), 1);
        EXPECT_DOUBLE_EQ(page->edHeight->value(), 0.5);

        page->bnOpen->click(); // cancelled: nothing changes
        EXPECT_EQ(image->FileName(), good);

        page->bnClear->click();
        EXPECT_TRUE(image->FileName().isEmpty());
        EXPECT_TRUE(page->imgPreview->pixmap().isNull());
        EXPECT_DOUBLE_EQ(page->edWidth->value(), 0);
    }));
}

// The header page as a user sees it, written when KOVELTA_HEADER_PAGE_PNG names a file; run with
// KOVELTA_HEADER_PAGE_PNG=/tmp/header.png DBUS_SESSION_BUS_ADDRESS=disabled: QT_QPA_PLATFORM=xcb
// xvfb-run -a build/test/tests/test_formats --gtest_filter=HeaderPageTest.Screenshot
TEST_F(HeaderPageTest, Screenshot)
{
    const QString file = QString::fromLocal8Bit(qgetenv("KOVELTA_HEADER_PAGE_PNG"));
    // An unset variable reads as empty too, so an ordinary run skips this test.
    if (file.isEmpty())
        GTEST_SKIP() << "KOVELTA_HEADER_PAGE_PNG names no file";
    title->Header()->SetText(QStringLiteral("[Page Counter] of [Total Pages]"));
    title->Header()->Font()->SetStyle(fsBold);
    EXPECT_TRUE(onPage(QStringLiteral("Header"), [&](TDrivenPageWizard &W) {
        W.resize(800, 600);
        // Lets the pending resize and layout events run, so the grab shows the page at its new
        // size.
        QApplication::processEvents();
        EXPECT_TRUE(W.grab().save(file));
    }));
}

} // namespace
