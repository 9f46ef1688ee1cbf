/*
 * Drives the advanced filter dialog through its real widgets and checks what reaches the filter
 * object. Each test installs a driver with a callback before calling Open; the callback inspects
 * and edits the dialog while Open is running, then closes it by a button or key. Open's result and
 * the filter's fields are checked afterwards. The last test measures the layout instead, before
 * and after a label grows.
 */
#include "Converter/Core/Window/AdvFilterDlg.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "DialogFixtures.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Gives all six criteria a value. Calling it on a second filter yields a reference to compare an
// untouched one with.
void fillAll(TFilterProperties &F)
{
    F.SetNameContains(QStringLiteral("report"));
    F.SetNameNotContains(QStringLiteral("draft"));
    F.SetSizeMoreThan(QStringLiteral("1K"));
    F.SetSizeLessThan(QStringLiteral("2 MB"));
    // Dates are day numbers with the time of day as the fraction: 45000 is 15 March 2023, and
    // 45100 is 23 June 2023, a hundred days later.
    F.SetDateNewerThan(45000);
    F.SetDateOlderThan(45100);
}

QPushButton *button(QDialog *D, const char *Name)
{
    return child<QPushButton>(D, Name);
}

} // namespace

TEST(AdvancedFilterDialog, EditorsShowTheFilterAndOkWritesThemBack)
{
    TFilterProperties filter(QStringLiteral("xml"));
    fillAll(filter);
    // The fraction .75 is 18:00. The date editor holds whole days, so pressing OK drops it even
    // though the test never touches that editor.
    filter.SetDateNewerThan(45000.75); // a time of day
    TModalDriver drive([](QDialog *D) {
        EXPECT_EQ(D->windowTitle(), QStringLiteral("Advanced Filter"));
        EXPECT_EQ(child<QLineEdit>(D, "edFileNameContains")->text(), QStringLiteral("report"));
        EXPECT_EQ(child<QLineEdit>(D, "edSizeLess")->text(), QStringLiteral("2 MB"));
        EXPECT_EQ(child<QDateEdit>(D, "edDateNewer")->date(), QDate(2023, 3, 15));
        EXPECT_EQ(child<QDateEdit>(D, "edDateOlder")->date(), QDate(2023, 6, 23));
        child<QLineEdit>(D, "edSizeMore")->setText(QStringLiteral("3.5k"));
        child<QDateEdit>(D, "edDateOlder")->setDate(QDate(2024, 1, 2));
        button(D, "btnOK")->click();
    });
    EXPECT_TRUE(TAdvancedFilterDialog::Open(&filter));
    EXPECT_EQ(filter.SizeMoreThan(), QStringLiteral("3.5k"));
    EXPECT_EQ(filter.DateNewerThan(), 45000.0) << "stored as midnight";
    // 2 January 2024, set in the picker above, is day 45293.
    EXPECT_EQ(filter.DateOlderThan(), 45293.0);
    EXPECT_EQ(filter.NameNotContains(), QStringLiteral("draft"));
    // The extension came in through the constructor and has to survive the write-back of the other
    // fields.
    EXPECT_EQ(filter.Extensions(), QStringLiteral("xml"));
}

TEST(AdvancedFilterDialog, ClearWritesNothingUntilOk)
{
    TFilterProperties filter;
    fillAll(filter);
    TModalDriver cancel([](QDialog *D) {
        button(D, "btnClear")->click();
        EXPECT_TRUE(child<QLineEdit>(D, "edFileNameContains")->text().isEmpty());
        // Trimming lets a blank made of spaces count as empty.
        EXPECT_EQ(child<QDateEdit>(D, "edDateNewer")->text().trimmed(), QString())
            << "an empty picker is blank";
        button(D, "btnCancel")->click();
    });
    EXPECT_FALSE(TAdvancedFilterDialog::Open(&filter));
    // The reference is filled the same way, so equal fields mean that Clear changed the editors
    // only.
    TFilterProperties unchanged;
    fillAll(unchanged);
    EXPECT_EQ(filter.NameContains(), unchanged.NameContains());
    EXPECT_EQ(filter.SizeLessThan(), unchanged.SizeLessThan());
    EXPECT_EQ(filter.DateNewerThan(), unchanged.DateNewerThan());
    EXPECT_TRUE(filter.AdvancedUsed());

    // Escape after Clear must count as Cancel, leaving the filter in use.
    TModalDriver escape([](QDialog *D) {
        button(D, "btnClear")->click();
        pressKey(D, Qt::Key_Escape);
    });
    EXPECT_FALSE(TAdvancedFilterDialog::Open(&filter));
    EXPECT_TRUE(filter.AdvancedUsed());

    TModalDriver clear([](QDialog *D) {
        button(D, "btnClear")->click();
        button(D, "btnOK")->click();
    });
    EXPECT_TRUE(TAdvancedFilterDialog::Open(&filter));
    EXPECT_FALSE(filter.AdvancedUsed());
    // Zero stands for "no date", so a cleared picker must come back as 0 and not as some default
    // day.
    EXPECT_EQ(filter.DateNewerThan(), 0.0);
    EXPECT_EQ(filter.DateOlderThan(), 0.0);
    EXPECT_TRUE(filter.SizeMoreThan().isEmpty());
}

namespace {

// Every label of the dialog shows its whole text, beside its editor and inside the dialog.
void expectWholeLabels(QDialog *D)
{
    // Applies any pending layout first; otherwise the sizes read below could be out of date.
    D->layout()->activate();
    for (QLabel *label : D->findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->sizeHint().width());
        // Labels and editors may sit in different parents, so both rectangles are mapped to the
        // dialog's coordinates before they are compared.
        const QRect box(label->mapTo(D, QPoint()), label->size());
        EXPECT_TRUE(D->rect().contains(box));
        if (QWidget *editor = label->buddy()) {
            EXPECT_FALSE(box.intersects(QRect(editor->mapTo(D, QPoint()), editor->size())));
        }
    }
    for (QGroupBox *group : D->findChildren<QGroupBox *>())
        EXPECT_GE(group->width(), group->minimumSizeHint().width());
}

} // namespace

// The labels are laid out, not placed: they show whole, and a longer text (as a translation
// brings) widens the dialog instead of being cut.
TEST(AdvancedFilterDialog, EveryLabelShowsWhole)
{
    TFilterProperties filter;
    TModalDriver drive([](QDialog *D) {
        QList<QLabel *> labels = D->findChildren<QLabel *>();
        ASSERT_EQ(labels.size(), 6);
        expectWholeLabels(D);
        const int width = D->width();
        labels[1]->setText(QStringLiteral("Enthält die folgende Zeichenfolge nicht"));
        // The new text only posts a layout request. Delivering it here lets the dialog grow before
        // it is measured again.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        expectWholeLabels(D);
        EXPECT_GT(D->width(), width);
        button(D, "btnCancel")->click();
    });
    EXPECT_FALSE(TAdvancedFilterDialog::Open(&filter));
}
