/*
 * A modal dialog for editing a file filter. Execute copies the filter into the fields, runs the
 * dialog and writes the fields back only when it ends with mrOk. Dates are held in the filter as
 * day counts from kDateZero, and setPickerDate and pickerDate convert between those and the
 * pickers. The constructor builds the window from small helpers that rely on order: the dialog's
 * layout has to exist before group is called, and a group's grid before addRow.
 */
#include "Converter/Core/Window/AdvFilterDlg.h"

#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/DialogUtil.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <memory>

namespace {

// Date values count days from this day, which is also the empty picker's value.
const QDate kDateZero(1899, 12, 30);

// A row of a group: the label and its editor. The grid sizes both to their texts, so a label
// shows whole in any language.
template <class TEditor>
TEditor *addRow(QGroupBox *Group, TEditor *Editor, const char *Name, const char *Label)
{
    // The cast is unchecked, so Group has to come from group(), which installs a QGridLayout.
    auto *grid = static_cast<QGridLayout *>(Group->layout());
    auto *label = new QLabel(QString::fromLatin1(Label), Group);
    Editor->setObjectName(QString::fromLatin1(Name));
    Editor->setMinimumWidth(113);
    label->setBuddy(Editor);
    // Read once, before either widget is added, so that label and editor share the new row.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(Editor, row, 1);
    return Editor;
}

QLineEdit *textEditor(QGroupBox *Group, const char *Name, const char *Label)
{
    return addRow(Group, new QLineEdit(Group), Name, Label);
}

QDateEdit *dateEditor(QGroupBox *Group, const char *Name, const char *Label)
{
    auto *editor = addRow(Group, new QDateEdit(Group), Name, Label);
    editor->setCalendarPopup(true);
    editor->setMinimumDate(kDateZero);
    // The minimum shows this text; a blank space reads as "no date".
    editor->setSpecialValueText(QStringLiteral(" "));
    // A new QDateEdit starts at a real date, 1 January 2000; this makes it start empty.
    editor->setDate(kDateZero);
    return editor;
}

QGroupBox *group(QWidget *Parent, const char *Name, const char *Caption)
{
    auto *box = new QGroupBox(QString::fromLatin1(Caption), Parent);
    box->setObjectName(QString::fromLatin1(Name));
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setHorizontalSpacing(12);
    grid->setColumnStretch(1, 1);
    // Groups appear in the order they are created, below one another in the dialog's vertical
    // layout.
    Parent->layout()->addWidget(box);
    return box;
}

// The whole-day part of a date value; 0 (and anything before the first day) empties the picker.
void setPickerDate(QDateEdit *Picker, double Value)
{
    // Drops the time of day: 45000.75 becomes 45000, which is 15 March 2023, and 0.5 becomes 0, an
    // empty picker. NaN and infinity pass through floor unchanged, so the test below catches them
    // before the cast to qint64, which is undefined for them. Its last condition turns days past
    // the picker's maximum into an empty picker too.
    const double days = std::floor(Value);
    if (!std::isfinite(days) || days <= 0 || days > kDateZero.daysTo(Picker->maximumDate()))
        Picker->setDate(kDateZero);
    else
        Picker->setDate(kDateZero.addDays(qint64(days)));
}

// The reverse of setPickerDate: an empty picker stands at kDateZero and gives 0, the value that
// means no date. Results are whole days, so a value loaded as 45000.75 is written back as 45000.
double pickerDate(const QDateEdit *Picker)
{
    return double(kDateZero.daysTo(Picker->date()));
}

} // namespace

TAdvancedFilterDialog::TAdvancedFilterDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("AdvancedFilterDialog"));
    setWindowTitle(QStringLiteral("Advanced Filter"));
    // The dialog takes the size its texts need, after translation too.
    auto *root = new QVBoxLayout(this);
    root->setSizeConstraint(QLayout::SetFixedSize);
    root->setContentsMargins(24, 13, 24, 11);
    root->setSpacing(11);

    gbName = group(this, "gbName", "Use only files with name");
    edFileNameContains = textEditor(gbName, "edFileNameContains", "Contain");
    edFileNameNotContains = textEditor(gbName, "edFileNameNotContains", "Does not contain");
    gbSize = group(this, "gbSize", "Use only files with size");
    edSizeMore = textEditor(gbSize, "edSizeMore", "More than");
    edSizeLess = textEditor(gbSize, "edSizeLess", "Less than");
    gbDate = group(this, "gbDate", "Use only files with date");
    edDateNewer = dateEditor(gbDate, "edDateNewer", "Newer than");
    edDateOlder = dateEditor(gbDate, "edDateOlder", "Older than");

    auto *buttons = new QHBoxLayout;
    root->addSpacing(8);
    root->addLayout(buttons);
    auto button = [this, buttons](const char *Name, const char *Caption) {
        auto *b = new QPushButton(QString::fromLatin1(Caption), this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setMinimumWidth(75);
        // Push buttons in a dialog are auto-default and would take Enter while focused. Switched
        // off here, Enter goes to OK, the default button set below.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnClear = button("btnClear", "Clear");
    // Keeps Clear at the left edge and pushes OK and Cancel to the right.
    buttons->addStretch(1);
    btnOK = button("btnOK", "&OK");
    btnCancel = button("btnCancel", "&Cancel");
    btnOK->setDefault(true);
    SetModalResult(this, btnOK, mrOk);
    SetModalResult(this, btnCancel, mrCancel);
    // Esc closes through reject(), which leaves the filter as Cancel does.
    connect(btnClear, &QPushButton::clicked, this, &TAdvancedFilterDialog::btnClearClick);

    FormCreate();
}

// Runs one dialog without a parent and destroys it on return. Filter must not be null, as Execute
// reads it at once.
bool TAdvancedFilterDialog::Open(TFilterProperties *Filter)
{
    const auto dialog = std::make_unique<TAdvancedFilterDialog>();
    return dialog->Execute(Filter);
}

bool TAdvancedFilterDialog::Execute(TFilterProperties *Filter)
{
    FFilter = Filter;
    edFileNameContains->setText(Filter->NameContains());
    edFileNameNotContains->setText(Filter->NameNotContains());
    edSizeMore->setText(Filter->SizeMoreThan());
    edSizeLess->setText(Filter->SizeLessThan());
    setPickerDate(edDateNewer, Filter->DateNewerThan());
    setPickerDate(edDateOlder, Filter->DateOlderThan());
    // Cancel, Esc and closing the window all end here, before anything is written to the filter.
    if (exec() != mrOk)
        return false;
    Filter->SetNameContains(edFileNameContains->text());
    Filter->SetNameNotContains(edFileNameNotContains->text());
    Filter->SetSizeMoreThan(edSizeMore->text());
    Filter->SetSizeLessThan(edSizeLess->text());
    Filter->SetDateNewerThan(pickerDate(edDateNewer));
    Filter->SetDateOlderThan(pickerDate(edDateOlder));
    return true;
}

// Empties the fields only. The filter changes when OK is pressed afterwards, so Clear followed by
// Cancel leaves it as it was.
void TAdvancedFilterDialog::btnClearClick()
{
    edFileNameContains->clear();
    edFileNameNotContains->clear();
    edSizeMore->clear();
    edSizeLess->clear();
    edDateNewer->setDate(kDateZero);
    edDateOlder->setDate(kDateZero);
}
