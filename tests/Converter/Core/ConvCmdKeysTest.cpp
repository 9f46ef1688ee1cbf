/*
 * Checks three linked stages: unpacking archives, applying command-line keys to a property set,
 * and turning source arguments into a file list. Archives are built in memory with libarchive,
 * written to a temporary folder and handed to TUnpackFiles, which adds what it extracts to a
 * TFileList. The key tests bind a TConverterCommandKeys to a TCmdTestProperties, pass a line to
 * ProcessCommandLine and read the results from both objects; GenerateCommandLine is tested as the
 * way back. Some state is shared by the whole process, such as the last destination folder,
 * interface language and default locale, so tests reset or restore it.
 */
#include "Converter/Core/ConvCmdKeys.h"

#include "../../Common/MoTestUtil.h"
#include "../../Common/ShellFixtures.h"
#include "CmdKeysFixtures.h"
#include "Common/CmdParser.h"
#include "Common/FileList.h"
#include "Common/GTLanguageList.h"
#include "Common/XMLLog.h"
#include "Common/dmHelp.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Platform/GetText.h"
#include "Platform/RunFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <functional>
#include <gtest/gtest.h>

// GoogleTest finds this by the argument's type, so it must stand in QString's own namespace, the
// global one, and not in the unnamed namespace below. Failed comparisons then show readable text.
inline void PrintTo(const QString &S, std::ostream *Os)
{
    *Os << '"' << S.toStdString() << '"';
}

namespace {

struct TEntry
{
    // Goes into the archive as given, so a test can store names such as "../x.xml" or an absolute
    // path.
    QByteArray Name;
    QByteArray Data;
    QByteArray Link; // a symbolic link to this target when set
};

enum class TFormat { Zip, Tar, TarGz };

// Builds the whole archive in memory and returns its bytes, so that one archive can be the Data of
// an entry in another.
QByteArray makeArchive(TFormat Format, const std::vector<TEntry> &Entries)
{
    archive *a = archive_write_new();
    if (Format == TFormat::Zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    // The tar formats share one writer; only TarGz adds the compression around it.
    if (Format == TFormat::TarGz)
        archive_write_add_filter_gzip(a);
    // Fixed room of 8 MB for the finished archive, which an uncompressed tar with the 4 MB filler
    // of the size test still fits. libarchive counts the bytes in used, and only those are
    // returned.
    std::vector<char> out(8 << 20);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    for (const TEntry &item : Entries) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, item.Name.constData());
        if (item.Link.isEmpty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            // The size is part of the entry's header, so it must be known before the header is
            // written. A link has a target instead of a size and data.
            archive_entry_set_size(e, item.Data.size());
        } else {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.Link.constData());
        }
        archive_entry_set_perm(e, 0644);
        EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.Name.constData();
        // An empty regular file consists of its header alone.
        if (item.Link.isEmpty() && !item.Data.isEmpty()) {
            EXPECT_EQ(archive_write_data(a, item.Data.constData(), size_t(item.Data.size())),
                      item.Data.size());
        }
        archive_entry_free(e);
    }
    // Closing flushes the compressor and writes the archive's end, so used is final only after
    // this call.
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(out.data(), qsizetype(used));
}

// One file compressed with gzip, with no archive format around it.
QByteArray gzipRaw(const QByteArray &Data)
{
    archive *a = archive_write_new();
    // The raw format takes a single entry and stores neither its name nor its size. A reader
    // therefore learns the length only by unpacking.
    archive_write_set_format_raw(a);
    archive_write_add_filter_gzip(a);
    std::vector<char> out(1 << 20);
    size_t used = 0;
    EXPECT_EQ(archive_write_open_memory(a, out.data(), out.size(), &used), ARCHIVE_OK);
    archive_entry *e = archive_entry_new();
    // The raw writer accepts only a regular file, although nothing of this header reaches the
    // output.
    archive_entry_set_filetype(e, AE_IFREG);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
    EXPECT_EQ(archive_write_data(a, Data.constData(), size_t(Data.size())), Data.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return QByteArray(out.data(), qsizetype(used));
}

// GoogleTest makes a new fixture for each test, so each one starts with its own empty folder,
// removed with the fixture.
class UnpackFilesTest : public ::testing::Test
{
protected:
    // The name matters as well as the bytes, since recognition of an archive can depend on the
    // extension.
    QString write(const QString &Name, const QByteArray &Bytes)
    {
        const QString path = dir.filePath(Name);
        EXPECT_TRUE(testsupport::writeAll(path, Bytes));
        return path;
    }
    // Compares bare names because the folder that files are extracted to differs from run to run.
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
    // The "xml" filter keeps notes.txt out, yet a.tar is still opened: a nested archive is
    // unpacked and not judged by the filter.
    TUnpackFiles unpack(&list, QStringLiteral("xml"), zip);
    unpack.Extract();
    QStringList got = names(list);
    // Which files come out is fixed here, not their order.
    got.sort();
    EXPECT_EQ(got, QStringList({"a.xml", "b.xml"}));
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_TRUE(list.GetPath(i).startsWith(RunFolderPath() + u'/')) << list.GetPath(i).toStdString();
    // "<a/>" and "<b/>" are both four bytes long, so the size holds for either position in the
    // list.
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
    // An empty extension filter lets files of any type through, so the missing entries are missing
    // because of their paths or because they are links.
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
    // The place that "../x.xml" would reach when joined to the private folder, one level above it.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(unpack.Folder + "../x.xml").absoluteFilePath()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.xml")));
}

TEST_F(UnpackFilesTest, ArchivesNeverReadFilesOutsideThemselves)
{
    // An mtree description names files on this computer; the reader must not copy them in.
    const QString secret = write("secret.xml", "<secret/>");
    // The stated size of 9 is the length of "<secret/>", so the entry is consistent and would copy
    // the file if contents= were followed.
    const QByteArray listing =
        "#mtree\nstolen.xml type=file size=9 contents=" + QFile::encodeName(secret) + "\n";
    // The listing is tried directly under a .zip name and again as a nested "in.tar", since both
    // levels open an archive by its content.
    for (const QString &archive :
         {write("listing.zip", listing),
          write("outer.zip", makeArchive(TFormat::Zip, {{"in.tar", listing, {}}}))}) {
        SCOPED_TRACE(archive.toStdString());
        TFileList list;
        TUnpackFiles unpack(&list, QString(), archive);
        // Refusing the archive and unpacking nothing are both accepted; what counts is that no
        // file gets into the list. An exception of another type still fails the test.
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
    // Folders inside the archive are dropped, so the second data.xml clashes with the first and
    // gets a number. The contents below prove that neither replaced the other.
    EXPECT_EQ(names(list), QStringList({"data.xml", "data (2).xml"}));
    EXPECT_EQ(testsupport::readAll(list.GetPath(0)), "<first/>");
    EXPECT_EQ(testsupport::readAll(list.GetPath(1)), "<second/>");
}

TEST_F(UnpackFilesTest, BombIsCappedPerEntryAndInTotal)
{
    // 4 << 20 is 4194304 bytes. As one repeated byte it compresses to a small fraction of that.
    const QByteArray filler(4 << 20, 'x'); // zero bytes would read as an empty tar
    const auto filesIn = [](const QString &Folder) {
        // An unset folder name has to be caught, because QDir treats an empty path as the current
        // directory and would list unrelated files.
        return Folder.isEmpty() ? QStringList() : QDir(Folder).entryList(QDir::Files);
    };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // The first two cases set the total to 2^40 bytes so that only the 1 MB entry limit can
        // stop them. In the last two an entry may have 8 MB and the total is 6 MB, so only the sum
        // can: 4 MB + 4 MB, and the 4 MB tar plus the 4 MB file inside it.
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
        // Shows that the archive on disk is far below the limits, so that it is the unpacked size
        // that gets refused.
        ASSERT_LT(QFileInfo(path).size(), 200000);
        TFileList list;
        TUnpackFiles unpack(&list, QString(), path);
        // The limits are fields of the unpacker and must be set before Extract.
        unpack.MaxEntrySize = c.maxEntry;
        unpack.MaxTotalSize = c.maxTotal;
        EXPECT_THROW(unpack.Extract(), EArchiveError);
        // Files that were extracted before the limit was hit must not stay listed: in many.tgz,
        // a.xml alone is within both limits.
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
    // The .gz is dropped from the archive's name, and what remains, "report.xml", also passes the
    // xml filter.
    TUnpackFiles(&list, QStringLiteral("xml"), gz).Extract();
    EXPECT_EQ(names(list), QStringList({"report.xml"}));

    const QString plain = write("plain.zip", "this is no archive");
    EXPECT_THROW(TUnpackFiles(&list, QString(), plain).Extract(), EArchiveError);
    // A file that is not there raises the same exception type as one that cannot be read, so a
    // caller needs one handler.
    EXPECT_THROW(TUnpackFiles(&list, QString(), dir.filePath("missing.zip")).Extract(), EArchiveError);
}

TEST_F(UnpackFilesTest, ArchiveRecognition)
{
    EXPECT_TRUE(ArchiveSupportAvailable());
    // The .dat extension says nothing, so recognition has to look at the content.
    const QString one = write("one.dat", makeArchive(TFormat::Zip, {{"a.xml", "<a/>", {}}}));
    const QString two =
        write("two.dat", makeArchive(TFormat::Zip, {{"a.xml", "<a/>", {}}, {"b.xml", "<b/>", {}}}));
    const QString twoZip = write("two.zip", testsupport::readAll(two));
    EXPECT_TRUE(IsSingleEntryZip(one));
    EXPECT_TRUE(IsArchive(one));
    // Without a telling extension only a zip with exactly one entry counts as an archive. The same
    // bytes named two.zip are accepted below.
    EXPECT_FALSE(IsArchive(two));
    EXPECT_TRUE(IsArchive(twoZip));
    // The path does not exist, so the extension alone decides, in any letter case.
    EXPECT_TRUE(IsArchive(QStringLiteral("/nowhere/x.TGZ")));
    EXPECT_TRUE(IsArchive(QStringLiteral("x.tar")));
    EXPECT_FALSE(IsArchive(QStringLiteral("x.xml")));
    EXPECT_FALSE(IsSingleEntryZip(dir.filePath("missing.dat")));
    // A trailing slash names a folder, so the path is refused even though the file one.dat exists.
    EXPECT_FALSE(IsSingleEntryZip(one + "/"));
    EXPECT_TRUE(IsSingleEntryZip(write("one\\", testsupport::readAll(one)))) << "a backslash ends no folder";
    // Just the four signature bytes of a zip entry: the start looks right, but there is no entry
    // to read.
    EXPECT_FALSE(IsSingleEntryZip(write("short.dat", "PK\x03\x04")));
}

// --- The conversion's key table

QString quoted(const QString &Path)
{
    // Nothing is escaped, so the path itself must not contain a double quote.
    return u'"' + Path + u'"';
}

// Runs the keys over a command line, or an argument list, and gives the exception's text.
template <class F> QString errorOf(F &&Run)
{
    // An empty result means that nothing was thrown, which lets tables hold the expected error as
    // a plain string. Anything not derived from std::exception passes through and fails the test.
    try {
        Run();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

// Gives each test an empty root folder and cleared folder defaults; root ends in a slash, so
// relative names can be appended directly.
class CmdKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path() + u'/';
        // These two are globals, so a folder left by an earlier test could otherwise influence how
        // a destination is found here.
        LastDestinationFolder.clear();
        GlobalDefaultFolder.clear();
    }
    void TearDown() override { LastDestinationFolder.clear(); }

    // Rel may contain folders, as "src/sub/deep/d.xml" does. The default content is the same four
    // bytes, so files made without Bytes have equal sizes.
    QString file(const QString &Rel, const QByteArray &Bytes = "<x/>")
    {
        EXPECT_TRUE(testsupport::writeAll(root + Rel, Bytes));
        return root + Rel;
    }
    // The list's files relative to the test folder, in list order.
    QStringList listed(const TFileList *List) const
    {
        QStringList out;
        for (int i = 0; i < List->Count(); ++i) {
            const QString path = List->GetPath(i);
            // A path outside root is kept whole, so a stray file or a web address shows up as such
            // in a comparison.
            out << (path.startsWith(root) ? path.mid(root.size()) : path);
        }
        return out;
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(CmdKeysTest, KeyTableAndHelpMarks)
{
    TCmdTestProperties props;
    TConverterCommandKeys keys(&props);
    // The count and the positions 0, 12 and 28 pin the table's order; a key inserted or removed
    // shifts them, and the indexes below must follow.
    ASSERT_EQ(keys.CommandCount(), 29);
    EXPECT_EQ(keys.Commands(0)->ShortName, QStringLiteral("-ForceInternal"));
    EXPECT_EQ(keys.Commands(28)->ShortName, QStringLiteral("optionfile"));
    EXPECT_FALSE(keys.Commands(0)->Visible);
    EXPECT_TRUE(keys.FindCommand(QStringLiteral("-Recurse"))->Visible);
    // "-r" is the hidden short key beside the visible "-Recurse", and it is reached by its index
    // here and below.
    EXPECT_EQ(keys.Commands(12)->ShortName, QStringLiteral("-r"));
    EXPECT_FALSE(keys.Commands(12)->Visible);
    EXPECT_FALSE(keys.FindCommand(QStringLiteral("pack"))->Visible);
    // The sort values are the ordinals of the criteria.
    TPropertyFormat *sort = keys.FindCommand(QStringLiteral("sort"))->Format.get();
    ASSERT_NE(sort, nullptr);
    EXPECT_EQ(sort->Convert(QStringLiteral("numbers")).toInt(), int(scNumbers));
    // A value can be given by its short name too: "r" selects the reverse date order.
    EXPECT_EQ(sort->Convert(QStringLiteral("r")).toInt(), int(scRDate));
    // Switches whose help shows no ":off".
    for (const char *key : {"-do", "-fo", "-kfs"})
        EXPECT_FALSE(keys.IsSwitch(*keys.FindCommand(QString::fromLatin1(key)))) << key;
    EXPECT_FALSE(keys.IsSwitch(*keys.Commands(12)));
    for (const char *key : {"-combine", "-ds", "-Recurse"})
        EXPECT_TRUE(keys.IsSwitch(*keys.FindCommand(QString::fromLatin1(key)))) << key;
    TCommandRecord offKey;
    // A name that already ends in ":off" must not count as a switch, or the help could offer
    // ":off" for it a second time.
    offKey.ShortName = QStringLiteral("-Head:off");
    EXPECT_FALSE(keys.IsSwitch(offKey));
}

TEST_F(CmdKeysTest, CommandLines)
{
    const QString a = file("a.xml");
    const QString b = file("b.xml");
    // Mixes the forms a list file may have: Windows line ends, a quoted path and a blank line.
    const QString files = file("files.txt", (a + "\r\n\"" + b + "\"\r\n\r\n").toUtf8());
    QDir().mkpath(root + "out");
    // Covers a comment, a blank line, a key on its own, "=" with and without spaces, and a switch
    // turned off.
    file("opt.txt", ("; a comment\n\n-do\nmsuccess = " + root + "ok\nlimit=5\n-kfs:off\n").toUtf8());
    {
        // Settings that the set refuses to load.
        const IXMLIniPtr ini = TXMLIni::Create(root + "broken.xml");
        ini->OpenKey(QStringLiteral("options"), true);
        // TCmdTestProperties::LoadFromIni throws when it reads this value, which gives the "broken
        // option file" row its failure.
        ini->WriteString(QStringLiteral("Damaged"), QStringLiteral("true"));
        ASSERT_TRUE(ini->Flush());
    }
    {
        // An option file in the settings format, its declaration in upper case.
        TCmdTestProperties saved;
        // Differs from the default of 96, so the "settings option file" row can prove that the
        // value came from the file.
        saved.PDF()->DPI = 150;
        const IXMLIniPtr ini = TXMLIni::Create(root + "opt.xml");
        ini->OpenKey(QStringLiteral("options"), true);
        saved.SaveToIni(ini);
        ASSERT_TRUE(ini->Flush());
        QByteArray text = testsupport::readAll(root + "opt.xml");
        // Makes sure that the 21 characters replaced next are exactly the declaration <?xml
        // version="1.0"?>.
        ASSERT_TRUE(text.startsWith("<?xml version=\"1.0\"?>"));
        text.replace(0, 21, "<?XML VERSION=\"1.0\"?>");
        file("opt.xml", text);
    }

    using TCheck = std::function<void(TConverterCommandKeys &, TCmdTestProperties &)>;
    struct TRow
    {
        const char *Name;
        QString Cmd;
        QStringList Args; // the same as an argument list, when given
        // Empty when the line must be accepted.
        QString Error;
        // Runs after the error comparison whether or not the line was refused, so a row can also
        // check what a refused line left behind.
        TCheck Check;
    };
    const TRow rows[] = {
        {"one source",
         "prog " + quoted(a),
         {"prog", a},
         {},
         [&](TConverterCommandKeys &K, TCmdTestProperties &P) {
             // One line: nothing is committed.
             EXPECT_EQ(K.ListPath(), QStringList{a});
             // With a single source and nothing else, the path stays in ListPath and no file list
             // is built.
             EXPECT_EQ(P.List()->Count(), 0);
             EXPECT_EQ(P.Commits, 0);
         }},
        {"source and destination",
         "prog " + quoted(a) + " " + quoted(root + "out/"),
         {"prog", a, root + "out/"},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             EXPECT_EQ(listed(P.List()), QStringList{"a.xml"});
             EXPECT_EQ(P.Destination(), root + "out/a.pdf");
             EXPECT_EQ(P.Commits, 1);
         }},
        {"list file and a destination that sets the type",
         "prog " + quoted(root + "out/x.tiff") + " -list " + quoted(files),
         {"prog", root + "out/x.tiff", "-list", files},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             // The destination stands before -list here, and its .tiff extension moves the type
             // away from the initial PDF.
             EXPECT_EQ(listed(P.List()), (QStringList{"a.xml", "b.xml"}));
             EXPECT_EQ(P.ConvertType(), tctTIFF);
             EXPECT_EQ(P.Destination(), root + "out/x.tiff");
         }},
        {"second destination",
         "prog -list " + quoted(files) + " " + quoted(root + "o1") + " " + quoted(root + "o2"),
         {},
         "Odd destination " + root + "o2",
         {}},
        {"argument after a key that is no file",
         "prog -r " + quoted(a) + " " + quoted(root + "none.xml"),
         {"prog", "-r", a, root + "none.xml"},
         "Unknown param \"" + root + "none.xml\"",
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             // The refusal is thrown and also counted as one error in the log of the property set.
             EXPECT_EQ(P.LogInfo[liError], 1);
             EXPECT_EQ(P.Errors(), ": Unknown param \"" + root + "none.xml\"\r");
         }},
        {"unknown option", "prog -zz", {"prog", "-zz"}, "Unknown param zz", {}},
        {"format option waits for the type",
         "prog " + quoted(a) + " " + quoted(root + "out/x.tiff") + " -dpi 300",
         {"prog", a, root + "out/x.tiff", "-dpi", "300"},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             // "Format.DPI" is bound to the format object of the type in force. Here out/x.tiff
             // selects TIFF, so 300 goes there and the PDF object keeps 96.
             EXPECT_EQ(P.ConvertType(), tctTIFF);
             EXPECT_EQ(P.TIFF()->DPI, 300);
             EXPECT_EQ(P.PDF()->DPI, 96);
         }},
        {"nested switch",
         "prog " + quoted(a) + " -do",
         {"prog", a, "-do"},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             EXPECT_TRUE(P.ProcessedFiles()->DeleteOriginals);
         }},
        {"log without a folder",
         "prog " + quoted(a) + " -log run.log",
         {"prog", a, "-log", "run.log"},
         "Log file name must be fully qualified (with full path name)",
         {}},
        {"text option file",
         "prog " + quoted(a) + " -optionfile " + quoted(root + "opt.txt"),
         {},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             // Four lines of opt.txt each leave a trace: -do deletes originals, msuccess sets the
             // folder, limit gives 5 and -kfs:off clears the last flag.
             EXPECT_TRUE(P.ProcessedFiles()->DeleteOriginals);
             EXPECT_EQ(P.ProcessedFiles()->SuccessFolder, root + "ok");
             EXPECT_EQ(P.LimitCount, 5);
             EXPECT_FALSE(P.KeepFolderStructure);
         }},
        {"settings option file",
         "prog " + quoted(a) + " -optionfile " + quoted(root + "opt.xml"),
         {},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) { EXPECT_EQ(P.PDF()->DPI, 150); }},
        {"broken option file",
         "prog " + quoted(a) + " -log " + quoted(root + "run.log") + " -verbosity debug -optionfile " +
             quoted(root + "broken.xml") + " -do",
         {},
         {},
         [&](TConverterCommandKeys &, TCmdTestProperties &P) {
             // A failing option file costs one warning and does not end the run: the -do that
             // follows it on the line is still applied.
             EXPECT_EQ(P.LogInfo[liWarning], 1);
             EXPECT_EQ(P.LogVerbosity(), lvDebug);
             EXPECT_TRUE(P.ProcessedFiles()->DeleteOriginals);
             EXPECT_TRUE(testsupport::readAll(root + "run.log")
                             .contains("Load Option File problem: Damaged settings"));
         }},
        {"empty list file name",
         "prog -list \"\" " + quoted(root + "out"),
         {},
         "The file list not defined",
         {}},
    };
    // Makes a new property set and key table for each run, so neither rows nor the two forms of
    // one row can influence each other.
    const auto runRow = [&](const TRow &Row, const std::function<void(TConverterCommandKeys &)> &Run) {
        TCmdTestProperties props;
        TConverterCommandKeys keys(&props);
        // Added to the built-in keys for the rows that use -dpi; it must be there before the line
        // is processed.
        keys.Add(QStringLiteral("Format.DPI"), QStringLiteral("dpi"), QStringLiteral("Image DPI"));
        EXPECT_EQ(errorOf([&] { Run(keys); }), Row.Error);
        if (Row.Check)
            Row.Check(keys, props);
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.Name);
        runRow(row, [&](TConverterCommandKeys &K) { K.ProcessCommandLine(row.Cmd); });
        // Rows without an argument list are tested as text only.
        if (!row.Args.isEmpty()) {
            SCOPED_TRACE("as arguments");
            runRow(row, [&](TConverterCommandKeys &K) { K.ProcessCommandLine(row.Args); });
        }
    }
}

// In the argument-list form a key matches whole or not at all: a word that only begins with a
// key's name is refused by its own name instead of becoming that key with the rest as its value.
TEST_F(CmdKeysTest, ArgumentListKeysMatchWhole)
{
    const QString a = file("a.xml");
    const QString out = root + "out/";
    const struct
    {
        QStringList Args;
        QString Error;
        // The accepted line as name=value pairs. Arguments without a key are numbered %1, %2, and
        // a key without a value ends in "=". One dash is the key's prefix and the rest its name,
        // so "--r" is recorded as "-r=".
        QStringList Params; // when accepted
    } rows[] = {
        {{"prog", a, out, "-packed"}, "Unknown param packed", {}},
        {{"prog", a, out, "--recursive"}, "Unknown param recursive", {}},
        {{"prog", a, out, "-threadsafe"}, "Unknown param threadsafe", {}},
        {{"prog", a, out, "-cpdf"}, "Unknown param cpdf", {}},
        {{"prog", a, out, "-pack", "all.zip", "-threads", "2", "--r"},
         {},
         {"%1=" + a, "%2=" + out, "pack=all.zip", "threads=2", "-r="}},
        {{"prog", a, out, "-Recurse:off"}, {}, {"%1=" + a, "%2=" + out, "-Recurse:off="}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Args.join(u' ').toStdString());
        TCmdTestProperties props;
        TConverterCommandKeys keys(&props);
        EXPECT_EQ(errorOf([&] { keys.ProcessCommandLine(row.Args); }), row.Error);
        if (row.Error.isEmpty())
            EXPECT_EQ(keys.Params(), row.Params);
        else
            EXPECT_FALSE(props.PackAfterConvert); // nothing of a refused line is applied
    }
}

TEST_F(CmdKeysTest, NoFilesAndNoDestinationCannotConvert)
{
    const QString a = file("a.xml");
    TCmdTestProperties props;
    // Makes InitDestination of the fixture fail, so the line has to do without a derived
    // destination.
    props.CanDeriveDestination = false;
    TConverterCommandKeys keys(&props);
    QStringList asked;
    // The handler takes the place of the built-in listing and adds nothing, so the list stays
    // empty and the run is refused.
    keys.OnCreateFileList = [&](QObject *, const QString &Path) { asked << Path; };
    EXPECT_EQ(errorOf([&] { keys.ProcessCommandLine("prog " + quoted(a) + " -fo"); }),
              QStringLiteral("Can not convert files"));
    EXPECT_EQ(asked, QStringList{a});

    // With a file but no destination, the first file is the one that cannot be converted.
    keys.OnCreateFileList = nullptr;
    EXPECT_EQ(errorOf([&] { keys.ProcessCommandLine("prog " + quoted(a) + " -fo"); }), QString());
    EXPECT_EQ(keys.InvalidFile, a);
    // Both calls share props, so a count of one shows that the first call failed before it
    // committed anything.
    EXPECT_EQ(props.Commits, 1);
}

TEST_F(CmdKeysTest, WithoutDestinationTheLastArgumentIsOneMoreSource)
{
    const QString a = file("a.xml");
    const QString b = file("b.xml");
    TCmdTestProperties props;
    TConverterCommandKeys keys(&props);
    // Must be set before the line is processed; otherwise b.xml, as the last argument, would be
    // taken for the destination.
    keys.NoDestination = true;
    keys.ProcessCommandLine("prog " + quoted(a) + " " + quoted(b));
    EXPECT_EQ(listed(props.List()), (QStringList{"a.xml", "b.xml"}));
    EXPECT_EQ(props.Destination(), QString());
    // Both sources lie directly in root, which makes it their base folder.
    EXPECT_EQ(props.List()->BasePath(), root);
}

TEST_F(CmdKeysTest, DestinationMacros)
{
    TCmdTestProperties props;
    TConverterCommandKeys keys(&props);
    // A fixed moment, 14 December 2026 at 19:30:05, makes the expected texts constant.
    keys.Clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(19, 30, 5)); };
    const struct
    {
        // Without a format the date is yyyymmdd and the time hhmmss. An mm after hh means minutes,
        // as nn does. The characters ":" and "/" in a format become "_", so "<DATE:yyyy/mm/dd>"
        // gives 2026_12_14 and adds no folders. Letter case is ignored, and an unknown macro such
        // as <other> is removed.
        const char *In;
        const char *Out;
    } cases[] = {
        {"/out/<DATE>_<TIME:hhmm>", "/out/20261214_1930"},
        {"<DATE:yyyy-mm-dd>", "2026-12-14"},
        {"<TIME:hh:nn>", "19_30"},
        {"<DATE:yyyy/mm/dd>", "2026_12_14"},
        {"a<other>b", "ab"},
        {"<date><#Time>", "20261214193005"},
        {"no macros", "no macros"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keys.ProcessDestinationMacro(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;

    // Both forms replace the macros before anything else reads the line.
    const QString a = file("a.xml");
    keys.ProcessCommandLine("prog " + quoted(a) + " " + quoted(root + "<DATE>.pdf"));
    EXPECT_EQ(props.Destination(), root + "20261214.pdf");
    // The same objects are used again, so the destination of the second line has to replace the
    // first.
    keys.ProcessCommandLine(QStringList{"prog", a, root + "<TIME:hh:nn>.pdf"});
    EXPECT_EQ(props.Destination(), root + "19_30.pdf");
    // The help shows an example made with the same clock.
    EXPECT_TRUE(keys.GetExtraHelp().endsWith(QStringLiteral(" /home/user/20261214_1930</p>")));
}

TEST_F(CmdKeysTest, LanguageValuesFollowTheInstalledCatalogues)
{
    // Points the program at the test folder, so that the three catalogues compiled below are the
    // ones found there.
    SetProgramFolders({dir.path()});
    for (const char *code : {"ru", "da", "xx"})
        ASSERT_EQ(motest::compileMo({{"Help", "x"}}, root + "locale/" + code + "/LC_MESSAGES/default.mo"),
                  QString());
    LanguageList().LoadLanguages();
    TCmdTestProperties props;
    // The table of languages is filled when the keys are constructed, so LoadLanguages has to come
    // first.
    TConverterCommandKeys keys(&props);
    // Resets the folders and the list at once, before the checks; the keys must go on showing what
    // was installed when they were made.
    SetProgramFolders({});
    LanguageList().LoadLanguages();

    TPropertyFormat *lang = keys.FindCommand(QStringLiteral("lang"))->Format.get();
    ASSERT_NE(lang, nullptr);
    QStringList rows;
    for (int i = 0; i < lang->Count(); ++i)
        rows << lang->Records(i).ShortName + u'=' + lang->Records(i).Description;
    // Known codes by the name of their main locale, others by the list's name, else the code.
    EXPECT_EQ(rows, (QStringList{"da=Danish (Denmark)", "ru=Russian (Russia)", "xx=xx",
                                 "en=English (United States)"}));
    // The lookup ignores letter case but returns the code as the list has it.
    EXPECT_EQ(lang->Convert(QStringLiteral("RU")).toString(), QStringLiteral("ru"));

    // The key switches the interface language.
    keys.ProcessCommandLine(QStringLiteral("prog -lang de"));
    EXPECT_EQ(GetCurrentLanguage(), QStringLiteral("de"));
    // The interface language belongs to the process, so it is set back for the tests that follow.
    UseLanguage(QStringLiteral("en"));
}

TEST_F(CmdKeysTest, AboutKeyShowsTheAboutBox)
{
    struct TAbout : IAboutDialog
    {
        // Counts the call and opens no window, so the test runs without a user.
        void Execute(const TNotifyEvent &) override { ++Shown; }
        int Shown = 0;
    };
    auto about = std::make_shared<TAbout>();
    // The dialog is registered for the whole process; the earlier one is kept here and put back at
    // the end.
    const std::shared_ptr<IAboutDialog> before = AboutDialogClass();
    SetAboutDialogClass(about);
    TCmdTestProperties props;
    TConverterCommandKeys keys(&props);
    keys.ProcessCommandLine(QStringLiteral("prog -About"));
    EXPECT_EQ(about->Shown, 1);
    SetAboutDialogClass(before);
}

TEST_F(CmdKeysTest, GeneratedLinesAndDescriptions)
{
    // Keys over the format object's value list, set, numbers, text and secrets.
    const auto keysFor = [](TCmdTestProperties &P) {
        auto keys = std::make_unique<TConverterCommandKeys>(&P);
        auto align = std::make_unique<TPropertyFormat>();
        // Each entry has a value, a long name and a short name: generated lines use the long one
        // ("center"), descriptions the short one ("c"). taRight is left out, which the row about
        // an unnameable value relies on.
        align->Add(Variant(int(taLeft)), QStringLiteral("left"), QStringLiteral("l"), QString());
        align->Add(Variant(int(taCenter)), QStringLiteral("center"), QStringLiteral("c"), QString());
        keys->Add(QStringLiteral("PDF.Align"), QStringLiteral("align"), QStringLiteral("Align"),
                  std::move(align));
        auto perms = std::make_unique<TPropertyFormat>();
        // A set's members are matched by their enum names as text. tpModify has no entry, so it
        // cannot be written out.
        perms->Add(Variant(QStringLiteral("tpPrint")), QStringLiteral("Print"), QStringLiteral("p"),
                   QString());
        perms->Add(Variant(QStringLiteral("tpCopy")), QStringLiteral("Copy"), QStringLiteral("c"), QString());
        keys->Add(QStringLiteral("PDF.Perms"), QStringLiteral("perm"), QStringLiteral("Permissions"),
                  std::move(perms));
        keys->Add(QStringLiteral("PDF.DPI"), QStringLiteral("dpi"), QStringLiteral("DPI"));
        keys->Add(QStringLiteral("PDF.Margin"), QStringLiteral("margin"), QStringLiteral("Margin"));
        keys->Add(QStringLiteral("PDF.Title"), QStringLiteral("title"), QStringLiteral("Title"));
        keys->Add(QStringLiteral("PDF.OwnerPassword"), QStringLiteral("mp"),
                  QStringLiteral("Owner password"));
        keys->Add(QStringLiteral("SitePass"), QStringLiteral("sitepass"), QStringLiteral("Site password"));
        return keys;
    };
    using TSetup = std::function<void(TCmdTestProperties &)>;
    const struct
    {
        const char *Name;
        TSetup Setup;
        // Also the expected text after an error, since line keeps its initial empty value when
        // generating throws.
        QString Line; // empty: the error below
        QString Error;
    } rows[] = {
        // Numbers and switches at their defaults are left out; an enumeration and a set never are.
        {"defaults", [](TCmdTestProperties &) {}, "-align center -perm \"[Print]\"", {}},
        {"changed values",
         [](TCmdTestProperties &P) {
             P.KeepFolderStructure = false;
             P.CopyDateStamps = true;
             P.LimitCount = 3;
             P.PDF()->DPI = 300;
             P.PDF()->Margin = 0.25;
             P.PDF()->Align = taLeft;
             // Set members are written in brackets, separated by commas: "[Print,Copy]".
             P.PDF()->Perms = TCmdTestPerms(tpPrint) | tpCopy;
             P.PDF()->Title = QStringLiteral("Q1 report");
         },
         "-kfs:off -limit 3 -ds -align left -perm \"[Print,Copy]\" -dpi 300 -margin 0.25 -title \"Q1 "
         "report\"",
         {}},
        {"a value the list cannot name",
         [](TCmdTestProperties &P) { P.PDF()->Align = taRight; },
         "-perm \"[Print]\"",
         {}},
        {"paths are quoted",
         [](TCmdTestProperties &P) {
             P.SetDestination(QStringLiteral("/out/x.pdf"));
             P.ProcessedFiles()->SuccessFolder = QStringLiteral("/done");
             P.PDF()->Title = QStringLiteral("a:b");
         },
         "\"/out/x.pdf\" -msuccess \"/done\" -align center -perm \"[Print]\" -title \"a:b\"",
         {}},
        {"secrets and log settings never appear",
         [](TCmdTestProperties &P) {
             P.PDF()->OwnerPassword = QStringLiteral("owner-secret");
             P.SitePass = QStringLiteral("site-secret");
             P.SetLogVerbosity(lvDebug);
         },
         "-align center -perm \"[Print]\"",
         {}},
        {"quote",
         [](TCmdTestProperties &P) { P.PDF()->Title = QStringLiteral("say \"hi\""); },
         {},
         "Can not process property PDF.Title for value say \"hi\""},
        {"line break",
         [](TCmdTestProperties &P) { P.ProcessedFiles()->ErrorFolder = QStringLiteral("/a\nrm x"); },
         {},
         "Can not process property ProcessedFiles.ErrorFolder for value /a\nrm x"},
        {"carriage return in the destination",
         [](TCmdTestProperties &P) { P.SetDestination(QStringLiteral("/out\r/x")); },
         {},
         "Can not process property Destination for value /out\r/x"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TCmdTestProperties props;
        auto keys = keysFor(props);
        row.Setup(props);
        QString line;
        // Only the assignment is lost on an exception, so the comparison of line on the next line
        // is valid for both outcomes.
        EXPECT_EQ(errorOf([&] { line = keys->GenerateCommandLine(); }), row.Error);
        EXPECT_EQ(line, row.Line);
        // What the list cannot name cannot come back.
        if (row.Line.isEmpty() || props.PDF()->Align == taRight)
            continue;
        // Behind a source the line reads back into a fresh set with the same values (the
        // destination is derived when there is none).
        const auto keysOnly = [](const QString &Line) {
            // Drops a leading quoted destination together with the quote and space that end it:
            // from "/out/x.pdf" -title T only -title T remains. A line that starts with a key is
            // returned unchanged.
            return Line.startsWith(u'"') ? Line.mid(Line.indexOf(QStringLiteral("\" "), 1) + 2) : Line;
        };
        TCmdTestProperties copy;
        auto reader = keysFor(copy);
        // The source stands first, so a quoted path at the start of the generated line comes
        // second and is read as the destination.
        reader->ProcessCommandLine("prog " + quoted(file("src.xml")) + u' ' + line);
        // Only the keys are compared, because the copy derives a destination of its own when the
        // line gives none.
        EXPECT_EQ(keysOnly(reader->GenerateCommandLine()), keysOnly(line));
        if (!props.Destination().isEmpty()) {
            EXPECT_EQ(copy.Destination(), props.Destination());
        }
    }

    TCmdTestProperties props;
    auto keys = keysFor(props);
    // Holds the characters that are special in HTML; the description must show them escaped.
    props.SetDestination(root + "out/<b&c>.pdf");
    props.PDF()->OwnerPassword = QStringLiteral("owner-secret");
    props.SitePass = QStringLiteral("site-secret");
    // tpModify is set on purpose without an entry in the key's value list.
    props.PDF()->Perms = TCmdTestPerms(tpPrint) | tpCopy | tpModify;
    props.PDF()->Title = QStringLiteral("<i>x</i>");
    const QString description = keys->GenerateDescription(&props);
    EXPECT_TRUE(description.startsWith("<UL><li>Destination: " + root + "out/&lt;b&amp;c&gt;.pdf</li>"));
    // Still at its default, yet listed: unlike the command line, the description does not leave
    // out unchanged switches.
    EXPECT_TRUE(description.contains(QStringLiteral("<li>Keep folder structure: Yes</li>")));
    EXPECT_TRUE(description.contains(QStringLiteral("<li>Align: c</li>")));
    // Set members the list cannot name are dropped.
    EXPECT_TRUE(description.contains(QStringLiteral("<li>Permissions: [p,c]</li>")));
    EXPECT_TRUE(description.contains(QStringLiteral("<li>Title: &lt;i&gt;x&lt;/i&gt;</li>")));
    EXPECT_FALSE(description.contains(QStringLiteral("log file"), Qt::CaseInsensitive));
    EXPECT_TRUE(description.endsWith(QStringLiteral("</UL>")));
    // The word "secret" occurs in both stored values and "password" in the captions, so neither a
    // value nor the mere existence of these properties may appear in either text.
    for (const QString &text : {description, keys->GetOptions()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("secret")));
        EXPECT_FALSE(text.contains(QStringLiteral("password"), Qt::CaseInsensitive));
    }
    // The plain list of values still shows the others.
    EXPECT_TRUE(keys->GetOptions().contains(QStringLiteral("<li>  KeepFolderStructure=True")));
}

// --- Source lists

class SourceListTest : public CmdKeysTest
{
protected:
    void SetUp() override
    {
        // Must run first, since file() and the mkpath below build on the root it sets.
        CmdKeysTest::SetUp();
        // file9 and file10 tell natural from plain text order, the name starting with "~$" is a
        // lock file to be skipped, and sub, deep and sub2 test the walk through folders.
        for (const char *name :
             {"src/a.xml", "src/b.xml", "src/file9.xml", "src/file10.xml", "src/note.txt",
              "src/~$report.docx", "src/sub/c.xml", "src/sub/deep/d.xml", "src/sub2/e.xml"})
            file(QString::fromLatin1(name));
        QDir().mkpath(root + "empty");
    }
    // The files the keys list for one source argument (and further keys).
    QStringList sources(const QString &Arg, const QString &More = QString())
    {
        // The -fo key is needed for more than its own effect: a line with one source alone builds
        // no list, as the "one source" row of CommandLines shows. Calls share props and keys, so
        // each line must replace the previous list.
        keys.ProcessCommandLine("prog " + quoted(Arg) + " -fo " + More);
        return listed(props.List());
    }
    QString failure(const QString &Arg, const QString &More = QString())
    {
        // Gives the error text, or an empty string when the source was accepted.
        return errorOf([&] { keys.ProcessCommandLine("prog " + quoted(Arg) + " -fo " + More); });
    }

    TCmdTestProperties props;
    // Takes the address of props, so props must stay declared before it; members are constructed
    // in that order.
    TConverterCommandKeys keys{&props};
};

TEST_F(SourceListTest, FilesFoldersMasksAndLists)
{
    const QString src = root + "src/";
    EXPECT_EQ(sources(src + "a.xml"), QStringList{"src/a.xml"});
    // A semicolon separates several sources within one argument.
    EXPECT_EQ(sources(src + "a.xml;" + src + "b.xml"), (QStringList{"src/a.xml", "src/b.xml"}));
    // A folder: every file but lock files, in natural order; subfolders only with -r, each
    // folder sorted by itself, folders in the order they were found.
    const QStringList top{"src/a.xml", "src/b.xml", "src/file9.xml", "src/file10.xml", "src/note.txt"};
    EXPECT_EQ(sources(root + "src"), top);
    // The trailing slash in src makes no difference to the folder. The deep folder comes right
    // after its parent sub and before sub2.
    EXPECT_EQ(sources(src, "-r"),
              top + QStringList({"src/sub/c.xml", "src/sub/deep/d.xml", "src/sub2/e.xml"}));
    EXPECT_EQ(sources(src + "*.xml"),
              (QStringList{"src/a.xml", "src/b.xml", "src/file9.xml", "src/file10.xml"}));
    // With recursion the mask applies in the subfolders too, so only note.txt is missing compared
    // with the whole tree.
    EXPECT_EQ(sources(src + "*.xml", "-Recurse"),
              (QStringList{"src/a.xml", "src/b.xml", "src/file9.xml", "src/file10.xml", "src/sub/c.xml",
                           "src/sub/deep/d.xml", "src/sub2/e.xml"}));
    // A list file: one source a line, quotes dropped, blank lines skipped.
    const QString list = file("list.txt", ("\"" + src + "b.xml\"\n\n" + src + "a.xml\n").toUtf8());
    keys.ProcessCommandLine("prog -list " + quoted(list) + " " + quoted(root + "out/"));
    // The order of the list file is kept: b.xml stays before a.xml although sorting would swap
    // them.
    EXPECT_EQ(listed(props.List()), (QStringList{"src/b.xml", "src/a.xml"}));
    // A shortcut gives its target; an address is taken as it is.
    shellfixtures::LnkFields lnk;
    // Relative to the folder of the shortcut: from links/, "..\src\a.xml" leads to src/a.xml.
    lnk.Relative = QStringLiteral("..\\src\\a.xml");
    file("links/a.lnk", shellfixtures::makeLnk(lnk));
    EXPECT_EQ(sources(root + "links/a.lnk"), QStringList{"src/a.xml"});
    EXPECT_EQ(sources(QStringLiteral("http://example.com/x.xml")), QStringList{"http://example.com/x.xml"});
    // Several arguments in one text, separated by ",".
    keys.xCreateFileList(src + "b.xml, " + src + "file9.xml");
    EXPECT_EQ(listed(props.List()), (QStringList{"src/b.xml", "src/file9.xml"}));
}

TEST_F(SourceListTest, ArchiveFilesEnterAsTemporaryItems)
{
    const QString zip =
        file("pack.zip", makeArchive(TFormat::Zip, {{"in/x.xml", "<x/>", {}}, {"y.txt", "y", {}}}));
    keys.ProcessCommandLine("prog " + quoted(zip) + " -fo");
    // Both files count, as no extension filter applies to an archive given as a source. The
    // assertion also guards the two indexes used below.
    ASSERT_EQ(props.List()->Count(), 2);
    // Unpacked files are marked as temporary so that they can be deleted later; they lie in the
    // run folder, not beside the archive.
    EXPECT_EQ(props.List()->TempItems().size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(props.List()->GetPath(i).startsWith(RunFolderPath() + u'/'));
}

TEST_F(SourceListTest, SortCriteria)
{
    const QString nine = file("nums/file9.xml");
    const QString ten = file("nums/file10.xml");
    // file10 is two days older than file9.
    QFile f(ten);
    // The file has to be open for setFileTime to work.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    f.close();
    const QStringList natural{"nums/file9.xml", "nums/file10.xml"};
    const QStringList reversed{"nums/file10.xml", "nums/file9.xml"};
    const struct
    {
        // "name" compares character by character, so "file10" comes before "file9" because "1" is
        // less than "9". Both files hold the same four bytes, so "s" is a tie that ends in natural
        // order. "d" puts the older file10 first and "rdate" last, and an unknown word falls back
        // to natural order.
        const char *Sort;
        QStringList Order;
    } cases[] = {{"", natural},           {"-sort u", natural},  {"-sort name", reversed},
                 {"-sort s", natural},    {"-sort d", reversed}, {"-sort rdate", natural},
                 {"-sort bogus", natural}};
    for (const auto &c : cases)
        EXPECT_EQ(sources(root + "nums", QString::fromLatin1(c.Sort)), c.Order) << c.Sort;

    // By name: letter case ignored in every locale, the C locale's plain unit order included.
    for (const char *name : {"File2.xml", "a b.xml", "b.xml", "B1.xml"})
        file(QStringLiteral("names/") + QString::fromLatin1(name));
    // A default-constructed QLocale copies the current default, which the loop replaces for the
    // whole process and the last line restores.
    const QLocale saved;
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        // Plain unit order would put the capitals first: B1, File2, a b, b.
        EXPECT_EQ(sources(root + "names", QStringLiteral("-sort name")),
                  (QStringList{"names/a b.xml", "names/b.xml", "names/B1.xml", "names/File2.xml"}))
            << locale.name().toStdString();
    }
    QLocale::setDefault(saved);
}

TEST_F(SourceListTest, LinkLoopIsWalkedOnce)
{
    file("loop/f.xml");
    // The link leads back to its own parent, so a walk that followed it blindly would go on
    // through again/again without end.
    ASSERT_TRUE(QFile::link(root + "loop", root + "loop/again"));
    // A link to a file is a different matter: it is listed under its own name beside its target.
    ASSERT_TRUE(QFile::link(root + "loop/f.xml", root + "loop/g.xml"));
    EXPECT_EQ(sources(root + "loop", "-r"), (QStringList{"loop/f.xml", "loop/g.xml"}));
}

TEST_F(SourceListTest, Errors)
{
    const QString src = root + "src/";
    // The message gives the whole argument first and then the bare mask.
    EXPECT_EQ(failure(src + "*.pdf"),
              "No files found in the folder\r\n" + src + "*.pdf\rmatching mask\r\n*.pdf");
    EXPECT_EQ(failure(root + "empty"),
              "No files found in the folder \"" + root +
                  "empty\".\r\nAdd the -r parameter to enable processing of subfolders.");
    // The text is the same with -r already given, so the hint about the parameter does not depend
    // on it.
    EXPECT_EQ(failure(root + "empty", "-r"),
              "No files found in the folder \"" + root +
                  "empty\".\r\nAdd the -r parameter to enable processing of subfolders.");
    // Invalid sources are ignored by default, but the argument must still give a file.
    EXPECT_EQ(failure(src + "none.xml"), "No files found for processing in \"" + src + "none.xml\".");
    // From here on a missing source is an error in itself, and the message speaks of the source
    // rather than of an argument that gave no files.
    props.IgnoreInvalidSource = false;
    EXPECT_EQ(failure(src + "none.xml"), "No files found matching mask\r\n" + src + "none.xml");

    // With an XML log the source is recorded there instead.
    props.SetXMLLogFileName(root + "log.xml");
    // IgnoreInvalidSource is still false, yet the missing source no longer stops the line, and the
    // valid source after it is listed.
    EXPECT_EQ(failure(src + "none.xml;" + src + "a.xml"), QString());
    EXPECT_EQ(listed(props.List()), QStringList{"src/a.xml"});
    // The entry is still that of none.xml, although a.xml was handled after it.
    TxmlNode *entry = props.XMLLog()->CurrentSource();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Values("path"), src + "none.xml");
    EXPECT_EQ(entry->Values("result"), QStringLiteral("cancel"));
    ASSERT_NE(entry->FindNode("error"), nullptr);
    // The path is not repeated in the text, since the entry already holds it as a value of its
    // own.
    EXPECT_EQ(entry->FindNode("error")->Value(), QByteArray("No files found matching mask"));
}

} // namespace
