// The parts of the main window that the scheme's layout adds besides the pages and the preview:
// the checked-files panel, the tools bar, the help video, the interview; the switch between pages;
// the status bar's contact items.
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/dmHelp.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/MainForm.h"
#include "Converter/Core/Window/UniAbout.h"
#include "Converter/Core/Window/cmInfoMsg.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/frFileBrowse.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/dmProjectImages.h"
#include "Platform/DesktopOpener.h"

#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kCheckedKey = QStringLiteral("Desktop\\Checked");

// An instance of the class registered under the node's "name", or null.
std::unique_ptr<QObject> newNamedInstance(TxmlNode *Node)
{
    // A missing node, an empty name and an unregistered class all end in null. The caller owns the
    // object and has to check its type.
    const QString name = Node ? Node->Values("name") : QString();
    TClassRef cls = name.isEmpty() ? nullptr : GetRegisteredClass(name);
    return std::unique_ptr<QObject>(cls ? cls->newInstance() : nullptr);
}

void openLink(const QString &Link)
{
    if (TDataModuleHelp *help = DataModuleHelp())
        help->OpenURL(Link);
    else
        DesktopOpener()->OpenUrl(QUrl(Link));
}

// Accepts only absolute http or https addresses. Text without a scheme parses as a path with an
// empty host and is refused. QUrl lower-cases the scheme, so the plain comparison also covers
// capitals.
bool isWebPage(const QString &Address)
{
    const QUrl url(Address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// A coarse check that the text can follow "mailto:". The @ may be neither first nor last, so "a@b"
// passes and "a@" does not. A question mark would begin the link's query and a colon could pass
// for another scheme, so both are refused.
bool isMailAddress(const QString &Address)
{
    const qsizetype at = Address.indexOf(u'@');
    return at > 0 && at < Address.size() - 1 && !Address.contains(u' ') && !Address.contains(u'?') &&
           !Address.contains(u':');
}

} // namespace

// One shared set for the whole program, created on the first call. It is returned by reference, so
// a change made through it shows in the next ContactAddressesInUse call.
TContactAddresses &ContactAddresses()
{
    static TContactAddresses addresses;
    return addresses;
}

// ---------------------------------------------------------------------------------------------
// Tools bar, interview, contact items

void TSubMainForm::BuildToolsBar(TxmlNode *Node)
{
    if (!Node)
        return;
    // The bar is created once; a further call adds its tools to the same bar.
    if (!tbTools) {
        tbTools = new QToolBar(QStringLiteral("Tools"), this);
        tbTools->setObjectName(QStringLiteral("tbTools"));
        tbTools->setMovable(false);
        tbTools->setFloatable(false);
        tbTools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        addToolBar(tbTools);
    }
    const TPngImageList &images = ilConvert();
    for (TxmlNode *tool : *Node) {
        if (!tool->IsName("tool"))
            continue;
        const int image = GetPngImageIndex(images, tool->Values("image"));
        // A negative index means the image was not found, and the button then shows its text
        // alone.
        QAction *item =
            tbTools->addAction(image >= 0 ? images.PngImages.at(image).Image : QIcon(), tool->Values("name"));
        item->setToolTip(tool->Values("hint").isEmpty() ? item->text() : tool->Values("hint"));
        // The action keeps a plain pointer to the scheme's node, so the scheme must stay loaded as
        // long as the button can be clicked.
        connect(item, &QAction::triggered, this, [this, tool] { ToolItemClick(tool); });
    }
}

void TSubMainForm::ToolItemClick(TxmlNode *Tool)
{
    if (!Tool)
        return;
    // Stays null when the tool names no properties class, and is passed on to StartConvert like
    // that.
    TPropertiesClass cls = nullptr;
    if (Tool->ValueExists("properties"))
        cls = GetRegisteredClass(Tool->Values("properties"));
    // The road reads only what a converter button's node would give: its type and its wizard.
    TxmlNode node;
    node.SetName("convert");
    for (const char *name : {"value", "wizard"})
        if (Tool->ValueExists(name))
            node.SetValues(name, Tool->Values(name));
    // The lambda refers to the local node, so RunRoad has to finish with it before this method
    // returns.
    RunRoad([this, &node, cls] { StartConvert(&node, cls); });
}

// Shows the dialog named by the layout's "interview" element. FShowInterview is set by
// LoadDesktop, so that has to run first; Force skips the flag. The dialog object belongs to this
// method and is destroyed when it returns.
void TSubMainForm::ShowInterview(bool Force)
{
    if (!FShowInterview && !Force)
        return;
    TxmlNode *layout = SchemeNode("layout");
    std::unique_ptr<QObject> obj = newNamedInstance(layout ? layout->Find("interview") : nullptr);
    if (auto *dialog = qobject_cast<TCustomInfoHtmlDialog *>(obj.get()))
        ShowInfoHtmlDialog(dialog);
}

// Works out the addresses in layers: the shared set, the support address if no e-mail is set, then
// the scheme's "contact" element. The checks come last so that they apply to whichever source won.
// An address that fails is returned empty, which hides its item.
TContactAddresses TSubMainForm::ContactAddressesInUse() const
{
    TContactAddresses result = ContactAddresses();
    if (result.EMail.isEmpty())
        result.EMail = AboutSupportAddress();
    if (TxmlNode *contact = SchemeNode("contact")) {
        const std::pair<const char *, QString *> values[] = {
            {"email", &result.EMail}, {"facebook", &result.Facebook}, {"youtube", &result.YouTube}};
        for (const auto &[name, value] : values)
            if (contact->ValueExists(name))
                *value = contact->Values(name).trimmed();
    }
    if (!isMailAddress(result.EMail))
        result.EMail.clear();
    for (QString *page : {&result.Facebook, &result.YouTube})
        if (!isWebPage(*page))
            page->clear();
    return result;
}

// The first call creates the caption and the bar; each call then updates which items show. Call it
// again after the addresses change.
void TSubMainForm::BuildContactItems()
{
    if (!liSocialCaption) {
        liSocialCaption = new QLabel(QStringLiteral("Contact us  "), this);
        liSocialCaption->setObjectName(QStringLiteral("liSocialCaption"));
        auto *bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("SocialBar"));
        bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        miSocialEMail = bar->addAction(QStringLiteral("E-mail"));
        miSocialEMail->setObjectName(QStringLiteral("miSocialEMail"));
        miSocialFacebook = bar->addAction(QStringLiteral("Facebook"));
        miSocialFacebook->setObjectName(QStringLiteral("miSocialFacebook"));
        miSocialTwitter = bar->addAction(QStringLiteral("Twitter"));
        miSocialTwitter->setObjectName(QStringLiteral("miSocialTwitter"));
        miSocialYouTube = bar->addAction(QStringLiteral("YouTube"));
        miSocialYouTube->setObjectName(QStringLiteral("miSocialYouTube"));
        statusBar()->addPermanentWidget(liSocialCaption);
        statusBar()->addPermanentWidget(bar);
        // The address is read at the click, not when the item is built, so later changes are used.
        connect(miSocialEMail, &QAction::triggered, this, [this] {
            QUrl url(QStringLiteral("mailto:") + ContactAddressesInUse().EMail);
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("subject"), ProductId());
            url.setQuery(query);
            openLink(url.toString(QUrl::FullyEncoded));
        });
        connect(miSocialFacebook, &QAction::triggered, this,
                [this] { openLink(ContactAddressesInUse().Facebook); });
        connect(miSocialYouTube, &QAction::triggered, this,
                [this] { openLink(ContactAddressesInUse().YouTube); });
    }
    const TContactAddresses addresses = ContactAddressesInUse();
    miSocialEMail->setVisible(!addresses.EMail.isEmpty());
    miSocialFacebook->setVisible(!addresses.Facebook.isEmpty());
    miSocialTwitter->setVisible(false); // no page to open
    miSocialYouTube->setVisible(!addresses.YouTube.isEmpty());
    // An action's isVisible reports its own setting, whether or not the bar is on screen, so this
    // also works before the window is shown.
    const bool any =
        miSocialEMail->isVisible() || miSocialFacebook->isVisible() || miSocialYouTube->isVisible();
    liSocialCaption->setVisible(any);
    // The bar has no member of its own and is found by the object name given at creation; the two
    // names must stay the same.
    if (QWidget *bar = statusBar()->findChild<QToolBar *>(QStringLiteral("SocialBar")))
        bar->setVisible(any);
}

// ---------------------------------------------------------------------------------------------
// Help video

void TMainForm::SetupHelpVideo(TxmlNode *Node)
{
    TDataModuleHelp *help = DataModuleHelp();
    if (!help || !help->miVideoTutorial || !Node)
        return;
    QAction *item = help->miVideoTutorial;
    item->setVisible(true);
    item->setData(QVariant::fromValue(static_cast<void *>(Node)));
    // Drops the handler of an earlier call, so that one click does not open several videos.
    disconnect(item, &QAction::triggered, this, nullptr);
    // Copied out of the node, so the click does not depend on the node still existing.
    const QString video = Node->Values("video");
    connect(item, &QAction::triggered, this, [video] { openLink(video); });
}

// ---------------------------------------------------------------------------------------------
// Checked-files panel

QWidget *TMainForm::CheckedControl() const
{
    // The control is kept as a property of the panel. The result is null before a panel has been
    // built, so callers test it or the cast made from it.
    return pnChecked ? qobject_cast<QWidget *>(pnChecked->property("control").value<QObject *>()) : nullptr;
}

// Creates the control named by the node and puts it in a panel beside the pages. If the class is
// unknown or is not a widget, nothing changes and an existing control stays.
void TMainForm::BuildCheckedPanel(TxmlNode *Node)
{
    std::unique_ptr<QObject> obj = newNamedInstance(Node);
    auto *control = qobject_cast<QWidget *>(obj.get());
    if (!control)
        return;
    // From here the panel owns the control through setParent; until now the smart pointer would
    // have deleted an object of the wrong type.
    obj.release();
    if (!pnChecked) {
        // The panel takes the side of the pages and the preview; the tree keeps its own.
        spChecked = new QSplitter(Qt::Horizontal);
        spChecked->setObjectName(QStringLiteral("spChecked"));
        spChecked->setChildrenCollapsible(false);
        // This takes pnMain out of the outer splitter, and spChecked takes over its position next
        // to the tree. Changing a widget's parent hides it, so pnMain is shown again after it is
        // added.
        Splitter->replaceWidget(Splitter->indexOf(pnMain), spChecked);
        spChecked->addWidget(pnMain);
        pnMain->show();
        pnChecked = new QWidget(spChecked);
        pnChecked->setObjectName(QStringLiteral("pnChecked"));
        auto *layout = new QVBoxLayout(pnChecked);
        layout->setContentsMargins(0, 0, 0, 0);
        spChecked->addWidget(pnChecked);
        // Extra width goes to the pages, while the checked-files panel keeps its size.
        spChecked->setStretchFactor(0, 1);
        spChecked->setStretchFactor(1, 0);
        Splitter->setStretchFactor(1, 1);
    }
    // The property still holds the old pointer until setProperty below, so CheckedControl() must
    // not be called in between.
    delete CheckedControl(); // a later "checked" element replaces an earlier one
    control->setParent(pnChecked);
    pnChecked->layout()->addWidget(control);
    pnChecked->setProperty("control", QVariant::fromValue<QObject *>(control));
    pnChecked->resize(std::max(pnChecked->width(), control->minimumWidth()), pnChecked->height());
    pnChecked->show();
    if (auto *list = dynamic_cast<ICheckedList *>(control)) {
        // The list must know its site before the message goes out, as a subscriber may use the
        // list at once.
        list->SetCheckedSite(this);
        if (IMessageBusEx *bus = GlobalMessageBus())
            bus->Publish(QStringLiteral("checksite.init"));
    }
}

// Call this after the pages and the checked panel exist, because it sets up each page according to
// whether the panel holds a list.
void TMainForm::LayoutBuilt()
{
    const bool panelList = dynamic_cast<ICheckedList *>(CheckedControl()) != nullptr;
    for (int i = 0; i < pgMain->count(); ++i) {
        auto *frame = qobject_cast<TBrowseFrame *>(pgMain->widget(i));
        if (!frame)
            continue;
        if (!panelList)
            frame->OnFileCheckChanged = nullptr; // no checked-files panel to follow the checks
        else if (auto *files = qobject_cast<TFileBrowseFrame *>(frame))
            files->SetCanCheckFolders(false);
    }
    // Recorded before the signal is connected, so the first page switch knows which page it is
    // leaving.
    FActivePage = BrowseFrame();
    connect(pgMain, &QTabWidget::currentChanged, this, [this] { pgMainActiveTabChange(); });
}

void TMainForm::CheckFile(const QString &FileName, bool bCheck)
{
    TBrowseFrame *frame = BrowseFrame();
    if (!frame)
        return;
    // The check came from the panel: it must not be announced back to it.
    const TFileCheckChangedEvent saved = frame->OnFileCheckChanged;
    frame->OnFileCheckChanged = nullptr;
    // Puts the handler back on every way out. It must stay off during the call because
    // RestoreCheckedFiles walks the panel's list, and BrowseFileCheckChanged adds to and removes
    // from that same list.
    const auto reattach = qScopeGuard([frame, &saved] { frame->OnFileCheckChanged = saved; });
    frame->CheckFile(FileName, bCheck);
}

void TMainForm::SetListAlign(TCheckedListAlign Align)
{
    // The panel is the splitter's second widget, so it lies below the pages when vertical and to
    // their right otherwise.
    if (spChecked)
        spChecked->setOrientation(Align == clsBottom ? Qt::Vertical : Qt::Horizontal);
}

void TMainForm::SetListVisible(bool Visible)
{
    if (pnChecked)
        pnChecked->setVisible(Visible);
}

// Only sets checks on the active page for the files in the panel's list; it clears none that are
// already there.
void TMainForm::RestoreCheckedFiles()
{
    auto *list = dynamic_cast<ICheckedList *>(CheckedControl());
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i)
        CheckFile(list->GetFile(i), true);
}

void TMainForm::BrowseFileCheckChanged(TBrowseFrame *, const QString &FileName, bool Checked)
{
    auto *list = dynamic_cast<ICheckedList *>(CheckedControl());
    if (!list)
        return;
    if (Checked)
        list->AddFile(FileName);
    else
        list->RemoveFile(FileName);
}

void TMainForm::FillFromCheckedPanel(TFileList &List)
{
    QWidget *control = CheckedControl();
    if (!control)
        return;
    // A provider is asked only while its panel is not hidden. Otherwise the control's plain list
    // is used, if it has one. The base path is computed after the files are in, since it depends
    // on them.
    if (auto *provider = dynamic_cast<ICheckedFileProvider *>(control); provider && !pnChecked->isHidden()) {
        provider->FillFileList(List);
        List.FindBasePath();
    } else if (auto *list = dynamic_cast<ICheckedList *>(control)) {
        for (int i = 0; i < list->Count(); ++i)
            List.Add(list->GetFile(i));
        List.FindBasePath();
    }
}

void TMainForm::LoadCheckedPanel(const IXMLIniPtr &Ini)
{
    // isHidden is true only for a panel hidden explicitly, so settings are also loaded while the
    // window itself is not yet shown.
    if (!pnChecked || pnChecked->isHidden() || !Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kCheckedKey, false))
        return;
    const int width = Ini->ReadInteger(QStringLiteral("width"), pnChecked->width());
    const int total = spChecked->width() - spChecked->handleWidth();
    // The width means something only with the panel at the side. With 900 to share and a stored
    // width of 200, the pages get 700; a width that leaves them nothing is ignored.
    if (spChecked->orientation() == Qt::Horizontal && width > 0 && total > width)
        spChecked->setSizes({total - width, width});
    if (auto *settings = dynamic_cast<ICheckedPanelSettings *>(CheckedControl()))
        settings->Load(Ini);
}

void TMainForm::SaveCheckedPanel(const IXMLIniPtr &Ini)
{
    if (!pnChecked || pnChecked->isHidden() || !Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kCheckedKey, true))
        return;
    Ini->WriteInteger(QStringLiteral("width"), pnChecked->width());
    if (auto *settings = dynamic_cast<ICheckedPanelSettings *>(CheckedControl()))
        settings->Save(Ini);
}

// ---------------------------------------------------------------------------------------------
// Page switching

void TMainForm::LinkEditMenu(TBrowseFrame *Frame)
{
    // The Edit menu holds only the active page's items; they stay the page's own.
    for (QAction *a : miEdit->actions())
        miEdit->removeAction(a);
    // A page without edit items, or no page, leaves the menu empty.
    if (QMenu *edit = Frame ? Frame->EditSubitems() : nullptr)
        miEdit->addActions(edit->actions());
}

void TMainForm::HookPageDrops(TBrowseFrame *Frame)
{
    auto *page = qobject_cast<TFileBrowseFrame *>(Frame);
    if (!page)
        return;
    // Registered before DropTarget() is asked for. This runs at every switch to the page, and
    // assigning OnDrop replaces the handler instead of adding another.
    page->RegisterDropTarget();
    if (TDropPIDLTarget *target = page->DropTarget())
        target->OnDrop = [this](TDropPIDLTarget *, const QMimeData &Data, Qt::DropAction) {
            DropTargetDrop(Data, nullptr);
        };
}

// Hands the window over from the old page to the new one. The old page is deactivated first; the
// new one gets folder, filter, menu and drop handler before it is activated.
void TMainForm::pgMainActiveTabChange()
{
    TBrowseFrame *old = FActivePage;
    TBrowseFrame *page = BrowseFrame();
    if (old == page)
        return;
    FActivePage = page;
    if (old)
        old->ActiveChanged(false);
    if (!page)
        return;
    // The pages share one store: the new page takes the folder the old one listed into it, and
    // the window's filter, without listing again.
    auto *from = qobject_cast<TFileBrowseFrame *>(old);
    // The folder is passed on only between two file pages; any other pair keeps what it has.
    if (auto *to = qobject_cast<TFileBrowseFrame *>(page); from && to)
        to->SetCurrentPIDL(from->CurrentPIDL());
    page->FilterChanged(FFilter.get());
    LinkEditMenu(page);
    HookPageDrops(page);
    page->ActiveChanged(true);
    // BrowseFrame() already returns the new page here, so the panel's checks land on that one.
    RestoreCheckedFiles();
    liFileCount->setText(QLocale().toString(page->FileCount()));
    if (QWidget *control = page->ActiveControl())
        control->setFocus();
}
