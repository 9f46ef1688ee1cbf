/*
 * Gives tests file access, golden comparison and control of child processes. Fixture paths start
 * at a root fixed at compile time, and golden() reads and writes through the same file helpers as
 * the tests. Nothing here throws or asserts: callers must check the returned values, and an
 * unreadable file looks just like an empty one.
 */
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace testsupport {

QString dataPath(const QString &relative)
{
    const QString root = QStringLiteral(KOVELTA_TEST_DATA);
    return relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
}

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeAll(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

namespace {

bool running(qint64 Pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(Pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray s = stat.readAll();
    // The command name in parentheses may itself hold ")", so the last one counts: in "42 (a) b) Z
    // 1" it is at 8, and the state at 10.
    const qsizetype close = s.lastIndexOf(')');
    return !(close > 0 && close + 2 < s.size() && s.at(close + 2) == 'Z');
}

} // namespace

bool waitProcessGone(qint64 Pid, int TimeoutMs)
{
    QDeadlineTimer deadline(TimeoutMs);
    while (running(Pid) && !deadline.hasExpired())
        QThread::msleep(10);
    // Asked afresh, so a process that ended during the last sleep still counts as gone.
    return !running(Pid);
}

QByteArray golden(const QString &relative, const QByteArray &actual)
{
    const QByteArray expected = readAll(dataPath(relative));
    // A missing fixture reads as empty, so any non-empty result is written out.
    if (expected != actual)
        writeAll(QStringLiteral(KOVELTA_BINARY_DIR "/golden-actual/") + relative, actual);
    return expected;
}

TToolRun runTool(const QString &Program, const QStringList &Args)
{
    QProcess p;
    p.start(Program, Args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

bool havePdfTools()
{
    for (const char *tool : {"qpdf", "pdfinfo", "pdftotext", "pdffonts"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

} // namespace testsupport
