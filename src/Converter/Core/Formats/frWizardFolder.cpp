/*
 * Edits the destination folder of a conversion with several output files, together with the
 * structure, timestamp and extension options. ValidateDestination is the central step: it runs on
 * each change of the edit, on loading and again on saving, and sets FValid, the error, the note
 * and the OK state. Load and UseSourceFolder fall back to the default folder when their folder is
 * rejected. The grouping page derives from this one, reuses its controls and grid, and calls its
 * Prepare, Load and Save from its own.
 */
#include "Converter/Core/Formats/frWizardFolder.h"

#include "Common/cmProp.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TWizardFolderFrame::TWizardFolderFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Select the destination folder for your output files."));
    lbFolder = new QLabel(QStringLiteral("Folder name:"), pnClient);
    edFolder = new TButtonEdit(pnClient);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    lbFolder->setBuddy(edFolder);
    cbKeepStructure = new QCheckBox(QStringLiteral("Keep folder structure"), pnClient);
    cbKeepStructure->setObjectName(QStringLiteral("cbKeepStructure"));
    bnSetDefault = new QPushButton(QStringLiteral("Set this path as default"), pnClient);
    bnSetDefault->setObjectName(QStringLiteral("bnSetDefault"));
    btnUseSource = new QPushButton(QStringLiteral("Use source folder"), pnClient);
    btnUseSource->setObjectName(QStringLiteral("btnUseSource"));
    cbCopyDateStamps = new QCheckBox(QStringLiteral("Copy original timestamps"), pnClient);
    cbCopyDateStamps->setObjectName(QStringLiteral("cbCopyDateStamps"));
    lbDefaultExt = new QLabel(QStringLiteral("Default extension:"), pnClient);
    edDefaultExt = new QLineEdit(pnClient);
    edDefaultExt->setObjectName(QStringLiteral("edDefaultExt"));
    lbDefaultExt->setBuddy(edDefaultExt);
    lbError = NewErrorLabel(pnClient);
    lbNote = NewNoteLabel(pnClient);

    // A hidden row takes no room, so the rows below move up with it.
    auto *grid = new QGridLayout(pnClient);
    grid->addWidget(lbFolder, 0, 0, 1, 3);
    grid->addWidget(edFolder, 1, 0, 1, 3);
    grid->addWidget(cbKeepStructure, 2, 0, 1, 3);
    grid->addWidget(bnSetDefault, 3, 0);
    grid->addWidget(btnUseSource, 3, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(cbCopyDateStamps, 4, 0, 1, 3);
    grid->addWidget(lbDefaultExt, 5, 0);
    grid->addWidget(edDefaultExt, 5, 1);
    grid->addWidget(lbError, 6, 0, 1, 3);
    grid->addWidget(lbNote, 7, 0, 1, 3);
    // The stretch row must stay the last one: TWizardComplexCombineFrame takes the stretch from
    // the last row and appends its group below it.
    grid->setRowStretch(8, 1);

    TWizardFolderHelper::AddCurrentFolderButton(edFolder);
    connect(edFolder, &TButtonEdit::textChanged, this, [this] { ValidateDestination(); });
    connect(edFolder, &TButtonEdit::returnPressed, this, [this] { ValidateDestination(); });
    connect(edFolder, &TButtonEdit::buttonClicked, this, [this] { ChooseFolder(); });
    connect(bnSetDefault, &QPushButton::clicked, this, [this] { SetAsDefault(); });
    connect(btnUseSource, &QPushButton::clicked, this, [this] { UseSourceFolder(); });
}

void TWizardFolderFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    cbCopyDateStamps->setVisible(OffersCopyDateStamps(Properties()));
}

void TWizardFolderFrame::EnableNext(bool Enable)
{
    EnableOK(Enable);
}

// The note gets the folder just when it is valid; an empty string is passed otherwise, so no note
// speaks of a rejected folder.
bool TWizardFolderFrame::ValidateDestination()
{
    QString error;
    FValid = TWizardFolderHelper::CheckFolder(edFolder->text(), Properties(), error);
    EnableNext(FValid);
    lbError->setText(error);
    ShowFolderNote(lbNote, FValid ? edFolder->text() : QString());
    return FValid;
}

// Tries the default folder once. If that is rejected too, it stays in the edit with its error
// shown and OK disabled.
void TWizardFolderFrame::validateOrDefault()
{
    if (ValidateDestination())
        return;
    // Without an option set there is no default to take, so the rejected text stays.
    if (TCustomProperties *props = Properties()) {
        edFolder->setText(props->GetDefaultFolder());
        ValidateDestination();
    }
}

void TWizardFolderFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // The stored destination may be empty or no longer valid, so it is checked at once and
    // replaced by the default if needed. The option set itself changes only in Save.
    edFolder->setText(props->Destination());
    validateOrDefault();
    edDefaultExt->setText(props->DefaultExt());
    cbKeepStructure->setChecked(props->KeepFolderStructure);
    cbCopyDateStamps->setChecked(props->CopyDateStamps);
}

void TWizardFolderFrame::Save()
{
    TCommonWizardFrame::Save();
    // The check is repeated here because it also refills lbError, whose text becomes the message
    // of the exception. The throw comes before this page stores its values.
    if (!ValidateDestination())
        throw EAbort(lbError->text().toStdString());
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // The trailing delimiter marks the destination as a folder: "/out" is stored as "/out/". The
    // one-file page and the "-r" test of the finish page both look for that ending.
    props->SetDestination(IncludeTrailingDelimiter(edFolder->text()));
    props->KeepFolderStructure = cbKeepStructure->isChecked();
    props->CopyDateStamps = cbCopyDateStamps->isChecked();
    // Several output files mean no combining. TWizardComplexCombineFrame sets its own value after
    // this call, so the order of the two matters.
    props->SetCombineFiles(false);
    props->SetDefaultExt(edDefaultExt->text());
}

void TWizardFolderFrame::ChooseFolder()
{
    QString folder = edFolder->text();
    // The current text goes in as the starting folder and the choice comes back in the same
    // variable; the edit changes just on a true result.
    if (GlobalFilePicker()->BrowseForFolder(this, _(QStringLiteral("Destination folder")), folder))
        edFolder->setText(folder);
}

void TWizardFolderFrame::SetAsDefault()
{
    // Uses the text as typed, with the delimiter added as in Save, but does not check it or store
    // it as the destination.
    if (TProjectData *project = ProjectData())
        project->SetDefaultFolder(IncludeTrailingDelimiter(edFolder->text()));
}

void TWizardFolderFrame::UseSourceFolder()
{
    // The edit is overwritten without asking. A source folder that fails the check gives way to
    // the default folder.
    edFolder->setText(ListFolder(Properties()));
    validateOrDefault();
}

void registerWizardFolder()
{
    // The page is registered by its meta object; Qt can create an object that way only through a
    // Q_INVOKABLE constructor.
    RegisterWizardFrame(&TWizardFolderFrame::staticMetaObject, QStringLiteral("SelectFolder"));
}
