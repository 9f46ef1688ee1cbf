// The destination page of a one-file conversion ("SelectFile"): the full name of the output file,
// checked on every keystroke.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

class QCheckBox;
class QLabel;
class QPushButton;
class TButtonEdit;

class TWizardFileFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardFileFrame(QWidget *AOwner = nullptr);

    void Load() override;
    // Aborts silently ("invalid file name") while the name is wrong.
    void Save() override;
    bool CanNext() override { return FValid; }
    void Prepare() override;

    // Checks the name: the reason goes to lbError, Next and Start follow the result.
    virtual bool ValidateDestination();
    // Called when the check fails.
    virtual void DestinationInvalid() {}

    // The "..." button: a save dialog.
    void ChooseFile();
    // "Set this path as default".
    void SetAsDefault();
    // "Use source folder".
    void UseSourceFolder();

    QLabel *lbFileName = nullptr;
    TButtonEdit *edFileName = nullptr;
    QPushButton *bnSetDefault = nullptr;
    QPushButton *btnUseSource = nullptr;
    QCheckBox *cbCopyDateStamps = nullptr;
    QLabel *lbError = nullptr;
    // Says when the file's folder will be made.
    QLabel *lbNote = nullptr;

private:
    // Renames with PrepareName while a file of the edit's name exists, checking before and after.
    void avoidExisting();

    bool FValid = false;
};

void registerWizardFile();
