// Base of the PDF pages: finds the PDF option set ("PDF") of the wizard's option set.
#pragma once
#include "Converter/Core/Formats/PDFFileProp.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"

class TCommonPDFFileWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCommonPDFFileWizardFrame(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner) {}

    void Prepare() override;
    // The option set's PDF options; null when it has none (the page then edits nothing).
    TPDFFileProperties *PDF() const { return FPDF; }

protected:
    TPDFFileProperties *FPDF = nullptr;
};
