/*
 * Builds the help menu of the program and carries out its items: help file, language choice, web
 * links and about box. The constructor creates the fixed items and publishes the object through a
 * global pointer, while the language submenu stays empty until FillLangMenu runs. A language click
 * goes through miLanguageClick to ChangeLanguage, which switches the texts, refills the submenu
 * and then tells the message bus. Web items build a link and hand it to OpenURL, and failures
 * reach the user through ShowError. The about dialog is held apart from the module, behind its own
 * lock.
 */
#include "Common/dmHelp.h"
#include "Common/GTLanguageList.h"
#include "Common/MessageBusIntf.h"
#include "Common/xMessageBox.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCollator>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QPalette>
#include <mutex>

namespace {

TDataModuleHelp *g_help = nullptr;
std::mutex g_aboutLock;
std::shared_ptr<IAboutDialog> g_about;

// Largest content of the file "c" that is passed on to the web site.
constexpr qint64 MaxIdFileSize = 4096;

} // namespace

// WebSiteBase and SocialBase must end with a slash, because ProductId is appended to them
// directly; ContactPage is opened as it stands.
const QString TDataModuleHelp::WebSiteBase = QStringLiteral("https://www.brevandi.com/");
const QString TDataModuleHelp::ContactPage = QStringLiteral("https://www.brevandi.com/contact/");
const QString TDataModuleHelp::SocialBase = QStringLiteral("https://www.facebook.com/");

// Hands out a counted copy taken under the lock, so a caller's dialog stays alive even if another
// one is installed while it runs.
std::shared_ptr<IAboutDialog> AboutDialogClass()
{
    std::lock_guard<std::mutex> guard(g_aboutLock);
    return g_about;
}

void SetAboutDialogClass(std::shared_ptr<IAboutDialog> Dialog)
{
    std::lock_guard<std::mutex> guard(g_aboutLock);
    g_about = std::move(Dialog);
}

// The result points into Items and holds only while that collection is neither changed nor
// destroyed; null when no name matches.
const TPngImageItem *FindPngImage(const TPngImageCollection &Items, const QString &Name)
{
    const int i = IndexOfPngImage(Items, Name);
    return i < 0 ? nullptr : &Items[i];
}

// Case is ignored and the first of several equal names wins; -1 means not found.
int IndexOfPngImage(const TPngImageCollection &Items, const QString &Name)
{
    for (qsizetype i = 0; i < Items.size(); ++i)
        if (Items[i].Name.compare(Name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const TPngImageItem *GetPngImage(const TPngImageList &List, const QString &Name)
{
    return FindPngImage(List.PngImages, Name);
}

int GetPngImageIndex(const TPngImageList &List, const QString &Name)
{
    return IndexOfPngImage(List.PngImages, Name);
}

// Parent owns the new item; with a null Parent the item is in no menu and the caller must delete
// it. Empty Name, ShortCut or OnClick are skipped. The item is also the context of the connection,
// so the callback goes away together with it.
QAction *CreateMenuItem(QMenu *Parent, const QString &Caption, const QString &Name,
                        const QKeySequence &ShortCut, const TNotifyEvent &OnClick)
{
    auto *item = new QAction(Caption, Parent);
    if (!Name.isEmpty())
        item->setObjectName(Name);
    if (!ShortCut.isEmpty())
        item->setShortcut(ShortCut);
    if (OnClick)
        QObject::connect(item, &QAction::triggered, item, [OnClick] { OnClick(); });
    if (Parent)
        Parent->addAction(item);
    return item;
}

QAction *AddMenuSeparator(QMenu *Parent)
{
    return Parent ? Parent->addSeparator() : nullptr;
}

QColor GetSkinPanelColor()
{
    // The light palette draws panel borders in its mid tone; without an application, the light grey
    // of the plain style.
    if (!qApp)
        return QColor(0xD3, 0xD3, 0xD3);
    return QApplication::palette().color(QPalette::Active, QPalette::Mid);
}

TDataModuleHelp *DataModuleHelp()
{
    return g_help;
}

TDataModuleHelp::TDataModuleHelp(QObject *Parent) : QObject(Parent), FMenu(std::make_unique<QMenu>())
{
    setObjectName(QStringLiteral("DataModuleHelp"));
    // A plain alias: FMenu owns the menu, which has no parent widget, so pmHelp must not be
    // deleted.
    pmHelp = FMenu.get();
    pmHelp->setObjectName(QStringLiteral("pmHelp"));

    miHelp = CreateMenuItem(pmHelp, QStringLiteral("Help"), QStringLiteral("miHelp"), QKeySequence(),
                            [this] { miHelpClick(); });
    miLang = new QMenu(QStringLiteral("Language"), pmHelp);
    miLang->setObjectName(QStringLiteral("miLang"));
    miLang->menuAction()->setObjectName(QStringLiteral("miLangItem"));
    pmHelp->addMenu(miLang);
    // QMenu by default shows adjacent separators as one.
    AddMenuSeparator(pmHelp);
    AddMenuSeparator(pmHelp);
    // Made without a callback, as is miCmdParams below, so nothing is connected to its click here.
    miVideoTutorial =
        CreateMenuItem(pmHelp, QStringLiteral("Video tutorial"), QStringLiteral("miVideoTutorial"));
    miWriteUs = CreateMenuItem(pmHelp, QStringLiteral("Contact Us"), QStringLiteral("miWriteUs"),
                               QKeySequence(), [this] { miWriteUsClick(); });
    miWebSite = CreateMenuItem(pmHelp, QStringLiteral("Web Site"), QStringLiteral("miWebSite"),
                               QKeySequence(), [this] { miWebSiteClick(); });
    miFaceBook = CreateMenuItem(pmHelp, QStringLiteral("Find us on Facebook"), QStringLiteral("miFaceBook"),
                                QKeySequence(), [this] { miFaceBookClick(); });
    AddMenuSeparator(pmHelp);
    miCmdParams =
        CreateMenuItem(pmHelp, QStringLiteral("Command Line Params"), QStringLiteral("miCmdParams"));
    miAbout = CreateMenuItem(pmHelp, QStringLiteral("About"), QStringLiteral("miAbout"), QKeySequence(),
                             [this] { miAboutClick(); });

    // The module constructed last becomes the one that DataModuleHelp returns.
    g_help = this;
    const QString id = ProductId();
    // Either format is enough to show the item. The empty id is tested first, as the search would
    // otherwise be for a file named just ".chm".
    const bool hasHelp = !id.isEmpty() && (!FindProgramFile(id + QStringLiteral(".chm")).isEmpty() ||
                                           !FindProgramFile(id + QStringLiteral(".pdf")).isEmpty());
    miHelp->setVisible(hasHelp);
    miHelp->setEnabled(hasHelp);
    miFaceBook->setVisible(false);
    miVideoTutorial->setVisible(false); // shown by a scheme that names a video
    // Runs after the items exist, so that their captions are covered.
    TranslateComponent(pmHelp);
}

TDataModuleHelp::~TDataModuleHelp()
{
    // A newer module may have replaced this one in the global pointer; its registration must
    // survive.
    if (g_help == this)
        g_help = nullptr;
}

void TDataModuleHelp::SetErrorPrompter(std::function<void(const QString &)> Prompter)
{
    FErrorPrompter = std::move(Prompter);
}

void TDataModuleHelp::ShowError(const QString &Text)
{
    if (FErrorPrompter)
        FErrorPrompter(Text);
    else
        ShowPlainMessage(QMessageBox::Critical, Text);
}

QIcon TDataModuleHelp::FlagOf(const QString &Code) const
{
    const TPngImageItem *item = GetPngImage(imFlags, Code);
    return item ? item->Image : QIcon();
}

// Prefers the PDF and falls back to the CHM file. Does nothing when neither is found.
void TDataModuleHelp::miHelpClick()
{
    const QString id = ProductId();
    if (id.isEmpty())
        return;
    QString file = FindProgramFile(id + QStringLiteral(".pdf"));
    if (file.isEmpty())
        file = FindProgramFile(id + QStringLiteral(".chm"));
    if (file.isEmpty())
        return;
    try {
        DesktopOpener()->OpenUrl(QUrl::fromLocalFile(file));
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

void TDataModuleHelp::FillLangMenu()
{
    TGetTextInstance &gt = DefaultInstance();
    auto bindFile = [&gt](const QString &Domain, const QString &Relative) {
        QString file = FindProgramFile(Relative);
        if (file.isEmpty()) {
            // The domain is bound even when the file is not found: to its path in the first
            // program folder, or to the bare relative path when there are no folders.
            const QStringList folders = ProgramFolders();
            file = (folders.isEmpty() ? QString() : folders.first()) + Relative;
        }
        gt.bindtextdomainToFile(Domain, file);
    };
    bindFile(QStringLiteral("langcode"), QStringLiteral("locale/languagecodes.mo"));
    bindFile(QStringLiteral("languages"), QStringLiteral("locale/languages.mo"));

    const TGTLanguageList &list = LanguageList();
    // Sorts indexes instead of the list itself, so each number still selects the matching entry in
    // Codes() and Names().
    std::vector<int> order(size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i)
        order[size_t(i)] = i;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    auto isEnglish = [&list](int i) {
        return list.Codes()[i].compare(QLatin1String("en"), Qt::CaseInsensitive) == 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // English comes first, the rest by name: Deutsch, English, Italiano become English,
        // Deutsch, Italiano. Only the exact code "en" counts as English.
        if (isEnglish(a) != isEnglish(b))
            return isEnglish(a);
        return collator.compare(list.Names()[a], list.Names()[b]) < 0;
    });

    // The clicked item may be the sender of the running click: old items go later, not now.
    for (QAction *old : miLang->actions()) {
        // Taken out at once although deletion is deferred, so that the count of actions at the end
        // sees only the new items.
        miLang->removeAction(old);
        old->deleteLater();
    }
    if (FLangGroup)
        FLangGroup->deleteLater();
    FLangGroup = new QActionGroup(this);
    FLangGroup->setExclusive(true);

    // Two letters are compared with the codes, so a current language "de_AT" ticks the item "de".
    const QString current = gt.GetCurrentLanguage().left(2);
    QAction *ticked = nullptr;
    QAction *first = nullptr;
    for (int index : order) {
        const QString code = list.Codes()[index];
        // The inner lookup turns the code into a text of "langcode", which the outer one then
        // looks up in "languages".
        const QString caption =
            list.Names()[index] + QStringLiteral(" / ") +
            gt.dgettext(QStringLiteral("languages"), gt.dgettext(QStringLiteral("langcode"), code));
        QAction *item = CreateMenuItem(miLang, caption, QStringLiteral("mi") + code);
        item->setCheckable(true);
        // The index in the language list, not the position in the sorted menu; miLanguageClick
        // reads it back.
        item->setData(index);
        item->setIcon(FlagOf(code));
        FLangGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { miLanguageClick(item); });
        if (!first)
            first = item;
        if (!ticked && code.compare(current, Qt::CaseInsensitive) == 0) {
            item->setChecked(true);
            ticked = item;
        }
    }
    // Without a match the first item is ticked, which is English if listed. setChecked does not
    // emit triggered, so filling the menu never changes the language.
    if (!ticked && first)
        first->setChecked(true);
    // A single language offers no choice, so the submenu is hidden.
    miLang->menuAction()->setVisible(miLang->actions().size() > 1);
    miLang->setIcon(FlagOf(current));
}

void TDataModuleHelp::miLanguageClick(QAction *Sender)
{
    if (!Sender)
        return;
    // Item data that is missing or not a number leaves ok false, and the range check guards the
    // access to Codes().
    bool ok = false;
    const int index = Sender->data().toInt(&ok);
    const TGTLanguageList &list = LanguageList();
    if (ok && index >= 0 && index < list.Count())
        ChangeLanguage(list.Codes()[index]);
}

// The order matters: the language is switched before the menu is translated again, and the message
// goes out last, so subscribers find the new language in place. Choosing the current language does
// nothing and publishes nothing.
void TDataModuleHelp::ChangeLanguage(const QString &Code)
{
    TGetTextInstance &gt = DefaultInstance();
    if (Code.compare(gt.GetCurrentLanguage(), Qt::CaseInsensitive) == 0)
        return;
    gt.UseLanguage(Code);
    RetranslateComponent(pmHelp);
    FillLangMenu();
    FindBus();
    if (FBus)
        FBus->Publish(QStringLiteral("language.change"));
}

void TDataModuleHelp::FindBus()
{
    // Asked each time: the application object clears the global bus when it goes, and this module
    // outlives it.
    FBus = GlobalMessageBus();
    FBusInit = FBus != nullptr;
}

// Opens the product page, adding the content of the file "c" as a query value: "A 1" gives
// "?ID=A%201". A missing, unreadable or empty file leaves the plain link.
void TDataModuleHelp::miWebSiteClick()
{
    QString link = WebSiteBase + ProductId();
    const QString idFile = FindProgramFile(QStringLiteral("c"));
    if (!idFile.isEmpty()) {
        QFile f(idFile);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray id = f.read(MaxIdFileSize);
            // Encoded, so that the file's content stays one query value.
            if (!id.isEmpty())
                link += QStringLiteral("?ID=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
        }
    }
    OpenURL(link);
}

void TDataModuleHelp::miWriteUsClick()
{
    OpenURL(ContactPage);
}

void TDataModuleHelp::miFaceBookClick()
{
    OpenURL(SocialBase + ProductId());
}

void TDataModuleHelp::miAboutClick()
{
    ShowAbout();
}

void TDataModuleHelp::ShowAbout()
{
    if (const std::shared_ptr<IAboutDialog> about = AboutDialogClass())
        about->Execute(TNotifyEvent());
    // Once the dialog returns, or if none is installed, the first visible main window is brought
    // to the front.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *main = qobject_cast<QMainWindow *>(w); main && main->isVisible()) {
            main->raise();
            main->activateWindow();
            break;
        }
}

// Tries the general opener first, then the browser explicitly; an exception from one leads to the
// next step. When both fail, the message shows the link itself, so the user can open it by hand.
void TDataModuleHelp::OpenURL(const QString &Link)
{
    const QUrl url(Link, QUrl::TolerantMode);
    const std::shared_ptr<IDesktopOpener> opener = DesktopOpener();
    try {
        opener->OpenUrl(url);
        return;
    } catch (const std::exception &) {
    }
    try {
        opener->OpenInBrowser(url);
        return;
    } catch (const std::exception &) {
    }
    ShowError(_(QStringLiteral("Please, open link ")) + u'\n' + Link + u'\n' +
              _(QStringLiteral("for more details")));
}
