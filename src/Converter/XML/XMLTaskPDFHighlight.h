// Highlighted PDF (code 0): the highlighted HTML rendered to PDF pages by the child task
// "ThclHTMPDFTask".
#pragma once
#include "Converter/XML/XMLTaskImage.h"

class TXMLTaskPDFHighlight : public TXMLTaskImage
{
public:
    using TXMLTaskImage::TXMLTaskImage;
    QString ChildTaskClass() override;
};

// Registers the task under HighlightCodeBase + 0.
void registerXMLTaskPDFHighlight();
