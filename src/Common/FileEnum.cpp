/*
 * Walks folders, path lists, drops and shell items, and reports folders and accepted files to a
 * client. A folder is read and sorted in full, then its entries are examined, filtered and
 * reported one by one. Descending is up to the client: when its AddFolder calls EnumFiles on the
 * same enumerator, the listings nest and share the cancel flag, the event tick and the set of
 * folders already listed. The current search record is set only around a client call. The routines
 * at the end run such a walk with a ready-made client that fills a list or calls a procedure.
 */
#include "Common/FileEnum.h"

#include "Common/FileFilter.h"
#include "Common/xFileUtil.h"
#include "Common/xSlicedSort.h"
#include "Platform/ShellLink.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_LOGGING_CATEGORY(lcFileEnum, "kovelta.fileenum", QtWarningMsg)

namespace {

// Uses lstat, so a symbolic link that leads nowhere still counts as existing. This lets inputPath
// keep a real name such as "a\b" whole instead of turning it into "a/b".
bool pathExists(const QString &Path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(Path).constData(), &st) == 0;
}

// "\" is read as a delimiter unless the path names something as it stands.
QString inputPath(const QString &Path)
{
    if (!Path.contains(u'\\') || pathExists(Path))
        return Path;
    QString path = Path;
    path.replace(u'\\', u'/');
    return path;
}

// The entry a link names, or the link itself when it leads nowhere; Name in the folder Folder
// (AT_FDCWD: a path).
bool statEntry(int Folder, const char *Name, struct stat &St)
{
    return ::fstatat(Folder, Name, &St, 0) == 0 || ::fstatat(Folder, Name, &St, AT_SYMLINK_NOFOLLOW) == 0;
}

// A folder gets size 0, since st_size would describe the directory itself and not its content. The
// time is cut to milliseconds: 5 s and 250000000 ns give 5250.
TFileEnumSearchRec searchRec(const QString &Name, const struct stat &St)
{
    TFileEnumSearchRec rec;
    rec.Name = Name;
    rec.Hidden = Name.startsWith(u'.');
    rec.Attr = S_ISDIR(St.st_mode) ? faDirectory : 0;
    rec.Size = S_ISDIR(St.st_mode) ? 0 : qint64(St.st_size);
    // In UTC: a local time would read the zone settings for every file.
    rec.Time = QDateTime::fromMSecsSinceEpoch(qint64(St.st_mtim.tv_sec) * 1000 + St.st_mtim.tv_nsec / 1000000,
                                              Qt::UTC);
    return rec;
}

// Runs the function on every way out of the scope, early returns and exceptions from a client
// included.
template <typename F> class ScopeExit
{
public:
    explicit ScopeExit(F Fn) : FFn(std::move(Fn)) {}
    ~ScopeExit() { FFn(); }

private:
    F FFn;
};

// One top-level call of a walk: the first starts the event interval, so nested listings and
// the items of a path list share it.
class WalkScope
{
public:
    WalkScope(int &Depth, qint64 &Tick, qint64 Now) : FDepth(Depth)
    {
        // Tests the depth before raising it. A path list goes from 0 to 1 and sets the tick; the
        // folder listing inside goes from 1 to 2 and leaves it alone.
        if (FDepth++ == 0)
            Tick = Now;
    }
    ~WalkScope() { --FDepth; }

private:
    int &FDepth;
};

struct DirCloser
{
    void operator()(DIR *D) const { ::closedir(D); }
};

} // namespace

TFileEnum::TFileEnum(std::shared_ptr<IFileEnumClient> Client) : FClient(std::move(Client))
{
    if (!FClient)
        throw std::invalid_argument("TFileEnum needs a client");
}

// By now the weak pointer to this object has expired and cannot be locked, but owner_before still
// compares ownership. The client's reference is thus cleared only when it refers to this
// enumerator, not to one attached later.
TFileEnum::~TFileEnum()
{
    if (auto *client2 = dynamic_cast<IFileEnumClient2 *>(FClient.get())) {
        const std::weak_ptr<IFileEnum> current = client2->GetFileEnum();
        const std::weak_ptr<TFileEnum> self = weak_from_this();
        if (!current.owner_before(self) && !self.owner_before(current))
            client2->SetFileEnum(std::weak_ptr<IFileEnum>());
    }
}

// The filter decides first and the event gets its verdict, which it may overturn either way.
// Without a filter each path starts as accepted.
bool TFileEnum::Accept(const QString &Path) const
{
    bool accept = !FFilter || FFilter->IsValidFile(Path);
    if (FOnFilterItem)
        FOnFilterItem(Path, accept);
    return accept;
}

bool TFileEnum::Progress(const QString &Folder)
{
    if (!FOnProgress)
        return true;
    bool cancel = false;
    FOnProgress(Folder, cancel);
    // Nothing resets this flag, so after a cancel further listings by this enumerator end at once.
    if (cancel)
        FCanceled = true;
    return !cancel;
}

qint64 TFileEnum::Now() const
{
    if (FClock)
        return FClock();
    using namespace std::chrono;
    // A steady clock keeps the intervals right when the system time is changed.
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool TFileEnum::EventMarkPassed(qint64 Interval)
{
    // The interval must be exceeded: with a tick of 1000 and an interval of 200, 1200 is too early
    // and 1201 passes.
    if (Now() - FEventTick <= Interval)
        return false;
    // Restarts the interval before the caller runs the events, so the time their handlers take
    // counts towards the next one.
    FEventTick = Now();
    return true;
}

void TFileEnum::PumpEvents()
{
    if (FEventPump)
        FEventPump();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void TFileEnum::ListingDone()
{
    if (auto *done = dynamic_cast<IFileEnumClientDone *>(FClient.get()))
        done->ListingDone(*this);
}

void TFileEnum::EnumFiles(const QString &Folder)
{
    qCDebug(lcFileEnum) << "Start TFileEnum.EnumFiles";
    // A user-interface handler run by the event pump may drop the last reference.
    const std::shared_ptr<TFileEnum> keepAlive = weak_from_this().lock();
    // An abort concerns listings already running, so a new one starts without it. FCanceled is
    // kept.
    FAbort = false;
    // A cancel ends the whole walk, not only the listing that saw it.
    if (FCanceled)
        return;
    // Declared after keepAlive and so destroyed before it, because its destructor still writes to
    // a member of this object.
    const WalkScope walk(FWalkDepth, FEventTick, Now());
    const QString folder = IncludeTrailingDelimiter(inputPath(Folder));
    struct stat st;
    // Follows links, so a link to a folder is listed and is recorded below under its target's
    // device and inode.
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    // Keyed on the folder itself, so a loop of symbolic links is listed once.
    if (!FFolderHash.insert({quint64(st.st_dev), quint64(st.st_ino)}).second)
        return;
    if (!Progress(folder))
        return;

    // Read the whole folder first: no handle stays open while the client recurses. The names
    // share one buffer, so a folder of many thousand entries costs no allocation per name.
    std::string buffer;
    // Offsets rather than pointers, as the buffer may move while it grows. The names "a" and "bcd"
    // give the spans (0, 1) and (2, 3).
    std::vector<std::pair<size_t, size_t>> spans; // offset and length in buffer
    {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(QFile::encodeName(folder).constData()));
        if (!dir)
            return;
        while (const dirent *entry = ::readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            const size_t length = std::strlen(entry->d_name);
            spans.emplace_back(buffer.size(), length);
            // The zero is needed later, when a name is passed straight from the buffer to fstatat.
            buffer.append(entry->d_name, length + 1); // with its terminating zero
            // Reading a folder of many thousand entries takes a while.
            if (EventMarkPassed(ReadEventInterval))
                PumpEvents();
        }
    }
    // Views are made only now that the buffer has stopped growing. They are ordered by their
    // bytes, so "B" comes before "a".
    std::vector<std::string_view> names;
    names.reserve(spans.size());
    for (const auto &[offset, length] : spans)
        names.emplace_back(buffer.data() + offset, length);
    // The names are this enumerator's own copy: whatever the events do, the sort can go on.
    SlicedSort(names.begin(), names.end(), std::less<std::string_view>(), [this] {
        if (EventMarkPassed(ReadEventInterval))
            PumpEvents();
        return true;
    });

    // The first folder raises this to 1, which CurrentRecurseLevel reports as 0; a folder listed
    // from its AddFolder gives 2, reported as 1.
    ++FCurrentRecurseLevel;
    const ScopeExit leave([this] {
        qCDebug(lcFileEnum) << "TFileEnum.EnumFiles";
        // A nested listing clears this too, so a client must read CurrentSearchRec before it
        // descends.
        FSearchRec = nullptr;
        --FCurrentRecurseLevel;
    });

    // Each entry's status is taken by its name in the folder, not by its whole path, when the
    // client looks at it. The folder's handle is closed while the client lists a folder.
    const QByteArray nativeFolder = QFile::encodeName(folder);
    int folderHandle = -1;
    // Setting the handle back to -1 makes a second call harmless and tells the loop to open the
    // folder again for the next entry.
    const auto closeFolder = [&folderHandle] {
        if (folderHandle >= 0)
            ::close(folderHandle);
        folderHandle = -1;
    };
    // The copied lambda still refers to folderHandle itself, so it closes whichever handle is open
    // at the end.
    const ScopeExit closeAtEnd(closeFolder);
    for (const std::string_view native : names) {
        const QString name =
            QFile::decodeName(QByteArray::fromRawData(native.data(), qsizetype(native.size())));
        QString path = folder + name;
        QString filterPath = path;
        // O_PATH gives a handle that serves only for looking up names, which is all fstatat needs.
        if (folderHandle < 0)
            folderHandle = ::open(nativeFolder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat est;
        const bool haveStat = folderHandle >= 0 && statEntry(folderHandle, native.data(), est);
        bool isFolder = haveStat && S_ISDIR(est.st_mode);
        // A shortcut to a folder is reported as that folder. For a shortcut to a file the filter
        // judges the target, but the client gets the shortcut's own path.
        if ((FFlags & feResolveShortcuts) && !isFolder && IsFileExt(name, QStringLiteral("lnk"))) {
            filterPath = ShellLinkTarget(path);
            struct stat tst;
            if (!filterPath.isEmpty() && ::stat(QFile::encodeName(filterPath).constData(), &tst) == 0 &&
                S_ISDIR(tst.st_mode)) {
                path = ExcludeTrailingDelimiter(filterPath);
                isFolder = true;
            }
        }
        TFileEnumSearchRec rec;
        // An entry whose status cannot be read keeps size -1 and an invalid time.
        if (haveStat)
            rec = searchRec(name, est);
        else {
            rec.Name = name;
            rec.Hidden = name.startsWith(u'.');
        }
        FSearchRec = &rec;
        FCurrentFolder = folder;

        // Folders bypass the filter, so a mask for files does not stop the client from descending.
        // With feZipAsFolders an archive takes this way too.
        if (isFolder || ((FFlags & feZipAsFolders) && IsFileExt(name, QStringLiteral("zip")))) {
            // Otherwise each level of a deep tree would hold a handle open during the recursion.
            closeFolder();
            FClient->AddFolder(*this, IncludeTrailingDelimiter(path), nullptr);
        } else if (Accept(filterPath))
            FClient->AddFile(*this, path, nullptr);
        FSearchRec = nullptr;

        if (EventMarkPassed()) {
            PumpEvents();
            if (!Progress(folder))
                return;
        }
        // A flag left set by a nested listing ends this one as well, so a stop travels up through
        // the levels.
        if (FAbort || FCanceled)
            break;
    }
    if (!FCanceled)
        ListingDone();
}

// Sends a folder to EnumFiles and an accepted file to the client. A path that does not exist is
// passed over silently.
void TFileEnum::ListPath(const QString &Path)
{
    QString path = inputPath(Path);
    // Unlike in a folder listing, the client gets the target's path here, not the shortcut's.
    if (IsFileExt(path, QStringLiteral("lnk"))) {
        path = ExcludeTrailingDelimiter(ShellLinkTarget(path));
    }
    if (path.isEmpty())
        return;
    struct stat st;
    const bool exists = ::stat(QFile::encodeName(path).constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        EnumFiles(IncludeTrailingDelimiter(path));
        return;
    }
    if ((FFlags & feProcessZip) && IsFileExt(path, QStringLiteral("zip")))
        return;
    if (!exists || !Accept(path))
        return;
    const TFileEnumSearchRec rec = searchRec(ExtractNamePart(path), st);
    // Declared after rec, so the pointer is cleared before the record it points to is destroyed.
    const ScopeExit clear([this] { FSearchRec = nullptr; });
    FSearchRec = &rec;
    FCurrentFolder = path;
    FClient->AddFile(*this, path, nullptr);
}

void TFileEnum::ListShellFolder(const TShellItem &Folder)
{
    if (FCanceled)
        return;
    std::vector<TShellChild> children;
    if (!ShellListFolder(Folder, children, &FArchiveIndex))
        return;
    ++FCurrentRecurseLevel;
    const ScopeExit leave([this] {
        FSearchRec = nullptr;
        --FCurrentRecurseLevel;
    });
    for (const TShellChild &child : children) {
        const QString name = child.Item.ParsingName();
        // Size and time keep their defaults, -1 and invalid, as only the name, the hidden mark and
        // the folder attribute are filled in here.
        TFileEnumSearchRec rec;
        rec.Name = name;
        // Judged by the child's short name, while the record's Name holds the full parsing name.
        rec.Hidden = child.Name.startsWith(u'.');
        FCurrentFolder.clear();
        if (child.IsFolder) {
            rec.Attr = faDirectory;
            FSearchRec = &rec;
            FClient->AddFolder(*this, IncludeTrailingDelimiter(name), &child.Item);
        } else if (Accept(name)) {
            FSearchRec = &rec;
            FClient->AddFile(*this, name, &child.Item);
        }
        FSearchRec = nullptr;
        // Returns before ListingDone, so the client is not told of a normal end.
        if (FAbort || FCanceled)
            return;
    }
    ListingDone();
}

// Items inside an archive, and archives themselves with feProcessZip, go through the shell
// listing; others go by their path. An item with neither is ignored.
void TFileEnum::EnumFiles(const TShellItem &Item)
{
    if (Item.InsideArchive()) {
        ListShellFolder(Item);
        return;
    }
    if ((FFlags & feProcessZip) && IsFileExt(Item.Path(), QStringLiteral("zip")))
        ListShellFolder(Item);
    else if (!Item.Path().isEmpty())
        ListPath(Item.Path());
}

void TFileEnum::EnumFiles(const std::vector<TShellItem> &Dropped)
{
    // Held for the whole loop, since the flags are still read after an item's own listing has let
    // go of its reference.
    const std::shared_ptr<TFileEnum> keepAlive = weak_from_this().lock();
    const WalkScope walk(FWalkDepth, FEventTick, Now());
    FAbort = false;
    for (const TShellItem &item : Dropped) {
        EnumFiles(item);
        // Many small items pass no folder's event mark: a Cancel button must still be heard.
        if (EventMarkPassed())
            PumpEvents();
        if (FAbort || FCanceled)
            break;
    }
}

void TFileEnum::EnumFiles(const QMimeData &Data)
{
    QStringList paths;
    // URLs that are not local files are dropped without notice.
    for (const QUrl &url : Data.urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    EnumFiles(paths);
}

void TFileEnum::EnumFiles(const QStringList &Paths)
{
    const std::shared_ptr<TFileEnum> keepAlive = weak_from_this().lock();
    const WalkScope walk(FWalkDepth, FEventTick, Now());
    FAbort = false;
    for (const QString &path : Paths) {
        ListPath(path);
        // Many single files pass no folder's event mark: a Cancel button must still be heard.
        if (EventMarkPassed())
            PumpEvents();
        if (FAbort || FCanceled)
            break;
    }
}

// --- clients ---

void TFileListClient::AddFile(IFileEnum &, const QString &Path, const TShellItem *)
{
    FSL->append(Path);
}

void TFileListClient::AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *)
{
    // The folder is added before the descent, which puts it ahead of its content in the list.
    if (FOptions & flIncludeFolders)
        FSL->append(Path);
    if (FOptions & flRecurse)
        Enum.EnumFiles(Path);
}

void TEnumListClient::AddFile(IFileEnum &Enum, const QString &Path, const TShellItem *)
{
    FProc(Enum, Path, false);
}

// Does not descend by itself; the procedure does so by calling EnumFiles on the enumerator it
// receives.
void TEnumListClient::AddFolder(IFileEnum &Enum, const QString &Path, const TShellItem *)
{
    FProc(Enum, Path, true);
}

// --- routines ---

std::shared_ptr<TFileEnum> CreateFileEnum(std::shared_ptr<IFileEnumClient> Client, TFileFilter *Filter)
{
    auto fileEnum = std::make_shared<TFileEnum>(Client);
    fileEnum->SetFilter(Filter);
    // The enumerator owns the client, so the client gets only a weak reference; a strong one would
    // keep both alive for good.
    if (auto *client2 = dynamic_cast<IFileEnumClient2 *>(Client.get()))
        client2->SetFileEnum(fileEnum);
    return fileEnum;
}

QStringList ListFolderFiles(const QString &Folder, TFileFilter *Filter, TFileListOptions Options)
{
    // Declared before the enumerator, so it outlives the client that holds a pointer to it.
    QStringList list;
    auto fileEnum = CreateFileEnum(std::make_shared<TFileListClient>(Options, &list), Filter);
    // The walk reads the folder as given ("\" may separate) before it adds the "/".
    fileEnum->EnumFiles(Folder);
    return list;
}

QStringList ListFolderFilesByExt(const QString &Folder, const QString &ExtMask, TFileListOptions Options)
{
    if (ExtMask.isEmpty())
        return ListFolderFiles(Folder, nullptr, Options);
    // The enumerator does not own its filter, so this local must last until the walk inside the
    // call is over.
    TFileFilter filter(ExtMask);
    return ListFolderFiles(Folder, &filter, Options);
}

bool EnumFilesToProc(const QString &Folder, const TEnumProc &Proc, TFileFilter *Filter)
{
    auto fileEnum = CreateFileEnum(std::make_shared<TEnumListClient>(Proc), Filter);
    fileEnum->EnumFiles(Folder);
    // Only a cancel gives false; an abort or a folder that cannot be read still gives true.
    return !fileEnum->Canceled();
}

bool EnumFilesByExt(const QString &Folder, const TEnumProc &Proc, const QString &ExtMask)
{
    if (ExtMask.isEmpty())
        return EnumFilesToProc(Folder, Proc, nullptr);
    TFileFilter filter(ExtMask);
    return EnumFilesToProc(Folder, Proc, &filter);
}

bool EnumDroppedToProc(const QMimeData &Data, const TEnumProc &Proc, TFileFilter *Filter)
{
    auto fileEnum = CreateFileEnum(std::make_shared<TEnumListClient>(Proc), Filter);
    fileEnum->EnumFiles(Data);
    return !fileEnum->Canceled();
}

bool EnumDroppedByExt(const QMimeData &Data, const TEnumProc &Proc, const QString &ExtMask)
{
    // An empty mask means no filter at all, so Accept starts from true for each file.
    if (ExtMask.isEmpty())
        return EnumDroppedToProc(Data, Proc, nullptr);
    TFileFilter filter(ExtMask);
    return EnumDroppedToProc(Data, Proc, &filter);
}
