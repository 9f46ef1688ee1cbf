/*
 * Drives the file list view on top of a plain store and checks rows, order and appearance through
 * the view's model. Tests add records to the store, load the view and compare captions in display
 * order; the filter row is part of the model but belongs to no record. Sorting, moving and
 * dragging are checked together with the order numbers written back to the store. Loads and sorts
 * report progress while they run, and the tests use that event to cancel them or to start another
 * load in their midst.
 */
#include "Converter/Core/Window/FileViewTree.h"

#include "Common/xColor.h"
#include "Common/xNaturalSort.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "PlainFileStore.h"
#include "TestSupport.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// A fixed current time in days, half of a day past the whole number, so the age of a file does not
// depend on when the test runs.
constexpr double cToday = 46000.5;

// Holds an empty store and a view with a fixed size and clock. Records are added first, and load()
// then attaches the store and builds the rows.
class FileViewTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Store = TDataStore::New<TPlainFileStore>(QStringLiteral("viewtest"));
        // The order column is shown, as a page with the "order" option does.
        TDataStore::MarkSystemField(Store->fieldOrderID(), true);
        View.resize(600, 400);
        View.SetClock([] { return cToday; });
    }

    // Appends a record and returns its number. Age is in days before the fixed clock. An Order of
    // 0 stands for the record count plus one, so plain calls are numbered as they are added.
    int add(const QString &Name, bool Folder, qint64 Size = 0, int Order = 0, double Age = 10)
    {
        TMemData *d = Store->Data();
        d->Append();
        Store->fieldFilePath()->SetAsString(QStringLiteral("/d/") + Name);
        Store->fieldName()->SetAsString(Name);
        Store->fieldIsFolder()->SetAsBoolean(Folder);
        Store->fieldVisible()->SetAsBoolean(true);
        Store->fieldFileSize()->SetAsLargeInt(Size);
        Store->fieldModifyDate()->SetAsDateTime(cToday - Age);
        Store->fieldOrderID()->SetAsInteger(Order ? Order : d->RecordCount() + 1);
        d->Post();
        return d->RecNo();
    }

    // Row captions in display order; the filter row reads "<filter>".
    QStringList rows() const
    {
        QStringList list;
        for (int r = 0; r < View.Model()->Count(); ++r)
            list << (View.Model()->Row(r).Role == firFilter ? QStringLiteral("<filter>")
                                                            : View.Model()->CellText(r, View.MainColumn()));
        return list;
    }
    // Order numbers read from the store in the sequence of the rows. The filter row has no record
    // and is left out.
    QList<int> orders() const
    {
        QList<int> list;
        for (int r = 0; r < View.Model()->Count(); ++r)
            if (View.Model()->Row(r).RecNo > 0)
                list << Store->fieldOrderID()->StoredValue(View.Model()->Row(r).RecNo).toInt();
        return list;
    }
    void load(bool Filter = false)
    {
        // The filter row is switched before the data is loaded, so that the rows are built with
        // it.
        View.SetStore(Store.get());
        View.SetFilterVisible(Filter);
        View.LoadData(0);
    }

    // Declared before the view, so the view is destroyed first and does not outlive the store it
    // shows.
    std::unique_ptr<TPlainFileStore> Store;
    TFileViewTree View;
};

TEST_F(FileViewTreeTest, SortsFoldersFirstAscendingAndTheFilterRowLastBothWays)
{
    // Names, sizes and order numbers each give a different sequence, so a sort by the wrong column
    // cannot pass.
    add("b10.xml", false, 300, 2);
    add("dir10", true, 0, 5);
    add("a.xml", false, 20, 4);
    add("dir2", true, 0, 1);
    add("b2.xml", false, 1000, 3);
    load(true);

    struct Case
    {
        const char *Field;
        Qt::SortOrder Direction;
        QStringList Expected;
    };
    const QString f = QStringLiteral("<filter>");
    // The descending lists are the ascending ones reversed, folders included, with the filter row
    // held at the end. By size that is 20, 300 and 1000 for the files, and the folders keep to
    // their names.
    const Case cases[] = {
        {"FileName", Qt::AscendingOrder, {"dir2", "dir10", "a.xml", "b2.xml", "b10.xml", f}},
        {"FileName", Qt::DescendingOrder, {"b10.xml", "b2.xml", "a.xml", "dir10", "dir2", f}},
        // The order column ignores the folder rule.
        {"OrderID", Qt::AscendingOrder, {"dir2", "b10.xml", "b2.xml", "a.xml", "dir10", f}},
        {"OrderID", Qt::DescendingOrder, {"dir10", "a.xml", "b2.xml", "b10.xml", "dir2", f}},
        {"FileSize", Qt::AscendingOrder, {"dir2", "dir10", "a.xml", "b10.xml", "b2.xml", f}},
        {"FileSize", Qt::DescendingOrder, {"b2.xml", "b10.xml", "a.xml", "dir10", "dir2", f}},
    };
    for (const Case &c : cases) {
        const int col = View.ColByName(QString::fromLatin1(c.Field));
        ASSERT_GE(col, 0) << c.Field;
        // One click may leave either direction, depending on the column sorted before, so a second
        // click follows only when the first gave the other one.
        View.HeaderSortClick(col);
        if (View.SortDirection() != c.Direction)
            View.HeaderSortClick(col);
        EXPECT_EQ(rows(), c.Expected) << c.Field << " " << int(c.Direction);
        // The record-number index follows the rows.
        for (int r = 0; r < View.Model()->Count(); ++r) {
            // The filter row has no record number and cannot be looked up this way.
            if (View.Model()->Row(r).RecNo > 0) {
                EXPECT_EQ(View.Find(View.Model()->Row(r).RecNo), r);
            }
        }
    }
}

TEST_F(FileViewTreeTest, NameSortAndStoreNumberingFollowTheNaturalOrderOnTrickyNames)
{
    // Names whose order rests on the natural comparison's finer points: digit runs beside
    // punctuation, leading zeros, letter case only, long runs, non-ASCII letters.
    const QStringList files{"a_1.xml",
                            "a01.xml",
                            "A1.xml",
                            "a1.xml",
                            "a-1.xml",
                            "a 1.xml",
                            "a0.xml",
                            "a.xml",
                            "file10.TXT",
                            "file10.txt",
                            "file9.txt",
                            "1.10",
                            "1.9",
                            "99999999999999999999x",
                            "100000000000000000000",
                            QString::fromUtf16(u"\u00c9cole"),
                            QString::fromUtf16(u"ecole"),
                            QStringLiteral("n") + QString(40, u'5'),
                            QStringLiteral("n") + QString(39, u'9')};
    const QStringList folders{"d10", "D9", "d09", "d_9"};
    // Added out of order, so that nothing comes out right by accident.
    QStringList all = files + folders;
    std::reverse(all.begin(), all.end());
    std::rotate(all.begin(), all.begin() + 7, all.end());
    for (const QString &name : all)
        add(name, folders.contains(name));
    load();

    // The expected order comes from the natural comparison itself, so this checks that the view
    // and the store agree with it and does not fix the order of any pair by hand.
    QStringList sortedFiles = files, sortedFolders = folders;
    std::sort(sortedFiles.begin(), sortedFiles.end(), TNaturalLess());
    std::sort(sortedFolders.begin(), sortedFolders.end(), TNaturalLess());
    const int col = View.ColByName(QStringLiteral("FileName"));
    ASSERT_GE(col, 0);
    View.HeaderSortClick(col);
    ASSERT_EQ(View.SortDirection(), Qt::AscendingOrder);
    EXPECT_EQ(rows(), sortedFolders + sortedFiles);
    View.HeaderSortClick(col);
    QStringList descending = sortedFolders + sortedFiles;
    std::reverse(descending.begin(), descending.end());
    EXPECT_EQ(rows(), descending);

    // The store's own numbering after a listing: folders first, then the same order.
    Store->EnumComplete();
    // Slots are filled by order number minus one, so the numbering must run from 1 to the record
    // count. A duplicate would leave an empty name behind.
    QStringList numbered(Store->Data()->RecordCount());
    for (int r = 1; r <= Store->Data()->RecordCount(); ++r)
        numbered[Store->fieldOrderID()->StoredValue(r).toInt() - 1] =
            Store->fieldName()->StoredValue(r).toString();
    EXPECT_EQ(numbered, sortedFolders + sortedFiles);
}

TEST_F(FileViewTreeTest, StoreWithOrderSortsByOrderAndUpdatesResortOnlyOffTheMainField)
{
    add("x.xml", false);
    load();
    // No sort field was chosen. The order column is shown in this fixture, and the view starts out
    // sorted by it.
    EXPECT_EQ(View.SortField(), QStringLiteral("OrderID"));
    EXPECT_TRUE(View.IsNeedUpdateResort());
    // The field name is matched without regard to case. While sorted by name, an updated record
    // needs no new sort.
    View.SetSortField(QStringLiteral("filename"));
    EXPECT_FALSE(View.IsNeedUpdateResort());
    View.SetSortField(QStringLiteral("FileSize"));
    EXPECT_TRUE(View.IsNeedUpdateResort());
    // An unknown record number gives -1 from both calls, so callers can pass one without checking
    // first.
    EXPECT_EQ(View.Find(99), -1);
    EXPECT_EQ(View.UpdateRecord(99), -1);
    EXPECT_EQ(View.ColByName(QStringLiteral("nothing")), -1);
}

TEST_F(FileViewTreeTest, MoveAndDragRenumberTheOrderFromOneWithoutGaps)
{
    for (const char *n : {"r1", "r2", "r3", "r4", "r5"})
        add(QString::fromLatin1(n), false);
    load();
    ASSERT_EQ(rows(), QStringList({"r1", "r2", "r3", "r4", "r5"}));

    // Two rows dragged onto an earlier target land right after it.
    View.ProcessDragDrop(1, {3, 4});
    EXPECT_EQ(rows(), QStringList({"r1", "r2", "r4", "r5", "r3"}));
    EXPECT_EQ(orders(), QList<int>({1, 2, 3, 4, 5}));

    // The second argument is true for up and false for down, so "r1" changes places with "r2".
    View.Move(0, false);
    EXPECT_EQ(rows(), QStringList({"r2", "r1", "r4", "r5", "r3"}));
    View.Move(0, true); // nothing above the first row
    EXPECT_EQ(rows(), QStringList({"r2", "r1", "r4", "r5", "r3"}));
    // Row 4 is "r3" after the drag, and it moves up past "r5".
    View.Move(4, true);
    EXPECT_EQ(rows(), QStringList({"r2", "r1", "r4", "r3", "r5"}));
    EXPECT_EQ(orders(), QList<int>({1, 2, 3, 4, 5}));

    // A drop below the last row goes after it.
    View.ProcessDragDrop(-1, {0});
    EXPECT_EQ(rows(), QStringList({"r1", "r4", "r3", "r5", "r2"}));
    EXPECT_EQ(orders(), QList<int>({1, 2, 3, 4, 5}));
}

TEST_F(FileViewTreeTest, FilterRowHeightFollowsItsCaptionAndNewFilesAreMarked)
{
    // The ages lie on both sides of the limit: two days still counts as new, three days does not.
    add("new.xml", false, 0, 0, 2);
    add("old.xml", false, 0, 0, 3);
    add("folder", true, 0, 0, 1);
    View.SetFilterCaption(QStringLiteral("some files\nare filtered"));
    load(true);
    const int filter = View.Model()->Count() - 1;
    ASSERT_EQ(View.Model()->Row(filter).Role, firFilter);
    EXPECT_EQ(View.Model()->Row(filter).RecNo, -1);
    // The caption has one line break, so the row is two default rows high.
    EXPECT_EQ(View.Model()->index(filter, 0).data(Qt::SizeHintRole).toSize().height(),
              2 * View.DefaultRowHeight());
    // The filter row can be neither made current nor checked, as there is no record behind it.
    EXPECT_FALSE(View.Locate(filter));
    EXPECT_FALSE(View.Model()->index(filter, 0).flags() & Qt::ItemIsUserCheckable);

    View.SetSortField(QStringLiteral("FileName"));
    View.Resort();
    ASSERT_EQ(rows(), QStringList({"folder", "new.xml", "old.xml", "<filter>"}));
    EXPECT_TRUE(View.Model()->Row(1).Flags & figNew);
    EXPECT_FALSE(View.Model()->Row(2).Flags & figNew);
    // Folders show their name and order only.
    EXPECT_TRUE(View.Model()->CellText(0, View.ColByName(QStringLiteral("FileSize"))).isEmpty());
    // A size of zero is shown for a file, in contrast to the empty cell of a folder.
    EXPECT_EQ(View.Model()->CellText(2, View.ColByName(QStringLiteral("FileSize"))), QStringLiteral("0"));

    // The rows are loaded again so that they are built under the new setting; folders then have no
    // check box and files keep theirs.
    View.SetCheckFolders(false);
    View.LoadData(0);
    EXPECT_FALSE(View.Model()->Row(0).HasCheck);
    EXPECT_TRUE(View.Model()->Row(1).HasCheck);
}

TEST_F(FileViewTreeTest, CancelledSortKeepsTheRowsAndOnlyTheOutermostUpdateSorts)
{
    add("b.xml", false, 0, 1);
    add("a.xml", false, 0, 2);
    load();
    // Choosing the field does not move any rows yet; that takes the explicit sort below.
    View.SetSortField(QStringLiteral("FileName"));
    int asked = 0;
    View.OnProgress = [&](bool &Cancel) {
        ++asked;
        Cancel = true;
    };
    View.Resort();
    // The sort was cancelled at its first question, so the rows are still in their loaded order
    // and not half sorted.
    EXPECT_EQ(rows(), QStringList({"b.xml", "a.xml"}));
    EXPECT_GT(asked, 0);

    View.OnProgress = nullptr;
    // Updates nest. The first EndUpdate only closes the inner one, and the sort waits for the
    // second.
    View.BeginUpdate();
    View.BeginUpdate();
    View.EndUpdate();
    EXPECT_EQ(rows(), QStringList({"b.xml", "a.xml"}));
    View.EndUpdate();
    EXPECT_EQ(rows(), QStringList({"a.xml", "b.xml"}));
}

TEST_F(FileViewTreeTest, LoadOrClearRunByTheEventsOfALoadOrSortTakesItsPlace)
{
    for (const char *name : {"c.xml", "e.xml", "a.xml", "d.xml", "b.xml"})
        add(QString::fromLatin1(name), false);
    // A page left while its list fills or sorts empties the list; a page shown again loads it anew.
    const struct
    {
        const char *Name;
        bool DuringSort;
        bool Reload;
        QStringList Expected;
    } cases[] = {
        {"cleared while loading", false, false, {}},
        {"loaded again while loading", false, true, {"a.xml", "b.xml", "c.xml", "d.xml", "e.xml"}},
        {"cleared while sorting", true, false, {}},
        {"loaded again while sorting", true, true, {"e.xml", "d.xml", "c.xml", "b.xml", "a.xml"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The handler of the previous case refers to variables of that round, so it has to go
        // before anything loads.
        View.OnProgress = nullptr;
        load();
        View.SetSortField(QStringLiteral("FileName"));
        View.Resort();
        // The views hear of one reset at a time, each ended.
        int open = 0, deepest = 0;
        // Ties the two connections to this round: they end when it is destroyed, which happens
        // before the counters they refer to go out of scope.
        QObject scope;
        QObject::connect(View.Model(), &QAbstractItemModel::modelAboutToBeReset, &scope,
                         [&] { deepest = std::max(deepest, ++open); });
        QObject::connect(View.Model(), &QAbstractItemModel::modelReset, &scope, [&] { --open; });
        int steps = 0;
        View.OnProgress = [&](bool &) {
            // Acts at the second step only, when the work is under way. The counter goes on
            // through the inner load, so that load's own steps do not start another one.
            if (++steps != 2)
                return;
            if (c.Reload)
                View.LoadData(0);
            else
                View.Clear();
        };
        if (c.DuringSort)
            View.HeaderSortClick(View.SortColumn()); // now descending
        else
            View.LoadData(0);
        // Fewer than two steps would mean that the interruption did not take place and the case
        // proved nothing.
        EXPECT_GE(steps, 2);
        EXPECT_EQ(open, 0);
        // A second reset begun before the first had ended would make this 2.
        EXPECT_LE(deepest, 1);
        EXPECT_EQ(rows(), c.Expected);
        // Rows and record index must belong to the same load; leftovers of the interrupted one
        // would show up here.
        for (int r = 0; r < View.Model()->Count(); ++r)
            EXPECT_EQ(View.Find(View.Model()->Row(r).RecNo), r);
    }
}

TEST_F(FileViewTreeTest, HeaderIndicatorCyclesItsSegmentsAndPaintsInsideTheSection)
{
    add("a.xml", false);
    load();
    View.show();
    const int col = View.ColByName(QStringLiteral("FileSize"));
    View.ShowColumnProgress(col, true);
    TFileViewProgress *p = View.ColumnProgress();
    ASSERT_NE(p, nullptr);
    // A segment starts grey and brightens to white over one run of Steps, after which the next
    // segment takes its turn.
    EXPECT_EQ(p->SegmentColor(0), QColor(192, 192, 192));
    for (int i = 0; i < TFileViewProgress::Steps; ++i)
        p->Step();
    EXPECT_EQ(p->SegmentColor(0), QColor(255, 255, 255));
    EXPECT_EQ(p->CurSegment(), 1);
    // With the run above this makes twelve runs, which bring the indicator back to segment 0. The
    // direction is now -1, and the next step darkens the segment from white.
    for (int i = 0; i < TFileViewProgress::Steps * 11; ++i)
        p->Step();
    EXPECT_EQ(p->CurSegment(), 0);
    EXPECT_EQ(p->Dir(), -1);
    p->Step();
    EXPECT_LT(p->SegmentColor(0).red(), 255);

    const QRect bounds(100, 0, 120, 24);
    const QRect sq = TFileViewProgress::Square(bounds);
    // The section is 24 high, which leaves 2 pixels above and below the square.
    EXPECT_EQ(sq.height(), 20);
    // QRect::right() is the last column inside, so with bounds ending at 219 the square ends at
    // 211.
    EXPECT_EQ(sq.right(), bounds.right() - 8);
    // Wider than the section, which covers columns 100 to 219, so paint that strays to either side
    // lands on the image and is noticed.
    QImage img(240, 24, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&img);
        p->Paint(painter, bounds);
    }
    // The square is widened by one pixel on each side, so a soft edge does not count as painting
    // outside.
    bool inside = false, outside = false;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) != QColor(Qt::black))
                (sq.adjusted(-1, -1, 1, 1).contains(x, y) ? inside : outside) = true;
    EXPECT_TRUE(inside);
    EXPECT_FALSE(outside);
    View.ShowColumnProgress(col, false);
    EXPECT_EQ(View.ColumnProgress(), nullptr);
}

} // namespace

// A record update shows or hides its row by the record's flag; the search keeps hiding a row
// whatever the record says.
TEST_F(FileViewTreeTest, RecordUpdatesShowAndHideRowsByTheFlagAndTheSearchStillHides)
{
    const int a = add("a.xml", false);
    const int b = add("b.xml", false);
    load();
    // Sorted by name, an update does not call for a new sort, so the row changes only in being
    // shown or hidden.
    View.SetSortField(QStringLiteral("filename"));
    // Looks the row up anew for each check, so the result does not depend on where the record
    // stands.
    auto hidden = [&](int RecNo) { return View.isRowHidden(View.Find(RecNo), QModelIndex()); };
    auto setVisible = [&](int RecNo, bool Visible) {
        // Writes the stored value straight into the record, so the view learns of it only through
        // UpdateRecord, which returns the row.
        Store->fieldVisible()->SetStoredValue(RecNo, Variant(Visible));
        return View.UpdateRecord(RecNo);
    };

    EXPECT_EQ(setVisible(a, false), View.Find(a));
    EXPECT_TRUE(hidden(a));
    // Hiding a row that is already hidden must neither show it again nor lose track of it.
    EXPECT_EQ(setVisible(a, false), View.Find(a));
    EXPECT_TRUE(hidden(a));
    setVisible(a, true);
    EXPECT_FALSE(hidden(a));

    // Marking the row as searched hides it, and the following update with the flag set must not
    // bring it back.
    View.SetSearched(View.Find(b), true);
    setVisible(b, true);
    EXPECT_TRUE(hidden(b));
    // Once the search lets go, the record's own flag decides again, and it was last set to
    // visible.
    View.SetSearched(View.Find(b), false);
    EXPECT_FALSE(hidden(b));
    EXPECT_FALSE(hidden(a));
}
