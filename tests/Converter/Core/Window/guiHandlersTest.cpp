/*
 * Runs the dialog handlers behind the GUI events and checks which result code each way of closing
 * gives. Most tests fill a data structure, set up a TModalDriver that works the dialog while it is
 * modal, and then call ExecuteEvent, which blocks until the dialog closes. The driver must
 * therefore exist before the call. Handlers may also write back into the data, as the rename
 * handler does. Time comes from the fixture's fake timers, so countdowns of over a minute run at
 * once.
 */
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/Window/InvalidProductDlg.h"
#include "Converter/Core/Window/cmGUI.h"
#include "Converter/Core/Window/guiMessage.h"
#include "Converter/Core/Window/guiPDFMerge.h"
#include "Converter/Core/Window/guiRename.h"
#include "Converter/Core/Window/guiWrongProduct.h"
#include "Converter/Core/Window/xTaskDialog.h"
#include "Converter/Core/cmDialog.h"
#include "Converter/Core/cmTaskController.h"
#include "DialogFixtures.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

class GUIHandlersTest : public TCountdownTest
{
protected:
    static void SetUpTestSuite()
    {
        // ExecuteEvent looks the handlers up by event, so they have to be registered before the
        // first test; once for the suite is enough.
        registerGUIMessage();
        registerGUIPDFMerge();
        registerGUIRename();
        registerGUIWrongProduct();
    }
};

TEST_F(GUIHandlersTest, MessageEventAnswersByHowTheWindowClosed)
{
    // The message window takes its title from the main form, which is why one is registered here.
    QWidget main;
    main.setWindowTitle(QStringLiteral("Kovelta main"));
    SetApplicationMainForm(&main, true);
    struct TCase
    {
        const char *Name;
        std::function<void(QDialog *, TFakeTimers &)> Act;
        int Result;
    };
    const TCase cases[] = {
        {"countdown",
         [](QDialog *D, TFakeTimers &T) {
             // Ends when the countdown has closed the window or no timer is left to run, so a
             // countdown that fails to press cannot hang the test.
             while (D->isVisible() && T.RunNext()) {
             }
             // An unattended message must stay up for 76 seconds of fake time, and then it answers
             // like a click on OK.
             EXPECT_GE(T.Now, 76000);
         },
         crSkip},
        {"OK", [](QDialog *D, TFakeTimers &) { button(D, 1)->click(); }, crSkip},
        {"Esc", [](QDialog *D, TFakeTimers &) { pressKey(D, Qt::Key_Escape); }, crCancel},
        {"close box", [](QDialog *D, TFakeTimers &) { D->close(); }, crCancel},
    };
    for (const TCase &c : cases) {
        // The text holds a backslash followed by the letter n, not a line break; the handler has
        // to turn the pair into a real one, as the lblContent check shows.
        TGUIMessageData data{QStringLiteral("Cannot write\\nthe output"), mtError};
        TModalDriver drive([&](QDialog *D) {
            EXPECT_EQ(D->windowTitle(), QStringLiteral("Kovelta main"));
            EXPECT_EQ(child<QLabel>(D, "lblInst")->text(), QStringLiteral("Error"));
            EXPECT_EQ(child<QLabel>(D, "lblContent")->text(), QStringLiteral("Cannot write\nthe output"));
            EXPECT_TRUE(child<QLabel>(D, "imgIcon"));
            EXPECT_FALSE(child<QLabel>(D, "imgFooter")); // a footer icon without footer text shows nothing
            c.Act(D, timers);
        });
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiMessage, &data), c.Result) << c.Name;
    }
    // main is a local widget, so it is unregistered before it is destroyed.
    SetApplicationMainForm(nullptr);
}

TEST_F(GUIHandlersTest, PartialJoinNamesEveryInputThatCouldNotBeJoined)
{
    // Two merge attempts: b was joined as pictures the second time, c failed both times.
    TGUIPDFMergeChunk chunk;
    chunk.Files = QStringLiteral("a.xml\nb.xml\nc.xml\na.xml\nb.xml\nc.xml");
    chunk.Status =
        QStringLiteral("a.pdf merged successfully\nb.pdf: Invalid file structure, file is damaged\n"
                       "c.pdf: One of the input files is encrypted\na.pdf merged successfully\n"
                       "b.pdf merged successfully\nc.pdf: One of the input files is encrypted");
    chunk.MergeFileCount = 1;
    TGUIPDFMergeData data;
    data.Data.push_back(chunk);
    // Each entry joins the input's own name with its status line, since the status mentions only
    // the intermediate PDF.
    EXPECT_EQ(PDFMergeFailures(data),
              QStringList{QStringLiteral("c.xml: c.pdf: One of the input files is encrypted")});
    TModalDriver drive([](QDialog *D) {
        EXPECT_EQ(child<QLabel>(D, "lblInst")->text(),
                  QStringLiteral("These files could not be joined into one PDF:"));
        EXPECT_EQ(child<QLabel>(D, "lblContent")->text(),
                  QStringLiteral("c.xml: c.pdf: One of the input files is encrypted"));
        button(D, 1)->click();
    });
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiPDFMerge, &data), crOK);
}

TEST_F(GUIHandlersTest, CustomMessageHasNeitherIconNorInstruction)
{
    TGUIMessageData data{QStringLiteral("Plain"), mtCustom};
    TModalDriver drive([](QDialog *D) {
        EXPECT_FALSE(child<QLabel>(D, "imgIcon"));
        EXPECT_TRUE(child<QLabel>(D, "lblInst")->text().isEmpty());
        button(D, 1)->click();
    });
    EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiMessage, &data), crSkip);
}

TEST_F(GUIHandlersTest, WrongProductEventOffersSkip)
{
    for (const bool skip : {true, false}) {
        ::TGUIWrongProduct data{QStringLiteral("/data/Tom & Jerry.pdf"), QStringLiteral("XML")};
        TModalDriver drive([skip](QDialog *D) {
            // The ampersand must come through unchanged, neither doubled nor taken as a shortcut
            // mark.
            EXPECT_EQ(child<QLabel>(D, "lblFile")->text(), QStringLiteral("/data/Tom & Jerry.pdf"));
            EXPECT_TRUE(child<QPushButton>(D, "btnSkip")->isVisible());
            (skip ? child<QPushButton>(D, "btnSkip") : child<QPushButton>(D, "btnCancel"))->click();
        });
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiWrongProduct, &data), skip ? crSkip : crCancel);
    }
}

TEST_F(GUIHandlersTest, UnsupportedFileDialogWithoutSkipOffersClose)
{
    // 142 characters: 11 for the start, 120 for the folder name and 11 for the end. That is too
    // long for the label, so the middle has to give way while the root and the file name stay
    // readable.
    const QString longPath =
        QStringLiteral("/home/user/") + QString(120, u'd') + QStringLiteral("/report.doc");
    for (const bool esc : {true, false}) {
        TModalDriver drive([&](QDialog *D) {
            EXPECT_FALSE(child<QPushButton>(D, "btnSkip")->isVisible());
            EXPECT_EQ(child<QPushButton>(D, "btnCancel")->text(), QStringLiteral("&Close"));
            const QString shown = child<QLabel>(D, "lblFile")->text();
            EXPECT_LT(shown.size(), longPath.size());
            EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("report.doc"))) << shown.toStdString();
            if (esc)
                pressKey(D, Qt::Key_Escape);
            else
                child<QPushButton>(D, "btnCancel")->click();
        });
        // Esc and the Close button give the same answer, 2.
        EXPECT_EQ(ShowInvalidProductDialog(longPath, false), 2);
    }
}

TEST_F(GUIHandlersTest, RenameHandsBackTheEditedNameOnlyWithRetry)
{
    // One way to leave the rename dialog, with the result and the data expected afterwards.
    struct TCase
    {
        const char *Button; // null: Esc
        int Result;
        QString Name;
        bool All;
    };
    const TCase cases[] = {
        {"bnRetry", crOK, QStringLiteral("/out/b.pdf"), false},
        {"bnSkip", crSkip, QStringLiteral("/out/a.pdf"), false},
        {"btnSkipAll", crSkip, QStringLiteral("/out/a.pdf"), true},
        {"bnCancel", crCancel, QStringLiteral("/out/a.pdf"), false},
        {nullptr, crCancel, QStringLiteral("/out/a.pdf"), false},
    };
    for (const TCase &c : cases) {
        // Built anew for each case, because the handler writes FileName and ApplyToAll back into
        // it.
        TGUIRenameData data{QStringLiteral("Access denied"), QStringLiteral("/out/a.pdf"), true};
        TModalDriver drive([&c](QDialog *D) {
            EXPECT_EQ(D->windowTitle(), QStringLiteral("Rename file"));
            EXPECT_EQ(child<QLabel>(D, "lbError")->text(), QStringLiteral("Access denied"));
            EXPECT_EQ(child<QPushButton>(D, "bnSkip")->text(), QStringLiteral("&Skip"));
            EXPECT_EQ(child<QPushButton>(D, "btnSkipAll")->text(), QStringLiteral("Skip &All"));
            auto *edit = child<QLineEdit>(D, "edFileName");
            EXPECT_EQ(edit->text(), QStringLiteral("/out/a.pdf"));
            // The name is edited in every case, so the rows that still expect a.pdf show that the
            // edit is dropped unless Retry is pressed.
            edit->setText(QStringLiteral("/out/b.pdf"));
            if (c.Button)
                child<QPushButton>(D, c.Button)->click();
            else
                pressKey(D, Qt::Key_Escape);
        });
        // Button is null in the Esc row; gtest prints a null pointer as (null), so streaming it is
        // allowed.
        EXPECT_EQ(GUIObjectManager().ExecuteEvent(nullptr, guiRenameDialog, &data), c.Result) << c.Button;
        EXPECT_EQ(data.FileName, c.Name) << c.Button;
        EXPECT_EQ(data.ApplyToAll, c.All) << c.Button;
    }
    EXPECT_TRUE(timers.Entries.empty()); // the rename dialog has no countdown
}

// A window handler with a countdown on its Close button.
class TCountdownDialog : public TCustomGUIDialog
{
public:
    TCountdownDialog()
    {
        Close = new QPushButton(QStringLiteral("&Close"), this);
        Other = new QPushButton(QStringLiteral("Other"), this);
        SetModalResult(this, Close, mrOk);
        SetModalResult(this, Other, mrIgnore);
        FCloseButton = Close;
        // The plain caption is kept apart because the countdown rewrites the button's text, for
        // example to "&Close (59)".
        FCloseButtonCaption = Close->text();
        FormCreate();
    }
    QPushButton *Close;
    QPushButton *Other;
    // Notes InExecute() from inside Run, as it is false again once Execute has returned.
    bool SeenInExecute = false;

protected:
    // Gives 500 for the Close button, deliberately above the 127 that Execute lets through, and
    // crSkip for any other way out.
    int Run(QObject *, void *) override
    {
        SeenInExecute = InExecute();
        return exec() == mrOk ? 500 : crSkip;
    }
};

TEST_F(GUIHandlersTest, WindowCountdownPressesTheCloseButtonAfter75Seconds)
{
    TCountdownDialog dialog;
    TModalDriver drive([this, &dialog](QDialog *) {
        // The number shown is 75 minus the elapsed seconds, and it appears from second 16 on: 75 -
        // 16 = 59, 75 - 74 = 1. At 75 nothing is left and the button is pressed.
        timers.RunUntil(15999);
        EXPECT_EQ(dialog.Close->text(), QStringLiteral("&Close"));
        timers.RunUntil(16000);
        EXPECT_EQ(dialog.Close->text(), QStringLiteral("&Close (59)"));
        timers.RunUntil(74000);
        EXPECT_EQ(dialog.Close->text(), QStringLiteral("&Close (1)"));
        EXPECT_TRUE(dialog.isVisible());
        timers.RunUntil(75000);
        EXPECT_FALSE(dialog.isVisible());
    });
    EXPECT_EQ(dialog.Execute(nullptr, nullptr), 127); // the run's 500, limited
    EXPECT_TRUE(dialog.SeenInExecute);
    EXPECT_FALSE(dialog.InExecute());
}

TEST_F(GUIHandlersTest, WindowCountdownGoesWithTheDialog)
{
    {
        // The inner block ends the dialog's life before the last check. The timer entry outlives
        // Execute and goes only with the dialog object.
        TCountdownDialog dialog;
        TModalDriver drive([this, &dialog](QDialog *) {
            timers.RunUntil(20000);
            dialog.Other->click();
        });
        EXPECT_EQ(dialog.Execute(nullptr, nullptr), crSkip);
        EXPECT_FALSE(timers.Entries.empty());
    }
    EXPECT_TRUE(timers.Entries.empty());
}

} // namespace
