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
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <sys/stat.h>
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
        code = ExecuteAndPoll(Program, args, OutDir, Timeout, Poll, &output, &env);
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
        if (FUnavailable)
            return {weUnavailable, QString()};
        if (FProcess && (FProcess->state() == QProcess::NotRunning || FProcess->waitForFinished(0)))
            killAll(); // it ended between two files: a new one takes over
        if (!FProcess) {
            const TOutcome started = start(Program, Poll);
            if (started.End != weDone)
                return started;
        }
        QJsonObject request;
        request.insert(QStringLiteral("source"), Source);
        request.insert(QStringLiteral("outdir"), OutDir);
        request.insert(QStringLiteral("to"), ConvertTo);
        request.insert(QStringLiteral("infilter"), InFilter);
        FProcess->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject answer;
        const TEnd end = waitAnswer(answer, Timeout, Poll);
        if (end != weDone) {
            const QString detail = lastLine(FErrors);
            killAll();
            return {end, end == weFailed ? QStringLiteral("LibreOffice ended while converting the file") +
                                               (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail)
                                         : QString()};
        }
        if (answer.value(QStringLiteral("ok")).toBool())
            return {weDone, QString()};
        return {weFailed, QStringLiteral("LibreOffice could not convert the file: ") +
                              answer.value(QStringLiteral("error")).toString()};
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
            FPid = StartInProcessGroup(*FProcess);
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
    // The result is the one file the program wrote into the folder.
    const QFileInfoList made = QDir(out.Path()).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    if (made.size() != 1 || made.first().size() == 0) {
        // It says why on its output, and still ends well.
        run.Error =
            QStringLiteral("LibreOffice could not convert the file") +
            (outcome.Error.isEmpty() ? QStringLiteral(" (no output)") : QStringLiteral(": ") + outcome.Error);
        return false;
    }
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
