// The process's private run folder: created on first use (mode 0700, one per process) and
// removed with its content when the process exits. It holds a note naming its owner, so that a
// later run can tell the folder of a program that was killed from one of a program still running.
#pragma once
#include <QByteArray>
#include <QString>

// Path of the run folder, without a trailing "/". Throws std::runtime_error when it cannot be made.
QString RunFolderPath();

// The note a run folder keeps about the process Pid that owns it: its id, its start time, the
// boot and the process-id namespace it runs in, and the machine (its name, and its id where the
// system has one), one "name value" line each. Empty when Pid does not run.
QByteArray RunFolderOwnerNote(qint64 Pid);
// The note's file name inside the run folder.
extern const char kRunFolderOwnerNote[];

// Removes the run folders in Folder (the system's temporary folder when empty) that programs of
// this user left behind: only folders of the run folder's own naming, owned by the user, never
// through a link, and only when their note names a process of this machine that no longer runs.
// A folder without a readable note, or whose owner cannot be told (another machine, another
// process-id namespace), stays. Nothing on another mount is removed, a bind mount included; what
// stays of a folder keeps its note, so that a later sweep takes it once the mount is gone.
// Answers how many folders went.
int SweepStaleRunFolders(const QString &Folder = QString());
