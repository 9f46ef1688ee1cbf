#include "Converter/Core/Window/MainForm.h"

#include "Common/FileEnum.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/TimersIntf.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xAbort.h"
#include "Common/xFileUtil.h"
#include "Common/xLogFile.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/Formats/AutomateEntry.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Formats/PrintProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/AdvFilterDlg.h"
#include "Converter/Core/Window/CmdHelpDlgIE.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/FavoriteBar.h"
#include "Converter/Core/Window/FormPlacement.h"
#include "Converter/Core/Window/InvalidProductDlg.h"
#include "Converter/Core/Window/LogDlg.h"
#include "Converter/Core/Window/OptionsDlg.h"
#include "Converter/Core/Window/PrintHook.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/TarvunoToolbar.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Converter/Core/Window/frFileBrowse.h"
#include "Converter/Core/Window/frInfoLayoutToolbar.h"
#include "Converter/Core/Window/frListBrowse.h"
#include "Converter/Core/cmConverter.h"
#include "Converter/Core/cmDialog.h"
#include "Converter/Core/cmPausedWork.h"
#include "Converter/Core/cmTaskController.h"
#include "Converter/Core/dmProject.h"
#include "Converter/Core/dmProjectImages.h"
#include "Converter/Core/frInfo.h"
#include "Platform/Cp1252.h"
#include "Platform/DesktopOpener.h"
#include "Platform/GetText.h"
#include "Platform/UserKeyStore.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWheelEvent>
#include <QWidgetAction>

Q_LOGGING_CATEGORY(lcMainForm, "kovelta.mainform", QtWarningMsg)

namespace {

const QString kDesktop = QStringLiteral("Desktop");
const QString kPropertiesKey = QStringLiteral("Desktop\\Properties");
const QString kTimerRefreshTree = QStringLiteral("TimerRefreshTree");
constexpr int kMaxPathBytes = 1024;

QString attr(TxmlNode *Node, const char *Name)
{
    return Node ? Node->Values(QByteArray(Name)) : QString();
}

// A converter button: its node is the scheme's convert element behind it (none for Print and
// Report).
class TConverterItem : public TTarvunoItem
{
public:
    explicit TConverterItem(TxmlNode *ANode, QWidget *Parent = nullptr) : TTarvunoItem(Parent), Node(ANode) {}
    TxmlNode *Node;
};

QIcon imageOf(const TPngImageList *List, int Index)
{
    if (!List || Index < 0 || Index >= List->Count())
        return QIcon();
    return List->PngImages.at(Index).Image;
}

TProjectData *project()
{
    return ProjectData();
}

QString settingsKeyOf(TPropertiesClass Class)
{
    if (Class == DefaultPropertiesClass())
        return kPropertiesKey;
    return kPropertiesKey + u'\\' + QString::fromLatin1(Class->className());
}

bool isReportProperties(TCustomProperties *Properties)
{
    const QMetaObject *report = ReportPropertiesClass();
    return report && Properties && Properties->metaObject()->inherits(report);
}

// A road that ends with a message: the user learns why nothing happened.
void showInfo(const QString &Text)
{
    ShowPrompt(Text, mtInformation);
}

} // namespace

TSubMainForm *MainForm()
{
    return qobject_cast<TSubMainForm *>(ApplicationMainForm());
}

// ---------------------------------------------------------------------------------------------
// TSubMainForm

TSubMainForm::TSubMainForm(QWidget *Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    // Menus.
    miFile = menuBar()->addMenu(QStringLiteral("&File"));
    miFile->setObjectName(QStringLiteral("miFile"));
    // Offered only by a scheme whose batches can pause (BuildConvertToolbar).
    miContinueWork = miFile->addAction(QStringLiteral("Continue paused work"));
    miContinueWork->setObjectName(QStringLiteral("miContinueWork"));
    miContinueWork->setVisible(false);
    connect(miContinueWork, &QAction::triggered, this, [this] { ContinuePausedWork(); });
    miRefresh = miFile->addAction(QStringLiteral("&Refresh"));
    miRefresh->setObjectName(QStringLiteral("miRefresh"));
    miRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    miOptions = miFile->addAction(QStringLiteral("&Options"));
    miOptions->setObjectName(QStringLiteral("miOptions"));
    connect(miOptions, &QAction::triggered, this, [this] { GuardAction([] { TOptionsDialog::Run(); }); });
    miFile->addSeparator();
    miExit = miFile->addAction(QStringLiteral("E&xit"));
    miExit->setObjectName(QStringLiteral("miExit"));
    miExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    connect(miExit, &QAction::triggered, this, &QWidget::close);
    miProcess = menuBar()->addMenu(QStringLiteral("&Process"));
    miProcess->setObjectName(QStringLiteral("miProcess"));
    miEdit = menuBar()->addMenu(QStringLiteral("&Edit"));
    miEdit->setObjectName(QStringLiteral("miEdit"));
    miFavorites = menuBar()->addMenu(QStringLiteral("&Favorites"));
    miFavorites->setObjectName(QStringLiteral("miFavorites"));
    miHelp = menuBar()->addMenu(QStringLiteral("&Help"));
    miHelp->setObjectName(QStringLiteral("miHelp"));

    // Favourites bar: "Go..", then the favourites' own items.
    FavoriteBar = addToolBar(QStringLiteral("Favorites"));
    FavoriteBar->setObjectName(QStringLiteral("FavoriteBar"));
    FavoriteBar->setMovable(false);
    FavoriteBar->setFloatable(false);
    miGo = new QToolButton(FavoriteBar);
    miGo->setObjectName(QStringLiteral("miGo"));
    miGo->setText(QStringLiteral("Go.."));
    miGo->setToolButtonStyle(Qt::ToolButtonTextOnly);
    miGo->setPopupMode(QToolButton::InstantPopup);
    auto *goMenu = new QMenu(miGo);
    edFolder = new QLineEdit(goMenu);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    edFolder->setMinimumWidth(360);
    auto *goAction = new QWidgetAction(goMenu);
    goAction->setDefaultWidget(edFolder);
    goMenu->addAction(goAction);
    miGo->setMenu(goMenu);
    FavoriteBar->addWidget(miGo);
    FFavorites = new TFavoriteBar(this, FavoriteBar, miGo, miFavorites);
    FFavorites->OnOpen = [this](TxmlNode *Node) { GuardAction([this, Node] { OpenFavorite(Node); }); };

    // Convert-to panel and filter bar share the top row.
    addToolBarBreak();
    pnConvert = new QWidget(this);
    pnConvert->setObjectName(QStringLiteral("pnConvert"));
    auto *convertLayout = new QHBoxLayout(pnConvert);
    convertLayout->setContentsMargins(2, 0, 2, 0);
    liConvert = new QLabel(pnConvert);
    liConvert->setObjectName(QStringLiteral("liConvert"));
    convertLayout->addWidget(liConvert);
    tbConvert = new TTarvunoToolbar(pnConvert);
    tbConvert->setObjectName(QStringLiteral("tbConvert"));
    tbConvert->setMovable(false);
    tbConvert->setFloatable(false);
    tbConvert->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbConvert->setIconSize(QSize(32, 32));
    convertLayout->addWidget(tbConvert);
    convertLayout->addStretch(1);
    auto *convertBar = addToolBar(QStringLiteral("Convert to"));
    convertBar->setObjectName(QStringLiteral("SpTBXDock3"));
    convertBar->setMovable(false);
    convertBar->setFloatable(false);
    convertBar->addWidget(pnConvert);

    addToolBarBreak();
    FilterBar = addToolBar(QStringLiteral("Filter"));
    FilterBar->setObjectName(QStringLiteral("FilterBar"));
    FilterBar->setMovable(false);
    FilterBar->setFloatable(false);
    liFilter = new QLabel(QStringLiteral("Filter:"), FilterBar);
    liFilter->setObjectName(QStringLiteral("liFilter"));
    liFilter->setContentsMargins(4, 0, 4, 0);
    FilterBar->addWidget(liFilter);
    edFilter = new QComboBox(FilterBar);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    edFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    edFilter->setMinimumContentsLength(30);
    FilterBar->addWidget(edFilter);
    miAdvancedFilter = FilterBar->addAction(QStringLiteral("Advanced filter"));
    miAdvancedFilter->setObjectName(QStringLiteral("miAdvancedFilter"));
    connect(miAdvancedFilter, &QAction::triggered, this,
            [this] { GuardAction([this] { miAdvancedFilterClick(); }); });

    // Tree | (pages | info pane).
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    pnTree = new QWidget(Splitter);
    pnTree->setObjectName(QStringLiteral("pnTree"));
    auto *treeLayout = new QVBoxLayout(pnTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(2);
    pnMain = new QSplitter(Qt::Vertical, Splitter);
    pnMain->setObjectName(QStringLiteral("pnMain"));
    pnMain->setChildrenCollapsible(false);
    pgMain = new QTabWidget(pnMain);
    pgMain->setObjectName(QStringLiteral("pgMain"));
    pgMain->setDocumentMode(true);
    pnInfo = new QWidget(pnMain);
    pnInfo->setObjectName(QStringLiteral("pnInfo"));
    auto *infoLayout = new QVBoxLayout(pnInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    pnMain->setStretchFactor(0, 1);
    pnMain->setStretchFactor(1, 0);
    setCentralWidget(Splitter);

    // Status bar with the file count.
    liFileCountCaption = new QLabel(QStringLiteral(" Items:  "), this);
    liFileCountCaption->setObjectName(QStringLiteral("liFileCountCaption"));
    liFileCount = new QLabel(this);
    liFileCount->setObjectName(QStringLiteral("liFileCount"));
    statusBar()->addWidget(liFileCountCaption);
    statusBar()->addWidget(liFileCount, 1);

    FFilter = std::make_unique<TFilterProperties>();
}

TSubMainForm::~TSubMainForm()
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    if (ITimers *timers = GlobalTimers())
        timers->DelTimers(this);
    if (ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
}

TxmlNode *TSubMainForm::SchemeNode(const char *Name) const
{
    TProjectData *p = project();
    TxmlNode *scheme = p ? p->SchemeXML() : nullptr;
    return scheme ? scheme->FindNode(QByteArray(Name)) : nullptr;
}

void TSubMainForm::PostMessage(int Message)
{
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(Message)));
}

void TSubMainForm::FormCreate()
{
    if (FFormCreated)
        return;
    FFormCreated = true;
    SetApplicationMainForm(this, true);
    if (TerminateRequested())
        return;
    setWindowTitle(QApplication::applicationDisplayName().isEmpty() ? QApplication::applicationName()
                                                                    : QApplication::applicationDisplayName());
    // A report button needs the report's source and columns.
    if (QFileInfo(SchemeFolder() + QStringLiteral("Report.xml")).isFile() &&
        (!ReportPropertiesClass() || !ReportColumnsBuilder()))
        throw std::runtime_error("ReportSource class not defined");
    if (TDataModuleHelp *help = DataModuleHelp())
        if (help->pmHelp)
            miHelp->addActions(help->pmHelp->actions());
    if (miHelp->actions().isEmpty())
        miHelp->menuAction()->setVisible(false);
    if (TProjectData *p = project())
        p->CheckCommandKeys();
    if (TDataModuleHelp *help = DataModuleHelp(); help && help->miCmdParams) {
        const std::shared_ptr<TCommandKeys> keys = project() ? project()->CommandKeys : nullptr;
        help->miCmdParams->setVisible(keys != nullptr);
        help->miCmdParams->setEnabled(true);
        connect(help->miCmdParams, &QAction::triggered, this,
                [this, keys] { GuardAction([&keys] { ShowCmdHelp(keys.get()); }); });
    }
    // Set at creation only: a resume leaves the file in place, a pause in this run makes one later.
    miContinueWork->setEnabled(QFileInfo::exists(PausedWorkFileName()));
    RegisterFileCheckedDispose();
    if (IMessageBusEx *bus = GlobalMessageBus()) {
        bus->Subscribe(QStringLiteral("language.change"), this,
                       [this](IMessageBus *, const QString &, Variant &) { LanguageChanged(); });
        bus->Subscribe(QStringLiteral("filter.request"), this,
                       [this](IMessageBus *, const QString &, void *Data) {
                           if (Data)
                               static_cast<TFilterRequest *>(Data)->Filter = FFilter.get();
                       });
    }
    // Inactive until a conversion runs; a desktop without a tray shows nothing.
    FTrayInfo = new QSystemTrayIcon(
        windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon(), this);
    FTrayInfo->setObjectName(QStringLiteral("FTrayInfo"));
    connect(FTrayInfo, &QSystemTrayIcon::messageClicked, FTrayInfo, &QSystemTrayIcon::hide);
    BuildContactItems();
    connect(edFilter, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) {
        if (FFilterChangeAttached)
            GuardAction([this] { edFilterChange(); });
    });
    FFilterChangeAttached = true;
    BuildConvertToolbar();
    BuildFilterList();
    LoadWindowPlacement();
    LoadLanguage(project() ? project()->DesktopIni() : IXMLIniPtr());
    PostMessage(WM_DEFERREDINIT);
}

void TSubMainForm::RegisterFileCheckedDispose()
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Inscribe(QStringLiteral("file.checked"), DisposeCheckFileData);
}

bool TSubMainForm::event(QEvent *Event)
{
    if (Event->type() == QEvent::Type(WM_DEFERREDINIT)) {
        GuardAction([this] { DeferredInit(); });
        return true;
    }
    return QMainWindow::event(Event);
}

void TSubMainForm::DeferredInit()
{
    TranslateComponent(this);
    AdjustConvertPanelWidth();
    InitComplete();
}

void TSubMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TSubMainForm::FormShow()
{
    if (TerminateRequested())
        return;
    // The stored sizes are measured against the panels as they are shown.
    if (layout())
        layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (TProjectData *p = project())
        LoadDesktop(p->DesktopIni());
    for (QLabel *label : {liFileCountCaption, liSocialCaption}) {
        if (!label)
            continue;
        const QString text = _(label->text().trimmed());
        label->setText(text + u' ');
    }
    if (TBrowseFrame *frame = BrowseFrame())
        frame->ActiveChanged(true);
}

void TSubMainForm::closeEvent(QCloseEvent *Event)
{
    if (FRoadRunning) {
        // A conversion runs in this window's thread: closing now would pull its data away.
        Event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(Event);
}

void TSubMainForm::FormClose()
{
    try {
        if (TProjectData *p = project())
            SaveDesktop(p->DesktopIni());
        ShowInterview(false);
    } catch (const std::exception &E) {
        showInfo(QString::fromUtf8(E.what()));
    }
}

// --- Language

QString TSubMainForm::LanguageCode(const QString &Stored)
{
    const QString code = Stored.left(2);
    if (code.size() != 2)
        return QString();
    for (const QChar c : code)
        if (!(c.isLetter() && c.unicode() < 128))
            return QString();
    return code.toLower();
}

void TSubMainForm::LoadLanguage(const IXMLIniPtr &Ini)
{
    QString stored;
    if (Ini) {
        TXMLIniKeyGuard guard(Ini);
        if (Ini->OpenKey(kDesktop, false))
            stored = Ini->ReadString(QStringLiteral("language"), QString());
    }
    if (stored.isEmpty())
        stored = ReadUserLanguage();
    const QString code = LanguageCode(stored);
    if (!code.isEmpty())
        UseLanguage(code);
    setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    RebuildFilterList();
}

void TSubMainForm::LanguageChanged()
{
    RebuildFilterList();
    RetranslateComponent(this);
    AdjustConvertPanelWidth();
}

// --- Convert-to toolbar

int TSubMainForm::FindConvertImage(const QString &Name)
{
    return GetPngImageIndex(ilConvert(), Name);
}

int TSubMainForm::FindFilterImage(const QString &Name)
{
    return GetPngImageIndex(ilFilter(), Name);
}

void TSubMainForm::AddConvertItems(TxmlNode *Node, QMenu *ParentMenu)
{
    for (TxmlNode *child : *Node) {
        if (child->IsName("separator")) {
            if (ParentMenu)
                ParentMenu->addSeparator();
            else
                tbConvert->addSeparator();
            continue;
        }
        if (!child->IsName("convert"))
            continue;
        const QString caption = attr(child, "name");
        const QIcon icon = imageOf(&ilConvert(), FindConvertImage(attr(child, "image")));
        const bool hasChildren = child->Find("convert") != nullptr;
        const bool hasValue = !attr(child, "value").isEmpty();
        if (ParentMenu) {
            if (hasChildren) {
                QMenu *sub = ParentMenu->addMenu(icon, caption);
                if (hasValue)
                    connect(sub->menuAction(), &QAction::triggered, this,
                            [this, child] { ConvertItemClick(child); });
                AddConvertItems(child, sub);
            } else {
                QAction *a = ParentMenu->addAction(icon, caption);
                connect(a, &QAction::triggered, this, [this, child] { ConvertItemClick(child); });
            }
            continue;
        }
        auto *item = new TConverterItem(child, tbConvert);
        item->setObjectName(QStringLiteral("convert_") + caption);
        item->setText(caption);
        item->setIcon(icon);
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        item->setIconSize(QSize(32, 32));
        if (hasChildren) {
            auto *menu = new QMenu(item);
            AddConvertItems(child, menu);
            item->setMenu(menu);
            // A node with a value of its own converts from the button's face; the arrow opens the menu.
            item->setPopupMode(hasValue ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
        }
        if (hasValue)
            connect(item, &QToolButton::clicked, this, [this, child] { ConvertItemClick(child); });
        tbConvert->addWidget(item);
        const QString group = attr(child, "group");
        if (!group.isEmpty()) {
            tbConvert->Groups().Get(group)->Add(item);
            tbConvert->GroupsChanged();
        }
        // The Process menu mirrors the buttons.
        if (hasChildren) {
            QMenu *sub = miProcess->addMenu(icon, caption);
            if (hasValue)
                connect(sub->addAction(caption), &QAction::triggered, this,
                        [this, child] { ConvertItemClick(child); });
            AddConvertItems(child, sub);
        } else {
            QAction *a = miProcess->addAction(icon, caption);
            connect(a, &QAction::triggered, this, [this, child] { ConvertItemClick(child); });
        }
    }
}

void TSubMainForm::BuildConvertToolbar()
{
    TxmlNode *converters = SchemeNode("converters");
    if (!converters)
        return;
    miContinueWork->setVisible(project() && project()->CanPause());
    tbConvert->setUpdatesEnabled(false);
    // The product shows no caption in front of its buttons.
    liConvert->clear();
    liConvert->setVisible(false);
    AddConvertItems(converters, nullptr);
    const auto addEntry = [this](const QString &Caption, const QString &Name, QIcon Icon,
                                 std::function<void()> Click, bool Wide) {
        if (Wide)
            tbConvert->addWidget(new TWideSeparatorItem(tbConvert));
        else
            tbConvert->addSeparator();
        auto *item = new TConverterItem(nullptr, tbConvert);
        item->setObjectName(Name);
        item->setText(Caption);
        item->setIcon(Icon);
        item->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        item->setIconSize(QSize(32, 32));
        connect(item, &QToolButton::clicked, this, [Click] { Click(); });
        QAction *action = tbConvert->addWidget(item);
        action->setObjectName(Name);
        QAction *menuItem = miProcess->addAction(Icon, Caption);
        connect(menuItem, &QAction::triggered, this, [Click] { Click(); });
        return action;
    };
    if (CanPrint())
        miPrint = addEntry(
            QStringLiteral("Print"), QStringLiteral("miPrint"),
            style()->standardIcon(QStyle::SP_FileDialogDetailedView), [this] { Print(); }, false);
    if (QFileInfo(SchemeFolder() + QStringLiteral("Automate.xml")).isFile())
        miAutomate = addEntry(
            QStringLiteral("Automate"), QStringLiteral("miAutomate"),
            style()->standardIcon(QStyle::SP_BrowserReload), [this] { MakeAutomation(); }, false);
    if (XMLFileOrResourceExists(SchemeFolder() + QStringLiteral("Report.xml")))
        miReport = addEntry(
            QStringLiteral("Report"), QStringLiteral("miReport"),
            style()->standardIcon(QStyle::SP_FileDialogListView), [this] { BuildReport(); }, true);
    ConvertToolbarBuilt();
    // One converter alone is shown bold.
    QList<TTarvunoItem *> items;
    int entries = 0;
    for (QAction *a : tbConvert->actions()) {
        ++entries;
        if (auto *w = qobject_cast<TTarvunoItem *>(tbConvert->widgetForAction(a)))
            items << w;
    }
    if (entries == 1 && items.size() == 1) {
        QFont f = items.front()->font();
        f.setBold(true);
        items.front()->setFont(f);
    }
    tbConvert->setUpdatesEnabled(true);
    AdjustConvertPanelWidth();
}

void TSubMainForm::AdjustConvertPanelWidth()
{
    int width = 0;
    for (QAction *a : tbConvert->actions())
        if (QWidget *w = tbConvert->widgetForAction(a))
            width += w->sizeHint().width();
    pnConvert->setMinimumWidth(width + 5);
}

// --- Filter bar

bool TSubMainForm::IsPrimaryFilter() const
{
    TxmlNode *filter = SchemeNode("filter");
    if (!filter)
        return false;
    for (TxmlNode *item : *filter)
        if (item->IsName("item") &&
            attr(item, "primary").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TSubMainForm::BuildFilterList()
{
    const TPngImageList *images = &ilFilter();
    const bool attached = FFilterChangeAttached;
    FFilterChangeAttached = false;
    edFilter->clear();
    FFilterEntries.clear();
    const auto add = [&](const QString &Caption, const QString &Filter, int Image) {
        FFilterEntries.push_back({Filter, Image});
        edFilter->addItem(imageOf(images, Image), Caption);
    };
    QString collected;
    if (TxmlNode *filter = SchemeNode("filter")) {
        for (TxmlNode *item : *filter) {
            if (QString::fromLatin1(item->Name()).toLower() != QLatin1String("item"))
                continue;
            const QString ext = attr(item, "ext");
            const QString masks = QStringLiteral("*.") + QString(ext).replace(u';', QStringLiteral(";*."));
            const QString name = attr(item, "name");
            const QString caption = name.isEmpty() ? masks : _(name) + QStringLiteral(" (") + masks + u')';
            const int image = item->ValueExists("image") ? FindFilterImage(attr(item, "image"))
                                                         : FindFilterImage(ext.section(u';', 0, 0));
            add(caption, ext, image);
            collected += u';' + ext;
        }
    }
    int selected = 0;
    if (!collected.isEmpty() && edFilter->count() > 1) {
        collected.remove(0, 1);
        add(_(QStringLiteral("All supported files")), collected,
            FindFilterImage(QStringLiteral("all_files")));
        selected = edFilter->count() - 1;
    }
    add(_(QStringLiteral("All files")) + QStringLiteral(" (*.*)"), QStringLiteral("*"),
        FindFilterImage(QStringLiteral("any_file")));
    edFilter->setCurrentIndex(selected);
    FFilterChangeAttached = attached;
    if (attached)
        edFilterChange();
}

void TSubMainForm::RebuildFilterList()
{
    const int index = edFilter->currentIndex();
    const bool attached = FFilterChangeAttached;
    FFilterChangeAttached = false;
    BuildFilterList();
    if (index >= 0 && index < edFilter->count())
        edFilter->setCurrentIndex(index);
    FFilterChangeAttached = attached;
}

void TSubMainForm::edFilterChange()
{
    const int index = edFilter->currentIndex();
    if (!BrowseFrame() || index < 0 || index >= int(FFilterEntries.size()))
        return;
    FFilter->SetExtensions(FFilterEntries[size_t(index)].Filter);
    ApplyFilter();
}

void TSubMainForm::ApplyFilter()
{
    if (TBrowseFrame *frame = BrowseFrame())
        frame->FilterChanged(FFilter.get());
}

void TSubMainForm::UpdateAdvancedFilterState()
{
    // The action's own font is what the bar's button shows.
    QFont f = miAdvancedFilter->font();
    f.setBold(FFilter->AdvancedUsed());
    miAdvancedFilter->setFont(f);
}

void TSubMainForm::miAdvancedFilterClick()
{
    TAdvancedFilterDialog dialog(this);
    if (dialog.Execute(FFilter.get()))
        ApplyFilter();
}

// --- Convert road

void TSubMainForm::RunRoad(const std::function<void()> &Road, bool Held)
{
    if (FRoadRunning && !Held)
        return; // one road at a time: a second request while one runs is refused
    FRoadRunning = true;
    setEnabled(false);
    GuardAction(Road);
    setEnabled(true);
    FRoadRunning = false;
}

void TSubMainForm::GuardAction(const std::function<void()> &Action)
{
    QString error;
    try {
        Action();
        return;
    } catch (const EAbort &) {
        return; // the user cancelled, or was told already
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // An unknown target, a failed check or a broken writer: tell the user rather than end the
    // program.
    qCWarning(lcMainForm) << error;
    ShowPrompt(error, mtError);
}

void TSubMainForm::ConvertItemClick(TxmlNode *Node)
{
    RunRoad([this, Node] { StartConvert(Node, nullptr); });
}

bool TSubMainForm::StartConvert(TxmlNode *Node, TPropertiesClass PropertiesClass)
{
    if (!PropertiesClass)
        PropertiesClass = DefaultPropertiesClass();
    if (!PropertiesClass)
        throw EAssertionFailed("PropertiesClass not defined");
    const bool defaultClass = PropertiesClass == DefaultPropertiesClass();
    const QString key = settingsKeyOf(PropertiesClass);
    std::unique_ptr<TCustomProperties> props(
        qobject_cast<TCustomProperties *>(PropertiesClass->newInstance()));
    if (!props)
        throw EAssertionFailed("PropertiesClass not defined");
    TProjectData *p = project();
    IXMLIniPtr ini = p ? p->DesktopIni() : IXMLIniPtr();
    if (ini) {
        TXMLIniKeyGuard guard(ini);
        if (ini->OpenKey(key, false))
            props->LoadFromIni(ini);
    }

    // The log: the first free number in the log folder, the file made at once so that a second
    // road cannot take the same name.
    const QString logFolder =
        p && p->GlobalOptions() ? p->GlobalOptions()->LogPath() : IncludeTrailingDelimiter(GetTempFolder());
    ForceFolder(logFolder);
    QString logName;
    for (int attempt = 0; attempt < 100 && logName.isEmpty(); ++attempt) {
        const QString candidate =
            GetUniqueNumberedName(logFolder + ProductId() + QStringLiteral(" ????.log"));
        QFile f(candidate);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            logName = candidate;
    }
    if (logName.isEmpty())
        throw EFCreateError(
            QStringLiteral("Cannot create file \"%1\"").arg(logFolder + ProductId()).toStdString());
    props->SetLogFileName(logName);
    props->SetLogVerbosity(lvDetail);
    // A road that converts nothing (no files, a refused file, a cancelled wizard or collection,
    // an error) leaves no log behind, log folder or not.
    bool started = false;
    const auto dropLog = [&] {
        props->SetLog(nullptr);
        QFile::remove(logName);
    };
    const std::unique_ptr<void, std::function<void(void *)>> logGuard(this, [&](void *) {
        if (!started)
            dropLog();
    });

    const QString value = attr(Node, "value");
    if (!value.isEmpty() || defaultClass)
        props->SetConvertTypeStr(value);

    bool ok = false;
    try {
        ok = defaultClass ? PrepareFileList(props.get(), Node) : PrepareReport(props.get(), Node);
    } catch (const EReadError &E) {
        showInfo(QString::fromUtf8(E.what()));
        ok = false;
    }
    if (!ok)
        return false;
    const QString wizardName = p && Node ? p->FindWizard(Node) : QString();
    TxmlNode *extWizard = Node ? Node->Find("wizard") : nullptr;
    const bool noFiles = attr(Node, "options").contains(QLatin1String("nofiles"), Qt::CaseInsensitive);
    if (props->List()->Count() == 0 && !noFiles)
        if (TBrowseFrame *frame = BrowseFrame())
            frame->PopulateListEx(props.get());
    FileListReady(props.get());
    if (props->List()->Count() == 0 && !noFiles) {
        showInfo(_(QStringLiteral("No files selected")));
        return false;
    }

    if (defaultClass) {
        QString invalid;
        bool go = p && p->CanConvertFiles(props->List(), invalid) && props->InitDestination();
        if (!go && props->List()->Count() > 0) {
            if (invalid.isEmpty())
                invalid = props->List()->GetFile(0);
            if (ShowInvalidProductDialog(invalid, IsPrimaryFilter()) == 5) {
                p->RefilterList(props->List());
                go = props->List()->Count() > 0 && props->InitDestination();
            }
        }
        if (!go)
            return false;
        if (IMessageBusEx *bus = GlobalMessageBus()) {
            Variant v;
            ObjectToVariant(props.get(), v);
            bus->Publish(QStringLiteral("properties.init"), v);
        }
    } else if (!CheckProperties(props.get())) {
        return false;
    }

    bool result = true;
    NotifyFrames(cnStartConvert);
    try {
        if (RunWizard(wizardName, props.get(), extWizard)) {
            started = true;
            if (ini) {
                TXMLIniKeyGuard guard(ini);
                if (ini->OpenKey(key, true)) {
                    props->SaveToIni(ini);
                    ini->Flush();
                }
            }
            // A wizard that describes an automation project writes it instead of converting.
            if (::CreateAutomationProject(props.get(), ReportSource())) {
                started = false;
                result = false;
            } else
                result = ExecuteConversion(Node, props.get());
        }
    } catch (...) {
        NotifyFrames(cnStopConvert);
        throw;
    }
    NotifyFrames(cnStopConvert);
    if (result)
        ConversionDone(props.get());
    return result;
}

bool TSubMainForm::ExecuteConversion(TxmlNode *, TCustomProperties *Properties)
{
    std::unique_ptr<TCustomConverter> converter =
        ConverterClass() ? ConverterClass()(Properties) : std::make_unique<TCustomConverter>(Properties);
    converter->SetController(std::make_shared<TGUITaskController>(converter.get(), Properties));
    converter->Progress()->Load(Properties->GetConvertTypeCmd());
    // The tray icon tells of a long run where the desktop has a tray; it goes with the run,
    // however the run ends.
    if (FTrayInfo)
        FTrayInfo->show();
    try {
        {
            const auto trayOff = qScopeGuard([this] {
                if (FTrayInfo)
                    FTrayInfo->hide();
            });
            converter->Execute();
        }
        if (Properties->PropertyOptions().testFlag(potFileDestination) && Properties->OpenDestination &&
            converter->ConvertedCount() > 0)
            OpenDestination(Properties->Destination());
        ShowLogDialog(Properties->Log());
        TProjectData *p = project();
        if (!p || !p->GlobalOptions() || p->GlobalOptions()->LogPathCmd().isEmpty()) {
            const QString log = Properties->LogFileName();
            Properties->SetLog(nullptr);
            if (!log.isEmpty())
                QFile::remove(log);
        }
        return true;
    } catch (const EFCreateError &E) {
        showInfo(QString::fromUtf8(E.what()));
    } catch (const EReadError &E) {
        showInfo(QString::fromUtf8(E.what()));
    } catch (...) {
        if (FTrayInfo)
            FTrayInfo->hide();
        throw;
    }
    return false;
}

void TSubMainForm::OpenDestination(const QString &FileName)
{
    const QFileInfo fi(FileName);
    bool ok = false;
    QString error;
    try {
        if (fi.isFile())
            ok = ShowFileInExplorer(FileName);
        else {
            OpenFolder(fi.isDir() ? FileName : fi.absolutePath());
            return;
        }
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    }
    if (!ok)
        ShowPrompt(error.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(FileName) : error, mtWarning);
}

void TSubMainForm::OpenFolder(const QString &Path)
{
    QString error;
    bool ok = false;
    try {
        ok = DesktopOpener()->OpenUrl(QUrl::fromLocalFile(Path));
    } catch (const std::exception &E) {
        error = QString::fromUtf8(E.what());
    }
    if (!ok)
        ShowPrompt(error.isEmpty() ? QStringLiteral("Cannot open \"%1\"").arg(Path) : error, mtWarning);
}

void TSubMainForm::ConversionDone(TCustomProperties *Properties)
{
    if (!Properties->SaveAfterConvert())
        return;
    if (TProjectData *p = project()) {
        IXMLIniPtr ini = p->DesktopIni();
        TXMLIniKeyGuard guard(ini);
        if (ini->OpenKey(kPropertiesKey, true)) {
            Properties->SaveToIni(ini);
            ini->Flush();
        }
    }
}

bool TSubMainForm::PrepareFileList(TCustomProperties *, TxmlNode *)
{
    return true;
}

bool TSubMainForm::PrepareReport(TCustomProperties *Properties, TxmlNode *)
{
    if (isReportProperties(Properties)) {
        const QString source = ReportSource();
        if (!source.isEmpty()) {
            Properties->List()->Clear();
            Properties->List()->Add(source);
            Properties->List()->FindBasePath();
            Properties->SetDestination(QStringLiteral("Report"));
        }
    }
    return true;
}

bool TSubMainForm::CheckProperties(TCustomProperties *Properties)
{
    return isReportProperties(Properties) || Properties->InitDestination();
}

void TSubMainForm::NotifyFrames(int Value)
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("frame.notify"), Variant(Value));
}

// --- Paused work and automation

void TSubMainForm::ContinuePausedWork()
{
    RunRoad([this] {
        ::ContinuePausedWork([this](TxmlNode *Node, TCustomProperties *Properties) {
            NotifyFrames(cnStartConvert);
            try {
                ExecuteConversion(Node, Properties);
            } catch (...) {
                NotifyFrames(cnStopConvert);
                throw;
            }
            NotifyFrames(cnStopConvert);
        });
    });
}

void TSubMainForm::MakeAutomation()
{
    RunRoad([this] { ::MakeAutomation(ReportSource()); });
}

void TSubMainForm::GetAutomationCommandLine(TCustomProperties *Properties, QString &CommandLine)
{
    CommandLine = ::GetAutomationCommandLine(Properties, ReportSource());
}

// --- Print and report

bool TSubMainForm::CanPrint()
{
    if (!HasShowPrintFormHook() || !DefaultPropertiesClass())
        return false;
    std::unique_ptr<TCustomProperties> props(
        qobject_cast<TCustomProperties *>(DefaultPropertiesClass()->newInstance()));
    if (!props)
        return false;
    try {
        props->SetConvertTypeStr(QStringLiteral("PDF"));
    } catch (const EConvertMethod &) {
        return false;
    }
    const int ordinal = props->ConvertTypeOrdinal();
    return ConverterManager().GetTask((ordinal < 0 ? 0 : ordinal) + props->ConvertTypeOrigin()) != nullptr;
}

int TSubMainForm::FillPrintList(TCustomProperties *Properties)
{
    PrepareFileList(Properties, nullptr);
    if (Properties->List()->Count() == 0)
        if (TBrowseFrame *frame = BrowseFrame())
            frame->PopulateListEx(Properties);
    return Properties->List()->Count();
}

void TSubMainForm::Print()
{
    // A road like the others: the window is disabled while the files are collected.
    RunRoad([this] { PrintSelected(DefaultPropertiesClass()); });
    raise();
    activateWindow();
}

void TSubMainForm::PrintSelected(TPropertiesClass PropertiesClass)
{
    // Before the files are collected: a long walk would be wasted without a printer.
    if (!TPrintProperties::PrinterAvailable()) {
        ShowPrompt(QStringLiteral("No printers found"), mtInformation);
        return;
    }
    if (!PropertiesClass)
        return;
    QObject *made = PropertiesClass->newInstance(Q_ARG(TPropertiesCreateMode, pcmCreatePrint));
    if (!made)
        made = PropertiesClass->newInstance();
    std::unique_ptr<TCustomProperties> props(qobject_cast<TCustomProperties *>(made));
    if (!props) {
        delete made;
        return;
    }
    props->SetPreview(true);
    props->SetConvertTypeStr(QStringLiteral("pdf"));
    if (FillPrintList(props.get()) == 0) {
        ShowPrompt(QStringLiteral("Nothing to print"), mtInformation);
        return;
    }
    // The option set goes whole: each entry keeps what the page attached to it, so a file inside
    // a browsed archive prints too.
    ShowPrintFormHook(props.get());
}

QString TSubMainForm::ReportWizardName()
{
    const QString name = attr(SchemeNode("report"), "wizard");
    return name.isEmpty() ? QStringLiteral("Report") : name;
}

void TSubMainForm::BuildReport()
{
    TxmlNode node;
    node.SetName("convert");
    node.SetValues("wizard", ReportWizardName());
    node.SetValues("progresstype", QStringLiteral("single"));
    node.SetValues("progress", QStringLiteral("Build report"));
    if (TProjectData *p = project())
        p->SetReportMode(ReportMode());
    RunRoad([this, &node] { StartConvert(&node, ReportPropertiesClass()); });
}

// --- Info pane and desktop settings

void TSubMainForm::SwitchInfoLayout(TInfoLayout Layout)
{
    FInfoLayout = Layout;
    const int total = Layout == ilRight ? pnMain->width() : pnMain->height();
    const int size = Layout == ilRight ? width() / 3 : height() / 3;
    pnMain->setOrientation(Layout == ilRight ? Qt::Horizontal : Qt::Vertical);
    pnInfo->layout()->setContentsMargins(Layout == ilRight ? 1 : 0, Layout == ilRight ? 0 : 1, 0, 0);
    if (total > 0)
        pnMain->setSizes({std::max(total - size, 1), size});
    if (FInfoLayoutToolbar)
        FInfoLayoutToolbar->UpdateImages(Layout);
}

void TSubMainForm::LoadWindowPlacement()
{
    QRect screen(0, 0, 1280, 1024);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        screen = s->geometry();
    const int w = MulDiv(screen.width(), 4, 5);
    const int h = MulDiv(screen.height(), 4, 5);
    const QRect def(screen.x() + (screen.width() - w) / 2, screen.y() + (screen.height() - h) / 2, w, h);
    TProjectData *p = project();
    if (!p) {
        setGeometry(def);
        return;
    }
    LoadFormPlacement(this, def, p->DesktopIni(), kDesktop, true);
}

void TSubMainForm::LoadInfoPane(const IXMLIniPtr &Ini)
{
    TInfoFrame *info = InfoFrame();
    if (!info || !info->Splitter || !Ini)
        return;
    // Until the user sizes it, the pane takes a third of the panel, as a switch of its side
    // gives it.
    const auto defaultShare = [this] {
        const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
        if (total > 0)
            pnMain->setSizes({total - total / 3, total / 3});
    };
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, false)) {
        defaultShare();
        return;
    }
    if (FInfoLayoutToolbar) {
        const QString align = Ini->ReadString(QStringLiteral("InfoAlign"), QString());
        if (align.compare(QLatin1String("right"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilRight);
        else if (align.compare(QLatin1String("bottom"), Qt::CaseInsensitive) == 0)
            SwitchInfoLayout(ilBottom);
    }
    const QString stored = Ini->ReadString(QStringLiteral("Info"), QString());
    if (stored.trimmed().isEmpty())
        defaultShare();
    // Bounded by the panel the pane shares with the pages: bounds taken from the pane's own size
    // at load would shrink a wide pane on every start.
    const int W = pnMain->width();
    const int H = pnMain->height();
    const auto clampPart = [](const QString &Text, int Current) {
        bool ok = false;
        int v = Text.trimmed().toInt(&ok);
        if (!ok)
            v = Current;
        if (v < Current / 10)
            v = Current;
        if (v > Current / 2)
            v = Current / 2;
        return v;
    };
    const int w = clampPart(stored.section(u',', 0, 0), W);
    const int h = clampPart(stored.section(u',', 1, 1), H);
    const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
    const int size = FInfoLayout == ilRight ? w : h;
    if (!stored.trimmed().isEmpty() && total > 0 && size > 0)
        pnMain->setSizes({std::max(total - size, 1), size});
    if (Ini->OpenKey(QStringLiteral("Desktop\\Info"), false))
        info->Load(Ini);
}

void TSubMainForm::LoadFavorites()
{
    TProjectData *p = project();
    FFavorites->LoadFavorites(p ? p->DesktopIni() : IXMLIniPtr());
}

void TSubMainForm::LoadDesktop(const IXMLIniPtr &Ini)
{
    FShowInterview = true;
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (Ini->OpenKey(kDesktop, false)) {
        const int treeWidth = Ini->ReadInteger(QStringLiteral("TreeWidth"), pnTree->width());
        const int total = Splitter->width() - Splitter->handleWidth();
        if (treeWidth > 0 && total > treeWidth)
            Splitter->setSizes({treeWidth, total - treeWidth});
        FShowInterview = Ini->ReadBool(QStringLiteral("ShowInterview"), true);
    }
    LoadFavorites();
    if (TBrowseFrame *frame = BrowseFrame()) {
        TXMLIniKeyGuard inner(Ini);
        if (Ini->OpenKey(kDesktop, false))
            frame->Load(Ini);
    }
}

void TSubMainForm::SaveDesktop(const IXMLIniPtr &Ini)
{
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    SaveFormPlacement(this, Ini, kDesktop);
    if (!Ini->OpenKey(kDesktop, true))
        return;
    Ini->WriteInteger(QStringLiteral("TreeWidth"), pnTree->width());
    Ini->WriteString(QStringLiteral("DefaultFolder"), DefaultFolder());
    Ini->WriteString(QStringLiteral("language"), GetCurrentLanguage());
    Ini->WriteBool(QStringLiteral("ShowInterview"), false);
    if (TBrowseFrame *frame = BrowseFrame())
        frame->Save(Ini);
    TInfoFrame *info = InfoFrame();
    if (info && info->Splitter) {
        if (Ini->OpenKey(kDesktop, true)) {
            Ini->WriteString(QStringLiteral("Info"),
                             QString::number(pnInfo->width()) + u',' + QString::number(pnInfo->height()));
            if (FInfoLayoutToolbar)
                Ini->WriteString(QStringLiteral("InfoAlign"),
                                 FInfoLayout == ilRight ? QStringLiteral("right") : QStringLiteral("bottom"));
        }
        if (Ini->OpenKey(QStringLiteral("Desktop\\Info"), true))
            info->Save(Ini);
    }
    Ini->Flush();
}

QByteArray TSubMainForm::CutUtf8(const QByteArray &Utf8, int MaxBytes)
{
    if (Utf8.size() <= MaxBytes)
        return Utf8;
    int n = MaxBytes;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (uchar(Utf8.at(n)) & 0xC0) == 0x80)
        --n;
    return Utf8.left(n);
}

// ---------------------------------------------------------------------------------------------
// TMainForm

TMainForm::TMainForm(QWidget *Parent) : TSubMainForm(Parent)
{
    FFavorites->OnGetFolder = [this](QString &Caption, QString &Path) {
        if (!FShellTree || !FShellTree->currentIndex().isValid())
            return false;
        Caption = FShellTree->currentIndex().data(Qt::DisplayRole).toString();
        Path = FShellTree->FocusedPath();
        return true;
    };
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
}

void TMainForm::FormCreate()
{
    if (UseShellTree())
        CreateShellTree();
    FInitFontSize = pnTree->font().pointSize() > 0 ? pnTree->font().pointSize() : 9;
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Subscribe(
            QStringLiteral("gui.font.size"), this,
            [this](IMessageBus *, const QString &, Variant &Data) { FontSizeChanged(Data.toInt()); });
    BuildLayoutFromScheme();
    TSubMainForm::FormCreate();
    FDropTarget = new TDropPIDLTarget(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, this);
    FDropTarget->OnDrop = [this](TDropPIDLTarget *, const QMimeData &Data, Qt::DropAction) {
        DropTargetDrop(Data, nullptr);
    };
    // Each converter button takes drops for its own target; Print and Report for the first one.
    for (QAction *a : tbConvert->actions()) {
        auto *item = dynamic_cast<TConverterItem *>(tbConvert->widgetForAction(a));
        if (!item)
            continue;
        auto *target = new TDropPIDLTarget(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, item);
        TxmlNode *node = item->Node;
        target->OnDrop = [this, node](TDropPIDLTarget *, const QMimeData &Data, Qt::DropAction) {
            DropTargetDrop(Data, node);
        };
        target->Register(item);
    }
    connect(miRefresh, &QAction::triggered, this, [this] { GuardAction([this] { miRefreshClick(); }); });
    connect(miGo->menu(), &QMenu::aboutToShow, this, [this] { GuardAction([this] { miGoClick(); }); });
    connect(edFolder, &QLineEdit::returnPressed, this,
            [this] { GuardAction([this] { edFolderAcceptText(); }); });
    qApp->installEventFilter(this);
    if (FShellTree && !FVolumeMonitor) {
        FOwnVolumeMonitor = CreateMountTableMonitor();
        SetVolumeMonitor(FOwnVolumeMonitor.get());
    }
}

void TMainForm::SetVolumeMonitor(IVolumeMonitor *Monitor)
{
    FVolumeMonitor = Monitor;
    if (FShellTree)
        FShellTree->SetVolumeMonitor(Monitor);
}

void TMainForm::CreateShellTree()
{
    if (FShellTree)
        return;
    FShellTree = new TShellTree(pnTree);
    FShellTree->setObjectName(QStringLiteral("ShellTree"));
    pnTree->layout()->addWidget(FShellTree);
    connect(FShellTree, &TShellTree::FocusedFolderChanged, this, [this](const QString &Path) {
        if (FTreeChangeAttached)
            ShellTreeChange(Path);
    });
    connect(FShellTree, &TShellTree::VolumeArrived, this,
            [this] { ShellTreeChange(FShellTree->FocusedPath()); });

    // Zoom bar under the tree.
    auto *zoom = new QWidget(pnTree);
    auto *zoomLayout = new QHBoxLayout(zoom);
    zoomLayout->setContentsMargins(2, 0, 2, 2);
    auto *zoomIn = new QToolButton(zoom);
    zoomIn->setObjectName(QStringLiteral("miZoomIn"));
    zoomIn->setText(QStringLiteral("-"));
    auto *zoomOut = new QToolButton(zoom);
    zoomOut->setObjectName(QStringLiteral("miZoomOut"));
    zoomOut->setText(QStringLiteral("+"));
    barZoom = new QSlider(Qt::Horizontal, zoom);
    barZoom->setObjectName(QStringLiteral("barZoom"));
    barZoom->setRange(70, 200);
    barZoom->setSingleStep(10);
    barZoom->setPageStep(10);
    barZoom->setValue(70);
    barZoom->setToolTip(QStringLiteral("70%"));
    zoomLayout->addWidget(zoomIn);
    zoomLayout->addWidget(barZoom, 1);
    zoomLayout->addWidget(zoomOut);
    pnTree->layout()->addWidget(zoom);
    connect(barZoom, &QSlider::valueChanged, this, [this](int v) { barZoomChange(v); });
    connect(zoomIn, &QToolButton::clicked, this,
            [this] { barZoom->setValue(std::max(70, barZoom->value() - 10)); });
    connect(zoomOut, &QToolButton::clicked, this,
            [this] { barZoom->setValue(std::min(200, barZoom->value() + 10)); });
}

void TMainForm::BuildLayoutFromScheme()
{
    TxmlNode *layout = SchemeNode("layout");
    bool hasInfo = false;
    if (layout) {
        for (TxmlNode *node : *layout) {
            const QString kind = QString::fromLatin1(node->Name()).toLower();
            const QString name = attr(node, "name");
            if (kind == QLatin1String("browse")) {
                TClassRef cls = GetRegisteredClass(name);
                QObject *obj = cls ? cls->newInstance() : nullptr;
                auto *frame = qobject_cast<TBrowseFrame *>(obj);
                if (!frame) {
                    delete obj;
                    continue;
                }
                frame->setParent(pgMain);
                frame->OnFolderChange = [this](TBrowseFrame *S, const QString &P) {
                    GuardAction([&] { BrowseFolderChange(S, P); });
                };
                frame->OnFileChange = [this](TBrowseFrame *S, const QString &F) {
                    GuardAction([&] { BrowseFileChange(S, F); });
                };
                frame->OnFileCheckChanged = [this](TBrowseFrame *S, const QString &F, bool C) {
                    BrowseFileCheckChanged(S, F, C);
                };
                frame->Init(node);
                pgMain->addTab(frame, attr(node, "caption"));
                if (pgMain->count() == 1)
                    if (QMenu *edit = frame->EditSubitems())
                        miEdit->addActions(edit->actions());
            } else if (kind == QLatin1String("info")) {
                TClassRef cls = GetRegisteredClass(name);
                QObject *obj = cls ? cls->newInstance() : nullptr;
                auto *info = qobject_cast<TInfoFrame *>(obj);
                if (!info) {
                    delete obj;
                    continue;
                }
                info->setParent(pnInfo);
                pnInfo->layout()->addWidget(info);
                pnInfo->setProperty("frame", QVariant::fromValue<QObject *>(info));
                hasInfo = true;
                const QString align = attr(node, "align").toLower();
                const bool right = align == QLatin1String("right") || align == QLatin1String("free");
                FInfoLayout = right ? ilRight : ilBottom;
                pnMain->setOrientation(right ? Qt::Horizontal : Qt::Vertical);
                pnInfo->layout()->setContentsMargins(right ? 1 : 0, right ? 0 : 1, 0, 0);
                if (align == QLatin1String("free")) {
                    FInfoLayoutToolbar = new TInfoLayoutToolbarFrame(info->pnToolbar);
                    if (!info->pnToolbar->layout())
                        new QHBoxLayout(info->pnToolbar);
                    info->pnToolbar->layout()->setContentsMargins(0, 0, 0, 0);
                    info->pnToolbar->layout()->addWidget(FInfoLayoutToolbar);
                    info->pnToolbar->show();
                    FInfoLayoutToolbar->UpdateImages(FInfoLayout);
                }
                FInfoSizeable = node->ValueBool("sizeable");
                if (FInfoSizeable)
                    info->Splitter = pnMain->handle(1);
                else
                    pnMain->handle(1)->setEnabled(false);
            } else if (kind == QLatin1String("start")) {
                FStartFormClass = GetRegisteredClass(name);
            } else if (kind == QLatin1String("checked")) {
                BuildCheckedPanel(node);
            } else if (kind == QLatin1String("tools")) {
                BuildToolsBar(node);
            } else if (kind == QLatin1String("help")) {
                SetupHelpVideo(node);
            }
        }
    }
    pgMain->tabBar()->setVisible(pgMain->count() > 1);
    if (!hasInfo)
        pnInfo->hide();
    LayoutBuilt();
}

TBrowseFrame *TMainForm::BrowseFrame()
{
    return qobject_cast<TBrowseFrame *>(pgMain->currentWidget());
}

TInfoFrame *TMainForm::InfoFrame()
{
    if (auto *info = qobject_cast<TInfoFrame *>(pnInfo->property("frame").value<QObject *>()))
        return info;
    if (auto *host = dynamic_cast<ICheckedInfoHost *>(CheckedControl()))
        return host->HostedInfoFrame();
    return nullptr;
}

void TMainForm::FormShow()
{
    TSubMainForm::FormShow();
    if (FShellTree)
        FDropTarget->Register(FShellTree);
    HookPageDrops(BrowseFrame());
    if (TBrowseFrame *frame = BrowseFrame())
        if (QWidget *c = frame->ActiveControl())
            c->setFocus();
    if (FStartFormClass) {
        bool show = true;
        if (TProjectData *p = project()) {
            IXMLIniPtr ini = p->DesktopIni();
            TXMLIniKeyGuard guard(ini);
            if (ini->OpenKey(QStringLiteral("start"), false))
                show = ini->ReadBool(QStringLiteral("show"), true);
        }
        if (show)
            PostMessage(WM_SHOWSTARTFORM);
    }
}

void TMainForm::WMShowStartForm()
{
    std::unique_ptr<QObject> obj(FStartFormClass ? FStartFormClass->newInstance() : nullptr);
    auto *form = qobject_cast<QWidget *>(obj.get());
    if (!form)
        return;
    // Non-modal over this window, and gone with it; the form frees itself when closed.
    obj.release();
    form->setParent(this, form->windowFlags() | Qt::Window);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
}

void TMainForm::FormClose()
{
    TSubMainForm::FormClose();
}

void TMainForm::InitComplete()
{
    if (TBrowseFrame *frame = BrowseFrame())
        frame->ActiveChanged(true);
}

void TMainForm::ApplyFilter()
{
    UpdateAdvancedFilterState();
    TSubMainForm::ApplyFilter();
}

void TMainForm::LoadTreeState(const IXMLIniPtr &Ini)
{
    if (!FShellTree)
        return;
    FTreeChangeAttached = false;
    bool hasDesktop = false;
    if (Ini) {
        TXMLIniKeyGuard guard(Ini);
        hasDesktop = Ini->OpenKey(kDesktop, false);
        if (hasDesktop) {
            const int size = Ini->ReadInteger(QStringLiteral("FontSize"), 0);
            if (size >= 8 && size <= 24)
                if (IMessageBusEx *bus = GlobalMessageBus())
                    bus->Publish(QStringLiteral("gui.font.size"), Variant(size));
            FShowQuest = Ini->ReadBool(QStringLiteral("ShowQuest"), false);
        }
    }
    SelectStartFolder(Ini);
    LoadInfoPane(Ini);
    LoadCheckedPanel(Ini);
    if (FShellTree->FocusedPath().isEmpty())
        FShellTree->FocusFirst();
    FTreeChangeAttached = true;
    PostMessage(WM_TREEREADY);
}

void TMainForm::LoadDesktop(const IXMLIniPtr &Ini)
{
    LoadTreeState(Ini);
    TSubMainForm::LoadDesktop(Ini);
}

void TMainForm::SelectStartFolder(const IXMLIniPtr &Ini)
{
    if (!FShellTree || !Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, false))
        return;
    // Stored as UTF-8 bytes widened one by one through Windows-1252.
    const QString stored = Ini->ReadString(QStringLiteral("Path"), QString());
    const QString path = QString::fromUtf8(EncodeCp1252(stored));
    if (!path.isEmpty())
        FShellTree->BrowseTo(path);
    if (FShellTree->FocusedPath().isEmpty())
        FShellTree->FocusFirst();
}

void TMainForm::SaveDesktop(const IXMLIniPtr &Ini)
{
    TSubMainForm::SaveDesktop(Ini);
    if (!Ini)
        return;
    TXMLIniKeyGuard guard(Ini);
    if (!Ini->OpenKey(kDesktop, true))
        return;
    if (FShellTree)
        Ini->WriteInteger(QStringLiteral("FontSize"), TreeFontSize());
    Ini->WriteBool(QStringLiteral("ShowQuest"), FShowQuest);
    if (FShellTree) {
        Ini->WriteString(QStringLiteral("Path"),
                         DecodeCp1252(CutUtf8(FShellTree->FocusedPath().toUtf8(), kMaxPathBytes)));
        SaveCheckedPanel(Ini);
    }
    Ini->Flush();
}

QString TMainForm::ReportSource()
{
    if (!FShellTree)
        return QString();
    const QString path = FShellTree->FocusedPath();
    return path.isEmpty() ? QString() : IncludeTrailingDelimiter(path);
}

void TMainForm::OpenFavorite(TxmlNode *Node)
{
    // The tree still lists a folder that went since it was read: such a favourite stays put.
    const QString path = attr(Node, "path");
    if (FShellTree && QFileInfo::exists(path))
        FShellTree->BrowseTo(path);
}

// --- Tree and page events

bool TMainForm::event(QEvent *Event)
{
    switch (int(Event->type())) {
    case WM_FOLDERCHANGED:
        GuardAction([this] { WMFolderChanged(); });
        return true;
    case WM_TREEREADY:
        GuardAction([this] { WMTreeReady(); });
        return true;
    case WM_RUNDROPCONVERT:
        WMRunDropConvert();
        return true;
    case WM_SHOWSTARTFORM:
        GuardAction([this] { WMShowStartForm(); });
        return true;
    default:
        break;
    }
    return TSubMainForm::event(Event);
}

void TMainForm::ShellTreeChange(const QString &Path)
{
    if (Path.isEmpty() || pgMain->count() == 0)
        return;
    FPendingFolder = Path;
    PostMessage(WM_FOLDERCHANGED);
}

void TMainForm::WMFolderChanged()
{
    const QString path = FShellTree ? FShellTree->FocusedPath() : FPendingFolder;
    if (auto *frame = qobject_cast<TFileBrowseFrame *>(BrowseFrame())) {
        frame->FolderChanged(path.isEmpty() ? TShellItem() : TShellItem::FromPath(path));
        RestoreCheckedFiles();
        liFileCount->setText(QLocale().toString(frame->FileCount()));
    }
    if (TInfoFrame *info = InfoFrame())
        info->FolderChanged();
}

void TMainForm::WMTreeReady()
{
    if (FShellTree)
        ShellTreeChange(FShellTree->FocusedPath());
}

void TMainForm::BrowseFolderChange(TBrowseFrame *, const QString &Path)
{
    if (FShellTree && !FShellTree->BrowseTo(Path) && !QFileInfo(Path).isDir())
        ShowFolderGone(Path);
}

void TMainForm::ShowFolderGone(const QString &Path)
{
    ShowPrompt(QStringLiteral("Folder \"%1\" not found").arg(QDir::toNativeSeparators(Path)), mtWarning);
}

void TMainForm::BrowseFileChange(TBrowseFrame *Sender, const QString &FileName)
{
    TInfoFrame *info = InfoFrame();
    if (!info)
        return;
    const QString path = ResolveShortcutPath(FileName);
    auto *page = qobject_cast<TFileBrowseFrame *>(Sender);
    if (!path.isEmpty() && !QFileInfo::exists(path) && page) {
        page->Locate(FileName);
        const TShellItem item = page->CurrentFilePIDL();
        try {
            info->PIDLChanged(&item);
        } catch (const std::exception &) {
            // The pane keeps showing its previous file.
        }
        return;
    }
    if (Sender && Sender->FileCount() == 0)
        liFileCount->setText(path);
    info->FileChanged(path);
}

void TMainForm::miRefreshClick()
{
    if (ITimers *timers = GlobalTimers())
        timers->AddTimer(
            200, this, [this] { RefreshTree(); }, kTimerRefreshTree, toReset);
    else
        RefreshTree();
}

void TMainForm::RefreshTree()
{
    if (!FShellTree)
        return;
    try {
        FShellTree->RefreshTree();
    } catch (const std::exception &) {
        // A folder that vanished meanwhile is simply not listed.
    }
    ShellTreeChange(FShellTree->FocusedPath());
}

void TMainForm::miGoClick()
{
    edFolder->setText(FShellTree ? FShellTree->FocusedPath() : QString());
    edFolder->selectAll();
    edFolder->setFocus();
}

void TMainForm::edFolderAcceptText()
{
    const QString path = edFolder->text().trimmed();
    if (miGo->menu())
        miGo->menu()->close();
    if (FShellTree && !path.isEmpty() && !FShellTree->BrowseTo(path))
        ShowFolderGone(path);
}

void TMainForm::ConversionDone(TCustomProperties *Properties)
{
    TSubMainForm::ConversionDone(Properties);
    if (!FShellTree)
        return;
    const QString dest = Properties->Destination();
    if (dest.isEmpty())
        return;
    const QString destFolder = dest.endsWith(u'/') ? dest : QFileInfo(dest).absolutePath() + u'/';
    const QString treeFolder = IncludeTrailingDelimiter(FShellTree->FocusedPath());
    // Folders compare exactly: names differing in case are different folders here.
    if (QDir::cleanPath(destFolder) == QDir::cleanPath(treeFolder))
        miRefreshClick();
}

// --- Font size

int TMainForm::TreeFontSize() const
{
    const int size = FShellTree ? FShellTree->font().pointSize() : pnTree->font().pointSize();
    return size > 0 ? size : FInitFontSize;
}

void TMainForm::FontSizeChanged(int Size)
{
    if (Size <= 0)
        return;
    QFont f = pnTree->font();
    f.setPointSize(Size);
    pnTree->setFont(f);
    if (FShellTree)
        FShellTree->SetFontPointSize(Size);
    SetZoomPosition(MulDiv(Size, 100, FInitFontSize));
}

void TMainForm::SetZoomPosition(int Value)
{
    if (!barZoom)
        return;
    const QSignalBlocker block(barZoom);
    barZoom->setValue(Value);
    barZoom->setToolTip(QString::number(barZoom->value()) + u'%');
}

void TMainForm::barZoomChange(int Position)
{
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("gui.font.size"), Variant(ZoomFontSize(FInitFontSize, Position)));
    else
        FontSizeChanged(ZoomFontSize(FInitFontSize, Position));
    SetZoomPosition(Position);
}

bool TMainForm::FormMouseWheel(int Delta, Qt::KeyboardModifiers Modifiers)
{
    if (!Modifiers.testFlag(Qt::ControlModifier) || Delta == 0)
        return false;
    const int size = WheelFontSize(TreeFontSize(), Delta);
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Publish(QStringLiteral("gui.font.size"), Variant(size));
    else
        FontSizeChanged(size);
    return true;
}

void TMainForm::wheelEvent(QWheelEvent *Event)
{
    if (FormMouseWheel(Event->angleDelta().y(), Event->modifiers()))
        Event->accept();
    else
        TSubMainForm::wheelEvent(Event);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == pnMain && Event->type() == QEvent::Resize)
        pnMainResize();
    // The window sees Ctrl+wheel before the control under the mouse, as its own shortcut; the
    // preview pane keeps it, for its own zoom (what it leaves comes up to the window).
    if (Event->type() == QEvent::Wheel && Watched != this) {
        auto *w = qobject_cast<QWidget *>(Watched);
        if (w && w->window() == this && !pnInfo->isAncestorOf(w)) {
            auto *wheel = static_cast<QWheelEvent *>(Event);
            if (FormMouseWheel(wheel->angleDelta().y(), wheel->modifiers()))
                return true;
        }
    }
    return TSubMainForm::eventFilter(Watched, Event);
}

void TMainForm::pnMainResize()
{
    const int total = FInfoLayout == ilRight ? pnMain->width() : pnMain->height();
    const int size = FInfoLayout == ilRight ? pnInfo->width() : pnInfo->height();
    if (pnInfo->isVisible() && total > 0 && size > MulDiv(total, 4, 5))
        pnMain->setSizes({total - total / 3, total / 3});
}

// --- Drops

bool TMainForm::PrepareFileList(TCustomProperties *Properties, TxmlNode *Node)
{
    TSubMainForm::PrepareFileList(Properties, Node);
    if (FCurrentDropFileList) {
        Properties->List()->Assign(FCurrentDropFileList.get());
        FCurrentDropFileList.reset();
        return true;
    }
    FillFromCheckedPanel(*Properties->List());
    return true;
}

void TMainForm::DropTargetDrop(const QMimeData &Data, TxmlNode *Converter)
{
    // The road is taken from the drop on: a second drop or a click while this one's files are
    // walked (the walk lets events run) is refused.
    if (FRoadRunning)
        return;
    GuardAction([&] {
        QStringList items;
        for (const QUrl &url : Data.urls())
            if (url.isLocalFile())
                items << url.toLocalFile();
        if (items.size() == 1) {
            QString path = items.front();
            const bool isUrl = path.endsWith(QLatin1String(".url"), Qt::CaseInsensitive);
            if (path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive))
                path = ResolveShortcutPath(path);
            const QFileInfo fi(path);
            if (path.isEmpty() || !fi.exists() || !fi.isReadable())
                return;
            if (FShellTree && !isUrl && fi.isDir() && FShellTree->BrowseTo(fi.absoluteFilePath()))
                return;
        }
        FCurrentConverter = Converter;
        RunConvert(Data);
    });
}

void TMainForm::RunConvert(const QMimeData &Data)
{
    QString ext;
    const int index = edFilter->currentIndex();
    if (index >= 0)
        ext = FFilter->Extensions();
    if (ext == QLatin1String("*"))
        ext.clear();
    FRoadRunning = true;
    setEnabled(false);
    bool posted = false;
    const auto endRoad = [&] {
        if (posted)
            return;
        FCurrentConverter = nullptr;
        setEnabled(true);
        FRoadRunning = false;
    };
    try {
        // The walk's own list: nothing else reaches it until the walk is over.
        auto list = std::make_unique<TFileList>();
        TFileList *target = list.get();
        TEnumerateFilesProgressDialog dialog;
        bool opened = false;
        const bool done = EnumDroppedByExt(
            Data,
            [target, &dialog, &opened](IFileEnum &Enum, const QString &Path, bool IsFolder) {
                if (!opened) {
                    opened = true;
                    dialog.Open(target, &Enum); // a long walk shows its progress and Cancel
                }
                if (IsFolder)
                    Enum.EnumFiles(Path); // the same enumerator: a folder met twice is walked once
                else if (QFileInfo(Path).isReadable())
                    target->Add(Path);
            },
            ext);
        if (!done) {
            endRoad(); // cancelled: silently, nothing converted
            return;
        }
        if (list->Count() == 0) {
            endRoad();
            showInfo(_(QStringLiteral("No files selected")));
            return;
        }
        list->FindBasePath();
        FCurrentDropFileList = std::move(list);
        PostMessage(WM_RUNDROPCONVERT);
        posted = true;
    } catch (...) {
        endRoad();
        throw;
    }
}

void TMainForm::WMRunDropConvert()
{
    if (!FCurrentDropFileList)
        return; // not a drop's road
    TxmlNode *node = FCurrentConverter;
    if (!node)
        if (TxmlNode *converters = SchemeNode("converters"))
            node = converters->Find("convert");
    if (node) {
        raise();
        activateWindow();
    }
    // The road the drop took goes on here and ends here.
    RunRoad(
        [this, node] {
            if (!node)
                throw EAssertionFailed("Can not find default converter");
            StartConvert(node, nullptr);
        },
        true);
    FCurrentConverter = nullptr;
    FCurrentDropFileList.reset();
}

// ---------------------------------------------------------------------------------------------
// TViewerMainForm

TViewerMainForm::TViewerMainForm(const QStringList &Arguments, QWidget *Parent)
    : TMainForm(Parent), FArguments(Arguments)
{
}

void TViewerMainForm::SelectStartFolder(const IXMLIniPtr &Ini)
{
    if (FArguments.isEmpty() || !FShellTree) {
        TMainForm::SelectStartFolder(Ini);
        return;
    }
    const QFileInfo fi(FArguments.front());
    const QString folder = fi.isFile() ? fi.absolutePath() : fi.absoluteFilePath();
    if (!FShellTree->BrowseTo(folder) || FShellTree->FocusedPath().isEmpty())
        TMainForm::SelectStartFolder(Ini);
}

void TViewerMainForm::WMTreeReady()
{
    TMainForm::WMTreeReady();
    if (FArguments.isEmpty())
        return;
    const QFileInfo fi(FArguments.front());
    if (!fi.isFile())
        return;
    // The listing runs once the folder change is handled; the file is located after it.
    const QString file = fi.absoluteFilePath();
    QTimer::singleShot(0, this, [this, file] {
        if (auto *frame = qobject_cast<TFileBrowseFrame *>(BrowseFrame()))
            frame->Locate(file);
    });
}
