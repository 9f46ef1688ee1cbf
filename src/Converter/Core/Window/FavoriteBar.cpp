/*
 * Keeps a tool bar's favourites, the menus that mirror them and their elements in the settings
 * tree in step. LoadFavorites builds the items from the tree, miAddFavoriteClick creates an
 * element and then its item, and miFavDeleteClick removes both; the last two end by flushing the
 * tree. One QAction serves the bar and the menus, so deleting it takes it out of them together.
 * Deletion works on the item pmFavPopup remembered, so that call has to come first.
 */
#include "Converter/Core/Window/FavoriteBar.h"

#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

namespace {

const QString kFavorites = QStringLiteral("Favorites");
const QByteArray kFavorite = QByteArrayLiteral("favorite");
constexpr int kShortcutCount = 9;

// Index 0 gives Alt+1 and index 8 gives Alt+9; from index 9 on, the empty sequence leaves the item
// without a shortcut.
QKeySequence shortcutOf(size_t Index)
{
    return Index < kShortcutCount ? QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + int(Index))) : QKeySequence();
}

} // namespace

TFavoriteItem::TFavoriteItem(TxmlNode *ANode, const QString &ACaption, QObject *Parent)
    : QAction(Parent), Node(ANode), Caption(ACaption)
{
    // A folder name's "&" is shown, not taken for a mnemonic.
    setText(QString(ACaption).replace(u'&', QStringLiteral("&&")));
}

TFavoriteBar::TFavoriteBar(QWidget *Window, QToolBar *Bar, QToolButton *Go, QMenu *Menu)
    : QObject(Window), FBar(Bar), FMenu(Menu)
{
    miAddFavorite = new QAction(QStringLiteral("Add Favorite"), this);
    miAddFavorite->setObjectName(QStringLiteral("miAddFavorite"));
    connect(miAddFavorite, &QAction::triggered, this, [this] { miAddFavoriteClick(); });
    auto *separator = new QAction(this);
    separator->setSeparator(true);

    pmFavorites = new QMenu(Window);
    pmFavorites->setObjectName(QStringLiteral("pmFavorites"));
    QList<QAction *> fixed;
    if (Go && Go->menu()) {
        // The menus reach "Go.." through the button's own menu.
        if (Go->menu()->title().isEmpty())
            Go->menu()->setTitle(Go->text());
        // The menu's own action is shared, so the other menus open the same submenu instead of a
        // copy of it.
        fixed << Go->menu()->menuAction();
    }
    fixed << miAddFavorite << separator;
    FBar->addAction(miAddFavorite);
    FBar->addAction(separator);
    for (QMenu *m : {FMenu, pmFavorites})
        if (m)
            m->addActions(fixed);

    pmFav = new QMenu(Bar);
    pmFav->setObjectName(QStringLiteral("pmFav"));
    miFavDelete = pmFav->addAction(QStringLiteral("Delete"));
    miFavDelete->setObjectName(QStringLiteral("miFavDelete"));
    connect(miFavDelete, &QAction::triggered, this, [this] { miFavDeleteClick(); });
    // With this policy Qt sends the signal below instead of showing a menu of its own.
    FBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FBar, &QWidget::customContextMenuRequested, this, [this](const QPoint &Pos) {
        if (pmFavPopup(Pos))
            pmFav->popup(FBar->mapToGlobal(Pos));
    });

    miFavPopup = new QAction(this);
    miFavPopup->setObjectName(QStringLiteral("miFavPopup"));
    miFavPopup->setShortcut(QKeySequence(Qt::Key_F4));
    connect(miFavPopup, &QAction::triggered, this, [this] { miFavPopupClick(); });
    // An action's shortcut works only through a widget that holds the action. This one is in no
    // menu or bar, so the window carries it.
    Window->addAction(miFavPopup);
}

TFavoriteBar::~TFavoriteBar()
{
    clearItems();
}

void TFavoriteBar::clearItems()
{
    FCurrentFavItem = nullptr;
    for (TFavoriteItem *item : FItems)
        delete item;
    FItems.clear();
}

void TFavoriteBar::LoadFavorites(const IXMLIniPtr &Ini)
{
    // The old items go before FIni is replaced, because their Node pointers lead into the previous
    // store's tree.
    clearItems();
    FIni = Ini;
    if (!FIni)
        return;
    TXMLIniKeyGuard guard(FIni);
    if (!FIni->OpenKey(kFavorites, false))
        return;
    TxmlNode *key = NativeNode(FIni->GetKeyNode());
    if (!key)
        return;
    // Comments and elements of other names get no item. The order of the elements becomes the
    // order on the bar.
    for (TxmlNode *child : *key)
        if (child->NodeType() != xnComment && child->IsName(kFavorite))
            AddFavoriteItem(child);
}

TFavoriteItem *TFavoriteBar::AddFavoriteItem(TxmlNode *Node)
{
    auto *item = new TFavoriteItem(Node, Node->Values(QByteArrayLiteral("caption")), this);
    item->setToolTip(Node->Values(QByteArrayLiteral("path")));
    item->setIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    // The size is read before the item is appended, so it is the new item's own index.
    item->setShortcut(shortcutOf(FItems.size()));
    connect(item, &QAction::triggered, this, [this, item] {
        if (OnOpen)
            OnOpen(item->Node);
    });
    FItems.push_back(item);
    FBar->addAction(item);
    for (QMenu *m : {FMenu, pmFavorites})
        if (m)
            m->addAction(item);
    // The button exists only once the bar has the action, so this has to follow addAction.
    if (auto *button = qobject_cast<QToolButton *>(FBar->widgetForAction(item)))
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return item;
}

// With "Docs" and "docs (1)" taken, the text "Docs" is tried as it is, then as "Docs (1)", and
// comes back as "Docs (2)".
QString TFavoriteBar::MakeFavoriteCaption(const QString &Text) const
{
    auto taken = [this](const QString &Caption) {
        return std::any_of(FItems.begin(), FItems.end(), [&](const TFavoriteItem *Item) {
            return Item->Caption.compare(Caption, Qt::CaseInsensitive) == 0;
        });
    };
    QString caption = Text;
    for (int k = 1; taken(caption); ++k)
        caption = Text + QStringLiteral(" (") + QString::number(k) + u')';
    return caption;
}

void TFavoriteBar::miAddFavoriteClick()
{
    QString name, path;
    if (!FIni || !OnGetFolder || !OnGetFolder(name, path) || path.isEmpty())
        return;
    TxmlNode *node = nullptr;
    {
        TXMLIniKeyGuard guard(FIni);
        if (!FIni->OpenKey(kFavorites, true))
            return;
        TxmlNode *key = NativeNode(FIni->GetKeyNode());
        if (!key)
            return;
        node = key->Add(kFavorite);
    }
    // Both values must be in the element before AddFavoriteItem, which reads them back from it.
    // The caption is made while the new item is not yet in FItems, so it is compared with the
    // other items only.
    node->SetValues(QByteArrayLiteral("caption"), MakeFavoriteCaption(name));
    node->SetValues(QByteArrayLiteral("path"), path);
    AddFavoriteItem(node);
    flush();
}

bool TFavoriteBar::pmFavPopup(const QPoint &BarPos)
{
    // Over "Add Favorite", the separator or empty space the cast gives null, and no menu opens.
    FCurrentFavItem = qobject_cast<TFavoriteItem *>(FBar->actionAt(BarPos));
    return FCurrentFavItem != nullptr;
}

void TFavoriteBar::miFavDeleteClick()
{
    TFavoriteItem *item = FCurrentFavItem;
    // The remembered item is cleared first, so a second call finds null, which is not in FItems,
    // and does nothing.
    FCurrentFavItem = nullptr;
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    if (it == FItems.end())
        return;
    FItems.erase(it);
    // The element is reached through the item, so it has to be deleted before the item.
    delete item->Node; // unlinks the element from "Favorites"
    delete item;
    // The items behind the deleted one move up: the fourth favourite becomes Alt+3, and a tenth
    // one gets Alt+9.
    renumber();
    flush();
}

void TFavoriteBar::miFavPopupClick()
{
    pmFavorites->popup(QCursor::pos());
}

void TFavoriteBar::renumber()
{
    for (size_t i = 0; i < FItems.size(); ++i)
        FItems[i]->setShortcut(shortcutOf(i));
}

void TFavoriteBar::flush()
{
    // A settings file that cannot be written keeps the bar as it is now; nothing is shown.
    if (FIni)
        FIni->Flush();
}
