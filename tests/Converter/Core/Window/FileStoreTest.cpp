/*
 * Runs a file store through listings and single additions, and checks the resulting records, the
 * events it sends and the paths it asks information for. A listing goes from an enumerator through
 * the store's client into records; completing the enumeration numbers them, and ending the update
 * announces them and starts the requests for file details. Those requests are answered on other
 * threads, so the tests pump events until "finish" before they look at the details. A steered
 * enumerator stands in for a real one where a test needs an item that the disk would not readily
 * supply.
 */
#include "Converter/Core/Window/Stores/FileStore.h"

#include "../../../Common/ShellFixtures.h"
#include "Common/FileEnum.h"
#include "Common/PIDLAPI.h"
#include "Common/xDateFormat.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>

using storetest::PumpUntil;
using storetest::TStoreEvents;

namespace {

// What the information threads were asked for.
struct TAsked
{
    // Guards Paths, which the information threads append to while the test reads or clears it.
    std::mutex Lock;
    QStringList Paths;
};

// An empty answer is enough, since the store below ignores what it is given to apply.
class TPathInfo : public TObject
{
};

// A store whose information builder only notes the requested paths, with a hook that lets a test
// act in the middle of adding a record.
class TTestFileStore : public TFileStore
{
public:
    explicit TTestFileStore(const QString &Name) : TFileStore(Name) {}

    // Shared with the builders, so the list stays alive for a builder that is still in use when
    // the store is gone.
    std::shared_ptr<TAsked> Asked = std::make_shared<TAsked>();
    // Called on every new file record before it is posted.
    std::function<void()> OnAfterAddFile;

    QStringList Asked_() const
    {
        // The copy is made while the lock is held, so the caller can sort and compare it freely.
        const std::lock_guard guard(Asked->Lock);
        return Asked->Paths;
    }

protected:
    class TBuilder : public TFileInfoBuilder
    {
    public:
        explicit TBuilder(std::shared_ptr<TAsked> A) : FAsked(std::move(A)) {}
        std::unique_ptr<TObject> CreateFileInfo(const QString &FileName, int) override
        {
            const std::lock_guard guard(FAsked->Lock);
            FAsked->Paths << FileName;
            return std::make_unique<TPathInfo>();
        }

    private:
        std::shared_ptr<TAsked> FAsked;
    };
    std::shared_ptr<IStoreInfoBuilder> CreateInfoBuilder(int) const override
    {
        return std::make_shared<TBuilder>(Asked);
    }
    // Nothing is applied, so the record fields keep what the listing itself wrote.
    void ApplyInfo(TObject *, int) override {}
    void AfterAddFile() override
    {
        if (OnAfterAddFile)
            OnAfterAddFile();
    }
};

QString storedText(const TMemField *Field, int RecNo)
{
    return VarToStr(Field->StoredValue(RecNo));
}

// Record names in display order.
QStringList displayOrder(const TFileStore &Store)
{
    // Order numbers start at 1, so a record numbered 3 goes to names[2]. A number outside the
    // range is skipped and a duplicate overwrites, and either way some slot stays empty and the
    // comparison with the expected list fails.
    const int count = Store.Data()->RecordCount();
    QStringList names(count);
    for (int r = 1; r <= count; ++r) {
        const int order = Store.fieldOrderID()->StoredValue(r).toInt();
        if (order >= 1 && order <= count)
            names[order - 1] = storedText(Store.fieldName(), r);
    }
    return names;
}

// Gives 0 when the path is not found, which cannot be a record since they are numbered from 1. A
// successful search also moves the store's current record.
int recordOf(TFileStore &Store, const QString &Path)
{
    return Store.Locate(Path) ? Store.Data()->RecNo() : 0;
}

// A failed assertion here returns from this helper only, and the calling test goes on. Some
// callers name a folder that nothing else has made, and rely on the write to create it.
void touch(const QString &Path, const QByteArray &Content = QByteArray())
{
    ASSERT_TRUE(testsupport::writeAll(Path, Content)) << Path.toStdString();
}

// The browse frame's fill.
void fill(TFileStore &Store, const QString &Folder, TFileEnumFlags Flags = feResolveShortcuts)
{
    // The order matters: the old enumerator is cut off before the records are cleared, so it
    // cannot add to the new listing. The new one is tied to the store by its client, and numbering
    // has to be done before the update ends and the records are announced.
    Store.CancelEnum();
    Store.BeginUpdate();
    Store.Clear();
    auto fileEnum = CreateFileEnum(Store.EnumClient(), nullptr);
    fileEnum->SetFlags(Flags);
    fileEnum->EnumFiles(Folder);
    Store.EnumComplete();
    Store.EndUpdate(true);
}

// An enumerator the test steers: its current item is whatever the test sets.
class TFakeEnum : public IFileEnum
{
public:
    TFileEnumSearchRec Rec;
    // Joined with the item's name to form the virtual path of a folder reached through a shortcut.
    QString Folder;
    // Folders the store asked this enumerator to descend into.
    QStringList Listed;

    TLoadProgressEvent GetOnProgress() const override { return {}; }
    void SetOnProgress(const TLoadProgressEvent &) override {}
    TFileFilter *GetFilter() const override { return nullptr; }
    void SetFilter(TFileFilter *) override {}
    TFilterItemEvent GetOnFilterItem() const override { return {}; }
    void SetOnFilterItem(const TFilterItemEvent &) override {}
    std::shared_ptr<IFileEnumClient> GetClient() const override { return nullptr; }
    TFileEnumFlags GetFlags() const override { return {}; }
    void SetFlags(TFileEnumFlags) override {}
    // Notes the request and lists nothing, so a test sees that the store wanted to descend without
    // any records coming of it.
    void EnumFiles(const QString &F) override { Listed << F; }
    void EnumFiles(const TShellItem &) override {}
    void EnumFiles(const std::vector<TShellItem> &) override {}
    void EnumFiles(const QMimeData &) override {}
    void EnumFiles(const QStringList &) override {}
    void Abort() override {}
    const TFileEnumSearchRec *CurrentSearchRec() const override { return &Rec; }
    int CurrentRecurseLevel() const override { return 0; }
    QString CurrentFolder() const override { return Folder; }
    bool Canceled() const override { return false; }
};

class FileStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Ends with a delimiter, so tests append a bare name to get a full path.
        Root = FDir.path() + u'/';
    }
    QTemporaryDir FDir;
    QString Root;
    // Declared before the store and therefore destroyed after it, so events sent while the store
    // goes away still find a live listener. Listener and store are given the same name.
    TStoreEvents Events{QStringLiteral("files")};
    std::unique_ptr<TTestFileStore> Store = TDataStore::New<TTestFileStore>(QStringLiteral("files"));
};

} // namespace

TEST_F(FileStoreTest, FillsSortsAndAsksForFilesOnly)
{
    ASSERT_TRUE(QDir().mkpath(Root + "z"));
    // The names are picked for the rules below: digit runs for the natural order, two that differ
    // only in case, an overlong extension and a dot file that the listing should leave out.
    for (const char *name : {"a10", "a2", "A1", "Readme.txt", "README.txt", "doc.abcdefg", ".hidden"})
        touch(Root + name, "12345");
    Store->SetAllowFolders(true);

    fill(*Store, Root);
    // The details arrive from other threads, so the loaded flags are settled only once "finish"
    // has been seen.
    ASSERT_TRUE(PumpUntil([&] { return Events.Count("finish") == 1; }));

    // Folders first, then the natural order; names differing only in case are two records.
    EXPECT_EQ(displayOrder(*Store),
              QStringList({"z", "A1", "a2", "a10", "doc.abcdefg", "README.txt", "Readme.txt"}));
    EXPECT_EQ(recordOf(*Store, Root + ".hidden"), 0);

    // Folder records are keyed with the trailing delimiter, unlike files.
    const int folder = recordOf(*Store, Root + "z/");
    ASSERT_GT(folder, 0);
    EXPECT_EQ(storedText(Store->fieldFileType(), folder), QStringLiteral("folder"));
    EXPECT_TRUE(Store->fieldIsLoaded()->StoredValue(folder).toBool());
    EXPECT_TRUE(Store->fieldFileSize()->StoredIsNull(folder));

    const int doc = recordOf(*Store, Root + "doc.abcdefg");
    ASSERT_GT(doc, 0);
    // The type is held to six characters, "abcdefg" becoming "abcdef", while the name below keeps
    // its full extension.
    EXPECT_EQ(storedText(Store->fieldFileType(), doc), QStringLiteral("abcdef"));
    EXPECT_EQ(storedText(Store->fieldName(), doc), QStringLiteral("doc.abcdefg"));
    EXPECT_EQ(Store->fieldFileSize()->StoredValue(doc).toInt64(), 5);
    EXPECT_TRUE(Store->fieldIsLoaded()->StoredValue(doc).toBool());
    EXPECT_TRUE(Store->fieldZipFile()->StoredIsNull(doc));
    const double modified = DateTimeToDelphi(QFileInfo(Root + "doc.abcdefg").lastModified().toLocalTime());
    // These dates count in days, so 1.0 / 86400 allows a difference of one second.
    EXPECT_NEAR(Store->fieldModifyDate()->StoredValue(doc).toDate(), modified, 1.0 / 86400);

    // The whole listing was one batch: one announcement, and information for the six files.
    EXPECT_EQ(Events.Count("add"), 1);
    EXPECT_EQ(Events.Count("update"), 6);
    QStringList asked = Store->Asked_();
    // Sorted because the order of the requests is not part of what is checked. Plain string order
    // puts capitals first and "a10" before "a2", unlike the display order above.
    asked.sort();
    EXPECT_EQ(asked, QStringList({Root + "A1", Root + "README.txt", Root + "Readme.txt", Root + "a10",
                                  Root + "a2", Root + "doc.abcdefg"}));
}

TEST_F(FileStoreTest, BackslashIsACharacterOfTheName)
{
    // If the backslash were taken as a delimiter, both files would be shown as "y.xml" and the
    // folder as "z".
    for (const char *name : {"a\\y.xml", "b\\y.xml"})
        touch(Root + name);
    ASSERT_TRUE(QDir().mkpath(Root + "x\\z"));
    Store->SetAllowFolders(true);
    fill(*Store, Root);
    EXPECT_EQ(displayOrder(*Store), QStringList({"x\\z", "a\\y.xml", "b\\y.xml"}));
    const int b = recordOf(*Store, Root + "b\\y.xml");
    ASSERT_GT(b, 0);
    EXPECT_EQ(storedText(Store->fieldFileType(), b), QStringLiteral("xml"));
}

TEST_F(FileStoreTest, AddingAfterAFillChecksExactPaths)
{
    touch(Root + ".profile");
    fill(*Store, Root);
    ASSERT_EQ(Store->Data()->RecordCount(), 0); // the enumerator's dot file is hidden
    touch(Root + "Readme.txt", "123");

    Store->AddFile(Root + "Readme.txt");
    EXPECT_EQ(Events.Log.back(), "add 1"); // outside an update a record is announced by itself
    // A repeated path adds nothing, so the four calls end in three records.
    Store->AddFile(Root + "Readme.txt");   // already there
    Store->AddFile(Root + "README.txt");   // another name on this file system
    Store->AddFile(Root + ".profile");     // without an enumerator nothing is hidden
    EXPECT_EQ(Store->Data()->RecordCount(), 3);
    EXPECT_EQ(Store->fieldFileSize()->StoredValue(1).toInt64(), 3);
    EXPECT_EQ(recordOf(*Store, Root + "README.txt"), 2);
    EXPECT_TRUE(Store->fieldFileSize()->StoredIsNull(2)); // no such file: no details
    // The file exists and is empty, so its size is a real 0 and not null as in the record before.
    EXPECT_EQ(Store->fieldFileSize()->StoredValue(3).toInt64(), 0);

    // A path is kept whole: cut short it would name another file.
    const QString deep = Root + QString(1500, u'd') + "/x.txt";
    Store->AddFile(deep);
    EXPECT_EQ(storedText(Store->fieldFilePath(), recordOf(*Store, deep)), deep);

    // The current record is set first, so that the failed search below can be shown to leave it
    // alone.
    Store->Locate(1);
    EXPECT_FALSE(Store->Locate(Root + "readme.TXT"));
    EXPECT_EQ(Store->Data()->RecNo(), 1);

    // Record 3 is ".profile", the third path that was accepted. The event carries the path, as the
    // record is gone by then.
    Store->Delete(3);
    EXPECT_EQ(Events.Log.back(), "delete " + (Root + ".profile").toStdString());
}

TEST_F(FileStoreTest, ItemsOfAnEnumeratorThatIsNoLongerCurrentAreIgnored)
{
    for (const char *name : {"a", "b", "c"})
        touch(Root + name);
    Store->BeginUpdate();
    // Creating an enumerator with the store's client makes it the current one. CancelEnum ends
    // that, so what it lists afterwards is dropped.
    auto cancelled = CreateFileEnum(Store->EnumClient(), nullptr);
    Store->CancelEnum();
    cancelled->EnumFiles(Root);
    EXPECT_EQ(Store->Data()->RecordCount(), 0);

    auto replaced = CreateFileEnum(Store->EnumClient(), nullptr);
    // The second enumerator takes the place of the first, whose items are ignored although nobody
    // cancelled it.
    auto current = CreateFileEnum(Store->EnumClient(), nullptr);
    replaced->EnumFiles(Root);
    EXPECT_EQ(Store->Data()->RecordCount(), 0);

    // A record begun while its enumerator was current is dropped when that changes meanwhile.
    Store->OnAfterAddFile = [&] {
        // Cancels while the second record is still being added: "a" is already posted, "b" is
        // dropped and "c" arrives too late, which leaves one record.
        if (Store->Data()->RecNo() == 2)
            Store->CancelEnum();
    };
    current->EnumFiles(Root);
    EXPECT_EQ(Store->Data()->RecordCount(), 1);
    // The half made record was given up properly; otherwise the data would still be in an editing
    // state.
    EXPECT_EQ(Store->Data()->State(), dsBrowse);
    EXPECT_EQ(storedText(Store->fieldName(), 1), QStringLiteral("a"));
    Store->EndUpdate(false);
}

TEST_F(FileStoreTest, FolderRecords)
{
    auto fake = std::make_shared<TFakeEnum>();
    // Items are handed over by direct calls here, so the fake must be made the current enumerator
    // or they would be ignored.
    Store->SetFileEnum(fake);
    Store->BeginUpdate();

    // Not allowed: no record, but the folder counts as handled.
    fake->Rec.Name = QStringLiteral("skipped");
    Store->AddFolder(*fake, QStringLiteral("/data/skipped/"), nullptr);
    // Allowing folders now does not bring this one back, because the first call already marked its
    // path as handled.
    Store->SetAllowFolders(true);
    Store->AddFolder(*fake, QStringLiteral("/data/skipped/"), nullptr);
    EXPECT_EQ(Store->Data()->RecordCount(), 0);

    // A folder reached through a shortcut is shown under the shortcut's name.
    fake->Rec.Name = QStringLiteral("Projects.lnk");
    // The virtual path is this folder plus the name without ".lnk", giving
    // "/home/user/Links/Projects", while the file path keeps the folder the shortcut leads to.
    fake->Folder = QStringLiteral("/home/user/Links/");
    Store->AddFolder(*fake, QStringLiteral("/srv/work/projects/"), nullptr);
    // The root has no last path part to be named after, so it is shown as the delimiter itself.
    // Not being reached through a shortcut, it has no virtual path.
    fake->Rec.Name = QStringLiteral("/");
    fake->Rec.Attr = faDirectory;
    Store->AddFolder(*fake, QStringLiteral("/"), nullptr);
    ASSERT_EQ(Store->Data()->RecordCount(), 2);
    EXPECT_EQ(storedText(Store->fieldName(), 1), QStringLiteral("Projects"));
    EXPECT_EQ(storedText(Store->fieldVirtualPath(), 1), QStringLiteral("/home/user/Links/Projects"));
    EXPECT_EQ(storedText(Store->fieldFilePath(), 1), QStringLiteral("/srv/work/projects/"));
    EXPECT_EQ(storedText(Store->fieldName(), 2), QStringLiteral("/"));
    EXPECT_TRUE(Store->fieldVirtualPath()->StoredIsNull(2));
    // Up to here subfolders were not to be processed, so adding a folder must not have started a
    // listing of it.
    EXPECT_TRUE(fake->Listed.isEmpty());

    Store->SetProcessSubfolders(true);
    Store->AddFolder(*fake, QStringLiteral("/data/deeper/"), nullptr);
    EXPECT_EQ(fake->Listed, QStringList{QStringLiteral("/data/deeper/")});

    // Folders are born loaded and never asked for.
    Store->EndUpdate(true);
    // The log is compared at once, without pumping: with no file to ask about, "finish" comes
    // during EndUpdate, ahead of the announcement.
    EXPECT_EQ(Events.Log, (std::vector<std::string>{"finish", "add 1"}));
}

TEST_F(FileStoreTest, EntriesOfAZipListedAsAFolder)
{
    const QString zip = Root + "pack.zip";
    ASSERT_TRUE(shellfixtures::makeZip(
        zip, {{"doc/", {}, shellfixtures::ZipEntry::Folder}, {"doc/x.xml", "<x/>"}, {"notes.txt", "text"}}));
    Store->SetAllowFolders(true);
    Store->CancelEnum();
    Store->BeginUpdate();
    auto fileEnum = CreateFileEnum(Store->EnumClient(), nullptr);
    fileEnum->SetFlags(feProcessZip);
    fileEnum->EnumFiles(TShellItem::FromPath(zip));
    Store->EnumComplete();
    Store->EndUpdate(false);

    EXPECT_EQ(displayOrder(*Store), QStringList({"doc", "notes.txt"}));
    // An entry is located by the path of the zip followed by its path inside, as if the zip were a
    // folder.
    const int notes = recordOf(*Store, zip + "/notes.txt");
    ASSERT_GT(notes, 0);
    EXPECT_TRUE(Store->fieldZipFile()->StoredValue(notes).toBool());
    // Date and size stay null for an entry of a zip, although its type is still taken from the
    // name.
    EXPECT_TRUE(Store->fieldModifyDate()->StoredIsNull(notes));
    EXPECT_TRUE(Store->fieldFileSize()->StoredIsNull(notes));
    EXPECT_EQ(storedText(Store->fieldFileType(), notes), QStringLiteral("txt"));
    // The bytes are read from the current record, so the search has to come first.
    Store->Locate(notes);
    EXPECT_EQ(PIDLFromBytes(Store->fieldPIDL()->AsBytes()), TShellItem::InArchive(zip, "notes.txt"));
    // Without an enumerator's item the field stays empty.
    EXPECT_TRUE(PIDLFromBytes(QByteArray("junk")).IsEmpty());
}

TEST_F(FileStoreTest, AFolderThatVanishesEndsTheFillWithWhatWasFound)
{
    const QString folder = Root + "going/";
    for (const char *name : {"a", "b", "c", "d"})
        touch(folder + name);
    Store->CancelEnum();
    Store->BeginUpdate();
    Store->Clear();
    auto fileEnum = CreateFileEnum(Store->EnumClient(), nullptr);
    int seen = 0;
    // The filter event is used only as a hook into the running enumeration. The second call
    // deletes the folder, so "b" is still recorded although its file is gone, and "c" and "d" do
    // not appear.
    fileEnum->SetOnFilterItem([&](const QString &, bool &) {
        if (++seen == 2)
            QDir(folder).removeRecursively();
    });
    fileEnum->EnumFiles(folder);
    Store->EnumComplete();
    Store->EndUpdate(true);
    ASSERT_TRUE(PumpUntil([&] { return Events.Count("finish") == 1; }));
    EXPECT_EQ(displayOrder(*Store), QStringList({"a", "b"}));
}

// A long listing is numbered and handed to the information thread in slices, with the caller's
// events between them; a reload those events start wins, and the interrupted fill sends nothing.
TEST_F(FileStoreTest, LongListingRunsEventsBetweenSlicesAndAReloadAmongThemWins)
{
    constexpr int count = 9000; // two full slices and a part, so the sort merges unequal runs
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        // Counting up gives the natural order directly, with "f2" ahead of "f10", so the list
        // needs no sorting.
        expected << QString("f%1").arg(i);
        touch(Root + "big/" + expected.back());
    }
    for (const char *name : {"s2", "s10", "s1"})
        touch(Root + "small/" + name);
    const QStringList small({"s1", "s2", "s10"});

    // Same steps as the shared fill above, with one callback run between the slices of the
    // numbering and another between those of the requests.
    auto fill = [&](const QString &Folder, const std::function<void()> &NumberStep,
                    const std::function<void()> &RequestStep) {
        Store->CancelEnum();
        Store->BeginUpdate();
        Store->Clear();
        auto fileEnum = CreateFileEnum(Store->EnumClient(), nullptr);
        fileEnum->EnumFiles(Folder);
        Store->EnumComplete(NumberStep);
        Store->EndUpdate(true, RequestStep);
    };
    // Waits for the running requests before clearing, as late ones would otherwise be counted in
    // the next part of the test. The log has to be emptied too, since the wait looks for exactly
    // one "finish".
    auto restart = [&] {
        ASSERT_TRUE(PumpUntil([&] { return Events.Count("finish") == 1; }));
        const std::lock_guard guard(Store->Asked->Lock);
        Store->Asked->Paths.clear();
        Events.Log.clear();
    };

    int steps = 0;
    fill(
        Root + "big/", [&] { ++steps; }, [&] { ++steps; });
    // Both callbacks add to the same counter, so this covers the numbering and the requests
    // together.
    EXPECT_GT(steps, 6);
    EXPECT_EQ(displayOrder(*Store), expected);
    ASSERT_TRUE(PumpUntil([&] { return Events.Count("finish") == 1; }));
    EXPECT_EQ(Store->Asked_().size(), count);
    restart();

    // The numbering is interrupted: the reload's own order stands.
    bool reloaded = false;
    const auto reload = [&] {
        // The exchange returns the old flag and sets it, so the reload runs once however many
        // steps follow. The inner fill gets no callbacks and so cannot start another.
        if (!std::exchange(reloaded, true))
            fill(Root + "small/", nullptr, nullptr);
    };
    // The whole inner fill runs inside the outer call to EnumComplete. The outer one then still
    // reaches its EndUpdate, which must not disturb the new records.
    fill(Root + "big/", reload, nullptr);
    EXPECT_TRUE(reloaded);
    EXPECT_EQ(displayOrder(*Store), small);
    restart();

    // Gathering the requests is interrupted: only the reload's files are asked for, once.
    reloaded = false;
    fill(Root + "big/", nullptr, reload);
    EXPECT_TRUE(reloaded);
    // Each of the two nested fills began and ended its own update, so the interruption must leave
    // none open.
    EXPECT_FALSE(Store->Data()->ControlsDisabled());
    EXPECT_EQ(displayOrder(*Store), small);
    ASSERT_TRUE(PumpUntil([&] { return Events.Count("finish") == 1; }));
    EXPECT_EQ(Events.Count("add"), 1);
    QStringList asked = Store->Asked_();
    asked.sort();
    // The plain sort puts "s10" before "s2", which is why this differs from the display order.
    EXPECT_EQ(asked, QStringList({Root + "small/s1", Root + "small/s10", Root + "small/s2"}));
}
