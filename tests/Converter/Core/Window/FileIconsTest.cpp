/*
 * Exercises icon lookup by path and a hash keyed by shell items. A lookup yields an image list
 * plus an index into it, so the tests judge sharing by comparing that pair and not by comparing
 * pictures. Paths that need not exist are used for the extension rules, while a temporary folder
 * with a real subfolder, file and link covers the cases where the disk decides. The hash test
 * needs no disk, because its items are built from strings and compared by value.
 */
#include "Converter/Core/Window/FileIcons.h"
#include "Converter/Core/Window/xHDPI.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Two results are the same entry when they point at the same image list object and hold the same
// index, so equal looking pictures in separate entries would not pass.
bool sameIcon(const TFileIcon &A, const TFileIcon &B)
{
    return A.Images == B.Images && A.Idx == B.Idx;
}

} // namespace

TEST(FileIcons, FilesShareOneEntryPerExtension)
{
    TFileIcons icons;
    EXPECT_EQ(icons.Size(), 0);
    const TFileIcon xml = icons.Get(QStringLiteral("/nowhere/a.xml"), false);
    ASSERT_NE(xml.Images, nullptr);
    EXPECT_GT(icons.Size(), 0);
    // The reported size is the pixel width of the list's images.
    EXPECT_EQ(xml.Images->Width(), icons.Size());
    EXPECT_FALSE(xml.Icon().isNull());

    EXPECT_TRUE(sameIcon(icons.Get(QStringLiteral("/other/B.XML"), false), xml)) << "extension case ignored";
    const TFileIcon json = icons.Get(QStringLiteral("/nowhere/b.json"), false);
    EXPECT_EQ(json.Images, xml.Images);
    EXPECT_NE(json.Idx, xml.Idx);
    const TFileIcon bare = icons.Get(QStringLiteral("/nowhere/README"), false);
    EXPECT_TRUE(sameIcon(icons.Get(QStringLiteral("/nowhere/Makefile"), false), bare));
    EXPECT_NE(bare.Idx, xml.Idx);
    // Five lookups so far made three images: one for xml, one for json and one shared by the names
    // without an extension.
    EXPECT_EQ(xml.Images->Count(), 3);
    for (int i = 0; i < xml.Images->Count(); ++i)
        EXPECT_FALSE(xml.Images->Image(i).isNull()) << i;
}

TEST(FileIcons, FoldersGetTheFolderIconWithOrWithoutDelimiter)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = dir.filePath(QStringLiteral("data.xml"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ASSERT_TRUE(QFile::link(folder, dir.filePath(QStringLiteral("link"))));

    TFileIcons icons;
    const TFileIcon plain = icons.Get(folder);
    ASSERT_NE(plain.Images, nullptr);
    EXPECT_FALSE(plain.Icon().isNull());
    EXPECT_TRUE(sameIcon(icons.Get(folder + u'/'), plain));
    EXPECT_TRUE(sameIcon(icons.Get(dir.filePath(QStringLiteral("link"))), plain)) << "links are followed";
    // With the folder flag given as true the path alone would not reveal a folder, yet the result
    // is the folder entry.
    EXPECT_TRUE(sameIcon(icons.Get(QStringLiteral("/any/folder"), true), plain));

    const TFileIcon data = icons.Get(file);
    // Files and folders come from different image lists, so comparing the list pointers is enough
    // to tell them apart.
    EXPECT_NE(data.Images, plain.Images);
    // A path that does not exist is taken for a file.
    EXPECT_TRUE(sameIcon(icons.Get(dir.filePath(QStringLiteral("missing.xml"))), data));
    // Having no extension does not turn a missing path into a folder.
    EXPECT_NE(icons.Get(dir.filePath(QStringLiteral("missing"))).Images, plain.Images);
}

TEST(FileIcons, NamespaceHashComparesItemValuesExactly)
{
    TNamespaceHash hash;
    const TShellItem folder = TShellItem::FromPath(QStringLiteral("/data/Links"));
    const TShellItem target = TShellItem::FromPath(QStringLiteral("/data/projects"));
    const TShellItem inZip = TShellItem::InArchive(QStringLiteral("/data/a.zip"), QStringLiteral("dir"));
    EXPECT_TRUE(hash.Add(folder, target));
    EXPECT_FALSE(hash.Add(TShellItem::FromPath(QStringLiteral("/data/Links")), inZip)) << "an equal value";
    EXPECT_TRUE(hash.Add(inZip, folder));
    // Letter case counts, both in plain paths and in the names inside an archive: "Links" was
    // added, "links" is not found.
    EXPECT_FALSE(hash.Exists(TShellItem::FromPath(QStringLiteral("/data/links"))));
    EXPECT_FALSE(hash.Exists(TShellItem::InArchive(QStringLiteral("/data/a.zip"), QStringLiteral("Dir"))));
    EXPECT_EQ(hash.Get(folder), target);
    // This item was stored only as a value, and looking up something that is not a key gives an
    // empty item.
    EXPECT_TRUE(hash.Get(target).IsEmpty());

    // Put overwrites the value of an existing key where Add refused to, so the count stays at two:
    // the folder and the archive entry.
    hash.Put(folder, inZip);
    EXPECT_EQ(hash.Get(folder), inZip);
    EXPECT_EQ(hash.Count(), 2);
    EXPECT_TRUE(hash.Remove(folder));
    // The form with an output argument reports through its result whether the key was found.
    TShellItem value;
    EXPECT_FALSE(hash.Get(folder, value));
    EXPECT_TRUE(hash.Get(inZip, value));
    EXPECT_EQ(value, folder);
}
