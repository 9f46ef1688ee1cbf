#include "Converter/Core/Wizard/cmWizard.h"

#include "Common/xXML.h"

TCustomWizard::TCustomWizard(QWidget *AOwner) : QDialog(AOwner) {}

TCustomWizard::~TCustomWizard() = default;

void TCustomWizard::Build(TxmlNode *XML, TxmlNode *ExtWizProp)
{
    FWizardRoot = XML ? XML->FindNode(QByteArrayLiteral("wizard")) : nullptr;
    FExtWizProp = ExtWizProp;
}

bool TCustomWizard::Execute(TCustomProperties *Properties)
{
    FProperties = Properties;
    if (!FWizardRoot)
        return false;
    // The pages are not built yet: nothing was asked, so nothing may start.
    return false;
}
