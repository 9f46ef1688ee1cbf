// The wizard window that edits an option set before a conversion. Only what starting a wizard
// needs is here so far: the window class, Build and Execute; the pages, the page registry and the
// navigation come with the rest of the wizard framework.
#pragma once
#include <QDialog>

class TxmlNode;
class TCustomProperties;

class TCustomWizard : public QDialog
{
    Q_OBJECT
public:
    // Subclasses keep this constructor Q_INVOKABLE: wizards are made from their registered class.
    Q_INVOKABLE explicit TCustomWizard(QWidget *AOwner = nullptr);
    ~TCustomWizard() override;

    // XML: a scheme tree (not owned) whose first "wizard" element defines the pages; ExtWizProp: an
    // optional second element whose caption wins. Both must outlive the wizard.
    virtual void Build(TxmlNode *XML, TxmlNode *ExtWizProp);
    // True when the user pressed Start. Without a wizard element there is nothing to run.
    virtual bool Execute(TCustomProperties *Properties);

    TxmlNode *WizardRoot() const { return FWizardRoot; }
    TxmlNode *ExtWizProp() const { return FExtWizProp; }

protected:
    TCustomProperties *FProperties = nullptr;
    TxmlNode *FWizardRoot = nullptr;
    TxmlNode *FExtWizProp = nullptr;
};
