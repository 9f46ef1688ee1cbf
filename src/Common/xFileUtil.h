// Files, paths, processes, the desktop shell and a few formatting conversions.
// Paths: "/" is written, "\" is accepted as a delimiter on input; file names compare
// case-sensitively, extensions ignoring case.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

class QProcess;
class QProcessEnvironment;

class QWidget;

typedef int TColor; // blue-green-red order

// Raised when a file cannot be created.
class EFCreateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raised when the system refuses an operation (starting a program ...).
class EOSError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Flags of MakeValidFileName.
enum : int { mvfShorten = 1, mvfStrict = 2, mvfNoDots = 4, mvfAsciiOnly = 8 };

// ExecuteAndWait's result for a program stopped at its time limit.
constexpr int STILL_ACTIVE_EXIT_CODE = 259;

// --- Paths and names
QString GetExeFolder();
QString GetFileExtLower(const QString &FileName);
QString IncludeTrailingDelimiter(const QString &Path);
QString ExcludeTrailingDelimiter(const QString &Path);
QString ExtractPathPart(const QString &Path);
QString ExtractNamePart(const QString &Path);
QString ExtractFileNameNoExt(const QString &FileName, bool WithPath);
QString AddDefaultExt(const QString &FileName, const QString &Ext);
bool IsFileExt(const QString &FileName, const QString &Ext);
bool IsFileExtIn(const QString &FileName, const QStringList &Exts);
bool PathExists(const QString &Path);
bool ForceFolder(const QString &Path);
QString ExpandRelativePath(const QString &Path);
QString GetShortPathNameEx(const QString &Path);
QString EscapeReservedNames(const QString &Path);
QString MakeLongPath(const QString &Path);
QString MakeValidFileName(const QString &Name, int Flags = 0, int Reserve = 0);

// --- Temporary and unique names
QString GetTempFolder();
QString GetAppDataFolder();
QString GetUniqueFileName(const QString &FileName);
QString GetUniqueNumberedName(const QString &Pattern);
// The two below create the returned file, empty, so that the name is reserved.
QString GetUniqueFileNameIn(const QString &Folder, const QString &Ext);
QString GetTempFileNameWithExt(const QString &Ext);

// Removes the file when it goes out of scope, on every way out.
struct TRemovedFile
{
    QString Name;
    ~TRemovedFile() { QFile::remove(Name); }
};
// Creates the returned folder (0700) in the run folder; EFCreateError when none can be made.
QString GetUniqueTempPath();
// A folder made by GetUniqueTempPath, removed with its content when this goes.
class TTempFolder
{
public:
    TTempFolder() : FPath(GetUniqueTempPath()) {}
    ~TTempFolder();
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;
    const QString &Path() const { return FPath; }
    QString File(const QString &Name) const { return FPath + u'/' + Name; }

private:
    QString FPath;
};

// --- Reading, writing, copying and deleting
bool SaveTextToFile(const QString &Text, const QString &FileName, bool UTF8);
bool AppendLineToFile(const QString &Line, const QString &FileName);
QByteArray ReadFilePrefix(const QString &FileName, qint64 MaxBytes);
bool DeleteDirectory(const QString &Folder, bool RemoveSelf, bool Recursive);
void DeleteListedFiles(const QStringList &List);
// Moves Source to a free Target in one rename, or, on another file system, by a whole checked
// copy (permissions and times kept) after which Source is removed; when it cannot be (a read-only
// folder, say), NotRemoved (when given) has the system's reason and the result is still true. A
// Target that is taken, or a rename refused otherwise, gets a copy over it and Source stays. Only
// a regular file is copied: anything else is refused before it is opened. On failure Source and
// Target are as they were and Error (when given) has the system's reason.
bool MoveOrCopyFile(const QString &Source, const QString &Target, QString *Error, QString *NotRemoved);
bool MoveOrCopyFile(const QString &Source, const QString &Target, QString *Error = nullptr);
// Moves Source to the free name Name, or to the first free one of the numbered names after it
// ("a(1).pdf"), which Name receives: a name taken meanwhile, by another program too, is never
// replaced. On another file system by a whole checked copy, after which Source is removed. On
// failure nothing is placed, Source stays and Error (when given) has the system's reason.
bool MoveToFreeName(const QString &Source, QString &Name, QString *Error = nullptr);
// Source takes Target's place in one rename (replacing it), or by a whole copy and removal
// when they lie on different file systems.
bool ReplaceFile(const QString &Source, const QString &Target, QString *Error = nullptr);
// Creates Target's folder, then copies whole (or not at all), overwriting.
bool CopyFileForceDir(const QString &Source, const QString &Target, QString *Error = nullptr);
qint64 GetFileSizeByName(const QString &FileName);
double GetFileDateByName(const QString &FileName); // days since 1899-12-30, local time
double FileTimeToLocalDateTime(qint64 FileTime);   // 100 ns units since 1601-01-01 UTC
bool IsFolderReadOnly(const QString &Folder);
bool IsUnicodeTextFile(const QString &FileName);
bool SameBytes(const QByteArray &A, const QByteArray &B);
// Text of bytes: byte-order mark, else valid UTF-8, else Windows-1252.
QString DecodeText(const QByteArray &Bytes);

// --- Processes and the shell
// Starts Exe with the argument list (no shell). Without Wait returns 0 at once; with Wait
// returns the exit code, STILL_ACTIVE_EXIT_CODE when the program and its process group were
// killed after Timeout ms (0 or less: no limit), 2147483647 when it ended by a signal.
// OnStarted receives the process id (also its process group) once the program runs.
int ExecuteAndWait(const QString &Exe, const QStringList &Params, const QString &Folder, int Timeout,
                   bool Wait = true, int ShowWindow = 0,
                   const std::function<void(qint64 Pid)> &OnStarted = {});
// ExecuteAndPoll's result for a program stopped because Poll asked to.
constexpr int EXECUTE_CANCELLED_EXIT_CODE = -2;
// Like ExecuteAndWait with Wait, but calls Poll about every 50 ms while the program runs (so a
// caller can keep its window live); when Poll answers false the program and its process group
// are killed and EXECUTE_CANCELLED_EXIT_CODE is returned. With Output the program's standard
// output and error are collected there (the last 64 KiB), otherwise they are forwarded.
// Environment, when given, replaces the program's environment.
int ExecuteAndPoll(const QString &Exe, const QStringList &Params, const QString &Folder, int Timeout,
                   const std::function<bool()> &Poll, QByteArray *Output = nullptr,
                   const QProcessEnvironment *Environment = nullptr);
// Starts a prepared process in a process group of its own and answers its id (also the group's);
// throws EOSError when it does not start. KillProcessGroup ends the group and waits for Proc.
qint64 StartInProcessGroup(QProcess &Proc);
void KillProcessGroup(QProcess &Proc, qint64 Pid);
int ShellExecuteFile(const QString &File, const QString &Params = QString(),
                     const QString &Folder = QString(), int ShowCmd = 1);
bool OpenLink(const QString &Link, const QString &Msg = QString());
// Where OpenLink's refusal text goes; the default shows a message box (GUI) or a warning.
void SetOpenLinkMessageHandler(std::function<void(const QString &)> Handler);
bool ShowFileInExplorer(const QString &Path);
QString GetShortcutTarget(const QString &LinkFile);
QString GetSystemErrorText(int Code = 0);
QString GetDefaultAnsiCodePage();
void ParseURL(const QString &URL, QString &Host, quint16 &Port, QString &Path, QString &User,
              QString &Password);
inline void DebugTrace(const QString &) {}

// --- User interface and formatting
void EnableControlTree(QWidget *Control, bool Enabled);
QString FormatFileSize(qint64 Size, bool Exact);
qint64 StrToByteSize(const QString &Text);
QRect StrToRectDef(const QString &Text, const QRect &Default);
QSize StrToSizeDef(const QString &Text, const QSize &Default);
void FitRectInBox(bool Cover, bool Stretch, QRect &Rect, int ImageHeight, int ImageWidth, int BoxHeight,
                  int BoxWidth);
qint64 MulDiv64(qint64 A, qint64 B, qint64 C);
// Number * Numerator / Denominator rounded to the nearest, halves away from zero; -1 for a zero
// denominator.
int MulDiv(int Number, int Numerator, int Denominator);
// Rectangles use coordinates (left, top, right, bottom): width = right - left.
int RectWidth(const QRect &R);
int RectHeight(const QRect &R);
int RectWidthOf(const QRect &R);
int RectHeightOf(const QRect &R);
void OffsetRectBy(QRect &R, int DX, int DY);
void SwapInt(int &A, int &B);
int SignOf(double Value);
void ColorToHSL(TColor Color, double &H, double &S, double &L);
TColor HSLToColor(double L, double S, double H);
TColor ChangeColorLightness(TColor Color, double Factor);
QString HTMLEscape(const QString &Text, int Flags = 0);
QByteArray StringToUTF8Bytes(const QString &Text);
QString UTF8BytesToString(const QByteArray &Bytes);
bool IsIgnorableChar(QChar C);

// --- Classes

// A temporary file in the run folder, unlinked at once, so it vanishes when closed.
class TTemporaryFileStream : public QFile
{
public:
    TTemporaryFileStream(); // throws EFCreateError
    void Clear() { resize(0); }
};

class IShortFileName
{
public:
    virtual ~IShortFileName() = default;
    virtual QString ShortName() = 0;
    virtual QString ShortName2() = 0;
};

// A path that tools with limited name handling can take: a temporary copy when needed.
class TShortFileName : public IShortFileName
{
public:
    explicit TShortFileName(const QString &FileName) : AFileName(FileName) {}
    ~TShortFileName() override;
    QString ShortName() override;
    QString ShortName2() override;

    QString AFileName;
    QString AShortFileName;
    QString ErrorStr;

private:
    QString shortName(bool strict);
};

std::shared_ptr<IShortFileName> GetShortFileName(const QString &FileName);

// A list of lines loaded after sniffing the text's encoding.
class TxStringList
{
public:
    enum TEncoding { encDefault, encAnsi, encUTF8, encUTF16LE, encUTF16BE };

    QStringList Strings;
    QString LineBreak = QStringLiteral("\r\n");
    TEncoding Encoding = encDefault;
    bool IgnoreNull = false;

    int Count() const { return int(Strings.size()); }
    const QString &operator[](int I) const { return Strings.at(I); }
    void Add(const QString &S) { Strings.append(S); }
    void Clear() { Strings.clear(); }
    QString Text() const;

    void SetTextStr(const QString &Value);
    // Reads at most MaxSize bytes (0 or less: all); false when the file cannot be read.
    bool LoadFromFileEx(const QString &FileName, qint64 MaxSize = 0);
};
