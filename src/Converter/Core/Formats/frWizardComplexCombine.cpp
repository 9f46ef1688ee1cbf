/*
 * Adds five exclusive grouping buttons to the folder page and keeps the inherited destination edit
 * in step with them. Prepare looks up the "Combine" set, Load turns its stored mode into a checked
 * button, and Save turns the checked button back into a mode. FCombine is filled in Prepare, so
 * Prepare has to run before Load and Save can reach the grouping. With "one file" chosen the
 * inherited edit holds a file name, otherwise a folder; RadioClicked makes that switch and
 * remembers the last button to know when to undo it.
 */
#include "Converter/Core/Formats/frWizardComplexCombine.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Formats/CombineProp.h"
#include "Converter/Core/Formats/WizardFileHelper.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TWizardComplexCombineFrame::TWizardComplexCombineFrame(QWidget *AOwner) : TWizardFolderFrame(AOwner)
{
    gbCombine = new QGroupBox(pnClient);
    gbCombine->setObjectName(QStringLiteral("gbCombine"));
    const auto radio = [this](const char *Caption, const char *Name) {
        auto *button = new QRadioButton(QLatin1String(Caption), gbCombine);
        button->setObjectName(QLatin1String(Name));
        // Qt emits clicked for user actions, not for setChecked, so Load has to call RadioClicked
        // itself.
        connect(button, &QRadioButton::clicked, this, [this, button] { RadioClicked(button); });
        return button;
    };
    rbCombine = radio("Combine all documents into one file", "rbCombine");
    rbCombineFolders = radio("Combine files by folders", "rbCombineFolders");
    rbCombinePartName = radio("Combine by common name part", "rbCombinePartName");
    rbCombineWords = radio("Combine by common words in the name", "rbCombineWords");
    rbEveryFile = radio("Every document to separate file", "rbEveryFile");
    auto *group = new QVBoxLayout(gbCombine);
    for (QRadioButton *button : {rbCombine, rbCombineFolders, rbCombinePartName, rbCombineWords, rbEveryFile})
        group->addWidget(button);

    if (auto *grid = qobject_cast<QGridLayout *>(pnClient->layout())) {
        // The inherited grid gives its stretch to its last row. With 9 rows, row 8 loses the
        // stretch, the group goes into row 9 and row 10 takes the stretch, which keeps the content
        // at the top.
        const int row = grid->rowCount();
        grid->setRowStretch(row - 1, 0);
        grid->addWidget(gbCombine, row, 0, 1, 3);
        grid->setRowStretch(row + 1, 1);
    }
    btnUseSource->hide();
    cbCopyDateStamps->hide();
}

void TWizardComplexCombineFrame::Prepare()
{
    TCustomProperties *props = Properties();
    if (props && props->GetConvertTypeCmd().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        // The extension edit is hidden but still filled by the inherited Load and stored by the
        // inherited Save, so its value survives.
        lbDefaultExt->hide();
        edDefaultExt->hide();
    }
    TWizardFolderFrame::Prepare();
    // The inherited Prepare sets this box's visibility again, so the hide has to follow it.
    cbCopyDateStamps->hide();
    // FCombine is null when the property is missing or is of another class; Load and Save test for
    // that.
    FCombine =
        props ? qobject_cast<TCombineProperties *>(props->FindProperty(QStringLiteral("Combine"))) : nullptr;
}

void TWizardComplexCombineFrame::Load()
{
    TWizardFolderFrame::Load();
    if (!FCombine)
        return;
    switch (FCombine->CombineBy()) {
    case byOneFile:
        rbCombine->setChecked(true);
        break;
    case byNone:
        rbEveryFile->setChecked(true);
        break;
    case byFolder:
        rbCombineFolders->setChecked(true);
        break;
    case byNamePart:
        rbCombinePartName->setChecked(true);
        break;
    case byWords:
        rbCombineWords->setChecked(true);
        break;
    default:
        break;
    }
    BeginUpdate();
    // RadioClicked ends in SaveAndRebuildChecked, hence the update bracket around it. Passing
    // rbCombine records it as the last button, so the next click on another grouping restores the
    // folder wording.
    RadioClicked(rbCombine->isChecked() ? rbCombine : nullptr);
    EndUpdate();
}

void TWizardComplexCombineFrame::RadioClicked(QRadioButton *Sender)
{
    const bool oneFile = rbCombine->isChecked();
    if (oneFile) {
        lbFolder->setText(_(QStringLiteral("File name:")));
        TWizardFileHelper::ValidateFileName(edFolder, Properties(), edFolder->text());
        lbDefaultExt->setEnabled(false);
        edDefaultExt->setEnabled(false);
    } else if (FLastRadio == rbCombine) {
        lbFolder->setText(_(QStringLiteral("Folder name:")));
        edFolder->setText(ExtractPathPart(edFolder->text()));
        lbDefaultExt->setEnabled(true);
        edDefaultExt->setEnabled(true);
    }
    cbKeepStructure->setEnabled(!oneFile);
    // Set after the comparison above, which needs the previous button.
    FLastRadio = Sender;
    SaveAndRebuildChecked();
}

void TWizardComplexCombineFrame::Save()
{
    // Comes first: it throws when the destination is invalid, before the grouping is touched, and
    // it sets CombineFiles to false, which would undo the true set below.
    TWizardFolderFrame::Save();
    TCustomProperties *props = Properties();
    if (!FCombine || !props)
        return;
    if (rbCombine->isChecked()) {
        FCombine->SetCombineBy(byOneFile);
        // The destination names the combined file: its delimiter goes.
        props->SetCombineFiles(true);
        return;
    }
    props->SetCombineFiles(false);
    // The final branch also catches the case of no button being checked, which is stored as
    // byNone.
    if (rbCombineFolders->isChecked())
        FCombine->SetCombineBy(byFolder);
    else if (rbCombinePartName->isChecked())
        FCombine->SetCombineBy(byNamePart);
    else if (rbCombineWords->isChecked())
        FCombine->SetCombineBy(byWords);
    else
        FCombine->SetCombineBy(byNone);
    props->KeepFolderStructure = cbKeepStructure->isChecked();
}

void registerWizardComplexCombine()
{
    RegisterWizardFrame(&TWizardComplexCombineFrame::staticMetaObject, QStringLiteral("ComplexCombine"));
}
