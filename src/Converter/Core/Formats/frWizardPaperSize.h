// The page-settings page ("PaperSize"): a common paper size, a custom size or autosize, the
// orientation, fitting and rotation, the units of the size fields and a page range.
#pragma once
#include "Converter/Core/Formats/frCommonPaper.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class TxRadioGroup;

// The sizes of the common list: name, size, width and height in points (the points only feed
// the labels).
struct TCommonPaper
{
    const char *Name;
    TPaperSize Size;
    int Width;
    int Height;
};
extern const TCommonPaper CommonPapers[9];

// The list label of a common paper in a unit: A4 210 mm x 297 mm; inches with one decimal in the
// locale's form; millimetres and pixels rounded, halves to even.
QString CommonPaperLabel(const TCommonPaper &Paper, TPaperUnit Units);

class TPaperSizeWizardFrame : public TCommonPaperWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPaperSizeWizardFrame(QWidget *AOwner = nullptr);

    void Prepare() override;
    void Load() override;
    void Save() override;

    // The unit of a units item (0 inches, 1 millimetres, 2 pixels).
    static TPaperUnit UnitOfItem(int Index);
    TPaperUnit SelectedUnit() const;

    QRadioButton *rbCommon = nullptr;
    QComboBox *cbPapers = nullptr;
    QRadioButton *rbCustom = nullptr;
    QLabel *lbWidth = nullptr;
    QDoubleSpinBox *edWidth = nullptr;
    QLabel *lbWidthUnit = nullptr;
    QLabel *lbHeight = nullptr;
    QDoubleSpinBox *edHeight = nullptr;
    QLabel *lbHeightUnit = nullptr;
    QRadioButton *rbAutosize = nullptr;
    TxRadioGroup *rgOrientation = nullptr;
    QCheckBox *cbFitPage = nullptr;
    QFrame *bvl2 = nullptr;
    QCheckBox *cbAutoRotate = nullptr;
    TxRadioGroup *rgUnits = nullptr;
    QLineEdit *edPages = nullptr;

private:
    void buildList();
    // Shows the custom size (FWidthInches x FHeightInches) in the selected unit.
    void unitsChanged();
    void updateEnabled();
    // The size fields in inches (exact while unchanged).
    void readFields();

    TPaperUnit FFieldUnit = puInches; // the unit the size fields are in
    double FWidthInches = 0;
    double FHeightInches = 0;
};

void registerWizardPaperSize();
