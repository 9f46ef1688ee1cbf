// Shared entry point of the test executables: a headless QApplication and a private
// per-run home, so no test touches the real user's settings.
#include "Platform/AtomicFile.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    IgnoreFileSizeSignal(); // as the program does at start
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kovelta-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    const QByteArray runtime = root + "/runtime";
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("HOME", root.constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
