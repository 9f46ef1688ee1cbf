// Small helpers shared by the test executables.
#pragma once
#include <QByteArray>
#include <QString>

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

} // namespace testsupport
