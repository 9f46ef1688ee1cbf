// Highlighted HTML: the pretty-printed source in the preview's colours (code 7).
#pragma once
#include "Converter/XML/SyntExport.h"
#include "Converter/XML/XMLTaskHighlight.h"

// The highlight tasks' HTML: a TAB shows as an em space (the JSON pretty-printer indents with
// TABs). No time limit applies: a long export is written whole.
class TxHTMLSyntExport : public THTMLSyntExport
{
public:
    TxHTMLSyntExport() { FTabText = "&emsp;"; }
};

class TXMLTaskHTMLHighlight : public TXMLTaskHighlight
{
public:
    using TXMLTaskHighlight::TXMLTaskHighlight;
    std::unique_ptr<TSyntExport> ExporterClass() override;
};

// Registers the task under HighlightCodeBase + 7.
void registerXMLTaskHTMLHighlight();
