#include "Converter/Core/Window/frListBrowse.h"

#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/MessageBus.h"
#include "Common/PIDLAPI.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Window/FileStore.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"
#include "Converter/Core/cmDestination.h"
#include "DialogFixtures.h"
#include "PlainFileStore.h"
#include "TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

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

class ListBrowseFrameTest : public TFrameServicesTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Root = FDir.path() + u'/';
        for (const char *name :
             {"d/x.xml", "d/b/y.xml", "d/b/z.skip", "d/x.skip", "d/A/u.xml", "d/a/v.xml", "d/c/w.xml"})
            ASSERT_TRUE(testsupport::writeAll(Root + QString::fromLatin1(name), "<x/>"));
        TFrameServicesTest::SetUp();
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
        Frame.reset();
        FileStoreClass() = FSavedClass;
        TFrameServicesTest::TearDown();
    }

    int row(const QString &Name) const
    {
        TFileViewTree *v = Frame->View();
        for (int r = 0; r < v->Model()->Count(); ++r)
            if (v->Model()->CellText(r, v->MainColumn()) == Name)
                return r;
        return -1;
    }
    void check(const QString &Name)
    {
        ASSERT_GE(row(Name), 0) << Name.toStdString();
        Frame->View()->SetChecked(row(Name), true);
    }
    QStringList collect()
    {
        TFileList list;
        Frame->PopulateList(list);
        QStringList paths;
        for (int i = 0; i < list.Count(); ++i)
            paths << list.GetPath(i).mid(Root.size());
        return paths;
    }
    void key(int Key, Qt::KeyboardModifiers Mods, const QString &Text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, Key, Mods, Text);
        QApplication::sendEvent(Frame->View(), &press);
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
    EXPECT_EQ(collect(), QStringList{"d/x.skip"});

    // A checked folder is walked with sub-folders first; an ignored extension goes only from walks.
    TxmlParser parser;
    parser.LoadFromBytes(QByteArrayLiteral("<filter><item ext=\"skip\" options=\"Ignore\"/></filter>"));
    Frame->Scheme = parser.Root()->FindNode(QByteArrayLiteral("filter"));
    ASSERT_NE(Frame->Scheme, nullptr);
    check("b");
    check("x.skip");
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
    checked.sort();
    EXPECT_EQ(checked, QStringList({"A", "a", "b", "x.skip"}));
}

TEST_F(ListBrowseFrameTest, WalkOrderAndTheFilterRowAndCancel)
{
    TFileViewTree *v = Frame->View();
    // Walk the whole folder d from its parent, so that files and folders meet.
    Frame->FolderChanged(TShellItem::FromPath(FDir.path()));
    check("d");
    Frame->FilesFirst = true;
    EXPECT_EQ(collect().mid(0, 3), QStringList({"d/x.skip", "d/x.xml", "d/A/u.xml"}));
    Frame->FilesFirst = false;
    const QStringList foldersFirst = collect();
    EXPECT_EQ(foldersFirst.first(), QStringLiteral("d/A/u.xml"));
    EXPECT_EQ(foldersFirst.last(), QStringLiteral("d/x.xml"));

    // The filter row focused gives nothing.
    v->SetChecked(row("d"), false);
    v->SetFilterVisible(true);
    v->LoadData(0);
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
    Frame->View()->SetFocusedRow(row("x.xml"));
    ASSERT_TRUE(QFile::remove(Root + "d/x.xml"));
    EXPECT_TRUE(collect().isEmpty());

    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatFoundCount(5), QStringLiteral("05"));
    EXPECT_EQ(FormatFoundCount(1234), QStringLiteral("1,234"));
    QLocale::setDefault(saved);
}

TEST_F(ListBrowseFrameTest, KeysCheckSearchAndPublishFontSizes)
{
    TFileViewTree *v = Frame->View();
    QList<int> published;
    bus.Subscribe(QStringLiteral("gui.font.size"), this,
                  [&](IMessageBus *, const QString &, Variant &Data) { published << Data.toInt(); });

    key(Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    for (int r = 0; r < v->Model()->Count(); ++r)
        EXPECT_TRUE(v->Model()->Row(r).Checked) << r;
    EXPECT_TRUE(v->SelectedRows().empty()) << "Ctrl+A checks rows, it does not select them";

    key(Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
    EXPECT_TRUE(Frame->SearchText().isEmpty());
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_EQ(Frame->SearchText(), QStringLiteral("a"));

    // The search filters 400 ms after the last key; hidden checked rows still count.
    timers.RunUntil(timers.Now + 399);
    EXPECT_FALSE(v->isRowHidden(row("x.xml"), QModelIndex()));
    Frame->SearchBox()->setEditText(QStringLiteral("x."));
    timers.RunUntil(timers.Now + 400);
    EXPECT_FALSE(v->isRowHidden(row("x.xml"), QModelIndex()));
    EXPECT_TRUE(v->isRowHidden(row("b"), QModelIndex()));
    EXPECT_TRUE(collect().contains(QStringLiteral("d/b/y.xml")));

    bus.Publish(QStringLiteral("gui.font.size"), Variant(24));
    EXPECT_EQ(v->font().pointSize(), 24);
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
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Desktop\\files\\Headers"), false));
    EXPECT_EQ(ini->ReadInteger(QStringLiteral("FileSize"), 0), 77);
    EXPECT_FALSE(ini->ReadBool(QStringLiteral("FileType_visible"), true));
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("ListBrowse"), false));
    EXPECT_TRUE(ini->ReadBool(QStringLiteral("IncludeSubfolders"), false));

    TTestListFrame other;
    other.Init(nullptr);
    EXPECT_TRUE(other.View()->NeedAutoFit());
    other.Load(ini);
    EXPECT_FALSE(other.View()->NeedAutoFit());
    EXPECT_EQ(other.View()->columnWidth(size), 77);
    EXPECT_TRUE(other.View()->isColumnHidden(other.View()->ColByName(QStringLiteral("FileType"))));

    // Sorted by name, updates neither re-sort nor show the indicator.
    const int recNo = v->Model()->Row(0).RecNo;
    bus.Publish(QStringLiteral("files.file.update"), Variant(recNo));
    EXPECT_TRUE(timers.Entries.empty() ||
                std::none_of(timers.Entries.begin(), timers.Entries.end(),
                             [](auto &e) { return e.Name == QLatin1String("files.update.timer"); }));
    v->HeaderSortClick(size);
    bus.Publish(QStringLiteral("files.file.update"), Variant(recNo));
    bus.Publish(QStringLiteral("files.file.update"), Variant(recNo));
    int pending = 0;
    for (auto &e : timers.Entries)
        pending += e.Name == QLatin1String("files.update.timer");
    EXPECT_EQ(pending, 1) << "at most one re-sort per 30 seconds";
    bus.Publish(QStringLiteral("files.file.update.finish"));
    for (auto &e : timers.Entries)
        EXPECT_NE(e.Name, QStringLiteral("files.update.timer"));
    EXPECT_TRUE(Frame->UpdateFinishedFlag());
    EXPECT_EQ(v->ColumnProgress(), nullptr);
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
    const int right = h->sectionViewportPosition(col) + h->sectionSize(col);
    bool navy = false;
    for (int x = std::max(0, right - 20); x < right && x < header.width(); ++x)
        for (int y = 0; y < header.height(); ++y)
            navy = navy || header.pixelColor(x, y) == QColor(0, 0, 128);
    EXPECT_TRUE(navy);

    if (const QByteArray out = qgetenv("KOVELTA_LIST_PNG"); !out.isEmpty()) {
        EXPECT_TRUE(img.save(QString::fromLocal8Bit(out)));
    }
}

} // namespace
