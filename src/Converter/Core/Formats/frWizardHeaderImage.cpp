/*
 * Turns the shared picture page into the header's by setting its captions; SelectImage names the
 * header's image as its target.
 */
#include "Converter/Core/Formats/frWizardHeaderImage.h"

TWizardHeaderImageFrame::TWizardHeaderImageFrame(QWidget *AOwner) : TCommonCommentImageWizardFrame(AOwner)
{
    SetCaptions(QStringLiteral("Add your image to the header of each page of the document."),
                QStringLiteral("Top:"));
}

void registerWizardHeaderImage()
{
    RegisterWizardFrame(&TWizardHeaderImageFrame::staticMetaObject, QStringLiteral("HeaderImage"));
}
