/*
 * Extends the inherited file test to JSON and sets start-up defaults.
 */
#include "Converter/XML/dmXML.h"

#include "Converter/XML/XMLDetect.h"

bool TXMLProjectData::CanConvertFile(const QString &FileName, QString &Product)
{
    Product.clear();
    // LooksLikeJson runs only when the inherited test refuses.
    return TProjectData::CanConvertFile(FileName, Product) || LooksLikeJson(FileName);
}

void registerXMLProjectData()
{
    ConfigName() = QStringLiteral("XML");
    ConvertToCaption().clear();
}
