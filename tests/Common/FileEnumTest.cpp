/*
 * Runs the file enumerator over real temporary folders and compares the paths it reports, in
 * order. The enumerator lists one folder and hands files and sub-folders to a client; going deeper
 * is the client's decision, made by calling EnumFiles again from inside AddFolder, so listings
 * nest. All nested calls share the record of folders already listed, the recurse level, the event
 * timer and the stop state. Tests of timing replace the clock with a variable that the client
 * advances, which makes the event counts exact.
 */
#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "ShellFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace shellfixtures;

namespace {

// Records what the enumerator reports; descends into every folder unless told not to.
class RecordingClient : public IFileEnumClient
{
public:
    // Runs after the path has been recorded, so a hook that looks at Files.size() counts the
    // current file too.
    std::function<void(IFileEnum &, const QString &)> OnFile;
    bool Recurse = true;
    QStringList Files;
    QStringList Folders;
    // Filled only for files that come with a shell item, so its indexes match those of Files only
    // when every file has one.
    std::vector<TShellItem> Items;

    void AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override
    {
        Files << Path;
        if (Item)
            Items.push_back(*Item);
        if (OnFile)
            OnFile(Enum, Path);
    }
    void AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override
    {
        Folders << Path;
        if (!Recurse)
            return;
        // Going on with the item matters for folders inside an archive, which cannot be listed by
        // their path.
        if (Item)
            Enum.EnumFiles(*Item);
        else
            Enum.EnumFiles(Path);
    }
};

// Cuts Root and the slash after it from each path. Root must come without a trailing slash, and
// the prefix is not checked: "/tmp/r" and "/tmp/r/sub/c.xml" give "sub/c.xml".
QStringList relative(const QString &Root, QStringList Paths)
{
    for (QString &p : Paths)
        p = p.mid(Root.size() + 1);
    return Paths;
}

class FileEnumTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Holds no trailing slash; the tests add one where they pass a folder, and relative()
        // counts on it.
        FRoot = FDir.path();
        for (const char *f : {"a.xml", "b.json", "sub/c.xml", "sub/deep/d.xml", "sub/deep/e.txt"})
            ASSERT_TRUE(testsupport::writeAll(FRoot + "/" + f, "x"));
        // Loops back to the root and to a parent, and a second way into sub.
        ASSERT_TRUE(QFile::link(FRoot, FRoot + "/sub/loop"));
        // A relative link target is resolved from the folder that holds the link, so this one
        // leads from sub/deep back to sub.
        ASSERT_TRUE(QFile::link("..", FRoot + "/sub/deep/up"));
        ASSERT_TRUE(QFile::link(FRoot + "/sub", FRoot + "/zlink"));
    }

    QTemporaryDir FDir;
    QString FRoot;
};

} // namespace

TEST_F(FileEnumTest, SymlinkLoopListsEachFolderOnce)
{
    auto client = std::make_shared<RecordingClient>();
    auto fileEnum = CreateFileEnum(client, nullptr);
    QStringList listed;
    // A folder is announced when its listing begins, so a path that arrives a second time means
    // that a link led back into it.
    fileEnum->SetOnProgress([&](const QString &folder, bool &) {
        if (!listed.contains(folder))
            listed << folder;
        else
            ADD_FAILURE() << "listed twice: " << folder.toStdString();
    });
    fileEnum->EnumFiles(FRoot + "/");
    EXPECT_EQ(relative(FRoot, client->Files),
              QStringList({"a.xml", "b.json", "sub/c.xml", "sub/deep/d.xml", "sub/deep/e.txt"}));
    EXPECT_EQ(listed, QStringList({FRoot + "/", FRoot + "/sub/", FRoot + "/sub/deep/"}));
    // The links are reported as folders, but lead nowhere new.
    EXPECT_TRUE(client->Folders.contains(FRoot + "/sub/loop/"));
    EXPECT_TRUE(client->Folders.contains(FRoot + "/zlink/"));
    EXPECT_FALSE(fileEnum->Canceled());

    // A second call on the same enumerator lists nothing again.
    client->Files.clear();
    // The record of listed folders lasts as long as the enumerator, not just for one call. Listing
    // a folder again takes a new enumerator.
    fileEnum->EnumFiles(FRoot + "/sub/");
    EXPECT_TRUE(client->Files.isEmpty());
}

TEST_F(FileEnumTest, ListFolderFilesOptionsAndFilter)
{
    // Without this second way into sub, the expected lists below need no entry for it.
    QDir(FRoot).remove("zlink");
    // Without flRecurse a sub-folder is named but not entered.
    EXPECT_EQ(relative(FRoot, ListFolderFiles(FRoot, nullptr, flIncludeFolders)),
              QStringList({"a.xml", "b.json", "sub/"}));
    // The two links appear as folders with nothing below them, because their targets are already
    // listed by then. The root is accepted with and without its trailing slash.
    EXPECT_EQ(relative(FRoot, ListFolderFiles(FRoot + "/", nullptr, flRecurse | flIncludeFolders)),
              QStringList({"a.xml", "b.json", "sub/", "sub/c.xml", "sub/deep/", "sub/deep/d.xml",
                           "sub/deep/e.txt", "sub/deep/up/", "sub/loop/"}));
    EXPECT_EQ(relative(FRoot, ListFolderFilesByExt(FRoot, "XML", flRecurse)),
              QStringList({"a.xml", "sub/c.xml", "sub/deep/d.xml"}));
    EXPECT_TRUE(ListFolderFiles(FRoot + "/a.xml", nullptr, flRecurse).isEmpty());
    EXPECT_TRUE(ListFolderFiles(FRoot + "/missing", nullptr, flRecurse).isEmpty());
    // An empty folder name is no folder, not the file-system root.
    EXPECT_TRUE(ListFolderFiles(QString(), nullptr, flIncludeFolders).isEmpty());

    // The item event may overrule the filter.
    TFileFilter filter("xml");
    auto client = std::make_shared<RecordingClient>();
    client->Recurse = false;
    auto fileEnum = CreateFileEnum(client, &filter);
    // The comparison flips the filter's verdict for e.txt alone: the filter says false, the name
    // matches, and false != true accepts it. For d.xml the verdict true != false stays true.
    fileEnum->SetOnFilterItem(
        [](const QString &path, bool &accept) { accept = accept != path.endsWith("e.txt"); });
    fileEnum->EnumFiles(FRoot + "/sub/deep/");
    EXPECT_EQ(relative(FRoot, client->Files), QStringList({"sub/deep/d.xml", "sub/deep/e.txt"}));
}

TEST_F(FileEnumTest, RecurseLevelAndSearchRecord)
{
    QStringList seen;
    const bool finished = EnumFilesToProc(
        FRoot + "/",
        [&](IFileEnum &e, const QString &path, bool isFolder) {
            const TFileEnumSearchRec *rec = e.CurrentSearchRec();
            // A fatal assertion only leaves the callback, not the test, so the walk would go on
            // with the next entry.
            ASSERT_NE(rec, nullptr);
            // Each entry becomes path:level:name:size, with "D" in place of the size for a folder.
            // The files hold one byte, hence the "1" at the end.
            seen << QString("%1:%2:%3:%4")
                        .arg(path.mid(FRoot.size() + 1))
                        .arg(e.CurrentRecurseLevel())
                        .arg(rec->Name)
                        .arg(isFolder ? "D" : QString::number(rec->Size));
            // Folder paths end in a slash. It has to go first, or the search for the last slash
            // would find the folder itself and not its parent.
            QString own = path;
            if (own.endsWith('/'))
                own.chop(1);
            EXPECT_EQ(e.CurrentFolder(), own.left(own.lastIndexOf('/') + 1));
            // Only sub is entered, so its entries have level 1 while deep and loop are merely
            // reported. The entry zlink comes after that nested listing and must show level 0 and
            // its own record again.
            if (path.endsWith("/sub/"))
                e.EnumFiles(path);
        },
        nullptr);
    EXPECT_TRUE(finished);
    EXPECT_EQ(seen,
              QStringList({"a.xml:0:a.xml:1", "b.json:0:b.json:1", "sub/:0:sub:D", "sub/c.xml:1:c.xml:1",
                           "sub/deep/:1:deep:D", "sub/loop/:1:loop:D", "zlink/:0:zlink:D"}));
}

TEST(FileEnumListingTest, EveryEntryGetsItsOwnSizeAndTime)
{
    // Entries with a size and a time of their own, to the millisecond, and a link that leads
    // nowhere (listed as itself).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    const int count = 40;
    // File i holds i bytes and is i * 61 seconds and i milliseconds younger than the base time:
    // file 2 has 2 bytes and 122.002 seconds. Size or time taken from a neighbouring entry, or a
    // time cut to whole seconds, would therefore show.
    for (int i = 0; i < count; ++i) {
        // Padding to four digits lets the callback read the number back from a fixed place in the
        // name.
        const QString name = dir.filePath(QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(testsupport::writeAll(name, QByteArray(i, 'x')));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Set after the content is written, since writing would renew the modification time.
        ASSERT_TRUE(file.setFileTime(base.addSecs(i * 61).addMSecs(i), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("zdangling"))));
    int seen = 0;
    bool dangling = false;
    EnumFilesToProc(
        dir.path() + u'/',
        [&](IFileEnum &e, const QString &path, bool isFolder) {
            const TFileEnumSearchRec *rec = e.CurrentSearchRec();
            ASSERT_NE(rec, nullptr);
            EXPECT_FALSE(isFolder);
            if (rec->Name == QLatin1String("zdangling")) {
                // The size of the link itself is the length of its target path, so it is above
                // zero though the target does not exist.
                dangling = rec->Size > 0 && rec->Time.isValid();
                return;
            }
            const int i = rec->Name.mid(1, 4).toInt();
            EXPECT_EQ(path, dir.path() + u'/' + rec->Name);
            EXPECT_EQ(rec->Size, i) << path.toStdString();
            EXPECT_EQ(rec->Time.toMSecsSinceEpoch(), base.addSecs(i * 61).addMSecs(i).toMSecsSinceEpoch())
                << path.toStdString();
            ++seen;
        },
        nullptr);
    EXPECT_EQ(seen, count);
    EXPECT_TRUE(dangling);
}

TEST_F(FileEnumTest, EventsRunAtMostEveryInterval)
{
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(testsupport::writeAll(QString("%1/many/f%2.xml").arg(FRoot).arg(i), "x"));
    // Time moves only when the client gets a file, 100 ms for each, so the result does not depend
    // on the speed of the machine.
    qint64 now = 0;
    int pumps = 0, progress = 0;
    auto client = std::make_shared<RecordingClient>();
    client->OnFile = [&](IFileEnum &, const QString &) { now += 100; };
    auto fileEnum = CreateFileEnum(client, nullptr);
    fileEnum->SetClock([&] { return now; });
    fileEnum->SetEventPump([&] { ++pumps; });
    fileEnum->SetOnProgress([&](const QString &, bool &) { ++progress; });
    fileEnum->EnumFiles(FRoot + "/many/");
    EXPECT_EQ(client->Files.size(), 10);
    EXPECT_EQ(pumps, 3); // after 300, 600 and 900 ms
    // One progress event comes when the listing starts, and one more with each of the three pumps.
    // The tenth file ends at 1000 ms, only 100 ms after the last pump.
    EXPECT_EQ(progress, 1 + 3);

    // A fast walk never pumps.
    now = 0;
    pumps = 0;
    client->OnFile = nullptr;
    // The first enumerator has already listed this folder and would report nothing, so the second
    // walk needs one of its own.
    auto quick = CreateFileEnum(client, nullptr);
    quick->SetClock([&] { return now; });
    quick->SetEventPump([&] { ++pumps; });
    quick->EnumFiles(FRoot + "/many/");
    EXPECT_EQ(pumps, 0);
}

// The interval holds across nested listings: leaving a sub-folder that just ran the events
// does not run them again at once.
TEST_F(FileEnumTest, NestedListingsShareTheEventInterval)
{
    // Three folders of three files take 300 ms each, so every third file, the last of its folder,
    // makes the events due. A timer kept per listing would let the outer folder run them again at
    // the same moment.
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(testsupport::writeAll(QString("%1/n/s%2/f%3.xml").arg(FRoot).arg(d).arg(i), "x"));
    qint64 now = 0;
    std::vector<qint64> pumps;
    auto client = std::make_shared<RecordingClient>();
    client->OnFile = [&](IFileEnum &, const QString &) { now += 100; };
    auto fileEnum = CreateFileEnum(client, nullptr);
    fileEnum->SetClock([&] { return now; });
    fileEnum->SetEventPump([&] { pumps.push_back(now); });
    fileEnum->EnumFiles(FRoot + "/n/");
    EXPECT_EQ(client->Files.size(), 9);
    EXPECT_EQ(pumps, std::vector<qint64>({300, 600, 900}));
}

// A list of single files runs the events too, so a Cancel button that aborts is heard.
TEST_F(FileEnumTest, PathListRunsEventsAndStopsOnAbort)
{
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << QString("%1/list/f%2.xml").arg(FRoot).arg(i);
        ASSERT_TRUE(testsupport::writeAll(paths.back(), "x"));
    }
    qint64 now = 0;
    auto client = std::make_shared<RecordingClient>();
    client->OnFile = [&](IFileEnum &, const QString &) { now += 100; };
    auto fileEnum = CreateFileEnum(client, nullptr);
    fileEnum->SetClock([&] { return now; });
    // Captured by reference: a copy of the shared pointer inside the enumerator's own callback
    // would keep the enumerator alive for good.
    fileEnum->SetEventPump([&] { fileEnum->Abort(); });
    fileEnum->EnumFiles(paths);
    EXPECT_EQ(client->Files, paths.mid(0, 3)); // the events ran after 300 ms
}

TEST_F(FileEnumTest, CancelAndAbortStopTheWholeWalk)
{
    // Names sort so that "a" is listed before the root's own files.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(testsupport::writeAll(QString("%1/w/a/f%2.xml").arg(FRoot).arg(i), "x"));
        ASSERT_TRUE(testsupport::writeAll(QString("%1/w/b%2.xml").arg(FRoot).arg(i), "x"));
    }
    // Both ways to stop must end the walk at the same file. Abort acts from inside the client,
    // while a cancel is only noted there and taken up by the next progress event.
    for (const bool abort : {false, true}) {
        qint64 now = 0;
        bool wantCancel = false;
        auto client = std::make_shared<RecordingClient>();
        auto fileEnum = CreateFileEnum(client, nullptr);
        client->OnFile = [&](IFileEnum &e, const QString &) {
            now += 250; // every file passes the event mark
            if (client->Files.size() == 2) {
                if (abort)
                    e.Abort();
                else
                    wantCancel = true;
            }
        };
        fileEnum->SetClock([&] { return now; });
        fileEnum->SetEventPump([] {});
        fileEnum->SetOnProgress([&](const QString &, bool &cancel) { cancel = wantCancel; });
        fileEnum->EnumFiles(FRoot + "/w/");
        // The walk stops in the nested folder a after its second file. The outer listing must stop
        // as well, so no b file of w follows.
        EXPECT_EQ(relative(FRoot, client->Files), QStringList({"w/a/f0.xml", "w/a/f1.xml"})) << abort;
        // Canceled tells the two apart: it is set by the progress event's flag and stays false
        // after Abort.
        EXPECT_EQ(fileEnum->Canceled(), !abort);
        // A stopped walk still unwinds its nested listings, which leaves no level and no current
        // record behind.
        EXPECT_EQ(fileEnum->CurrentRecurseLevel(), 0);
        EXPECT_EQ(fileEnum->CurrentSearchRec(), nullptr);
    }

    // A cancel reported to the list routine.
    int calls = 0;
    TEnumProc proc = [&](IFileEnum &, const QString &, bool) { ++calls; };
    auto client = std::make_shared<TEnumListClient>(proc);
    auto fileEnum = CreateFileEnum(client, nullptr);
    // The first progress event comes before the first entry, so a cancel given there keeps the
    // procedure from being called at all.
    fileEnum->SetOnProgress([](const QString &, bool &cancel) { cancel = true; });
    fileEnum->EnumFiles(FRoot + "/w/");
    EXPECT_TRUE(fileEnum->Canceled());
    EXPECT_EQ(calls, 0);
}

TEST_F(FileEnumTest, ClientErrorsPassToTheCaller)
{
    auto client = std::make_shared<RecordingClient>();
    // The error is thrown while sub is listed inside the root's listing, so it has to pass through
    // two levels. Both must restore the level and the search record on the way out.
    client->OnFile = [](IFileEnum &, const QString &path) {
        if (path.endsWith("c.xml"))
            throw std::runtime_error("client failed");
    };
    auto fileEnum = CreateFileEnum(client, nullptr);
    EXPECT_THROW(fileEnum->EnumFiles(FRoot + "/"), std::runtime_error);
    EXPECT_EQ(fileEnum->CurrentRecurseLevel(), 0);
    EXPECT_EQ(fileEnum->CurrentSearchRec(), nullptr);
}

TEST_F(FileEnumTest, ShortcutsAreResolved)
{
    LnkFields toFolder;
    // The target is relative to the folder of the shortcut: from links, "..\sub" leads to sub
    // beside it.
    toFolder.Relative = "..\\sub";
    LnkFields toFile;
    toFile.Relative = "..\\a.xml";
    ASSERT_TRUE(testsupport::writeAll(FRoot + "/links/folder.lnk", makeLnk(toFolder)));
    // The upper-case ending checks that shortcuts are recognised whatever the case of their
    // extension.
    ASSERT_TRUE(testsupport::writeAll(FRoot + "/links/file.LNK", makeLnk(toFile)));

    TFileFilter filter("xml");
    auto client = std::make_shared<RecordingClient>();
    client->Recurse = false;
    auto fileEnum = CreateFileEnum(client, &filter);
    fileEnum->EnumFiles(FRoot + "/links/");
    // The filter judges the target; the file keeps the shortcut's own path.
    EXPECT_EQ(client->Files, QStringList({FRoot + "/links/file.LNK"}));
    // A shortcut to a folder is reported under the path of its target, and the "xml" filter does
    // not hold it back.
    EXPECT_EQ(client->Folders, QStringList({FRoot + "/sub/"}));

    // Without resolving, a shortcut is an ordinary file.
    auto plain = std::make_shared<RecordingClient>();
    auto plainEnum = CreateFileEnum(plain, nullptr);
    // Clearing the flags turns the resolving off, which a new enumerator does by default.
    plainEnum->SetFlags({});
    plainEnum->EnumFiles(FRoot + "/links/");
    EXPECT_EQ(relative(FRoot, plain->Files), QStringList({"links/file.LNK", "links/folder.lnk"}));
    EXPECT_TRUE(plain->Folders.isEmpty());

    // A path list always follows shortcuts.
    auto listed = std::make_shared<RecordingClient>();
    listed->Recurse = false;
    auto listEnum = CreateFileEnum(listed, nullptr);
    listEnum->EnumFiles(QStringList(
        {FRoot + "/links/file.LNK", FRoot + "/links/folder.lnk", FRoot + "/b.json", FRoot + "/missing.xml"}));
    // Unlike in a folder walk, the file is reported under its target's path. A folder in the list
    // is opened by the enumerator itself, so c.xml appears though this client never descends; deep
    // stays closed. The missing path is skipped without an error.
    EXPECT_EQ(relative(FRoot, listed->Files), QStringList({"a.xml", "sub/c.xml", "b.json"}));
}

TEST_F(FileEnumTest, ZipListedAsFolder)
{
    const QString zip = FRoot + "/pack.zip";
    // The third entry's name would lead out of the archive; the listing below leaves it out.
    ASSERT_TRUE(makeZip(zip, {{"top.xml", "<t/>"}, {"inner/one.json", "{}"}, {"../evil.xml", "e"}}));

    // As a shell item with zip processing: the archive is a folder.
    auto client = std::make_shared<RecordingClient>();
    auto fileEnum = CreateFileEnum(client, nullptr);
    fileEnum->SetFlags(feProcessZip);
    fileEnum->EnumFiles(TShellItem::FromPath(zip));
    EXPECT_EQ(client->Files, QStringList({zip + "/top.xml", zip + "/inner/one.json"}));
    EXPECT_EQ(client->Folders, QStringList({zip + "/inner/"}));
    ASSERT_EQ(client->Items.size(), 2u);
    // The second file was reached through the item of the folder "inner", and its own item names
    // both the archive and the entry. That is all ShellExtractEntry needs to write it out.
    EXPECT_EQ(client->Items[1], TShellItem::InArchive(zip, "inner/one.json"));
    const QString out = FRoot + "/one.json";
    ASSERT_TRUE(ShellExtractEntry(client->Items[1], out));
    EXPECT_EQ(testsupport::readAll(out), QByteArray("{}"));

    // A zip path in a list with zip processing yields nothing; without, it is a file.
    client->Files.clear();
    fileEnum->EnumFiles(QStringList({zip}));
    EXPECT_TRUE(client->Files.isEmpty());
    fileEnum->SetFlags({});
    fileEnum->EnumFiles(TShellItem::FromPath(zip));
    EXPECT_EQ(client->Files, QStringList({zip}));

    // In a folder walk the zip is reported as a folder; listing its path finds nothing.
    auto walker = std::make_shared<RecordingClient>();
    auto walkEnum = CreateFileEnum(walker, nullptr);
    walkEnum->SetFlags(feZipAsFolders);
    walkEnum->EnumFiles(FRoot + "/");
    EXPECT_TRUE(walker->Folders.contains(zip + "/"));
    EXPECT_FALSE(walker->Files.contains(zip));
    // The text filter also catches longer paths, so this covers the entries inside the archive as
    // well as the archive itself.
    EXPECT_EQ(walker->Files.filter("pack.zip").size(), 0);
}

TEST_F(FileEnumTest, DroppedItemsAndClientLink)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(FRoot + "/a.xml"), QUrl::fromLocalFile(FRoot + "/sub/deep"),
                  QUrl("https://example.invalid/x.xml")});
    QStringList got;
    // The web address has no local file and is passed over without spoiling the result.
    EXPECT_TRUE(EnumDroppedByExt(
        data, [&](IFileEnum &, const QString &path, bool isFolder) { got << path + (isFolder ? "*" : ""); },
        "xml;txt"));
    // A dropped folder is opened without being reported itself. The extension list applies to
    // files only, so the link "up" comes through as a folder, and nothing below it follows because
    // the callback does not descend.
    EXPECT_EQ(relative(FRoot, got),
              QStringList({"a.xml", "sub/deep/d.xml", "sub/deep/e.txt", "sub/deep/up/*"}));

    struct LinkedClient : RecordingClient, IFileEnumClient2
    {
        // Weak on purpose of ownership: the enumerator holds its client, so a shared pointer back
        // would keep both alive.
        std::weak_ptr<IFileEnum> Enum;
        std::weak_ptr<IFileEnum> GetFileEnum() const override { return Enum; }
        void SetFileEnum(const std::weak_ptr<IFileEnum> &E) override { Enum = E; }
    };
    auto client = std::make_shared<LinkedClient>();
    {
        auto fileEnum = CreateFileEnum(client, nullptr);
        EXPECT_EQ(client->Enum.lock(), fileEnum);
    }
    // Cleared, not merely expired.
    const std::weak_ptr<IFileEnum> none;
    // An expired weak pointer still refers to its old control block, and lock() returns null for
    // it as for an empty one. Only when neither orders before the other do both own nothing, which
    // proves that the link was reset.
    EXPECT_FALSE(client->Enum.owner_before(none) || none.owner_before(client->Enum));
    // The test is the last holder, so the enumerator has given up its reference to the client.
    EXPECT_EQ(client.use_count(), 1);
}

TEST_F(FileEnumTest, BackslashesAsDelimitersAndInNames)
{
    // On Linux a backslash is an ordinary character in a name, so this creates a single folder
    // called "odd\name".
    ASSERT_TRUE(testsupport::writeAll(FRoot + "/odd\\name/f.xml", "x"));
    EXPECT_EQ(relative(FRoot, ListFolderFiles(FRoot + "/odd\\name", nullptr, {})),
              QStringList({"odd\\name/f.xml"}));
    // No entry has this literal name, and here the backslashes separate folders; the results come
    // back with forward slashes.
    EXPECT_EQ(relative(FRoot, ListFolderFiles(FRoot + "\\sub\\deep\\", nullptr, {})),
              QStringList({"sub/deep/d.xml", "sub/deep/e.txt"}));
}
