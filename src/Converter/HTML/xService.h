// The process list: every process's id, parent id and program name, read from /proc.
#pragma once
#include <QHash>
#include <QString>

struct TProcessEntry
{
    qint64 ProcessId = 0;
    qint64 ParentProcessId = 0;
    QString ExeFile; // the program's name
};

class TProcessList
{
public:
    // Takes the snapshot.
    TProcessList();
    void CreateSnapshot();
    // Null when the process is not in the snapshot.
    const TProcessEntry *FindProcess(qint64 ProcessId) const;
    int Count() const { return int(ProcessIdHashTable.size()); }

    QHash<qint64, TProcessEntry> ProcessIdHashTable;
};

// Whether this process runs as a system service. Never here: services of that kind exist only
// on the other platform.
bool IsServiceProcess();
