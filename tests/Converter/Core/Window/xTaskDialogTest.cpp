/*
 * Drives TTaskDialog through its visible dialog and checks layout, results and the values written
 * back. A test sets the text fields, hands Execute the common buttons, flags and icons, and lets a
 * TModalDriver act while Execute blocks. Execute returns the number of the pressed button: 1 for
 * OK, 2 for Cancel, from 100 on for custom buttons in line order, and 0 for an allowed close box.
 * Radio, selection, query and checkbox answers are read from the object afterwards. A last test
 * covers the font substitutions.
 */
#include "Converter/Core/Window/xTaskDialog.h"
#include "Converter/Core/Window/DialogUtil.h"
#include "Converter/Core/cmDialog.h"
#include "DialogFixtures.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

class TaskDialogTest : public TCountdownTest
{
protected:
    // Finds the buttons by type, so radio buttons and checkboxes are left out.
    static QList<TSynButton *> buttons(QDialog *D) { return D->findChildren<TSynButton *>(); }
};

TEST_F(TaskDialogTest, WithoutButtonsOneFocusedOkAnswersEsc)
{
    TTaskDialog td;
    td.Content = QStringLiteral("Done");
    TModalDriver drive([](QDialog *D) {
        const QList<TSynButton *> all = buttons(D);
        // An ASSERT inside the driver leaves only the lambda and not the test, so the checks after
        // Execute still run.
        ASSERT_EQ(all.size(), 1);
        TSynButton *ok = all.first();
        EXPECT_EQ(ok->ModalResult, 1);
        EXPECT_EQ(ok->text(), QStringLiteral("OK"));
        EXPECT_TRUE(ok->isDefault());
        EXPECT_EQ(D->focusWidget(), ok);
        // With OK as the only button there is no Cancel to press, and Esc gives OK's result 1.
        pressKey(D, Qt::Key_Escape);
    });
    EXPECT_EQ(td.Execute(), 1);
}

TEST_F(TaskDialogTest, OkCancelStandRightToLeftAndEscPressesCancel)
{
    struct TCase
    {
        const char *Name;
        std::function<void(QDialog *)> Act;
        int Result;
    };
    const TCase cases[] = {
        {"Esc", [](QDialog *D) { pressKey(D, Qt::Key_Escape); }, 2},
        {"OK", [](QDialog *D) { button(D, 1)->click(); }, 1},
    };
    for (const TCase &c : cases) {
        TTaskDialog td;
        td.Content = QStringLiteral("Go on?");
        TModalDriver drive([&c](QDialog *D) {
            TSynButton *ok = button(D, 1);
            TSynButton *cancel = button(D, 2);
            ASSERT_TRUE(ok && cancel);
            // QRect::right() is the last pixel inside the button, so 1 is added to get its edge.
            // Cancel ends 12 px before the window's edge, and OK ends 12 px before Cancel.
            EXPECT_EQ(cancel->geometry().right() + 1, D->width() - 12);
            EXPECT_EQ(ok->geometry().right() + 1 + 12, cancel->x());
            EXPECT_EQ(ok->y(), cancel->y());
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
            EXPECT_TRUE(ok->isDefault());
            c.Act(D);
        });
        EXPECT_EQ(td.Execute(TCommonButtons(cbOK) | cbCancel), c.Result) << c.Name;
    }
}

TEST_F(TaskDialogTest, ButtonsWrapToASecondRowFromTheRightEdge)
{
    TTaskDialog td;
    td.Content = QStringLiteral("Choose");
    // The line break separates two buttons, numbered 100 and 101. Together with the six common
    // buttons they are too wide for one row.
    td.Buttons = QStringLiteral("Convert everything now\nKeep the old files as well");
    TModalDriver drive([](QDialog *D) {
        // Collects the distinct y positions, so each entry stands for one row of buttons, and
        // sorts them from top to bottom.
        QList<int> rows;
        for (TSynButton *b : buttons(D))
            if (!rows.contains(b->y()))
                rows.append(b->y());
        std::sort(rows.begin(), rows.end());
        ASSERT_GE(rows.size(), 2);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (i > 0) {
                // Rows follow each other at a fixed distance of 32 px.
                EXPECT_EQ(rows[i] - rows[i - 1], 32);
            }
            // Each row starts again at the right edge.
            int rightmost = 0;
            for (TSynButton *b : buttons(D))
                if (b->y() == rows[i])
                    rightmost = std::max(rightmost, b->geometry().right() + 1);
            EXPECT_EQ(rightmost, D->width() - 12) << i;
        }
        // Right to left: the custom buttons from the last line first, then Close ... OK.
        EXPECT_EQ(button(D, 101)->y(), rows.first());
        EXPECT_EQ(button(D, 101)->geometry().right() + 1, D->width() - 12);
        EXPECT_EQ(button(D, 1)->y(), rows.last());
        EXPECT_EQ(button(D, 101)->text(), QStringLiteral("Keep the old files as well"));
        button(D, 100)->click();
    });
    EXPECT_EQ(td.Execute(TCommonButtons(cbOK) | cbYes | cbNo | cbCancel | cbRetry | cbClose), 100);
}

TEST_F(TaskDialogTest, CloseBoxOnlyWithCancellationAllowedGivesZero)
{
    TTaskDialog allowed;
    TModalDriver drive([](QDialog *D) {
        EXPECT_TRUE(D->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        D->close();
    });
    // Zero tells the close box apart from Cancel, which would give 2.
    EXPECT_EQ(
        allowed.Execute(TCommonButtons(cbOK) | cbCancel, 0, TTaskDialogFlag::tdfAllowDialogCancellation), 0);

    TTaskDialog refused;
    TModalDriver drive2([](QDialog *D) {
        EXPECT_FALSE(D->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        D->close();
        EXPECT_TRUE(D->isVisible());
        // The refused close leaves the dialog open, so a button has to end it; otherwise Execute
        // would not return.
        button(D, 1)->click();
    });
    EXPECT_EQ(refused.Execute(TCommonButtons(cbOK) | cbCancel), 1);
}

TEST_F(TaskDialogTest, RadioDefaultAndResult)
{
    // Radio buttons are numbered from 200 in line order; Click is an index from 0.
    struct TCase
    {
        int RadioDef;
        int Click; // -1: the user leaves the radios alone
        int RadioRes;
    };
    // 201 preselects the second button. 205 and 0 match none of the three, so the first one, 200,
    // is taken. In the last row the user's click on index 2 replaces the default and gives 202.
    const TCase cases[] = {{201, -1, 201}, {205, -1, 200}, {0, -1, 200}, {200, 2, 202}};
    for (const TCase &c : cases) {
        TTaskDialog td;
        td.Content = QStringLiteral("Which one?");
        // Real line breaks separate the radio buttons, while the typed pair of backslash and n
        // splits a caption from its tooltip. The break at the end must not add a fourth, empty
        // button.
        td.Radios = QStringLiteral("First\\nthe first one\nSecond\nThird\n");
        TModalDriver drive([&c](QDialog *D) {
            const QList<QRadioButton *> radios = D->findChildren<QRadioButton *>();
            ASSERT_EQ(radios.size(), 3);
            auto *first = D->findChild<QRadioButton *>(QStringLiteral("rb200"));
            EXPECT_EQ(first->text(), QStringLiteral("First"));
            EXPECT_EQ(first->toolTip(), QStringLiteral("the first one"));
            if (c.Click >= 0)
                D->findChild<QRadioButton *>(QStringLiteral("rb%1").arg(200 + c.Click))->click();
            button(D, 1)->click();
        });
        // The return value is the pressed button; the chosen radio button is reported separately
        // in RadioRes.
        EXPECT_EQ(td.Execute(cbOK, 0, {}, tiQuestion, tfiBlank, c.RadioDef), 1);
        EXPECT_EQ(td.RadioRes, c.RadioRes) << c.RadioDef;
    }
}

TEST_F(TaskDialogTest, ContentLineBreaksAndCopyKeys)
{
    for (int key : {int(Qt::Key_C), int(Qt::Key_Insert)}) {
        // Emptied in each round, so that the text copied by the first key cannot make the second
        // one pass.
        QApplication::clipboard()->clear();
        TTaskDialog td;
        td.Content = QStringLiteral("Line one\\nLine two");
        TModalDriver drive([key](QDialog *D) {
            auto *content = D->findChild<QLabel *>(QStringLiteral("lblContent"));
            ASSERT_TRUE(content);
            EXPECT_EQ(content->text(), QStringLiteral("Line one\nLine two"));
            // The key goes to the button and not to the dialog, as it would for a user whose focus
            // is on OK; copying has to work from there too.
            pressKey(button(D, 1), key, Qt::ControlModifier);
            EXPECT_TRUE(D->isVisible()); // the key is swallowed, nothing else happens
            button(D, 1)->click();
        });
        td.Execute();
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Line one\nLine two")) << key;
    }
}

TEST_F(TaskDialogTest, CountdownShowsSecondsFrom59AndPressesAt76)
{
    TTaskDialog td;
    td.Content = QStringLiteral("Something failed");
    QStringList captions;
    qint64 pressedAt = -1;
    TModalDriver drive([&](QDialog *D) {
        TSynButton *ok = button(D, 1);
        // Notes the fake time of the press, which the caption list alone would not show.
        QObject::connect(ok, &QPushButton::clicked, [&] { pressedAt = timers.Now; });
        // Runs one timer step at a time and keeps a caption only when it differs from the last.
        // Several ticks fall into each second, so the list would otherwise be full of repeats.
        while (D->isVisible() && timers.RunNext())
            if (captions.isEmpty() || captions.last() != ok->text())
                captions.append(ok->text());
    });
    // The last argument names the button that counts down, here 1 for OK; Cancel stays as it is.
    EXPECT_EQ(td.Execute(TCommonButtons(cbOK) | cbCancel, 0, {}, tiError, tfiBlank, 0, 1), 1);
    EXPECT_TRUE(td.TimerClick);
    // The plain "OK" first, then the 60 captions from 59 down to 0: i = 1 gives 59 and i = 60
    // gives 0.
    ASSERT_EQ(captions.size(), 61);
    EXPECT_EQ(captions[0], QStringLiteral("OK"));
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(captions[i], QStringLiteral("OK (%1)").arg(60 - i));
    EXPECT_GE(pressedAt, 76000);
    // The press comes with a tick, not at the exact moment. With ticks every 450 ms the first one
    // from 76000 on is at 76050, so anything within one interval is accepted.
    EXPECT_LT(pressedAt, 76000 + TButtonTimer::Interval);
}

TEST_F(TaskDialogTest, UserPressBeforeTheCountdownLeavesTimerClickOff)
{
    TTaskDialog td;
    TModalDriver drive([this](QDialog *D) {
        // One millisecond before second 16 the caption is still unchanged.
        timers.RunUntil(15999);
        EXPECT_EQ(button(D, 1)->text(), QStringLiteral("OK"));
        timers.RunUntil(20250); // ticks come every 450 ms: the first one in second 20
        // The number is 75 minus the elapsed seconds: 20250 ms is second 20, so 55 is shown. The
        // tick before, at 19800 ms, still belongs to second 19.
        EXPECT_EQ(button(D, 1)->text(), QStringLiteral("OK (55)"));
        button(D, 2)->click();
    });
    EXPECT_EQ(td.Execute(TCommonButtons(cbOK) | cbCancel, 0, {}, tiError, tfiBlank, 0, 1), 2);
    // TimerClick tells the caller whether the countdown or the user answered, so a press by hand
    // must leave it off.
    EXPECT_FALSE(td.TimerClick);
    EXPECT_TRUE(timers.Entries.empty()); // the countdown went with the window
}

TEST_F(TaskDialogTest, CommandLinksSelectionQueryAndVerification)
{
    TTaskDialog links;
    links.Content = QStringLiteral("How?");
    // In each line the first typed backslash-n pair splits the caption from the tooltip, and later
    // pairs become line breaks inside the tooltip.
    links.Buttons = QStringLiteral("Fast\\nskips checks\\nand logs\nCareful");
    links.Verify = QStringLiteral("Remember");
    links.VerifyChecked = true;
    TModalDriver drive([](QDialog *D) {
        TSynButton *fast = button(D, 100);
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->text(), QStringLiteral("Fast"));
        EXPECT_EQ(fast->toolTip(), QStringLiteral("skips checks\nand logs"));
        EXPECT_FALSE(fast->icon().isNull());
        EXPECT_EQ(fast->height(), 40);
        auto *verify = D->findChild<QCheckBox *>(QStringLiteral("cbVerify"));
        ASSERT_TRUE(verify);
        EXPECT_TRUE(verify->isChecked());
        // The box starts ticked from VerifyChecked and is cleared here; Execute has to write the
        // new state back into the same field.
        verify->setChecked(false);
        button(D, 101)->click();
    });
    // No common buttons are passed, so the two command links are the only answers.
    EXPECT_EQ(links.Execute({}, 0, TTaskDialogFlag::tdfUseCommandLinks), 101);
    EXPECT_FALSE(links.VerifyChecked);

    TTaskDialog selection;
    selection.Selection = QStringLiteral("alpha\nbeta\ngamma");
    // When there is a Selection, Query names the entry to preselect: "beta" is index 1. Afterwards
    // it holds the text of the chosen entry, and SelectionRes its index.
    selection.Query = QStringLiteral("beta");
    TModalDriver drive2([](QDialog *D) {
        auto *combo = D->findChild<QComboBox *>(QStringLiteral("cbSelection"));
        ASSERT_TRUE(combo);
        EXPECT_FALSE(combo->isEditable());
        EXPECT_EQ(combo->currentIndex(), 1);
        combo->setCurrentIndex(2);
        button(D, 1)->click();
    });
    selection.Execute(cbOK);
    EXPECT_EQ(selection.SelectionRes, 2);
    EXPECT_EQ(selection.Query, QStringLiteral("gamma"));

    TTaskDialog query;
    query.Query = QStringLiteral("draft");
    TModalDriver drive3([](QDialog *D) {
        auto *edit = D->findChild<QLineEdit *>(QStringLiteral("edQuery"));
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->text(), QStringLiteral("draft"));
        edit->setText(QStringLiteral("final"));
        button(D, 1)->click();
    });
    // Without a Selection the tdfQuery flag brings up a plain edit field, filled from Query and
    // read back into it.
    query.Execute(cbOK, 0, TTaskDialogFlag::tdfQuery);
    EXPECT_EQ(query.Query, QStringLiteral("final"));
}

TEST_F(TaskDialogTest, WidthTitleInstructionAndFooter)
{
    QWidget main;
    main.setWindowTitle(QStringLiteral("Main caption"));
    SetApplicationMainForm(&main, true);
    // One combination of texts and icon, with the window width and the instruction line it should
    // lead to.
    struct TCase
    {
        QString Content;
        QString Buttons;
        TTaskDialogIcon Icon;
        int Width;
        QString Inst;
    };
    // 420 px is the normal width. A content of 200 characters or a button caption of 41 widens the
    // window to 480. No instruction is set, so the icon supplies it, and a blank icon leaves it
    // empty.
    const TCase cases[] = {
        {QStringLiteral("Short"), QString(), tiWarning, 420, QStringLiteral("Warning")},
        {QString(200, u'x'), QString(), tiError, 480, QStringLiteral("Error")},
        {QStringLiteral("Short"), QString(41, u'b'), tiQuestion, 480, QStringLiteral("Confirm")},
        {QStringLiteral("Short"), QString(), tiBlank, 420, QString()},
    };
    for (const TCase &c : cases) {
        TTaskDialog td;
        td.Content = c.Content;
        td.Buttons = c.Buttons;
        td.Footer = QStringLiteral("See the log");
        TModalDriver drive([&c](QDialog *D) {
            EXPECT_EQ(D->width(), c.Width);
            EXPECT_EQ(D->windowTitle(), QStringLiteral("Main caption"));
            EXPECT_EQ(D->findChild<QLabel *>(QStringLiteral("lblInst"))->text(), c.Inst);
            auto *icon = D->findChild<QLabel *>(QStringLiteral("imgIcon"));
            EXPECT_EQ(icon != nullptr, c.Icon != tiBlank);
            if (icon) {
                // The icon pushes the content 48 px to the right of the 32 px margin, to 80.
                EXPECT_EQ(D->findChild<QLabel *>(QStringLiteral("lblContent"))->x(), 32 + 48);
            }
            auto *footer = D->findChild<QLabel *>(QStringLiteral("imgFooter"));
            ASSERT_TRUE(footer);
            // The footer uses the small 16 px form of its icon, and its text starts 40 px further
            // right than the 16 px margin.
            EXPECT_EQ(footer->pixmap().size(), QSize(16, 16));
            EXPECT_EQ(D->findChild<QLabel *>(QStringLiteral("lblFooter"))->x(), 16 + 40);
            for (TSynButton *b : D->findChildren<TSynButton *>())
                if (b->ModalResult == 100) {
                    // The row with a custom button has no OK, so its button 100 ends the dialog.
                    // The return keeps the lambda from going on to look for button 1.
                    b->click();
                    return;
                }
            button(D, 1)->click();
        });
        // The common OK is passed only when the row brings no button of its own, so each dialog
        // has exactly one button to press.
        td.Execute(c.Buttons.isEmpty() ? TCommonButtons(cbOK) : TCommonButtons(), 0, {}, c.Icon, tfiWarning);
    }
    SetApplicationMainForm(nullptr);
}

TEST(DialogFonts, DesignedFamiliesResolveToInstalledOnes)
{
    // Has to come first: the designed families are expected to resolve through the substitutes
    // installed here, which must be present on the machine.
    InstallFontSubstitutions();
    const std::pair<const char *, const char *> cases[] = {{"Calibri", "Carlito"},
                                                           {"Calibri Light", "Carlito"},
                                                           {"Tahoma", "DejaVu Sans"},
                                                           {"Arial", "Liberation Sans"}};
    for (const auto &[designed, installed] : cases) {
        EXPECT_TRUE(FontInstalled(QString::fromLatin1(designed))) << designed;
        // QFont keeps the name it was asked for; QFontInfo tells which family is really used.
        EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(designed))).family(), QString::fromLatin1(installed))
            << designed;
    }
    // A family with neither a font nor a substitute must be reported as absent, or the checks
    // above would prove nothing.
    EXPECT_FALSE(FontInstalled(QStringLiteral("No Such Family 4711")));
}

} // namespace
