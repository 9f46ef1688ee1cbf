/*
 * Shows the compression level as a radio group and stores it back; without PDF options the page
 * loads and saves nothing of its own.
 */
#include "Converter/Core/Formats/frPDFCompression.h"

#include "Converter/Core/Wizard/xWizardControls.h"

#include <QLabel>
#include <QVBoxLayout>

TWizardPDFCompressionFrame::TWizardPDFCompressionFrame(QWidget *AOwner) : TCommonPDFFileWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Select document compression level"));
    rgCompression = new TxRadioGroup(QStringLiteral("Compression level"), pnClient);
    rgCompression->setObjectName(QStringLiteral("rgCompression"));
    // Load and Save cast between the item index and TPDFCompression, so these captions must stay
    // in the order of the enum's values.
    rgCompression->setItems({QStringLiteral("Fastest"), QStringLiteral("Normal"), QStringLiteral("Maximum")});
    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(rgCompression);
    layout->addStretch(1);
}

void TWizardPDFCompressionFrame::Load()
{
    TCommonPDFFileWizardFrame::Load();
    if (FPDF)
        rgCompression->setItemIndex(int(FPDF->Compression()));
}

void TWizardPDFCompressionFrame::Save()
{
    TCommonPDFFileWizardFrame::Save();
    // A negative index means no level is chosen, and the stored one is kept.
    if (FPDF && rgCompression->itemIndex() >= 0)
        FPDF->SetCompression(TPDFCompression(rgCompression->itemIndex()));
}

void registerPDFCompression()
{
    RegisterWizardFrame(&TWizardPDFCompressionFrame::staticMetaObject, QStringLiteral("PDFCompression"));
}
