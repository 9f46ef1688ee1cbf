/*
 * Holds the settings of a conversion job and moves them between objects and an XML ini with the
 * help of run-time property information. A list of property names, built once per class and
 * shared, drives both saving and loading; nested objects go under keys of their own. Assign takes
 * the same path through a tree in memory, and a per-thread mode decides whether secrets are
 * written plain, protected or not at all. The rest sets the convert type and destination, answers
 * which wizard pages and command keys are visible, and looks after the text log and the XML log,
 * each of which may be owned or borrowed.
 */
#include "Common/cmProp.h"

#include "Common/PIDLAPI.h"
#include "Common/TemplateEngine.h"
#include "Common/XMLLog.h"
#include "Common/xFileUtil.h"
#include "Common/xXML.h"
#include "Common/xXMLIniGuard.h"
#include "Platform/RunFolder.h"
#include "Platform/SecretStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QString GlobalDefaultFolder;
// Shared by all job objects: SetDestination on one of them overwrites it, and GetStartFolder uses
// it for another while GlobalDefaultFolder is empty.
QString LastDestinationFolder;

namespace {

// One value per thread, so a scope opened on one thread does not change how another thread stores
// its secrets.
thread_local TSecretMode gSecretMode = smProtect;

// Paths given here are Linux paths: "/" alone separates and begins an absolute one; "\" and ":"
// are characters of names.
bool isDelim(QChar c)
{
    return c == u'/';
}

bool isAbsolutePath(const QString &s)
{
    return s.startsWith(u'/');
}

// The extension of the name part replaced by "." + Ext.
QString changeExt(const QString &path, const QString &ext)
{
    const qsizetype delim = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot counts only after the last "/". With "pdf", "/a.b/c.txt" becomes "/a.b/c.pdf", and
    // "/a.b/c" becomes "/a.b/c.pdf" too because its dot belongs to the folder. With neither
    // character both positions are -1 and the extension is appended.
    const QString base = dot > delim ? path.left(dot) : path;
    return base + u'.' + ext;
}

bool isTextKind(TTypeKind k)
{
    return k == tkLString || k == tkWString;
}

void buildPersistentList(const QObject *obj, TPropertyList &list, QSet<const QObject *> &path)
{
    path.insert(obj);
    for (const TPropInfo &p : GetPropInfos(obj)) {
        if (!p.Published || p.Kind == tkMethod || p.Kind == tkUnknown)
            continue;
        // A class property may be read-only, since its object is filled in place and the pointer
        // itself is not set.
        if (p.Kind != tkClass && !p.Writable)
            continue;
        if (p.HasMarker(CmdIgnoreAttribute))
            continue;
        std::unique_ptr<TPropertyList> sub;
        if (p.Kind == tkClass) {
            const QObject *nested = GetObjectProp(obj, &p);
            // An object already on the walk (an owner link) is not entered again.
            if (qobject_cast<const TPersistent *>(nested) &&
                !qobject_cast<const TCustomProperties *>(nested) && !path.contains(nested)) {
                sub = std::make_unique<TPropertyList>();
                buildPersistentList(nested, *sub, path);
            }
        }
        // A class property without a sublist is still listed. Saving and loading pass over it
        // unless it holds a TCustomProperties, which brings its own list.
        list.Add(p.Name, std::move(sub));
    }
    // Taken out on the way back, so the set holds just the objects from the root down to here. An
    // object reached through two sibling properties is listed under both; only a loop is cut.
    path.remove(obj);
}

} // namespace

// --- TPropertyList, TPropertyHash

void TPropertyList::Add(const QString &Name, std::unique_ptr<TPropertyList> Sub)
{
    FItems.push_back({Name, std::move(Sub)});
}

QStringList TPropertyList::Names() const
{
    QStringList out;
    for (const Item &i : FItems)
        out.append(i.Name);
    return out;
}

TPropertyHash &TPropertyHash::Instance()
{
    static TPropertyHash hash;
    return hash;
}

const TPropertyList *TPropertyHash::Get(const QString &ClassName) const
{
    std::lock_guard<std::mutex> guard(FLock);
    const auto it = FLists.constFind(ClassName.toLower());
    return it == FLists.constEnd() ? nullptr : it.value().get();
}

const TPropertyList *TPropertyHash::Add(const QString &ClassName, std::unique_ptr<TPropertyList> List)
{
    std::lock_guard<std::mutex> guard(FLock);
    // The first list stored for a class stays. When two threads build one at the same time, the
    // later list is freed on return and both callers get the same pointer.
    auto &slot = FLists[ClassName.toLower()];
    if (!slot)
        slot = std::shared_ptr<TPropertyList>(std::move(List));
    return slot.get();
}

void TPropertyHash::Clear()
{
    std::lock_guard<std::mutex> guard(FLock);
    // Frees the lists, so a pointer obtained from Get or Add must not be used after this; objects
    // keep such a pointer in FPropList.
    FLists.clear();
}

// --- Persistence

bool IsSecretProperty(const QString &Name)
{
    return IsSecretPropertyName(Name);
}

// Scopes nest: each remembers the mode it found and puts it back at its end, also when an
// exception passes. They have to end in reverse order on the thread that opened them.
TSecretModeScope::TSecretModeScope(TSecretMode Mode) : FPrevious(gSecretMode)
{
    gSecretMode = Mode;
}

TSecretModeScope::~TSecretModeScope()
{
    gSecretMode = FPrevious;
}

TSecretMode TSecretModeScope::Current()
{
    return gSecretMode;
}

void GetPersistentPropertyList(const QObject *Obj, TPropertyList &List)
{
    if (!Obj)
        return;
    QSet<const QObject *> path;
    buildPersistentList(Obj, List, path);
}

// The list supplies names and order while the values are looked up on Obj by name. Obj may
// therefore be of another class than the one the list was built from; names it lacks are skipped.
void SavePropertiesToIni(const IXMLIniPtr &Ini, const TPropertyList &List, const QObject *Obj)
{
    for (int i = 0; i < List.Count(); ++i) {
        const QString &name = List.Name(i);
        const PPropInfo prop = GetPropInfo(Obj, name);
        if (!prop || !prop->Published)
            continue;
        QString text;
        switch (prop->Kind) {
        case tkSet:
            text = GetSetProp(Obj, prop);
            // Loading takes an empty text as "no value stored", so an empty set needs a marker to
            // be told apart from a missing one.
            if (text.isEmpty())
                text = QStringLiteral("<empty>");
            break;
        case tkClass: {
            QObject *nested = GetObjectProp(Obj, prop);
            auto *set = qobject_cast<TCustomProperties *>(nested);
            const TPropertyList *sub = List.Sub(i);
            if (!nested || (!set && !sub))
                continue;
            // Made before OpenKey and alive until the nested object is written, so that the key
            // can be put back before the next property of this level is stored.
            TXMLIniKeyGuard guard(Ini);
            Ini->OpenKey(u'\\' + prop->Name, true);
            // A nested TCustomProperties writes itself with its own list, including its own
            // ignored names; other objects use the sublist made while walking the parent.
            if (set)
                set->SaveToIni(Ini);
            else
                SavePropertiesToIni(Ini, *sub, nested);
            continue;
        }
        case tkMethod:
        case tkUnknown:
            continue;
        case tkLString:
        case tkWString:
            text = GetPropText(Obj, prop);
            if (IsSecretProperty(prop->Name)) {
                const TSecretMode mode = TSecretModeScope::Current();
                if (mode == smOmit)
                    continue;
                // An empty secret has nothing to protect and goes on to be stored as "<#0>". Under
                // smPlain the value takes the same way and is written as it stands.
                if (mode == smProtect && !text.isEmpty()) {
                    QString stored;
                    if (ProtectSecret(text, stored)) {
                        Ini->WriteString(prop->Name, stored);
                    } else if (!IsProtectedSecret(Ini->ReadString(prop->Name, QString()))) {
                        // Without a usable key the secret is never written in the clear; an
                        // older plain value is removed, a protected one is kept.
                        Ini->WriteString(prop->Name, QString());
                    }
                    continue;
                }
            }
            // The marker carries a deliberately empty string through loading. Without it,
            // assigning from an object whose text is empty would leave the old text in the target.
            if (text.isEmpty())
                text = QStringLiteral("<#0>");
            break;
        case tkChar:
            // Stored as the number of the character, "A" as 65, which loading parses back as an
            // unsigned integer.
            text = QString::number(GetOrdProp(Obj, prop));
            break;
        default:
            text = GetPropText(Obj, prop);
            break;
        }
        Ini->WriteString(prop->Name, text);
    }
}

// Lays the stored values over the present ones: a missing or empty value, a missing key or a text
// that does not convert leaves the property as it was. Nothing is reset to a default first.
void LoadPropertiesFromIni(const IXMLIniPtr &Ini, const TPropertyList &List, QObject *Obj)
{
    for (int i = 0; i < List.Count(); ++i) {
        const QString &name = List.Name(i);
        const PPropInfo prop = GetPropInfo(Obj, name);
        if (!prop || !prop->Published)
            continue;
        if (prop->Kind == tkClass) {
            QObject *nested = GetObjectProp(Obj, prop);
            auto *set = qobject_cast<TCustomProperties *>(nested);
            const TPropertyList *sub = List.Sub(i);
            if (!nested || (!set && !sub))
                continue;
            TXMLIniKeyGuard guard(Ini);
            // Asked not to create the key; when it cannot be opened the nested object keeps its
            // values.
            if (!Ini->OpenKey(u'\\' + prop->Name, false))
                continue;
            if (set)
                set->LoadFromIni(Ini);
            else
                LoadPropertiesFromIni(Ini, *sub, nested);
            continue;
        }
        if (prop->Kind == tkMethod || prop->Kind == tkUnknown || !prop->Writable)
            continue;
        QString text = Ini->ReadString(prop->Name, QString());
        if (text.isEmpty())
            continue;
        try {
            if (prop->Kind == tkSet && text.compare(QLatin1String("<empty>"), Qt::CaseInsensitive) == 0) {
                // The marker is not a member name, so the set is cleared through its ordinal
                // instead of its text.
                SetOrdProp(Obj, prop, 0);
                continue;
            }
            if (isTextKind(prop->Kind)) {
                if (text.compare(QLatin1String("<#0>"), Qt::CaseInsensitive) == 0) {
                    text.clear();
                } else if (IsSecretProperty(prop->Name) && IsProtectedSecret(text)) {
                    QString plain;
                    if (!UnprotectSecret(text, plain))
                        continue; // another user's or a damaged value: keep what is set
                    text = plain;
                }
            }
            if (prop->Kind == tkChar) {
                bool ok = false;
                const uint code = text.trimmed().toUInt(&ok);
                if (ok)
                    SetOrdProp(Obj, prop, code);
                continue;
            }
            SetPropText(Obj, prop, text);
        } catch (const std::exception &) {
            // A value that does not convert leaves the property as it is.
        }
    }
}

// --- Helper types

void TLogMacro::Add(const QString &Macro, const Variant &Value)
{
    auto &slot = FItems[Macro.toLower()];
    // Adding a name again, in whatever letter case, changes the value inside the existing storage
    // instead of making a new one.
    if (!slot)
        slot = std::make_shared<TMacroStorage>();
    slot->Value = Value;
}

Variant TLogMacro::Get(const QString &Macro) const
{
    const auto it = FItems.constFind(Macro.toLower());
    return it == FItems.constEnd() ? Variant::null() : it.value()->Value;
}

void TConvertTypeInterceptorList::Add(const QString &ConvertType, TConvertTypeInterceptor Interceptor)
{
    FItems.insert(ConvertType.toLower(), std::move(Interceptor));
}

bool TConvertTypeInterceptorList::Execute(const QString &ConvertType) const
{
    const auto it = FItems.constFind(ConvertType.toLower());
    // False means nobody handled the type, and SetConvertTypeStr goes on to look for an
    // enumeration value. The interceptor receives the text in the caller's letter case, though the
    // lookup ignores case.
    if (it == FItems.constEnd() || !it.value())
        return false;
    it.value()(ConvertType);
    return true;
}

// --- TCustomFormatProperties

TCustomFormatProperties::TCustomFormatProperties(TCustomProperties *AOwner)
    : TPersistent(AOwner), FOwner(AOwner)
{
}

bool TCustomFormatProperties::ShowWizardPage(const QString &, TCustomProperties *)
{
    return true;
}

void TCustomFormatProperties::Assign(TPersistent *AProps)
{
    if (!AProps) {
        TPersistent::Assign(AProps);
        return;
    }
    // The list comes from this object and the values from AProps, so objects of different format
    // classes exchange the properties they have in common.
    TPropertyList list;
    GetPersistentPropertyList(this, list);
    TxmlNode tree;
    IXMLIniPtr ini = TXMLIni::Create(&tree);
    ini->OpenKey(QStringLiteral("props"), true);
    // Under smProtect a secret that could not be protected would be stored empty, and loading
    // would then leave the old value in place.
    TSecretModeScope plain(smPlain);
    SavePropertiesToIni(ini, list, AProps);
    LoadPropertiesFromIni(ini, list, this);
}

// --- TCustomProperties

TCustomProperties::TCustomProperties(TPropertiesCreateMode Mode)
    : FCreateCmd(Mode == pcmCreateCmd), FList(std::make_unique<TFileList>())
{
    // The owner given here decides who deletes the log: the destructor and SetXMLLog delete it
    // only while its Owner is this object.
    FXMLLog = new TXMLLog(this);
    FProcessedFiles = new TProcessedFiles(this);
    if (Mode == pcmCreatePrint)
        SetPreview(true);
}

TCustomProperties::~TCustomProperties()
{
    releaseLog();
    // Deleting the XML log is also what writes it to its file, when it has a name. A log owned by
    // someone else is left for that owner to finish.
    if (FXMLLog && FXMLLog->Owner() == this)
        delete FXMLLog;
    FXMLLog = nullptr;
}

void TCustomProperties::Assign(TPersistent *Source)
{
    auto *src = qobject_cast<TCustomProperties *>(Source);
    if (!src) {
        TPersistent::Assign(Source);
        return;
    }
    {
        TxmlNode tree;
        IXMLIniPtr ini = TXMLIni::Create(&tree);
        ini->OpenKey(QStringLiteral("properties"), true);
        // The copy lives in memory only, so secrets pass through as they are.
        TSecretModeScope plain(smPlain);
        src->SaveToIni(ini);
        LoadFromIni(ini);
    }
    FList->Assign(src->List());
    PausedResults = src->PausedResults;
    // Must follow the copy of the file list, because SetConvertTypeStr looks at the number of
    // files when it adjusts the destination. It throws EConvertMethod when this class has no such
    // type; an empty type changes nothing.
    SetConvertTypeStr(src->GetConvertTypeCmd());
}

void TCustomProperties::CreateLog()
{
    // A log that is already there is kept, whether owned or borrowed; only one made here is marked
    // for deletion.
    if (!FLog) {
        FLog = new TxLogFile();
        FreeLog = true;
    }
}

void TCustomProperties::releaseLog()
{
    // FreeLog tells an owned log from one lent through SetLog, which is merely forgotten. With no
    // log left the flag returns to its owned state.
    if (FreeLog)
        delete FLog;
    FLog = nullptr;
    FreeLog = true;
}

int TCustomProperties::ConvertTypeOrdinal() const
{
    const PPropInfo prop = GetPropInfo(this, QStringLiteral("ConvertType"));
    // Bool properties share the enumeration kind, hence the separate test. -1 stands for a class
    // without a usable "ConvertType".
    if (!prop || prop->Kind != tkEnumeration || prop->IsBool)
        return -1;
    return int(GetOrdProp(this, prop));
}

QString TCustomProperties::GetConvertTypeCmd() const
{
    const PPropInfo prop = GetPropInfo(this, QStringLiteral("ConvertType"));
    if (!prop || prop->Kind != tkEnumeration || prop->IsBool)
        return QString();
    const QString name = GetEnumName(prop, int(GetOrdProp(this, prop)));
    qsizetype i = 0;
    // Skips the lower-case prefix of the enumeration name: "ctPDF" would give "PDF". A name made
    // of lower-case letters alone would give an empty string.
    while (i < name.size() && name.at(i) >= u'a' && name.at(i) <= u'z')
        ++i;
    return name.mid(i);
}

void TCustomProperties::SetConvertTypeStr(const QString &Value)
{
    if (Value.isEmpty())
        return;
    // An interceptor replaces the normal handling completely: the property and the destination are
    // not touched here afterwards.
    if (FCTInterceptors && FCTInterceptors->Execute(Value))
        return;
    const PPropInfo prop = GetPropInfo(this, QStringLiteral("ConvertType"));
    if (!prop || prop->Kind != tkEnumeration || prop->IsBool)
        return;
    QString text = QString(Value).remove(u'_').toLower();
    if (OnGetConvertType) {
        OnGetConvertType(this, text);
        // The handler may have put in text of another case, while the search below compares with
        // lower-case names.
        text = text.toLower();
    }
    const QStringList names = prop->EnumNames();
    int match = -1;
    for (int i = 0; i < names.size() && !text.isEmpty(); ++i) {
        const QString &name = names.at(i);
        const qsizetype pos = name.toLower().indexOf(text);
        // The text has to be the whole rest of the name after its lower-case prefix. For "ctPDF",
        // "pdf" is found at 2, ends at 5 and follows "t", so it matches; "df" at 3 follows "P" and
        // is refused. The first match wins.
        if (pos > 0 && pos + text.size() == name.size() && name.at(pos - 1) >= u'a' &&
            name.at(pos - 1) <= u'z') {
            match = i;
            break;
        }
    }
    // Also reached when the text is empty after the underscores are removed, since the loop does
    // not run then.
    if (match < 0)
        throw EConvertMethod(QStringLiteral("%1 - Invalid convert method: %2")
                                 .arg(QString::fromLatin1(metaObject()->className()), Value)
                                 .toStdString());
    SetOrdProp(this, prop, match);
    // With a single source the destination names a file, so its extension follows FDefaultExt:
    // with "tiff", "/out/a.pdf" becomes "/out/a.tiff". Folders, and paths ending in a delimiter or
    // ":", are left alone.
    if (FList->Count() == 1 && !FDestination.isEmpty() && !isDelim(FDestination.back()) &&
        FDestination.back() != u':' && !QFileInfo(FDestination).isDir())
        SetDestination(changeExt(FDestination, FDefaultExt));
}

bool TCustomProperties::IsConvertTo(const QString &Format) const
{
    return GetConvertTypeCmd().compare(Format, Qt::CaseInsensitive) == 0;
}

void TCustomProperties::RegisterConvertTypeInterceptor(const QString &ConvertType,
                                                       TConvertTypeInterceptor Proc)
{
    if (!FCTInterceptors)
        FCTInterceptors = std::make_unique<TConvertTypeInterceptorList>();
    FCTInterceptors->Add(ConvertType, std::move(Proc));
}

void TCustomProperties::SetDestination(const QString &Value)
{
    FDestination = Value;
    // The disk decides: an existing folder is remembered whole, anything else by its path part. A
    // folder that has yet to be made and is given without a final "/" therefore counts as a file
    // name.
    if (!Value.isEmpty() && QFileInfo(ExcludeTrailingDelimiter(Value)).isDir())
        LastDestinationFolder = IncludeTrailingDelimiter(Value);
    else
        LastDestinationFolder = ExtractPathPart(Value);
}

void TCustomProperties::SetCombineFiles(bool Value)
{
    // Switching on drops a final "/" from the destination, "/out/" becoming "/out". Switching off
    // does not bring it back.
    FCombineFiles = Value;
    // A root ("/", "C:\") keeps its delimiter.
    if (Value && FDestination.size() > 1 && isDelim(FDestination.back()) &&
        !(FDestination.size() == 3 && FDestination.at(1) == u':'))
        SetDestination(FDestination.left(FDestination.size() - 1));
}

void TCustomProperties::SetPackFileName(const QString &Value)
{
    FPackFileName = Value;
    // A name switches packing on, but an empty one does not switch it off.
    if (!Value.isEmpty())
        PackAfterConvert = true;
}

QString TCustomProperties::GetStartFolder() const
{
    // The first that applies is taken: the global default, the last destination, the base path of
    // the list if it is set and not read-only, then the default folder. The result ends in a
    // delimiter, which InitDestination needs in order to append a file name.
    QString folder;
    if (!GlobalDefaultFolder.isEmpty()) {
        folder = GlobalDefaultFolder;
    } else if (!LastDestinationFolder.isEmpty()) {
        folder = LastDestinationFolder;
    } else {
        folder = FList->BasePath();
        if (folder.isEmpty() || IsFolderReadOnly(folder))
            folder = GetDefaultFolder();
    }
    return IncludeTrailingDelimiter(folder);
}

QString TCustomProperties::GetDefaultFolder() const
{
    if (!GlobalDefaultFolder.isEmpty())
        return GlobalDefaultFolder;
    // The desktop's documents folder (as xdg-user-dir names it) when it is there; many
    // systems have none, and a folder that is not there would only be made by the first batch.
    QString docs;
    if (GetSpecialFolderPath(0x0005, docs) && !docs.isEmpty() && QFileInfo(docs).isDir())
        return docs;
    // The root is no place users can write to.
    return QDir::homePath();
}

bool TCustomProperties::InitDestination()
{
    const QString start = GetStartFolder();
    // One source gets a full file name: "/in/a.doc" with start folder "/out/" and extension "pdf"
    // gives "/out/a.pdf". With none or several the destination is the folder.
    if (FList->Count() == 1)
        SetDestination(start + changeExt(ExtractNamePart(FList->GetPath(0)), FDefaultExt));
    else
        SetDestination(start);
    return true;
}

bool TCustomProperties::IsOwnCmdKeyVisible(const QString &) const
{
    return true;
}

// The list is built by the first object of a class that asks and then serves the others.
// FIgnoreProps has to be set before that, and has no effect on a list that already exists.
const TPropertyList &TCustomProperties::PropList()
{
    if (FPropList)
        return *FPropList;
    // Qt reports the nearest class that has Q_OBJECT, so a subclass without the macro would share
    // the list of its base.
    const QString cls = QString::fromLatin1(metaObject()->className());
    FPropList = TPropertyHash::Instance().Get(cls);
    if (FPropList)
        return *FPropList;
    QSet<QString> ignore;
    for (const QString &w : FIgnoreProps.split(u';', Qt::SkipEmptyParts))
        ignore.insert(w.trimmed().toLower());
    auto list = std::make_unique<TPropertyList>();
    for (const TPropInfo &p : GetPropInfos(this)) {
        if (!p.Published || p.Kind == tkMethod || p.Kind == tkUnknown)
            continue;
        // These prefixes and the ignored names apply to the object's own properties; the sublists
        // of nested objects are filtered by marker, kind and access alone.
        if (p.Name.startsWith(QLatin1String("wizard"), Qt::CaseInsensitive) ||
            p.Name.startsWith(QLatin1String("cmd"), Qt::CaseInsensitive))
            continue;
        if (p.Kind != tkClass && !p.Writable)
            continue;
        if (p.HasMarker(CmdIgnoreAttribute) || ignore.contains(p.Name.toLower()))
            continue;
        std::unique_ptr<TPropertyList> sub;
        if (p.Kind == tkClass) {
            QObject *nested = GetObjectProp(this, &p);
            if (qobject_cast<TPersistent *>(nested) && !qobject_cast<TCustomProperties *>(nested)) {
                sub = std::make_unique<TPropertyList>();
                GetPersistentPropertyList(nested, *sub);
            }
        }
        list->Add(p.Name, std::move(sub));
    }
    // Add may return a list that another thread stored first, so its result is kept and not the
    // one built here.
    FPropList = TPropertyHash::Instance().Add(cls, std::move(list));
    return *FPropList;
}

void TCustomProperties::SaveToIni(const IXMLIniPtr &Ini)
{
    SavePropertiesToIni(Ini, PropList(), this);
}

void TCustomProperties::LoadFromIni(const IXMLIniPtr &Ini)
{
    // Puts the old value back on every way out, exceptions included. The second FLoading is copied
    // before the flag is raised, so a load started inside another one does not end the outer
    // loading state.
    struct LoadingFlag
    {
        bool &flag;
        bool previous;
        ~LoadingFlag() { flag = previous; }
    } loading{FLoading, FLoading};
    FLoading = true;
    LoadPropertiesFromIni(Ini, PropList(), this);
}

void TCustomProperties::LoadFromNode(const IXMLNodePtr &) {}

void TCustomProperties::SaveToNode(const IXMLNodePtr &) {}

bool TCustomProperties::CanCombine() const
{
    return FList->Count() > 1 && (IsConvertTo(QStringLiteral("PDF")) || IsConvertTo(QStringLiteral("CSV")));
}

bool TCustomProperties::CanStart() const
{
    // With Automation set a job may start on an empty list.
    return Automation != nullptr || FList->Count() > 0;
}

void TCustomProperties::CmdSetDestination(const QString &Value, QString &CmdConvertType)
{
    const bool hasFolder = Value.contains(u'/');
    if (hasFolder || FList->Count() == 0) {
        SetDestination(Value);
        if (FDestination.contains(u'*')) {
            SetDestination(ExtractPathPart(Value));
            CmdConvertType = GetFileExtLower(ExtractNamePart(Value));
        }
    } else {
        // A bare name goes beside the first source: "b.pdf" for "/in/a.doc" gives "/in/b.pdf".
        SetDestination(ExtractPathPart(FList->GetPath(0)) + Value);
    }
    // A single source with a folder as target gets its file name now. For "/out/", the stored file
    // "sub/a.doc" and extension "pdf" the result is "/out/sub/a.pdf" with KeepFolderStructure and
    // "/out/a.pdf" without it.
    if (FList->Count() == 1 && !Value.isEmpty() && (isDelim(Value.back()) || QFileInfo(Value).isDir())) {
        // A stored path that is not relative to a base keeps only its name.
        QString rel = KeepFolderStructure ? FList->GetFile(0) : ExtractNamePart(FList->GetFile(0));
        if (isAbsolutePath(rel))
            rel = ExtractNamePart(rel);
        SetDestination(IncludeTrailingDelimiter(Value) + changeExt(rel, FDefaultExt));
    }
    if (isAbsolutePath(FDestination))
        return;
    // A relative destination is resolved against the first of these that exists as a folder: the
    // global default, the base path of the list, else the current directory.
    QString base;
    if (!GlobalDefaultFolder.isEmpty() && QFileInfo(GlobalDefaultFolder).isDir())
        base = GlobalDefaultFolder;
    else if (!FList->BasePath().isEmpty() && QFileInfo(FList->BasePath()).isDir())
        base = FList->BasePath();
    else
        base = QDir::currentPath();
    QString name = FDestination;
    // With one source an empty name is filled from that source; with several the base folder
    // itself becomes the destination.
    if (name.isEmpty() && FList->Count() == 1)
        name = changeExt(ExtractNamePart(FList->GetPath(0)), FDefaultExt);
    SetDestination(ExpandRelativePath(IncludeTrailingDelimiter(base) + name));
}

QString TCustomProperties::GetDefaultConvertType() const
{
    QString ext = GetFileExtLower(ExtractNamePart(FDestination));
    // The destination's extension comes first and that of the first source is the fallback; the
    // result may still be empty.
    if (ext.isEmpty() && FList->Count() > 0)
        ext = GetFileExtLower(ExtractNamePart(FList->GetPath(0)));
    return ext;
}

bool TCustomProperties::GetwizardShowComment() const
{
    static const QStringList types{QStringLiteral("pdf"), QStringLiteral("tiff"), QStringLiteral("tif"),
                                   QStringLiteral("jpeg"), QStringLiteral("jpg")};
    return types.contains(GetConvertTypeCmd(), Qt::CaseInsensitive);
}

bool TCustomProperties::ShowWizardPage(const QString &Page)
{
    // The grouping pages edit the "Combine" set; without one they have nothing to show.
    if (Page.compare(QLatin1String("ComplexCombine"), Qt::CaseInsensitive) == 0 ||
        Page.compare(QLatin1String("CombineNamePart"), Qt::CaseInsensitive) == 0)
        return FindProperty(QStringLiteral("Combine")) != nullptr;
    static const char *const first[] = {"Paper", "PDF", "TIFF", "JPEG"};
    static const char *const comment[] = {"Header", "Footer", "HeaderImage", "FooterImage"};
    static const char *const second[] = {"Access", "SQL", "PCL", "Doc", "Picture"};
    QString name;
    // A page belongs to the first format its name begins with, so "PDFSecurity" would be decided
    // by the object in property "PDF".
    for (const char *n : first)
        if (Page.startsWith(QLatin1String(n), Qt::CaseInsensitive)) {
            name = QLatin1String(n);
            break;
        }
    if (name.isEmpty()) {
        // These pages depend on the convert type and not on a format object, so the answer is
        // given at once.
        for (const char *n : comment)
            if (Page.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
                return GetwizardShowComment();
        for (const char *n : second)
            if (Page.startsWith(QLatin1String(n), Qt::CaseInsensitive)) {
                name = QLatin1String(n);
                break;
            }
    }
    if (name.isEmpty())
        return true;
    // A missing property, or one that is not a TCustomFormatProperties, gives null here and the
    // page is shown.
    if (auto *format = qobject_cast<TCustomFormatProperties *>(FindProperty(name)))
        return format->ShowWizardPage(Page, this);
    return true;
}

bool TCustomProperties::ShowDescription(const QString &) const
{
    return true;
}

TPersistent *TCustomProperties::Format()
{
    const QString t = GetConvertTypeCmd().toUpper();
    // Types not named below share the "Image" settings. The result is null when neither this
    // object nor a nested one has the property.
    QString name = QStringLiteral("Image");
    if (t == QLatin1String("JPEG") || t == QLatin1String("JPG"))
        name = QStringLiteral("JPEG");
    else if (t == QLatin1String("TIFF") || t == QLatin1String("TIF"))
        name = QStringLiteral("TIFF");
    else if (t == QLatin1String("PDF"))
        name = QStringLiteral("PDF");
    return FindProperty(name);
}

TPersistent *TCustomProperties::FindProperty(const QString &Prop)
{
    if (!FProperties)
        FProperties = std::make_unique<QHash<QString, QPointer<TPersistent>>>();
    const QString key = Prop.toLower();
    // The cache holds QPointers, so the entry of a destroyed object reads as null and the search
    // runs again. Failed searches are not cached.
    if (TPersistent *cached = FProperties->value(key))
        return cached;
    // A published property of this object ends the search even if it holds no TPersistent; nested
    // objects are asked only when the name is not found here.
    if (const PPropInfo prop = GetPropInfo(this, Prop); prop && prop->Published) {
        auto *obj = qobject_cast<TPersistent *>(GetObjectProp(this, prop));
        if (obj)
            FProperties->insert(key, obj);
        return obj;
    }
    for (const TPropInfo &p : GetPropInfos(this)) {
        // "Format" is passed over because Format() itself calls FindProperty, and reading a
        // property of that name could lead back into this search.
        if (!p.Published || p.Kind != tkClass ||
            p.Name.compare(QLatin1String("Format"), Qt::CaseInsensitive) == 0)
            continue;
        auto *nested = qobject_cast<TCustomProperties *>(GetObjectProp(this, &p));
        if (!nested || nested == this)
            continue;
        if (TPersistent *found = nested->FindProperty(Prop)) {
            FProperties->insert(key, found);
            return found;
        }
    }
    return nullptr;
}

// Follows a dotted name object by object: for "PDF.Title" the object in "PDF" is asked about
// "Title". A path that cannot be followed counts as visible, so a doubtful key is shown and not
// hidden.
bool TCustomProperties::IsCmdKeyVisible(const QString &PropName)
{
    const QStringList parts = PropName.split(u'.');
    QObject *obj = this;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const PPropInfo prop = GetPropInfo(obj, parts.at(i));
        QObject *next = prop ? GetObjectProp(obj, prop) : nullptr;
        if (!next)
            return true;
        obj = next;
    }
    if (obj == this)
        return IsOwnCmdKeyVisible(parts.back());
    bool visible = true;
    // The method is called by name because the nested object may be of a class without it; when
    // the call fails the key is visible.
    if (InvokeBoolMethod(obj, "IsCmdKeyVisible", parts.back(), visible))
        return visible;
    return true;
}

void TCustomProperties::AddLog(TLogInfo Info, const QString &FileName, const QString &Msg)
{
    // The mutex is recursive, so a thread that already holds it can log again without blocking
    // itself.
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // Messages are counted even when there is no log to write them to; the size test keeps an
    // unexpected kind from indexing past the counters.
    if (size_t(Info) < LogInfo.size())
        ++LogInfo[size_t(Info)];
    if (FLog && !FLog->Filename().isEmpty()) {
        // With a template, errors keep the standard form, successes use the template and other
        // kinds are not written.
        if (LogTemplate.isEmpty() || Info == liError)
            FLog->Add(Info, FileName, Msg);
        else if (Info == liSuccess)
            writeTemplateLine();
    } else if (Info == liError) {
        // Without a named log file the errors are collected here, each ended by a carriage return;
        // other messages leave just their count.
        FErrors += FileName + QStringLiteral(": ") + Msg + u'\r';
    }
}

// Called from AddLog, which holds the lock and has checked that FLog is set; neither is tested
// again here.
void TCustomProperties::writeTemplateLine()
{
    const QString dest = VarToStr(FLogMacro.Get(QStringLiteral("destination")));
    // Several sources combined into one file report the same destination in turn and so produce
    // one line.
    if (dest == FLogLastSuccessFile)
        return;
    FLogLastSuccessFile = dest;
    TTemplate tpl(LogTemplate, QStringLiteral("[]:"));
    for (TMacro &macro : tpl) {
        const Variant v = FLogMacro.Get(macro.Name);
        switch (v.type()) {
        case varInteger:
        case varLongWord:
        case varInt64:
            macro.Value = macro.Get(int(v.toInt64()));
            break;
        case varDate:
            macro.Value = macro.Get(TDateTime(v.toDate()));
            break;
        case varUString:
            macro.Value = macro.Get(v.toString());
            break;
        // Other types, including the null that Get returns for an unknown macro name, come out as
        // empty text.
        default:
            macro.Value.clear();
            break;
        }
    }
    FLog->AddRaw(tpl.Value());
    FLog->IncSummary(liSuccess);
}

void TCustomProperties::SetLog(TxLogFile *L)
{
    // Must come first, as it sets FreeLog to true. The log passed in stays the caller's and has to
    // live as long as it is set here.
    releaseLog();
    FLog = L;
    FreeLog = false;
}

QString TCustomProperties::LogFileName() const
{
    return FLog ? FLog->Filename() : QString();
}

void TCustomProperties::SetLogFileName(const QString &Value)
{
    if (Value.isEmpty()) {
        // Mode and verbosity live in the log object and go with it; their getters then report
        // lmOverwrite and lvError.
        releaseLog();
        return;
    }
    if (FLog && FLog->Filename() == Value)
        return;
    CreateLog();
    try {
        FLog->SetFilename(Value);
    } catch (const std::exception &e) {
        // A log that could not take its name is dropped, so later errors are collected in FErrors.
        // The exception goes on to the caller with the file name added.
        releaseLog();
        throw std::runtime_error(std::string(e.what()) + ' ' + Value.toStdString());
    }
}

TLogMode TCustomProperties::LogMode() const
{
    return FLog ? FLog->Mode() : lmOverwrite;
}

void TCustomProperties::SetLogMode(TLogMode M)
{
    // Makes the log if needed, so the mode may be set before the file name. AddLog does not write
    // to a log until it has a name.
    CreateLog();
    FLog->SetMode(M);
}

TLogVerbosity TCustomProperties::LogVerbosity() const
{
    return FLog ? FLog->Verbosity() : lvError;
}

void TCustomProperties::SetLogVerbosity(TLogVerbosity V)
{
    CreateLog();
    FLog->SetVerbosity(V);
}

QString TCustomProperties::XMLLogFileName() const
{
    return FXMLLog ? FXMLLog->FileName() : QString();
}

void TCustomProperties::SetXMLLogFileName(const QString &Value)
{
    // SetXMLLog may have left no log at all, in which case an owned one is made. Opening only
    // records the name; the file is written when the log is destroyed.
    if (!FXMLLog)
        FXMLLog = new TXMLLog(this);
    FXMLLog->Open(Value, lmOverwrite);
}

void TCustomProperties::SetXMLLog(TXMLLog *X)
{
    // Setting the same log again must not delete it. Ownership goes by the log's Owner, so a log
    // from elsewhere is not deleted by this object, while deleting an owned one also writes its
    // file.
    if (FXMLLog && FXMLLog != X && FXMLLog->Owner() == this)
        delete FXMLLog;
    FXMLLog = X;
}

QString TCustomProperties::SaveToTempFile()
{
    QString file;
    try {
        file = RunFolderPath() + QStringLiteral("/Properties.xml");
        IXMLIniPtr ini = TXMLIni::Create(file);
        ini->OpenKey(QStringLiteral("properties"), true);
        ini->WriteString(QStringLiteral("ConvertType"), GetConvertTypeCmd());
        // Secrets are left out of this file altogether, and loading it leaves them as they are set
        // in the receiving object.
        TSecretModeScope omit(smOmit);
        SaveToIni(ini);
        // An empty name tells the caller that the file was not written; an exception on the way
        // ends in the same result.
        if (!ini->Flush())
            return QString();
    } catch (const std::exception &) {
        return QString();
    }
    return file;
}

void TCustomProperties::CopyProp(TCustomProperties *Source)
{
    if (!Source)
        return;
    // Goes through the setter, so taking over a true value may also trim the final "/" of this
    // object's own destination.
    SetCombineFiles(Source->CombineFiles());
    SetPreview(Source->Preview());
}
