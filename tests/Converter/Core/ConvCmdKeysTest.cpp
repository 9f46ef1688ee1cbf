#include "Converter/Core/ConvCmdKeys.h"

#include "Common/FileList.h"
#include "Platform/RunFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

namespace {

struct TEntry
{
    QByteArray Name;
    QByteArray Data;
    QByteArray Link; // a symbolic link to this target when set
};

enum class TFormat { Zip, Tar, TarGz };

QByteArray makeArchive(TFormat Format, const std::vector<TEntry> &Entries)
{
    archive *a = archive_write_new();
    if (Format == TFormat::Zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (Format == TFormat::TarGz)
        archive_write_add_filter_gzip(a);
    std::vector<char> out(8 << 20);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const TEntry &item : Entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, item.Name.constData());
        if (item.Link.isEmpty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, item.Data.size());
        } else {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.Link.constData());
        }
        archive_entry_set_perm(e, 0644);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.Name.constData();
        if (item.Link.isEmpty() && !item.Data.isEmpty()) {
            EXPECT_EQ(archive_write_data(a, item.Data.constData(), size_t(item.Data.size())),
                      item.Data.size());
        }
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(out.data(), qsizetype(used));
}

// One file compressed with gzip, with no archive format around it.
QByteArray gzipRaw(const QByteArray &Data)
{
    archive *a = archive_write_new();
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    std::vector<char> out(1 << 20);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    archive_entry *e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a, Data.constData(), size_t(Data.size())), Data.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(out.data(), qsizetype(used));
}

class UnpackFilesTest : public ::testing::Test
{
protected:
    QString write(const QString &Name, const QByteArray &Bytes)
    {
        const QString path = dir.filePath(Name);
        EXPECT_TRUE(testsupport::writeAll(path, Bytes));
        return path;
    }
    QStringList names(const TFileList &List) const
    {
        QStringList out;
        for (int i = 0; i < List.Count(); ++i)
            out << QFileInfo(List.GetPath(i)).fileName();
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(UnpackFilesTest, ZipHoldingTarHoldingXmlYieldsTheXmlFile)
{
    const QByteArray tar = makeArchive(TFormat::Tar, {{"deep/b.xml", "<b/>", {}}, {"notes.txt", "n", {}}});
    const QString zip =
        write("outer.zip", makeArchive(TFormat::Zip, {{"inner/a.tar", tar, {}}, {"a.xml", "<a/>", {}}}));
    TFileList list;
    TUnpackFiles unpack(&list, QStringLiteral("xml"), zip);
    unpack.Extract();
    QStringList got = names(list);
    got.sort();
    EXPECT_EQ(got, QStringList({"a.xml", "b.xml"}));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_TRUE(list.GetPath(i).startsWith(RunFolderPath() + u'/')) << list.GetPath(i).toStdString();
    EXPECT_EQ(testsupport::readAll(list.GetPath(got.indexOf("a.xml") == 0 ? 0 : 1)).size(), 4);
    // The intermediate tar is gone; the files are recorded for deletion.
    EXPECT_FALSE(QFileInfo::exists(unpack.Folder + "a.tar"));
    EXPECT_EQ(list.TempItems().size(), 2u);
    EXPECT_TRUE(unpack.Folder.endsWith(u'/'));
}

TEST_F(UnpackFilesTest, UnsafeEntriesAndLinksStayInsideThePrivateFolder)
{
    const QString zip = write("evil.tar", makeArchive(TFormat::Tar, {{"../x.xml", "up", {}},
                                                                     {"/tmp/abs.xml", "abs", {}},
                                                                     {"a/../../y.xml", "up2", {}},
                                                                     {"link.xml", {}, "/etc/passwd"},
                                                                     {"rel.xml", {}, "../../x.xml"},
                                                                     {"ok.xml", "fine", {}}}));
    TFileList list;
    TUnpackFiles unpack(&list, QString(), zip);
    unpack.Extract();
    EXPECT_EQ(names(list), QStringList({"ok.xml"}));
    // Nothing but the one regular file was written, and no link exists.
    QDirIterator it(unpack.Folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    QStringList found;
    while (it.hasNext()) {
        it.next();
        EXPECT_FALSE(it.fileInfo().isSymLink()) << it.filePath().toStdString();
        found << it.fileName();
    }
    EXPECT_EQ(found, QStringList({"ok.xml"}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(unpack.Folder + "../x.xml").absoluteFilePath()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.xml")));
}

TEST_F(UnpackFilesTest, ArchivesNeverReadFilesOutsideThemselves)
{
    // An mtree description names files on this computer; the reader must not copy them in.
    const QString secret = write("secret.xml", "<secret/>");
    const QByteArray listing =
        "#mtree\nstolen.xml type=file size=9 contents=" + QFile::encodeName(secret) + "\n";
    for (const QString &archive :
         {write("listing.zip", listing),
          write("outer.zip", makeArchive(TFormat::Zip, {{"in.tar", listing, {}}}))}) {
        SCOPED_TRACE(archive.toStdString());
        TFileList list;
        TUnpackFiles unpack(&list, QString(), archive);
        try {
            unpack.Extract();
        } catch (const EArchiveError &) {
        }
        EXPECT_EQ(list.Count(), 0);
    }
}

TEST_F(UnpackFilesTest, SameBareNamesBothSurvive)
{
    const QString zip = write("two.zip", makeArchive(TFormat::Zip, {{"one/data.xml", "<first/>", {}},
                                                                    {"two/data.xml", "<second/>", {}},
                                                                    {"empty.xml", "", {}}}));
    TFileList list;
    TUnpackFiles unpack(&list, QString(), zip);
    unpack.Extract();
    ASSERT_EQ(list.Count(), 2); // the empty file is left out
    EXPECT_EQ(names(list), QStringList({"data.xml", "data (2).xml"}));
    EXPECT_EQ(testsupport::readAll(list.GetPath(0)), "<first/>");
    EXPECT_EQ(testsupport::readAll(list.GetPath(1)), "<second/>");
}

TEST_F(UnpackFilesTest, BombIsCappedPerEntryAndInTotal)
{
    const QByteArray filler(4 << 20, 'x'); // zero bytes would read as an empty tar
    const auto filesIn = [](const QString &Folder) {
        return Folder.isEmpty() ? QStringList() : QDir(Folder).entryList(QDir::Files);
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        qint64 maxEntry, maxTotal;
    } cases[] = {
        // No declared size: the bytes written count.
        {"bomb.xml.gz", gzipRaw(filler), 1 << 20, qint64(1) << 40},
        // A declared size above the limit is refused before anything is written.
        {"bomb.tgz", makeArchive(TFormat::TarGz, {{"a.xml", filler, {}}}), 1 << 20, qint64(1) << 40},
        // Each entry is allowed, together they are too much.
        {"many.tgz", makeArchive(TFormat::TarGz, {{"a.xml", filler, {}}, {"b.xml", filler, {}}}), 8 << 20,
         6 << 20},
        // Nested archives share the budget.
        {"nest.zip",
         makeArchive(TFormat::Zip, {{"in.tar", makeArchive(TFormat::Tar, {{"a.xml", filler, {}}}), {}}}),
         8 << 20, 6 << 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.name, c.bytes);
        ASSERT_LT(QFileInfo(path).size(), 200000);
        TFileList list;
        TUnpackFiles unpack(&list, QString(), path);
        unpack.MaxEntrySize = c.maxEntry;
        unpack.MaxTotalSize = c.maxTotal;
        EXPECT_THROW(unpack.Extract(), EArchiveError);
        EXPECT_EQ(list.Count(), 0);
        // Nothing of the refused archive is left behind.
        EXPECT_EQ(filesIn(unpack.Folder), QStringList());
    }
}

TEST_F(UnpackFilesTest, SingleCompressedFileAndUnreadableInput)
{
    // A gzip-compressed file that is not a tar unpacks to the file under the archive's name.
    const QString gz = write("report.xml.gz", gzipRaw("<r/>"));
    TFileList list;
    TUnpackFiles(&list, QStringLiteral("xml"), gz).Extract();
    EXPECT_EQ(names(list), QStringList({"report.xml"}));

    const QString plain = write("plain.zip", "this is no archive");
    EXPECT_THROW(TUnpackFiles(&list, QString(), plain).Extract(), EArchiveError);
    EXPECT_THROW(TUnpackFiles(&list, QString(), dir.filePath("missing.zip")).Extract(), EArchiveError);
}

TEST_F(UnpackFilesTest, ArchiveRecognition)
{
    EXPECT_TRUE(ArchiveSupportAvailable());
    const QString one = write("one.dat", makeArchive(TFormat::Zip, {{"a.xml", "<a/>", {}}}));
    const QString two =
        write("two.dat", makeArchive(TFormat::Zip, {{"a.xml", "<a/>", {}}, {"b.xml", "<b/>", {}}}));
    const QString twoZip = write("two.zip", testsupport::readAll(two));
    EXPECT_TRUE(IsSingleEntryZip(one));
    EXPECT_TRUE(IsArchive(one));
    EXPECT_FALSE(IsArchive(two));
    EXPECT_TRUE(IsArchive(twoZip));
    EXPECT_TRUE(IsArchive(QStringLiteral("/nowhere/x.TGZ")));
    EXPECT_TRUE(IsArchive(QStringLiteral("x.tar")));
    EXPECT_FALSE(IsArchive(QStringLiteral("x.xml")));
    EXPECT_FALSE(IsSingleEntryZip(dir.filePath("missing.dat")));
    EXPECT_FALSE(IsSingleEntryZip(one + "/"));
    EXPECT_FALSE(IsSingleEntryZip(write("short.dat", "PK\x03\x04")));
}

} // namespace
