/*
 * Shows a store's records as a flat list whose rows can be sorted, checked, hidden and renumbered.
 * A row holds a record number rather than the record's values: the model reads the store when the
 * view asks, and FRowOf maps a record number back to its row. SetStore builds the columns,
 * LoadData fills the rows, and Resort puts them in order. LoadData and Resort run the owner's
 * callbacks while they work, and FRowsGeneration tells them when those callbacks replaced the
 * rows. Updates nest, and the outermost EndUpdate sorts unless told not to.
 */
#include "Converter/Core/Window/FileViewTree.h"

#include "Common/xColor.h"
#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Converter/Core/Window/FileIcons.h"
#include "Converter/Core/Window/Stores/DataStore.h"

#include <QApplication>
#include <QDateTime>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace {

const QString cOrderID = QStringLiteral("OrderID");
const QString cRowsMime = QStringLiteral("application/x-kovelta-file-rows");

// Thrown out of a comparison to stop a sort; the order before it stays.
struct TSortCancelled
{
};

bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// A missing field and a null value both read as empty text, so callers need not check for either.
QString FieldText(const TMemField *Field, int RecNo)
{
    if (!Field || Field->StoredIsNull(RecNo))
        return QString();
    return Field->StoredValue(RecNo).toString();
}

bool FieldBool(const TMemField *Field, int RecNo)
{
    return Field && !Field->StoredIsNull(RecNo) && Field->StoredValue(RecNo).toBool();
}

} // namespace

// --- TFileViewModel

TFileViewModel::TFileViewModel(TFileViewTree *View) : QAbstractTableModel(View), FView(View) {}

int TFileViewModel::rowCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : Count();
}

int TFileViewModel::columnCount(const QModelIndex &Parent) const
{
    return Parent.isValid() ? 0 : FView->ColumnCount();
}

QString TFileViewModel::CellText(int Row, int Column) const
{
    // A row of -1 is allowed and gives empty text; NextVisibleColumn passes it when no row has the
    // focus.
    if (Column < 0 || Row < 0 || Row >= Count() || Column >= FView->ColumnCount())
        return QString();
    const TFileViewData &d = FRows[size_t(Row)];
    TDataStore *store = FView->Store();
    if (d.Role == firFilter || (d.Role == firGroup && d.RecNo <= 0))
        return Column == 0 ? d.Text : QString();
    if (d.Role == firGroup && Column == 0)
        return d.Text;
    // The store may have lost records since the row was made, so the number is checked before a
    // value is read.
    if (!store || d.RecNo <= 0 || d.RecNo > store->Data()->RecordCount())
        return QString();
    const TFileViewColumn &col = FView->Column(Column);
    // A folder shows only its main column and its order number; its other cells stay empty even if
    // the record has values for them.
    if (FieldBool(store->fieldIsFolder(), d.RecNo)) {
        if (Column == FView->MainColumn() || SameName(col.Field, cOrderID))
            return FieldText(col.Fld, d.RecNo);
        return QString();
    }
    if (col.Fld && col.Fld->DataType() == ftDateTime && !col.Fld->StoredIsNull(d.RecNo))
        return FormatDateTime(QStringLiteral("c"), col.Fld->StoredValue(d.RecNo).toDouble());
    return FieldText(col.Fld, d.RecNo);
}

QVariant TFileViewModel::data(const QModelIndex &Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= Count())
        return QVariant();
    const TFileViewData &d = FRows[size_t(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return CellText(Index.row(), Index.column());
    case Qt::CheckStateRole:
        if (Index.column() == FView->MainColumn() && d.HasCheck)
            return d.Checked ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(FView->Column(Index.column()).Alignment | Qt::AlignVCenter);
    case Qt::SizeHintRole:
        // The width of -1 asks for nothing. The filter row gets one default height for each line
        // of its caption.
        return QSize(-1, FView->DefaultRowHeight() * (d.Role == firFilter ? d.LineCount : 1));
    case RecNoRole:
        return d.RecNo;
    case RowDataRole:
        // This is the address of the element in FRows, valid only until the rows are changed or
        // moved. The delegate reads it anew for each call.
        return QVariant::fromValue(static_cast<const void *>(&d));
    default:
        return QVariant();
    }
}

bool TFileViewModel::setData(const QModelIndex &Index, const QVariant &Value, int Role)
{
    if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != FView->MainColumn())
        return false;
    TFileViewData &d = FRows[size_t(Index.row())];
    if (!d.HasCheck)
        return false;
    d.Checked = Value.toInt() == Qt::Checked;
    RowChanged(Index.row());
    // The owner is told only about changes that come through here; SetChecked changes a row
    // without this callback.
    if (FView->OnChecked)
        FView->OnChecked(Index.row());
    return true;
}

QVariant TFileViewModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= FView->ColumnCount())
        return QVariant();
    if (Role == Qt::DisplayRole)
        return FView->Column(Section).Caption;
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(FView->Column(Section).Alignment | Qt::AlignVCenter);
    return QVariant();
}

Qt::ItemFlags TFileViewModel::flags(const QModelIndex &Index) const
{
    // The empty area below the rows takes drops too; dropEvent then passes -1 as the target.
    if (!Index.isValid())
        return Qt::ItemIsDropEnabled;
    // A flat list: saying so spares the view a look-up per row in every layout of a long list.
    Qt::ItemFlags f =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    const TFileViewData &d = FRows[size_t(Index.row())];
    if (d.RecNo > 0)
        f |= Qt::ItemIsDragEnabled;
    if (d.HasCheck && Index.column() == FView->MainColumn())
        f |= Qt::ItemIsUserCheckable;
    return f;
}

Qt::DropActions TFileViewModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

QStringList TFileViewModel::mimeTypes() const
{
    return {cRowsMime};
}

QMimeData *TFileViewModel::mimeData(const QModelIndexList &Indexes) const
{
    auto *mime = new QMimeData;
    QByteArray rows;
    // A selected row comes with an index for each of its columns, so counting column 0 alone lists
    // the row once. Rows 2 and 5 give "2 5 ".
    for (const QModelIndex &i : Indexes)
        if (i.column() == 0)
            rows += QByteArray::number(i.row()) + ' ';
    mime->setData(cRowsMime, rows);
    return mime;
}

void TFileViewModel::RowChanged(int Row)
{
    if (Row >= 0 && Row < Count())
        emit dataChanged(index(Row, 0), index(Row, std::max(0, columnCount() - 1)));
}

void TFileViewModel::RowHeightChanged(int Row)
{
    RowChanged(Row);
    FView->doItemsLayout();
}

// A callback can start a load inside another load, but Qt's reset signals must not nest. The depth
// lets only the outermost pair send them.
void TFileViewModel::BeginReset()
{
    if (FResetDepth++ == 0)
        beginResetModel();
}

void TFileViewModel::EndReset()
{
    // A call without a matching BeginReset is ignored.
    if (FResetDepth > 0 && --FResetDepth == 0)
        endResetModel();
}

// --- TFileViewTree

struct TFileViewTree::TSortKey
{
    enum TKind : quint8 { skText, skInt, skFloat };
    // The default values describe an empty text, so a row whose field is missing can be left as it
    // is.
    TKind Kind = skText;
    bool Filter = false;
    bool Folder = false;
    QString Text;
    int Key = 0; // of Text in the sort's names; 0 is the empty text's
    qint64 Int = 0;
    double Float = 0;
};

TFileViewTree::TFileViewTree(QWidget *Parent)
    : QTreeView(Parent), FModel(new TFileViewModel(this)), FHeader(new TFileViewHeader(this)),
      FDelegate(new TFileViewDelegate(this)), FIcons(std::make_unique<TFileIcons>())
{
    setHeader(FHeader);
    setModel(FModel);
    setItemDelegate(FDelegate);
    setRootIsDecorated(false);
    setUniformRowHeights(false); // the filter row can span several lines
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt's own sorting stays off: clicks on the header reach HeaderSortClick, which sorts the rows
    // themselves.
    setSortingEnabled(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    FHeader->setSectionsMovable(true);
    FHeader->setSectionsClickable(true);
    FHeader->setHighlightSections(false);
    FHeader->setStretchLastSection(false);
    QPalette pal = FHeader->palette();
    pal.setColor(QPalette::Button, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    FHeader->setPalette(pal);
    connect(FHeader, &QHeaderView::sectionMoved, this, [this](int Logical, int OldVisual, int NewVisual) {
        // The main column stays first: a column dragged before it goes back.
        if (Logical != FMainColumn && NewVisual <= FHeader->visualIndex(FMainColumn)) {
            // Moving the section back would send sectionMoved again and enter this slot a second
            // time.
            const QSignalBlocker block(FHeader);
            FHeader->moveSection(NewVisual, OldVisual);
        }
    });
}

TFileViewTree::~TFileViewTree()
{
    // The indicator deletes its timer, which is a child of this view, so it has to go before the
    // base class deletes the children.
    FColumnProgress.reset();
}

// FNow replaces the system clock when it is set. The result is a day number, so differences
// between two of them are in days.
double TFileViewTree::Today() const
{
    return FNow ? FNow() : DateTimeToDelphi(QDateTime::currentDateTime());
}

void TFileViewTree::SetStore(TDataStore *Value)
{
    FStore = Value;
    if (!FStore) {
        Clear(); // rows would read a store that may be gone
        return;
    }
    FDateField = FStore->Data()->FindField(QStringLiteral("ModifyDate"));
    // A load or sort that is running when the store changes sees the new number and stops using
    // its old rows.
    ++FRowsGeneration;
    FModel->BeginReset();
    FModel->FRows.clear();
    FRowOf.clear();
    FColumns.clear();
    const QString mainField = FStore->MainField();
    FMainColumn = 0;
    int orderColumn = -1;
    for (int i = 0; i < FStore->Data()->FieldCount(); ++i) {
        TMemField *f = FStore->Data()->Field(i);
        // Fields that are not for the user get no column, so a column's index can differ from its
        // field's index. The column keeps the field pointer for that reason.
        if (!TDataStore::IsUserField(f))
            continue;
        TFileViewColumn col;
        col.Field = f->FieldName();
        col.Fld = f;
        col.Caption = f->DisplayLabel();
        col.Visible = f->Visible();
        const TFieldType t = f->DataType();
        col.Alignment = (t == ftInteger || t == ftLargeint || t == ftFloat) ? Qt::AlignRight : Qt::AlignLeft;
        if (SameName(col.Field, mainField)) {
            // The main column must stay first, which the sectionMoved slot also enforces, and it
            // carries the check boxes.
            col.Draggable = false;
            col.HasCheckBox = FCheckSupport;
            FMainColumn = int(FColumns.size());
        }
        if (SameName(col.Field, cOrderID))
            orderColumn = int(FColumns.size());
        FColumns.push_back(col);
    }
    FModel->EndReset();
    // The header knows the new sections only after the reset has ended, so columns can be hidden
    // only from here on.
    for (int i = 0; i < ColumnCount(); ++i)
        setColumnHidden(i, !FColumns[size_t(i)].Visible);
    // The first order is by OrderID where the store has such a column, else by the main column.
    FSortColumn = orderColumn >= 0 ? orderColumn : FMainColumn;
    FSortDirection = Qt::AscendingOrder;
    // The widths are not set here, as there are no rows to measure yet; LoadData does it when rows
    // have arrived.
    FNeedAutoFit = true;
}

void TFileViewTree::BeginUpdate()
{
    FPreventAutoScroll = true;
    ++FUpdateCount;
}

void TFileViewTree::EndUpdate(bool bResort)
{
    if (FUpdateCount <= 0)
        return;
    // The sort runs before the count drops, so FPreventAutoScroll is still set and Resort does not
    // scroll to the focused row.
    if (FUpdateCount == 1 && bResort)
        Resort();
    --FUpdateCount;
    if (FUpdateCount == 0)
        FPreventAutoScroll = false;
}

void TFileViewTree::Clear()
{
    ++FRowsGeneration;
    FModel->BeginReset();
    FModel->FRows.clear();
    FRowOf.clear();
    FModel->EndReset();
    UpdateHeaderCheck();
}

// Returns true when the owner wants to stop, and false without a handler. The handler may run
// events, so after this call rows, store position and selection can differ from before.
bool TFileViewTree::AskProgress()
{
    bool cancel = false;
    if (OnProgress)
        OnProgress(cancel);
    return cancel;
}

void TFileViewTree::SetRowOf(int RecNo, int Row)
{
    // Record numbers start at 1, so slot 0 is unused, and the filter row with its -1 is not
    // entered.
    if (RecNo <= 0)
        return;
    if (size_t(RecNo) >= FRowOf.size())
        FRowOf.resize(size_t(RecNo) + 1, -1);
    FRowOf[size_t(RecNo)] = Row;
}

void TFileViewTree::IndexRows()
{
    // Filling with -1 first drops the entries of records that no longer have a row.
    FRowOf.assign(FStore ? size_t(FStore->Data()->RecordCount()) + 1 : 0, -1);
    for (int i = 0; i < FModel->Count(); ++i)
        SetRowOf(FModel->Row(i).RecNo, i);
}

void TFileViewTree::AddFileRow(double Today)
{
    // The store's current record.
    TMemData *data = FStore->Data();
    const int recNo = data->RecNo();
    TFileViewData d;
    d.Role = firFile;
    d.RecNo = recNo;
    if (FDateField) {
        // The age is in days: 2.9 marks the file as new and exactly 3.0 does not.
        const double age = Today - (FDateField->IsNull() ? 0.0 : FDateField->AsDateTime());
        if (!(age >= 3.0)) // a missing date or NaN counts as new, as a file of the future does
            d.Flags |= figNew;
    }
    const bool folder = FStore->fieldIsFolder() && FStore->fieldIsFolder()->AsBoolean();
    d.HasCheck = FCheckSupport && (FCheckFolders || !folder) && FStore->CanCheckRecord();
    // A row is hidden only when the field exists, has a value and that value is false.
    d.Hidden =
        FStore->fieldVisible() && !FStore->fieldVisible()->IsNull() && !FStore->fieldVisible()->AsBoolean();
    // The count before the row is appended is the index the row will have.
    SetRowOf(recNo, FModel->Count());
    FModel->FRows.push_back(std::move(d));
}

// A StartRecNo of 0 replaces the rows; a higher one appends the records from that number on, so
// 501 adds to a list that already shows the first 500.
void TFileViewTree::LoadData(int StartRecNo)
{
    BeginUpdate();
    // Kept to be compared after each callback: a different number means that the rows are no
    // longer this load's.
    const quint64 generation = ++FRowsGeneration;
    FModel->BeginReset();
    if (StartRecNo == 0) {
        FModel->FRows.clear();
        FRowOf.clear();
    }
    bool cancelled = false;
    bool replaced = false;
    if (FStore && FStore->Data()->Active() && FStore->Data()->RecordCount() > 0) {
        TMemData *data = FStore->Data();
        data->SetRecNo(std::max(1, StartRecNo));
        FModel->FRows.reserve(size_t(data->RecordCount()) + 1);
        FRowOf.reserve(size_t(data->RecordCount()) + 1);
        const double today = Today(); // the clock reads the time zone: once per load, not per row
        while (!data->Eof()) {
            if (data->RecNo() >= StartRecNo)
                AddFileRow(today);
            const int at = data->RecNo();
            if (AskProgress()) {
                cancelled = true;
                break;
            }
            if (FRowsGeneration != generation) {
                replaced = true; // the rows are another load's now, or gone with the page
                break;
            }
            // The callback may have moved the store to another record; without going back, Next
            // would skip or repeat records.
            if (data->RecNo() != at)
                data->SetRecNo(at);
            data->Next();
        }
    }
    if (FFilterVisible && !cancelled && !replaced) {
        TFileViewData d;
        d.Role = firFilter;
        d.Text = FFilterCaption;
        d.RecNo = -1;
        d.LineCount = int(FFilterCaption.count(QLatin1Char('\n'))) + 1;
        FModel->FRows.push_back(std::move(d));
    }
    // A cancelled or replaced load comes through here as well, so BeginReset and BeginUpdate get
    // their matching calls.
    FModel->EndReset();
    ApplyAllVisibility();
    UpdateHeaderCheck();
    // A load that replaced this one ran inside its update: the order it could not apply is
    // applied here.
    if (cancelled)
        FCancelled = true;
    // After a cancelled load Resort returns at once because FCancelled is set, so the rows that
    // did arrive stay in load order.
    EndUpdate();
    FCancelled = false;
    // The one auto-fit waits for rows to measure; an empty first listing would fit headers only.
    if (FNeedAutoFit && std::any_of(FRowOf.begin(), FRowOf.end(), [](int Row) { return Row >= 0; })) {
        FNeedAutoFit = false;
        AutoFitColumns();
    }
    if (FModel->Count() > 0)
        SetFocusedRow(0);
    // Column 0 fits at least the row count (and the check box).
    const int minWidth = fontMetrics().horizontalAdvance(QString::number(FModel->Count())) +
                         (FCheckSupport && FMainColumn == 0 ? 30 : 4);
    // The minimum is only ever lowered here; otherwise the header could refuse the narrow width
    // that the first column may need.
    FHeader->setMinimumSectionSize(std::min(FHeader->minimumSectionSize(), minWidth));
    if (ColumnCount() > 0 && columnWidth(0) < minWidth)
        setColumnWidth(0, minWidth);
}

void TFileViewTree::ApplyRowVisibility(int Row)
{
    const TFileViewData &d = FModel->Row(Row);
    // The store and the search hide rows independently, and a row shows only when neither hides
    // it.
    const bool hide = d.Hidden || d.Searched;
    // Every call lays the whole list out again, however long: only a change is worth it.
    if (isRowHidden(Row, QModelIndex()) != hide)
        setRowHidden(Row, QModelIndex(), hide);
}

// This hides rows but shows none again. That is enough after a model reset, which clears the
// view's own record of hidden rows.
void TFileViewTree::ApplyAllVisibility()
{
    for (int i = 0; i < FModel->Count(); ++i) {
        const TFileViewData &d = FModel->Row(i);
        if (d.Hidden || d.Searched)
            setRowHidden(i, QModelIndex(), true);
    }
}

// A direct look-up without a search through the rows; -1 means that the record has no row.
int TFileViewTree::Find(int RecNo) const
{
    return RecNo > 0 && size_t(RecNo) < FRowOf.size() ? FRowOf[size_t(RecNo)] : -1;
}

int TFileViewTree::UpdateRecord(int RecNo)
{
    const int row = Find(RecNo);
    if (row < 0)
        return -1;
    TFileViewData &d = FModel->Row(row);
    const TMemField *visible = FStore ? FStore->fieldVisible() : nullptr;
    const bool valid = FStore && RecNo <= FStore->Data()->RecordCount();
    d.Hidden = !valid || !visible || (!visible->StoredIsNull(RecNo) && !FieldBool(visible, RecNo));
    if (valid && visible && visible->StoredIsNull(RecNo))
        d.Hidden = false;
    ApplyRowVisibility(row);
    // The shown rows are painted again. Announcing the one row instead would have the view look
    // for it among all rows, once per update of a long list.
    viewport()->update();
    // While an update is open the sort is left to its end, so a batch of updates sorts once.
    if (FUpdateCount == 0 && IsNeedUpdateResort())
        Resort();
    // Looked up again because the sort may have moved the row.
    return Find(RecNo);
}

bool TFileViewTree::Locate(int Row)
{
    if (!FStore || Row < 0 || Row >= FModel->Count() || FModel->Row(Row).RecNo <= 0)
        return false;
    // This moves the store's current record, not the focus of the list.
    FStore->Locate(FModel->Row(Row).RecNo);
    return true;
}

int TFileViewTree::ColByName(const QString &Field) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (SameName(FColumns[size_t(i)].Field, Field))
            return i;
    return -1;
}

bool TFileViewTree::IsNeedUpdateResort() const
{
    if (!FStore)
        return false;
    const int col = FSortColumn >= 0 ? FSortColumn : FMainColumn;
    if (col < 0 || col >= ColumnCount())
        return false;
    // While the list is sorted by the main field, updating a single record starts no sort.
    return !SameName(FColumns[size_t(col)].Field, FStore->MainField());
}

QString TFileViewTree::SortField() const
{
    // A sort column of -1 stands for the main column; Resort uses the same rule.
    const int col = FSortColumn >= 0 ? FSortColumn : FMainColumn;
    return col >= 0 && col < ColumnCount() ? FColumns[size_t(col)].Field : QString();
}

void TFileViewTree::SetSortField(const QString &Field)
{
    // An unknown name gives -1 and so the main column. This changes only the setting and the
    // arrow; the caller has to start the sort.
    FSortColumn = ColByName(Field);
    FHeader->viewport()->update();
}

void TFileViewTree::HeaderSortClick(int Column)
{
    if (Column < 0 || Column >= ColumnCount())
        return;
    BeginUpdate();
    // A new column starts ascending, and a further click on the same column turns the direction.
    if (Column != FSortColumn) {
        FSortColumn = Column;
        FSortDirection = Qt::AscendingOrder;
    } else
        FSortDirection = FSortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    FHeader->viewport()->update();
    EndUpdate();
    if (FUpdateCount > 0)
        Resort(); // a click sorts at once, even while the owner holds an update open
}

// Works in three stages: read one key per row, sort a list of row numbers by those keys, then move
// the rows. The model is left alone until the last stage, so a cancellation before it keeps the
// rows in their old order.
void TFileViewTree::Resort()
{
    if (!FStore || FCancelled)
        return;
    const int col = FSortColumn >= 0 ? FSortColumn : FMainColumn;
    if (col < 0 || col >= ColumnCount())
        return;
    TMemField *mainField = FColumns[size_t(col)].Fld;
    TMemField *nameField = FStore->Data()->FindField(QStringLiteral("Name"));
    if (!nameField)
        nameField = FStore->Data()->FindField(QStringLiteral("FileName"));
    const TMemField *folderField = FStore->fieldIsFolder();
    // Sorting by OrderID is special: folders are not grouped, and the owner is not asked for
    // progress or cancellation.
    const bool isOrder = SameName(FColumns[size_t(col)].Field, cOrderID);
    const bool descending = FSortColumn >= 0 && FSortDirection == Qt::DescendingOrder;
    if (OnSortStart)
        OnSortStart();
    struct TSortEnd
    {
        const std::function<void()> &Handler;
        // Running in a destructor, OnSorted is called on each way out, cancelled and restarted
        // sorts included, so it always pairs with OnSortStart. A restart nests a second pair
        // inside the first.
        ~TSortEnd()
        {
            if (Handler)
                Handler();
        }
    } sortEnd{OnSorted};

    // One sort value per row, read once. Rows that a load or Clear run by the events brings in
    // are not the ones read: the sort starts again over them.
    const quint64 generation = FRowsGeneration;
    const auto rowsReplaced = [this, generation] { return FRowsGeneration != generation; };
    const int n = FModel->Count();
    std::vector<TSortKey> keys(static_cast<size_t>(n));
    TNaturalKeys names;
    // One more than the rows, for the empty text that is added first so that it gets key 0, the
    // default in TSortKey.
    names.Reserve(n + 1);
    names.Add(QString());
    const int recordCount = FStore->Data()->RecordCount();
    for (int i = 0; i < n; ++i) {
        // Reading a long list's values takes a while too: the caller's events run meanwhile.
        if (!isOrder && AskProgress())
            return;
        // Tested before row i is read, because the callback may have left fewer rows than n.
        if (rowsReplaced()) {
            Resort();
            return;
        }
        const TFileViewData &d = FModel->Row(i);
        TSortKey &k = keys[size_t(i)];
        k.Filter = d.Role == firFilter;
        // Rows without a record, such as the filter row, and rows whose record is gone are sorted
        // by their own text.
        if (d.RecNo < 0 || d.RecNo > recordCount) {
            k.Text = d.Text;
            k.Key = names.Add(k.Text);
            continue;
        }
        k.Folder = FieldBool(folderField, d.RecNo);
        // Folders are sorted by name whatever the sort column is, except in OrderID order.
        if (k.Folder && nameField && !isOrder) {
            k.Text = FieldText(nameField, d.RecNo);
            k.Key = names.Add(k.Text);
            continue;
        }
        // Without a field the keys stay equal, and the stable sort leaves those rows in their
        // present order.
        if (!mainField)
            continue;
        const bool null = mainField->StoredIsNull(d.RecNo);
        switch (mainField->DataType()) {
        case ftWideString:
        case ftString:
            if (!null) {
                k.Text = mainField->StoredValue(d.RecNo).toString();
                k.Key = names.Add(k.Text);
            }
            break;
        case ftInteger:
        case ftBoolean:
        case ftLargeint:
            k.Kind = TSortKey::skInt;
            // A null counts as 0, so it sorts among the zeros.
            k.Int = null ? 0 : mainField->StoredValue(d.RecNo).toInt64();
            break;
        case ftDateTime:
        case ftFloat:
            k.Kind = TSortKey::skFloat;
            k.Float = null ? 0.0 : mainField->StoredValue(d.RecNo).toDouble();
            break;
        case ftBlob:
            // Int stays 0, so rows compare as equal in a blob column.
            k.Kind = TSortKey::skInt;
            break;
        }
    }
    auto compareValues = [&names](const TSortKey &a, const TSortKey &b) -> int {
        if (a.Kind == TSortKey::skText && b.Kind == TSortKey::skText) {
            // The prepared keys decide first, and the texts are compared only when the keys are
            // equal.
            const int r = names.Compare(a.Key, b.Key);
            return r != 0 ? r : NaturalCompare(a.Text, b.Text);
        }
        // A text meeting a number happens when only one of the two rows was given a text key. The
        // number then counts as empty text.
        if (a.Kind == TSortKey::skText || b.Kind == TSortKey::skText)
            return NaturalCompare(a.Kind == TSortKey::skText ? a.Text : QString(),
                                  b.Kind == TSortKey::skText ? b.Text : QString());
        const double x = a.Kind == TSortKey::skInt ? double(a.Int) : a.Float;
        const double y = b.Kind == TSortKey::skInt ? double(b.Int) : b.Float;
        // Whole numbers are compared as integers, because a double cannot tell neighbouring values
        // apart above 2 to the power of 53.
        if (a.Kind == TSortKey::skInt && b.Kind == TSortKey::skInt)
            return a.Int < b.Int ? -1 : (a.Int > b.Int ? 1 : 0);
        return x < y ? -1 : (x > y ? 1 : 0);
    };
    auto less = [&](int ia, int ib) -> bool {
        if (ia == ib)
            return false;
        const TSortKey &a = keys[size_t(ia)];
        const TSortKey &b = keys[size_t(ib)];
        // The filter row is last both ways.
        if (a.Filter != b.Filter)
            return b.Filter;
        int r;
        if (isOrder)
            r = compareValues(a, b);
        else if (a.Folder != b.Folder)
            r = a.Folder ? -1 : 1;
        else
            r = compareValues(a, b);
        if (!isOrder && AskProgress())
            throw TSortCancelled();
        // Equal rows give false in both directions, so the stable sort keeps their earlier order
        // whichever way the list is sorted.
        return descending ? r > 0 : r < 0;
    };
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    try {
        std::stable_sort(order.begin(), order.end(), less);
    } catch (const TSortCancelled &) {
        return; // the rows keep the order they had
    }
    if (!isOrder && AskProgress())
        return;
    if (rowsReplaced()) {
        Resort();
        return;
    }
    if (FModel->Count() != n)
        return; // rows went while events ran: this order no longer fits them
    // Apply the permutation, keeping selection and focus on their rows.
    emit FModel->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // order maps a new position to the old row, and newPos is its inverse. An order of 2, 0, 1
    // gives a newPos of 1, 2, 0.
    std::vector<int> newPos(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        newPos[size_t(order[size_t(i)])] = i;
    // In place, cycle by cycle: a second copy of a long list costs more than the moves.
    std::vector<TFileViewData> &rows = FModel->FRows;
    std::vector<bool> placed(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (placed[size_t(i)])
            continue;
        // With an order of 2, 0, 1, row 0 is put aside, row 2 moves to place 0, row 1 to place 2,
        // and the saved row ends at place 1. The rows on the way are marked as placed, so the
        // cycle is not run again from them.
        TFileViewData first = std::move(rows[size_t(i)]);
        int at = i;
        for (int from = order[size_t(at)]; from != i; from = order[size_t(at)]) {
            rows[size_t(at)] = std::move(rows[size_t(from)]);
            placed[size_t(at)] = true;
            at = from;
        }
        rows[size_t(at)] = std::move(first);
        placed[size_t(at)] = true;
    }
    // Selection and focus live in persistent indexes. They have to be changed between the two
    // layout signals, or they would point at whatever row now has the old number.
    const QModelIndexList from = FModel->persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to << FModel->index(newPos[size_t(i.row())], i.column());
    FModel->changePersistentIndexList(from, to);
    // Done before layoutChanged is sent, so that a listener calling Find already gets the new
    // rows.
    IndexRows();
    // Hidden rows are kept as persistent indexes, so they moved with their rows.
    emit FModel->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    if (!FPreventAutoScroll && currentIndex().isValid())
        scrollTo(currentIndex());
}

// Rows without a record are passed over, hidden rows are not. The result is -1 at either end of
// the list.
int TFileViewTree::NeighbourLeaf(int Row, bool bUp) const
{
    const int step = bUp ? -1 : 1;
    for (int i = Row + step; i >= 0 && i < FModel->Count(); i += step)
        if (FModel->Row(i).RecNo > 0)
            return i;
    return -1;
}

// Swaps the OrderID of the row with that of its neighbour and sorts: 3 and 4 become 4 and 3. The
// rows change places only if the list is sorted by OrderID.
void TFileViewTree::Move(int Row, bool bUp)
{
    if (!FStore || Row < 0 || Row >= FModel->Count() || FModel->Row(Row).RecNo < 1)
        return;
    const int other = NeighbourLeaf(Row, bUp);
    if (other < 0)
        return;
    TMemField *order = FStore->fieldOrderID();
    const int a = FModel->Row(Row).RecNo, b = FModel->Row(other).RecNo;
    TMemData *data = FStore->Data();
    data->SetRecNo(a);
    // The field reads and writes the store's current record, so SetRecNo comes before each access.
    // Both numbers are read before either is written.
    const int orderA = order->AsInteger();
    data->SetRecNo(b);
    const int orderB = order->AsInteger();
    data->Edit();
    order->SetAsInteger(orderA);
    data->Post();
    data->SetRecNo(a);
    data->Edit();
    order->SetAsInteger(orderB);
    data->Post();
    Resort();
}

// Numbers the records from 1 in the order shown, with the dragged rows placed right after the
// target. Dragging A onto C in A, B, C, D gives B 1, C 2, A 3 and D 4.
void TFileViewTree::ProcessDragDrop(int Target, const std::vector<int> &Dragged)
{
    if (!FStore || FModel->Count() == 0)
        return;
    // A drop outside the rows counts as a drop on the last one.
    if (Target < 0 || Target >= FModel->Count())
        Target = FModel->Count() - 1;
    std::vector<bool> dragged(static_cast<size_t>(FModel->Count()));
    for (int r : Dragged)
        if (r >= 0 && r < FModel->Count())
            dragged[size_t(r)] = true;
    TMemData *data = FStore->Data();
    TMemField *order = FStore->fieldOrderID();
    int counter = 1;
    auto number = [&](int Row) {
        const int recNo = FModel->Row(Row).RecNo;
        if (recNo > 0) {
            data->SetRecNo(recNo);
            data->Edit();
            order->SetAsInteger(counter);
            data->Post();
        }
        // The counter also moves on for a row without a record, so the stored numbers can have a
        // gap but keep their order.
        ++counter;
    };
    for (int i = 0; i < FModel->Count(); ++i) {
        // Dragged rows wait for the target's turn. A target that is itself among the dragged rows
        // keeps its place and is numbered once.
        if (dragged[size_t(i)] && i != Target)
            continue;
        number(i);
        if (i == Target)
            for (int r : Dragged)
                if (r != Target && r >= 0 && r < FModel->Count())
                    number(r);
    }
    BeginUpdate();
    // The new numbers show as the order of the list only when it is sorted by them, ascending, so
    // an earlier sort column is given up here.
    SetSortField(cOrderID);
    FSortDirection = Qt::AscendingOrder;
    EndUpdate();
}

void TFileViewTree::Delete(int Row)
{
    if (!FStore || Row < 0 || Row >= FModel->Count() || FModel->Row(Row).RecNo <= 0)
        return;
    BeginUpdate();
    const int recNo = FModel->Row(Row).RecNo;
    TMemField *order = FStore->fieldOrderID();
    // Read first, because the record is gone after the store's Delete.
    const int orderId = order->StoredValue(recNo).toInt();
    FModel->beginRemoveRows(QModelIndex(), Row, Row);
    FModel->FRows.erase(FModel->FRows.begin() + Row);
    FModel->endRemoveRows();
    FStore->Delete(recNo);
    TMemData *data = FStore->Data();
    // Closes the gap in the numbering: deleting number 3 of 1 to 5 turns 4 and 5 into 3 and 4.
    for (int r = 1; r <= data->RecordCount(); ++r) {
        const int v = order->StoredValue(r).toInt();
        if (v > orderId)
            order->SetStoredValue(r, v - 1);
    }
    IndexRows();
    EndUpdate();
}

void TFileViewTree::SetFilterCaption(const QString &Value)
{
    // Kept even when no filter row is shown, as the next load makes its row from it.
    FFilterCaption = Value;
    for (int i = 0; i < FModel->Count(); ++i) {
        TFileViewData &d = FModel->Row(i);
        if (d.Role != firFilter)
            continue;
        d.Text = Value;
        // A caption with one line break has two lines and makes the row twice as high, so the rows
        // have to be laid out again.
        d.LineCount = int(Value.count(QLatin1Char('\n'))) + 1;
        FModel->RowHeightChanged(i);
        break;
    }
}

void TFileViewTree::SetDefaultRowHeight(int Value)
{
    FDefaultRowHeight = Value;
    doItemsLayout();
}

void TFileViewTree::SetChecked(int Row, bool Value)
{
    if (Row < 0 || Row >= FModel->Count() || !FModel->Row(Row).HasCheck)
        return;
    FModel->Row(Row).Checked = Value;
    FModel->RowChanged(Row);
}

// The header's box is checked when there is at least one row with a box and none of those is
// unchecked; an empty list leaves it unchecked. Neither SetChecked nor setData calls this, so
// after them it has to be called separately.
void TFileViewTree::UpdateHeaderCheck()
{
    if (FMainColumn < 0 || FMainColumn >= int(FColumns.size()))
        return;
    bool any = false;
    bool all = true;
    for (int r = 0; r < FModel->Count() && all; ++r) {
        const TFileViewData &d = FModel->Row(r);
        if (d.HasCheck) {
            any = true;
            all = d.Checked;
        }
    }
    bool &state = FColumns[size_t(FMainColumn)].HeaderChecked;
    if (state != (any && all)) {
        state = any && all;
        FHeader->viewport()->update();
    }
}

void TFileViewTree::SetSearched(int Row, bool Hidden)
{
    if (Row < 0 || Row >= FModel->Count())
        return;
    // Kept apart from Hidden, so ending a search does not bring back a row that the store hides.
    FModel->Row(Row).Searched = Hidden;
    ApplyRowVisibility(Row);
}

int TFileViewTree::FocusedRow() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TFileViewTree::SetFocusedRow(int Row)
{
    if (Row < 0 || Row >= FModel->Count())
        setCurrentIndex(QModelIndex());
    else
        selectionModel()->setCurrentIndex(FModel->index(Row, std::max(0, FMainColumn)),
                                          QItemSelectionModel::NoUpdate);
}

std::vector<int> TFileViewTree::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows.push_back(i.row());
    // The selection model gives no useful order; sorted, the dragged rows are numbered in the
    // order in which they are shown.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TFileViewTree::AutoFitColumns()
{
    if (ColumnCount() == 0)
        return;
    const QFontMetrics headerFm(FHeader->font());
    const QFontMetrics fm(font());
    const int scale = logicalDpiX();
    const int sample = std::min(FModel->Count(), 1000); // enough rows to judge a column
    for (int c = 0; c < ColumnCount(); ++c) {
        int width = 0;
        for (int r = 0; r < sample; ++r)
            if (FModel->Row(r).Role != firFilter) // the filter row spans all columns
                width = std::max(width, fm.horizontalAdvance(FModel->CellText(r, c)) + 2 * TextMargin);
        // The caption needs extra room that grows with the screen's resolution: 8 pixels at 96
        // dpi, 12 at 144.
        width = std::max(width, headerFm.horizontalAdvance(FColumns[size_t(c)].Caption) + 8 * scale / 96 +
                                    (FColumns[size_t(c)].HasCheckBox ? 20 : 0));
        const TMemField *fld = FColumns[size_t(c)].Fld;
        // A main column that holds no whole number gets extra width and at least a fifth of the
        // view.
        if (c == FMainColumn && fld && fld->DataType() != ftInteger && fld->DataType() != ftLargeint)
            width = std::max(viewport()->width() / 5, width + 44 * scale / 96);
        setColumnWidth(c, width);
    }
    int visible = 0, total = 0;
    for (int c = 0; c < ColumnCount(); ++c)
        if (!isColumnHidden(c)) {
            ++visible;
            total += columnWidth(c);
        }
    // Two pixels per visible column are kept free. If the columns are narrower than the rest, they
    // grow in proportion: 100 and 200 in a room of 600 become 200 and 400. Rounding down keeps the
    // sum within the room.
    const int room = viewport()->width() - 2 * visible;
    if (total > 0 && total < room)
        for (int c = 0; c < ColumnCount(); ++c)
            if (!isColumnHidden(c))
                setColumnWidth(c, int(qint64(columnWidth(c)) * room / total));
}

// Walks in the order shown on screen, which differs from the column numbers once columns have been
// moved. Hidden columns and empty cells are skipped; -1 means that there is nowhere to go.
int TFileViewTree::NextVisibleColumn(int From, int Dir) const
{
    const int row = FocusedRow();
    for (int v = FHeader->visualIndex(From) + Dir; v >= 0 && v < ColumnCount(); v += Dir) {
        const int c = FHeader->logicalIndex(v);
        if (!isColumnHidden(c) && !FModel->CellText(row, c).isEmpty())
            return c;
    }
    return -1;
}

void TFileViewTree::keyPressEvent(QKeyEvent *Event)
{
    if ((Event->key() == Qt::Key_Left || Event->key() == Qt::Key_Right) &&
        Event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        const int c = NextVisibleColumn(currentIndex().column(), Event->key() == Qt::Key_Left ? -1 : 1);
        if (c >= 0)
            selectionModel()->setCurrentIndex(FModel->index(currentIndex().row(), c),
                                              QItemSelectionModel::NoUpdate);
        // The key is used up even when there is no further cell, so the tree view's own handling
        // of Left and Right does not run. With a modifier held, the key does go there.
        Event->accept();
        return;
    }
    QTreeView::keyPressEvent(Event);
}

void TFileViewTree::currentChanged(const QModelIndex &Current, const QModelIndex &Previous)
{
    QTreeView::currentChanged(Current, Previous);
    if (!Current.isValid())
        return;
    // The focused column moves left while the focused row's cell in it is empty.
    int c = Current.column();
    while (c >= 0 && FModel->CellText(Current.row(), c).isEmpty()) {
        const int v = FHeader->visualIndex(c);
        c = v > 0 ? FHeader->logicalIndex(v - 1) : -1;
    }
    // If the cells to the left are empty as well, the focus goes to the main column.
    if (c < 0)
        c = FMainColumn;
    if (c != Current.column())
        QMetaObject::invokeMethod(
            this,
            [this, row = Current.row(), c] {
                // By the time the queued call runs the focus may be on another row; it is then
                // left where it is.
                if (currentIndex().isValid() && currentIndex().row() == row)
                    selectionModel()->setCurrentIndex(FModel->index(row, c), QItemSelectionModel::NoUpdate);
            },
            Qt::QueuedConnection);
}

void TFileViewTree::dragEnterEvent(QDragEnterEvent *Event)
{
    // A drag from this view may enter even when reordering is off; dragMoveEvent then refuses it.
    if (Event->source() == this || (OnExternalDragOver && OnExternalDragOver(Event)))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TFileViewTree::dragMoveEvent(QDragMoveEvent *Event)
{
    if (Event->source() == this ? CanReorder : (OnExternalDragOver && OnExternalDragOver(Event)))
        Event->acceptProposedAction();
    else
        Event->ignore();
}

void TFileViewTree::dropEvent(QDropEvent *Event)
{
    if (Event->source() != this) {
        // The owner handles a drop from elsewhere completely, which includes accepting the event.
        if (OnExternalDrop)
            OnExternalDrop(Event);
        return;
    }
    if (!CanReorder)
        return;
    const QModelIndex at = indexAt(Event->position().toPoint());
    // The dragged rows are read from the selection, not from the event's data.
    ProcessDragDrop(at.isValid() ? at.row() : -1, SelectedRows());
    Event->setDropAction(Qt::CopyAction); // the rows stay; only their numbers changed
    Event->accept();
    viewport()->update();
}

void TFileViewTree::ShowColumnProgress(int Column, bool AShow)
{
    // The old indicator goes first, so at most one exists. A column out of range just removes it.
    FColumnProgress.reset();
    if (AShow && Column >= 0 && Column < ColumnCount())
        FColumnProgress = std::make_unique<TFileViewProgress>(this, Column);
    FHeader->viewport()->update();
}
