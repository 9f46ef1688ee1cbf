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
    // For DOCX the RTF just written is turned into DOCX in place; a conversion that gives no
    // DOCX is a failure, and a cancel leaves no file.
    TConvertResult Convert(const QString &Source, const QString &Dest, PCustomInfo CustomInfo) override;

private:
    TWordProcessorSession FWordSession; // one word processor serves the task's batch
};

// Registers the task under the codes 9, 10 and 11.
void registerXMLTaskRTF();
