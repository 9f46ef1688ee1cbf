// The program's translation instance: gettext domains over .mo catalogues, the current interface
// language, and translation of the texts of windows and menus.
#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

class QObject;
class TMoCatalog;

class TGetTextInstance
{
public:
    TGetTextInstance();
    ~TGetTextInstance();
    TGetTextInstance(const TGetTextInstance &) = delete;
    TGetTextInstance &operator=(const TGetTextInstance &) = delete;

    // Translation of MsgId in the current text domain, or in Domain; MsgId itself when there is none.
    // The empty text translates to itself.
    QString gettext(const QString &MsgId);
    QString dgettext(const QString &Domain, const QString &MsgId);

    // The domain gettext uses; "default" initially.
    void textdomain(const QString &Domain);
    QString getcurrenttextdomain() const;

    // Catalogues of Domain are read from Folder/<language>/LC_MESSAGES/<Domain>.mo. A domain
    // without a binding uses the "locale/" folders of ProgramFolders().
    void bindtextdomain(const QString &Domain, const QString &Folder);
    // Domain always reads this one catalogue file, whatever the language.
    void bindtextdomainToFile(const QString &Domain, const QString &FileName);

    // Codes of the languages that have a catalogue of Domain (subfolders of the domain's folders
    // holding LC_MESSAGES/<Domain>.mo), sorted, each once.
    QStringList GetListOfLanguages(const QString &Domain);

    // The current language code ("de", "pt_BR"). UseLanguage with an empty code takes the user's
    // locale; "C" and "POSIX" mean English. A code with a country ("de_AT") falls back to the
    // language's own catalogue ("de") where it has none.
    QString GetCurrentLanguage() const;
    void UseLanguage(const QString &LanguageCode);

    // Forget loaded catalogues so that they are read again on the next translation.
    void ReloadCatalogs();

    // Replaces the translatable texts of Component and of all its children by their translations in
    // Domain: texts of buttons, labels and actions, titles of menus, group boxes and windows, tool
    // tips, status tips, What's This texts and placeholders. The English originals are remembered,
    // so a later call translates from them again (a text the program changed in between becomes the
    // new original). User-editable contents are never touched.
    void TranslateComponent(QObject *Component, const QString &Domain = QStringLiteral("default"));
    void RetranslateComponent(QObject *Component, const QString &Domain = QStringLiteral("default"));

private:
    struct TDomain;
    TDomain &DomainOf(const QString &Domain);
    const TMoCatalog *CatalogOf(TDomain &D);
    QStringList FoldersOf(const TDomain &D) const;

    mutable std::recursive_mutex FLock;
    QString FCurrentDomain = QStringLiteral("default");
    QString FLanguage;
    QHash<QString, std::shared_ptr<TDomain>> FDomains; // by domain name
};

// The process-wide translation instance.
TGetTextInstance &DefaultInstance();

// Translation in the default domain of the default instance.
QString _(const QString &Text);
QString dgettext(const QString &Domain, const QString &Text);
void TranslateComponent(QObject *Component, const QString &Domain = QStringLiteral("default"));
void RetranslateComponent(QObject *Component, const QString &Domain = QStringLiteral("default"));
void UseLanguage(const QString &LanguageCode);
QString GetCurrentLanguage();
