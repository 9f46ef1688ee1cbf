// Base of the automation pages: the project file to write and how the folder-watching program is
// to run it. The pages edit the automation set of the wizard's option set, made on first use.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QCheckBox;
class QLabel;
class TAutomateProperties;
class TButtonEdit;

// The web page of the folder-watching program (a setting).
QString &FolderMonitorPage();
// The maker's site; the product identifier and "X" follow it for the page of the X edition.
QString &XEditionPageBase();

class TCustomAutomateWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCustomAutomateWizardFrame(QWidget *AOwner = nullptr);

    void Load() override;
    // Refuses a project folder that cannot be written ("Can not create project in this folder").
    void Save() override;

    // "...": the save dialog of the project.
    void ChooseProject();
    TAutomateProperties *Automate() const { return FAutomate; }

    QFrame *bv1 = nullptr;
    QFrame *bv2 = nullptr;
    QFrame *bv3 = nullptr;
    QCheckBox *cbAutomate = nullptr;
    QLabel *lbHeading = nullptr;
    TButtonEdit *edProject = nullptr;
    QCheckBox *cbUseX = nullptr;
    QLabel *lbReadMore = nullptr;
    QCheckBox *cbXRunService = nullptr;
    // Shown only while the folder-watching program is missing.
    QLabel *FLbSorvalen = nullptr;

protected:
    // Where a page puts its own controls, between the description and the project part.
    QWidget *pnAutomate = nullptr;
    TAutomateProperties *FAutomate = nullptr;
};
