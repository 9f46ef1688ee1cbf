// The name-part page ("CombineNamePart"): which characters of the file names the grouping by name
// compares. It edits the "Combine" set of the wizard's option set; without one it edits nothing.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QLabel;
class QRadioButton;
class QSpinBox;
class TCombineProperties;

class TWizardCombineNamePartFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardCombineNamePartFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    void Load() override;
    void Save() override;
    void SelectFirstControl() override;

    // The range fields follow "Analize part of the file name".
    void UpdateEnabled();
    TCombineProperties *Combine() const { return FCombine; }

    QRadioButton *rbAll = nullptr;
    QRadioButton *rbPart = nullptr;
    QLabel *lbFrom = nullptr;
    QSpinBox *edFrom = nullptr;
    QLabel *lbTo = nullptr;
    QSpinBox *edTo = nullptr;

private:
    TCombineProperties *FCombine = nullptr;
};

void registerWizardCombineNamePart();
