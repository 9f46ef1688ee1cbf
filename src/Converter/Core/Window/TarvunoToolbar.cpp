#include "TarvunoToolbar.h"

#include <QPainter>

TTarvunoGroup::TTarvunoGroup(TTarvunoGroups *Owner) : FOwner(Owner) {}
TTarvunoGroup::~TTarvunoGroup() = default;
void TTarvunoGroup::Add(TTarvunoItem *Item)
{
    FItems.emplace_back(Item);
    Item->IsTarvuno = true;
}
TTarvunoItem *TTarvunoGroup::GetItem(int Index) const { return FItems.at(size_t(Index)); }
QRect TTarvunoGroup::Bounds() const { return {}; }

TTarvunoGroups::TTarvunoGroups(TTarvunoToolbar *Owner) : FOwner(Owner) {}
TTarvunoGroups::~TTarvunoGroups() = default;
TTarvunoGroup *TTarvunoGroups::Add(TTarvunoGroupClass Class)
{
    FGroups.emplace_back(Class.Create(this));
    return FGroups.back().get();
}
TTarvunoGroup *TTarvunoGroups::Get(const QString &Name, TTarvunoGroupClass Class)
{
    TTarvunoGroup *G = Add(Class);
    G->Caption = Name;
    return G;
}
TTarvunoGroup *TTarvunoGroups::GetGroup(int Index) const { return FGroups.at(size_t(Index)).get(); }

TTarvunoToolbar::TTarvunoToolbar(QWidget *Parent)
    : QToolBar(Parent), FGroups(std::make_unique<TTarvunoGroups>(this))
{
}
TTarvunoToolbar::~TTarvunoToolbar() = default;
void TTarvunoToolbar::GroupsChanged() {}
void TTarvunoToolbar::paintEvent(QPaintEvent *Event) { QToolBar::paintEvent(Event); }
void TTarvunoToolbar::PaintGroup(QPainter &, const TTarvunoGroup &) {}
void TTarvunoToolbar::PaintGroupCaption(QPainter &, const QRect &, const QString &) {}

TTarvunoItem::TTarvunoItem(QWidget *Parent) : QToolButton(Parent) {}
QSize TTarvunoItem::sizeHint() const { return QToolButton::sizeHint(); }
QSize TTarvunoItem::minimumSizeHint() const { return QToolButton::minimumSizeHint(); }
void TTarvunoItem::paintEvent(QPaintEvent *Event) { QToolButton::paintEvent(Event); }

TWideSeparatorItem::TWideSeparatorItem(QWidget *Parent) : QWidget(Parent) {}
QSize TWideSeparatorItem::sizeHint() const { return {14, 14}; }
void TWideSeparatorItem::paintEvent(QPaintEvent *) {}
Qt::Orientation TWideSeparatorItem::Orientation() const { return Qt::Horizontal; }
