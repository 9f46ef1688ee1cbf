#include "Converter/Core/Window/ShellTree.h"
#include "../../../Common/ShellFixtures.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A tree over a private folder; HOME points at a fresh folder for the tree's life, so the home
// root is a folder written today.
class ShellTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(Home.isValid());
        Root = QDir(Dir.path()).canonicalPath();
        OldHome = qgetenv("HOME");
        qputenv("HOME", QDir(Home.path()).canonicalPath().toUtf8());
    }
    void TearDown() override { qputenv("HOME", OldHome); }

    void MakeDir(const QString &Relative) { ASSERT_TRUE(QDir().mkpath(Root + "/" + Relative)); }

    // Expands the node and lists its children's captions.
    static QStringList ChildCaptions(TShellTree &Tree, const QModelIndex &Parent)
    {
        Tree.expand(Parent);
        QStringList Out;
        const QAbstractItemModel *M = Parent.model();
        for (int i = 0; i < M->rowCount(Parent); ++i)
            Out << M->index(i, 0, Parent).data().toString();
        return Out;
    }

    QTemporaryDir Dir;
    QTemporaryDir Home;
    QString Root;
    QByteArray OldHome;
};

bool IsBold(const QModelIndex &I)
{
    const QVariant F = I.data(Qt::FontRole);
    return F.isValid() && F.value<QFont>().bold();
}

// The paths a tree announced.
struct TFocusLog
{
    explicit TFocusLog(TShellTree &Tree)
    {
        QObject::connect(&Tree, &TShellTree::FocusedFolderChanged, &Tree,
                         [this](const QString &Path) { Paths << Path; });
    }
    QStringList Paths;
};

} // namespace

TEST_F(ShellTreeTest, RootsComeFirstHomeThenFileSystem)
{
    TShellTree Tree;
    const QAbstractItemModel *M = Tree.model();
    ASSERT_GE(M->rowCount({}), 2);
    EXPECT_EQ(M->index(0, 0, {}).data(Qt::ToolTipRole).toString(), QDir(Home.path()).canonicalPath());
    EXPECT_EQ(M->index(1, 0, {}).data(Qt::ToolTipRole).toString(), "/");
    EXPECT_EQ(Tree.FocusedPath(), QString());
    Tree.FocusFirst();
    EXPECT_EQ(Tree.FocusedPath(), QDir(Home.path()).canonicalPath());
}

TEST_F(ShellTreeTest, BrowseToAnswersAtOnce)
{
    MakeDir("a/b/c");
    MakeDir("a/.hidden/x");
    TShellTree Tree;
    TFocusLog Changed(Tree);

    ASSERT_TRUE(Tree.BrowseTo(Root + "/a/b/c/"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/a/b/c");
    EXPECT_EQ(Changed.Paths, QStringList{Root + "/a/b/c"});
    EXPECT_TRUE(Tree.isExpanded(Tree.currentIndex().parent()));

    // Missing, relative and file paths leave the focus where it was.
    ASSERT_TRUE(testsupport::writeAll(Root + "/a/b/c/f.xml", "<a/>"));
    for (const QString &Bad : {Root + "/a/missing", QString("a/b"), QString(), Root + "/a/b/c/f.xml"}) {
        EXPECT_FALSE(Tree.BrowseTo(Bad)) << Bad.toStdString();
        EXPECT_EQ(Tree.FocusedPath(), Root + "/a/b/c");
    }
    EXPECT_EQ(Changed.Paths.size(), 1);

    // Hidden folders are not listed, but one named explicitly is reached.
    ASSERT_TRUE(Tree.BrowseTo(Root + "/a"));
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex()), QStringList{"b"});
    ASSERT_TRUE(Tree.BrowseTo(Root + "/a/.hidden/x"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/a/.hidden/x");

    // A folder under home is reached through the home root.
    ASSERT_TRUE(QDir().mkpath(QDir(Home.path()).canonicalPath() + "/docs"));
    ASSERT_TRUE(Tree.BrowseTo(QDir(Home.path()).canonicalPath() + "/docs"));
    QModelIndex Top = Tree.currentIndex();
    while (Top.parent().isValid())
        Top = Top.parent();
    EXPECT_EQ(Top.row(), 0);
}

// A folder made after its parent's level was listed is looked up on disk: reached at once, shown
// once, and kept as an ordinary row when the level is listed again.
TEST_F(ShellTreeTest, BrowseToReachesAFolderMadeAfterItsLevelWasListed)
{
    MakeDir("p/old");
    TShellTree Tree;
    ASSERT_TRUE(Tree.BrowseTo(Root + "/p/old"));
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex().parent()), QStringList{"old"});

    MakeDir("p/new/deeper");
    ASSERT_TRUE(Tree.BrowseTo(Root + "/p/new/deeper"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/p/new/deeper");
    const QModelIndex P = Tree.currentIndex().parent().parent();
    EXPECT_EQ(ChildCaptions(Tree, P), (QStringList{"new", "old"}));
    Tree.RefreshTree();
    EXPECT_EQ(Tree.FocusedPath(), Root + "/p/new/deeper");
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex().parent().parent()), (QStringList{"new", "old"}));

    // Still only folders: a file of that name, or nothing, is not reached.
    ASSERT_TRUE(testsupport::writeAll(Root + "/p/later.xml", "<a/>"));
    EXPECT_FALSE(Tree.BrowseTo(Root + "/p/later.xml"));
    EXPECT_FALSE(Tree.BrowseTo(Root + "/p/never"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/p/new/deeper");
}

TEST_F(ShellTreeTest, ChildrenInNaturalOrderFoldersAndFolderLinksOnly)
{
    MakeDir("list/item10");
    MakeDir("list/item9");
    MakeDir("list/Beta");
    MakeDir("list/alpha");
    ASSERT_TRUE(testsupport::writeAll(Root + "/list/file.xml", "<a/>"));
    TShellTree Tree;
    ASSERT_TRUE(Tree.BrowseTo(Root + "/list"));
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex()), (QStringList{"alpha", "Beta", "item9", "item10"}));
}

TEST_F(ShellTreeTest, LinksToFoldersExpandToTheTargetsChildren)
{
    MakeDir("target/one");
    MakeDir("target/two");
    ASSERT_TRUE(testsupport::writeAll(Root + "/target/file.xml", "<a/>"));
    MakeDir("links");
    ASSERT_TRUE(QFile::link(Root + "/target", Root + "/links/sym"));
    ASSERT_TRUE(QFile::link(Root + "/target/file.xml", Root + "/links/filesym"));
    shellfixtures::LnkFields ToFolder;
    ToFolder.LocalBase = (Root + "/target").toUtf8();
    ASSERT_TRUE(testsupport::writeAll(Root + "/links/short.lnk", shellfixtures::makeLnk(ToFolder)));
    shellfixtures::LnkFields ToFile;
    ToFile.LocalBase = (Root + "/target/file.xml").toUtf8();
    ASSERT_TRUE(testsupport::writeAll(Root + "/links/file.lnk", shellfixtures::makeLnk(ToFile)));

    TShellTree Tree;
    ASSERT_TRUE(Tree.BrowseTo(Root + "/links"));
    const QModelIndex Links = Tree.currentIndex();
    // Links to files are not shown; a shortcut shows without its extension.
    ASSERT_EQ(ChildCaptions(Tree, Links), (QStringList{"short", "sym"}));

    const QAbstractItemModel *M = Tree.model();
    for (int Row = 0; Row < 2; ++Row) {
        const QModelIndex Link = M->index(Row, 0, Links);
        Tree.expand(Link);
        EXPECT_EQ(ChildCaptions(Tree, Link), (QStringList{"one", "two"})) << Row;
        // The children are the target's own folders.
        Tree.setCurrentIndex(M->index(1, 0, Link));
        EXPECT_EQ(Tree.FocusedPath(), Root + "/target/two") << Row;
    }

    // Through a link in the path, the tree reaches the target's folder.
    ASSERT_TRUE(Tree.BrowseTo(Root + "/links/short.lnk/one"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/target/one");
}

TEST_F(ShellTreeTest, RecentFoldersBoldAndColouredUnlessFocused)
{
    MakeDir("fresh");
    MakeDir("old");
    const QDateTime Now = QDateTime::currentDateTime();
    const timespec Times[2] = {{0, UTIME_OMIT}, {time_t(Now.addDays(-4).toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(Root + "/old").constData(), Times, 0), 0);
    TShellTree Tree;
    Tree.SetClock([Now] { return Now; });
    ASSERT_TRUE(Tree.BrowseTo(Root));
    const QModelIndex Parent = Tree.currentIndex();
    Tree.expand(Parent);
    const QAbstractItemModel *M = Tree.model();
    const QModelIndex Fresh = M->index(0, 0, Parent);
    const QModelIndex Old = M->index(1, 0, Parent);
    ASSERT_EQ(Fresh.data().toString(), "fresh");

    EXPECT_TRUE(IsBold(Fresh));
    EXPECT_EQ(Fresh.data(Qt::ForegroundRole).value<QColor>(), QColor(75, 113, 166));
    EXPECT_FALSE(IsBold(Old));
    EXPECT_FALSE(Old.data(Qt::ForegroundRole).isValid());

    // Focused, it stays bold in the normal text colour.
    Tree.setCurrentIndex(Fresh);
    EXPECT_TRUE(IsBold(Fresh));
    EXPECT_FALSE(Fresh.data(Qt::ForegroundRole).isValid());

    // Three days later it is no longer recent.
    Tree.SetClock([Now] { return Now.addDays(3); });
    EXPECT_FALSE(IsBold(Fresh));

    // Roots are never bold, though home was written today.
    Tree.SetClock([Now] { return Now; });
    for (int Row = 0; Row < M->rowCount({}); ++Row) {
        EXPECT_FALSE(IsBold(M->index(Row, 0, {}))) << Row;
        EXPECT_FALSE(M->index(Row, 0, {}).data(Qt::ForegroundRole).isValid()) << Row;
    }
}

TEST_F(ShellTreeTest, RefreshRelistsAndKeepsTheFocus)
{
    MakeDir("r/keep/deep");
    MakeDir("r/gone/inner");
    TShellTree Tree;
    ASSERT_TRUE(Tree.BrowseTo(Root + "/r/keep/deep"));
    TFocusLog Changed(Tree);

    MakeDir("r/added");
    ASSERT_TRUE(QDir(Root + "/r/gone").removeRecursively());
    Tree.RefreshTree();
    EXPECT_EQ(Tree.FocusedPath(), Root + "/r/keep/deep");
    EXPECT_TRUE(Changed.Paths.isEmpty()) << "an unchanged focus is not announced again";
    EXPECT_EQ(Tree.currentIndex().parent().data().toString(), "keep") << "rows follow the changes";
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex().parent().parent()), (QStringList{"added", "keep"}));

    // When the focused folder goes, its nearest remaining ancestor takes the focus.
    ASSERT_TRUE(QDir(Root + "/r/keep").removeRecursively());
    Tree.RefreshTree();
    EXPECT_EQ(Tree.FocusedPath(), Root + "/r");
    EXPECT_EQ(Changed.Paths, QStringList{Root + "/r"}) << "the new focus is announced once";
    EXPECT_EQ(ChildCaptions(Tree, Tree.currentIndex()), QStringList{"added"});
}

TEST_F(ShellTreeTest, VolumeArrivalIsPassedOn)
{
    IVolumeMonitor Monitor;
    TShellTree Tree;
    int Arrived = 0;
    QObject::connect(&Tree, &TShellTree::VolumeArrived, &Tree, [&] { ++Arrived; });
    Tree.SetVolumeMonitor(&Monitor);
    emit Monitor.VolumeArrived();
    EXPECT_EQ(Arrived, 1);

    // A replaced monitor is no longer heard.
    IVolumeMonitor Other;
    Tree.SetVolumeMonitor(&Other);
    emit Monitor.VolumeArrived();
    emit Other.VolumeArrived();
    EXPECT_EQ(Arrived, 2);
}

TEST(ShellTreeVolumes, MountPointsUnderTheVolumeFolders)
{
    const QByteArray Table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                             "30 22 0:5 / /proc rw - proc proc rw\n"
                             "41 22 8:17 / /media/user/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
                             "42 22 8:33 / /run/media/user/Disk rw - ext4 /dev/sdc1 rw\n"
                             "43 22 8:49 / /mnt/backup rw - ext4 /dev/sdd1 rw\n"
                             "44 22 0:40 / /media rw - tmpfs tmpfs rw\n"
                             "45 22 0:41 / /mediate rw - tmpfs tmpfs rw\n"
                             "bad line\n";
    EXPECT_EQ(VolumeMountPoints(Table),
              (QStringList{"/media/user/USB STICK", "/mnt/backup", "/run/media/user/Disk"}));
}

TEST(ShellTreeFontSize, WheelAndZoom)
{
    struct Case
    {
        int Size, Delta, Expected;
    };
    for (const Case &C : {Case{24, 120, 24}, Case{23, 120, 24}, Case{8, -120, 8}, Case{9, -120, 8},
                          Case{12, 120, 13}, Case{12, -240, 11}, Case{12, 0, 12}})
        EXPECT_EQ(WheelFontSize(C.Size, C.Delta), C.Expected) << C.Size << " " << C.Delta;
    EXPECT_EQ(ZoomFontSize(10, 70), 7);
    EXPECT_EQ(ZoomFontSize(10, 200), 20);
    EXPECT_EQ(ZoomFontSize(9, 150), 14) << "13.5 rounds to the nearest, halves up";
    EXPECT_EQ(ZoomFontSize(9, 70), 6) << "6.3 rounds down";
}

TEST_F(ShellTreeTest, FontSizeSetsTheRowHeight)
{
    TShellTree Tree;
    Tree.SetFontPointSize(20);
    EXPECT_EQ(Tree.font().pointSize(), 20);
    const QModelIndex First = Tree.model()->index(0, 0, {});
    EXPECT_EQ(Tree.sizeHintForIndex(First).height(), QFontMetrics(Tree.font()).height() + 6);
}

namespace {

// The largest gap between ticks of a 10 ms timer: how long the interface thread was busy at most.
class TTickGaps : public QObject
{
public:
    TTickGaps()
    {
        connect(&FTimer, &QTimer::timeout, this, [this] { MaxGap = std::max(MaxGap, FClock.restart()); });
        FTimer.start(10);
        FClock.start();
    }
    // Runs events until the tree has no listing left.
    void WaitFor(const TShellTree &Tree)
    {
        QDeadlineTimer deadline(120000);
        while (Tree.Listing() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // One more tick after the last slice.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::processEvents();
    }
    qint64 MaxGap = 0;

private:
    QTimer FTimer;
    QElapsedTimer FClock;
};

// Creates Count entries in Folder, one in Every a sub-folder "dN", the others empty files "fN.xml".
bool MakeEntries(const QString &Folder, int Count, int Every)
{
    if (!QDir().mkpath(Folder))
        return false;
    const QByteArray base = QFile::encodeName(Folder) + '/';
    for (int i = 0; i < Count; ++i) {
        const QByteArray path =
            base + (i % Every == 0 ? "d" + QByteArray::number(i) : "f" + QByteArray::number(i) + ".xml");
        if (i % Every == 0) {
            if (::mkdir(path.constData(), 0755) != 0)
                return false;
        } else {
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
    }
    return true;
}

// Removes what MakeEntries made, name by name: much quicker than a generic recursive removal.
class TEntriesGuard
{
public:
    explicit TEntriesGuard(QString Folder) : FFolder(std::move(Folder)) {}
    ~TEntriesGuard()
    {
        const QByteArray base = QFile::encodeName(FFolder) + '/';
        if (DIR *d = ::opendir(base.constData())) {
            while (const dirent *e = ::readdir(d)) {
                if (e->d_name[0] == '.')
                    continue;
                const QByteArray path = base + e->d_name;
                if (::unlink(path.constData()) != 0)
                    ::rmdir(path.constData());
            }
            ::closedir(d);
        }
    }

private:
    QString FFolder;
};

} // namespace

// A folder of 200,000 entries is listed off the interface thread and its rows put in by slices:
// expanding, refreshing and browsing into it never hold the window for long.
TEST_F(ShellTreeTest, AHugeFolderNeverFreezesTheTree)
{
    constexpr int Count = 200000;
    constexpr int Every = 10; // 20,000 sub-folders
    const TEntriesGuard Clean(Root + "/big");
    ASSERT_TRUE(MakeEntries(Root + "/big", Count, Every));
    TShellTree Tree;
    Tree.resize(300, 600);
    Tree.show();
    ASSERT_TRUE(Tree.BrowseTo(Root));
    Tree.expand(Tree.currentIndex());
    TTickGaps Gaps;
    QModelIndex Big;
    for (int i = 0; i < Tree.model()->rowCount(Tree.currentIndex()); ++i)
        if (Tree.model()->index(i, 0, Tree.currentIndex()).data().toString() == "big")
            Big = Tree.model()->index(i, 0, Tree.currentIndex());
    ASSERT_TRUE(Big.isValid());
    Tree.expand(Big);
    Gaps.WaitFor(Tree);
    EXPECT_EQ(Tree.model()->rowCount(Big), Count / Every);
    EXPECT_EQ(Big.model()->index(0, 0, Big).data().toString(), "d0");
    EXPECT_EQ(Big.model()->index(1, 0, Big).data().toString(), "d10");

    // A folder added and one removed meanwhile show after a refresh.
    ASSERT_TRUE(QDir().mkdir(Root + "/big/d5"));
    ASSERT_TRUE(QDir().rmdir(Root + "/big/d10"));
    Tree.RefreshTree();
    Gaps.WaitFor(Tree);
    EXPECT_EQ(Tree.model()->rowCount(Big), Count / Every);
    EXPECT_EQ(Big.model()->index(1, 0, Big).data().toString(), "d5");
    EXPECT_EQ(Big.model()->index(2, 0, Big).data().toString(), "d20");

    // Browsing into it answers at once, also while the level is listed anew.
    Tree.collapse(Big);
    Tree.RefreshTree();
    EXPECT_TRUE(Tree.Listing());
    ASSERT_TRUE(Tree.BrowseTo(Root + "/big/d123450"));
    EXPECT_EQ(Tree.FocusedPath(), Root + "/big/d123450");
    Gaps.WaitFor(Tree);
    // Generous for a sanitizer build on a busy machine (the release figure comes from
    // bench/tree_bench); a tree that lists the level on the interface thread stalls for many
    // seconds here.
    EXPECT_LT(Gaps.MaxGap, 5000);
    RecordProperty("MaxGapMs", int(Gaps.MaxGap));
}

// Browsing to a folder of a level still being listed adds that folder alone; the listing then
// brings the rest without a second row for it.
TEST_F(ShellTreeTest, BrowsingIntoALevelBeingListedGivesEachFolderOnce)
{
    const TEntriesGuard Clean(Root + "/wide");
    ASSERT_TRUE(MakeEntries(Root + "/wide", 6000, 2));
    TShellTree Tree;
    ASSERT_TRUE(Tree.BrowseTo(Root + "/wide/d5000"));
    EXPECT_TRUE(Tree.Listing());
    TTickGaps Gaps;
    Gaps.WaitFor(Tree);
    const QModelIndex Wide = Tree.currentIndex().parent();
    ASSERT_EQ(Tree.model()->rowCount(Wide), 3000);
    QStringList Names;
    for (int i = 0; i < 3000; ++i)
        Names << Tree.model()->index(i, 0, Wide).data().toString();
    EXPECT_EQ(Names.removeDuplicates(), 0);
    EXPECT_EQ(Tree.FocusedPath(), Root + "/wide/d5000");
}
