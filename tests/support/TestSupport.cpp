#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

QByteArray golden(const QString &relative, const QByteArray &actual)
{
    const QByteArray expected = readAll(dataPath(relative));
    if (expected != actual)
        writeAll(QStringLiteral(KOVELTA_BINARY_DIR "/golden-actual/") + relative, actual);
    return expected;
}

} // namespace testsupport
