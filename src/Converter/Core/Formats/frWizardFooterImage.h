// The footer picture page ("FooterImage"): a picture in the running footer of paged outputs.
#pragma once
#include "Converter/Core/Formats/frWizardCommonCommentImage.h"

class TWizardFooterImageFrame : public TCommonCommentImageWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardFooterImageFrame(QWidget *AOwner = nullptr);
    TCommentImage *SelectImage(TPageTitle *Title) override { return Title->Footer()->Image(); }
};

void registerWizardFooterImage();
