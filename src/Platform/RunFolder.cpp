#include "Platform/RunFolder.h"
#include "Platform/AtomicFile.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char kRunFolderOwnerNote[] = ".kovelta-owner";

namespace {

QByteArray g_runFolder;
pid_t g_owner = 0;

constexpr char kPrefix[] = "kovelta-";
constexpr int kPrefixLength = sizeof(kPrefix) - 1;

// At most Max bytes of the file Name in the folder Dir (AT_FDCWD: a path), a regular file reached
// without a link; empty when there is none.
QByteArray readSmallFile(int Dir, const char *Name, qsizetype Max)
{
    const int fd = ::openat(Dir, Name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(Max);
        qsizetype got = 0;
        while (got < Max) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(Max - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

// The mount a descriptor's file lies on; 0 when it cannot be told.
quint64 mountIdOf(int Fd)
{
    struct statx stx;
    if (::statx(Fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID))
        return stx.stx_mnt_id;
    // A kernel whose statx does not tell it: the same number, as /proc shows it for the descriptor.
    const QByteArray info = readSmallFile(AT_FDCWD, "/proc/self/fdinfo/" + QByteArray::number(Fd), 4096);
    for (const QByteArray &line : info.split('\n'))
        if (line.startsWith("mnt_id:"))
            return line.mid(7).trimmed().toULongLong();
    return 0;
}

// Removes the run folder Name of the folder Parent with everything in it. Links are removed, never
// followed; a folder on another mount than Parent's (a file system mounted there, or a bind mount,
// whose device is the same) is neither entered nor removed, nor are the folders that hold it. The
// owner note goes last, and only when nothing else stayed: what remains keeps its note, so that a
// later sweep takes it once the mount is gone.
void removeTree(int Parent, const QByteArray &Name)
{
    const quint64 mount = mountIdOf(Parent);
    if (mount == 0)
        return;
    struct TLevel
    {
        DIR *Dir;
        QByteArray Name;
        bool Kept; // something in it could not go
    };
    std::vector<TLevel> levels;
    const auto enter = [&](int At, const char *Entry) {
        const int fd = ::openat(At, Entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        DIR *dir = mountIdOf(fd) == mount ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            ::close(fd);
            return false;
        }
        levels.push_back({dir, Entry, false});
        return true;
    };
    if (!enter(Parent, Name.constData()))
        return;
    while (!levels.empty()) {
        DIR *dir = levels.back().Dir;
        if (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
                (levels.size() == 1 && std::strcmp(entry->d_name, kRunFolderOwnerNote) == 0))
                continue;
            const bool folder = entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN;
            // A folder not entered stays (EISDIR), and so does what holds it.
            if (!(folder && enter(::dirfd(dir), entry->d_name)) &&
                ::unlinkat(::dirfd(dir), entry->d_name, 0) != 0 && errno != ENOENT)
                levels.back().Kept = true;
            continue;
        }
        const TLevel done = levels.back();
        levels.pop_back();
        if (!done.Kept && levels.empty())
            ::unlinkat(::dirfd(done.Dir), kRunFolderOwnerNote, 0);
        ::closedir(done.Dir);
        const int at = levels.empty() ? Parent : ::dirfd(levels.back().Dir);
        if ((done.Kept || ::unlinkat(at, done.Name.constData(), AT_REMOVEDIR) != 0) && !levels.empty())
            levels.back().Kept = true;
    }
}

void removeRunFolder()
{
    // A forked child that exits normally must not remove its parent's folder.
    if (g_runFolder.isEmpty() || ::getpid() != g_owner)
        return;
    const qsizetype slash = g_runFolder.lastIndexOf('/');
    const int parent =
        ::open(slash > 0 ? g_runFolder.left(slash).constData() : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    removeTree(parent, g_runFolder.mid(slash + 1));
    ::close(parent);
}

// The start time of the process Pid in clock ticks after boot (the 22nd field of its stat), empty
// when it does not run: gone, or ended and waiting for its parent.
QByteArray processStart(qint64 Pid)
{
    if (Pid <= 0)
        return QByteArray();
    const QByteArray stat = readSmallFile(AT_FDCWD, "/proc/" + QByteArray::number(Pid) + "/stat", 4096);
    // The command name in parentheses may hold anything, ")" and spaces too.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return QByteArray();
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return QByteArray();
    return fields[19];
}

QByteArray bootId()
{
    return readSmallFile(AT_FDCWD, "/proc/sys/kernel/random/boot_id", 128).trimmed();
}

QByteArray pidNamespace()
{
    char target[128];
    const ssize_t n = ::readlink("/proc/self/ns/pid", target, sizeof target);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

// The machine, told by its id and its name: a temporary folder may be shared between machines,
// and a process id means nothing on another one. A copied system may share the id, a renamed one
// the name.
QByteArray machineId()
{
    for (const char *file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QByteArray id = readSmallFile(AT_FDCWD, file, 128).trimmed();
        if (!id.isEmpty())
            return id;
    }
    return QByteArray();
}

QByteArray hostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return QByteArray();
    // One line of the note, whatever the name holds.
    return QByteArray(name).replace('\n', ' ').trimmed();
}

// The values of a note by name; empty when it is not one.
QHash<QByteArray, QByteArray> parseNote(const QByteArray &Note)
{
    QHash<QByteArray, QByteArray> values;
    for (const QByteArray &line : Note.split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return {};
        values.insert(line.left(space), line.mid(space + 1));
    }
    for (const char *name : {"pid", "start", "boot", "pidns"})
        if (values.value(name).isEmpty())
            return {};
    return values;
}

// True only when the note is whole and its process is known to have ended: on this machine, another
// boot, or no process of that id and start time in this namespace. A note of another machine
// never. A note without the machine (written before notes named it) is judged only when it is of
// this boot, which only this machine has: of another boot it may be another machine's.
bool ownerGone(const QByteArray &Note)
{
    const QHash<QByteArray, QByteArray> note = parseNote(Note);
    if (note.isEmpty())
        return false;
    const QByteArray boot = bootId();
    if (boot.isEmpty())
        return false;
    const bool named = note.contains("host");
    if (named && (note.value("host") != hostName() || note.value("machine") != machineId()))
        return false;
    if (note.value("boot") != boot)
        return named;
    if (note.value("pidns") != pidNamespace())
        return false;
    bool ok = false;
    const qint64 pid = note.value("pid").toLongLong(&ok);
    if (!ok || pid <= 0)
        return false;
    return processStart(pid) != note.value("start");
}

bool isRunFolderName(const char *Name)
{
    if (std::strncmp(Name, kPrefix, kPrefixLength) != 0 || std::strlen(Name) != kPrefixLength + 6)
        return false;
    for (const char *c = Name + kPrefixLength; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')))
            return false;
    return true;
}

// The note goes in whole or not at all: a folder without one is never swept.
void writeOwnerNote(const QByteArray &Folder)
{
    const QByteArray note = RunFolderOwnerNote(::getpid());
    if (!note.isEmpty())
        WritePrivateFileAtomic(QFile::decodeName(Folder + '/' + kRunFolderOwnerNote), note);
}

} // namespace

QString RunFolderPath()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + '/' + kPrefix + "XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        g_runFolder = tmpl;
        g_owner = ::getpid();
        std::atexit(removeRunFolder);
        writeOwnerNote(g_runFolder);
    });
    if (g_runFolder.isEmpty())
        throw std::runtime_error("Cannot create the temporary run folder");
    return QFile::decodeName(g_runFolder);
}

QByteArray RunFolderOwnerNote(qint64 Pid)
{
    const QByteArray start = processStart(Pid);
    const QByteArray boot = bootId();
    const QByteArray ns = pidNamespace();
    const QByteArray host = hostName();
    if (start.isEmpty() || boot.isEmpty() || ns.isEmpty() || host.isEmpty())
        return QByteArray();
    const QByteArray machine = machineId();
    return "pid " + QByteArray::number(Pid) + "\nstart " + start + "\nboot " + boot + "\npidns " + ns +
           "\nhost " + host + '\n' + (machine.isEmpty() ? QByteArray() : "machine " + machine + '\n');
}

int SweepStaleRunFolders(const QString &Folder)
{
    const QByteArray parent = QFile::encodeName(Folder.isEmpty() ? QDir::tempPath() : Folder);
    const int parentFd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return 0;
    DIR *dir = ::fdopendir(::dup(parentFd));
    if (!dir) {
        ::close(parentFd);
        return 0;
    }
    QList<QByteArray> stale; // names in parent
    const uid_t uid = ::getuid();
    while (const dirent *entry = ::readdir(dir)) {
        if (!isRunFolderName(entry->d_name))
            continue;
        struct stat st;
        if (::fstatat(parentFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != uid)
            continue;
        const int folderFd =
            ::openat(parentFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folderFd < 0)
            continue;
        struct stat opened;
        const bool same = ::fstat(folderFd, &opened) == 0 && opened.st_dev == st.st_dev &&
                          opened.st_ino == st.st_ino && opened.st_uid == uid;
        if (same && ownerGone(readSmallFile(folderFd, kRunFolderOwnerNote, 1024)))
            stale << entry->d_name;
        ::close(folderFd);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QByteArray &name : stale) {
        removeTree(parentFd, name);
        struct stat st;
        removed += ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ? 1 : 0;
    }
    ::close(parentFd);
    return removed;
}
