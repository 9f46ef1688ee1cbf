/*
 * Builds the application object around an XML scheme and answers questions from it: which files
 * are accepted, which wizard a conversion uses, what the reports show. DataModuleCreate sets the
 * paths, the bus and the timers, then Init loads the scheme with its includes spliced in, the
 * settings and the options. Extension tables, command keys and report columns are built later, on
 * first demand. Process-wide values and hooks live in function-local statics handed out by
 * reference, and those that Init or InitProjectPaths reads, such as StartupCheckHook and
 * SchemeFolderOverride, must be set before DataModuleCreate runs.
 */
#include "Converter/Core/dmProject.h"

#include "Common/FileFilter.h"
#include "Common/FileList.h"
#include "Common/MessageBus.h"
#include "Common/Timers.h"
#include "Common/cmProp.h"
#include "Common/xFileUtil.h"
#include "Common/xHash.h"
#include "Common/xProduct.h"
#include "Common/xXML.h"
#include "Converter/Core/Analytics.h"
#include "Converter/Core/ConvOptions.h"
#include "Converter/Core/DetectFileFormat.h"
#include "Converter/Core/Wizard/cmWizard.h"
#include "Platform/ShellLink.h"
#include "Platform/UserKeyStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <cmath>

// Q_INIT_RESOURCE declares an external function, so it cannot be used inside a namespace; that is
// why this stands before the anonymous one.
static void initKoveltaResources()
{
    Q_INIT_RESOURCE(kovelta);
}

namespace {

const QByteArray kInclude = QByteArrayLiteral("include");
const QByteArray kConverters = QByteArrayLiteral("converters");
const QByteArray kConvert = QByteArrayLiteral("convert");
const QByteArray kFilter = QByteArrayLiteral("filter");
const QByteArray kItem = QByteArrayLiteral("item");
const QByteArray kExt = QByteArrayLiteral("ext");
const QByteArray kValue = QByteArrayLiteral("value");
const QByteArray kWizard = QByteArrayLiteral("wizard");
const QString kShowMessage = QStringLiteral("message.show");

// The main project object, not owned here. DataModuleCreate sets it and DataModuleDestroy clears
// it, but only when it still points to the object being destroyed.
TProjectData *g_projectData = nullptr;
// Stays set until ClearTerminateRequest, so a request made before the event loop runs is still
// seen by StartProjectData.
bool g_terminate = false;

// Kept apart from the project object: DataModuleCreate fills it only when empty, and destroying a
// project leaves it in place.
std::unique_ptr<TAnalytics> &analyticsSlot()
{
    static std::unique_ptr<TAnalytics> analytics;
    return analytics;
}

// Exceptions carry UTF-8 because StartProjectData and CheckCommandKeys decode what() with
// QString::fromUtf8.
std::string stdText(const QString &s)
{
    return s.toUtf8().toStdString();
}

// The extension with its dot, as ExtractFileExt gives it; "" when the name has none.
QString extWithDot(const QString &Path)
{
    return Path.mid(ExtractFileNameNoExt(Path, true).size());
}

QString normalisedPath(QString Path)
{
    Path.replace(u'\\', u'/');
    return Path;
}

// Qt resource paths are case-sensitive, so names are raised to upper case here and callers may use
// either case: "mainxml" gives ":/rcdata/MAINXML".
QString resourcePath(const QString &Name)
{
    return QStringLiteral(":/rcdata/") + Name.toUpper();
}

bool resourceExists(const QString &Name)
{
    // An empty name is refused first, since it would otherwise test the bare ":/rcdata/" prefix.
    return !Name.isEmpty() && QFile::exists(resourcePath(Name));
}

// Resource name of a scheme file: the name without its folder, every "." removed. Scheme texts
// may name their files the Windows way ("\" between folders).
QString schemeResourceName(const QString &FileName)
{
    // "XML\main.xml" becomes "mainxml"; resourcePath raises the case later.
    QString name = ExtractNamePart(normalisedPath(FileName));
    name.remove(u'.');
    return name;
}

// Resource name of an include file: the name without its folder, its first "." removed.
QString includeResourceName(const QString &FileName)
{
    QString name = ExtractNamePart(normalisedPath(FileName));
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.remove(dot, 1);
    return name.toUpper();
}

// Whether the application object's class has a property of that name (letter case ignored)
// with a non-zero ordinal value.
bool publishedOrdinalSet(const QString &Name)
{
    const TProjectData *project = ProjectData();
    // Without a project object an include that carries a condition is left out.
    if (!project || Name.isEmpty())
        return false;
    const QMetaObject *meta = project->metaObject();
    // Starts after QObject's own properties, so objectName cannot be matched by a scheme.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        if (QString::fromLatin1(prop.name()).compare(Name, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant v = prop.read(project);
        // Integers and characters count as set when not zero, and enums by their numeric value. A
        // property of another type, such as a string, ends the search with false even when it has
        // content.
        switch (v.metaType().id()) {
        case QMetaType::Bool:
            return v.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Char:
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
            return v.toLongLong() != 0;
        default:
            if (prop.isEnumType())
                return v.toInt() != 0;
            return false;
        }
    }
    return false;
}

// The fragments being loaded, so that a fragment that includes itself fails instead of
// recursing without end.
std::vector<QString> &loadingFiles()
{
    // Works as a stack: nested LoadSchemeXML calls push their keys on top of those of the files
    // that include them.
    static std::vector<QString> files;
    return files;
}

// Holds a key on the stack for as long as the guard lives, and takes it off also when an exception
// leaves LoadSchemeXML. Copying is barred because each key must be popped exactly once.
class TLoadingGuard
{
public:
    explicit TLoadingGuard(const QString &Key) { loadingFiles().push_back(Key); }
    ~TLoadingGuard() { loadingFiles().pop_back(); }
    TLoadingGuard(const TLoadingGuard &) = delete;
    TLoadingGuard &operator=(const TLoadingGuard &) = delete;
};

// Cuts a list into bare extensions: ".pdf; .docx;;" gives "pdf" and "docx". Empty parts, blanks
// around a part and leading dots are dropped; letter case is kept.
QStringList extList(const QString &Ext)
{
    QStringList list;
    for (QString e : Ext.split(u';', Qt::SkipEmptyParts)) {
        e = e.trimmed();
        while (e.startsWith(u'.'))
            e.remove(0, 1);
        if (!e.isEmpty())
            list << e;
    }
    return list;
}

} // namespace

// --- Process-wide values

QString &ConfigName()
{
    // Name of the scheme to load. Init puts ProductId() here when it is still empty, so another
    // scheme must be chosen before that.
    static QString value;
    return value;
}

QString &ConvertToCaption()
{
    static QString value = QStringLiteral("Convert to: ");
    return value;
}

QString &SchemeFolder()
{
    // Filled by InitProjectPaths. Users append a file name directly, so the value has to end with
    // a delimiter.
    static QString value;
    return value;
}

QString &UserDataFolder()
{
    static QString value;
    return value;
}

QString &DefaultFolder()
{
    // Init reads it from the desktop settings; SetDefaultFolder changes it and stores it.
    static QString value;
    return value;
}

QString &SchemeFolderOverride()
{
    // Read only while InitProjectPaths runs; a later change has no effect until that is called
    // again.
    static QString value;
    return value;
}

TStartupCheckHook &StartupCheckHook()
{
    // Must be installed before Init, which throws when it is empty; it is called with the root of
    // the loaded scheme.
    static TStartupCheckHook hook;
    return hook;
}

const QMetaObject *&DefaultPropertiesClass()
{
    // Null until a program sets it. CanConvertFiles creates a throwaway instance to learn whether
    // the option set works on files.
    static const QMetaObject *cls = nullptr;
    return cls;
}

const QMetaObject *&ReportPropertiesClass()
{
    static const QMetaObject *cls = nullptr;
    return cls;
}

const QMetaObject *&DefaultWizardClass()
{
    // Used by RunWizard when the wizard's scheme names no class of its own.
    static const QMetaObject *cls = &TCustomWizard::staticMetaObject;
    return cls;
}

std::function<void(const QString &)> &HelpVideoHook()
{
    static std::function<void(const QString &)> hook;
    return hook;
}

TThemeColors &ThemeColors()
{
    static TThemeColors colors;
    return colors;
}

// The white window is only a starting value: ApplyWindowsTheme, called last, replaces it when a
// GUI application exists.
void InitThemeColors()
{
    TThemeColors &c = ThemeColors();
    c.Window = QColor(Qt::white);
    c.Selection = QColor(204, 230, 255);
    c.SelectionFrame = QColor(85, 170, 255);
    c.Line = QColor(245, 245, 245);
    ApplyWindowsTheme();
}

// Changes the window colour alone. Without a QGuiApplication, as in a console run or a test, the
// colours stay as they were.
void ApplyWindowsTheme()
{
    // The light theme paints its window body white; a running GUI's palette knows better.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        ThemeColors().Window = QGuiApplication::palette().color(QPalette::Base);
}

// First half of the report providers: gives the XML definition for a report mode, which the
// factory below turns into columns. PrepareReport throws unless both are installed.
TReportColumnsBuilder &ReportColumnsBuilder()
{
    static TReportColumnsBuilder builder;
    return builder;
}

TReportColumnsFactory &ReportColumnsFactory()
{
    static TReportColumnsFactory factory;
    return factory;
}

// While this is empty, CheckCommandKeys returns without creating command keys.
TCommandKeysFactory &CommandKeysFactory()
{
    static TCommandKeysFactory factory;
    return factory;
}

// --- Class registry

void TClassManager::RegisterClass(const QString &AName, TClassRef AClass)
{
    // Names are compared without regard to case, and the first registration wins: a second class
    // under the same name is ignored without an error.
    const QString key = AName.toCaseFolded();
    if (!FClasses.contains(key))
        FClasses.insert(key, AClass);
}

TClassRef TClassManager::GetClass(const QString &AName) const
{
    // Null for an unknown name; RunWizard turns that into an exception.
    return FClasses.value(AName.toCaseFolded(), nullptr);
}

TClassManager &ClassManager()
{
    // Created on first use, so classes can be registered from static initialisers of other units
    // whatever order those run in.
    static TClassManager manager;
    return manager;
}

void RegisterNamedClass(TClassRef AClass, const QString &AName)
{
    ClassManager().RegisterClass(AName, AClass);
}

TClassRef GetRegisteredClass(const QString &AName)
{
    return ClassManager().GetClass(AName);
}

TShowMessage *NewShowMessage(const QString &Msg, TMsgDlgType MsgType)
{
    // The raw pointer passes ownership to the caller; the release function Init gives to the bus
    // deletes records of this type.
    return new TShowMessage{Msg, MsgType};
}

// --- Helpers

void InitProjectPaths()
{
    // An override is given its trailing delimiter here, while GetExeFolder() is expected to end
    // with one already: "/opt/app/" gives "/opt/app/XML/".
    const QString over = SchemeFolderOverride();
    SchemeFolder() =
        over.isEmpty() ? GetExeFolder() + QStringLiteral("XML/") : IncludeTrailingDelimiter(over);
    // The product id is the last folder, so products with different ids keep separate settings.
    UserDataFolder() = IncludeTrailingDelimiter(GetAppDataFolder()) + QStringLiteral("Brevandi/") +
                       ProductId() + QStringLiteral("/");
}

// Returns the tree with its includes already expanded. A file on disk takes precedence over a
// built-in resource of the same name; when neither exists the user is prompted and an exception is
// thrown. It calls ExpandIncludes, which calls it back for each fragment.
std::unique_ptr<TxmlNode> LoadSchemeXML(const QString &FileName)
{
    const QString resName = schemeResourceName(FileName);
    const QString path = normalisedPath(FileName);
    // On disk the absolute path is the key, so two relative spellings of one file match. Otherwise
    // the upper-case resource name is used, the form in which resources are looked up.
    const QString key = QFileInfo::exists(path) ? QFileInfo(path).absoluteFilePath() : resName.toUpper();
    for (const QString &loading : loadingFiles())
        if (loading == key)
            throw std::runtime_error(stdText(QStringLiteral("Include file includes itself: ") + FileName));
    // The guard must outlive the ExpandIncludes call below, as that is where a cycle would come
    // back here. The key goes away on return, so one fragment may be included twice side by side.
    TLoadingGuard guard(key);

    std::unique_ptr<TxmlNode> root;
    if (QFileInfo(path).isFile()) {
        root = LoadXMLFile(path);
    } else {
        if (!resourceExists(resName)) {
            ShowPrompt(QCoreApplication::applicationFilePath() + QStringLiteral(": Can not load XML ") +
                           resName,
                       mtError);
            throw std::runtime_error(
                stdText(QStringLiteral("Resource ") + resName + QStringLiteral(" not found")));
        }
        QFile res(resourcePath(resName));
        if (!res.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                stdText(QStringLiteral("Resource ") + resName + QStringLiteral(" not found")));
        root = LoadXMLBytes(res.readAll());
    }
    // Includes are looked up relative to the folder of the file that names them, not that of the
    // outermost scheme.
    ExpandIncludes(root.get(), ExtractPathPart(path));
    return root;
}

// Replaces each include node below Node with the children of the root of the file it names. Folder
// is put before names by plain concatenation, so it must end with a separator unless it is empty.
void ExpandIncludes(TxmlNode *Node, const QString &Folder)
{
    if (!Node)
        return;
    // One open node and the index of its next child to look at.
    struct Frame
    {
        TxmlNode *Node;
        int Index;
    };
    // Depth first in document order, without recursion.
    std::vector<Frame> stack{{Node, 0}};
    while (!stack.empty()) {
        Frame &f = stack.back();
        if (f.Index >= f.Node->Count()) {
            stack.pop_back();
            continue;
        }
        TxmlNode *parent = f.Node;
        TxmlNode *child = parent->GetNodes(f.Index);
        if (!child->IsName(kInclude)) {
            // Advanced before the push: push_back may move the vector's storage, after which f no
            // longer refers to a valid frame.
            ++f.Index;
            stack.push_back({child, 0});
            continue;
        }
        int index = f.Index;
        // An include without "if" is always taken. With "if" it needs a non-zero property of that
        // name on the project object, and is otherwise just deleted.
        bool applies = true;
        if (child->ValueExists(QByteArrayLiteral("if")))
            applies = publishedOrdinalSet(child->Values(QByteArrayLiteral("if")));
        int next = index;
        if (applies) {
            const QString file = child->Values(QByteArrayLiteral("file"));
            // Whatever extension the scheme wrote is replaced: "pdf" and "pdf.txt" both give
            // "pdf.xml".
            QString name = ExtractFileNameNoExt(normalisedPath(file), true) + QStringLiteral(".xml");
            // A name starting with "[" is a macro: the project object expands it, and ".xml" is
            // appended without cutting an extension first.
            if (file.startsWith(u'['))
                name = normalisedPath(ProjectData() ? ProjectData()->ExpandIncludeMacro(file) : file) +
                       QStringLiteral(".xml");
            // Looked for beside the including file first, then in its Formats subfolder.
            QString path = Folder + name;
            if (!IncludeFileOrResourceExists(path))
                path = Folder + QStringLiteral("Formats/") + name;
            if (!IncludeFileOrResourceExists(path))
                throw std::runtime_error(stdText(QStringLiteral("Can not find include file ") + file));
            std::unique_ptr<TxmlNode> fragment = LoadSchemeXML(path);
            int pos = index;
            // The loop relies on Add taking the node out of the fragment, so that index 0 yields
            // the next one each time. For an include at 2 and three children, the nodes are
            // appended and moved to 3, 4 and 5, keeping their order behind the include.
            while (fragment->Count() > 0) {
                TxmlNode *moved = fragment->GetNodes(0);
                parent->Add(moved);
                parent->Move(parent->Count() - 1, ++pos);
            }
            // In that example pos is 5. Deleting the include shifts the nodes to 2, 3 and 4, so 5
            // is the sibling after them. The spliced nodes are skipped because LoadSchemeXML has
            // already expanded them.
            next = pos;
        }
        parent->Delete(index);
        // When nothing was spliced in, next is still the include's own index, where its following
        // sibling now stands.
        stack.back().Index = next;
    }
}

bool IncludeFileOrResourceExists(const QString &FileName)
{
    // The resource test ignores the folder, so for a built-in fragment the first path
    // ExpandIncludes tries already succeeds.
    return resourceExists(includeResourceName(FileName)) || QFileInfo(normalisedPath(FileName)).isFile();
}

bool XMLFileOrResourceExists(const QString &FileName)
{
    return QFileInfo(normalisedPath(FileName)).isFile() || resourceExists(schemeResourceName(FileName));
}

QString ResolveShortcutPath(const QString &Path)
{
    // Only names ending in ".lnk", in any case, are looked into; a shortcut whose target cannot be
    // read comes back as the path it was.
    if (extWithDot(Path).compare(QStringLiteral(".lnk"), Qt::CaseInsensitive) != 0)
        return Path;
    const QString target = ShellLinkTarget(normalisedPath(Path));
    return target.isEmpty() ? Path : target;
}

int ScaleByScreenDPI(int Value)
{
    // 96 dpi is the unscaled size and the fallback without a GUI or a screen. At 144 dpi 20
    // becomes 30; at 120 dpi 10 gives 12.5, rounded to 13.
    double dpi = 96;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = screen->logicalDotsPerInch();
    return int(std::lround(Value * dpi / 96.0));
}

bool RunWizard(const QString &WizardName, TCustomProperties *Properties, TxmlNode *ExtWizardNode)
{
    std::unique_ptr<TxmlNode> tree = LoadSchemeXML(SchemeFolder() + WizardName + QStringLiteral(".xml"));
    // The default holds unless the wizard node has a "class" value, which must then be a
    // registered name; an unknown one throws instead of falling back.
    const QMetaObject *cls = DefaultWizardClass();
    if (TxmlNode *wizard = tree->FindNode(kWizard)) {
        if (wizard->ValueExists(QByteArrayLiteral("class"))) {
            const QString name = wizard->Values(QByteArrayLiteral("class"));
            cls = GetRegisteredClass(name);
            if (!cls)
                throw std::runtime_error(stdText(QStringLiteral("Can not find wizard class ") + name));
        }
    }
    // newInstance finds only constructors marked Q_INVOKABLE that take a QWidget pointer, and
    // gives null otherwise. That case and an object that is no TCustomWizard both end in the
    // exception below.
    std::unique_ptr<QObject> obj(cls ? cls->newInstance(Q_ARG(QWidget *, nullptr)) : nullptr);
    auto *wizard = qobject_cast<TCustomWizard *>(obj.get());
    if (!wizard)
        throw std::runtime_error(stdText(QStringLiteral("Wizard class ") +
                                         QString::fromLatin1(cls ? cls->className() : "") +
                                         QStringLiteral(" can not be created")));
    // Build has to come before Execute. The tree is declared before the wizard object, so it is
    // destroyed after it and stays valid throughout.
    wizard->Build(tree.get(), ExtWizardNode);
    return wizard->Execute(Properties);
}

void ShowHelpVideo(const QString &Topic)
{
    if (HelpVideoHook())
        HelpVideoHook()(Topic);
}

QString SchemeSourceFilter(TxmlNode *Filter)
{
    if (!Filter)
        return QString();
    // One primary item is enough to shut out the others: with "*.doc" primary and "*.txt" not, the
    // result is "*.doc"; with neither primary it is "*.doc;*.txt".
    bool anyPrimary = false;
    for (TxmlNode *item : *Filter)
        if (item->IsName(kItem) && item->ValueBool(QByteArrayLiteral("primary")))
            anyPrimary = true;
    QStringList parts;
    for (TxmlNode *item : *Filter) {
        if (!item->IsName(kItem) || (anyPrimary && !item->ValueBool(QByteArrayLiteral("primary"))))
            continue;
        parts << item->Values(kExt);
    }
    QString result = parts.join(u';');
    while (result.endsWith(u';'))
        result.chop(1);
    return result;
}

// --- The application object

TProjectData *ProjectData()
{
    return g_projectData;
}

TAnalytics *Analytics()
{
    // Null before the main project object has been created, and also when creating the analytics
    // failed.
    return analyticsSlot().get();
}

bool TerminateRequested()
{
    return g_terminate;
}

void RequestTerminate()
{
    // The flag is needed besides exit(), which does nothing while no event loop is running, for
    // example during startup.
    g_terminate = true;
    if (QCoreApplication::instance())
        QCoreApplication::exit(1);
}

void ClearTerminateRequest()
{
    g_terminate = false;
}

// Does no loading: a main object is of no use until DataModuleCreate has been called.
TProjectData::TProjectData(QObject *AOwner) : QObject(AOwner) {}

std::unique_ptr<TProjectData> TProjectData::CreateSlave(QObject *AOwner)
{
    auto p = std::make_unique<TProjectData>(AOwner);
    // Set before DataModuleCreate, which returns at once for a slave. A slave thus has no scheme,
    // options or bus of its own and never becomes ProjectData().
    p->FSlave = true;
    p->DataModuleCreate();
    return p;
}

TProjectData::~TProjectData()
{
    DataModuleDestroy();
}

void TProjectData::DataModuleCreate()
{
    if (FSlave)
        return;
    // Set ahead of Init because loading the scheme asks ProjectData() for include conditions and
    // macros.
    g_projectData = this;
    InitProjectPaths();
    // No critical-error dialogs exist here: a missing disk is an ordinary file error.
    if (!GlobalMessageBus()) {
        // Created only when no bus is installed yet; the object then owns both and takes them down
        // in DataModuleDestroy.
        FBus = std::make_unique<TMessageBus>();
        FTimers = std::make_unique<TTimers>();
        SetGlobalMessageBus(FBus.get());
        SetGlobalTimers(FTimers.get());
    }
    Init();
    // Captures nothing and asks for the current project at each call, so after the project is gone
    // it gives an empty list. The table's keys start with a dot, which mid(1) removes: ".pdf"
    // gives "pdf".
    TDetectFileFormat::SetSupportedExtensionsSource([] {
        QStringList list;
        if (TProjectData *project = ProjectData()) {
            const TWideStringHash *exts = project->SupportedExt();
            for (int i = 0; i < exts->Count(); ++i)
                list << exts->GetKey(i).mid(1);
        }
        return list;
    });
    // Analytics is optional: a failure here is swallowed and startup goes on, with Analytics()
    // giving null.
    try {
        if (!analyticsSlot())
            analyticsSlot() = std::make_unique<TAnalytics>(ProductId());
    } catch (...) {
    }
}

void TProjectData::DataModuleDestroy()
{
    // Comes first, while the bus still exists: the handler subscribed in Init captures this
    // object.
    if (IMessageBusEx *bus = GlobalMessageBus(); bus && FSubscribed)
        bus->Unsubscribe(static_cast<const void *>(this));
    FSubscribed = false;
    FProductFilter.reset();
    FSupportedExt.reset();
    FSchemeXML.reset();
    FGlobalOptions.reset();
    FDesktopIni.reset();
    // The command keys are process-wide and belong to the main object, so destroying a slave must
    // leave them alone.
    if (g_projectData == this) {
        g_projectData = nullptr;
        CommandKeysProperties = nullptr;
        CommandKeys.reset();
    }
    // Columns go before the XML wrapper they were built from, and the wrapper before the tree it
    // wraps.
    FReportColumns.clear();
    FReportXML.clear();
    FReportXMLSrc.clear();
    // Only timers and a bus created by this object are removed, and the global pointer is cleared
    // before the object behind it is destroyed.
    if (FTimers) {
        if (GlobalTimers() == FTimers.get())
            SetGlobalTimers(nullptr);
        FTimers.reset();
    }
    if (FBus) {
        if (GlobalMessageBus() == FBus.get())
            SetGlobalMessageBus(nullptr);
        FBus.reset();
    }
}

void TProjectData::Init()
{
    if (ConfigName().isEmpty())
        ConfigName() = ProductId();
    if (ConfigName().isEmpty())
        throw EAssertionFailed("Assertion failure");
    // Loaded before the user folder is touched, so a missing scheme ends startup early.
    FSchemeXML = LoadSchemeXML(SchemeFolder() + ConfigName() + QStringLiteral(".xml"));
    ForceFolder(UserDataFolder());
    const QString desktop = UserDataFolder() + QStringLiteral("desktop.xml");
    // Tested before the store is opened: a missing desktop.xml is what marks a first run.
    FirstRun = !QFileInfo::exists(desktop);
    try {
        FDesktopIni = TXMLIni::Create(desktop);
    } catch (const std::exception &) {
        // An unreadable settings file: work on an empty store that is never written over it.
        FDesktopIni = std::make_shared<TXMLIni>();
    }
    if (FDesktopIni->OpenKey(QStringLiteral("Desktop"), false))
        DefaultFolder() = FDesktopIni->ReadString(QStringLiteral("DefaultFolder"), QString());
    {
        // The class must have an invokable constructor without arguments and derive from
        // TConverterOptions.
        const QMetaObject *cls = GetOptionsClass();
        QObject *obj = cls ? cls->newInstance() : nullptr;
        auto *options = qobject_cast<TConverterOptions *>(obj);
        // Nothing owns obj yet, so an instance of the wrong class is deleted here by hand;
        // deleting null does nothing.
        if (!options) {
            delete obj;
            throw std::runtime_error("Global options class can not be created");
        }
        FGlobalOptions.reset(options);
    }
    if (FDesktopIni->OpenKey(QStringLiteral("Options"), false))
        FGlobalOptions->Load(FDesktopIni);
    if (IMessageBusEx *bus = GlobalMessageBus()) {
        // The subscriber is identified by this, the same pointer DataModuleDestroy passes to
        // Unsubscribe. The last argument is the function that frees a message record.
        bus->Subscribe(
            kShowMessage, this,
            [this](IMessageBus *, const QString &, void *Data) {
                if (Data)
                    OnBusShowMessage(*static_cast<TShowMessage *>(Data));
            },
            [](void *Data) { delete static_cast<TShowMessage *>(Data); });
        FSubscribed = true;
    }
    if (!StartupCheckHook())
        throw std::runtime_error("Can not check tasks");
    StartupCheckHook()(FSchemeXML.get());
    // One empty slot per report mode, filled by PrepareReport. A negative count is raised to 0, as
    // the cast to size_t would turn it into a huge size.
    const int count = std::max(0, GetReportModeCount());
    FReportXMLSrc.clear();
    // clear and resize are used because assign would have to copy its value, which a unique_ptr
    // does not allow.
    FReportXMLSrc.resize(size_t(count));
    FReportXML.assign(size_t(count), nullptr);
    FReportColumns.assign(size_t(count), nullptr);
}

const QMetaObject *TProjectData::GetOptionsClass() const
{
    return &TConverterOptions::staticMetaObject;
}

QString TProjectData::ExpandIncludeMacro(const QString &Name)
{
    // Here a macro stands for itself, so ExpandIncludes looks for a file of that literal name.
    return Name;
}

void TProjectData::CheckCommandKeys()
{
    // Does its work once; keys that already exist are kept.
    if (CommandKeys || !FSchemeXML)
        return;
    TxmlNode *cmd = FSchemeXML->FindNode(QByteArrayLiteral("cmd"));
    if (!cmd || !CommandKeysFactory())
        return;
    // A bad command line is reported and ends the program through RequestTerminate, so the caller
    // sees no exception and has to check TerminateRequested().
    try {
        CommandKeys =
            CommandKeysFactory()(this, cmd, FSchemeXML->FindNode(kConverters), FSchemeXML->FindNode(kFilter));
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
        RequestTerminate();
    }
}

bool TProjectData::IsFileAcceptable(const QString &FileName)
{
    BuildSupportedExt();
    // A shortcut is judged by the file it points to.
    const QString name = ResolveShortcutPath(FileName);
    const QString ext = extWithDot(name);
    if (!ext.isEmpty() && FSupportedExt->Exists(ext))
        return true;
    TCustomProperties *props = CommandKeys ? CommandKeysProperties : nullptr;
    if (!props)
        return false;
    // A forced extension settles the matter: "pdf" is looked up as ".pdf", and the content is not
    // examined.
    if (!props->ForceSourceExt.isEmpty()) {
        QString forced = props->ForceSourceExt;
        if (!forced.startsWith(u'.'))
            forced.prepend(u'.');
        return FSupportedExt->Exists(forced);
    }
    // Content is read only when detection is switched on or the name has no extension to go by.
    if (props->AutoDetect || ext.isEmpty()) {
        QString detected;
        try {
            detected = TDetectFileFormat::GetFileFormat(normalisedPath(name));
        } catch (const std::exception &) {
            // Content that cannot be read is not acceptable.
        }
        return !detected.isEmpty() && FSupportedExt->Exists(u'.' + detected);
    }
    return false;
}

bool TProjectData::CanConvertFile(const QString &FileName, QString &Product)
{
    // Empty whenever the file is accepted outright, so an earlier call's answer cannot linger.
    Product.clear();
    if (IsFileAcceptable(FileName))
        return true;
    BuildProductFilter();
    // Lower case without the dot is the form in which BuildProductFilter stores its keys: "A.PDF"
    // looks up "pdf".
    QString ext = extWithDot(FileName).toLower();
    if (!ext.isEmpty())
        ext.remove(0, 1);
    Product = QString::fromUtf8(FProductFilter->Get(ext.toUtf8()));
    // An extension missing from the table passes too. False needs an entry that does not contain
    // this product's id, and Product then holds that entry.
    return Product.isEmpty() || Product.contains(ProductId());
}

// Stops at the first file that is refused and reports it in InvalidFile. A null or empty list is
// accepted.
bool TProjectData::CanConvertFiles(TFileList *List, QString &InvalidFile)
{
    InvalidFile.clear();
    if (!List)
        return true;
    // Without an option-set class every file is tested, as for a set that works on files.
    if (const QMetaObject *cls = DefaultPropertiesClass()) {
        std::unique_ptr<QObject> obj(cls->newInstance());
        auto *props = qobject_cast<TCustomProperties *>(obj.get());
        // An option set that does not work on files takes any list unchecked.
        if (props && !props->PropertyOptions().testFlag(potFiles))
            return true;
    }
    QString product;
    for (int i = 0; i < List->Count(); ++i) {
        const QString path = List->GetPath(i);
        if (!CanConvertFile(path, product)) {
            InvalidFile = path;
            return false;
        }
    }
    return true;
}

QString TProjectData::DefaultSkinName() const
{
    return QStringLiteral("Windows10 Office Light");
}

void TProjectData::BuildSupportedExt()
{
    if (FSupportedExt)
        return;
    // Created before the scheme is looked at, so without a filter node the table is empty but
    // never null; callers use it without a check. Once built it is not refreshed.
    FSupportedExt = std::make_unique<TWideStringHash>();
    TxmlNode *filter = FSchemeXML ? FSchemeXML->FindNode(kFilter) : nullptr;
    if (!filter)
        return;
    for (TxmlNode *item : *filter)
        if (item->IsName(kItem))
            FSupportedExt->LoadFileMask(item->Values(kExt));
}

void TProjectData::BuildProductFilter()
{
    if (FProductFilter)
        return;
    // Also created up front, so Get finds an empty table when the scheme has no filter.
    FProductFilter = std::make_unique<TStringStringHash>(true);
    TxmlNode *filter = FSchemeXML ? FSchemeXML->FindNode(kFilter) : nullptr;
    if (!filter)
        return;
    const QByteArray product = ProductId().toUtf8();
    // An item listing "doc;docx" makes two entries, both pointing to this product.
    for (TxmlNode *item : *filter)
        if (item->IsName(kItem))
            for (const QString &ext : extList(item->Values(kExt)))
                FProductFilter->Add(ext.toLower().toUtf8(), product);
}

TStringStringHash *TProjectData::ProductFilter()
{
    BuildProductFilter();
    return FProductFilter.get();
}

TWideStringHash *TProjectData::SupportedExt()
{
    BuildSupportedExt();
    return FSupportedExt.get();
}

IMessageBusEx *TProjectData::Bus() const
{
    // Null when another bus was already installed at startup; GlobalMessageBus() gives the one in
    // use in either case.
    return FBus.get();
}

ITimers *TProjectData::Timers() const
{
    return FTimers.get();
}

int TProjectData::GetReportModeCount() const
{
    return 1;
}

TReportColumns *TProjectData::ReportColumns() const
{
    // Null for a mode out of range, and for a valid mode until PrepareReport has filled its slot.
    if (FReportMode < 0 || size_t(FReportMode) >= FReportColumns.size())
        return nullptr;
    return FReportColumns[size_t(FReportMode)].get();
}

void TProjectData::PrepareReport()
{
    // Unlike ReportColumns, a mode out of range is an error here.
    if (FReportMode < 0 || size_t(FReportMode) >= FReportColumns.size())
        throw std::out_of_range("Report mode " + std::to_string(FReportMode) + " out of range");
    const size_t i = size_t(FReportMode);
    if (FReportColumns[i])
        return;
    if (!ReportColumnsBuilder() || !ReportColumnsFactory())
        throw std::runtime_error("No report definition provider installed");
    std::unique_ptr<TxmlNode> src = ReportColumnsBuilder()(FReportMode);
    if (!src)
        throw std::runtime_error("No report definition for report mode " + std::to_string(FReportMode));
    IXMLNodePtr xml = MakeXMLNode(src.get());
    std::shared_ptr<TReportColumns> columns = ReportColumnsFactory()(xml);
    // Stored only after each step has succeeded, so an exception leaves the slot empty and a later
    // call tries again. Moving src passes on ownership without moving the node that xml refers to.
    FReportXMLSrc[i] = std::move(src);
    FReportXML[i] = xml;
    FReportColumns[i] = std::move(columns);
}

QString TProjectData::SourceFilter() const
{
    return SchemeSourceFilter(FSchemeXML ? FSchemeXML->FindNode(kFilter) : nullptr);
}

QString TProjectData::FindWizard(const QString &ConvertType) const
{
    TxmlNode *converters = FSchemeXML ? FSchemeXML->FindNode(kConverters) : nullptr;
    if (!converters)
        return QString();
    // The type is compared exactly, letter case included, and the first matching node decides even
    // if no wizard is found for it.
    for (TxmlNode *node : *converters)
        if (node->IsName(kConvert) && node->Values(kValue) == ConvertType)
            return FindWizard(node);
    return QString();
}

QString TProjectData::FindWizard(TxmlNode *Node) const
{
    // The nearest value wins: a node without a wizard of its own takes that of its closest
    // ancestor that has one.
    for (TxmlNode *n = Node; n; n = n->Parent()) {
        const QString wizard = n->Values(kWizard);
        if (!wizard.isEmpty())
            return wizard;
    }
    return QString();
}

bool TProjectData::CanPause() const
{
    TxmlNode *converters = FSchemeXML ? FSchemeXML->FindNode(kConverters) : nullptr;
    return converters && converters->ValueBool(QByteArrayLiteral("can_pause"));
}

void TProjectData::RefilterList(TFileList *List)
{
    if (!List)
        return;
    // Collects the primary items only, for example "*.doc;*.xls;".
    QString mask;
    if (TxmlNode *filter = FSchemeXML ? FSchemeXML->FindNode(kFilter) : nullptr)
        for (TxmlNode *item : *filter)
            if (item->IsName(kItem) && item->ValueBool(QByteArrayLiteral("primary")))
                mask += item->Values(kExt) + u';';
    TFileFilter fileFilter(mask);
    // Runs backwards so that a deletion does not shift the entries still to be tested.
    for (int i = List->Count() - 1; i >= 0; --i)
        if (!fileFilter.IsValidFile(List->GetFile(i)))
            List->Delete(i);
}

void TProjectData::SaveGlobalOptions()
{
    if (!FDesktopIni || !FGlobalOptions)
        return;
    FDesktopIni->OpenKey(QStringLiteral("options"), true);
    FGlobalOptions->Save(FDesktopIni);
    FDesktopIni->Flush();
}

void TProjectData::SetDefaultFolder(const QString &Folder)
{
    // Changed even when there is no settings store; the new folder then lasts for this run only.
    DefaultFolder() = Folder;
    if (!FDesktopIni)
        return;
    FDesktopIni->OpenKey(QStringLiteral("Desktop"), true);
    FDesktopIni->WriteString(QStringLiteral("DefaultFolder"), Folder);
    FDesktopIni->Flush();
}

void TProjectData::PropertyGetConvertType(QObject *Sender, QString &Value)
{
    (void)Sender;
    TxmlNode *converters = FSchemeXML ? FSchemeXML->FindNode(kConverters) : nullptr;
    if (!converters)
        return;
    // Turns a spelling into the scheme's own, the first matching node winning. With value "JPG"
    // and alt "jpeg", both "jpg" and "jpeg" become "JPG", but "JPEG" stays as it is because
    // alternatives are compared exactly. Without a match Value is left alone.
    for (TxmlNode *node : *converters) {
        if (!node->IsName(kConvert))
            continue;
        bool match = node->Values(kValue).compare(Value, Qt::CaseInsensitive) == 0;
        for (TxmlNode *alt : *node)
            if (!match && alt->IsName(QByteArrayLiteral("alt")) && alt->Values(kValue) == Value)
                match = true;
        if (match) {
            Value = node->Values(kValue);
            return;
        }
    }
}

void TProjectData::UpdateRegistry()
{
    if (ProductId().isEmpty())
        throw EAssertionFailed("Can not update registry. Product name is empty");
    // The six-letter prefix is cut off when present, so the key ends with the rest of the product
    // id.
    QString product = ProductId();
    if (product.startsWith(QStringLiteral("Zembra")))
        product.remove(0, 6);
    const QString key = QStringLiteral("Software\\Brevandi\\Converter\\") + product;
    // Both lists end each entry with ";". Sources look like "*.doc;*.docx;" and targets like "PDF
    // file:pdf;", with converters marked "nopopup" left out.
    QString filterFrom;
    QString convertTo;
    if (FSchemeXML) {
        if (TxmlNode *filter = FSchemeXML->FindNode(kFilter))
            for (TxmlNode *item : *filter)
                if (item->IsName(kItem))
                    filterFrom += item->Values(kExt) + u';';
        if (TxmlNode *converters = FSchemeXML->FindNode(kConverters))
            for (TxmlNode *node : *converters)
                if (node->IsName(kConvert) &&
                    !node->Values(QByteArrayLiteral("options")).contains(QStringLiteral("nopopup")))
                    convertTo += node->Values(QByteArrayLiteral("name")) + u':' + node->Values(kValue) + u';';
    }
    // Without source types nothing is written, and values stored earlier remain.
    if (filterFrom.isEmpty())
        return;
    TUserKeyStore store;
    store.WriteInteger(key, QStringLiteral("Version"), 2);
    store.WriteString(key, QStringLiteral("FilterFrom"), filterFrom);
    store.WriteString(key, QStringLiteral("ConvertTo"), convertTo);
    store.WriteString(key, QStringLiteral("AppPath"), QCoreApplication::applicationFilePath());
}

void TProjectData::OnBusShowMessage(const TShowMessage &Msg)
{
    ShowPrompt(Msg.FMsg, Msg.FMsgType);
}

std::unique_ptr<TProjectData> StartProjectData(const std::function<std::unique_ptr<TProjectData>()> &Make,
                                               int &ExitCode)
{
    // There are two kinds of failure: an exception gives a null result, while a terminate request
    // made inside Make still returns the project. Callers must therefore look at ExitCode and not
    // just at the pointer.
    ExitCode = 0;
    try {
        std::unique_ptr<TProjectData> project = Make();
        if (TerminateRequested())
            ExitCode = 1;
        return project;
    } catch (const std::exception &e) {
        ShowPrompt(QString::fromUtf8(e.what()), mtError);
    } catch (...) {
        ShowPrompt(QStringLiteral("Unknown error"), mtError);
    }
    ExitCode = 1;
    return nullptr;
}

void registerProject()
{
    // Has to run before a scheme is loaded from the resources: when they are linked in from a
    // static library, they are not registered without this call.
    initKoveltaResources();
    InitThemeColors();
}
