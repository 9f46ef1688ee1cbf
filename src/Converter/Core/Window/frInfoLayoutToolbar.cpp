/*
 * Builds a toolbar with two exclusive buttons, draws its icons in code and passes clicks on to the
 * application's main form. A click handler does not touch the icons: it looks up the form's
 * IInfoLayoutSwitch and calls SwitchInfoLayout. The icons change only when UpdateImages is called
 * with the layout in use.
 */
#include "frInfoLayoutToolbar.h"

#include "Converter/Core/Window/xHDPI.h"
#include "Converter/Core/cmDialog.h"

#include <QActionGroup>
#include <QImage>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The values serve as indexes into il24, so their order must match the order of the Add calls in
// the constructor.
enum TLayoutImage { liBottom, liBottomChosen, liRightChosen, liRight };

// A window outline with the pane drawn at one side; the chosen side's pane in the accent colour.
QImage LayoutImage(bool Right, bool Chosen)
{
    QImage Image(24, 24, QImage::Format_ARGB32_Premultiplied);
    Image.fill(Qt::transparent);
    QPainter P(&Image);
    const QColor Frame(96, 96, 96);
    const QColor Pane = Chosen ? QColor(85, 170, 255) : QColor(176, 176, 176);
    const QRect Window(3, 4, 18, 16);
    P.fillRect(Window, Qt::white);
    // The window covers x 3 to 20 and y 4 to 19. A right pane fills x 13 to 19 and y 5 to 18,
    // which leaves room for the outline and for the dividing line at x 12.
    const QRect PaneRect = Right ? QRect(13, 5, 7, 14) : QRect(4, 13, 16, 6);
    P.fillRect(PaneRect, Pane);
    P.setPen(Frame);
    // A one-pixel pen draws one pixel beyond the rectangle's width and height, so the 18 by 16
    // window is outlined with a 17 by 15 rectangle.
    P.drawRect(Window.adjusted(0, 0, -1, -1));
    if (Right)
        P.drawLine(12, 5, 12, 18);
    else
        P.drawLine(4, 12, 19, 12);
    return Image;
}

} // namespace

TInfoLayoutToolbarFrame::TInfoLayoutToolbarFrame(QWidget *Parent)
    : QWidget(Parent), tbLayout(new QToolBar(this)), miLayoutBottom(new QAction(this)),
      miLayoutRight(new QAction(this)), il24(new TImageList(QStringLiteral("il24"), 24, 24, this)),
      FGroup(new QActionGroup(this))
{
    setObjectName(QStringLiteral("InfoLayoutToolbarFrame"));
    tbLayout->setObjectName(QStringLiteral("tbLayout"));
    miLayoutBottom->setObjectName(QStringLiteral("miLayoutBottom"));
    miLayoutRight->setObjectName(QStringLiteral("miLayoutRight"));

    il24->Add(LayoutImage(false, false));
    il24->Add(LayoutImage(false, true));
    il24->Add(LayoutImage(true, true));
    il24->Add(LayoutImage(true, false));

    auto *Dock = new QVBoxLayout(this);
    Dock->setContentsMargins(0, 0, 0, 0);
    Dock->setSpacing(0);
    Dock->addWidget(tbLayout);
    tbLayout->setMovable(false);
    tbLayout->setFloatable(false);
    tbLayout->setIconSize(QSize(24, 24));
    tbLayout->setStyleSheet(QStringLiteral("QToolBar { border: 0px; }"));

    // The buttons stand at the right end.
    auto *Spacer = new QWidget(tbLayout);
    Spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbLayout->addWidget(Spacer);

    FGroup->setExclusive(true);
    for (QAction *Item : {miLayoutBottom, miLayoutRight}) {
        Item->setCheckable(true);
        FGroup->addAction(Item);
        tbLayout->addAction(Item);
    }
    // Both buttons start with their unchosen image and stay so until the first UpdateImages.
    miLayoutBottom->setIcon(il24->Icon(liBottom));
    miLayoutRight->setIcon(il24->Icon(liRight));
    connect(miLayoutBottom, &QAction::triggered, this, &TInfoLayoutToolbarFrame::miLayoutBottomClick);
    connect(miLayoutRight, &QAction::triggered, this, &TInfoLayoutToolbarFrame::miLayoutRightClick);
}

TInfoLayoutToolbarFrame::~TInfoLayoutToolbarFrame() = default;

void TInfoLayoutToolbarFrame::UpdateImages(TInfoLayout Layout)
{
    // The group unchecks the other item. setChecked does not emit triggered, so showing a layout
    // never calls SwitchInfoLayout again.
    const bool Right = Layout == ilRight;
    (Right ? miLayoutRight : miLayoutBottom)->setChecked(true);
    miLayoutBottom->setIcon(il24->Icon(Right ? liBottom : liBottomChosen));
    miLayoutRight->setIcon(il24->Icon(Right ? liRightChosen : liRight));
}

void TInfoLayoutToolbarFrame::miLayoutBottomClick()
{
    if (IInfoLayoutSwitch *Switch = LayoutSwitch())
        Switch->SwitchInfoLayout(ilBottom);
}

void TInfoLayoutToolbarFrame::miLayoutRightClick()
{
    if (IInfoLayoutSwitch *Switch = LayoutSwitch())
        Switch->SwitchInfoLayout(ilRight);
}

IInfoLayoutSwitch *TInfoLayoutToolbarFrame::LayoutSwitch()
{
    // Looked up at each click, so no pointer to the form is kept. The cast gives null both without
    // a main form and for a form that lacks the interface, and the click then switches nothing.
    return dynamic_cast<IInfoLayoutSwitch *>(ApplicationMainForm());
}
