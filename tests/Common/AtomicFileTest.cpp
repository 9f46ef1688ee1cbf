/*
 * Drives the atomic writers against real folders, links, permissions, a small disk and a forked
 * process, and checks both what the target holds and what else is left in the folder. A table of
 * writers takes the same target through several ways of writing, so the rules on links, special
 * files and modes are asserted with one set of expectations. Whether temporaries are named is a
 * switch shared by the process, which a scoped guard sets before an output is opened and puts back
 * afterwards. The umask and the free-name hook are shared as well, and the tests that set them
 * restore them before the next test runs.
 */
#include "Platform/AtomicFile.h"

#include "Common/xFileUtil.h"
#include "SmallDisk.h"
#include "NonRegularFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testsupport::readAll;
using testsupport::writeAll;

namespace {

// stat follows links, so for a link this is the mode of the file it names. The mask 07777 keeps
// the set-id and sticky bits beside the permissions. A file that cannot be examined gives 0, so a
// missing output shows up as a mode mismatch.
mode_t modeOf(const QString &FileName)
{
    struct stat st;
    return ::stat(QFile::encodeName(FileName).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Takes the road of file systems without unnamed temporary files while it lives.
class TNamedRoad
{
public:
    // The saved value is taken in the member initialiser, before the body overwrites the shared
    // switch. Note the inversion: Named true turns unnamed files off.
    explicit TNamedRoad(bool Named) : FSaved(UseUnnamedTempFiles()) { UseUnnamedTempFiles() = !Named; }
    // Putting back the saved value, rather than a fixed one, lets guards nest and keeps a
    // machine's own default for the tests that follow.
    ~TNamedRoad() { UseUnnamedTempFiles() = FSaved; }

private:
    bool FSaved;
};

// Hidden and System are asked for so that a temporary with a leading dot, a FIFO or a dangling
// link is listed too. QDir sorts by name unless told otherwise, which is what allows comparison
// with literal lists.
QStringList entries(const QString &Folder)
{
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Bytes is the whole encoded length, extension included, and must not be less than the extension.
// For 255 and ".json" 250 bytes remain: 83 wide characters take 249 and one 'a' fills the last.
// For 251 there are 246, exactly 82 wide characters and no letter. Ext has to be ASCII, since its
// size is counted as bytes.
QString ofLength(int Bytes, const QString &Ext)
{
    // Three bytes a character in UTF-8, the rest in letters.
    const int wide = (Bytes - Ext.size()) / 3;
    return QString(wide, QChar(0x6587)) + QString(Bytes - Ext.size() - 3 * wide, u'a') + Ext;
}

// Each way an output is written: whole, in pieces (conversions, the pack) on both roads, through a
// named temporary that another program fills (joins, reports), and made elsewhere and moved into
// place (which keeps the mode the file was made with). "new" is written; Error gets the reason.
struct TWriter
{
    const char *Name;
    // A plain function pointer, so the lambdas of the table cannot capture and must derive all
    // they need from Target. Error may be null; the link test passes nullptr.
    bool (*Write)(const QString &Target, QString *Error);
    // False where the result carries the mode of a file made beforehand. The test of modes skips
    // such writers, because the replaced file has no say there.
    bool ChoosesMode;
};

// The steps are chained so that a failed open or a short write stops before Commit. The reason is
// copied out before the device is destroyed at the end of the function.
bool writeInPieces(const QString &Target, QString *Error)
{
    TAtomicFile out(Target);
    const bool ok = out.open(QIODevice::WriteOnly) && out.write("new") == 3 && out.Commit();
    if (!ok && Error)
        *Error = out.errorString();
    return ok;
}

const TWriter kWriters[] = {
    {"whole", [](const QString &Target, QString *Error) { return WriteFileAtomic(Target, "new", Error); },
     true},
    {"in pieces", writeInPieces, true},
    {"in pieces, named temporary",
     [](const QString &Target, QString *Error) {
         // Has to be in force from open to Commit, so it is declared before the call and ends when
         // the lambda returns.
         const TNamedRoad road(true);
         return writeInPieces(Target, Error);
     },
     true},
    {"named temporary",
     [](const QString &Target, QString *Error) {
         TBesideTempFile temp(Target);
         // Content goes in by file name between Create and Commit, as an external program would do
         // it. If writeAll fails, Commit is skipped and the destructor removes the temporary;
         // Error then stays as it was.
         return temp.Create(Error) && writeAll(temp.FileName(), "new") && temp.Commit(Error);
     },
     true},
    {"moved into place",
     [](const QString &Target, QString *Error) {
         // Made in the folder of the target, so that the move stays within one file system.
         const QString made = QFileInfo(Target).path() + QStringLiteral("/made.tmp");
         const bool ok = writeAll(made, "new") && ReplaceFile(made, Target, Error);
         // After a refused move the made file is still there and would spoil the folder listing
         // that the special-file test compares. After a successful one the removal finds nothing.
         QFile::remove(made);
         return ok;
     },
     false},
};

} // namespace

TEST(BesideTempFile, CommitReplacesTheTargetKeepingItsPermissions)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_TRUE(writeAll(target, "old"));
    // The common umask 022 would give a new file 0644, so under it a result of 0640 shows that the
    // mode came from the replaced file.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    TBesideTempFile temp(target);
    ASSERT_TRUE(temp.Create());
    // A short target name is kept whole in the temporary's name. Names with no room left for an
    // addition are covered by the test of the longest names.
    EXPECT_TRUE(temp.FileName().startsWith(target + u'~'));
    // The mode is already right before any content is written, so the data is at no time open to
    // more readers than the target is.
    EXPECT_EQ(modeOf(temp.FileName()), mode_t(0640));
    ASSERT_TRUE(writeAll(temp.FileName(), "new"));
    EXPECT_EQ(readAll(target), "old"); // untouched until the commit
    ASSERT_TRUE(temp.Commit());
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(modeOf(target), mode_t(0640));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.pdf")});
}

TEST(BesideTempFile, DroppedWithoutCommitLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    {
        // All three live at once for one target, so their names must differ. The inner block ends
        // their lives before the folder is listed, and as the target itself was not written the
        // list must then be empty.
        TBesideTempFile first(target), second(target), typed(target, QStringLiteral(".rtf"));
        ASSERT_TRUE(first.Create());
        ASSERT_TRUE(second.Create());
        ASSERT_TRUE(typed.Create());
        EXPECT_NE(first.FileName(), second.FileName()); // each name is made exclusively
        EXPECT_TRUE(typed.FileName().startsWith(target + u'~') &&
                    typed.FileName().endsWith(QStringLiteral(".rtf")))
            << typed.FileName().toStdString();
        // One temporary has content and the others are empty; the removal must cover both.
        ASSERT_TRUE(writeAll(first.FileName(), "partial"));
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // The parent folder does not exist, so there is nowhere to put a temporary. Commit after a
    // failed Create must return false too, without needing the caller to have looked at the first
    // result.
    TBesideTempFile missing(dir.filePath(QStringLiteral("no/such/out.pdf")));
    QString error;
    EXPECT_FALSE(missing.Create(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(missing.Commit());
}

TEST(AtomicFile, AWriteThatMeetsAFullDiskIsNeverCommitted)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        const TNamedRoad road(named);
        testsupport::TSmallDisk disk(64 * 1024);
        ASSERT_TRUE(disk.IsValid());
        const QString target = disk.File(QStringLiteral("out.html"));
        // Written while there is still room. TFull is made after this and ends with its block, so
        // the old content is read back once the disk is usable again.
        ASSERT_TRUE(writeAll(target, "old"));
        const QByteArray block(4096, 'x');
        {
            const testsupport::TSmallDisk::TFull full(disk);
            TAtomicFile out(target);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            int written = 0;
            // Twenty blocks of 4096 bytes are 81920, more than the 65536 the disk was made with,
            // so the loop has to end early. Both -1 and a short count end it.
            while (written < 20 && out.write(block) == block.size())
                ++written;
            EXPECT_LT(written, 20); // the disk is full before the end
            EXPECT_TRUE(out.Failed());
            // Once failed, always failed: a later write that would fit changes nothing.
            EXPECT_EQ(out.write("y", 1), -1);
            EXPECT_FALSE(out.Commit());
            EXPECT_FALSE(out.errorString().isEmpty());

            QString error;
            // The whole-file writer meets the same limit: 80 KiB are again 81920 bytes. It reports
            // through its own Error and leaves the target alone in the same way.
            EXPECT_FALSE(WriteFileAtomic(target, QByteArray(80 * 1024, 'z'), &error));
            EXPECT_FALSE(error.isEmpty());
        }
        // Both checks are needed: the old text shows that nothing was put in place, and the
        // listing shows that the partial temporaries went when the block ended.
        EXPECT_EQ(readAll(target), "old");
        EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("out.html")});
    }
}

TEST(AtomicFile, CommitReplacesTheFileALinkNames)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(writeAll(real, "old"));
    // The link text is relative, so it has to be resolved against the folder of the link and not
    // against the working directory of the process.
    ASSERT_EQ(::symlink("real.txt", QFile::encodeName(link).constData()), 0);
    TAtomicFile out(link);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write("new"), 3);
    ASSERT_TRUE(out.Commit()) << out.errorString().toStdString();
    // Reading through the link would give "new" even if the link had been replaced by a file.
    // Hence the link and the real file are looked at separately.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(real), "new");
}

TEST(AtomicFile, NamesUpToTheLongestAFolderHoldsAreWritten)
{
    // A name of 251 bytes is 83 characters of a wide script; 255 is the most a folder entry holds.
    for (const int length : {251, 255}) {
        for (const bool named : {false, true}) {
            for (const bool existing : {false, true}) {
                SCOPED_TRACE(testing::Message() << length << " bytes, " << (named ? "named" : "unnamed")
                                                << (existing ? ", replacing a file" : ", new file"));
                const TNamedRoad road(named);
                QTemporaryDir dir;
                const QString name = ofLength(length, QStringLiteral(".json"));
                // The limit of a folder entry counts encoded bytes, not characters, so the
                // helper's result is checked in that unit before the test relies on it.
                ASSERT_EQ(QFile::encodeName(name).size(), length);
                const QString target = dir.filePath(name);
                if (existing) {
                    ASSERT_TRUE(writeAll(target, "old"));
                    // With umask 022 or 027 a new file gets 0644 or 0640, so 0604 can be told from
                    // a freshly chosen mode.
                    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0604), 0);
                }

                // The output written in pieces: while it is written, the target is untouched and
                // the only other entry is a named temporary that fits in the folder.
                TAtomicFile out(target);
                // Opened for reading as well, because the content is read back below before it is
                // committed.
                ASSERT_TRUE(out.open(QIODevice::ReadWrite)) << out.errorString().toStdString();
                ASSERT_EQ(out.write("{\"new\": 1}"), 10);
                ASSERT_TRUE(out.seek(0));
                // The position is left at 3 after this. Commit must still put all ten bytes in
                // place, whatever the position.
                EXPECT_EQ(out.read(3), "{\"n");
                QStringList during = entries(dir.path());
                during.removeAll(name);
                EXPECT_EQ(during.size(), named ? 1 : 0) << during.join(u' ').toStdString();
                // On the unnamed road there is no name to hand to another program, and
                // TempFileName tells so by being empty.
                EXPECT_EQ(out.TempFileName().isEmpty(), !named);
                if (named) {
                    // A target of 255 bytes leaves no room for a '~' and a unique part, so the
                    // temporary's name has to be shortened instead of extended.
                    EXPECT_LE(QFile::encodeName(during.first()).size(), 255);
                    EXPECT_EQ(dir.filePath(during.first()), out.TempFileName());
                }
                // For a new file there is nothing at the target yet and readAll gives empty bytes.
                EXPECT_EQ(readAll(target), existing ? "old" : "");
                ASSERT_TRUE(out.Commit()) << out.errorString().toStdString();
                EXPECT_EQ(readAll(target), "{\"new\": 1}");
                // The umask can be read only by setting it, hence the change to 0 and straight
                // back. A new file is then expected to have 0666 less the mask, for example 0644
                // with 022.
                const mode_t mask = ::umask(0);
                ::umask(mask);
                EXPECT_EQ(modeOf(target), existing ? mode_t(0604) : mode_t(0666 & ~mask));
                EXPECT_EQ(entries(dir.path()), QStringList{name});

                // Whole at once, and through a named temporary with a type of its own (the word
                // processor's road), which external programs write into.
                QString error;
                ASSERT_TRUE(WriteFileAtomic(target, "whole", &error)) << error.toStdString();
                EXPECT_EQ(readAll(target), "whole");
                TBesideTempFile typed(target, QStringLiteral(".rtf"));
                ASSERT_TRUE(typed.Create(&error)) << error.toStdString();
                const QString typedName = QFileInfo(typed.FileName()).fileName();
                // Shortening must take from the stem and keep the extension whole, even when the
                // target name already fills the entry.
                EXPECT_TRUE(typedName.endsWith(QStringLiteral(".rtf")) &&
                            QFile::encodeName(typedName).size() <= 255)
                    << typedName.toStdString();
                ASSERT_TRUE(writeAll(typed.FileName(), "{\\rtf1}"));
                ASSERT_TRUE(typed.Commit(&error)) << error.toStdString();
                EXPECT_EQ(readAll(target), "{\\rtf1}");
                EXPECT_EQ(entries(dir.path()), QStringList{name});
            }
        }
    }
}

TEST(AtomicFile, AReplacedFileKeepsItsModeANewOneGetsTheUmasks)
{
    // With 027 a new file must come out as 0640. That differs from both 0644 and 0600 used below,
    // so each expected mode points to one rule.
    const mode_t savedMask = ::umask(027);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        const TNamedRoad road(named);
        QTemporaryDir dir;
        const QString kept = dir.filePath(QStringLiteral("kept.xml"));
        const QString fresh = dir.filePath(QStringLiteral("fresh.xml"));
        const QString privateOld = dir.filePath(QStringLiteral("private-old.xml"));
        const QString privateNew = dir.filePath(QStringLiteral("private-new.xml"));
        ASSERT_TRUE(writeAll(kept, "old"));
        ASSERT_TRUE(writeAll(privateOld, "old"));
        // The execute bits in 0754 cannot come from 0666 less a umask, so they must have been
        // copied from the old file.
        ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0754), 0);
        // Wider than a private file may be: the private writer must narrow an existing file to
        // 0600 and not keep its mode.
        ASSERT_EQ(::chmod(QFile::encodeName(privateOld).constData(), 0644), 0);
        EXPECT_TRUE(WriteFileAtomic(kept, "new"));
        EXPECT_TRUE(WriteFileAtomic(fresh, "new"));
        EXPECT_TRUE(WritePrivateFileAtomic(privateOld, "secret"));
        EXPECT_TRUE(WritePrivateFileAtomic(privateNew, "secret"));
        EXPECT_EQ(modeOf(kept), mode_t(0754));
        EXPECT_EQ(modeOf(fresh), mode_t(0640));
        EXPECT_EQ(modeOf(privateOld), mode_t(0600));
        EXPECT_EQ(modeOf(privateNew), mode_t(0600));
        EXPECT_EQ(readAll(privateOld), "secret");
        // Four outputs and no temporary beside them.
        EXPECT_EQ(entries(dir.path()).size(), 4);
    }
    ::umask(savedMask);
}

TEST(AtomicFile, AFileAnotherWriterCreatedMeanwhileIsReplacedWhole)
{
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        const TNamedRoad road(named);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.json"));
        TAtomicFile out(target);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write("mine"), 4);
        // On Linux an unnamed file gets its name through linkat, which does not overwrite an
        // existing entry. So a target that appears between open and Commit is a case of its own on
        // that road.
        ASSERT_TRUE(writeAll(target, "theirs")); // the name was free when the output began
        ASSERT_TRUE(out.Commit()) << out.errorString().toStdString();
        EXPECT_EQ(readAll(target), "mine");
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.json")});

        // Dropped unfinished: nothing stays, whatever the road.
        {
            // The block ends the output without a Commit, before the folder is listed again.
            TAtomicFile dropped(dir.filePath(QStringLiteral("dropped.json")));
            ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
            ASSERT_EQ(dropped.write("part"), 4);
        }
        EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("out.json")});
    }
}

TEST(AtomicFile, ALinkIsFollowedOnlyWhenItsOwnerMayBeTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another account need root to make";
    // Any id other than the 0 this test runs under serves here; chown and lchown need no account
    // to exist for it.
    const uid_t other = 65534;
    // In a sticky folder a link is followed when it belongs to the user or to the owner of the
    // folder. The middle row is neither: the link is the other account's, the folder is the
    // user's, so the link itself is replaced and its target stays "old".
    const struct
    {
        const char *Name;
        uid_t LinkOwner;
        uid_t FolderOwner;
        bool Followed;
    } cases[] = {
        {"the user's own link", 0, 0, true},
        {"another account's link in the user's sticky folder", other, 0, false},
        {"the folder owner's link in the folder owner's sticky folder", other, other, true},
    };
    for (const auto &c : cases) {
        for (const TWriter &w : kWriters) {
            SCOPED_TRACE(std::string(c.Name) + ", " + w.Name);
            QTemporaryDir dir;
            // Kept apart from the shared folder, so that the listing of the latter holds the
            // link's name alone.
            const QString real = dir.filePath(QStringLiteral("private/real.json"));
            ASSERT_TRUE(writeAll(real, "old"));
            const QString shared = dir.filePath(QStringLiteral("shared"));
            ASSERT_TRUE(QDir().mkdir(shared));
            const QByteArray sharedPath = QFile::encodeName(shared);
            // Set by chmod because mkdir is subject to the umask. 01777 lets everyone add entries,
            // while the sticky bit stops them from removing those of others.
            ASSERT_EQ(::chmod(sharedPath.constData(), 01777), 0);
            ASSERT_EQ(::chown(sharedPath.constData(), c.FolderOwner, c.FolderOwner), 0);
            const QString link = shared + QStringLiteral("/out.json");
            const QByteArray linkPath = QFile::encodeName(link);
            ASSERT_EQ(::symlink(QFile::encodeName(real).constData(), linkPath.constData()), 0);
            // lchown changes the owner of the link itself; chown would go through it and change
            // real.json.
            ASSERT_EQ(::lchown(linkPath.constData(), c.LinkOwner, c.LinkOwner), 0);

            EXPECT_EQ(OutputFileName(link).toStdString(), (c.Followed ? real : link).toStdString());
            ASSERT_TRUE(w.Write(link, nullptr));
            // This holds whether the link was followed or replaced. The next two checks tell the
            // cases apart.
            EXPECT_EQ(readAll(link), "new");
            EXPECT_EQ(readAll(real), c.Followed ? "new" : "old");
            EXPECT_EQ(QFileInfo(link).isSymLink(), c.Followed);
            EXPECT_EQ(entries(shared), QStringList{QStringLiteral("out.json")});
        }
    }
}

TEST(AtomicFile, AFileSizeLimitFailsTheWriteAndTheNextOneIsWritten)
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.json"));
    const QString small = dir.filePath(QStringLiteral("small.json"));
    // The size limit and the signal's action belong to the whole process, so they are set in a
    // child and vanish with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process as the program starts it, with the signal's default action inherited.
        std::signal(SIGXFSZ, SIG_DFL);
        // Must come before the write. By default SIGXFSZ ends the process; once it is ignored, a
        // write beyond the limit fails with an error that can be reported.
        IgnoreFileSizeSignal();
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        // Assertions in the child would be recorded only in its own copy of the test runner, so
        // the result travels in the exit status: bit 1 for the large file, bit 2 for the small
        // one. The 10 above cannot be mistaken for their sum, 3.
        int code = 0;
        QString error;
        // 128 KiB against a limit of 64 KiB. The text compared is the system's message for that
        // error, not one made up by the writer.
        if (WriteFileAtomic(big, QByteArray(128 * 1024, 'x'), &error) ||
            error != QStringLiteral("File too large"))
            code |= 1;
        // The limit counts per file, so two bytes fit. An earlier failure must not stick to the
        // process.
        if (!WriteFileAtomic(small, "{}"))
            code |= 2;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by the signal has no exit status, so this has to be settled before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(small), "{}");
    EXPECT_EQ(entries(dir.path()), QStringList{QStringLiteral("small.json")});
}

TEST(AtomicFile, WhatIsNotAFileIsNeverReplaced)
{
    for (const QString &kind : testsupport::specialKinds()) {
        for (const TWriter &w : kWriters) {
            SCOPED_TRACE(kind.toStdString() + ", " + w.Name);
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("out.json"));
            ASSERT_TRUE(testsupport::makeSpecial(target, kind));
            const QByteArray before = testsupport::entryStamp(target);
            // Compared with itself afterwards rather than with a literal list, so it holds for
            // whatever makeSpecial puts there.
            const QStringList listed = entries(dir.path());
            // The reason is the same whether it is asked for beforehand or comes from a failed
            // write.
            EXPECT_EQ(FindOutputTarget(target).Refusal(), QStringLiteral("Not a regular file"));
            QString error;
            EXPECT_FALSE(w.Write(target, &error));
            EXPECT_EQ(error, QStringLiteral("Not a regular file"));
            EXPECT_EQ(testsupport::entryStamp(target), before);
            EXPECT_EQ(entries(dir.path()), listed);
        }
    }
    // A folder is refused as well, by its own reason.
    QTemporaryDir dir;
    EXPECT_EQ(FindOutputTarget(dir.path()).Refusal(), QStringLiteral("Is a directory"));
    // An empty Refusal means that the target can be written; a name not yet in use is one such
    // case.
    EXPECT_TRUE(FindOutputTarget(dir.filePath(QStringLiteral("new.json"))).Refusal().isEmpty());
}

TEST(AtomicFile, AReplacedFileGivesItsModeOnlyToItsOwnerAndNeverItsSetIdBits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a file of another account needs root to make";
    // Makes 0640 the mode of a new file, which is what the rows with a foreign owner expect.
    const mode_t savedMask = ::umask(027);
    const struct
    {
        const char *Name;
        uid_t Owner;
        mode_t Mode;
        // For the user's own file the old mode without the set-id bits: 06755 becomes 0755. For
        // another account's file 0666 less 027, so neither 06777 nor the narrower 0600 is taken
        // over.
        mode_t Expected;
    } cases[] = {
        {"the user's own file", 0, 0754, 0754},
        {"the user's own set-id file", 0, 06755, 0755},
        // Planted in a shared folder by another account: none of its mode carries over.
        {"another account's set-id file", 65534, 06777, 0640},
        {"another account's file", 65534, 0600, 0640},
    };
    for (const auto &c : cases) {
        for (const TWriter &w : kWriters) {
            if (!w.ChoosesMode)
                continue;
            SCOPED_TRACE(std::string(c.Name) + ", " + w.Name);
            QTemporaryDir dir;
            const QString target = dir.filePath(QStringLiteral("out.json"));
            const QByteArray name = QFile::encodeName(target);
            ASSERT_TRUE(writeAll(target, "planted"));
            // The owner is changed first, because chown may clear the set-id bits and the planted
            // mode would then not be the one in the table.
            ASSERT_EQ(::chown(name.constData(), c.Owner, c.Owner), 0);
            ASSERT_EQ(::chmod(name.constData(), c.Mode), 0);
            EXPECT_EQ(FindOutputTarget(target).OutputMode(), c.Expected);
            QString error;
            ASSERT_TRUE(w.Write(target, &error)) << error.toStdString();
            EXPECT_EQ(readAll(target), "new");
            EXPECT_EQ(modeOf(target), c.Expected);
        }
    }
    ::umask(savedMask);
}

// Another program takes the same free name at the same moment: each file gets a name of its own.
TEST(AtomicFile, AFreeNameIsTakenWithoutReplacingWhatAppearedMeanwhile)
{
    const struct
    {
        const char *Name;
        // Taken receives the name the file ended up with, which may differ from Target.
        bool (*Write)(const QString &Target, QString &Taken);
    } writers[] = {
        {"named temporary",
         [](const QString &Target, QString &Taken) {
             TBesideTempFile temp(Target, QString(), TPlacing::FreeName);
             const bool ok = temp.Create() && writeAll(temp.FileName(), "mine") && temp.Commit();
             // Read after Commit, when the name is settled.
             Taken = temp.Target();
             return ok;
         }},
        {"in pieces",
         [](const QString &Target, QString &Taken) {
             TAtomicFile out(Target, QString(), TPlacing::FreeName);
             const bool ok = out.open(QIODevice::WriteOnly) && out.write("mine") == 4 && out.Commit();
             Taken = out.Target();
             return ok;
         }},
        {"in pieces, named temporary",
         [](const QString &Target, QString &Taken) {
             const TNamedRoad road(true);
             TAtomicFile out(Target, QString(), TPlacing::FreeName);
             const bool ok = out.open(QIODevice::WriteOnly) && out.write("mine") == 4 && out.Commit();
             Taken = out.Target();
             return ok;
         }},
        {"moved",
         [](const QString &Target, QString &Taken) {
             const QString made = QFileInfo(Target).path() + QStringLiteral("/made.tmp");
             // Goes in as the wished name and comes back as the one that was free.
             Taken = Target;
             return writeAll(made, "mine") && RenameToFreeName(made, Taken);
         }},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.Name);
        QTemporaryDir dir;
        const QString earlier = dir.filePath(QStringLiteral("all.pdf"));
        const QString theirs = dir.filePath(QStringLiteral("all(1).pdf"));
        ASSERT_TRUE(writeAll(earlier, "earlier"));
        // The other program writes all(1).pdf just as this one takes it.
        QStringList tried;
        // Called with each candidate just before it is taken. Creating the rival file here hits
        // the gap between finding a name free and claiming it, which timing alone could not do
        // reliably.
        FreeNameHook() = [&](const QString &Name) {
            tried << QFileInfo(Name).fileName();
            if (Name == theirs)
                writeAll(theirs, "theirs");
        };
        QString taken;
        const bool written = w.Write(earlier, taken);
        // Cleared before the ASSERT, which may leave the test: the hook refers to tried and
        // theirs, and both end with this round.
        FreeNameHook() = nullptr;
        ASSERT_TRUE(written);
        // all.pdf exists from the start, all(1).pdf appears while it is being claimed, so
        // all(2).pdf is the first that can be had.
        EXPECT_EQ(taken, dir.filePath(QStringLiteral("all(2).pdf")));
        EXPECT_EQ(tried, QStringList({"all.pdf", "all(1).pdf", "all(2).pdf"}));
        EXPECT_EQ(readAll(earlier), "earlier");
        EXPECT_EQ(readAll(theirs), "theirs");
        EXPECT_EQ(readAll(taken), "mine");
        EXPECT_EQ(entries(dir.path()), QStringList({"all(1).pdf", "all(2).pdf", "all.pdf"}));
    }
}
