#include "Converter/HTML/xWordUtils.h"

#include "Common/xFileUtil.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <memory>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool g_busy = false;
int g_sessions = 0;

class TBusyScope
{
public:
    TBusyScope() { g_busy = true; }
    ~TBusyScope() { g_busy = false; }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;
};

// The installation's version ("7.4") from its configuration beside the program; empty when it
// cannot be read there.
QString installedVersion(const QString &Program)
{
    static QString program;
    static QString version;
    if (Program == program)
        return version;
    program = Program;
    version.clear();
    const QString folder = QFileInfo(QFileInfo(Program).canonicalFilePath()).absolutePath();
    QFile xcd(folder + QStringLiteral("/../share/registry/main.xcd"));
    if (xcd.open(QIODevice::ReadOnly)) {
        static const QRegularExpression setupVersion(
            QStringLiteral(R"(<prop oor:name="ooSetupVersion">\s*<value>([0-9.]+)</value>)"));
        const QRegularExpressionMatch m = setupVersion.match(QString::fromUtf8(xcd.readAll()));
        if (m.hasMatch())
            version = m.captured(1);
    }
    return version;
}

} // namespace

// The program runs its graphics self-test (many seconds) at such a start.
void SeedWordProcessorProfile(const QString &Folder, const QString &Program)
{
    const QString file = Folder + QStringLiteral("/user/registrymodifications.xcu");
    QByteArray text;
    if (QFile in(file); in.open(QIODevice::ReadOnly))
        text = in.readAll();
    if (text.contains("ooSetupLastVersion"))
        return;
    const QString version = installedVersion(Program);
    if (version.isEmpty())
        return;
    if (text.isEmpty())
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n";
    const qsizetype end = text.lastIndexOf("</oor:items>");
    if (end < 0)
        return;
    text.insert(end, "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                     "oor:op=\"fuse\"><value>" +
                         version.toLatin1() + "</value></prop></item>\n");
    QDir().mkpath(Folder + QStringLiteral("/user"));
    WriteFileAtomic(file, text);
}

namespace {

QString profileUrlOf(const QString &Folder)
{
    return QUrl::fromLocalFile(Folder).toString(QUrl::FullyEncoded);
}

// Every start of the program gets its own temporary folder in the run folder: what a stopped
// program leaves there goes with the folder.
QProcessEnvironment officeEnvironment(const QString &TempFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), TempFolder);
    // One memory arena: calls that reach the kept program through its bridge where it cannot take
    // them on its main thread run on threads of their own, whose arenas map and clear every large
    // buffer again (twice the time per file).
    const QString tunables = env.value(QStringLiteral("GLIBC_TUNABLES"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), (tunables.isEmpty() ? QString() : tunables + u':') +
                                                     QStringLiteral("glibc.malloc.arena_max=1"));
    return env;
}

// The program names its single-instance pipe after the MD5 of the profile's URL in UTF-16, each
// byte in hex without padding.
QString instancePipeName(const QString &ProfileUrl)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(ProfileUrl.utf16()), ProfileUrl.size() * 2),
        QCryptographicHash::Md5);
    QString hex;
    for (const char c : digest)
        hex += QString::number(uchar(c), 16);
    return QStringLiteral("SingleOfficeIPC_") + hex;
}

// A killed program leaves its pipes' sockets in the system's pipe folder.
void removeLeftPipes(const QStringList &Names)
{
    const uid_t uid = ::getuid();
    for (const char *folder : {"/tmp", "/var/tmp"}) {
        for (const QString &name : Names) {
            const QByteArray path =
                QByteArray(folder) + "/OSL_PIPE_" + QByteArray::number(uid) + '_' + QFile::encodeName(name);
            struct stat st;
            if (::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == uid)
                ::unlink(path.constData());
        }
    }
}

QString lastLine(const QByteArray &Output)
{
    const QStringList lines = QString::fromLocal8Bit(Output).split(u'\n', Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.constLast().trimmed();
}

void keepTail(QByteArray &Bytes, qsizetype Size)
{
    if (Bytes.size() > Size)
        Bytes.remove(0, Bytes.size() - Size);
}

// How a conversion ended, before its output is looked for.
enum TEnd { weDone, weFailed, weTimedOut, weCancelled, weUnavailable };

struct TOutcome
{
    TEnd End = weFailed;
    QString Error; // why it failed; after weDone, the program's last word, if any
};

QString timeoutText(int Timeout)
{
    return QStringLiteral("LibreOffice did not finish within %1 s and was stopped").arg(Timeout / 1000.0);
}

// The guard of a program's process group (see startPrivate), in a process made by a bare clone of
// a child between fork and exec: only plain system calls here. Nothing of ours stays open in it
// (among our files, the pipe through which QProcess learns that the program started), and it waits
// with every signal blocked until Owner, its parent, ends.
[[noreturn]] void guardGroup(pid_t Owner)
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 0U, ~0U, 0U) != 0)
#endif
    {
        struct rlimit files;
        const rlim_t last =
            ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? std::min<rlim_t>(files.rlim_cur, 1 << 16) : 1024;
        for (rlim_t fd = 0; fd < last; ++fd)
            ::close(int(fd));
    }
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::syscall(SYS_prctl, PR_SET_NAME, "kovelta-guard", 0, 0, 0);
    ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGUSR1, 0, 0, 0);
    sigset_t wake;
    ::sigemptyset(&wake);
    ::sigaddset(&wake, SIGUSR1);
    while (::getppid() == Owner)
        ::sigwaitinfo(&wake, nullptr);
    ::kill(0, SIGKILL); // the group, this guard with it
    ::_exit(0);
}

// In a process group of its own, killed whole at a time-out or a cancel; with umask 077, so that
// the pipes the program listens on in the shared temporary folder (UNO serves whoever connects,
// macros and all) are the user's alone; and with DeathSignal sent to it when this program ends.
// The signal reaches the program started, not the processes it starts in turn (the word
// processor's launcher starts the word processor so): with Guard, a guard of our own in the group
// kills the whole group when this program ends, however it ends. The caller ends the guard with
// endGuardedGroup once the program has ended.
qint64 startPrivate(QProcess &Proc, int DeathSignal, bool Guard = false)
{
    const pid_t parent = ::getpid();
    Proc.setChildProcessModifier([parent, DeathSignal, Guard] {
        ::setpgid(0, 0);
        ::umask(077);
        ::prctl(PR_SET_PDEATHSIG, DeathSignal);
        // Ended before the signal was asked for: it would never come.
        if (::getppid() != parent)
            ::_exit(127);
        // A child of ours, like the program, so that this program's end is what it sees and we
        // collect it; made in the group before the program runs, so that nothing escapes it. A
        // bare clone: the handlers a fork runs are not for a child of a child.
        if (Guard) {
            const long guard = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
            if (guard == 0)
                guardGroup(parent);
            if (guard < 0)
                ::_exit(127);
        }
    });
    Proc.start();
    if (!Proc.waitForStarted(-1))
        throw EOSError(Proc.errorString().toStdString());
    return Proc.processId();
}

// Ends what is left of a group that startPrivate guarded, the guard with it, once the program
// started has ended and been collected; then collects the guard.
void endGuardedGroup(qint64 Pid)
{
    ::kill(-pid_t(Pid), SIGKILL);
    while (::waitpid(-pid_t(Pid), nullptr, __WALL) > 0 || errno == EINTR) {
    }
}

// One start of the program to its end: its exit code (2147483647 when a signal ended it), or
// STILL_ACTIVE_EXIT_CODE after Timeout and EXECUTE_CANCELLED_EXIT_CODE when Poll cancelled, the
// program's group killed. Output gets the last of what it wrote.
int runOffice(const QString &Program, const QStringList &Args, const QString &Folder, int Timeout,
              const TWordPoll &Poll, QByteArray &Output, const QProcessEnvironment &Environment)
{
    QProcess proc;
    proc.setProgram(Program);
    proc.setArguments(Args);
    proc.setWorkingDirectory(Folder);
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.setProcessEnvironment(Environment);
    const auto collect = [&] {
        Output += proc.readAll();
        keepTail(Output, 64 * 1024);
    };
    QElapsedTimer elapsed;
    elapsed.start();
    // A program left without its caller ends with its one conversion: the signal and the guard
    // spare the wait, and a word processor that would keep running with no time limit.
    const qint64 pid = startPrivate(proc, SIGKILL, true);
    // Declared after proc: runs once proc has ended, whichever way this returns.
    const auto endGroup = qScopeGuard([pid] { endGuardedGroup(pid); });
    while (!proc.waitForFinished(50)) {
        collect();
        if (proc.state() == QProcess::NotRunning)
            break;
        const bool late = Timeout > 0 && elapsed.hasExpired(Timeout);
        if (late || (Poll && !Poll())) {
            KillProcessGroup(proc, pid);
            collect();
            return late ? STILL_ACTIVE_EXIT_CODE : EXECUTE_CANCELLED_EXIT_CODE;
        }
    }
    collect();
    return proc.exitStatus() != QProcess::NormalExit ? 2147483647 : proc.exitCode();
}

// One start of the program for one conversion.
TOutcome convertOnce(const QString &Program, const QString &Profile, const QString &Source,
                     const QString &OutDir, const QString &ConvertTo, const QStringList &Extra, int Timeout,
                     const TWordPoll &Poll)
{
    TTempFolder temp;
    const QProcessEnvironment env = officeEnvironment(temp.Path());
    QStringList args{QStringLiteral("--headless"),    QStringLiteral("--norestore"),
                     QStringLiteral("--nologo"),      QStringLiteral("--nodefault"),
                     QStringLiteral("--nolockcheck"), QStringLiteral("-env:UserInstallation=") + Profile,
                     QStringLiteral("--convert-to"),  ConvertTo};
    args += Extra;
    args << QStringLiteral("--outdir") << OutDir << Source;
    QByteArray output;
    int code = 0;
    try {
        code = runOffice(Program, args, OutDir, Timeout, Poll, output, env);
    } catch (const std::exception &e) {
        return {weFailed, QStringLiteral("LibreOffice could not be started: ") + QString::fromUtf8(e.what())};
    }
    if (code == EXECUTE_CANCELLED_EXIT_CODE || code == STILL_ACTIVE_EXIT_CODE) {
        removeLeftPipes({instancePipeName(Profile)});
        return {code == STILL_ACTIVE_EXIT_CODE ? weTimedOut : weCancelled, QString()};
    }
    if (code != 0) {
        const QString detail = lastLine(output);
        return {weFailed, QStringLiteral("LibreOffice could not convert the file (exit code %1)").arg(code) +
                              (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)};
    }
    return {weDone, lastLine(output)};
}

// The template's own note, beside the profile it holds: the installation it was made by and every
// file it holds with its size. A template whose files or installation differ from its note is
// made again.
const QString kTemplateNote = QStringLiteral("kovelta-template");

QByteArray installationStamp(const QString &Program)
{
    const QString program = QFileInfo(Program).canonicalFilePath();
    const QString root = QFileInfo(program).absolutePath() + QStringLiteral("/../");
    QByteArray stamp = "program " + QFile::encodeName(program) + '\n';
    for (const char *name : {"program/versionrc", "share/registry/main.xcd", "share/extensions"}) {
        const QFileInfo info(root + QLatin1String(name));
        stamp += QByteArray(name) + ' ' +
                 (info.exists() ? QByteArray::number(info.size()) + ' ' +
                                      QByteArray::number(info.lastModified().toMSecsSinceEpoch())
                                : QByteArrayLiteral("-")) +
                 '\n';
    }
    return stamp;
}

// The files of a profile below Folder (links are no part of one), each with its size.
QStringList profileFiles(const QString &Folder)
{
    QStringList files;
    const QDir root(Folder);
    QDirIterator it(Folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QString name = root.relativeFilePath(it.filePath());
        if (name != kTemplateNote)
            files << name;
    }
    files.sort();
    return files;
}

QByteArray profileManifest(const QString &Folder)
{
    QByteArray manifest;
    for (const QString &name : profileFiles(Folder))
        manifest += QByteArray::number(QFileInfo(Folder + u'/' + name).size()) + ' ' + name.toUtf8() + '\n';
    return manifest;
}

QByteArray readWhole(const QString &File)
{
    QFile f(File);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A new profile in a work folder beside Template, complete once the program has converted a small
// file with it, then put in Template's place.
bool makeProfileTemplate(const QString &Template, const QString &Program, const TWordPoll &Poll)
{
    const QString parent = QFileInfo(Template).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    QTemporaryDir work(parent + QStringLiteral("/.office-profile-XXXXXX"));
    if (!work.isValid())
        return false;
    const QString profile = work.filePath(QStringLiteral("profile"));
    const QString out = work.filePath(QStringLiteral("out"));
    const QString source = work.filePath(QStringLiteral("first.rtf"));
    if (!QDir().mkpath(profile) || !QDir().mkpath(out) || !WriteFileAtomic(source, "{\\rtf1\\ansi x\\par}"))
        return false;
    SeedWordProcessorProfile(profile, Program);
    const TOutcome first =
        convertOnce(Program, profileUrlOf(profile), source, out, QStringLiteral("docx:MS Word 2007 XML"), {},
                    WordProcessorTimeout(), Poll);
    if (first.End != weDone || QDir(out).isEmpty(QDir::Files))
        return false;
    if (!WriteFileAtomic(profile + u'/' + kTemplateNote,
                         installationStamp(Program) + profileManifest(profile)))
        return false;
    // The old template goes into the work folder, and with it.
    if (QFileInfo::exists(Template) && !QDir().rename(Template, work.filePath(QStringLiteral("old"))))
        return false;
    return QDir().rename(profile, Template);
}

// Kept for the run: a new profile costs the program time at every start. The run's private one
// starts as a copy of the template where there is one.
QString profileFolder(const QString &Program, const TWordPoll &Poll)
{
    if (!WordProcessorProfile().isEmpty()) {
        QDir().mkpath(WordProcessorProfile());
        SeedWordProcessorProfile(WordProcessorProfile(), Program);
        return WordProcessorProfile();
    }
    static const QString folder = [&Program, &Poll] {
        const QString path = RunFolderPath() + QStringLiteral("/office-profile");
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CopyWordProcessorProfileTemplate(path, Program, Poll);
        SeedWordProcessorProfile(path, Program);
        return path;
    }();
    return folder;
}

QString profileUrl(const QString &Program, const TWordPoll &Poll)
{
    return profileUrlOf(profileFolder(Program, Poll));
}

// The input filter of Extra when that is all it names; false when it names more.
bool onlyInputFilter(const QStringList &Extra, QString &InFilter)
{
    static const QString option = QStringLiteral("--infilter=");
    InFilter.clear();
    if (Extra.size() > 1 || (Extra.size() == 1 && !Extra.first().startsWith(option)))
        return false;
    if (!Extra.isEmpty())
        InFilter = Extra.first().mid(option.size());
    return true;
}

// The program kept running through a session, behind the client that WordProcessorServer names.
// The client and the program share a process group, killed at a time-out or a cancel.
class TWordServer
{
public:
    ~TWordServer() { Stop(); }
    TWordServer() = default;
    TWordServer(const TWordServer &) = delete;
    TWordServer &operator=(const TWordServer &) = delete;

    TOutcome Convert(const QString &Program, const QString &Source, const QString &OutDir,
                     const QString &ConvertTo, const QString &InFilter, int Timeout, const TWordPoll &Poll)
    {
        QJsonObject request;
        request.insert(QStringLiteral("source"), Source);
        request.insert(QStringLiteral("outdir"), OutDir);
        request.insert(QStringLiteral("to"), ConvertTo);
        request.insert(QStringLiteral("infilter"), InFilter);
        // A program that ends during a file is not the file's doing alone (the system may have
        // ended it for memory, or the user): a new one gets the file once more.
        for (int attempt = 1;; ++attempt) {
            if (FUnavailable)
                return {weUnavailable, QString()};
            if (FProcess && (FProcess->state() == QProcess::NotRunning || FProcess->waitForFinished(0)))
                killAll(); // it ended between two files: a new one takes over
            if (!FProcess) {
                const TOutcome started = start(Program, Poll);
                if (started.End != weDone)
                    return started;
            }
            FProcess->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
            QJsonObject answer;
            const TEnd end = waitAnswer(answer, Timeout, Poll);
            if (end == weDone && answer.value(QStringLiteral("ok")).toBool())
                return {weDone, QString()};
            const bool ended =
                end == weFailed || (end == weDone && answer.value(QStringLiteral("ended")).toBool());
            const QString error = answer.value(QStringLiteral("error")).toString();
            if (end == weDone && !ended)
                return {weFailed, QStringLiteral("LibreOffice could not convert the file: ") + error};
            const QString detail = end == weDone ? error : lastLine(FErrors);
            killAll();
            if (ended && attempt == 1)
                continue;
            return {end == weDone ? weFailed : end,
                    ended ? QStringLiteral("LibreOffice ended while converting the file") +
                                (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)
                          : QString()};
        }
    }

    // Asks the client to end the program, and kills what is left after a while.
    void Stop()
    {
        if (!FProcess)
            return;
        FProcess->closeWriteChannel();
        if (!FProcess->waitForFinished(15000))
            killAll();
        else
            cleanUp();
    }

private:
    TOutcome start(const QString &Program, const TWordPoll &Poll)
    {
        FTemp = std::make_unique<TTempFolder>();
        FProfileUrl = profileUrl(Program, Poll);
        FPipe = QStringLiteral("kovelta-%1-%2")
                    .arg(::getpid())
                    .arg(QRandomGenerator::global()->generate64(), 0, 36);
        const QStringList command = WordProcessorServer();
        FProcess = std::make_unique<QProcess>();
        FProcess->setProgram(command.first());
        FProcess->setArguments(command.mid(1) + QStringList{Program, FProfileUrl, FPipe});
        FProcess->setWorkingDirectory(FTemp->Path());
        FProcess->setProcessEnvironment(officeEnvironment(FTemp->Path()));
        try {
            // Told when this program ends, it ends the word processor on its way out.
            FPid = startPrivate(*FProcess, SIGTERM);
        } catch (const std::exception &) {
            FProcess.reset();
            FTemp.reset();
            FUnavailable = true;
            return {weUnavailable, QString()};
        }
        QJsonObject answer;
        const TEnd end = waitAnswer(answer, WordProcessorTimeout(), Poll);
        if (end == weDone && answer.value(QStringLiteral("ready")).toBool())
            return {weDone, QString()};
        killAll();
        if (end == weCancelled || end == weTimedOut) {
            // A start that hangs is not tried again for every file.
            FUnavailable = end == weTimedOut;
            return {end, QString()};
        }
        // Not here (no Python bridge, say): the program is started once per file instead.
        FUnavailable = true;
        return {weUnavailable, QString()};
    }

    // The next answer of the client, skipping lines that are not one.
    TEnd waitAnswer(QJsonObject &Answer, int Timeout, const TWordPoll &Poll)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        for (;;) {
            while (FProcess->canReadLine()) {
                const QJsonDocument doc = QJsonDocument::fromJson(FProcess->readLine());
                if (doc.isObject()) {
                    Answer = doc.object();
                    return weDone;
                }
            }
            FErrors += FProcess->readAllStandardError();
            keepTail(FErrors, 16 * 1024);
            if (FProcess->state() == QProcess::NotRunning)
                return weFailed;
            if (Timeout > 0 && elapsed.hasExpired(Timeout))
                return weTimedOut;
            if (Poll && !Poll())
                return weCancelled;
            FProcess->waitForReadyRead(50);
        }
    }

    void killAll()
    {
        KillProcessGroup(*FProcess, FPid);
        removeLeftPipes({FPipe, instancePipeName(FProfileUrl)});
        cleanUp();
    }

    void cleanUp()
    {
        ::kill(-pid_t(FPid), SIGKILL); // nothing of the group outlives the session
        FProcess.reset();
        FTemp.reset();
        FErrors.clear();
    }

    std::unique_ptr<QProcess> FProcess;
    qint64 FPid = 0;
    std::unique_ptr<TTempFolder> FTemp;
    QString FProfileUrl;
    QString FPipe;
    QByteArray FErrors; // the last of the client's and the program's standard error
    bool FUnavailable = false;
};

TWordServer *g_server = nullptr;

} // namespace

QString &WordProcessorPath()
{
    static QString path = QStringLiteral("soffice");
    return path;
}

int &WordProcessorTimeout()
{
    static int timeout = 120000;
    return timeout;
}

int &WordProcessorTimeoutPerMiB()
{
    static int timeout = 30000;
    return timeout;
}

int WordProcessorTimeoutFor(qint64 Bytes)
{
    const qint64 mib = (std::max<qint64>(Bytes, 0) + (1 << 20) - 1) >> 20;
    return int(std::min<qint64>(WordProcessorTimeout() + mib * WordProcessorTimeoutPerMiB(), INT_MAX));
}

QString &WordProcessorProfile()
{
    static QString folder;
    return folder;
}

QString &WordProcessorProfileTemplate()
{
    static QString folder = [] {
        QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        return cache + QStringLiteral("/Brevandi/ZembraKovelta/office-profile");
    }();
    return folder;
}

bool CopyWordProcessorProfileTemplate(const QString &Folder, const QString &Program, const TWordPoll &Poll)
{
    const QString tmpl = WordProcessorProfileTemplate();
    if (tmpl.isEmpty())
        return false;
    const QByteArray installation = installationStamp(Program);
    const auto usable = [&] {
        return readWhole(tmpl + u'/' + kTemplateNote) == installation + profileManifest(tmpl);
    };
    if (!usable() && !(makeProfileTemplate(tmpl, Program, Poll) && usable()))
        return false;
    bool copied = QDir().mkpath(Folder);
    for (const QString &name : profileFiles(tmpl)) {
        const QString target = Folder + u'/' + name;
        copied = copied && QDir().mkpath(QFileInfo(target).absolutePath()) &&
                 QFile::copy(tmpl + u'/' + name, target);
    }
    // A template replaced while it was copied leaves a copy that is not whole.
    if (copied && installation + profileManifest(Folder) == readWhole(tmpl + u'/' + kTemplateNote))
        return true;
    DeleteDirectory(Folder, false, true);
    return false;
}

QStringList &WordProcessorServer()
{
    static QStringList command = [] {
        Q_INIT_RESOURCE(xWordServer);
        QFile script(QStringLiteral(":/word/xWordServer.py"));
        if (!script.open(QIODevice::ReadOnly))
            return QStringList();
        // Debian's UNO bridge serves the system's Python, whatever else PATH finds first.
        return QStringList{QStringLiteral("/usr/bin/python3"), QStringLiteral("-I"), QStringLiteral("-c"),
                           QString::fromUtf8(script.readAll())};
    }();
    return command;
}

QString FindWordProcessor()
{
    const QString path = WordProcessorPath();
    if (path.isEmpty())
        return QString();
    if (path.contains(u'/')) {
        const QFileInfo info(path);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(path);
}

bool WordProcessorBusy()
{
    return g_busy;
}

TWordProcessorSession::TWordProcessorSession()
{
    ++g_sessions;
}

TWordProcessorSession::~TWordProcessorSession()
{
    if (--g_sessions == 0) {
        delete g_server;
        g_server = nullptr;
    }
}

bool RunWordProcessor(const QString &Source, const QString &Dest, const QString &ConvertTo,
                      const QStringList &Extra, TWordRun *Run)
{
    TWordRun local;
    TWordRun &run = Run ? *Run : local;
    run.Cancelled = false;
    run.Served = false;
    run.Error.clear();
    const QString program = FindWordProcessor();
    if (program.isEmpty()) {
        run.Error = QStringLiteral("LibreOffice (%1) is not installed").arg(WordProcessorPath());
        return false;
    }
    if (g_busy) {
        run.Error = QStringLiteral("LibreOffice is converting another file");
        return false;
    }
    // An output that no file may replace is refused before the program works on it.
    const TOutputTarget replaced = FindOutputTarget(Dest);
    if (const QString refusal = replaced.Refusal(); !refusal.isEmpty()) {
        run.Error = QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, refusal);
        return false;
    }
    TBusyScope busy;
    const QString source = QFileInfo(Source).absoluteFilePath();
    const int timeout = WordProcessorTimeoutFor(QFileInfo(source).size());
    // The private output folder of this conversion.
    TTempFolder out;
    TOutcome outcome{weUnavailable, QString()};
    QString inFilter;
    if (g_sessions > 0 && !WordProcessorServer().isEmpty() && ConvertTo.contains(u':') &&
        onlyInputFilter(Extra, inFilter)) {
        if (!g_server)
            g_server = new TWordServer;
        outcome = g_server->Convert(program, source, out.Path(), ConvertTo, inFilter, timeout, run.Poll);
        run.Served = outcome.End != weUnavailable;
    }
    if (outcome.End == weUnavailable)
        outcome = convertOnce(program, profileUrl(program, run.Poll), source, out.Path(), ConvertTo, Extra,
                              timeout, run.Poll);
    switch (outcome.End) {
    case weCancelled:
        run.Cancelled = true;
        run.Error = QStringLiteral("Cancelled");
        return false;
    case weTimedOut:
        run.Error = timeoutText(timeout);
        return false;
    case weDone:
        break;
    default:
        run.Error = outcome.Error;
        return false;
    }
    // The result is the one file the program wrote into the folder; a source whose name starts
    // with a dot gives a hidden one.
    const QFileInfoList made =
        QDir(out.Path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (made.size() != 1 || made.first().size() == 0) {
        // It says why on its output, and still ends well.
        run.Error =
            QStringLiteral("LibreOffice could not convert the file") +
            (outcome.Error.isEmpty() ? QStringLiteral(" (no output)") : QStringLiteral(": ") + outcome.Error);
        return false;
    }
    // The program made it under umask 077; it gets the mode any output gets.
    ::chmod(QFile::encodeName(made.first().absoluteFilePath()).constData(), replaced.OutputMode());
    QString error;
    if (!MoveOrCopyFile(made.first().absoluteFilePath(), Dest, &error)) {
        run.Error = QStringLiteral("Cannot write file \"%1\". %2").arg(Dest, error);
        return false;
    }
    return true;
}

bool ConvertWithWord(const QString &Source, const QString &Dest, TWordRun *Run)
{
    const QString ext = QFileInfo(Dest).suffix().toLower();
    if (ext == QLatin1String("xhtml"))
        return false;
    const QString convertTo = ext == QLatin1String("docx") ? QStringLiteral("docx:MS Word 2007 XML")
                                                           : QStringLiteral("doc:MS Word 97");
    return RunWordProcessor(Source, Dest, convertTo, {}, Run) && QFileInfo::exists(Dest);
}
