// Checks of a typed destination and the decorations of the destination edits, shared by the
// destination pages and the combine pages.
//
// Paths here are local and absolute: they begin with "/". The top-level folder of a path stands
// for the drive it is on, and a folder on an optical disc (iso9660 or udf) cannot be written.
#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

class QLabel;
class QWidget;
class TButtonEdit;
class TCustomProperties;

// The file-system type of an existing folder ("ext4", "iso9660" ...). The program asks the system;
// tests replace it.
using TFileSystemTypeProbe = std::function<QByteArray(const QString &Folder)>;
TFileSystemTypeProbe &FileSystemTypeProbe();

class TWizardPathHelper
{
public:
    // The checks common to files and folders, first failure wins: "File name can not be empty",
    // "Invalid characters in the path" (control characters, '"', '<', '>', '|'), "Invalid path"
    // (not absolute), "Invalid drive" (its top-level folder is missing), "Can not write files to
    // CD-ROM" (the nearest existing folder is on an optical disc). Error is empty on success.
    static bool CheckPath(const QString &Text, QString &Error);
};

class TWizardFileHelper : public TWizardPathHelper
{
public:
    // CheckPath, then "Please, point out the file name" (ends with "/"), "Can not create files in
    // this folder" (its folder exists and cannot be written), "The folder with such name already
    // exists", "Can not convert file to itself" (a file of the list, also through a link).
    static bool CheckFileName(const QString &Text, TCustomProperties *Properties, QString &Error);
    // a.pdf gives "a (converted).pdf" ("converted" translated).
    static QString PrepareName(const QString &Name);
    // The save dialog of a combined output; the edit takes the chosen name, with DefaultExt added
    // when it has no extension.
    static void ExecuteFileDialog(TButtonEdit *Edit, TCustomProperties *Properties);
    // Proposes a combined output name when the edit holds none: the first file's folder name (or
    // its file name) with DefaultExt, in Folder (or the default folder); renamed while it is a
    // source or an existing folder.
    static void ValidateFileName(TButtonEdit *Edit, TCustomProperties *Properties, const QString &Folder);
    // Adds the "." button: the edit becomes the list's base folder (the default folder when the
    // list has none) followed by the current file name.
    static void AddCurrentFolderButton(TButtonEdit *Edit);
};

class TWizardFolderHelper : public TWizardPathHelper
{
public:
    // CheckPath on the text with a trailing "/", then "Can not create files in this folder" when
    // that folder exists and cannot be written.
    static bool CheckFolder(const QString &Text, TCustomProperties *Properties, QString &Error);
    // Adds the "." button: the edit becomes the list's base folder (the default folder when the
    // list has none).
    static void AddCurrentFolderButton(TButtonEdit *Edit);
};

// The folder of the wizard's option set's file list (BasePath, else the folder of its first file);
// empty when the list is empty.
QString ListFolder(TCustomProperties *Properties);

// Whether a destination page offers "Copy original timestamps": only for files written as files.
bool OffersCopyDateStamps(const TCustomProperties *Properties);

// The red, word-wrapping label "lbError" that shows why a destination is wrong.
QLabel *NewErrorLabel(QWidget *Parent);
// The word-wrapping label "lbNote" that says when the destination folder will be made.
QLabel *NewNoteLabel(QWidget *Parent);
// Shows on Note that Folder will be made when it is not there; hides it otherwise (and for an
// empty Folder: a destination that is wrong says so in lbError instead).
void ShowFolderNote(QLabel *Note, const QString &Folder);
