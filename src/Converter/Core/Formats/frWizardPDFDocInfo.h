// The document-information page ("PDFDocInfo"): the information texts, PDF/A and its level,
// searchability, fast web view, font embedding and the initial view.
#pragma once
#include "Converter/Core/Formats/frCommonPDFFile.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TWizardPdfDocInfoFrame : public TCommonPDFFileWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardPdfDocInfoFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    void Load() override;
    void Save() override;

    QLineEdit *edAuthor = nullptr;
    QLineEdit *edCreator = nullptr;
    QLineEdit *edKeywords = nullptr;
    QLineEdit *edSubject = nullptr;
    QLineEdit *edTitle = nullptr;
    QCheckBox *cbNonSearch = nullptr;
    QCheckBox *cbPDFA = nullptr;
    QComboBox *cbPDFVer = nullptr;
    QCheckBox *cbLinearized = nullptr;
    QCheckBox *cbFontEmbedding = nullptr;
    QComboBox *cbPageLayout = nullptr;
    QComboBox *cbPageMode = nullptr;
    QComboBox *cbZoom = nullptr;

private:
    // A click on PDF/A, fast web view or font embedding: the level follows PDF/A, then the page
    // saves itself and the page list is built again.
    void optionClicked();
};

void registerWizardPDFDocInfo();
