#include "Converter/Core/ConvOptions.h"

#include "Common/xFileUtil.h"

#include <QMetaEnum>

namespace {
const QString kLogPath = QStringLiteral("LogPathCmd");
const QString kShowLog = QStringLiteral("ShowLogDialog");
const QString kSortOrder = QStringLiteral("SortOrder");
const QString kEmptyText = QStringLiteral("<#0>");

QString sortOrderNames()
{
    const QMetaEnum e = QMetaEnum::fromType<TSortOrder>();
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i)
        names << QString::fromLatin1(e.key(i));
    return names.join(u',');
}
} // namespace

TConverterOptions::TConverterOptions(QObject *AOwner) : QObject(AOwner) {}

void TConverterOptions::Load(const IXMLIniPtr &Ini)
{
    QString path = Ini->ReadString(kLogPath, FLogPath.isEmpty() ? kEmptyText : FLogPath);
    FLogPath = path == kEmptyText ? QString() : path;
    FShowLogDialog = Ini->ReadBool(kShowLog, FShowLogDialog);
    FSortOrder = TSortOrder(Ini->ReadOrdValue(kSortOrder, sortOrderNames(), int(FSortOrder)));
}

void TConverterOptions::Save(const IXMLIniPtr &Ini)
{
    Ini->WriteString(kLogPath, FLogPath.isEmpty() ? kEmptyText : FLogPath);
    Ini->WriteBool(kShowLog, FShowLogDialog);
    Ini->WriteOrdValues(kSortOrder, sortOrderNames(), int(FSortOrder));
}

QString TConverterOptions::LogPath() const
{
    return IncludeTrailingDelimiter(FLogPath.isEmpty() ? GetTempFolder() : FLogPath);
}
