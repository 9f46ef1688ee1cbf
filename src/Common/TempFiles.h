// Temporary copies of shell items that have no file of their own (entries inside an
// archive), kept in the run's temporary folder.
#pragma once
#include "Platform/ShellItem.h"

#include <QHash>
#include <QString>
#include <memory>

class ITempFile
{
public:
    virtual ~ITempFile() = default;
    virtual QString DisplayName() const = 0;
    virtual QString FileName() const = 0;
};
using ITempFilePtr = std::shared_ptr<ITempFile>;

class TTempFile : public ITempFile
{
public:
    // Uncached: an entry inside an archive is copied into a new uniquely named file of the
    // run's temporary folder (with the item's extension), when it is at most MaxSize bytes
    // (negative: the extraction budget of that folder); an item on disk is its own file and
    // is used in place. When the item cannot be read, FileName names no file and Error says
    // why. Cached: shares the program-wide store's copy of the same item.
    TTempFile(const TShellItem &APIDL, bool bCached, qint64 MaxSize = -1);
    ~TTempFile() override; // an uncached copy deletes its file
    TTempFile(const TTempFile &) = delete;
    TTempFile &operator=(const TTempFile &) = delete;

    QString DisplayName() const override { return FDisplayName; }
    QString FileName() const override { return FFileName; }
    QString Error() const { return FError; }

private:
    bool FCached;
    bool FInPlace = false; // FileName is the item's own file
    QString FDisplayName;
    QString FFileName;
    QString FError;
    ITempFilePtr FShared; // the store's copy behind a cached one
};

// The program-wide store of temporary copies by item.
class TTempStore
{
public:
    static TTempStore &Instance();
    // Stores a copy under the item unless one is stored already.
    void Add(const TShellItem &Item, const ITempFilePtr &TempFile);
    // The stored copy, or a new uncached one that is stored and returned.
    ITempFilePtr Get(const TShellItem &Item);
    void Clear();

private:
    TTempStore();
    ~TTempStore();
    QHash<QString, ITempFilePtr> FFiles;
};

// The run's temporary folder (with a trailing "/"): a uniquely named "*.$$$" folder in the
// private run folder, made at first use. Empty when it cannot be made.
QString TempStoreFolder();
