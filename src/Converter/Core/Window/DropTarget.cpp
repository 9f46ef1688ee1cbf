/*
 * Turns drag and drop events of registered widgets into one OnDrop call. The object is an event
 * filter: it answers enter, move and drop events itself, so the widget's own handlers do not see
 * them, and passes everything else on.
 */
#include "Converter/Core/Window/DropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <algorithm>

TDropPIDLTarget::TDropPIDLTarget(Qt::DropActions DragTypes, QObject *AOwner)
    : QObject(AOwner), FDragTypes(DragTypes)
{
}

void TDropPIDLTarget::Register(QWidget *Target)
{
    Target->setAcceptDrops(true);
    Target->installEventFilter(this);
}

void TDropPIDLTarget::Unregister(QWidget *Target)
{
    Target->removeEventFilter(this);
    Target->setAcceptDrops(false);
}

// One local file among the URLs is enough, so OnDrop may also receive URLs that are not local.
// Without a handler every drag is refused.
bool TDropPIDLTarget::Accepts(const QMimeData *Data) const
{
    if (!Data || !Data->hasUrls() || !OnDrop)
        return false;
    const QList<QUrl> urls = Data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &Url) { return Url.isLocalFile(); });
}

bool TDropPIDLTarget::eventFilter(QObject *Watched, QEvent *Event)
{
    switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(Event);
        const Qt::DropActions allowed = drag->possibleActions() & FDragTypes;
        if (!Accepts(drag->mimeData()) || !allowed) {
            drag->ignore();
            return true;
        }
        // When the proposed action is not permitted, the first permitted one of copy, move and
        // link is taken. A copy-only target offered a move by a source that allows both ends up
        // with copy.
        if (!(allowed & drag->proposedAction()))
            drag->setDropAction((allowed & Qt::CopyAction)   ? Qt::CopyAction
                                : (allowed & Qt::MoveAction) ? Qt::MoveAction
                                                             : Qt::LinkAction);
        else
            drag->acceptProposedAction();
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(Event);
        if (!Accepts(drop->mimeData()) || !(drop->dropAction() & FDragTypes)) {
            drop->ignore();
            return true;
        }
        drop->accept();
        OnDrop(this, *drop->mimeData(), drop->dropAction());
        return true;
    }
    default:
        return QObject::eventFilter(Watched, Event);
    }
}
