// The header picture page ("HeaderImage"): a picture in the running header of paged outputs.
#pragma once
#include "Converter/Core/Formats/frWizardCommonCommentImage.h"

class TWizardHeaderImageFrame : public TCommonCommentImageWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardHeaderImageFrame(QWidget *AOwner = nullptr);
    TCommentImage *SelectImage(TPageTitle *Title) override { return Title->Header()->Image(); }
};

void registerWizardHeaderImage();
