// Per-user keys and values in place of the registry's current-user hive: an INI file in the user's
// config folder. Keys are paths delimited by "\" or "/"; key paths and value names ignore letter
// case, as the registry does.
#pragma once
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

class TUserKeyStore
{
public:
    // The store file: $XDG_CONFIG_HOME (or ~/.config) + "/Brevandi/ZembraKovelta/userkeys.ini".
    static QString DefaultFileName();

    explicit TUserKeyStore(const QString &FileName = DefaultFileName());
    ~TUserKeyStore();
    TUserKeyStore(const TUserKeyStore &) = delete;
    TUserKeyStore &operator=(const TUserKeyStore &) = delete;

    bool KeyExists(const QString &Key) const;
    bool ValueExists(const QString &Key, const QString &Name) const;
    QString ReadString(const QString &Key, const QString &Name, const QString &Default = QString()) const;
    int ReadInteger(const QString &Key, const QString &Name, int Default = 0) const;
    QStringList ValueNames(const QString &Key) const;

    // Writes go to disk at once, whole or not at all; false when the file cannot be written.
    bool WriteString(const QString &Key, const QString &Name, const QString &Value);
    bool WriteInteger(const QString &Key, const QString &Name, int Value);
    bool DeleteValue(const QString &Key, const QString &Name);
    // Removes the key with its values and subkeys.
    bool DeleteKey(const QString &Key);

private:
    bool Sync();
    std::unique_ptr<QSettings> FSettings;
};

// The company key that holds the interface language.
inline constexpr const char *UserKeyCompany = "SOFTWARE\\Brevandi\\";

// The interface language stored for the user (value "language" of the company key); "" when unset.
QString ReadUserLanguage();
bool WriteUserLanguage(const QString &LanguageCode);
