/*
 * Checks a store that keeps registry-like keys and named values in an ini file. Values written
 * through one TUserKeyStore are read by a second one on the same file, with other letter case and
 * the other slash. The second test goes through ReadUserLanguage and WriteUserLanguage, which use
 * the default file under XDG_CONFIG_HOME, so it needs that variable set and no language stored
 * beforehand.
 */
#include "Platform/UserKeyStore.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(UserKeyStoreTest, ValuesPersistAndIgnoreCaseAndDelimiters)
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet; the store has to create it.
    const QString file = dir.filePath(QStringLiteral("sub/keys.ini"));
    {
        // The scope ends the first store before the second opens the file, so the later reads
        // depend on what reached the disk.
        TUserKeyStore store(file);
        EXPECT_FALSE(store.KeyExists(QStringLiteral("SOFTWARE\\Brevandi")));
        EXPECT_TRUE(store.WriteString(QStringLiteral("SOFTWARE\\Brevandi\\"), QStringLiteral("language"),
                                      QStringLiteral("de")));
        EXPECT_TRUE(
            store.WriteInteger(QStringLiteral("SOFTWARE\\Brevandi\\Sub"), QStringLiteral("Count"), 42));
        // A slash in a value name does not split it; only key paths have delimiters.
        EXPECT_TRUE(store.WriteString(QStringLiteral("SOFTWARE\\Brevandi\\Sub"), QStringLiteral("a/b"),
                                      QStringLiteral("slash")));
    }
    TUserKeyStore store(file);
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("software/brevandi")));
    EXPECT_TRUE(store.ValueExists(QStringLiteral("Software/Brevandi"), QStringLiteral("LANGUAGE")));
    EXPECT_EQ(store.ReadString(QStringLiteral("software\\brevandi"), QStringLiteral("Language")),
              QStringLiteral("de"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("SOFTWARE\\Brevandi\\Sub"), QStringLiteral("count")), 42);
    // "de" is not a number, so the default 7 comes back.
    EXPECT_EQ(store.ReadInteger(QStringLiteral("SOFTWARE\\Brevandi"), QStringLiteral("language"), 7), 7);
    EXPECT_EQ(store.ReadString(QStringLiteral("SOFTWARE\\Brevandi\\Sub"), QStringLiteral("A/B")),
              QStringLiteral("slash"));
    EXPECT_EQ(
        store.ReadString(QStringLiteral("SOFTWARE\\Other"), QStringLiteral("x"), QStringLiteral("dflt")),
        QStringLiteral("dflt"));
    // The values of the subkey Sub are not listed here.
    EXPECT_EQ(store.ValueNames(QStringLiteral("SOFTWARE\\Brevandi")),
              QStringList{QStringLiteral("language")});

    EXPECT_TRUE(store.DeleteValue(QStringLiteral("SOFTWARE\\Brevandi"), QStringLiteral("Language")));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("SOFTWARE\\Brevandi"), QStringLiteral("language")));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("SOFTWARE\\Brevandi\\Sub")));
    // Deleting a key takes its subkeys and their values along.
    EXPECT_TRUE(store.DeleteKey(QStringLiteral("SOFTWARE\\Brevandi")));
    EXPECT_FALSE(store.KeyExists(QStringLiteral("SOFTWARE\\Brevandi\\Sub")));
    EXPECT_FALSE(store.ValueExists(QStringLiteral("SOFTWARE\\Brevandi\\Sub"), QStringLiteral("count")));
}

TEST(UserKeyStoreTest, InterfaceLanguageLivesInTheUsersConfigFolder)
{
    const QString expected = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                             QStringLiteral("/Brevandi/ZembraKovelta/userkeys.ini");
    EXPECT_EQ(TUserKeyStore::DefaultFileName(), expected);
    EXPECT_EQ(ReadUserLanguage(), QString());
    ASSERT_TRUE(WriteUserLanguage(QStringLiteral("fr")));
    EXPECT_EQ(ReadUserLanguage(), QStringLiteral("fr"));
    EXPECT_TRUE(QFileInfo::exists(expected));
    // Leaves the shared default file without a language, as the first read of this test expects.
    EXPECT_TRUE(TUserKeyStore().DeleteValue(QString::fromLatin1(UserKeyCompany), QStringLiteral("language")));
    EXPECT_EQ(ReadUserLanguage(), QString());
}

} // namespace
