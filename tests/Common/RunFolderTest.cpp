// The run folder's note of its owner, and the sweep of the folders that killed runs left behind.
#include "Platform/RunFolder.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// Note with the line of Field replaced by Value (added when it has none).
QByteArray withField(const QByteArray &Note, const QByteArray &Field, const QByteArray &Value)
{
    QList<QByteArray> lines = Note.split('\n');
    bool found = false;
    for (QByteArray &line : lines)
        if (line.startsWith(Field + ' ')) {
            line = Field + ' ' + Value;
            found = true;
        }
    if (!found)
        lines.insert(lines.size() - 1, Field + ' ' + Value);
    return lines.join('\n');
}

// Note without the lines of Fields: as notes were written before they named the machine.
QByteArray without(const QByteArray &Note, std::initializer_list<QByteArray> Fields)
{
    QList<QByteArray> lines = Note.split('\n');
    for (const QByteArray &field : Fields)
        lines.removeIf([&](const QByteArray &Line) { return Line.startsWith(field + ' '); });
    return lines.join('\n');
}

QByteArray field(const QByteArray &Note, const QByteArray &Field)
{
    for (const QByteArray &line : Note.split('\n'))
        if (line.startsWith(Field + ' '))
            return line.mid(Field.size() + 1);
    return QByteArray();
}

bool makeLink(const QString &Target, const QString &Link)
{
    return ::symlink(QFile::encodeName(Target).constData(), QFile::encodeName(Link).constData()) == 0;
}

TEST(RunFolder, NotesItsOwner)
{
    const QString note = RunFolderPath() + u'/' + QLatin1String(kRunFolderOwnerNote);
    const QByteArray text = readAll(note);
    EXPECT_EQ(text, RunFolderOwnerNote(::getpid()));
    EXPECT_EQ(field(text, "pid"), QByteArray::number(::getpid()));
    for (const char *name : {"start", "boot", "pidns", "host"})
        EXPECT_FALSE(field(text, name).isEmpty()) << name;
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(note).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Only a folder of our own naming, owned by the user, reached without a link and whose note names
// a process of this machine known to have ended goes, with everything in it; links in it are
// removed, not followed, and a folder mounted in it (a bind mount, on the same device) is left
// with its content, and so is the folder that holds it.
TEST(RunFolder, SweepRemovesOnlyFoldersWhoseOwnerIsGone)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("tmp"));
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(writeAll(outside + QStringLiteral("/keep.txt"), "keep"));

    const QByteArray mine = RunFolderOwnerNote(::getpid());
    ASSERT_FALSE(mine.isEmpty());
    // The id of a process that has ended.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    ASSERT_TRUE(RunFolderOwnerNote(endedPid).isEmpty());
    const QByteArray gone = withField(mine, "pid", QByteArray::number(endedPid));
    ASSERT_TRUE(writeAll(outside + QStringLiteral("/note"), gone));

    const QByteArray otherBoot = "00000000-0000-0000-0000-000000000000";
    const QByteArray oldNote = without(gone, {"host", "machine"});

    enum TKind { kFolder, kFile, kLinkToFolder, kNoteLink, kForeignFolder, kBindMount };
    const struct
    {
        const char *Name;
        TKind Kind;
        QByteArray Note; // empty: none
        bool Removed;
    } cases[] = {
        {"kovelta-live01", kFolder, mine, false},
        {"kovelta-gone01", kFolder, gone, true},
        // The id now names another process, started later.
        {"kovelta-reuse1", kFolder, withField(mine, "start", field(mine, "start") + '0'), true},
        {"kovelta-boot01", kFolder, withField(mine, "boot", otherBoot), true},
        // Another machine sharing the folder: its process ids and boots are not ours to judge.
        {"kovelta-host01", kFolder, withField(withField(gone, "host", "elsewhere"), "boot", otherBoot),
         false},
        {"kovelta-host02", kFolder, withField(gone, "host", "elsewhere"), false},
        {"kovelta-mach01", kFolder,
         withField(withField(gone, "machine", "0123456789abcdef0123456789abcdef"), "boot", otherBoot), false},
        // A note that does not name its machine: judged only when it is of this boot.
        {"kovelta-oldf01", kFolder, oldNote, true},
        {"kovelta-oldf02", kFolder, withField(oldNote, "boot", otherBoot), false},
        {"kovelta-oldf03", kFolder, without(mine, {"host", "machine"}), false},
        {"kovelta-bind01", kBindMount, gone, false},
        // Ids of another namespace name other processes here: its owner cannot be told.
        {"kovelta-nspc01", kFolder, withField(gone, "pidns", "pid:[1]"), false},
        {"kovelta-none01", kFolder, QByteArray(), false},
        {"kovelta-junk01", kFolder, "not a note", false},
        {"kovelta-half01", kFolder, gone.left(gone.indexOf("\nboot")), false},
        {"kovelta-file01", kFile, gone, false},
        {"kovelta-link01", kLinkToFolder, gone, false},
        {"kovelta-nlnk01", kNoteLink, QByteArray(), false},
        {"kovelta-user01", kForeignFolder, gone, false},
        {"kovelta-test-abcdef", kFolder, gone, false},
        {"kovelta-gone0", kFolder, gone, false},
        {"kovelta-gone012", kFolder, gone, false},
        {"kovelta-gone-1", kFolder, gone, false},
        {"other-gone01", kFolder, gone, false},
    };
    // Only the system's administrator can give a folder away, or mount one.
    QSet<QString> skipped;
    QStringList mounts;
    const auto unmount = qScopeGuard([&] {
        for (const QString &mount : std::as_const(mounts))
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    });
    const QString bound = outside + QStringLiteral("/bound");
    ASSERT_TRUE(writeAll(bound + QStringLiteral("/deep/kept.txt"), "kept"));
    int expectRemoved = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Kind == kForeignFolder && ::geteuid() != 0) {
            skipped << QLatin1String(c.Name);
            continue;
        }
        const QString entry = root + u'/' + QLatin1String(c.Name);
        const QString note = entry + u'/' + QLatin1String(kRunFolderOwnerNote);
        switch (c.Kind) {
        case kFile:
            ASSERT_TRUE(writeAll(entry, c.Note));
            break;
        case kLinkToFolder:
            ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/linked")));
            ASSERT_TRUE(
                writeAll(outside + QStringLiteral("/linked/") + QLatin1String(kRunFolderOwnerNote), c.Note));
            ASSERT_TRUE(makeLink(outside + QStringLiteral("/linked"), entry));
            break;
        case kNoteLink:
            ASSERT_TRUE(QDir().mkpath(entry));
            ASSERT_TRUE(makeLink(outside + QStringLiteral("/note"), note));
            break;
        case kBindMount: {
            const QString mount = entry + QStringLiteral("/office-profile/mounted");
            ASSERT_TRUE(QDir().mkpath(mount));
            ASSERT_TRUE(writeAll(note, c.Note));
            if (::mount(QFile::encodeName(bound).constData(), QFile::encodeName(mount).constData(), nullptr,
                        MS_BIND, nullptr) != 0) {
                skipped << QLatin1String(c.Name);
                continue;
            }
            mounts << mount;
            break;
        }
        case kFolder:
        case kForeignFolder:
            ASSERT_TRUE(QDir().mkpath(entry + QStringLiteral("/office-profile/user")));
            ASSERT_TRUE(writeAll(entry + QStringLiteral("/office-profile/user/x.xcu"), "x"));
            if (!c.Note.isEmpty()) {
                ASSERT_TRUE(writeAll(note, c.Note));
            }
            // What is linked from a removed folder stays where it is.
            ASSERT_TRUE(makeLink(outside, entry + QStringLiteral("/folder-link")));
            ASSERT_TRUE(
                makeLink(outside + QStringLiteral("/keep.txt"), entry + QStringLiteral("/file-link")));
            if (c.Kind == kForeignFolder) {
                ASSERT_EQ(::chown(QFile::encodeName(entry).constData(), 65534, 65534), 0);
            }
            break;
        }
        expectRemoved += c.Removed ? 1 : 0;
    }

    EXPECT_EQ(SweepStaleRunFolders(root), expectRemoved);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (skipped.contains(QLatin1String(c.Name)))
            continue;
        const QFileInfo entry(root + u'/' + QLatin1String(c.Name));
        EXPECT_EQ(!entry.exists() && !entry.isSymLink(), c.Removed);
    }
    EXPECT_EQ(readAll(bound + QStringLiteral("/deep/kept.txt")), "kept");
    EXPECT_EQ(readAll(outside + QStringLiteral("/keep.txt")), "keep");
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/linked/") + QLatin1String(kRunFolderOwnerNote)));
    EXPECT_EQ(readAll(outside + QStringLiteral("/note")), gone);
    // Swept once, nothing is left to sweep.
    EXPECT_EQ(SweepStaleRunFolders(root), 0);
}

// What a mount kept of a stale folder keeps its note: once the mount is gone, a later sweep takes
// the rest. The first sweep already removes all it can.
TEST(RunFolder, ASweepThatMeetsAMountSweepsTheRestOnALaterStart)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.filePath(QStringLiteral("tmp"));
    const QString bound = tmp.filePath(QStringLiteral("bound"));
    ASSERT_TRUE(writeAll(bound + QStringLiteral("/kept.txt"), "kept"));
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QByteArray gone = withField(RunFolderOwnerNote(::getpid()), "pid", QByteArray::number(endedPid));

    const QString stale = root + QStringLiteral("/kovelta-mount1");
    const QString note = stale + u'/' + QLatin1String(kRunFolderOwnerNote);
    const QString mount = stale + QStringLiteral("/office-profile/mounted");
    // Names before and after the note's in any order the folder lists them.
    const QStringList others = {QStringLiteral("a.rtf"), QStringLiteral("zz/part.pdf"),
                                QStringLiteral("office-profile/user/x.xcu")};
    for (const QString &other : others)
        ASSERT_TRUE(writeAll(stale + u'/' + other, "x"));
    ASSERT_TRUE(QDir().mkpath(mount));
    ASSERT_TRUE(writeAll(note, gone));
    if (::mount(QFile::encodeName(bound).constData(), QFile::encodeName(mount).constData(), nullptr, MS_BIND,
                nullptr) != 0)
        GTEST_SKIP() << "binding a folder needs the system's administrator";
    bool mounted = true;
    const auto unmount = qScopeGuard([&] {
        if (mounted)
            ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    });

    EXPECT_EQ(SweepStaleRunFolders(root), 0);
    EXPECT_EQ(readAll(bound + QStringLiteral("/kept.txt")), "kept");
    for (const QString &other : others)
        EXPECT_FALSE(QFileInfo::exists(stale + u'/' + other)) << other.toStdString();
    EXPECT_EQ(readAll(note), gone);

    ASSERT_EQ(::umount2(QFile::encodeName(mount).constData(), MNT_DETACH), 0);
    mounted = false;
    EXPECT_EQ(SweepStaleRunFolders(root), 1);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_EQ(readAll(bound + QStringLiteral("/kept.txt")), "kept");
}

} // namespace
