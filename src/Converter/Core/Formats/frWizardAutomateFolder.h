// The folder automation page ("AutomateFolder"): the project runs the conversion whenever files
// appear in a watched folder.
#pragma once
#include "Converter/Core/Formats/frCustomAutomate.h"

class QSpinBox;

class TAutomateFolderWizardFrame : public TCustomAutomateWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TAutomateFolderWizardFrame(QWidget *AOwner = nullptr);

    void Load() override;
    // Always sets folder watching.
    void Save() override;

    TButtonEdit *edFolder = nullptr;
    QSpinBox *edTimeout = nullptr;
};

void registerWizardAutomateFolder();
