// The abstract page of the browser tab. The main window listens to its folder, file and check
// events, asks it for the files to convert and links a clone of its toolbar into the Edit menu.
// It also owns the "file.checked" traffic on the bus, the busy indicator shown while a listing
// runs, and the throttled event pump that keeps the window alive during long listings.
#pragma once
#include "Common/xXMLIni.h"
#include "Converter/Core/cmFrame.h"

#include <QEvent>
#include <QFlags>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class ITimers;
class QAction;
class QMenu;
class QToolBar;
class TCustomProperties;
class TFileList;
class TFilterProperties;
class TxInfiniteProgress;
class TxmlNode;

enum TBrowseOptionType : unsigned { boOrder = 0x1, boNoCheck = 0x2 };
Q_DECLARE_FLAGS(TBrowseOptions, TBrowseOptionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TBrowseOptions)

// Kinds of "file.checked" records.
enum : int { cfFile = 1, cfFolder = 2 };

// The record of bus subject "file.checked": made by the publisher, released by the bus after
// delivery (DisposeCheckFileData).
struct TCheckFileData
{
    TCheckFileData(int iType, const QString &FileName, const QString &UID,
                   std::unique_ptr<TFilterProperties> Data, bool Checked);
    ~TCheckFileData();

    int FType;
    // A folder's path ends with a delimiter.
    QString FFileName;
    // For a folder, a private copy of the frame's filter; null otherwise.
    std::unique_ptr<TFilterProperties> FData;
    bool FChecked;
    QString FUID;
};
void DisposeCheckFileData(void *Data);

struct TCheckedFileEntry
{
    int Kind = cfFile;
    QString FileName;
};
using ICheckedFileList = std::vector<TCheckedFileEntry>;

// Sent by reference with "file.check.request"; an answerer puts the checked entries of Folder in
// List.
struct TCheckListData
{
    explicit TCheckListData(const QString &AFolder) : Folder(AFolder) {}
    QString Folder;
    std::shared_ptr<const ICheckedFileList> List;
};

// A request a frame posts to itself; it owns its value, so one still queued when the frame goes
// is released with it.
template <class T> class TFrameMessage : public QEvent
{
public:
    TFrameMessage(int AType, T AValue) : QEvent(QEvent::Type(AType)), Value(std::move(AValue)) {}
    T Value;
};

class TBrowseFrame;
using TFolderChangeEvent = std::function<void(TBrowseFrame *Sender, const QString &Folder)>;
using TFileChangeEvent = std::function<void(TBrowseFrame *Sender, const QString &FileName)>;
using TFileCheckChangedEvent =
    std::function<void(TBrowseFrame *Sender, const QString &FileName, bool bChecked)>;

class TBrowseFrame : public TCommonFrame
{
    Q_OBJECT
public:
    using TClock = std::function<qint64()>;
    using TEventPump = std::function<void()>;

    // The posted folder-change request.
    static constexpr int FolderChangeMessage = 1370;
    static constexpr int FocusDelay = 500;
    static constexpr int BusyDelay = 1000;
    static constexpr qint64 PumpInterval = 100;
    static constexpr int BusySize = 128;
    // Point size of the pages' text; the folder tree starts at it too (one "gui.font.size").
    static constexpr int DefaultFontSize = 8;

    explicit TBrowseFrame(QWidget *AOwner = nullptr);
    ~TBrowseFrame() override;

    // Called when the page's tab becomes active or inactive.
    virtual void ActiveChanged(bool Active);
    // The menu whose items the main window links into its Edit menu.
    virtual QMenu *EditSubitems() = 0;
    // The control to focus when the page is shown.
    virtual QWidget *ActiveControl() = 0;
    // Fills the list of files to convert.
    virtual void PopulateList(TFileList &List) = 0;
    virtual void PopulateListEx(TCustomProperties *Properties);
    virtual void Save(const IXMLIniPtr &Ini);
    virtual void Load(const IXMLIniPtr &Ini);
    // Remembers the main window's filter (not owned).
    virtual void FilterChanged(TFilterProperties *Filter);
    virtual void CheckFile(const QString &FileName, bool bCheck);
    // Reads the layout node's "options" ("order", "nocheck"); nothing for a null node.
    virtual void Init(TxmlNode *Node);
    virtual void Close();
    virtual int FileCount() = 0;

    bool Active() const { return FActive; }
    bool InProcess() const { return FProcessCounter > 0; }
    TBrowseOptions Options() const { return FOptions; }
    void SetOptions(TBrowseOptions Value) { FOptions = Value; }
    TFilterProperties *FilterProperties() const { return FFilterProperties; }
    // The file most recently focused in the page.
    QString FocusedFile() const { return FFileName; }

    TFileChangeEvent OnFileChange;
    TFileCheckChangedEvent OnFileCheckChanged;
    TFolderChangeEvent OnFolderChange;

    // OnFileChange fires at once with Immediate, else FocusDelay ms after the last change.
    void SetFocusedFile(const QString &FileName, bool Immediate);
    // Posts the change so that the running mouse or keyboard handler ends before the main window
    // navigates; nothing without an OnFolderChange handler.
    void DoFolderChange(const QString &Path);
    // Announces a check change of the page's own on "file.checked".
    void DoFileCheckChanged(const QString &FileName, const QString &UID, bool Checked);
    // Asks on "file.check.request" for the checked entries of Folder and checks them.
    void RequestCheckedFiles(const QString &Folder);
    // Bracket a change of several check states ("file.check.start", "file.check.finish").
    void BeginCheck();
    void EndCheck();

    // Nested listings: the busy indicator appears once one has run BusyDelay ms.
    void BeginProcess();
    void EndProcess();
    // Runs pending events when more than PumpInterval ms passed since the last run.
    void ProcessMessagesThrottled();
    TxInfiniteProgress *BusyIndicator() const { return FProcess; }

    // The toolbar's visible captioned actions and separators as a menu, built on the first call.
    QMenu *CloneEditItems(QToolBar *Toolbar);
    // Brings the clones' enabled and checked states and icons in step with their sources.
    void UpdateEditItems();

    // Milliseconds from any fixed start and the event pump; tests inject both.
    void SetClock(TClock Clock) { FClock = std::move(Clock); }
    void SetEventPump(TEventPump Pump) { FEventPump = std::move(Pump); }

protected:
    bool event(QEvent *Event) override;
    // The program's timer service, or the frame's own while there is none.
    ITimers *Timers();
    qint64 Now() const;
    QString TimerName(const QString &Prefix) const;

    QString FFileName;
    TFilterProperties *FFilterProperties = nullptr;
    TBrowseOptions FOptions;
    bool FActive = false;
    bool FIgnoreCheck = false;

private:
    void tmFocusTimer();
    void ShowBusyIndicator();
    void CheckFileRequest(void *Data);

    int FProcessCounter = 0;
    TxInfiniteProgress *FProcess = nullptr;
    qint64 FProcessTick = 0;
    QMenu *FEditItems = nullptr;
    std::vector<std::pair<QAction *, QPointer<QAction>>> FEditSources; // clone, source
    TClock FClock;
    TEventPump FEventPump;
    std::unique_ptr<ITimers> FOwnTimers;
};
