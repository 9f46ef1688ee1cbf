// Option sets: the base of every conversion, print and report option set, its nested
// format objects, and their persistence by reflection over the declared properties.
#pragma once
#include "Common/FileList.h"
#include "Common/xLogFile.h"
#include "Common/xRtti.h"
#include "Common/xVariant.h"
#include "Common/xXMLIni.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

class TXMLLog;
class TCustomProperties;

// Shared enumerations of the option sets, with their names in the reflection data.
namespace PropTypes {
Q_NAMESPACE

enum TCheckFileMode { cfmAsk, cfmOverwrite, cfmRename, cfmSkip, cfmCancel };
Q_ENUM_NS(TCheckFileMode)

// Elements of TPropertyOptions; element n is bit n.
enum TPropertyOptionType {
    potFiles = 0x01,
    potFileDestination = 0x02,
    potControlCombine = 0x04,
    potCanConvertToItself = 0x08,
    potAutoRenameIfExists = 0x10,
    potPreview = 0x20,
    potClearInfoEveryFile = 0x40,
    potAlwaysCombine = 0x80,
};
Q_DECLARE_FLAGS(TPropertyOptions, TPropertyOptionType)
Q_FLAG_NS(TPropertyOptions)

} // namespace PropTypes
Q_DECLARE_OPERATORS_FOR_FLAGS(PropTypes::TPropertyOptions)

using PropTypes::TCheckFileMode;
using PropTypes::TPropertyOptions;
using PropTypes::TPropertyOptionType;
using enum PropTypes::TCheckFileMode;
using enum PropTypes::TPropertyOptionType;

// Result of converting one file; the batch treats everything but crOK and crCancel as skipped.
enum TConvertResult { crOK, crCancel, crSkip, crDone, crRetry };

// Raised for an output type that the option set does not know.
class EConvertMethod : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// --- Property lists and their persistence

// Persisted property names in reflection order; an entry may carry the list of the
// nested object its property holds.
class TPropertyList
{
public:
    struct Item
    {
        QString Name;
        std::unique_ptr<TPropertyList> Sub;
    };
    int Count() const { return int(FItems.size()); }
    const QString &Name(int Index) const { return FItems.at(size_t(Index)).Name; }
    const TPropertyList *Sub(int Index) const { return FItems.at(size_t(Index)).Sub.get(); }
    void Add(const QString &Name, std::unique_ptr<TPropertyList> Sub = nullptr);
    void Clear() { FItems.clear(); }
    QStringList Names() const;

private:
    std::vector<Item> FItems;
};

// Program-wide property lists of option-set classes by class name (case ignored).
class TPropertyHash
{
public:
    static TPropertyHash &Instance();
    const TPropertyList *Get(const QString &ClassName) const;
    // Stores List unless the class has one already; returns the stored list.
    const TPropertyList *Add(const QString &ClassName, std::unique_ptr<TPropertyList> List);
    void Clear();

private:
    TPropertyHash() = default;
    mutable std::mutex FLock;
    QHash<QString, std::shared_ptr<TPropertyList>> FLists;
};

// A property whose name ends with "Password" (case ignored), and "SitePass".
bool IsSecretProperty(const QString &Name);

// The persisted properties of any TPersistent, recursively for nested objects.
void GetPersistentPropertyList(const QObject *Obj, TPropertyList &List);
void SavePropertiesToIni(const IXMLIniPtr &Ini, const TPropertyList &List, const QObject *Obj);
void LoadPropertiesFromIni(const IXMLIniPtr &Ini, const TPropertyList &List, QObject *Obj);

// How secrets are written while it is alive (per thread): protected (the default), as
// plain text (an in-memory copy that never reaches a file), or left out.
enum TSecretMode { smProtect, smPlain, smOmit };
class TSecretModeScope
{
public:
    explicit TSecretModeScope(TSecretMode Mode);
    ~TSecretModeScope();
    TSecretModeScope(const TSecretModeScope &) = delete;
    TSecretModeScope &operator=(const TSecretModeScope &) = delete;
    static TSecretMode Current();

private:
    TSecretMode FPrevious;
};

// --- Helper types of the option set

class TProcessedFiles : public TPersistent
{
    Q_OBJECT
    Q_PROPERTY(QString SuccessFolder MEMBER SuccessFolder)
    Q_PROPERTY(bool DeleteOriginals MEMBER DeleteOriginals)
    Q_PROPERTY(QString ErrorFolder MEMBER ErrorFolder)
    Q_PROPERTY(bool MakeReadOnly MEMBER MakeReadOnly)
public:
    explicit TProcessedFiles(QObject *Parent = nullptr) : TPersistent(Parent) {}

    QString SuccessFolder;
    bool DeleteOriginals = false;
    QString ErrorFolder;
    bool MakeReadOnly = false;
};

struct TMacroStorage
{
    Variant Value;
};

// Macro name (case ignored) to value, read by the log template.
class TLogMacro
{
public:
    void Add(const QString &Macro, const Variant &Value);
    Variant Get(const QString &Macro) const; // null when absent
    void Clear() { FItems.clear(); }

private:
    QHash<QString, std::shared_ptr<TMacroStorage>> FItems;
};

using TConvertTypeInterceptor = std::function<void(const QString &ConvertType)>;

// Output-type text (case ignored) to the callback that takes it over.
class TConvertTypeInterceptorList
{
public:
    void Add(const QString &ConvertType, TConvertTypeInterceptor Interceptor);
    bool Execute(const QString &ConvertType) const;

private:
    QHash<QString, TConvertTypeInterceptor> FItems;
};

using TGetConvertTypeEvent = std::function<void(TCustomProperties *Sender, QString &Value)>;

// Nested option object of one output format (paper, PDF, TIFF ...), owned by its set.
class TCustomFormatProperties : public TPersistent
{
    Q_OBJECT
public:
    explicit TCustomFormatProperties(TCustomProperties *AOwner);
    TCustomProperties *Owner() const { return FOwner; }
    virtual bool ShowWizardPage(const QString &Page, TCustomProperties *Properties);
    // Copies the properties both classes declare.
    void Assign(TPersistent *AProps) override;

private:
    TCustomProperties *FOwner;
};

// Module-wide folders: the default output folder of the global options, and the folder of
// the destination last set on any option set.
extern QString GlobalDefaultFolder;
extern QString LastDestinationFolder;

enum TPropertiesCreateMode { pcmCreate, pcmCreateCmd, pcmCreatePrint };

// What a paused batch leaves for the run that resumes it (read with the resume file): its
// outputs not packed yet, its intermediate combine parts with their sources, and the sources
// whose move or deletion waits for the end of the batch.
struct TPausedResults
{
    QStringList Outputs;
    QList<QPair<QString, QString>> Parts; // part, the source it was made from
    QStringList PendingSources;
    bool IsEmpty() const { return Outputs.isEmpty() && Parts.isEmpty() && PendingSources.isEmpty(); }
};

class TCustomProperties : public TPersistent
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "FileCount;Destination;NoGUI;LimitCount;ConvertTypeCmd;DoAccessViolation;"
                             "DoWait;Format;PackAfterConvert;PackFileName;CurrentExt;LogMode;LogFileName;"
                             "LogVerbosity;LogTemplate;XMLLogFileName")
    Q_PROPERTY(PropTypes::TPropertyOptions PropertyOptions READ PropertyOptions WRITE SetPropertyOptions)
    Q_PROPERTY(QString Destination READ Destination WRITE SetDestination)
    Q_PROPERTY(bool KeepFolderStructure MEMBER KeepFolderStructure)
    Q_PROPERTY(int KeepFolderLevel MEMBER KeepFolderLevel)
    Q_PROPERTY(PropTypes::TCheckFileMode CheckFileMode MEMBER CheckFileMode)
    Q_PROPERTY(bool NoGUI MEMBER NoGUI)
    Q_PROPERTY(bool SortByDate MEMBER SortByDate)
    Q_PROPERTY(int LimitCount MEMBER LimitCount)
    Q_PROPERTY(QString LogTemplate MEMBER LogTemplate)
    Q_PROPERTY(bool PackAfterConvert MEMBER PackAfterConvert)
    Q_PROPERTY(QString PackFileName READ PackFileName WRITE SetPackFileName)
    Q_PROPERTY(TProcessedFiles *ProcessedFiles READ ProcessedFiles)
    Q_PROPERTY(QString Domen MEMBER Domen)
    Q_PROPERTY(bool OpenDestination MEMBER OpenDestination)
    Q_PROPERTY(bool DoAccessViolation MEMBER DoAccessViolation)
    Q_PROPERTY(bool DoWait MEMBER DoWait)
    Q_PROPERTY(bool CopyDateStamps MEMBER CopyDateStamps)
    Q_PROPERTY(int MaxPages MEMBER MaxPages)
    Q_PROPERTY(bool CombineFiles READ CombineFiles WRITE SetCombineFiles)
    Q_PROPERTY(bool InternalDLL MEMBER InternalDLL)
    Q_PROPERTY(bool ForceInternal MEMBER ForceInternal)
    Q_PROPERTY(bool AutoDetect MEMBER AutoDetect)
    Q_PROPERTY(bool IgnoreInvalidSource MEMBER IgnoreInvalidSource)
    Q_PROPERTY(int MaxDownloadTime MEMBER MaxDownloadTime)
    Q_PROPERTY(QString ForceSourceExt MEMBER ForceSourceExt)
    Q_PROPERTY(qint64 AttachConvertTime MEMBER AttachConvertTime)
    Q_PROPERTY(int FileCount READ FileCount)
    Q_PROPERTY(TPersistent *Format READ Format)
    Q_PROPERTY(QString ConvertTypeCmd READ GetConvertTypeCmd WRITE SetConvertTypeStr)
    Q_PROPERTY(bool wizardShowThreads READ GetwizardShowThreads)
    Q_PROPERTY(QString CurrentExt READ DefaultExt)
    Q_PROPERTY(QString LogFileName READ LogFileName WRITE SetLogFileName)
    Q_PROPERTY(int LogMode READ LogModeValue WRITE SetLogModeValue)
    Q_PROPERTY(int LogVerbosity READ LogVerbosityValue WRITE SetLogVerbosityValue)
    Q_PROPERTY(QString XMLLogFileName READ XMLLogFileName WRITE SetXMLLogFileName)
    Q_PROPERTY(bool CreatedCmd READ CreatedCmd)

public:
    // pcmCreateCmd marks the set as made for a command-line run before the subclass sets its
    // defaults; pcmCreatePrint adds potPreview (subclasses that replace PropertyOptions keep it).
    explicit TCustomProperties(TPropertiesCreateMode Mode = pcmCreate);
    ~TCustomProperties() override;

    template <class T> static std::unique_ptr<T> CreateCmd() { return std::make_unique<T>(pcmCreateCmd); }
    template <class T> static std::unique_ptr<T> CreatePrint()
    {
        auto p = std::make_unique<T>(pcmCreatePrint);
        p->SetPreview(true);
        return p;
    }

    // --- Virtual operations
    void Assign(TPersistent *Source) override;
    virtual void CreateLog();
    virtual QString GetConvertTypeCmd() const;
    virtual bool InitDestination();
    virtual QString GetDefaultFolder() const;
    virtual QString UsedFeatures() const { return QString(); }
    virtual void SetConvertTypeStr(const QString &Value);
    virtual void SetCombineFiles(bool Value);
    virtual void SetXMLLogFileName(const QString &Value);
    virtual bool IsOwnCmdKeyVisible(const QString &PropName) const;
    virtual void SaveToIni(const IXMLIniPtr &Ini);
    virtual void LoadFromIni(const IXMLIniPtr &Ini);
    virtual void LoadFromNode(const IXMLNodePtr &Root);
    virtual void SaveToNode(const IXMLNodePtr &Root);
    virtual bool CanCombine() const;
    virtual bool CanStart() const;
    virtual bool CanDeleteOriginals() const { return true; }
    // The converter looks its task up by this number plus the ordinal of ConvertType.
    virtual int ConvertTypeOrigin() const { return 0; }
    virtual void CmdSetDestination(const QString &Value, QString &CmdConvertType);
    virtual QString GetDefaultConvertType() const;
    virtual void CommitCmd() {}
    virtual bool GetwizardShowComment() const;
    virtual bool GetwizardShowThreads() const { return false; }
    virtual bool ShowWizardPage(const QString &Page);
    virtual bool ShowDescription(const QString &Name) const;
    virtual bool SaveAfterConvert() const { return false; }
    virtual bool DelayDeleteFiles() const { return FCombineFiles; }

    // --- Output type
    bool IsConvertTo(const QString &Format) const;
    void RegisterConvertTypeInterceptor(const QString &ConvertType, TConvertTypeInterceptor Proc);
    // Ordinal of the published ConvertType enumeration; -1 when the class has none.
    int ConvertTypeOrdinal() const;
    TGetConvertTypeEvent OnGetConvertType;

    // --- Destination
    QString Destination() const { return FDestination; }
    void SetDestination(const QString &Value);
    QString GetStartFolder() const;

    // --- Nested objects
    TPersistent *Format();
    TPersistent *FindProperty(const QString &Prop);
    bool IsCmdKeyVisible(const QString &PropName);
    // The persisted properties of this class (built by the first instance, shared).
    const TPropertyList &PropList();

    // --- Logging
    void AddLog(TLogInfo Info, const QString &FileName, const QString &Msg);
    TxLogFile *Log() const { return FLog; }
    // Installs a log owned elsewhere (released only when it was made here).
    void SetLog(TxLogFile *L);
    QString LogFileName() const;
    void SetLogFileName(const QString &Value);
    TLogMode LogMode() const;
    void SetLogMode(TLogMode M);
    TLogVerbosity LogVerbosity() const;
    void SetLogVerbosity(TLogVerbosity V);
    QString XMLLogFileName() const;
    TXMLLog *XMLLog() const { return FXMLLog; }
    void SetXMLLog(TXMLLog *X);
    TLogMacro *LogMacro() { return &FLogMacro; }
    QString Errors() const { return FErrors; }
    void SetErrors(const QString &V) { FErrors = V; }
    std::array<int, 6> LogInfo{};

    // --- Crash data: "Properties.xml" in the private run folder, secrets left out.
    // Returns the file name; empty when it could not be written.
    QString SaveToTempFile();

    void CopyProp(TCustomProperties *Source);

    // --- Plain accessors
    TFileList *List() const { return FList.get(); }
    int FileCount() const { return FList->Count(); }
    bool CreatedCmd() const { return FCreateCmd; }
    TPropertyOptions PropertyOptions() const { return FPropertyOptions; }
    void SetPropertyOptions(TPropertyOptions V) { FPropertyOptions = V; }
    bool Preview() const { return FPropertyOptions.testFlag(potPreview); }
    void SetPreview(bool B) { FPropertyOptions.setFlag(potPreview, B); }
    bool CombineFiles() const { return FCombineFiles; }
    QString PackFileName() const { return FPackFileName; }
    void SetPackFileName(const QString &Value);
    TProcessedFiles *ProcessedFiles() const { return FProcessedFiles; }
    QString DefaultExt() const { return FDefaultExt; }
    void SetDefaultExt(const QString &V) { FDefaultExt = V; }
    QString IgnoreProps() const { return FIgnoreProps; }
    bool Loading() const { return FLoading; }
    int WebTime() const { return AttachedDoc ? 16888 : 33777; }

    bool KeepFolderStructure = true;
    int KeepFolderLevel = 0;
    TCheckFileMode CheckFileMode = cfmAsk;
    bool NoGUI = false;
    bool SortByDate = false;
    int LimitCount = 0;
    QString LogTemplate;
    bool PackAfterConvert = false;
    int FThreadCount = 1;
    QString Domen;
    bool OpenDestination = true;
    bool DoAccessViolation = false;
    bool DoWait = false;
    bool CopyDateStamps = false;
    int MaxPages = 0;
    bool InternalDLL = false;
    bool ForceInternal = false;
    bool AutoDetect = false;
    bool IgnoreInvalidSource = true;
    int MaxDownloadTime = 0;
    QString ForceSourceExt;
    qint64 AttachConvertTime = 600;
    bool FChecking = false;
    bool DestIsOneFile = false;
    bool isParent = true;
    bool Debug = false;
    bool ChildApp = false;
    int PreviewPage = 0;
    bool AttachedDoc = false;
    // The automation option set of the automation page, owned once attached.
    std::unique_ptr<TCustomProperties> Automation;
    // Set by loading paused work, taken over by the converter of the resumed run; not an option.
    TPausedResults PausedResults;

protected:
    // Properties left out of persistence, separated by ";" (case ignored).
    QString FIgnoreProps = QStringLiteral("converttype;");
    QString FDefaultExt;
    bool FLoading = false;

private:
    int LogModeValue() const { return int(LogMode()); }
    void SetLogModeValue(int V) { SetLogMode(TLogMode(V)); }
    int LogVerbosityValue() const { return int(LogVerbosity()); }
    void SetLogVerbosityValue(int V) { SetLogVerbosity(TLogVerbosity(V)); }
    void writeTemplateLine();
    void releaseLog();

    bool FCreateCmd = false;
    TPropertyOptions FPropertyOptions =
        potFiles | potFileDestination | potControlCombine | potClearInfoEveryFile;
    std::unique_ptr<TFileList> FList;
    QString FDestination;
    QString FErrors;
    TLogMacro FLogMacro;
    QString FLogLastSuccessFile;
    QString FPackFileName;
    std::unique_ptr<TConvertTypeInterceptorList> FCTInterceptors;
    TProcessedFiles *FProcessedFiles = nullptr; // child object
    TxLogFile *FLog = nullptr;
    TXMLLog *FXMLLog = nullptr;
    const TPropertyList *FPropList = nullptr; // shared, not owned
    bool FreeLog = true;
    std::recursive_mutex FLock;
    bool FCombineFiles = false;
    std::unique_ptr<QHash<QString, QPointer<TPersistent>>> FProperties;
};
