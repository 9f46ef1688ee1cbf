// The two-button toolbar that puts the information pane at the bottom or at the right of the main
// window; the main window docks it into the pane's toolbar panel.
#pragma once
#include <QWidget>

class QAction;
class QActionGroup;
class QToolBar;
class TImageList;

enum TInfoLayout { ilBottom, ilRight };

// What the main window offers the layout toolbar.
class IInfoLayoutSwitch
{
public:
    virtual ~IInfoLayoutSwitch() = default;
    virtual void SwitchInfoLayout(TInfoLayout Layout) = 0;
};

class TInfoLayoutToolbarFrame : public QWidget
{
    Q_OBJECT
public:
    explicit TInfoLayoutToolbarFrame(QWidget *Parent = nullptr);
    ~TInfoLayoutToolbarFrame() override;

    // Images of il24: 0 bottom, 1 bottom chosen, 2 right chosen, 3 right.
    // Shows the side in use: checks its item and gives both items their images.
    void UpdateImages(TInfoLayout Layout);

    QToolBar *tbLayout;
    QAction *miLayoutBottom;
    QAction *miLayoutRight;
    TImageList *il24;

    void miLayoutBottomClick();
    void miLayoutRightClick();

private:
    // The application's main form, when it can switch the layout.
    static IInfoLayoutSwitch *LayoutSwitch();

    QActionGroup *FGroup;
};
