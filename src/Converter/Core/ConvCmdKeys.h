// The key table of a conversion: the conversion's own command-line keys over an option set,
// positional sources and destination, keys that wait for the output type, option files, the
// destination macros, and the generated command line and description of an option set. Also
// the source file lists built from the source arguments, and archives: recognising them and
// unpacking them into the run folder so that their files enter a file list as temporary items.
#pragma once
#include "Common/CmdKeys.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class TFileList;
class TCustomProperties;

// A source that names no file, or a file list that is missing.
class EFileNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A log file name that cannot be used.
class ELogFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Neither files nor a destination: nothing to convert.
class ECanNotConvert : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An archive that cannot be read, or that unpacks to more than the limits allow.
class EArchiveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sets up the archive filter once (every later call does nothing). The archive reader is
// always available here, so the filter is always made.
void InitArchiveFilter();
// The archive reader can be used.
bool ArchiveSupportAvailable();
// The name has an archive extension, or the file is a zip archive with exactly one entry.
bool IsArchive(const QString &FileName);
// The file begins like a zip archive and its end record counts exactly one entry. A file that
// cannot be read is no archive.
bool IsSingleEntryZip(const QString &FileName);

// Unpacks one archive into a fresh folder of the run folder and adds the regular files it holds
// to a file list as temporary items. Folders inside the archive are flattened: files with the
// same bare name get unique names. A ".tar" found inside is unpacked in turn (into a folder of
// its own) and then deleted. Empty files are left out.
class TUnpackFiles
{
public:
    // DefFilter: extension mask of the files to take (such as "xml;json"); empty takes all.
    TUnpackFiles(TFileList *List, const QString &DefFilter, const QString &ArchiveName);

    // Throws EArchiveError when an archive cannot be read or a limit is exceeded; files added
    // before stay in the list.
    void Extract();

    // The folder that received the files of the archive (with a trailing "/"); empty until
    // Extract found a file to unpack.
    QString Folder;
    // Limits against archives that unpack to far more than they hold: bytes of one file, bytes
    // of all files written by one Extract (nested archives included; never more than half the
    // free space of the run folder's disk) and entries read.
    qint64 MaxEntrySize;
    qint64 MaxTotalSize;
    qsizetype MaxEntries;

private:
    // Unpacks Archive into a new folder; returns the files written, in archive order.
    QStringList UnpackOne(const QString &Archive, QString &TargetFolder, qint64 &Written);
    void unpackInto(const QString &Archive, QString &TargetFolder, qint64 &Written, QStringList &Files);

    TFileList *FList;
    qint64 FBudget = 0; // bytes one Extract may write
    QString FDefFilter;
    QString FArchiveName;
};

// The order of the files found in one folder (the values of the "sort" key).
enum TSortCriteria { scUnsorted, scName, scDate, scRDate, scNumbers };

// Replaces building the file list for one source argument.
using TCreateFileListEvent = std::function<void(QObject *Sender, const QString &FilePath)>;

class TConverterCommandKeys : public TCommandKeys
{
public:
    // The keys are bound to AProperties (not owned; may be null and set later).
    explicit TConverterCommandKeys(TCustomProperties *AProperties);
    ~TConverterCommandKeys() override;

    // --- Overrides of the key table
    void ApplyKey(const QString &Key, const QString &Value) override;
    void Commit() override;
    void Start() override;
    void AddParserKeys(QStringList &Keys) override;
    QObject *GetKeyOwner(const QString &LongName) override;
    QString GetExtraHelp() override;
    bool IsSwitch(const TCommandRecord &Rec) override;
    // Both forms replace the destination macros first: in the line, or in each argument.
    bool ProcessCommandLine(const QString &Cmd) override;
    bool ProcessCommandLine(const QStringList &Args) override;
    void Clear() override;

    // --- Operations subclasses may change
    virtual bool IsArchive(const QString &FileName);
    virtual void UnpackArchive(const QString &ArchiveName);
    // The default source filter of folder arguments, an extension list ("xml;json"); empty takes
    // every file.
    virtual QString GetFilter() { return QString(); }
    // Whether the description lists the key (Owner: the object holding its property).
    virtual bool IsKeyEnabled(QObject *Owner, const TCommandRecord &Rec);
    virtual QString GetKeyCaption(const TCommandRecord &Rec);
    virtual QString FormatKeyValue(const Variant &Value, const TCommandRecord &Rec);
    // Whether the generated command line may hold the property.
    virtual bool CanGenerateProperty(const QString &PropName);

    // <DATE[:format]> and <TIME[:format]> become the current date and time, made valid in a
    // file name; any other <macro> disappears.
    QString ProcessDestinationMacro(const QString &Text) const;
    // The keys that reproduce the bound option set: destination first, then every key whose
    // value differs from a fresh option set. Secrets and the log settings are never written.
    // Raises EInvalidCommandKeyValue for a value that a command line cannot carry.
    QString GenerateCommandLine();
    // An HTML list of the option set's values in words; every value is escaped.
    QString GenerateDescription(TCustomProperties *AProperties);

    // --- Source file lists
    // Turns one source argument into files of the list: a file, a shortcut, an address, an
    // archive, a folder, a mask, or such items separated by ";".
    void CreateFileList(const QString &Arg);
    // Empties the sources, then CreateFileList for every ","-separated argument.
    void xCreateFileList(const QString &Args);
    void AddFileToList(const QString &FileName);
    // Every line of a list file is one source (surrounding double quotes dropped).
    void LoadListFile(const QString &FileName);

    TCustomProperties *Properties() const;
    void SetProperties(TCustomProperties *Value);
    TFileList *List() const;
    bool ShowWizard() const { return FShowWizard; }
    QString Destination() const { return FDestination; }
    QStringList ListPath() const { return FListPath; }

    TCreateFileListEvent OnCreateFileList;
    // The conversion has no destination: a destination argument is one more source.
    bool NoDestination = false;
    // Relative paths are used as given instead of being expanded against the current folder.
    bool AcceptRelativePaths = false;
    // After Commit: the file the application cannot convert, or the first file when no
    // destination could be derived; empty otherwise.
    QString InvalidFile;
    // The current local date and time for the destination macros (replaced by tests).
    std::function<QDateTime()> Clock;

protected:
    // A relative path expanded against the current folder, unless relative paths are accepted or
    // it is an address.
    QString ExpandPath(const QString &Path) const;
    void ApplyOptionFile(const QString &FileName);
    // Empties the file list, the source arguments and the destination.
    void ClearSources();
    bool ListGiven() const;
    TSortCriteria SortCriteria() const;

    bool FConvertTypeInit = false;
    bool FShowWizard = false;
    bool FListByFile = false;
    QString FDestination;
    QString FPrefferedBasePath;
    bool FSourceIsFolder = false;
    QString FCustomExt;
    QStringList FWaitValues; // key=value lines waiting for the output type
    QStringList FListPath;   // the source arguments, or the list file
};

// The application object's key table when it is a conversion's; null otherwise.
TConverterCommandKeys *ProgramCommandKeys();

// Binds a key table to an option set while it lives, unless the table reads the wizard's set
// already; the table holds no set afterwards, also when the work in between fails.
class TCommandKeysBinding
{
public:
    TCommandKeysBinding(TConverterCommandKeys *Keys, TCustomProperties *Properties);
    ~TCommandKeysBinding();
    TCommandKeysBinding(const TCommandKeysBinding &) = delete;
    TCommandKeysBinding &operator=(const TCommandKeysBinding &) = delete;

private:
    TConverterCommandKeys *FKeys;
    bool FBound;
};
