/*
 * Unpacks packaged programs from resources and runs external programs for their exit code. LoadApp
 * and Extract read a manifest, check its paths and write the files it lists. Execute and
 * ThreadExec find a program through FindProgram and run it in a temporary working folder. The
 * folder settings and the record of loaded names are shared by the whole process behind one lock,
 * so a setter affects later calls from every thread. FindProgram does not consult the folders
 * LoadApp recorded; a caller gets those from LoadedFolder.
 */
#include "Converter/Core/Formats/PDF/xBoxedApp.h"

#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Common/xXMLIni.h"
#include "Converter/Core/Formats/PDF/xCompressedStream.h"
#include "Converter/Core/dmProject.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

namespace {

// LoadApp and Extract hold this lock for their whole run, so that no two threads unpack at
// once; the seams are read under it too (hence recursive).
std::recursive_mutex &boxLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// state() hands this out by reference without locking, so whoever reads or changes it must hold
// boxLock.
struct TBoxState
{
    QSet<QString> Loaded;            // names LoadApp has seen, failed ones included
    QHash<QString, QString> Folders; // name → where its files were placed
    QString ProgramFolder;           // empty: the executable's folder
    QStringList SearchPath;          // empty: PATH
    QString ResourceFolder;          // empty: the built-in resources
};

TBoxState &state()
{
    static TBoxState s;
    return s;
}

QString resourceFolder()
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    const QString folder = state().ResourceFolder;
    // Resource names are appended directly, so the folder has to end in a delimiter.
    return folder.isEmpty() ? QStringLiteral(":/packaged/") : IncludeTrailingDelimiter(folder);
}

// A stored resource deciphered and unpacked; Missing when it does not exist.
QByteArray readPackedResource(const QString &Name, const QString &Pass, bool &Missing)
{
    // Callers must test Missing and not the size of the result: a resource that opens but holds
    // nothing also gives empty bytes.
    QFile file(resourceFolder() + Name);
    Missing = !file.open(QIODevice::ReadOnly);
    if (Missing)
        return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TBoxedAppCompressor().Decompress(file, buffer, Pass.toUtf8());
    return out;
}

// Path is where the file goes below the target folder; Guid is the name of the resource that holds
// its content.
struct TPackedFile
{
    QString Path;
    QString Guid;
};

// The manifest's files; ERoutineException when there is no manifest or it names no "app".
std::vector<TPackedFile> readManifest(const QString &AppName)
{
    const QString notFound = QStringLiteral("Can not find routine ") + AppName;
    bool missing = false;
    // The manifest is itself a packed resource, read with the same pass phrase as the files it
    // lists.
    const QByteArray manifest =
        readPackedResource(AppName + QStringLiteral(".data"), BoxedAppPassPhrase(AppName), missing);
    if (missing)
        throw ERoutineException(notFound.toStdString());
    std::unique_ptr<TxmlNode> root;
    try {
        root = LoadXMLBytes(manifest);
    } catch (const std::exception &) {
        // A manifest that does not parse is reported just as an absent one.
        throw ERoutineException(notFound.toStdString());
    }
    // The "app" node may be the root itself or a node found from it; an empty document gives null
    // and ends in the same exception.
    TxmlNode *app = root && root->IsName("app") ? root.get() : root ? root->FindNode("app") : nullptr;
    if (!app)
        throw ERoutineException(notFound.toStdString());
    std::vector<TPackedFile> files;
    for (TxmlNode *node : *app)
        if (node->IsName("file"))
            files.push_back({node->Values("path"), node->Values("guid")});
    return files;
}

// A manifest path as a relative path below the target folder; refused when it could leave it.
QString safeRelativePath(const QString &AppName, const QString &Path)
{
    QString rel = Path;
    rel.replace(u'\\', u'/');
    const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
    // Tested after backslashes became slashes, so "\x" counts as absolute and "a\..\b" as holding
    // "..". Only a whole part ".." is refused: "a..b" passes. Doubled separators vanish in the
    // split, so "lib\\a.dll" comes out as "lib/a.dll".
    const bool unsafe = rel.isEmpty() || rel.startsWith(u'/') || (rel.size() > 1 && rel.at(1) == u':') ||
                        parts.contains(QStringLiteral("..")) || parts.isEmpty();
    if (unsafe)
        throw ERoutineException(
            QStringLiteral("Invalid file path \"%1\" in routine %2").arg(Path, AppName).toStdString());
    return parts.join(u'/');
}

// Callers hold boxLock. The files are written one after the other: when the third fails, the
// exception leaves the first two in Folder.
void extractTo(const QString &AppName, const QString &Folder)
{
    const QString pass = BoxedAppPassPhrase(AppName);
    const std::vector<TPackedFile> files = readManifest(AppName);
    // Every path is checked before anything is written.
    QStringList targets;
    for (const TPackedFile &f : files)
        targets << IncludeTrailingDelimiter(Folder) + safeRelativePath(AppName, f.Path);
    for (size_t i = 0; i < files.size(); ++i) {
        bool missing = false;
        const QByteArray content = readPackedResource(files[i].Guid, pass, missing);
        if (missing)
            throw EStreamError(QStringLiteral("Resource %1 not found").arg(files[i].Guid).toStdString());
        const QString &target = targets[qsizetype(i)];
        ForceFolder(ExtractPathPart(target));
        QString error;
        if (!WriteFileAtomic(target, content, &error))
            throw EStreamError(QStringLiteral("Cannot write %1: %2").arg(target, error).toStdString());
        // The packed bytes carry no permissions, so the execute right is added here, chosen by
        // extension alone; files of other kinds keep the permissions they were written with.
        const QString ext = GetFileExtLower(target);
        if (ext.isEmpty() || ext == QLatin1String("exe") || ext == QLatin1String("dll"))
            QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ExeOwner |
                                              QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }
}

bool isFile(const QString &Path)
{
    const QFileInfo info(Path);
    return info.exists() && info.isFile();
}

// Runs Work on a worker thread; the caller waits up to WaitMs, then calls OnLate (which must
// make Work end) and waits for it. On the user-interface thread the wait is a local event
// loop that repaints but takes no user input.
void runWaiting(const std::function<void()> &Work, int WaitMs, const std::function<void()> &OnLate)
{
    struct TShared
    {
        // Lock guards Finished, which the worker sets and the waiting thread reads.
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false;
    };
    TShared shared;
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object there is no event loop to keep alive, and the plain wait below
    // serves.
    const bool uiThread = app && QThread::currentThread() == app->thread();
    QEventLoop loop;
    // Work must not let an exception out: one that leaves a thread's function ends the process.
    // The lambda holds references to locals of this function, which therefore may not return
    // before the join.
    std::thread worker([&shared, &Work, &loop, uiThread] {
        Work();
        {
            std::lock_guard<std::mutex> guard(shared.Lock);
            shared.Finished = true;
        }
        shared.Done.notify_all();
        // Queued because the loop belongs to the waiting thread. If the worker ends before exec
        // starts, the call stays in the queue and ends the loop once it runs, so the wake-up is
        // not lost.
        if (uiThread)
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    auto finished = [&shared] {
        std::lock_guard<std::mutex> guard(shared.Lock);
        return shared.Finished;
    };
    if (uiThread) {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(WaitMs);
        // The loop can return for the deadline, the worker's quit or another reason, so both
        // conditions are looked at again each time round; the single-shot timer is inactive once
        // it has fired.
        while (!finished() && deadline.isActive())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
        std::unique_lock<std::mutex> guard(shared.Lock);
        // The condition is tested before sleeping, so a worker that finished earlier is not waited
        // for, and a spurious wake-up does not end the wait.
        shared.Done.wait_for(guard, std::chrono::milliseconds(WaitMs), [&] { return shared.Finished; });
    }
    // Asked again, so that work which finished right at the deadline does not count as late.
    if (!finished() && OnLate)
        OnLate();
    // Joined before the loop goes: the worker may still post its quit to it.
    worker.join();
}

// Runs Program in a new working folder of the run folder, removed afterwards.
int runInWorkFolder(const QString &AppName, const QString &Program, const QStringList &Params, int TimeOut,
                    int ShowWindow, const std::function<void(qint64)> &OnStarted = {})
{
    // An empty path is how FindProgram says it found nothing.
    if (Program.isEmpty())
        throw std::runtime_error(QStringLiteral("TBoxedApp.Execute %1 not found").arg(AppName).toStdString());
    const QString folder = GetUniqueTempPath();
    // The destructor runs after ExecuteAndWait has returned or thrown, so the folder goes on both
    // paths. Whatever the program leaves there is lost; results to be kept must be written
    // elsewhere.
    struct TRemove
    {
        QString Folder;
        ~TRemove() { DeleteDirectory(Folder, true, true); }
    } remove{folder};
    return ExecuteAndWait(Program, Params, folder, TimeOut, true, ShowWindow, OnStarted);
}

} // namespace

// A non-empty phrase stored in the project's options wins; otherwise one is built from the name,
// so resources must have been packed under the same name. For "ab" the varying parts are "ba" and
// 2 * 7 + 3 = 17.
QString BoxedAppPassPhrase(const QString &AppName)
{
    if (TProjectData *project = ProjectData()) {
        if (IXMLIniPtr ini = project->DesktopIni()) {
            // OpenKey moves the position in the project's ini; it is put back so that other users
            // of the ini read on from where they were.
            const TXMLIniBookmark bookmark = ini->GetBookmark();
            QString stored;
            if (ini->OpenKey(QStringLiteral("options"), false))
                stored = ini->ReadString(QStringLiteral("PackagePassPhrase"), QString());
            ini->SetBookmark(bookmark);
            if (!stored.isEmpty())
                return stored;
        }
    }
    QString name = AppName.toLower();
    std::reverse(name.begin(), name.end());
    return QStringLiteral("Brevandi:%1:%2").arg(name).arg(AppName.size() * 7 + 3);
}

// --- TBoxedApp

void TBoxedApp::SetProgramFolder(const QString &Folder)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    state().ProgramFolder = Folder;
}

void TBoxedApp::SetSearchPath(const QStringList &Folders)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    state().SearchPath = Folders;
}

void TBoxedApp::SetResourceFolder(const QString &Folder)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    state().ResourceFolder = Folder;
}

// FindProgram appends file names directly to the result, so it must end in a delimiter.
QString TBoxedApp::ProgramFolder()
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    const QString folder = state().ProgramFolder;
    return folder.isEmpty() ? GetExeFolder() : IncludeTrailingDelimiter(folder);
}

// Empty unless LoadApp succeeded for this very name; Extract records nothing here.
QString TBoxedApp::LoadedFolder(const QString &AppName)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    return state().Folders.value(AppName);
}

// The first match wins: AltApp, then AppName, then AppName under bin, then the search path. AltApp
// is tried in the program folder only. An empty result means not found, and runInWorkFolder turns
// it into an exception.
QString TBoxedApp::FindProgram(const QString &AppName, const QString &AltApp)
{
    const QString folder = ProgramFolder();
    if (!AltApp.isEmpty() && isFile(folder + AltApp))
        return folder + AltApp;
    if (isFile(folder + AppName))
        return folder + AppName;
    if (isFile(folder + QStringLiteral("bin/") + AppName))
        return folder + QStringLiteral("bin/") + AppName;
    QStringList path;
    {
        // The list is copied under the lock and searched outside it, so a slow disk does not hold
        // up other threads.
        std::lock_guard<std::recursive_mutex> guard(boxLock());
        path = state().SearchPath;
    }
    // An empty list makes findExecutable search PATH.
    return QStandardPaths::findExecutable(ExtractFileNameNoExt(AppName, false), path);
}

// Unpacks a name once per process; a second thread asking meanwhile waits for the lock and then
// returns at once. After a failed first call, which throws, later calls return quietly, so
// LoadedFolder is what tells whether the files are there.
void TBoxedApp::LoadApp(const QString &AppName, const QString &)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    if (state().Loaded.contains(AppName))
        return;
    // Recorded first: a failure below is not retried.
    state().Loaded.insert(AppName);
    const QString folder = RunFolderPath() + QStringLiteral("/packaged/") + AppName;
    extractTo(AppName, folder);
    // Reached only when every file was written, so a recorded folder is a complete one.
    state().Folders.insert(AppName, folder);
}

// Unlike LoadApp, unpacks anew at each call and lets a failed one be tried again.
void TBoxedApp::Extract(const QString &AppName, const QString &Folder)
{
    std::lock_guard<std::recursive_mutex> guard(boxLock());
    extractTo(AppName, Folder);
}

// Runs the program from the calling thread itself; ThreadExec is the form that keeps the user
// interface repainting meanwhile.
int TBoxedApp::Execute(const QString &AppName, const QStringList &Params, const QString &AltApp,
                       const QString &, int nCmdShow, int TimeOut)
{
    return runInWorkFolder(AppName, FindProgram(AppName, AltApp), Params, TimeOut,
                           nCmdShow == 10 ? 0 : nCmdShow);
}

int TBoxedApp::ThreadExec(const QString &AppName, const QStringList &Params, const QString &AltApp,
                          int TimeOut, bool &TaskCompleted)
{
    const QString program = FindProgram(AppName, AltApp);
    // Atomic because the worker stores it while the waiting thread may read it. The other locals
    // the worker writes, result and error, are read only after runWaiting has joined it.
    std::atomic<qint64> pid{0};
    int result = 0;
    std::exception_ptr error;
    auto work = [&] {
        try {
            result = runInWorkFolder(AppName, program, Params, TimeOut, 0, [&pid](qint64 Pid) { pid = Pid; });
        } catch (...) {
            // Carried over to the calling thread and thrown again there, as it may not leave the
            // worker.
            error = std::current_exception();
        }
    };
    // The runner kills the program at TimeOut itself; past one more second its process group
    // is killed from here. A thread is never killed.
    bool late = false;
    // With a TimeOut of 5000 the wait here lasts 6000 ms, leaving the runner first chance to end
    // the program. Without a limit it is INT_MAX ms, nearly 25 days.
    runWaiting(work, TimeOut > 0 ? TimeOut + 1000 : INT_MAX, [&pid, &late] {
        late = true;
        // Zero means no process was reported yet. It must not reach kill, where 0 addresses the
        // caller's own process group; a negative number addresses the group with that id.
        if (const qint64 p = pid)
            ::kill(-pid_t(p), SIGKILL);
    });
    if (error)
        std::rethrow_exception(error);
    // Not reached when the run threw, so TaskCompleted then keeps the caller's value.
    TaskCompleted = !late && result != STILL_ACTIVE_EXIT_CODE;
    return result;
}
