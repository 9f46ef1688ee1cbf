/*
 * Lets the user choose what becomes of the source files after a conversion and keeps the choice in
 * the ProcessedFiles() part of an option set. Execute builds the dialog, fills it through Open,
 * runs it modally and calls Apply on OK alone, so Cancel leaves the set as it was. A successful
 * file's fate is stored as a folder string and a delete flag, and Apply never leaves both set.
 */
#include "Converter/Core/Formats/ProcessedFilesDlg.h"

#include "Common/cmProp.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The text of Edit goes in as the starting folder and comes back as the chosen one; unless the
// picker returns true, the edit keeps what it had.
void browseInto(QWidget *Parent, TButtonEdit *Edit, const QString &Caption)
{
    QString folder = Edit->text();
    if (GlobalFilePicker()->BrowseForFolder(Parent, _(Caption), folder))
        Edit->setText(folder);
}

} // namespace

TProcessedFilesDialog::TProcessedFilesDialog(QWidget *Parent) : TCommonDialog(Parent)
{
    setObjectName(QStringLiteral("ProcessedFilesDialog"));
    setWindowTitle(QStringLiteral("Processed files"));
    setSizeGripEnabled(true);

    gbSuccess = new QGroupBox(QStringLiteral("Succesfully processed files"), this);
    // The three radio buttons share gbSuccess as parent, so Qt keeps them exclusive: checking one
    // unchecks the others, and the code here never has to clear one.
    rbSuccessDoNothing = new QRadioButton(QStringLiteral("Do nothing"), gbSuccess);
    rbSuccessDoNothing->setObjectName(QStringLiteral("rbSuccessDoNothing"));
    rbSuccessDeleteOriginals = new QRadioButton(QStringLiteral("Delete originals"), gbSuccess);
    rbSuccessDeleteOriginals->setObjectName(QStringLiteral("rbSuccessDeleteOriginals"));
    rbSuccessMove = new QRadioButton(QStringLiteral("Move to folder:"), gbSuccess);
    rbSuccessMove->setObjectName(QStringLiteral("rbSuccessMove"));
    edSuccess = new TButtonEdit(gbSuccess);
    edSuccess->setObjectName(QStringLiteral("edSuccess"));
    cbReadOnly = new QCheckBox(QStringLiteral("Make destination file Read Only"), gbSuccess);
    cbReadOnly->setObjectName(QStringLiteral("cbReadOnly"));
    auto *success = new QGridLayout(gbSuccess);
    success->addWidget(rbSuccessDoNothing, 0, 0, 1, 2);
    success->addWidget(rbSuccessDeleteOriginals, 1, 0, 1, 2);
    success->addWidget(rbSuccessMove, 2, 0);
    success->addWidget(edSuccess, 2, 1);
    success->addWidget(cbReadOnly, 3, 0, 1, 2);
    success->setColumnStretch(1, 1);

    auto *lbError = new QLabel(QStringLiteral("Move problem files to folder:"), this);
    edError = new TButtonEdit(this);
    edError->setObjectName(QStringLiteral("edError"));
    lbError->setBuddy(edError);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    Buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbSuccess);
    layout->addWidget(lbError);
    layout->addWidget(edError);
    layout->addStretch(1);
    layout->addWidget(Buttons);

    // A folder typed, browsed to or set by code selects the move option, so it cannot be left
    // behind by a forgotten radio button. Emptying the edit does not change the selection back.
    connect(edSuccess, &TButtonEdit::textChanged, this, [this](const QString &Text) {
        if (!Text.isEmpty())
            rbSuccessMove->setChecked(true);
    });
    connect(edSuccess, &TButtonEdit::buttonClicked, this,
            [this] { browseInto(this, edSuccess, QStringLiteral("Move processed files to")); });
    connect(edError, &TButtonEdit::buttonClicked, this,
            [this] { browseInto(this, edError, QStringLiteral("Move problem files to")); });
    FormCreate();
}

void TProcessedFilesDialog::Open(TCustomProperties *Properties)
{
    const TProcessedFiles *files = Properties->ProcessedFiles();
    // The text is set before the radio buttons because a non-empty one checks rbSuccessMove
    // through textChanged. The folder also wins over DeleteOriginals when a set holds both.
    edSuccess->setText(files->SuccessFolder);
    if (!files->SuccessFolder.isEmpty())
        rbSuccessMove->setChecked(true);
    else if (files->DeleteOriginals)
        rbSuccessDeleteOriginals->setChecked(true);
    else
        rbSuccessDoNothing->setChecked(true);
    edError->setText(files->ErrorFolder);
    cbReadOnly->setChecked(files->MakeReadOnly);
}

void TProcessedFilesDialog::Apply(TCustomProperties *Properties)
{
    TProcessedFiles *files = Properties->ProcessedFiles();
    files->MakeReadOnly = cbReadOnly->isChecked();
    // The folder counts only while the move option is checked; otherwise its text is dropped. Move
    // with a blank folder stores an empty string and no deletion, which Open shows next time as
    // "Do nothing".
    if (rbSuccessMove->isChecked()) {
        files->SuccessFolder = edSuccess->text().trimmed();
        files->DeleteOriginals = false;
    } else {
        files->SuccessFolder.clear();
        files->DeleteOriginals = rbSuccessDeleteOriginals->isChecked();
    }
    files->ErrorFolder = edError->text().trimmed();
}

bool TProcessedFilesDialog::Execute(TCustomProperties *Properties, QWidget *Parent)
{
    // A null option set gives the same answer as Cancel, before a dialog is made.
    if (!Properties)
        return false;
    TProcessedFilesDialog dialog(Parent);
    dialog.Open(Properties);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Apply(Properties);
    return true;
}
