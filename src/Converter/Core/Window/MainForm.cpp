/*
 * Builds and runs the converter's main window in three layers: a base with the widgets, menus and
 * settings, a middle class with the folder tree and the pages named by the scheme, and a last one
 * that starts at a path from its argument list. FormCreate has to run before the window is first
 * shown. Steps that must wait are posted as custom events and picked up in the event overrides. A
 * folder change travels from the tree through such an event to the page, the checked files and the
 * info pane; a folder chosen in a page goes to the tree first.
 */
#include "Converter/Core/Window/MainForm.h"

#include "Common/FileEnum.h"
#include "Common/FileList.h"
#include "Common/MessageBusIntf.h"
#include "Common/PIDLAPI.h"
#include "Common/TimersIntf.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Prompter.h"
#include "Converter/Core/Window/CmdHelpDlgIE.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/FavoriteBar.h"
#include "Converter/Core/Window/MainFormShared.h"
#include "Converter/Core/Window/OptionsDlg.h"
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
#include "Converter/Core/frInfo.h"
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

using namespace MainFormShared;

// The cast gives null when no main window is registered or when it is of another class, so callers
// have to test the result.
TSubMainForm *MainForm()
{
    return qobject_cast<TSubMainForm *>(ApplicationMainForm());
}

// ---------------------------------------------------------------------------------------------
// TSubMainForm

TSubMainForm::TSubMainForm(QWidget *Parent) : QMainWindow(Parent)
{
    setObjectName(QStringLiteral("MainForm"));
    // Closing hides the window but leaves the object alive; destroying it is left to its owner.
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
    // The action takes ownership of the edit and shows it as a row of the popup, so the path is
    // typed inside the menu itself.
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
    // The tree and the pages follow one font size and start at the same one: the size a close
    // stores for the next start is then the one every one of them showed.
    QFont treeFont = pnTree->font();
    treeFont.setPointSize(TBrowseFrame::DefaultFontSize);
    pnTree->setFont(treeFont);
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
    // Extra space goes to the part with factor 1: when the window is resized the pages grow, while
    // the tree keeps its width and the info pane its size.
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
    // Subscriptions and timers are registered under this pointer, and their callbacks capture it;
    // they are removed here so that none can run on a destroyed window.
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    if (ITimers *timers = GlobalTimers())
        timers->DelTimers(this);
    // Another window may have registered itself meanwhile, so the global pointer is cleared only
    // if it still names this one.
    if (ApplicationMainForm() == this)
        SetApplicationMainForm(nullptr);
}

TxmlNode *TSubMainForm::SchemeNode(const char *Name) const
{
    TProjectData *p = project();
    TxmlNode *scheme = p ? p->SchemeXML() : nullptr;
    // Null stands for a missing project, scheme or node alike; callers test the result once
    // instead of checking each stage.
    return scheme ? scheme->FindNode(QByteArray(Name)) : nullptr;
}

void TSubMainForm::PostMessage(int Message)
{
    // The event is queued and handled in event() once control is back in the event loop. postEvent
    // takes ownership, so it must not be deleted here.
    QCoreApplication::postEvent(this, new QEvent(QEvent::Type(Message)));
}

void TSubMainForm::FormCreate()
{
    if (FFormCreated)
        return;
    // Raised before any work is done, so a second or nested call returns at once, and so does a
    // call made after an exception further down.
    FFormCreated = true;
    SetApplicationMainForm(this, true);
    // When the program is already ending, the rest of the set-up is skipped; FormShow makes the
    // same test before it loads the desktop.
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
    // Tested after the help module has added its actions, so that an empty Help menu does not stay
    // in the bar.
    if (miHelp->actions().isEmpty())
        miHelp->menuAction()->setVisible(false);
    if (TProjectData *p = project())
        p->CheckCommandKeys();
    if (TDataModuleHelp *help = DataModuleHelp(); help && help->miCmdParams) {
        // The slot captures this shared pointer by value, so the command keys stay alive as long
        // as the connection does, even if the project lets go of them.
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
        // The asker passes a request structure and gets the filter's address written into it. The
        // form keeps ownership, so the asker must not delete the filter or hold it longer than the
        // form lives.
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
        // The connection is permanent; this flag decides whether an index change reaches
        // edFilterChange, so lowering it silences the handler without disconnecting.
        if (FFilterChangeAttached)
            GuardAction([this] { edFilterChange(); });
    });
    FFilterChangeAttached = true;
    BuildConvertToolbar();
    BuildFilterList();
    LoadWindowPlacement();
    // Comes after BuildFilterList because loading the language rebuilds that list. A null project
    // gives a null store, which LoadLanguage accepts.
    LoadLanguage(project() ? project()->DesktopIni() : IXMLIniPtr());
    // Posted rather than called, so that the derived FormCreate can finish its own part before the
    // deferred translation starts.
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
    // Follows the translation because captions change length with the language; LanguageChanged
    // keeps the same order.
    AdjustConvertPanelWidth();
    InitComplete();
}

void TSubMainForm::showEvent(QShowEvent *Event)
{
    QMainWindow::showEvent(Event);
    // Qt sends a show event each time the window is shown again, for example after being hidden;
    // the flag keeps FormShow to the first one.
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
    // Nested widgets queue their layout requests, and these are delivered here at once for all
    // receivers. The restriction to this event type matters: the posted WM_DEFERREDINIT stays in
    // the queue. Without this step LoadDesktop would meet sizes that are not settled yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (TProjectData *p = project())
        LoadDesktop(p->DesktopIni());
    for (QLabel *label : {liFileCountCaption, liSocialCaption}) {
        if (!label)
            continue;
        // The padding is cut off before the lookup and one space is put back: " Items:  " is
        // looked up as "Items:" and shown as the translation plus a space.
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
    // Runs before the base class handles the close, while the window still has the state to be
    // saved. The call is virtual, so a derived class can extend it.
    FormClose();
    QMainWindow::closeEvent(Event);
}

void TSubMainForm::FormClose()
{
    // A failure to save is shown but does not stop the window from closing. If SaveDesktop throws,
    // the ShowInterview call is skipped too.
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
    // Just the first two characters matter, and they must be ASCII letters: "EN-us" gives "en",
    // while "e", "1a" and an empty string give an empty code.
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
    // The stored setting comes first and the user's language is the fallback for an empty one. A
    // stored text that is not a valid code does not fall back: its code is empty, so UseLanguage
    // is not called and the layout runs left to right. "ar-EG" gives "ar" and turns the layout
    // around.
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

// ---------------------------------------------------------------------------------------------
// TMainForm

TMainForm::TMainForm(QWidget *Parent) : TSubMainForm(Parent)
{
    // FFavorites already exists because the base constructor made it. Returning false says that
    // there is no current folder to offer, and leaves both output strings untouched.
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
    // Taken off before the base destructors run, so the application does not pass events to a
    // half-destroyed window.
    qApp->removeEventFilter(this);
}

void TMainForm::FormCreate()
{
    // The tree and the scheme's pages are made before the base FormCreate, so they exist when it
    // restores the window's placement and language. The drop targets below need the opposite
    // order.
    if (UseShellTree())
        CreateShellTree();
    // A font set in pixels reports a point size of -1; 9 then serves as the starting size.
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
        // The loop has to follow the base FormCreate, since the constructor leaves this toolbar
        // empty. Widgets of other classes are passed over. Each handler keeps a bare pointer to
        // its item's node, so the scheme's nodes must outlive the buttons.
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
    // A monitor set earlier through SetVolumeMonitor is kept. Otherwise the form creates one:
    // FOwnVolumeMonitor keeps it alive, and FVolumeMonitor is the borrowed pointer in use,
    // whichever source it came from.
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
        // While this flag is down the tree can move without the page following.
        if (FTreeChangeAttached)
            ShellTreeChange(Path);
    });
    // Asks for a new listing although the focused path may be the same as before, and does so
    // without looking at FTreeChangeAttached.
    connect(FShellTree, &TShellTree::VolumeArrived, this,
            [this] { ShellTreeChange(FShellTree->FocusedPath()); });
    // The page may show an archive, which the tree does not hold: a click on the tree's own folder
    // brings the page back to it.
    connect(FShellTree, &QAbstractItemView::clicked, this, [this] {
        auto *frame = qobject_cast<TFileBrowseFrame *>(BrowseFrame());
        const QString path = FShellTree->FocusedPath();
        // A click that also moves the focus has already queued a folder change, so the pending
        // flag prevents a second listing. Nothing happens either when the page already shows this
        // folder.
        if (FTreeChangeAttached && frame && !FFolderChangePending && !path.isEmpty() &&
            !SamePIDL(frame->CurrentPIDL(), TShellItem::FromPath(path)))
            ShellTreeChange(path);
    });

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
    // Set before valueChanged is connected, so barZoomChange does not run for the starting value;
    // that is why the tooltip is given its text by hand.
    barZoom->setValue(70);
    barZoom->setToolTip(QStringLiteral("70%"));
    zoomLayout->addWidget(zoomIn);
    zoomLayout->addWidget(barZoom, 1);
    zoomLayout->addWidget(zoomOut);
    pnTree->layout()->addWidget(zoom);
    connect(barZoom, &QSlider::valueChanged, this, [this](int v) { barZoomChange(v); });
    // The button with the minus lowers the value, clamped to the slider's range: 100 goes to 90,
    // and 75 goes to 70 rather than 65. The plus button mirrors this up to 200.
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
            // Node names are compared in lower case, and the nodes are handled in document order,
            // which sets the order of the tabs. A node of another kind is passed over.
            const QString kind = QString::fromLatin1(node->Name()).toLower();
            const QString name = attr(node, "name");
            if (kind == QLatin1String("browse")) {
                TClassRef cls = GetRegisteredClass(name);
                QObject *obj = cls ? cls->newInstance() : nullptr;
                auto *frame = qobject_cast<TBrowseFrame *>(obj);
                // Covers an unregistered name and an object of the wrong class alike: deleting
                // null is harmless, and the node is dropped while the rest of the layout goes on.
                if (!frame) {
                    delete obj;
                    continue;
                }
                frame->setParent(pgMain);
                // The handlers are in place before Init, so a change that the page reports while
                // it initialises is not lost.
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
                // True just for the first page that was created, so its edit commands are the ones
                // put in the Edit menu; later pages add none.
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
                // InfoFrame finds the pane through this property, so the key must stay the same in
                // both places. A second info node would replace the first one here.
                pnInfo->setProperty("frame", QVariant::fromValue<QObject *>(info));
                hasInfo = true;
                const QString align = attr(node, "align").toLower();
                // "free" starts on the right like "right", but also gets a toolbar for the layout;
                // any other value, or none, puts the pane at the bottom. The one-pixel margin lies
                // on the side facing the pages: left for a right pane, top for a bottom one.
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
                // Handle 1 lies between the pages and the info pane, as both were added to pnMain
                // in the constructor. A sizeable pane is given the handle; otherwise it is
                // disabled so that it cannot be dragged.
                if (FInfoSizeable)
                    info->Splitter = pnMain->handle(1);
                else
                    pnMain->handle(1)->setEnabled(false);
            } else if (kind == QLatin1String("start")) {
                // Only the class is remembered here; FormShow decides whether to show it, and
                // WMShowStartForm creates the form.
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
    // Null when the scheme gave no pages, so callers test the result.
    return qobject_cast<TBrowseFrame *>(pgMain->currentWidget());
}

TInfoFrame *TMainForm::InfoFrame()
{
    // The pane from the scheme's info node comes first, then one hosted by the checked-files
    // control. With neither the result is null, which callers treat as having no pane to update.
    if (auto *info = qobject_cast<TInfoFrame *>(pnInfo->property("frame").value<QObject *>()))
        return info;
    if (auto *host = dynamic_cast<ICheckedInfoHost *>(CheckedControl()))
        return host->HostedInfoFrame();
    return nullptr;
}

void TMainForm::FormShow()
{
    TSubMainForm::FormShow();
    // FDropTarget is made in FormCreate, another reason why that must run before the first show.
    if (FShellTree)
        FDropTarget->Register(FShellTree);
    HookPageDrops(BrowseFrame());
    if (TBrowseFrame *frame = BrowseFrame())
        if (QWidget *c = frame->ActiveControl())
            c->setFocus();
    if (FStartFormClass) {
        // The form is shown unless the settings say otherwise: a missing key or value counts as
        // true. It is posted so that this window finishes its own show first.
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
    // The smart pointer holds the new object until the cast has proved it a widget, so an object
    // of another class is destroyed on the early return.
    std::unique_ptr<QObject> obj(FStartFormClass ? FStartFormClass->newInstance() : nullptr);
    auto *form = qobject_cast<QWidget *>(obj.get());
    if (!form)
        return;
    // Non-modal over this window, and gone with it; the form frees itself when closed.
    obj.release();
    // The window flag has to be passed along, or the form would become a child embedded in this
    // window. Changing the parent also hides a widget, hence the explicit show below.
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

QString TMainForm::ReportSource()
{
    // An empty string means that there is no folder to report on; otherwise the path ends with a
    // delimiter.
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
    // The switch is on int because the window's own messages are not enumerators of QEvent::Type.
    // Events not handled here, WM_DEFERREDINIT among them, go on to the base class.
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
    // The listing is queued, so the tree can finish its own change first. The flag stays up until
    // WMFolderChanged runs, and the click handler reads it to avoid asking twice.
    FFolderChangePending = true;
    PostMessage(WM_FOLDERCHANGED);
}

void TMainForm::WMFolderChanged()
{
    FFolderChangePending = false;
    // The tree is asked again instead of using the path that was posted: after quick moves from A
    // to B to C, the queued messages show C. The stored path serves when there is no tree.
    const QString path = FShellTree ? FShellTree->FocusedPath() : FPendingFolder;
    ShowFolderItem(path.isEmpty() ? TShellItem() : TShellItem::FromPath(path));
}

void TMainForm::ShowFolderItem(const TShellItem &Folder)
{
    if (auto *frame = qobject_cast<TFileBrowseFrame *>(BrowseFrame())) {
        frame->FolderChanged(Folder);
        // Comes after FolderChanged because the new listing has to be there before the checks can
        // be put back on its files.
        RestoreCheckedFiles();
        liFileCount->setText(QLocale().toString(frame->FileCount()));
    }
    // Told last, once the page holds the new folder, and also when the current page is not a file
    // page.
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
    // Each test runs only if those before it failed. The tree goes first; a real directory that it
    // cannot reach is passed over silently; an archive path opens in the page; what is left gets
    // the warning.
    if (FShellTree && !FShellTree->BrowseTo(Path) && !QFileInfo(Path).isDir() && !OpenArchiveFolder(Path))
        ShowFolderGone(Path);
}

bool TMainForm::OpenArchiveFolder(const QString &Path)
{
    // The tree lists no archives: an archive, or a folder inside one, opens in the page while the
    // tree stays on the folder around it.
    const QString path = QDir::cleanPath(Path);
    const TShellItem folder = GetShellFolderOfPath(path);
    // False hands the path back to the caller: it is either no shell folder at all or an ordinary
    // directory, which is the tree's business. A folder inside an archive passes without a
    // directory test on disk.
    if (folder.IsEmpty() || (!folder.InsideArchive() && QFileInfo(path).isDir()))
        return false;
    ShowFolderItem(folder);
    return true;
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
    // The path does not exist on disk, as with a file inside an archive, so the page is asked for
    // its own item. Locate gets the unresolved name, the one the page reported.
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
    // With no files to count, the status bar shows the path instead of a number.
    if (Sender && Sender->FileCount() == 0)
        liFileCount->setText(path);
    info->FileChanged(path);
}

void TMainForm::miRefreshClick()
{
    // The timer is registered under this window, so the DelTimers call in the destructor also
    // removes a refresh still waiting. Without a timer service the refresh runs at once.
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
    // Runs even when the tree's refresh threw, so the page is listed again in either case.
    ShellTreeChange(FShellTree->FocusedPath());
}

void TMainForm::miGoClick()
{
    edFolder->setText(FShellTree ? FShellTree->FocusedPath() : QString());
    // Selected as a whole, so that typing replaces the path at once.
    edFolder->selectAll();
    edFolder->setFocus();
}

void TMainForm::edFolderAcceptText()
{
    // Read before the popup closes; closing it first also keeps the menu from standing open over a
    // warning.
    const QString path = edFolder->text().trimmed();
    if (miGo->menu())
        miGo->menu()->close();
    if (FShellTree && !path.isEmpty() && !FShellTree->BrowseTo(path) && !OpenArchiveFolder(path))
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
    // A destination may be a folder or a file: "/out/" is used as it stands, and "/out/a.pdf"
    // gives "/out/".
    const QString destFolder = dest.endsWith(u'/') ? dest : QFileInfo(dest).absolutePath() + u'/';
    const QString treeFolder = IncludeTrailingDelimiter(FShellTree->FocusedPath());
    // Folders compare exactly: names differing in case are different folders here.
    if (QDir::cleanPath(destFolder) == QDir::cleanPath(treeFolder))
        miRefreshClick();
}

void TMainForm::SourcesGone()
{
    // The page lists the folder again, without the sources that left it; the tree shows a
    // success folder made below its folder.
    miRefreshClick();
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
    // Just the first argument is used. A file stands for the folder around it; anything else is
    // tried as a folder itself.
    const QFileInfo fi(FArguments.front());
    const QString folder = fi.isFile() ? fi.absolutePath() : fi.absoluteFilePath();
    // An argument that the tree cannot reach, such as a folder that does not exist, falls back to
    // the usual start folder.
    if (!FShellTree->BrowseTo(folder) || FShellTree->FocusedPath().isEmpty())
        TMainForm::SelectStartFolder(Ini);
}

void TViewerMainForm::WMTreeReady()
{
    // The base call posts the folder change, which has to be queued before the timer below is
    // started.
    TMainForm::WMTreeReady();
    if (FArguments.isEmpty())
        return;
    const QFileInfo fi(FArguments.front());
    // A folder argument needs nothing more, since SelectStartFolder has already dealt with it.
    if (!fi.isFile())
        return;
    // The listing runs once the folder change is handled; the file is located after it.
    const QString file = fi.absoluteFilePath();
    // The path is captured by value and the page is looked up when the timer fires, because the
    // current page may have changed by then. With this window as context, the call is dropped if
    // the window is destroyed first.
    QTimer::singleShot(0, this, [this, file] {
        if (auto *frame = qobject_cast<TFileBrowseFrame *>(BrowseFrame()))
            frame->Locate(file);
    });
}
