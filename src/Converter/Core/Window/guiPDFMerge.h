// Handler of task event 6: a PDF join merged only some of its inputs; the window names the inputs
// that could not be joined, each with the reason.
#pragma once
#include "Converter/Core/cmTaskController.h"

#include <QStringList>

class TGUIPDFMerge : public IGUIObject
{
public:
    // Data: TGUIPDFMergeData. Shows the report and answers crOK (the join does not use it).
    int Execute(QObject *Sender, void *Data) override;
};

// "name: reason" for every input whose last status in the report is not a success, in the
// report's order, each name once.
QStringList PDFMergeFailures(const TGUIPDFMergeData &Data);

// Registers the handler for event 6.
void registerGUIPDFMerge();
