/*
 * Checks a toolbar that draws a frame and a badge around groups of its buttons: how groups are
 * looked up, which area their members cover, how tall the buttons become and which pixels are
 * painted. Groups belong to the toolbar's group list, and merely having one changes the size of
 * the buttons. Positions and colours are read only after the bar has been shown and events
 * processed, since the layout is not settled before that. Sizes are compared with those of a plain
 * QToolBar, so the checks do not depend on the style in use.
 */
#include "Converter/Core/Window/TarvunoToolbar.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// The caption is set in the constructor, so Groups.Add, which is given only a class, still yields
// a captioned group.
class TOfficeGroup : public TTarvunoGroup
{
public:
    explicit TOfficeGroup(TTarvunoGroups *Owner) : TTarvunoGroup(Owner) { Caption = "Office"; }
};

QIcon LargeIcon()
{
    QPixmap Pm(32, 32);
    Pm.fill(Qt::darkGreen);
    return QIcon(Pm);
}

// Both button classes get identical settings, so a difference in size can only come from the class
// or its toolbar. The button starts without a parent; the toolbar takes ownership in addWidget.
template <class Button> Button *MakeButton(const QString &Text)
{
    auto *B = new Button;
    B->setText(Text);
    B->setIcon(LargeIcon());
    B->setIconSize(QSize(32, 32));
    B->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    B->setAutoRaise(true);
    return B;
}

// A range instead of one exact colour, so that slightly blended pixels still count: (255, 165, 0)
// matches, while the dark green of the icons, with no red, does not.
bool IsBadgeOrange(QRgb C)
{
    return qRed(C) > 240 && qGreen(C) > 150 && qGreen(C) < 180 && qBlue(C) < 20;
}

int CountPixels(const QImage &Image, const std::function<bool(QRgb)> &Match)
{
    int n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            n += Match(Image.pixel(x, y));
    return n;
}

// Events are processed between showing and grabbing so that the layout is done. RGB32 makes every
// pixel opaque, which lets the results be compared with plain qRgb values.
QImage Grab(QWidget &W)
{
    W.show();
    QApplication::processEvents();
    return W.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(TarvunoGroups, GetMatchesCaptionIgnoringCaseAndClassExactly)
{
    TTarvunoToolbar Bar;
    TTarvunoGroups &Groups = Bar.Groups();
    EXPECT_EQ(Groups.Count(), 0);

    // Get creates the group when none matches, and the same call with other capitals returns the
    // existing one.
    TTarvunoGroup *Pdf = Groups.Get("PDF tools");
    EXPECT_EQ(Groups.Get("pdf TOOLS"), Pdf);
    EXPECT_EQ(Pdf->Caption, "PDF tools") << "the first caption stays";
    EXPECT_EQ(Groups.Count(), 1);

    // A subclass with the same caption is a group of its own, and Get finds each by its class.
    TTarvunoGroup *Office = Groups.Get("Office", TTarvunoGroupClass::Of<TOfficeGroup>());
    // Asking without a class means exactly TTarvunoGroup. The subclass group with the same caption
    // does not match, so a third group is created.
    TTarvunoGroup *PlainOffice = Groups.Get("office");
    EXPECT_NE(Office, PlainOffice);
    EXPECT_NE(dynamic_cast<TOfficeGroup *>(Office), nullptr);
    EXPECT_EQ(dynamic_cast<TOfficeGroup *>(PlainOffice), nullptr);
    EXPECT_EQ(Groups.Get("OFFICE", TTarvunoGroupClass::Of<TOfficeGroup>()), Office);
    EXPECT_EQ(Groups.Get("OFFICE"), PlainOffice);

    // Add makes a new group every time; a subclass sets its own caption.
    TTarvunoGroup *Added = Groups.Add(TTarvunoGroupClass::Of<TOfficeGroup>());
    EXPECT_NE(Added, Office);
    EXPECT_EQ(Added->Caption, "Office");
    EXPECT_EQ(Added->Owner(), &Groups);
    // The four are "PDF tools", the subclass "Office", the plain "office" and the added one, kept
    // in order of creation.
    ASSERT_EQ(Groups.Count(), 4);
    EXPECT_EQ(Groups.GetGroup(0), Pdf);
    EXPECT_EQ(Groups.GetGroup(3), Added);
}

TEST(TarvunoGroups, MembersAndBounds)
{
    TTarvunoToolbar Bar;
    auto *Lone = MakeButton<TTarvunoItem>("Lone");
    auto *First = MakeButton<TTarvunoItem>("First");
    auto *Second = MakeButton<TTarvunoItem>("Second");
    for (QToolButton *B : {static_cast<QToolButton *>(Lone), static_cast<QToolButton *>(First),
                           static_cast<QToolButton *>(Second)})
        Bar.addWidget(B);
    TTarvunoGroup *G = Bar.Groups().Get("Pair");
    EXPECT_TRUE(G->Bounds().isEmpty());
    G->Add(First);
    G->Add(Second);
    // Joining a group marks the button; Lone sits in the same toolbar but stays unmarked.
    EXPECT_TRUE(First->IsTarvuno);
    EXPECT_FALSE(Lone->IsTarvuno);
    ASSERT_EQ(G->Count(), 2);
    EXPECT_EQ(G->GetItem(1), Second);

    Bar.show();
    QApplication::processEvents();
    // Bounds runs from the first member's top left to the last one's bottom right, in toolbar
    // coordinates, and leaves Lone out.
    EXPECT_EQ(G->Bounds(), QRect(First->geometry().topLeft(), Second->geometry().bottomRight()));
}

TEST(TarvunoItem, ButtonsGrowBy7ThenBy15OnceTheToolbarHasGroups)
{
    QToolBar Plain;
    QToolButton *Reference = MakeButton<QToolButton>("Convert");
    Plain.addWidget(Reference);
    TTarvunoItem *Elsewhere = MakeButton<TTarvunoItem>("Convert");
    Plain.addWidget(Elsewhere);
    const int Height = Reference->sizeHint().height();
    EXPECT_EQ(Elsewhere->sizeHint().height(), Height) << "other toolbars leave the button as it is";

    TTarvunoToolbar Bar;
    TTarvunoItem *Item = MakeButton<TTarvunoItem>("Convert");
    Bar.addWidget(Item);
    EXPECT_EQ(Item->sizeHint().height(), Height + 7);
    EXPECT_EQ(Item->sizeHint().width(), Reference->sizeHint().width());
    // The toolbar's layout makes room for them.
    Plain.show();
    Bar.show();
    QApplication::processEvents();
    const int PlainHeight = Plain.sizeHint().height();
    EXPECT_EQ(Bar.sizeHint().height(), PlainHeight + 7);

    Bar.Groups().Get("Any");
    // One group is enough, even without members. The button reports its new height at once, while
    // the toolbar's own height follows only after events have been processed.
    EXPECT_EQ(Item->sizeHint().height(), Height + 15);
    QApplication::processEvents();
    EXPECT_EQ(Bar.sizeHint().height(), PlainHeight + 15) << "laid out again";
}

TEST(TarvunoToolbar, GroupDrawsFrameAndBadgeAndAnEmptyGroupNothing)
{
    TTarvunoToolbar Bar;
    Bar.setStyleSheet("QToolBar { background: white; border: 0px; }");
    auto *Before = MakeButton<TTarvunoItem>("Before");
    auto *First = MakeButton<TTarvunoItem>("First");
    auto *Second = MakeButton<TTarvunoItem>("Second");
    Bar.addWidget(Before);
    Bar.addWidget(First);
    Bar.addWidget(Second);
    Bar.Groups().Get("Empty");

    // The memberless group is added before this first picture, so the buttons have the same height
    // in both pictures and a pixel can be compared at the same place.
    const QImage NoMembers = Grab(Bar);
    EXPECT_EQ(CountPixels(NoMembers, IsBadgeOrange), 0);

    TTarvunoGroup *G = Bar.Groups().Get("Pair");
    G->Add(First);
    G->Add(Second);
    const QImage Drawn = Grab(Bar);
    // When the variable is set, the picture is also saved there at four times the size for
    // viewing; the checks are the same either way.
    if (!qEnvironmentVariableIsEmpty("KOVELTA_TOOLBAR_PNG"))
        Drawn.scaled(Drawn.size() * 4).save(qEnvironmentVariable("KOVELTA_TOOLBAR_PNG"));
    const QRect B = G->Bounds();
    // The frame runs 2 px outside the buttons, from 6 px below their top.
    const int MidY = (B.top() + 6 + B.bottom()) / 2;
    for (const QPoint &Edge : {QPoint(B.left() - 2, MidY), QPoint(B.right() + 2, MidY)}) {
        EXPECT_EQ(Drawn.pixel(Edge), qRgb(211, 211, 211));
        EXPECT_NE(NoMembers.pixel(Edge), qRgb(211, 211, 211)) << "the empty group drew no frame";
    }
    EXPECT_NE(Drawn.pixel(B.left() - 2, B.top() + 2), qRgb(211, 211, 211)) << "nothing above the frame";
    // The badge sits centred on the frame's top edge, and nowhere over the ungrouped button.
    int Orange = 0, OrangeLeft = Drawn.width(), OrangeRight = 0;
    // The left limit starts at the far right and the right limit at 0, so the first orange pixel
    // sets both.
    for (int y = 0; y < Drawn.height(); ++y)
        for (int x = 0; x < Drawn.width(); ++x)
            if (IsBadgeOrange(Drawn.pixel(x, y))) {
                ++Orange;
                OrangeLeft = std::min(OrangeLeft, x);
                OrangeRight = std::max(OrangeRight, x);
                EXPECT_LE(std::abs(y - (B.top() + 6)), 12) << x << "," << y;
            }
    // Without a minimum, a badge that was never drawn would pass the distance check in the loop,
    // which runs only for orange pixels.
    EXPECT_GT(Orange, 20);
    EXPECT_GE(OrangeLeft, Before->geometry().right());
    EXPECT_LE(std::abs((OrangeLeft + OrangeRight) / 2 - (B.left() + B.right()) / 2), 3);
}

TEST(TarvunoToolbar, WideSeparatorIsEightPixelsWider)
{
    QToolBar Bar;
    // The standard separator comes from the same bar, so its size already reflects the current
    // style.
    QWidget *Standard = Bar.widgetForAction(Bar.addSeparator());
    ASSERT_NE(Standard, nullptr);
    auto *Wide = new TWideSeparatorItem;
    Bar.addWidget(Wide);
    EXPECT_EQ(Wide->sizeHint().width(), Standard->sizeHint().width() + 8);
    EXPECT_EQ(Wide->sizeHint().height(), Standard->sizeHint().height());
}
