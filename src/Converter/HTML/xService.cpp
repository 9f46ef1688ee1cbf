/*
 * Builds a table of processes by id from the stat files under /proc, which lookups then search
 * without reading /proc again, so their answers are as old as the last snapshot.
 */
#include "Converter/HTML/xService.h"

#include <QDir>
#include <QFile>

TProcessList::TProcessList()
{
    CreateSnapshot();
}

void TProcessList::CreateSnapshot()
{
    ProcessIdHashTable.clear();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // Folders such as /proc/sys are no processes; their names do not parse as numbers.
        if (!ok)
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue; // gone meanwhile
        const QByteArray s = stat.readAll();
        const qsizetype open = s.indexOf('('), close = s.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips ") ", so "7 (a) b) S 1 ..." gives "S" first and the parent id 1 second.
        const QList<QByteArray> rest = s.mid(close + 2).split(' ');
        TProcessEntry e;
        e.ProcessId = pid;
        e.ParentProcessId = rest.size() > 1 ? rest.at(1).toLongLong() : 0;
        e.ExeFile = QString::fromLocal8Bit(s.mid(open + 1, close - open - 1));
        ProcessIdHashTable.insert(pid, e);
    }
}

const TProcessEntry *TProcessList::FindProcess(qint64 ProcessId) const
{
    const auto it = ProcessIdHashTable.constFind(ProcessId);
    // The pointer goes into the table: a new snapshot makes it invalid.
    return it == ProcessIdHashTable.cend() ? nullptr : &it.value();
}

bool IsServiceProcess()
{
    return false;
}
