/*
 * Turns a command line into a source file list, a destination and option values, and writes an
 * option set back as a command line or an HTML summary. ApplyKey sorts bare arguments into sources
 * and a destination and parks options that depend on the output type; Commit later builds the file
 * list, settles the type and replays the parked options, so it has to run after the keys were
 * applied. Archives go through TUnpackFiles, which puts the extracted files into the same
 * TFileList, while folders and masks go through scanFolder into per-folder lists that are sorted
 * before they are appended. The option set is borrowed: TCommandKeysBinding attaches it and
 * detaches it again.
 */
#include "Converter/Core/ConvCmdKeys.h"

#include "Common/CmdParser.h"
#include "Common/FileList.h"
#include "Common/GTLanguageList.h"
#include "Common/GTLanguagesEx.h"
#include "Common/RegExFileFilter.h"
#include "Common/TemplateEngine.h"
#include "Common/XMLLog.h"
#include "Common/cmProp.h"
#include "Common/dmHelp.h"
#include "Common/xFileUtil.h"
#include "Common/xNaturalSort.h"
#include "Common/xRtti.h"
#include "Common/xStrRoutines.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/dmProject.h"
#include "Platform/GetText.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellItem.h"
#include "Platform/ShellLink.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cmath>
#include <deque>
#include <dirent.h>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

const QString kArchiveExtensions =
    QStringLiteral("zip;bz2;bzip2;tbz2;tbz;rar;taz;lzh;lha;7z;lzma;lzma86;cpio;tar;gz;gzip;tgz;tpz;xz;txz;");

// Null until InitArchiveFilter has run. IsArchive uses it only after ArchiveSupportAvailable has
// returned true, and new code that needs the filter has to keep that order.
std::unique_ptr<TRegExFileFilter> g_archiveFilter;
bool g_archiveSupport = false;

// archive_read_free also closes a reader that is still open, so an exception thrown while
// unpacking releases both the reader and its file.
struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

// libarchive may have no message for a failure, in which case the fixed text is used. The message
// belongs to the reader, so this has to be called while the reader still exists; the result is a
// copy.
QString readerError(archive *a, const QString &Archive)
{
    const char *text = archive_error_string(a);
    return (text ? QString::fromUtf8(text) : QStringLiteral("Cannot read the archive")) +
           QStringLiteral(": ") + Archive;
}

// The link tests are needed beside the type test, because a hard link entry can report the regular
// file type as well.
bool isRegularFile(archive_entry *e)
{
    return !archive_entry_hardlink(e) && !archive_entry_symlink(e) && archive_entry_filetype(e) == AE_IFREG;
}

bool isTar(const QString &Name)
{
    return Name.endsWith(QStringLiteral(".tar"), Qt::CaseInsensitive);
}

// Opens Name exclusively in Folder, or "base (n).ext" when that name is taken.
std::unique_ptr<QFile> createUnique(const QString &Folder, const QString &Name)
{
    // A dot in first place does not start an extension: ".profile" is numbered as ".profile (2)",
    // while "a.tar.gz" splits at its last dot and is numbered as "a.tar (2).gz".
    const qsizetype dot = Name.lastIndexOf(u'.');
    const QString base = dot > 0 ? Name.left(dot) : Name;
    const QString ext = dot > 0 ? Name.mid(dot) : QString();
    // Number 1 stands for the plain name, so the first duplicate gets " (2)".
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = n == 1 ? Name : base + QStringLiteral(" (%1)").arg(n) + ext;
        auto file = std::make_unique<QFile>(Folder + candidate);
        // NewOnly makes the test for an existing file and its creation one step, so a file that is
        // already there is not overwritten and two entries of the same name get two files. Without
        // a buffer a full disk shows up in write() itself rather than at close.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file;
        // The open failed although nothing has that name, so the cause lies elsewhere, such as
        // missing rights or a missing folder, and trying further numbers would not help.
        if (!QFileInfo::exists(Folder + candidate))
            throw EArchiveError(
                (file->errorString() + QStringLiteral(": ") + Folder + candidate).toStdString());
    }
    throw EArchiveError(("Too many files named " + Name).toStdString());
}

} // namespace

// Several threads may ask at once: one builds the filter and the others wait in call_once until it
// is there.
void InitArchiveFilter()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The reader is linked in, so it is always there.
        g_archiveSupport = true;
        g_archiveFilter = std::make_unique<TRegExFileFilter>(kArchiveExtensions, QString());
    });
}

// Runs the initialisation itself, so callers need no set-up step of their own.
bool ArchiveSupportAvailable()
{
    InitArchiveFilter();
    return g_archiveSupport;
}

// Recognises a zip by its content, whatever its extension: a local file header at the start and,
// in the last 22 bytes, an end record that counts one entry. A zip that closes with an archive
// comment gives false, because its end record then starts earlier.
bool IsSingleEntryZip(const QString &FileName)
{
    if (FileName.isEmpty() || FileName.endsWith(u'/') || FileName.endsWith(u':'))
        return false;
    QFile file(FileName);
    // The isFile test comes before the open, so a folder, device or pipe is not opened at all.
    if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    if (head != QByteArrayLiteral("PK\x03\x04"))
        return false;
    const qint64 size = file.size();
    // 22 bytes is the length of an end record without a comment; a shorter file cannot hold one,
    // and the seek would go to a negative position.
    if (size < 22 || !file.seek(size - 22))
        return false;
    const QByteArray tail = file.read(22);
    if (tail.size() != 22)
        return false;
    // The cast to quint8 comes first because char may be signed: the byte FF would otherwise widen
    // to FFFFFFFF and spoil the combined value.
    const auto u8 = [&tail](int i) { return quint32(quint8(tail.at(i))); };
    // Zip stores numbers with the low byte first, so the bytes 50 4B 05 06 combine to 0x06054B50.
    // The total entry count is the 16-bit number at offset 10, where the bytes 01 00 give 1.
    const quint32 signature = u8(0) | u8(1) << 8 | u8(2) << 16 | u8(3) << 24;
    const quint32 entries = u8(10) | u8(11) << 8;
    return signature == 0x06054B50 && entries == 1;
}

// The name is tried first, which opens nothing and does not ask whether the file exists. A name
// the filter refuses costs a look into the file.
bool IsArchive(const QString &FileName)
{
    if (!ArchiveSupportAvailable())
        return false;
    return g_archiveFilter->IsValidFile(QFileInfo(FileName).fileName()) || IsSingleEntryZip(FileName);
}

// --- TUnpackFiles

TUnpackFiles::TUnpackFiles(TFileList *List, const QString &DefFilter, const QString &ArchiveName)
    : MaxEntrySize(DefaultMaxExtractSize), MaxTotalSize(DefaultMaxExtractSize), MaxEntries(MaxArchiveEntries),
      FList(List), FDefFilter(DefFilter), FArchiveName(ArchiveName)
{
}

// Unpacks the archive and then, round by round, the tar files found in it; other files go to the
// list as temporary files. A zip with a.xml and b.tar puts a.xml in the list and queues b.tar,
// whose content follows in the next round. If a later round fails, the files already handed to the
// list stay there and the exception goes on to the caller.
void TUnpackFiles::Extract()
{
    // Nested archives wait in a queue rather than on the stack; the byte budget is shared, so
    // nesting cannot multiply what is written.
    qint64 written = 0;
    // The disk is never filled: at most half of what is free where the files go.
    FBudget = MaxTotalSize;
    try {
        FBudget = ExtractBudget(RunFolderPath(), MaxTotalSize);
    } catch (const std::exception &) {
        // No run folder: unpacking fails below with its own message.
    }
    std::deque<QString> nested;
    const auto takeFiles = [&](const QStringList &Files) {
        for (const QString &file : Files) {
            if (isTar(file))
                nested.push_back(file);
            else
                FList->AddTemp(file, false);
        }
    };
    // unpackInto creates a folder only when the name is empty, so without this a second call would
    // write into the folder of the first.
    Folder.clear();
    FList->AddSourceArchive(FArchiveName);
    takeFiles(UnpackOne(FArchiveName, Folder, written));
    try {
        while (!nested.empty()) {
            const QString tar = nested.front();
            // Starts empty for each tar, so the files of a nested tar go into a temporary folder
            // of their own.
            QString folder;
            const QStringList files = UnpackOne(tar, folder, written);
            // Removed from the queue only after it was unpacked: if UnpackOne throws, the tar is
            // still queued and the handler below deletes it with the others.
            nested.pop_front();
            QFile::remove(tar);
            takeFiles(files);
        }
    } catch (...) {
        // The intermediate archives are of no use once unpacking stopped.
        for (const QString &tar : nested)
            QFile::remove(tar);
        throw;
    }
}

// Hands the file list to unpackInto by reference, because a returned list would be lost when it
// throws. The list names the finished files; the one being written at that moment is removed by
// unpackInto itself.
QStringList TUnpackFiles::UnpackOne(const QString &Archive, QString &TargetFolder, qint64 &Written)
{
    QStringList files;
    try {
        unpackInto(Archive, TargetFolder, Written, files);
    } catch (...) {
        // A refused archive leaves nothing behind.
        for (const QString &file : std::as_const(files))
            QFile::remove(file);
        throw;
    }
    return files;
}

// Streams the entries to disk through one 64 KB buffer and adds a file to Files once it is
// complete. TargetFolder is filled when the first accepted entry is about to be written, so an
// archive without any accepted entry creates no folder.
void TUnpackFiles::unpackInto(const QString &Archive, QString &TargetFolder, qint64 &Written,
                              QStringList &Files)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        throw EArchiveError("Out of memory");
    // Filters are the compression layers and formats the containers inside them. The reader has to
    // know both before the file is opened.
    archive_read_support_filter_all(a.get());
    SupportArchiveReadFormats(a.get());
    // A single compressed file (x.xml.gz) has no archive format of its own.
    archive_read_support_format_raw(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(Archive).constData(), 65536) != ARCHIVE_OK)
        throw EArchiveError(readerError(a.get(), Archive).toStdString());

    const TRegExFileFilter filter(FDefFilter, QString());
    std::vector<char> buffer(65536);
    archive_entry *e = nullptr;
    for (qsizetype count = 0;; ++count) {
        const int rc = archive_read_next_header(a.get(), &e);
        if (rc == ARCHIVE_EOF)
            break;
        // Retries count as entries, so a reader that keeps asking for one cannot loop forever.
        if (count >= MaxEntries)
            throw EArchiveError(("The archive holds too many entries: " + Archive).toStdString());
        if (rc == ARCHIVE_RETRY)
            continue;
        // After ARCHIVE_WARN the entry can still be read, so it is treated like a good one; other
        // codes end the unpacking.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            throw EArchiveError(readerError(a.get(), Archive).toStdString());

        QString name;
        if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
            // Without a compression filter the file is no archive at all.
            if (archive_filter_count(a.get()) <= 1)
                throw EArchiveError(("Unrecognized archive format: " + Archive).toStdString());
            // The name comes from the archive itself, less its last extension: "x.xml.gz" is
            // written as "x.xml".
            name = QFileInfo(Archive).completeBaseName();
            if (name.isEmpty())
                name = QStringLiteral("data");
        } else {
            // Only regular files under a name inside the archive; links are never made.
            if (!isRegularFile(e))
                continue;
            name = ConfineArchiveEntryName(ArchiveEntryName(e));
            // Folders inside the archive are dropped: "a/b/c.xml" is written as "c.xml". Entries
            // from different folders can therefore share a name, which createUnique settles by
            // numbering. Without a slash lastIndexOf gives -1 and the whole name is kept.
            name = name.mid(name.lastIndexOf(u'/') + 1);
            if (name.isEmpty())
                continue;
        }
        // Tar files pass whatever the filter says, since Extract needs them for its next round. An
        // empty filter accepts any name.
        if (!FDefFilter.isEmpty() && !isTar(name) && !filter.IsValidFile(name))
            continue;
        // Refuses early, before anything is written. An entry may declare no size, as with raw
        // streams, and then the count in the loop below decides alone.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > MaxEntrySize)
            throw EArchiveError(("The archive entry is too large: " + name + " in " + Archive).toStdString());

        if (TargetFolder.isEmpty()) {
            QTemporaryDir dir(RunFolderPath() + QStringLiteral("/unpack-XXXXXX"));
            if (!dir.isValid())
                throw EArchiveError(("Cannot create a temporary folder: " + dir.errorString()).toStdString());
            // The files have to outlive this function, because the list goes on to use them.
            // Without this call the destructor of dir would delete the folder at the end of the
            // block.
            dir.setAutoRemove(false);
            TargetFolder = dir.path() + u'/';
        }
        std::unique_ptr<QFile> out = createUnique(TargetFolder, name);
        const QString path = out->fileName();
        // The half-written file is not in Files yet, so UnpackOne would not find it; it has to be
        // closed and removed here before the exception leaves.
        const auto fail = [&](const QString &Text) {
            out->close();
            QFile::remove(path);
            throw EArchiveError(Text.toStdString());
        };
        qint64 size = 0;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                fail(readerError(a.get(), Archive));
            // Declared sizes are not trusted: what is written counts.
            size += n;
            // Written runs on through all rounds of one Extract call, while size starts again with
            // each entry: three nested tars that give 400 bytes each count as 1200 against
            // FBudget.
            Written += n;
            // Both limits are tested before the write, so the block that crosses a limit does not
            // reach the disk.
            if (size > MaxEntrySize)
                fail("The archive entry is too large: " + name + " in " + Archive);
            if (Written > FBudget)
                fail("The archive unpacks to more than " + QString::number(FBudget) + " bytes: " + Archive);
            if (out->write(buffer.data(), n) != n)
                fail(out->errorString() + QStringLiteral(": ") + path);
        }
        out->close();
        // An entry without content leaves no file and does not enter the list.
        if (size == 0)
            QFile::remove(path);
        else
            Files << path;
    }
}

// --- Folder scans and their order

namespace {

const QString CRLF = QStringLiteral("\r\n");

std::string stdText(const QString &Text)
{
    return Text.toStdString();
}

bool sameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Wider than isHttpAddress: "ftp:" and an "http:" without slashes count too. ExpandPath uses it to
// keep addresses from being joined to the current folder.
bool isAddress(const QString &Path)
{
    return Path.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
           Path.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ||
           Path.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive);
}

bool isHttpAddress(const QString &Path)
{
    return Path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           Path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool isShortcut(const QString &Path)
{
    return Path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive);
}

// All decimal digits of a name read as one 32-bit number; 0 when there are none or too many.
qint32 nameNumber(QStringView Name)
{
    // 64 bits are needed for the overflow test: n is at most 2147483647 before a step, so n * 10 +
    // 9 still fits and can be compared with the 32-bit limit.
    qint64 n = 0;
    bool any = false;
    for (const QChar c : Name) {
        // Other characters are skipped and do not end the number, so "p12-3.xml" gives 123. The
        // extension counts as well: "a1.mp3" gives 13.
        if (c < u'0' || c > u'9')
            continue;
        any = true;
        n = n * 10 + (c.unicode() - u'0');
        if (n > std::numeric_limits<qint32>::max())
            return 0;
    }
    return any ? qint32(n) : 0;
}

// The files found in one folder, sorted by the criterion before they enter the list.
class TSortFileList
{
public:
    explicit TSortFileList(TSortCriteria Criteria) : FCriteria(Criteria) {}

    // Days: the last-write time, read only for the date criteria.
    void Add(const QString &Path, qsizetype NameStart, double Days)
    {
        TInfo info;
        info.Path = Path;
        info.NameStart = NameStart;
        // Cut to whole days, so 45000.2 and 45000.9 are equal keys, and files of one day keep the
        // order in which they were found.
        if (FCriteria == scDate || FCriteria == scRDate)
            info.Key = std::trunc(Days);
        else if (FCriteria == scNumbers)
            info.Key = nameNumber(info.Name());
        FFiles.push_back(std::move(info));
    }

    // The sorts are stable, so files with equal keys stay in the order of Add. The sort key of a
    // name is filled here and for scName alone.
    void Sort()
    {
        switch (FCriteria) {
        case scUnsorted:
            std::stable_sort(FFiles.begin(), FFiles.end(), [](const TInfo &A, const TInfo &B) {
                // Even the unsorted setting puts the names in natural order, since readdir returns
                // them in no defined order.
                return NaturalCompare(A.Name(), B.Name()) < 0;
            });
            break;
        case scName: {
            const QCollator collator = NameCollator();
            // The key is worked out once per file; comparing through the collator would repeat
            // that work in every comparison.
            for (TInfo &info : FFiles)
                info.SortKey = std::make_unique<QCollatorSortKey>(collator.sortKey(info.Name().toString()));
            std::stable_sort(FFiles.begin(), FFiles.end(), [](const TInfo &A, const TInfo &B) {
                return A.SortKey->compare(*B.SortKey) < 0;
            });
            break;
        }
        case scDate:
        case scNumbers:
            std::stable_sort(FFiles.begin(), FFiles.end(),
                             [](const TInfo &A, const TInfo &B) { return A.Key < B.Key; });
            break;
        case scRDate:
            // Compares the other way round instead of reversing an ascending result, which would
            // also turn round the files of one day.
            std::stable_sort(FFiles.begin(), FFiles.end(),
                             [](const TInfo &A, const TInfo &B) { return A.Key > B.Key; });
            break;
        }
    }

    // Sorting waits until the folder is complete, so files may be added in any order before this
    // call.
    void AssignTo(TFileList *Target)
    {
        Sort();
        for (const TInfo &info : FFiles)
            Target->Add(MakeLongPath(info.Path));
    }

private:
    struct TInfo
    {
        QString Path;
        // Offset of the file name in Path: for "/data/in/a.xml" it is 9. Name() builds its view
        // anew at each call, because a stored view could dangle once the sort or the vector moves
        // the element.
        qsizetype NameStart = 0;
        double Key = 0; // whole days, or the number in the name
        // Held by pointer because QCollatorSortKey has no default constructor; it is null unless
        // the files are sorted by name.
        std::unique_ptr<QCollatorSortKey> SortKey;
        QStringView Name() const { return QStringView(Path).mid(NameStart); }
    };
    TSortCriteria FCriteria;
    std::vector<TInfo> FFiles;
};

// Folder lists of one source argument in the order their folders were first found.
class TFolderTable
{
public:
    explicit TFolderTable(TSortCriteria Criteria) : FCriteria(Criteria) {}

    // Returns the list of a folder and creates it at the first request. The lists sit behind
    // pointers, so the returned reference stays valid while FLists grows; scanFolder keeps it for
    // as long as it reads one folder.
    TSortFileList &List(const QString &Folder)
    {
        const auto it = FIndex.constFind(Folder);
        if (it != FIndex.cend())
            return *FLists[size_t(*it)];
        FIndex.insert(Folder, int(FLists.size()));
        FLists.push_back(std::make_unique<TSortFileList>(FCriteria));
        return *FLists.back();
    }

    // Each folder is sorted for itself and then appended, so the criterion orders files within a
    // folder and not across folders.
    void AssignTo(TFileList *Target)
    {
        for (const auto &list : FLists)
            list->AssignTo(Target);
    }

    TSortCriteria Criteria() const { return FCriteria; }

private:
    TSortCriteria FCriteria;
    QHash<QString, int> FIndex;
    std::vector<std::unique_ptr<TSortFileList>> FLists;
};

// The result counts days, with the time of day as the fraction, which TSortFileList::Add cuts off
// for the date criteria.
double fileDays(const struct stat &St)
{
    return DateTimeToDelphi(QDateTime::fromSecsSinceEpoch(St.st_mtim.tv_sec));
}

// Adds the accepted files of Folder (and with Recurse of its subfolders, depth first, each
// folder once however often links lead to it) to the folder table; true when any was found.
// Office lock files ("~$...") are never taken.
bool scanFolder(const QString &Folder, const TRegExFileFilter &Filter, bool Recurse, TFolderTable &Table)
{
    // Reading the write time costs a system call per file, so it is done only when the sort needs
    // it.
    const bool needDate = Table.Criteria() == scDate || Table.Criteria() == scRDate;
    // Folders are known by device and inode instead of by path, so a folder reached through a link
    // is recognised and a link to a parent folder cannot make the scan run in circles.
    std::set<std::pair<quint64, quint64>> visited;
    std::vector<QString> pending{IncludeTrailingDelimiter(Folder)};
    bool found = false;
    while (!pending.empty()) {
        const QString folder = std::move(pending.back());
        pending.pop_back();
        DIR *dir = opendir(QFile::encodeName(folder).constData());
        // A folder that cannot be opened is passed over, and the scan goes on with the rest.
        if (!dir)
            continue;
        const int fd = dirfd(dir);
        struct stat self;
        // Asks the open handle rather than the path, so the identity belongs to the folder that is
        // really being read.
        if (fstat(fd, &self) != 0 || !visited.insert({quint64(self.st_dev), quint64(self.st_ino)}).second) {
            closedir(dir);
            continue;
        }
        QStringList subfolders;
        TSortFileList *list = nullptr;
        while (const dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            // Skips "." and ".." alone; other names with a leading dot go on to the filter.
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            struct stat st;
            bool haveStat = false;
            // Some file systems leave d_type unknown, so those entries are looked up as well. Flag
            // 0 follows links: the type and date are those of the target, and a link without a
            // target fails here and is skipped.
            if (type == DT_UNKNOWN || type == DT_LNK || (type == DT_REG && needDate)) {
                // Links are followed: to a folder or a file, as the system resolves them.
                if (fstatat(fd, name, &st, 0) != 0)
                    continue;
                haveStat = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (Recurse)
                    subfolders << QFile::decodeName(name);
                continue;
            }
            if (type != DT_REG)
                continue;
            const QString fileName = QFile::decodeName(name);
            if (fileName.startsWith(QLatin1String("~$")) || !Filter.IsValidFile(fileName))
                continue;
            // The folder enters the table with its first accepted file, so folders without a match
            // leave no empty list behind.
            if (!list)
                list = &Table.List(folder);
            // The folder ends with a slash, so its length is the offset at which the file name
            // starts. The 0 does no harm: for the date criteria the entry was looked up above and
            // haveStat is true.
            list->Add(folder + fileName, folder.size(), haveStat ? fileDays(st) : 0);
            found = true;
        }
        // Closed before any subfolder is opened, so one folder handle is in use at a time however
        // deep the tree is.
        closedir(dir);
        // Subfolders in name order, the first on top of the stack.
        std::sort(subfolders.begin(), subfolders.end(), TNaturalLess());
        // Pushed in reverse because the stack gives back the last one first: for a, b and c the
        // next folder is a, and its whole subtree is read before b.
        for (auto it = subfolders.crbegin(); it != subfolders.crend(); ++it)
            pending.push_back(folder + *it + u'/');
    }
    return found;
}

// "xml;json" -> "*.xml;*.json"; empty -> every file.
QString extensionMasks(const QString &Filter)
{
    if (Filter.isEmpty())
        return QStringLiteral("*.*");
    return QStringLiteral("*.") + QString(Filter).replace(u';', QStringLiteral(";*."));
}

// The first record of a value list that holds a value: by number when the record holds one and
// the value has an ordinal, else by text ignoring case.
const TPropertyRecord *findRecord(const TPropertyFormat &Format, const QString &Text, qint64 Ordinal,
                                  bool HasOrdinal)
{
    for (int i = 0; i < Format.Count(); ++i) {
        const TPropertyRecord &rec = Format.Records(i);
        // A numeric record is judged by its number alone and does not fall back to its text. In a
        // list numbered from 0 the ordinal 2 therefore finds the third row, whatever that row is
        // called.
        if (HasOrdinal && rec.Value.isNumeric()) {
            if (rec.Value.toInt64() == Ordinal)
                return &rec;
            continue;
        }
        QString text;
        try {
            // A value that has no text form raises EVariantError; such a record cannot match and
            // the search goes on.
            text = VarToStr(rec.Value);
        } catch (const EVariantError &) {
            continue;
        }
        if (sameText(text, Text))
            return &rec;
    }
    return nullptr;
}

} // namespace

// --- TConverterCommandKeys

namespace {

// The value list of the "lang" key: the installed interface languages.
std::unique_ptr<TPropertyFormat> languageValues()
{
    static const struct
    {
        const char *Code;
        LCID Locale;
    } known[] = {{"ru", 0x0419}, {"de", 0x0407}, {"es", 0x040A}, {"fr", 0x040C}, {"it", 0x0410},
                 {"nl", 0x0413}, {"pt", 0x0816}, {"sv", 0x041D}, {"en", 0x0409}};
    auto values = std::make_unique<TPropertyFormat>();
    const TGTLanguageList &languages = LanguageList();
    for (const QString &code : languages.Codes()) {
        // The name is looked up by locale for the codes in the table, then taken from the language
        // list, and at last the code itself is used, so a language without a known name still has
        // a caption.
        QString name;
        for (const auto &k : known)
            if (sameText(code, QLatin1String(k.Code)))
                name = LanguagesEx().NameFromLocaleID(k.Locale);
        if (name.isEmpty())
            name = languages.getName(code);
        if (name.isEmpty())
            name = code;
        values->Add(Variant(code), code, code, name);
    }
    return values;
}

// Numbers the rows from 0 in the order given, so the position is the value: for "verbosity", error
// is 0, detail 1 and debug 2. Moving or inserting a row changes what the rows after it mean.
std::unique_ptr<TPropertyFormat> valueList(std::initializer_list<std::array<const char *, 3>> Rows)
{
    auto values = std::make_unique<TPropertyFormat>();
    int value = 0;
    for (const auto &row : Rows)
        values->Add(Variant(value++), QString::fromUtf8(row[0]), QString::fromUtf8(row[1]),
                    QString::fromUtf8(row[2]));
    return values;
}

// The object that holds the last property of a key's path, starting at an option set: through a
// nested option object named by the first part, else through object properties.
QObject *keyOwnerIn(TCustomProperties *Props, const QString &LongName)
{
    if (!Props)
        return nullptr;
    // For "ProcessedFiles.ErrorFolder" the option set is asked for "ProcessedFiles"; if it has
    // such an object, the search goes on there with "ErrorFolder". Otherwise the whole path is
    // followed from the option set.
    const qsizetype dot = LongName.indexOf(u'.');
    if (dot >= 0)
        if (TPersistent *nested = Props->FindProperty(LongName.left(dot)))
            return TCommandKeys::FindPropertyOwner(nested, LongName.mid(dot + 1));
    return TCommandKeys::FindPropertyOwner(Props, LongName);
}

// Without a dot lastIndexOf gives -1, so mid(0) returns the whole name.
QString lastName(const QString &LongName)
{
    return LongName.mid(LongName.lastIndexOf(u'.') + 1);
}

// The first word of a key as the parser knows it.
QString keyWord(const TCommandRecord &Rec)
{
    static constexpr CharSet delims{u' ', u'<'};
    return ExtractNthWord(Rec.ShortName, 1, delims);
}

bool isNumberKind(TTypeKind Kind)
{
    return Kind == tkInteger || Kind == tkInt64 || Kind == tkFloat;
}

// Tested before GetOrdProp is called for a switch or for a value list, so kinds without an ordinal
// do not reach it.
bool isOrdinalKind(TTypeKind Kind)
{
    return Kind == tkEnumeration || Kind == tkInteger || Kind == tkInt64 || Kind == tkChar;
}

// The member names of a set property, in the order of their ordinals.
QStringList setMembers(const QObject *Obj, PPropInfo Prop)
{
    // The set is a bit mask in which bit i stands for member i: the value 5 gives the members 0
    // and 2. The loop stops at 64 because a 64-bit number cannot be shifted further.
    const qint64 bits = GetOrdProp(Obj, Prop);
    const QStringList names = Prop->EnumNames();
    QStringList members;
    for (int i = 0; i < names.size() && i < 64; ++i)
        if (bits & (qint64(1) << i))
            members << names.at(i);
    return members;
}

// A value that a command line cannot carry unescaped.
[[noreturn]] void cannotProcess(const QString &Path, const QString &Value)
{
    throw EInvalidCommandKeyValue(QStringLiteral("Can not process property ") + Path +
                                  QStringLiteral(" for value ") + Value);
}

} // namespace

TConverterCommandKeys::TConverterCommandKeys(TCustomProperties *AProperties) : TCommandKeys(AProperties)
{
    struct TKey
    {
        const char *LongName;
        const char *ShortName;
        const char *Description;
        bool Hidden;
    };
    // Hidden affects nothing but the Visible mark of the record; a hidden key is added to the
    // table like the others.
    const auto add = [this](const TKey &K, std::unique_ptr<TPropertyFormat> Format = nullptr) {
        Add(QString::fromUtf8(K.LongName), QString::fromUtf8(K.ShortName), QString::fromUtf8(K.Description),
            std::move(Format))
            ->Visible = !K.Hidden;
    };
    add({"ForceInternal", "-ForceInternal", "Force Internal", true});
    add({"Debug", "-Debug", "Debug", true});
    add({"ExtInfo", "-extinfo", "Extended Information", true});
    add({"ChildApp", "-ChildApp", "Child App", true});
    add({"-About", "-About", "Show About Dialog", false});
    add({"lang", "lang", "Used language", false}, languageValues());
    add({"LogFileName", "log", "&lt;Log file name&gt; Don`t show errors. Write them to the log file", false});
    add({"LogVerbosity", "verbosity", "Log file verbosity", false},
        valueList({{"error", "error", "Write to log file only errors (default)"},
                   {"detail", "detail", "Write detailed log file"},
                   {"debug", "debug", "Write debug log file"}}));
    add({"LogMode", "logmode", "Log file mode", false},
        valueList({{"o", "overwrite", "Overwrite (default)"}, {"a", "append", "Append"}}));
    add({"XMLLogFileName", "xmllog", "XML format log file name", false});
    add({"List", "list", "File with files mask to convert. Simple text file, each file on new line", false});
    // The switch is entered twice with its long and short names swapped, so either spelling finds
    // a record, and the second is hidden so that it does not show up twice.
    add({"-r", "-Recurse", "Include subfolders", false});
    add({"-recurse", "-r", "Include subfolders", true});
    add({"ProcessedFiles.DeleteOriginals", "-do", "Delete originals", false});
    add({"ProcessedFiles.SuccessFolder", "msuccess", "Move succesfully processed files to this folder",
         false});
    add({"ProcessedFiles.ErrorFolder", "merror", "Move problem files to this folder", false});
    add({"IgnoreInvalidSource", "-IgnoreInvalidSource", "Ignore Invalid Source File", false});
    add({"KeepFolderStructure", "-kfs", "Keep folder structure", false});
    add({"KeepFolderLevel", "-kfl", "Keep folder level", false});
    add({"ForceOverwrite", "-fo", "Force overwrite existed files", false});
    add({"ForceRename", "-rename", "Force rename existed files", false});
    add({"ThreadCount", "threads", "Multi thread processing (0 - auto)", false});
    add({"LimitCount", "limit", "Limit converted files to count", false});
    add({"CombineFiles", "-combine", "Combine all files into one document (pdf, tiff)", false});
    add({"CopyDateStamps", "-ds", "Copy original date stamps to converted documents", false});
    add({"PackFileName", "pack", "Pack files to zip archive after convert", true});
    // The row order has to follow TSortCriteria, because SortCriteria casts the row number to that
    // type.
    add({"Sort", "sort", "Sort source file list", false},
        valueList({{"u", "unsorted", "Unsorted, natural order (default)"},
                   {"n", "name", "Sort by file name"},
                   {"d", "date", "Sort by file modification date"},
                   {"r", "rdate", "Sort by file modification date. Reverse order"},
                   {"s", "numbers", "Sort by numbers in file name"}}));
    add({"Ext", "ext", "Use custom extension for output files", false});
    add({"OptionFile", "optionfile",
         "text file with options to use, \"opt=value\", one line - one option definition", false});
}

TConverterCommandKeys::~TConverterCommandKeys() = default;

// Null when no option set is attached or the owner is of another class, so the methods here test
// the result before they use it.
TCustomProperties *TConverterCommandKeys::Properties() const
{
    return qobject_cast<TCustomProperties *>(FOwner);
}

void TConverterCommandKeys::SetProperties(TCustomProperties *Value)
{
    FOwner = Value;
}

TFileList *TConverterCommandKeys::List() const
{
    const TCustomProperties *props = Properties();
    return props ? props->List() : nullptr;
}

// With the current folder /home/user, "in/a.xml" is expanded as "/home/user/in/a.xml". Empty and
// absolute paths and addresses come back unchanged, and so does everything when
// AcceptRelativePaths is set.
QString TConverterCommandKeys::ExpandPath(const QString &Path) const
{
    if (Path.isEmpty() || AcceptRelativePaths || isAddress(Path) || Path.startsWith(u'/'))
        return Path;
    return ExpandRelativePath(QDir::currentPath() + u'/' + Path);
}

bool TConverterCommandKeys::ListGiven() const
{
    return KeyExists(QStringLiteral("list"), QStringLiteral("l"));
}

// Any doubt ends in scUnsorted: no key, no record or a value the list does not know. The range
// test guards the cast from the row number to the enumeration.
TSortCriteria TConverterCommandKeys::SortCriteria() const
{
    bool given = false;
    const QString value = ParamValue(QStringLiteral("sort"), &given);
    const PCommandRecord rec = FindCommand(QStringLiteral("sort"));
    if (!given || !rec || !rec->Format || !rec->Format->CanConvert(value))
        return scUnsorted;
    const int ordinal = rec->Format->Convert(value).toInt();
    return ordinal >= scUnsorted && ordinal <= scNumbers ? TSortCriteria(ordinal) : scUnsorted;
}

// Forgets the sources and the destination gathered so far, including the files already in the
// list; the option values stay as they are.
void TConverterCommandKeys::ClearSources()
{
    if (TFileList *list = List())
        list->Clear();
    FListPath.clear();
    FListByFile = false;
    FDestination.clear();
    InvalidFile.clear();
}

void TConverterCommandKeys::Clear()
{
    TCommandKeys::Clear();
    ClearSources();
}

// These two have no record in the key table, yet ApplyKey handles them, so the parser has to be
// told about them here.
void TConverterCommandKeys::AddParserKeys(QStringList &Keys)
{
    TCommandKeys::AddParserKeys(Keys);
    Keys << QStringLiteral("-nogui") << QStringLiteral("wizard");
}

QObject *TConverterCommandKeys::GetKeyOwner(const QString &LongName)
{
    if (TCustomProperties *props = Properties())
        return keyOwnerIn(props, LongName);
    return TCommandKeys::GetKeyOwner(LongName);
}

// Narrows the answer of the base class: the four listed switches are taken out, and so are names
// ending in ":off", the suffix GenerateCommandLine writes for a switch that is turned off.
bool TConverterCommandKeys::IsSwitch(const TCommandRecord &Rec)
{
    static const QStringList always{QStringLiteral("-do"), QStringLiteral("-fo"), QStringLiteral("-r"),
                                    QStringLiteral("-kfs")};
    return TCommandKeys::IsSwitch(Rec) && !always.contains(Rec.ShortName, Qt::CaseInsensitive) &&
           !Rec.ShortName.endsWith(QLatin1String(":off"), Qt::CaseInsensitive);
}

QString TConverterCommandKeys::GetExtraHelp()
{
    QString s = _(QStringLiteral("Note you can use macros in the destination path")) + u':';
    s += QStringLiteral("<UL><li>&nbsp;<span class=\"macro\">&lt;DATE[:format]&gt;</span> - ") +
         _(QStringLiteral("current date, default format is")) + QStringLiteral(" yyyymmdd");
    s += QStringLiteral("<li>&nbsp;<span class=\"macro\">&lt;TIME[:format]&gt;</span> - ") +
         _(QStringLiteral("current time, default format is")) + QStringLiteral(" hhmmss") +
         QStringLiteral("</UL>");
    // The sample goes through the same macro code as a real destination, so it shows the present
    // date and time.
    if (Properties())
        s += QStringLiteral("<p class=\"macro_sample\">") + _(QStringLiteral("For example: destination")) +
             QStringLiteral(" \"/home/user/&lt;DATE&gt;_&lt;TIME:hhmm&gt;\" ") +
             _(QStringLiteral("produce file")) + u' ' +
             ProcessDestinationMacro(QStringLiteral("/home/user/<DATE>_<TIME:hhmm>")) +
             QStringLiteral("</p>");
    return s;
}

// Fills in the date and time macros; text without "<" comes back at once. On 5 March 2024
// "/out/<DATE>" becomes "/out/20240305". The time is read once, so several macros in one text
// agree, and a Clock callback can replace the system time.
QString TConverterCommandKeys::ProcessDestinationMacro(const QString &Text) const
{
    if (!Text.contains(u'<'))
        return Text;
    const TDateTime now = DateTimeToDelphi(Clock ? Clock() : QDateTime::currentDateTime());
    // "/" and ":" in a pattern stand for themselves; MakeValidFileName turns them into "_".
    TFormatSettings settings = DefaultFormatSettings();
    settings.DateSeparator = u'/';
    settings.TimeSeparator = u':';
    TTemplate tpl(Text, QStringLiteral("<>:"));
    for (TMacro &macro : tpl) {
        QString value;
        // In these Delphi patterns "nn" stands for minutes; "mm" means the month unless it follows
        // the hours, which is why "hhmm" works for a time.
        if (macro.IsName(QStringLiteral("date")))
            value = FormatDateTime(macro.Format.isEmpty() ? QStringLiteral("yyyymmdd") : macro.Format, now,
                                   settings);
        else if (macro.IsName(QStringLiteral("time")))
            value = FormatDateTime(macro.Format.isEmpty() ? QStringLiteral("hhnnss") : macro.Format, now,
                                   settings);
        // Each value is cleaned by itself, so a pattern cannot add a folder level: "yyyy/mm" gives
        // one name such as "2024_03". Slashes in the rest of the path are left alone.
        macro.Value = MakeValidFileName(value);
    }
    return tpl.Value();
}

bool TConverterCommandKeys::ProcessCommandLine(const QString &Cmd)
{
    return TCommandKeys::ProcessCommandLine(ProcessDestinationMacro(Cmd));
}

// Macros are replaced within one argument at a time, so a value that contains spaces does not
// shift the borders between arguments.
bool TConverterCommandKeys::ProcessCommandLine(const QStringList &Args)
{
    QStringList args;
    args.reserve(Args.size());
    for (const QString &arg : Args)
        args << ProcessDestinationMacro(arg);
    return TCommandKeys::ProcessCommandLine(args);
}

// Takes one key with its value, or a bare argument under the key "%1", "%2" and so on, whose role
// follows from its number and from UnknowParams. What cannot be applied yet is kept in members for
// Commit; keys without special treatment go to the base class.
void TConverterCommandKeys::ApplyKey(const QString &Key, const QString &Value)
{
    TCustomProperties *props = Properties();
    // The value is compared too, because a bare argument arrives there with "%n" as its key.
    if (sameText(TrimCharArray(Key, u"-/\\"), QStringLiteral("about")) ||
        sameText(TrimCharArray(Value, u"-/\\"), QStringLiteral("about"))) {
        if (TDataModuleHelp *help = DataModuleHelp())
            help->ShowAbout();
        else if (const std::shared_ptr<IAboutDialog> about = AboutDialogClass())
            about->Execute(TNotifyEvent());
        return;
    }

    if (Key.startsWith(u'%')) {
        const int number = Key.mid(1).toInt();
        const bool list = ListGiven();
        // A single bare argument is a source unless "list" names the sources. This has to come
        // before the next test, which would take it for the destination, as its number equals
        // UnknowParams.
        if (UnknowParams == 1 && Key == QLatin1String("%1") && !list) {
            FListPath << Value;
        } else if (number == UnknowParams || (Key == QLatin1String("%1") && UnknowParams == 0)) {
            // The last bare argument is the destination: with "a.xml b.xml out" UnknowParams is 3,
            // so "%3" lands here while "%1" and "%2" become sources. With "list" given, a single
            // bare argument lands here too. A second destination is refused rather than replacing
            // the first.
            if (!FDestination.isEmpty())
                throw EInvalidParam(QStringLiteral("Odd destination ") + Value);
            FDestination = ExpandPath(Value);
        } else if (number > UnknowParams) {
            // An argument after a key: only an existing file makes sense there.
            if (!QFileInfo(ExpandPath(Value)).isFile()) {
                const QString msg = QStringLiteral("Unknown param \"") + Value + u'"';
                if (props)
                    props->AddLog(liError, QString(), msg);
                throw EInvalidParam(msg);
            }
            FListPath << Value;
        } else if (list) {
            FDestination = ExpandPath(Value);
            if (!FConvertTypeInit && props)
                props->SetConvertTypeStr(GetFileExtLower(ExtractNamePart(Value)));
        } else {
            // The first source decides the list's base path.
            if (FListPath.isEmpty()) {
                const QString path = ExpandPath(Value);
                // Remembered for Commit, which treats the destination of a folder source as a
                // folder. An address is not looked up on the disk and gives no base path.
                FSourceIsFolder = !Value.contains(QLatin1String("://")) && QFileInfo(path).isDir();
                if (FSourceIsFolder)
                    FPrefferedBasePath = IncludeTrailingDelimiter(path);
                else if (Value.contains(QLatin1String("://")))
                    FPrefferedBasePath.clear();
                else
                    FPrefferedBasePath = ExtractPathPart(path);
            }
            FListPath << Value;
        }
        return;
    }

    if (sameText(Key, QStringLiteral("list")) || sameText(Key, QStringLiteral("l"))) {
        // The value is cut into lines, but with FListByFile set Commit reads the first one alone,
        // as the name of the list file.
        FListPath = Value.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        FListByFile = true;
    } else if (sameText(Key, QStringLiteral("-recurse")) || sameText(Key, QStringLiteral("-r")) ||
               sameText(Key, QStringLiteral("-fo")) || sameText(Key, QStringLiteral("sort"))) {
        // Read from the parsed lines when the file list is built.
    } else if (sameText(Key, QStringLiteral("wizard"))) {
        FShowWizard = true;
        if (props) {
            const TProjectData *project = ProjectData();
            if (const IXMLIniPtr ini = project ? project->DesktopIni() : IXMLIniPtr())
                if (ini->OpenKey(QStringLiteral("Desktop\\Properties"), false))
                    props->LoadFromIni(ini);
            // Set after the saved options were loaded, so a type stored with them cannot replace
            // the one given on the command line.
            props->SetConvertTypeStr(Value);
        }
        FConvertTypeInit = true;
    } else if (sameText(Key, QStringLiteral("optionfile"))) {
        ApplyOptionFile(Value);
    } else if (sameText(Key, QStringLiteral("-nogui"))) {
        if (props)
            props->NoGUI = true;
    } else if (sameText(Key, QStringLiteral("ext"))) {
        FCustomExt = Value;
    } else if (sameText(Key, QStringLiteral("log"))) {
        bool hasMode = false;
        // The mode is looked up in the parsed parameters and applied before the name, so "log" and
        // "logmode" may stand in either order.
        const QString mode = ParamValue(QStringLiteral("logmode"), &hasMode);
        if (hasMode)
            TCommandKeys::ApplyKey(QStringLiteral("logmode"), mode);
        TCommandKeys::ApplyKey(Key, Value);
    } else if (sameText(Key, QStringLiteral("logmode"))) {
        // Applied with "log" and in Start.
    } else if (sameText(Key, QStringLiteral("lang"))) {
        UseLanguage(Value);
    } else if (sameText(Key, QStringLiteral("c")) || sameText(Key, QStringLiteral("ConvertType"))) {
        // The value itself is applied in Start.
        FConvertTypeInit = true;
    } else if (FConvertTypeInit) {
        TCommandKeys::ApplyKey(Key, Value);
    } else {
        // Options of the output format wait until the output type is known.
        const PCommandRecord rec = FindKeyRecord(Key);
        if (rec && (rec->LongName.startsWith(QLatin1String("format."), Qt::CaseInsensitive) ||
                    sameText(rec->LongName, QStringLiteral("combinefiles"))))
            FWaitValues << Key + u'=' + Value;
        else
            TCommandKeys::ApplyKey(Key, Value);
    }
}

// Accepts two forms: an XML settings file, known by its first line, or plain text with one option
// per line. A file that cannot be read throws, whereas a problem inside the XML form is logged as
// a warning and the run goes on.
void TConverterCommandKeys::ApplyOptionFile(const QString &FileName)
{
    TxStringList lines;
    if (!lines.LoadFromFileEx(FileName))
        throw EFileNotFound(stdText(QStringLiteral("Can not read option file ") + FileName));
    if (lines.Count() > 0 && sameText(lines[0].trimmed(), QStringLiteral("<?xml version=\"1.0\"?>"))) {
        TCustomProperties *props = Properties();
        if (!props)
            return;
        try {
            const IXMLIniPtr ini = TXMLIni::Create(FileName);
            if (ini->OpenKey(QStringLiteral("options"), false))
                props->LoadFromIni(ini);
        } catch (const std::exception &e) {
            props->AddLog(liWarning, FileName,
                          QStringLiteral("Load Option File problem: ") + QString::fromUtf8(e.what()));
        }
        return;
    }
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // A line with a leading dash is a switch and is passed on whole, so an "=" in it is not
        // split off.
        if (line.startsWith(u'-')) {
            ApplyKey(line, QString());
            continue;
        }
        // Splits at the first "=" alone, so "ext=a=b" gives the value "a=b".
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            ApplyKey(line, QString());
        else
            ApplyKey(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

// Applies the parameters that should not depend on their place in the command line: the log
// settings first, then an output type given with "c".
void TConverterCommandKeys::Start()
{
    TCommandKeys::Start();
    const QString log = ParamValue(QStringLiteral("log"));
    // A bare file name is refused; the name needs a folder part.
    if (!log.isEmpty() && ExtractPathPart(log).isEmpty())
        throw ELogFileError("Log file name must be fully qualified (with full path name)");
    const QString mode = ParamValue(QStringLiteral("logmode"));
    if (!mode.isEmpty())
        TCommandKeys::ApplyKey(QStringLiteral("logmode"), mode);
    if (!log.isEmpty())
        if (TCustomProperties *props = Properties())
            props->SetLogFileName(log);
    const QString verbosity = ParamValue(QStringLiteral("verbosity"));
    if (!verbosity.isEmpty())
        ApplyKey(QStringLiteral("verbosity"), verbosity);
    bool hasType = false;
    const QString type = ParamValue(QStringLiteral("c"), &hasType);
    if (hasType) {
        TCommandKeys::ApplyKey(QStringLiteral("c"), type);
        // Marks the type as given, so Commit lets neither the destination nor the default type
        // replace it.
        FConvertTypeInit = true;
    }
}

// Works in a fixed order: sources, base path, destination, output type, waiting options, checks.
// The destination can decide the type, and the waiting options are applied only when the type is
// settled, so these steps cannot trade places.
void TConverterCommandKeys::Commit()
{
    TCommandKeys::Commit();
    TCustomProperties *props = Properties();
    if (!props)
        return;
    TFileList *list = props->List();

    if (FListByFile) {
        // Both tests are needed: splitting an empty value gives one empty entry, not an empty
        // list.
        if (FListPath.isEmpty() || FListPath.first().isEmpty())
            throw EFileNotFound("The file list not defined");
        LoadListFile(FListPath.first());
    } else {
        for (const QString &source : std::as_const(FListPath))
            CreateFileList(source);
    }
    // Without a destination in this mode the last bare argument, which ApplyKey took for one, is
    // really another source.
    if (NoDestination && !FDestination.isEmpty()) {
        AddFileToList(FDestination);
        props->SetDestination(QString());
    }
    if (!FPrefferedBasePath.isEmpty())
        list->SetBasePath(FPrefferedBasePath);
    else
        list->FindBasePath();
    // Both "pdf" and ".pdf" are accepted and reach the option set without the dot.
    if (!FCustomExt.isEmpty())
        props->SetDefaultExt(FCustomExt.startsWith(u'.') ? FCustomExt.mid(1) : FCustomExt);

    if (!NoDestination && !FDestination.isEmpty()) {
        // A folder source with one output per file needs a folder as its target, so "/out" becomes
        // "/out/". A combined document or a single output file keeps the name as given.
        if (!FPrefferedBasePath.isEmpty() && FSourceIsFolder && !props->CombineFiles() &&
            !props->DestIsOneFile)
            FDestination = IncludeTrailingDelimiter(FDestination);
        QString type;
        // CmdSetDestination may report an output type through its second argument; it is used only
        // when no type was given before.
        props->CmdSetDestination(FDestination, type);
        if (!type.isEmpty()) {
            if (!FConvertTypeInit)
                props->SetConvertTypeStr(type);
            FConvertTypeInit = true;
        }
    }
    // Last resort when neither a key nor the destination named a type. From here on
    // FConvertTypeInit is true on every path.
    if (!FConvertTypeInit) {
        const QString type = props->GetDefaultConvertType();
        if (!type.isEmpty())
            props->SetConvertTypeStr(type);
        FConvertTypeInit = true;
    }
    // With FConvertTypeInit true, ApplyKey passes these keys on to the base class instead of
    // queueing them again. The split at the first "=" keeps any further "=" in the value.
    const QStringList waiting = FWaitValues;
    FWaitValues.clear();
    for (const QString &line : waiting) {
        const qsizetype eq = line.indexOf(u'=');
        ApplyKey(line.left(eq), line.mid(eq + 1));
    }

    // A source that cannot be converted does not stop the run here; its name is left in
    // InvalidFile.
    if (TProjectData *project = ProjectData()) {
        QString invalid;
        if (!project->CanConvertFiles(list, invalid))
            InvalidFile = invalid;
    }
    // When no destination can be worked out, the first source is named as the invalid file; with
    // an empty list there is nothing to name, so it throws.
    if (!NoDestination && props->Destination().isEmpty() && !props->InitDestination()) {
        if (list->Count() == 0)
            throw ECanNotConvert("Can not convert files");
        InvalidFile = list->GetPath(0);
    }
    props->CommitCmd();
}

// --- Source file lists

bool TConverterCommandKeys::IsArchive(const QString &FileName)
{
    // The leading "::" picks the free function; without it the method would call itself.
    return ::IsArchive(FileName);
}

void TConverterCommandKeys::UnpackArchive(const QString &ArchiveName)
{
    TUnpackFiles unpack(List(), GetFilter(), ArchiveName);
    unpack.Extract();
}

// Adds the files of one source argument by trying the readings in turn: handler, archive, web
// address, single file, then folders and masks. Single files enter the list at once, while scanned
// files are gathered in a table and follow at the end.
void TConverterCommandKeys::CreateFileList(const QString &Arg)
{
    TFileList *list = List();
    if (!list)
        return;
    const QString path = ExpandPath(ResolveShortcutPath(Arg));
    // A handler takes over completely; nothing is added here when one is set.
    if (OnCreateFileList) {
        OnCreateFileList(nullptr, path);
        return;
    }
    // Has to come before the test for a plain file, since an archive is one too and would be added
    // without being unpacked.
    if (IsArchive(path)) {
        UnpackArchive(path);
        return;
    }
    const bool recurse = KeyExists(QStringLiteral("-r"), QStringLiteral("-Recurse"));
    if (isHttpAddress(Arg)) {
        list->Add(Arg);
        return;
    }
    TFolderTable table(SortCriteria());
    // Tested on the whole text before any split, so an existing file with ";" in its name is
    // found.
    if (QFileInfo(path).isFile()) {
        list->Add(path);
        return;
    }

    QStringList items;
    const QString folderPart = ExtractPathPart(path);
    if (!folderPart.isEmpty() && QFileInfo(folderPart).isDir()) {
        items << path;
    } else {
        for (const QString &part : path.split(u';', Qt::SkipEmptyParts)) {
            const QString item = part.trimmed();
            if (!item.isEmpty())
                items << ExpandPath(item);
        }
    }

    const int countBefore = list->Count();
    bool found = false;
    QString item;
    TCustomProperties *props = Properties();
    for (const QString &it : std::as_const(items)) {
        item = it;
        const QString name = ExtractNamePart(item);
        const QString folder = ExtractPathPart(item);
        if (item.contains(u'*') || item.contains(u'?')) {
            const TRegExFileFilter filter(name, QString());
            if (!scanFolder(folder, filter, recurse, table))
                throw EFileNotFound(stdText(QStringLiteral("No files found in the folder\r\n") + item +
                                            QStringLiteral("\rmatching mask\r\n") + name));
            found = true;
        } else if (QFileInfo(ExcludeTrailingDelimiter(item)).isDir()) {
            const TRegExFileFilter filter(extensionMasks(GetFilter()), QString());
            if (!scanFolder(item, filter, recurse, table))
                throw EFileNotFound(stdText(
                    QStringLiteral("No files found in the folder \"") + item + QStringLiteral("\".") + CRLF +
                    QStringLiteral("Add the -r parameter to enable processing of subfolders.")));
            found = true;
        } else if (QFileInfo(item).isFile()) {
            list->Add(item);
        } else {
            // The item exists neither as a file nor as a folder, so its name is tried as a filter
            // on its folder before it counts as missing.
            const TRegExFileFilter filter(name, QString());
            if (scanFolder(folder, filter, recurse, table)) {
                found = true;
            } else if (props && !props->IgnoreInvalidSource) {
                // With an open XML log a missing source is noted there as cancelled and the other
                // items go on; without one it ends the run. IgnoreInvalidSource skips both.
                TXMLLog *log = props->XMLLog();
                if (!log || !log->IsOpen())
                    throw EFileNotFound(stdText(QStringLiteral("No files found matching mask\r\n") + item));
                log->AddSource(item, QString(), lcrCancel);
                log->AddInfo(QByteArrayLiteral("error"))
                    ->SetValue(QByteArrayLiteral("No files found matching mask"));
            }
        }
    }
    // Missing items that were only logged or ignored end here when no other item gave a file. The
    // count is compared because single files go straight to the list without setting found.
    if (!found && list->Count() == countBefore)
        throw EFileNotFound(
            stdText(QStringLiteral("No files found for processing in \"") + item + QStringLiteral("\".")));
    // Scanned files come after the single files, even when the mask or folder was named first.
    table.AssignTo(list);
}

// Replaces the sources gathered so far with a comma-separated list. A comma always separates, so a
// path that contains one is cut in two.
void TConverterCommandKeys::xCreateFileList(const QString &Args)
{
    ClearSources();
    for (const QString &part : Args.split(u',')) {
        const QString arg = part.trimmed();
        if (!arg.isEmpty())
            CreateFileList(arg);
    }
}

// Adds one line of a list file, or the bare argument Commit treats as a source. A shortcut is
// replaced by its target first, and one without a target is passed over in silence.
void TConverterCommandKeys::AddFileToList(const QString &FileName)
{
    QString name = FileName;
    if (isShortcut(name)) {
        name = ShellLinkTarget(name);
        if (name.isEmpty())
            return;
    }
    if (IsArchive(name))
        UnpackArchive(name);
    else
        CreateFileList(ExpandPath(name));
}

// A line may name whatever AddFileToList accepts, such as a file, folder, mask or archive, with or
// without quotes around it. The base path is worked out once all lines are in the list.
void TConverterCommandKeys::LoadListFile(const QString &FileName)
{
    TxStringList lines;
    if (!lines.LoadFromFileEx(FileName))
        throw EFileNotFound(stdText(QStringLiteral("Can not read the file list ") + FileName));
    for (int i = 0; i < lines.Count(); ++i) {
        const QString line = TrimCharArray(lines[i].trimmed(), u"\"");
        // A blank line names no source (it would stand for the current folder).
        if (!line.isEmpty())
            AddFileToList(line);
    }
    if (TFileList *list = List())
        list->FindBasePath();
}

// --- Help, descriptions and generated command lines

bool TConverterCommandKeys::IsKeyEnabled(QObject *Owner, const TCommandRecord &Rec)
{
    Q_UNUSED(Owner);
    static const QStringList hidden{QStringLiteral("LogVerbosity"), QStringLiteral("LogFileName"),
                                    QStringLiteral("LogMode"), QStringLiteral("DoAccessViolation")};
    // The test for secrets takes the bare property name, so the path in front of it is cut off.
    return !hidden.contains(Rec.LongName, Qt::CaseInsensitive) && !IsSecretProperty(lastName(Rec.LongName));
}

QString TConverterCommandKeys::GetKeyCaption(const TCommandRecord &Rec)
{
    return _(Rec.Description);
}

QString TConverterCommandKeys::FormatKeyValue(const Variant &Value, const TCommandRecord &Rec)
{
    Q_UNUSED(Rec);
    return VarToStr(Value);
}

bool TConverterCommandKeys::CanGenerateProperty(const QString &PropName)
{
    return !sameText(PropName, QStringLiteral("LogVerbosity")) &&
           !sameText(PropName, QStringLiteral("LogFileName")) && !IsSecretProperty(PropName);
}

// Writes the destination first and then the keys whose property can be shown. Switches and numbers
// equal to their default are left out; other values are written whenever they have a text.
QString TConverterCommandKeys::GenerateCommandLine()
{
    TCustomProperties *props = Properties();
    if (!props)
        return QString();
    // Values equal to those of a fresh option set of the same class are left out.
    std::unique_ptr<QObject> freshObject(props->metaObject()->newInstance());
    // newInstance returns null when the class has no invokable constructor without arguments. Then
    // fresh is null too, and switches and numbers are compared with 0 instead of a default.
    auto *fresh = qobject_cast<TCustomProperties *>(freshObject.get());

    // A quote or a line break inside a value would end it early when the line is read back, so
    // such a value throws instead of giving a different command line.
    const auto checked = [](const QString &Path, const QString &Text) {
        if (Text.contains(u'"') || Text.contains(u'\r') || Text.contains(u'\n'))
            cannotProcess(Path, Text);
        return Text;
    };
    QString result;
    if (!props->Destination().isEmpty())
        result = u'"' + checked(QStringLiteral("Destination"), props->Destination()) + QStringLiteral("\" ");

    for (const auto &rec : FList) {
        QObject *owner = GetKeyOwner(rec->LongName);
        const QString name = lastName(rec->LongName);
        const PPropInfo prop = owner ? GetPropInfo(owner, name) : nullptr;
        if (!prop || IsSecretProperty(name) || !CanGenerateProperty(name) ||
            !props->IsCmdKeyVisible(rec->LongName))
            continue;
        QObject *freshOwner = fresh ? keyOwnerIn(fresh, rec->LongName) : nullptr;
        const PPropInfo freshProp = freshOwner ? GetPropInfo(freshOwner, name) : nullptr;

        if (rec->ShortName.startsWith(u'-')) {
            if (!prop->Readable || !isOrdinalKind(prop->Kind))
                continue;
            const qint64 value = GetOrdProp(owner, prop);
            // Only a difference from the default is written: off by default and now on gives
            // "-fo", on by default and now 0 gives "-fo:off".
            if (freshProp ? value == GetOrdProp(freshOwner, freshProp) : value == 0)
                continue;
            result += rec->ShortName + (value == 0 ? QStringLiteral(":off") : QString()) + u' ';
            continue;
        }

        if (!prop->Readable)
            continue;
        const QString path = rec->LongName;
        QString text;
        if (isNumberKind(prop->Kind)) {
            const Variant value = GetPropValue(owner, prop);
            if (freshProp ? VarSameValue(value, GetPropValue(freshOwner, freshProp)) : value.toDouble() == 0)
                continue;
        }
        // Gives a text such as "[a,b]". An empty set gives "[]", which is not an empty text and is
        // therefore written too.
        if (prop->Kind == tkSet) {
            QStringList members;
            for (const QString &member : setMembers(owner, prop)) {
                const TPropertyRecord *r = rec->Format ? findRecord(*rec->Format, member, 0, false) : nullptr;
                members << (r ? r->LongName : member);
            }
            text = u'[' + members.join(u',') + u']';
        } else if (rec->Format) {
            const QString valueText = GetPropText(owner, prop);
            // A yes/no property is matched by its text and not by its number, although it has an
            // ordinal.
            const bool ordinal = isOrdinalKind(prop->Kind) && !prop->IsBool;
            // A value the list cannot name is left out.
            if (const TPropertyRecord *r =
                    findRecord(*rec->Format, valueText, ordinal ? GetOrdProp(owner, prop) : 0, ordinal))
                text = r->LongName;
        } else {
            text = GetPropText(owner, prop);
        }
        if (text.isEmpty())
            continue;
        checked(path, text);
        // "/" too: the line's grammar reads it as the start of an option.
        static const QStringView quoteChars = u" -:[\\/";
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return quoteChars.contains(c); }))
            text = u'"' + text + u'"';
        // For the key "ext" and the text "a b" this adds -ext "a b" and a space, which separates
        // it from the next key; the last space is trimmed at the end.
        result += u'-' + keyWord(*rec) + u' ' + text + u' ';
    }
    return result.trimmed();
}

// Builds an HTML list of the options in AProperties, which need not be the attached set. It walks
// the same key table as GenerateCommandLine but also shows values that equal their default.
QString TConverterCommandKeys::GenerateDescription(TCustomProperties *AProperties)
{
    QString result = QStringLiteral("<UL>");
    if (!AProperties)
        return result + QStringLiteral("</UL>");
    if (!AProperties->Destination().isEmpty())
        result += QStringLiteral("<li>") + _(QStringLiteral("Destination")) + QStringLiteral(": ") +
                  AProperties->Destination().toHtmlEscaped() + QStringLiteral("</li>");

    for (const auto &rec : FList) {
        const QStringList parts = rec->LongName.split(u'.');
        QObject *owner = AProperties;
        // Follows the object properties named before the last dot. If one is missing, the walk
        // stops at the object reached, and the key is skipped below unless that object has a
        // property of the last name.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const PPropInfo p = GetPropInfo(owner, parts.at(i));
            QObject *next = p && p->Kind == tkClass ? GetObjectProp(owner, p) : nullptr;
            if (!next)
                break;
            owner = next;
        }
        const QString name = parts.last();
        const PPropInfo prop = GetPropInfo(owner, name);
        if (!prop || IsSecretProperty(name) || !IsKeyEnabled(owner, *rec) ||
            !AProperties->ShowDescription(name))
            continue;
        // Goes into the HTML unescaped, unlike the values, because key descriptions already
        // contain markup such as "&lt;".
        const QString caption = GetKeyCaption(*rec);

        if (rec->ShortName.startsWith(u'-')) {
            qint64 value = 0;
            // A switch that cannot be read or has no ordinal keeps the 0 and shows as "No".
            if (prop->Readable && isOrdinalKind(prop->Kind))
                value = GetOrdProp(owner, prop);
            result += QStringLiteral("<li>") + caption + QStringLiteral(": ") +
                      _(value != 0 ? QStringLiteral("Yes") : QStringLiteral("No")) + QStringLiteral("</li>");
            continue;
        }
        if (!prop->Readable)
            continue;
        QString text;
        if (prop->Kind == tkSet) {
            QStringList members;
            for (const QString &name : setMembers(owner, prop)) {
                QString member;
                if (rec->Format) {
                    // A member the value list does not know stays empty and is dropped; without a
                    // value list the member's own name is shown.
                    if (const TPropertyRecord *r = findRecord(*rec->Format, name, 0, false))
                        member = _(r->ShortName);
                } else {
                    member = FormatKeyValue(Variant(name), *rec);
                }
                if (!member.isEmpty())
                    members << member.toHtmlEscaped();
            }
            // The members were escaped one by one above, so this text must not be escaped again.
            text = u'[' + members.join(u',') + u']';
        } else {
            if (rec->Format) {
                const bool ordinal = isOrdinalKind(prop->Kind) && !prop->IsBool;
                if (const TPropertyRecord *r = findRecord(*rec->Format, GetPropText(owner, prop),
                                                          ordinal ? GetOrdProp(owner, prop) : 0, ordinal))
                    text = _(r->ShortName);
            } else {
                text = FormatKeyValue(GetPropValue(owner, prop), *rec);
            }
            if (text.isEmpty())
                continue;
            text = text.toHtmlEscaped();
        }
        result += QStringLiteral("<li>") + caption + QStringLiteral(": ") + text + QStringLiteral("</li>");
    }
    return result.trimmed() + QStringLiteral("</UL>");
}

// --- The program's key table

TConverterCommandKeys *ProgramCommandKeys()
{
    TProjectData *project = ProjectData();
    // The cast gives null when the project's keys are of another class, so callers see null both
    // then and without a project. The project keeps ownership of the object.
    return project ? dynamic_cast<TConverterCommandKeys *>(project->CommandKeys.get()) : nullptr;
}

// Attaches an option set to the keys for the lifetime of this object. Keys in wizard mode are left
// alone; FBound records that decision, so the destructor acts the same way even if the mode
// changes in between.
TCommandKeysBinding::TCommandKeysBinding(TConverterCommandKeys *Keys, TCustomProperties *Properties)
    : FKeys(Keys), FBound(Keys && !Keys->ShowWizard())
{
    if (FBound)
        FKeys->SetProperties(Properties);
}

// Detaches the options, so the keys do not point to an option set that may be gone. It sets null
// and not the earlier set, so two bindings on the same keys must not overlap, and the keys have to
// outlive the binding.
TCommandKeysBinding::~TCommandKeysBinding()
{
    if (FBound)
        FKeys->SetProperties(nullptr);
}
