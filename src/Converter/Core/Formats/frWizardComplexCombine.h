// The grouping page ("ComplexCombine"): all documents into one file, or grouped by folder, by a
// common part of the names or by common words, or each into a file of its own. It edits the
// "Combine" set of the wizard's option set; without one only the folder is edited.
#pragma once
#include "Converter/Core/Formats/frWizardFolder.h"

class QGroupBox;
class QRadioButton;
class TCombineProperties;

class TWizardComplexCombineFrame : public TWizardFolderFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardComplexCombineFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    void Load() override;
    void Save() override;
    void SelectFirstControl() override {}

    // A click on a grouping (Sender: the button, null after loading another choice than "one file").
    void RadioClicked(QRadioButton *Sender);
    TCombineProperties *Combine() const { return FCombine; }

    QGroupBox *gbCombine = nullptr;
    QRadioButton *rbCombine = nullptr;
    QRadioButton *rbCombineFolders = nullptr;
    QRadioButton *rbCombinePartName = nullptr;
    QRadioButton *rbCombineWords = nullptr;
    QRadioButton *rbEveryFile = nullptr;

private:
    TCombineProperties *FCombine = nullptr;
    QRadioButton *FLastRadio = nullptr;
};

void registerWizardComplexCombine();
