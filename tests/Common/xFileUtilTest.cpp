/*
 * Checks the path, file, process, text and formatting helpers, partly on plain strings through
 * tables of input and expected output, partly on real files, child processes and a second small
 * file system. Tests that touch the disk work in a temporary folder of their own or in the run
 * folder, which the whole process shares, so a test that moves the run folder away must put it
 * back. Two more settings are process-wide, the default locale and the handler for refused links,
 * and the tests that change them restore them. Failure cases check the error reported and also
 * what is left on disk afterwards.
 */
#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the literal as UTF-8, so an escaped byte pair such as C3 A9 in the tables becomes the
// single character é.
QString q(const char *s)
{
    return QString::fromUtf8(s);
}

TEST(FileUtilPaths, DelimiterAndPartTable)
{
    // In each row the path part and the name part joined give the input again. The empty path gets
    // no delimiter added, since that would turn it into the root, and the root keeps its only one
    // when the trailing delimiter is excluded.
    struct
    {
        const char *path, *withDelim, *withoutDelim, *pathPart, *namePart;
    } cases[] = {
        {"", "", "", "", ""},
        {"/", "/", "/", "/", ""},
        {"C", "C/", "C", "", "C"},
        {"a/b", "a/b/", "a/b", "a/", "b"},
        {"a/b/", "a/b/", "a/b", "a/b/", ""},
        {"/usr/lib/x.so", "/usr/lib/x.so/", "/usr/lib/x.so", "/usr/lib/", "x.so"},
        // "\" is part of a name, never a delimiter.
        {"a\\b", "a\\b/", "a\\b", "", "a\\b"},
        {"a\\b\\", "a\\b\\/", "a\\b\\", "", "a\\b\\"},
        {"/d/x\\y.xml", "/d/x\\y.xml/", "/d/x\\y.xml", "/d/", "x\\y.xml"},
        {"/mixed\\dir/f", "/mixed\\dir/f/", "/mixed\\dir/f", "/mixed\\dir/", "f"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IncludeTrailingDelimiter(q(c.path)), q(c.withDelim)) << c.path;
        EXPECT_EQ(ExcludeTrailingDelimiter(q(c.path)), q(c.withoutDelim)) << c.path;
        EXPECT_EQ(ExtractPathPart(q(c.path)), q(c.pathPart)) << c.path;
        EXPECT_EQ(ExtractNamePart(q(c.path)), q(c.namePart)) << c.path;
    }
}

TEST(FileUtilPaths, ExtensionTable)
{
    // The extension starts at the last dot of the name part. A dot in a folder name ("/d.x/file")
    // does not count, nor does the leading dot of ".bashrc". A dot at the very end gives an empty
    // extension but still counts as one for AddDefaultExt, so "x." stays "x." and does not become
    // "x..xml".
    struct
    {
        const char *name, *extLower, *noExtWithPath, *noExtName, *withDefault;
    } cases[] = {
        {"/d/Report.PDF", "pdf", "/d/Report", "Report", "/d/Report.PDF"},
        {"/d.x/file", "", "/d.x/file", "file", "/d.x/file.xml"},
        {"a\\b.c\\Name.Tar.GZ", "gz", "a\\b.c\\Name.Tar", "a\\b.c\\Name.Tar", "a\\b.c\\Name.Tar.GZ"},
        {"/d/x.y\\z", "y\\z", "/d/x", "x", "/d/x.y\\z"},
        {"/home/u/.bashrc", "", "/home/u/.bashrc", ".bashrc", "/home/u/.bashrc.xml"},
        {"x.", "", "x", "x", "x."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(GetFileExtLower(q(c.name)), q(c.extLower)) << c.name;
        EXPECT_EQ(ExtractFileNameNoExt(q(c.name), true), q(c.noExtWithPath)) << c.name;
        EXPECT_EQ(ExtractFileNameNoExt(q(c.name), false), q(c.noExtName)) << c.name;
        EXPECT_EQ(AddDefaultExt(q(c.name), q(".xml")), q(c.withDefault)) << c.name;
    }
    // The dot is put in when the given extension lacks it, and an empty extension still adds the
    // dot.
    EXPECT_EQ(AddDefaultExt(q("a"), q("xml")), q("a.xml"));
    EXPECT_EQ(AddDefaultExt(q("a"), QString()), q("a."));
    EXPECT_TRUE(IsFileExt(q("/x/A.XML"), q(".xml")));
    EXPECT_TRUE(IsFileExt(q("/x/A.XML"), q("xml")));
    EXPECT_FALSE(IsFileExt(q("/x.xml/A"), q("xml")));
    EXPECT_TRUE(IsFileExtIn(q("a.JSON"), {q(".xml"), q(".json")}));
    EXPECT_TRUE(IsFileExtIn(q("a.JSON"), {q("xml"), q("json")}));
    EXPECT_FALSE(IsFileExtIn(q("a.JSON"), {}));
    EXPECT_FALSE(IsFileExtIn(q("a.htm"), {q("html")}));
}

TEST(FileUtilPaths, ExpandRelativePathTable)
{
    // Each ".." removes the component before it. At the root there is nothing left to remove, so
    // "/a/../../x" is "/x", while a relative path keeps the surplus: in "a/../../x" the first ".."
    // cancels "a" and the second stays, giving "../x". In "a//../b" the component removed is the
    // empty one between the two slashes, so "a" survives. Outer blanks are trimmed.
    struct
    {
        const char *in, *out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},        {"/a/b/../c/", "/a/c/"},
        {"a\\..\\c", "a\\..\\c"},     {"/a/b/..", "/a"},
        {"/a/../../x", "/x"},         {"../x", "../x"},
        {"a/../../x", "../x"},        {"  /p/q  ", "/p/q"},
        {"/a/b..c/d", "/a/b..c/d"},   {"/a/b/c/../../d", "/a/d"},
        {"a//../b", "a/b"},           {"/..", "/"},
        {"/a/x\\..\\y/../z", "/a/z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExpandRelativePath(q(c.in)), q(c.out)) << c.in;
}

TEST(FileUtilPaths, ReservedNamesAndLongPaths)
{
    // Only a whole component equal to a device name is wrapped in underscores, in upper or lower
    // case: "con" is changed, "aux.txt", "com10" and "console" are not. Unlike in the path tables
    // above, "\" separates components here too.
    EXPECT_EQ(EscapeReservedNames(q("/out/con/aux.txt")), q("/out/_con_/aux.txt"));
    EXPECT_EQ(EscapeReservedNames(q("C:\\out\\con\\aux.txt")), q("C:\\out\\_con_\\aux.txt"));
    EXPECT_EQ(EscapeReservedNames(q("/x/LPT9/Com1")), q("/x/_LPT9_/_Com1_"));
    EXPECT_EQ(EscapeReservedNames(q("/x/com10/console")), q("/x/com10/console"));
    // Neither helper alters a path on this platform, be it 301 characters long or one with a blank
    // in it.
    const QString longPath = q("/") + QString(300, u'a');
    EXPECT_EQ(MakeLongPath(longPath), longPath);
    EXPECT_EQ(GetShortPathNameEx(q("/a b/c")), q("/a b/c"));
}

TEST(FileUtilPaths, MakeValidFileNameTable)
{
    // A forbidden character becomes one "_", but the invisible mark U+200E is dropped without a
    // trace. Trailing dots are cut off, except under mvfStrict, where "x.." gives "x._", and in a
    // name made of dots alone, which turns into underscores so that the result is neither empty
    // nor a folder reference. Characters such as "#" and "%" are replaced under mvfStrict only.
    struct
    {
        const char *in;
        int flags;
        int reserve;
        const char *out;
    } cases[] = {
        {"a:b?.txt", 0, 0, "a_b_.txt"},
        {"x..", mvfStrict, 0, "x._"},
        {"a/b\\c|d*e\"f<g>h", 0, 0, "a_b_c_d_e_f_g_h"},
        {"a#b%c&d+e{f}g~h", mvfStrict, 0, "a_b_c_d_e_f_g_h"},
        {"a#b", 0, 0, "a#b"},
        {"v1.2.3", mvfNoDots, 0, "v1_2_3"},
        {"name......", 0, 0, "name"},
        {"  pad  ", 0, 0, "pad"},
        {"tab\there", 0, 0, "tab_here"},
        {"l\xE2\x80\x8Etr", 0, 0, "ltr"},
        {"caf\xC3\xA9.txt", mvfAsciiOnly, 0, "caf_.txt"},
        {"..", 0, 0, "__"},
        {".", 0, 0, "_"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MakeValidFileName(q(c.in), c.flags, c.reserve), q(c.out)) << c.in;

    // The name has 304 characters. Shortening cuts the stem and keeps the extension, so 255
    // characters are 251 of the stem and ".xml". With mvfStrict and a reserve of 3 the result has
    // 120, and without mvfShorten the length is left alone.
    const QString longName = QString(300, u'n') + q(".xml");
    EXPECT_EQ(MakeValidFileName(longName, mvfShorten).size(), 255);
    EXPECT_TRUE(MakeValidFileName(longName, mvfShorten).endsWith(q("nn.xml")));
    EXPECT_EQ(MakeValidFileName(longName, mvfShorten | mvfStrict, 3).size(), 120);
    EXPECT_EQ(MakeValidFileName(longName, 0).size(), longName.size());
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder that is
// removed when the test ends. path() merely joins the names and creates nothing.
class FileUtilFiles : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.path() + u'/' + name; }
};

TEST_F(FileUtilFiles, UniqueNames)
{
    ASSERT_TRUE(testsupport::writeAll(path(q("log_00.txt")), "x"));
    EXPECT_EQ(GetUniqueNumberedName(path(q("log_??.txt"))), path(q("log_01.txt")));
    EXPECT_EQ(GetUniqueNumberedName(path(q("plain.txt"))), path(q("plain.txt")));
    EXPECT_EQ(GetUniqueNumberedName(path(q("n?a?.txt"))), path(q("n00a.txt")));

    ASSERT_TRUE(testsupport::writeAll(path(q("out.xml")), "x"));
    ASSERT_TRUE(QDir().mkdir(path(q("out0.xml"))));
    // A link to nowhere still occupies its name, although QFile::exists follows the link and
    // reports false. With out.xml a file, out0.xml a folder and out1.xml this link, the first free
    // name is out2.xml.
    ASSERT_EQ(::symlink("/nonexistent-target", QFile::encodeName(path(q("out1.xml"))).constData()), 0);
    EXPECT_EQ(GetUniqueFileName(path(q("out.xml"))), path(q("out2.xml")));
    EXPECT_EQ(GetUniqueFileName(path(q("free.xml"))), path(q("free.xml")));

    // Reserved names are created, so two calls never hand out the same name.
    const QString a = GetUniqueFileNameIn(dir.path(), q("pdf"));
    // The extension may be given with or without its dot; either way the name has one.
    const QString b = GetUniqueFileNameIn(dir.path(), q(".pdf"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(QFileInfo(a).isFile());
    EXPECT_EQ(QFileInfo(a).size(), 0);
    EXPECT_TRUE(a.startsWith(dir.path() + u'/'));
    EXPECT_TRUE(a.endsWith(q("_000.pdf")));
}

TEST(FileUtilTemp, PrivateRunFolder)
{
    const QString run = RunFolderPath();
    struct stat st
    {
    };
    // lstat looks at the name itself, so a symbolic link to a folder would fail the S_ISDIR check
    // below.
    ASSERT_EQ(::lstat(QFile::encodeName(run).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The folder must be open to its owner alone, since temporary files of this process are placed
    // in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    // The temporary folder is given with a trailing delimiter, the application data folder at the
    // end of this test without one.
    EXPECT_EQ(GetTempFolder(), run + u'/');

    const QString t = GetTempFileNameWithExt(q("html"));
    EXPECT_TRUE(t.startsWith(run + u'/'));
    EXPECT_TRUE(QFileInfo(t).isFile());
    EXPECT_TRUE(t.endsWith(q(".html")));
    // The folder exists when the call returns, so a second call cannot be given the same one.
    const QString folder = GetUniqueTempPath();
    EXPECT_TRUE(folder.startsWith(run + u'/'));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_NE(folder, GetUniqueTempPath());
    EXPECT_FALSE(GetAppDataFolder().endsWith(u'/'));
}

TEST(FileUtilTemp, UniqueTempPathFailsWhenNoFolderCanBeMade)
{
    // The run folder is taken away for a moment: gone, or a file in its place.
    const QString run = RunFolderPath();
    // The new name is beside the run folder, so the rename stays on one file system and takes the
    // content along.
    const QString aside = run + q(".aside");
    for (bool fileInPlace : {false, true}) {
        SCOPED_TRACE(fileInPlace);
        ASSERT_TRUE(QDir().rename(run, aside));
        if (fileInPlace) {
            ASSERT_TRUE(testsupport::writeAll(run, "not a folder"));
        }
        QString made;
        try {
            made = GetUniqueTempPath();
            // ADD_FAILURE lets the test run on, where FAIL would return at once and leave the run
            // folder under its other name for the tests that follow.
            ADD_FAILURE() << "a folder that cannot exist was returned: " << made.toStdString();
        } catch (const EFCreateError &e) {
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).startsWith(q("Cannot create a temporary folder in ") + run));
        }
        // The file has to go first, as a folder cannot be renamed onto a file.
        if (fileInPlace)
            QFile::remove(run);
        ASSERT_TRUE(QDir().rename(aside, run));
    }
    // Shows that the folder is usable again after both rounds.
    EXPECT_TRUE(QFileInfo(GetUniqueTempPath()).isDir());
}

TEST(FileUtilTemp, RunFolderRemovedAtExit)
{
    // Run the test above in a child process with its own temporary folder, which must be
    // empty again once the child has ended.
    QTemporaryDir tmp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child builds its run folder below TMPDIR, which makes this folder the place to look for
    // leftovers.
    env.insert(q("TMPDIR"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {q("--gtest_filter=FileUtilTemp.PrivateRunFolder")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code alone proves little, since a run in which the filter matches no test can also
    // end with 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    // Hidden entries are listed too, so a leftover whose name starts with a dot is not missed.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

TEST(FileUtilTemp, TemporaryFileStreamVanishes)
{
    // Compared with this listing and not with an empty one, because earlier tests in the same
    // process may have left files in the run folder.
    const QStringList before = QDir(RunFolderPath()).entryList(QDir::Files | QDir::Hidden);
    {
        TTemporaryFileStream s;
        ASSERT_TRUE(s.isOpen());
        EXPECT_EQ(s.write("hello"), 5);
        // Writing leaves the position at the end, so reading without this step would yield
        // nothing.
        ASSERT_TRUE(s.seek(0));
        EXPECT_EQ(s.readAll(), QByteArray("hello"));
        s.Clear();
        EXPECT_EQ(s.size(), 0);
        // Never visible under a name.
        EXPECT_EQ(QDir(RunFolderPath()).entryList(QDir::Files | QDir::Hidden), before);
    }
}

// The two process ids a test program wrote: itself and the child it started.
void expectBothGone(const QString &PidFile)
{
    const QStringList pids =
        QString::fromLatin1(testsupport::readAll(PidFile)).split(u' ', Qt::SkipEmptyParts);
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(pids.size(), 2);
    // echo ends its line with a newline, which is still attached to the second id and is trimmed
    // here.
    for (const QString &p : pids)
        EXPECT_TRUE(testsupport::waitProcessGone(p.trimmed().toLongLong())) << "pid " << p.toStdString();
}

TEST_F(FileUtilFiles, ExecuteAndWaitKillsProcessGroupOnTimeout)
{
    // sh takes the first argument after the script as $0, so the script writes its own id ($$) and
    // that of the sleeping child ($!) to this file. The final wait keeps the shell alive beyond
    // the limit of 1000 milliseconds.
    const QString pidFile = path(q("pids"));
    // The program starts a child of its own, which must go as well.
    const int code = ExecuteAndWait(
        q("/bin/sh"), {q("-c"), q("/bin/sleep 30 & echo $$ $! > \"$0\"; wait"), pidFile}, dir.path(), 1000);
    // Running out of time is told by this special code and not by an exception, and by then the
    // process has been ended, as the next check shows.
    EXPECT_EQ(code, STILL_ACTIVE_EXIT_CODE);
    expectBothGone(pidFile);

    EXPECT_EQ(ExecuteAndWait(q("/bin/sleep"), {q("30")}, QString(), 200), STILL_ACTIVE_EXIT_CODE);
}

TEST_F(FileUtilFiles, ExecuteAndPollCancelsKillsAndCollects)
{
    // A poll that answers false ends the program and its child.
    const QString pidFile = path(q("pids"));
    // The poll answers true until it has been asked three times and the id file exists. The run is
    // therefore not cancelled before the script has got as far as opening that file, however
    // slowly it starts.
    int polls = 0;
    const int code =
        ExecuteAndPoll(q("/bin/sh"), {q("-c"), q("/bin/sleep 30 & echo $$ $! > \"$0\"; wait"), pidFile},
                       dir.path(), 0, [&] { return ++polls < 3 || !QFileInfo::exists(pidFile); });
    // Cancelling has a code of its own, distinct from the one for a timeout. The limit of 0 passed
    // above does not end the run.
    EXPECT_EQ(code, EXECUTE_CANCELLED_EXIT_CODE);
    EXPECT_GE(polls, 3);
    expectBothGone(pidFile);

    // The poll function may be empty; the time limit then ends the program alone.
    EXPECT_EQ(ExecuteAndPoll(q("/bin/sleep"), {q("30")}, QString(), 200, {}), STILL_ACTIVE_EXIT_CODE);
    // Standard output and standard error are collected into the same buffer, and the exit code 3
    // still comes through.
    QByteArray output;
    EXPECT_EQ(ExecuteAndPoll(
                  q("/bin/sh"), {q("-c"), q("echo out; echo err >&2; exit 3")}, QString(), 0,
                  [] { return true; }, &output),
              3);
    EXPECT_TRUE(output.contains("out\n") && output.contains("err\n")) << output.toStdString();
    // A program that cannot be started raises an exception, so no return value has to stand for
    // that case.
    EXPECT_THROW(ExecuteAndPoll(path(q("no-such-program")), {}, QString(), 0, {}), EOSError);
}

TEST_F(FileUtilFiles, ExecuteAndWaitResults)
{
    EXPECT_EQ(ExecuteAndWait(q("/bin/sh"), {q("-c"), q("exit 7")}, QString(), 0), 7);
    // Arguments reach the program as given: no shell expands them.
    EXPECT_EQ(ExecuteAndWait(q("/bin/sh"),
                             {q("-c"), q("pwd > out; printf %s \"$1\" > arg"), q("sh"), q("$HOME;*")},
                             dir.path(), 0),
              0);
    // In the script "$1" is the argument after the name "sh". Had a shell expanded it on the way,
    // the file would hold a home folder or file names and not these seven characters.
    EXPECT_EQ(testsupport::readAll(path(q("arg"))), QByteArray("$HOME;*"));
    // The canonical path is expected because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(testsupport::readAll(path(q("out"))).trimmed(),
              QFile::encodeName(QDir(dir.path()).canonicalPath()));
    EXPECT_EQ(ExecuteAndWait(q("/bin/true"), {}, QString(), 0, false), 0);
    EXPECT_THROW(ExecuteAndWait(path(q("no-such-program")), {}, QString(), 0), EOSError);
    // An argument of 40000 characters is refused with the same exception as a program that does
    // not exist.
    EXPECT_THROW(ExecuteAndWait(q("/bin/true"), {QString(40000, u'a')}, QString(), 0), EOSError);
}

TEST_F(FileUtilFiles, LoadTextDetectsEncoding)
{
    const QByteArray ascii200 = QByteArray(200, 'a');
    // A byte order mark decides first. Without one, bytes that form valid UTF-8 are read as such,
    // and the rest falls back to Windows-1252: E9 followed by a blank is no UTF-8 sequence, so
    // that row becomes "é", and its bytes 80 and 9F become "€" and "Ÿ". The UTF-8 mark stays in
    // the first line as U+FEFF, while the UTF-16 marks are removed.
    struct
    {
        const char *label;
        // The UTF-16 rows pass their length, 8, because they contain zero bytes, at which the
        // constructor would otherwise stop.
        QByteArray bytes;
        QString firstLine;
        TxStringList::TEncoding enc;
    } cases[] = {
        {"utf8 bom", QByteArray("\xEF\xBB\xBFh\xC3\xA9\r\nx"), QChar(0xFEFF) + QString::fromUtf16(u"h\u00e9"),
         TxStringList::encUTF8},
        {"utf16le bom", QByteArray("\xFF\xFEh\0\xE9\0\n\0", 8), QString::fromUtf16(u"h\u00e9"),
         TxStringList::encUTF16LE},
        {"utf16be bom", QByteArray("\xFE\xFF\0h\0\xE9\0\n", 8), QString::fromUtf16(u"h\u00e9"),
         TxStringList::encUTF16BE},
        {"utf8", QByteArray("\xE2\x82\xAC 5\nx"), QString::fromUtf16(u"\u20AC 5"), TxStringList::encUTF8},
        {"cp1252", QByteArray("caf\xE9 \x80\x9F\nx"), QString::fromUtf16(u"caf\u00e9 \u20AC\u0178"),
         TxStringList::encAnsi},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(testsupport::writeAll(path(q("t.txt")), c.bytes));
        TxStringList list;
        ASSERT_TRUE(list.LoadFromFileEx(path(q("t.txt"))));
        // Stops here when nothing was loaded, as the next line reads the first entry.
        ASSERT_GE(list.Count(), 1) << c.label;
        EXPECT_EQ(list[0], c.firstLine) << c.label;
        EXPECT_EQ(list.Encoding, c.enc) << c.label;
    }

    // Little-endian UTF-16 without a mark is recognised by its zero bytes.
    QByteArray utf16;
    // Each letter is followed by a zero, the low byte first, which makes 400 bytes out of 200
    // letters.
    for (char ch : ascii200)
        utf16 += QByteArray(1, ch) + QByteArray(1, '\0');
    ASSERT_TRUE(testsupport::writeAll(path(q("u16.txt")), utf16));
    TxStringList u;
    ASSERT_TRUE(u.LoadFromFileEx(path(q("u16.txt"))));
    EXPECT_EQ(u[0], QString(200, u'a'));

    // A limit that cuts a character in half still reads UTF-8.
    ASSERT_TRUE(testsupport::writeAll(path(q("cut.txt")), QByteArray("ab\xC3\xA9\xC3\xA9")));
    TxStringList cut;
    // The file has six bytes. A limit of 5 leaves a lone C3 at the end, which is dropped; it must
    // not make the whole text count as invalid UTF-8 and fall back to the single-byte encoding.
    ASSERT_TRUE(cut.LoadFromFileEx(path(q("cut.txt")), 5));
    EXPECT_EQ(cut[0], QString::fromUtf16(u"ab\u00e9"));
    EXPECT_EQ(cut.Encoding, TxStringList::encUTF8);

    TxStringList missing;
    EXPECT_FALSE(missing.LoadFromFileEx(path(q("missing.txt"))));

    // Unlike LoadFromFileEx, DecodeText removes the UTF-8 mark.
    EXPECT_EQ(DecodeText(QByteArray("\xEF\xBB\xBFok")), q("ok"));
    // 93 and 94 cannot start a UTF-8 character, so the bytes are read as Windows-1252, where they
    // are curly quotes.
    EXPECT_EQ(DecodeText(QByteArray("\x93q\x94")), QString::fromUtf16(u"\u201Cq\u201D"));
}

TEST(FileUtilText, SetTextStrTable)
{
    const QString nul(1, QChar(0));
    // With the standard line break, CR, LF and the pair CR LF each end a line, so LF CR counts as
    // two ends and leaves an empty line between "b" and "c". A break at the end of the text adds
    // no empty line. A null character ends the text unless IgnoreNull is set; then reading goes on
    // behind it with a new line. With "|" as the break the text ends at the null even so, and "c"
    // is lost.
    struct
    {
        QString text;
        bool ignoreNull;
        QString lineBreak;
        QStringList lines;
    } cases[] = {
        {q("a\r\nb\rc\nd"), false, q("\r\n"), {q("a"), q("b"), q("c"), q("d")}},
        {q("a\r\n"), false, q("\r\n"), {q("a")}},
        {q("a") + nul + q("b"), false, q("\r\n"), {q("a")}},
        {q("a") + nul + q("b\n\rc\r\n") + nul + q("d"),
         true,
         q("\r\n"),
         {q("a"), q("b"), q(""), q("c"), q("d")}},
        {q("a|b|") + nul + q("c"), true, q("|"), {q("a"), q("b")}},
        {q("a|b"), true, q("|"), {q("a"), q("b")}},
    };
    for (const auto &c : cases) {
        TxStringList l;
        // Both settings steer the splitting, so they have to be in place before SetTextStr is
        // called.
        l.IgnoreNull = c.ignoreNull;
        l.LineBreak = c.lineBreak;
        l.SetTextStr(c.text);
        EXPECT_EQ(l.Strings, c.lines) << c.text.toStdString();
    }
}

TEST_F(FileUtilFiles, WriteReadCopy)
{
    const QString f = path(q("sub/deeper/t.txt"));
    // Folders missing on the way are created. The last argument decides whether the UTF-8 mark is
    // written before the text.
    ASSERT_TRUE(SaveTextToFile(QString::fromUtf16(u"\u00e9"), f, true));
    EXPECT_EQ(testsupport::readAll(f), QByteArray("\xEF\xBB\xBF\xC3\xA9"));
    // Saving again replaces the old content, including the mark.
    ASSERT_TRUE(SaveTextToFile(q("x"), f, false));
    EXPECT_EQ(testsupport::readAll(f), QByteArray("x"));
    ASSERT_TRUE(AppendLineToFile(q("one"), path(q("new/log.txt"))));
    ASSERT_TRUE(AppendLineToFile(q("two"), path(q("new/log.txt"))));
    EXPECT_EQ(testsupport::readAll(path(q("new/log.txt"))), QByteArray("one\r\ntwo\r\n"));

    EXPECT_EQ(ReadFilePrefix(path(q("new/log.txt")), 3), QByteArray("one"));
    // A limit of 0 reads the whole file: two lines of three letters, each with CR LF, are 10
    // bytes.
    EXPECT_EQ(ReadFilePrefix(path(q("new/log.txt")), 0).size(), 10);
    EXPECT_EQ(ReadFilePrefix(path(q("missing")), 3), QByteArray());
    EXPECT_EQ(GetFileSizeByName(path(q("new/log.txt"))), 10);
    // -1 tells a missing file from an empty one, whose size is 0.
    EXPECT_EQ(GetFileSizeByName(path(q("missing"))), -1);

    ASSERT_TRUE(testsupport::writeAll(path(q("src")), "new"));
    ASSERT_TRUE(testsupport::writeAll(path(q("dst")), "old"));
    // An occupied target is replaced by the move.
    EXPECT_TRUE(MoveOrCopyFile(path(q("src")), path(q("dst"))));
    EXPECT_EQ(testsupport::readAll(path(q("dst"))), QByteArray("new"));
    EXPECT_TRUE(MoveOrCopyFile(path(q("dst")), path(q("moved"))));
    EXPECT_FALSE(QFile::exists(path(q("dst"))));
    EXPECT_TRUE(CopyFileForceDir(path(q("moved")), path(q("a/b/c"))));
    // Copying a second time must also succeed, over the file the first copy made.
    EXPECT_TRUE(CopyFileForceDir(path(q("moved")), path(q("a/b/c"))));
    EXPECT_EQ(testsupport::readAll(path(q("a/b/c"))), QByteArray("new"));
    EXPECT_FALSE(CopyFileForceDir(path(q("missing")), path(q("a/b/d"))));
    // An empty name in the list is passed over and does not stop the deletion of the others.
    DeleteListedFiles({path(q("moved")), QString()});
    EXPECT_FALSE(QFile::exists(path(q("moved"))));

    EXPECT_TRUE(PathExists(path(q("a/b/"))));
    EXPECT_FALSE(PathExists(path(q("zz"))));
    EXPECT_FALSE(ForceFolder(QString()));
    EXPECT_FALSE(IsFolderReadOnly(dir.path()));
    // A folder that does not exist counts as read-only, so a caller needs no separate check before
    // writing.
    EXPECT_TRUE(IsFolderReadOnly(path(q("no-such-folder"))));
    // After all the calls above no file with this marker in its name may remain in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(q("Tmp$$$")), QStringList());
}

// Bytes that no file system makes smaller.
QByteArray noise(qsizetype Size)
{
    QByteArray bytes(Size, Qt::Uninitialized);
    // The start value is fixed, so the same size gives the same bytes on each call. The move test
    // below relies on this when it builds its expected content anew.
    quint32 x = 2463534242u;
    for (qsizetype i = 0; i < Size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

TEST_F(FileUtilFiles, MoveOrCopyOntoAFullFileSystemKeepsTheSource)
{
    // The disk holds 600 * 1024 = 614400 bytes at most and the source has 621013, so the content
    // cannot fit, whatever else is on it.
    testsupport::TSmallDisk disk(600 * 1024, dir.path());
    if (!disk.IsValid())
        GTEST_SKIP() << "no second file system for the copy";
    const QByteArray bytes = noise(621013);
    const QString source = path(q("big.xml"));
    const struct
    {
        // The three helpers share one signature, so one loop can run them all against the same
        // rules.
        const char *Name;
        bool (*Move)(const QString &, const QString &, QString *);
        const char *Occupant; // what the target holds before ("" nothing)
    } cases[] = {
        {"move", MoveOrCopyFile, ""},
        {"move onto a taken name", MoveOrCopyFile, "old"},
        {"replace", ReplaceFile, "old"},
        {"copy", CopyFileForceDir, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(testsupport::writeAll(source, bytes));
        const QString target = disk.File(q("big.xml"));
        // Clears what the previous case left, so that a case without an occupant starts with a
        // free name.
        QFile::remove(target);
        if (*c.Occupant) {
            ASSERT_TRUE(testsupport::writeAll(target, c.Occupant));
        }
        QString error;
        bool moved = true;
        {
            // Lives in a block of its own, so it is destroyed before the checks below and before
            // the next case writes its files.
            const testsupport::TSmallDisk::TFull full(disk);
            moved = c.Move(source, target, &error);
        }
        EXPECT_FALSE(moved);
        // The system's reason: the disk is full, or (under the size limit) the file too large.
        EXPECT_TRUE(error == GetSystemErrorText(ENOSPC) || error == GetSystemErrorText(EFBIG))
            << error.toStdString();
        // The source may be deleted only after the target is complete, so a failed move must leave
        // it whole.
        EXPECT_EQ(testsupport::readAll(source), bytes);
        // An occupant survives with its old content, and a free name stays free.
        EXPECT_EQ(QFile::exists(target), *c.Occupant != 0);
        if (*c.Occupant) {
            EXPECT_EQ(testsupport::readAll(target), QByteArray(c.Occupant));
        }
        // Nothing half-written stays behind.
        EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).size(), *c.Occupant ? 1 : 0);
    }
}

TEST_F(FileUtilFiles, MoveToAnotherFileSystemKeepsModeAndTimes)
{
    testsupport::TSmallDisk disk(1 << 20, dir.path());
    if (!disk.IsValid())
        GTEST_SKIP() << "no second file system for the copy";
    const QString source = path(q("a.xml"));
    ASSERT_TRUE(testsupport::writeAll(source, noise(70000)));
    // A rename cannot cross file systems, so the content has to be copied, and a new file would
    // get a default mode and the current time unless both are carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set after the content is written, because writing would change the modification time again.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);
    const QString target = disk.File(q("a.xml"));
    QString error;
    ASSERT_TRUE(MoveOrCopyFile(source, target, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(testsupport::readAll(target), noise(70000));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask covers the set-id and sticky bits as well, so none of them may appear on the copy.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{q("a.xml")});
}

// A move to a free name takes the name, or the first free numbered one after it, on the same file
// system and on another; a file another program puts at the name being taken is never replaced.
TEST_F(FileUtilFiles, AMoveToAFreeNameNeverReplacesWhatAppearsThere)
{
    testsupport::TSmallDisk disk(1 << 20, dir.path());
    if (!disk.IsValid())
        GTEST_SKIP() << "no second file system for the copy";
    // The hook outlives the test and captures its local variables by reference. The guard clears
    // it on each way out, also when a failed ASSERT returns early.
    const auto unhook = qScopeGuard([] { FreeNameHook() = nullptr; });
    for (const bool otherFileSystem : {false, true}) {
        for (const bool appears : {false, true}) {
            SCOPED_TRACE((otherFileSystem ? "another file system" : "the same file system") +
                         std::string(appears ? ", a file appears at the name" : ""));
            const QString folder = otherFileSystem ? disk.Path() : path(q("out"));
            // Empties the folder, so the names taken in the previous round are free again.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            const QString source = path(q("part.json"));
            ASSERT_TRUE(testsupport::writeAll(source, "part"));
            ASSERT_TRUE(testsupport::writeAll(folder + q("/all.json"), "earlier"));
            // Called with a candidate name before it is taken. In the rounds with a rival, a file
            // is put at "all(1).json" at that moment, so the move has to notice it and go on to
            // "all(2).json".
            FreeNameHook() = [&](const QString &Name) {
                if (appears && Name == folder + q("/all(1).json") && !QFile::exists(Name))
                    testsupport::writeAll(Name, "another program's");
            };
            // The name goes in as the one wanted and comes back as the one taken.
            QString name = folder + q("/all.json"), error;
            ASSERT_TRUE(MoveToFreeName(source, name, &error)) << error.toStdString();
            EXPECT_EQ(name, folder + (appears ? q("/all(2).json") : q("/all(1).json")));
            EXPECT_EQ(testsupport::readAll(name), QByteArray("part"));
            EXPECT_FALSE(QFile::exists(source));
            EXPECT_EQ(testsupport::readAll(folder + q("/all.json")), QByteArray("earlier"));
            if (appears) {
                EXPECT_EQ(testsupport::readAll(folder + q("/all(1).json")), QByteArray("another program's"));
            }
            // The earlier file and the moved one make 2, the rival's file makes 3. Any more would
            // be a temporary file left behind.
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), appears ? 3 : 2);
        }
    }
}

TEST_F(FileUtilFiles, DeleteDirectoryStaysInsideTheFolder)
{
    QTemporaryDir outside;
    ASSERT_TRUE(testsupport::writeAll(outside.path() + q("/keep.txt"), "k"));
    ASSERT_TRUE(testsupport::writeAll(path(q("t/f1")), "1"));
    ASSERT_TRUE(testsupport::writeAll(path(q("t/.hidden")), "1"));
    ASSERT_TRUE(testsupport::writeAll(path(q("t/s/s2/f2")), "2"));
    // The link leads out of the folder to be deleted. Following it would destroy keep.txt, which
    // is checked at the end.
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(path(q("t/s/link"))).constData()),
              0);

    // With both flags false only the files directly in the folder go; its subfolders and their
    // content stay.
    EXPECT_TRUE(DeleteDirectory(path(q("t")), false, false));
    EXPECT_FALSE(QFile::exists(path(q("t/f1"))));
    EXPECT_TRUE(QFile::exists(path(q("t/s/s2/f2"))));

    // With both flags true the whole tree goes, the folder itself included, and a trailing
    // delimiter makes no difference. The link inside is removed as an entry and its target is left
    // alone.
    EXPECT_TRUE(DeleteDirectory(path(q("t/")), true, true));
    EXPECT_FALSE(QFileInfo::exists(path(q("t"))));
    EXPECT_TRUE(QFile::exists(outside.path() + q("/keep.txt")));

    // A link named as the folder is not followed.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside.path()).constData(), QFile::encodeName(path(q("l"))).constData()),
        0);
    EXPECT_FALSE(DeleteDirectory(path(q("l")), true, true));
    EXPECT_TRUE(QFile::exists(outside.path() + q("/keep.txt")));
    EXPECT_FALSE(DeleteDirectory(path(q("missing")), true, true));
}

TEST_F(FileUtilFiles, ShortFileNameCopiesOnlyWhenNeeded)
{
    const QString plain = path(q("plain.txt"));
    const QString spaced = path(q("with space%.TXT"));
    ASSERT_TRUE(testsupport::writeAll(plain, "p"));
    ASSERT_TRUE(testsupport::writeAll(spaced, "s"));
    // Declared outside the block, since the name is needed after the object that owns the copy is
    // gone.
    QString copy;
    {
        auto p = GetShortFileName(plain);
        // A name without awkward characters is handed back as it is, with no copy made.
        EXPECT_EQ(p->ShortName(), plain);
        auto s = GetShortFileName(spaced);
        EXPECT_EQ(s->ShortName2(), spaced);
        // The blank and "%" call for a copy under a plain name, with the extension in lower case.
        // ShortName2 still gives the original. Asking again returns the same copy, which is
        // deleted together with its object.
        copy = s->ShortName();
        EXPECT_NE(copy, spaced);
        EXPECT_TRUE(copy.endsWith(q(".txt")));
        EXPECT_EQ(testsupport::readAll(copy), QByteArray("s"));
        EXPECT_EQ(s->ShortName(), copy);
    }
    EXPECT_FALSE(QFile::exists(copy));

    // A missing file raises no exception: a name is still returned, and ErrorStr holds the reason.
    TShortFileName bad(path(q("missing file.txt")));
    EXPECT_FALSE(bad.ShortName().isEmpty());
    EXPECT_FALSE(bad.ErrorStr.isEmpty());
}

TEST_F(FileUtilFiles, FileKindsAndDates)
{
    // A single letter with a zero byte is not enough to count as UTF-16, but two such pairs are. A
    // byte order mark decides at once, even with an odd number of bytes after it.
    ASSERT_TRUE(testsupport::writeAll(path(q("two")), QByteArray("a\0", 2)));
    ASSERT_TRUE(testsupport::writeAll(path(q("u16")), QByteArray("a\0b\0", 4)));
    ASSERT_TRUE(testsupport::writeAll(path(q("bom")), QByteArray("\xFF\xFEx", 3)));
    ASSERT_TRUE(testsupport::writeAll(path(q("txt")), QByteArray("abc")));
    EXPECT_FALSE(IsUnicodeTextFile(path(q("two"))));
    EXPECT_TRUE(IsUnicodeTextFile(path(q("u16"))));
    EXPECT_TRUE(IsUnicodeTextFile(path(q("bom"))));
    EXPECT_FALSE(IsUnicodeTextFile(path(q("txt"))));
    EXPECT_TRUE(SameBytes(QByteArray("ab"), QByteArray("ab")));
    EXPECT_FALSE(SameBytes(QByteArray("ab"), QByteArray("abc")));

    QFile f(path(q("txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QDateTime when(QDate(2020, 5, 17), QTime(13, 45, 31));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    // The value counts days from 1899-12-30 with the time as a fraction: 13:45:30 is 49530
    // seconds, or about 0.5733 of a day. The file was stamped with second 31, but file dates come
    // back in steps of two seconds, so 30 is expected.
    const double expected =
        QDate(1899, 12, 30).daysTo(QDate(2020, 5, 17)) + (13 * 3600 + 45 * 60 + 30) / 86400.0;
    EXPECT_NEAR(GetFileDateByName(path(q("txt"))), expected, 1e-9);
    EXPECT_EQ(GetFileDateByName(path(q("missing"))), 0);
    // 1970-01-01 00:00 UTC as a file time.
    const double epochLocal = QDate(1899, 12, 30).daysTo(QDateTime::fromMSecsSinceEpoch(0).date()) +
                              QDateTime::fromMSecsSinceEpoch(0).time().msecsSinceStartOfDay() / 86400000.0;
    // The expected value is built from the local time of the same instant, so the check holds in
    // any time zone.
    EXPECT_NEAR(FileTimeToLocalDateTime(116444736000000000LL), epochLocal, 1e-9);
    EXPECT_EQ(FileTimeToLocalDateTime(-1), 0);
}

class FileUtilFormat : public ::testing::Test
{
protected:
    // Separators in numbers depend on the default locale, which belongs to the whole process. It
    // is fixed for each test and reset afterwards, which also undoes the switch to German made
    // within a test.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(FileUtilFormat, SizesTable)
{
    struct
    {
        qint64 size;
        // When true, a size moves to the next unit as soon as it reaches 1024 of the current one.
        // When false it moves later: 1536 is still written in bytes, and 2097152 as 2097152 / 1024
        // = 2,048.00 KB.
        bool exact;
        const char *text;
    } cases[] = {{1536, true, "1.50 KB"},
                 {1536, false, "1,536"},
                 {1023, true, "1,023"},
                 {2097152, true, "2.00 MB"},
                 {2097152, false, "2,048.00 KB"},
                 {3221225472LL, true, "3.00 GB"},
                 {0, false, "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(FormatFileSize(c.size, c.exact), q(c.text)) << c.size;

    // The comma separates thousands in this locale and is dropped, so "1,5 K" is 15 * 1024 =
    // 15360. After the first decimal point further ones are ignored: "1.2.5K" is 1.25 * 1024 =
    // 1280. Text without a number gives 0.
    struct
    {
        const char *text;
        qint64 bytes;
    } parse[] = {
        {"1.5 MB", 1572864}, {"2 GB", 2147483648LL}, {"10k", 10240}, {"12", 12}, {"7 b", 7}, {"x", 0},
        {"1.2.5K", 1280},    {"1,5 K", 15360}};
    for (const auto &c : parse)
        EXPECT_EQ(StrToByteSize(q(c.text)), c.bytes) << c.text;
    // Where "," is no thousands separator it is a decimal point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Now 1.5 * 1024 = 1536, and the next line shows that the point is still accepted as a decimal
    // sign.
    EXPECT_EQ(StrToByteSize(q("1,5 K")), 1536);
    EXPECT_EQ(StrToByteSize(q("1.5 K")), 1536);
}

TEST_F(FileUtilFormat, RectsAndSizes)
{
    const QRect def(QPoint(10, 20), QPoint(30, 40));
    // Compares the raw corner values, as QRect's own width and height come out one larger than
    // their difference.
    auto coords = [](const QRect &r) {
        int a, b, c, d;
        r.getCoords(&a, &b, &c, &d);
        return std::vector<int>{a, b, c, d};
    };
    // Brackets of any of the three kinds are ignored. A missing or unreadable number is taken from
    // the same position of the default, but a single number is not enough and yields the default
    // whole.
    EXPECT_EQ(coords(StrToRectDef(q("[1, 2, 3]"), def)), (std::vector<int>{1, 2, 30, 40}));
    EXPECT_EQ(coords(StrToRectDef(q("(1,2,3,4)"), def)), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(coords(StrToRectDef(q("{1, x, 3, 4}"), def)), (std::vector<int>{1, 20, 3, 4}));
    EXPECT_EQ(coords(StrToRectDef(q("5"), def)), (std::vector<int>{10, 20, 30, 40}));
    // Only a small "x" separates the two numbers. Text without it is one value for both sides, as
    // with " 64 ". "800X600" is such a text and no number, so both sides fall back to the default
    // height, 2.
    EXPECT_EQ(StrToSizeDef(q("800 x 600"), QSize(1, 2)), QSize(800, 600));
    EXPECT_EQ(StrToSizeDef(q("800X600"), QSize(1, 2)), QSize(2, 2));
    EXPECT_EQ(StrToSizeDef(q("abc x 600"), QSize(1, 2)), QSize(1, 600));
    EXPECT_EQ(StrToSizeDef(q(" 64 "), QSize(1, 2)), QSize(64, 64));

    // Heights come before widths in the arguments: an image 400 wide and 100 high goes into a box
    // 200 wide and 100 high. Fitting halves it to 200 by 50, centred with 25 above. Covering keeps
    // the height of 100, so the width of 400 sticks out by 100 on each side.
    QRect r;
    FitRectInBox(false, false, r, 100, 400, 100, 200); // wide image into a box: fit to width
    EXPECT_EQ(coords(r), (std::vector<int>{0, 25, 200, 75}));
    FitRectInBox(true, false, r, 100, 400, 100, 200); // cover: fill the height
    EXPECT_EQ(coords(r), (std::vector<int>{-100, 0, 300, 100}));
    FitRectInBox(false, false, r, 10, 20, 100, 200); // small image stays, centred
    EXPECT_EQ(coords(r), (std::vector<int>{90, 45, 110, 55}));
    FitRectInBox(false, true, r, 10, 20, 100, 200); // stretched
    EXPECT_EQ(coords(r), (std::vector<int>{0, 0, 200, 100}));
    // Plain right minus left, 200 - 0, where QRect::width() would say 201.
    EXPECT_EQ(RectWidth(r), 200);
    EXPECT_EQ(RectHeightOf(r), 100);
    OffsetRectBy(r, 5, 6);
    EXPECT_EQ(coords(r), (std::vector<int>{5, 6, 205, 106}));

    // The product does not fit in 64 bits, so it must be formed in a wider type. The half left
    // over is cut off here, whereas MulDiv below rounds it.
    EXPECT_EQ(MulDiv64(INT64_MAX, 4, 8), INT64_MAX / 2);
    EXPECT_EQ(MulDiv64(1, 2, 0), 0);
    // Rounded to the nearest, halves away from zero.
    EXPECT_EQ(MulDiv(63, 1, 6), 11);
    EXPECT_EQ(MulDiv(-63, 1, 6), -11);
    EXPECT_EQ(MulDiv(63, -1, 6), -11);
    EXPECT_EQ(MulDiv(7, 3, 2), 11);
    EXPECT_EQ(MulDiv(20, 1, 6), 3);
    // A zero divisor gives -1 here but 0 from MulDiv64.
    EXPECT_EQ(MulDiv(5, 5, 0), -1);
    EXPECT_EQ(SignOf(-0.5), -1);
    EXPECT_EQ(SignOf(0), 0);
    EXPECT_EQ(SignOf(std::nan("")), 1);
    int a = 1, b = 2;
    SwapInt(a, b);
    EXPECT_EQ(a * 10 + b, 21);
}

TEST(FileUtilFormatting, ColoursAndEscapes)
{
    double h, s, l;
    ColorToHSL(0x808080, h, s, l);
    // Grey has no hue, which is marked by -1, and the way back must accept that mark. HSLToColor
    // takes its arguments in the opposite order: lightness, saturation, hue.
    EXPECT_EQ(s, 0);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(HSLToColor(l, s, h), 0x808080);
    // The way through floating point and back must give the exact colour, so the conversion has to
    // round and not cut off.
    for (TColor c : {0x0000FF, 0x00FF00, 0xFF0000, 0x336699, 0x10E0A0}) {
        ColorToHSL(c, h, s, l);
        EXPECT_EQ(HSLToColor(l, s, h), c) << std::hex << c;
    }
    ColorToHSL(0x0000FF, h, s, l); // pure red in blue-green-red order
    EXPECT_NEAR(h, 0, 1e-12);
    EXPECT_NEAR(l, 0.5, 1e-12);
    // The lightness of pure red, 0.5, is multiplied by the factor: 2 gives 1, which is white, and
    // 0 gives black.
    EXPECT_EQ(ChangeColorLightness(0x0000FF, 2), 0xFFFFFF);
    EXPECT_EQ(ChangeColorLightness(0x0000FF, 0), 0);

    EXPECT_EQ(HTMLEscape(q("a<b> & \"c\"/;=")), q("a&lt;b&gt; &amp; &quot;c&quot;/;="));
    EXPECT_EQ(HTMLEscape(q("a<b>"), 1), q("a<b>"));
    // Characters outside ASCII, and "-" and "." too, become decimal references, while the control
    // character vanishes. The emoji is one reference and not two, so surrogate pairs are joined
    // first.
    EXPECT_EQ(HTMLEscape(QString::fromUtf16(u"\u00e9-\x01.\U0001F600")), q("&#233;&#45;&#46;&#128512;"));
    // The text ends at a null character, as it does for StringToUTF8Bytes below.
    EXPECT_EQ(HTMLEscape(q("a") + QChar(0) + q("b")), q("a"));

    EXPECT_EQ(StringToUTF8Bytes(QString::fromUtf16(u"\u00e9") + QChar(0) + q("x")), QByteArray("\xC3\xA9"));
    // E2 82 are the first two bytes of a three-byte character, and such an unfinished end is
    // dropped.
    EXPECT_EQ(UTF8BytesToString(QByteArray("a\xC3\xA9\xE2\x82")), QString::fromUtf16(u"a\u00e9"));
    EXPECT_TRUE(IsIgnorableChar(QChar(0x200E)));
    EXPECT_FALSE(IsIgnorableChar(QChar(0x200F)));
}

TEST(FileUtilShell, ParseUrlTable)
{
    struct
    {
        const char *url, *host;
        // -1 stands for a port that ParseURL leaves untouched.
        int port;
        const char *path, *user, *pass;
    } cases[] = {
        {"http://u:p:w@host:8080/a/b@c", "host", 8080, "/a/b@c", "u", "p:w"},
        {"https://example.org", "example.org", -1, "-", "-", "-"},
        {"ftp://me@h/x", "h", -1, "/x", "me", "-"},
        {"h:port/", "h", 0, "/", "-", "-"},
    };
    for (const auto &c : cases) {
        // Filled with markers beforehand, because ParseURL writes only the parts it finds and a
        // caller's defaults survive. The user name ends at the first colon, so "u:p:w" has the
        // password "p:w". An "@" after the host belongs to the path, and a port that is no number
        // gives 0.
        QString host = q("-"), path = q("-"), user = q("-"), pass = q("-");
        quint16 port = 0xFFFF;
        ParseURL(q(c.url), host, port, path, user, pass);
        EXPECT_EQ(host, q(c.host)) << c.url;
        EXPECT_EQ(int(port), c.port < 0 ? 0xFFFF : c.port) << c.url;
        EXPECT_EQ(path, q(c.path)) << c.url;
        EXPECT_EQ(user, q(c.user)) << c.url;
        EXPECT_EQ(pass, q(c.pass)) << c.url;
    }
}

TEST(FileUtilShell, OpenLinkRefusesOtherSchemes)
{
    QStringList shown;
    // Takes the place of the message shown to the user, so each refused link can be counted and
    // its text compared.
    SetOpenLinkMessageHandler([&](const QString &m) { shown << m; });
    EXPECT_FALSE(OpenLink(q("file:///etc/passwd")));
    EXPECT_FALSE(OpenLink(q("javascript:alert(1)"), q("custom")));
    EXPECT_FALSE(OpenLink(q("/usr/bin/xterm")));
    // The handler refers to the local list, so it must be removed before the test ends.
    SetOpenLinkMessageHandler(nullptr);
    // Each refusal reports exactly once. Stopping here on a mismatch also protects the indexed
    // reads that follow.
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[0], q("Please, open link \rfile:///etc/passwd\rfor more details"));
    EXPECT_EQ(shown[1], q("custom"));
    EXPECT_EQ(GetShortcutTarget(q("/no/such/link")), QString());
    EXPECT_FALSE(GetSystemErrorText(ENOENT).isEmpty());
    EXPECT_EQ(GetDefaultAnsiCodePage(), q("65001"));
}

} // namespace
