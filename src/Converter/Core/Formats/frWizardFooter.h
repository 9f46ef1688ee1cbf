// The footer page ("Footer"): the running footer of paged outputs and the page numbering.
#pragma once
#include "Converter/Core/Formats/frWizardCommonComment.h"

class TWizardFooterFrame : public TWizardCommonCommentFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardFooterFrame(QWidget *AOwner = nullptr);
    TCommentProperties *SelectComment(TPageTitle *Title) override { return Title->Footer(); }
};

void registerWizardFooter();
