// The browse page that lists one folder into the shared "files" store. Listings apply the main
// window's filter and show zip archives as folders; a folder chosen while a listing runs waits
// for its end, and only the last one chosen is listed.
#pragma once
#include "Common/xVariant.h"
#include "Converter/Core/Window/frBrowse.h"
#include "Platform/ShellItem.h"

#include <memory>
#include <optional>

class IFileEnum;
class TAdvancedFileFilter;
class TDropPIDLTarget;
class TFileStore;

// The reply to "store.request": the store a page lists into.
class TStoreReference : public IInterface
{
public:
    explicit TStoreReference(TFileStore *AStore) : Store(AStore) {}
    TFileStore *Store;
};

class TFileBrowseFrame : public TBrowseFrame
{
    Q_OBJECT
public:
    // Carries a folder item to show.
    static constexpr int FolderItemMessage = 1371;
    // A folder chosen while a listing runs is shown this long after the listing ends.
    static constexpr int WaitFolderDelay = 100;

    // Fails with EAssertionFailed while no FileStoreClass is registered.
    explicit TFileBrowseFrame(QWidget *AOwner = nullptr);
    ~TFileBrowseFrame() override;

    // Activation shows what the store holds; it lists nothing. A page shown while another page's
    // listing still fills the shared store shows it again once that listing ends.
    void ActiveChanged(bool Active) override;
    // Takes over the filter; an active page lists its folder again.
    void FilterChanged(TFilterProperties *Filter) override;
    // The order column is a user field only with boOrder.
    void Init(TxmlNode *Node) override;
    int FileCount() override;

    // After every listing and on activation.
    virtual void StoreLoaded();
    // Before a listing starts.
    virtual void PrepareEnum(IFileEnum &Enum);
    virtual TFileStore *CreateStore();
    // Shows another folder; during a listing the last folder asked for waits for its end.
    virtual void FolderChanged(const TShellItem &PIDL);
    virtual void RegisterDropTarget() = 0;
    // Makes the entry of that file the focused one.
    virtual void Locate(const QString &FileName) = 0;

    // Lists the current folder again; KeepFocus returns to the file focused before.
    void Reload(bool KeepFocus);
    // Posts a folder to show, as a window of the page would.
    void PostFolderItem(const TShellItem &PIDL);

    TFileStore *Store() const { return FStore; }
    const TShellItem &CurrentPIDL() const { return FCurrentPIDL; }
    // Takes the folder another page listed into the shared store, without listing it again.
    void SetCurrentPIDL(const TShellItem &PIDL) { FCurrentPIDL = PIDL; }
    // The item of the current record; empty when the record has none.
    TShellItem CurrentFilePIDL() const;
    // The folder waiting for the running listing, if any.
    const std::optional<TShellItem> &WaitPIDL() const { return FWaitPIDL; }
    bool CanCheckFolders() const { return FCanCheckFolders; }
    void SetCanCheckFolders(bool Value) { FCanCheckFolders = Value; }
    bool StoreFiltered() const { return FStoreFiltered; }
    void SetStoreFiltered(bool Value) { FStoreFiltered = Value; }
    TAdvancedFileFilter &Filter() const { return *FFilter; }
    // Accepts copy, move and link; the main window attaches its drop handler.
    TDropPIDLTarget *DropTarget() const { return FDropTarget; }

protected:
    bool event(QEvent *Event) override;

    TFileStore *FStore = nullptr;
    std::unique_ptr<TAdvancedFileFilter> FFilter;
    TShellItem FCurrentPIDL;
    bool FCanCheckFolders = false;
    TDropPIDLTarget *FDropTarget = nullptr;
    std::optional<TShellItem> FWaitPIDL;
    bool FStoreFiltered = true;

private:
    void WaitFolderTimer();
    QString WaitTimerName() const;
    void StoreFilled();

    // The page was shown with part of a listing: the rest comes with the listing's end.
    bool FShowWhenFilled = false;
};
