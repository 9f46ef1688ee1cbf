// Base of the header and footer pages: the text with its macros, its font, position and margins,
// and the page numbering the two share. The pages edit the "Title" set of the wizard's option
// set; without one they edit nothing.
#pragma once
#include "Converter/Core/Formats/CommentProp.h"
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

// The font in words: name, the style words, size and the colour's name without "cl" (or its
// hexadecimal form): "Tahoma, bold, italic, 10pt, Black".
QString FontSummary(const TFontProperties *Font);

// The position toggles and the margin fields the text and picture pages share.
struct TCommentPlacement
{
    QGroupBox *gbPosition = nullptr;
    QToolButton *tbLeft = nullptr;
    QToolButton *tbCenter = nullptr;
    QToolButton *tbRight = nullptr;
    QButtonGroup *Toggles = nullptr;
    QGroupBox *gbMargins = nullptr;
    QLabel *lbMarginX = nullptr;
    QDoubleSpinBox *edMarginX = nullptr;
    QLabel *lbMarginY = nullptr;
    QDoubleSpinBox *edMarginY = nullptr;

    // Makes the two groups on Parent; OnToggle runs after each click on a toggle.
    void Create(QWidget *Parent, const QString &MarginYCaption, const std::function<void()> &OnToggle);
    TCommentPosition Position() const;
    void SetPosition(TCommentPosition Value);
    // "Left:" or "Right:" over the X field; with "Center" the X label and field are hidden.
    void UpdateLabels();
    // Whole pixels instead of inches.
    void SetPixels();
};

class TWizardCommonCommentFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardCommonCommentFrame(QWidget *AOwner = nullptr);

    void Load() override;
    void Save() override;
    void Prepare() override;

    // The part of the title the page edits (the header or the footer).
    virtual TCommentProperties *SelectComment(TPageTitle *) { return nullptr; }

    // Every control but the check box follows it; an empty text takes the first macro line.
    void UpdateEnabled();
    void UpdateFontSummary();
    // "Font...": the font dialog on the stored font.
    void ChooseFont();
    // "More...": the advanced dialog on the title.
    void ShowAdvanced();

    TPageTitle *Title() const { return FTitle; }
    TCommentProperties *Comment() const { return FComment; }

    QCheckBox *cbComment = nullptr;
    QComboBox *edComment = nullptr;
    TCommentPlacement Placement;
    QPushButton *bnFont = nullptr;
    QLabel *lbFont = nullptr;
    QCheckBox *cbPDFEmbedding = nullptr;
    QGroupBox *gbNumeration = nullptr;
    QSpinBox *edStart = nullptr;
    QSpinBox *edDigits = nullptr;
    QCheckBox *rbContinuePrev = nullptr;
    QLabel *lbContinuePrev = nullptr;
    QCheckBox *cbContinuePrevSession = nullptr;
    QLabel *lbContinuePrevSession = nullptr;
    QPushButton *bnMore = nullptr;

protected:
    // The captions that differ between the header and the footer page.
    void SetCaptions(const QString &Description, const QString &Check, const QString &Text,
                     const QString &MarginY);

    TPageTitle *FTitle = nullptr;
    TCommentProperties *FComment = nullptr;

private:
    void updateSessionNumbering();
};
