/*
 * Keeps the wizard's page captions as one flat list of headers and pages, and draws the rows that
 * are open. FPages and FPageProp run in step, and FIndexes maps each shown row to its list index;
 * UpdateVisibleRows rebuilds it when the pages or the current entry change. A click goes from
 * IndexAt to ChangePageIndex, which asks OnChanging, moves the entry and raises OnChange. Painting
 * and hit testing share the row height and top margin, so their geometry must change together.
 */
#include "Converter/Core/Wizard/xWizardBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TxWizardBox::TxWizardBox(QWidget *AOwner) : QWidget(AOwner)
{
    setMinimumWidth(180);
}

// Only the first backslash splits: A\B\C has category A and title B\C. A caption that begins with
// a backslash has an empty category and is listed as a page outside any.
QString TxWizardBox::CategoryOf(const QString &Caption)
{
    const qsizetype p = Caption.indexOf(u'\\');
    return p < 0 ? QString() : Caption.left(p);
}

QString TxWizardBox::TitleOf(const QString &Caption)
{
    const qsizetype p = Caption.indexOf(u'\\');
    return p < 0 ? Caption : Caption.mid(p + 1);
}

void TxWizardBox::Clear()
{
    FPages.clear();
    FPageProp.clear();
    FIndexes.clear();
    FPageIndex = -1;
    update();
}

void TxWizardBox::SetPages(const QList<QPair<QString, TxmlNode *>> &Pages)
{
    FPages.clear();
    FPageProp.clear();
    // The first page of each category gets a header row above it; later pages of a category
    // already listed keep their place below the one header.
    QList<QString> headers;
    for (const auto &entry : Pages) {
        const QString category = CategoryOf(entry.first);
        if (!category.isEmpty() && !headers.contains(category)) {
            headers.append(category);
            FPages.append({category, nullptr});
            FPageProp.append(1);
        }
        FPages.append(entry);
        FPageProp.append(0);
    }
    // The current index is kept as a position, not as a page, so with a new list it may stand on a
    // different entry; IndexOfPage and SetPageIndex move it to a given page.
    if (FPageIndex >= FPages.size())
        FPageIndex = -1;
    UpdateVisibleRows();
    update();
}

int TxWizardBox::IndexOfPage(const TxmlNode *Page) const
{
    if (!Page)
        return -1;
    for (int i = 0; i < FPages.size(); ++i)
        if (FPages.at(i).second == Page)
            return i;
    return -1;
}

void TxWizardBox::SetPageIndex(int Index)
{
    FPageIndex = (Index >= 0 && Index < FPages.size()) ? Index : -1;
    UpdateVisibleRows();
    update();
}

bool TxWizardBox::ChangePageIndex(int Index)
{
    // A click outside the rows arrives as -1 and ends here, as does a click on the current entry,
    // so neither raises an event.
    if (Index < 0 || Index >= FPages.size() || Index == FPageIndex)
        return false;
    bool allow = true;
    if (OnChanging)
        OnChanging(this, FPageIndex, allow, Index);
    if (!allow)
        return false;
    SetPageIndex(Index);
    if (OnChange)
        OnChange(this);
    return true;
}

QString TxWizardBox::CurrentCategory() const
{
    if (FPageIndex < 0)
        return QString();
    // A header can be current too; its caption is the category name itself, so selecting it opens
    // its pages.
    if (IsHeader(FPageIndex))
        return FPages.at(FPageIndex).first;
    return CategoryOf(FPages.at(FPageIndex).first);
}

void TxWizardBox::UpdateVisibleRows()
{
    FIndexes.clear();
    const QString current = CurrentCategory();
    // With header A, A\X, A\Y, header B and B\Z at 0 to 4 and entry 1 current, FIndexes becomes 0,
    // 1, 2, 3; B\Z stays hidden until B or B\Z is current.
    for (int i = 0; i < FPages.size(); ++i) {
        const QString category = IsHeader(i) ? QString() : CategoryOf(FPages.at(i).first);
        if (category.isEmpty() || category == current)
            FIndexes.append(i);
    }
}

int TxWizardBox::IndexAt(const QPoint &Pos) const
{
    // Integer division rounds toward zero, so without this check y = 0 would give (0 - 16) / 32 =
    // 0 and hit the first row. At y = 80 the row is 64 / 32 = 2.
    if (Pos.y() < TopMargin)
        return -1;
    const int row = (Pos.y() - TopMargin) / RowHeight;
    return row < FIndexes.size() ? FIndexes.at(row) : -1;
}

void TxWizardBox::SetBackgroundColor(const QColor &C)
{
    FBackgroundColor = C;
    update();
}

void TxWizardBox::SetInactiveFontColor(const QColor &C)
{
    FInactiveFontColor = C;
    update();
}

void TxWizardBox::SetActiveFontColor(const QColor &C)
{
    FActiveFontColor = C;
    update();
}

void TxWizardBox::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() == Qt::LeftButton)
        ChangePageIndex(IndexAt(Event->position().toPoint()));
    QWidget::mousePressEvent(Event);
}

void TxWizardBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), FBackgroundColor);
    if (!FBackground.isNull())
        p.drawPixmap(0, 0, FBackground);
    if (OnPaintBackground)
        OnPaintBackground(this, p);
    const QString current = CurrentCategory();
    const QFont normal = font();
    QFont bold = normal;
    bold.setBold(true);
    int y = TopMargin;
    for (int index : FIndexes) {
        const bool header = IsHeader(index);
        const QString caption = FPages.at(index).first;
        const bool inCategory = !header && !CategoryOf(caption).isEmpty();
        const int left = TextLeft + (inCategory ? Indent : 0);
        const QRect row(0, y, width(), RowHeight);
        const bool active = index == FPageIndex;
        if (active) {
            p.fillRect(row, QColor(204, 230, 255));
            p.fillRect(QRect(0, y, 4, RowHeight), QColor(0, 120, 215));
        }
        p.setFont(header || active ? bold : normal);
        p.setPen(active ? FActiveFontColor : FInactiveFontColor);
        if (header) {
            // A small triangle: pointing down for the open (current) category.
            const bool open = caption == current;
            const int cx = TextLeft - 12, cy = y + RowHeight / 2;
            QPainterPath tri;
            if (open) {
                tri.moveTo(cx - 4, cy - 2);
                tri.lineTo(cx + 4, cy - 2);
                tri.lineTo(cx, cy + 3);
            } else {
                tri.moveTo(cx - 2, cy - 4);
                tri.lineTo(cx + 3, cy);
                tri.lineTo(cx - 2, cy + 4);
            }
            tri.closeSubpath();
            p.fillPath(tri, FInactiveFontColor);
        }
        p.drawText(QRect(left, y, width() - left - 4, RowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   header ? caption : TitleOf(caption));
        y += RowHeight;
    }
    // The border is drawn last because the fill of the active row spans the full width and would
    // cover it.
    p.setPen(FBorderColor);
    p.drawLine(width() - 1, 0, width() - 1, height());
}
