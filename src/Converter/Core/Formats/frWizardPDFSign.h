// The signing page ("PDFSign"): the signing certificate, its password (masked) and the texts of
// the signature.
#pragma once
#include "Converter/Core/Formats/frCommonPDFFile.h"

class QLineEdit;
class TButtonEdit;

class TWizardPDFSignFrame : public TCommonPDFFileWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardPDFSignFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;
    bool CanNext() override { return true; }

    // The "..." button: an open dialog for an existing certificate file.
    void ChooseCertificate();

    TButtonEdit *edPFXFile = nullptr;
    QLineEdit *edPFXPassword = nullptr;
    QLineEdit *edLocation = nullptr;
    QLineEdit *edContact = nullptr;
    QLineEdit *edReason = nullptr;
    QLineEdit *edSignName = nullptr;
};

void registerWizardPDFSign();
