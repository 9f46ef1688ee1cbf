#include "ShellTree.h"

#include <QAbstractItemModel>

class TShellTreeModel : public QAbstractItemModel
{
public:
    using QAbstractItemModel::QAbstractItemModel;
    QModelIndex index(int, int, const QModelIndex &) const override { return {}; }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &) const override { return 0; }
    int columnCount(const QModelIndex &) const override { return 1; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
};

std::unique_ptr<IVolumeMonitor> CreateMountTableMonitor(QObject *parent)
{
    return std::make_unique<IVolumeMonitor>(parent);
}

TShellTree::TShellTree(QWidget *parent) : QTreeView(parent), FModel(new TShellTreeModel(this))
{
    setModel(FModel);
}

TShellTree::~TShellTree() = default;

bool TShellTree::BrowseTo(const QString &) { return false; }
QString TShellTree::FocusedPath() const { return {}; }
void TShellTree::FocusFirst() {}
void TShellTree::RefreshTree() {}
void TShellTree::SetVolumeMonitor(IVolumeMonitor *monitor) { FMonitor = monitor; }
void TShellTree::SetClock(std::function<QDateTime()>) {}
void TShellTree::SetFontPointSize(int) {}
void TShellTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
}
void TShellTree::OnVolumeArrived() { emit VolumeArrived(); }
void TShellTree::UpdateRowHeight() {}

int ZoomFontSize(int initFontSize, int percent) { return (initFontSize * percent + 50) / 100; }
int WheelFontSize(int currentSize, int wheelDelta)
{
    return std::clamp(currentSize + (wheelDelta > 0 ? 1 : wheelDelta < 0 ? -1 : 0), 8, 24);
}
