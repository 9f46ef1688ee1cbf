/*
 * Setting quality or smoothing also raises one shared flag, which the constructor already does by
 * calling SetQuality(80).
 */
#include "Converter/Core/Formats/JPEGFileProp.h"

TJPEGFileProperties::TJPEGFileProperties(TCustomProperties *AOwner) : TImageFormatProperties(AOwner)
{
    SetQuality(80);
}

void TJPEGFileProperties::SetQuality(int Value)
{
    FQuality = Value;
    FQualitySet = true;
}

void TJPEGFileProperties::SetSmoothing(int Value)
{
    FSmoothing = Value;
    FQualitySet = true;
}
