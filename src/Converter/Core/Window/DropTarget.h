// A drop target for items dragged in from the file manager or another window: registered on
// widgets, it accepts drags that carry local files and hands the drop to its owner's handler.
#pragma once
#include <QObject>
#include <functional>

class QMimeData;
class QWidget;

class TDropPIDLTarget : public QObject
{
    Q_OBJECT
public:
    using TDropEvent =
        std::function<void(TDropPIDLTarget *Sender, const QMimeData &Data, Qt::DropAction Action)>;

    TDropPIDLTarget(Qt::DropActions DragTypes, QObject *AOwner);

    Qt::DropActions DragTypes() const { return FDragTypes; }
    // Lets Target take drops; a target may serve several widgets.
    void Register(QWidget *Target);
    void Unregister(QWidget *Target);

    TDropEvent OnDrop;

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    bool Accepts(const QMimeData *Data) const;

    Qt::DropActions FDragTypes;
};
