#include "Converter/Core/Window/AdvFilterDlg.h"

#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/DialogUtil.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <memory>

namespace {

// Date values count days from this day, which is also the empty picker's value.
const QDate kDateZero(1899, 12, 30);

QLineEdit *textEditor(QGroupBox *Group, const char *Name, const char *Label, int Top)
{
    auto *label = new QLabel(QString::fromLatin1(Label), Group);
    label->move(16, Top + 4);
    label->adjustSize();
    auto *editor = new QLineEdit(Group);
    editor->setObjectName(QString::fromLatin1(Name));
    editor->setGeometry(119, Top, 113, 24);
    label->setBuddy(editor);
    return editor;
}

QDateEdit *dateEditor(QGroupBox *Group, const char *Name, const char *Label, int Top)
{
    auto *label = new QLabel(QString::fromLatin1(Label), Group);
    label->move(16, Top + 4);
    label->adjustSize();
    auto *editor = new QDateEdit(Group);
    editor->setObjectName(QString::fromLatin1(Name));
    editor->setGeometry(119, Top, 113, 24);
    editor->setCalendarPopup(true);
    editor->setMinimumDate(kDateZero);
    // The minimum shows this text; a blank space reads as "no date".
    editor->setSpecialValueText(QStringLiteral(" "));
    editor->setDate(kDateZero);
    label->setBuddy(editor);
    return editor;
}

QGroupBox *group(QWidget *Parent, const char *Name, const char *Caption, int Top)
{
    auto *box = new QGroupBox(QString::fromLatin1(Caption), Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setGeometry(24, Top, 247, 89);
    return box;
}

// The whole-day part of a date value; 0 (and anything before the first day) empties the picker.
void setPickerDate(QDateEdit *Picker, double Value)
{
    const double days = std::floor(Value);
    if (!std::isfinite(days) || days <= 0 || days > kDateZero.daysTo(Picker->maximumDate()))
        Picker->setDate(kDateZero);
    else
        Picker->setDate(kDateZero.addDays(qint64(days)));
}

double pickerDate(const QDateEdit *Picker)
{
    return double(kDateZero.daysTo(Picker->date()));
}

} // namespace

TAdvancedFilterDialog::TAdvancedFilterDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("AdvancedFilterDialog"));
    setWindowTitle(QStringLiteral("Advanced Filter"));
    setFixedSize(296, 364);

    gbName = group(this, "gbName", "Use only files with name", 13);
    edFileNameContains = textEditor(gbName, "edFileNameContains", "Contain", 24);
    edFileNameNotContains = textEditor(gbName, "edFileNameNotContains", "Does not contain", 56);
    gbSize = group(this, "gbSize", "Use only files with size", 116);
    edSizeMore = textEditor(gbSize, "edSizeMore", "More than", 24);
    edSizeLess = textEditor(gbSize, "edSizeLess", "Less than", 56);
    gbDate = group(this, "gbDate", "Use only files with date", 216);
    edDateNewer = dateEditor(gbDate, "edDateNewer", "Newer than", 24);
    edDateOlder = dateEditor(gbDate, "edDateOlder", "Older than", 56);

    auto button = [this](const char *Name, const char *Caption, int Left) {
        auto *b = new QPushButton(QString::fromLatin1(Caption), this);
        b->setObjectName(QString::fromLatin1(Name));
        b->setGeometry(Left, 364 - 42 + 8, 75, 25);
        b->setAutoDefault(false);
        return b;
    };
    btnClear = button("btnClear", "Clear", 11);
    btnOK = button("btnOK", "&OK", 123);
    btnCancel = button("btnCancel", "&Cancel", 207);
    btnOK->setDefault(true);
    SetModalResult(this, btnOK, mrOk);
    SetModalResult(this, btnCancel, mrCancel);
    // Esc closes through reject(), which leaves the filter as Cancel does.
    connect(btnClear, &QPushButton::clicked, this, &TAdvancedFilterDialog::btnClearClick);

    FormCreate();
}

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

void TAdvancedFilterDialog::btnClearClick()
{
    edFileNameContains->clear();
    edFileNameNotContains->clear();
    edSizeMore->clear();
    edSizeLess->clear();
    edDateNewer->setDate(kDateZero);
    edDateOlder->setDate(kDateZero);
}
