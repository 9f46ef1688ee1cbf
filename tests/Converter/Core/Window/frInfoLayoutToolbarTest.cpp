/*
 * Checks the two-item toolbar that places the info pane at the bottom or on the right: its radio
 * behaviour, its pictures and the request it sends. A click goes to the application's main form if
 * that form implements IInfoLayoutSwitch, while UpdateImages sets the checked item and its picture
 * from outside. The picture list holds four entries: 0 and 1 are the bottom item idle and in use,
 * 2 and 3 the right item in use and idle.
 */
#include "Converter/Core/Window/frInfoLayoutToolbar.h"
#include "Converter/Core/Window/xHDPI.h"
#include "Converter/Core/cmDialog.h"

#include <QAction>
#include <QActionGroup>
#include <QImage>
#include <QToolBar>
#include <gtest/gtest.h>
#include <vector>

namespace {

class TFakeMainForm : public QWidget, public IInfoLayoutSwitch
{
public:
    void SwitchInfoLayout(TInfoLayout Layout) override { Switched.push_back(Layout); }
    std::vector<TInfoLayout> Switched;
};

// Shown and Listed both convert to ARGB32, because images of different formats would not compare
// equal even with the same pixels.
QImage Shown(const QAction *Item)
{
    return Item->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage Listed(const TInfoLayoutToolbarFrame &Frame, int Index)
{
    return Frame.il24->Image(Index).convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(InfoLayoutToolbar, TwoRadioItemsAskTheMainFormToSwitch)
{
    TInfoLayoutToolbarFrame Frame;
    ASSERT_EQ(Frame.il24->Count(), 4);
    for (QAction *Item : {Frame.miLayoutBottom, Frame.miLayoutRight}) {
        EXPECT_TRUE(Item->isCheckable());
        EXPECT_TRUE(Item->text().isEmpty());
        ASSERT_NE(Item->actionGroup(), nullptr);
        EXPECT_TRUE(Item->actionGroup()->isExclusive());
        EXPECT_TRUE(Frame.tbLayout->actions().contains(Item));
    }
    EXPECT_EQ(Frame.miLayoutBottom->actionGroup(), Frame.miLayoutRight->actionGroup());
    EXPECT_EQ(Shown(Frame.miLayoutBottom), Listed(Frame, 0));
    EXPECT_EQ(Shown(Frame.miLayoutRight), Listed(Frame, 3));

    // Without a main form that can switch, a click changes nothing else.
    Frame.miLayoutRight->trigger();

    TFakeMainForm Form;
    SetApplicationMainForm(&Form, true);
    // This item is already checked from the click above. Qt still reports a trigger on the checked
    // item of an exclusive group, so the form receives ilRight.
    Frame.miLayoutRight->trigger();
    Frame.miLayoutBottom->trigger();
    // Withdrawn before Form leaves scope, so that no pointer to a dead widget stays registered.
    SetApplicationMainForm(nullptr);
    EXPECT_EQ(Form.Switched, (std::vector<TInfoLayout>{ilRight, ilBottom}));
    EXPECT_TRUE(Frame.miLayoutBottom->isChecked());
    EXPECT_FALSE(Frame.miLayoutRight->isChecked());
}

TEST(InfoLayoutToolbar, UpdateImagesShowsTheSideInUse)
{
    TInfoLayoutToolbarFrame Frame;
    Frame.UpdateImages(ilRight);
    EXPECT_TRUE(Frame.miLayoutRight->isChecked());
    EXPECT_FALSE(Frame.miLayoutBottom->isChecked());
    EXPECT_EQ(Shown(Frame.miLayoutBottom), Listed(Frame, 0));
    EXPECT_EQ(Shown(Frame.miLayoutRight), Listed(Frame, 2));

    Frame.UpdateImages(ilBottom);
    EXPECT_TRUE(Frame.miLayoutBottom->isChecked());
    EXPECT_EQ(Shown(Frame.miLayoutBottom), Listed(Frame, 1));
    EXPECT_EQ(Shown(Frame.miLayoutRight), Listed(Frame, 3));
    // Without this the picture checks above could pass with four identical images.
    EXPECT_NE(Listed(Frame, 0), Listed(Frame, 1));
    EXPECT_NE(Listed(Frame, 2), Listed(Frame, 3));
}
