// The encryption page ("PDFEncryption"): whether PDF outputs are encrypted, the owner and user
// passwords (each typed twice, in masked fields), the strength and the user's permissions.
#pragma once
#include "Converter/Core/Formats/frCommonPDFFile.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class TWizardPDFEncyptionFrame : public TCommonPDFFileWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardPDFEncyptionFrame(QWidget *AOwner = nullptr);

    void Load() override;
    // A password that differs from its confirmation is reported and keeps the page (silent
    // abort). Switching encryption off clears both passwords and the permissions.
    void Save() override;

    QCheckBox *cbEncrypt = nullptr;
    QGroupBox *gbEncrypt = nullptr;
    QLineEdit *edOwnerPassword = nullptr;
    QLineEdit *edOwnerConfirm = nullptr;
    QLineEdit *edUserPassword = nullptr;
    QLineEdit *edUserConfirm = nullptr;
    QComboBox *cbStrength = nullptr;
    QGroupBox *gbPermissions = nullptr;
    // The permission boxes in their order: copy, modify, print, form fill, annotation,
    // accessibility, document assembly, high resolution print.
    QList<QCheckBox *> cbPermissions;
};

void registerPDFEncryption();
