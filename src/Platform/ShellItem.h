// Opaque shell item: a file-system path, or an entry inside an archive that is shown
// as a folder. Archive entries are read with libarchive; only regular files and
// folders are seen, names are confined to the archive and links are never followed.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TShellItem
{
public:
    TShellItem() = default;
    static TShellItem FromPath(const QString &Path);
    // Entry "" is the archive's root; folders carry no trailing delimiter.
    static TShellItem InArchive(const QString &Archive, const QString &Entry);

    bool IsEmpty() const { return FPath.isEmpty() && FArchive.isEmpty(); }
    bool InsideArchive() const { return !FArchive.isEmpty(); }
    // File-system path; empty for an item inside an archive.
    QString Path() const { return FPath; }
    QString Archive() const { return FArchive; }
    QString Entry() const { return FEntry; }
    // The path, or the archive path followed by "/" and the entry.
    QString ParsingName() const;
    // Last component of the parsing name.
    QString DisplayName() const;

    bool operator==(const TShellItem &Other) const = default;

private:
    QString FPath;
    QString FArchive;
    QString FEntry;
};

struct TShellChild
{
    TShellItem Item;
    QString Name;
    bool IsFolder = false;
    qint64 Size = -1;
    QDateTime Time;
};

// Bounds on what is read from an archive.
constexpr qsizetype MaxArchiveEntries = 1000000;
constexpr qint64 DefaultMaxExtractSize = qint64(4) << 30;

// How many bytes may be extracted into Folder: Cap, but never more than half the space free
// there, so that a small archive cannot fill the disk (or the memory behind /tmp).
qint64 ExtractBudget(const QString &Folder, qint64 Cap = DefaultMaxExtractSize);

struct archive;
struct archive_entry;
// Lets a reader take every archive format but the mtree description, whose entries name files
// of this machine ("contents=") that the reader would open: outside archives never read them.
void SupportArchiveReadFormats(archive *Reader);
// The stored name of an archive entry, as UTF-8 when the archive says so, else in the file
// system's encoding.
QString ArchiveEntryName(archive_entry *Entry);

// The entry name as a relative path inside the archive ("\" read as "/"); empty when
// the name is absolute, has a ".." component or is otherwise unsafe.
QString ConfineArchiveEntryName(const QString &Name);

// The folders of an archive with their children, read from the headers in one pass.
class TArchiveIndex
{
public:
    // Null when the archive cannot be read.
    static std::shared_ptr<const TArchiveIndex> Load(const QString &Archive);
    QString Archive() const { return FArchive; }
    // True while the file has the size and time it had when it was read.
    bool IsCurrent() const;
    // Children of a folder inside the archive ("" for the root); none for an unknown folder.
    void Children(const QString &Folder, std::vector<TShellChild> &Out) const;

private:
    QString FArchive;
    qint64 FSize = -1;
    QDateTime FTime;
    QHash<QString, std::vector<TShellChild>> FFolders;
};

// Children of a folder item: a directory, an archive file (its root) or a folder inside
// an archive, in the order they come. False when the item cannot be listed. Cache, when
// given, keeps the index of the last archive read for the next call.
bool ShellListFolder(const TShellItem &Folder, std::vector<TShellChild> &Children,
                     std::shared_ptr<const TArchiveIndex> *Cache = nullptr);

// Copies a regular archive entry into DestFile (written whole or not at all).
// Fails when the entry is missing, is not a regular file or exceeds MaxSize bytes.
bool ShellExtractEntry(const TShellItem &Item, const QString &DestFile,
                       qint64 MaxSize = DefaultMaxExtractSize, QString *Error = nullptr);
