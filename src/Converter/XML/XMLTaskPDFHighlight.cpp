/*
 * Names the child task class that renders to PDF and registers the task for xctPDF, counted from
 * HighlightCodeBase.
 */
#include "Converter/XML/XMLTaskPDFHighlight.h"

#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"

QString TXMLTaskPDFHighlight::ChildTaskClass()
{
    return QStringLiteral("ThclHTMPDFTask");
}

void registerXMLTaskPDFHighlight()
{
    ConverterManager().RegisterTask(
        {xctPDF}, HighlightCodeBase,
        TaskClassOf<TXMLTaskPDFHighlight>(QStringLiteral("TXMLTaskPDFHighlight")));
}
