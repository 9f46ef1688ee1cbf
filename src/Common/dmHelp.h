// The Help menu: help file, interface language submenu, the product's web pages and the about box;
// plus small menu and image-list routines shared by the windows.
#pragma once
#include "Common/xProduct.h"
#include <QColor>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class IMessageBusEx;

using TNotifyEvent = std::function<void()>;

// The about box of the main window's subsystem. Execute shows it modally and calls OnContactEmail
// (when given) after it closed with the Yes result.
class IAboutDialog
{
public:
    virtual ~IAboutDialog() = default;
    virtual void Execute(const TNotifyEvent &OnContactEmail) = 0;
};
// The about box the Help menu shows; set by the main window's units, none until then.
std::shared_ptr<IAboutDialog> AboutDialogClass();
void SetAboutDialogClass(std::shared_ptr<IAboutDialog> Dialog);

// A named PNG image of an image list.
struct TPngImageItem
{
    QString Name;
    QIcon Image;
};
using TPngImageCollection = QList<TPngImageItem>;

class TPngImageList
{
public:
    TPngImageCollection PngImages;
    void Add(const QString &Name, const QIcon &Image) { PngImages.append({Name, Image}); }
    int Count() const { return int(PngImages.size()); }
};

// First image whose name equals Name (letter case ignored): the item, or null; its index, or -1.
const TPngImageItem *FindPngImage(const TPngImageCollection &Items, const QString &Name);
int IndexOfPngImage(const TPngImageCollection &Items, const QString &Name);
const TPngImageItem *GetPngImage(const TPngImageList &List, const QString &Name);
int GetPngImageIndex(const TPngImageList &List, const QString &Name);

// A menu item with caption, object name (when given), shortcut and click handler, added to Parent
// (which owns it) when there is one.
QAction *CreateMenuItem(QMenu *Parent, const QString &Caption, const QString &Name = QString(),
                        const QKeySequence &ShortCut = QKeySequence(), const TNotifyEvent &OnClick = {});
QAction *AddMenuSeparator(QMenu *Parent);
// Colour of panel borders in the current style.
QColor GetSkinPanelColor();

class TDataModuleHelp : public QObject
{
    Q_OBJECT
public:
    // Addresses of the product's pages.
    static const QString WebSiteBase; // + ProductId
    static const QString ContactPage;
    static const QString SocialBase; // + ProductId

    explicit TDataModuleHelp(QObject *Parent = nullptr);
    ~TDataModuleHelp() override;

    // The popup menu and its items, in menu order (separators between them as in the menu).
    QMenu *pmHelp = nullptr;
    QAction *miHelp = nullptr;
    QMenu *miLang = nullptr; // the language submenu; shown only with more than one language
    QAction *miVideoTutorial = nullptr;
    QAction *miWriteUs = nullptr;
    QAction *miWebSite = nullptr;
    QAction *miFaceBook = nullptr;
    QAction *miCmdParams = nullptr;
    QAction *miAbout = nullptr;
    TPngImageList im;
    TPngImageList imFlags; // flags named by language code

    // Rebuilds the language submenu from LanguageList().
    void FillLangMenu();
    // Switches the interface language; nothing happens for the current one (letter case ignored).
    void ChangeLanguage(const QString &Code);
    // Opens a link with the desktop, else in the browser, else tells the user to open it.
    void OpenURL(const QString &Link);
    virtual void ShowAbout();
    void FindBus();

    void miHelpClick();
    void miLanguageClick(QAction *Sender);
    void miWebSiteClick();
    void miWriteUsClick();
    void miFaceBookClick();
    void miAboutClick();

    // Where error messages go; a modal message box unless replaced.
    void SetErrorPrompter(std::function<void(const QString &Text)> Prompter);

private:
    void ShowError(const QString &Text);
    QIcon FlagOf(const QString &Code) const;

    std::unique_ptr<QMenu> FMenu;
    QActionGroup *FLangGroup = nullptr;
    IMessageBusEx *FBus = nullptr;
    bool FBusInit = false;
    std::function<void(const QString &)> FErrorPrompter;
};

// The help data module of the program, while one exists.
TDataModuleHelp *DataModuleHelp();
