// The start window on its own: which help file it opens, and what closes it.
#include "Converter/Core/Window/fmStart.h"

#include "Common/xProduct.h"
#include "DialogFixtures.h"
#include "TestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class StartFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The trailing slash lets the tests append a bare file name to Folder.
        Folder = FDir.path() + u'/';
        // ProductId() gives access to the shared value itself, so the old one is kept here and put
        // back in TearDown.
        FSavedId = ProductId();
        ProductId() = QStringLiteral("ZembraKovelta");
        SetProgramFolders({Folder});
        SetDesktopOpener(Opener);
        SetGlobalPrompter(Prompter);
        Form = new TCustomStartForm;
        Form->show();
    }
    void TearDown() override
    {
        // A window that closed and freed itself has already set Form to null, and deleting null
        // does nothing. The window goes first, while its opener and prompter are still installed.
        delete Form.data();
        SetGlobalPrompter(nullptr);
        SetDesktopOpener(nullptr);
        SetProgramFolders({});
        ProductId() = FSavedId;
    }
    // True when the window closed and freed itself.
    bool gone()
    {
        // Deferred deletions otherwise wait for an event loop to pick them up, and none runs here;
        // asking for this event type carries them out at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return Form.isNull();
    }

    QTemporaryDir FDir;
    QString Folder;
    QString FSavedId;
    std::shared_ptr<TFakeOpener> Opener = std::make_shared<TFakeOpener>();
    std::shared_ptr<TRecordingPrompter> Prompter = std::make_shared<TRecordingPrompter>();
    // Turns null by itself when the window is destroyed, which is what gone() and the closer loop
    // rely on.
    QPointer<TCustomStartForm> Form;
};

TEST_F(StartFormTest, LaysOutTheDesignedWindow)
{
    EXPECT_TRUE(Form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form->size(), QSize(616, 419));
    EXPECT_EQ(Form->lblHowTo->text(), QStringLiteral("HOW TO START"));
    EXPECT_EQ(Form->Label1->text(), QStringLiteral("Open Help file"));
    EXPECT_EQ(Form->lbl1->text(), QStringLiteral("Watch video tutorial"));
    EXPECT_EQ(Form->lblDontShow->text(), QStringLiteral("Don't show next time"));
    // The links sit below the picture, apart from each other.
    const QRect pic = Form->img1->geometry();
    for (QLabel *link : {Form->Label1, Form->lbl1, Form->lblDontShow}) {
        EXPECT_GT(link->y(), pic.bottom()) << link->objectName().toStdString();
        EXPECT_LE(link->geometry().bottom(), 419) << link->objectName().toStdString();
    }
    EXPECT_FALSE(Form->Label1->geometry().intersects(Form->lblDontShow->geometry()));
    EXPECT_FALSE(Form->lbl1->geometry().intersects(Form->lblDontShow->geometry()));
}

TEST_F(StartFormTest, OpensThePdfBeforeTheCompiledHelp)
{
    const QString pdf = Folder + QStringLiteral("ZembraKovelta.pdf");
    const QString chm = Folder + QStringLiteral("ZembraKovelta.chm");
    // Only the .chm exists at the first click, so that one opens. The .pdf is added before the
    // second click and wins although the .chm is still there.
    ASSERT_TRUE(testsupport::writeAll(chm, "chm"));
    QTest::mouseClick(Form->Label1, Qt::LeftButton);
    ASSERT_TRUE(testsupport::writeAll(pdf, "%PDF-1.4"));
    QTest::mouseClick(Form->Label1, Qt::LeftButton);
    EXPECT_EQ(Opener->Opened, (QList<QUrl>{QUrl::fromLocalFile(chm), QUrl::fromLocalFile(pdf)}));
    EXPECT_TRUE(Prompter->Texts.isEmpty());
    EXPECT_FALSE(gone()); // opening the file is no click on the window

    // The desktop's refusal is reported.
    Opener->Throw = true;
    Form->Label1Click();
    EXPECT_EQ(Prompter->Texts, QStringList{QStringLiteral("desktop service down")});
}

TEST_F(StartFormTest, MissingHelpFileIsReportedWithoutStartingAnything)
{
    Form->Label1Click();
    EXPECT_TRUE(Opener->Opened.isEmpty());
    // Stops the test on an empty list, because front() below needs an element.
    ASSERT_EQ(Prompter->Texts.size(), 1);
    EXPECT_TRUE(Prompter->Texts.front().contains(QStringLiteral("ZembraKovelta.chm")));
}

TEST_F(StartFormTest, AnyKeyClickOrLossOfFocusClosesIt)
{
    const std::vector<std::function<void(TCustomStartForm *)>> closers = {
        [](TCustomStartForm *F) { QTest::keyClick(F, Qt::Key_Space); },
        [](TCustomStartForm *F) { QTest::keyClick(F, Qt::Key_Escape); },
        [](TCustomStartForm *F) { QTest::mouseClick(F->img1, Qt::LeftButton); },
        [](TCustomStartForm *F) { QTest::mouseClick(F, Qt::LeftButton, {}, QPoint(5, 200)); },
        [](TCustomStartForm *F) { QTest::mouseClick(F->lbl1, Qt::LeftButton); },
        [](TCustomStartForm *F) {
            // Sent by hand, so the case does not depend on how the platform hands focus around.
            QEvent deactivate(QEvent::WindowDeactivate);
            QApplication::sendEvent(F, &deactivate);
        },
    };
    for (size_t i = 0; i < closers.size(); ++i) {
        // The first closer uses the window from SetUp; after a successful close Form is null and
        // the next closer needs a new one.
        if (!Form) {
            Form = new TCustomStartForm;
            Form->show();
        }
        closers[i](Form);
        EXPECT_TRUE(gone()) << "closer " << i;
    }
    EXPECT_TRUE(Opener->Opened.isEmpty());
}

} // namespace
