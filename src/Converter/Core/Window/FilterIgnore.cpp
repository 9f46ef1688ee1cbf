/*
 * Collects the extensions that a filter node's items mark to be ignored, then clears a caller's
 * accept flag for file names ending in one of them.
 */
#include "Converter/Core/Window/FilterIgnore.h"

#include "Common/xXML.h"

// --- TFilterIgnore

TFilterIgnore::TFilterIgnore(TxmlNode *Filter)
{
    if (!Filter)
        return;
    for (TxmlNode *item : *Filter)
        if (item->IsName(QByteArrayLiteral("item")) &&
            item->Values(QByteArrayLiteral("options"))
                    .compare(QLatin1String("ignore"), Qt::CaseInsensitive) == 0)
            FIgnoreExt.insert(u'.' + item->Values(QByteArrayLiteral("ext")).toLower());
}

void TFilterIgnore::AcceptFile(const QString &FileName, bool &bAccept) const
{
    if (!bAccept || FIgnoreExt.isEmpty())
        return;
    const QString name = FileName.mid(FileName.lastIndexOf(u'/') + 1);
    // Only the last suffix counts: "a.tar.GZ" is looked up as ".gz", and a name without a dot is
    // left accepted.
    const int dot = int(name.lastIndexOf(u'.'));
    if (dot >= 0 && FIgnoreExt.contains(name.mid(dot).toLower()))
        bAccept = false;
}
