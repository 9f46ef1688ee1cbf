// Painting of the file list: cells, header and the header's busy indicator.
#include "Common/xColor.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Window/FileIcons.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/Stores/DataStore.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <QTimer>
#include <cmath>
#include <numbers>

namespace {

constexpr TColor cSelection = RGBColor(204, 230, 255);
constexpr TColor cFocusFrame = RGBColor(85, 170, 255);
constexpr TColor cFocusFillInactive = RGBColor(211, 211, 211);
constexpr TColor cFocusFrameInactive = RGBColor(128, 128, 128);
constexpr TColor cNewFile = RGBColor(75, 113, 166);
constexpr TColor cFilterText = RGBColor(128, 128, 128);
constexpr TColor cHeaderText = RGBColor(47, 79, 79);
// The darkest grey of an indicator segment; Step moves the segments between this and 255.
constexpr int cSegmentLow = 192;

QColor Color(TColor C)
{
    return TColorToQColor(C);
}

// The model hands out the address of its own row, so nothing is copied. Index must be valid, and
// the reference must not be kept past a change of the rows.
const TFileViewData &RowData(const QModelIndex &Index)
{
    return *static_cast<const TFileViewData *>(Index.data(TFileViewModel::RowDataRole).value<const void *>());
}

int CheckSize(const QWidget *W)
{
    return W->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, W);
}

void DrawCheck(QPainter *P, const QWidget *W, const QRect &R, bool Checked)
{
    QStyleOptionButton opt;
    opt.rect = R;
    opt.state = QStyle::State_Enabled | (Checked ? QStyle::State_On : QStyle::State_Off);
    W->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, P, W);
}

} // namespace

// --- TFileViewDelegate

TFileViewDelegate::TFileViewDelegate(TFileViewTree *View) : QStyledItemDelegate(View), FView(View) {}

// The model's width of -1 is raised to 0, and the height is at least one default row. With a
// default height of 20, a filter row of three lines gets 60.
QSize TFileViewDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &Index) const
{
    return Index.data(Qt::SizeHintRole).toSize().expandedTo(QSize(0, FView->DefaultRowHeight()));
}

// Painting, text layout and hit testing share this rectangle, so the box reacts where it is drawn.
// In a cell 20 pixels high, a box of 13 starts 3 pixels below the top.
QRect TFileViewDelegate::CheckRect(const QRect &CellRect) const
{
    const int size = CheckSize(FView);
    return QRect(CellRect.left() + 2, CellRect.top() + (CellRect.height() - size) / 2, size, size);
}

// Room is taken from the left for the check box, then the icon, then the margin. The icon has no
// rectangle of its own here: paint puts it in the 16 pixels just left of the result, so a change
// of these offsets moves the icon as well.
QRect TFileViewDelegate::TextRect(const QStyleOptionViewItem &Option, const QModelIndex &Index) const
{
    const TFileViewData &d = RowData(Index);
    QRect r = Option.rect;
    if (d.Role == firFilter) {
        // The caption spans every column.
        r.setLeft(r.left() + 4);
        r.setRight(FView->viewport()->width() - 8);
        return r;
    }
    if (Index.column() == FView->MainColumn()) {
        if (d.HasCheck)
            r.setLeft(CheckRect(Option.rect).right() + 1);
        if (FView->ShowIcons() && d.Role != firFilter)
            r.setLeft(r.left() + TFileViewTree::TextMargin + 16);
    }
    // Right-aligned text gives up 4 pixels on the right, centred text keeps the whole rectangle,
    // and the rest gets the left margin.
    const Qt::Alignment a = FView->Column(Index.column()).Alignment;
    if (a & Qt::AlignRight)
        r.setRight(r.right() - 4);
    else if (!(a & Qt::AlignHCenter))
        r.setLeft(r.left() + TFileViewTree::TextMargin);
    return r;
}

void TFileViewDelegate::paint(QPainter *Painter, const QStyleOptionViewItem &Option,
                              const QModelIndex &Index) const
{
    const TFileViewData &d = RowData(Index);
    const bool active = FView->hasFocus();
    const bool selected = Option.state & QStyle::State_Selected;
    const QModelIndex current = FView->currentIndex();
    // Only the row is compared, so the whole focused row is filled, while the frame further down
    // also needs the column to match.
    const bool focusedRow = current.isValid() && current.row() == Index.row();
    Painter->save();
    if (d.Role == firFilter && Index.column() != 0) {
        Painter->restore(); // drawn by column 0 across the row
        return;
    }
    QRect cell = Option.rect;
    // Column 0 paints for the whole row, so its fill has to reach the right edge of the view.
    if (d.Role == firFilter)
        cell.setRight(FView->viewport()->width());
    if (selected || focusedRow) {
        const QColor fill = active ? Color(ChangeColorLightness(cSelection, 1.05)) : Color(clBtnFace);
        QRect f = cell;
        if (Index.column() == FView->MainColumn() && d.HasCheck)
            f.setLeft(CheckRect(Option.rect).left() - 2);
        Painter->fillRect(f, fill);
        if (focusedRow && current.column() == Index.column() && d.Role != firFilter) {
            Painter->setPen(Color(active ? cFocusFrame : cFocusFrameInactive));
            Painter->setBrush(Color(active ? cSelection : cFocusFillInactive));
            // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so
            // it is made smaller by one to stay in the cell. The brush covers the row's fill,
            // which is why the frame comes after it.
            Painter->drawRect(Option.rect.adjusted(0, 0, -1, -1));
        }
    }
    if (Index.column() == FView->MainColumn() && d.HasCheck)
        DrawCheck(Painter, FView, CheckRect(Option.rect), d.Checked);

    QFont font = FView->font();
    QColor text = Color(clBlack);
    if (d.Role == firFilter)
        text = Color(cFilterText);
    else if (d.Flags & figNew) {
        text = Color(cNewFile);
        font.setBold(true);
    }
    Painter->setFont(font);
    Painter->setPen(text);

    QStyleOptionViewItem opt = Option;
    QRect r = TextRect(opt, Index);
    if (FView->ShowIcons() && d.Role != firFilter && Index.column() == FView->MainColumn() &&
        FView->Store() && d.RecNo > 0) {
        TDataStore *store = FView->Store();
        const TMemField *path = store->Data()->FindField(QStringLiteral("FilePath"));
        const TMemField *folder = store->fieldIsFolder();
        // The store may hold fewer records than when the rows were made, so the number is checked
        // before a value is read.
        if (path && d.RecNo <= store->Data()->RecordCount()) {
            // A missing folder field or a null value counts as a file.
            const bool isFolder =
                folder && !folder->StoredIsNull(d.RecNo) && folder->StoredValue(d.RecNo).toBool();
            // The stored flag is passed on, so painting a row does not ask the file system whether
            // the path is a folder.
            const QIcon icon = FView->Icons()->Get(path->StoredValue(d.RecNo).toString(), isFolder).Icon();
            const QRect ir(r.left() - 16, Option.rect.top() + (Option.rect.height() - 16) / 2, 16, 16);
            icon.paint(Painter, ir);
        }
    }
    const QString caption = Index.data(Qt::DisplayRole).toString();
    // A filter caption of several lines is wrapped inside its taller row. Other text is cut to the
    // width of its rectangle and drawn on one line.
    if (d.Role == firFilter && d.LineCount > 1) {
        Painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, caption);
    } else {
        const Qt::Alignment a = d.Role == firFilter ? Qt::AlignLeft : FView->Column(Index.column()).Alignment;
        const QString elided = Painter->fontMetrics().elidedText(caption, Qt::ElideRight, r.width());
        Painter->drawText(r, int(a | Qt::AlignVCenter) | Qt::TextSingleLine, elided);
    }
    Painter->restore();
}

bool TFileViewDelegate::editorEvent(QEvent *Event, QAbstractItemModel *Model,
                                    const QStyleOptionViewItem &Option, const QModelIndex &Index)
{
    // Returning false leaves the event to the view. That holds for the press too, so the box
    // changes on the release.
    if (Index.column() != FView->MainColumn() || !(Index.flags() & Qt::ItemIsUserCheckable))
        return false;
    if (Event->type() == QEvent::MouseButtonRelease || Event->type() == QEvent::MouseButtonDblClick) {
        auto *me = static_cast<QMouseEvent *>(Event);
        if (me->button() != Qt::LeftButton || !CheckRect(Option.rect).contains(me->position().toPoint()))
            return false;
        // The release that follows a double click arrives as its own event and toggles again, so
        // two quick clicks on the box change it twice.
        if (Event->type() == QEvent::MouseButtonDblClick)
            return true; // a double click on the box is no open request
        const bool checked = Index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // The model applies the change and tells the owner through OnChecked.
        return Model->setData(Index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return false;
}

// --- TFileViewHeader

TFileViewHeader::TFileViewHeader(TFileViewTree *View) : QHeaderView(Qt::Horizontal, View), FView(View) {}

// Returns an empty rectangle for a bad index or a column without a box. It contains no point, so
// callers can hit-test the result without checking the index first.
QRect TFileViewHeader::CheckBoxRect(int LogicalIndex) const
{
    if (LogicalIndex < 0 || LogicalIndex >= FView->ColumnCount() || !FView->Column(LogicalIndex).HasCheckBox)
        return QRect();
    const int size = CheckSize(this);
    const int left = sectionViewportPosition(LogicalIndex) + 4;
    return QRect(left, (height() - size) / 2, size, size);
}

// For a section at 0 that is 100 wide, in a header 20 high, the box covers x 87 to 93 and y 5 to
// 11.
QRect TFileViewHeader::SortArrowRect(int LogicalIndex) const
{
    const int right = sectionViewportPosition(LogicalIndex) + sectionSize(LogicalIndex) - 2;
    const int mid = height() / 2;
    return QRect(right - 8 - 3, mid - 2 - 3, 7, 7);
}

void TFileViewHeader::paintSection(QPainter *Painter, const QRect &Rect, int LogicalIndex) const
{
    if (!Rect.isValid() || LogicalIndex < 0 || LogicalIndex >= FView->ColumnCount())
        return;
    Painter->save();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = Rect;
    opt.section = LogicalIndex;
    // The style draws only the section's background: caption and arrow are taken out of the option
    // because they are painted by hand below.
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    if (FPressed == LogicalIndex)
        opt.state |= QStyle::State_Sunken;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, Painter, this);
    QRect content = Rect.adjusted(2, 1, -2, -1);
    content.setLeft(content.left() + 2);
    const TFileViewColumn &col = FView->Column(LogicalIndex);
    if (col.HasCheckBox) {
        // CheckBoxRect counts from the section's place in the viewport. The shift keeps the box
        // inside Rect when the section is painted elsewhere, as in the image of a dragged column.
        const QRect box =
            CheckBoxRect(LogicalIndex).translated(Rect.left() - sectionViewportPosition(LogicalIndex), 0);
        DrawCheck(Painter, this, box, col.HeaderChecked);
        content.setLeft(box.right() + 4);
    }
    if (LogicalIndex == FView->SortColumn()) {
        // A solid navy triangle, 8 pixels in from the right, tip 2 pixels above the middle.
        const int cx = content.right() - 8;
        const int mid = Rect.top() + Rect.height() / 2 - 2;
        QPolygon tri;
        if (FView->SortDirection() == Qt::AscendingOrder)
            tri << QPoint(cx - 3, mid + 3) << QPoint(cx + 3, mid + 3) << QPoint(cx, mid);
        else
            tri << QPoint(cx - 3, mid) << QPoint(cx + 3, mid) << QPoint(cx, mid + 3);
        Painter->setRenderHint(QPainter::Antialiasing, false);
        Painter->setPen(Color(clNavy));
        Painter->setBrush(Color(clNavy));
        Painter->drawPolygon(tri);
        // The caption and the busy indicator both use what is left of the section, so it is
        // narrowed before either is drawn.
        content.setRight(content.right() - 8);
        // The indicator is painted in this branch alone, so it is visible only while its column is
        // also the sort column.
        if (FView->ColumnProgress() && FView->ColumnProgress()->Column() == LogicalIndex)
            FView->ColumnProgress()->Paint(*Painter, content);
    }
    Painter->setPen(Color(cHeaderText));
    const QString text = fontMetrics().elidedText(col.Caption, Qt::ElideRight, content.width());
    Painter->drawText(content, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, text);
    Painter->restore();
}

void TFileViewHeader::mousePressEvent(QMouseEvent *Event)
{
    // A press of another button clears the state, so the release that follows it is not taken for
    // a click.
    FPressed = -1;
    FPressedOnCheck = false;
    if (Event->button() == Qt::LeftButton) {
        FPressPos = Event->position().toPoint();
        FPressed = logicalIndexAt(FPressPos);
        FPressedOnCheck = CheckBoxRect(FPressed).contains(FPressPos);
    }
    QHeaderView::mousePressEvent(Event);
}

void TFileViewHeader::mouseReleaseEvent(QMouseEvent *Event)
{
    // The state is copied and cleared before the base class runs, so a repaint from there on no
    // longer shows the section as pressed.
    const int pressed = FPressed;
    const bool onCheck = FPressedOnCheck;
    FPressed = -1;
    // A pointer that moved as far as a drag was moving or resizing a column, not clicking on it.
    const bool moved =
        (Event->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance();
    QHeaderView::mouseReleaseEvent(Event);
    if (Event->button() != Qt::LeftButton || pressed < 0 || moved ||
        logicalIndexAt(Event->position().toPoint()) != pressed)
        return;
    // A resize grip is no click on the column.
    if (cursor().shape() == Qt::SplitHCursor)
        return;
    if (onCheck) {
        // A click on the box does not sort. It flips only the header's own state; changing the
        // rows is left to the OnColumnChecked handler.
        FView->Column(pressed).HeaderChecked = !FView->Column(pressed).HeaderChecked;
        viewport()->update();
        if (FView->OnColumnChecked)
            FView->OnColumnChecked();
        return;
    }
    FView->HeaderSortClick(pressed);
    emit sectionClicked(pressed);
}

// --- TFileViewProgress

TFileViewProgress::TFileViewProgress(TFileViewTree *View, int Column)
    : FView(View), FColumn(Column), FTimer(new QTimer(View))
{
    std::fill(std::begin(FGrey), std::end(FGrey), cSegmentLow);
    FTimer->setInterval(10);
    // The slot holds a pointer to this object while the timer is a child of the view, which can
    // live longer. The destructor therefore has to delete the timer.
    QObject::connect(FTimer, &QTimer::timeout, View, [this] { Step(); });
    FTimer->start();
}

TFileViewProgress::~TFileViewProgress()
{
    FTimer->stop();
    delete FTimer;
}

// Each tick moves one segment one step. A round brightens the segments one after the other, then
// FDir turns and the next round darkens them in the same order.
void TFileViewProgress::Step()
{
    // The segment keeps the colour of its last step; only its counter starts again.
    int &s = FStep[FCurSegment];
    ++s;
    const int from = FDir > 0 ? cSegmentLow : 255;
    const int to = FDir > 0 ? 255 : cSegmentLow;
    // Multiplying before dividing keeps the small steps from being rounded to zero. At s equal to
    // Steps the grey is exactly the end value; halfway up from 192 to 255 it is 223.
    FGrey[FCurSegment] = from + (to - from) * s / Steps;
    if (s == Steps) {
        s = 0;
        if (++FCurSegment == SegmentCount) {
            FCurSegment = 0;
            FDir = -FDir;
        }
    }
    // Only the indicator's own section is repainted.
    TFileViewHeader *h = FView->Header();
    const int x = h->sectionViewportPosition(FColumn);
    h->viewport()->update(QRect(x, 0, h->sectionSize(FColumn), h->height()));
}

QColor TFileViewProgress::SegmentColor(int Index) const
{
    return QColor(FGrey[Index], FGrey[Index], FGrey[Index], 255);
}

// The square leaves 2 pixels above and below and 8 on the right. Bounds 18 high give a side of 14.
QRect TFileViewProgress::Square(const QRect &Bounds)
{
    const int size = Bounds.height() - 4;
    return QRect(Bounds.right() + 1 - size - 8, Bounds.top() + 2, size, size);
}

void TFileViewProgress::Paint(QPainter &Painter, const QRect &Bounds) const
{
    const QRect sq = Square(Bounds);
    const int size = sq.width();
    if (size <= 0)
        return;
    // The width is rounded and then made even, with 2 as the least, so half of it is a whole
    // number. A side of 40 gives 4.24 and so 4; a side of 30 gives 3.18, then 3, and ends as 2.
    int width = int(std::lround(size / std::numbers::pi / 3));
    if (width < 3)
        width = 2;
    if (width % 2)
        --width;
    const double length = width * 3.0 / 2.0;
    // The distance from the centre to a segment's inner end. For a width of 4 it is about 6.1, and
    // the length of 6 brings the outer end to about 12.1, inside the half side of 20.
    const double radius = width * 1.2 * 12 / std::numbers::pi / 3;
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.translate(QRectF(sq).center());
    Painter.setPen(Qt::NoPen);
    for (int i = 0; i < SegmentCount; ++i) {
        Painter.save();
        // Each segment is drawn at the same spot in a frame turned 30 degrees further, so twelve
        // of them close the circle. The inner save and restore undo the turn but keep the shift to
        // the centre.
        Painter.rotate(i * 30.0);
        Painter.setBrush(SegmentColor(i));
        Painter.drawRoundedRect(QRectF(radius, -width / 2.0, length, width), width / 2.0, width / 2.0);
        Painter.restore();
    }
    Painter.restore();
}
