// Small helpers shared by the test executables.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// Folder of the checked-in fixtures (tests/data).
QString dataPath(const QString &relative = QString());

// Whole content of a file; an empty array when it cannot be read.
QByteArray readAll(const QString &fileName);

// Writes bytes to a file, creating missing folders; false on failure.
bool writeAll(const QString &fileName, const QByteArray &bytes);

// Waits (at most TimeoutMs) until the process is gone or a zombie waiting for its reaper: a
// killed process may still show as running for a moment. True when it went.
bool waitProcessGone(qint64 Pid, int TimeoutMs = 10000);

// The golden fixture under tests/data; when actual differs from it, actual is also written to
// "golden-actual/" + relative in the build folder, for a look or to replace the fixture.
QByteArray golden(const QString &relative, const QByteArray &actual);

// Runs a command-line tool to its end (at most a minute): its exit code (-1 when it crashed or
// never ran) and its standard output followed by its error output.
struct TToolRun
{
    int Code = -1;
    QString Out;
};
TToolRun runTool(const QString &Program, const QStringList &Args);

// True when the PDF tools the checks use are installed: qpdf, pdfinfo, pdftotext, pdffonts.
bool havePdfTools();

} // namespace testsupport
