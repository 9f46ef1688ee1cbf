/*
 * Checks how zip archives are browsed as folders and how single entries are extracted, along with
 * the conversion between paths and TShellItem values. The fixture packs one archive that mixes
 * ordinary entries with ones that climb out of the root, start at the root or are symbolic links.
 * Tests list or extract from it by way of TShellItem::InArchive(), and compare the results with
 * the entries that should be visible. Further tests cover name confinement, a text file posing as
 * an archive and the extraction limit.
 */
#include "Platform/ShellItem.h"
#include "Common/PIDLAPI.h"
#include "ShellFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shellfixtures;

namespace {

class ShellItemTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on the archive
    // being there.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FZip = FDir.path() + "/pack.zip";
        // "implied" and "dir/sub" have no entry of their own and exist only through the files
        // below them, while "dir/" is stored explicitly. The last four entries must not appear in
        // any listing.
        ASSERT_TRUE(makeZip(FZip, {{"a.xml", "<a/>"},
                                   {"dir/", "", ZipEntry::Folder},
                                   {"dir/b.json", "{\"b\":1}"},
                                   {"dir/sub/c.txt", "deep"},
                                   {"implied/d.xml", "<d/>"},
                                   {"../evil.txt", "escape"},
                                   {"/abs.txt", "absolute"},
                                   {"dir/../../up.txt", "escape"},
                                   {"link", "", ZipEntry::Symlink, "/etc/passwd"}}));
    }

    // Marks folders with a trailing slash, so one list comparison checks names, order and kind
    // together.
    static QStringList names(const std::vector<TShellChild> &Children)
    {
        QStringList out;
        for (const TShellChild &c : Children)
            out << c.Name + (c.IsFolder ? "/" : "");
        return out;
    }

    QTemporaryDir FDir;
    QString FZip;
};

} // namespace

TEST_F(ShellItemTest, ArchiveListsAsFolders)
{
    std::vector<TShellChild> children;
    ASSERT_TRUE(ShellListFolder(TShellItem::FromPath(FZip), children));
    // The climbing and absolute names and the link are missing, and "implied" shows up as a folder
    // although the archive holds no entry for it.
    EXPECT_EQ(names(children), QStringList({"a.xml", "dir/", "implied/"}));
    EXPECT_EQ(children[0].Item, TShellItem::InArchive(FZip, "a.xml"));
    EXPECT_EQ(children[0].Size, 4);
    EXPECT_EQ(children[0].Item.ParsingName(), FZip + "/a.xml");

    // The vector still holds the previous listing; the exact comparison shows that a new listing
    // replaces it.
    ASSERT_TRUE(ShellListFolder(TShellItem::InArchive(FZip, "dir"), children));
    EXPECT_EQ(names(children), QStringList({"b.json", "sub/"}));
    // A trailing slash on the folder name makes no difference.
    ASSERT_TRUE(ShellListFolder(TShellItem::InArchive(FZip, "implied/"), children));
    EXPECT_EQ(names(children), QStringList({"d.xml"}));

    EXPECT_FALSE(ShellListFolder(TShellItem::FromPath(FDir.path() + "/missing.zip"), children));
    ASSERT_TRUE(testsupport::writeAll(FDir.path() + "/junk.zip", "not an archive"));
    EXPECT_FALSE(ShellListFolder(TShellItem::FromPath(FDir.path() + "/junk.zip"), children));
}

TEST_F(ShellItemTest, ExtractsRegularEntriesOnly)
{
    const QString out = FDir.path() + "/out.json";
    QString error;
    ASSERT_TRUE(
        ShellExtractEntry(TShellItem::InArchive(FZip, "dir/b.json"), out, DefaultMaxExtractSize, &error))
        << error.toStdString();
    EXPECT_EQ(testsupport::readAll(out), QByteArray("{\"b\":1}"));

    const QString refused = FDir.path() + "/refused";
    // One target name serves all cases because no refused call may create it. "up.txt" asks for
    // dir/../../up.txt by its last part alone, "dir" is a folder, and "link" is a symbolic link.
    for (const char *entry : {"../evil.txt", "/abs.txt", "up.txt", "link", "dir", "missing.xml"}) {
        EXPECT_FALSE(ShellExtractEntry(TShellItem::InArchive(FZip, entry), refused)) << entry;
        EXPECT_FALSE(QFile::exists(refused)) << entry;
    }
    // Over the cap: nothing is written.
    EXPECT_FALSE(ShellExtractEntry(TShellItem::InArchive(FZip, "dir/sub/c.txt"), refused, 3));
    EXPECT_FALSE(QFile::exists(refused));
    // The content "deep" is 4 bytes long, so a cap of 3 refuses it and a cap of 4 just lets it
    // through: the limit is inclusive.
    EXPECT_TRUE(ShellExtractEntry(TShellItem::InArchive(FZip, "dir/sub/c.txt"), refused, 4));
}

TEST_F(ShellItemTest, EntryNamesAreConfined)
{
    // An empty result means the name is refused. Backslashes become slashes, and "." parts and
    // doubled or trailing slashes vanish, but a name that climbs above the root is refused as a
    // whole and not shortened: "a/../../x" does not become "x".
    const std::pair<const char *, const char *> cases[] = {
        {"a/b.xml", "a/b.xml"}, {"a\\b.xml", "a/b.xml"}, {"./a//b/", "a/b"}, {"../x", ""},
        {"a/../../x", ""},      {"/etc/passwd", ""},     {"C:\\x", ""},      {"a/\x01", ""},
    };
    for (const auto &[in, want] : cases)
        EXPECT_EQ(ConfineArchiveEntryName(QString::fromLatin1(in)), QString::fromLatin1(want)) << in;
}

TEST_F(ShellItemTest, PathsRoundTripThroughItems)
{
    // The path runs through the zip file as if it were a folder; the conversion splits it into the
    // archive and the entry.
    const TShellItem inner = PathToPIDL(FZip + "/dir/b.json");
    EXPECT_EQ(inner, TShellItem::InArchive(FZip, "dir/b.json"));
    EXPECT_EQ(PIDLToPath(inner), FZip + "/dir/b.json");
    EXPECT_EQ(GetPIDLDisplayName(inner, false), QStringLiteral("b.json"));
    EXPECT_TRUE(SamePIDL(PathToPIDL(FZip), TShellItem::FromPath(FZip)));
    // Climbing out of an archive gives an empty item, not the neighbouring file.
    EXPECT_EQ(PathToPIDL(FZip + "/../escape"), TShellItem());
    EXPECT_EQ(GetShellFolderOfPath(FDir.path()), TShellItem::FromPath(FDir.path()));
    // An archive counts as a folder itself, so the result is the zip and not the directory that
    // holds it.
    EXPECT_EQ(GetShellFolderOfPath(FZip), TShellItem::FromPath(FZip));
    EXPECT_TRUE(GetShellFolderOfPath(FDir.path() + "/nothing").IsEmpty());
    // A name holding "\" is kept as it stands; otherwise "\" reads as a delimiter.
    ASSERT_TRUE(QDir(FDir.path()).mkpath("back\\slash"));
    EXPECT_EQ(PathToPIDL(FDir.path() + "/back\\slash"), TShellItem::FromPath(FDir.path() + "/back\\slash"));
    EXPECT_EQ(GetShellFolderOfPath(FDir.path() + "/back\\slash"),
              TShellItem::FromPath(FDir.path() + "/back\\slash"));
    EXPECT_EQ(PathToPIDL(FZip + "\\dir\\b.json"), inner);

    QString home;
    // The number 0x28 must give the home directory, while an unknown one makes the call return
    // false.
    EXPECT_TRUE(GetSpecialFolderPath(0x28, home));
    EXPECT_EQ(home, QDir::homePath());
    EXPECT_FALSE(GetSpecialFolderPath(0x7777, home));
}

TEST_F(ShellItemTest, ArchiveDescriptionsThatNameLocalFilesAreNotRead)
{
    // A description in the mtree format would hand out a file of this machine as its entry.
    const QString secret = FDir.path() + "/secret.txt";
    ASSERT_TRUE(testsupport::writeAll(secret, "secret"));
    const QString description = FDir.path() + "/list.zip";
    // The file is called .zip although it holds mtree text, so its name gives no hint and the
    // refusal must come from its content.
    ASSERT_TRUE(testsupport::writeAll(
        description, "#mtree\nleak.txt type=file mode=0644 contents=" + QFile::encodeName(secret) + "\n"));
    std::vector<TShellChild> children;
    EXPECT_FALSE(ShellListFolder(TShellItem::FromPath(description), children));
    EXPECT_TRUE(children.empty());
    const QString out = FDir.path() + "/out.txt";
    EXPECT_FALSE(ShellExtractEntry(TShellItem::InArchive(description, "leak.txt"), out));
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(ShellItemTest, ExtractBudgetIsHalfTheFreeSpaceAtMost)
{
    // An explicit cap of 1000 comes back unchanged as long as half the free space is at least that
    // much.
    EXPECT_EQ(ExtractBudget(FDir.path(), 1000), 1000);
    const qint64 budget = ExtractBudget(FDir.path());
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, DefaultMaxExtractSize);
    // The added 1 leaves room for rounding: with 2001 bytes free, the bound is 1001.
    EXPECT_LE(budget, QStorageInfo(FDir.path()).bytesAvailable() / 2 + 1);
}
