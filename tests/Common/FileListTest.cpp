/*
 * Checks a file list: paths stored relative to a shared base, lookup by full path, data attached
 * to entries, sorting, and temporary files. GetFile gives the stored text and GetPath the full
 * path, so the base tests compare the two as the base changes. The later tests work on disk: they
 * let a list or a temporary copy go out of scope and then look at which files remain. The last one
 * starts this program again to see how a process ends.
 */
#include "Common/FileList.h"

#include "Common/PIDLAPI.h"
#include "Platform/RunFolder.h"
#include "ShellFixtures.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

struct BaseCase
{
    // Full paths in the order they are added; the entry at the same position in stored is what
    // must remain once the base is taken off.
    std::vector<QString> files;
    QString base;
    std::vector<QString> stored; // GetFile of each entry after FindBasePath
};

// Counts the custom-information blocks released.
struct Counted
{
    int *released;
    explicit Counted(int *r) : released(r) {}
    // Moving empties the source pointer, so the temporaries passed through Make do not count as
    // releases. Only the object that ends up holding the pointer adds one when it is destroyed.
    Counted(Counted &&o) noexcept : released(std::exchange(o.released, nullptr)) {}
    ~Counted()
    {
        if (released)
            ++*released;
    }
};

} // namespace

TEST(FileListTest, FindBasePathCases)
{
    // The base is the longest common folder, not the longest common text: /a/bc and /a/bd share
    // "/a/b", yet the base must end at the separator and is "/a/". Paths that begin with a drive
    // letter use the backslash as separator instead.
    const BaseCase cases[] = {
        {{"/a/b/x.xml", "/a/c/y.xml"}, "/a/", {"b/x.xml", "c/y.xml"}},
        {{"/x/y/1.xml", "/x/2.xml"}, "/x/", {"y/1.xml", "2.xml"}},
        {{"/data/a/1.xml", "/docs/2.xml"}, "/", {"data/a/1.xml", "docs/2.xml"}},
        {{"/a/bc/1.xml", "/a/bd/2.xml"}, "/a/", {"bc/1.xml", "bd/2.xml"}},
        // Folders that differ only in case are different folders.
        {{"/Data/a/1.xml", "/data/a/2.xml"}, "/", {"Data/a/1.xml", "data/a/2.xml"}},
        {{"/one/1.xml", "/one/2.xml"}, "/one/", {"1.xml", "2.xml"}},
        {{"C:\\data\\a\\1.xml", "C:\\docs\\2.xml"}, "C:\\", {"data\\a\\1.xml", "docs\\2.xml"}},
        // Two drives: no base.
        {{"C:\\x\\1.xml", "D:\\y\\2.xml"}, "", {"C:\\x\\1.xml", "D:\\y\\2.xml"}},
        // Elsewhere "\" and ":" are characters of names: the base ends at a "/".
        {{"/d/a\\y.xml", "/d/b\\y.xml"}, "/d/", {"a\\y.xml", "b\\y.xml"}},
        {{"/d/x\\a/1.xml", "/d/x\\b/2.xml"}, "/d/", {"x\\a/1.xml", "x\\b/2.xml"}},
        {{"/d/a:x/1.xml", "/d/a:y/2.xml"}, "/d/", {"a:x/1.xml", "a:y/2.xml"}},
    };
    for (const BaseCase &c : cases) {
        TFileList list;
        int changes = 0;
        // The handler is set before the files are added, so the total of one below covers the adds
        // as well: filling the list and finding the base must raise a single notification.
        list.OnChange = [&](TFileList *) { ++changes; };
        for (const QString &f : c.files)
            list.Add(f);
        list.FindBasePath();
        EXPECT_EQ(list.BasePath(), c.base) << c.files.front().toStdString();
        EXPECT_EQ(changes, 1);
        // The three calls must agree for each entry: the stored text is relative, the full path is
        // rebuilt from it, and the lookup takes the full path.
        for (size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(list.GetFile(int(i)), c.stored[i]);
            EXPECT_EQ(list.GetPath(int(i)), c.files[i]);
            EXPECT_EQ(list.IndexOF(c.files[i]), int(i));
        }
        // Taking the base away must restore the paths exactly as they were added, including those
        // for which no base was found.
        list.RemoveBasePath();
        EXPECT_EQ(list.BasePath(), "");
        for (size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(list.GetFile(int(i)), c.files[i]);
    }
}

// On Linux a colon is an ordinary character: a name or sub-folder such as "c:" must not be
// mistaken for a drive and lose the base path.
TEST(FileListTest, ColonNamesStayRelativeToTheBase)
{
    const std::vector<QString> files = {"/srv/x:y.xml", "/srv/c:/1.xml", "/srv/a/2.xml"};
    TFileList list;
    for (const QString &f : files)
        list.Add(f);
    list.FindBasePath();
    ASSERT_EQ(list.BasePath(), "/srv/");
    // The stored text now looks like a drive path. If it were taken as absolute, GetPath would
    // return it without "/srv/" and the lookup of the full path would fail.
    EXPECT_EQ(list.GetFile(1), "c:/1.xml");
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(list.GetPath(int(i)), files[i]);
        EXPECT_EQ(list.IndexOF(files[i]), int(i));
    }
    // Two of the three files lie outside this new base. Full paths must still come out right for
    // them, and removing the base must bring back all three originals.
    list.SetBasePath("/srv/a");
    EXPECT_EQ(list.GetStringList(true), QStringList(files.begin(), files.end()));
    list.RemoveBasePath();
    EXPECT_EQ(list.GetStringList(false), QStringList(files.begin(), files.end()));
}

TEST(FileListTest, IndexOfWithAndWithoutBase)
{
    TFileList list;
    list.Add("/a/b/x.xml");
    list.Add("/a/b/y.xml");
    list.Add("/a/c/x.xml");
    list.Add("/a/B/x.xml"); // a folder of its own
    list.FindBasePath();
    ASSERT_EQ(list.BasePath(), "/a/");
    // Added after the base was applied: stored absolute, still found.
    const int late = list.Add("/other/z.xml");
    EXPECT_EQ(list.GetFile(late), "/other/z.xml");
    EXPECT_EQ(list.GetPath(late), "/other/z.xml");
    // A file of a known folder added later shares its entry.
    const int again = list.Add("/a/c/w.xml");
    EXPECT_EQ(list.GetFile(again), "c/w.xml");

    // Lookup compares case exactly and wants the full path: a different case in the folder or the
    // name gives -1, as do a bare name and an empty text. The late entries are found whether
    // stored absolute or relative.
    const struct
    {
        const char *path;
        int index;
    } cases[] = {{"/a/b/x.xml", 0},
                 {"/a/b/y.xml", 1},
                 {"/a/c/x.xml", 2},
                 {"/a/B/x.xml", 3},
                 {"/a/b/X.xml", -1},
                 {"/A/b/x.xml", -1},
                 {"/a/d/x.xml", -1},
                 {"/other/z.xml", late},
                 {"/a/c/w.xml", again},
                 {"x.xml", -1},
                 {"", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(list.IndexOF(c.path), c.index) << c.path;

    // The search object indexes the list at construction and answers with list positions, so it
    // has to be created anew after the list changes.
    TFileListSearch search(&list);
    EXPECT_EQ(search.IndexOf("/a/c/x.xml"), 2);
    EXPECT_EQ(search.IndexOf("/other/z.xml"), late);
    EXPECT_EQ(search.IndexOf("/a/C/x.xml"), -1);
    list.Add("/new/n.xml");
    EXPECT_EQ(search.IndexOf("/new/n.xml"), -1); // built once

    // Removing an entry moves the later ones up, so /a/c/x.xml goes from 2 to 1 and the list's own
    // lookup must follow.
    list.Remove("/a/b/y.xml");
    EXPECT_EQ(list.IndexOF("/a/b/y.xml"), -1);
    EXPECT_EQ(list.IndexOF("/a/c/x.xml"), 1);
}

TEST(FileListTest, SetBasePathAndAssignKeepTheFolderIndex)
{
    TFileList list;
    list.Add("/srv/in/a/1.xml");
    list.Add("/srv/in/b/2.xml");
    // The base is given without a closing slash and gets one. Setting another base later rewrites
    // the stored texts: under "/srv" the second file becomes in/b/2.xml, while its full path stays
    // the same.
    list.SetBasePath("/srv/in");
    EXPECT_EQ(list.BasePath(), "/srv/in/");
    EXPECT_EQ(list.GetFile(0), "a/1.xml");
    list.SetBasePath("/srv");
    EXPECT_EQ(list.GetFile(1), "in/b/2.xml");
    EXPECT_EQ(list.GetPath(1), "/srv/in/b/2.xml");
    list.SetBasePath("");
    EXPECT_EQ(list.GetFile(1), "/srv/in/b/2.xml");
    list.SetBasePath("/srv/in/");

    TFileList copy;
    int changes = 0;
    copy.OnChange = [&](TFileList *) { ++changes; };
    // Assign takes over the base together with the files and raises one notification, not one per
    // file.
    copy.Assign(&list);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.BasePath(), "/srv/in/");
    EXPECT_EQ(copy.GetStringList(true), QStringList({"/srv/in/a/1.xml", "/srv/in/b/2.xml"}));
    EXPECT_EQ(copy.GetStringList(false), QStringList({"a/1.xml", "b/2.xml"}));
    // A file in a copied folder reuses its entry, so both are found and the base still applies.
    const int added = copy.Add("/srv/in/a/3.xml");
    EXPECT_EQ(copy.GetFile(added), "a/3.xml");
    EXPECT_EQ(copy.IndexOF("/srv/in/a/1.xml"), 0);
    EXPECT_EQ(copy.IndexOF("/srv/in/a/3.xml"), added);

    // Only the name is replaced: the entry keeps its folder, so the result is in /srv/in/a and not
    // directly under the base.
    copy.SetFile(0, "renamed.xml");
    EXPECT_EQ(copy.GetPath(0), "/srv/in/a/renamed.xml");
    // Clear drops the base as well as the files, so files added afterwards do not inherit an old
    // base. Access by index to the empty list throws.
    copy.Clear();
    EXPECT_EQ(copy.Count(), 0);
    EXPECT_EQ(copy.BasePath(), "");
    EXPECT_THROW(copy.GetFile(0), std::out_of_range);
}

TEST(FileListTest, CustomInformationIsReleasedByDeleteClearAndDestruction)
{
    // Both counters live outside the block because the list's destructor still releases data and
    // calls the handler, which refer to them.
    int released = 0, ownCalls = 0;
    {
        TFileList list;
        list.SetOnDestroyCustomInfo("tag", [&](void *data) {
            ++ownCalls;
            EXPECT_NE(data, nullptr);
        });
        for (int i = 0; i < 4; ++i) {
            list.Add(QStringLiteral("/f/%1.xml").arg(i));
            list.SetInfo(i, "tag", TCustomData::Make(Counted(&released)));
        }
        EXPECT_NE(list.GetInfo(1, "tag"), nullptr);
        EXPECT_EQ(list.GetInfo(1, "other"), nullptr);
        // Four blocks exist. Delete releases one and ClearInfo one more, which leaves three
        // entries with two blocks; Clear then brings the total to four. The handler count matches
        // at each point where it is checked.
        list.Delete(1);
        EXPECT_EQ(released, 1);
        EXPECT_EQ(ownCalls, 1);
        list.ClearInfo(0);
        EXPECT_EQ(released, 2);
        EXPECT_EQ(list.GetInfo(0, "tag"), nullptr);
        list.Clear();
        EXPECT_EQ(released, 4);
        EXPECT_EQ(ownCalls, 4);
        list.Add("/f/x.xml");
        list.SetInfo(0, "tag", TCustomData::Make(Counted(&released)));
        TFileList copy;
        copy.Assign(&list);
        EXPECT_EQ(copy.GetInfo(0, "tag"), nullptr); // not copied
    }
    // The fifth block was still attached when the list went out of scope. A total of exactly five
    // shows that it was released once, and that the copy did not release it too.
    EXPECT_EQ(released, 5);
}

TEST(FileListTest, MoveSortAndExtensions)
{
    TFileList list;
    int calls = 0;
    const TFileListCompare byName = [&](TFileList *l, int a, int b) {
        ++calls;
        return QString::compare(l->GetFile(a), l->GetFile(b));
    };
    // With no entry or just one there is nothing to compare, so the comparison function must not
    // be called.
    list.Sort(byName);
    list.Add("/s/only.xml");
    list.Sort(byName);
    EXPECT_EQ(calls, 0);

    for (const char *name : {"/s/d.json", "/s/b.XML", "/s/a.txt", "/s/c"})
        list.Add(name);
    // None of these three calls may change the order: same place, negative source, and target 5
    // where the last index is 4. Had the third moved d.json, it would not be first after the next
    // move.
    list.Move(0, 0);
    list.Move(-1, 2);
    list.Move(1, 5);
    EXPECT_EQ(list.GetFile(0), "/s/only.xml");
    list.Move(0, 4);
    EXPECT_EQ(list.GetFile(4), "/s/only.xml");
    EXPECT_EQ(list.GetFile(0), "/s/d.json");

    list.Sort(byName);
    EXPECT_EQ(list.GetStringList(true),
              QStringList({"/s/a.txt", "/s/b.XML", "/s/c", "/s/d.json", "/s/only.xml"}));

    TFileList big;
    // 7919 and 2000 have no common factor, so each number from 0 to 1999 appears once, in mixed
    // order: 0, 1919, 1838 and so on. Padding to five digits makes text order equal number order.
    for (int i = 0; i < 2000; ++i)
        big.Add(QStringLiteral("/b/%1.xml").arg((i * 7919) % 2000, 5, 10, QChar(u'0')));
    big.Sort(byName);
    // The strict comparison also catches an entry that sorting duplicated.
    for (int i = 1; i < big.Count(); ++i)
        ASSERT_LT(big.GetFile(i - 1), big.GetFile(i));

    // Empty items in a mask match nothing, even though the list holds /s/c without an extension.
    // This differs from the file filter, where an empty mask accepts every file.
    const struct
    {
        const char *mask;
        bool found;
    } cases[] = {{"xml", true},       {".JSON", true}, {"pdf;;txt", true},
                 {"pdf; doc", false}, {"", false},     {";", false}};
    for (const auto &c : cases)
        EXPECT_EQ(list.ExtensionExists(c.mask), c.found) << c.mask;
}

TEST(FileListTest, TemporaryItemsAreDeletedOnlyInsideTheRunFolder)
{
    const QString run = RunFolderPath();
    const QString tempFolder = run + "/filelist-temp";
    const QString tempFile = run + "/filelist-one.xml";
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath("keep/x.xml");
    const QString linkFolder = run + "/filelist-link";
    const QString linkedTarget = run + "/filelist-target";
    ASSERT_TRUE(writeAll(tempFolder + "/sub/a.xml", "a"));
    ASSERT_TRUE(writeAll(tempFile, "b"));
    ASSERT_TRUE(writeAll(outsideFile, "c"));
    ASSERT_TRUE(writeAll(linkedTarget + "/t.xml", "t"));
    ASSERT_TRUE(writeAll(linkedTarget + "/deep/d.xml", "d"));
    // The link sits inside the run folder but leads to a folder whose files must survive, so a
    // check on the path's text alone would not be enough.
    ASSERT_TRUE(QFile::link(linkedTarget, linkFolder));
    {
        TFileList list;
        // With true the folder holding the file is to be removed as well, with false just the
        // file.
        list.AddTemp(tempFolder + "/sub/a.xml", true);
        list.AddTemp(tempFile, false);
        list.AddTemp(outsideFile, true);
        list.AddTemp(linkFolder + "/t.xml", true);
        list.AddTemp(linkFolder + "/deep/d.xml", true);                          // a link on the way there
        list.AddTemp(run + "/" + QDir(run).relativeFilePath(outsideFile), true); // "../" out of it
        list.AddTemp(run + "/root-level.xml", true); // the run folder itself is never removed
        EXPECT_EQ(list.Count(), 7);
        // Clear empties the visible list but keeps the temporary records. Deletion waits for the
        // destructor, so the file still exists at this point.
        list.Clear();
        EXPECT_EQ(list.TempItems().size(), 7u);
        EXPECT_TRUE(QFile::exists(tempFile));
    }
    // The list is gone from here on, so these checks show what its destructor removed and what it
    // had to leave.
    EXPECT_FALSE(QFileInfo::exists(tempFolder + "/sub"));
    EXPECT_TRUE(QFileInfo::exists(tempFolder)); // only the recorded file's folder goes
    EXPECT_FALSE(QFile::exists(tempFile));
    EXPECT_TRUE(QFile::exists(outsideFile));
    EXPECT_TRUE(QFile::exists(linkedTarget + "/t.xml"));
    EXPECT_TRUE(QFile::exists(linkedTarget + "/deep/d.xml"));
    EXPECT_TRUE(QFileInfo(linkFolder).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(run));
    // The link and its target were deliberately left by the list, and other tests use the same run
    // folder, so they are removed here. Removing the link does not touch its target.
    QFile::remove(linkFolder);
    QDir(linkedTarget).removeRecursively();
    QDir(tempFolder).removeRecursively();
}

TEST(FileListTest, RealPathOfShortcutAndArchiveEntries)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(writeAll(root + "/data/report.xml", "<a/>"));
    shellfixtures::LnkFields shortcut;
    // The target is relative to the shortcut's own folder: from links, one level up and into data
    // gives the report's path.
    shortcut.Relative = QStringLiteral("..\\data\\report.xml");
    ASSERT_TRUE(writeAll(root + "/links/r.lnk", shellfixtures::makeLnk(shortcut)));
    const QString zip = root + "/pack.zip";
    ASSERT_TRUE(shellfixtures::makeZip(zip, {{"docs/inner.xml", "<inner/>"}}));

    TFileList list;
    list.Add(root + "/data/report.xml");
    list.Add(root + "/links/r.lnk");
    list.Add(zip + "/docs/inner.xml");
    // The attached information names the archive and the entry inside it separately, whereas the
    // list's text joins both into one path that does not exist on disk.
    list.SetInfo(2, QLatin1String(WinVirtualInfoName),
                 TCustomData::Make(TWinVirtualInfo{TShellItem::InArchive(zip, "docs/inner.xml")}));
    list.Add(zip + "/docs/missing.xml");
    list.SetInfo(3, QLatin1String(WinVirtualInfoName),
                 TCustomData::Make(TWinVirtualInfo{TShellItem::InArchive(zip, "docs/missing.xml")}));

    IFilePtr plain = list.GetRealPath(0);
    EXPECT_EQ(plain->FileName(), root + "/data/report.xml");
    EXPECT_EQ(plain->DisplayName(), root + "/data/report.xml");
    // FileName is the path to read from and DisplayName the one to show. They are equal for a
    // plain file, but for a shortcut the first is the target and the second the shortcut itself.
    IFilePtr link = list.GetRealPath(1);
    EXPECT_EQ(link->FileName(), root + "/data/report.xml");
    EXPECT_EQ(link->DisplayName(), root + "/links/r.lnk");

    QString copyName;
    {
        IFilePtr inner = list.GetRealPath(2);
        copyName = inner->FileName();
        EXPECT_EQ(inner->DisplayName(), zip + "/docs/inner.xml");
        EXPECT_TRUE(copyName.startsWith(RunFolderPath() + "/"));
        EXPECT_TRUE(copyName.contains(".$$$/"));
        EXPECT_TRUE(copyName.endsWith(".xml"));
        EXPECT_EQ(readAll(copyName), "<inner/>");
    }
    EXPECT_FALSE(QFile::exists(copyName)); // the copy lives as long as its IFile

    // A missing archive entry still gives an object with a name, so callers have to check that the
    // file exists before reading it.
    IFilePtr missing = list.GetRealPath(3);
    EXPECT_FALSE(missing->FileName().isEmpty());
    EXPECT_FALSE(QFile::exists(missing->FileName()));

    // A cached copy shares the store's file.
    const TShellItem item = TShellItem::InArchive(zip, "docs/inner.xml");
    TTempFile a(item, true), b(item, true);
    EXPECT_EQ(a.FileName(), b.FileName());
    EXPECT_EQ(readAll(a.FileName()), "<inner/>");
}

TEST(FileListTest, TemporaryCopiesAreBoundedAndFilesOnDiskAreNotCopied)
{
    QTemporaryDir dir;
    const QString zip = dir.path() + "/pack.zip";
    const QString plain = dir.path() + "/plain.xml";
    ASSERT_TRUE(writeAll(plain, "<p/>"));
    ASSERT_TRUE(shellfixtures::makeZip(zip, {{"ten.xml", QByteArray(10, 'x')}}));
    // The limit is inclusive: ten bytes pass at 10 and not at 9. Zero allows no bytes here rather
    // than meaning unlimited; -1 lifts the limit.
    const struct
    {
        qint64 MaxSize;
        bool Copied;
    } cases[] = {{10, true}, {9, false}, {0, false}, {-1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.MaxSize);
        QString name;
        {
            TTempFile copy(TShellItem::InArchive(zip, "ten.xml"), false, c.MaxSize);
            // A refused copy still has a name in the run folder, so the name alone does not show
            // success; the error text does.
            name = copy.FileName();
            EXPECT_TRUE(name.startsWith(RunFolderPath() + "/"));
            EXPECT_EQ(QFile::exists(name), c.Copied);
            EXPECT_EQ(copy.Error().isEmpty(), c.Copied) << copy.Error().toStdString();
        }
        EXPECT_FALSE(QFile::exists(name));
    }
    // A file on disk is its own copy and outlives it.
    {
        // The limit of 0 has no effect because nothing is copied. The object refers to the
        // original file and must not delete it at the end.
        TTempFile inPlace(TShellItem::FromPath(plain), false, 0);
        EXPECT_EQ(inPlace.FileName(), plain);
    }
    EXPECT_EQ(readAll(plain), "<p/>");
}

// The program-wide store may be the first user of the temporary folder; ending the process
// must then still be clean (a fresh process, as the order of first use decides it).
TEST(FileListTest, CachedCopyAsFirstTemporaryFileEndsTheProcessCleanly)
{
    // This branch runs in the child process. Returning here keeps the child from starting another
    // one.
    if (qEnvironmentVariableIsSet("KOVELTA_CACHED_COPY_CHILD")) {
        QTemporaryDir dir;
        const QString zip = dir.path() + "/pack.zip";
        ASSERT_TRUE(shellfixtures::makeZip(zip, {{"inner.xml", "<inner/>"}}));
        TTempFile copy(TShellItem::InArchive(zip, "inner.xml"), true);
        EXPECT_EQ(readAll(copy.FileName()), "<inner/>");
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the parent's whole environment plus this one variable, which is how the same
    // test knows which role it has.
    env.insert(QStringLiteral("KOVELTA_CACHED_COPY_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter selects this test alone, so no other test in the child can use the temporary
    // folder before the cached copy does.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=FileListTest.CachedCopyAsFirstTemporaryFileEndsTheProcessCleanly")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A crash while static objects are destroyed comes after the test has reported success, so the
    // exit status and code are checked too. The text is needed as well, since a filter that
    // matches no test also exits with 0.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
