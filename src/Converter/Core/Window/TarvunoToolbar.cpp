/*
 * Draws toolbar buttons whose members can be gathered into framed groups with a caption badge. The
 * buttons paint themselves and leave a strip free at the top when they belong to a group; a
 * transparent layer above them then calls back into the toolbar, which paints each group's frame
 * and badge from the current button geometry. The number of groups also sets the buttons' height,
 * so adding a group makes the toolbar's items announce a new size. A separate widget provides a
 * separator with extra space after its line.
 */
#include "TarvunoToolbar.h"

#include "Common/xColor.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionToolBar>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

constexpr TColor GroupFrameColor = 0xD3D3D3; // panel border of the light skin
// The bytes run blue, green, red: 00 blue, A5 green and FF red.
constexpr TColor GroupBadgeColor = 0x00A5FF; // orange

// Group members leave this strip above their face free for the group's frame.
constexpr int GroupFaceTop = 8;
// Matches the frame, which ends 2 px above the button's bottom: in a button 60 px high the face
// covers rows 8 to 57, and the frame's lower line lies on row 57.
constexpr int GroupFaceBottom = 2;
constexpr int LabelShift = 4;

} // namespace

// --- TTarvunoGroup

TTarvunoGroup::TTarvunoGroup(TTarvunoGroups *Owner) : FOwner(Owner) {}

TTarvunoGroup::~TTarvunoGroup() = default;

// Item must not be null. The flag makes the button draw its face lower, so it is repainted along
// with the toolbar.
void TTarvunoGroup::Add(TTarvunoItem *Item)
{
    FItems.emplace_back(Item);
    Item->IsTarvuno = true;
    Item->update();
    if (FOwner && FOwner->Owner())
        FOwner->Owner()->update();
}

TTarvunoItem *TTarvunoGroup::GetItem(int Index) const
{
    return FItems.at(size_t(Index));
}

// Spans from the first to the last remaining member in the order of adding, without looking at
// those between, so members should be added in the order they stand on the bar. The result is in
// toolbar coordinates, and a null rectangle when no member is left.
QRect TTarvunoGroup::Bounds() const
{
    const TTarvunoItem *First = nullptr;
    const TTarvunoItem *Last = nullptr;
    for (const auto &Item : FItems) {
        if (!Item)
            continue;
        if (!First)
            First = Item;
        Last = Item;
    }
    if (!First)
        return {};
    return QRect(First->geometry().topLeft(), Last->geometry().bottomRight());
}

// --- TTarvunoGroups

TTarvunoGroups::TTarvunoGroups(TTarvunoToolbar *Owner) : FOwner(Owner) {}

TTarvunoGroups::~TTarvunoGroups() = default;

TTarvunoGroup *TTarvunoGroups::Add(TTarvunoGroupClass Class)
{
    FGroups.emplace_back(Class.Create(this));
    // The first group raises the height of every button, so the toolbar has to hear of it at once.
    if (FOwner)
        FOwner->GroupsChanged();
    return FGroups.back().get();
}

// A group matches only when its exact class and its caption, ignoring case, both agree; a derived
// class counts as different. The caption may be set after Add because the repaint requested there
// is only scheduled.
TTarvunoGroup *TTarvunoGroups::Get(const QString &Name, TTarvunoGroupClass Class)
{
    for (const auto &Group : FGroups)
        if (typeid(*Group) == *Class.Type && Group->Caption.compare(Name, Qt::CaseInsensitive) == 0)
            return Group.get();
    TTarvunoGroup *Group = Add(Class);
    Group->Caption = Name;
    return Group;
}

TTarvunoGroup *TTarvunoGroups::GetGroup(int Index) const
{
    return FGroups.at(size_t(Index)).get();
}

// --- TTarvunoToolbar

// A transparent layer over the buttons that draws the groups after them, so that a frame or a
// badge is never covered by a neighbouring button.
class TTarvunoGroupLayer : public QWidget
{
public:
    explicit TTarvunoGroupLayer(TTarvunoToolbar *Bar) : QWidget(Bar), FBar(Bar)
    {
        // The layer covers the whole bar, so without this the buttons would get no clicks or
        // hover.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter Canvas(this);
        FBar->PaintGroups(Canvas);
    }

private:
    TTarvunoToolbar *FBar;
};

TTarvunoToolbar::TTarvunoToolbar(QWidget *Parent)
    : QToolBar(Parent), FGroups(std::make_unique<TTarvunoGroups>(this))
{
    // The layer is a child with the toolbar's own rectangle, so both share one coordinate system
    // and button geometry can be used for painting unchanged.
    FLayer = new TTarvunoGroupLayer(this);
    FLayer->setGeometry(rect());
}

TTarvunoToolbar::~TTarvunoToolbar() = default;

// Item heights depend on whether a group exists, so each button's cached size hint has to be
// invalidated for the layout to ask again.
void TTarvunoToolbar::GroupsChanged()
{
    for (TTarvunoItem *Item : findChildren<TTarvunoItem *>(Qt::FindDirectChildrenOnly))
        Item->updateGeometry();
    if (FLayer)
        FLayer->update();
}

// FLayer is tested because creating the layer adds a child itself, before the pointer has been
// assigned.
bool TTarvunoToolbar::event(QEvent *Event)
{
    const bool Result = QToolBar::event(Event);
    // Buttons added later stay under the layer; moved buttons move their frames.
    if (FLayer && (Event->type() == QEvent::ChildAdded || Event->type() == QEvent::LayoutRequest)) {
        FLayer->raise();
        FLayer->update();
    }
    return Result;
}

void TTarvunoToolbar::resizeEvent(QResizeEvent *Event)
{
    QToolBar::resizeEvent(Event);
    FLayer->setGeometry(rect());
}

void TTarvunoToolbar::PaintGroups(QPainter &Canvas)
{
    for (int i = 0; i < FGroups->Count(); ++i)
        PaintGroup(Canvas, *FGroups->GetGroup(i));
}

void TTarvunoToolbar::PaintGroup(QPainter &Canvas, const TTarvunoGroup &Group)
{
    if (Group.Count() == 0)
        return;
    QRect B = Group.Bounds();
    if (B.isNull())
        return;
    // The frame in exclusive coordinates: 2 px outside the buttons, from 6 px below their top.
    const int Left = B.left() - 2, Top = B.top() + 6, Right = B.right() + 1 + 2, Bottom = B.bottom() + 1 - 2;
    const QRect R(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1));

    Canvas.save();
    // The strip above the frame shows the toolbar's own background.
    QStyleOptionToolBar Opt;
    initStyleOption(&Opt);
    // The style paints the background for the whole bar; the clip limits it to the rows above the
    // frame, here 0 to 5. It comes first so that the frame and badge end up on top.
    Canvas.setClipRect(QRect(QPoint(Left, 0), QPoint(Right - 1, Top - 1)));
    style()->drawControl(QStyle::CE_ToolBar, &Opt, &Canvas, this);
    Canvas.setClipping(false);
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    Canvas.setPen(QPen(TColorToQColor(GroupFrameColor), 1));
    Canvas.setBrush(Qt::NoBrush);
    // An outline drawn with a 1 px pen reaches one pixel beyond the rectangle's size, hence the
    // reduction by 1 to stay inside R.
    Canvas.drawRoundedRect(R.adjusted(0, 0, -1, -1), 4, 4);
    PaintGroupCaption(Canvas, R, Group.Caption);
    Canvas.restore();
}

// Relies on the caller for the pen, which gives the badge its outline in the frame color, and for
// restoring the font, pen and brush afterwards.
void TTarvunoToolbar::PaintGroupCaption(QPainter &Canvas, const QRect &R, const QString &Caption)
{
    // The badge font is the small bold face of the toolbar's family.
    QFont F = font();
    F.setPointSize(7);
    F.setBold(true);
    Canvas.setFont(F);
    const QFontMetrics FM(F);
    const int w = FM.horizontalAdvance(Caption);
    const int h = FM.height();

    const int RRight = R.right() + 1;
    const int x = (R.left() + RRight - w - 4) / 2;
    const int y = R.top() - h / 2 - 1;
    const QRect Badge(QPoint(x, y), QPoint(x + w + 8 - 1, y + h + 4 - 1));
    Canvas.setBrush(TColorToQColor(GroupBadgeColor));
    Canvas.drawRoundedRect(Badge.adjusted(0, 0, -1, -1), 4, 4);

    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(Qt::white);
    // The badge is 8 px wider than the text, which leaves 4 px on each side: a badge from x 33 to
    // 70 with a 30 px text puts the text at 37.
    const int TextLeft = (Badge.left() + Badge.right() + 1 - w) / 2;
    const int TextTop = (Badge.top() + Badge.bottom() + 1 - h) / 2 + 1;
    Canvas.drawText(QRect(TextLeft, TextTop, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    Caption);
}

// --- TTarvunoItem

TTarvunoItem::TTarvunoItem(QWidget *Parent) : QToolButton(Parent)
{
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus); // as the toolbar's own buttons
}

// Applies to grouped and ungrouped buttons alike, so that they stay equally high on one bar. A
// button outside such a toolbar gets no extra height.
static int ExtraHeight(const QWidget *Item)
{
    const auto *Bar = qobject_cast<const TTarvunoToolbar *>(Item->parentWidget());
    if (!Bar)
        return 0;
    return Bar->Groups().Count() > 0 ? 15 : 7;
}

QSize TTarvunoItem::sizeHint() const
{
    return QToolButton::sizeHint() + QSize(0, ExtraHeight(this));
}

void TTarvunoItem::paintEvent(QPaintEvent *)
{
    QStylePainter P(this);
    QStyleOptionToolButton Opt;
    initStyleOption(&Opt);

    // Face and menu arrow, without the label; group members keep the strip above the face free.
    QStyleOptionToolButton Face = Opt;
    // Only the copy loses its text and icon; Opt keeps them for the label, which is drawn by hand
    // below so that its position can be shifted.
    Face.text.clear();
    Face.icon = QIcon();
    Face.toolButtonStyle = Qt::ToolButtonIconOnly;
    if (IsTarvuno)
        Face.rect.adjust(0, GroupFaceTop, 0, -GroupFaceBottom);
    P.drawComplexControl(QStyle::CC_ToolButton, Face);

    // Label area: the button less its menu arrow part.
    QRect Label = style()->subControlRect(QStyle::CC_ToolButton, &Opt, QStyle::SC_ToolButton, this);
    // A checked button counts as pressed here, so its label is shifted and its icon uses the On
    // state.
    const bool Down = Opt.state & (QStyle::State_Sunken | QStyle::State_On);
    if (Down)
        Label.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &Opt, this),
                        style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &Opt, this));

    const QIcon::Mode Mode = !(Opt.state & QStyle::State_Enabled) ? QIcon::Disabled
                             : (Opt.state & QStyle::State_MouseOver) && Opt.state & QStyle::State_AutoRaise
                                 ? QIcon::Active
                                 : QIcon::Normal;
    const QPixmap Pm = Opt.icon.pixmap(Opt.iconSize, devicePixelRatio(), Mode, Down ? QIcon::On : QIcon::Off);
    // With a 32 px icon and a label starting at row 0, the image area takes rows 0 to 35 and the
    // text starts at row 35. The shift then moves the text to row 39 in every button, but the
    // image only in group members.
    QRect ImageRect(Label.left(), Label.top(), Label.width(), Opt.iconSize.height() + 4);
    QRect TextRect = Label.adjusted(0, ImageRect.height() - 1, 0, -1);
    if (IsTarvuno)
        ImageRect.translate(0, LabelShift);
    TextRect.translate(0, LabelShift);
    if (!Pm.isNull())
        style()->drawItemPixmap(&P, ImageRect, Qt::AlignCenter, Pm);
    style()->drawItemText(&P, TextRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, Opt.palette,
                          Opt.state & QStyle::State_Enabled, Opt.text, QPalette::ButtonText);
}

// --- TWideSeparatorItem

constexpr int WideSeparatorExtra = 8;

TWideSeparatorItem::TWideSeparatorItem(QWidget *Parent) : QWidget(Parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Follows the parent toolbar on each call, so turning the bar needs no notice; without a toolbar
// as parent it counts as horizontal.
Qt::Orientation TWideSeparatorItem::Orientation() const
{
    if (const auto *Bar = qobject_cast<const QToolBar *>(parentWidget()))
        return Bar->orientation();
    return Qt::Horizontal;
}

// The extra space is added along the bar only: an extent of 6 gives 14 by 6 on a horizontal bar
// and 6 by 14 on a vertical one.
QSize TWideSeparatorItem::sizeHint() const
{
    QStyleOption Opt;
    Opt.initFrom(this);
    const int Extent = style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, &Opt, this);
    return Orientation() == Qt::Horizontal ? QSize(Extent + WideSeparatorExtra, Extent)
                                           : QSize(Extent, Extent + WideSeparatorExtra);
}

void TWideSeparatorItem::paintEvent(QPaintEvent *)
{
    QPainter P(this);
    QStyleOption Opt;
    Opt.initFrom(this);
    // The line keeps the standard separator's place; the extra space follows it.
    if (Orientation() == Qt::Horizontal) {
        Opt.rect.adjust(0, 0, -WideSeparatorExtra, 0);
        // Tells the style that the bar is horizontal, so that the separator line is drawn across
        // it; without the flag it is drawn for a vertical bar.
        Opt.state |= QStyle::State_Horizontal;
    } else {
        Opt.rect.adjust(0, 0, 0, -WideSeparatorExtra);
    }
    style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &Opt, &P, this);
}
