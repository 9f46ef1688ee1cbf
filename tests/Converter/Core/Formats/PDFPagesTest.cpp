/*
 * Drives the PDF pages of the conversion wizard the way a user would and checks what lands in the
 * PDF properties. A run builds the wizard from the page list, steps forward to the wanted page,
 * performs the test's clicks there and reports whether Start was pressed. The properties live in
 * the fixture, so a later run in the same test opens with what an earlier run saved, and the tests
 * build on that order. Messages and file choices go to a recording prompter and a scripted picker,
 * installed as globals for the length of one test.
 */
#include "Converter/Core/Formats/frPDFCompression.h"
#include "Converter/Core/Formats/frPDFEncryption.h"
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"
#include "Converter/Core/Formats/frWizardPDFSign.h"

#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "FormatsTestSupport.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The order matters: from Compression, two steps forward pass Encryption and reach Sign. The
// captions matter too, since the tests look pages up by them in the page box.
const QByteArray kPDFPages = "<wizard><page class=\"PDFDocInfo\" caption=\"Document\\Properties\"/>"
                             "<page class=\"PDFCompression\" caption=\"Document\\Compression\"/>"
                             "<page class=\"PDFEncryption\" caption=\"Document\\Encryption\"/>"
                             "<page class=\"PDFSign\" caption=\"Document\\Sign\"/></wizard>";

class PDFPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The page list names its pages by class, so the frames are registered before a wizard is
        // built from it.
        registerWizardPDFDocInfo();
        registerPDFCompression();
        registerPDFEncryption();
        registerWizardPDFSign();
        props.SetConvertType(TFormatsTestOwner::tctPDF);
        props.List()->Add(QStringLiteral("/in/a.xml"));
        pdf = props.PDF();
        // The fixture keeps its own pointer to the prompter and the picker, so a test can read the
        // recorded messages and script the answers while the wizard uses them through the globals.
        prompter = std::make_shared<TRecordingPrompter>();
        SetGlobalPrompter(prompter);
        picker = std::make_shared<TChoicePicker>();
        SetGlobalFilePicker(picker);
    }
    void TearDown() override
    {
        // The globals outlive the fixture. Resetting them keeps the recorders of one test out of
        // the next.
        SetGlobalPrompter(nullptr);
        SetGlobalFilePicker(nullptr);
    }
    // Runs the PDF pages on the page of Class, Steps first; true when Start was pressed.
    bool onPage(const QString &Class, const std::function<void(TDrivenPageWizard &)> &Steps)
    {
        // A failed ASSERT leaves just this lambda: Steps is then skipped, while the test itself
        // goes on with the result of the run.
        return RunDrivenWizard(kPDFPages, &props, [&](TDrivenPageWizard &W) {
            // Stops at the wanted page, or at null when there is no further page. The pages on the
            // way must let Next pass, or the loop would stay on them.
            while (W.CurrentFrame() && W.CurrentFrame()->FrameClass() != Class)
                W.Next();
            ASSERT_NE(W.CurrentFrame(), nullptr);
            Steps(W);
        });
    }
    // Captions of the pages listed at this moment, so a test can see a page vanish or return while
    // another page is still open.
    static QStringList rows(const TDrivenPageWizard &W)
    {
        QStringList result;
        for (int i = 0; i < W.PageBox()->Count(); ++i)
            result << W.PageBox()->Caption(i);
        return result;
    }

    TFormatsTestOwner props;
    // Borrowed from props, which owns it; set in SetUp.
    TPDFFileProperties *pdf = nullptr;
    std::shared_ptr<TRecordingPrompter> prompter;
    std::shared_ptr<TChoicePicker> picker;
};

// Four visits in one test: three runs on the same properties, where the third depends on the
// passwords saved by the second, and then a look at the properties after the box was switched off.
TEST_F(PDFPagesTest, EncryptionConfirmsPasswordsAndClearsThemWhenOff)
{
    // Switched on with nothing typed: accepted.
    EXPECT_TRUE(onPage(QStringLiteral("PDFEncryption"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPDFEncyptionFrame>();
        EXPECT_FALSE(page->gbEncrypt->isEnabled());
        // click() goes through the same signals as a user's click, which is what enables the group
        // of password edits.
        page->cbEncrypt->click();
        EXPECT_TRUE(page->gbEncrypt->isEnabled());
        EXPECT_EQ(page->edOwnerPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(page->edUserConfirm->echoMode(), QLineEdit::Password);
        W.Start();
    }));
    EXPECT_TRUE(pdf->Encrypt()->IsEncrypt());
    EXPECT_TRUE(prompter->Messages.isEmpty());

    EXPECT_TRUE(onPage(QStringLiteral("PDFEncryption"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPDFEncyptionFrame>();
        page->edOwnerPassword->setText(QStringLiteral("Owner1"));
        page->edOwnerConfirm->setText(QStringLiteral("Owner1"));
        page->edUserPassword->setText(QStringLiteral("User2"));
        page->edUserConfirm->setText(QStringLiteral("User2"));
        // Item 2 of the strength list is the one saved as es128AES.
        page->cbStrength->setCurrentIndex(2);
        page->cbPermissions.at(2)->setChecked(true); // Print
        page->cbPermissions.at(7)->setChecked(true); // High Resolution Print
        W.Start();
    }));
    const TPDFEncryptProperties *encrypt = pdf->Encrypt();
    EXPECT_EQ(encrypt->OwnerPassword(), QStringLiteral("Owner1"));
    EXPECT_EQ(encrypt->UserPassword(), QStringLiteral("User2"));
    EXPECT_EQ(encrypt->Strength(), es128AES);
    // The two boxes ticked by position, 2 and 7, must come back as exactly these two flags, with
    // no others added.
    EXPECT_EQ(encrypt->UserPermissions(), TPDFUserPermissions(eupPrint) | eupHighResPrint);

    // Opened again, the confirmations are empty: leaving is refused with the owner message.
    onPage(QStringLiteral("PDFEncryption"), [this](TDrivenPageWizard &W) {
        // Passwords are filled in from the properties but confirmations are not, so going on
        // requires typing them again.
        auto *page = W.Page<TWizardPDFEncyptionFrame>();
        EXPECT_EQ(page->edOwnerPassword->text(), QStringLiteral("Owner1"));
        EXPECT_TRUE(page->edOwnerConfirm->text().isEmpty());
        EXPECT_TRUE(page->cbPermissions.at(7)->isChecked());
        EXPECT_FALSE(page->cbPermissions.at(0)->isChecked());
        W.bnNext->click();
        EXPECT_EQ(W.CurrentFrame(), page);
        // The whole list is compared: the two earlier runs added no message, and this refusal
        // added one. The owner pair is checked before the user pair, so the user message appears
        // after the owner's confirmation is right.
        EXPECT_EQ(prompter->Messages, QStringList{"Owner password not successfully confirmed!"});
        page->edOwnerConfirm->setText(QStringLiteral("Owner1"));
        W.bnNext->click();
        EXPECT_EQ(W.CurrentFrame(), page);
        EXPECT_EQ(prompter->Messages.last(), QStringLiteral("User password not successfully confirmed!"));

        // Switched off, whatever the edits hold: no passwords, no permissions.
        page->cbEncrypt->click();
        // Leaving the page is what saves it. The run ends with Cancel, yet the checks below find
        // encryption off and the passwords gone.
        W.bnNext->click();
        EXPECT_NE(W.CurrentFrame(), page);
        W.Cancel();
    });
    EXPECT_FALSE(encrypt->IsEncrypt());
    EXPECT_TRUE(encrypt->OwnerPassword().isEmpty());
    EXPECT_TRUE(encrypt->UserPassword().isEmpty());
    EXPECT_EQ(encrypt->UserPermissions(), TPDFUserPermissions());
}

TEST_F(PDFPagesTest, DocInfoLevelFollowsPDFA)
{
    // This makes PDF/A available without switching it on, so the box is visible but unticked. The
    // stored level must survive such a run although the list shows no item.
    pdf->SetFeatures(TPDFFileFeatures(pftPDFA));
    pdf->SetPDFA_Ver(pdfa_3u);
    EXPECT_TRUE(onPage(QStringLiteral("PDFDocInfo"), [this](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPdfDocInfoFrame>();
        EXPECT_FALSE(page->cbPDFA->isHidden());
        // Off: the level list is disabled and shows nothing.
        EXPECT_FALSE(page->cbPDFVer->isEnabled());
        EXPECT_EQ(page->cbPDFVer->currentIndex(), -1);
        EXPECT_TRUE(rows(W).contains(QStringLiteral("Document\\Encryption")));
        page->edAuthor->setText(QStringLiteral("Ann"));
        page->edTitle->setText(QStringLiteral("Report"));
        // Zoom item 4 is saved as pzm25, and page mode item 1 as ppmShowOutlines.
        page->cbZoom->setCurrentIndex(4);
        page->cbPageMode->setCurrentIndex(1);
        page->cbNonSearch->setChecked(true);
        W.Start();
    }));
    EXPECT_FALSE(pdf->PDFA());
    EXPECT_EQ(pdf->PDFA_Ver(), pdfa_3u);
    EXPECT_EQ(pdf->Info()->Author, QStringLiteral("Ann"));
    EXPECT_EQ(pdf->Info()->GetTitle(), QStringLiteral("Report"));
    EXPECT_EQ(pdf->View()->PageZoom, pzm25);
    EXPECT_EQ(pdf->View()->PageMode, ppmShowOutlines);
    EXPECT_TRUE(pdf->Options().testFlag(poNoSearchable));
    EXPECT_EQ(pdf->FontEmbedding(), feNone);

    pdf->SetPDFA(true);
    pdf->SetPDFA_Ver(pdfa_1b);
    EXPECT_TRUE(onPage(QStringLiteral("PDFDocInfo"), [this](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPdfDocInfoFrame>();
        EXPECT_TRUE(page->cbPDFVer->isEnabled());
        EXPECT_EQ(page->cbPDFVer->currentText(), QStringLiteral("PDF/A-1b"));
        // PDF/A hides the encryption page.
        EXPECT_FALSE(rows(W).contains(QStringLiteral("Document\\Encryption")));
        // Level 1b does not stay with the embedding this click selects, which is saved as feSubset
        // below: the list moves from 1b to 2b.
        page->cbFontEmbedding->click();
        EXPECT_EQ(page->cbPDFVer->currentText(), QStringLiteral("PDF/A-2b"));
        // Read while the page is still open, so the new level reaches the properties before Start.
        EXPECT_EQ(pdf->PDFA_Ver(), pdfa_2b);
        // Switching PDF/A off brings the encryption page back at once.
        page->cbPDFA->click();
        EXPECT_FALSE(page->cbPDFVer->isEnabled());
        EXPECT_TRUE(rows(W).contains(QStringLiteral("Document\\Encryption")));
        // Ticked again so that Start saves PDF/A as on. The level must still be 2b after the box
        // went off and on.
        page->cbPDFA->click();
        W.Start();
    }));
    EXPECT_TRUE(pdf->PDFA());
    EXPECT_EQ(pdf->PDFA_Ver(), pdfa_2b);
    EXPECT_EQ(pdf->FontEmbedding(), feSubset);

    // Without the PDF/A feature the box is not offered.
    pdf->SetFeatures({});
    onPage(QStringLiteral("PDFDocInfo"), [](TDrivenPageWizard &W) {
        EXPECT_TRUE(W.Page<TWizardPdfDocInfoFrame>()->cbPDFA->isHidden());
        W.Cancel();
    });
}

TEST_F(PDFPagesTest, CompressionAndSignature)
{
    pdf->SetCompression(hcNormal);
    pdf->Sign()->PFXPassword = QStringLiteral("Pfx3");
    EXPECT_TRUE(onPage(QStringLiteral("PDFCompression"), [](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPDFCompressionFrame>();
        EXPECT_EQ(page->rgCompression->itemIndex(), 1);
        // Item 1 stood for hcNormal on opening; item 2 is saved as hcMaximum.
        page->rgCompression->button(2)->click();
        W.Next();
        W.Next();
        auto *sign = W.Page<TWizardPDFSignFrame>();
        // Start is pressed on the signature page, so the compression chosen two pages earlier must
        // have been kept on the way.
        ASSERT_NE(sign, nullptr);
        EXPECT_EQ(sign->edPFXPassword->text(), QStringLiteral("Pfx3"));
        EXPECT_EQ(sign->edPFXPassword->echoMode(), QLineEdit::Password);
        sign->edReason->setText(QStringLiteral("Approved"));
        sign->edSignName->setText(QStringLiteral("Ann"));
        W.Start();
    }));
    EXPECT_EQ(pdf->Compression(), hcMaximum);
    EXPECT_EQ(pdf->Sign()->Reason, QStringLiteral("Approved"));
    EXPECT_EQ(pdf->Sign()->SignName, QStringLiteral("Ann"));
    EXPECT_EQ(pdf->Sign()->PFXPassword, QStringLiteral("Pfx3"));

    onPage(QStringLiteral("PDFSign"), [this](TDrivenPageWizard &W) {
        auto *page = W.Page<TWizardPDFSignFrame>();
        // Answers for two clicks in turn: a path, then an empty string as from a cancelled dialog.
        // The second must leave the path of the first in the edit.
        picker->Opens = {QStringLiteral("/keys/me.pfx"), QString()};
        page->edPFXFile->button()->click();
        EXPECT_EQ(page->edPFXFile->text(), QStringLiteral("/keys/me.pfx"));
        EXPECT_EQ(picker->Captions.last(), QStringLiteral("Open sertificate file"));
        EXPECT_EQ(picker->Filters.last(), QStringLiteral("PFX files (*.pfx);;Any files (*)"));
        page->edPFXFile->button()->click();
        EXPECT_EQ(page->edPFXFile->text(), QStringLiteral("/keys/me.pfx"));
        W.Start();
    });
    EXPECT_EQ(pdf->Sign()->PFXFile, QStringLiteral("/keys/me.pfx"));
}

} // namespace
