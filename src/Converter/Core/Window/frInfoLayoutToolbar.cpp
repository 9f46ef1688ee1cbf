#include "frInfoLayoutToolbar.h"

#include "Converter/Core/Window/xHDPI.h"
#include "Converter/Core/cmDialog.h"

#include <QActionGroup>
#include <QToolBar>

TInfoLayoutToolbarFrame::TInfoLayoutToolbarFrame(QWidget *Parent)
    : QWidget(Parent), tbLayout(new QToolBar(this)), miLayoutBottom(new QAction(this)),
      miLayoutRight(new QAction(this)), il24(new TImageList(QStringLiteral("il24"), 24, 24, this)),
      FGroup(new QActionGroup(this))
{
}
TInfoLayoutToolbarFrame::~TInfoLayoutToolbarFrame() = default;
void TInfoLayoutToolbarFrame::UpdateImages(TInfoLayout) {}
void TInfoLayoutToolbarFrame::miLayoutBottomClick()
{
    if (IInfoLayoutSwitch *S = LayoutSwitch())
        S->SwitchInfoLayout(ilBottom);
}
void TInfoLayoutToolbarFrame::miLayoutRightClick()
{
    if (IInfoLayoutSwitch *S = LayoutSwitch())
        S->SwitchInfoLayout(ilRight);
}
IInfoLayoutSwitch *TInfoLayoutToolbarFrame::LayoutSwitch()
{
    return dynamic_cast<IInfoLayoutSwitch *>(ApplicationMainForm());
}
