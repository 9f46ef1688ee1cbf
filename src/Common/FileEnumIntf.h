// Interfaces of the folder enumeration.
#pragma once

#include "Platform/ShellItem.h"

#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMimeData;
class TFileFilter;

enum TFileEnumFlagType : unsigned { feResolveShortcuts = 0x1, feProcessZip = 0x2, feZipAsFolders = 0x4 };
Q_DECLARE_FLAGS(TFileEnumFlags, TFileEnumFlagType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileEnumFlags)

enum TFileListOptionType : unsigned { flRecurse = 0x1, flIncludeFolders = 0x2 };
Q_DECLARE_FLAGS(TFileListOptions, TFileListOptionType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFileListOptions)

using TLoadProgressEvent = std::function<void(const QString &Folder, bool &bCancel)>;
using TFilterItemEvent = std::function<void(const QString &Path, bool &Accept)>;

constexpr int faDirectory = 0x10;

// The entry being reported.
struct TFileEnumSearchRec
{
    QString Name;
    int Attr = 0; // faDirectory for a folder
    qint64 Size = -1;
    QDateTime Time;      // the last change; in UTC from a folder listing
    bool Hidden = false; // the name begins with "."
};

class IFileEnum;

class IFileEnumClient
{
public:
    virtual ~IFileEnumClient();
    // Item is null for file-system listings; for shell listings it is valid during the call.
    virtual void AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *Item) = 0;
    // Path ends with "/". Listing it from here recurses.
    virtual void AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *Item) = 0;
};

// A client that offers this learns which enumerator works for it.
class IFileEnumClient2
{
public:
    virtual ~IFileEnumClient2();
    virtual std::weak_ptr<IFileEnum> GetFileEnum() const = 0;
    virtual void SetFileEnum(const std::weak_ptr<IFileEnum> &Enum) = 0;
};

// A client that offers this is told when a listing ends normally.
class IFileEnumClientDone
{
public:
    virtual ~IFileEnumClientDone();
    virtual void ListingDone(IFileEnum &Enum) = 0;
};

class IFileEnum
{
public:
    virtual ~IFileEnum();

    virtual TLoadProgressEvent GetOnProgress() const = 0;
    virtual void SetOnProgress(const TLoadProgressEvent &Value) = 0;
    virtual TFileFilter *GetFilter() const = 0;
    virtual void SetFilter(TFileFilter *Value) = 0; // not owned
    virtual TFilterItemEvent GetOnFilterItem() const = 0;
    virtual void SetOnFilterItem(const TFilterItemEvent &Value) = 0;
    virtual std::shared_ptr<IFileEnumClient> GetClient() const = 0;
    virtual TFileEnumFlags GetFlags() const = 0;
    virtual void SetFlags(TFileEnumFlags Value) = 0;

    // A folder path ending with "/" ("\" accepted).
    virtual void EnumFiles(const QString &Folder) = 0;
    // A shell item: a path, an archive (with feProcessZip) or a folder inside an archive.
    virtual void EnumFiles(const TShellItem &Item) = 0;
    // The items of a drop.
    virtual void EnumFiles(const std::vector<TShellItem> &Dropped) = 0;
    // The local files of a data object (URLs of a drag and drop).
    virtual void EnumFiles(const QMimeData &Data) = 0;
    // Files and folders, each as a single path.
    virtual void EnumFiles(const QStringList &Paths) = 0;

    virtual void Abort() = 0;
    // The entry being reported; null between entries.
    virtual const TFileEnumSearchRec *CurrentSearchRec() const = 0;
    virtual int CurrentRecurseLevel() const = 0;
    virtual QString CurrentFolder() const = 0;
    virtual bool Canceled() const = 0;
};
