/*
 * Holds the program's one file picker and supplies a default that shows Qt's dialogs. The default
 * is created on first request and then shared. In each dialog method the name or folder passed in
 * is the starting point and is overwritten only when the user confirms.
 */
#include "Converter/Core/FilePicker.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

class TDialogFilePicker : public IFilePicker
{
public:
    bool BrowseForFolder(QWidget *Parent, const QString &Caption, QString &Folder) override
    {
        const QString chosen = QFileDialog::getExistingDirectory(Parent, Caption, Folder);
        if (chosen.isEmpty())
            return false;
        Folder = chosen;
        return true;
    }

    bool OpenFileName(QWidget *Parent, const QString &Caption, const QString &Filter,
                      QString &FileName) override
    {
        const QString chosen = QFileDialog::getOpenFileName(Parent, Caption, FileName, Filter);
        if (chosen.isEmpty())
            return false;
        FileName = chosen;
        return true;
    }

    bool SaveFileName(QWidget *Parent, const QString &Caption, const QString &Filter,
                      const QString &DefaultExt, QString &FileName) override
    {
        // A dialog object is used here because the static helper takes no default suffix.
        QFileDialog dialog(Parent, Caption, FileName, Filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(DefaultExt);
        if (!FileName.isEmpty())
            dialog.selectFile(FileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        FileName = dialog.selectedFiles().constFirst();
        return true;
    }
};

IFilePickerPtr &pickerSlot()
{
    static IFilePickerPtr picker;
    return picker;
}

} // namespace

IFilePickerPtr GlobalFilePicker()
{
    IFilePickerPtr &p = pickerSlot();
    // Also true after SetGlobalFilePicker was given null, which is how the default returns.
    if (!p)
        p = std::make_shared<TDialogFilePicker>();
    return p;
}

void SetGlobalFilePicker(IFilePickerPtr Picker)
{
    // Callers that still hold the former picker keep it alive.
    pickerSlot() = std::move(Picker);
}
