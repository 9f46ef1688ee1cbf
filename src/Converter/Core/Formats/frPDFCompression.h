// The compression page ("PDFCompression"): the compression level of PDF outputs.
#pragma once
#include "Converter/Core/Formats/frCommonPDFFile.h"

class TxRadioGroup;

class TWizardPDFCompressionFrame : public TCommonPDFFileWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardPDFCompressionFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;

    TxRadioGroup *rgCompression = nullptr;
};

void registerPDFCompression();
