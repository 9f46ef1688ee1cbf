/*
 * Shows the records of the file store as a sortable, checkable, searchable list and keeps toolbar,
 * menus and bus in step with it. A listing ends in StoreLoaded, which loads the view; focus and
 * check changes in the view go out through FocusChanged and NodeChecked. Rows refer to the store
 * by record number, so code that reads a field first moves the store to the row's record. Loads
 * and sorts pump events, so handlers can interrupt each other; FViewCancel, FResortHeld, FLeft and
 * FLastNode carry the state between them. Init must come before Load, because it attaches the
 * store and settles the order column.
 */
#include "Converter/Core/Window/frListBrowse.h"

#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/PIDLAPI.h"
#include "Common/TimersIntf.h"
#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Common/xXML.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/Window/xInfiniteProgress.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <numeric>
#include <set>
#include <sys/stat.h>

namespace {

const QString cUpdateTimer = QStringLiteral("files.update.timer");
const QString cViewProgressTimer = QStringLiteral("ViewProgressTimer");
const QString cSearchTimer = QStringLiteral("SearchTimer");

// Characters that start a search when typed in the list.
bool StartsSearch(const QString &Text)
{
    // Keys such as the arrows produce no text and so never start a search. Space is not in the set
    // below; it toggles check marks instead.
    if (Text.size() != 1)
        return false;
    const QChar c = Text.at(0);
    return c.isLetter() || c.isDigit() || QStringLiteral("@!#$%&'(),.;<=>^_|~").contains(c);
}

} // namespace

// --- TListBrowseFrame

TListBrowseFrame::TListBrowseFrame(QWidget *AOwner) : TFileBrowseFrame(AOwner)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FView = new TFileViewTree(this);
    FView->setFrameShape(QFrame::NoFrame);
    FView->SetDefaultRowHeight(ScaleByScreenDPI(22));
    layout->addWidget(FView, 1);

    tbSelect = new QToolBar(this);
    tbSelect->setIconSize(QSize(20, 20));
    tbSelect->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A missing image leaves the button with its caption.
    auto icon = [](const char *Name) {
        const QString path = QStringLiteral(":/listbrowse/") + QLatin1String(Name) + QStringLiteral(".png");
        return QFile::exists(path) ? QIcon(path) : QIcon();
    };
    // The actions are created without captions; Translate, called at the end of the constructor,
    // sets the texts.
    miIncludeSubfolders = tbSelect->addAction(icon("subfolders"), QString());
    miIncludeSubfolders->setCheckable(true);
    miIncludeSubfolders->setChecked(true);
    tbSelect->addSeparator();
    miCheck = tbSelect->addAction(icon("check"), QString());
    miUncheck = tbSelect->addAction(icon("uncheck"), QString());
    tbSelect->addSeparator();
    miCheckAll = tbSelect->addAction(icon("checkall"), QString());
    miCheckAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    miCheckAll->setShortcutContext(Qt::WidgetShortcut); // the list handles Ctrl+A itself
    miUncheckAll = tbSelect->addAction(icon("uncheckall"), QString());
    miRestoreLast = tbSelect->addAction(icon("restore"), QString());
    miRestoreLast->setEnabled(false);
    tbiMove = tbSelect->addSeparator();
    miTbMoveUp = tbSelect->addAction(icon("up"), QString());
    miTbMoveDown = tbSelect->addAction(icon("down"), QString());
    auto *spacer = new QWidget(tbSelect);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbSelect->addWidget(spacer);
    edSearch = new QComboBox(tbSelect);
    edSearch->setEditable(true);
    edSearch->setInsertPolicy(QComboBox::NoInsert);
    edSearch->setFixedWidth(121);
    tbSelect->addWidget(edSearch);
    layout->addWidget(tbSelect);

    pmOrder = new QMenu(this);
    miPmMoveUp = pmOrder->addAction(icon("up"), QString());
    miPmMoveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    miPmMoveDown = pmOrder->addAction(icon("down"), QString());
    miPmMoveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    pmOrder->addSeparator();
    miPmCheck = pmOrder->addAction(QString());
    miPmCheck->setShortcut(QKeySequence(Qt::Key_Space));
    // Together with adding the actions to the list, this limits the keys to the time the list
    // itself has the focus, so a space typed into the search box stays text.
    for (QAction *a : {miPmMoveUp, miPmMoveDown, miPmCheck})
        a->setShortcutContext(Qt::WidgetShortcut);
    FView->addActions({miPmMoveUp, miPmMoveDown, miPmCheck});
    FView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &P) { pmOrder->popup(FView->viewport()->mapToGlobal(P)); });
    pmSearch = new QMenu(this);
    // Translate sets the captions of these three items by position: clear, up, down. Their order
    // must stay in step with it.
    connect(pmSearch->addAction(QString()), &QAction::triggered, this, [this] { SearchClear(); });
    connect(pmSearch->addAction(QString()), &QAction::triggered, this, [this] { SearchMove(true); });
    connect(pmSearch->addAction(QString()), &QAction::triggered, this, [this] { SearchMove(false); });
    edSearch->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edSearch->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &P) { pmSearch->popup(edSearch->lineEdit()->mapToGlobal(P)); });
    pmHeaders = new QMenu(this);
    FView->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FView->header(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &P) { pmHeaders->popup(FView->header()->mapToGlobal(P)); });

    connect(miIncludeSubfolders, &QAction::triggered, this, [this] { IncludeSubfoldersClick(); });
    connect(miCheck, &QAction::triggered, this, [this] { CheckSelected(true); });
    connect(miUncheck, &QAction::triggered, this, [this] { CheckSelected(false); });
    connect(miCheckAll, &QAction::triggered, this, [this] { CheckFiles(true); });
    connect(miUncheckAll, &QAction::triggered, this, [this] { CheckFiles(false); });
    connect(miRestoreLast, &QAction::triggered, this, [this] { RestoreLast(); });
    for (QAction *a : {miTbMoveUp, miPmMoveUp})
        connect(a, &QAction::triggered, this, [this] { MoveFocused(true); });
    for (QAction *a : {miTbMoveDown, miPmMoveDown})
        connect(a, &QAction::triggered, this, [this] { MoveFocused(false); });
    connect(miPmCheck, &QAction::triggered, this, [this] { PmCheck(); });
    connect(edSearch, &QComboBox::editTextChanged, this, [this] {
        if (FPlaceholder)
            return;
        // Every edit restarts the delay, so the rows are filtered after a pause in typing and not
        // once per character.
        Timers()->AddTimer(
            SearchDelay, this, [this] { Refilter(); }, cSearchTimer, toReset);
    });
    // Focus events can arrive at the combo box or at its line edit, key presses at the list and
    // wheel events at its viewport, so all four are watched; eventFilter tells them apart.
    edSearch->installEventFilter(this);
    edSearch->lineEdit()->installEventFilter(this);
    FView->installEventFilter(this);
    FView->viewport()->installEventFilter(this);

    FView->OnChecked = [this](int Row) {
        NodeChecked(Row);
        FView->UpdateHeaderCheck();
    };
    // The box in the name column's header ticks or clears every file of the page.
    FView->OnColumnChecked = [this] { CheckFiles(FView->Column(FView->MainColumn()).HeaderChecked); };
    FView->OnProgress = [this](bool &Cancel) { ViewProgress(Cancel); };
    // A sort pumps events through the progress step; the busy indicator shows when it runs long.
    FView->OnSortStart = [this] { BeginProcess(); };
    // Each call must match one OnSortStart. A missing EndProcess would leave InProcess true, and
    // FolderChanged would then park every folder chosen.
    FView->OnSorted = [this] {
        UpdateMoveButtons();
        EndProcess();
    };
    // Drops from elsewhere go to the page's drop target, where the main window takes them.
    FView->OnExternalDragOver = [this](QDragMoveEvent *Event) -> bool {
        return FDropTarget && FDropTarget->OnDrop && Event->mimeData()->hasUrls() &&
               (FDropTarget->DragTypes() & Event->proposedAction());
    };
    FView->OnExternalDrop = [this](QDropEvent *Event) {
        if (FDropTarget && FDropTarget->OnDrop && Event->mimeData()->hasUrls()) {
            FDropTarget->OnDrop(FDropTarget, *Event->mimeData(), Event->proposedAction());
            Event->acceptProposedAction();
        }
    };
    connect(FView, &QAbstractItemView::doubleClicked, this, [this] { ListDblClick(); });
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { FocusChanged(); });
    connect(FView->header(), &QHeaderView::sectionClicked, this, [this] {
        StartColumnProgress();
        UpdateMoveButtons();
    });

    if (IMessageBusEx *bus = GlobalMessageBus()) {
        bus->Subscribe(QStringLiteral("files.file.update"), this,
                       [this](IMessageBus *, const QString &, Variant &Data) {
                           // An array counts by its first element, so a payload of [7, 9] gives
                           // record 7; a single value is read as a number, and an empty payload
                           // leaves 0.
                           int recNo = 0;
                           if (Data.isArray() && !Data.toArray().empty())
                               recNo = Data.toArray().front().toInt();
                           else if (!Data.isNull() && !Data.isEmpty())
                               recNo = Data.toInt();
                           UpdateRecordRequest(recNo);
                       });
        bus->Subscribe(QStringLiteral("files.file.update.finish"), this,
                       [this](IMessageBus *, const QString &, Variant &) { UpdateFinished(); });
        bus->Subscribe(QStringLiteral("checksite.init"), this,
                       [this](IMessageBus *, const QString &, Variant &) { FView->SetCheckFolders(false); });
        bus->Subscribe(
            QStringLiteral("gui.font.size"), this,
            [this](IMessageBus *, const QString &, Variant &Data) { FontSizeRequest(Data.toInt()); });
        bus->Subscribe(QStringLiteral("store.recno"), this,
                       [this](IMessageBus *, const QString &, Variant &Data) {
                           if (const auto box = std::dynamic_pointer_cast<IOutputValue>(Data.toInterface())) {
                               // Only a focused file row gives its record number. Without a
                               // focused row, or on a row of another role, the answer is -1.
                               const int row = FView->FocusedRow();
                               const bool file = row >= 0 && FView->Model()->Row(row).Role == firFile;
                               box->SetValue(Variant(file ? FView->Model()->Row(row).RecNo : -1));
                           }
                       });
        bus->Subscribe(QStringList{QStringLiteral("file.next"), QStringLiteral("file.prev"),
                                   QStringLiteral("file.can.next"), QStringLiteral("file.can.prev")},
                       this, [this](IMessageBus *, const QString &Subject, Variant &Data) {
                           const auto box = std::dynamic_pointer_cast<IOutputValue>(Data.toInterface());
                           if (!box)
                               return;
                           // Answered with false in advance, so each early return below leaves a
                           // definite no with the sender.
                           box->SetValue(Variant(false));
                           const QStringList parts = Subject.split(u'.');
                           const bool can = parts.value(1) == QLatin1String("can");
                           // "file.can.next" splits into file, can, next, so the direction is word
                           // 2; "file.prev" has it in word 1. The "can" subjects only report
                           // whether there is a file to go to and leave the focus alone.
                           const bool next = parts.value(can ? 2 : 1) == QLatin1String("next");
                           const int row = FView->NeighbourLeaf(FView->FocusedRow(), !next);
                           if (row < 0 || FView->Model()->Row(row).Role != firFile)
                               return;
                           if (!can) {
                               // With the signals blocked FocusChanged does not run, so its
                               // delayed announcement is not started. This code does what is
                               // needed itself: it sets FLastNode, moves the store to the row's
                               // record and announces the file at once.
                               const QSignalBlocker block(FView->selectionModel());
                               FView->SetFocusedRow(row);
                               FLastNode = FView->Model()->Row(row).RecNo;
                               FView->Locate(row);
                               SetFocusedFile(FStore->fieldFilePath()->AsString(), true);
                           }
                           box->SetValue(Variant(true));
                       });
    }
    Translate();
}

TListBrowseFrame::~TListBrowseFrame()
{
    // Removes the subscriptions made by the base class under the same key too; its destructor
    // repeats the call.
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    Timers()->DelTimers(this);
    // The view outlives this part of the frame; nothing may call back into it.
    FView->OnSortStart = nullptr;
    FView->OnSorted = nullptr;
    FView->OnProgress = nullptr;
    FView->OnChecked = nullptr;
    FView->OnColumnChecked = nullptr;
    // The base destructor releases the store, while the view, a child widget, is deleted only
    // after that. It must let go of the store here.
    FView->SetStore(nullptr);
}

void TListBrowseFrame::Translate()
{
    TFileBrowseFrame::Translate();
    miIncludeSubfolders->setText(_(QStringLiteral("Include subfolders")));
    miCheck->setText(_(QStringLiteral("Check")));
    miUncheck->setText(_(QStringLiteral("Uncheck")));
    miCheckAll->setText(_(QStringLiteral("Check All")));
    miUncheckAll->setText(_(QStringLiteral("Uncheck all")));
    miRestoreLast->setText(_(QStringLiteral("Restore last selection")));
    miTbMoveUp->setText(_(QStringLiteral("Move up")));
    miTbMoveUp->setToolTip(_(QStringLiteral("Move up (Ctrl+Up)")));
    miTbMoveDown->setText(_(QStringLiteral("Move down")));
    miTbMoveDown->setToolTip(_(QStringLiteral("Move down (Ctrl+Down)")));
    miPmMoveUp->setText(_(QStringLiteral("Move up")));
    miPmMoveDown->setText(_(QStringLiteral("Move down")));
    miPmCheck->setText(_(QStringLiteral("Check")));
    const QList<QAction *> search = pmSearch->actions();
    search[0]->setText(_(QStringLiteral("Clear")));
    search[1]->setText(_(QStringLiteral("Up")));
    search[2]->setText(_(QStringLiteral("Down")));
    cSearchEmpty = _(QStringLiteral("Search..."));
    ShowSearchPlaceholder();
}

void TListBrowseFrame::ShowSearchPlaceholder()
{
    // The placeholder is the line edit's own, so it never counts as search text.
    edSearch->lineEdit()->setPlaceholderText(cSearchEmpty);
    QFont f = edSearch->lineEdit()->font();
    // The text is italic only while the box is empty, that is while the placeholder shows. Focus
    // changes call this again to bring font and frame up to date.
    f.setItalic(edSearch->currentText().isEmpty());
    edSearch->lineEdit()->setFont(f);
    // A light grey frame while the box waits; the focus colour while the user types.
    const bool focused = edSearch->hasFocus() || edSearch->lineEdit()->hasFocus();
    const QColor frame = focused ? palette().color(QPalette::Highlight) : QColor(211, 211, 211);
    edSearch->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; }").arg(frame.name()));
}

void TListBrowseFrame::SearchClear()
{
    // This changes the edit text, so the rows come back through the search timer like after any
    // other edit.
    edSearch->clearEditText();
    FView->setFocus();
}

void TListBrowseFrame::SearchMove(bool bUp)
{
    FView->setFocus();
    const QModelIndex current = FView->currentIndex();
    if (!current.isValid())
        return;
    // The neighbours are the visual ones. At either end of the list the index is invalid and the
    // focus stays where it is.
    const QModelIndex next = bUp ? FView->indexAbove(current) : FView->indexBelow(current);
    if (next.isValid())
        FView->SetFocusedRow(next.row());
}

QString TListBrowseFrame::SearchText() const
{
    return edSearch->currentText();
}

void TListBrowseFrame::ActiveChanged(bool Active)
{
    // Set before the base call, because activation runs StoreLoaded, which reads FLeft to decide
    // whether to fill the view.
    FLeft = !Active;
    TFileBrowseFrame::ActiveChanged(Active);
    if (!Active) {
        // The view is emptied next, so the held order is dropped without a sort. The store keeps
        // its records, and activation loads them again.
        ReleaseResortHold(false);
        Timers()->DelTimer(cViewProgressTimer);
        FView->Clear();
    }
}

QMenu *TListBrowseFrame::EditSubitems()
{
    return CloneEditItems(tbSelect);
}

QWidget *TListBrowseFrame::ActiveControl()
{
    return FView;
}

void TListBrowseFrame::Init(TxmlNode *Node)
{
    TFileBrowseFrame::Init(Node);
    FView->SetStore(FStore);
    // The button starts checked: folders are listed (and can be ticked) from the first run on,
    // before any stored setting says otherwise.
    FStore->SetAllowFolders(miIncludeSubfolders->isChecked());
    // The base Init has just set this field's visibility from boOrder, so it is read only now.
    // With a hidden order column the move commands, their separator and dragging are all switched
    // off.
    const TMemField *order = FStore->Data()->FindField(QStringLiteral("OrderID"));
    FCanReorder = order && order->Visible();
    for (QAction *a : {miPmMoveUp, miPmMoveDown, miTbMoveUp, miTbMoveDown})
        a->setVisible(FCanReorder);
    tbiMove->setVisible(FCanReorder);
    FView->CanReorder = FCanReorder;
    FView->setDragEnabled(FCanReorder);
    BuildHeaderMenu();
}

void TListBrowseFrame::BuildHeaderMenu()
{
    pmHeaders->clear();
    for (int c = 0; c < FView->ColumnCount(); ++c) {
        QAction *a = pmHeaders->addAction(FView->Column(c).Caption);
        a->setCheckable(true);
        a->setChecked(!FView->isColumnHidden(c));
        // The action keeps the column's index, and Load matches items to columns by position, so
        // the menu holds one item per column in column order. A click updates three places: the
        // view, the column record and the store field.
        connect(a, &QAction::triggered, this, [this, a, c](bool Checked) {
            FView->setColumnHidden(c, !Checked);
            FView->Column(c).Visible = Checked;
            if (TMemField *f = FView->Column(c).Fld)
                f->SetVisible(Checked);
            ColumnVisibilityChanged(a);
        });
    }
}

void TListBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    // Both flags are reset before the base call, because an active page lists again inside it and
    // PrepareEnum reads FStoreFiltered. This also ends a "show the filtered files" state set by
    // ShowFilteredMessage.
    FItemsFiltered = false;
    FStoreFiltered = true;
    TFileBrowseFrame::FilterChanged(Filter);
}

void TListBrowseFrame::FolderChanged(const TShellItem &PIDL)
{
    // The old list is about to go: no re-sort for it.
    ReleaseResortHold(false);
    FViewCancel = true; // a load or sort running under the event pump stops at its next step
    FItemsFiltered = false;
    FStoreFiltered = true;
    TFileBrowseFrame::FolderChanged(PIDL);
    // Compares with FCurrentPIDL, so it has to follow the base call. If the folder was only
    // parked, FCurrentPIDL is still the one being listed, and the button is judged by that.
    UpdateRestoreLast();
}

void TListBrowseFrame::PrepareEnum(IFileEnum &Enum)
{
    TFileBrowseFrame::PrepareEnum(Enum);
    if (!FStoreFiltered)
        return;
    // The enumerator asks after each item whether the filter took it.
    TFilterItemEvent previous = Enum.GetOnFilterItem();
    // The earlier handler runs first so that its verdict in Accept is the one tested. A single
    // refused item is enough to set FItemsFiltered, which StoreLoaded passes to SetFilterVisible.
    // The pump here keeps the window responsive even when every item is refused.
    Enum.SetOnFilterItem([this, previous](const QString &Path, bool &Accept) {
        if (previous)
            previous(Path, Accept);
        if (!Accept)
            FItemsFiltered = true;
        ProcessMessagesThrottled();
    });
}

void TListBrowseFrame::StoreLoaded()
{
    ReleaseResortHold(false); // the load sorts
    Timers()->DelTimer(cViewProgressTimer);
    if (FLeft) {
        // A listing this page ran ends while another page is shown: that page shows it.
        TFileBrowseFrame::StoreLoaded();
        return;
    }
    // FolderChanged may have set this to stop an older load; left set, it would cancel the new one
    // at its first progress step.
    FViewCancel = false;
    FUpdateFinished = false;
    FView->SetFilterVisible(FItemsFiltered);
    // No record has this number, so the first row focused after the load is announced even if it
    // has the same record number as the last one in the old list.
    FLastNode = -2;
    StartColumnProgress();
    FView->LoadData(0);
    // Comes after LoadData because it asks for the checked files of the folder, and CheckFile can
    // only tick rows that are already in the view.
    TFileBrowseFrame::StoreLoaded();
    UpdateMoveButtons();
    FViewCancel = false;
}

void TListBrowseFrame::Locate(const QString &FileName)
{
    // The store finds the record by its path and the view then finds the row by record number. If
    // either has no match the focus stays as it is.
    if (!FStore->Locate(FileName))
        return;
    const int row = FView->Find(FStore->Data()->RecNo());
    if (row >= 0)
        FView->SetFocusedRow(row);
}

void TListBrowseFrame::CheckFile(const QString &FileName, bool bCheck)
{
    if (!FStore->Locate(FileName))
        return;
    const int row = FView->Find(FStore->Data()->RecNo());
    if (row < 0)
        return;
    FView->SetChecked(row, bCheck);
    // The new state is announced from here, so a check made by file name goes out on the bus like
    // one made in the list.
    NodeChecked(row);
}

void TListBrowseFrame::NodeChecked(int Row)
{
    if (Row < 0 || Row >= FView->Model()->Count())
        return;
    const TFileViewData &d = FView->Model()->Row(Row);
    // Rows with a negative number stand for no record, so there is no path to announce.
    if (d.RecNo < 0)
        return;
    // The store's current record moves inside this bracket. It closes with false because a check
    // mark gives no reason to sort.
    FView->BeginUpdate();
    FStore->Locate(d.RecNo);
    const QString path = FStore->fieldFilePath()->AsString();
    DoFileCheckChanged(path, path, d.Checked);
    FView->EndUpdate(false);
}

void TListBrowseFrame::CheckRows(const std::vector<int> &Rows, bool bCheck)
{
    // The bus bracket encloses the view's bracket, and both are closed on failure too, so
    // listeners get a finish for the start. For rows 0, 1 and 2, where row 1 has no check box, two
    // changes are announced between them.
    BeginCheck();
    FView->BeginUpdate();
    try {
        for (int r : Rows)
            if (FView->Model()->Row(r).HasCheck) {
                FView->SetChecked(r, bCheck);
                NodeChecked(r);
            }
    } catch (...) {
        FView->EndUpdate(false);
        EndCheck();
        throw;
    }
    // Check marks never change the order.
    FView->EndUpdate(false);
    FView->UpdateHeaderCheck();
    EndCheck();
}

void TListBrowseFrame::CheckFiles(bool bCheck)
{
    // Rows hidden by the search included.
    std::vector<int> rows(static_cast<size_t>(FView->Model()->Count()));
    // Gives the row numbers 0 to Count - 1; CheckRows leaves out those without a check box.
    std::iota(rows.begin(), rows.end(), 0);
    CheckRows(rows, bCheck);
}

void TListBrowseFrame::CheckSelected(bool bCheck)
{
    // Without a selection the focused row is used; with neither, CheckRows gets an empty list and
    // changes no row.
    std::vector<int> rows = FView->SelectedRows();
    if (rows.empty() && FView->FocusedRow() >= 0)
        rows.push_back(FView->FocusedRow());
    CheckRows(rows, bCheck);
}

void TListBrowseFrame::PmCheck()
{
    // The first selected row with a check box decides for the whole selection, and the focused row
    // serves if there is none. If the first is checked and the second is not, CheckSelected(false)
    // leaves both unchecked.
    int row = -1;
    for (int r : FView->SelectedRows())
        if (FView->Model()->Row(r).HasCheck) {
            row = r;
            break;
        }
    if (row < 0 && FView->FocusedRow() >= 0 && FView->Model()->Row(FView->FocusedRow()).HasCheck)
        row = FView->FocusedRow();
    if (row < 0)
        return;
    CheckSelected(!FView->Model()->Row(row).Checked);
}

void TListBrowseFrame::RestoreLast()
{
    FView->BeginUpdate();
    const TMemField *path = FStore->fieldFilePath();
    for (int r = 0; r < FView->Model()->Count(); ++r) {
        const TFileViewData &d = FView->Model()->Row(r);
        // Each checkable row is set, not only the remembered ones: with a and b remembered and b
        // and c ticked, a and b end up ticked and c does not. StoredValue reads by record number,
        // so the store need not be moved to each row.
        if (d.HasCheck && d.RecNo > 0)
            FView->SetChecked(r, FLastSelection.contains(path->StoredValue(d.RecNo).toString()));
    }
    FView->EndUpdate(false);
    FView->UpdateHeaderCheck();
}

void TListBrowseFrame::UpdateRestoreLast()
{
    // The remembered paths belong to one folder, so the button is offered only there and only if
    // something was remembered. The Edit menu's clones copy the enabled state and are refreshed
    // after it.
    miRestoreLast->setEnabled(FLastSelectionPIDL && SamePIDL(*FLastSelectionPIDL, FCurrentPIDL) &&
                              !FLastSelection.isEmpty());
    UpdateEditItems();
}

void TListBrowseFrame::IncludeSubfoldersClick()
{
    // The action toggled itself already.
    FStore->SetAllowFolders(miIncludeSubfolders->isChecked());
    Reload(true);
    UpdateEditItems();
}

void TListBrowseFrame::MoveFocused(bool bUp)
{
    FView->Move(FView->FocusedRow(), bUp);
    UpdateMoveButtons();
}

void TListBrowseFrame::UpdateMoveButtons()
{
    // Moving rows makes sense only while the list is sorted by the order field; under another sort
    // column all four actions are disabled.
    const bool byOrder = FView->SortColumn() >= 0 &&
                         FView->SortField().compare(QLatin1String("OrderID"), Qt::CaseInsensitive) == 0;
    const int row = FView->FocusedRow();
    const bool up = byOrder && row >= 0 && FView->NeighbourLeaf(row, true) >= 0;
    const int next = row >= 0 ? FView->NeighbourLeaf(row, false) : -1;
    // The row below must be a file. On the last file, with a row of another role beneath it, the
    // down actions are off.
    const bool down = byOrder && next >= 0 && FView->Model()->Row(next).Role == firFile;
    miTbMoveUp->setEnabled(up);
    miPmMoveUp->setEnabled(up);
    miTbMoveDown->setEnabled(down);
    miPmMoveDown->setEnabled(down);
    UpdateEditItems();
}

void TListBrowseFrame::FocusChanged()
{
    const int row = FView->FocusedRow();
    // Here -2 means no focused row. Rows without a record share -1, so an equal -1 does not prove
    // it is the same row, and the test below lets it through.
    const int recNo = row >= 0 ? FView->Model()->Row(row).RecNo : -2;
    if (recNo == FLastNode && recNo != -1)
        return;
    FLastNode = recNo;
    // Locate moves the store to the row's record, so the path read next belongs to this row. A row
    // that is no file announces an empty name, so the previous file does not stay focused.
    if (row >= 0 && FView->Model()->Row(row).Role == firFile && FView->Locate(row))
        SetFocusedFile(FStore->fieldFilePath()->AsString(), false);
    else
        SetFocusedFile(QString(), false);
    const bool canCheck = row >= 0 && FView->Model()->Row(row).HasCheck;
    miCheck->setEnabled(canCheck);
    miUncheck->setEnabled(canCheck);
    UpdateMoveButtons();
}

void TListBrowseFrame::ListDblClick()
{
    const int row = FView->FocusedRow();
    if (row < 0)
        return;
    const TFileViewData &d = FView->Model()->Row(row);
    if (d.Role == firFilter) {
        // Posted, because listing again clears the rows while the view is still handling the
        // double click on one of them.
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(ShowFilteredMessage)));
        return;
    }
    if (!FView->Locate(row))
        return;
    const QString path = FStore->fieldFilePath()->AsString();
    // A folder goes to the main window as a navigation request. A record without a path is left to
    // OpenEmptyItem, and the remaining ones open on the desktop.
    if (FStore->fieldIsFolder()->AsBoolean())
        DoFolderChange(path);
    else if (FStore->fieldFilePath()->IsNull())
        OpenEmptyItem();
    else
        OpenFile(path);
}

void TListBrowseFrame::OpenFile(const QString &FileName)
{
    if (const auto opener = DesktopOpener())
        opener->OpenUrl(QUrl::fromLocalFile(FileName));
}

bool TListBrowseFrame::MatchSearch(const QString &Text)
{
    // Tests the store's current record, so the caller must position the store first, as Refilter
    // does. The match is a part of the name in any case: "REP" finds "report.txt".
    return FStore->fieldName()->AsString().contains(Text, Qt::CaseInsensitive);
}

void TListBrowseFrame::Refilter()
{
    // The search may also run without the timer, so a pending one is removed first.
    Timers()->DelTimer(cSearchTimer);
    const QString text = SearchText();
    FView->BeginUpdate();
    for (int r = 0; r < FView->Model()->Count(); ++r) {
        const TFileViewData &d = FView->Model()->Row(r);
        // Rows without a positive record number have no name to compare, so a search never hides
        // them.
        if (d.RecNo <= 0)
            continue;
        bool hide = false;
        if (!text.isEmpty()) {
            FStore->Locate(d.RecNo);
            hide = !MatchSearch(text);
        }
        // Only rows whose state changes are touched. An empty search text gives hide = false for
        // every record without looking at the store, which brings back the rows hidden before.
        if (hide != d.Searched) {
            FView->SetSearched(r, hide);
            // Hidden checked rows still count: their state is announced again.
            if (d.Checked)
                NodeChecked(r);
        }
    }
    FView->EndUpdate(false);
}

bool TListBrowseFrame::ListKeyDown(QKeyEvent *Event)
{
    // Shift and the keypad flag are masked out, so a capital letter typed with Shift still starts
    // a search, while combinations with Ctrl or Alt do not.
    const Qt::KeyboardModifiers mods = Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (Event->key() == Qt::Key_A && mods == Qt::ControlModifier) {
        CheckFiles(true);
        return true;
    }
    if (Event->key() == Qt::Key_Space && mods == Qt::NoModifier) {
        PmCheck();
        return true;
    }
    if (mods == Qt::NoModifier && StartsSearch(Event->text())) {
        edSearch->setFocus();
        // The typed character replaces any earlier search text, and the cursor goes behind it.
        // Typing "ab" in the list therefore gives "ab": the first key is placed here, the second
        // arrives in the box.
        edSearch->setEditText(Event->text());
        edSearch->lineEdit()->setCursorPosition(1);
        ShowSearchPlaceholder();
        return true;
    }
    if ((Event->key() == Qt::Key_Up || Event->key() == Qt::Key_Down) && mods == Qt::ControlModifier &&
        FCanReorder) {
        MoveFocused(Event->key() == Qt::Key_Up);
        return true;
    }
    return false;
}

bool TListBrowseFrame::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FView && Event->type() == QEvent::KeyPress) {
        if (ListKeyDown(static_cast<QKeyEvent *>(Event)))
            return true;
    } else if (Watched == FView && Event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the keys as an ordinary key press, which reaches
        // ListKeyDown, instead of treating them as a shortcut.
        auto *key = static_cast<QKeyEvent *>(Event);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            Event->accept(); // Ctrl+A checks rows; it does not select them
            return true;
        }
    } else if (Watched == FView->viewport() && Event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(Event);
        if ((wheel->modifiers() & Qt::ControlModifier) && wheel->angleDelta().y() != 0) {
            // Each wheel event changes the size by one point within 8 to 24; at 24 a further step
            // up gives 25 and is cut back to 24. The size is only published here, and the list
            // changes when FontSizeRequest receives it.
            const int size = FView->font().pointSize() + (wheel->angleDelta().y() > 0 ? 1 : -1);
            if (IMessageBusEx *bus = GlobalMessageBus())
                bus->Publish(QStringLiteral("gui.font.size"), Variant(std::clamp(size, 8, 24)));
            return true;
        }
    } else if ((Watched == edSearch || Watched == edSearch->lineEdit()) &&
               (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut)) {
        ShowSearchPlaceholder();
    }
    return TFileBrowseFrame::eventFilter(Watched, Event);
}

void TListBrowseFrame::FontSizeRequest(int Size)
{
    if (Size <= 0)
        return;
    // Taken from the old font before it is replaced. Going from 8 to 12 points gives 1.5, so a
    // column 100 pixels wide becomes 150. The lower bound of 1 keeps the divisor positive when the
    // font has no point size.
    const double ratio = double(Size) / std::max(1, FView->font().pointSize());
    FView->BeginUpdate();
    QFont f = FView->font();
    f.setPointSize(Size);
    FView->setFont(f);
    FView->header()->setFont(f);
    // Six pixels are added to the text height, but a row is never lower than 22: text 15 high
    // gives 21 and so 22, text 20 high gives 26.
    const int height = std::max(22, QFontMetrics(f).height() + 6);
    FView->SetDefaultRowHeight(height);
    FView->header()->setFixedHeight(height);
    for (int c = 0; c < FView->ColumnCount(); ++c)
        FView->setColumnWidth(c, int(std::lround(ratio * FView->columnWidth(c))));
    FView->EndUpdate(false);
    FontSizeChanged();
}

void TListBrowseFrame::ViewProgress(bool &Cancel)
{
    // The flag is read before the pump. A folder change handled by the pump below sets it, and the
    // running load or sort learns of it at its next progress step.
    Cancel = FViewCancel;
    ProcessMessagesThrottled();
}

void TListBrowseFrame::UpdateRecordRequest(int RecNo)
{
    // Rows refresh at once; their order waits in an open view update until the timer (or the
    // finish) ends it, so the list re-sorts at most once per interval however many updates flow.
    if (FView->IsNeedUpdateResort() && !FResortHeld) {
        // The flag stands for exactly one open BeginUpdate. While it is set, further updates
        // neither open another nor add a second timer; ReleaseResortHold makes the matching
        // EndUpdate.
        FResortHeld = true;
        FView->BeginUpdate();
        Timers()->AddTimer(
            FUpdateRecordInterval, this, [this] { ResortTimer(); }, cUpdateTimer);
    }
    FView->UpdateRecord(RecNo);
    const qint64 now = Now();
    // Records can arrive in quick succession, so even the call to the throttled pump is limited by
    // an interval of its own.
    if (now - FLastUpdateTick > UpdatePumpInterval) {
        ProcessMessagesThrottled();
        FLastUpdateTick = now;
    }
}

void TListBrowseFrame::ReleaseResortHold(bool bResort)
{
    Timers()->DelTimer(cUpdateTimer);
    if (!FResortHeld)
        return;
    // Cleared before EndUpdate, because the sort it may start pumps events. A folder change
    // handled there calls this method again and must not close the same update twice.
    FResortHeld = false;
    FView->EndUpdate(bResort);
}

void TListBrowseFrame::ResortTimer()
{
    // Without a held update an empty pair is opened just for its end, where the view can sort.
    // UpdateFinished relies on this when a sort is due but no hold was taken.
    if (FResortHeld)
        ReleaseResortHold(true);
    else {
        FView->BeginUpdate();
        FView->EndUpdate();
    }
    FView->viewport()->update();
}

void TListBrowseFrame::UpdateFinished()
{
    // Removed before the sort, which pumps events, so the column progress cannot appear while the
    // updates are being wound up.
    Timers()->DelTimer(cViewProgressTimer);
    if (FResortHeld || FView->IsNeedUpdateResort())
        ResortTimer();
    FView->ShowColumnProgress(-1, false);
    // From now on StartColumnProgress does nothing; StoreLoaded clears the flag for the next list.
    FUpdateFinished = true;
}

void TListBrowseFrame::StartColumnProgress()
{
    if (!FView->IsNeedUpdateResort() || FUpdateFinished)
        return;
    Timers()->AddTimer(
        ProgressDelay, this,
        [this] {
            // The sort column is read when the timer fires and not when it was set, since the user
            // may have changed or removed the sorting meanwhile.
            if (FView->SortColumn() >= 0)
                FView->ShowColumnProgress(FView->SortColumn(), true);
        },
        cViewProgressTimer, toReset);
}

bool TListBrowseFrame::event(QEvent *Event)
{
    if (Event->type() == QEvent::Type(ShowFilteredMessage)) {
        // With the filter off PrepareEnum installs no handler, so FItemsFiltered stays false and
        // the filter row is not shown. The next change of filter or folder turns filtering on
        // again.
        FStoreFiltered = false;
        FItemsFiltered = false;
        Reload(true);
        return true;
    }
    return TFileBrowseFrame::event(Event);
}

// --- Persistence

void TListBrowseFrame::Save(const IXMLIniPtr &Ini)
{
    TFileBrowseFrame::Save(Ini);
    if (Ini->OpenKey(QStringLiteral("ListBrowse"), true))
        Ini->WriteBool(QStringLiteral("IncludeSubfolders"), miIncludeSubfolders->isChecked());
    if (Ini->OpenKey(QStringLiteral("Desktop\\") + FStore->Name() + QStringLiteral("\\Headers"), true))
        for (int c = 0; c < FView->ColumnCount(); ++c) {
            // The width is stored under the field's name and the visibility under the same name
            // with a suffix: "OrderID" and "OrderID_visible". Load builds the same keys. The
            // store's name is part of the path, so pages on one store share these settings.
            const QString field = FView->Column(c).Field;
            Ini->WriteInteger(field, FView->columnWidth(c));
            Ini->WriteBool(field + QStringLiteral("_visible"), !FView->isColumnHidden(c));
        }
}

void TListBrowseFrame::Load(const IXMLIniPtr &Ini)
{
    TFileBrowseFrame::Load(Ini);
    if (Ini->OpenKey(QStringLiteral("ListBrowse"), true))
        miIncludeSubfolders->setChecked(Ini->ReadBool(QStringLiteral("IncludeSubfolders"), true));
    // setChecked does not emit triggered, so IncludeSubfoldersClick does not run and the store has
    // to be told here. No listing is started.
    FStore->SetAllowFolders(miIncludeSubfolders->isChecked());
    // Opened without creating it: when no columns were saved, the present widths and visibility
    // stay.
    if (!Ini->OpenKey(QStringLiteral("Desktop\\") + FStore->Name() + QStringLiteral("\\Headers"), false))
        return;
    for (int c = 0; c < FView->ColumnCount(); ++c) {
        TFileViewColumn &col = FView->Column(c);
        FView->setColumnWidth(c, Ini->ReadInteger(col.Field, FView->columnWidth(c)));
        TMemField *field = FStore->Data()->FindField(col.Field);
        bool visible = false;
        // Only a user field may take its visibility from the settings. An order column that Init
        // marked as a system field stays hidden whatever was saved for it.
        if (field && TDataStore::IsUserField(field))
            visible = Ini->ReadBool(col.Field + QStringLiteral("_visible"), field->Visible());
        col.Visible = visible;
        FView->setColumnHidden(c, !visible);
        if (field)
            field->SetVisible(visible);
    }
    FView->ColumnsLoaded();
    const QList<QAction *> items = pmHeaders->actions();
    // BuildHeaderMenu made the items in column order, so item c belongs to column c; the double
    // bound covers a menu that has not been built yet.
    for (int c = 0; c < items.size() && c < FView->ColumnCount(); ++c)
        items[c]->setChecked(!FView->isColumnHidden(c));
}

void registerListBrowse()
{
    RegisterNamedClass(&TListBrowseFrame::staticMetaObject, QStringLiteral("ListBrowse"));
}
