/*
 * Checks that program folders come back with forward slashes and one trailing slash, by default
 * and when set, with empty entries dropped.
 */
#include "Common/xProduct.h"

#include "Common/xFileUtil.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(xProductTest, ProgramFoldersEndInADelimiter)
{
    const QStringList previous = ProgramFolders();
    SetProgramFolders({});
    const QString exe = GetExeFolder();
    EXPECT_EQ(ProgramFolders(),
              QStringList({exe, QDir::cleanPath(exe + QStringLiteral("../share/zembrakovelta")) + u'/'}));

    SetProgramFolders({QStringLiteral("/opt/app\\data"), QString(), QStringLiteral("/srv/x/")});
    EXPECT_EQ(ProgramFolders(), QStringList({QStringLiteral("/opt/app/data/"), QStringLiteral("/srv/x/")}));
    // Put back because the list outlives this test.
    SetProgramFolders(previous);
}
