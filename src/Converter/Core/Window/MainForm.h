// The program's main window: a file browser whose pages, preview pane and panels come from the
// product's scheme, with the folder tree on the left, the Convert-to toolbar and the filter bar on
// top. Its buttons and drops start the convert road: option set, file list, wizard, converter,
// log and destination. TSubMainForm holds the bars and the road, TMainForm adds the tree, the
// layout and the drops, TViewerMainForm starts at the command line's folder or file.
#pragma once
#include "Common/xXMLIni.h"
#include "Converter/Core/Window/CheckedPanel.h"
#include "Converter/Core/Window/frInfoLayoutToolbar.h"

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QSlider;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QToolButton;
class IVolumeMonitor;
class TBrowseFrame;
class TCustomProperties;
class TDropPIDLTarget;
class TFavoriteBar;
class TFileList;
class TFilterProperties;
class TInfoFrame;
class TShellItem;
class TShellTree;
class TTarvunoToolbar;
class TxmlNode;

using TPropertiesClass = const QMetaObject *;

// Raised when a file or folder of the road cannot be read; shown, and the road ends.
class EReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The window's deferred requests, handled in posting order.
enum TMainFormMessage : int {
    WM_RUNDROPCONVERT = 1060,
    WM_SHOWSTARTFORM = 1061,
    WM_TREEREADY = 1062,
    WM_FOLDERCHANGED = 1063,
    WM_DEFERREDINIT = 1141,
};

// Where the status bar's contact items lead; an item shows only when it has an address. A
// scheme's "contact" element gives them by its "email", "facebook" and "youtube" attributes;
// without one the program's own values serve (the e-mail address defaults to the about box's).
struct TContactAddresses
{
    QString EMail, Facebook, YouTube;
};
TContactAddresses &ContactAddresses();

class TSubMainForm : public QMainWindow, public IInfoLayoutSwitch
{
    Q_OBJECT
public:
    explicit TSubMainForm(QWidget *Parent = nullptr);
    ~TSubMainForm() override;

    // The creation steps that call virtual operations; made once, right after construction.
    virtual void FormCreate();

    // Virtual operations, in their order of introduction.
    virtual void ApplyFilter();
    virtual bool ExecuteConversion(TxmlNode *Node, TCustomProperties *Properties);
    virtual void OpenFolder(const QString &Path);
    virtual void ConversionDone(TCustomProperties *Properties);
    virtual bool StartConvert(TxmlNode *Node, TPropertiesClass PropertiesClass);
    virtual void ConvertToolbarBuilt() {}
    virtual void RegisterFileCheckedDispose();
    // '"' + the tree's folder + '" ' + the command keys for the option set.
    virtual void GetAutomationCommandLine(TCustomProperties *Properties, QString &CommandLine);
    virtual void LanguageChanged();
    virtual void LoadFavorites();
    virtual void OpenFavorite(TxmlNode *) {}
    virtual bool PrepareFileList(TCustomProperties *Properties, TxmlNode *Node);
    virtual bool PrepareReport(TCustomProperties *Properties, TxmlNode *Node);
    virtual bool CheckProperties(TCustomProperties *Properties);
    virtual void SaveDesktop(const IXMLIniPtr &Ini);
    virtual void LoadDesktop(const IXMLIniPtr &Ini);
    virtual void InitComplete() {}
    virtual void FileListReady(TCustomProperties *) {}
    // A run moved sources away (to a folder or the trash): what lists them follows.
    virtual void SourcesGone() {}
    virtual QString ReportSource() = 0;
    virtual int ReportMode() { return 0; }
    virtual QString ReportWizardName();
    virtual bool CanPrint();
    virtual int FillPrintList(TCustomProperties *Properties);
    virtual void Print();
    virtual TBrowseFrame *BrowseFrame() = 0;
    virtual TInfoFrame *InfoFrame() = 0;

    // The Convert-to road of the converter buttons: the window is disabled meanwhile, and a click
    // while a road runs is refused.
    void ConvertItemClick(TxmlNode *Node);
    void BuildReport();
    // "Continue paused work": the rest of a paused batch, converted without the wizard.
    void ContinuePausedWork();
    // "Automate": the automation wizard over the tree's folder; writes the project on Start.
    void MakeAutomation();
    void PrintSelected(TPropertiesClass PropertiesClass);
    // The scheme's tools bar: one item per "tool" of the layout's "tools" element.
    void BuildToolsBar(TxmlNode *Node);
    // A tool converts with the option-set class its "properties" attribute names, its "value"
    // and its "wizard".
    void ToolItemClick(TxmlNode *Tool);
    // The scheme's interview window, once per user or when forced.
    void ShowInterview(bool Force);
    // The status bar's contact items, each shown only when it has an address.
    void BuildContactItems();
    TContactAddresses ContactAddressesInUse() const;
    void OpenDestination(const QString &FileName);
    void NotifyFrames(int Value);
    void SwitchInfoLayout(TInfoLayout Layout) override;
    void LoadWindowPlacement();
    void LoadLanguage(const IXMLIniPtr &Ini);
    void BuildConvertToolbar();
    void BuildFilterList();
    void RebuildFilterList();
    void edFilterChange();
    void AdjustConvertPanelWidth();
    bool IsPrimaryFilter() const;
    static int FindConvertImage(const QString &Name);
    static int FindFilterImage(const QString &Name);
    bool RoadRunning() const { return FRoadRunning; }

    // Reads the settings file's "language", else the user's stored language; only two ASCII
    // letters are taken (the code names a catalogue file), anything else gives "".
    static QString LanguageCode(const QString &Stored);
    // Cuts UTF-8 text at most at MaxBytes bytes without splitting a character.
    static QByteArray CutUtf8(const QByteArray &Utf8, int MaxBytes);

    // Designed components.
    QMenu *miFile = nullptr;
    QAction *miContinueWork = nullptr;
    QAction *miRefresh = nullptr;
    QAction *miOptions = nullptr;
    QAction *miExit = nullptr;
    QMenu *miProcess = nullptr;
    QMenu *miEdit = nullptr;
    QMenu *miFavorites = nullptr;
    QMenu *miHelp = nullptr;
    QToolBar *FavoriteBar = nullptr;
    QToolButton *miGo = nullptr;
    QLineEdit *edFolder = nullptr;
    QToolBar *FilterBar = nullptr;
    QLabel *liFilter = nullptr;
    QComboBox *edFilter = nullptr;
    QAction *miAdvancedFilter = nullptr;
    QWidget *pnConvert = nullptr;
    QLabel *liConvert = nullptr;
    TTarvunoToolbar *tbConvert = nullptr;
    QAction *miPrint = nullptr;
    QAction *miAutomate = nullptr;
    QAction *miReport = nullptr;
    QSplitter *Splitter = nullptr; // tree | main
    QWidget *pnTree = nullptr;
    QSlider *barZoom = nullptr;
    QSplitter *pnMain = nullptr; // pages | info pane
    QTabWidget *pgMain = nullptr;
    QWidget *pnInfo = nullptr;
    QLabel *liFileCountCaption = nullptr;
    QLabel *liFileCount = nullptr;
    QLabel *liSocialCaption = nullptr;
    QAction *miSocialEMail = nullptr;
    QAction *miSocialFacebook = nullptr;
    QAction *miSocialTwitter = nullptr;
    QAction *miSocialYouTube = nullptr;
    QToolBar *tbTools = nullptr;
    QSystemTrayIcon *FTrayInfo = nullptr;
    TInfoLayoutToolbarFrame *FInfoLayoutToolbar = nullptr;

    TFilterProperties *Filter() const { return FFilter.get(); }
    TFavoriteBar *Favorites() const { return FFavorites; }
    TInfoLayout InfoLayout() const { return FInfoLayout; }
    bool InfoSizeable() const { return FInfoSizeable; }
    bool ShowInterview() const { return FShowInterview; }

protected:
    bool event(QEvent *Event) override;
    void showEvent(QShowEvent *Event) override;
    void closeEvent(QCloseEvent *Event) override;
    virtual void FormShow();
    virtual void FormClose();
    virtual void DeferredInit();
    void LoadInfoPane(const IXMLIniPtr &Ini);
    void UpdateAdvancedFilterState();
    void miAdvancedFilterClick();
    void AddConvertItems(TxmlNode *Node, QMenu *ParentMenu);
    TxmlNode *SchemeNode(const char *Name) const;
    void PostMessage(int Message);
    // One road at a time: the window is disabled while it runs, a failure is shown, a cancel ends
    // it silently. Held: the caller took the road already (a drop's walk) and hands it on.
    void RunRoad(const std::function<void()> &Road, bool Held = false);
    // The guard at the entry of every user action: an error is shown (and logged) and ends the
    // action, not the program; a cancel (EAbort) ends it silently.
    void GuardAction(const std::function<void()> &Action);

    std::unique_ptr<TFilterProperties> FFilter;
    TFavoriteBar *FFavorites = nullptr;
    bool FShowInterview = true;
    bool FShown = false;
    bool FRoadRunning = false;
    bool FInfoSizeable = false;
    TInfoLayout FInfoLayout = ilBottom;

private:
    struct TFilterEntry
    {
        QString Filter;
        int ImageIndex = -1;
    };
    std::vector<TFilterEntry> FFilterEntries;
    bool FFilterChangeAttached = false;
    bool FFormCreated = false;
};

class TMainForm : public TSubMainForm, public ICheckedSite
{
    Q_OBJECT
public:
    explicit TMainForm(QWidget *Parent = nullptr);
    ~TMainForm() override;

    void FormCreate() override;
    void ApplyFilter() override;
    void ConversionDone(TCustomProperties *Properties) override;
    void SourcesGone() override;
    bool PrepareFileList(TCustomProperties *Properties, TxmlNode *Node) override;
    void SaveDesktop(const IXMLIniPtr &Ini) override;
    void LoadDesktop(const IXMLIniPtr &Ini) override;
    void InitComplete() override;
    QString ReportSource() override;
    TBrowseFrame *BrowseFrame() override;
    TInfoFrame *InfoFrame() override;
    void OpenFavorite(TxmlNode *Node) override;

    virtual bool UseShellTree() { return true; }
    virtual void CreateShellTree();
    virtual void SelectStartFolder(const IXMLIniPtr &Ini);
    virtual void LoadTreeState(const IXMLIniPtr &Ini);

    void BuildLayoutFromScheme();
    // The tree's change: the focused folder is handed to the page after the current event.
    void ShellTreeChange(const QString &Path);
    void BrowseFolderChange(TBrowseFrame *Sender, const QString &Path);
    void BrowseFileChange(TBrowseFrame *Sender, const QString &FileName);
    void BrowseFileCheckChanged(TBrowseFrame *Sender, const QString &FileName, bool Checked);
    void miRefreshClick();
    void RefreshTree();
    void miGoClick();
    void edFolderAcceptText();
    // A folder asked for that is not there (any more): the user is told.
    void ShowFolderGone(const QString &Path);
    // A zip archive or a folder inside one, which the tree does not hold, opened in the page;
    // false for any other path.
    bool OpenArchiveFolder(const QString &Path);
    void FontSizeChanged(int Size);
    void SetZoomPosition(int Value);
    void barZoomChange(int Position);
    // Drops on the window, the tree, the page or a converter button.
    void DropTargetDrop(const QMimeData &Data, TxmlNode *Converter);
    void SetVolumeMonitor(IVolumeMonitor *Monitor);

    // The checked-files panel: the window's side.
    void CheckFile(const QString &FileName, bool bCheck) override;
    void SetListAlign(TCheckedListAlign Align) override;
    void SetListVisible(bool Visible) override;
    // Checks the panel's files again in the page, without echo.
    void RestoreCheckedFiles();
    // The panel's control, or null when the layout gives none.
    QWidget *CheckedControl() const;
    void LoadCheckedPanel(const IXMLIniPtr &Ini);
    void SaveCheckedPanel(const IXMLIniPtr &Ini);
    // The help menu's "Video tutorial" opens the node's "video".
    void SetupHelpVideo(TxmlNode *Node);

    // Made with the layout's "checked" element; null without one.
    QWidget *pnChecked = nullptr;
    QSplitter *spChecked = nullptr;

    TShellTree *ShellTree() const { return FShellTree; }
    int InitFontSize() const { return FInitFontSize; }
    int TreeFontSize() const;
    TFileList *DropFileList() const { return FCurrentDropFileList.get(); }

protected:
    bool event(QEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;
    void wheelEvent(QWheelEvent *Event) override;
    void FormShow() override;
    void FormClose() override;
    virtual void WMTreeReady();
    void WMFolderChanged();
    // The page, the checks and the preview follow a folder.
    void ShowFolderItem(const TShellItem &Folder);
    void WMRunDropConvert();
    void WMShowStartForm();
    void RunConvert(const QMimeData &Data);
    void pnMainResize();
    bool FormMouseWheel(int Delta, Qt::KeyboardModifiers Modifiers);
    void BuildCheckedPanel(TxmlNode *Node);
    // The panel's files for the road: its own provider, else its list (steps after a drop).
    void FillFromCheckedPanel(TFileList &List);
    // After the layout's walk: the panel's hold on the pages, the page switch.
    void LayoutBuilt();
    // The active page changes: the old one is left, the new one takes the folder, filter, Edit
    // menu, drops and checks.
    void pgMainActiveTabChange();
    void LinkEditMenu(TBrowseFrame *Frame);
    void HookPageDrops(TBrowseFrame *Frame);

    TShellTree *FShellTree = nullptr;
    int FInitFontSize = 9;
    bool FTreeChangeAttached = true;
    // A folder change of the tree is posted and not yet handed to the page.
    bool FFolderChangePending = false;
    bool FShowQuest = false;
    TDropPIDLTarget *FDropTarget = nullptr;
    TxmlNode *FCurrentConverter = nullptr;
    std::unique_ptr<TFileList> FCurrentDropFileList;
    QString FPendingFolder;
    // The start window's class, from the layout's "start" node.
    const QMetaObject *FStartFormClass = nullptr;
    QPointer<IVolumeMonitor> FVolumeMonitor;
    std::unique_ptr<IVolumeMonitor> FOwnVolumeMonitor;
    QPointer<TBrowseFrame> FActivePage;
};

class TViewerMainForm : public TMainForm
{
    Q_OBJECT
public:
    // Arguments: the program's command-line arguments without the program itself.
    explicit TViewerMainForm(const QStringList &Arguments = QStringList(), QWidget *Parent = nullptr);

    void SelectStartFolder(const IXMLIniPtr &Ini) override;
    const QStringList &Arguments() const { return FArguments; }

protected:
    void WMTreeReady() override;

private:
    QStringList FArguments;
};

// Makes the window and runs its creation steps; the caller shows it.
template <class T, class... A> std::unique_ptr<T> CreateMainForm(A &&...Args)
{
    auto form = std::make_unique<T>(std::forward<A>(Args)...);
    form->FormCreate();
    return form;
}

// The window that runs the program, when one exists.
TSubMainForm *MainForm();
