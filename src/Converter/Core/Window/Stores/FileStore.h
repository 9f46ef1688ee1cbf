// The record store of files and folders. The folder enumerator fills it as its client; the store
// keeps path, name, type, size, date and shell item of every entry, sorts the records for display
// once the listing is complete and sends every new file for information.
#pragma once
#include "Common/FileEnumIntf.h"
#include "Converter/Core/Window/Stores/DataStore.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class TWideStringHash;

class TFileStore : public TDataStore, public IFileEnumClient, public IFileEnumClient2
{
public:
    // Builds the information of one file in an information thread; holds no reference to the
    // store.
    class TFileInfoBuilder : public IStoreInfoBuilder
    {
    public:
        std::unique_ptr<TObject> CreateInfo(const Variant &ID, int Level) override;
        virtual std::unique_ptr<TObject> CreateFileInfo(const QString &FileName, int Level) = 0;
    };

    explicit TFileStore(const QString &AName);
    ~TFileStore() override;

    TMemField *fieldFilePath() const { return FfieldFilePath; }
    TMemField *fieldVirtualPath() const { return FfieldVirtualPath; }
    TMemField *fieldPIDL() const { return FfieldPIDL; }
    TMemField *fieldZipFile() const { return FfieldZipFile; }
    TMemField *fieldName() const { return FfieldName; }
    TMemField *fieldFileType() const { return FfieldFileType; }
    TMemField *fieldFileSize() const { return FfieldFileSize; }
    TMemField *fieldModifyDate() const { return FfieldModifyDate; }

    bool AllowFolders() const { return FAllowFolders; }
    void SetAllowFolders(bool Value) { FAllowFolders = Value; }
    bool ProcessSubfolders() const { return FProcessSubfolders; }
    void SetProcessSubfolders(bool Value) { FProcessSubfolders = Value; }
    // File masks; "*" empties the set. The store itself does not consult it.
    void SetFilter(const QString &Filter);
    const TWideStringHash &Filter() const { return *FFilter; }

    // The client to create an enumerator for (CreateFileEnum): it makes that enumerator the
    // store's current one. It may outlive the store; it then ignores what it is given.
    std::shared_ptr<IFileEnumClient> EnumClient() const;

    // IFileEnumClient2: the current enumerator; items from any other are ignored.
    std::weak_ptr<IFileEnum> GetFileEnum() const override { return FEnum; }
    void SetFileEnum(const std::weak_ptr<IFileEnum> &Enum) override { FEnum = Enum; }

    // IFileEnumClient, called by the enumerator in the user-interface thread.
    void AddFile(IFileEnum &Enum, const QString &FileName, const TShellItem *PIDL) override;
    void AddFolder(IFileEnum &Enum, const QString &Folder, const TShellItem *PIDL) override;
    // A file added without an enumerator (taken only while no enumerator is current); its
    // attributes come from the file system.
    void AddFile(const QString &FileName, const TShellItem *PIDL = nullptr);

    // The display order: folders first, then names in the natural order, written into OrderID.
    // Progress runs between the steps of a long list (the caller's events); when the records
    // changed meanwhile, the numbering is left to whoever changed them.
    void EnumComplete(const std::function<void()> &Progress = nullptr);
    // Aborts the current enumerator, if any, and drops it.
    void CancelEnum();
    void Clear() override;
    // Makes the record of that path (compared exactly, as the file system does) current.
    bool Locate(const QString &FileName);
    using TDataStore::Locate;
    // Whether a file found by a walk belongs in the store.
    virtual bool AllowFile(const QString &FileName);

protected:
    void CreateFields() override;
    QString GetMainField() const override { return QStringLiteral("FileName"); }
    TMemField *GetIDField() const override { return FfieldFilePath; }
    void UpdateDone() override;
    void AddInfoRequest(TFileIDList &List) override;
    void DeleteRecord() override;

    // On a new file record before it is posted.
    virtual void AfterAddFile() {}

private:
    class TEnumClient;

    void DoAddFile(IFileEnum *Enum, const QString &FileName, const TShellItem *PIDL);
    bool IsCurrentEnum(const IFileEnum *Enum) const;
    void FillFileAttributes(const TFileEnumSearchRec &Rec);
    void PostNew(const QString &FilePath);
    void IndexPath(const QString &FilePath, int RecNo);

    TMemField *FfieldFilePath = nullptr;
    TMemField *FfieldVirtualPath = nullptr;
    TMemField *FfieldName = nullptr;
    TMemField *FfieldFileType = nullptr;
    TMemField *FfieldPIDL = nullptr;
    TMemField *FfieldZipFile = nullptr;
    TMemField *FfieldFileSize = nullptr;
    TMemField *FfieldModifyDate = nullptr;
    std::weak_ptr<IFileEnum> FEnum;
    std::shared_ptr<TEnumClient> FEnumClient;
    bool FCheckAdd = false;
    bool FAllowFolders = false;
    bool FProcessSubfolders = false;
    QSet<QString> FFolderHash;      // folders handled since the last Clear
    QHash<QString, int> FPathIndex; // record number of every FilePath
    int FIndexedCount = 0;          // records the index reflects
    std::unique_ptr<TWideStringHash> FFilter;
};

// Makes the file stores of the whole program; main registers the document-property store.
using TFileStoreClass = std::function<std::unique_ptr<TFileStore>(const QString &Name)>;
TFileStoreClass &FileStoreClass();
