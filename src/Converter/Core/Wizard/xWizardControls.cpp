/*
 * Builds two composite controls from Qt widgets and republishes the inner signals as their own. In
 * the radio group a button's id in FGroup is its item index, 0 to count() - 1, which itemIndex,
 * button and relayout rely on. The edit hands its text and signals straight through from the inner
 * line edit and button.
 */
#include "Converter/Core/Wizard/xWizardControls.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

// --- TxRadioGroup

TxRadioGroup::TxRadioGroup(const QString &Title, QWidget *Parent)
    : QGroupBox(Title, Parent), FGroup(new QButtonGroup(this)), FLayout(new QGridLayout(this))
{
    FGroup->setExclusive(true);
    // Moving the selection toggles one button off and another on; only the one turned on is passed
    // on, so a change gives one signal.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
        if (Checked)
            Q_EMIT itemIndexChanged(Id);
    });
    connect(FGroup, &QButtonGroup::idClicked, this, [this](int Id) { Q_EMIT itemClicked(Id); });
}

void TxRadioGroup::setItems(const QStringList &Items)
{
    const int before = itemIndex();
    for (QAbstractButton *b : FGroup->buttons()) {
        FGroup->removeButton(b);
        delete b;
    }
    for (const QString &item : Items)
        addItem(item);
    // Deleting the buttons toggles none of them, so the lost selection is reported here, once the
    // new items are in place.
    if (before >= 0)
        Q_EMIT itemIndexChanged(-1);
}

void TxRadioGroup::addItem(const QString &Item)
{
    auto *b = new QRadioButton(Item, this);
    b->setObjectName(QStringLiteral("item%1").arg(count()));
    // count() is read before the button joins the group, so ids start at 0 and have no gaps.
    FGroup->addButton(b, count());
    relayout();
}

int TxRadioGroup::count() const
{
    return int(FGroup->buttons().size());
}

QStringList TxRadioGroup::items() const
{
    QStringList result;
    for (int i = 0; i < count(); ++i)
        result << button(i)->text();
    return result;
}

QRadioButton *TxRadioGroup::button(int Index) const
{
    return qobject_cast<QRadioButton *>(FGroup->button(Index));
}

void TxRadioGroup::setColumns(int Columns)
{
    // At least one column, because relayout divides by FColumns.
    FColumns = std::max(1, Columns);
    relayout();
}

int TxRadioGroup::itemIndex() const
{
    return FGroup->checkedId();
}

void TxRadioGroup::setItemIndex(int Index)
{
    if (Index == itemIndex())
        return;
    if (QAbstractButton *b = FGroup->button(Index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button.
    FGroup->setExclusive(false);
    for (QAbstractButton *b : FGroup->buttons())
        b->setChecked(false);
    FGroup->setExclusive(true);
    // The toggle handler ignores buttons turned off, so clearing needs its own signal.
    Q_EMIT itemIndexChanged(-1);
}

void TxRadioGroup::relayout()
{
    for (int i = 0; i < count(); ++i) {
        FLayout->removeWidget(button(i));
        // With two columns item 3 lands in row 3 / 2 = 1, column 3 % 2 = 1.
        FLayout->addWidget(button(i), i / FColumns, i % FColumns);
    }
}

// --- TButtonEdit

TButtonEdit::TButtonEdit(QWidget *Parent)
    : QWidget(Parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)),
      FLayout(new QHBoxLayout(this))
{
    FEdit->setObjectName(QStringLiteral("edit"));
    FButton->setObjectName(QStringLiteral("button"));
    FButton->setText(QStringLiteral("..."));
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(1);
    FLayout->addWidget(FEdit, 1);
    FLayout->addWidget(FButton);
    setFocusProxy(FEdit);
    connect(FEdit, &QLineEdit::textChanged, this, &TButtonEdit::textChanged);
    connect(FEdit, &QLineEdit::returnPressed, this, &TButtonEdit::returnPressed);
    connect(FButton, &QToolButton::clicked, this, &TButtonEdit::buttonClicked);
}

QString TButtonEdit::text() const
{
    return FEdit->text();
}

void TButtonEdit::setText(const QString &Text)
{
    FEdit->setText(Text);
}

QToolButton *TButtonEdit::addButton(const QString &Caption)
{
    auto *b = new QToolButton(this);
    b->setText(Caption);
    // The new button is only placed here; buttonClicked stays tied to FButton, so the caller
    // connects the returned one.
    FLayout->addWidget(b);
    return b;
}
