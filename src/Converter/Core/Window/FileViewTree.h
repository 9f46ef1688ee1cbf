// The list control of the checked file list: one row per record of a record store, one column per
// user field, check boxes on the main column, natural sorting with folders first, a manual order
// kept in the store's OrderID field and a grey row saying that files were filtered out. The rows
// live in the model in display order; sorting happens there, once, when the outermost update ends.
#pragma once
#include "Common/xClasses.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TDataStore;
class TFileIcons;
class TMemField;
class TFileViewTree;

enum TFileItemRole { firGroup, firFile, firFilter };
enum TFileItemFlag : unsigned { figNew = 0x1 };

struct TFileViewData
{
    TFileItemRole Role = firFile;
    unsigned Flags = 0;
    QString Text;   // caption of a group or the filter row
    int RecNo = -1; // -1 for the filter row
    int iIcon = -1;
    bool HasCheck = false;
    bool Checked = false;
    bool Hidden = false;   // the record's visibility flag is off
    bool Searched = false; // hidden by the owner's search
    int LineCount = 1;     // the filter row grows with its caption
};

struct TFileViewColumn
{
    QString Field;
    TMemField *Fld = nullptr;
    QString Caption;
    bool Visible = true;
    bool Draggable = true;
    bool HasCheckBox = false; // header check box of the main column
    bool HeaderChecked = false;
    Qt::Alignment Alignment = Qt::AlignLeft;
};

// Asked per loaded row and per comparison; setting Cancel stops the load or sort.
using TViewProgressEvent = std::function<void(bool &Cancel)>;

class TFileViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // Role of the row's TFileViewData pointer.
    static constexpr int RowDataRole = Qt::UserRole + 1;
    // Role of the row's record number.
    static constexpr int RecNoRole = Qt::UserRole + 2;

    explicit TFileViewModel(TFileViewTree *View);
    int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &Index, int Role) const override;
    bool setData(const QModelIndex &Index, const QVariant &Value, int Role) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    Qt::ItemFlags flags(const QModelIndex &Index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &Indexes) const override;

    TFileViewData &Row(int Index) { return FRows[size_t(Index)]; }
    const TFileViewData &Row(int Index) const { return FRows[size_t(Index)]; }
    int Count() const { return int(FRows.size()); }
    // Text of one cell as the view shows it.
    QString CellText(int Row, int Column) const;
    // Repaints a row.
    void RowChanged(int Row);
    void RowHeightChanged(int Row);

private:
    friend class TFileViewTree;
    // A reset begun while another is open (a page left while its list loads) joins it: the
    // views hear of one reset, ended by the outermost.
    void BeginReset();
    void EndReset();

    TFileViewTree *FView;
    std::vector<TFileViewData> FRows;
    int FResetDepth = 0;
};

class TFileViewProgress;

// The header draws the main column's check box, the sort triangle and the busy indicator itself.
class TFileViewHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit TFileViewHeader(TFileViewTree *View);
    // Where the check box of a column is drawn; empty when it has none.
    QRect CheckBoxRect(int LogicalIndex) const;
    // Where the sort triangle of the sort column points from.
    QRect SortArrowRect(int LogicalIndex) const;

protected:
    void paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;

private:
    TFileViewTree *FView;
    int FPressed = -1;
    bool FPressedOnCheck = false;
    QPoint FPressPos;
};

// Paints the cells: selection and focus colours, new files bold in blue, the grey filter row
// across all columns, icons in the main column.
class TFileViewDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TFileViewDelegate(TFileViewTree *View);
    void paint(QPainter *Painter, const QStyleOptionViewItem &Option,
               const QModelIndex &Index) const override;
    QSize sizeHint(const QStyleOptionViewItem &Option, const QModelIndex &Index) const override;
    bool editorEvent(QEvent *Event, QAbstractItemModel *Model, const QStyleOptionViewItem &Option,
                     const QModelIndex &Index) override;
    // Where the check box of a main-column cell is drawn.
    QRect CheckRect(const QRect &CellRect) const;
    // The rectangle the text of a cell is drawn into.
    QRect TextRect(const QStyleOptionViewItem &Option, const QModelIndex &Index) const;

private:
    TFileViewTree *FView;
};

class TFileViewTree : public QTreeView
{
    Q_OBJECT
public:
    // Default text margin left of a cell's text.
    static constexpr int TextMargin = 4;

    explicit TFileViewTree(QWidget *Parent = nullptr);
    ~TFileViewTree() override;

    TDataStore *Store() const { return FStore; }
    // Builds the columns from the store's user fields; nothing more for null.
    void SetStore(TDataStore *Value);
    // Loads rows from record StartRecNo on; 0 reloads everything. A load or Clear run by the
    // events of its progress steps replaces it: it stops and adds nothing more.
    void LoadData(int StartRecNo);
    // Refreshes one record's row; -1 when the record has no row.
    int UpdateRecord(int RecNo);
    // The row of a record number; -1 when none.
    int Find(int RecNo) const;
    // Positions the store on the row's record; false for rows without one.
    bool Locate(int Row);
    // Swaps the row's order number with the previous or next file row's, then re-sorts.
    void Move(int Row, bool bUp);
    // Numbers the rows from 1 so that the dragged ones follow Target (the last row when -1).
    void ProcessDragDrop(int Target, const std::vector<int> &Dragged);
    void Delete(int Row);
    void Resort();
    void BeginUpdate();
    // The outermost end re-sorts, unless the caller changed nothing the order depends on.
    void EndUpdate(bool bResort = true);
    int UpdateCount() const { return FUpdateCount; }
    void Clear();
    int ColByName(const QString &Field) const;
    void ColumnsLoaded() { FNeedAutoFit = false; }
    bool NeedAutoFit() const { return FNeedAutoFit; }
    // Record updates can change the order only when the sort column is not the main field.
    bool IsNeedUpdateResort() const;
    void ShowColumnProgress(int Column, bool AShow);
    TFileViewProgress *ColumnProgress() const { return FColumnProgress.get(); }
    QString SortField() const;
    void SetSortField(const QString &Field);
    int SortColumn() const { return FSortColumn; }
    Qt::SortOrder SortDirection() const { return FSortDirection; }
    // As a header click does: a new column sorts ascending, the same one flips.
    void HeaderSortClick(int Column);
    int MainColumn() const { return FMainColumn; }

    int ColumnCount() const { return int(FColumns.size()); }
    TFileViewColumn &Column(int Index) { return FColumns[size_t(Index)]; }
    const TFileViewColumn &Column(int Index) const { return FColumns[size_t(Index)]; }
    TFileViewModel *Model() const { return FModel; }
    TFileViewHeader *Header() const { return FHeader; }
    TFileIcons *Icons() const { return FIcons.get(); }

    bool FilterVisible() const { return FFilterVisible; }
    void SetFilterVisible(bool Value) { FFilterVisible = Value; }
    QString FilterCaption() const { return FFilterCaption; }
    void SetFilterCaption(const QString &Value);
    bool CheckFolders() const { return FCheckFolders; }
    void SetCheckFolders(bool Value) { FCheckFolders = Value; }
    bool ShowIcons() const { return FShowIcons; }
    void SetShowIcons(bool Value) { FShowIcons = Value; }
    bool CheckSupport() const { return FCheckSupport; }
    void SetCheckSupport(bool Value) { FCheckSupport = Value; }
    int DefaultRowHeight() const { return FDefaultRowHeight; }
    void SetDefaultRowHeight(int Value);
    // A row's check state, set without check events.
    void SetChecked(int Row, bool Value);
    // The main column's header box shows whether every row with a box is ticked (and some is).
    void UpdateHeaderCheck();
    // Shows or hides a row for the owner's search.
    void SetSearched(int Row, bool Hidden);
    // The row's visibility after the record flag and the search.
    void ApplyRowVisibility(int Row);
    int FocusedRow() const;
    void SetFocusedRow(int Row);
    std::vector<int> SelectedRows() const;
    // The nearest row before or after that is a file row with a record, or -1.
    int NeighbourLeaf(int Row, bool bUp) const;
    void AutoFitColumns();

    // Milliseconds from any fixed start, for the "new file" age; tests inject it.
    using TClock = std::function<double()>; // days since 1899-12-30
    void SetClock(TClock Clock) { FNow = std::move(Clock); }

    TViewProgressEvent OnProgress;
    std::function<void()> OnColumnChecked;
    // A row's check box was toggled by the user.
    std::function<void(int Row)> OnChecked;
    // Bracket a whole-tree sort; OnSorted runs also when the sort was cancelled.
    std::function<void()> OnSortStart;
    std::function<void()> OnSorted;
    // A drag from elsewhere dropped on the view; the owner hands it on.
    std::function<void(QDropEvent *Event)> OnExternalDrop;
    std::function<bool(QDragMoveEvent *Event)> OnExternalDragOver;
    bool CanReorder = true;

protected:
    void keyPressEvent(QKeyEvent *Event) override;
    void dragEnterEvent(QDragEnterEvent *Event) override;
    void dragMoveEvent(QDragMoveEvent *Event) override;
    void dropEvent(QDropEvent *Event) override;
    void currentChanged(const QModelIndex &Current, const QModelIndex &Previous) override;

private:
    friend class TFileViewModel;
    friend class TFileViewDelegate;
    friend class TFileViewHeader;
    struct TSortKey;
    void AddFileRow(double Today);
    void SetRowOf(int RecNo, int Row);
    // Rebuilds the record number -> row index from the rows.
    void IndexRows();
    bool AskProgress();
    void ApplyAllVisibility();
    int NextVisibleColumn(int From, int Dir) const;
    double Today() const;

    TDataStore *FStore = nullptr;
    TFileViewModel *FModel;
    TFileViewHeader *FHeader;
    TFileViewDelegate *FDelegate;
    std::vector<TFileViewColumn> FColumns;
    QString FEmptyCaption = QStringLiteral("<none>");
    bool FFilterVisible = false;
    QString FFilterCaption = QStringLiteral("<some files are filtered, double click to show them>");
    bool FNeedAutoFit = true;
    std::vector<int> FRowOf; // row per record number, -1 for none
    int FMainColumn = 0;
    int FSortColumn = -1;
    Qt::SortOrder FSortDirection = Qt::AscendingOrder;
    TMemField *FDateField = nullptr;
    std::unique_ptr<TFileIcons> FIcons;
    bool FCheckFolders = true;
    bool FShowIcons = true;
    bool FCheckSupport = true;
    std::unique_ptr<TFileViewProgress> FColumnProgress;
    bool FPreventAutoScroll = false;
    int FUpdateCount = 0;
    bool FCancelled = false;
    quint64 FRowsGeneration = 0; // a new one for every load and every emptying of the rows
    int FDefaultRowHeight = 22;
    TClock FNow;
};

// The small spinner drawn in the sort column's header while background readers fill it: twelve
// segments that brighten one after the other, then darken again.
class TFileViewProgress
{
public:
    static constexpr int SegmentCount = 12;
    static constexpr int Steps = 6;
    // The timer steps the indicator every 10 ms and repaints only its header section.
    TFileViewProgress(TFileViewTree *View, int Column);
    ~TFileViewProgress();
    TFileViewProgress(const TFileViewProgress &) = delete;
    TFileViewProgress &operator=(const TFileViewProgress &) = delete;
    int Column() const { return FColumn; }
    void Step();
    void Paint(QPainter &Painter, const QRect &Bounds) const;
    // Where Paint puts the indicator's square.
    static QRect Square(const QRect &Bounds);
    int CurSegment() const { return FCurSegment; }
    int Dir() const { return FDir; }
    QColor SegmentColor(int Index) const;

private:
    TFileViewTree *FView;
    int FColumn;
    int FStep[SegmentCount] = {};
    int FGrey[SegmentCount]; // each segment's colour as it was last stepped
    int FCurSegment = 0;
    int FDir = 1;
    QTimer *FTimer;
};
