/*
 * Gives shell items a file name that ordinary file code can open, extracting archive entries into
 * one folder per run. A TTempFile uses a disk file in place, makes its own copy, or shares one
 * held by TTempStore, which keys copies by parsing name. The folder is made on first demand, and a
 * lock guards its name.
 */
#include "Common/TempFiles.h"

#include "Common/PIDLAPI.h"
#include "Common/xFileUtil.h"
#include "Platform/RunFolder.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex &folderLock()
{
    static std::mutex lock;
    return lock;
}

QString &folderName()
{
    static QString name;
    return name;
}

} // namespace

QString TempStoreFolder()
{
    std::lock_guard<std::mutex> guard(folderLock());
    QString &name = folderName();
    if (!name.isEmpty())
        return name;
    QString root;
    try {
        root = RunFolderPath();
    } catch (const std::runtime_error &) {
        // The stored name stays empty, so the next call tries again.
        return QString();
    }
    for (int i = 0; i < 100; ++i) {
        const QString candidate = root + u'/' + QString::number(QRandomGenerator::global()->generate(), 16) +
                                  QStringLiteral(".$$$");
        // mkdir tests and claims the name in one step, so two processes cannot both take the same
        // folder; mode 0700 keeps other users out.
        if (::mkdir(QFile::encodeName(candidate).constData(), 0700) == 0) {
            name = candidate + u'/';
            break;
        }
        // Only a name already taken is worth another random number; other errors would just
        // repeat.
        if (errno != EEXIST)
            break;
    }
    return name;
}

TTempFile::TTempFile(const TShellItem &APIDL, bool bCached, qint64 MaxSize) : FCached(bCached)
{
    if (bCached) {
        // FShared keeps the copy, and so its file, alive as long as this object, even after the
        // store is cleared.
        FShared = TTempStore::Instance().Get(APIDL);
        FDisplayName = FShared->DisplayName();
        FFileName = FShared->FileName();
        return;
    }
    FDisplayName = GetParsingName(APIDL);
    // Only an entry inside an archive lacks a file of its own.
    if (!APIDL.InsideArchive()) {
        FInPlace = true;
        FFileName = APIDL.Path();
        return;
    }
    const QString folder = TempStoreFolder();
    if (folder.isEmpty()) {
        FError = QStringLiteral("No temporary folder");
        return;
    }
    const QString ext = GetFileExtLower(ExtractNamePart(FDisplayName));
    FFileName = GetUniqueFileNameIn(folder, ext);
    // The reserved name stays without a file when the item gives no content.
    if (!ShellExtractEntry(APIDL, FFileName, MaxSize < 0 ? ExtractBudget(folder) : MaxSize, &FError))
        QFile::remove(FFileName);
}

TTempFile::~TTempFile()
{
    // A file used in place belongs to the user and must stay; a shared one is deleted by the copy
    // that made it.
    if (!FCached && !FInPlace && !FFileName.isEmpty())
        QFile::remove(FFileName);
}

TTempStore &TTempStore::Instance()
{
    static TTempStore store;
    return store;
}

TTempStore::TTempStore()
{
    // Made before the store, so they outlive it when statics are destroyed at exit.
    (void)folderLock();
    (void)folderName();
}

TTempStore::~TTempStore()
{
    const QString folder = folderName();
    if (!folder.isEmpty())
        DeleteDirectory(folder, true, true);
    FFiles.clear();
}

void TTempStore::Add(const TShellItem &Item, const ITempFilePtr &TempFile)
{
    const QString key = Item.ParsingName();
    // The first copy stays, since dropping it could delete a file whose name a caller already
    // holds.
    if (!FFiles.contains(key))
        FFiles.insert(key, TempFile);
}

ITempFilePtr TTempStore::Get(const TShellItem &Item)
{
    const QString key = Item.ParsingName();
    auto it = FFiles.find(key);
    if (it != FFiles.end())
        return it.value();
    // Must be uncached: a cached TTempFile would call Get again for the same item without end.
    ITempFilePtr file = std::make_shared<TTempFile>(Item, false);
    FFiles.insert(key, file);
    return file;
}

void TTempStore::Clear()
{
    // Only the store's references go; a copy still held elsewhere keeps its file until its last
    // holder releases it.
    FFiles.clear();
}
