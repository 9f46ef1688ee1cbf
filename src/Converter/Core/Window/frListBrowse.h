// The "ListBrowse" page: the current folder's files with check boxes, a bottom toolbar (include
// subfolders, check, restore the last selection, manual order, search), rows refreshed while the
// store's background readers fill in details, and the rule that turns ticks, selection or focus
// into the list of files to convert.
#pragma once
#include "Converter/Core/Window/EnumerateFilesDlg.h"
#include "Converter/Core/Window/FilterIgnore.h"
#include "Converter/Core/Window/frFileBrowse.h"

#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolBar;
class TFileViewTree;
class TxInfiniteProgress;
class TxmlNode;

class TListBrowseFrame : public TFileBrowseFrame
{
    Q_OBJECT
public:
    // Posted by a double click on the filter row: lists the folder once without the filter.
    static constexpr int ShowFilteredMessage = 1143;
    static constexpr int SearchDelay = 400;
    static constexpr int ProgressDelay = 200;
    static constexpr qint64 UpdatePumpInterval = 200;

    Q_INVOKABLE explicit TListBrowseFrame(QWidget *AOwner = nullptr);
    ~TListBrowseFrame() override;

    void Translate() override;
    void ActiveChanged(bool Active) override;
    QMenu *EditSubitems() override;
    QWidget *ActiveControl() override;
    // A walk the user cancels raises EAbort ("Enum files cancel"); what was found stays in List.
    void PopulateList(TFileList &List) override;
    void Save(const IXMLIniPtr &Ini) override;
    void Load(const IXMLIniPtr &Ini) override;
    void FilterChanged(TFilterProperties *Filter) override;
    void CheckFile(const QString &FileName, bool bCheck) override;
    void Init(TxmlNode *Node) override;
    void StoreLoaded() override;
    void PrepareEnum(IFileEnum &Enum) override;
    void FolderChanged(const TShellItem &PIDL) override;
    void RegisterDropTarget() override {}
    void Locate(const QString &FileName) override;

    virtual void OpenEmptyItem() {}
    virtual void OpenFile(const QString &FileName);
    virtual void FontSizeChanged() {}
    virtual bool MatchSearch(const QString &Text);
    virtual void ColumnVisibilityChanged(QAction *) {}

    TFileViewTree *View() const { return FView; }
    bool CanReorder() const { return FCanReorder; }
    QComboBox *SearchBox() const { return edSearch; }
    QString SearchText() const;
    QAction *IncludeSubfoldersAction() const { return miIncludeSubfolders; }
    QAction *RestoreLastAction() const { return miRestoreLast; }
    QAction *MoveUpAction() const { return miTbMoveUp; }
    QAction *MoveDownAction() const { return miTbMoveDown; }
    QAction *CheckAction() const { return miCheck; }
    QMenu *HeaderMenu() const { return pmHeaders; }
    QMenu *SearchMenu() const { return pmSearch; }
    bool ItemsFiltered() const { return FItemsFiltered; }
    bool UpdateFinishedFlag() const { return FUpdateFinished; }
    // The milliseconds of the re-sort that record updates wait for.
    int UpdateRecordInterval() const { return FUpdateRecordInterval; }

    void CheckFiles(bool bCheck);
    void CheckSelected(bool bCheck);
    void PmCheck();
    void RestoreLast();
    void Refilter();
    // "Clear" of the search box's menu: empties the box and focuses the list.
    void SearchClear();
    // "Up" and "Down": focus the list and move to the previous or next shown row.
    void SearchMove(bool bUp);
    void ListDblClick();
    void IncludeSubfoldersClick();
    void MoveFocused(bool bUp);
    void UpdateMoveButtons();
    // The progress dialog of the running PopulateList, if any.
    TEnumerateFilesProgressDialog *EnumDialog() const { return FEnumDialog; }

protected:
    bool event(QEvent *Event) override;
    // What folder walks follow: the global order of files and folders and the scheme's filter.
    virtual bool WalkFilesFirst() const;
    virtual TxmlNode *SchemeFilter() const;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct TPopulate;
    void NodeChecked(int Row);
    void CheckRows(const std::vector<int> &Rows, bool bCheck);
    void UpdateRestoreLast();
    void ShowSearchPlaceholder();
    void BuildHeaderMenu();
    void FocusChanged();
    bool ListKeyDown(QKeyEvent *Event);
    void UpdateRecordRequest(int RecNo);
    void ResortTimer();
    // Ends the view update that record updates keep open while their re-sort waits.
    void ReleaseResortHold(bool bResort);
    void UpdateFinished();
    void StartColumnProgress();
    void FontSizeRequest(int Size);
    void ViewProgress(bool &Cancel);
    void AddRecord(TPopulate &P, int RecNo);
    void AddFolder(TPopulate &P, const QString &Folder, const QString &VirtualPath);

    TFileViewTree *FView;
    QToolBar *tbSelect;
    QAction *miIncludeSubfolders;
    QAction *miCheck;
    QAction *miUncheck;
    QAction *miCheckAll;
    QAction *miUncheckAll;
    QAction *miRestoreLast;
    QAction *tbiMove;
    QAction *miTbMoveUp;
    QAction *miTbMoveDown;
    QComboBox *edSearch;
    QMenu *pmOrder;
    QAction *miPmMoveUp;
    QAction *miPmMoveDown;
    QAction *miPmCheck;
    QMenu *pmHeaders;
    QMenu *pmSearch;

    int FUpdateRecordInterval = 30000;
    qint64 FLastUpdateTick = 0;
    bool FUpdateFinished = false;
    bool FResortHeld = false;
    int FLastNode = -2;
    bool FViewCancel = false;
    // The user left the page: its list stays empty, whatever is listed, until it is shown again.
    bool FLeft = false;
    bool FItemsFiltered = false;
    bool FPlaceholder = false;
    QString cSearchEmpty;
    QSet<QString> FLastSelection;
    std::optional<TShellItem> FLastSelectionPIDL;
    bool FCanReorder = false;
    TEnumerateFilesProgressDialog *FEnumDialog = nullptr;
};

// Registers the page as "ListBrowse". The entry information it attaches ("recno", "win_virtual",
// "virtual_path") is typed data that the file list frees itself.
void registerListBrowse();
