// The destination page of a batch that may be combined ("SelectFolderCombine"): each document
// into the folder, or all of them into one file.
#pragma once
#include "Converter/Core/Formats/frWizardFolder.h"

class QRadioButton;

class TWizardFolderCombineFrame : public TWizardFolderFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardFolderCombineFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    void Load() override;
    // Combining: the file (refused silently while it is wrong) and CombineFiles; otherwise the
    // folder page's Save.
    void Save() override;
    bool CanNext() override;
    void SelectFirstControl() override;
    void EnableNext(bool Enable) override;
    void SetAsDefault() override;
    void UseSourceFolder() override;

    // Enables the folder or the file controls after the radio buttons, proposes and checks the
    // file or checks the folder, then saves and rebuilds the page list.
    virtual void UpdateControls();
    // Checks the file edit: the reason goes to lbError, Next and Start follow the result.
    bool CheckFile();

    QRadioButton *rbSeparate = nullptr;
    QRadioButton *rbCombine = nullptr;
    QLabel *lbFileName = nullptr;
    TButtonEdit *edFileName = nullptr;

private:
    bool FFileValid = false;
};

void registerWizardFolderCombine();
