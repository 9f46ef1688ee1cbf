// The word processor runner, RTF to DOCX and the text converters: stand-in programs for the
// failure paths, the real LibreOffice (when installed) for HTML to RTF.
#include "Common/xFileUtil.h"
#include "Converter/HTML/MSConv.h"
#include "Converter/HTML/xRichUtils.h"
#include "Converter/HTML/xService.h"
#include "Converter/HTML/xWordUtils.h"
#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLConvProp.h"
#include "OfficeProfile.h"
#include "Platform/RunFolder.h"
#include "RtfText.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <climits>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
// After the option set it reads.
#include "../XML/HighlightTestSupport.h"

using testsupport::readAll;
using testsupport::writeAll;

namespace {

const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Consolas;}}"
                        "{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs20 {\\cf1\\b <a>}\\par\\tab x\\par}";

// The process's umask, set for a scope.
class TUmaskScope
{
public:
    explicit TUmaskScope(mode_t Mask) : saved_(::umask(Mask)) {}
    ~TUmaskScope() { ::umask(saved_); }
    TUmaskScope(const TUmaskScope &) = delete;
    TUmaskScope &operator=(const TUmaskScope &) = delete;

private:
    mode_t saved_;
};

mode_t modeOf(const QString &File)
{
    struct stat st;
    return ::lstat(QFile::encodeName(File).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// A running process as /proc shows it.
struct TProc
{
    qint64 Pid = 0;
    qint64 Parent = 0;
    QByteArray Name;
    QByteArray CommandLine; // arguments separated by spaces
};

QList<TProc> runningProcesses()
{
    QList<TProc> all;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        const QByteArray stat = readAll(folder + QStringLiteral("/stat"));
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z" || fields[0] == "X")
            continue;
        all.append({pid, fields[1].toLongLong(), stat.mid(open + 1, close - open - 1),
                    readAll(folder + QStringLiteral("/cmdline")).replace('\0', ' ')});
    }
    return all;
}

// The processes this one started, and theirs.
QList<TProc> descendants()
{
    const QList<TProc> all = runningProcesses();
    QList<TProc> found;
    QList<qint64> parents{::getpid()};
    while (!parents.isEmpty()) {
        const qint64 parent = parents.takeFirst();
        for (const TProc &p : all)
            if (p.Parent == parent) {
                found << p;
                parents << p.Pid;
            }
    }
    return found;
}

QList<TProc> processesWith(const QByteArray &Argument)
{
    QList<TProc> found;
    for (const TProc &p : runningProcesses())
        if (p.CommandLine.contains(Argument))
            found << p;
    return found;
}

// The file-system names of the Unix sockets the processes hold.
QStringList socketPaths(const QList<TProc> &Procs)
{
    QHash<QByteArray, QByteArray> pathOf; // by inode
    for (const QByteArray &line : readAll(QStringLiteral("/proc/net/unix")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 8 && fields[7].startsWith('/'))
            pathOf.insert(fields[6], fields[7]);
    }
    QStringList paths;
    for (const TProc &p : Procs) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p.Pid);
        for (const QString &fd :
             QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[256];
            const ssize_t n =
                ::readlink(QFile::encodeName(fds + u'/' + fd).constData(), target, sizeof target - 1);
            const QByteArray link(target, n > 0 ? n : 0);
            if (!link.startsWith("socket:["))
                continue;
            const QByteArray path = pathOf.value(link.mid(8, link.size() - 9));
            if (!path.isEmpty() && !paths.contains(QFile::decodeName(path)))
                paths << QFile::decodeName(path);
        }
    }
    return paths;
}

QString names(const QList<TProc> &Procs)
{
    QStringList out;
    for (const TProc &p : Procs)
        out << QStringLiteral("%1 %2").arg(p.Pid).arg(QString::fromLocal8Bit(p.CommandLine.left(200)));
    return out.join(QStringLiteral("; "));
}

class WordUtilsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        savedPath_ = WordProcessorPath();
        savedTimeout_ = WordProcessorTimeout();
        savedPerMiB_ = WordProcessorTimeoutPerMiB();
        savedServer_ = WordProcessorServer();
        savedProfile_ = WordProcessorProfile();
        savedTemplate_ = WordProcessorProfileTemplate();
        // Stand-ins make no template; the test of the template names its own.
        WordProcessorProfileTemplate().clear();
    }
    void TearDown() override
    {
        WordProcessorPath() = savedPath_;
        WordProcessorTimeout() = savedTimeout_;
        WordProcessorTimeoutPerMiB() = savedPerMiB_;
        WordProcessorServer() = savedServer_;
        WordProcessorProfile() = savedProfile_;
        WordProcessorProfileTemplate() = savedTemplate_;
    }
    QString path(const QString &Name) const { return dir_.filePath(Name); }

    // Text with @MODE@ replaced by Mode and every other @name@ by the path of name in the test's
    // folder, written as the script Name there.
    QString writeScript(const QString &Name, QByteArray Text, const char *Mode) const
    {
        Text.replace("@MODE@", Mode);
        for (const char *file : {"pids", "tmpdirs", "server.log", "umasks"})
            Text.replace('@' + QByteArray(file) + '@', QFile::encodeName(path(QLatin1String(file))));
        const QString script = path(Name);
        EXPECT_TRUE(writeAll(script, Text));
        return script;
    }

    // A stand-in for soffice that notes its process ids in "pids", its umask in "umasks" and its
    // start in the profile's "user/starts", and then either copies its source into the output
    // folder under the asked extension ("copy"), fails ("fail") or hangs with a child of its own
    // ("hang").
    void standIn(const char *Mode)
    {
        const QString script =
            writeScript(QStringLiteral("soffice"),
                        "#!/bin/sh\n"
                        "pids='@pids@'\n"
                        "ext=; out=; src=; profile=\n"
                        "while [ $# -gt 0 ]; do\n"
                        "  case \"$1\" in\n"
                        "    --convert-to) ext=${2%%:*}; shift ;;\n"
                        "    --outdir) out=$2; shift ;;\n"
                        "    -env:UserInstallation=file://*) "
                        "profile=${1#-env:UserInstallation=file://} ;;\n"
                        "    *) src=$1 ;;\n"
                        "  esac\n"
                        "  shift\n"
                        "done\n"
                        "echo $$ >> \"$pids\"\n"
                        "umask >> '@umasks@'\n"
                        "mkdir -p \"$profile/user\" && echo $$ >> \"$profile/user/starts\"\n"
                        "[ @MODE@ = fail ] && exit 1\n"
                        "echo \"$TMPDIR\" >> '@tmpdirs@'\n"
                        "mkdir \"$TMPDIR/lu$$.tmp\"\n"
                        "if [ @MODE@ = hang ]; then\n"
                        "  sleep 30 & echo $! >> \"$pids\"; wait\n"
                        "fi\n"
                        "name=$(basename \"$src\")\n"
                        "cp \"$src\" \"$out/${name%.*}.$ext\"\n",
                        Mode);
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        WordProcessorPath() = script;
    }
    // The stand-in of Mode placed as an installation's program, "office/program/soffice", beside
    // that installation's configuration "office/share/registry/main.xcd" holding Xcd; answers the
    // program's path.
    QString installedStandIn(const char *Mode, const QByteArray &Xcd)
    {
        standIn(Mode);
        QDir().mkpath(path(QStringLiteral("office/program")));
        QDir().mkpath(path(QStringLiteral("office/share/registry")));
        const QString program = path(QStringLiteral("office/program/soffice"));
        QFile::remove(program);
        EXPECT_TRUE(QFile::rename(WordProcessorPath(), program));
        EXPECT_TRUE(writeAll(path(QStringLiteral("office/share/registry/main.xcd")), Xcd));
        WordProcessorPath() = program;
        return program;
    }
    // A stand-in for the session's client of the program, in Python as the real one: notes its
    // start, its TMPDIR and arguments, its umask and each request in "server.log", starts a child
    // standing in for the program, and answers as the real client does. "refuse" answers an error
    // at its start (no bridge); otherwise a source named hang* hangs, one named die* ends it, and
    // the first time only, one named once* ends it, one named ended* is answered as the client
    // answers when the program ended under it, and one named last* is converted and then the
    // client ends as it does when the program ends between two files.
    void serverStandIn(const char *Mode)
    {
        const QString script = writeScript(
            QStringLiteral("server.py"),
            "import json, os, shutil, subprocess, sys, time\n"
            "LOG = '@server.log@'\n"
            "def note(*words):\n"
            "    with open(LOG, 'a') as f:\n"
            "        f.write(' '.join(str(w) for w in words) + '\\n')\n"
            "tmp = os.environ['TMPDIR']\n"
            "os.mkdir(os.path.join(tmp, 'lu%d.tmp' % os.getpid()))\n"
            "child = subprocess.Popen(['sleep', '600'])\n"
            "note('start', os.getpid(), child.pid, tmp, *sys.argv[1:])\n"
            "mask = os.umask(0)\n"
            "os.umask(mask)\n"
            "note('umask', '%04o' % mask)\n"
            "def first_time(name):\n"
            "    seen = os.path.join(os.path.dirname(LOG), name + '.seen')\n"
            "    if os.path.exists(seen):\n"
            "        return False\n"
            "    open(seen, 'w').close()\n"
            "    return True\n"
            "def answer(**kw):\n"
            "    print(json.dumps(kw), flush=True)\n"
            "if '@MODE@' == 'refuse':\n"
            "    answer(error='no bridge')\n"
            "    sys.exit(3)\n"
            "print('not an answer', flush=True)\n"
            "answer(ready=True)\n"
            "for line in sys.stdin:\n"
            "    r = json.loads(line)\n"
            "    name = os.path.basename(r['source'])\n"
            "    note('convert', r['to'], r['infilter'] or '-', name)\n"
            "    if name.startswith('hang'):\n"
            "        time.sleep(600)\n"
            "    if name.startswith('die') or (name.startswith('once') and first_time(name)):\n"
            "        sys.exit(9)\n"
            "    if name.startswith('ended') and first_time(name):\n"
            "        answer(ok=False, ended=True, error='The word processor ended (exit code 137)')\n"
            "        sys.exit(4)\n"
            "    out = os.path.splitext(name)[0] + '.' + r['to'].split(':')[0]\n"
            "    shutil.copy(r['source'], os.path.join(r['outdir'], out))\n"
            "    answer(ok=True)\n"
            "    if name.startswith('last'):\n"
            "        sys.exit(4)\n",
            Mode);
        WordProcessorServer() = {QStringLiteral("/usr/bin/python3"), script};
    }
    // The lines of server.log that start with Word, without it.
    QList<QStringList> serverLog(const QString &Word) const
    {
        QList<QStringList> lines;
        for (const QString &line : QString::fromUtf8(readAll(path(QStringLiteral("server.log"))))
                                       .split(u'\n', Qt::SkipEmptyParts)) {
            QStringList words = line.split(u' ');
            if (words.takeFirst() == Word)
                lines << words;
        }
        return lines;
    }
    // Every start of the session's client: it, its child and its temporary folder are gone, and
    // the folder was one of the run folder's.
    void expectServersGone()
    {
        for (const QStringList &start : serverLog(QStringLiteral("start"))) {
            ASSERT_GE(start.size(), 3);
            EXPECT_TRUE(testsupport::waitProcessGone(start[0].toLongLong()));
            EXPECT_TRUE(testsupport::waitProcessGone(start[1].toLongLong()));
            EXPECT_TRUE(start[2].startsWith(RunFolderPath() + u'/')) << start[2].toStdString();
            EXPECT_FALSE(QFileInfo::exists(start[2])) << start[2].toStdString();
        }
    }
    QString rtfFile(const QString &Name)
    {
        const QString file = path(Name);
        EXPECT_TRUE(writeAll(file, kRtf));
        return file;
    }
    QStringList startedPids() const
    {
        return QString::fromLatin1(readAll(dir_.filePath(QStringLiteral("pids"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // The temporary folders the stand-in was given: in the run folder, and gone with it.
    void expectTempFoldersGone()
    {
        const QStringList folders =
            QString::fromUtf8(readAll(path(QStringLiteral("tmpdirs")))).split(u'\n', Qt::SkipEmptyParts);
        EXPECT_FALSE(folders.isEmpty());
        for (const QString &f : folders) {
            EXPECT_TRUE(f.startsWith(RunFolderPath() + u'/')) << f.toStdString();
            EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        }
    }
    // A poll that holds the runner until the hanging stand-in has started its child (its second
    // pid): a loaded machine may take longer than a short time limit to start a shell, and a
    // stand-in stopped before that leaves no child to find.
    TWordPoll childStarted() const
    {
        return [this] {
            const QDeadlineTimer deadline(10000);
            while (startedPids().size() < 2 && !deadline.hasExpired())
                QThread::msleep(5);
            return true;
        };
    }
    // A stand-in that hangs past a short time limit, and the run that waits for its child.
    TWordRun hangingRun()
    {
        standIn("hang");
        WordProcessorTimeout() = 300;
        WordProcessorTimeoutPerMiB() = 0;
        TWordRun run;
        run.Poll = childStarted();
        return run;
    }
    // The stand-in and the child it started.
    void expectAllGone()
    {
        const QStringList pids = startedPids();
        ASSERT_EQ(pids.size(), 2);
        for (const QString &p : pids)
            EXPECT_TRUE(testsupport::waitProcessGone(p.toLongLong())) << "pid " << p.toStdString();
    }

    // A profile of the test's own, which a killed program may leave half written, copied from the
    // shared one: that spares the program its first start once an earlier test has made it.
    QString profileCopy()
    {
        const QString profile = path(QStringLiteral("profile"));
        EXPECT_TRUE(QDir().mkpath(profile));
        TSharedOfficeProfile shared;
        QDirIterator it(WordProcessorProfile(), QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString target =
                profile + u'/' + QDir(WordProcessorProfile()).relativeFilePath(it.filePath());
            EXPECT_TRUE(QDir().mkpath(QFileInfo(target).absolutePath()));
            EXPECT_TRUE(QFile::copy(it.filePath(), target)) << target.toStdString();
        }
        return profile;
    }

    // Within TimeoutMs no process runs with Argument; any that does is killed, so that nothing of
    // ours stays running after the test.
    static void expectNoneLeftWith(const QByteArray &Argument, int TimeoutMs)
    {
        QList<TProc> left = processesWith(Argument);
        for (const QDeadlineTimer gone(TimeoutMs); !left.isEmpty() && !gone.hasExpired();
             left = processesWith(Argument))
            QThread::msleep(20);
        EXPECT_TRUE(left.isEmpty()) << names(left).toStdString();
        for (const TProc &p : left)
            ::kill(pid_t(p.Pid), SIGKILL);
    }

    // This test executable started again as a program that converts with the real word processor
    // (WordProcessorChild below) on Road, "kept" or "once", with Tmp as its temporary folder.
    void startConvertingChild(QProcess &Child, const QString &Tmp, const QString &Road) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), Tmp);
        env.insert(QStringLiteral("KOVELTA_WORD_CHILD"), dir_.path());
        env.insert(QStringLiteral("KOVELTA_WORD_CHILD_ROAD"), Road);
        Child.setProcessEnvironment(env);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        Child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=WordProcessorChild.DISABLED_ConvertsUntilKilled"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
    }

    QTemporaryDir dir_;
    QString savedPath_, savedProfile_, savedTemplate_;
    QStringList savedServer_;
    int savedTimeout_ = 0, savedPerMiB_ = 0;
};

TEST_F(WordUtilsTest, HangingWordProcessorIsKilledWithItsGroup)
{
    TWordRun run = hangingRun();
    const QString rtf = path(QStringLiteral("a.rtf"));
    ASSERT_TRUE(writeAll(rtf, kRtf));
    EXPECT_FALSE(ConvertWithWord(rtf, path(QStringLiteral("a.docx")), &run));
    EXPECT_FALSE(run.Cancelled);
    EXPECT_TRUE(run.Error.contains(QStringLiteral("did not finish"))) << run.Error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("a.docx"))));
    EXPECT_FALSE(WordProcessorBusy());
    expectAllGone();
    expectTempFoldersGone();
}

// The word processor hangs on an RTF output: our own route writes the DOCX, and neither the
// intermediate nor the program's temporary folder is left; a file of the user's that has the
// intermediate's old name is not touched.
TEST_F(WordUtilsTest, HangingWordProcessorLeavesNoIntermediate)
{
    TWordRun run = hangingRun();
    const QString out = path(QStringLiteral("h.docx"));
    ASSERT_TRUE(writeAll(out, kRtf));
    ASSERT_TRUE(writeAll(out + QStringLiteral(".rtf"), "mine"));
    ConvertRtfOutputToDocx(out, false, true, &run);
    EXPECT_TRUE(run.Error.contains(QStringLiteral("did not finish"))) << run.Error.toStdString();
    EXPECT_TRUE(run.Fallback);
    EXPECT_TRUE(readAll(out).startsWith("PK\x03\x04"));
    EXPECT_EQ(readAll(out + QStringLiteral(".rtf")), "mine");
    EXPECT_EQ(QDir(dir_.path()).entryList({QStringLiteral("h.*")}, QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("h.docx"), QStringLiteral("h.docx.rtf")}));
    expectAllGone();
    expectTempFoldersGone();
}

TEST(WordProcessorTimeout, GrowsWithTheInput)
{
    const int base = WordProcessorTimeout(), perMiB = WordProcessorTimeoutPerMiB();
    EXPECT_EQ(base, 120000);
    EXPECT_EQ(perMiB, 30000);
    const struct
    {
        qint64 Bytes;
        int Timeout;
    } cases[] = {{-1, 120000},
                 {0, 120000},
                 {1, 150000},
                 {1 << 20, 150000},
                 {(1 << 20) + 1, 180000},
                 {qint64(10) << 20, 420000},
                 {qint64(1) << 50, INT_MAX}};
    for (const auto &c : cases)
        EXPECT_EQ(WordProcessorTimeoutFor(c.Bytes), c.Timeout) << c.Bytes;
}

// Inside a session one kept program converts every file that names an export filter; one that
// does not goes to a start of its own. The program ends with the session, and its temporary
// folder goes.
TEST_F(WordUtilsTest, SessionKeepsOneProgramForItsConversions)
{
    standIn("copy");
    serverStandIn("serve");
    WordProcessorProfile() = path(QStringLiteral("profile"));
    {
        TWordProcessorSession session;
        TWordProcessorSession nested; // a child task's
        for (const char *name : {"a", "b", "c"}) {
            SCOPED_TRACE(name);
            const QString docx = path(QLatin1String(name) + QStringLiteral(".docx"));
            ASSERT_TRUE(writeAll(docx, kRtf));
            TWordRun run;
            ConvertRtfOutputToDocx(docx, false, true, &run);
            EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
            EXPECT_TRUE(run.Served);
            EXPECT_FALSE(run.Fallback);
            EXPECT_EQ(readAll(docx), kRtf); // what the stand-in "converted"
        }
        TWordRun html;
        EXPECT_TRUE(RunWordProcessor(rtfFile(QStringLiteral("p.html")), path(QStringLiteral("p.rtf")),
                                     QStringLiteral("rtf:Rich Text Format"),
                                     {QStringLiteral("--infilter=HTML (StarWriter)")}, &html));
        EXPECT_TRUE(html.Served);
        TWordRun csv;
        EXPECT_TRUE(RunWordProcessor(rtfFile(QStringLiteral("t.xlsx")), path(QStringLiteral("t.csv")),
                                     QStringLiteral("csv"), {}, &csv));
        EXPECT_FALSE(csv.Served);
        EXPECT_EQ(startedPids().size(), 1);
    }
    const QList<QStringList> starts = serverLog(QStringLiteral("start"));
    ASSERT_EQ(starts.size(), 1);
    // The program, the profile's URL and a pipe name follow the client's own arguments.
    ASSERT_EQ(starts[0].size(), 6);
    EXPECT_EQ(starts[0][3], FindWordProcessor());
    EXPECT_EQ(starts[0][4], QUrl::fromLocalFile(path(QStringLiteral("profile"))).toString());
    EXPECT_TRUE(starts[0][5].startsWith(QStringLiteral("kovelta-")));
    const QList<QStringList> converts = serverLog(QStringLiteral("convert"));
    ASSERT_EQ(converts.size(), 4);
    EXPECT_EQ(converts[0],
              (QStringList{QStringLiteral("docx:MS"), QStringLiteral("Word"), QStringLiteral("2007"),
                           QStringLiteral("XML"), QStringLiteral("-"), converts[0].constLast()}));
    // The intermediate is named after the output, with the extension of its format.
    EXPECT_EQ(converts[0].constLast(), QStringLiteral("a.docx.rtf"));
    EXPECT_EQ(converts[3].mid(3, 2), (QStringList{QStringLiteral("HTML"), QStringLiteral("(StarWriter)")}));
    expectServersGone();
    // No intermediate of ours is left beside the outputs.
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*~*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A hung conversion ends at its time-out and a cancel at once: the kept program is stopped with
// its group, and the next file starts a new one; so does a program that ended by itself. A file
// the program ended under is tried once more with a new one. The batch goes on.
TEST_F(WordUtilsTest, SessionRestartsAfterAHangACancelAndAnEnd)
{
    standIn("copy");
    serverStandIn("serve");
    // No limit for the start, 0.3 s for each file.
    WordProcessorTimeout() = 0;
    WordProcessorTimeoutPerMiB() = 300;
    struct TStep
    {
        const char *Source;
        bool Cancel;
        const char *Error; // part of the error; empty for a conversion
    };
    const TStep steps[] = {
        {"a.rtf", false, ""},     {"hang1.rtf", false, "did not finish within 0.3 s"},
        {"b.rtf", false, ""},     {"hang2.rtf", true, "Cancelled"},
        {"c.rtf", false, ""},     {"die.rtf", false, "LibreOffice ended while converting the file"},
        {"d.rtf", false, ""},     {"once.rtf", false, ""},
        {"ended.rtf", false, ""}, {"last.rtf", false, ""},
        {"e.rtf", false, ""},
    };
    {
        TWordProcessorSession session;
        for (const TStep &step : steps) {
            SCOPED_TRACE(step.Source);
            const QString dest =
                path(QFileInfo(QLatin1String(step.Source)).completeBaseName() + QStringLiteral(".docx"));
            TWordRun run;
            int polls = 0;
            if (step.Cancel)
                run.Poll = [&] { return ++polls < 3; };
            const bool done = ConvertWithWord(rtfFile(QLatin1String(step.Source)), dest, &run);
            EXPECT_EQ(done, !*step.Error);
            EXPECT_EQ(run.Cancelled, step.Cancel);
            EXPECT_TRUE(run.Error.contains(QLatin1String(step.Error))) << run.Error.toStdString();
            EXPECT_EQ(QFileInfo::exists(dest), done);
            EXPECT_FALSE(WordProcessorBusy());
        }
    }
    // Started again after hang1, hang2, die and its second try, once, ended and last.
    EXPECT_EQ(serverLog(QStringLiteral("start")).size(), 8);
    QStringList converted;
    for (const QStringList &convert : serverLog(QStringLiteral("convert")))
        converted << convert.constLast();
    EXPECT_EQ(converted, QString::fromLatin1("a hang1 b hang2 c die die d once once ended ended last e")
                             .replace(QLatin1String(" "), QLatin1String(".rtf "))
                             .append(QLatin1String(".rtf"))
                             .split(u' '));
    EXPECT_TRUE(startedPids().isEmpty()); // no start of its own for any file
    expectServersGone();
}

// Told to stop while it waits for the program to start (this program's end tells it so, once for
// each of its threads that ends), the kept program's client ends the program and what that
// started, and itself. Here the program never opens its pipe.
TEST_F(WordUtilsTest, ClientEndsTheProgramHoweverOftenItIsToldToStop)
{
    const QString office = writeScript(QStringLiteral("office"),
                                       "#!/bin/sh\n"
                                       "echo $$ >> '@pids@'\n"
                                       "sleep 600 & echo $! >> '@pids@'\n"
                                       "wait\n",
                                       "");
    QFile::setPermissions(office, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QStringList command = WordProcessorServer();
    ASSERT_FALSE(command.isEmpty());
    QProcess client;
    client.setProgram(command.first());
    client.setArguments(command.mid(1) +
                        QStringList{office, QUrl::fromLocalFile(path(QStringLiteral("profile"))).toString(),
                                    QStringLiteral("kovelta-stop-test")});
    const qint64 group = StartInProcessGroup(client);
    for (const QDeadlineTimer started(60000); startedPids().size() < 2 && !started.hasExpired();)
        client.waitForFinished(10);
    ASSERT_EQ(startedPids().size(), 2) << client.readAll().toStdString();
    for (const QDeadlineTimer deadline(30000);
         client.state() != QProcess::NotRunning && !deadline.hasExpired();) {
        // In bursts, as the threads of an ending program end together.
        for (int i = 0; i < 200; ++i)
            ::kill(pid_t(group), SIGTERM);
        client.waitForFinished(1);
    }
    EXPECT_EQ(client.state(), QProcess::NotRunning);
    for (const QString &pid : startedPids())
        EXPECT_TRUE(testsupport::waitProcessGone(pid.toLongLong(), 5000)) << "pid " << pid.toStdString();
    ::kill(-pid_t(group), SIGKILL); // nothing stays for the tests after, whatever happened
}

// Where the kept program cannot run (the client finds no bridge, or is not there) every file
// starts the program once, and the client is not tried again for each file.
TEST_F(WordUtilsTest, SessionWithoutAServerStartsTheProgramPerFile)
{
    standIn("copy");
    serverStandIn("refuse");
    for (const bool missing : {false, true}) {
        SCOPED_TRACE(missing);
        if (missing)
            WordProcessorServer() = {path(QStringLiteral("missing/python3"))};
        QFile::remove(path(QStringLiteral("pids")));
        TWordProcessorSession session;
        for (const char *name : {"a", "b"}) {
            TWordRun run;
            EXPECT_TRUE(ConvertWithWord(rtfFile(QLatin1String(name) + QStringLiteral(".rtf")),
                                        path(QLatin1String(name) + QStringLiteral(".docx")), &run))
                << run.Error.toStdString();
            EXPECT_FALSE(run.Served);
        }
        EXPECT_EQ(startedPids().size(), 2);
    }
    EXPECT_EQ(serverLog(QStringLiteral("start")).size(), 1);
    expectServersGone();
}

// A source whose name starts with a dot gives a hidden result: the conversion's output all the
// same, whether one start of the program or the kept one converts it.
TEST_F(WordUtilsTest, SourceNamedWithALeadingDotConverts)
{
    standIn("copy");
    serverStandIn("serve");
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept);
        std::optional<TWordProcessorSession> session;
        if (kept)
            session.emplace();
        const QString dest = path(kept ? QStringLiteral("kept.docx") : QStringLiteral("once.docx"));
        TWordRun run;
        EXPECT_TRUE(ConvertWithWord(rtfFile(QStringLiteral(".hidden.rtf")), dest, &run))
            << run.Error.toStdString();
        EXPECT_EQ(run.Served, kept);
        EXPECT_EQ(readAll(dest), kRtf);
    }
}

// Whatever the user's umask, the program runs under 077, one start or kept, so that the pipes it
// listens on are the user's alone; what it writes for the user still gets the user's mode.
TEST_F(WordUtilsTest, WordProcessorRunsUnderAPrivateUmask)
{
    standIn("copy");
    serverStandIn("serve");
    int conversions = 0;
    for (const mode_t mask : {mode_t(0), mode_t(027)}) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(
                QStringLiteral("umask %1, kept %2").arg(mask, 3, 8, QChar(u'0')).arg(kept).toStdString());
            const QString source = rtfFile(QStringLiteral("s%1.rtf").arg(++conversions));
            const QString dest = path(QStringLiteral("s%1.docx").arg(conversions));
            TUmaskScope umask(mask);
            std::optional<TWordProcessorSession> session;
            if (kept)
                session.emplace();
            TWordRun run;
            ASSERT_TRUE(ConvertWithWord(source, dest, &run)) << run.Error.toStdString();
            EXPECT_EQ(run.Served, kept);
            EXPECT_EQ(modeOf(dest), 0666 & ~mask);
        }
    }
    EXPECT_EQ(readAll(path(QStringLiteral("umasks"))), "0077\n0077\n");
    EXPECT_EQ(serverLog(QStringLiteral("umask")),
              (QList<QStringList>{{QStringLiteral("0077")}, {QStringLiteral("0077")}}));
}

// What the word processor writes takes the place of a file like any other output: it keeps the
// replaced file's mode (of the earlier output, or of the RTF output it is made from), and a new
// file gets what the user's umask leaves. So does what our own route writes in its stead.
TEST_F(WordUtilsTest, ResultKeepsTheModeOfTheFileItReplaces)
{
    standIn("copy");
    const QString program = WordProcessorPath();
    const TUmaskScope umask(027);
    const struct
    {
        const char *Name;
        bool InPlace;  // an RTF output turned into DOCX under its own name
        bool Word;     // the word processor is there
        mode_t Before; // of the file there before; 0: none
    } cases[] = {
        {"over0600", false, true, 0600}, {"over0664", false, true, 0664}, {"new", false, true, 0},
        {"rtf0600", true, true, 0600},   {"rtf0640", true, true, 0640},   {"own0600", true, false, 0600},
        {"own0644", true, false, 0644},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WordProcessorPath() = c.Word ? program : path(QStringLiteral("missing/soffice"));
        const QString dest = path(QLatin1String(c.Name) + QStringLiteral(".docx"));
        if (c.Before) {
            ASSERT_TRUE(writeAll(dest, c.InPlace ? kRtf : QByteArray("earlier output")));
            ASSERT_EQ(::chmod(QFile::encodeName(dest).constData(), c.Before), 0);
        }
        TWordRun run;
        if (c.InPlace)
            ConvertRtfOutputToDocx(dest, false, true, &run);
        else
            EXPECT_TRUE(ConvertWithWord(rtfFile(QLatin1String(c.Name) + QStringLiteral(".rtf")), dest, &run))
                << run.Error.toStdString();
        EXPECT_EQ(readAll(dest).startsWith("PK\x03\x04"), !c.Word);
        EXPECT_EQ(modeOf(dest), c.Before ? c.Before : 0640u);
    }
}

// The private profile is given the installation's version (read beside the program), which
// spares the program its first-start self-test at every start; what the profile holds stays.
TEST_F(WordUtilsTest, ProfileGetsTheInstallationsVersion)
{
    installedStandIn(
        "copy", "<oor:data><prop oor:name=\"ooSetupVersion\">\n  <value>9.1</value>\n</prop></oor:data>");
    const struct
    {
        const char *Name;
        QByteArray Xcu; // empty: no profile yet
    } cases[] = {
        {"new", QByteArray()},
        {"kept", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                 "xmlns:oor=\"http://openoffice.org/2001/registry\">\n<item "
                 "oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
                 "oor:op=\"fuse\"><value>false</value></prop></item>\n</oor:items>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString profile = path(QLatin1String(c.Name));
        const QString xcu = profile + QStringLiteral("/user/registrymodifications.xcu");
        if (!c.Xcu.isEmpty()) {
            QDir().mkpath(profile + QStringLiteral("/user"));
            ASSERT_TRUE(writeAll(xcu, c.Xcu));
        }
        WordProcessorProfile() = profile;
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(ConvertWithWord(rtfFile(QStringLiteral("v.rtf")), path(QStringLiteral("v.docx"))));
        const QByteArray text = readAll(xcu);
        xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), "x.xcu", nullptr, XML_PARSE_NONET);
        ASSERT_NE(doc, nullptr) << text.toStdString();
        xmlFreeDoc(doc);
        EXPECT_EQ(text.count("<prop oor:name=\"ooSetupLastVersion\" oor:op=\"fuse\"><value>9.1</value>"), 1)
            << text.toStdString();
        EXPECT_EQ(text.contains("FirstRun"), !c.Xcu.isEmpty());
    }
}

// The run's private profile starts as a copy of a template that one start of the program made;
// the template is made again when a file of it is missing, cut short or added, when its note is
// damaged, and when the installation changes. A program that fails leaves no template and no copy.
TEST_F(WordUtilsTest, ProfileTemplateIsMadeOnceAndAgainWhenUnusable)
{
    const QString program = installedStandIn("copy", "<oor:data/>");
    const QString xcd = path(QStringLiteral("office/share/registry/main.xcd"));
    const QString cache = path(QStringLiteral("cache"));
    const QString tmpl = cache + QStringLiteral("/office-profile");
    WordProcessorProfileTemplate() = tmpl;
    const QString starts = QStringLiteral("/user/starts");
    const struct
    {
        const char *Name;
        std::function<bool()> Change; // what happens to the template or the installation first
        bool Made;                    // the template is made again
    } cases[] = {
        {"first", [] { return true; }, true},
        {"kept", [] { return true; }, false},
        {"file removed", [&] { return QFile::remove(tmpl + starts); }, true},
        {"file cut short", [&] { return writeAll(tmpl + starts, "1"); }, true},
        {"file added", [&] { return writeAll(tmpl + QStringLiteral("/user/extra"), "x"); }, true},
        {"note damaged", [&] { return writeAll(tmpl + QStringLiteral("/kovelta-template"), "x"); }, true},
        {"installation changed", [&] { return writeAll(xcd, "<oor:data></oor:data>"); }, true},
        {"kept again", [] { return true; }, false},
    };
    int runs = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(c.Change());
        const qsizetype before = startedPids().size();
        const QString run = path(QStringLiteral("run%1").arg(++runs));
        ASSERT_TRUE(CopyWordProcessorProfileTemplate(run, program, {}));
        EXPECT_EQ(startedPids().size() - before, c.Made ? 1 : 0);
        // The copy holds what the program's start wrote, without the template's note.
        EXPECT_EQ(readAll(run + starts), readAll(tmpl + starts));
        EXPECT_FALSE(readAll(run + starts).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(run + QStringLiteral("/kovelta-template")));
        EXPECT_FALSE(QFileInfo::exists(run + QStringLiteral("/user/extra")));
        // No work folder of the making is left beside the template.
        EXPECT_EQ(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("office-profile")});
    }
    installedStandIn("fail", "<oor:data>changed</oor:data>");
    const QString run = path(QStringLiteral("failed"));
    EXPECT_FALSE(CopyWordProcessorProfileTemplate(run, program, {}));
    EXPECT_TRUE(QDir(run).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The old template stays (of no use to this installation), no work folder beside it.
    EXPECT_EQ(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("office-profile")});
}

// A damaged template is made again by the real program, and the kept program of a session
// converts with a profile copied from it.
TEST_F(WordUtilsTest, DamagedTemplateIsMadeAgainAndServesASession)
{
    const QString program = FindWordProcessor();
    if (program.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString tmpl = path(QStringLiteral("cache/office-profile"));
    const QString xcu = QStringLiteral("/user/registrymodifications.xcu");
    QDir().mkpath(tmpl + QStringLiteral("/user"));
    ASSERT_TRUE(writeAll(tmpl + xcu, "<oor:items"));
    ASSERT_TRUE(writeAll(tmpl + QStringLiteral("/kovelta-template"), "program x\n"));
    WordProcessorProfileTemplate() = tmpl;
    const QString run = path(QStringLiteral("run"));
    ASSERT_TRUE(CopyWordProcessorProfileTemplate(run, program, {}));
    for (const QString &profile : {tmpl, run}) {
        const QByteArray text = readAll(profile + xcu);
        xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), "x.xcu", nullptr, XML_PARSE_NONET);
        EXPECT_NE(doc, nullptr) << profile.toStdString();
        xmlFreeDoc(doc);
        EXPECT_TRUE(text.contains("ooSetupLastVersion"));
    }
    WordProcessorProfile() = run;
    TWordProcessorSession session;
    const QString docx = path(QStringLiteral("t.docx"));
    TWordRun word;
    ASSERT_TRUE(ConvertWithWord(rtfFile(QStringLiteral("t.rtf")), docx, &word)) << word.Error.toStdString();
    EXPECT_TRUE(word.Served);
    const QByteArray document = highlight::unzip(readAll(docx)).value(QStringLiteral("word/document.xml"));
    EXPECT_TRUE(document.contains("&lt;a&gt;")) << document.toStdString();
}

// One session of the real program under the user's umask 000: the pipes it listens on are the
// user's alone; a source named with a leading dot converts; after the program is killed between
// two files, the next file converts with a new one; and told to stop, its client ends it.
TEST_F(WordUtilsTest, KeptProgramIsPrivateAndOutlivesADeath)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    WordProcessorProfile() = profileCopy();
    const TUmaskScope open(0);
    QList<TProc> office;
    {
        TWordProcessorSession session;
        const QString dotted = path(QStringLiteral(".notes.docx"));
        TWordRun first;
        ASSERT_TRUE(ConvertWithWord(rtfFile(QStringLiteral(".notes.rtf")), dotted, &first))
            << first.Error.toStdString();
        EXPECT_TRUE(first.Served);
        const QByteArray document =
            highlight::unzip(readAll(dotted)).value(QStringLiteral("word/document.xml"));
        EXPECT_TRUE(document.contains("&lt;a&gt;")) << document.toStdString();
        EXPECT_EQ(modeOf(dotted), 0666u);

        office = descendants();
        // The pipe we reach the program through and its own single-instance one, at least.
        const QStringList sockets = socketPaths(office);
        EXPECT_GE(sockets.size(), 2) << sockets.join(u' ').toStdString();
        for (const QString &socket : sockets)
            EXPECT_EQ(modeOf(socket) & 0777, 0700u) << socket.toStdString();

        const auto bin = std::find_if(office.cbegin(), office.cend(),
                                      [](const TProc &p) { return p.Name == "soffice.bin"; });
        ASSERT_NE(bin, office.cend()) << names(office).toStdString();
        ASSERT_EQ(::kill(pid_t(bin->Pid), SIGKILL), 0);
        ASSERT_TRUE(testsupport::waitProcessGone(bin->Pid));
        TWordRun next;
        EXPECT_TRUE(
            ConvertWithWord(rtfFile(QStringLiteral("next.rtf")), path(QStringLiteral("next.docx")), &next))
            << next.Error.toStdString();
        EXPECT_TRUE(next.Served);

        // This program's end tells the client to stop, once for each of its threads that ends: the
        // client ends the program however often it is told, and leaves neither it nor its pipes.
        // Nothing else ends them here, as no conversion runs until the session ends.
        const QList<TProc> now = descendants();
        const auto client =
            std::find_if(now.cbegin(), now.cend(), [](const TProc &p) { return p.Parent == ::getpid(); });
        ASSERT_NE(client, now.cend()) << names(now).toStdString();
        const QStringList pipes = socketPaths(now);
        for (const QDeadlineTimer deadline(30000);
             !testsupport::waitProcessGone(client->Pid, 1) && !deadline.hasExpired();)
            ::kill(pid_t(client->Pid), SIGTERM);
        for (const TProc &p : now)
            EXPECT_TRUE(testsupport::waitProcessGone(p.Pid)) << p.CommandLine.toStdString();
        for (const QString &pipe : pipes)
            EXPECT_FALSE(QFileInfo::exists(pipe)) << pipe.toStdString();
        office += now;
    }
    for (const TProc &p : office)
        EXPECT_TRUE(testsupport::waitProcessGone(p.Pid)) << p.CommandLine.toStdString();
}

// An RTF that takes the program a while: a few thousand formatted paragraphs.
QByteArray slowRtf(int Paragraphs = 3000)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs22 ";
    for (int i = 0; i < Paragraphs; ++i)
        rtf += "{\\b Paragraph " + QByteArray::number(i) +
               "} with some {\\i italic} text and a {\\ul line} of words to lay out, again and again.\\par\n";
    return rtf + '}';
}

// The program is killed while its kept word processor converts a file: the word processor ends
// with it, and the next start removes the run folder the killed program left. The program is this
// test executable started again for the child's part below.
TEST_F(WordUtilsTest, ProgramKilledWhileConvertingLeavesNoWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString profile = profileCopy();
    ASSERT_TRUE(writeAll(path(QStringLiteral("small.rtf")), kRtf));
    ASSERT_TRUE(writeAll(path(QStringLiteral("big.rtf")), slowRtf()));
    const QString tmp = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));

    QProcess child;
    startConvertingChild(child, tmp, QStringLiteral("kept"));
    ASSERT_TRUE(child.waitForStarted());
    const QString converting = path(QStringLiteral("converting"));
    const QDeadlineTimer deadline(600000);
    while (!QFileInfo::exists(converting) && child.state() == QProcess::Running && !deadline.hasExpired())
        child.waitForFinished(20);
    const QString run = QString::fromUtf8(readAll(converting));
    if (run.isEmpty()) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the child did not start converting: " << child.readAll().toStdString();
    }
    const qint64 childPid = child.processId();
    ASSERT_EQ(::kill(pid_t(childPid), SIGKILL), 0);
    child.waitForFinished();
    // Killed with the slow file still on its way.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("big.docx"))));

    // Nothing that runs with the child's profile is left: its client, the program and its own.
    const QByteArray url = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded).toUtf8();
    expectNoneLeftWith(url, 30000);

    // Nor the socket of the pipe the child reached it through.
    EXPECT_TRUE(QDir(QStringLiteral("/tmp"))
                    .entryList({QStringLiteral("OSL_PIPE_%1_kovelta-%2-*").arg(::getuid()).arg(childPid)},
                               QDir::System | QDir::AllEntries)
                    .isEmpty());

    EXPECT_TRUE(QFileInfo(run).isDir()) << run.toStdString();
    EXPECT_EQ(SweepStaleRunFolders(tmp), 1);
    EXPECT_FALSE(QFileInfo::exists(run));
}

// The same where the word processor cannot be kept (no Python bridge): the program is killed while
// the word processor it started for one RTF output converts it. The launcher the program started
// ends with it, and within moments so does the word processor the launcher started, which would
// otherwise go on for minutes with no time limit; the intermediate RTF was made in the run folder
// that the next start removes, not beside the output.
TEST_F(WordUtilsTest, ProgramKilledWhileConvertingWithoutTheBridgeLeavesNoWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString profile = profileCopy();
    // Long enough that the word processor would still be converting after the time allowed below.
    ASSERT_TRUE(writeAll(path(QStringLiteral("big.docx")), slowRtf(40000)));
    const QString tmp = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));

    QProcess child;
    startConvertingChild(child, tmp, QStringLiteral("once"));
    ASSERT_TRUE(child.waitForStarted());
    // Killed once the word processor itself converts.
    const QByteArray url = QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded).toUtf8();
    const auto office = [&] {
        QList<TProc> found = processesWith(url);
        found.removeIf([](const TProc &p) { return p.Name != "soffice.bin"; });
        return found;
    };
    const QString converting = path(QStringLiteral("converting"));
    for (const QDeadlineTimer deadline(600000); (!QFileInfo::exists(converting) || office().isEmpty()) &&
                                                child.state() == QProcess::Running && !deadline.hasExpired();)
        child.waitForFinished(20);
    const QString run = QString::fromUtf8(readAll(converting));
    const QList<TProc> converted = office();
    if (run.isEmpty() || converted.isEmpty()) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the child did not start converting: " << child.readAll().toStdString();
    }
    ASSERT_EQ(::kill(pid_t(child.processId()), SIGKILL), 0);
    child.waitForFinished();

    expectNoneLeftWith(url, 5000);
    for (const TProc &p : converted)
        EXPECT_TRUE(testsupport::waitProcessGone(p.Pid)) << p.Pid;

    // Nothing beside the output, nor the RTF under its name.
    const QStringList beside =
        QDir(dir_.path()).entryList({QStringLiteral("big*")}, QDir::AllEntries | QDir::Hidden);
    EXPECT_TRUE(beside.isEmpty()) << beside.join(u' ').toStdString();
    EXPECT_TRUE(QFileInfo(run).isDir()) << run.toStdString();
    EXPECT_EQ(SweepStaleRunFolders(tmp), 1);
    EXPECT_FALSE(QFileInfo::exists(run));
}

// The child's part of the tests above: on the road "kept" a session converts a small file and then
// a slow one, during which it is killed; on the road "once" the session has no client to keep the
// word processor (as where the Python bridge is missing), and the slow one is an RTF output turned
// into DOCX in place. Its run folder is noted once the slow one is being converted.
TEST(WordProcessorChild, DISABLED_ConvertsUntilKilled)
{
    const QString dir = qEnvironmentVariable("KOVELTA_WORD_CHILD");
    if (dir.isEmpty())
        GTEST_SKIP() << "run by WordUtilsTest.ProgramKilledWhileConverting*";
    const bool kept = qEnvironmentVariable("KOVELTA_WORD_CHILD_ROAD") != QLatin1String("once");
    WordProcessorProfileTemplate().clear();
    WordProcessorProfile() = dir + QStringLiteral("/profile");
    TWordProcessorSession session;
    if (kept) {
        TWordRun small;
        ASSERT_TRUE(
            ConvertWithWord(dir + QStringLiteral("/small.rtf"), dir + QStringLiteral("/small.docx"), &small))
            << small.Error.toStdString();
        ASSERT_TRUE(small.Served);
    } else {
        WordProcessorServer() = {dir + QStringLiteral("/missing/python3")};
    }
    TWordRun big;
    bool told = false;
    big.Poll = [&] {
        if (!told)
            told =
                writeAll(dir + QStringLiteral("/converting.part"), RunFolderPath().toUtf8()) &&
                QFile::rename(dir + QStringLiteral("/converting.part"), dir + QStringLiteral("/converting"));
        return true;
    };
    if (kept)
        ConvertWithWord(dir + QStringLiteral("/big.rtf"), dir + QStringLiteral("/big.docx"), &big);
    else
        ConvertRtfOutputToDocx(dir + QStringLiteral("/big.docx"), false, true, &big);
}

TEST_F(WordUtilsTest, CancelWhileWaitingLeavesNoFile)
{
    standIn("hang");
    const QString out = path(QStringLiteral("b.docx"));
    ASSERT_TRUE(writeAll(out, kRtf));
    TWordRun run;
    int polls = 0;
    const TWordPoll started = childStarted();
    run.Poll = [&] { return started() && ++polls < 3; };
    ConvertRtfOutputToDocx(out, false, true, &run);
    EXPECT_TRUE(run.Cancelled);
    EXPECT_EQ(polls, 3);
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral(".rtf")));
    expectAllGone();
}

TEST_F(WordUtilsTest, RtfOutputToDocx)
{
    // The word processor makes the DOCX: the intermediate RTF goes.
    standIn("copy");
    const QString viaWord = path(QStringLiteral("w.docx"));
    ASSERT_TRUE(writeAll(viaWord, kRtf));
    TWordRun run;
    ConvertRtfOutputToDocx(viaWord, false, true, &run);
    EXPECT_TRUE(run.Error.isEmpty()) << run.Error.toStdString();
    EXPECT_EQ(readAll(viaWord), kRtf); // what the stand-in "converted"
    EXPECT_FALSE(QFileInfo::exists(viaWord + QStringLiteral(".rtf")));

    // Without it, our own route writes the DOCX and the RTF stays beside it.
    WordProcessorPath() = path(QStringLiteral("missing/soffice"));
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        bool StripFormFeeds;
        bool Converted;
    };
    const TCase cases[] = {
        {"lower", kRtf, false, true},
        {"upper", QByteArray(kRtf).replace("{\\rtf1", "{\\RTF1"), false, true},
        {"formfeeds", QByteArray(kRtf).replace("\\tab x", "\\tab \fx\f"), true, true},
        {"two bytes", "{\\", false, false},
        {"not rtf1", "{\\rtf2 x}", false, false},
        {"zip", "PK\x03\x04....", false, false},
        {"no text", "{\\rtf1{\\fonttbl{\\f0 Consolas;}}\\par}", false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = path(QString::fromLatin1(c.Name) + QStringLiteral(".docx"));
        ASSERT_TRUE(writeAll(file, c.Bytes));
        TWordRun own;
        ConvertRtfOutputToDocx(file, c.StripFormFeeds, true, &own);
        const QByteArray result = readAll(file);
        EXPECT_EQ(result.startsWith("PK\x03\x04") && !c.Bytes.startsWith("PK"), c.Converted);
        const bool signature = c.Bytes.toLower().startsWith("{\\rtf1");
        // No intermediate stays; a file that is not RTF is left as it is, an RTF that gives no
        // DOCX leaves nothing.
        EXPECT_EQ(
            QDir(dir_.path()).entryList({QLatin1String(c.Name) + u'*'}, QDir::Files | QDir::Hidden),
            QStringList(c.Converted || !signature ? QStringList{QFileInfo(file).fileName()} : QStringList()));
        EXPECT_EQ(own.Fallback, c.Converted);
        EXPECT_EQ(own.Error.isEmpty(), !signature);
        if (!signature) {
            EXPECT_EQ(result, c.Bytes);
        }
        if (c.StripFormFeeds) {
            const QByteArray document = highlight::unzip(result).value(QStringLiteral("word/document.xml"));
            EXPECT_TRUE(document.contains(">x<")) << document.toStdString();
            EXPECT_FALSE(document.contains('\f'));
        }
    }
}

TEST_F(WordUtilsTest, XhtmlIsNeverHandedToTheWordProcessor)
{
    standIn("copy");
    const QString rtf = path(QStringLiteral("x.rtf"));
    ASSERT_TRUE(writeAll(rtf, kRtf));
    EXPECT_FALSE(ConvertWithWord(rtf, path(QStringLiteral("x.XHTML"))));
    EXPECT_TRUE(startedPids().isEmpty());
}

TEST_F(WordUtilsTest, AResultTheDestinationCannotHoldIsAnError)
{
    // The result is made in the run folder and moved to a disk that it does not fit.
    testsupport::TSmallDisk disk(600 * 1024, RunFolderPath());
    if (!disk.IsValid())
        GTEST_SKIP() << "no second file system for the destination";
    // A stand-in that copies its source as the result; the size limit that may stand in for the
    // small disk is the runner's, not its own.
    const QString script = writeScript(QStringLiteral("soffice"),
                                       "#!/bin/sh\n"
                                       "ulimit -f unlimited 2>/dev/null\n"
                                       "ext=; out=; src=\n"
                                       "while [ $# -gt 0 ]; do\n"
                                       "  case \"$1\" in\n"
                                       "    --convert-to) ext=${2%%:*}; shift ;;\n"
                                       "    --outdir) out=$2; shift ;;\n"
                                       "    -*) ;;\n"
                                       "    *) src=$1 ;;\n"
                                       "  esac\n"
                                       "  shift\n"
                                       "done\n"
                                       "name=$(basename \"$src\")\n"
                                       "cp \"$src\" \"$out/${name%.*}.$ext\"\n",
                                       "copy");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WordProcessorPath() = script;
    const QString rtf = path(QStringLiteral("big.rtf"));
    ASSERT_TRUE(writeAll(rtf, kRtf.left(kRtf.size() - 1) + QByteArray(621013 - kRtf.size(), 'x') + '}'));
    const QString dest = disk.File(QStringLiteral("big.docx"));
    TWordRun run;
    bool converted = true;
    {
        const testsupport::TSmallDisk::TFull full(disk);
        converted = ConvertWithWord(rtf, dest, &run);
    }
    EXPECT_FALSE(converted);
    const QString said = QStringLiteral("Cannot write file \"%1\". ").arg(dest);
    EXPECT_TRUE(run.Error == said + GetSystemErrorText(ENOSPC) ||
                run.Error == said + GetSystemErrorText(EFBIG))
        << run.Error.toStdString();
    EXPECT_TRUE(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(RtfReader, TextAndFormats)
{
    struct TRecorder : TRtfReader
    {
        QString Text;
        QStringList Formats;
        void OnText(const TFormat &F, std::string_view S) override
        {
            Text += QString::fromUtf8(S.data(), qsizetype(S.size()));
            Formats << QStringLiteral("%1:%2:%3")
                           .arg(F.Rgb, 6, 16, QChar(u'0'))
                           .arg(int(F.Bold))
                           .arg(F.StyleName);
        }
        void OnTab(const TFormat &) override { Text += u'\t'; }
        void OnParagraph() override { Text += u'\n'; }
    };
    struct TCase
    {
        const char *Rtf;
        const char *Text;
    };
    const TCase cases[] = {
        {"{\\rtf1 a\\'e9b}", "a\u00E9b"},
        {"{\\rtf1 \\u26085?\\u-10179?\\u-8704? x}", "\u65E5\U0001F600 x"},
        {"{\\rtf1\\uc2 \\u233\\'65\\'65 x}", "\u00E9 x"},
        {"{\\rtf1{\\fonttbl{\\f0 Consolas;}}{\\*\\generator Me;}{\\info{\\title T}}\\\\\\{\\} y}", "\\{} y"},
        {"{\\rtf1 a\\tab b\\par c\\line d}", "a\tb\nc\nd"},
        {"{\\rtf1 a{\\b b}c\r\nd}", "abcd"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Rtf);
        TRecorder r;
        ASSERT_TRUE(r.Read(QByteArray(c.Rtf)));
        EXPECT_EQ(r.Text, QString::fromUtf8(c.Text));
    }
    TRecorder notRtf;
    EXPECT_FALSE(notRtf.Read("plain"));

    // Colours come from the table, names from the character style sheet; \plain resets.
    TRecorder styled;
    ASSERT_TRUE(styled.Read("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}"
                            "{\\stylesheet{\\s0 Normal;}{\\*\\cs1\\additive\\cf1\\b Tag bound;}}"
                            "\\cs1\\cf1\\b x\\plain y}"));
    EXPECT_EQ(styled.Formats,
              (QStringList{QStringLiteral("ff0000:1:Tag bound"), QStringLiteral("000000:0:")}));
}

TEST_F(WordUtilsTest, TextConverterCodes)
{
    TMSConverters converters;
    const QString html = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeAll(html, "<html><body><p>Hello <b>world</b></p></body></html>"));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    const auto codeOf = [&](const std::function<void()> &Call) {
        try {
            Call();
        } catch (const EMSConverterException &e) {
            return e.Code();
        }
        return 0;
    };

    WordProcessorPath() = path(QStringLiteral("missing/soffice"));
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream); }), 1);
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream, {}, QStringLiteral("NoSuchClass")); }), 4);
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(path(QStringLiteral("a.xyz")), stream); }), 4);
    EXPECT_EQ(EMSConverterException(4).what(), std::string("Converter error 4"));

    // A second conversion started from a progress event is refused; the first one completes.
    standIn("copy");
    int nested = -1;
    const TMSConverterProgress progress = [&](TMSConverter *, int) {
        if (nested < 0)
            nested = codeOf([&] {
                QBuffer other;
                other.open(QIODevice::WriteOnly);
                converters.ConvertToRTF(html, other);
            });
    };
    EXPECT_EQ(codeOf([&] { converters.ConvertToRTF(html, stream, progress); }), 0);
    EXPECT_EQ(nested, 5);
    EXPECT_TRUE(stream.data().contains("Hello"));

    // The lists: classes, extensions as patterns, and the filter of every extension once.
    TMSConverterList *import = converters.ImportConverters();
    ASSERT_NE(import->FindConvClass(QStringLiteral("html")), nullptr);
    EXPECT_EQ(import->FindConvClass(QStringLiteral("html"))->Filter(), QStringLiteral("*.htm;*.html"));
    EXPECT_EQ(import->FindConvClass(QStringLiteral("htm html")),
              import->FindConvClass(QStringLiteral("HTML")));
    EXPECT_TRUE(import->GetFilter().startsWith(QStringLiteral("htm;html;doc;")));
    EXPECT_EQ(import->Find(path(QStringLiteral("x.ht"))), nullptr);
    EXPECT_EQ(import->Find(path(QStringLiteral("missing.doc"))), nullptr); // the format test reads
    EXPECT_NE(converters.ExportConverters()->Find(path(QStringLiteral("new.doc"))), nullptr);
}

TEST_F(WordUtilsTest, HtmlToRtfThroughTheWordProcessor)
{
    if (FindWordProcessor().isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    TSharedOfficeProfile profile;
    const QString html = path(QStringLiteral("page.html"));
    ASSERT_TRUE(writeAll(html, "<html><body><p>Hello <b>world</b> \xC3\xA9</p></body></html>"));
    TMSConverters converters;
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    int calls = 0;
    converters.ConvertToRTF(html, stream, [&](TMSConverter *c, int) {
        ++calls;
        EXPECT_EQ(c->ConvClass(), QStringLiteral("HTML"));
    });
    EXPECT_GE(calls, 2);
    ASSERT_TRUE(stream.data().startsWith("{\\rtf1"));
    QString text;
    ASSERT_TRUE(testsupport::rtfPlainText(stream.data(), text));
    EXPECT_TRUE(text.contains(QStringLiteral("Hello world \u00E9"))) << text.toStdString();
}

TEST(ProcessList, FindsThisProcessAndItsParent)
{
    TProcessList list;
    const TProcessEntry *self = list.FindProcess(::getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->ParentProcessId, ::getppid());
    EXPECT_FALSE(self->ExeFile.isEmpty());
    EXPECT_EQ(list.FindProcess(-5), nullptr);
    EXPECT_FALSE(IsServiceProcess());
}

} // namespace
