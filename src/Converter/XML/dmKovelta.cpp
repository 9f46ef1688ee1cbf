#include "Converter/XML/dmKovelta.h"

#include "Converter/XML/XMLDetect.h"

void registerKoveltaProjectData()
{
    // The scheme is "Kovelta.xml" in the scheme folder, else the built-in "KOVELTAXML".
    ConfigName() = QStringLiteral("Kovelta");
    HighlightCodeBase = 0;
}
