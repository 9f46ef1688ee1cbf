/*
 * Finds the paper options when a page is prepared and shows the note only if they carry the
 * comment-formats flag. FieldInches lets a length be read back from a rounded field without
 * drifting.
 */
#include "Converter/Core/Formats/frCommonPaper.h"

#include "Common/cmProp.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

TCommonPaperWizardFrame::TCommonPaperWizardFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    lbComment =
        new QLabel(QStringLiteral("It works for MSG, HTML etc only.\r\nIf you work with PDF or DOC files, "
                                  "the original file's settings will be applied."),
                   this);
    lbComment->setObjectName(QStringLiteral("lbComment"));
    lbComment->setWordWrap(true);
    lbComment->hide();
    // The note sits below the page's controls.
    if (auto *page = qobject_cast<QVBoxLayout *>(layout()))
        page->insertWidget(page->indexOf(pnClient) + 1, lbComment);
}

void TCommonPaperWizardFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    TCustomProperties *props = Properties();
    FPaper = props ? qobject_cast<TPaperProperties *>(props->FindProperty(QStringLiteral("Paper"))) : nullptr;
    lbComment->setVisible(FPaper && FPaper->WizardOptions().testFlag(pwoCommentFormats));
}

double FieldInches(const QDoubleSpinBox *Edit, TPaperUnit Units, double ExactInches)
{
    const double scale = std::pow(10.0, Edit->decimals());
    const double shown = std::round(InchToUnit(Units, ExactInches) * scale) / scale;
    // Compares at the field's own decimals, with half a last digit as tolerance for floating-point
    // noise. With one decimal, a stored length that converts to 8.4667 shows as 8.5; a field still
    // at 8.5 returns the stored inches, while 8.6 differs by 0.1, above 0.05, and is converted.
    if (std::abs(shown - Edit->value()) < 0.5 / scale)
        return ExactInches;
    return UnitToInch(Units, Edit->value());
}
