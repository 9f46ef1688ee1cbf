/*
 * Presents directories and archives as the same kind of folder and copies single files out of
 * archives. ShellListFolder reads a directory straight from disk, but for an archive it asks a
 * TArchiveIndex, built from the headers and reusable through the caller's cache. ShellExtractEntry
 * does not use that index: it opens the archive again and walks its headers up to the wanted
 * entry. Both the stored names and the requested ones pass through ConfineArchiveEntryName, so
 * that they compare equal in one normal form.
 */
#include "Platform/ShellItem.h"

#include "Platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>

namespace {

// Ties archive_read_free, which also closes the file, to ArchivePtr, so the many early returns
// below need no cleanup of their own.
struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

ArchivePtr openArchive(const QString &FileName)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        return nullptr;
    // Filters and formats have to be registered before the open, because libarchive picks among
    // the registered ones when it looks at the data.
    archive_read_support_filter_all(a.get());
    SupportArchiveReadFormats(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(FileName).constData(), 65536) != ARCHIVE_OK)
        return nullptr;
    return a;
}

enum class Kind { Skip, File, Folder };

Kind entryKind(archive_entry *e)
{
    // Links are tested before the type, since a hard link entry can carry the type of a regular
    // file and would otherwise pass as one.
    if (archive_entry_hardlink(e) || archive_entry_symlink(e))
        return Kind::Skip;
    switch (archive_entry_filetype(e)) {
    case AE_IFREG:
        return Kind::File;
    case AE_IFDIR:
        return Kind::Folder;
    default:
        return Kind::Skip;
    }
}

// Reads the next header; false at the end or on an error that stops the archive.
bool nextHeader(archive *a, archive_entry **e)
{
    for (;;) {
        const int rc = archive_read_next_header(a, e);
        // ARCHIVE_WARN still delivers a usable header, so the entry is kept. The end of the
        // archive and a fatal error both answer false; Load tells them apart by archive_errno.
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN)
            return true;
        if (rc == ARCHIVE_RETRY)
            continue;
        return false;
    }
}

} // namespace

qint64 ExtractBudget(const QString &Folder, qint64 Cap)
{
    const QStorageInfo disk(Folder);
    // With 6 GiB free and a Cap of 4 GiB the answer is 3 GiB; with 100 GiB free it is Cap.
    if (disk.isValid() && disk.bytesAvailable() > 0)
        return std::min(Cap, disk.bytesAvailable() / 2);
    return Cap;
}

void SupportArchiveReadFormats(archive *Reader)
{
    // The list of archive_read_support_format_all() without mtree.
    archive_read_support_format_ar(Reader);
    archive_read_support_format_cpio(Reader);
    archive_read_support_format_empty(Reader);
    archive_read_support_format_lha(Reader);
    archive_read_support_format_tar(Reader);
    archive_read_support_format_xar(Reader);
    archive_read_support_format_warc(Reader);
    archive_read_support_format_7zip(Reader);
    archive_read_support_format_cab(Reader);
    archive_read_support_format_rar(Reader);
    archive_read_support_format_rar5(Reader);
    archive_read_support_format_iso9660(Reader);
    archive_read_support_format_zip(Reader);
}

TShellItem TShellItem::FromPath(const QString &Path)
{
    TShellItem item;
    item.FPath = Path;
    return item;
}

TShellItem TShellItem::InArchive(const QString &Archive, const QString &Entry)
{
    TShellItem item;
    item.FArchive = Archive;
    item.FEntry = Entry;
    // "docs/" and "docs" must be the same item, both for operator== and as a folder key of the
    // index. An entry of "/" becomes "", the root.
    while (item.FEntry.endsWith(u'/'))
        item.FEntry.chop(1);
    return item;
}

QString TShellItem::ParsingName() const
{
    if (!InsideArchive())
        return FPath;
    return FEntry.isEmpty() ? FArchive : FArchive + u'/' + FEntry;
}

QString TShellItem::DisplayName() const
{
    QString name = ParsingName();
    // The size test keeps "/" as it is, where chopping would leave an empty name; "/home/docs/"
    // gives "docs".
    while (name.size() > 1 && name.endsWith(u'/'))
        name.chop(1);
    const qsizetype slash = name.lastIndexOf(u'/');
    return slash < 0 || name.size() == 1 ? name : name.mid(slash + 1);
}

QString ArchiveEntryName(archive_entry *Entry)
{
    // libarchive answers null when it cannot give the name as UTF-8; the raw bytes are then
    // decoded like a local file name. An entry without any name ends as an empty string, which the
    // callers never match.
    if (const char *utf8 = archive_entry_pathname_utf8(Entry))
        return QString::fromUtf8(utf8);
    if (const char *raw = archive_entry_pathname(Entry))
        return QFile::decodeName(raw);
    return QString();
}

QString ConfineArchiveEntryName(const QString &Name)
{
    QString name = Name;
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':'))
        return QString();
    QStringList parts;
    // Empty and "." parts are dropped, so "./docs//a.txt" becomes "docs/a.txt". A ".." is refused
    // rather than resolved, even where it would stay inside, as in "a/../b". A name made only of
    // dropped parts, such as "./", comes out empty as well.
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return QString();
        if (part == u".")
            continue;
        for (const QChar c : part)
            if (c.unicode() < 0x20)
                return QString();
        parts << part;
    }
    return parts.join(u'/');
}

std::shared_ptr<const TArchiveIndex> TArchiveIndex::Load(const QString &Archive)
{
    const QFileInfo info(Archive);
    if (!info.isFile())
        return nullptr;
    ArchivePtr a = openArchive(Archive);
    if (!a)
        return nullptr;
    auto index = std::make_shared<TArchiveIndex>();
    index->FArchive = Archive;
    index->FSize = info.size();
    index->FTime = info.lastModified();
    // Names already listed, by parent folder. The set keeps a folder with thousands of entries
    // from being added, or searched for, once per entry; of several entries with one name the
    // first stays.
    QHash<QString, QSet<QString>> seen;
    bool any = false;
    archive_entry *e = nullptr;
    // Skipped entries count towards the limit too, so an archive full of links cannot prolong the
    // walk.
    for (qsizetype count = 0; count < MaxArchiveEntries && nextHeader(a.get(), &e); ++count) {
        any = true;
        const Kind kind = entryKind(e);
        if (kind == Kind::Skip)
            continue;
        const QString name = ConfineArchiveEntryName(ArchiveEntryName(e));
        if (name.isEmpty())
            continue;
        // Every leading component is a folder, whether or not the archive lists it.
        qsizetype from = 0;
        // For "docs/a.txt" the first round has from 0 and slash 4 and adds folder "docs" to parent
        // ""; the second has from 5, takes name.left(4), "docs", as parent and adds file "a.txt".
        // A folder first met this way has no time and a size of -1, even if its own entry follows
        // later.
        for (;;) {
            const qsizetype slash = name.indexOf(u'/', from);
            const QString parent = from == 0 ? QString() : name.left(from - 1);
            const QString childName = name.mid(from, slash < 0 ? -1 : slash - from);
            const bool isFolder = slash >= 0 || kind == Kind::Folder;
            QSet<QString> &names = seen[parent];
            if (!names.contains(childName)) {
                names.insert(childName);
                TShellChild child;
                child.Item = TShellItem::InArchive(Archive, slash < 0 ? name : name.left(slash));
                child.Name = childName;
                child.IsFolder = isFolder;
                if (slash < 0) {
                    child.Size = isFolder ? 0 : (archive_entry_size_is_set(e) ? archive_entry_size(e) : -1);
                    if (archive_entry_mtime_is_set(e))
                        child.Time = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(e));
                }
                index->FFolders[parent].push_back(std::move(child));
            }
            if (slash < 0)
                break;
            from = slash + 1;
        }
    }
    // Not an archive at all.
    if (!any && archive_errno(a.get()) != 0)
        return nullptr;
    // An archive that breaks off after its first header still gives an index, holding what was
    // read up to there.
    return index;
}

bool TArchiveIndex::IsCurrent() const
{
    const QFileInfo info(FArchive);
    // A rewrite that keeps both size and time is not noticed.
    return info.isFile() && info.size() == FSize && info.lastModified() == FTime;
}

void TArchiveIndex::Children(const QString &Folder, std::vector<TShellChild> &Out) const
{
    // Only folders with at least one child have a key, so an empty folder and an unknown one both
    // give an empty list.
    const auto it = FFolders.constFind(Folder);
    if (it == FFolders.constEnd())
        Out.clear();
    else
        Out = *it;
}

bool ShellListFolder(const TShellItem &Folder, std::vector<TShellChild> &Children,
                     std::shared_ptr<const TArchiveIndex> *Cache)
{
    Children.clear();
    QString archivePath = Folder.Archive();
    if (!Folder.InsideArchive()) {
        const QFileInfo info(Folder.Path());
        if (info.isDir()) {
            QDir dir(Folder.Path());
            // QDir::System brings in what is neither file nor folder, such as pipes and broken
            // links.
            const QFileInfoList entries = dir.entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo &entry : entries) {
                TShellChild child;
                child.Item = TShellItem::FromPath(entry.filePath());
                child.Name = entry.fileName();
                child.IsFolder = entry.isDir();
                child.Size = entry.isDir() ? 0 : entry.size();
                child.Time = entry.lastModified();
                Children.push_back(std::move(child));
            }
            return true;
        }
        // A path that is no directory is tried as an archive. Its Entry() is empty, so the root is
        // listed; a missing file makes Load answer null.
        archivePath = Folder.Path();
    }
    std::shared_ptr<const TArchiveIndex> index;
    if (Cache && *Cache && (*Cache)->Archive() == archivePath && (*Cache)->IsCurrent())
        index = *Cache;
    else
        index = TArchiveIndex::Load(archivePath);
    if (!index)
        return false;
    // Stored only after success, so a failed load leaves the caller's earlier index in place.
    if (Cache)
        *Cache = index;
    index->Children(ConfineArchiveEntryName(Folder.Entry()), Children);
    return true;
}

bool ShellExtractEntry(const TShellItem &Item, const QString &DestFile, qint64 MaxSize, QString *Error)
{
    auto fail = [Error](const QString &Text) {
        if (Error)
            *Error = Text;
        return false;
    };
    const QString wanted = ConfineArchiveEntryName(Item.Entry());
    if (!Item.InsideArchive() || wanted.isEmpty())
        return fail(QStringLiteral("Not an item inside an archive"));
    ArchivePtr a = openArchive(Item.Archive());
    if (!a)
        return fail(QStringLiteral("Cannot open the archive ") + Item.Archive());
    archive_entry *e = nullptr;
    for (qsizetype count = 0; count < MaxArchiveEntries && nextHeader(a.get(), &e); ++count) {
        if (entryKind(e) != Kind::File || ConfineArchiveEntryName(ArchiveEntryName(e)) != wanted)
            continue;
        // A declared size over the limit ends the call before any output is opened; the loop below
        // checks the real amount again.
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > MaxSize)
            return fail(QStringLiteral("The entry is too large"));
        TAtomicFile out(DestFile);
        if (!out.open(QIODevice::WriteOnly))
            return fail(out.errorString());
        std::vector<char> buffer(65536);
        qint64 total = 0;
        for (;;) {
            // 0 is the end of this entry's data. Any negative result, a warning included, fails
            // the call, so a damaged entry does not reach DestFile.
            const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
            if (n == 0)
                break;
            if (n < 0)
                return fail(QString::fromUtf8(archive_error_string(a.get())));
            // Counted before the write, so a block that passes the limit is never written.
            total += n;
            // The declared size is not trusted.
            if (total > MaxSize)
                return fail(QStringLiteral("The entry is too large"));
            if (out.write(buffer.data(), n) != n)
                return fail(out.errorString());
        }
        // Every return before this one leaves the output uncommitted, which keeps a partial entry
        // from appearing as DestFile.
        if (!out.Commit())
            return fail(out.errorString());
        return true;
    }
    return fail(QStringLiteral("Entry not found: ") + Item.Entry());
}
