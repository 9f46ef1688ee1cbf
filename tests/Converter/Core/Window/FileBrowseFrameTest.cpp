/*
 * Exercises the file-browsing frame against real folders and zip archives in a temporary
 * directory, with the bus and virtual timers of the base fixture. FolderChanged lists a folder
 * into a store that the frames share, and the tests read the result back from that store. A folder
 * requested while a listing runs waits in WaitPIDL for a timer, which fires only when a test
 * advances the clock. FileStoreClass must be set before a frame is constructed, so the fixture's
 * SetUp does that. The frame subclass records listings and lets a test step into one through its
 * filter callback or make it throw.
 */
#include "Converter/Core/Window/frFileBrowse.h"

#include "../../../Common/ShellFixtures.h"
#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "Common/MessageBus.h"
#include "Common/PIDLAPI.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/dmProject.h"
#include "DialogFixtures.h"
#include "PlainFileStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Replaces the parts that need a real view with empty stubs and records what the frame asks for.
// Listed gets one entry for each listing that reaches PrepareEnum, Located one for each file the
// frame wants focused.
class TTestFileBrowseFrame : public TFileBrowseFrame
{
public:
    using TFileBrowseFrame::TFileBrowseFrame;
    QMenu *EditSubitems() override { return nullptr; }
    QWidget *ActiveControl() override { return this; }
    void PopulateList(TFileList &) override {}
    void RegisterDropTarget() override {}
    void Locate(const QString &FileName) override { Located << FileName; }
    void PrepareEnum(IFileEnum &Enum) override
    {
        // Recorded before the throw, so a listing that fails is counted as well.
        Listed << PIDLToPath(CurrentPIDL());
        if (ThrowOnPrepare)
            throw std::runtime_error("cannot list");
        // The enumeration calls this for the items it finds, which gives a test a way to act in
        // the middle of a listing.
        if (OnFilterItem)
            Enum.SetOnFilterItem(OnFilterItem);
    }

    QStringList Listed;
    QStringList Located;
    TFilterItemEvent OnFilterItem;
    bool ThrowOnPrepare = false;
};

class FileBrowseFrameTest : public TFrameServicesTest
{
protected:
    // Lays out three small folders, then installs the bus and timers and has new frames use the
    // plain file store. TearDown undoes this in reverse order.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Ends with a slash, so names are appended directly.
        Root = FDir.path() + u'/';
        for (const char *name : {"A/a1.xml", "A/a2.xml", "A/a3.json", "B/b.xml", "C/c1.xml", "C/c2.txt"})
            ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<x/>"));
        TFrameServicesTest::SetUp();
        FSavedClass = FileStoreClass();
        FileStoreClass() = [](const QString &Name) { return TDataStore::New<TPlainFileStore>(Name); };
    }
    void TearDown() override
    {
        FileStoreClass() = FSavedClass;
        TFrameServicesTest::TearDown();
    }

    TShellItem folder(const char *Name) const
    {
        return TShellItem::FromPath(Root + QString::fromLatin1(Name));
    }
    // Record numbers start at 1. The names are sorted because a directory gives its files in no
    // fixed order.
    static QStringList names(const TFileStore &Store)
    {
        QStringList list;
        for (int r = 1; r <= Store.Data()->RecordCount(); ++r)
            list << VarToStr(Store.fieldName()->StoredValue(r));
        list.sort();
        return list;
    }
    // Tells whether a folder change is still waiting, going by the start of the timer's name.
    bool waitTimerPending() const
    {
        for (const TFakeTimers::TEntry &e : timers.Entries)
            if (e.Name.startsWith(QLatin1String("WaitFolderChange_")))
                return true;
        return false;
    }

    QTemporaryDir FDir;
    QString Root;
    TFileStoreClass FSavedClass;
};

} // namespace

TEST_F(FileBrowseFrameTest, FoldersChosenDuringAListingLeaveOnlyTheLastOne)
{
    TTestFileBrowseFrame frame;
    const QString a = Root + "A", b = Root + "B", c = Root + "C";
    // The user clicks B, then C while A is listed: the listing lets those clicks run.
    int seen = 0;
    frame.OnFilterItem = [&](const QString &, bool &) {
        // Only the first of the three files posts the clicks; otherwise every further file would
        // post them again.
        if (++seen == 1) {
            frame.PostFolderItem(folder("B"));
            frame.PostFolderItem(folder("C"));
        }
        // Posted changes run only when events are processed. Doing it here delivers them while A
        // is still being listed, so the frame has to put them off.
        QCoreApplication::processEvents();
    };
    frame.FolderChanged(folder("A"));
    EXPECT_EQ(frame.Listed, QStringList{a});
    EXPECT_EQ(names(*frame.Store()), QStringList({"a1.xml", "a2.xml", "a3.json"}));
    // C replaced B as the waiting folder, and A was still listed to its end.
    ASSERT_TRUE(frame.WaitPIDL().has_value());
    EXPECT_EQ(*frame.WaitPIDL(), folder("C"));
    EXPECT_FALSE(frame.InProcess());

    frame.OnFilterItem = nullptr;
    // The wait lasts 100 on the virtual clock: the clock is at 0, going to 99 leaves the change
    // pending, and one more step to 100 lists C. B is never listed.
    timers.RunUntil(timers.Now + 99);
    EXPECT_EQ(frame.Listed, QStringList{a});
    timers.RunUntil(timers.Now + 1);
    EXPECT_EQ(frame.Listed, (QStringList{a, c}));
    EXPECT_EQ(frame.CurrentPIDL(), folder("C"));
    EXPECT_EQ(names(*frame.Store()), QStringList({"c1.xml", "c2.txt"}));
    EXPECT_FALSE(frame.WaitPIDL().has_value());
    // Running far ahead shows that no leftover timer lists a folder again.
    timers.RunUntil(timers.Now + 10000);
    EXPECT_EQ(frame.Listed, (QStringList{a, c}));

    // B, then the folder being listed again: the return cancels the pending change.
    seen = 0;
    frame.OnFilterItem = [&](const QString &, bool &) {
        if (++seen == 1) {
            // Asking for B starts the wait timer. Asking for A, which is being listed at that
            // moment, removes it, so only the one new entry for A joins Listed.
            frame.FolderChanged(folder("B"));
            EXPECT_TRUE(waitTimerPending());
            frame.FolderChanged(folder("A"));
        }
    };
    frame.FolderChanged(folder("A"));
    EXPECT_FALSE(waitTimerPending());
    timers.RunUntil(timers.Now + 10000);
    EXPECT_EQ(frame.Listed, (QStringList{a, c, a}));
    EXPECT_EQ(names(*frame.Store()), QStringList({"a1.xml", "a2.xml", "a3.json"}));
}

TEST_F(FileBrowseFrameTest, ReselectingTheFolderKeepsTheFocusedFile)
{
    TTestFileBrowseFrame frame;
    frame.FolderChanged(folder("A"));
    frame.SetFocusedFile(Root + "A/a2.xml", true);
    frame.FolderChanged(folder("A"));
    // Selecting the same folder again does list it again, as the count of three below shows, and
    // then asks for the focused file.
    EXPECT_EQ(frame.Located, QStringList{Root + "A/a2.xml"});
    frame.FolderChanged(folder("B"));
    EXPECT_EQ(frame.Located, QStringList{Root + "A/a2.xml"}) << "another folder starts afresh";
    EXPECT_EQ(frame.Listed.size(), 3);
}

TEST_F(FileBrowseFrameTest, ZipArchivesListAsFoldersAndOpenToTheirEntries)
{
    const QString zip = Root + "pack.zip";
    ASSERT_TRUE(shellfixtures::makeZip(
        zip, {{"doc/", {}, shellfixtures::ZipEntry::Folder}, {"doc/x.xml", "<x/>"}, {"notes.txt", "text"}}));
    TTestFileBrowseFrame frame;
    frame.Store()->SetAllowFolders(true); // folder rows, as with "include subfolders"
    frame.FolderChanged(TShellItem::FromPath(FDir.path()));
    EXPECT_EQ(names(*frame.Store()), QStringList({"A", "B", "C", "pack.zip"}));
    // A folder row is found by its path with a trailing delimiter, and the archive counts as a
    // folder, so its key here ends in "pack.zip/".
    ASSERT_TRUE(frame.Store()->Locate(IncludeTrailingDelimiter(zip)));
    EXPECT_TRUE(frame.Store()->fieldIsFolder()->AsBoolean());

    // The folder tree hands the archive over as a path, as it does any folder.
    frame.FolderChanged(TShellItem::FromPath(zip));
    EXPECT_EQ(names(*frame.Store()), QStringList({"doc", "notes.txt"}));
    ASSERT_TRUE(frame.Store()->Locate(zip + "/notes.txt"));
    // An entry has no path of its own on disk, so the frame identifies it by the archive and the
    // name inside it.
    EXPECT_EQ(frame.CurrentFilePIDL(), TShellItem::InArchive(zip, "notes.txt"));

    // A file on disk carries no item of its own.
    frame.FolderChanged(folder("A"));
    ASSERT_TRUE(frame.Store()->Locate(Root + "A/a1.xml"));
    EXPECT_TRUE(frame.CurrentFilePIDL().IsEmpty());

    // A damaged archive lists what can be read, here nothing, and the listing ends normally.
    ASSERT_TRUE(testsupport::writeAll(Root + "B/broken.zip", "PK\x03\x04 not really"));
    frame.FolderChanged(TShellItem::FromPath(Root + "B/broken.zip"));
    EXPECT_TRUE(names(*frame.Store()).isEmpty());
    EXPECT_FALSE(frame.InProcess());
}

TEST_F(FileBrowseFrameTest, FilterDecidesWhatIsListed)
{
    TTestFileBrowseFrame frame;
    frame.FolderChanged(folder("A"));
    // Only an active page lists again when its filter changes.
    frame.ActiveChanged(true);
    struct Case
    {
        const char *Extensions;
        const char *NameContains;
        bool Filtered;
        QStringList Expected;
    };
    // The last row turns filtering off: the xml extension is then ignored and a3.json is listed
    // too.
    const Case cases[] = {
        {"xml", "", true, {"a1.xml", "a2.xml"}},
        {"*", "", true, {"a1.xml", "a2.xml", "a3.json"}},
        {"json;xml", "", true, {"a1.xml", "a2.xml", "a3.json"}},
        // Every extension, but a name condition still filters.
        {"*", "a2", true, {"a2.xml"}},
        {"xml", "", false, {"a1.xml", "a2.xml", "a3.json"}},
    };
    for (const Case &c : cases) {
        TFilterProperties filter(QString::fromLatin1(c.Extensions));
        filter.SetNameContains(QString::fromLatin1(c.NameContains));
        // Set ahead of FilterChanged, so that the listing it starts already goes by this flag.
        frame.SetStoreFiltered(c.Filtered);
        frame.FilterChanged(&filter);
        EXPECT_EQ(names(*frame.Store()), c.Expected) << c.Extensions << " " << c.NameContains;
    }

    // An inactive page only takes the filter over; the next activation shows the old contents.
    const qsizetype listings = frame.Listed.size();
    frame.ActiveChanged(false);
    frame.SetStoreFiltered(true);
    TFilterProperties xml(QStringLiteral("xml"));
    frame.FilterChanged(&xml);
    EXPECT_EQ(frame.Filter().Ext(), QStringLiteral("xml"));
    frame.ActiveChanged(true);
    EXPECT_EQ(frame.Listed.size(), listings);
    EXPECT_EQ(names(*frame.Store()), QStringList({"a1.xml", "a2.xml", "a3.json"}));
    // "browse.refresh" lists an active page again.
    bus.Publish(QStringLiteral("browse.refresh"));
    EXPECT_EQ(names(*frame.Store()), QStringList({"a1.xml", "a2.xml"}));
}

TEST_F(FileBrowseFrameTest, ListingThatFailsEndsItsBusyStateAndUpdate)
{
    TTestFileBrowseFrame frame;
    frame.ThrowOnPrepare = true;
    // A direct caller gets the exception, but the busy state and the store's update have to be
    // closed on the way out. A count left above 0 would mean an update still open.
    EXPECT_THROW(frame.FolderChanged(folder("A")), std::runtime_error);
    EXPECT_FALSE(frame.InProcess());
    EXPECT_EQ(frame.Store()->UpdateCount(), 0);

    // Started from a timer, the failure stays out of the event loop.
    frame.ThrowOnPrepare = false;
    frame.OnFilterItem = [&](const QString &, bool &) {
        // C is already past PrepareEnum, so it is listed normally. B has to wait for the timer,
        // and it is B's listing that throws.
        frame.ThrowOnPrepare = true;
        frame.FolderChanged(folder("B"));
    };
    frame.FolderChanged(folder("C"));
    frame.OnFilterItem = nullptr;
    // The fake timers let exceptions through, so this passes only if the frame itself stops the
    // failure.
    EXPECT_NO_THROW(timers.RunUntil(timers.Now + 1000));
    // The failed A, then C, then the failed B.
    EXPECT_EQ(frame.Listed.size(), 3);
    EXPECT_FALSE(frame.InProcess());
    EXPECT_EQ(frame.Store()->UpdateCount(), 0);

    // A folder that vanishes while listed ends the listing with what was found.
    frame.ThrowOnPrepare = false;
    int seen = 0;
    frame.OnFilterItem = [&](const QString &, bool &) {
        if (++seen == 1)
            QDir(Root + "A").removeRecursively();
    };
    frame.FolderChanged(folder("A"));
    // The folder is deleted at the first file, so at most that one can have been counted.
    EXPECT_LE(frame.FileCount(), 1);
    EXPECT_FALSE(frame.InProcess());
}

TEST_F(FileBrowseFrameTest, FramesShareTheOneFilesStore)
{
    {
        // Without a store class the frame's constructor has to throw. The class is put back
        // afterwards, since the frames below need it.
        const TFileStoreClass saved = FileStoreClass();
        FileStoreClass() = nullptr;
        try {
            TTestFileBrowseFrame orphan;
            ADD_FAILURE() << "made without a store class";
        } catch (const EAssertionFailed &e) {
            EXPECT_STREQ(e.what(), "FileStoreClass not assigned");
        }
        FileStoreClass() = saved;
    }
    // Counted relative to this value, because other stores may already be registered.
    const int before = DataStoreManager().Count();
    // Held by pointer so that it can be destroyed while the second frame lives on.
    auto first = std::make_unique<TTestFileBrowseFrame>();
    TTestFileBrowseFrame second;
    EXPECT_EQ(first->Store(), second.Store());
    EXPECT_EQ(DataStoreManager().Count(), before + 1);
    first->FolderChanged(folder("B"));
    // The first frame did the listing, yet the second sees the one file of B, as both read the
    // same store.
    EXPECT_EQ(second.FileCount(), 1);

    // "store.request" is answered with the store.
    IOutputValuePtr box = bus.CreateOutputValue();
    bus.Publish(QStringLiteral("store.request"), Variant(box));
    // The box is filled during Publish, so it can be read right after. Without an answer of the
    // expected type the cast gives null and the test stops here.
    const auto reply = std::dynamic_pointer_cast<TStoreReference>(box->GetValue().toInterface());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Store, second.Store());

    first.reset();
    // The store stays, with its contents, as long as one frame still uses it.
    EXPECT_EQ(DataStoreManager().Count(), before + 1);
    EXPECT_EQ(second.FileCount(), 1);

    // The order column is a user field only with "order".
    TxmlNode node;
    node.SetName("browse");
    node.SetValues("options", QStringLiteral("order"));
    second.Init(&node);
    EXPECT_TRUE(TDataStore::IsUserField(second.Store()->fieldOrderID()));
    EXPECT_TRUE(second.Store()->fieldOrderID()->Visible());
    // Clearing the options alone is not what is tested: Init without a node goes by the options as
    // they stand and takes the column out of the user fields again.
    second.SetOptions(TBrowseOptions());
    second.Init(nullptr);
    EXPECT_FALSE(TDataStore::IsUserField(second.Store()->fieldOrderID()));
}

TEST_F(FileBrowseFrameTest, ListedFolderAsksForItsCheckedFiles)
{
    TTestFileBrowseFrame frame;
    QStringList asked;
    int owner = 0;
    bus.Subscribe(QStringLiteral("file.check.request"), &owner,
                  [&](IMessageBus *, const QString &, void *Data) {
                      asked << static_cast<TCheckListData *>(Data)->Folder;
                  });
    frame.FolderChanged(folder("A"));
    frame.ActiveChanged(true);
    // The request is seen twice over the listing and the activation, each time with the folder's
    // trailing slash.
    EXPECT_EQ(asked, (QStringList{Root + "A/", Root + "A/"}));
}

TEST_F(FileBrowseFrameTest, DropTargetTakesLocalFilesOnly)
{
    TTestFileBrowseFrame frame;
    TDropPIDLTarget *target = frame.DropTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->DragTypes(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    QWidget view;
    target->Register(&view);
    EXPECT_TRUE(view.acceptDrops());
    QStringList dropped;
    target->OnDrop = [&](TDropPIDLTarget *, const QMimeData &Data, Qt::DropAction) {
        for (const QUrl &url : Data.urls())
            dropped << url.toLocalFile();
    };
    QMimeData local, remote;
    local.setUrls({QUrl::fromLocalFile(Root + "A/a1.xml")});
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/x.xml"))});
    // Both go through the same two events. The drop is sent even after a refused drag, so the
    // target has to turn the remote address away at the drop as well.
    for (QMimeData *data : {&local, &remote}) {
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &enter);
        EXPECT_EQ(enter.isAccepted(), data == &local);
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &drop);
    }
    EXPECT_EQ(dropped, QStringList{Root + "A/a1.xml"});
}
