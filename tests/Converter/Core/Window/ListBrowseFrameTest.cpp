/*
 * Runs the file list page over a real temporary folder and checks which files it hands on, how
 * rows get ticked, and how filtering, searching, sorting and moving behave. The fixture builds a
 * page that already lists folder d, and the tests then act on it through its methods, through key
 * and mouse events, or through messages on the bus. Time stands still unless a test calls
 * RunUntil, so delays are checked to the millisecond without waiting. Results are read back from
 * the view's model or from the list that PopulateList fills.
 */
#include "Converter/Core/Window/frListBrowse.h"

#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/MessageBus.h"
#include "Common/PIDLAPI.h"
#include "Common/xAbort.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/Window/xInfiniteProgress.h"
#include "Converter/Core/cmDestination.h"
#include "Converter/Core/cmDialog.h"
#include "DialogFixtures.h"
#include "PlainFileStore.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

// Lets a test change the two answers that the page asks for through virtual methods. By default
// sub-folders are walked before files and there is no scheme filter. Scheme is a borrowed pointer
// that this class never frees.
class TTestListFrame : public TListBrowseFrame
{
public:
    using TListBrowseFrame::TListBrowseFrame;
    bool FilesFirst = false;
    TxmlNode *Scheme = nullptr;

protected:
    bool WalkFilesFirst() const override { return FilesFirst; }
    TxmlNode *SchemeFilter() const override { return Scheme; }
};

// Gives each test its own folder and page. Paths in the expected values are relative to Root,
// which ends with a slash, so they read like d/b/y.xml.
class ListBrowseFrameTest : public TFrameServicesTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path() + u'/';
        // Seven files under d, listed as six rows: the folders A, a, b and c, then x.skip and
        // x.xml. A and a stay apart only on a file system that distinguishes case.
        for (const char *name :
             {"d/x.xml", "d/b/y.xml", "d/b/z.skip", "d/x.skip", "d/A/u.xml", "d/a/v.xml", "d/c/w.xml"})
            ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<x/>"));
        TFrameServicesTest::SetUp();
        // The store class is a global setting, so the old value is kept for TearDown. The
        // replacement must be in place before Init, because the page's store is already used right
        // after it.
        FSavedClass = FileStoreClass();
        FileStoreClass() = [](const QString &Name) { return TDataStore::New<TPlainFileStore>(Name); };
        Frame = std::make_unique<TTestListFrame>();
        Frame->Init(nullptr);
        Frame->Store()->SetAllowFolders(true);
        Frame->ActiveChanged(true);
        Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    }
    void TearDown() override
    {
        // The page goes first, while the store class and the services it was built with are still
        // in place.
        Frame.reset();
        FileStoreClass() = FSavedClass;
        TFrameServicesTest::TearDown();
    }

    // Compares the exact text of the main column, case included, so A and a give different rows.
    // Returns -1 when the name is not listed. Rows hidden by the search are found as well. Row
    // numbers shift with sorting and new listings, so look them up again instead of keeping them.
    int row(const QString &Name) const
    {
        TFileViewTree *v = Frame->View();
        for (int r = 0; r < v->Model()->Count(); ++r)
            if (v->Model()->CellText(r, v->MainColumn()) == Name)
                return r;
        return -1;
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void check(const QString &Name)
    {
        ASSERT_GE(row(Name), 0) << Name.toStdString();
        Frame->View()->SetChecked(row(Name), true);
    }
    // Runs the page's own gathering step and cuts Root off each path, keeping the order of the
    // list. An abort raised by a cancelled walk passes through to the caller.
    QStringList collect()
    {
        TFileList list;
        Frame->PopulateList(list);
        QStringList paths;
        for (int i = 0; i < list.Count(); ++i)
            paths << list.GetPath(i).mid(Root.size());
        return paths;
    }
    // Sends the press straight to the view, past the shortcut handling, so it exercises the view's
    // own key handling. Tests that need shortcuts call activate and use QTest::keyClick instead.
    void key(int Key, Qt::KeyboardModifiers Mods, const QString &Text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, Key, Mods, Text);
        QApplication::sendEvent(Frame->View(), &press);
    }
    // A new page over the same folder, made with the layout's "options" value.
    void remake(const char *Options)
    {
        // The old page is destroyed before the new one is made, so the two never answer the same
        // bus messages. Pointers taken from the old page, such as its view, are invalid
        // afterwards.
        Frame.reset();
        TxmlParser parser;
        // With "order" this parses <browse options="order"/>.
        parser.LoadFromBytes(QByteArrayLiteral("<browse options=\"") + Options + "\"/>");
        Frame = std::make_unique<TTestListFrame>();
        Frame->Init(parser.Root()->FindNode(QByteArrayLiteral("browse")));
        Frame->Store()->SetAllowFolders(true);
        Frame->ActiveChanged(true);
        Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    }
    // Shows the page in an active window, so that keys reach shortcuts as typed keys do.
    void activate()
    {
        Frame->resize(640, 300);
        Frame->show();
        // A widget receives the keyboard focus only inside the active window, so activation has to
        // come before setFocus.
        QApplication::setActiveWindow(Frame.get());
        Frame->View()->setFocus();
    }
    // Reads the model in row order, including rows the search has hidden. The filter row is given
    // as <filter> whatever its caption is.
    QStringList names() const
    {
        QStringList list;
        TFileViewTree *v = Frame->View();
        for (int r = 0; r < v->Model()->Count(); ++r)
            list << (v->Model()->Row(r).Role == firFilter ? QStringLiteral("<filter>")
                                                          : v->Model()->CellText(r, v->MainColumn()));
        return list;
    }
    // The names come in row order, not in the order of ticking, so expected lists follow the
    // listing.
    QStringList checkedNames() const
    {
        QStringList list;
        TFileViewTree *v = Frame->View();
        for (int r = 0; r < v->Model()->Count(); ++r)
            if (v->Model()->Row(r).Checked)
                list << v->Model()->CellText(r, v->MainColumn());
        return list;
    }
    // An empty string means that no row has the focus.
    QString focusedName() const
    {
        TFileViewTree *v = Frame->View();
        return v->FocusedRow() < 0 ? QString() : v->Model()->CellText(v->FocusedRow(), v->MainColumn());
    }
    // Counts the entries of that name which the timer service still holds; 0 means that the timer
    // was not started or is gone again.
    int timersNamed(const char *Name) const
    {
        return int(std::count_if(timers.Entries.begin(), timers.Entries.end(),
                                 [&](auto &e) { return e.Name == QLatin1String(Name); }));
    }

    QTemporaryDir FDir;
    QString Root;
    TFileStoreClass FSavedClass;
    std::unique_ptr<TTestListFrame> Frame;
};

TEST_F(ListBrowseFrameTest, CollectsCheckedThenSelectedThenFocusedRows)
{
    TFileViewTree *v = Frame->View();
    ASSERT_EQ(v->Model()->Count(), 6);
    // Nothing checked or selected: the focused file only.
    v->SetFocusedRow(row("x.xml"));
    EXPECT_EQ(collect(), QStringList{"d/x.xml"});
    EXPECT_FALSE(Frame->RestoreLastAction()->isEnabled()) << "a focused row is not remembered";

    v->selectionModel()->select(v->Model()->index(row("x.skip"), 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // x.xml still has the focus, because select does not move the current row. A selection
    // therefore replaces the focused row and is not added to it.
    EXPECT_EQ(collect(), QStringList{"d/x.skip"});

    // A checked folder is walked with sub-folders first; an ignored extension goes only from walks.
    TxmlParser parser;
    parser.LoadFromBytes(QByteArrayLiteral("<filter><item ext=\"skip\" options=\"Ignore\"/></filter>"));
    Frame->Scheme = parser.Root()->FindNode(QByteArrayLiteral("filter"));
    ASSERT_NE(Frame->Scheme, nullptr);
    check("b");
    check("x.skip");
    // Walking b drops z.skip because of the ignored extension, while x.skip stays because it was
    // ticked itself. The order follows the rows, with folder b above the file.
    EXPECT_EQ(collect(), QStringList({"d/b/y.xml", "d/x.skip"}));
    EXPECT_TRUE(Frame->RestoreLastAction()->isEnabled());

    // "A" and "a" are two folders.
    check("A");
    check("a");
    EXPECT_EQ(collect(), QStringList({"d/A/u.xml", "d/a/v.xml", "d/b/y.xml", "d/x.skip"}));

    // The last selection is offered again only in its own folder.
    Frame->FolderChanged(TShellItem::FromPath(Root + "d/b"));
    EXPECT_FALSE(Frame->RestoreLastAction()->isEnabled());
    Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    ASSERT_TRUE(Frame->RestoreLastAction()->isEnabled());
    Frame->RestoreLast();
    QStringList checked;
    for (int r = 0; r < Frame->View()->Model()->Count(); ++r)
        if (Frame->View()->Model()->Row(r).Checked)
            checked << Frame->View()->Model()->CellText(r, Frame->View()->MainColumn());
    // Sorting makes the comparison independent of row order.
    checked.sort();
    EXPECT_EQ(checked, QStringList({"A", "a", "b", "x.skip"}));
}

// Links inside a ticked folder that lead back to it or to a folder ticked on its own: each folder
// is walked once, so every file is taken once.
TEST_F(ListBrowseFrameTest, FoldersReachedThroughLinksAreWalkedOnce)
{
    // The first link leads from inside d back to d itself, the second from A to its sibling c.
    // Without a record of visited folders the first would not end by itself and the second would
    // deliver w.xml twice.
    ASSERT_TRUE(QFile::link(Root + "d", Root + "d/b/loop"));
    ASSERT_TRUE(QFile::link(Root + "d/c", Root + "d/A/toc"));
    // List the parent, so that d itself is a row that can be ticked.
    Frame->FolderChanged(TShellItem::FromPath(FDir.path()));
    check("d");
    QStringList got = collect();
    EXPECT_EQ(got.size(), 7) << got.join(u' ').toStdString();
    EXPECT_EQ(got.removeDuplicates(), 0);
    // Folder c can be reached directly or through A/toc. Either path is accepted, but only one of
    // them may deliver the file.
    EXPECT_EQ(got.count("d/c/w.xml") + got.count("d/A/toc/w.xml"), 1);
    EXPECT_TRUE(got.filter("loop").isEmpty());
}

TEST_F(ListBrowseFrameTest, WalkOrderAndTheFilterRowAndCancel)
{
    TFileViewTree *v = Frame->View();
    // Walk the whole folder d from its parent, so that files and folders meet.
    Frame->FolderChanged(TShellItem::FromPath(FDir.path()));
    check("d");
    Frame->FilesFirst = true;
    // The two files of d come before anything from its sub-folders. The next walk turns this
    // round: it starts with d/A/u.xml and ends with d/x.xml.
    EXPECT_EQ(collect().mid(0, 3), QStringList({"d/x.skip", "d/x.xml", "d/A/u.xml"}));
    Frame->FilesFirst = false;
    const QStringList foldersFirst = collect();
    EXPECT_EQ(foldersFirst.first(), QStringLiteral("d/A/u.xml"));
    EXPECT_EQ(foldersFirst.last(), QStringLiteral("d/x.xml"));

    // The filter row focused gives nothing.
    v->SetChecked(row("d"), false);
    v->SetFilterVisible(true);
    v->LoadData(0);
    // The filter row is always the last one in these listings, so Count() - 1 reaches it.
    v->SetFocusedRow(v->Model()->Count() - 1);
    ASSERT_EQ(v->Model()->Row(v->FocusedRow()).Role, firFilter);
    EXPECT_TRUE(collect().isEmpty());

    // A walk that the user cancels raises the silent abort.
    check("d");
    bool shown = false;
    try {
        TFileList list;
        // Cancel is pressed while the walk runs; the dialog waits 500 ms on a timer that never
        // comes due here, so it never shows.
        Frame->Filter().OnCustomFilter = [&](const QString &, bool &) {
            // The filter callback runs for files met during the walk, which makes it a way into
            // the middle of PopulateList. Clicking Cancel from here ends the walk with an
            // exception, so the line after PopulateList must not be reached.
            if (TEnumerateFilesProgressDialog *d = Frame->EnumDialog()) {
                shown = shown || d->isVisible();
                d->CancelButton()->click();
            }
        };
        Frame->PopulateList(list);
        ADD_FAILURE() << "no abort";
    } catch (const EAbort &e) {
        EXPECT_STREQ(e.what(), "Enum files cancel");
    }
    EXPECT_FALSE(shown);

    // A checked file that vanished since the listing gives nothing to convert.
    Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    check("x.xml");
    // The file is both ticked and focused, so neither way of choosing a row may bring back the
    // missing path.
    Frame->View()->SetFocusedRow(row("x.xml"));
    ASSERT_TRUE(QFile::remove(Root + "d/x.xml"));
    EXPECT_TRUE(collect().isEmpty());

    // A default-constructed QLocale copies the current default. It is put back below so that the
    // changed number format does not leak into other tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Counts are padded to two digits and grouped by the default locale, hence 05 for 5 and 1,234
    // for 1234.
    EXPECT_EQ(FormatFoundCount(5), QStringLiteral("05"));
    EXPECT_EQ(FormatFoundCount(1234), QStringLiteral("1,234"));
    QLocale::setDefault(saved);
}

TEST_F(ListBrowseFrameTest, KeysCheckSearchAndPublishFontSizes)
{
    TFileViewTree *v = Frame->View();
    QList<int> published;
    // The callback writes to a local list, so the subscription must be removed before the test
    // returns. The this pointer serves as the key for that.
    bus.Subscribe(QStringLiteral("gui.font.size"), this,
                  [&](IMessageBus *, const QString &, Variant &Data) { published << Data.toInt(); });

    // Ctrl+A carries the control character 1 as its text, just as a typed one does. It must count
    // as a command and not start a search.
    key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    for (int r = 0; r < v->Model()->Count(); ++r)
        EXPECT_TRUE(v->Model()->Row(r).Checked) << r;
    EXPECT_TRUE(v->SelectedRows().empty()) << "Ctrl+A checks rows, it does not select them";

    // A plus sign does not get into the search text, while a letter does.
    key(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    EXPECT_TRUE(Frame->SearchText().isEmpty());
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(Frame->SearchText(), QStringLiteral("a"));

    // The search filters 400 ms after the last key; hidden checked rows still count.
    timers.RunUntil(timers.Now + 399);
    // At 399 ms the search for "a" has not run, or x.xml would be hidden. The new text then
    // restarts the wait, so the filter runs 400 ms after the edit, with "x." alone.
    EXPECT_FALSE(v->isRowHidden(row("x.xml"), QModelIndex()));
    Frame->SearchBox()->setEditText(QStringLiteral("x."));
    timers.RunUntil(timers.Now + 400);
    EXPECT_FALSE(v->isRowHidden(row("x.xml"), QModelIndex()));
    EXPECT_TRUE(v->isRowHidden(row("b"), QModelIndex()));
    // The rows are still ticked from Ctrl+A. Folder b is hidden by the search, yet its file is
    // collected.
    EXPECT_TRUE(collect().contains(QStringLiteral("d/b/y.xml")));

    bus.Publish(QStringLiteral("gui.font.size"), Variant(24));
    EXPECT_EQ(v->font().pointSize(), 24);
    // One wheel step is 120 units. Turning away at 24 publishes 24 again and turning towards at 8
    // publishes 8 again, so these are the ends of the range. The list below therefore holds each
    // size twice: once from the test, once from the wheel.
    QWheelEvent away(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &away);
    bus.Publish(QStringLiteral("gui.font.size"), Variant(8));
    QWheelEvent towards(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v->viewport(), &towards);
    EXPECT_EQ(published, QList<int>({24, 24, 8, 8}));
    bus.Unsubscribe(static_cast<const void *>(this));
}

TEST_F(ListBrowseFrameTest, HeadersKeyRoundTripsAndRecordUpdatesResortOnlyOffTheNameColumn)
{
    TFileViewTree *v = Frame->View();
    const int size = v->ColByName(QStringLiteral("FileSize"));
    ASSERT_GE(size, 0);
    v->setColumnWidth(size, 77);
    v->setColumnHidden(v->ColByName(QStringLiteral("FileType")), true);
    auto ini = TXMLIni::Create(Root + "settings.xml");
    Frame->Save(ini);
    // Each column stores its width under its field name and its visibility under that name plus
    // _visible. The fallbacks passed to the reads differ from the expected values, so a missing
    // entry cannot pass.
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\files\\Headers"), false));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("FileSize"), 0), 77);
    EXPECT_FALSE(ini->ReadBool(QStringLiteral("FileType_visible"), true));
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("ListBrowse"), false));
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("IncludeSubfolders"), false));

    TTestListFrame other;
    other.Init(nullptr);
    EXPECT_TRUE(other.View()->NeedAutoFit());
    other.Load(ini);
    // Loaded widths switch off the automatic fit, which would otherwise replace the stored 77 at
    // the first listing. The column index taken from the first page is valid here because both
    // pages are built alike.
    EXPECT_FALSE(other.View()->NeedAutoFit());
    EXPECT_EQ(other.View()->columnWidth(size), 77);
    EXPECT_TRUE(other.View()->isColumnHidden(other.View()->ColByName(QStringLiteral("FileType"))));

    // Sorted by name, updates neither re-sort nor show the indicator.
    int sorts = 0;
    // Each re-sort emits layoutChanged once, so counting the signal counts the sorts. The lambda
    // holds a reference to the local counter, so it is disconnected at the end.
    const QMetaObject::Connection counting =
        QObject::connect(v->Model(), &QAbstractItemModel::layoutChanged, [&] { ++sorts; });
    const int recNo = v->Model()->Row(0).RecNo;
    bus.Publish(QStringLiteral("files.file.update"), Variant(recNo));
    EXPECT_EQ(timersNamed("files.update.timer"), 0);
    EXPECT_EQ(sorts, 0);
    v->HeaderSortClick(size);
    // The header click has sorted the list itself, so counting starts again from zero.
    sorts = 0;
    // Three updates share a single timer and lead to one sort when it comes due, so a burst of
    // updates does not sort the list for each record.
    for (int i = 0; i < 3; ++i)
        bus.Publish(QStringLiteral("files.file.update"), Variant(v->Model()->Row(i).RecNo));
    EXPECT_EQ(timersNamed("files.update.timer"), 1);
    EXPECT_EQ(sorts, 0) << "updates wait for the timer";
    timers.RunUntil(timers.Now + Frame->UpdateRecordInterval());
    EXPECT_EQ(sorts, 1);
    // The timer has fired, so this update starts a new wait. The count then goes from 1 to 2 with
    // the click and to 3 when the finish message sorts at once and removes the timer.
    bus.Publish(QStringLiteral("files.file.update"), Variant(recNo));
    // A header click still sorts at once while the re-sort waits.
    v->HeaderSortClick(size);
    EXPECT_EQ(sorts, 2);
    bus.Publish(QStringLiteral("files.file.update.finish"));
    EXPECT_EQ(sorts, 3) << "once more at the finish";
    EXPECT_EQ(timersNamed("files.update.timer"), 0);
    EXPECT_TRUE(Frame->UpdateFinishedFlag());
    EXPECT_EQ(v->ColumnProgress(), nullptr);
    // Checking rows never re-sorts.
    Frame->CheckFiles(true);
    EXPECT_EQ(sorts, 3);
    QObject::disconnect(counting);
}

} // namespace

namespace {

// Set KOVELTA_LIST_PNG to a file name to keep a picture of the page.
TEST_F(ListBrowseFrameTest, PageShowsChecksNewFilesTheFilterRowAndTheSortArrow)
{
    TFileViewTree *v = Frame->View();
    Frame->resize(640, 300);
    v->SetFilterCaption(QStringLiteral("<some files are filtered,\ndouble click to show them>"));
    v->SetFilterVisible(true);
    // Listing again adds the filter row. Ticks are set only after it, on the rows that are finally
    // shown.
    v->LoadData(0);
    v->SetChecked(row("x.xml"), true);
    v->SetChecked(row("b"), true);
    Frame->show();
    const QImage img = Frame->grab().toImage();
    ASSERT_FALSE(img.isNull());

    // Every file here was written just now, so it is new: bold and blue.
    const int r = row("x.xml");
    ASSERT_TRUE(v->Model()->Row(r).Flags & figNew);
    // The filter row is last and twice as high as a file row.
    const int last = v->Model()->Count() - 1;
    EXPECT_EQ(v->Model()->Row(last).Role, firFilter);
    EXPECT_EQ(v->visualRect(v->Model()->index(last, 0)).height(),
              2 * v->visualRect(v->Model()->index(r, 0)).height());
    // The sort column's header holds navy pixels (the arrow) right of its caption.
    TFileViewHeader *h = v->Header();
    const int col = v->SortColumn();
    const QImage header = h->grab().toImage();
    // The right edge of the section, in the same coordinates as the grabbed picture. For a section
    // at 100 that is 80 wide, the loop looks at columns 160 to 179; the bounds keep it inside the
    // picture.
    const int right = h->sectionViewportPosition(col) + h->sectionSize(col);
    bool navy = false;
    for (int x = std::max(0, right - 20); x < right && x < header.width(); ++x)
        for (int y = 0; y < header.height(); ++y)
            navy = navy || header.pixelColor(x, y) == QColor(0, 0, 128);
    EXPECT_TRUE(navy);

    // The picture is written only when the variable is set and not empty, so a normal run leaves
    // no file behind.
    if (const QByteArray out = qgetenv("KOVELTA_LIST_PNG"); !out.isEmpty()) {
        EXPECT_TRUE(img.save(QString::fromLocal8Bit(out)));
    }
}

} // namespace

namespace {

TEST_F(ListBrowseFrameTest, FilterRowShowsOnlyAfterARejectAndItsDoubleClickListsOnceUnfiltered)
{
    const QString f = QStringLiteral("<filter>");
    // This filter lets both extensions through, so there is nothing to point out and no filter row
    // appears. The next one rejects x.skip, and the row takes its place at the end. Folders stay
    // in both cases.
    TFilterProperties both(QStringLiteral("xml;skip"));
    Frame->FilterChanged(&both);
    EXPECT_EQ(names(), QStringList({"A", "a", "b", "c", "x.skip", "x.xml"})) << "nothing was rejected";

    TFilterProperties xml(QStringLiteral("xml"));
    Frame->FilterChanged(&xml);
    EXPECT_EQ(names(), QStringList({"A", "a", "b", "c", "x.xml", f}));

    // Double-clicking the row lists the folder once without the filter.
    Frame->View()->SetFocusedRow(Frame->View()->Model()->Count() - 1);
    // The double-click only posts a message, and the new listing is made when that message is
    // delivered. The test delivers it by hand because no event loop is running.
    Frame->ListDblClick();
    QCoreApplication::sendPostedEvents(Frame.get(), TListBrowseFrame::ShowFilteredMessage);
    EXPECT_EQ(names(), QStringList({"A", "a", "b", "c", "x.skip", "x.xml"}));
    // The next folder change filters again.
    Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    EXPECT_EQ(names(), QStringList({"A", "a", "b", "c", "x.xml", f}));
}

TEST_F(ListBrowseFrameTest, AnswersRecordAndNavigationQuestionsAboutTheFocusedRow)
{
    TFileViewTree *v = Frame->View();
    QStringList opened;
    Frame->OnFileChange = [&](TBrowseFrame *, const QString &FileName) {
        opened << FileName.mid(Root.size());
    };
    v->SetFocusedRow(row("x.skip"));
    // Drop anything reported while the starting row was being focused, so that only the moves
    // below are counted.
    opened.clear();
    // A question travels as a message with an empty box in it, which the page fills in. Publish
    // calls its subscribers directly, so the answer can be read on the next line.
    auto ask = [&](const char *Subject) {
        IOutputValuePtr box = bus.CreateOutputValue();
        bus.Publish(QString::fromLatin1(Subject), Variant(box));
        return box->GetValue();
    };
    EXPECT_EQ(ask("store.recno").toInt(), v->Model()->Row(row("x.skip")).RecNo);

    struct Step
    {
        const char *Subject;
        bool Answer;
        const char *FocusAfter;
    };
    const Step steps[] = {
        {"file.can.next", true, "x.skip"}, {"file.next", true, "x.xml"},
        {"file.can.next", false, "x.xml"}, {"file.next", false, "x.xml"},
        {"file.can.prev", true, "x.xml"},  {"file.prev", true, "x.skip"},
        {"file.prev", true, "c"},
    };
    // Each step starts where the one before left the focus. The "can" questions only answer and
    // move nothing; file.next on the last row answers false and stays. The last step goes from
    // x.skip up to c, so folders count as stops too.
    for (const Step &s : steps) {
        EXPECT_EQ(ask(s.Subject).toBool(), s.Answer) << s.Subject;
        EXPECT_EQ(focusedName(), QString::fromLatin1(s.FocusAfter)) << s.Subject;
    }
    // The main window hears of each move at once, not after the focus delay.
    EXPECT_EQ(opened, QStringList({"d/x.xml", "d/x.skip", "d/c/"}));

    v->SetFocusedRow(-1);
    EXPECT_EQ(ask("store.recno").toInt(), -1);
}

TEST_F(ListBrowseFrameTest, SpaceAndTheCheckCommandsFollowSelectionThenFocus)
{
    TFileViewTree *v = Frame->View();
    activate();
    // Selecting through the selection model does not move the focus, so x.xml stays the focused
    // row through all steps.
    auto select = [&](std::initializer_list<const char *> Names) {
        v->clearSelection();
        for (const char *n : Names)
            v->selectionModel()->select(v->Model()->index(row(QString::fromLatin1(n)), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    v->SetFocusedRow(row("x.xml"));
    struct Step
    {
        std::function<void()> Act;
        QStringList Checked;
    };
    // The steps run in order on the same page, and each list is the full set of ticked rows after
    // its step, not just what the step changed.
    const Step steps[] = {
        // Space toggles the focused row once.
        {[&] { QTest::keyClick(v, Qt::Key_Space); }, {"x.xml"}},
        {[&] { QTest::keyClick(v, Qt::Key_Space); }, {}},
        // With a selection, Space follows the first selected row's state for all of them.
        {[&] {
             // b is the first selected row and is clear, so both rows are ticked.
             select({"b", "x.skip"});
             QTest::keyClick(v, Qt::Key_Space);
         },
         {"b", "x.skip"}},
        {[&] {
             // a is clear and comes first, so both rows end up ticked; b, ticked before, is not
             // toggled off. The step after this one clears the same two rows, since they are still
             // selected.
             select({"a", "b"});
             QTest::keyClick(v, Qt::Key_Space);
         },
         {"a", "b", "x.skip"}},
        {[&] { Frame->CheckSelected(false); }, {"x.skip"}},
        // Nothing selected: Check takes the focused row.
        {[&] {
             // Clearing the selection keeps the focus on x.xml, so that row is ticked and x.skip
             // keeps its tick from before.
             v->clearSelection();
             Frame->CheckSelected(true);
         },
         {"x.skip", "x.xml"}},
        {[&] { QTest::keyClick(v, Qt::Key_A, Qt::ControlModifier); },
         {"A", "a", "b", "c", "x.skip", "x.xml"}},
        {[&] { Frame->CheckFiles(false); }, {}},
    };
    int i = 0;
    for (const Step &s : steps) {
        s.Act();
        EXPECT_EQ(checkedNames(), s.Checked) << "step " << i++;
    }
}

TEST_F(ListBrowseFrameTest, HeaderBoxTicksOrClearsEveryFileAndShowsWhetherAllAre)
{
    TFileViewTree *v = Frame->View();
    activate();
    Frame->resize(640, 300);
    Frame->show();
    TFileViewHeader *h = v->Header();
    const int main = v->MainColumn();
    // The box is looked up again for each click, and the click goes to the header's viewport,
    // whose coordinates the rectangle uses.
    auto clickBox = [&] {
        const QRect box = h->CheckBoxRect(main);
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, box.center());
    };
    const QStringList all = {"A", "a", "b", "c", "x.skip", "x.xml"};
    clickBox();
    EXPECT_EQ(checkedNames(), all);
    EXPECT_TRUE(v->Column(main).HeaderChecked);
    // One file cleared by its own box: the header no longer claims every file.
    v->Model()->setData(v->Model()->index(row("b"), main), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(v->Column(main).HeaderChecked);
    // With some rows clear the header box is off, so a click ticks every row. Only the next click,
    // made with the box on, clears them.
    clickBox();
    EXPECT_EQ(checkedNames(), all);
    clickBox();
    EXPECT_TRUE(checkedNames().isEmpty());
    EXPECT_FALSE(v->Column(main).HeaderChecked);
    // The page's own commands and a new listing keep the box in step.
    Frame->CheckFiles(true);
    EXPECT_TRUE(v->Column(main).HeaderChecked);
    // An empty list does not count as fully ticked.
    v->Clear();
    EXPECT_FALSE(v->Column(main).HeaderChecked);
}

TEST_F(ListBrowseFrameTest, CtrlUpAndDownMoveRowsOnlyWhenThePageKeepsAnOrder)
{
    // Without the order column the move items are hidden and rows cannot be dragged.
    EXPECT_FALSE(Frame->CanReorder());
    EXPECT_FALSE(Frame->MoveUpAction()->isVisible());
    EXPECT_FALSE(Frame->View()->dragEnabled());
    const QStringList before = names();
    activate();
    Frame->View()->SetFocusedRow(row("x.xml"));
    // The same key press is harmless on a page without an order: the names must come out exactly
    // as before.
    QTest::keyClick(Frame->View(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(names(), before);

    remake("order");
    // The view is fetched again because remake has replaced the page.
    TFileViewTree *v = Frame->View();
    ASSERT_TRUE(Frame->CanReorder());
    EXPECT_TRUE(v->dragEnabled());
    activate();
    const QStringList listed = names();
    ASSERT_EQ(listed.size(), 6);
    v->SetFocusedRow(1);
    const QString moving = focusedName();
    QTest::keyClick(v, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(names().first(), moving);
    EXPECT_EQ(focusedName(), moving) << "the focus stays on the moved row";
    // On the first row there is nothing to move past, so only the downward command stays enabled.
    // At the bottom it is the other way round.
    EXPECT_FALSE(Frame->MoveUpAction()->isEnabled());
    EXPECT_TRUE(Frame->MoveDownAction()->isEnabled());
    // Five moves take the row from position 0 to position 5, the last of the six.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(v, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(names().last(), moving);
    EXPECT_FALSE(Frame->MoveDownAction()->isEnabled());
    QList<int> orders;
    // The order values are read through each row's record number, in the order shown. They run
    // from 1 to 6 without gaps, so a move renumbers the records and does more than swap rows on
    // screen.
    for (int r = 0; r < v->Model()->Count(); ++r)
        orders << Frame->Store()->fieldOrderID()->StoredValue(v->Model()->Row(r).RecNo).toInt();
    EXPECT_EQ(orders, QList<int>({1, 2, 3, 4, 5, 6}));
}

TEST_F(ListBrowseFrameTest, SearchMenuClearsAndStepsThroughTheShownRows)
{
    TFileViewTree *v = Frame->View();
    activate();
    const QList<QAction *> items = Frame->SearchMenu()->actions();
    // Item 0 clears the search, item 1 goes up and item 2 goes down.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Clear"));
    Frame->SearchBox()->setEditText(QStringLiteral("x."));
    timers.RunUntil(timers.Now + TListBrowseFrame::SearchDelay);
    ASSERT_TRUE(v->isRowHidden(row("c"), QModelIndex()));
    v->SetFocusedRow(row("x.skip"));

    struct Step
    {
        int Item;
        const char *FocusAfter;
    };
    // "Up" from the first shown row stays: the folders above are hidden.
    const Step steps[] = {{2, "x.xml"}, {2, "x.xml"}, {1, "x.skip"}, {1, "x.skip"}};
    for (const Step &s : steps) {
        // The focus is put into the search box before each command, so finding it in the list
        // afterwards shows that the command moved it there. Stepping down from x.xml, the last
        // shown row, leaves it where it is.
        Frame->SearchBox()->setFocus();
        items[s.Item]->trigger();
        EXPECT_EQ(focusedName(), QString::fromLatin1(s.FocusAfter)) << s.Item;
        EXPECT_TRUE(v->hasFocus());
    }
    Frame->SearchBox()->setFocus();
    items[0]->trigger();
    EXPECT_TRUE(Frame->SearchText().isEmpty());
    EXPECT_TRUE(v->hasFocus());
    // Clear empties the text at once, but the rows come back only after the same delay as for
    // typed text.
    timers.RunUntil(timers.Now + TListBrowseFrame::SearchDelay);
    EXPECT_FALSE(v->isRowHidden(row("c"), QModelIndex()));
}

TEST_F(ListBrowseFrameTest, SortColumnIndicatorStartsAfter200msOnlyForColumnsThatUpdatesChange)
{
    TFileViewTree *v = Frame->View();
    activate();
    TFileViewHeader *h = v->Header();
    // Clicks are aimed at the middle of a header section, so a column outside the window could not
    // be hit.
    for (int c = 0; c < v->ColumnCount(); ++c)
        v->setColumnWidth(c, 60); // every column in sight
    auto click = [&](const char *Field) {
        const int col = v->ColByName(QString::fromLatin1(Field));
        const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        return col;
    };
    click("FileName");
    EXPECT_EQ(timersNamed("ViewProgressTimer"), 0) << "updates never reorder the name column";
    const int size = click("FileSize");
    EXPECT_EQ(v->SortColumn(), size);
    EXPECT_EQ(timersNamed("ViewProgressTimer"), 1);
    // Stop one millisecond short of the delay, where nothing may show yet; the one that follows
    // makes the indicator appear.
    timers.RunUntil(timers.Now + TListBrowseFrame::ProgressDelay - 1);
    EXPECT_EQ(v->ColumnProgress(), nullptr);
    timers.RunUntil(timers.Now + 1);
    ASSERT_NE(v->ColumnProgress(), nullptr);
    EXPECT_EQ(v->ColumnProgress()->Column(), size);
    // The finish message takes the indicator away, and from then on the sort order can no longer
    // be upset by updates, so the next click starts no timer.
    bus.Publish(QStringLiteral("files.file.update.finish"));
    EXPECT_EQ(v->ColumnProgress(), nullptr);
    // After the finish a header click starts no indicator until the next listing.
    click("FileType");
    EXPECT_EQ(timersNamed("ViewProgressTimer"), 0);
}

TEST_F(ListBrowseFrameTest, ColumnsAutoFitOnceOnTheFirstListingWithRows)
{
    // A page activated before it has a folder lists nothing; the fit waits for rows.
    Frame.reset();
    Frame = std::make_unique<TTestListFrame>();
    Frame->Init(nullptr);
    Frame->resize(800, 300);
    Frame->ActiveChanged(true);
    TFileViewTree *v = Frame->View();
    EXPECT_TRUE(v->NeedAutoFit());
    Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    EXPECT_FALSE(v->NeedAutoFit());
    const int name = v->ColByName(QStringLiteral("FileName"));
    // The fitted column has room for x.skip, a name from the listing.
    EXPECT_GE(v->columnWidth(name), v->fontMetrics().horizontalAdvance(QStringLiteral("x.skip")));
    // A width set after the fit has to survive two further listings; a second fit would replace
    // 55.
    v->setColumnWidth(name, 55);
    Frame->FolderChanged(TShellItem::FromPath(Root + "d/b"));
    Frame->FolderChanged(TShellItem::FromPath(Root + "d"));
    EXPECT_EQ(v->columnWidth(name), 55);
}

TEST_F(ListBrowseFrameTest, ProgressDialogShowsAfterHalfASecondAndLeavesTheWindowsAsItFoundThem)
{
    Frame->FolderChanged(TShellItem::FromPath(FDir.path()));
    check("d");
    QWidget main;
    // The first pass has no main window and the second has one, because the dialog takes the main
    // role only when nobody holds it.
    for (QWidget *existing : {static_cast<QWidget *>(nullptr), &main}) {
        SetApplicationMainForm(existing, true);
        bool shown = false, spinning = false, mainRole = false, mainDisabled = false;
        QString found;
        // The callback runs for each file and overwrites the results, so the values checked below
        // come from the last file. Each call moves the clock on by the show delay, so the dialog
        // is already up when it is examined.
        Frame->Filter().OnCustomFilter = [&](const QString &, bool &) {
            TEnumerateFilesProgressDialog *d = Frame->EnumDialog();
            ASSERT_NE(d, nullptr);
            // The walk has run for half a second.
            timers.RunUntil(timers.Now + TEnumerateFilesProgressDialog::ShowDelay);
            shown = d->isVisible();
            spinning = d->Progress() && d->Progress()->Active();
            mainRole = ApplicationMainForm() == d;
            mainDisabled = !main.isEnabled();
            found = d->FoundLabel()->text();
        };
        EXPECT_EQ(collect().size(), 7);
        // The callback refers to variables of this loop pass, so it is removed before they go out
        // of scope.
        Frame->Filter().OnCustomFilter = nullptr;
        EXPECT_TRUE(shown);
        EXPECT_TRUE(spinning);
        EXPECT_TRUE(found.endsWith(QStringLiteral(" files found"))) << found.toStdString();
        if (existing) {
            EXPECT_FALSE(mainRole);
            EXPECT_TRUE(mainDisabled);
            // The main window is disabled only while the walk runs and must be usable again
            // afterwards.
            EXPECT_TRUE(main.isEnabled());
            EXPECT_EQ(ApplicationMainForm(), &main);
        } else {
            EXPECT_TRUE(mainRole) << "with no main window the dialog stands in for it";
            EXPECT_EQ(ApplicationMainForm(), nullptr);
        }
        EXPECT_EQ(Frame->EnumDialog(), nullptr);
    }
    // The registered main window is a local of this test, so the global pointer must not outlive
    // it.
    SetApplicationMainForm(nullptr);
}

// The count grows with every file found, not once per folder: a folder of many files shows its
// progress while it is walked.
TEST_F(ListBrowseFrameTest, FoundCountAdvancesWithEveryFileOfALargeFolder)
{
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE(testsupport::writeAll(Root + QStringLiteral("big/f%1.xml").arg(i), "<x/>"));
    Frame->FolderChanged(TShellItem::FromPath(FDir.path()));
    check("big");
    // Every look at the clock finds the progress interval passed.
    qint64 clock = 0;
    // The clock moves past the pump interval at each reading, so the limit on how often the label
    // is refreshed never holds an update back.
    Frame->SetClock([&clock] { return clock += TEnumerateFilesProgressDialog::PumpInterval + 1; });
    QStringList seen;
    Frame->Filter().OnCustomFilter = [&](const QString &, bool &) {
        TEnumerateFilesProgressDialog *d = Frame->EnumDialog();
        ASSERT_NE(d, nullptr);
        // For the first file the dialog is still hidden, so that call only makes it appear and
        // records nothing. The other five calls record the label.
        if (!d->isVisible())
            timers.RunUntil(timers.Now + TEnumerateFilesProgressDialog::ShowDelay);
        else
            seen << d->FoundLabel()->text();
    };
    EXPECT_EQ(collect().size(), 6);
    Frame->Filter().OnCustomFilter = nullptr;
    QStringList expected;
    // The callback sees a file before it is counted: at the second file the label reads 01 and at
    // the sixth 05. Six files thus give five labels, from 1 to 5.
    for (int found = 1; found <= 5; ++found)
        expected << FormatFoundCount(found) + QStringLiteral(" files found");
    EXPECT_EQ(seen, expected);
}

} // namespace
