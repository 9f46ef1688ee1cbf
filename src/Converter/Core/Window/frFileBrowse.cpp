/*
 * Lists one shell folder into a store and tells the page when there are records to show. Folder
 * choices reach FolderChanged directly, from a posted event or from a timer; it either parks them
 * while a listing runs or sets FCurrentPIDL and calls Reload. Reload clears the store, enumerates
 * into it, completes it and calls StoreLoaded. Events run between these steps, so other handlers
 * of the frame can be entered in the middle of a listing; they consult the busy counter and the
 * store's update count before acting.
 */
#include "Converter/Core/Window/frFileBrowse.h"

#include "Common/FileEnum.h"
#include "Common/FileFilter.h"
#include "Common/MessageBusIntf.h"
#include "Common/PIDLAPI.h"
#include "Common/TimersIntf.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/Analytics.h"
#include "Converter/Core/Formats/FilterProp.h"
#include "Converter/Core/Window/DropTarget.h"
#include "Converter/Core/Window/Stores/FileStore.h"
#include "Converter/Core/dmProject.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtDebug>
#include <exception>

namespace {

const QString kStoreName = QStringLiteral("files");

// A condition that is not in use is null. With the extension "*" and a size condition set this
// gives true, so Reload still attaches the filter.
bool advancedInUse(TAdvancedFileFilter &Filter)
{
    TAdvancedFilterConditions &c = Filter.Advanced();
    return !c.FileName().IsNull() || !c.Size().IsNull() || !c.Date().IsNull();
}

// Listings started from timers, posted events and the bus run inside the event loop, which no
// exception may cross; the listing has ended its busy state and store update by then.
template <class F> void runFromEventLoop(const char *What, F &&Work)
{
    try {
        Work();
    } catch (const std::exception &e) {
        qWarning("%s: %s", What, e.what());
    }
}

} // namespace

TFileBrowseFrame::TFileBrowseFrame(QWidget *AOwner) : TBrowseFrame(AOwner)
{
    if (!FileStoreClass())
        throw EAssertionFailed("FileStoreClass not assigned");
    // During construction this call resolves to the CreateStore of this class, even when a derived
    // page is being built.
    FStore = CreateStore();
    FFilter = std::make_unique<TAdvancedFileFilter>();
    FStoreFiltered = true;
    FDropTarget = new TDropPIDLTarget(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, this);
    if (IMessageBusEx *bus = GlobalMessageBus()) {
        bus->Subscribe(QStringLiteral("store.request"), this,
                       [this](IMessageBus *, const QString &, Variant &Data) {
                           // The reply travels back inside the request: the sender passes an
                           // IOutputValue, and a payload of another kind is ignored.
                           if (const auto box = std::dynamic_pointer_cast<IOutputValue>(Data.toInterface()))
                               box->SetValue(Variant(std::make_shared<TStoreReference>(FStore)));
                       });
        bus->Subscribe(QStringLiteral("browse.refresh"), this,
                       [this](IMessageBus *, const QString &, Variant &) {
                           if (FActive)
                               runFromEventLoop("browse.refresh", [this] { Reload(true); });
                       });
        // The store announces the end of every fill, whichever page ran it.
        bus->Subscribe(FStore->Name() + QStringLiteral(".file.add"), this,
                       [this](IMessageBus *, const QString &, Variant &) { StoreFilled(); });
    }
}

TFileBrowseFrame::~TFileBrowseFrame()
{
    // The handlers capture this frame and use FStore, so they go before the store is released.
    if (IMessageBusEx *bus = GlobalMessageBus())
        bus->Unsubscribe(static_cast<const void *>(this));
    if (FStore)
        DataStoreManager().ReleaseStore(FStore);
}

TFileStore *TFileBrowseFrame::CreateStore()
{
    const TFileStoreClass storeClass = FileStoreClass();
    TDataStore *store = DataStoreManager().RequestStore(
        kStoreName,
        [storeClass](const QString &Name) -> std::unique_ptr<TDataStore> { return storeClass(Name); });
    auto *fileStore = dynamic_cast<TFileStore *>(store);
    if (!fileStore) {
        // The requested store is given back before the throw, since no frame will exist to release
        // it.
        DataStoreManager().ReleaseStore(store);
        throw EAssertionFailed("The store \"files\" holds no files");
    }
    return fileStore;
}

void TFileBrowseFrame::ActiveChanged(bool Active)
{
    TBrowseFrame::ActiveChanged(Active);
    FShowWhenFilled = false;
    if (!Active)
        return;
    // StoreLoaded clears FShowWhenFilled, so the flag can only be set after this call.
    StoreLoaded();
    // A listing that pumps events is still on the stack, this page's or another's: the records
    // so far are shown, the rest when its update ends.
    FShowWhenFilled = FStore->UpdateCount() > 0;
}

void TFileBrowseFrame::StoreFilled()
{
    // Say this page was activated while another page's listing held the update count at 1. An
    // announcement at count 1 is passed over; one at count 0 shows the full list, and StoreLoaded
    // then clears the flag so that later fills do not show it again.
    if (!FActive || !FShowWhenFilled || FStore->UpdateCount() > 0)
        return;
    runFromEventLoop("listing shown", [this] { StoreLoaded(); });
}

void TFileBrowseFrame::FilterChanged(TFilterProperties *Filter)
{
    TBrowseFrame::FilterChanged(Filter);
    // A null filter leaves the previous conditions in FFilter. An inactive page only takes them
    // over and applies them at its next Reload.
    if (Filter)
        Filter->AssignTo(*FFilter);
    if (FActive)
        Reload(true);
}

void TFileBrowseFrame::Init(TxmlNode *Node)
{
    TBrowseFrame::Init(Node);
    TMemField *order = FStore->fieldOrderID();
    const bool visible = FOptions.testFlag(boOrder);
    order->SetVisible(visible);
    TDataStore::MarkSystemField(order, visible);
}

int TFileBrowseFrame::FileCount()
{
    return FStore->Data()->RecordCount();
}

TShellItem TFileBrowseFrame::CurrentFilePIDL() const
{
    const TMemField *field = FStore->fieldPIDL();
    // The field reads the current record, and an empty store has none, so the count is tested
    // first.
    if (FStore->Data()->RecordCount() == 0 || field->IsNull())
        return {};
    return PIDLFromBytes(field->AsBytes());
}

void TFileBrowseFrame::StoreLoaded()
{
    FShowWhenFilled = false;
    if (TAnalytics *stats = Analytics())
        stats->sendEvent(QStringLiteral("main"), QStringLiteral("browse"), FileCount());
    RequestCheckedFiles(IncludeTrailingDelimiter(PIDLToPath(FCurrentPIDL)));
}

// Reload calls this hook once the filter is attached and before EnumFiles, so an override sees the
// final filter setting and can still add handlers.
void TFileBrowseFrame::PrepareEnum(IFileEnum &) {}

QString TFileBrowseFrame::WaitTimerName() const
{
    return TimerName(QStringLiteral("WaitFolderChange_"));
}

void TFileBrowseFrame::FolderChanged(const TShellItem &PIDL)
{
    if (InProcess()) {
        // The listing pumps events, so choices arrive while it runs: keep the last one, and
        // drop it when it is the folder being listed.
        FWaitPIDL = PIDL;
        // The timer can fire while the listing is still running. WaitFolderTimer then comes back
        // here with the same folder and arms it again, until InProcess is false and the folder is
        // really listed.
        if (SamePIDL(PIDL, FCurrentPIDL))
            Timers()->DelTimer(WaitTimerName());
        else
            Timers()->AddTimer(
                WaitFolderDelay, this, [this] { WaitFolderTimer(); }, WaitTimerName(), toReset);
        return;
    }
    Timers()->DelTimer(WaitTimerName());
    FWaitPIDL.reset();
    // Compared before FCurrentPIDL is overwritten: listing the same folder again keeps the focused
    // file, another folder starts without one.
    const bool same = SamePIDL(PIDL, FCurrentPIDL);
    FCurrentPIDL = PIDL;
    Reload(same);
}

void TFileBrowseFrame::WaitFolderTimer()
{
    if (!FWaitPIDL)
        return;
    // A copy, because FolderChanged resets FWaitPIDL while it still uses its argument.
    const TShellItem folder = *FWaitPIDL;
    runFromEventLoop("folder change", [this, &folder] { FolderChanged(folder); });
}

void TFileBrowseFrame::PostFolderItem(const TShellItem &PIDL)
{
    QCoreApplication::postEvent(this, new TFrameMessage<TShellItem>(FolderItemMessage, PIDL));
}

bool TFileBrowseFrame::event(QEvent *Event)
{
    if (Event->type() == QEvent::Type(FolderItemMessage)) {
        const TShellItem folder = static_cast<TFrameMessage<TShellItem> *>(Event)->Value;
        runFromEventLoop("folder change", [this, &folder] { FolderChanged(folder); });
        return true;
    }
    return TBrowseFrame::event(Event);
}

void TFileBrowseFrame::Reload(bool KeepFocus)
{
    // Raised before anything pumps events, so a folder chosen from here on is parked. The outer
    // try balances this call and the inner one balances BeginUpdate; both rethrow after closing
    // their part.
    BeginProcess();
    try {
        // A listing this one interrupts stops at its next item.
        FStore->CancelEnum();
        FStore->BeginUpdate();
        QString focused;
        try {
            // Taken before the list is cleared and loaded, since focus changes on the way can
            // overwrite FFileName.
            if (KeepFocus)
                focused = FFileName;
            FStore->Clear();
            const std::shared_ptr<TFileEnum> fileEnum = CreateFileEnum(FStore->EnumClient(), nullptr);
            fileEnum->SetFlags(fileEnum->GetFlags() | feProcessZip | feZipAsFolders);
            // "*" admits every extension, but name, size or date conditions still filter.
            if (FStoreFiltered && (FFilter->Ext() != QLatin1String("*") || advancedInUse(*FFilter)))
                fileEnum->SetFilter(FFilter.get());
            PrepareEnum(*fileEnum);
            fileEnum->EnumFiles(FCurrentPIDL);
            // Numbering and loading a long list take a while: events run between the steps.
            ProcessMessagesThrottled();
            FStore->EnumComplete([this] { ProcessMessagesThrottled(); });
            ProcessMessagesThrottled();
            StoreLoaded();
            ProcessMessagesThrottled();
        } catch (...) {
            FStore->EndUpdate(true);
            throw;
        }
        FStore->EndUpdate(true, [this] { ProcessMessagesThrottled(); });
        if (KeepFocus)
            Locate(focused);
    } catch (...) {
        EndProcess();
        throw;
    }
    EndProcess();
}
