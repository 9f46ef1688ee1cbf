// Shell item routines over the opaque item value (a path, or an archive and an entry).
#pragma once

#include "Platform/ShellItem.h"

#include <QByteArray>
#include <QString>

// An item for a path; a path running through an archive file ("a.zip/dir/x.xml")
// becomes an item inside that archive. Empty for an empty or over-long path.
TShellItem PathToPIDL(const QString &Path);
// The parsing name of an item (see GetParsingName).
QString PIDLToPath(const TShellItem &Item);
// The folder item of a path when it names a directory or an archive file; empty otherwise.
TShellItem GetShellFolderOfPath(const QString &Path);
// Archive path + "/" + entry for an item inside an archive, the path otherwise.
QString GetParsingName(const TShellItem &Item);
// The parsing name, or the name inside its folder.
QString GetPIDLDisplayName(const TShellItem &Item, bool ForParsing);
bool SamePIDL(const TShellItem &A, const TShellItem &B);
// An item as bytes for storing in a record, and back; bytes that hold no item give an empty one.
QByteArray PIDLToBytes(const TShellItem &Item);
TShellItem PIDLFromBytes(const QByteArray &Bytes);

// Special folders by their CSIDL numbers (desktop, documents, application data ...).
bool GetSpecialFolder(int Csidl, QString &Path, TShellItem &Item);
bool GetSpecialFolderPath(int Csidl, QString &Path);
