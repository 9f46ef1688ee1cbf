// The converter-choice page ("ConvertType"): the output type picked inside the wizard from the
// targets of the product scheme; a choice rebuilds the page list, since the pages follow the type.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include <QList>

class TxRadioGroup;

class TConvertTypeWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TConvertTypeWizardFrame(QWidget *AOwner = nullptr);

    // Selects the target of the option set's type (letter case ignored); none matching leaves the
    // selection as it is.
    void Load() override;
    // The selected target's value becomes the type; without a selection the type stays.
    void Save() override;

    // The scheme's convert elements, one per item, in scheme order.
    QList<TxmlNode *> Targets() const { return FTargets; }

    TxRadioGroup *rgConvert = nullptr;

private:
    QList<TxmlNode *> FTargets;
};

void registerWizardConvertType();
