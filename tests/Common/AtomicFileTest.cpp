#include "Platform/AtomicFile.h"

#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

mode_t modeOf(const QString &FileName)
{
    struct stat st;
    return ::stat(QFile::encodeName(FileName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(BesideTempFile, CommitReplacesTheTargetKeepingItsPermissions)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(writeAll(target, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    TBesideTempFile temp(target);
    ASSERT_TRUE(temp.Create());
    EXPECT_TRUE(temp.FileName().startsWith(target + u'~'));
    EXPECT_EQ(modeOf(temp.FileName()), mode_t(0640));
    ASSERT_TRUE(writeAll(temp.FileName(), "new"));
    EXPECT_EQ(readAll(target), "old"); // untouched until the commit
    ASSERT_TRUE(temp.Commit());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.pdf")});
}

TEST(BesideTempFile, DroppedWithoutCommitLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    {
        TBesideTempFile first(target), second(target), typed(target, QStringLiteral(".rtf"));
        ASSERT_TRUE(first.Create());
        ASSERT_TRUE(second.Create());
        ASSERT_TRUE(typed.Create());
        EXPECT_NE(first.FileName(), second.FileName()); // each name is made exclusively
        EXPECT_TRUE(typed.FileName().startsWith(target + u'~') &&
                    typed.FileName().endsWith(QStringLiteral(".rtf")))
            << typed.FileName().toStdString();
        ASSERT_TRUE(writeAll(first.FileName(), "partial"));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    TBesideTempFile missing(dir.filePath(QStringLiteral("no/such/out.pdf")));
    QString error;
    EXPECT_FALSE(missing.Create(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(missing.Commit());
}

TEST(AtomicFile, AWriteThatMeetsAFullDiskIsNeverCommitted)
{
    testsupport::TSmallDisk disk(64 * 1024);
    ASSERT_TRUE(disk.IsValid());
    const QString target = disk.File(QStringLiteral("out.html"));
    ASSERT_TRUE(writeAll(target, "old"));
    const QByteArray block(4096, 'x');
    {
        const testsupport::TSmallDisk::TFull full(disk);
        TAtomicFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        int written = 0;
        while (written < 20 && out.write(block) == block.size())
            ++written;
        EXPECT_LT(written, 20); // the disk is full before the end
        EXPECT_TRUE(out.Failed());
        // Once failed, always failed: a later write that would fit changes nothing.
        EXPECT_EQ(out.write("y", 1), -1);
        EXPECT_FALSE(out.Commit());
        EXPECT_FALSE(out.errorString().isEmpty());

        QString error;
        EXPECT_FALSE(WriteFileAtomic(target, QByteArray(80 * 1024, 'z'), &error));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("out.html")});
}

TEST(AtomicFile, CommitReplacesTheFileALinkNames)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(writeAll(real, "old"));
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(link).constData()), 0);
    TAtomicFile out(link);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("new"), 3);
    ASSERT_TRUE(out.Commit()) << out.errorString().toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), "new");
}
