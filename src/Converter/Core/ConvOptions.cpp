/*
 * Load and Save each collect the object's property list afresh and pass it to shared helpers, so
 * neither names an option.
 */
#include "Converter/Core/ConvOptions.h"

#include "Common/cmProp.h"
#include "Common/xFileUtil.h"

TConverterOptions::TConverterOptions(QObject *AOwner) : TPersistent(AOwner) {}

void TConverterOptions::Load(const IXMLIniPtr &Ini)
{
    TPropertyList list;
    GetPersistentPropertyList(this, list);
    LoadPropertiesFromIni(Ini, list, this);
}

void TConverterOptions::Save(const IXMLIniPtr &Ini)
{
    TPropertyList list;
    GetPersistentPropertyList(this, list);
    SavePropertiesToIni(Ini, list, this);
}

QString TConverterOptions::LogPath() const
{
    // The fallback is worked out on every call; FLogPath itself stays empty, so Save never sees
    // the temporary folder.
    return IncludeTrailingDelimiter(FLogPath.isEmpty() ? GetTempFolder() : FLogPath);
}
