/*
 * Keeps a tree of keys and values in one INI file through QSettings. Key and value name are first
 * brought to a single normalized path, so reads and writes that spell them differently meet at the
 * same entry. Each write changes the settings and then goes through Sync, whose result tells
 * whether it succeeded.
 */
#include "Platform/UserKeyStore.h"
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Registry paths in QSettings form: "/"-delimited, without empty parts, in lower case.
QString keyPath(const QString &Key)
{
    QString k = Key;
    k.replace(u'\\', u'/');
    // Leading, trailing and doubled delimiters drop out: "\One//Two\" becomes "one/two", and "\"
    // alone becomes the empty root path.
    const QStringList parts = k.split(u'/', Qt::SkipEmptyParts);
    return parts.join(u'/').toLower();
}

QString valuePath(const QString &Key, const QString &Name)
{
    const QString key = keyPath(Key);
    // A "/" in a value name would be read as a subkey.
    const QString name = QString(Name).replace(u'/', u'\\').toLower();
    return key.isEmpty() ? name : key + u'/' + name;
}

} // namespace

QString TUserKeyStore::DefaultFileName()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Brevandi/ZembraKovelta/userkeys.ini");
}

TUserKeyStore::TUserKeyStore(const QString &FileName)
    : FSettings(std::make_unique<QSettings>(FileName, QSettings::IniFormat))
{
    // QSettings then fails the sync rather than write the file in place, where an interrupted
    // write could leave half of it.
    FSettings->setAtomicSyncRequired(true);
}

// Placed here because unique_ptr needs the complete QSettings, which the header only declares.
TUserKeyStore::~TUserKeyStore() = default;

bool TUserKeyStore::Sync()
{
    FSettings->sync();
    return FSettings->status() == QSettings::NoError;
}

bool TUserKeyStore::KeyExists(const QString &Key) const
{
    const QString key = keyPath(Key);
    if (key.isEmpty())
        return true;
    // A key exists only through a value somewhere below it. The closing "/" keeps "one" from
    // matching "onetwo/x".
    const QString prefix = key + u'/';
    const QStringList keys = FSettings->allKeys();
    return std::any_of(keys.begin(), keys.end(), [&](const QString &k) { return k.startsWith(prefix); });
}

bool TUserKeyStore::ValueExists(const QString &Key, const QString &Name) const
{
    return FSettings->contains(valuePath(Key, Name));
}

QString TUserKeyStore::ReadString(const QString &Key, const QString &Name, const QString &Default) const
{
    const QVariant v = FSettings->value(valuePath(Key, Name));
    // A stored empty string is returned as it is; Default stands in only for a missing value.
    return v.isValid() ? v.toString() : Default;
}

int TUserKeyStore::ReadInteger(const QString &Key, const QString &Name, int Default) const
{
    bool ok = false;
    // " 12 " reads as 12; a missing value, "12px" or a number beyond int gives Default.
    const int v = FSettings->value(valuePath(Key, Name)).toString().trimmed().toInt(&ok);
    return ok ? v : Default;
}

QStringList TUserKeyStore::ValueNames(const QString &Key) const
{
    const QString key = keyPath(Key);
    // The group must be closed again, or later paths would be taken relative to it.
    if (!key.isEmpty())
        FSettings->beginGroup(key);
    const QStringList names = FSettings->childKeys();
    if (!key.isEmpty())
        FSettings->endGroup();
    return names;
}

bool TUserKeyStore::WriteString(const QString &Key, const QString &Name, const QString &Value)
{
    FSettings->setValue(valuePath(Key, Name), Value);
    return Sync();
}

bool TUserKeyStore::WriteInteger(const QString &Key, const QString &Name, int Value)
{
    FSettings->setValue(valuePath(Key, Name), QString::number(Value));
    return Sync();
}

bool TUserKeyStore::DeleteValue(const QString &Key, const QString &Name)
{
    FSettings->remove(valuePath(Key, Name));
    return Sync();
}

bool TUserKeyStore::DeleteKey(const QString &Key)
{
    const QString key = keyPath(Key);
    // The root path stands for the whole store.
    if (key.isEmpty())
        FSettings->clear();
    else
        FSettings->remove(key);
    return Sync();
}

QString ReadUserLanguage()
{
    return TUserKeyStore().ReadString(QString::fromLatin1(UserKeyCompany), QStringLiteral("language"));
}

bool WriteUserLanguage(const QString &LanguageCode)
{
    return TUserKeyStore().WriteString(QString::fromLatin1(UserKeyCompany), QStringLiteral("language"),
                                       LanguageCode);
}
