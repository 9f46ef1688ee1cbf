/*
 * Turns path texts into shell items, items into names or byte records, and CSIDL numbers into
 * standard locations. PathToPIDL asks the file system where a path stops being a disk path and
 * becomes an entry inside a zip archive, and GetShellFolderOfPath builds on its answer. The byte
 * routines form a pair that must agree on field order and version. Nothing is cached between
 * calls, so the same text can give another item once the disk has changed.
 */
#include "Common/PIDLAPI.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr qsizetype MaxPathLength = 4096;

bool isArchiveFile(const QFileInfo &Info)
{
    // The suffix is the text after the last dot in any letter case, so "b.tar.ZIP" counts, while a
    // folder named "x.zip" does not because isFile() fails.
    return Info.isFile() && Info.suffix().compare(QStringLiteral("zip"), Qt::CaseInsensitive) == 0;
}

} // namespace

TShellItem PathToPIDL(const QString &Path)
{
    if (Path.isEmpty() || Path.size() > MaxPathLength)
        return TShellItem();
    // "\" is a delimiter unless the path names something as it stands.
    if (QFileInfo::exists(Path))
        return TShellItem::FromPath(Path);
    QString path = Path;
    path.replace(u'\\', u'/');
    if (QFileInfo::exists(path))
        return TShellItem::FromPath(path);
    // Look for an archive file among the leading components.
    for (qsizetype slash = path.indexOf(u'/', 1); slash > 0; slash = path.indexOf(u'/', slash + 1)) {
        // For "/d/a.zip/x/y.xml" the heads tried are "/d" and then "/d/a.zip", which leaves the
        // entry "x/y.xml". The search starts at index 1 so that a leading "/" never gives an empty
        // head.
        const QFileInfo head(path.left(slash));
        if (isArchiveFile(head)) {
            const QString entry = ConfineArchiveEntryName(path.mid(slash + 1));
            return entry.isEmpty() ? TShellItem() : TShellItem::InArchive(head.filePath(), entry);
        }
        // Below a head that is neither folder nor archive nothing can be found, so the walk ends
        // and the text becomes a plain path item, although nothing exists there yet.
        if (!head.isDir())
            break;
    }
    return TShellItem::FromPath(path);
}

QString PIDLToPath(const TShellItem &Item)
{
    return GetParsingName(Item);
}

TShellItem GetShellFolderOfPath(const QString &Path)
{
    const TShellItem item = PathToPIDL(Path);
    if (item.InsideArchive())
        return item;
    const QFileInfo info(item.Path());
    return info.isDir() || isArchiveFile(info) ? item : TShellItem();
}

QString GetParsingName(const TShellItem &Item)
{
    return Item.ParsingName();
}

QString GetPIDLDisplayName(const TShellItem &Item, bool ForParsing)
{
    return ForParsing ? Item.ParsingName() : Item.DisplayName();
}

bool SamePIDL(const TShellItem &A, const TShellItem &B)
{
    return A == B;
}

namespace {
constexpr quint8 kItemBytesVersion = 1;
}

QByteArray PIDLToBytes(const TShellItem &Item)
{
    if (Item.IsEmpty())
        return QByteArray();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // PIDLFromBytes reads these fields in the same order; a change of layout needs a new version
    // number, or old records would be misread.
    out << kItemBytesVersion << Item.Path() << Item.Archive() << Item.Entry();
    return bytes;
}

TShellItem PIDLFromBytes(const QByteArray &Bytes)
{
    QDataStream in(Bytes);
    quint8 version = 0;
    QString path, archive, entry;
    in >> version >> path >> archive >> entry;
    // Short data sets the stream status, a foreign layout fails the version test, and surplus
    // bytes fail atEnd(). Empty input fails at the first read, so the empty item survives a round
    // trip.
    if (in.status() != QDataStream::Ok || version != kItemBytesVersion || !in.atEnd())
        return TShellItem();
    return archive.isEmpty() ? TShellItem::FromPath(path) : TShellItem::InArchive(archive, entry);
}

bool GetSpecialFolder(int Csidl, QString &Path, TShellItem &Item)
{
    QStandardPaths::StandardLocation location;
    switch (Csidl) {
    case 0x0000: // desktop
    case 0x0010: // desktop directory
        location = QStandardPaths::DesktopLocation;
        break;
    case 0x0005: // documents
        location = QStandardPaths::DocumentsLocation;
        break;
    case 0x000D: // music
        location = QStandardPaths::MusicLocation;
        break;
    case 0x000E: // videos
        location = QStandardPaths::MoviesLocation;
        break;
    case 0x0014: // fonts
        location = QStandardPaths::FontsLocation;
        break;
    case 0x001A: // roaming application data
        location = QStandardPaths::GenericConfigLocation;
        break;
    case 0x001C: // local application data
        location = QStandardPaths::GenericDataLocation;
        break;
    case 0x0027: // pictures
        location = QStandardPaths::PicturesLocation;
        break;
    case 0x0028: // profile
        location = QStandardPaths::HomeLocation;
        break;
    default:
        // Both outputs are reset so that a caller who ignores the result does not go on with old
        // values.
        Path.clear();
        Item = TShellItem();
        return false;
    }
    // The location may name a folder that does not exist yet; only an empty text counts as
    // failure.
    Path = QStandardPaths::writableLocation(location);
    Item = Path.isEmpty() ? TShellItem() : TShellItem::FromPath(Path);
    return !Path.isEmpty();
}

bool GetSpecialFolderPath(int Csidl, QString &Path)
{
    TShellItem item;
    return GetSpecialFolder(Csidl, Path, item);
}
