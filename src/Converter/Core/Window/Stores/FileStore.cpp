/*
 * Turns what a folder enumerator reports into records of the store's table, and later numbers
 * those records for display. Calls arrive through TEnumClient and are dropped unless their
 * enumerator is the current one, held weakly in FEnum. Each accepted entry is appended, filled and
 * posted, and its path goes into FPathIndex, which Locate uses to find records and to keep out
 * duplicates. EnumComplete belongs after the listing, as it replaces the provisional order numbers
 * given while adding. UpdateDone ends the enumerator's turn, and Clear forgets paths and folders
 * together with the records.
 */
#include "Converter/Core/Window/Stores/FileStore.h"

#include "Common/PIDLAPI.h"
#include "Common/xDateFormat.h"
#include "Common/xFileUtil.h"
#include "Common/xHash.h"
#include "Common/xNaturalSort.h"
#include "Common/xSlicedSort.h"
#include "Converter/Core/Window/Stores/FileInfoLst.h"

#include <QFileInfo>
#include <numeric>

// Forwards the enumerator's calls to its store while the store lives.
class TFileStore::TEnumClient : public IFileEnumClient, public IFileEnumClient2
{
public:
    explicit TEnumClient(TFileStore *Store) : FStore(Store) {}
    // The pointer is cleared without a lock, so this belongs in the thread in which the enumerator
    // makes its calls.
    void Detach() { FStore = nullptr; }

    void AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override
    {
        if (FStore)
            FStore->AddFile(Enum, Path, Item);
    }
    void AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *Item) override
    {
        if (FStore)
            FStore->AddFolder(Enum, Path, Item);
    }
    std::weak_ptr<IFileEnum> GetFileEnum() const override
    {
        return FStore ? FStore->GetFileEnum() : std::weak_ptr<IFileEnum>();
    }
    void SetFileEnum(const std::weak_ptr<IFileEnum> &Enum) override
    {
        if (FStore)
            FStore->SetFileEnum(Enum);
    }

private:
    TFileStore *FStore;
};

// The ID is the path that AddInfoRequest put into the list. This runs in an information thread, so
// an override of CreateFileInfo must work from the path and level alone.
std::unique_ptr<TObject> TFileStore::TFileInfoBuilder::CreateInfo(const Variant &ID, int Level)
{
    return CreateFileInfo(VarToStr(ID), Level);
}

TFileStore::TFileStore(const QString &AName)
    : TDataStore(AName), FEnumClient(std::make_shared<TEnumClient>(this)),
      FFilter(std::make_unique<TWideStringHash>())
{
}

TFileStore::~TFileStore()
{
    FEnumClient->Detach();
}

std::shared_ptr<IFileEnumClient> TFileStore::EnumClient() const
{
    return FEnumClient;
}

void TFileStore::CreateFields()
{
    TDataStore::CreateFields();
    // Paths keep their whole length: a cut path would name another file.
    FfieldFilePath = AddField(QStringLiteral("FilePath"), ftWideString, 0, false);
    FfieldVirtualPath = AddField(QStringLiteral("VirtualPath"), ftWideString, 0, false);
    FfieldName = AddField(QStringLiteral("FileName"), ftWideString, 255, true);
    // Six characters are just enough for "folder", the type that AddFolder writes.
    FfieldFileType = AddField(QStringLiteral("FileType"), ftString, 6, true);
    FfieldPIDL = AddFieldNoSize(QStringLiteral("PIDL"), ftBlob, false);
    FfieldZipFile = AddFieldNoSize(QStringLiteral("ZipFile"), ftBoolean, false);
    FfieldModifyDate = AddFieldNoSize(QStringLiteral("ModifyDate"), ftDateTime, true);
    FfieldFileSize = AddFieldNoSize(QStringLiteral("FileSize"), ftLargeint, true);
    // In an alien table AddField may return null for a missing field, so labels and the text
    // handler are set only on fields the store created.
    if (AlienData())
        return;
    FfieldName->SetDisplayLabel(QStringLiteral("File name"));
    FfieldFileType->SetDisplayLabel(QStringLiteral("File type"));
    FfieldModifyDate->SetDisplayLabel(QStringLiteral("Modify date"));
    FfieldFileSize->SetDisplayLabel(QStringLiteral("File size"));
    // Sizes read as the file-size text; a folder's (null) size is empty.
    FfieldFileSize->OnGetText = [](const TMemField &Field, QString &Text, bool) {
        Text = Field.IsNull() ? QString() : FormatFileSize(Field.AsLargeInt(), false);
    };
}

void TFileStore::SetFilter(const QString &Filter)
{
    FFilter->Clear();
    if (Filter != QLatin1String("*"))
        FFilter->LoadFileMask(Filter);
}

bool TFileStore::AllowFile(const QString &)
{
    return true;
}

// A null Enum matches when no enumerator was set, or when the last one was reset or already
// destroyed, because lock() then gives null as well. That is what admits files added directly.
bool TFileStore::IsCurrentEnum(const IFileEnum *Enum) const
{
    return FEnum.lock().get() == Enum;
}

void TFileStore::AddFile(IFileEnum &Enum, const QString &FileName, const TShellItem *PIDL)
{
    DoAddFile(&Enum, FileName, PIDL);
}

void TFileStore::AddFile(const QString &FileName, const TShellItem *PIDL)
{
    DoAddFile(nullptr, FileName, PIDL);
}

void TFileStore::DoAddFile(IFileEnum *Enum, const QString &FileName, const TShellItem *PIDL)
{
    if (!IsCurrentEnum(Enum))
        return;
    // Duplicates are looked up only once a first update has finished; the listing that fills a
    // cleared store skips the check. A hit adds nothing but makes the existing record current.
    if (FCheckAdd && Locate(FileName))
        return;
    const TFileEnumSearchRec *rec = Enum ? Enum->CurrentSearchRec() : nullptr;
    if (rec && rec->Hidden)
        return;
    if (!AllowFile(FileName))
        return;
    // A file that went away between the listing and its details (its folder was removed) is
    // not listed; entries inside an archive have no details and stay.
    const bool inArchive = PIDL && PIDL->InsideArchive();
    if (rec && rec->Size < 0 && !rec->Time.isValid() && !inArchive && !QFileInfo::exists(FileName))
        return;

    TMemData *data = Data();
    data->Append();
    FfieldFilePath->SetAsString(FileName);
    // A provisional number in order of arrival; EnumComplete overwrites it with the sorted
    // position.
    fieldOrderID()->SetAsInteger(data->RecNo());
    fieldIsLoaded()->SetAsBoolean(false);
    fieldVisible()->SetAsBoolean(true);
    FfieldName->SetAsString(ExtractNamePart(FileName));
    FfieldFileType->SetAsString(GetFileExtLower(FileName));
    if (PIDL)
        FfieldPIDL->SetAsBytes(PIDLToBytes(*PIDL));
    if (rec) {
        FillFileAttributes(*rec);
    } else if (!Enum) {
        const QFileInfo info(FileName);
        if (info.exists()) {
            TFileEnumSearchRec found;
            found.Name = info.fileName();
            found.Attr = info.isDir() ? faDirectory : 0;
            // A folder gets 0 and not a negative size, because FillFileAttributes takes a negative
            // size as missing details: it would drop the date and set ZipFile.
            found.Size = info.isDir() ? 0 : info.size();
            found.Time = info.lastModified();
            FillFileAttributes(found);
        }
    }
    AfterAddFile();
    // Checked a second time because an override of AfterAddFile may lead to CancelEnum or to
    // another enumerator. The half-filled record is then cancelled and never reaches the index.
    if (IsCurrentEnum(Enum))
        PostNew(FileName);
    else
        data->Cancel();
}

void TFileStore::PostNew(const QString &FilePath)
{
    Data()->Post();
    const int recNo = Data()->RecNo();
    // Indexing right after the post keeps FIndexedCount level with the record count; otherwise the
    // next Locate would rebuild the whole index.
    IndexPath(FilePath, recNo);
    if (UpdateCount() == 0)
        Publish(QStringLiteral(".file.add"), Variant(recNo));
}

void TFileStore::AddFolder(IFileEnum &Enum, const QString &Folder, const TShellItem *PIDL)
{
    // Like files, folders of an enumerator that is no longer current are left out.
    if (!IsCurrentEnum(&Enum))
        return;
    // The path is remembered before its contents are walked and even when folders are not listed,
    // so a folder reported again is neither added nor walked twice until Clear.
    if (FFolderHash.contains(Folder))
        return;
    FFolderHash.insert(Folder);
    if (FAllowFolders) {
        TMemData *data = Data();
        data->Append();
        FfieldFilePath->SetAsString(Folder);
        QString name = ExtractNamePart(ExcludeTrailingDelimiter(Folder));
        FfieldName->SetAsString(name.isEmpty() ? Folder : name);
        // Folders count as loaded from the start, since AddInfoRequest never asks for their
        // information.
        fieldIsLoaded()->SetAsBoolean(true);
        fieldIsFolder()->SetAsBoolean(true);
        fieldOrderID()->SetAsInteger(data->RecNo());
        fieldVisible()->SetAsBoolean(true);
        FfieldFileType->SetAsString(QStringLiteral("folder"));
        if (PIDL)
            FfieldPIDL->SetAsBytes(PIDLToBytes(*PIDL));
        const TFileEnumSearchRec *rec = Enum.CurrentSearchRec();
        // A folder reached through a shortcut shows the shortcut's name. For "Docs.lnk" found in
        // D:\Work, FileName becomes "Docs" and VirtualPath "D:\Work\Docs", while FilePath keeps
        // the folder's own path.
        if (rec && IsFileExt(rec->Name, QStringLiteral("lnk"))) {
            name = ExtractFileNameNoExt(rec->Name, false);
            FfieldName->SetAsString(name);
            FfieldVirtualPath->SetAsString(IncludeTrailingDelimiter(Enum.CurrentFolder()) + name);
        }
        if (rec)
            FillFileAttributes(*rec);
        PostNew(Folder);
    }
    // This comes after PostNew, so the folder's record is complete before entries from inside it
    // append their own. It also runs when folders themselves are not listed.
    if (FProcessSubfolders)
        Enum.EnumFiles(Folder);
}

// A negative size stands for an entry without details: size and date stay null and ZipFile is set.
// A folder with size 0 has its size cleared but keeps its date. An invalid time is stored as 0,
// and one that cannot be converted leaves the date null.
void TFileStore::FillFileAttributes(const TFileEnumSearchRec &Rec)
{
    if ((Rec.Attr & faDirectory) || Rec.Size < 0)
        FfieldFileSize->Clear();
    else
        FfieldFileSize->SetAsLargeInt(Rec.Size);
    if (Rec.Size >= 0) {
        try {
            FfieldModifyDate->SetAsDateTime(Rec.Time.isValid() ? LocalDelphiTime(Rec.Time.toMSecsSinceEpoch())
                                                               : 0);
        } catch (const std::exception &) {
            FfieldModifyDate->Clear();
        }
    } else {
        FfieldModifyDate->Clear();
        FfieldZipFile->SetAsBoolean(true);
    }
}

void TFileStore::EnumComplete(const std::function<void()> &Progress)
{
    const int count = Data()->RecordCount();
    // False tells the caller to stop: the events just run changed the number of records or left
    // the table in edit or insert mode, so the collected keys may no longer fit.
    const auto progress = [&] {
        if (Progress)
            Progress();
        return Data()->RecordCount() == count && Data()->State() == dsBrowse;
    };
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 1);
    std::vector<char> folder(static_cast<size_t>(count));
    TNaturalKeys names; // key I is record I + 1's
    names.Reserve(count);
    // A long listing is read and sorted in slices with the caller's events between them; a
    // record added or removed meanwhile ends the numbering.
    constexpr int slice = 4096;
    for (int recNo = 1; recNo <= count; ++recNo) {
        folder[size_t(recNo - 1)] =
            !fieldIsFolder()->StoredIsNull(recNo) && fieldIsFolder()->StoredValue(recNo).toBool();
        names.Add(VarToStr(FfieldName->StoredValue(recNo)));
        // With 10,000 records the events run after 4,096 and 8,192, then once more after the loop.
        if (recNo % slice == 0 && !progress())
            return;
    }
    if (!progress())
        return;
    const auto less = [&](int a, int b) {
        const char folderA = folder[size_t(a - 1)], folderB = folder[size_t(b - 1)];
        if (folderA != folderB)
            return folderA > folderB;
        if (const int r = names.Compare(a - 1, b - 1))
            return r < 0;
        // Equal keys are settled by comparing the stored names themselves.
        return NaturalCompare(VarToStr(FfieldName->StoredValue(a)), VarToStr(FfieldName->StoredValue(b))) < 0;
    };
    if (!SlicedSort(order.begin(), order.end(), less, progress, slice))
        return;
    // No events run in this loop, so a numbering once begun is finished. If record 1 is "b10", 2
    // is "b2" and 3 is a folder "z", order is 3, 2, 1: record 3 gets OrderID 1, record 2 gets 2
    // and record 1 gets 3.
    for (int i = 0; i < count; ++i)
        fieldOrderID()->SetStoredValue(order[size_t(i)], Variant(i + 1));
}

void TFileStore::CancelEnum()
{
    // The local shared pointer keeps the enumerator alive during Abort. Anything it still delivers
    // after the reset fails IsCurrentEnum.
    if (const std::shared_ptr<IFileEnum> current = FEnum.lock())
        current->Abort();
    FEnum.reset();
}

void TFileStore::Clear()
{
    // The base empties the table first; the index and its count must follow, or Locate would lead
    // to record numbers that are gone.
    TDataStore::Clear();
    FCheckAdd = false;
    FFolderHash.clear();
    FPathIndex.clear();
    FIndexedCount = 0;
}

bool TFileStore::Locate(const QString &FileName)
{
    // Records the store did not add itself (a table handed in) are indexed on first use.
    if (FIndexedCount != Data()->RecordCount()) {
        FPathIndex.clear();
        FIndexedCount = 0;
        for (int recNo = 1; recNo <= Data()->RecordCount(); ++recNo)
            IndexPath(VarToStr(FfieldFilePath->StoredValue(recNo)), recNo);
    }
    const auto found = FPathIndex.constFind(FileName);
    if (found == FPathIndex.constEnd())
        return false;
    Data()->SetRecNo(found.value());
    return true;
}

void TFileStore::IndexPath(const QString &FilePath, int RecNo)
{
    // The first record of a path is the one Locate finds.
    FPathIndex.insert(FilePath, FPathIndex.value(FilePath, RecNo));
    // Repeated paths are counted too, since the count is compared with the number of records. A
    // path in records 2 and 5 stays mapped to 2 but adds two to the count.
    ++FIndexedCount;
}

void TFileStore::UpdateDone()
{
    FCheckAdd = true;
    // The enumerator is dropped without being aborted; later items from it are ignored, and direct
    // adding works again.
    FEnum.reset();
}

void TFileStore::AddInfoRequest(TFileIDList &List)
{
    const bool isFolder = !fieldIsFolder()->IsNull() && fieldIsFolder()->AsBoolean();
    // A record with an owner is left out, as is a folder.
    if (!isFolder && fieldOwner()->IsNull())
        List.Add(Data()->RecNo(), Variant(FfieldFilePath->AsString()));
}

void TFileStore::DeleteRecord()
{
    // Only the path is announced here; the table is not changed.
    Publish(QStringLiteral(".file.delete"), Variant(FfieldFilePath->AsString()));
}

TFileStoreClass &FileStoreClass()
{
    // Created on the first call and empty until a maker is assigned through the returned
    // reference; calling it before that throws std::bad_function_call.
    static TFileStoreClass storeClass;
    return storeClass;
}
