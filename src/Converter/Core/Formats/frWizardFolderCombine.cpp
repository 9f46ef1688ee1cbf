/*
 * Lets a batch go either into a folder or into one combined file, by adding two radio buttons and
 * a file edit to the folder page it extends. Each mode has its own check and its own result: the
 * folder's lives in the base class, the file's in FFileValid, and the checked radio button decides
 * which one Next and Start follow. Load splits a stored destination over both edits,
 * UpdateControls moves the page between the modes, and Save writes back the mode that is selected.
 * UpdateControls reads the radio buttons, so they must be set before it runs.
 */
#include "Converter/Core/Formats/frWizardFolderCombine.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Converter/Core/dmProject.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// The base constructor has already built and laid out the folder controls. This one adds its own
// and then arranges both sets again.
TWizardFolderCombineFrame::TWizardFolderCombineFrame(QWidget *AOwner) : TWizardFolderFrame(AOwner)
{
    rbSeparate = new QRadioButton(QStringLiteral("Each document into a separate file"), pnClient);
    rbSeparate->setObjectName(QStringLiteral("rbSeparate"));
    rbCombine = new QRadioButton(QStringLiteral("Combine all documents into one file"), pnClient);
    rbCombine->setObjectName(QStringLiteral("rbCombine"));
    lbFileName = new QLabel(QStringLiteral("File name:"), pnClient);
    edFileName = new TButtonEdit(pnClient);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    lbFileName->setBuddy(edFileName);

    // The folder page's rows, with the two choices and the file edit among them.
    delete pnClient->layout();
    // A widget holds only one layout, so the base page's had to be deleted first. Deleting a
    // layout leaves its widgets alive as children of pnClient, and they are placed again here.
    auto *grid = new QGridLayout(pnClient);
    int row = 0;
    grid->addWidget(rbSeparate, row++, 0, 1, 3);
    grid->addWidget(lbFolder, row++, 0, 1, 3);
    grid->addWidget(edFolder, row++, 0, 1, 3);
    grid->addWidget(cbKeepStructure, row++, 0, 1, 3);
    grid->addWidget(rbCombine, row++, 0, 1, 3);
    grid->addWidget(lbFileName, row++, 0, 1, 3);
    grid->addWidget(edFileName, row++, 0, 1, 3);
    // No increment here: the two buttons share row 7, and the next line moves on. The extension
    // label and its edit share row 9 in the same way.
    grid->addWidget(bnSetDefault, row, 0);
    grid->addWidget(btnUseSource, row++, 1);
    grid->addWidget(cbCopyDateStamps, row++, 0, 1, 3);
    grid->addWidget(lbDefaultExt, row, 0);
    grid->addWidget(edDefaultExt, row++, 1);
    grid->addWidget(lbError, row++, 0, 1, 3);
    grid->addWidget(lbNote, row++, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    // By now row is 12, one below the note, so this empty row takes the spare height and the
    // controls stay together at the top.
    grid->setRowStretch(row, 1);

    // clicked comes from the user and not from setChecked, so code that sets the buttons, as Load
    // does, has to call UpdateControls itself.
    connect(rbSeparate, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    connect(rbCombine, &QRadioButton::clicked, this, [this] { UpdateControls(); });
    // Without the test, a change of the file name in folder mode would put the file's error into
    // lbError and let it decide Next in place of the folder's result.
    connect(edFileName, &TButtonEdit::textChanged, this, [this] {
        if (rbCombine->isChecked())
            CheckFile();
    });
    connect(edFileName, &TButtonEdit::returnPressed, this, [this] { CheckFile(); });
    connect(edFileName, &TButtonEdit::buttonClicked, this,
            [this] { TWizardFileHelper::ExecuteFileDialog(edFileName, Properties()); });
}

void TWizardFolderCombineFrame::Prepare()
{
    TWizardFolderFrame::Prepare();
    cbCopyDateStamps->hide();
}

// The base fills the folder page first, then a combined destination is split. With combining on,
// "/out/all.pdf" goes whole into the file edit and its folder part into the folder edit. A
// destination that ends in a slash or is an existing directory is not taken as a file name.
void TWizardFolderCombineFrame::Load()
{
    TWizardFolderFrame::Load();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    // The return for missing properties stands before this, so BeginUpdate is matched by EndUpdate
    // on the way through.
    BeginUpdate();
    const bool combine = props->CombineFiles();
    const QString dest = props->Destination();
    // A combined destination names the file: the folder edit takes its folder.
    if (combine && !dest.isEmpty() && !dest.endsWith(u'/') && !QFileInfo(dest).isDir()) {
        edFileName->setText(dest);
        edFolder->setText(ExtractPathPart(dest));
        ValidateDestination();
    }
    rbCombine->setChecked(combine);
    rbSeparate->setChecked(!combine);
    cbKeepStructure->setChecked(props->KeepFolderStructure);
    // Comes after the radio buttons and the structure box are set, because it reads the buttons
    // and ends by saving the page.
    UpdateControls();
    EndUpdate();
}

void TWizardFolderCombineFrame::SelectFirstControl()
{
    // The edit of the inactive mode is disabled and could not take the focus. isVisibleTo(this)
    // also holds while the page itself is not shown yet, where isVisible would be false.
    QWidget *edit = rbCombine->isChecked() ? edFileName->edit() : edFolder->edit();
    if (edit->isEnabled() && edit->isVisibleTo(this))
        edit->setFocus();
}

bool TWizardFolderCombineFrame::CanNext()
{
    return rbCombine->isChecked() ? FFileValid : TWizardFolderFrame::CanNext();
}

// rbCombine is null until the constructor body has made the button, hence the null test. While
// combining, the passed value is dropped and the last result of CheckFile is used.
void TWizardFolderCombineFrame::EnableNext(bool Enable)
{
    // While combining, the folder's check does not decide.
    TWizardFolderFrame::EnableNext(rbCombine && rbCombine->isChecked() ? FFileValid : Enable);
}

// Refreshes FFileValid, which CanNext and EnableNext use later without checking again, so it has
// to run after a change to the file name. A wrong name clears the folder note.
bool TWizardFolderCombineFrame::CheckFile()
{
    QString error;
    FFileValid = TWizardFileHelper::CheckFileName(edFileName->text(), Properties(), error);
    lbError->setText(error);
    ShowFolderNote(lbNote, FFileValid ? ExtractPathPart(edFileName->text()) : QString());
    // Names the base version to pass the file's result straight on, without the choice made in
    // this class's override.
    TWizardFolderFrame::EnableNext(FFileValid);
    return FFileValid;
}

// Each mode takes its starting value from the other one's edit, so a switch does not lose the
// folder already chosen.
void TWizardFolderCombineFrame::UpdateControls()
{
    const bool separate = rbSeparate->isChecked();
    lbFolder->setEnabled(separate);
    edFolder->setEnabled(separate);
    cbKeepStructure->setEnabled(separate);
    if (separate) {
        // Only an empty folder is filled, so a folder that was typed stays. With "/out/all.pdf" as
        // the file, an empty folder edit gets the /out part.
        if (edFolder->text().isEmpty())
            edFolder->setText(ExtractPathPart(edFileName->text()));
        ValidateDestination();
    }
    lbFileName->setEnabled(!separate);
    edFileName->setEnabled(!separate);
    if (!separate) {
        // The folder text goes in as the basis for a proposed name. This must come before
        // CheckFile, which judges whatever the edit holds afterwards.
        TWizardFileHelper::ValidateFileName(edFileName, Properties(), edFolder->text());
        CheckFile();
    }
    // Last, so that the controls are already adjusted and checked when the page is saved.
    SaveAndRebuildChecked();
}

// The two modes write different things. Folder mode clears CombineFiles and leaves the destination
// to the folder page, while combining stores the full file name as the destination.
void TWizardFolderCombineFrame::Save()
{
    TCustomProperties *props = Properties();
    if (!rbCombine->isChecked()) {
        if (props)
            props->SetCombineFiles(false);
        TWizardFolderFrame::Save();
        // Written after the folder page's Save has returned, so a folder refused there leaves this
        // setting as it was.
        if (props)
            props->KeepFolderStructure = cbKeepStructure->isChecked();
        return;
    }
    // Checked before anything is written, so a refused name leaves the properties unchanged.
    // CheckFile has just put the reason into lbError, and the exception carries the same text.
    if (!CheckFile())
        throw EAbort(lbError->text().toStdString());
    // Skips the folder page's Save on purpose: its folder check does not apply while combining.
    TCommonWizardFrame::Save();
    if (!props)
        return;
    props->SetDestination(edFileName->text());
    props->SetCombineFiles(true);
}

void TWizardFolderCombineFrame::SetAsDefault()
{
    // UpdateControls enables the folder edit exactly in folder mode, so its state tells the mode
    // here. While combining, the default folder is taken from the file name, and without a project
    // nothing happens.
    if (edFolder->isEnabled()) {
        TWizardFolderFrame::SetAsDefault();
        return;
    }
    if (TProjectData *project = ProjectData())
        project->SetDefaultFolder(IncludeTrailingDelimiter(ExtractPathPart(edFileName->text())));
}

// Keeps the file's name and replaces its folder: with "/src" in the folder edit, "/out/all.pdf"
// becomes "/src/all.pdf". An empty file edit stays empty, because the result would be a folder
// without a name.
void TWizardFolderCombineFrame::UseSourceFolder()
{
    TWizardFolderFrame::UseSourceFolder();
    if (!edFileName->text().isEmpty())
        edFileName->setText(IncludeTrailingDelimiter(edFolder->text()) + ExtractNamePart(edFileName->text()));
}

void registerWizardFolderCombine()
{
    // The page is registered by its meta-object, and Qt can create an object from that only
    // through a constructor marked Q_INVOKABLE.
    RegisterWizardFrame(&TWizardFolderCombineFrame::staticMetaObject, QStringLiteral("SelectFolderCombine"));
}
