/*
 * Edits three settings of a page title in a modal dialog. Execute is the whole round trip: it
 * builds the dialog, Open copies the title's values into the controls, and Apply writes them back
 * only after OK. Between the two the title is untouched, so Cancel needs no undo.
 */
#include "Converter/Core/Formats/dlgCommentAdvanced.h"

#include "Converter/Core/Formats/CommentProp.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

TCommentAdvancedDialog::TCommentAdvancedDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("CommentAdvancedDialog"));
    setWindowTitle(QStringLiteral("Comment Advanced Dialog"));
    auto *lbSkip = new QLabel(QStringLiteral("Skip page:"), this);
    edSkipPages = new QSpinBox(this);
    edSkipPages->setObjectName(QStringLiteral("edSkipPages"));
    // A spin box stops at 99 by default and setValue clamps to the range, so the wide range must
    // be in place before Open fills in a stored count.
    edSkipPages->setRange(0, 1000000000);
    lbSkip->setBuddy(edSkipPages);
    cbIncludeCover = new QCheckBox(QStringLiteral("Include Cover"), this);
    cbIncludeCover->setObjectName(QStringLiteral("cbIncludeCover"));
    cbIncludeContent = new QCheckBox(QStringLiteral("Include Content"), this);
    cbIncludeContent->setObjectName(QStringLiteral("cbIncludeContent"));
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Both buttons only close the dialog with a result; the values are written by Execute once
    // exec has returned.
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *grid = new QGridLayout(this);
    grid->addWidget(lbSkip, 0, 0);
    grid->addWidget(edSkipPages, 0, 1);
    grid->addWidget(cbIncludeCover, 1, 0, 1, 2);
    grid->addWidget(cbIncludeContent, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);
    grid->addWidget(Buttons, 4, 0, 1, 2);
    FormCreate();
}

void TCommentAdvancedDialog::Open(const TPageTitle *Title)
{
    cbIncludeContent->setChecked(Title->IncludeContent());
    cbIncludeCover->setChecked(Title->IncludeCover());
    edSkipPages->setValue(Title->SkipPages());
}

void TCommentAdvancedDialog::Apply(TPageTitle *Title) const
{
    Title->SetIncludeContent(cbIncludeContent->isChecked());
    Title->SetIncludeCover(cbIncludeCover->isChecked());
    Title->SetSkipPages(edSkipPages->value());
}

bool TCommentAdvancedDialog::Execute(TPageTitle *Title, QWidget *Parent)
{
    // A null title shows no dialog and gives the same false as Cancel, so a caller cannot tell the
    // two apart.
    if (!Title)
        return false;
    TCommentAdvancedDialog dialog(Parent);
    dialog.Open(Title);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Apply(Title);
    return true;
}
