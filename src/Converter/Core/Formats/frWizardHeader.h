// The header page ("Header"): the running header of paged outputs and the page numbering.
#pragma once
#include "Converter/Core/Formats/frWizardCommonComment.h"

class TWizardHeaderFrame : public TWizardCommonCommentFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardHeaderFrame(QWidget *AOwner = nullptr);
    TCommentProperties *SelectComment(TPageTitle *Title) override { return Title->Header(); }
};

void registerWizardHeader();
