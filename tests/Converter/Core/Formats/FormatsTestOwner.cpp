/*
 * Reads and writes nested properties by dotted path, and takes an option set through a settings
 * file and back. Both path functions share one resolver, and failures are thrown as exceptions, so
 * a wrong path ends the calling test.
 */
#include "FormatsTestOwner.h"

#include "TestSupport.h"

#include <stdexcept>

namespace formatstest {

namespace {
// For a path A.B.C the loop steps through A and B, and the result is the object B with its
// property C. An object property that is null ends the walk like an unknown name.
std::pair<QObject *, PPropInfo> resolve(QObject *Root, const QString &Path)
{
    const QStringList parts = Path.split(u'.');
    QObject *obj = Root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const PPropInfo p = GetPropInfo(obj, parts.at(i));
        obj = p ? GetObjectProp(obj, p) : nullptr;
        if (!obj)
            throw std::runtime_error(("no object at " + Path).toStdString());
    }
    const PPropInfo p = GetPropInfo(obj, parts.back());
    if (!p)
        throw std::runtime_error(("no property " + Path).toStdString());
    return {obj, p};
}
} // namespace

void SetByPath(QObject *Root, const QString &Path, const QString &Value)
{
    auto [obj, prop] = resolve(Root, Path);
    SetPropText(obj, prop, Value);
}

QString GetByPath(QObject *Root, const QString &Path)
{
    auto [obj, prop] = resolve(Root, Path);
    return GetPropText(obj, prop);
}

QByteArray RoundTrip(TCustomProperties *Source, TCustomProperties *Target, const QString &FileName)
{
    {
        IXMLIniPtr ini = TXMLIni::Create(FileName);
        ini->OpenKey(QStringLiteral("Properties"), true);
        Source->SaveToIni(ini);
        if (!ini->Flush())
            throw std::runtime_error("settings file not written");
    }
    // A second store over the same file, so Target gets what was written and not what the first
    // store held in memory.
    IXMLIniPtr ini = TXMLIni::Create(FileName);
    if (!ini->OpenKey(QStringLiteral("Properties"), false))
        throw std::runtime_error("settings key missing");
    Target->LoadFromIni(ini);
    return testsupport::readAll(FileName);
}

} // namespace formatstest
