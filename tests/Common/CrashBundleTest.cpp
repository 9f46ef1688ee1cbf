/*
 * Writes a crash bundle from a folder of prepared attachments and checks what reaches the disk.
 * The attachments cover a small file, one at the size limit, a named pipe, a missing path and a
 * second file of the same name. The bundle must hold the report and the two small files, with
 * access for the owner alone.
 */
#include "Platform/CrashBundle.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives the permission bits without the file type, or -1 when stat fails, so a missing path cannot
// match an expected mode.
int modeOf(const QString &Path)
{
    struct stat st;
    return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

TEST(CrashBundleTest, PrivateFolderWithReportAndOnlySmallRegularAttachments)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + u'/';
    testsupport::writeAll(root + QStringLiteral("small.xml"), QByteArray(99, 's'));
    testsupport::writeAll(root + QStringLiteral("atlimit.xml"), QByteArray(100, 'l'));
    QDir().mkpath(root + QStringLiteral("other"));
    testsupport::writeAll(root + QStringLiteral("other/small.xml"), "twin");
    // Opening a pipe for reading blocks until a writer comes, so a bundle writer that tried to
    // copy it would hang here.
    const QString fifo = root + QStringLiteral("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    TCrashReportData data;
    data.ExceptionClass = QStringLiteral("std::logic_error");
    data.Message = QStringLiteral("unexpected state");
    data.Lines << QStringLiteral("Source = /in/a.xml");
    // The limit itself is already too large: 99 bytes are attached, 100 are not.
    data.MaxAttachmentSize = 100;
    data.Attachments << root + QStringLiteral("small.xml") << root + QStringLiteral("atlimit.xml") << fifo
                     << root + QStringLiteral("missing.xml") << root + QStringLiteral("other/small.xml");

    QString error;
    const QString bundle = WriteCrashBundle(root + QStringLiteral("Crash"), data, &error);
    ASSERT_FALSE(bundle.isEmpty()) << error.toStdString();
    EXPECT_EQ(modeOf(root + QStringLiteral("Crash")), 0700);
    EXPECT_EQ(modeOf(bundle), 0700);
    EXPECT_EQ(QDir(bundle).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("Report.txt"), QStringLiteral("small (2).xml"),
                           QStringLiteral("small.xml")}));
    // Joining without a separator relies on the returned bundle path ending in a slash.
    for (const QString &name : QDir(bundle).entryList(QDir::Files))
        EXPECT_EQ(modeOf(bundle + name), 0600) << name.toStdString();
    EXPECT_EQ(testsupport::readAll(bundle + QStringLiteral("small (2).xml")), "twin");

    const QString report = QString::fromUtf8(testsupport::readAll(bundle + QStringLiteral("Report.txt")));
    EXPECT_TRUE(report.contains(QStringLiteral("Exception: std::logic_error\r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Message: unexpected state\r\n")));
    EXPECT_TRUE(report.contains(QStringLiteral("Source = /in/a.xml\r\n")));
    EXPECT_FALSE(report.contains(QStringLiteral("atlimit")));

    // A second report of the same second gets a folder of its own.
    const QString second = WriteCrashBundle(root + QStringLiteral("Crash"), data);
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(second, bundle);
}

} // namespace
