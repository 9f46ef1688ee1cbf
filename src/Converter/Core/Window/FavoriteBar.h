// The main window's favourite folders: the items of its favourites bar, kept under the settings
// key "Favorites" (one "favorite" element with "caption" and "path" per item, in bar order) and
// written to disk at every change. The "&Favorites" menu and the F4 popup show the bar's own
// actions; the first nine favourites answer Alt+1 to Alt+9.
#pragma once
#include "Common/xXMLIni.h"

#include <QAction>
#include <QPointer>
#include <functional>
#include <vector>

class QMenu;
class QPoint;
class QToolBar;
class QToolButton;
class QWidget;
class TxmlNode;

class TFavoriteItem : public QAction
{
    Q_OBJECT
public:
    TFavoriteItem(TxmlNode *ANode, const QString &ACaption, QObject *Parent);

    // The item's element in the settings tree; the bar keeps the store alive while items exist.
    TxmlNode *const Node;
    // The caption as stored (the action's text has its "&" doubled).
    const QString Caption;
};

class TFavoriteBar : public QObject
{
    Q_OBJECT
public:
    // Appends "Add Favorite" and a separator to Bar (after Go, which is already there) and fills
    // Menu and the F4 popup with the same actions; the F4 action is added to Window.
    TFavoriteBar(QWidget *Window, QToolBar *Bar, QToolButton *Go, QMenu *Menu);
    ~TFavoriteBar() override;

    // The folder "Add Favorite" adds: its shown name and its path; false when none is focused.
    std::function<bool(QString &Caption, QString &Path)> OnGetFolder;
    // A favourite was chosen.
    std::function<void(TxmlNode *Node)> OnOpen;

    // Replaces the items by the "favorite" children of the key "Favorites"; the store is kept
    // for later changes.
    void LoadFavorites(const IXMLIniPtr &Ini);
    TFavoriteItem *AddFavoriteItem(TxmlNode *Node);
    // Text, or Text + " (k)" with the first free k, captions compared ignoring case.
    QString MakeFavoriteCaption(const QString &Text) const;
    void miAddFavoriteClick();
    // The bar's context menu at a point of the bar: true (and the item remembered) only over a
    // favourite.
    bool pmFavPopup(const QPoint &BarPos);
    void miFavDeleteClick();
    void miFavPopupClick();

    const std::vector<TFavoriteItem *> &Items() const { return FItems; }
    TFavoriteItem *CurrentFavItem() const { return FCurrentFavItem; }

    QAction *miAddFavorite = nullptr;
    QMenu *pmFav = nullptr;
    QAction *miFavDelete = nullptr;
    QMenu *pmFavorites = nullptr;
    QAction *miFavPopup = nullptr;

private:
    void clearItems();
    void renumber();
    void flush();

    QToolBar *FBar;
    QMenu *FMenu;
    IXMLIniPtr FIni;
    std::vector<TFavoriteItem *> FItems;
    QPointer<TFavoriteItem> FCurrentFavItem;
};
