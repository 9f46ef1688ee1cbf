// Two controls the option pages are built from: a group of radio buttons with one selected index,
// and a line edit with buttons beside it (the "..." button of a path edit).
#pragma once
#include <QGroupBox>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QRadioButton;
class QToolButton;

class TxRadioGroup : public QGroupBox
{
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged USER true)
public:
    // An empty title shows no caption.
    explicit TxRadioGroup(const QString &Title = QString(), QWidget *Parent = nullptr);

    // Replaces the items; nothing is selected afterwards.
    void setItems(const QStringList &Items);
    void addItem(const QString &Item);
    int count() const;
    QStringList items() const;
    QRadioButton *button(int Index) const;
    // Items are laid out row by row in this many columns.
    void setColumns(int Columns);

    // The selected item; -1 when none is.
    int itemIndex() const;
    // An index outside the items selects none.
    void setItemIndex(int Index);

Q_SIGNALS:
    // Whenever the selection changes, by code or by the user.
    void itemIndexChanged(int Index);
    // The user clicked an item.
    void itemClicked(int Index);

private:
    void relayout();

    QButtonGroup *FGroup;
    QGridLayout *FLayout;
    int FColumns = 1;
};

class TButtonEdit : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged USER true)
public:
    explicit TButtonEdit(QWidget *Parent = nullptr);

    QString text() const;
    void setText(const QString &Text);
    QLineEdit *edit() const { return FEdit; }
    // The "..." button.
    QToolButton *button() const { return FButton; }
    // Adds another small button after the ones there are.
    QToolButton *addButton(const QString &Caption);

Q_SIGNALS:
    void textChanged(const QString &Text);
    void returnPressed();
    // The "..." button was clicked.
    void buttonClicked();

private:
    QLineEdit *FEdit;
    QToolButton *FButton;
    QHBoxLayout *FLayout;
};
