// The list of files a conversion, report or print job works on: entries in order, each
// folder stored once, an optional common base path, named custom information per entry,
// and temporary items deleted when the list is destroyed.
// Paths compare case-sensitively (two folders differing only in case are two folders);
// "\" is accepted as a delimiter on input.
#pragma once
#include "Common/CustomInfo.h"
#include "Common/DataList.h"
#include "Common/TempFiles.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TFileList;

struct TFileRec
{
    int PathID = 0;
    QString Name;
    std::unique_ptr<TCustomInfo> CustomInfo; // empty until first needed
};

// Custom information "win_virtual": the item of a virtual (archive) entry.
struct TWinVirtualInfo
{
    TShellItem Item;
};
extern const char *const WinVirtualInfoName;

class IFile
{
public:
    virtual ~IFile() = default;
    virtual QString FileName() const = 0;
    virtual QString DisplayName() const = 0;
};
using IFilePtr = std::shared_ptr<IFile>;

using TFileListCompare = std::function<int(TFileList *List, int Index1, int Index2)>;
using TDestroyCustomInfoRef = std::function<void(void *Data)>;

class TFileList
{
public:
    TFileList();
    // Clears the list, then deletes what AddTemp recorded.
    ~TFileList();
    TFileList(const TFileList &) = delete;
    TFileList &operator=(const TFileList &) = delete;

    int Add(const QString &FileName);
    // Records the file (or, with bFolder, its whole folder) for deletion at destruction, then
    // adds it. Folders are deleted only inside the run folder and never through a link.
    int AddTemp(const QString &FileName, bool bFolder);
    int Count() const { return FList.Count(); }

    // The stored folder (relative to the base path when it was applied) and the name.
    QString GetFile(int Index) const;
    // Replaces the entry's name only.
    void SetFile(int Index, const QString &Value);
    QString GetPath(int Index) const;
    IFilePtr GetRealPath(int Index) const;
    QStringList GetStringList(bool bPaths) const;

    // Index of the entry with that absolute path (exact comparison), -1 when absent.
    int IndexOF(const QString &FilePath) const;
    void Remove(const QString &FileName);
    // Releases the entry's custom information too.
    void Delete(int Index);
    void Move(int IndexFrom, int IndexTo);
    // Empties the list; temporary items recorded by AddTemp stay recorded.
    void Clear();
    void Assign(const TFileList *AList);
    void Sort(const TFileListCompare &SortFunc);
    // Extensions: a mask such as "xml;.json", compared ignoring case.
    bool ExtensionExists(const QString &Extensions) const;

    void FindBasePath();
    void RemoveBasePath();
    QString BasePath() const { return FBasePath; }
    void SetBasePath(const QString &Value);

    PCustomInfo GetCustomInfo(int Index);
    void *GetInfo(int Index, const QString &Name) const;
    template <class T> T *GetInfoAs(int Index, const QString &Name) const
    {
        return CustomInfoGetAs<T>(FList[Index]->CustomInfo.get(), Name);
    }
    void SetInfo(int Index, const QString &Name, TCustomData Value);
    void ClearInfo(int Index);
    TDestroyCustomInfoRef GetOnDestroyCustomInfo(const QString &Name) const;
    void SetOnDestroyCustomInfo(const QString &Name, TDestroyCustomInfoRef Value);

    void DoChange();

    intptr_t Tag = 0;
    std::function<void(TFileList *Sender)> OnChange;

    // Temporary items recorded so far (the path and whether its folder goes with it).
    struct TDeletedItem
    {
        QString FileName;
        bool Folder = false;
    };
    const std::vector<TDeletedItem> &TempItems() const { return FDeleted; }

    // Archives whose files were unpacked into the list: sources of the batch although they left
    // it (or never entered it). Kept like the temporary items.
    void AddSourceArchive(const QString &FileName) { FSourceArchives.append(FileName); }
    const QStringList &SourceArchives() const { return FSourceArchives; }

private:
    void releaseInfo(TFileRec *Rec);
    int folderID(const QString &Folder);

    TDataList<TFileRec> FList;
    // Absolute folder (as added, with its delimiter) to its number, exact comparison.
    QHash<QString, int> FPaths;
    // Folder table: absolute, or relative to the base path once the base was applied.
    QStringList FPathID;
    std::vector<TDeletedItem> FDeleted;
    QStringList FSourceArchives;
    QString FBasePath;
    QHash<QString, TDestroyCustomInfoRef> FOnDestroyCustomInfo;
};

// Index of an entry by absolute path; the table is built at the first call and does not
// follow later changes of the list.
class TFileListSearch
{
public:
    explicit TFileListSearch(const TFileList *List) : FList(List) {}
    int IndexOf(const QString &FileName);

private:
    const TFileList *FList;
    QHash<QString, int> FSearch;
    bool FBuilt = false;
};

// An entry as a file on disk: a virtual entry is copied to a temporary file (kept as long
// as this object); a ".lnk" shortcut gives its target as the file name.
class TFile : public IFile
{
public:
    TFile(const TFileList *List, int Index);
    QString FileName() const override { return FFileName; }
    QString DisplayName() const override { return FDisplayName; }

private:
    ITempFilePtr FTempFile;
    QString FDisplayName;
    QString FFileName;
};
