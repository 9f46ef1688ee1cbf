/*
 * Helpers for paths, files, child processes, text decoding, geometry and colours, written mostly
 * as free functions that share no state. The path functions build on lastDelim and extDot, so they
 * agree on where a name and an extension begin. Moves try a rename first and turn to copyTo where
 * a rename cannot do the job; copyTo publishes a finished file only at its commit. A program that
 * is waited for starts through prepareProcess and StartInProcessGroup, and KillProcessGroup relies
 * on the group made there. Failures come back as a return value, often with an optional error
 * text, or as EOSError and EFCreateError.
 */
#include "Common/xFileUtil.h"
#include "Common/xMessageBox.h"
#include "Common/xStrRoutines.h"
#include "Platform/AtomicFile.h"
#include "Platform/Cp1252.h"
#include "Platform/DesktopOpener.h"
#include "Platform/RunFolder.h"
#include "Platform/ShellLink.h"
#include "Platform/SourceFile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// "/" alone separates the parts of a path; "\" is an ordinary character of a file name.
bool isDelim(QChar c)
{
    return c == u'/';
}

// Callers add 1 to the result, so the -1 for a path without a delimiter becomes 0: the name then
// starts at the first character and the folder part is empty.
qsizetype lastDelim(const QString &s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isDelim(s.at(i)))
            return i;
    return -1;
}

// Index of the extension's dot, or -1. A leading dot marks a hidden file, not an extension.
qsizetype extDot(const QString &fn)
{
    const qsizetype nameStart = lastDelim(fn) + 1;
    // The last dot in the whole path may belong to a folder. In "/a.b/c" it is at 2 while the name
    // starts at 5, so the result is -1; in "x.tar.gz" it is at 5 and the extension is only ".gz".
    // The strict comparison also rejects a dot that is the first character of the name.
    const qsizetype dot = fn.lastIndexOf(u'.');
    return dot > nameStart ? dot : -1;
}

// Milliseconds of the monotonic clock cut to 32 bits, so the count wraps after about 49.7 days. It
// only varies generated names here; intervals are measured with QElapsedTimer.
quint32 tickCount()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return quint32(quint64(ts.tv_sec) * 1000u + quint64(ts.tv_nsec) / 1000000u);
}

quint32 randomBelowMax()
{
    // The bound itself is excluded, so the largest value is 0x7FFFFFFE and the number still fits a
    // positive int.
    return QRandomGenerator::global()->bounded(quint32(0x7FFFFFFF));
}

// Taken when anything, a dangling link included, has that name.
bool nameTaken(const QString &path)
{
    struct stat st;
    // lstat looks at the entry itself, where stat would follow a dangling link and report its name
    // as free. A failure for another reason also reads as not taken, which lets the counting loops
    // that call this come to an end.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Creates the file exclusively; 1 created, 0 name taken, -1 other failure.
int createExclusive(const QString &path)
{
    // O_EXCL makes the test and the creation one step, so two processes that try the same name
    // cannot both get 1.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return 1;
    }
    return errno == EEXIST ? 0 : -1;
}

QString numberedName(const QString &Pattern, bool reserve)
{
    const qsizetype first = Pattern.indexOf(u'?');
    if (first < 0)
        return Pattern;
    const int width = int(Pattern.count(u'?'));
    const QString prefix = Pattern.left(first);
    // Question marks after the first add to the width and then drop out of the rest, wherever they
    // stand: "a?b?" has the prefix "a", the width 2 and the rest "b", so its first name is a00b.
    QString rest = Pattern.mid(first + 1);
    rest.remove(u'?');
    for (qint64 n = 0;; ++n) {
        const QString name = prefix + QString::number(n).rightJustified(width, u'0') + rest;
        if (reserve) {
            const int r = createExclusive(name);
            if (r != 0)
                return name; // created, or the folder refuses: the caller's write reports it
        } else if (!nameTaken(name)) {
            return name;
        }
    }
}

// Takes the date and time fields as they stand, without a zone conversion, so callers pass local
// time. 1899-12-31 06:00 gives 1.25: one day after the base plus a quarter of 86400000
// milliseconds.
double toDelphiDate(const QDateTime &dt)
{
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// Lets an error path store its text and return in one statement. Error may be null, and a success
// does not clear it, so callers go by the returned bool and not by the text.
bool failWith(QString *Error, const QString &Why)
{
    if (Error)
        *Error = Why;
    return false;
}

// Writes a copy whole or not at all, replacing an existing target (or, with TPlacing::FreeName,
// under the first free name from Target on, which Target then receives): every byte read is
// written straight to the file beside the target, the copy must hold the source's whole length,
// and only a copy that was synced and closed without error takes its place. With KeepAttributes
// the copy gets the source's permissions and times, as a moved file keeps them.
bool copyTo(const QString &Source, QString &Target, QString *Error, bool KeepAttributes, TPlacing Placing)
{
    QString refused;
    const int in = OpenSourceFile(Source, &refused);
    if (in < 0)
        return failWith(Error, refused);
    // Closes the source on each of the returns below, the early ones included.
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st;
    if (::fstat(in, &st) != 0)
        return failWith(Error, GetSystemErrorText(errno));
    TAtomicFile out(Target, QString(), Placing);
    if (!out.open(QIODevice::WriteOnly))
        return failWith(Error, out.errorString());
    // Up to what the file holds: a small file sets aside no more than its size, and nothing is
    // filled before it is read into.
    const size_t size = size_t(std::clamp<qint64>(st.st_size, 1 << 12, 1 << 20));
    // The clamp gives a 100-byte file 4096 bytes and a 50 MiB file 1 MiB. The lower bound also
    // covers a reported size of 0: a read of 0 bytes would return 0 and pass for the end of the
    // file.
    const std::unique_ptr<char[]> buffer(new char[size]);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), size);
        // A signal interrupted the call before it read anything, so the same read is simply made
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failWith(Error, GetSystemErrorText(errno));
        if (n == 0)
            break;
        if (out.write(buffer.get(), n) != n)
            return failWith(Error, out.errorString());
        total += n;
    }
    // The size is asked for again after the last read, so the bytes copied are compared with what
    // the source holds now, not with its length at the start. The fresh st also supplies the
    // permissions and times used below.
    if (::fstat(in, &st) != 0 || total != qint64(st.st_size))
        return failWith(Error, QStringLiteral("The file changed while it was copied"));
    // These come after the last write, because a later write would change the modification time
    // again, and before Commit, so the file appears under its name with them already set. The mask
    // drops the file type bits from the mode. If the file system refuses either call, the copy
    // still counts.
    if (KeepAttributes) {
        ::fchmod(out.handle(), st.st_mode & 07777);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.handle(), times);
    }
    if (!out.Commit())
        return failWith(Error, out.errorString());
    // Set only after the commit. With TPlacing::FreeName the name in use can differ from the one
    // asked for.
    Target = out.Target();
    return true;
}

// copyTo wants a variable it may change, so a local copy is passed; with ReplaceTarget the caller
// has no need of the final name.
bool copyOverwrite(const QString &Source, const QString &Target, QString *Error, bool KeepAttributes = false)
{
    QString target = Target;
    return copyTo(Source, target, Error, KeepAttributes, TPlacing::ReplaceTarget);
}

// Length of an incomplete multi-byte sequence at the end of UTF-8 bytes (0 when none).
qsizetype incompleteUtf8Tail(const QByteArray &b)
{
    const qsizetype n = b.size();
    // Walks back over at most 4 bytes to the last lead byte and compares the length it announces
    // with the bytes present. For the tail E2 82 the lead is found at back = 2 and needs 3, so 2
    // is returned; for E2 82 AC back is 3 and nothing is missing. An ASCII byte or an invalid lead
    // leaves need at 0, and four continuation bytes in a row end the loop, so neither gets
    // anything cut.
    for (qsizetype back = 1; back <= 4 && back <= n; ++back) {
        const uchar c = uchar(b.at(n - back));
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte
        int need = 0;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

// keepBom turns an initial mark into U+FEFF in the text, where the default drops it. out is filled
// even when the result is false, so a caller that goes on to another decoding has to replace it.
bool decodeUtf8(const QByteArray &b, QString &out, bool keepBom)
{
    QStringDecoder dec(QStringConverter::Utf8,
                       keepBom ? QStringConverter::Flag::ConvertInitialBom : QStringConverter::Flag::Default);
    out = dec.decode(b);
    return !dec.hasError();
}

QString decodeUtf16(QByteArray b, bool bigEndian, bool keepBom)
{
    // Half a code unit cannot be decoded: of 5 bytes the first 4 are used. A read cut at an odd
    // length ends like this.
    if (b.size() % 2)
        b.chop(1);
    QStringDecoder dec(bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
                       keepBom ? QStringConverter::Flag::ConvertInitialBom : QStringConverter::Flag::Default);
    return dec.decode(b);
}

std::function<void(const QString &)> &openLinkHandler()
{
    // A static inside the function is built at first use, so the handler can be set or read
    // whatever the order in which other static objects are initialised. SetOpenLinkMessageHandler
    // writes it and OpenLink reads it.
    static std::function<void(const QString &)> handler;
    return handler;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Paths and names

QString GetExeFolder()
{
    QString dir;
    // applicationDirPath needs the application object. Code that runs before it exists gets the
    // folder from the process's own link in /proc instead.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    return IncludeTrailingDelimiter(dir);
}

// The extension comes without its dot: "a/b.TXT" gives "txt". A name ending in a dot gives the
// same empty text as one without an extension.
QString GetFileExtLower(const QString &FileName)
{
    const qsizetype dot = extDot(FileName);
    return dot < 0 ? QString() : FileName.mid(dot + 1).toLower();
}

QString IncludeTrailingDelimiter(const QString &Path)
{
    // An empty path stays empty, since adding "/" would turn the current folder into the root.
    if (Path.isEmpty() || isDelim(Path.back()))
        return Path;
    return Path + u'/';
}

QString ExcludeTrailingDelimiter(const QString &Path)
{
    // The length test keeps "/" whole, as it would otherwise become the empty path. Just one
    // delimiter is taken off, so "a//" becomes "a/".
    if (Path.size() < 2 || !isDelim(Path.back()))
        return Path;
    return Path.left(Path.size() - 1);
}

// Keeps the delimiter, "/a/b" giving "/a/", so this part followed by ExtractNamePart is the whole
// path again. A bare name gives an empty text, which callers test before they create folders.
QString ExtractPathPart(const QString &Path)
{
    return Path.left(lastDelim(Path) + 1);
}

QString ExtractNamePart(const QString &Path)
{
    return Path.mid(lastDelim(Path) + 1);
}

QString ExtractFileNameNoExt(const QString &FileName, bool WithPath)
{
    const qsizetype dot = extDot(FileName);
    const QString noExt = dot < 0 ? FileName : FileName.left(dot);
    return WithPath ? noExt : ExtractNamePart(noExt);
}

QString AddDefaultExt(const QString &FileName, const QString &Ext)
{
    // A name ending in a dot already counts as having an extension here and stays as it is.
    if (extDot(FileName) >= 0)
        return FileName;
    return Ext.startsWith(u'.') ? FileName + Ext : FileName + u'.' + Ext;
}

bool IsFileExt(const QString &FileName, const QString &Ext)
{
    const QString e = Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
    return GetFileExtLower(FileName).compare(e, Qt::CaseInsensitive) == 0;
}

bool IsFileExtIn(const QString &FileName, const QStringList &Exts)
{
    if (Exts.isEmpty())
        return false;
    const qsizetype dot = extDot(FileName);
    const QString ext = dot < 0 ? QString() : FileName.mid(dot);
    // The first entry decides for the whole list whether extensions are compared with their dot,
    // so a list must not mix ".txt" and "txt". An empty entry matches a name without an extension.
    const QString probe = Exts.front().startsWith(u'.') ? ext : ext.mid(1);
    for (const QString &e : Exts)
        if (probe.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool PathExists(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    if (QFileInfo::exists(Path))
        return true;
    // isDir and not exists: an ordinary file written with a trailing "/" must not pass as an
    // existing path.
    return QFileInfo(ExcludeTrailingDelimiter(Path)).isDir();
}

bool ForceFolder(const QString &Path)
{
    if (Path.isEmpty())
        return false;
    return QDir().mkpath(Path);
}

QString ExpandRelativePath(const QString &Path)
{
    const QString p = Path.trimmed();
    if (p.isEmpty())
        return p;
    const QStringList parts = p.split(u'/');
    // Without a ".." part the path is returned trimmed but otherwise unchanged. The rest works on
    // the text alone and never asks the file system, so a link in the path is treated like an
    // ordinary folder.
    if (!parts.contains(QStringLiteral("..")))
        return p;
    const bool absolute = isDelim(p.front());
    QStringList out;
    // Each ".." removes the part before it: "/a/b/../c" is split into "", a, b, .., c and leaves
    // "", a, c. The empty first part of an absolute path stands for the root and is never removed,
    // so a ".." at the root disappears. A relative "a/../../b" becomes "../b".
    for (const QString &part : parts) {
        if (part != QLatin1String("..")) {
            out.append(part);
        } else if (!out.isEmpty() && out.back() != QLatin1String("..") && !(absolute && out.size() == 1)) {
            out.removeLast();
        } else if (!absolute) {
            out.append(part); // a relative path keeps what it cannot resolve
        }
    }
    QString r = out.join(u'/');
    // Joining "" with further parts yields the leading "/" by itself, but for "/.." only the empty
    // part is left and the join is empty, so the root has to be put back.
    if (absolute && !r.startsWith(u'/'))
        r.prepend(u'/');
    if (isDelim(p.back()))
        return IncludeTrailingDelimiter(r);
    return ExcludeTrailingDelimiter(r);
}

QString GetShortPathNameEx(const QString &Path)
{
    return Path; // Linux keeps no alternate short names
}

QString EscapeReservedNames(const QString &Path)
{
    static const QStringList reserved = {
        QStringLiteral("CON"),  QStringLiteral("PRN"),  QStringLiteral("AUX"),  QStringLiteral("NUL"),
        QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4"),
        QStringLiteral("COM5"), QStringLiteral("COM6"), QStringLiteral("COM7"), QStringLiteral("COM8"),
        QStringLiteral("COM9"), QStringLiteral("LPT1"), QStringLiteral("LPT2"), QStringLiteral("LPT3"),
        QStringLiteral("LPT4"), QStringLiteral("LPT5"), QStringLiteral("LPT6"), QStringLiteral("LPT7"),
        QStringLiteral("LPT8"), QStringLiteral("LPT9")};
    // A name meant for a Windows file system: its components may be separated either way.
    const auto winDelim = [](QChar c) { return c == u'/' || c == u'\\'; };
    QString r;
    r.reserve(Path.size() + 8);
    qsizetype start = 0;
    // Runs one step past the end so that the last component is handled like those before a
    // separator. Just a whole component matches, in either case: "x/con" becomes "x/_con_", while
    // "x/console" stays. Separators are copied as they were written.
    for (qsizetype i = 0; i <= Path.size(); ++i) {
        if (i < Path.size() && !winDelim(Path.at(i)))
            continue;
        const QString comp = Path.mid(start, i - start);
        if (reserved.contains(comp, Qt::CaseInsensitive))
            r += u'_' + comp + u'_';
        else
            r += comp;
        if (i < Path.size())
            r += Path.at(i);
        start = i + 1;
    }
    return r;
}

QString MakeLongPath(const QString &Path)
{
    // No long-path prefix exists here, and device names are ordinary file names on Linux.
    return Path;
}

// Replaces the characters a file name may not hold by "_", then shortens and reduces to ASCII
// where Flags ask for it. A blank name, or one that is only "...", gives an empty result, which
// the caller has to handle.
QString MakeValidFileName(const QString &Name, int Flags, int Reserve)
{
    const bool strict = Flags & mvfStrict;
    QString s = Name.trimmed();
    QString r;
    r.reserve(s.size());
    int dotRun = 0;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        // Skipped before the dot count is touched, so such a mark between two dots does not break
        // their run.
        if (u == 0x200E)
            continue; // invisible mark
        bool bad = u < 32 || QStringView(u"\"*/:<>?\\|").contains(c);
        if (u == u'.') {
            ++dotRun;
            // In strict mode every second dot of a run is replaced, so "a..b" becomes "a._b" and
            // no two dots stay next to each other.
            if ((Flags & mvfNoDots) || (strict && dotRun % 2 == 0))
                bad = true;
        } else {
            dotRun = 0;
        }
        if (strict && QStringView(u"#%&+{}~").contains(c))
            bad = true;
        r += bad ? QChar(u'_') : c;
    }
    // Takes off trailing dots in threes, as an ellipsis leaves them: "name...." becomes "name.".
    while (r.endsWith(QLatin1String("...")))
        r.chop(3);
    if (Flags & mvfShorten) {
        const int limit = std::max(0, (strict ? 123 : 255) - Reserve);
        if (r.size() > limit) {
            // Shortens the stem and keeps the extension: with a limit of 10, "abcdefghij.txt"
            // keeps 6 characters and its 4-character extension and becomes "abcdef.txt". An
            // extension longer than the limit is cut along with the rest.
            const qsizetype dot = r.lastIndexOf(u'.');
            const qsizetype extLen = dot < 0 ? 0 : r.size() - dot;
            if (extLen > 0 && extLen <= limit)
                r = r.left(limit - extLen) + r.mid(dot);
            else
                r.truncate(limit);
        }
    }
    // Replaces one code unit by one, so the length reached by the shortening above still holds. A
    // character stored as a surrogate pair becomes two underscores.
    if (Flags & mvfAsciiOnly)
        for (QChar &c : r)
            if (c.unicode() > 127 || c == u'?')
                c = u'_';
    // "." and ".." name folders, never a file.
    if (r == QLatin1String(".") || r == QLatin1String(".."))
        r.fill(u'_');
    return r;
}

// ---------------------------------------------------------------------------------------------
// Temporary and unique names

QString GetTempFolder()
{
    // Ends in "/", so callers append names to it directly.
    return RunFolderPath() + u'/';
}

QString GetAppDataFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Only the fallback ends in "/", so names are best joined to the result through
    // IncludeTrailingDelimiter.
    return dir.isEmpty() ? GetTempFolder() : dir;
}

QString GetUniqueFileName(const QString &FileName)
{
    if (!nameTaken(FileName))
        return FileName;
    const qsizetype dot = extDot(FileName);
    const QString base = dot < 0 ? FileName : FileName.left(dot);
    const QString ext = dot < 0 ? QString() : FileName.mid(dot);
    // The number goes before the extension: with "doc.txt" taken, doc0.txt and doc1.txt are tried
    // next. Nothing is created, so the name is free only as of the check.
    for (qint64 n = 0;; ++n) {
        const QString name = base + QString::number(n) + ext;
        if (!nameTaken(name))
            return name;
    }
}

QString GetUniqueNumberedName(const QString &Pattern)
{
    return numberedName(Pattern, false);
}

QString GetUniqueFileNameIn(const QString &Folder, const QString &Ext)
{
    QString ext = Ext;
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        ext.prepend(u'.');
    // The random number and the clock make a clash unlikely, and the three question marks settle
    // one if it happens. Because numberedName is asked to reserve, the file normally exists,
    // empty, when its name is returned, and the caller owns its removal.
    const QString pattern = IncludeTrailingDelimiter(Folder) + QString::number(randomBelowMax()) + u'_' +
                            QString::number(tickCount()) + QStringLiteral("_???") + ext;
    return numberedName(pattern, true);
}

QString GetTempFileNameWithExt(const QString &Ext)
{
    return GetUniqueFileNameIn(GetTempFolder(), Ext);
}

QString GetUniqueTempPath()
{
    const QString base = GetTempFolder();
    // Starting at EEXIST lets the first pass run. After that only a taken name leads to another
    // try; another error, such as a folder that cannot be written, ends the loop at once and goes
    // into the exception text.
    int error = EEXIST;
    for (int i = 0; i < 65536 && error == EEXIST; ++i) {
        const QString name = base + QString::number(randomBelowMax()) + u'_' + QString::number(::getpid()) +
                             u'_' + QString::number(tickCount());
        // mkdir both tests and takes the name, so a folder that is returned was created by this
        // call, with access for its owner only.
        if (::mkdir(QFile::encodeName(name).constData(), 0700) == 0)
            return name;
        error = errno;
    }
    throw EFCreateError(QStringLiteral("Cannot create a temporary folder in %1: %2")
                            .arg(base, GetSystemErrorText(error))
                            .toStdString());
}

TTempFolder::~TTempFolder()
{
    // The whole tree goes with the object. If the path has become a link or is no longer a folder,
    // DeleteDirectory refuses and leaves it alone.
    DeleteDirectory(FPath, true, true);
}

// ---------------------------------------------------------------------------------------------
// Reading, writing, copying and deleting

bool SaveTextToFile(const QString &Text, const QString &FileName, bool UTF8)
{
    const QString folder = ExtractPathPart(FileName);
    if (!folder.isEmpty())
        ForceFolder(folder);
    QByteArray bytes;
    // The flag decides only about the leading mark; the text itself is written as UTF-8 either
    // way.
    if (UTF8)
        bytes = "\xEF\xBB\xBF";
    bytes += Text.toUtf8();
    return WriteFileAtomic(FileName, bytes);
}

bool AppendLineToFile(const QString &Line, const QString &FileName)
{
    const QString folder = ExtractPathPart(FileName);
    if (!folder.isEmpty())
        ForceFolder(folder);
    QFile f(FileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // The line and its CR LF are joined first, so a single write carries both.
    const QByteArray bytes = Line.toUtf8() + "\r\n";
    return f.write(bytes) == bytes.size();
}

QByteArray ReadFilePrefix(const QString &FileName, qint64 MaxBytes)
{
    TSourceFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray r;
    // A bound of 0 or less means the whole file.
    if (MaxBytes <= 0) {
        r = f.readAll();
    } else {
        // read() sets aside the whole of what it is asked for at once: a large bound (a part of up
        // to a gigabyte) is read in pieces, so that a small file costs only its size.
        if (!f.isSequential())
            r.reserve(std::min(MaxBytes, f.size()));
        while (r.size() < MaxBytes) {
            const QByteArray piece = f.read(std::min<qint64>(MaxBytes - r.size(), qint64(1) << 20));
            if (piece.isEmpty())
                break;
            r += piece;
        }
    }
    // A read error discards what was read, so a caller never takes a partial prefix for the real
    // one. An error, a failed open and an empty file all look the same: empty bytes.
    return f.error() == QFile::NoError ? r : QByteArray();
}

bool DeleteDirectory(const QString &Folder, bool RemoveSelf, bool Recursive)
{
    // With a trailing "/" the system would resolve a link to the folder behind it, so the
    // delimiter goes before the link test.
    const QString root = ExcludeTrailingDelimiter(Folder);
    const QFileInfo rootInfo(root);
    // The folder itself must be a real folder: a link is never followed.
    if (root.isEmpty() || rootInfo.isSymLink() || !rootInfo.isDir())
        return false;
    // Breadth first without recursion; sub-folders are removed in reverse order of discovery,
    // so children go before their parents. Links are removed as entries, never entered.
    QStringList folders{root};
    // Hidden and System bring in dot files, sockets and pipes; if they were passed over, the later
    // rmdir would find the folder not empty.
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    // The list grows while it is walked, hence the index and the size read anew on each pass.
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QDir dir(folders.at(i));
        const QFileInfoList entries = dir.entryInfoList(filter, QDir::Name);
        for (const QFileInfo &e : entries) {
            if (e.isDir() && !e.isSymLink()) {
                // Without Recursive a sub-folder is left in place, so a RemoveSelf request then
                // fails at the root's rmdir and the result is false.
                if (Recursive)
                    folders.append(e.filePath());
                continue;
            }
            if (!QFile::remove(e.filePath()))
                return false;
        }
    }
    // Stops at index 1: index 0 is the root itself, which RemoveSelf decides about below. A
    // failure ends the work there, and what was deleted before stays deleted.
    for (qsizetype i = folders.size() - 1; i >= 1; --i)
        if (!QDir().rmdir(folders.at(i)))
            return false;
    if (RemoveSelf && root != QLatin1String("/")) {
        if (!QDir().rmdir(root))
            return false;
    }
    return true;
}

void DeleteListedFiles(const QStringList &List)
{
    for (const QString &name : List)
        if (!name.isEmpty())
            QFile::remove(name);
}

bool MoveOrCopyFile(const QString &Source, const QString &Target, QString *Error, QString *NotRemoved)
{
    if (NotRemoved)
        NotRemoved->clear();
    const QByteArray from = QFile::encodeName(Source);
    if (RenameNoReplace(from, QFile::encodeName(Target)))
        return true;
    // Another file system: the source goes only once its copy is whole in the target's place.
    // Any other refusal (a taken name among them) leaves the source where it is, and copies.
    const bool moving = errno == EXDEV;
    if (!copyOverwrite(Source, Target, Error, true))
        return false;
    // The copy is complete by now, so a source that cannot be removed does not turn the move into
    // a failure; the reason goes to NotRemoved. If the rename was refused for another reason than
    // EXDEV, the source is kept on purpose and NotRemoved stays empty.
    if (moving && ::unlink(from.constData()) != 0 && NotRemoved)
        *NotRemoved = GetSystemErrorText(errno);
    return true;
}

bool MoveToFreeName(const QString &Source, QString &Name, QString *Error)
{
    // The rename works on a copy of the name, so Name changes only when the move has succeeded.
    QString taken = Name;
    if (RenameToFreeName(Source, taken)) {
        Name = taken;
        return true;
    }
    // errno is saved first, before another call can change it. Only EXDEV, a target on another
    // file system, leads on to copying.
    if (const int error = errno; error != EXDEV)
        return failWith(Error, GetSystemErrorText(error));
    if (!copyTo(Source, Name, Error, true, TPlacing::FreeName))
        return false;
    QFile::remove(Source);
    return true;
}

bool MoveOrCopyFile(const QString &Source, const QString &Target, QString *Error)
{
    return MoveOrCopyFile(Source, Target, Error, nullptr);
}

bool ReplaceFile(const QString &Source, const QString &Target, QString *Error)
{
    const QByteArray from = QFile::encodeName(Source);
    // A link at Target is followed as every writer follows it, and what no file may replace is
    // refused as every writer refuses it.
    const TOutputTarget target = FindOutputTarget(Target);
    if (const QString refusal = target.Refusal(); !refusal.isEmpty())
        return failWith(Error, refusal);
    if (::rename(from.constData(), QFile::encodeName(target.FileName).constData()) == 0)
        return true;
    if (errno != EXDEV)
        return failWith(Error, GetSystemErrorText(errno));
    if (!copyOverwrite(Source, Target, Error, true))
        return false;
    // Unlike MoveOrCopyFile, this reports a source that cannot be removed as a failure, although
    // Target already holds the new content at that point.
    if (::unlink(from.constData()) != 0)
        return failWith(Error, GetSystemErrorText(errno));
    return true;
}

bool CopyFileForceDir(const QString &Source, const QString &Target, QString *Error)
{
    // A folder that cannot be created is not reported here; the copy then fails and supplies the
    // error text. KeepAttributes stays false, so the source's permissions and times are not
    // carried over.
    const QString folder = ExtractPathPart(Target);
    if (!folder.isEmpty())
        ForceFolder(folder);
    return copyOverwrite(Source, Target, Error);
}

// -1 means that nothing is there, which keeps a missing file apart from an empty one; a folder
// counts as 0.
qint64 GetFileSizeByName(const QString &FileName)
{
    const QFileInfo fi(FileName);
    if (!fi.exists())
        return -1;
    return fi.isDir() ? 0 : fi.size();
}

double GetFileDateByName(const QString &FileName)
{
    const QFileInfo fi(FileName);
    if (!fi.exists())
        return 0;
    QDateTime t = fi.lastModified().toLocalTime();
    // Two-second precision of the old file-date format.
    const QTime tm = t.time();
    // Clearing the lowest bit rounds an odd second down, 37 to 36, and leaves an even one alone.
    // The milliseconds go too, since the new time is built without them.
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second() & ~1));
    return toDelphiDate(t);
}

double FileTimeToLocalDateTime(qint64 FileTime)
{
    constexpr qint64 kEpochDiff = 116444736000000000LL; // 1601-01-01 to 1970-01-01 in 100 ns
    if (FileTime < 0)
        return 0;
    // FileTime counts steps of 100 ns from 1601, so 10000 of them make a millisecond: kEpochDiff +
    // 10000000 gives 1000 ms, one second after the start of 1970 in UTC, which is then shown in
    // local time.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch((FileTime - kEpochDiff) / 10000, Qt::LocalTime);
    return t.isValid() ? toDelphiDate(t) : 0;
}

// Finds out by creating a file, because permission bits alone do not tell about a mount that is
// read-only. A name that is taken leads to the next number; another failure, or 16 taken names,
// counts as read-only.
bool IsFolderReadOnly(const QString &Folder)
{
    const QString base = IncludeTrailingDelimiter(Folder) + QStringLiteral(".Tmp$$$");
    const quint32 tick = tickCount();
    for (quint32 i = 0; i < 16; ++i) {
        const QByteArray name = QFile::encodeName(base + QString::number(tick + i));
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return true;
        }
        // A byte is written as well, since a full disk may still let an empty file be created. The
        // probe file is removed whether or not the write succeeded.
        const bool written = ::write(fd, "\0", 1) == 1;
        ::close(fd);
        ::unlink(name.constData());
        return !written;
    }
    return true;
}

bool IsUnicodeTextFile(const QString &FileName)
{
    // A file of fewer than 3 bytes, or one that cannot be read, is reported as not Unicode.
    const QByteArray head = ReadFilePrefix(FileName, 3);
    if (head.size() < 3)
        return false;
    // Little-endian UTF-16 without a mark, or with its mark FF FE.
    return head.at(1) == 0 || (uchar(head.at(0)) == 0xFF && uchar(head.at(1)) == 0xFE);
}

bool SameBytes(const QByteArray &A, const QByteArray &B)
{
    return A == B;
}

// Goes from the surest sign to the weakest: a byte order mark decides at once, then the bytes must
// be valid UTF-8, and what fails that is read as Cp1252. A lone E9 followed by an ASCII letter,
// for example, is not valid UTF-8 and so ends up in the last case.
QString DecodeText(const QByteArray &Bytes)
{
    if (Bytes.startsWith("\xEF\xBB\xBF")) {
        QString s;
        decodeUtf8(Bytes.mid(3), s, false);
        return s;
    }
    if (Bytes.startsWith("\xFF\xFE"))
        return decodeUtf16(Bytes.mid(2), false, false);
    if (Bytes.startsWith("\xFE\xFF"))
        return decodeUtf16(Bytes.mid(2), true, false);
    QString s;
    if (decodeUtf8(Bytes, s, false))
        return s;
    return DecodeCp1252(Bytes);
}

// ---------------------------------------------------------------------------------------------
// Processes and the shell

namespace {

void prepareProcess(QProcess &proc, const QString &Exe, const QStringList &Params, const QString &Folder)
{
    const QString program = Exe.trimmed();
    qsizetype length = program.size();
    // Counts one separator before each parameter: a program of 10 characters with parameters of 3
    // and 4 gives 10 + 4 + 5 = 19. The check throws before a process has been started.
    for (const QString &p : Params)
        length += 1 + p.size();
    if (length > 32767)
        throw EOSError("Command line exceeds maximum allowed length.");
    proc.setProgram(program);
    proc.setArguments(Params);
    if (!Folder.isEmpty())
        proc.setWorkingDirectory(Folder);
    // A program that reads its input meets the end of file at once instead of waiting for a
    // terminal.
    proc.setStandardInputFile(QProcess::nullDevice());
    proc.setProcessChannelMode(QProcess::ForwardedChannels);
}

int exitResult(const QProcess &proc)
{
    // A program ended by a signal has no exit code of its own. The largest int stands for it,
    // which is outside the 0 to 255 a normal exit gives.
    return proc.exitStatus() != QProcess::NormalExit ? 2147483647 : proc.exitCode();
}

} // namespace

// A group of its own, so that killing the group ends the program and everything it started.
qint64 StartInProcessGroup(QProcess &Proc)
{
    // Runs in the child between fork and exec, where only async-signal-safe calls such as setpgid
    // are allowed. The group gets the child's own pid as its number, which is why KillProcessGroup
    // can address it by that pid.
    Proc.setChildProcessModifier([] { ::setpgid(0, 0); });
    Proc.start();
    if (!Proc.waitForStarted(-1))
        throw EOSError(Proc.errorString().toStdString());
    return Proc.processId();
}

// Pid must come from StartInProcessGroup: the negative number addresses a whole group, and only
// that function makes the child the leader of one. The wait afterwards collects the child, so Proc
// is no longer running when its owner destroys it.
void KillProcessGroup(QProcess &Proc, qint64 Pid)
{
    ::kill(-pid_t(Pid), SIGKILL);
    Proc.waitForFinished(-1);
}

int ExecuteAndWait(const QString &Exe, const QStringList &Params, const QString &Folder, int Timeout,
                   bool Wait, int ShowWindow, const std::function<void(qint64 Pid)> &OnStarted)
{
    Q_UNUSED(ShowWindow);
    QProcess proc;
    prepareProcess(proc, Exe, Params, Folder);

    // A detached program is on its own: 0 says only that it started, OnStarted is not called and
    // Timeout does not apply.
    if (!Wait) {
        qint64 pid = 0;
        if (!proc.startDetached(&pid))
            throw EOSError(proc.errorString().toStdString());
        return 0;
    }

    const qint64 pid = StartInProcessGroup(proc);
    if (OnStarted)
        OnStarted(pid);
    // waitForFinished also returns false when the process had already ended, for instance while
    // OnStarted ran, so the state below tells a real timeout from that. A Timeout of 0 or less
    // waits without a limit.
    if (!proc.waitForFinished(Timeout > 0 ? Timeout : -1)) {
        if (proc.state() != QProcess::NotRunning) {
            KillProcessGroup(proc, pid);
            return STILL_ACTIVE_EXIT_CODE;
        }
    }
    return exitResult(proc);
}

int ExecuteAndPoll(const QString &Exe, const QStringList &Params, const QString &Folder, int Timeout,
                   const std::function<bool()> &Poll, QByteArray *Output,
                   const QProcessEnvironment *Environment)
{
    constexpr qsizetype kOutputKept = 64 * 1024;
    QProcess proc;
    prepareProcess(proc, Exe, Params, Folder);
    if (Environment)
        proc.setProcessEnvironment(*Environment);
    if (Output) {
        Output->clear();
        // Replaces the forwarding set by prepareProcess, under which readAll would have nothing to
        // read; both output streams arrive in one sequence.
        proc.setProcessChannelMode(QProcess::MergedChannels);
    }
    // Keeps the last 64 KiB by cutting from the front, because the end of the output is what tells
    // how a program finished. It also runs after a kill, so the last text before it is not lost.
    const auto collect = [&] {
        if (!Output)
            return;
        *Output += proc.readAll();
        if (Output->size() > kOutputKept)
            Output->remove(0, Output->size() - kOutputKept);
    };
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 pid = StartInProcessGroup(proc);
    // Wakes every 50 ms to take in output and to check Timeout and then Poll, so either can act up
    // to about 50 ms late. When both apply in the same round, the timeout decides the result.
    while (!proc.waitForFinished(50)) {
        collect();
        if (proc.state() == QProcess::NotRunning)
            break;
        if (Timeout > 0 && elapsed.hasExpired(Timeout)) {
            KillProcessGroup(proc, pid);
            collect();
            return STILL_ACTIVE_EXIT_CODE;
        }
        if (Poll && !Poll()) {
            KillProcessGroup(proc, pid);
            collect();
            return EXECUTE_CANCELLED_EXIT_CODE;
        }
    }
    collect();
    return exitResult(proc);
}

int ShellExecuteFile(const QString &File, const QString &Params, const QString &Folder, int ShowCmd)
{
    Q_UNUSED(Params);
    Q_UNUSED(Folder);
    Q_UNUSED(ShowCmd);
    const QFileInfo fi(File);
    if (!fi.exists())
        return 2; // file not found
    // Values above 32 mean success, as callers expect.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath())) ? 42 : 31;
}

void SetOpenLinkMessageHandler(std::function<void(const QString &)> Handler)
{
    openLinkHandler() = std::move(Handler);
}

bool OpenLink(const QString &Link, const QString &Msg)
{
    const QUrl url(Link.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Just these three schemes reach the desktop opener. Another link, a file one for example, is
    // only shown as text, and the function returns false.
    const bool allowed =
        url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto"));
    if (allowed)
        return QDesktopServices::openUrl(url);
    const QString text = Msg.isEmpty() ? QStringLiteral("Please, open link ") + u'\r' + Link + u'\r' +
                                             QStringLiteral("for more details")
                                       : Msg;
    // A message box needs a QApplication, so a program without widgets writes the text to its log
    // instead. A handler that has been set comes before both.
    if (openLinkHandler())
        openLinkHandler()(text);
    else if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        ShowPlainMessage(QMessageBox::Information, text);
    else
        qWarning("%s", qPrintable(text));
    return false;
}

namespace {
// The file manager's "show item" on the session bus: opens the folder with the item selected.
bool showItemOverBus(const QString &FilePath)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    // Asking for the service first lets a desktop without one fall back at once instead of waiting
    // for a call to fail.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(service).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(FilePath).toString()} << QString();
    // Blocks for at most 5 seconds. An error reply or no reply gives false, and ShowFileInExplorer
    // then opens the folder itself.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
} // namespace

// Selected in the file manager where one answers on the session bus, else its folder opened through
// the desktop opener (whose failure propagates to the caller).
bool ShowFileInExplorer(const QString &Path)
{
    // With a trailing "/" absolutePath below would name the folder itself and not the one that
    // contains it.
    const QFileInfo fi(ExcludeTrailingDelimiter(Path));
    if (!fi.exists())
        return false;
    if (showItemOverBus(fi.absoluteFilePath()))
        return true;
    return DesktopOpener()->OpenUrl(QUrl::fromLocalFile(fi.absolutePath()));
}

QString GetShortcutTarget(const QString &LinkFile)
{
    return ShellLinkTarget(LinkFile);
}

QString GetSystemErrorText(int Code)
{
    // A Code of 0 means the current errno, which holds only as long as no other call has come
    // between the failure and this one.
    const int code = Code ? Code : errno;
    return QString::fromStdString(std::generic_category().message(code)).left(255);
}

QString GetDefaultAnsiCodePage()
{
    return QStringLiteral("65001"); // the system charset is UTF-8
}

// Assigns only the parts found in the text, so callers preset their defaults. "u:p@host:81/x"
// gives the path "/x", the user "u", the password "p", the port 81 and the host "host".
void ParseURL(const QString &URL, QString &Host, quint16 &Port, QString &Path, QString &User,
              QString &Password)
{
    QString s = URL;
    const qsizetype scheme = s.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        s = s.mid(scheme + 3);
    const qsizetype slash = s.indexOf(u'/');
    QString authority = slash >= 0 ? s.left(slash) : s;
    if (slash >= 0)
        Path = s.mid(slash);
    // User information only in the authority: an "@" in the path is path text.
    const qsizetype at = authority.lastIndexOf(u'@');
    // The search above took the last "@" and the one below takes the first colon, so a password
    // may hold both characters.
    if (at >= 0) {
        const QString info = authority.left(at);
        authority = authority.mid(at + 1);
        const qsizetype colon = info.indexOf(u':');
        if (colon >= 0) {
            User = info.left(colon);
            Password = info.mid(colon + 1);
        } else {
            User = info;
        }
    }
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) {
        bool ok = false;
        const ushort port = authority.mid(colon + 1).toUShort(&ok);
        // A port that is empty, not a number or above 65535 becomes 0; without a colon Port keeps
        // the caller's value.
        Port = ok ? port : 0;
        authority.truncate(colon);
    }
    if (!authority.isEmpty())
        Host = authority;
}

// ---------------------------------------------------------------------------------------------
// User interface and formatting

void EnableControlTree(QWidget *Control, bool Enabled)
{
    if (!Control)
        return;
    Control->setEnabled(Enabled);
    const auto children = Control->findChildren<QWidget *>();
    // Enabling a parent does not enable a child that was disabled by its own call, so each
    // descendant is set directly. A child disabled for a reason of its own is therefore enabled
    // again too.
    for (QWidget *w : children)
        w->setEnabled(Enabled);
}

QString FormatFileSize(qint64 Size, bool Exact)
{
    QLocale loc;
    loc.setNumberOptions(QLocale::DefaultNumberOptions); // thousands separators on
    // Without Exact each threshold lies 1024 times higher, so a size stays longer in the smaller
    // unit: 500000 is shown as 488.28 KB with Exact and as plain grouped digits without it.
    const qint64 c = Exact ? 1 : 1024;
    if (Size < 1024 * c)
        return loc.toString(Size);
    if (Size < 1048576 * c)
        return loc.toString(double(Size) / 1024.0, 'f', 2) + QStringLiteral(" KB");
    if (Size < (qint64(1) << 30) * c)
        return loc.toString(double(Size) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    return loc.toString(double(Size) / double(qint64(1) << 30), 'f', 2) + QStringLiteral(" GB");
}

qint64 StrToByteSize(const QString &Text)
{
    const QLocale loc;
    const QString dec = loc.decimalPoint();
    const bool commaIsGroup = loc.groupSeparator() == QLatin1String(",");
    QString num;
    bool haveDecimal = false;
    double mult = 1;
    // Collects digits and one decimal mark until a unit letter ends the scan: "1.5 MB" gives 1.5
    // times 1048576 = 1572864. Characters that fit none of the cases, such as spaces and group
    // separators, are skipped. A point is the decimal mark in every locale.
    for (QChar c : Text) {
        if (c >= u'0' && c <= u'9') {
            num += c;
        } else if (c == u'.' || (dec.size() == 1 && c == dec.front()) || (c == u',' && !commaIsGroup)) {
            if (!haveDecimal)
                num += u'.';
            haveDecimal = true;
        } else if (c == u'K' || c == u'k') {
            mult = 1024;
            break;
        } else if (c == u'M' || c == u'm') {
            mult = 1048576;
            break;
        } else if (c == u'G' || c == u'g') {
            mult = 1073741824.0;
            break;
        } else if (c == u'B' || c == u'b') {
            break;
        }
    }
    bool ok = false;
    const double v = num.toDouble(&ok);
    // A part of a byte is dropped, so "1.0005K", 1024.512, gives 1024. A text without digits gives
    // 0.
    return ok ? qint64(std::trunc(v * mult)) : 0;
}

QRect StrToRectDef(const QString &Text, const QRect &Default)
{
    int v[4];
    // v holds left, top, right and bottom, which is also the order of the fields in the text, so a
    // field that is missing or not a number simply keeps its default.
    Default.getCoords(&v[0], &v[1], &v[2], &v[3]);
    QString s = Text.trimmed();
    if (!s.isEmpty() && QStringView(u"([{").contains(s.front()))
        s.remove(0, 1);
    if (!s.isEmpty() && QStringView(u")]}").contains(s.back()))
        s.chop(1);
    const QStringList fields = s.split(u',');
    // A field counts only when a comma follows it, except the fourth.
    const qsizetype taken = fields.size() >= 4 ? 4 : fields.size() - 1;
    // "(1,2,3,4)" replaces all four values, while "10,20" has two fields of which only the 10 is
    // followed by a comma, so top, right and bottom stay at their defaults.
    for (qsizetype i = 0; i < taken; ++i) {
        bool ok = false;
        const int n = fields.at(i).trimmed().left(10).toInt(&ok);
        if (ok)
            v[i] = n;
    }
    QRect r;
    r.setCoords(v[0], v[1], v[2], v[3]);
    return r;
}

QSize StrToSizeDef(const QString &Text, const QSize &Default)
{
    const qsizetype x = Text.indexOf(u'x');
    bool ok = false;
    if (x < 0) {
        const int n = Text.trimmed().toInt(&ok);
        // A single number makes a square, "32" giving 32 by 32. A text that is not a number falls
        // back to a square with the default height as its side.
        return ok ? QSize(n, n) : QSize(Default.height(), Default.height());
    }
    int w = Text.left(x).trimmed().toInt(&ok);
    if (!ok)
        w = Default.width();
    int h = Text.mid(x + 1).trimmed().toInt(&ok);
    if (!ok)
        h = Default.height();
    return QSize(w, h);
}

void FitRectInBox(bool Cover, bool Stretch, QRect &Rect, int ImageHeight, int ImageWidth, int BoxHeight,
                  int BoxWidth)
{
    qint64 w = ImageWidth, h = ImageHeight;
    // An image that already fits keeps its size unless Stretch is set; it is then only centred.
    if ((w > BoxWidth || h > BoxHeight || Stretch) && w > 0 && h > 0) {
        // Width-bound when the image is relatively wider than the box (for fitting).
        const bool wider = w * BoxHeight > h * BoxWidth;
        // An image 200 wide and 100 high in a box of 100 by 100 is the wider one. To fit, the
        // width becomes 100 and the height 50, giving the corners 0, 25 and 100, 75; with Cover
        // the height stays 100 and the width 200, so left is -50 and the sides stick out of the
        // box.
        if (wider != Cover) {
            h = MulDiv64(h, BoxWidth, w);
            w = BoxWidth;
        } else {
            w = MulDiv64(w, BoxHeight, h);
            h = BoxHeight;
        }
        // The division truncates, so a very flat image, 1000 by 1 in a box of 10 by 10, would end
        // with the height 0.
        w = std::max<qint64>(w, 1);
        h = std::max<qint64>(h, 1);
    }
    const int left = BoxWidth / 2 - int(w / 2);
    const int top = BoxHeight / 2 - int(h / 2);
    Rect.setCoords(left, top, left + int(w), top + int(h));
}

qint64 MulDiv64(qint64 A, qint64 B, qint64 C)
{
    if (C == 0)
        return 0;
    // The product is formed in 128 bits, so it cannot overflow; the quotient has to fit 64 bits.
    // It is truncated toward zero, unlike the rounding in MulDiv.
    return qint64(static_cast<__int128>(A) * B / C);
}

int MulDiv(int Number, int Numerator, int Denominator)
{
    if (Denominator == 0)
        return -1;
    const qint64 product = qint64(Number) * Numerator;
    // Half the divisor is added to the magnitude and the sign put back afterwards, so halves round
    // away from zero: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 gives -3. The -1 for a zero divisor
    // is also a possible ordinary result.
    const qint64 half = std::abs(qint64(Denominator)) / 2;
    const bool negative = (product < 0) != (Denominator < 0);
    const qint64 magnitude = (std::abs(product) + half) / std::abs(qint64(Denominator));
    return int(negative ? -magnitude : magnitude);
}

int RectWidth(const QRect &R)
{
    // Right and bottom are treated as lying just outside the rectangle, as FitRectInBox sets them:
    // corners 0 and 100 give 100, where QRect::width() would give 101.
    return R.right() - R.left();
}

int RectHeight(const QRect &R)
{
    return R.bottom() - R.top();
}

int RectWidthOf(const QRect &R)
{
    return RectWidth(R);
}

int RectHeightOf(const QRect &R)
{
    return RectHeight(R);
}

void OffsetRectBy(QRect &R, int DX, int DY)
{
    R.translate(DX, DY);
}

void SwapInt(int &A, int &B)
{
    std::swap(A, B);
}

int SignOf(double Value)
{
    if (Value < 0)
        return -1;
    return Value == 0 ? 0 : 1; // not-a-number counts as positive
}

void ColorToHSL(TColor Color, double &H, double &S, double &L)
{
    // Red is in the lowest byte and blue in the third. H, S and L come out in the range 0 to 1,
    // except that a grey has no hue and gets H = -1, which HSLToColor recognises.
    const double r = (Color & 0xFF) / 255.0;
    const double g = ((Color >> 8) & 0xFF) / 255.0;
    const double b = ((Color >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    L = (mx + mn) / 2;
    if (mx == mn) {
        S = 0;
        H = -1;
        return;
    }
    const double d = mx - mn;
    // Neither divisor can be 0, as the largest and smallest component differ here: their sum is
    // above 0 and below 2.
    S = L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h;
    // The hue is counted in sixths of the circle from the strongest component, red at 0, green at
    // 2 and blue at 4. Adding 6 keeps a red that leans to blue from going negative. Pure green
    // gives h = 2 and H = 1/3.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    H = h / 6;
}

// Takes lightness first and hue last, the reverse of the order in ColorToHSL, so the arguments
// must not be passed on by position.
TColor HSLToColor(double L, double S, double H)
{
    auto byte = [](double v) { return int(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); };
    if (S == 0 || H < 0) {
        const int g = byte(L);
        return g | (g << 8) | (g << 16);
    }
    const double q = L < 0.5 ? L * (1 + S) : L + S - L * S;
    const double p = 2 * L - q;
    // Called with the hue shifted by a third each way, so t can leave 0 to 1 and is wrapped first.
    // For H = 0, S = 1, L = 0.5, q is 1 and p is 0: the red part falls at 1/3 and gives q, the
    // other two give 0, which is pure red.
    auto hue = [&](double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    return byte(hue(H + 1.0 / 3)) | (byte(hue(H)) << 8) | (byte(hue(H - 1.0 / 3)) << 16);
}

TColor ChangeColorLightness(TColor Color, double Factor)
{
    double h, s, l;
    ColorToHSL(Color, h, s, l);
    // The clamp stops an overshoot: lightness 0.8 with Factor 1.5 would be 1.2 and becomes 1,
    // white. Black has lightness 0 and stays black whatever the factor.
    return HSLToColor(std::clamp(l * Factor, 0.0, 1.0), s, h);
}

QString HTMLEscape(const QString &Text, int Flags)
{
    QString r;
    r.reserve(Text.size() + Text.size() / 4);
    const qsizetype n = Text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = Text.at(i);
        const char16_t u = c.unicode();
        // Text after a null character is not written, just as a C string would end there.
        if (u == 0)
            break;
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' ' ||
            u == u'/' || u == u';' || u == u'=') {
            r += c;
        } else if (u == 1) {
            continue;
        } else if (u == u'"' || u == u'&' || u == u'<' || u == u'>') {
            // The lowest bit of Flags lets the four markup characters through, for text that
            // already contains markup.
            if (Flags & 1)
                r += c;
            else
                r += u == u'"'   ? QLatin1String("&quot;")
                     : u == u'&' ? QLatin1String("&amp;")
                     : u == u'<' ? QLatin1String("&lt;")
                                 : QLatin1String("&gt;");
        } else {
            // A surrogate pair is one character reference.
            char32_t code = u;
            if (c.isHighSurrogate() && i + 1 < n && Text.at(i + 1).isLowSurrogate())
                code = QChar::surrogateToUcs4(c, Text.at(++i));
            // What is left, punctuation, line breaks and accented letters among it, is written by
            // number, so the result is pure ASCII. The pair D83D DE00 becomes the single number
            // 128512, and the increment above has already stepped over its second half.
            r += QLatin1String("&#") + QString::number(quint32(code)) + u';';
        }
    }
    return r;
}

QByteArray StringToUTF8Bytes(const QString &Text)
{
    QByteArray b = Text.toUtf8();
    // Cuts at the first null, so the bytes read the same to code that treats them as a C string.
    const qsizetype zero = b.indexOf('\0');
    if (zero >= 0)
        b.truncate(zero);
    return b;
}

QString UTF8BytesToString(const QByteArray &Bytes)
{
    // A character cut off at the end is dropped, so a text shortened at a byte limit does not end
    // in a replacement character.
    return QString::fromUtf8(Bytes.left(Bytes.size() - incompleteUtf8Tail(Bytes)));
}

bool IsIgnorableChar(QChar C)
{
    return C.unicode() == 0x200E;
}

// ---------------------------------------------------------------------------------------------
// Classes

TTemporaryFileStream::TTemporaryFileStream()
{
    QString name;
    int err = 0;
    // A clash or a failed open leads to a new name, at most three times, and err keeps the last
    // reason for the exception. Without a temporary folder another try is pointless, so that case
    // leaves the loop at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            name = GetTempFolder() + QStringLiteral("tmp_") + QString::number(tickCount()) + u'_' +
                   QUuid::createUuid().toString();
        } catch (const std::runtime_error &) {
            err = errno ? errno : EACCES;
            break;
        }
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            err = errno;
            continue;
        }
        // Unlinked at once: the file lives exactly as long as its handle.
        ::unlink(path.constData());
        // From here on the stream owns the descriptor and closes it, which also frees the unlinked
        // file.
        if (open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle))
            return;
        ::close(fd);
        err = EIO;
    }
    throw EFCreateError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(name, GetSystemErrorText(err)).toStdString());
}

TShortFileName::~TShortFileName()
{
    // The name is set only when a copy was needed, so the original file is never the one removed.
    if (!AShortFileName.isEmpty())
        QFile::remove(AShortFileName);
}

QString TShortFileName::shortName(bool strict)
{
    const QString s = GetShortPathNameEx(AFileName);
    // The original name is used where it will do. A copy is needed above 128 characters or when
    // CheckValidChars refuses the name, and in strict mode also for a space or a percent sign.
    bool need = s.size() > 128 || !CheckValidChars(s);
    if (strict && (s.contains(u' ') || s.contains(u'%')))
        need = true;
    if (!need)
        return s;
    // The copy is made once and shared by later calls. A failure to copy is reported only through
    // ErrorStr; the name is returned either way.
    if (AShortFileName.isEmpty()) {
        // The name was reserved empty in the private run folder; the copy takes its place.
        AShortFileName = GetTempFileNameWithExt(GetFileExtLower(AFileName));
        copyOverwrite(AFileName, AShortFileName, &ErrorStr);
    }
    return AShortFileName;
}

QString TShortFileName::ShortName()
{
    return shortName(true);
}

QString TShortFileName::ShortName2()
{
    return shortName(false);
}

std::shared_ptr<IShortFileName> GetShortFileName(const QString &FileName)
{
    return std::make_shared<TShortFileName>(FileName);
}

QString TxStringList::Text() const
{
    QString r;
    // The last line gets a line break too, which fits SetTextStr: a break at the very end does not
    // start another empty line there.
    for (const QString &s : Strings)
        r += s + LineBreak;
    return r;
}

// Splits in one of three ways. Without IgnoreNull the text ends at the first null, and CR, LF or
// CR LF ends a line. With IgnoreNull and a LineBreak other than CR LF, the text also ends at the
// first null but is split at exactly that string. With IgnoreNull and CR LF, a null itself ends a
// line and reading goes on behind it, so "a", null, "b" gives two lines.
void TxStringList::SetTextStr(const QString &Value)
{
    Strings.clear();
    const QChar *p = Value.constData();
    const qsizetype len = Value.size();
    if (!IgnoreNull) {
        qsizetype end = Value.indexOf(QChar(0));
        if (end < 0)
            end = len;
        qsizetype i = 0;
        while (i < end) {
            const qsizetype start = i;
            while (i < end && p[i] != u'\r' && p[i] != u'\n')
                ++i;
            Strings.append(Value.mid(start, i - start));
            if (i < end && p[i] == u'\r')
                ++i;
            if (i < end && p[i] == u'\n')
                ++i;
        }
        return;
    }
    if (LineBreak != QLatin1String("\r\n")) {
        qsizetype end = Value.indexOf(QChar(0));
        const QString text = end < 0 ? Value : Value.left(end);
        qsizetype i = 0;
        while (i < text.size()) {
            // An empty LineBreak would be found at every position without moving on, so it counts
            // as not found and the text becomes one line.
            const qsizetype br = LineBreak.isEmpty() ? -1 : text.indexOf(LineBreak, i);
            if (br < 0) {
                Strings.append(text.mid(i));
                break;
            }
            Strings.append(text.mid(i, br - i));
            i = br + LineBreak.size();
        }
        return;
    }
    qsizetype i = 0;
    while (i < len) {
        const qsizetype start = i;
        while (i < len && p[i] != QChar(0) && p[i] != u'\n' && p[i] != u'\r')
            ++i;
        Strings.append(Value.mid(start, i - start));
        if (i < len && p[i] == u'\r')
            ++i;
        if (i < len && p[i] == u'\n')
            ++i;
        // The inner loop stops only at a null, CR or LF, and one of these three steps consumes it,
        // so the outer loop moves on each time. A null straight after a break is taken with it and
        // adds no empty line.
        if (i < len && p[i] == QChar(0))
            ++i;
    }
}

// Both failures return before SetTextStr, so a file that cannot be read leaves the list as it was.
bool TxStringList::LoadFromFileEx(const QString &FileName, qint64 MaxSize)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = f.size();
    const bool limited = MaxSize > 0 && MaxSize < size;
    QByteArray b = limited ? f.read(MaxSize) : f.readAll();
    if (f.error() != QFile::NoError)
        return false;
    f.close();

    // A read cut short may end inside a character: that part is not decoded.
    auto utf8Body = [&](const QByteArray &bytes) {
        return limited ? bytes.left(bytes.size() - incompleteUtf8Tail(bytes)) : bytes;
    };

    QString text;
    if (b.startsWith("\xEF\xBB\xBF")) {
        Encoding = encUTF8;
        decodeUtf8(utf8Body(b), text, true); // the first line keeps U+FEFF
        SetTextStr(text);
        return true;
    }
    // ASCII text in little-endian UTF-16 has a zero in every second byte, 128 of them at positions
    // 1 to 255. At 112 the file is taken for that encoding even without a mark, which such text
    // reaches from 224 bytes on.
    int zeros = 0;
    for (qsizetype i = 1; i < std::min<qsizetype>(b.size(), 256); ++i)
        if (b.at(i) == 0)
            ++zeros;
    if (zeros >= 112) {
        SetTextStr(decodeUtf16(b, false, true));
        return true;
    }
    if (b.startsWith("\xFF\xFE")) {
        Encoding = encUTF16LE;
        text = decodeUtf16(b.mid(2), false, false);
    } else if (b.startsWith("\xFE\xFF")) {
        Encoding = encUTF16BE;
        text = decodeUtf16(b.mid(2), true, false);
    } else if (decodeUtf8(utf8Body(b), text, false)) {
        Encoding = encUTF8;
    } else {
        // Reached when the bytes are not valid UTF-8. text still holds that attempt and is
        // replaced as a whole.
        Encoding = encAnsi;
        text = DecodeCp1252(b);
    }
    SetTextStr(text);
    return true;
}
