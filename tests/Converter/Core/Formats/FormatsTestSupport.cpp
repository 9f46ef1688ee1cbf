/*
 * Helpers for reaching properties by dotted path, listing all values of an object and storing
 * option sets. Problems are recorded as test failures and not thrown, so a test goes on after a
 * bad path.
 */
#include "FormatsTestSupport.h"

#include "Common/xXMLIni.h"

#include <gtest/gtest.h>

namespace formatstest {

// A bad step in the middle gives an empty reference, while an unknown last name gives the object
// with a null Prop. Callers therefore have to test Prop before use.
PropRef resolve(QObject *Root, const QString &Path)
{
    const QStringList parts = Path.split(u'.');
    QObject *obj = Root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const PPropInfo prop = GetPropInfo(obj, parts.at(i));
        obj = prop ? GetObjectProp(obj, prop) : nullptr;
        if (!obj) {
            ADD_FAILURE() << "no object at " << parts.at(i).toStdString() << " of " << Path.toStdString();
            return {};
        }
    }
    const PPropInfo prop = GetPropInfo(obj, parts.back());
    if (!prop)
        ADD_FAILURE() << "no property " << Path.toStdString();
    return {obj, prop};
}

void setByPath(QObject *Root, const QString &Path, const QString &Value)
{
    const PropRef ref = resolve(Root, Path);
    if (ref.Prop)
        SetPropText(ref.Obj, ref.Prop, Value);
}

QString getByPath(QObject *Root, const QString &Path)
{
    const PropRef ref = resolve(Root, Path);
    // The placeholder cannot be taken for an empty value, so a comparison fails as well.
    return ref.Prop ? GetPropText(ref.Obj, ref.Prop) : QStringLiteral("<missing>");
}

namespace {

// Adds the values of one object to Out and calls itself for nested objects, with their name and a
// dot added to the prefix.
void collect(const QObject *Obj, const QString &Prefix, QMap<QString, QString> &Out)
{
    for (const TPropInfo &p : GetPropInfos(Obj)) {
        if (p.Kind == tkClass) {
            const QObject *nested = GetObjectProp(Obj, &p);
            // Nested whole option sets are left out, so a property that points to one cannot pull
            // it in or lead the walk back to its start. A null object fails the first cast and is
            // skipped.
            if (qobject_cast<const TPersistent *>(nested) && !qobject_cast<const TCustomProperties *>(nested))
                collect(nested, Prefix + p.Name + u'.', Out);
            continue;
        }
        if (p.Readable && p.Kind != tkUnknown && p.Kind != tkMethod)
            Out.insert(Prefix + p.Name, GetPropText(Obj, &p));
    }
}

} // namespace

QMap<QString, QString> snapshot(const QObject *Obj)
{
    QMap<QString, QString> out;
    collect(Obj, QString(), out);
    return out;
}

// ASSERT leaves just this helper; the calling test runs on with the failure recorded.
void saveToFile(TCustomProperties *Set, const QString &FileName)
{
    IXMLIniPtr ini = TXMLIni::Create(FileName);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options"), true));
    Set->SaveToIni(ini);
    ASSERT_TRUE(ini->Flush());
}

void loadFromFile(TCustomProperties *Set, const QString &FileName)
{
    IXMLIniPtr ini = TXMLIni::Create(FileName);
    ASSERT_TRUE(ini->OpenKey(QStringLiteral("Options"), false));
    Set->LoadFromIni(ini);
}

} // namespace formatstest
