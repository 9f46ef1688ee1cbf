// Folder, open and save dialogs go through a picker, as messages go through the prompter, so that
// tests replace it and never block on a dialog.
#pragma once
#include <QString>
#include <memory>

class QWidget;

class IFilePicker
{
public:
    virtual ~IFilePicker() = default;
    // Lets the user choose a folder, starting at Folder; true with Folder set to the choice.
    virtual bool BrowseForFolder(QWidget *Parent, const QString &Caption, QString &Folder) = 0;
    // Lets the user choose a file to open; Filter is a Qt name filter ("Logs (*.log);;All (*)").
    virtual bool OpenFileName(QWidget *Parent, const QString &Caption, const QString &Filter,
                              QString &FileName) = 0;
    // Lets the user name a file to write; DefaultExt (without the dot) is added when the chosen
    // name has no extension.
    virtual bool SaveFileName(QWidget *Parent, const QString &Caption, const QString &Filter,
                              const QString &DefaultExt, QString &FileName) = 0;
};
using IFilePickerPtr = std::shared_ptr<IFilePicker>;

// The program's picker: the desktop's file dialogs unless replaced.
IFilePickerPtr GlobalFilePicker();
// Replaces the picker; null restores the file dialogs.
void SetGlobalFilePicker(IFilePickerPtr Picker);
