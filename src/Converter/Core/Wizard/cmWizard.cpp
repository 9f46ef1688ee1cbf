/*
 * Runs a modal option wizard whose pages come from an XML element. Build stores the tree and must
 * come before Execute, which sizes and titles the window, lists the pages whose conditions hold,
 * creates the first one and enters the dialog loop. Next, Back and the page list all move through
 * SelectPage: it creates or reuses a tab, whose activation makes ActivePageChanged load the page,
 * and then lists the pages again, because saved values can change which ones apply. The page list,
 * the tab control and the buttons must agree on the current page; BuildFrameList and Guarded bring
 * them back in line.
 */
#include "Converter/Core/Wizard/cmWizard.h"

#include "Common/cmProp.h"
#include "Common/xAbort.h"
#include "Common/xProduct.h"
#include "Common/xRtti.h"
#include "Common/xXML.h"
#include "Converter/Core/Analytics.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Wizard/xWizardBox.h"
#include "Converter/Core/cmDialog.h"
#include "Converter/Core/dmProject.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

const QByteArray kWizard = QByteArrayLiteral("wizard");
const QByteArray kPage = QByteArrayLiteral("page");
const QByteArray kCategory = QByteArrayLiteral("category");
const QByteArray kClass = QByteArrayLiteral("class");
const QByteArray kCaption = QByteArrayLiteral("caption");
const QByteArray kIf = QByteArrayLiteral("if");

QString captionOf(TxmlNode *Node)
{
    return Node && Node->ValueExists(kCaption) ? Node->Values(kCaption) : QString();
}

} // namespace

QString &WizardHelpBase()
{
    static QString base;
    return base;
}

bool WizardConditionHolds(TCustomProperties *Properties, const QString &Cond)
{
    if (!Properties)
        return false;
    // Runs of "<", "=" and ">" separate the name from the value.
    qsizetype start = -1, end = -1;
    // Finds the first run of operator characters: start is its first index, end the index just
    // after it. "Page.Size<>A4" gives start 9 and end 11, hence the name "Page.Size" and the value
    // "A4". With "Title=" the loop runs out on the operator, so end is 6 and the value is empty.
    for (qsizetype i = 0; i < Cond.size(); ++i) {
        const QChar c = Cond.at(i);
        const bool sep = c == u'<' || c == u'=' || c == u'>';
        if (sep && start < 0)
            start = i;
        if (start >= 0 && !sep) {
            end = i;
            break;
        }
        if (sep)
            end = i + 1;
    }
    // Without an operator the whole text is the name and the value is empty, so such a condition
    // holds when the property's text is empty.
    const QString name = start < 0 ? Cond : Cond.left(start);
    const QString value = start < 0 ? QString() : Cond.mid(end);
    try {
        QObject *obj = Properties;
        QString prop = name;
        // The first dot separates a nested object from its property. When FindProperty yields null
        // for the object, the part after the dot is looked up on the option set itself.
        if (const qsizetype dot = name.indexOf(u'.'); dot >= 0) {
            obj = Properties->FindProperty(name.left(dot));
            prop = name.mid(dot + 1);
        }
        if (!obj)
            obj = Properties;
        const PPropInfo info = GetPropInfo(obj, prop);
        if (!info)
            return false;
        const QString text = GetPropText(obj, info);
        const bool equal = value.compare(text, Qt::CaseInsensitive) == 0;
        // Only "<>" turns the test round; another run, such as "<=", still tests equality. With
        // "A4" stored, "Page.Size<>a4" is equal and negated, so the result is false.
        const bool negated = Cond.contains(QLatin1String("<>"));
        return equal != negated;
    } catch (const std::exception &) {
        return false;
    }
}

QString TranslateCaptionPath(const QString &Caption)
{
    // A translation equal to its source counts as none, and the path is then split. "File\Page"
    // without an entry of its own becomes the translations of "File" and "Page", joined by the
    // backslash again.
    const QString whole = _(Caption);
    if (whole != Caption)
        return whole;
    QStringList parts = Caption.split(u'\\');
    for (QString &part : parts)
        part = _(part);
    return parts.join(u'\\');
}

// --- TWizardTabItem

TWizardTabItem::TWizardTabItem(TCustomWizard *Wizard, QWidget *Parent) : QWidget(Parent), FWizard(Wizard) {}

int TWizardTabItem::Index() const
{
    return FWizard && FWizard->Tabs() ? FWizard->Tabs()->indexOf(const_cast<TWizardTabItem *>(this)) : -1;
}

// --- TCustomWizard

TCustomWizard::TCustomWizard(QWidget *AOwner) : QDialog(AOwner)
{
    // Without a main form the wizard stands for the application while it exists.
    if (!AOwner && !ApplicationMainForm()) {
        SetApplicationMainForm(this);
        FMadeMainForm = true;
    }
    QFont f = font();
    f.setPixelSize(ScaleByScreenDPI(13));
    setFont(f);

    pnLeft = new QWidget(this);
    pnLeft->setObjectName(QStringLiteral("pnLeft"));
    FPageBox = new TxWizardBox(pnLeft);
    FPageBox->SetBackgroundColor(palette().color(QPalette::Button));
    FPageBox->SetActiveFontColor(Qt::black);
    FPageBox->SetInactiveFontColor(Qt::black);
    // The changing callback has to answer through Allow, so BoxChanging catches errors itself and
    // turns them into a refusal. The change callback has no answer to give and runs under Guarded.
    FPageBox->OnChanging = [this](TxWizardBox *, int OldIndex, bool &Allow, int NewIndex) {
        BoxChanging(OldIndex, Allow, NewIndex);
    };
    FPageBox->OnChange = [this](TxWizardBox *) { Guarded([this] { BoxChanged(); }); };
    auto *left = new QVBoxLayout(pnLeft);
    left->setContentsMargins(0, 0, 0, 0);
    left->addWidget(FPageBox);

    pg = new QTabWidget(this);
    pg->setObjectName(QStringLiteral("pg"));
    pg->tabBar()->hide();
    pg->setDocumentMode(true);
    QPalette pal = pg->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pg->setPalette(pal);

    pnBottom = new QFrame(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    pnBottom->setAutoFillBackground(true);
    Bevel1 = new QFrame(pnBottom);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    pnButtons = new QWidget(pnBottom);
    pnButtons->setObjectName(QStringLiteral("pnButtons"));
    bnBack = new QPushButton(QStringLiteral("<< &Back"), pnButtons);
    bnBack->setObjectName(QStringLiteral("bnBack"));
    bnNext = new QPushButton(QStringLiteral("&Next >>"), pnButtons);
    bnNext->setObjectName(QStringLiteral("bnNext"));
    bnCancel = new QPushButton(QStringLiteral("&Cancel"), pnButtons);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));
    bnFinish = new QPushButton(QStringLiteral("&START"), pnButtons);
    bnFinish->setObjectName(QStringLiteral("bnFinish"));
    auto *buttons = new QHBoxLayout(pnButtons);
    buttons->addStretch(1);
    for (QPushButton *b : {bnBack, bnNext, bnFinish, bnCancel}) {
        // In a dialog an auto-default button takes over the Enter key when it gets the focus.
        // Switching that off leaves the choice to SetButtons, which makes Next or Start the
        // default.
        b->setAutoDefault(false);
        StyleButton(b);
        buttons->addWidget(b);
    }
    connect(bnBack, &QPushButton::clicked, this, [this] { Guarded([this] { Back(); }); });
    connect(bnNext, &QPushButton::clicked, this, [this] { Guarded([this] { Next(); }); });
    connect(bnFinish, &QPushButton::clicked, this, [this] { Guarded([this] { Start(); }); });
    connect(bnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    auto *bottom = new QVBoxLayout(pnBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(Bevel1);
    bottom->addWidget(pnButtons);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(pnLeft);
    body->addWidget(pg, 1);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addLayout(body, 1);
    root->addWidget(pnBottom);
    TranslateComponent(this);
}

TCustomWizard::~TCustomWizard()
{
    // The child widgets are deleted after this body has run, and the tab control may report page
    // changes while that happens. Without the hook no handler can run on a half-destroyed wizard.
    disconnect(FTabHook);
    // The main-form role is given up only if this wizard took it and still holds it.
    if (FMadeMainForm && ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
}

void TCustomWizard::StyleButton(QPushButton *Button)
{
    // Flat buttons on the bottom panel. An enabled one reads as the platform's buttons do (button
    // text on the button colour) and keeps that text when hovered or focused; a disabled one is
    // greyed.
    Button->setStyleSheet(QStringLiteral(
        "QPushButton { background: palette(button); border: 1px solid rgb(118,160,190);"
        " color: palette(button-text); padding: 4px 16px; }"
        "QPushButton:disabled { color: rgb(160,160,160); border-color: rgb(205,205,205); }"
        "QPushButton:hover:enabled { background: rgb(214,230,242); }"
        "QPushButton:focus:enabled { border: 2px solid rgb(60,120,170); padding: 3px 15px; }"));
}

void TCustomWizard::Build(TxmlNode *XML, TxmlNode *ExtWizProp)
{
    FWizardRoot = XML ? XML->FindNode(kWizard) : nullptr;
    FExtWizProp = ExtWizProp;
}

bool TCustomWizard::Execute(TCustomProperties *Properties)
{
    if (!FWizardRoot || !Properties)
        return false;
    // A size from the XML counts only when it reaches the default, and both are scaled before they
    // are compared. At a scale of 1, a width of 640 against the default 800 gives 800, while 1000
    // gives 1000.
    auto scaled = [](TxmlNode *Node, const QByteArray &Attr, int Default) {
        const int def = ScaleByScreenDPI(Default);
        if (Node->ValueExists(Attr)) {
            const int v = ScaleByScreenDPI(Node->ValueInt(Attr));
            if (v >= def)
                return v;
        }
        return def;
    };
    const QSize def = GetDefaultSize();
    resize(scaled(FWizardRoot, QByteArrayLiteral("width"), def.width()),
           scaled(FWizardRoot, QByteArrayLiteral("height"), def.height()));
    FProperties = Properties;
    // The placeholder is replaced after the translation, so the text looked up for translation
    // still contains "[converter]".
    FOriginalCaption = _(GetCaption()).replace(QLatin1String("[converter]"), Properties->DefaultExt());
    setWindowTitle(FOriginalCaption);

    BuildFrameList();
    if (pg->count() == 0)
        return true; // nothing to ask

    // The hook is connected only once the first page exists; that page's steps are run by the
    // direct call to ActivePageChanged below, after FExecuting is set.
    FTabHook =
        connect(pg, &QTabWidget::currentChanged, this, [this] { Guarded([this] { ActivePageChanged(); }); });
    FExecuting = true;
    // Restores the state on every way out, an exception included. With FExecuting false
    // SaveCurrent writes nothing, and with the hook gone a second Execute does not end up with two
    // connections.
    struct Unhook
    {
        TCustomWizard *W;
        ~Unhook()
        {
            W->FExecuting = false;
            disconnect(W->FTabHook);
        }
    } unhook{this};
    SetButtons();
    // This call is not under Guarded, so a first page that fails to load makes Execute throw
    // instead of opening the window.
    ActivePageChanged();
    return ShowModal() == QDialog::Accepted;
}

int TCustomWizard::ShowModal()
{
    return exec();
}

QString TCustomWizard::GetCaption()
{
    // The extra element's caption is tried first, then the wizard element's. "[product]" and
    // "[title]" are replaced only when they are the whole caption, unlike "[converter]", which
    // Execute replaces anywhere in the text.
    QString caption = captionOf(FExtWizProp);
    if (caption.isEmpty())
        caption = captionOf(FWizardRoot);
    if (caption.compare(QLatin1String("[product]"), Qt::CaseInsensitive) == 0)
        caption = ProductName();
    else if (caption.compare(QLatin1String("[title]"), Qt::CaseInsensitive) == 0)
        caption = QGuiApplication::applicationDisplayName();
    if (caption.isEmpty())
        caption = ProductName();
    return caption;
}

bool TCustomWizard::ShowWizardPage(const QString &PageName)
{
    return FProperties && FProperties->ShowWizardPage(PageName);
}

bool TCustomWizard::CanStart()
{
    return FProperties && FProperties->CanStart();
}

bool TCustomWizard::PageConditionHolds(const QString &Class, const QString &Cond)
{
    if (Cond.isEmpty())
        return Class.isEmpty() || ShowWizardPage(Class);
    return WizardConditionHolds(FProperties, Cond);
}

bool TCustomWizard::NodeConditionHolds(TxmlNode *Node, bool IsPage)
{
    const QString cond = Node->ValueExists(kIf) ? Node->Values(kIf) : QString();
    return PageConditionHolds(IsPage ? Node->Values(kClass) : QString(), cond);
}

void TCustomWizard::RebuildNode(TxmlNode *Node, QList<QPair<QString, TxmlNode *>> &Pages)
{
    // Children are taken in document order, so the list keeps the order of the XML. A category
    // whose condition fails drops everything below it, even pages whose own condition holds.
    // Elements of other names are passed over.
    for (TxmlNode *child : *Node) {
        if (child->IsName(kCategory)) {
            if (NodeConditionHolds(child, false))
                RebuildNode(child, Pages);
        } else if (child->IsName(kPage)) {
            if (NodeConditionHolds(child, true))
                Pages.append({TranslateCaptionPath(captionOf(child)), child});
        }
    }
}

void TCustomWizard::RebuildPages()
{
    QList<QPair<QString, TxmlNode *>> pages;
    if (FWizardRoot)
        RebuildNode(FWizardRoot, pages);
    FPageBox->SetPages(pages);
}

void TCustomWizard::BuildFrameList()
{
    FPageBox->Clear();
    RebuildPages();
    if (!CurrentPage()) {
        TxmlNode *first = nullptr;
        for (int i = 0; i < FPageBox->Count() && !first; ++i)
            first = FPageBox->Page(i);
        // Without a page to show, the tab control stays empty, which Execute takes as nothing to
        // ask and answers with true.
        if (!first) {
            setResult(QDialog::Accepted);
            return;
        }
        TWizardTabItem *tab = AddPage(first);
        pg->setCurrentWidget(tab);
    }
    // The list has just been filled anew and entries above the current page may have come or gone,
    // so its index is looked up again from its XML element.
    TCommonWizardFrame *frame = CurrentFrame();
    FPageBox->SetPageIndex(frame ? FPageBox->IndexOfPage(frame->WizardNode) : -1);
    SetButtons();
}

TWizardTabItem *TCustomWizard::AddPage(TxmlNode *PageNode)
{
    const QString name = PageNode->Values(kClass);
    const TWizardFrameClass cls = WizardManager().GetFrameClass(name);
    if (!cls)
        throw EAssertionFailed(("Can not find frame " + name).toStdString());
    // The wizard is passed as owner because the frame's constructor finds its wizard by casting
    // the owner; only later is the frame moved into the tab. newInstance gives null when the class
    // has no matching invokable constructor, and the check below reports that as a frame not
    // found.
    QObject *obj = cls->newInstance(Q_ARG(QWidget *, this));
    auto *frame = qobject_cast<TCommonWizardFrame *>(obj);
    if (!frame) {
        delete obj;
        throw EAssertionFailed(("Can not find frame " + name).toStdString());
    }
    // Must be set before Prepare, which builds its video topic from this element's class.
    frame->WizardNode = PageNode;
    auto *tab = new TWizardTabItem(this);
    tab->FFrame = frame;
    auto *fill = new QVBoxLayout(tab);
    fill->setContentsMargins(0, 0, 0, 0);
    frame->setParent(tab);
    fill->addWidget(frame);
    {
        // Adding the first tab activates it; the page-change steps run once it is complete.
        const QSignalBlocker block(pg);
        pg->addTab(tab, captionOf(PageNode));
    }
    frame->Prepare();
    frame->Translate();
    return tab;
}

TWizardTabItem *TCustomWizard::CurrentPage() const
{
    return qobject_cast<TWizardTabItem *>(pg->currentWidget());
}

TCommonWizardFrame *TCustomWizard::CurrentFrame() const
{
    TWizardTabItem *tab = CurrentPage();
    return tab ? tab->FFrame : nullptr;
}

int TCustomWizard::TabIndexOf(const TCommonWizardFrame *Frame) const
{
    for (int i = 0; i < pg->count(); ++i)
        if (auto *tab = qobject_cast<TWizardTabItem *>(pg->widget(i)); tab && tab->FFrame == Frame)
            return i;
    return -1;
}

void TCustomWizard::SelectPage(TxmlNode *Node)
{
    if (!Node)
        return;
    // Tabs are matched by element pointer, so a page visited before keeps its frame, and two
    // elements that name the same class still get separate pages.
    TWizardTabItem *target = nullptr;
    for (int i = 0; i < pg->count() && !target; ++i)
        if (auto *tab = qobject_cast<TWizardTabItem *>(pg->widget(i)); tab && tab->FFrame->WizardNode == Node)
            target = tab;
    if (!target)
        target = AddPage(Node);
    // During Execute, activating another tab runs ActivePageChanged at once through the hook,
    // while the list still has the old index. BuildFrameList then sets the index and the buttons
    // for the new page. If the tab is already current, Qt sends no signal and the page is not
    // loaded again.
    pg->setCurrentWidget(target);
    BuildFrameList();
}

void TCustomWizard::ActivePageChanged()
{
    TWizardTabItem *tab = CurrentPage();
    if (!tab)
        return;
    TCommonWizardFrame *frame = tab->FFrame;
    // The bracket marks the page as updating, so a change handler that calls SaveAndRebuild does
    // nothing while Load fills the controls. The catch clause has to close it as well, or a failed
    // load would leave SaveAndRebuild switched off.
    frame->BeginUpdate();
    try {
        frame->Load();
    } catch (...) {
        frame->EndUpdate();
        throw;
    }
    frame->EndUpdate();
    SetButtons();
    frame->UpdateEx();
    frame->SelectFirstControl();
    PageShown();
    PageChanged(tab);
}

void TCustomWizard::PageShown()
{
    TCommonWizardFrame *frame = CurrentFrame();
    if (TAnalytics *stats = Analytics(); stats && frame)
        stats->sendPageview(frame->FrameClass(), captionOf(frame->WizardNode));
}

TxmlNode *TCustomWizard::NextPage()
{
    int i = FPageBox->PageIndex() + 1;
    if (i < FPageBox->Count() && FPageBox->IsHeader(i))
        ++i;
    return i < FPageBox->Count() ? FPageBox->Page(i) : nullptr;
}

void TCustomWizard::SaveCurrent()
{
    if (TCommonWizardFrame *frame = CurrentFrame(); frame && FExecuting)
        frame->Save();
}

void TCustomWizard::Next()
{
    SaveCurrent();
    SelectPage(NextPage());
}

void TCustomWizard::Back()
{
    // From a page at index 3 with a header at 2, i goes to 2 and then to 1. At the top i ends at
    // -1 and the wizard stays where it is.
    int i = FPageBox->PageIndex() - 1;
    if (i >= 0 && FPageBox->IsHeader(i))
        --i;
    if (i >= 0)
        SelectPage(FPageBox->Page(i));
}

void TCustomWizard::Start()
{
    SaveCurrent();
    // Asked only after saving, because the values just stored can change the answer.
    if (!CanStart()) {
        EnableButton(wbStart, false);
        return;
    }
    accept();
}

void TCustomWizard::Cancel()
{
    reject();
}

void TCustomWizard::SetButtons()
{
    const int index = FPageBox->PageIndex();
    const bool last = index >= FPageBox->Count() - 1;
    if (!last) {
        TCommonWizardFrame *frame = CurrentFrame();
        const bool next = frame ? frame->CanNext() : true;
        EnableButton(wbNext, next);
        bnNext->setDefault(true);
        EnableButton(wbStart, next && CanStart());
    } else {
        EnableButton(wbNext, false);
        bnFinish->setDefault(true);
        EnableButton(wbStart, CanStart());
    }
    // A header at the top has no page to go back to.
    bool back = false;
    for (int i = index - 1; i >= 0 && !back; --i)
        back = !FPageBox->IsHeader(i);
    EnableButton(wbBack, back);
}

void TCustomWizard::EnableButton(TWizardButton Btn, bool Enable)
{
    TCommonWizardFrame *frame = CurrentFrame();
    // Enable is only a request for Next and Start, which are checked here against the page and the
    // option set as well. A page that calls EnableOK(true) therefore cannot open Start while
    // CanStart is false. Back and Cancel follow the request as given.
    const bool canNext = frame ? frame->CanNext() : true;
    switch (Btn) {
    case wbNext:
        bnNext->setEnabled(Enable && FPageBox->PageIndex() < FPageBox->Count() - 1 && canNext);
        break;
    case wbStart:
        bnFinish->setEnabled(Enable && canNext && CanStart());
        break;
    case wbBack:
        bnBack->setEnabled(Enable);
        break;
    case wbCancel:
        bnCancel->setEnabled(Enable);
        break;
    }
}

void TCustomWizard::BoxChanging(int, bool &Allow, int)
{
    TCommonWizardFrame *frame = CurrentFrame();
    if (frame && !frame->CanNext()) {
        Allow = false;
        return;
    }
    // Taking the focus away lets a control finish its edit, as QLineEdit does with
    // editingFinished, so handlers tied to that run before the page is saved.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    try {
        SaveCurrent();
    } catch (const EAbort &) {
        Allow = false;
    } catch (const std::exception &e) {
        Allow = false;
        ShowPrompt(QString::fromStdString(e.what()), mtError);
    }
}

void TCustomWizard::BoxChanged()
{
    int i = FPageBox->PageIndex();
    // A header shows the first page under it.
    if (i >= 0 && FPageBox->IsHeader(i))
        ++i;
    if (i >= 0 && i < FPageBox->Count())
        SelectPage(FPageBox->Page(i));
}

void TCustomWizard::Guarded(const std::function<void()> &Action)
{
    // Calls can nest: a click runs SelectPage, whose tab change enters Guarded again through the
    // hook. An error while loading is then shown by the inner call, and SelectPage still goes on
    // to BuildFrameList.
    try {
        Action();
    } catch (const EAbort &) {
        // The page showed its reason itself and stays.
        if (TCommonWizardFrame *frame = CurrentFrame())
            FPageBox->SetPageIndex(FPageBox->IndexOfPage(frame->WizardNode));
        SetButtons();
    } catch (const std::exception &e) {
        // An event handler must not let an error into the event loop: it is shown, the window
        // stays, and the page list follows the page that is really current.
        ShowPrompt(QString::fromStdString(e.what()), mtError);
        if (TCommonWizardFrame *frame = CurrentFrame())
            FPageBox->SetPageIndex(FPageBox->IndexOfPage(frame->WizardNode));
        SetButtons();
    }
}

void TCustomWizard::DrawBackground(QPainter &Painter, const QRect &Source, const QPoint &Dest)
{
    if (!FFrameBackground.isNull())
        Painter.drawPixmap(Dest, FFrameBackground, Source);
}

bool TCustomWizard::ShowOnlineHelp()
{
    if (WizardHelpBase().isEmpty())
        return false;
    QUrl url(WizardHelpBase());
    // Starting from the address's own query keeps the items it already has; Product and Frame are
    // appended to them.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("Product"), ProductId());
    TCommonWizardFrame *frame = CurrentFrame();
    query.addQueryItem(QStringLiteral("Frame"), frame ? frame->FrameClass() : QString());
    url.setQuery(query);
    try {
        return DesktopOpener()->OpenInBrowser(url);
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromStdString(e.what()), mtError);
        return false;
    }
}

void TCustomWizard::keyPressEvent(QKeyEvent *Event)
{
    // The help key stands for the caption's help button.
    if (Event->key() == Qt::Key_F1) {
        ShowOnlineHelp();
        return;
    }
    QDialog::keyPressEvent(Event);
}

void TCustomWizard::resizeEvent(QResizeEvent *Event)
{
    QDialog::resizeEvent(Event);
    pg->update();
    if (QWidget *page = pg->currentWidget())
        page->update();
}
