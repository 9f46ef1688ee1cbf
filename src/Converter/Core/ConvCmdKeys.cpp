#include "Converter/Core/ConvCmdKeys.h"

#include "Common/FileList.h"
#include "Common/RegExFileFilter.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellItem.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <deque>
#include <memory>
#include <mutex>

namespace {

const QString kArchiveExtensions =
    QStringLiteral("zip;bz2;bzip2;tbz2;tbz;rar;taz;lzh;lha;7z;lzma;lzma86;cpio;tar;gz;gzip;tgz;tpz;xz;txz;");

std::unique_ptr<TRegExFileFilter> g_archiveFilter;
bool g_archiveSupport = false;

struct ArchiveCloser
{
    void operator()(archive *a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

QString readerError(archive *a, const QString &Archive)
{
    const char *text = archive_error_string(a);
    return (text ? QString::fromUtf8(text) : QStringLiteral("Cannot read the archive")) +
           QStringLiteral(": ") + Archive;
}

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
    const qsizetype dot = Name.lastIndexOf(u'.');
    const QString base = dot > 0 ? Name.left(dot) : Name;
    const QString ext = dot > 0 ? Name.mid(dot) : QString();
    for (int n = 1; n < 100000; ++n) {
        const QString candidate = n == 1 ? Name : base + QStringLiteral(" (%1)").arg(n) + ext;
        auto file = std::make_unique<QFile>(Folder + candidate);
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return file;
        if (!QFileInfo::exists(Folder + candidate))
            throw EArchiveError(
                (file->errorString() + QStringLiteral(": ") + Folder + candidate).toStdString());
    }
    throw EArchiveError(("Too many files named " + Name).toStdString());
}

} // namespace

void InitArchiveFilter()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The reader is linked in, so it is always there.
        g_archiveSupport = true;
        g_archiveFilter = std::make_unique<TRegExFileFilter>(kArchiveExtensions, QString());
    });
}

bool ArchiveSupportAvailable()
{
    InitArchiveFilter();
    return g_archiveSupport;
}

bool IsSingleEntryZip(const QString &FileName)
{
    if (FileName.isEmpty() || FileName.endsWith(u'/') || FileName.endsWith(u':') || FileName.endsWith(u'\\'))
        return false;
    QFile file(FileName);
    if (!QFileInfo(FileName).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    if (head != QByteArrayLiteral("PK\x03\x04"))
        return false;
    const qint64 size = file.size();
    if (size < 22 || !file.seek(size - 22))
        return false;
    const QByteArray tail = file.read(22);
    if (tail.size() != 22)
        return false;
    const auto u8 = [&tail](int i) { return quint32(quint8(tail.at(i))); };
    const quint32 signature = u8(0) | u8(1) << 8 | u8(2) << 16 | u8(3) << 24;
    const quint32 entries = u8(10) | u8(11) << 8;
    return signature == 0x06054B50 && entries == 1;
}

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
    Folder.clear();
    takeFiles(UnpackOne(FArchiveName, Folder, written));
    try {
        while (!nested.empty()) {
            const QString tar = nested.front();
            QString folder;
            const QStringList files = UnpackOne(tar, folder, written);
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

void TUnpackFiles::unpackInto(const QString &Archive, QString &TargetFolder, qint64 &Written,
                              QStringList &Files)
{
    ArchivePtr a(archive_read_new());
    if (!a)
        throw EArchiveError("Out of memory");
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
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            throw EArchiveError(readerError(a.get(), Archive).toStdString());

        QString name;
        if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
            // Without a compression filter the file is no archive at all.
            if (archive_filter_count(a.get()) <= 1)
                throw EArchiveError(("Unrecognized archive format: " + Archive).toStdString());
            name = QFileInfo(Archive).completeBaseName();
            if (name.isEmpty())
                name = QStringLiteral("data");
        } else {
            // Only regular files under a name inside the archive; links are never made.
            if (!isRegularFile(e))
                continue;
            name = ConfineArchiveEntryName(ArchiveEntryName(e));
            name = name.mid(name.lastIndexOf(u'/') + 1);
            if (name.isEmpty())
                continue;
        }
        if (!FDefFilter.isEmpty() && !isTar(name) && !filter.IsValidFile(name))
            continue;
        if (archive_entry_size_is_set(e) && archive_entry_size(e) > MaxEntrySize)
            throw EArchiveError(("The archive entry is too large: " + name + " in " + Archive).toStdString());

        if (TargetFolder.isEmpty()) {
            QTemporaryDir dir(RunFolderPath() + QStringLiteral("/unpack-XXXXXX"));
            if (!dir.isValid())
                throw EArchiveError(("Cannot create a temporary folder: " + dir.errorString()).toStdString());
            dir.setAutoRemove(false);
            TargetFolder = dir.path() + u'/';
        }
        std::unique_ptr<QFile> out = createUnique(TargetFolder, name);
        const QString path = out->fileName();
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
            Written += n;
            if (size > MaxEntrySize)
                fail("The archive entry is too large: " + name + " in " + Archive);
            if (Written > FBudget)
                fail("The archive unpacks to more than " + QString::number(FBudget) + " bytes: " + Archive);
            if (out->write(buffer.data(), n) != n)
                fail(out->errorString() + QStringLiteral(": ") + path);
        }
        out->close();
        if (size == 0)
            QFile::remove(path);
        else
            Files << path;
    }
}
