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
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>
// After the option set it reads.
#include "../XML/HighlightTestSupport.h"

using testsupport::readAll;
using testsupport::writeAll;

namespace {

const QByteArray kRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Consolas;}}"
                        "{\\colortbl;\\red0\\green0\\blue255;}\\f0\\fs20 {\\cf1\\b <a>}\\par\\tab x\\par}";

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
        for (const char *file : {"pids", "tmpdirs", "server.log"})
            Text.replace('@' + QByteArray(file) + '@', QFile::encodeName(path(QLatin1String(file))));
        const QString script = path(Name);
        EXPECT_TRUE(writeAll(script, Text));
        return script;
    }

    // A stand-in for soffice that notes its process ids in "pids" and its start in the profile's
    // "user/starts", and then either copies its source into the output folder under the asked
    // extension ("copy"), fails ("fail") or hangs with a child of its own ("hang").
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
    // start, its TMPDIR and arguments and each request in "server.log", starts a child standing
    // in for the program, and answers as the real client does. "refuse" answers an error at its
    // start (no bridge); otherwise a source named hang* hangs and one named die* ends it.
    void serverStandIn(const char *Mode)
    {
        const QString script =
            writeScript(QStringLiteral("server.py"),
                        "import json, os, shutil, subprocess, sys, time\n"
                        "LOG = '@server.log@'\n"
                        "def note(*words):\n"
                        "    with open(LOG, 'a') as f:\n"
                        "        f.write(' '.join(str(w) for w in words) + '\\n')\n"
                        "tmp = os.environ['TMPDIR']\n"
                        "os.mkdir(os.path.join(tmp, 'lu%d.tmp' % os.getpid()))\n"
                        "child = subprocess.Popen(['sleep', '600'])\n"
                        "note('start', os.getpid(), child.pid, tmp, *sys.argv[1:])\n"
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
                        "    if name.startswith('die'):\n"
                        "        sys.exit(9)\n"
                        "    out = os.path.splitext(name)[0] + '.' + r['to'].split(':')[0]\n"
                        "    shutil.copy(r['source'], os.path.join(r['outdir'], out))\n"
                        "    answer(ok=True)\n",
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
    // The intermediate is named beside the output, with the extension of its format.
    EXPECT_TRUE(converts[0].constLast().startsWith(QStringLiteral("a.docx~")));
    EXPECT_TRUE(converts[0].constLast().endsWith(QStringLiteral(".rtf")));
    EXPECT_EQ(converts[3].mid(3, 2), (QStringList{QStringLiteral("HTML"), QStringLiteral("(StarWriter)")}));
    expectServersGone();
    // No intermediate of ours is left beside the outputs.
    EXPECT_TRUE(QDir(dir_.path()).entryList({QStringLiteral("*~*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A hung conversion ends at its time-out and a cancel at once: the kept program is stopped with
// its group, and the next file starts a new one; so does a program that ended by itself. The
// batch goes on.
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
        {"a.rtf", false, ""}, {"hang1.rtf", false, "did not finish within 0.3 s"},
        {"b.rtf", false, ""}, {"hang2.rtf", true, "Cancelled"},
        {"c.rtf", false, ""}, {"die.rtf", false, "LibreOffice ended while converting the file"},
        {"d.rtf", false, ""},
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
    EXPECT_EQ(serverLog(QStringLiteral("start")).size(), 4);
    EXPECT_EQ(serverLog(QStringLiteral("convert")).size(), 7);
    EXPECT_TRUE(startedPids().isEmpty()); // no start of its own for any file
    expectServersGone();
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
