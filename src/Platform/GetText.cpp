/*
 * Turns message texts into the current language by looking them up in per-domain catalogues, which
 * are loaded at the first lookup and kept until a new binding, a language change or a reload
 * discards them. Those calls only clear the loaded state; the next dgettext searches for the file
 * again. Widget translation walks an object tree and sends its texts through the same lookup. One
 * recursive mutex guards the domains, the language and the current domain, and the free functions
 * forward to a single shared instance.
 */
#include "Platform/GetText.h"
#include "Common/xProduct.h"
#include "Platform/MoCatalog.h"
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QWidget>

// Loaded with a null Catalog records a search that found nothing. Folder and FileName exclude each
// other, as each bind call clears the other one.
struct TGetTextInstance::TDomain
{
    QString Name;
    QString Folder;   // bound folder, or empty
    QString FileName; // bound single file, or empty
    bool Loaded = false;
    std::unique_ptr<TMoCatalog> Catalog; // null when no catalogue was found
};

namespace {

// A language code as used in folder names: "de-AT" and "de_AT.UTF-8@euro" become "de_AT".
QString normalizeLanguage(QString Code)
{
    Code = Code.trimmed();
    const qsizetype at = Code.indexOf(u'@');
    if (at >= 0)
        Code.truncate(at);
    const qsizetype dot = Code.indexOf(u'.');
    // Only a dot after a letter or digit starts a charset: "C.UTF-8" becomes "C", while ".." stays
    // whole and is refused later by isSafeFolderName.
    if (dot > 0 && Code[dot - 1].isLetterOrNumber())
        Code.truncate(dot);
    Code.replace(u'-', u'_');
    return Code;
}

// A language code names a folder: one that could step out of the locale folder is never used.
bool isSafeFolderName(const QString &Name)
{
    return !Name.isEmpty() && !Name.contains(u'/') && !Name.contains(u'\\') && Name != QLatin1String(".") &&
           Name != QLatin1String("..");
}

QString systemLanguage()
{
    return QLocale::system().name();
}

} // namespace

TGetTextInstance::TGetTextInstance()
{
    UseLanguage(QString());
}

TGetTextInstance::~TGetTextInstance() = default;

TGetTextInstance::TDomain &TGetTextInstance::DomainOf(const QString &Domain)
{
    auto &slot = FDomains[Domain];
    if (!slot) {
        slot = std::make_shared<TDomain>();
        slot->Name = Domain;
    }
    // The reference is to the heap object, not to the hash slot, so it stays valid when the hash
    // grows.
    return *slot;
}

QStringList TGetTextInstance::FoldersOf(const TDomain &D) const
{
    if (!D.Folder.isEmpty())
        return {D.Folder};
    QStringList folders;
    for (const QString &f : ProgramFolders())
        folders << f + QStringLiteral("locale/");
    return folders;
}

const TMoCatalog *TGetTextInstance::CatalogOf(TDomain &D)
{
    if (D.Loaded)
        return D.Catalog.get();
    // Set before the search, so that a missing or unreadable catalogue is not looked for again at
    // each lookup.
    D.Loaded = true;
    D.Catalog.reset();
    auto tryLoad = [&D](const QString &Path) {
        if (!QFileInfo(Path).isFile())
            return false;
        auto cat = std::make_unique<TMoCatalog>();
        if (!cat->LoadFromFile(Path))
            return false;
        D.Catalog = std::move(cat);
        return true;
    };
    // A bound file that fails to load does not fall back to the folders.
    if (!D.FileName.isEmpty()) {
        tryLoad(D.FileName);
        return D.Catalog.get();
    }
    QStringList languages{FLanguage};
    const qsizetype sep = FLanguage.indexOf(u'_');
    if (sep > 0)
        languages << FLanguage.left(sep);
    // Language is the outer loop: with "de_AT", every folder is tried for "de_AT" before any is
    // tried for "de".
    for (const QString &lang : languages) {
        if (!isSafeFolderName(lang) || !isSafeFolderName(D.Name))
            continue;
        for (const QString &folder : FoldersOf(D))
            if (tryLoad(folder + lang + QStringLiteral("/LC_MESSAGES/") + D.Name + QStringLiteral(".mo")))
                return D.Catalog.get();
    }
    return nullptr;
}

QString TGetTextInstance::gettext(const QString &MsgId)
{
    // gettext holds the lock while dgettext takes it again, which the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return dgettext(FCurrentDomain, MsgId);
}

QString TGetTextInstance::dgettext(const QString &Domain, const QString &MsgId)
{
    if (MsgId.isEmpty())
        return MsgId;
    std::lock_guard<std::recursive_mutex> guard(FLock);
    // The catalogue belongs to the domain and a reload deletes it, so the lock is held until
    // Translate has returned.
    const TMoCatalog *cat = CatalogOf(DomainOf(Domain));
    return cat ? cat->Translate(MsgId) : MsgId;
}

void TGetTextInstance::textdomain(const QString &Domain)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FCurrentDomain = Domain;
}

QString TGetTextInstance::getcurrenttextdomain() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FCurrentDomain;
}

void TGetTextInstance::bindtextdomain(const QString &Domain, const QString &Folder)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TDomain &d = DomainOf(Domain);
    // CatalogOf appends the language directly, so the folder must end in a slash: "po" becomes
    // "po/". An empty one stays empty and brings back the default folders.
    QString folder = QString(Folder).replace(u'\\', u'/');
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    d.Folder = folder;
    d.FileName.clear();
    d.Loaded = false;
    d.Catalog.reset();
}

void TGetTextInstance::bindtextdomainToFile(const QString &Domain, const QString &FileName)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TDomain &d = DomainOf(Domain);
    d.FileName = QString(FileName).replace(u'\\', u'/');
    d.Folder.clear();
    d.Loaded = false;
    d.Catalog.reset();
}

QStringList TGetTextInstance::GetListOfLanguages(const QString &Domain)
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    TDomain &d = DomainOf(Domain);
    QStringList result;
    // A single bound file has no language folders to list.
    if (!d.FileName.isEmpty() || !isSafeFolderName(Domain))
        return result;
    const QString file = QStringLiteral("/LC_MESSAGES/") + Domain + QStringLiteral(".mo");
    for (const QString &folder : FoldersOf(d)) {
        const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &sub : subs)
            if (!result.contains(sub) && QFileInfo(folder + sub + file).isFile())
                result << sub;
    }
    // Each folder was listed by name, but the joined list needs its own sort.
    result.sort();
    return result;
}

QString TGetTextInstance::GetCurrentLanguage() const
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    return FLanguage;
}

void TGetTextInstance::UseLanguage(const QString &LanguageCode)
{
    QString code = normalizeLanguage(LanguageCode);
    if (code.isEmpty())
        code = normalizeLanguage(systemLanguage());
    if (code.isEmpty() || code == QLatin1String("C") || code == QLatin1String("POSIX"))
        code = QStringLiteral("en");
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FLanguage = code;
    // Catalogue paths contain the language, so what was loaded for the old one must go.
    for (auto &d : FDomains) {
        d->Loaded = false;
        d->Catalog.reset();
    }
}

void TGetTextInstance::ReloadCatalogs()
{
    std::lock_guard<std::recursive_mutex> guard(FLock);
    for (auto &d : FDomains) {
        d->Loaded = false;
        d->Catalog.reset();
    }
}

void TGetTextInstance::TranslateComponent(QObject *Component, const QString &Domain)
{
    if (!Component)
        return;
    // An explicit stack takes the place of recursion, so a deep object tree does not use up the
    // call stack.
    std::vector<QObject *> pending{Component};
    while (!pending.empty()) {
        QObject *obj = pending.back();
        pending.pop_back();

        std::vector<const char *> props;
        const bool isWidget = obj->isWidgetType();
        if (isWidget)
            props = {"windowTitle", "toolTip", "statusTip", "whatsThis"};
        if (qobject_cast<QAction *>(obj))
            props.insert(props.end(), {"text", "statusTip", "whatsThis"});
        if (qobject_cast<QAbstractButton *>(obj) || qobject_cast<QLabel *>(obj))
            props.push_back("text");
        if (qobject_cast<QMenu *>(obj) || qobject_cast<QGroupBox *>(obj))
            props.push_back("title");
        if (qobject_cast<QLineEdit *>(obj))
            props.push_back("placeholderText");

        for (const char *name : props) {
            // The original and the last text set are kept as dynamic properties on the object
            // itself. If "Open" was shown as "Öffnen" and the property still reads "Öffnen", the
            // next language starts from "Open"; if the program has set "Close" since, that differs
            // from the last text and becomes the new original.
            const QByteArray origKey = QByteArray("_gt_orig_") + name;
            const QByteArray lastKey = QByteArray("_gt_last_") + name;
            const QString current = obj->property(name).toString();
            const QVariant last = obj->property(lastKey.constData());
            const QString original = last.isValid() && last.toString() == current
                                         ? obj->property(origKey.constData()).toString()
                                         : current;
            if (original.isEmpty())
                continue;
            const QString translated = dgettext(Domain, original);
            if (translated != current)
                obj->setProperty(name, translated);
            obj->setProperty(origKey.constData(), original);
            // Read back rather than taken from translated, since the next call compares with what
            // the property returns.
            obj->setProperty(lastKey.constData(), obj->property(name).toString());
        }

        // Pushed in reverse, the children are popped in their own order.
        const QObjectList &children = obj->children();
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            pending.push_back(*it);
    }
}

void TGetTextInstance::RetranslateComponent(QObject *Component, const QString &Domain)
{
    TranslateComponent(Component, Domain);
}

TGetTextInstance &DefaultInstance()
{
    // Built at first use; C++ guards the initialization against concurrent first calls.
    static TGetTextInstance instance;
    return instance;
}

QString _(const QString &Text)
{
    return DefaultInstance().gettext(Text);
}

QString dgettext(const QString &Domain, const QString &Text)
{
    return DefaultInstance().dgettext(Domain, Text);
}

void TranslateComponent(QObject *Component, const QString &Domain)
{
    DefaultInstance().TranslateComponent(Component, Domain);
}

void RetranslateComponent(QObject *Component, const QString &Domain)
{
    DefaultInstance().RetranslateComponent(Component, Domain);
}

void UseLanguage(const QString &LanguageCode)
{
    DefaultInstance().UseLanguage(LanguageCode);
}

QString GetCurrentLanguage()
{
    return DefaultInstance().GetCurrentLanguage();
}
