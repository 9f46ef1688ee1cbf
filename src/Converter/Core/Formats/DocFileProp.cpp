/*
 * Passes no owner to the base and attaches Parent afterwards through QObject.
 */
#include "Converter/Core/Formats/DocFileProp.h"

TDocFileProperties::TDocFileProperties(QObject *Parent) : TCustomFormatProperties(nullptr)
{
    setParent(Parent);
}
