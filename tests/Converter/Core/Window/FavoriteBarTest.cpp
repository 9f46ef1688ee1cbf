// The favourites bar on its own: captions, shortcuts, the settings file it keeps, its context menu
// and the menus that share its items.
#include "Converter/Core/Window/FavoriteBar.h"

#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "DialogFixtures.h"
#include "TestSupport.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Builds a main window with a toolbar, a Go button and a menu, and hangs the favourites bar on
// them. Tests choose the folder to add through Focused and read the paths of clicked favourites
// from Opened.
class FavoriteBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetGlobalPrompter(Prompter);
        Bar = Window.addToolBar(QStringLiteral("Favorites"));
        Go = new QToolButton(Bar);
        Go->setText(QStringLiteral("Go.."));
        Go->setMenu(new QMenu(Go));
        Bar->addWidget(Go);
        Menu = Window.menuBar()->addMenu(QStringLiteral("&Favorites"));
        Favorites = new TFavoriteBar(&Window, Bar, Go, Menu);
        // Returning false for an empty path is how the fixture says that no folder is focused;
        // add() with two empty strings relies on it.
        Favorites->OnGetFolder = [this](QString &Caption, QString &Path) {
            Caption = Focused.first;
            Path = Focused.second;
            return !Path.isEmpty();
        };
        Favorites->OnOpen = [this](TxmlNode *Node) { Opened << Node->Values("path"); };
        Window.resize(900, 200);
        // The bar gets real geometry only in a shown window, and centreOf and the simulated right
        // clicks depend on it.
        Window.show();
    }
    // The prompter is global, so it is taken out again before the next test.
    void TearDown() override { SetGlobalPrompter(nullptr); }

    QString settingsFile() const { return FDir.path() + QStringLiteral("/desktop.xml"); }
    void load(const QString &FileName)
    {
        Ini = TXMLIni::Create(FileName);
        Favorites->LoadFavorites(Ini);
    }
    // Adds a favourite through the action, as a user would. Focused has to be set first because
    // OnGetFolder reads it while the action runs.
    void add(const QString &Caption, const QString &Path)
    {
        Focused = {Caption, Path};
        Favorites->miAddFavorite->trigger();
    }
    // Gives the plain captions, not the action texts, in which "&" is doubled.
    QStringList captions() const
    {
        QStringList list;
        for (TFavoriteItem *item : Favorites->Items())
            list << item->Caption;
        return list;
    }
    // An item without a shortcut contributes an empty string, so the list stays as long as the
    // list of items.
    QStringList shortcuts() const
    {
        QStringList list;
        for (TFavoriteItem *item : Favorites->Items())
            list << item->shortcut().toString();
        return list;
    }
    // "caption|path" of each "favorite" element in the file on disk.
    QStringList stored() const
    {
        QStringList list;
        // A separate TXMLIni is opened instead of using Ini, so the result shows what was written
        // to the file and not what the bar holds in memory. A file without the Favorites key gives
        // an empty list.
        IXMLIniPtr ini = TXMLIni::Create(settingsFile());
        if (!ini->OpenKey(QStringLiteral("Favorites"), false))
            return list;
        for (TxmlNode *child : *NativeNode(ini->GetKeyNode()))
            list << child->Values("caption") + u'|' + child->Values("path");
        return list;
    }
    // The point is in the bar's own coordinates, as pmFavPopup takes it. Pending events must run
    // first, or an action added just now would still have no place on the bar.
    QPoint centreOf(QAction *Action) const
    {
        QCoreApplication::processEvents(); // lays the bar out
        return Bar->actionGeometry(Action).center();
    }

    // Declared first and so destroyed last: the folder outlives the window and Ini.
    QTemporaryDir FDir;
    std::shared_ptr<TRecordingPrompter> Prompter = std::make_shared<TRecordingPrompter>();
    QMainWindow Window;
    QToolBar *Bar = nullptr;
    QToolButton *Go = nullptr;
    QMenu *Menu = nullptr;
    TFavoriteBar *Favorites = nullptr;
    IXMLIniPtr Ini;
    // Caption, then path.
    std::pair<QString, QString> Focused;
    QStringList Opened;
};

TEST_F(FavoriteBarTest, SameFolderGetsNumberedCaptionsAndEachChangeIsOnDiskAtOnce)
{
    load(settingsFile());
    add(QString(), QString()); // nothing focused: nothing added, nothing written
    EXPECT_TRUE(Favorites->Items().empty());
    EXPECT_FALSE(QFileInfo::exists(settingsFile()));

    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    EXPECT_EQ(stored(), QStringList{QStringLiteral("Data|/srv/Data")});
    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    // Captions compare ignoring case; a name with "&" keeps it visible.
    add(QStringLiteral("data"), QStringLiteral("/home/u/data"));
    add(QStringLiteral("R&D"), QStringLiteral("/srv/R&D"));
    // The number depends on the captions alone, not on the paths. "data" has another path but
    // meets "Data", "Data (1)" and "Data (2)", so it becomes "data (3)" and keeps its own lower
    // case.
    EXPECT_EQ(captions(),
              (QStringList{QStringLiteral("Data"), QStringLiteral("Data (1)"), QStringLiteral("Data (2)"),
                           QStringLiteral("data (3)"), QStringLiteral("R&D")}));
    // Qt takes a single "&" in an action text as a shortcut marker and draws "&&" as one "&".
    // Caption and file keep the single one.
    EXPECT_EQ(Favorites->Items().back()->text(), QStringLiteral("R&&D"));
    EXPECT_EQ(Favorites->Items().back()->toolTip(), QStringLiteral("/srv/R&D"));
    EXPECT_EQ(stored(),
              (QStringList{QStringLiteral("Data|/srv/Data"), QStringLiteral("Data (1)|/srv/Data"),
                           QStringLiteral("Data (2)|/srv/Data"), QStringLiteral("data (3)|/home/u/data"),
                           QStringLiteral("R&D|/srv/R&D")}));

    // The bar, the menu and the F4 popup hold the very same actions.
    QList<QAction *> barItems = Bar->actions().mid(3);
    // The first three entries are no favourites, here and in both menus, so mid(3) leaves the five
    // added ones. The lists hold pointers, so equality means the same action objects in the same
    // order.
    EXPECT_EQ(barItems.size(), 5);
    EXPECT_EQ(Menu->actions().mid(3), barItems);
    EXPECT_EQ(Favorites->pmFavorites->actions().mid(3), barItems);
    EXPECT_EQ(Menu->actions().at(0)->menu(), Go->menu());
    EXPECT_EQ(Menu->actions().at(1), Favorites->miAddFavorite);

    // A click opens the favourite's element.
    Favorites->Items().at(3)->trigger();
    EXPECT_EQ(Opened, QStringList{QStringLiteral("/home/u/data")});
    EXPECT_TRUE(Prompter->Texts.isEmpty());
}

TEST_F(FavoriteBarTest, FirstNineGetAltShortcutsRenumberedAfterADelete)
{
    load(settingsFile());
    for (int i = 1; i <= 10; ++i)
        add(QStringLiteral("f%1").arg(i), QStringLiteral("/f%1").arg(i));
    QStringList expected;
    for (int i = 1; i <= 9; ++i)
        expected << QStringLiteral("Alt+%1").arg(i);
    // The tenth favourite has no digit left and gets no shortcut.
    EXPECT_EQ(shortcuts(), expected + QStringList{QString()});

    // Delete the third through the bar's context menu.
    ASSERT_TRUE(Favorites->pmFavPopup(centreOf(Favorites->Items().at(2))));
    // The delete acts on the favourite that pmFavPopup remembered, so the popup call has to come
    // first and succeed.
    Favorites->miFavDeleteClick();
    EXPECT_EQ(shortcuts(), expected);
    EXPECT_EQ(captions().last(), QStringLiteral("f10"));
    EXPECT_FALSE(captions().contains(QStringLiteral("f3")));
    const QStringList onDisk = stored();
    ASSERT_EQ(onDisk.size(), 9);
    // With f3 gone, f4 moves to index 2 and Alt+3, and f10 moves up to Alt+9.
    EXPECT_EQ(onDisk.at(2), QStringLiteral("f4|/f4"));
    EXPECT_EQ(onDisk.last(), QStringLiteral("f10|/f10"));
    EXPECT_EQ(Bar->actions().size(), 3 + 9);
    EXPECT_EQ(Menu->actions().size(), 3 + 9);

    // A later load numbers the stored order the same way.
    load(settingsFile());
    EXPECT_EQ(shortcuts(), expected);
}

TEST_F(FavoriteBarTest, LoadsOnlyFavoriteElementsAndReplacesEarlierItems)
{
    // Element names match ignoring case, so FAVORITE counts, while the bookmark element and the
    // commented-out favourite are passed over.
    ASSERT_TRUE(testsupport::writeAll(settingsFile(), R"(<?xml version="1.0"?>
<Favorites>
  <favorite caption="A" path="/a"/>
  <bookmark caption="X" path="/x"/>
  <FAVORITE caption="B" path="/b"/>
  <!-- <favorite caption="C" path="/c"/> -->
</Favorites>)"));
    load(settingsFile());
    // A second load must not append: that would give four captions and seven entries on the bar
    // instead of two and five.
    load(settingsFile());
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(shortcuts(), (QStringList{QStringLiteral("Alt+1"), QStringLiteral("Alt+2")}));
    EXPECT_EQ(Bar->actions().size(), 3 + 2);
    // A new caption is checked against the loaded ones.
    add(QStringLiteral("a"), QStringLiteral("/other/a"));
    EXPECT_EQ(captions().last(), QStringLiteral("a (1)"));
}

TEST_F(FavoriteBarTest, ContextMenuOpensOnlyOverAFavourite)
{
    load(settingsFile());
    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    // Sends a right click to the widget of the given action, or to the bar itself at At when the
    // action is null. It reports whether the favourite's menu came up and hides it again, so that
    // the next call starts from a closed menu.
    auto rightClick = [this](QAction *Action, QPoint At) {
        QCoreApplication::processEvents(); // lays the bar out
        QWidget *target = Action ? Bar->widgetForAction(Action) : Bar;
        if (Action)
            At = target->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, At, target->mapToGlobal(At));
        QApplication::sendEvent(target, &event);
        const bool shown = Favorites->pmFav->isVisible();
        Favorites->pmFav->hide();
        return shown;
    };
    EXPECT_FALSE(rightClick(Favorites->miAddFavorite, {}));
    EXPECT_EQ(Favorites->CurrentFavItem(), nullptr);
    // Five pixels from the right edge lies past the last button, on the empty part of the bar.
    EXPECT_FALSE(rightClick(nullptr, QPoint(Bar->width() - 5, Bar->height() / 2)));
    EXPECT_TRUE(rightClick(Favorites->Items().front(), {}));
    EXPECT_EQ(Favorites->CurrentFavItem(), Favorites->Items().front());
    // Delete with nothing remembered does nothing.
    EXPECT_FALSE(Favorites->pmFavPopup(centreOf(Favorites->miAddFavorite)));
    // The earlier right click had remembered the favourite, but the refused popup over the Add
    // button cleared that, so this delete finds nothing and the item stays.
    Favorites->miFavDeleteClick();
    EXPECT_EQ(Favorites->Items().size(), 1u);

    // F4 pops up the shared menu.
    Favorites->miFavPopup->trigger();
    EXPECT_TRUE(Favorites->pmFavorites->isVisible());
    Favorites->pmFavorites->hide();
}

TEST_F(FavoriteBarTest, UnwritableSettingsFileKeepsTheBarAndShowsNothing)
{
    // The settings folder is a file: the store can never be written.
    const QString blocker = FDir.path() + QStringLiteral("/blocker");
    ASSERT_TRUE(testsupport::writeAll(blocker, "not a folder"));
    // A path below a regular file can not be created by any user, so this fails even where folder
    // permissions would not stop the write.
    load(blocker + QStringLiteral("/desktop.xml"));
    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    add(QStringLiteral("Data"), QStringLiteral("/srv/Data"));
    // Numbering, deletion and shortcuts work from the items in memory, so they go on although no
    // change reaches the disk.
    EXPECT_EQ(captions(), (QStringList{QStringLiteral("Data"), QStringLiteral("Data (1)")}));
    ASSERT_TRUE(Favorites->pmFavPopup(centreOf(Favorites->Items().front())));
    Favorites->miFavDeleteClick();
    EXPECT_EQ(captions(), QStringList{QStringLiteral("Data (1)")});
    EXPECT_EQ(shortcuts(), QStringList{QStringLiteral("Alt+1")});
    EXPECT_TRUE(Prompter->Texts.isEmpty());
    EXPECT_EQ(testsupport::readAll(blocker), QByteArray("not a folder"));
}

} // namespace
