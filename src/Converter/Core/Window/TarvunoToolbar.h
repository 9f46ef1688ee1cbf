// The convert-to toolbar: buttons with a large image above the caption, some of them gathered into
// named groups that the toolbar frames with a rounded outline and an orange caption badge.
#pragma once
#include <QPointer>
#include <QRect>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <typeinfo>
#include <vector>

class TTarvunoGroup;
class TTarvunoGroups;
class TTarvunoItem;
class TTarvunoToolbar;

// Class reference of a group: makes a group of one class, which Get compares exactly.
struct TTarvunoGroupClass
{
    const std::type_info *Type;
    TTarvunoGroup *(*Create)(TTarvunoGroups *Owner);

    template <class T> static TTarvunoGroupClass Of()
    {
        return {&typeid(T), [](TTarvunoGroups *Owner) -> TTarvunoGroup * { return new T(Owner); }};
    }
};

// A group of buttons standing next to each other; it does not own them.
class TTarvunoGroup
{
public:
    explicit TTarvunoGroup(TTarvunoGroups *Owner);
    virtual ~TTarvunoGroup();

    int Count() const { return int(FItems.size()); }
    // Appends the button and marks it as a group member.
    void Add(TTarvunoItem *Item);
    TTarvunoItem *GetItem(int Index) const;
    // From the top left of the first button to the bottom right of the last, in toolbar
    // coordinates; empty without buttons.
    QRect Bounds() const;
    TTarvunoGroups *Owner() const { return FOwner; }

    QString Caption;

private:
    TTarvunoGroups *FOwner;
    std::vector<QPointer<TTarvunoItem>> FItems;
};

class TTarvunoGroups
{
public:
    explicit TTarvunoGroups(TTarvunoToolbar *Owner);
    ~TTarvunoGroups();

    int Count() const { return int(FGroups.size()); }
    TTarvunoGroup *Add(TTarvunoGroupClass Class = TTarvunoGroupClass::Of<TTarvunoGroup>());
    // The first group of exactly that class whose caption matches ignoring case; a new one with
    // that caption when there is none.
    TTarvunoGroup *Get(const QString &Name,
                       TTarvunoGroupClass Class = TTarvunoGroupClass::Of<TTarvunoGroup>());
    TTarvunoGroup *GetGroup(int Index) const;
    TTarvunoToolbar *Owner() const { return FOwner; }

private:
    TTarvunoToolbar *FOwner;
    std::vector<std::unique_ptr<TTarvunoGroup>> FGroups;
};

class TTarvunoToolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit TTarvunoToolbar(QWidget *Parent = nullptr);
    ~TTarvunoToolbar() override;

    TTarvunoGroups &Groups() { return *FGroups; }
    const TTarvunoGroups &Groups() const { return *FGroups; }

    // Buttons are laid out again when the first group is added (they grow by 15 px, not 7).
    void GroupsChanged();

protected:
    bool event(QEvent *Event) override;
    void resizeEvent(QResizeEvent *Event) override;
    // Every group in list order, over the buttons.
    void PaintGroups(QPainter &Canvas);
    void PaintGroup(QPainter &Canvas, const TTarvunoGroup &Group);
    void PaintGroupCaption(QPainter &Canvas, const QRect &R, const QString &Caption);

private:
    friend class TTarvunoGroupLayer;
    std::unique_ptr<TTarvunoGroups> FGroups;
    QWidget *FLayer = nullptr;
};

// A toolbar button with its text under a large image; group members are drawn lower to leave
// room for the group's frame.
class TTarvunoItem : public QToolButton
{
    Q_OBJECT
public:
    explicit TTarvunoItem(QWidget *Parent = nullptr);

    bool IsTarvuno = false;

    // QToolButton's minimum size hint is this size hint.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;
};

// A toolbar separator 8 px wider than the standard one; the extra space follows the line.
class TWideSeparatorItem : public QWidget
{
    Q_OBJECT
public:
    explicit TWideSeparatorItem(QWidget *Parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    Qt::Orientation Orientation() const;
};
