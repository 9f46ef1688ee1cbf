#include "Platform/ShellLink.h"
#include "Common/FileEnum.h"
#include "Common/xFileUtil.h"
#include "ShellFixtures.h"
#include "TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace shellfixtures;

namespace {

LnkFields fullFields()
{
    LnkFields s;
    s.IdListSize = 20;
    s.LocalBase = "C:\\Data\\report.xml";
    s.Name = QStringLiteral("Monthly report");
    s.Relative = QStringLiteral("..\\Data\\report.xml");
    return s;
}

} // namespace

TEST(ShellLink, ReadsCraftedShortcut)
{
    TShellLinkInfo info;
    QString error;
    ASSERT_TRUE(ParseShellLink(makeLnk(fullFields()), info, &error)) << error.toStdString();
    EXPECT_EQ(info.LocalBasePath, QStringLiteral("C:\\Data\\report.xml"));
    EXPECT_EQ(info.Name, QStringLiteral("Monthly report"));
    EXPECT_EQ(info.RelativePath, QStringLiteral("..\\Data\\report.xml"));
    EXPECT_EQ(info.FileSize, 1234u);

    LnkFields wide;
    wide.LocalBase = "ignored";
    wide.LocalBaseWide = QStringLiteral("/srv/\u00e9t\u00e9/file.json");
    ASSERT_TRUE(ParseShellLink(makeLnk(wide), info));
    EXPECT_EQ(info.LocalBasePath, wide.LocalBaseWide);

    // 8-bit strings that are not UTF-8 read as Windows-1252.
    LnkFields ansi;
    ansi.Unicode = false;
    ansi.AnsiRelative = "price\x80.xml";
    ASSERT_TRUE(ParseShellLink(makeLnk(ansi), info));
    EXPECT_EQ(info.RelativePath, QStringLiteral("price\u20ac.xml"));
}

TEST(ShellLink, TargetResolvesOnThisSystem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(testsupport::writeAll(root + "/data/report.xml", "<a/>"));
    ASSERT_TRUE(QDir().mkpath(root + "/links"));

    // Relative path first, read with either delimiter.
    LnkFields rel = fullFields();
    rel.Relative = QStringLiteral("..\\data\\report.xml");
    ASSERT_TRUE(testsupport::writeAll(root + "/links/r.lnk", makeLnk(rel)));
    EXPECT_EQ(ShellLinkTarget(root + "/links/r.lnk"), root + "/data/report.xml");
    // The file utilities read shortcut files through the same reader.
    EXPECT_EQ(GetShortcutTarget(root + "/links/r.lnk"), root + "/data/report.xml");

    // An absolute local path when the relative one names nothing.
    LnkFields abs;
    abs.LocalBase = (root + "/data").toUtf8();
    abs.Relative = QStringLiteral("missing.xml");
    ASSERT_TRUE(testsupport::writeAll(root + "/links/a.lnk", makeLnk(abs)));
    EXPECT_EQ(ShellLinkTarget(root + "/links/a.lnk"), root + "/data");

    // A drive path means nothing here; no relative path leaves no target.
    LnkFields drive;
    drive.LocalBase = "C:\\Windows";
    ASSERT_TRUE(testsupport::writeAll(root + "/links/d.lnk", makeLnk(drive)));
    EXPECT_EQ(ShellLinkTarget(root + "/links/d.lnk"), QString());

    EXPECT_EQ(ShellLinkTarget(root + "/links/none.lnk"), QString());
    ASSERT_TRUE(testsupport::writeAll(root + "/links/text.lnk", "not a shortcut"));
    EXPECT_EQ(ShellLinkTarget(root + "/links/text.lnk"), QString());
    EXPECT_EQ(GetShortcutTarget(root + "/links/text.lnk"), QString());
}

TEST(ShellLink, RejectsTruncatedAndHostileFiles)
{
    const QByteArray good = makeLnk(fullFields());
    TShellLinkInfo info;
    ASSERT_TRUE(ParseShellLink(good, info));
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_FALSE(ParseShellLink(good.left(n), info)) << "prefix " << n;

    struct Patch
    {
        const char *what;
        qsizetype at;
        QByteArray bytes;
    };
    const qsizetype infoStart = 0x4C + 2 + 20;
    const Patch patches[] = {
        {"header size", 0, QByteArray::fromHex("4D000000")},
        {"class id", 4, QByteArray::fromHex("FF")},
        {"item list size", 0x4C, QByteArray::fromHex("FFFF")},
        {"link info size", infoStart, QByteArray::fromHex("FFFFFFFF")},
        {"link info header size", infoStart + 4, QByteArray::fromHex("FFFFFF7F")},
        {"local path offset", infoStart + 16, QByteArray::fromHex("FFFFFF7F")},
        {"suffix offset", infoStart + 24, QByteArray::fromHex("00000080")},
    };
    for (const Patch &p : patches) {
        QByteArray bad = good;
        bad.replace(p.at, p.bytes.size(), p.bytes);
        EXPECT_FALSE(ParseShellLink(bad, info)) << p.what;
    }

    // A local path without its terminator inside the link information.
    LnkFields s = fullFields();
    s.Name.clear();
    s.Relative.clear();
    QByteArray noTail = makeLnk(s);
    noTail.chop(2); // drop the two terminators at the end of the link information
    set32(noTail, infoStart, quint32(noTail.size() - infoStart));
    EXPECT_FALSE(ParseShellLink(noTail, info));

    // A string count beyond the end of the file.
    QByteArray longString = good;
    const qsizetype nameCount =
        longString.size() - 2 * (fullFields().Relative.size() + 1) - 2 * (fullFields().Name.size() + 1);
    longString[nameCount] = char(0xFF);
    longString[nameCount + 1] = char(0xFF);
    EXPECT_FALSE(ParseShellLink(longString, info));

    // Random damage never reads out of bounds.
    std::mt19937 rng(42);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bad = good;
        for (int k = 0; k < 4; ++k)
            bad[qsizetype(rng() % quint32(bad.size()))] = char(rng() & 0xFF);
        ParseShellLink(bad, info);
    }
}

TEST(ShellLink, OversizedFileIsNotRead)
{
    QTemporaryDir dir;
    QByteArray big = makeLnk(fullFields());
    big.append(QByteArray(MaxShellLinkSize, '\0'));
    ASSERT_TRUE(testsupport::writeAll(dir.path() + "/big.lnk", big));
    TShellLinkInfo info;
    EXPECT_FALSE(ReadShellLink(dir.path() + "/big.lnk", info));
    EXPECT_TRUE(ParseShellLink(big, info)); // trailing data alone is harmless
}

// A pipe named like a shortcut has no writer: reading it must fail at once, not wait.
TEST(ShellLink, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    const QString fifo = dir.path() + "/pipe.lnk";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.lnk"));
    for (const QString &name : {fifo, dir.path() + "/folder.lnk", dir.path() + "/missing.lnk"}) {
        TShellLinkInfo info;
        QString error;
        EXPECT_FALSE(ReadShellLink(name, info, &error)) << name.toStdString();
        EXPECT_EQ(error, "Cannot open the shortcut file");
        EXPECT_TRUE(ShellLinkTarget(name).isEmpty());
    }
    // A walk meets the pipe as an ordinary entry and goes on.
    EXPECT_EQ(ListFolderFiles(dir.path(), nullptr, flIncludeFolders),
              QStringList({dir.path() + "/folder.lnk/", fifo}));
}
