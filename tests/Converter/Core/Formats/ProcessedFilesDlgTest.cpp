/*
 * Drives the dialog that decides what happens to source files after a conversion, and compares its
 * controls with the properties it reads and writes. One test calls Open and Apply directly on a
 * dialog that is never shown. The other runs the modal Execute with a scripted folder picker and
 * leaves it by Cancel.
 */
#include "Converter/Core/Formats/ProcessedFilesDlg.h"

#include "Common/cmProp.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "ModalDriver.h"
#include "WizardFixtures.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(ProcessedFilesDialog, ChoicesOfTheSourceFiles)
{
    // A folder outranks the delete flag: with "/done" and Delete both set, the move button is the
    // one checked. Delete decides only when the folder is empty.
    const struct
    {
        QString Success;
        bool Delete;
        const char *Checked;
    } opened[] = {{"/done", true, "rbSuccessMove"},
                  {"", true, "rbSuccessDeleteOriginals"},
                  {"", false, "rbSuccessDoNothing"}};
    for (const auto &c : opened) {
        TCustomProperties props;
        props.ProcessedFiles()->SuccessFolder = c.Success;
        props.ProcessedFiles()->DeleteOriginals = c.Delete;
        TProcessedFilesDialog dialog;
        dialog.Open(&props);
        EXPECT_TRUE(dialog.findChild<QRadioButton *>(QLatin1String(c.Checked))->isChecked()) << c.Checked;
        EXPECT_EQ(dialog.edSuccess->text(), c.Success);
    }

    // "Delete originals" with a folder typed: the folder is dropped on OK.
    TCustomProperties props;
    TProcessedFilesDialog dialog;
    dialog.Open(&props);
    // Typing a folder checks the move button by itself, so the delete button has to be checked
    // after this line. The blanks around the paths show that Apply trims them.
    dialog.edSuccess->setText(QStringLiteral(" /done "));
    EXPECT_TRUE(dialog.rbSuccessMove->isChecked());
    dialog.rbSuccessDeleteOriginals->setChecked(true);
    dialog.edError->setText(QStringLiteral(" /failed "));
    dialog.cbReadOnly->setChecked(true);
    dialog.Apply(&props);
    EXPECT_TRUE(props.ProcessedFiles()->SuccessFolder.isEmpty());
    EXPECT_TRUE(props.ProcessedFiles()->DeleteOriginals);
    EXPECT_EQ(props.ProcessedFiles()->ErrorFolder, QStringLiteral("/failed"));
    EXPECT_TRUE(props.ProcessedFiles()->MakeReadOnly);

    // Apply emptied the folder in the properties but not in the edit field, so going back to
    // moving brings "/done" back and clears the delete flag.
    dialog.rbSuccessMove->setChecked(true);
    dialog.Apply(&props);
    EXPECT_EQ(props.ProcessedFiles()->SuccessFolder, QStringLiteral("/done"));
    EXPECT_FALSE(props.ProcessedFiles()->DeleteOriginals);
}

TEST(ProcessedFilesDialog, FolderButtonsAndCancel)
{
    auto picker = std::make_shared<TChoicePicker>();
    // The picker is global, so it is reset at the end to keep it out of later tests.
    SetGlobalFilePicker(picker);
    TCustomProperties props;
    props.ProcessedFiles()->ErrorFolder = QStringLiteral("/failed");
    // Handed out in the order of the clicks: the success button gets "/moved", the error button
    // "/problems".
    picker->Folders = {QStringLiteral("/moved"), QStringLiteral("/problems")};
    // Must exist before Execute is called, as Execute doesn't return until the dialog closes. The
    // checks inside run while the dialog is open, and the click on Cancel comes last because it
    // ends the dialog.
    TModalDriver drive([](QDialog *D) {
        auto *dialog = static_cast<TProcessedFilesDialog *>(D);
        dialog->edSuccess->button()->click();
        dialog->edError->button()->click();
        EXPECT_EQ(dialog->edSuccess->text(), QStringLiteral("/moved"));
        EXPECT_TRUE(dialog->rbSuccessMove->isChecked());
        EXPECT_EQ(dialog->edError->text(), QStringLiteral("/problems"));
        dialog->Buttons->button(QDialogButtonBox::Cancel)->click();
    });
    EXPECT_FALSE(TProcessedFilesDialog::Execute(&props));
    EXPECT_EQ(picker->Captions, (QStringList{"Move processed files to", "Move problem files to"}));
    // The error field's current folder is offered to the picker as the starting point.
    EXPECT_EQ(picker->Proposed.last(), QStringLiteral("/failed"));
    // Cancel changes nothing.
    EXPECT_TRUE(props.ProcessedFiles()->SuccessFolder.isEmpty());
    EXPECT_EQ(props.ProcessedFiles()->ErrorFolder, QStringLiteral("/failed"));
    SetGlobalFilePicker(nullptr);
}

} // namespace
