// Base of the paper pages: finds the paper option set ("Paper") of the wizard's option set and
// shows a note for formats whose own paper settings win.
#pragma once
#include "Converter/Core/Formats/PaperProp.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QDoubleSpinBox;
class QLabel;

class TCommonPaperWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCommonPaperWizardFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    // The option set's paper options; null when it has none (the page then edits nothing).
    TPaperProperties *Paper() const { return FPaper; }

    QLabel *lbComment = nullptr;

protected:
    TPaperProperties *FPaper = nullptr;
};

// Inches of a length field in Units. While the field shows ExactInches rounded to its decimals,
// ExactInches itself: an unchanged field keeps what was stored.
double FieldInches(const QDoubleSpinBox *Edit, TPaperUnit Units, double ExactInches);
