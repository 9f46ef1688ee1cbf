// The folder tree of the main window's left side: a lazy folder model of our own under the roots
// home, "/" and the mounted volumes. A level is listed when a node is expanded: a small one at
// once, a big one off the interface thread, its rows put in by slices so the window never
// freezes. BrowseTo answers at once: it needs only the folders on its way. Links to folders
// (symbolic links and ".lnk" shortcuts) are shown and expand to their target's children.
#pragma once
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTreeView>
#include <functional>
#include <memory>

class TShellTreeModel;

// Watches the mount table in place of the shell's device arrival message.
class IVolumeMonitor : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void VolumeArrived();
};

// Watches /proc/self/mountinfo; VolumeArrived follows a mount that adds a mount point.
std::unique_ptr<IVolumeMonitor> CreateMountTableMonitor(QObject *parent = nullptr);
// The mount points in a mount-table text (mountinfo format) that the tree shows as volumes:
// those under /media, /run/media and /mnt, in natural order.
QStringList VolumeMountPoints(const QByteArray &MountInfo);

class TShellTree : public QTreeView
{
    Q_OBJECT
public:
    explicit TShellTree(QWidget *parent = nullptr);
    ~TShellTree() override;

    // Expands the tree down to the folder and focuses it; false (focus unchanged) when the path
    // cannot be reached.
    bool BrowseTo(const QString &path);
    // Absolute path of the focused node, "" when none.
    QString FocusedPath() const;
    void FocusFirst();
    // True while a big level is listed elsewhere or its rows still go in.
    bool Listing() const;
    // Re-lists the roots and every loaded level; the focus stays where it still exists, else it
    // moves to the nearest remaining ancestor. Unreadable folders are left as they were.
    void RefreshTree();
    // Not owned; its arrivals add new volume roots and are re-emitted as VolumeArrived.
    void SetVolumeMonitor(IVolumeMonitor *monitor);
    // The time the "written in the last 3 days" rule compares with.
    void SetClock(std::function<QDateTime()> now);
    // Point size of the tree's font; rows are the text height of "Aq" + 6 high.
    void SetFontPointSize(int size);

signals:
    void FocusedFolderChanged(const QString &path);
    void VolumeArrived();

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void OnVolumeArrived();
    void UpdateRowHeight();

    TShellTreeModel *FModel;
    QPointer<IVolumeMonitor> FMonitor;
    bool FQuiet = false;
};

// Zoom bar: MulDiv(initFontSize, percent, 100), rounded to nearest.
int ZoomFontSize(int initFontSize, int percent);
// Ctrl+wheel: one point larger for a step away from the user (delta > 0), one smaller towards
// the user, within 8..24.
int WheelFontSize(int currentSize, int wheelDelta);
