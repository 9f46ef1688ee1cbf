// The margins page ("PaperMargins"): the four margins in inches.
#pragma once
#include "Converter/Core/Formats/frCommonPaper.h"

class QDoubleSpinBox;

class TPaperMarginWizardFrame : public TCommonPaperWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPaperMarginWizardFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;

    // The four edits are null until the constructor's loop assigns them.
    QDoubleSpinBox *edTop = nullptr;
    QDoubleSpinBox *edBottom = nullptr;
    QDoubleSpinBox *edLeft = nullptr;
    QDoubleSpinBox *edRight = nullptr;

private:
    // Finds the edit of a margin; values other than top, bottom and left give edRight.
    QDoubleSpinBox *field(TPaperMargin Margin) const;
};

void registerWizardPaperMargin();
