/*
 * Turns the shared picture page into the footer's by setting its captions; SelectImage in the
 * header supplies the footer's image.
 */
#include "Converter/Core/Formats/frWizardFooterImage.h"

TWizardFooterImageFrame::TWizardFooterImageFrame(QWidget *AOwner) : TCommonCommentImageWizardFrame(AOwner)
{
    SetCaptions(QStringLiteral("Add your image to the footer of each page of the document."),
                QStringLiteral("Bottom:"));
}

void registerWizardFooterImage()
{
    RegisterWizardFrame(&TWizardFooterImageFrame::staticMetaObject, QStringLiteral("FooterImage"));
}
