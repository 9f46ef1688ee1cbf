/*
 * Gives the shared comment page its footer captions and registers it as "Footer"; SelectComment in
 * the header binds it to the footer.
 */
#include "Converter/Core/Formats/frWizardFooter.h"

#include <QLabel>

TWizardFooterFrame::TWizardFooterFrame(QWidget *AOwner) : TWizardCommonCommentFrame(AOwner)
{
    SetCaptions(QStringLiteral("Tune the page footer"), QStringLiteral("Footer:"), QStringLiteral("[date]"),
                QStringLiteral("Bottom:"));
}

void registerWizardFooter()
{
    RegisterWizardFrame(&TWizardFooterFrame::staticMetaObject, QStringLiteral("Footer"));
}
