// Builders of shortcut files and zip archives for the enumeration tests.
#pragma once

#include <QByteArray>
#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <utility>
#include <vector>

namespace shellfixtures {

// Describes a shortcut for makeLnk(), which leaves out the parts whose fields keep their defaults.
struct LnkFields
{
    QByteArray LocalBase;    // 8-bit local base path; empty for none
    QString LocalBaseWide;   // with a 0x24 link-information header
    QString Relative;        // relative path string; empty for none
    QString Name;            // description string; empty for none
    bool Unicode = true;     // string data as UTF-16
    QByteArray AnsiRelative; // 8-bit relative path, used when Unicode is false
    // 0 is not the same as -1: it sets the flag and writes a list of length zero.
    int IdListSize = -1;     // item list of this many bytes when >= 0
};

// Low byte first, so 0x1234 is stored as 34 12; bits above the lower 16 are dropped.
inline void put16(QByteArray &B, quint32 V)
{
    B.append(char(V & 0xFF)).append(char((V >> 8) & 0xFF));
}

inline void put32(QByteArray &B, quint32 V)
{
    put16(B, V & 0xFFFF);
    put16(B, V >> 16);
}

// Overwrites four bytes already present, low byte first, and does not append, so At + 3 must lie
// inside B. It fills in offsets that are known only after later parts have been added.
inline void set32(QByteArray &B, qsizetype At, quint32 V)
{
    for (int i = 0; i < 4; ++i)
        B[At + i] = char((V >> (8 * i)) & 0xFF);
}

// Writes the header, then the optional parts in the fixed order of item list, link information,
// name and relative path. The flags are worked out first because they stand in the header and are
// a reader's only sign of which parts follow.
inline QByteArray makeLnk(const LnkFields &S)
{
    quint32 flags = 0;
    if (S.IdListSize >= 0)
        flags |= 0x1;
    const bool info = !S.LocalBase.isEmpty() || !S.LocalBaseWide.isEmpty();
    if (info)
        flags |= 0x2;
    if (!S.Name.isEmpty())
        flags |= 0x4;
    if (!S.Relative.isEmpty() || !S.AnsiRelative.isEmpty())
        flags |= 0x8;
    if (S.Unicode)
        flags |= 0x80;

    QByteArray b;
    // The header's own size, 76 bytes: 4 + 16 + 4 + 4 + 24 + 4 + 4 + 4 + 12.
    put32(b, 0x4C);
    b.append(QByteArray::fromHex("0114020000000000C000000000000046"));
    put32(b, flags);
    put32(b, 0x20);                 // attributes
    b.append(QByteArray(24, '\0')); // times
    put32(b, 1234);                 // file size
    put32(b, 0);                    // icon index
    put32(b, 1);                    // show command
    b.append(QByteArray(12, '\0')); // hot key and reserved
    if (S.IdListSize >= 0) {
        // The size does not count its own two bytes.
        put16(b, quint32(S.IdListSize));
        b.append(QByteArray(S.IdListSize, '\0'));
    }
    if (info) {
        const bool wide = !S.LocalBaseWide.isEmpty();
        // The short header is seven 32-bit fields; the long one adds two offsets, at 28 and 32,
        // for the UTF-16 strings.
        const quint32 header = wide ? 0x24 : 0x1C;
        QByteArray li(header, '\0');
        set32(li, 4, header);
        set32(li, 8, 1);
        // Offsets count from the start of li, so each is the size of li just before its part is
        // appended.
        set32(li, 12, quint32(li.size()));
        // 0x11 covers four 32-bit fields and the one zero byte of the empty label, which starts at
        // 0x10.
        put32(li, 0x11); // volume id: size, type, serial, label offset, empty label
        put32(li, 3);
        put32(li, 0);
        put32(li, 0x10);
        li.append('\0');
        // With the short header this is 28 + 17 = 45, with the long one 36 + 17 = 53.
        set32(li, 16, quint32(li.size()));
        li.append(S.LocalBase).append('\0');
        // Points to an empty path suffix, so the local base alone is the full path.
        set32(li, 24, quint32(li.size()));
        li.append('\0');
        if (wide) {
            set32(li, 28, quint32(li.size()));
            for (const QChar c : S.LocalBaseWide)
                put16(li, c.unicode());
            put16(li, 0);
            set32(li, 32, quint32(li.size()));
            put16(li, 0);
        }
        // The total size goes in last, once all parts are in place.
        set32(li, 0, quint32(li.size()));
        b.append(li);
    }
    // A string is a 16-bit count and the text, without a closing zero. The count is in characters,
    // not bytes: "ab" in UTF-16 is 02 00 61 00 62 00.
    auto putString = [&](const QString &Text, const QByteArray &Ansi) {
        if (S.Unicode) {
            put16(b, quint32(Text.size()));
            for (const QChar c : Text)
                put16(b, c.unicode());
        } else {
            put16(b, quint32(Ansi.size()));
            b.append(Ansi);
        }
    };
    if (flags & 0x4)
        putString(S.Name, S.Name.toLatin1());
    if (flags & 0x8)
        putString(S.Relative, S.AnsiRelative);
    return b;
}

struct ZipEntry
{
    enum Type { File, Folder, Symlink };
    // Not explicit, so that tests can list entries as plain braces such as {"a.xml", "<a/>"}.
    ZipEntry(QByteArray AName, QByteArray AData = {}, Type AKind = File, QByteArray ALink = {})
        : Name(std::move(AName)), Data(std::move(AData)), Kind(AKind), LinkTarget(std::move(ALink))
    {
    }
    QByteArray Name;
    QByteArray Data;
    Type Kind;
    QByteArray LinkTarget;
};

// Writes a zip archive with libarchive; false on failure.
inline bool makeZip(const QString &FileName, const std::vector<ZipEntry> &Entries)
{
    archive *a = archive_write_new();
    archive_write_set_format_zip(a);
    // libarchive wants the format chosen before the file is opened. If opening fails, the loop
    // writes nothing, but the archive is still closed and freed below.
    bool ok = archive_write_open_filename(a, FileName.toLocal8Bit().constData()) == ARCHIVE_OK;
    for (const ZipEntry &z : Entries) {
        if (!ok)
            break;
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, z.Name.constData());
        archive_entry_set_mtime(e, 1700000000, 0);
        if (z.Kind == ZipEntry::Folder) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_perm(e, 0755);
        } else if (z.Kind == ZipEntry::Symlink) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, z.LinkTarget.constData());
            archive_entry_set_perm(e, 0777);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            // The size must be set before the header is written, because libarchive accepts no
            // more data than the entry declares.
            archive_entry_set_size(e, z.Data.size());
        }
        ok = archive_write_header(a, e) == ARCHIVE_OK;
        // Data follows only for a file with content. The call returns the number of bytes written,
        // so a short write counts as a failure as well as an error.
        if (ok && z.Kind == ZipEntry::File && !z.Data.isEmpty())
            ok = archive_write_data(a, z.Data.constData(), size_t(z.Data.size())) == z.Data.size();
        archive_entry_free(e);
    }
    // Closing writes the zip's central directory, so a failure here spoils the archive even if all
    // entries went through.
    if (archive_write_close(a) != ARCHIVE_OK)
        ok = false;
    archive_write_free(a);
    return ok;
}

} // namespace shellfixtures
