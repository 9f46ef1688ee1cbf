// Highlighted RTF (code 9), the same RTF under the .doc name (code 10) and DOCX made from it
// (code 11).
#pragma once
#include "Converter/HTML/xWordUtils.h"
#include "Converter/XML/XMLTaskHighlight.h"

class TXMLTaskRTF : public TXMLTaskHighlight
{
public:
    using TXMLTaskHighlight::TXMLTaskHighlight;

    std::unique_ptr<TSyntExport> ExporterClass() override;
    // For DOCX the RTF goes to a private folder and is turned into DOCX there, which then replaces
    // Dest whole; a conversion that gives no DOCX is a failure, and it, like a cancel, leaves Dest
    // as it was.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;

private:
    TWordProcessorSession FWordSession; // one word processor serves the task's batch
};

// Registers the task under the codes 9, 10 and 11.
void registerXMLTaskRTF();
