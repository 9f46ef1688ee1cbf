/*
 * Edits the full output name of a conversion into one file. Load builds a proposal from the
 * destination, the source list and the default extension, then changes it until it names nothing
 * that exists. Edits pass through ValidateDestination, which keeps the verdict in FValid for
 * CanNext and the OK state. Save repeats the check and stores the name only when it passes.
 */
#include "Converter/Core/Formats/frWizardFile.h"

#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TWizardFileFrame::TWizardFileFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Select the destination folder for your output file."));
    lbFileName = new QLabel(QStringLiteral("File name:"), pnClient);
    edFileName = new TButtonEdit(pnClient);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    lbFileName->setBuddy(edFileName);
    bnSetDefault = new QPushButton(QStringLiteral("Set this path as default"), pnClient);
    bnSetDefault->setObjectName(QStringLiteral("bnSetDefault"));
    btnUseSource = new QPushButton(QStringLiteral("Use source folder"), pnClient);
    btnUseSource->setObjectName(QStringLiteral("btnUseSource"));
    cbCopyDateStamps = new QCheckBox(QStringLiteral("Copy original timestamps"), pnClient);
    cbCopyDateStamps->setObjectName(QStringLiteral("cbCopyDateStamps"));
    lbError = NewErrorLabel(pnClient);
    lbNote = NewNoteLabel(pnClient);

    auto *grid = new QGridLayout(pnClient);
    grid->addWidget(lbFileName, 0, 0, 1, 3);
    grid->addWidget(edFileName, 1, 0, 1, 3);
    grid->addWidget(bnSetDefault, 2, 0);
    grid->addWidget(btnUseSource, 2, 1);
    grid->setColumnStretch(2, 1);
    grid->addWidget(cbCopyDateStamps, 3, 0, 1, 3);
    grid->addWidget(lbError, 4, 0, 1, 3);
    grid->addWidget(lbNote, 5, 0, 1, 3);
    // The empty row below the controls takes the spare height and keeps them at the top.
    grid->setRowStretch(6, 1);

    TWizardFileHelper::AddCurrentFolderButton(edFileName);
    connect(edFileName, &TButtonEdit::textChanged, this, [this] { ValidateDestination(); });
    connect(edFileName, &TButtonEdit::returnPressed, this, [this] { ValidateDestination(); });
    connect(edFileName, &TButtonEdit::buttonClicked, this, [this] { ChooseFile(); });
    connect(bnSetDefault, &QPushButton::clicked, this, [this] { SetAsDefault(); });
    connect(btnUseSource, &QPushButton::clicked, this, [this] { UseSourceFolder(); });
}

void TWizardFileFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    cbCopyDateStamps->setVisible(OffersCopyDateStamps(Properties()));
}

// Updates FValid, the error label, the folder note and the OK state together, so that they
// describe the same text.
bool TWizardFileFrame::ValidateDestination()
{
    QString error;
    FValid = TWizardFileHelper::CheckFileName(edFileName->text(), Properties(), error);
    if (FValid) {
        lbError->clear();
    } else {
        // Called before the error text is set, so a text that an override puts into lbError would
        // be replaced.
        DestinationInvalid();
        lbError->setText(error);
    }
    ShowFolderNote(lbNote, FValid ? ExtractPathPart(edFileName->text()) : QString());
    EnableOK(FValid);
    return FValid;
}

void TWizardFileFrame::avoidExisting()
{
    ValidateDestination();
    // Ends when PrepareName yields a name that does not exist on disk. QFileInfo::exists is also
    // true for folders, so a folder of that name is avoided too. The check afterwards makes the
    // error and the note match the final text.
    while (QFileInfo::exists(edFileName->text()))
        edFileName->setText(TWizardFileHelper::PrepareName(edFileName->text()));
    ValidateDestination();
}

void TWizardFileFrame::Load()
{
    TCommonWizardFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    QString name = props->Destination();
    // A destination ending in "/" or ":" is a folder, so a file name has to be added.
    if (!name.isEmpty() && (name.endsWith(u'/') || name.endsWith(u':'))) {
        TFileList *list = props->List();
        // The name comes from the first listed file. With an empty list the last part of the
        // folder serves instead: "/out/scans/" gives "scans".
        QString file = list->Count() > 0 ? ExtractNamePart(list->GetFile(0)) : QString();
        if (list->Count() == 0)
            file = ExtractNamePart(ExcludeTrailingDelimiter(name));
        // A root folder has no usable last part, so a fixed, translated name is used.
        if (file.isEmpty() || file == QStringLiteral("/"))
            file = _(QStringLiteral("converted"));
        name += file;
    }
    QString ext = props->DefaultExt();
    // The extension may be stored with or without its dot. For the destination "/out/", a first
    // file "a.doc" and either "pdf" or ".pdf", the proposal is "/out/a.pdf".
    if (!ext.isEmpty() && !name.isEmpty())
        name = ChangeFileExt(name, ext.startsWith(u'.') ? ext : u'.' + ext);
    edFileName->setText(name);
    avoidExisting();
    cbCopyDateStamps->setChecked(props->CopyDateStamps);
    edFileName->setFocus();
}

void TWizardFileFrame::Save()
{
    TCommonWizardFrame::Save();
    // Thrown before this page writes its values, so a wrong name never replaces the stored
    // destination.
    if (!ValidateDestination())
        throw EAbort("invalid file name");
    TCustomProperties *props = Properties();
    if (!props)
        return;
    props->SetDestination(edFileName->text());
    props->CopyDateStamps = cbCopyDateStamps->isChecked();
    // One output name does not by itself mean combining: the switch is on just for option sets
    // that carry potAlwaysCombine.
    props->SetCombineFiles(props->PropertyOptions().testFlag(potAlwaysCombine));
}

void TWizardFileFrame::ChooseFile()
{
    TWizardFileHelper::ExecuteFileDialog(edFileName, Properties());
}

void TWizardFileFrame::SetAsDefault()
{
    // The default is a folder, so the file name is cut off first.
    if (TProjectData *project = ProjectData())
        project->SetDefaultFolder(ExtractPathPart(edFileName->text()));
}

void TWizardFileFrame::UseSourceFolder()
{
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // When the list yields no common folder, the default folder stands in.
    QString folder = ListFolder(props);
    if (folder.isEmpty())
        folder = props->GetDefaultFolder();
    // Swaps the folder and keeps the typed name: "/out/a.pdf" with source folder "/docs" becomes
    // "/docs/a.pdf". The new folder may already hold that name, so avoidExisting has to follow.
    edFileName->setText(IncludeTrailingDelimiter(folder) + ExtractNamePart(edFileName->text()));
    avoidExisting();
}

void registerWizardFile()
{
    RegisterWizardFrame(&TWizardFileFrame::staticMetaObject, QStringLiteral("SelectFile"));
}
