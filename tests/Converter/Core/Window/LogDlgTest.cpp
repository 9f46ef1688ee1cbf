/*
 * Checks the dialog that ends a conversion run: when it appears, which counts and message it
 * shows, and how its buttons save, view or dismiss the log. The fixture holds one log written to a
 * temporary folder, which most tests fill through addEntries before the dialog opens. The dialog
 * is modal, so a driver has to exist before ShowLogDialog or Open is called; its callback then
 * works the dialog and closes it, which lets the call return. Fakes for the file picker, the
 * desktop opener and the message prompter answer the dialog and record what it asked of them.
 */
#include "Converter/Core/Window/LogDlg.h"
#include "Common/xLogFile.h"
#include "Common/xProduct.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/dmProject.h"
#include "DialogFixtures.h"
#include "Platform/RunFolder.h"
#include "ProjectFixture.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;

namespace {

class LogDialogTest : public TProjectDialogTest
{
protected:
    void SetUp() override
    {
        TProjectDialogTest::SetUp();
        // A fatal assertion in the base SetUp leaves that function alone, so without this check
        // the lines below would go on with a project that may not exist.
        if (HasFatalFailure())
            return;
        // With the option off, a test sees the dialog because of its warnings or errors, unless it
        // turns the option on itself.
        project->GlobalOptions()->SetShowLogDialog(false);
        prompter->Texts.clear();

        log.SetFilename(dir.filePath(QStringLiteral("logs/ZembraKovelta0001.log")));
        log.SetVerbosity(lvDebug);
    }

    void addEntries(int Successes, int Warnings, int Errors)
    {
        for (int i = 0; i < Successes; ++i)
            log.Add(liSuccess, QStringLiteral("/in/ok%1.xml").arg(i), QStringLiteral("Converted"));
        for (int i = 0; i < Warnings; ++i)
            log.Add(liWarning, QStringLiteral("/in/w%1.xml").arg(i), QStringLiteral("Odd"));
        for (int i = 0; i < Errors; ++i)
            log.Add(liError, QStringLiteral("/in/e%1.xml").arg(i), QStringLiteral("Broken"));
    }

    static void close(QDialog *D) { child<QPushButton>(D, "btnClose")->click(); }

    TxLogFile log;
};

TEST_F(LogDialogTest, ShownForErrorsOrWarningsOrWhenAskedFor)
{
    struct TCase
    {
        int Warnings, Errors;
        bool Option, Shown;
    };
    // Columns are warnings, errors, the option and whether the dialog comes. The last row has a
    // run without trouble and still shows it, so the option alone is enough.
    const TCase cases[] = {
        {0, 0, false, false}, {1, 0, false, true}, {0, 1, false, true}, {0, 0, true, true}};
    for (const TCase &c : cases) {
        // A log of its own for each case, since entries left from the case before would count
        // again.
        TxLogFile run;
        run.Add(liSuccess, QStringLiteral("/in/a.xml"), QStringLiteral("Converted"));
        for (int i = 0; i < c.Warnings; ++i)
            run.Add(liWarning, QStringLiteral("/in/b.xml"), QStringLiteral("Odd"));
        for (int i = 0; i < c.Errors; ++i)
            run.Add(liError, QStringLiteral("/in/c.xml"), QStringLiteral("Broken"));
        project->GlobalOptions()->SetShowLogDialog(c.Option);
        TModalDriver drive([](QDialog *D) { close(D); }, c.Shown);
        ShowLogDialog(&run);
        QCoreApplication::processEvents(); // a driver for a window that never came runs now, idle
        EXPECT_EQ(drive.Ran, c.Shown) << c.Warnings << c.Errors << c.Option;
    }
}

TEST_F(LogDialogTest, ShowsTheCountsAndDoNotShowAgainSavesTheOption)
{
    // Three different counts, so that labels filled from the wrong counter would be noticed.
    addEntries(3, 1, 2);
    project->GlobalOptions()->SetShowLogDialog(true);
    TModalDriver drive([](QDialog *D) {
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Process complete"));
        EXPECT_EQ(child<QLabel>(D, "lblSuccess")->text(), QStringLiteral("3"));
        EXPECT_EQ(child<QLabel>(D, "lblWarning")->text(), QStringLiteral("1"));
        EXPECT_EQ(child<QLabel>(D, "lblError")->text(), QStringLiteral("2"));
        child<QCheckBox>(D, "cbDontShow")->setChecked(true);
        close(D);
    });
    ShowLogDialog(&log);
    EXPECT_FALSE(project->GlobalOptions()->ShowLogDialog());
    // The option is looked up in the settings file as well as in memory, which shows that it was
    // saved while the project was still open.
    const QByteArray saved =
        readAll(dir.filePath(QStringLiteral("config/Brevandi/ZembraKovelta/desktop.xml")));
    EXPECT_TRUE(saved.contains("ShowLogDialog=\"False\"")) << saved.constData();

    // Switched off, the dialog still comes for a run with warnings; Esc closes it as Close does.
    TModalDriver again([](QDialog *D) { pressKey(D, Qt::Key_Escape); });
    TLogDialog dialog;
    EXPECT_EQ(dialog.Open(&log), 1);
}

TEST_F(LogDialogTest, ACancelledRunSaysSoWithTheFilesLeft)
{
    addEntries(56, 1, 0);
    log.SetCancelled(144);
    TModalDriver drive([](QDialog *D) {
        const QString text = child<QLabel>(D, "lbl1")->text();
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("The conversion was cancelled, 144 files were not converted")))
            << text.toStdString();
        // The longer message shows whole, above the counts.
        const QLabel *message = child<QLabel>(D, "lbl1");
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_LT(message->geometry().bottom(), child<QLabel>(D, "lblSuccessCaption")->y());
        // QRect::bottom() is y + height - 1, so the last row inside a dialog 200 pixels high is
        // 199.
        EXPECT_LE(child<QWidget>(D, "pnlBottom")->geometry().bottom(), D->height() - 1);
        EXPECT_EQ(child<QLabel>(D, "lblSuccess")->text(), QStringLiteral("56"));
        close(D);
    });
    ShowLogDialog(&log);
    EXPECT_TRUE(drive.Ran);

    // A new log of a run that went through says the run is complete.
    log.SetFilename(dir.filePath(QStringLiteral("logs/ZembraKovelta0002.log")));
    addEntries(1, 1, 0);
    TModalDriver complete([](QDialog *D) {
        EXPECT_TRUE(child<QLabel>(D, "lbl1")->text().startsWith(
            QStringLiteral("The conversion process is complete,")));
        close(D);
    });
    ShowLogDialog(&log);
    EXPECT_TRUE(complete.Ran);
}

TEST_F(LogDialogTest, SaveAsWritesACopyAndCloses)
{
    addEntries(1, 1, 0);
    struct TCase
    {
        const char *Chosen;
        const char *Written;
    };
    // A chosen name without an extension gets ".log", while "run.txt" keeps its own and must not
    // become "run.txt.log".
    const TCase cases[] = {{"saved/run", "saved/run.log"}, {"saved/run.txt", "saved/run.txt"}};
    QDir().mkpath(dir.filePath(QStringLiteral("saved")));
    for (const TCase &c : cases) {
        picker->Answer = dir.filePath(QString::fromLatin1(c.Chosen));
        TModalDriver drive([](QDialog *D) { child<QPushButton>(D, "btnSaveLog")->click(); });
        TLogDialog dialog;
        // The driver clicks the save button and nothing else, so the return from Open already
        // shows that a successful save closes the dialog.
        EXPECT_EQ(dialog.Open(&log), 1) << c.Chosen;
        EXPECT_EQ(readAll(dir.filePath(QString::fromLatin1(c.Written))), readAll(log.Filename())) << c.Chosen;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("saved/run.txt.log"))));
    EXPECT_EQ(picker->Proposed.first(), QStringLiteral("ZembraKovelta.log"));
    EXPECT_EQ(picker->Captions.first(), QStringLiteral("Save log file"));
    EXPECT_EQ(picker->Filters.first(), QStringLiteral("Log files (*.log);;Any files (*)"));
    EXPECT_TRUE(prompter->Texts.isEmpty());
}

TEST_F(LogDialogTest, FailedOrCancelledSaveKeepsTheDialog)
{
    addEntries(0, 1, 0);
    TModalDriver drive([this](QDialog *D) {
        // An empty answer stands for a cancelled picker: no message, and the dialog stays. The
        // second attempt names a folder that does not exist, which gives exactly one message and
        // again leaves the dialog open.
        picker->Answer.clear();
        child<QPushButton>(D, "btnSaveLog")->click();
        EXPECT_TRUE(D->isVisible());
        EXPECT_TRUE(prompter->Texts.isEmpty());

        picker->Answer = dir.filePath(QStringLiteral("no/such/folder/run.log"));
        child<QPushButton>(D, "btnSaveLog")->click();
        EXPECT_TRUE(D->isVisible());
        ASSERT_EQ(prompter->Texts.size(), 1);
        EXPECT_FALSE(prompter->Texts.first().isEmpty());
        EXPECT_EQ(prompter->Types.front(), mtInformation);
        close(D);
    });
    ShowLogDialog(&log);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

TEST_F(LogDialogTest, ViewLogHandsACopyInTheRunFolderToTheViewer)
{
    addEntries(2, 0, 1);
    TModalDriver drive([](QDialog *D) {
        child<QPushButton>(D, "btnView")->click();
        close(D);
    });
    ShowLogDialog(&log);
    ASSERT_EQ(opener->Opened.size(), 1);
    const QString copy = opener->Opened.first().toLocalFile();
    EXPECT_TRUE(copy.startsWith(RunFolderPath() + u'/')) << copy.toStdString();
    EXPECT_NE(copy, log.Filename());
    EXPECT_EQ(readAll(copy), readAll(log.Filename()));
    // Guards the comparison above, which two empty results would also pass.
    EXPECT_FALSE(readAll(copy).isEmpty());
    EXPECT_TRUE(prompter->Texts.isEmpty());
}

TEST_F(LogDialogTest, ViewerThatCannotStartIsReported)
{
    addEntries(0, 0, 1);
    // The opener fails in two ways, first by returning false and then by throwing; both must end
    // in one error message.
    for (const bool throws : {false, true}) {
        opener->Succeed = false;
        opener->Throw = throws;
        prompter->Texts.clear();
        TModalDriver drive([](QDialog *D) {
            child<QPushButton>(D, "btnView")->click();
            close(D);
        });
        ShowLogDialog(&log);
        ASSERT_EQ(prompter->Texts.size(), 1) << throws;
        EXPECT_EQ(prompter->Types.back(), mtError);
    }
    // The messages are cleared in each round, so the first one here belongs to the throwing round
    // and carries the exception's text.
    EXPECT_EQ(prompter->Texts.first(), QStringLiteral("desktop service down"));
}

} // namespace
