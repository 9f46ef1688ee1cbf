// Where every output lands: the destination name of a list entry, the kept folder structure,
// numbered names that avoid collisions, and the refusal to convert a file onto itself.
#pragma once
#include "Common/cmProp.h"

#include <QString>

class TCustomTask;

// Per-entry information "virtual_path": the folder the entry is treated as coming from.
struct TVirtualPath
{
    QString Path;
};
extern const char *const VirtualPathInfoName; // "virtual_path"

// The destination of list entry Index of the option set.
QString BuildDestination(TCustomProperties *Properties, int Index);

// FileName reduced to the folders to keep: level 0 or less strips the list's base path,
// level n keeps the folders below the root up to the n-th delimiter ("/a/b/c.xml" at level 2
// gives "a/c.xml").
QString KeepFolderLevel(const TFileList *List, const QString &FileName, int Level);

// Something (a file, a folder, or a link, even a dangling one) already has that name.
bool NameExists(const QString &Path);

// The last character is a delimiter or ":", or the path names an existing folder.
bool IsFolderPath(const QString &Path);

// The first of "name (000).ext", "name (001).ext" ... that no file or folder has.
QString AutoRenameDestination(const QString &FileName);

// FileName with its extension replaced by Ext ("" removes it; Ext keeps its own dot).
QString ChangeFileExt(const QString &FileName, const QString &Ext);

// Same path, or the same file reached another way (a link): same device and inode.
bool IsSameFile(const QString &A, const QString &B);

// The per-file check before converting Source into Dest: unless the option set allows it, a
// destination that is the source itself is renamed (potAutoRenameIfExists) or refused with a
// message through the task's controller; a refusal gives the controller's answer (crSkip for
// an answer crOK: nothing is converted).
TConvertResult CheckConvertToItself(TCustomTask *Task, const QString &Source, QString &Dest);
