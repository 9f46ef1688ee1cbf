/*
 * Works the about box with real clicks and key presses, and checks its modal result, its contact
 * handler and what it passes to the desktop. The fixture puts fakes in place of the global opener
 * and prompter, so no browser or mail program is started. Execute returns only once the box has
 * closed, so each modal test first creates a TModalDriver whose callback acts on the open dialog.
 */
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "DialogFixtures.h"

#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The settings, opener and prompter are global, so TearDown has to reset them or they would leak
// into later tests. The fixture keeps its own pointers to the fakes and can read what they
// recorded after the dialog is gone.
class AboutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AboutHomePage() = QStringLiteral("https://www.example.org/");
        AboutSupportAddress() = QStringLiteral("help@example.org");
        SetDesktopOpener(opener);
        SetGlobalPrompter(prompter);
    }
    void TearDown() override
    {
        AboutHomePage().clear();
        AboutSupportAddress().clear();
        SetDesktopOpener(nullptr);
        SetGlobalPrompter(nullptr);
    }
    // Finds the button by its object name, so a renamed button has to be renamed in these tests as
    // well.
    static TGlassButton *button(QDialog *D, const char *Name)
    {
        return D->findChild<TGlassButton *>(QString::fromLatin1(Name));
    }

    std::shared_ptr<TFakeOpener> opener = std::make_shared<TFakeOpener>();
    std::shared_ptr<TRecordingPrompter> prompter = std::make_shared<TRecordingPrompter>();
};

TEST(AboutVersion, FourNumbersOrDash)
{
    const std::pair<const char *, const char *> cases[] = {{"0.1", "0.1.0.0"}, {"1.2.3.4", "1.2.3.4"},
                                                           {"7", "7.0.0.0"},   {"", "-"},
                                                           {"1.x", "-"},       {"1.2.3.4.5", "-"}};
    for (const auto &[in, out] : cases)
        EXPECT_EQ(FormatModuleVersion(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // Only the form is checked, so a new version number does not break the test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(ModuleVersionText())
                    .hasMatch())
        << ModuleVersionText().toStdString();
}

TEST_F(AboutTest, EscClosesWithoutCallingTheHandler)
{
    int called = 0;
    TModalDriver drive([](QDialog *D) {
        EXPECT_EQ(D->size(), QSize(458, 324));
        EXPECT_TRUE(D->windowFlags().testFlag(Qt::FramelessWindowHint));
        pressKey(D, Qt::Key_Escape);
    });
    EXPECT_EQ(TUniAboutDlg::Execute([&called] { ++called; }), mrClose);
    EXPECT_EQ(called, 0);

    TModalDriver drive2([](QDialog *D) { button(D, "btnClose")->click(); });
    EXPECT_EQ(TUniAboutDlg::Execute([&called] { ++called; }), mrClose);
    EXPECT_EQ(called, 0);
}

TEST_F(AboutTest, ContactWithHandlerClosesFirstThenRunsIt)
{
    bool boxGone = false;
    TModalDriver drive([](QDialog *D) { button(D, "btnContact")->click(); });
    // The handler looks for an active modal window while it runs and finds none, so it may open a
    // dialog of its own.
    EXPECT_EQ(TUniAboutDlg::Execute([&boxGone] { boxGone = QApplication::activeModalWidget() == nullptr; }),
              mrYes);
    EXPECT_TRUE(boxGone);
    // A handler takes precedence over the support address, which is set here but not used.
    EXPECT_TRUE(opener->Opened.isEmpty());
}

TEST_F(AboutTest, ContactAndHomeWithoutHandlerGoThroughTheOpener)
{
    TModalDriver drive([](QDialog *D) {
        button(D, "btnContact")->click();
        // Without a handler, contact leaves the box open, so one run can go on to the link and
        // then to Esc.
        EXPECT_TRUE(D->isVisible());
        auto *link = D->findChild<QLabel *>(QStringLiteral("lbTarvuno"));
        ASSERT_TRUE(link && !link->isHidden());
        // The label drops the scheme and the trailing slash, while the click below opens the full
        // address.
        EXPECT_EQ(link->text(), QStringLiteral("www.example.org"));
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(link, &release);
        pressKey(D, Qt::Key_Escape);
    });
    EXPECT_EQ(TUniAboutDlg::Execute({}), mrClose);
    ASSERT_EQ(opener->Opened.size(), 2);
    EXPECT_EQ(opener->Opened[0], QUrl(QStringLiteral("mailto:help@example.org")));
    EXPECT_EQ(opener->Opened[1], QUrl(QStringLiteral("https://www.example.org/")));
    EXPECT_TRUE(prompter->Texts.isEmpty());
}

TEST_F(AboutTest, EmptySettingsHideTheirLinkAndButton)
{
    AboutHomePage().clear();
    AboutSupportAddress().clear();
    TUniAboutDlg bare;
    // The boxes here are never shown, so isVisible would be false for every child; isHidden tells
    // which ones were hidden on purpose.
    EXPECT_TRUE(bare.lbTarvuno->isHidden());
    EXPECT_TRUE(bare.btnContact->isHidden());
    EXPECT_FALSE(bare.btnClose->isHidden());
    // With a handler the contact button needs no address.
    TUniAboutDlg withHandler([] {});
    EXPECT_FALSE(withHandler.btnContact->isHidden());
}

TEST_F(AboutTest, FailedMailProgramIsReported)
{
    // With the opener failing, the prompt must name the address, so that the user can still write
    // to it by hand.
    opener->Succeed = false;
    TModalDriver drive([](QDialog *D) {
        button(D, "btnContact")->click();
        pressKey(D, Qt::Key_Escape);
    });
    TUniAboutDlg::Execute({});
    ASSERT_EQ(prompter->Texts.size(), 1);
    EXPECT_TRUE(prompter->Texts.first().contains(QStringLiteral("mailto:help@example.org")));
}

TEST_F(AboutTest, RegisteredAsTheHelpMenusAboutBox)
{
    // Cleared first, so that the class found afterwards can only come from registerUniAbout, and
    // cleared again at the end because it is global.
    SetAboutDialogClass(nullptr);
    registerUniAbout();
    ASSERT_TRUE(AboutDialogClass());
    int called = 0;
    TModalDriver drive([](QDialog *D) { button(D, "btnContact")->click(); });
    AboutDialogClass()->Execute([&called] { ++called; });
    EXPECT_EQ(called, 1);
    SetAboutDialogClass(nullptr);
}

} // namespace
