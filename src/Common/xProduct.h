// Process-wide product identity and the folders that hold the files installed beside the program.
#pragma once
#include <QString>
#include <QStringList>

// The product identifier ("ZembraKovelta"), set once at start-up; it names the help files.
QString &ProductId();
// The product's name as the window titles show it ("Zembra Kovelta"); the identifier when none
// was set.
QString ProductName();
void SetProductName(const QString &Name);

// Folders searched, in order, for files that come with the program: the executable's folder, then
// the installed share folder (<prefix>/share/zembrakovelta). Each ends with "/".
QStringList ProgramFolders();
// Replaces the searched folders (an empty list restores the default ones).
void SetProgramFolders(const QStringList &Folders);
// The first existing file RelativeName ("/" or "\" delimited) in the program folders; "" when none.
QString FindProgramFile(const QString &RelativeName);
