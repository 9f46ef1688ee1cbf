#include "Platform/AtomicFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
