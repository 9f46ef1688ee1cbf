/*
 * Shows the four page margins in inches and writes them back to FPaper. Load and Save walk the
 * same list, kMargins, and find the edit for each entry through field(), so a margin is read and
 * written through the same control.
 */
#include "Converter/Core/Formats/frWizardPaperMargin.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>

namespace {

constexpr TPaperMargin kMargins[] = {pmTop, pmBottom, pmLeft, pmRight};

} // namespace

TPaperMarginWizardFrame::TPaperMarginWizardFrame(QWidget *AOwner) : TCommonPaperWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Specify the page margins (inches)"));
    auto *grid = new QGridLayout(pnClient);
    const char *const captions[] = {"Top", "Bottom", "Left", "Right"};
    const char *const names[] = {"edTop", "edBottom", "edLeft", "edRight"};
    // The addresses of the members, so that the loop can store each new edit in its field. The
    // three arrays run in parallel and must keep the same order.
    QDoubleSpinBox **fields[] = {&edTop, &edBottom, &edLeft, &edRight};
    for (int i = 0; i < 4; ++i) {
        auto *label = new QLabel(QLatin1String(captions[i]), pnClient);
        auto *edit = new QDoubleSpinBox(pnClient);
        edit->setObjectName(QLatin1String(names[i]));
        // The edit rounds to this precision, so a stored 1.27 is shown as 1.3.
        edit->setDecimals(1);
        edit->setSingleStep(0.1);
        edit->setRange(0, 1000);
        label->setBuddy(edit);
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        *fields[i] = edit;
    }
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(4, 1);
}

QDoubleSpinBox *TPaperMarginWizardFrame::field(TPaperMargin Margin) const
{
    switch (Margin) {
    case pmTop:
        return edTop;
    case pmBottom:
        return edBottom;
    case pmLeft:
        return edLeft;
    default:
        return edRight;
    }
}

void TPaperMarginWizardFrame::Load()
{
    TCommonPaperWizardFrame::Load();
    if (!FPaper)
        return;
    for (TPaperMargin m : kMargins)
        field(m)->setValue(FPaper->GetMarginIdx(m));
}

// The stored margin goes along as the old value: 1.27 shown as 1.3 stays 1.27 when the edit is
// left alone, while typing 1.5 stores 1.5.
void TPaperMarginWizardFrame::Save()
{
    TCommonPaperWizardFrame::Save();
    if (!FPaper)
        return;
    // A margin shown rounded to one decimal keeps its stored value until it is changed.
    for (TPaperMargin m : kMargins)
        FPaper->SetMarginIdx(m, FieldInches(field(m), puInches, FPaper->GetMarginIdx(m)));
}

void registerWizardPaperMargin()
{
    RegisterWizardFrame(&TPaperMarginWizardFrame::staticMetaObject, QStringLiteral("PaperMargins"));
}
