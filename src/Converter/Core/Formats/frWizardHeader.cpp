/*
 * Gives the shared comment page its header captions and registers it as "Header"; SelectComment
 * ties it to the title's header.
 */
#include "Converter/Core/Formats/frWizardHeader.h"

#include <QLabel>

TWizardHeaderFrame::TWizardHeaderFrame(QWidget *AOwner) : TWizardCommonCommentFrame(AOwner)
{
    SetCaptions(QStringLiteral("Tune the page header"), QStringLiteral("Header"),
                QStringLiteral("[Page Counter]"), QStringLiteral("Top:"));
}

void registerWizardHeader()
{
    RegisterWizardFrame(&TWizardHeaderFrame::staticMetaObject, QStringLiteral("Header"));
}
