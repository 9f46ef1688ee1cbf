/*
 * Supplies the shared highlight pipeline with its HTML exporter and registers the resulting task
 * with the converter manager for xctHTML output.
 */
#include "Converter/XML/XMLTaskHTMLHighlight.h"

#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLDetect.h"

std::unique_ptr<TSyntExport> TXMLTaskHTMLHighlight::ExporterClass()
{
    return std::make_unique<TxHTMLSyntExport>();
}

void registerXMLTaskHTMLHighlight()
{
    ConverterManager().RegisterTask(
        {xctHTML}, HighlightCodeBase,
        TaskClassOf<TXMLTaskHTMLHighlight>(QStringLiteral("TXMLTaskHTMLHighlight")));
}
