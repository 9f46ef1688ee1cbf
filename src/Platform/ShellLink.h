// Reader of ".lnk" shortcut files. Every length and offset in the file is checked
// against the bytes actually read; anything out of bounds rejects the file.
#pragma once

#include <QByteArray>
#include <QString>

struct TShellLinkInfo
{
    quint32 LinkFlags = 0;
    quint32 FileAttributes = 0;
    quint32 FileSize = 0;
    QString LocalBasePath; // local target path with the common path suffix appended
    QString NetworkPath;   // share name with the common path suffix appended
    QString Name;
    QString RelativePath;
    QString WorkingDir;
    QString Arguments;
    QString IconLocation;
};

// Larger files are not shortcuts.
constexpr qint64 MaxShellLinkSize = 1 << 20;

bool ParseShellLink(const QByteArray &Data, TShellLinkInfo &Info, QString *Error = nullptr);
bool ReadShellLink(const QString &FileName, TShellLinkInfo &Info, QString *Error = nullptr);

// The target as a path on this system: the relative path (resolved against the
// shortcut's folder) when it exists, else an absolute local path, else the resolved
// relative path; empty when the file cannot be read or names no usable target.
QString ShellLinkTarget(const QString &FileName);
