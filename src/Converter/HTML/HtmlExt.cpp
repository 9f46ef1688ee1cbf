/*
 * Keeps one process-wide table from lower-cased extension to converter factory, so lookups ignore
 * case; registering an extension again replaces its factory, and an unknown one yields an empty
 * factory.
 */
#include "Converter/HTML/HtmlExt.h"

#include <QHash>

namespace {

QHash<QString, THTMLExtension::TFactory> &registry()
{
    static QHash<QString, THTMLExtension::TFactory> map;
    return map;
}

} // namespace

void THTMLExtension::RegisterExtension(const QStringList &Exts, TFactory Factory)
{
    for (const QString &ext : Exts)
        registry().insert(ext.toLower(), Factory);
}

void THTMLExtension::UnregisterExtension(const QStringList &Exts)
{
    for (const QString &ext : Exts)
        registry().remove(ext.toLower());
}

THTMLExtension::TFactory THTMLExtension::Get(const QString &Ext)
{
    return registry().value(Ext.toLower());
}
