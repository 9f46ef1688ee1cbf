/*
 * Edits the paper size, orientation, units and page range of an output. The custom size is kept in
 * inches in FWidthInches and FHeightInches, and the two edits only show it in the selected unit,
 * which FFieldUnit records. readFields brings typed numbers back into inches and unitsChanged
 * shows the inches again, so readFields must run before the unit of the edits changes and before
 * Save uses the size. The paper list follows CommonPapers entry by entry, so an index is valid for
 * both.
 */
#include "Converter/Core/Formats/frWizardPaperSize.h"

#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QSignalBlocker>

// Letter and Legal are listed one point narrower (and Legal one point shorter) than they are.
const TCommonPaper CommonPapers[9] = {
    {"A0", papA0, 2380, 3368}, {"A1", papA1, 1684, 2380},       {"A2", papA2, 1190, 1684},
    {"A3", papA3, 842, 1190},  {"A4", papA4, 595, 842},         {"A5", papA5, 421, 595},
    {"B5", papB5, 499, 708},   {"Letter", papLetter, 611, 792}, {"Legal", papLegal, 611, 1007},
};

namespace {

// The position of A4 in CommonPapers, which has to be adjusted when entries are inserted before
// it.
constexpr int kA4Index = 4;

// The result also serves as the index in cbPapers, since buildList adds the papers in table order.
// -1 means that the size is not offered in the list.
int listIndexOf(TPaperSize Size)
{
    for (int i = 0; i < 9; ++i)
        if (CommonPapers[i].Size == Size)
            return i;
    return -1;
}

QString unitCaption(TPaperUnit Units)
{
    switch (Units) {
    case puMM:
        return _(QStringLiteral("mm"));
    case puPixels:
        return _(QStringLiteral("pixels"));
    default:
        return _(QStringLiteral("inch"));
    }
}

// A QDoubleSpinBox stops at 99.99 by default, which would cut an A4 width of 210 mm, so the range
// is widened.
QDoubleSpinBox *newSizeField(QWidget *Parent, const char *Name)
{
    auto *field = new QDoubleSpinBox(Parent);
    field->setObjectName(QLatin1String(Name));
    // The page does not limit the size.
    field->setRange(0, 1e6);
    return field;
}

} // namespace

// The table is in points, 72 to the inch, and pixels count 96 to the inch. A4 with 595 x 842
// points gives 210 mm x 297 mm, 793 px x 1123 px, or 8.3" x 11.7". Only the inches have decimals,
// so only they need the locale's decimal sign.
QString CommonPaperLabel(const TCommonPaper &Paper, TPaperUnit Units)
{
    const QLocale locale;
    QString size;
    switch (Units) {
    case puMM:
        size = QStringLiteral("%1 mm x %2 mm")
                   .arg(RoundHalfEven(Paper.Width * 25.4 / 72))
                   .arg(RoundHalfEven(Paper.Height * 25.4 / 72));
        break;
    case puPixels:
        size = QStringLiteral("%1 px x %2 px")
                   .arg(RoundHalfEven(Paper.Width * 96 / 72.0))
                   .arg(RoundHalfEven(Paper.Height * 96 / 72.0));
        break;
    default:
        size = QStringLiteral("%1\" x %2\"")
                   .arg(locale.toString(Paper.Width / 72.0, 'f', 1),
                        locale.toString(Paper.Height / 72.0, 'f', 1));
        break;
    }
    return QLatin1String(Paper.Name) + u' ' + size;
}

TPaperSizeWizardFrame::TPaperSizeWizardFrame(QWidget *AOwner) : TCommonPaperWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Adjust page settings for the document."));
    auto *lbPageSize = new QLabel(QStringLiteral("Page Size"), pnClient);
    rbCommon = new QRadioButton(QStringLiteral("Common"), pnClient);
    rbCommon->setObjectName(QStringLiteral("rbCommon"));
    cbPapers = new QComboBox(pnClient);
    cbPapers->setObjectName(QStringLiteral("cbPapers"));
    cbPapers->setMaxVisibleItems(12);
    rbCustom = new QRadioButton(QStringLiteral("Custom"), pnClient);
    rbCustom->setObjectName(QStringLiteral("rbCustom"));
    lbWidth = new QLabel(QStringLiteral("Width:"), pnClient);
    edWidth = newSizeField(pnClient, "edWidth");
    lbWidthUnit = new QLabel(pnClient);
    lbHeight = new QLabel(QStringLiteral("Height:"), pnClient);
    edHeight = newSizeField(pnClient, "edHeight");
    lbHeightUnit = new QLabel(pnClient);
    rbAutosize = new QRadioButton(QStringLiteral("Autosize"), pnClient);
    rbAutosize->setObjectName(QStringLiteral("rbAutosize"));
    rgOrientation = new TxRadioGroup(QStringLiteral("Page Orientation"), pnClient);
    rgOrientation->setObjectName(QStringLiteral("rgOrientation"));
    rgOrientation->setColumns(2);
    rgOrientation->setItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    cbFitPage = new QCheckBox(QStringLiteral("Fit to page"), pnClient);
    cbFitPage->setObjectName(QStringLiteral("cbFitPage"));
    bvl2 = new QFrame(pnClient);
    bvl2->setObjectName(QStringLiteral("bvl2"));
    bvl2->setFrameShape(QFrame::HLine);
    cbAutoRotate = new QCheckBox(QStringLiteral("Auto rotate"), pnClient);
    cbAutoRotate->setObjectName(QStringLiteral("cbAutoRotate"));
    rgUnits = new TxRadioGroup(QString(), pnClient);
    rgUnits->setObjectName(QStringLiteral("rgUnits"));
    // Pixels is missing here because Prepare adds it as the third item when the paper properties
    // allow it. UnitOfItem relies on this order.
    rgUnits->setItems({QStringLiteral("Inches"), QStringLiteral("Millimeter")});
    auto *lbPages = new QLabel(QStringLiteral("Pages:"), pnClient);
    edPages = new QLineEdit(pnClient);
    edPages->setObjectName(QStringLiteral("edPages"));
    lbPages->setBuddy(edPages);

    auto *grid = new QGridLayout(pnClient);
    grid->addWidget(lbPageSize, 0, 0, 1, 4);
    grid->addWidget(rbCommon, 1, 0);
    grid->addWidget(cbPapers, 1, 1, 1, 3);
    grid->addWidget(rbCustom, 2, 0);
    grid->addWidget(lbWidth, 3, 0, Qt::AlignRight);
    grid->addWidget(edWidth, 3, 1);
    grid->addWidget(lbWidthUnit, 3, 2);
    grid->addWidget(lbHeight, 4, 0, Qt::AlignRight);
    grid->addWidget(edHeight, 4, 1);
    grid->addWidget(lbHeightUnit, 4, 2);
    grid->addWidget(rbAutosize, 5, 0, 1, 4);
    grid->addWidget(rgOrientation, 6, 0, 1, 4);
    grid->addWidget(cbFitPage, 7, 0, 1, 4);
    grid->addWidget(bvl2, 8, 0, 1, 4);
    grid->addWidget(cbAutoRotate, 9, 0, 1, 4);
    grid->addWidget(rgUnits, 10, 0, 1, 4);
    grid->addWidget(lbPages, 11, 0);
    grid->addWidget(edPages, 11, 1, 1, 3);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(12, 1);

    for (QRadioButton *rb : {rbCommon, rbCustom, rbAutosize})
        connect(rb, &QRadioButton::clicked, this, [this] { updateEnabled(); });
    // The group already reports the new unit here while the edits still show the old one.
    // readFields therefore comes first, reading by FFieldUnit; in the other order the typed size
    // would be overwritten before it was read.
    connect(rgUnits, &TxRadioGroup::itemClicked, this, [this] {
        readFields();
        unitsChanged();
    });
}

// Follows the order of the items in rgUnits. No selection, index -1, counts as inches.
TPaperUnit TPaperSizeWizardFrame::UnitOfItem(int Index)
{
    switch (Index) {
    case 1:
        return puMM;
    case 2:
        return puPixels;
    default:
        return puInches;
    }
}

TPaperUnit TPaperSizeWizardFrame::SelectedUnit() const
{
    return UnitOfItem(rgUnits->itemIndex());
}

void TPaperSizeWizardFrame::Prepare()
{
    TCommonPaperWizardFrame::Prepare();
    if (!FPaper)
        return;
    // Added before the wizard translates the page.
    if (FPaper->WizardOptions().testFlag(pwoAllowSizeInPixels))
        rgUnits->addItem(QStringLiteral("Pixels"));
    const TPaperOptions available = FPaper->AvailableOptions();
    cbFitPage->setVisible(available.testFlag(ppoFitToPage));
    bvl2->setVisible(available.testFlag(ppoFitToPage));
    // Hiding has an effect beyond the display: Load selects Autosize only when this button is not
    // hidden, and Save clears the auto-rotate flag when its box is hidden.
    rbAutosize->setVisible(available.testFlag(ppoAutosize));
    rbAutosize->setEnabled(available.testFlag(ppoAutosize));
    cbAutoRotate->setVisible(available.testFlag(ppoAutoRotate));
}

// The labels contain the size in the selected unit, so a change of unit needs new ones. clear()
// drops the selection, so the index is saved and restored; the order is the same, so it still
// means the same paper. The blocker keeps this from looking like a change of selection.
void TPaperSizeWizardFrame::buildList()
{
    const QSignalBlocker block(cbPapers);
    const int index = cbPapers->currentIndex();
    cbPapers->clear();
    for (const TCommonPaper &paper : CommonPapers)
        cbPapers->addItem(CommonPaperLabel(paper, SelectedUnit()));
    cbPapers->setCurrentIndex(index);
}

// Reads by FFieldUnit and not by the selected unit, because the two differ just after a click on a
// unit. The old inches are passed along so that a number which was only rounded for display does
// not replace the exact size.
void TPaperSizeWizardFrame::readFields()
{
    FWidthInches = FieldInches(edWidth, FFieldUnit, FWidthInches);
    FHeightInches = FieldInches(edHeight, FFieldUnit, FHeightInches);
}

// Shows the stored inches in the selected unit. 8.5 inches becomes 216 mm, rounded from 215.9,
// while FWidthInches stays 8.5, so going back to inches shows 8.5 again.
void TPaperSizeWizardFrame::unitsChanged()
{
    buildList();
    const TPaperUnit unit = SelectedUnit();
    lbWidthUnit->setText(unitCaption(unit));
    lbHeightUnit->setText(unitCaption(unit));
    // Decimals only in inches.
    for (QDoubleSpinBox *field : {edWidth, edHeight})
        field->setDecimals(unit == puInches ? 2 : 0);
    // After setDecimals, because setValue rounds to the decimals in force: with none set, 8.27
    // inches would become 8.
    edWidth->setValue(InchToUnit(unit, FWidthInches));
    edHeight->setValue(InchToUnit(unit, FHeightInches));
    // From here on the edits hold numbers in this unit, and the next readFields depends on it.
    FFieldUnit = unit;
}

// Fitting to the page is disabled with Autosize. Disabled edits keep their values, so switching
// back to Custom finds the size again.
void TPaperSizeWizardFrame::updateEnabled()
{
    const bool custom = rbCustom->isChecked();
    cbPapers->setEnabled(rbCommon->isChecked());
    for (QWidget *w :
         std::initializer_list<QWidget *>{lbWidth, edWidth, lbWidthUnit, lbHeight, edHeight, lbHeightUnit})
        w->setEnabled(custom);
    cbFitPage->setEnabled(!rbAutosize->isChecked());
}

void TPaperSizeWizardFrame::Load()
{
    TCommonPaperWizardFrame::Load();
    if (!FPaper)
        return;
    switch (FPaper->Units()) {
    case puMM:
        rgUnits->setItemIndex(1);
        break;
    case puPixels:
        // The third item exists only if Prepare added it. Otherwise pixels are shown as inches.
        rgUnits->setItemIndex(rgUnits->count() > 2 ? 2 : 0);
        break;
    default:
        rgUnits->setItemIndex(0);
        break;
    }
    // The unit must be selected before this, as the labels use it, and the list must be filled
    // before an index can be set in it.
    buildList();
    cbFitPage->setChecked(FPaper->Options().testFlag(ppoFitToPage));
    cbAutoRotate->setChecked(FPaper->Options().testFlag(ppoAutoRotate));
    rgOrientation->setItemIndex(int(FPaper->Orientation()));
    edPages->setText(FPaper->Pages());

    const TPaperSize size = FPaper->Size();
    const int index = listIndexOf(size);
    cbPapers->setCurrentIndex(index);
    // isHidden tells whether the button itself was hidden, while isVisible would also be false as
    // long as the page is not on screen. Autosize wins over the stored size, which may still be
    // one from the list.
    if (!rbAutosize->isHidden() && FPaper->Options().testFlag(ppoAutosize)) {
        rbAutosize->setChecked(true);
    } else if (index >= 0) {
        rbCommon->setChecked(true);
    } else {
        rbCustom->setChecked(true);
        // There is no list entry for a custom size, so A4 is preselected; a later click on Common
        // then has a paper to save.
        cbPapers->setCurrentIndex(kA4Index);
    }
    // A table size outside the list opens as a custom size of its real dimensions, so that the
    // sheet stays as it is.
    const TPaperDimensions custom =
        (size == papCustom || index >= 0) ? FPaper->CustomPaperSize() : PaperSizeDimensions(size);
    FWidthInches = custom.Width;
    FHeightInches = custom.Height;
    // Called without readFields: the edits still hold numbers from before the load, and reading
    // them would overwrite the size just taken from the properties.
    unitsChanged();
    updateEnabled();
}

void TPaperSizeWizardFrame::Save()
{
    TCommonPaperWizardFrame::Save();
    if (!FPaper)
        return;
    // Brings numbers typed since the last change of unit into the inch fields, which are what the
    // custom size is stored from.
    readFields();
    FPaper->SetUnits(SelectedUnit());
    FPaper->SetPages(edPages->text());
    if (rgOrientation->itemIndex() >= 0)
        FPaper->SetOrientation(TPrinterOrientation(rgOrientation->itemIndex()));
    TPaperOptions options = FPaper->Options();
    options.setFlag(ppoFitToPage, cbFitPage->isChecked());
    FPaper->SetOptions(options);
    if (rbCommon->isChecked()) {
        if (cbPapers->currentIndex() >= 0)
            FPaper->SetSize(CommonPapers[cbPapers->currentIndex()].Size);
    } else if (rbAutosize->isChecked()) {
        // Adds the flag to the current options, so the fit-to-page choice written above is kept.
        // The stored paper size is not touched.
        FPaper->SetOptions(FPaper->Options() | ppoAutosize);
    } else if (rbCustom->isChecked()) {
        FPaper->SetSize(papCustom);
        FPaper->SetCustomPaperSize({FWidthInches, FHeightInches});
    }
    // Read again because the branches above may have changed the options. Writing back the earlier
    // copy would lose ppoAutosize.
    options = FPaper->Options();
    // A hidden box counts as unchecked, so auto rotation is cleared where it is not available,
    // whatever Load put into the box.
    options.setFlag(ppoAutoRotate, cbAutoRotate->isChecked() && !cbAutoRotate->isHidden());
    FPaper->SetOptions(options);
}

void registerWizardPaperSize()
{
    RegisterWizardFrame(&TPaperSizeWizardFrame::staticMetaObject, QStringLiteral("PaperSize"));
}
