// The destination page of a conversion of several files ("SelectFolder"): the output folder,
// whether the source folders are kept below it, the default extension and the timestamps.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TButtonEdit;

class TWizardFolderFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardFolderFrame(QWidget *AOwner = nullptr);

    void Load() override;
    // Aborts silently with the shown reason while the folder is wrong.
    void Save() override;
    bool CanNext() override { return FValid; }
    void Prepare() override;

    // Enables or disables Next and Start.
    virtual void EnableNext(bool Enable);

    // Checks the folder: the reason goes to lbError, Next and Start follow the result.
    bool ValidateDestination();
    // The "..." button: the folder dialog.
    void ChooseFolder();
    // "Set this path as default".
    virtual void SetAsDefault();
    // "Use source folder".
    virtual void UseSourceFolder();

    QLabel *lbFolder = nullptr;
    TButtonEdit *edFolder = nullptr;
    QCheckBox *cbKeepStructure = nullptr;
    QPushButton *bnSetDefault = nullptr;
    QPushButton *btnUseSource = nullptr;
    QCheckBox *cbCopyDateStamps = nullptr;
    QLabel *lbDefaultExt = nullptr;
    QLineEdit *edDefaultExt = nullptr;
    QLabel *lbError = nullptr;
    // Says when the folder will be made.
    QLabel *lbNote = nullptr;

private:
    // Validates; when that fails the default folder is taken and validated.
    void validateOrDefault();

    bool FValid = false;
};

void registerWizardFolder();
