// The application object: the product's scheme XML with its includes, the per-user settings store,
// the global options, the message bus and named timers, the product's file filter and the report
// definitions; with the process-wide values set at start-up and the class registry.
#pragma once
#include "Common/xXMLIni.h"
#include "Converter/Core/Prompter.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class TxmlNode;
class TMessageBus;
class TTimers;
class IMessageBusEx;
class ITimers;
class TStringStringHash;
class TWideStringHash;
class TConverterOptions;
class TCustomProperties;
class TFileList;
class TCommandKeys;
class TReportColumns;
class TAnalytics;

// A failed internal check (the program's assertions).
class EAssertionFailed : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// --- Process-wide values

// The configuration (scheme) name; empty means ProductId. The product's registration sets it.
QString &ConfigName();
// Caption of the label in front of the window's convert toolbar ("Convert to: " at first).
QString &ConvertToCaption();
// The executable's folder + "XML/", set by InitProjectPaths.
QString &SchemeFolder();
// $XDG_CONFIG_HOME (or ~/.config) + "/Brevandi/" + ProductId + "/", set by InitProjectPaths.
QString &UserDataFolder();
// The folder the browser opens when nothing else is given.
QString &DefaultFolder();
// When set, InitProjectPaths takes this folder (with a trailing "/") as SchemeFolder.
QString &SchemeFolderOverride();

// Checks the scheme against the registries at start-up; installed by the self-check.
using TStartupCheckHook = std::function<void(TxmlNode *Scheme)>;
TStartupCheckHook &StartupCheckHook();
// The default option-set class (a TCustomProperties with a Q_INVOKABLE constructor taking no
// arguments); null until the option-set unit sets it.
const QMetaObject *&DefaultPropertiesClass();
// The option-set class of reports; null until the report unit sets it.
const QMetaObject *&ReportPropertiesClass();
// The wizard class RunWizard makes when the wizard file names none (TCustomWizard at first).
const QMetaObject *&DefaultWizardClass();
// Called by ShowHelpVideo with the topic; nothing installs one in this program.
std::function<void(const QString &Topic)> &HelpVideoHook();

// Colours the window paints with.
struct TThemeColors
{
    QColor Window;         // list and panel background
    QColor Selection;      // selection fill
    QColor SelectionFrame; // selection frame
    QColor Line;           // splitters and separator lines
};
TThemeColors &ThemeColors();
void InitThemeColors();
void ApplyWindowsTheme();

// --- Report definitions (installed by the report unit)

// The report definition of a report mode; the caller owns the tree.
using TReportColumnsBuilder = std::function<std::unique_ptr<TxmlNode>(int ReportMode)>;
TReportColumnsBuilder &ReportColumnsBuilder();
// Makes the column definitions of a report from its definition (which outlives them).
using TReportColumnsFactory = std::function<std::shared_ptr<TReportColumns>(const IXMLNodePtr &Root)>;
TReportColumnsFactory &ReportColumnsFactory();

// --- Scheme-defined command keys (installed by the command-key unit)

class TProjectData;
// Makes the key table over the scheme's cmd, converters and filter elements (each may be null).
using TCommandKeysFactory = std::function<std::shared_ptr<TCommandKeys>(
    TProjectData *Project, TxmlNode *Cmd, TxmlNode *Converters, TxmlNode *Filter)>;
TCommandKeysFactory &CommandKeysFactory();

// --- The class registry: classes by name, letter case ignored

using TClassRef = const QMetaObject *;

class TClassManager
{
public:
    // A name registered before keeps its first class.
    void RegisterClass(const QString &AName, TClassRef AClass);
    // The class, or null.
    TClassRef GetClass(const QString &AName) const;

private:
    QHash<QString, TClassRef> FClasses; // folded name to class
};
TClassManager &ClassManager();
void RegisterNamedClass(TClassRef AClass, const QString &AName);
TClassRef GetRegisteredClass(const QString &AName);

// --- Data of the bus subject "message.show"

struct TShowMessage
{
    QString FMsg;
    TMsgDlgType FMsgType = mtInformation;
};
// A record to publish on "message.show"; the subscription releases it after delivery.
TShowMessage *NewShowMessage(const QString &Msg, TMsgDlgType MsgType);

// --- Helpers

void InitProjectPaths();
// Loads a scheme file, or the built-in resource named after it when the file is absent, and
// expands its includes relative to the file's folder. The caller owns the result.
std::unique_ptr<TxmlNode> LoadSchemeXML(const QString &FileName);
// Replaces every "include" element below Node by the fragment it names.
void ExpandIncludes(TxmlNode *Node, const QString &Folder);
// A built-in resource named by the file name with its first "." removed, or the file, exists.
bool IncludeFileOrResourceExists(const QString &FileName);
// The file, or a built-in resource named by the file name with every "." removed, exists.
bool XMLFileOrResourceExists(const QString &FileName);
// The target of a ".lnk" file; any other path unchanged.
QString ResolveShortcutPath(const QString &Path);
// Value x screen pixels per inch / 96, rounded.
int ScaleByScreenDPI(int Value);
// Runs the wizard defined by SchemeFolder + WizardName + ".xml" on the option set; true when the
// user pressed Start.
bool RunWizard(const QString &WizardName, TCustomProperties *Properties, TxmlNode *ExtWizardNode);
void ShowHelpVideo(const QString &Topic);
// The default source filter of a scheme's filter element: the "ext" lists of its items joined by
// ";" (only the primary items' when any is primary).
QString SchemeSourceFilter(TxmlNode *Filter);

// --- The application object

class TProjectData : public QObject
{
    Q_OBJECT
public:
    // Construction does nothing else; DataModuleCreate does the work (CreateProjectData does both).
    Q_INVOKABLE explicit TProjectData(QObject *AOwner = nullptr);
    // An object that loads nothing.
    static std::unique_ptr<TProjectData> CreateSlave(QObject *AOwner = nullptr);
    ~TProjectData() override;

    // Becomes the process-wide application object, takes the bus and timers when none exist,
    // and runs Init. Errors propagate.
    void DataModuleCreate();

    TxmlNode *SchemeXML() const { return FSchemeXML.get(); }
    IXMLIniPtr DesktopIni() const { return FDesktopIni; }
    TConverterOptions *GlobalOptions() const { return FGlobalOptions.get(); }
    TStringStringHash *ProductFilter();
    TWideStringHash *SupportedExt();
    // The bus and timers this object made; null when another object already provided them.
    IMessageBusEx *Bus() const;
    ITimers *Timers() const;
    int ReportMode() const { return FReportMode; }
    void SetReportMode(int Value) { FReportMode = Value; }
    // The column definitions of the current report mode; null before PrepareReport.
    TReportColumns *ReportColumns() const;
    // The source filter of the scheme (see SchemeSourceFilter).
    QString SourceFilter() const;

    QString FindWizard(const QString &ConvertType) const;
    QString FindWizard(TxmlNode *Node) const;
    bool CanPause() const;
    // Drops the entries the scheme's primary filter items refuse.
    void RefilterList(TFileList *List);
    void SaveGlobalOptions();
    void SetDefaultFolder(const QString &Folder);
    // Maps a target name (or an "alt" name) to the value of its convert element.
    void PropertyGetConvertType(QObject *Sender, QString &Value);
    // Writes the product's file types and targets into the per-user key store.
    void UpdateRegistry();
    void BuildProductFilter();

    virtual void Init();
    virtual const QMetaObject *GetOptionsClass() const;
    virtual QString ExpandIncludeMacro(const QString &Name);
    virtual void CheckCommandKeys();
    virtual bool CanConvertFile(const QString &FileName, QString &Product);
    virtual bool CanConvertFiles(TFileList *List, QString &InvalidFile);
    virtual bool IsFileAcceptable(const QString &FileName);
    virtual QString DefaultSkinName() const;
    virtual void BuildSupportedExt();
    virtual int GetReportModeCount() const;
    virtual void PrepareReport();

    // desktop.xml did not exist at start.
    bool FirstRun = false;
    // The scheme-defined command keys, made by CheckCommandKeys; null without a cmd element.
    std::shared_ptr<TCommandKeys> CommandKeys;
    // The option set of those keys when they are a conversion's keys (set by their factory);
    // its forced source extension and content detection widen IsFileAcceptable.
    TCustomProperties *CommandKeysProperties = nullptr;

protected:
    void OnBusShowMessage(const TShowMessage &Msg);

private:
    void DataModuleDestroy();

    std::unique_ptr<TxmlNode> FSchemeXML;
    IXMLIniPtr FDesktopIni;
    std::unique_ptr<TStringStringHash> FProductFilter;
    std::unique_ptr<TWideStringHash> FSupportedExt;
    bool FSlave = false;
    std::unique_ptr<TTimers> FTimers;
    std::unique_ptr<TMessageBus> FBus;
    std::unique_ptr<TConverterOptions> FGlobalOptions;
    std::vector<std::unique_ptr<TxmlNode>> FReportXMLSrc;
    std::vector<IXMLNodePtr> FReportXML;
    std::vector<std::shared_ptr<TReportColumns>> FReportColumns;
    int FReportMode = 0;
    bool FSubscribed = false;
};

// The process-wide application object; null while none exists.
TProjectData *ProjectData();
// The usage-statistics object (inactive), made by the first application object.
TAnalytics *Analytics();

// Makes T and runs its creation; errors propagate (the object is then destroyed).
template <class T> std::unique_ptr<T> CreateProjectData(QObject *AOwner = nullptr)
{
    auto p = std::make_unique<T>(AOwner);
    p->DataModuleCreate();
    return p;
}

// Start-up of the program's application object: a start-up error is shown through the prompter
// and gives a null object with a non-zero ExitCode.
std::unique_ptr<TProjectData> StartProjectData(const std::function<std::unique_ptr<TProjectData>()> &Make,
                                               int &ExitCode);

// True once a start-up step asked the program to end.
bool TerminateRequested();
void RequestTerminate();
// Forgets a request (for a new start in the same process).
void ClearTerminateRequest();

// Registration of this unit: the built-in resources and the theme colours.
void registerProject();
