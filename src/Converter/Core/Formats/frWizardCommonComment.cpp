/*
 * Edits one text of a page title together with its placement, its font and the numbering kept in
 * the title. A derived page picks the text through SelectComment; Prepare stores the title and
 * that text in FTitle and FComment, and also settles the margin unit, the PDF box and the macro
 * list. Load and Save then copy values between these objects and the widgets, so Prepare must come
 * first. Most edits wait for Save, but a font chosen in the dialog is written to the settings at
 * once. TCommentPlacement groups the position and margin widgets so that another page can use them
 * too.
 */
#include "Converter/Core/Formats/frWizardCommonComment.h"

#include "Common/cmProp.h"
#include "Common/xColorNames.h"
#include "Common/xFileUtil.h"
#include "Converter/Core/FontPicker.h"
#include "Converter/Core/Formats/dlgCommentAdvanced.h"
#include "Platform/GetText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// Collects the parts in a fixed order, each followed by a comma except the colour, which comes
// last. A null font gives an empty string.
QString FontSummary(const TFontProperties *Font)
{
    if (!Font)
        return QString();
    QString text = Font->Name() + QStringLiteral(", ");
    if (Font->Style().testFlag(fsBold))
        text += QStringLiteral("bold, ");
    if (Font->Style().testFlag(fsItalic))
        text += QStringLiteral("italic, ");
    if (Font->Style().testFlag(fsUnderline))
        text += QStringLiteral("underline, ");
    // Only a leading "cl" is cut, so "clBlack" turns into "Black" and a text without that prefix
    // stays whole.
    QString color = ColorToString(Font->Color());
    if (color.startsWith(QLatin1String("cl")))
        color.remove(0, 2);
    return text + QString::number(Font->Size()) + QStringLiteral("pt, ") + color;
}

// --- TCommentPlacement

namespace {

QDoubleSpinBox *marginField(QWidget *Parent, const char *Name)
{
    auto *field = new QDoubleSpinBox(Parent);
    field->setObjectName(QLatin1String(Name));
    // Values outside 0 to 1000 are clamped, and two decimals mean that a stored 0.256 is shown as
    // 0.26 and saved in that rounded form.
    field->setRange(0, 1000);
    field->setSingleStep(0.1);
    field->setDecimals(2);
    return field;
}

QToolButton *toggle(QWidget *Parent, const QString &Caption, const char *Name)
{
    auto *button = new QToolButton(Parent);
    button->setObjectName(QLatin1String(Name));
    button->setText(Caption);
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setMinimumWidth(64);
    return button;
}

} // namespace

// Must run before the other methods, which use the widgets without a null check. The widgets
// belong to Parent through the Qt object tree, not to this struct, and the caller still has to put
// the two groups into a layout.
void TCommentPlacement::Create(QWidget *Parent, const QString &MarginYCaption,
                               const std::function<void()> &OnToggle)
{
    gbPosition = new QGroupBox(QStringLiteral("Position"), Parent);
    gbPosition->setObjectName(QStringLiteral("gbPosition"));
    tbLeft = toggle(gbPosition, QStringLiteral("Left"), "tbLeft");
    tbCenter = toggle(gbPosition, QStringLiteral("Center"), "tbCenter");
    tbRight = toggle(gbPosition, QStringLiteral("Right"), "tbRight");
    Toggles = new QButtonGroup(gbPosition);
    Toggles->setExclusive(true);
    // The button ids are the TCommentPosition values themselves, which lets SetPosition find a
    // button by casting the position to int.
    Toggles->addButton(tbLeft, cpLeft);
    Toggles->addButton(tbCenter, cpCenter);
    Toggles->addButton(tbRight, cpRight);
    // "Right" keeps the distance "Left" has from its edge, "Center" stays in the middle.
    auto *row = new QHBoxLayout(gbPosition);
    row->addWidget(tbLeft);
    row->addStretch(1);
    row->addWidget(tbCenter);
    row->addStretch(1);
    row->addWidget(tbRight);

    gbMargins = new QGroupBox(QStringLiteral("Margins (inch)"), Parent);
    gbMargins->setObjectName(QStringLiteral("gbMargins"));
    lbMarginX = new QLabel(QStringLiteral("Left:"), gbMargins);
    lbMarginX->setObjectName(QStringLiteral("lbMarginX"));
    edMarginX = marginField(gbMargins, "edMarginX");
    lbMarginY = new QLabel(MarginYCaption, gbMargins);
    lbMarginY->setObjectName(QStringLiteral("lbMarginY"));
    edMarginY = marginField(gbMargins, "edMarginY");
    auto *grid = new QGridLayout(gbMargins);
    grid->addWidget(lbMarginX, 0, 0);
    grid->addWidget(edMarginX, 0, 1);
    grid->addWidget(lbMarginY, 0, 2);
    grid->addWidget(edMarginY, 0, 3);

    // The handler keeps a pointer to this struct, so the struct must stay at the same address as
    // long as the group box can send clicks. idClicked comes from user clicks only; after
    // SetPosition the caller has to call UpdateLabels itself.
    QObject::connect(Toggles, &QButtonGroup::idClicked, gbPosition, [this, OnToggle](int) {
        UpdateLabels();
        if (OnToggle)
            OnToggle();
    });
}

// Right is the fallback, so it is also the answer while no toggle is checked.
TCommentPosition TCommentPlacement::Position() const
{
    if (tbLeft->isChecked())
        return cpLeft;
    if (tbCenter->isChecked())
        return cpCenter;
    return cpRight;
}

// A value that has no button leaves the current choice as it is.
void TCommentPlacement::SetPosition(TCommentPosition Value)
{
    if (QAbstractButton *button = Toggles->button(int(Value)))
        button->setChecked(true);
}

void TCommentPlacement::UpdateLabels()
{
    // With Center the label keeps its old text, which does no harm because the X label and field
    // are hidden. The Y field stays visible in all positions.
    const TCommentPosition position = Position();
    if (position == cpLeft)
        lbMarginX->setText(_(QStringLiteral("Left:")));
    else if (position == cpRight)
        lbMarginX->setText(_(QStringLiteral("Right:")));
    lbMarginX->setVisible(position != cpCenter);
    edMarginX->setVisible(position != cpCenter);
}

void TCommentPlacement::SetPixels()
{
    // Goes one way: no method here brings back inches. The range of 0 to 1000 stays, now counted
    // in pixels, and setting no decimals also rounds a value already in a field.
    gbMargins->setTitle(_(QStringLiteral("Margins (pixels)")));
    for (QDoubleSpinBox *field : {edMarginX, edMarginY}) {
        field->setDecimals(0);
        field->setSingleStep(1);
    }
}

// --- TWizardCommonCommentFrame

TWizardCommonCommentFrame::TWizardCommonCommentFrame(QWidget *AOwner) : TCommonWizardFrame(AOwner)
{
    cbComment = new QCheckBox(QStringLiteral("Header"), pnClient);
    cbComment->setObjectName(QStringLiteral("cbComment"));
    edComment = new QComboBox(pnClient);
    edComment->setObjectName(QStringLiteral("edComment"));
    edComment->setEditable(true);
    // Keeps typed text out of the drop-down list, which holds only the macro lines added in
    // Prepare.
    edComment->setInsertPolicy(QComboBox::NoInsert);
    edComment->setMaxVisibleItems(18);
    edComment->setToolTip(
        QStringLiteral("[page] - Page number\r\n[date] - Current date\r\n[LF] - Line Feed"));
    edComment->setEditText(QStringLiteral("[Page Counter]"));

    // No extra callback is needed, since the placement updates its own labels on a click.
    Placement.Create(pnClient, QStringLiteral("Bottom:"), nullptr);

    bnFont = new QPushButton(QStringLiteral("Font..."), pnClient);
    bnFont->setObjectName(QStringLiteral("bnFont"));
    lbFont = new QLabel(pnClient);
    lbFont->setObjectName(QStringLiteral("lbFont"));
    cbPDFEmbedding =
        new QCheckBox(QStringLiteral("Embed font into PDF  [Attention, large size of final PDF]"), pnClient);
    cbPDFEmbedding->setObjectName(QStringLiteral("cbPDFEmbedding"));

    gbNumeration = new QGroupBox(QStringLiteral("Numeration"), pnClient);
    gbNumeration->setObjectName(QStringLiteral("gbNumeration"));
    auto *lbStart = new QLabel(QStringLiteral("Start from:"), gbNumeration);
    edStart = new QSpinBox(gbNumeration);
    edStart->setObjectName(QStringLiteral("edStart"));
    edStart->setRange(1, 1000000000);
    lbStart->setBuddy(edStart);
    auto *lbDigits = new QLabel(QStringLiteral("Digits:"), gbNumeration);
    edDigits = new QSpinBox(gbNumeration);
    edDigits->setObjectName(QStringLiteral("edDigits"));
    edDigits->setRange(1, 10);
    lbDigits->setBuddy(edDigits);
    rbContinuePrev = new QCheckBox(QStringLiteral("Sequential numbering"), gbNumeration);
    rbContinuePrev->setObjectName(QStringLiteral("rbContinuePrev"));
    lbContinuePrev =
        new QLabel(QStringLiteral("(if unchecked the system starts over with each folder)"), gbNumeration);
    lbContinuePrev->setObjectName(QStringLiteral("lbContinuePrev"));
    cbContinuePrevSession = new QCheckBox(QStringLiteral("Session sequential numbering"), gbNumeration);
    cbContinuePrevSession->setObjectName(QStringLiteral("cbContinuePrevSession"));
    lbContinuePrevSession = new QLabel(
        QStringLiteral("(f unchecked the system will start over with a new session)"), gbNumeration);
    lbContinuePrevSession->setObjectName(QStringLiteral("lbContinuePrevSession"));
    bnMore = new QPushButton(QStringLiteral("More..."), gbNumeration);
    bnMore->setObjectName(QStringLiteral("bnMore"));
    auto *numbers = new QGridLayout(gbNumeration);
    numbers->addWidget(lbStart, 0, 0);
    numbers->addWidget(edStart, 0, 1);
    numbers->addWidget(lbDigits, 0, 2);
    numbers->addWidget(edDigits, 0, 3);
    numbers->addWidget(bnMore, 0, 5);
    numbers->setColumnStretch(4, 1);
    numbers->addWidget(rbContinuePrev, 1, 0, 1, 2);
    numbers->addWidget(lbContinuePrev, 1, 2, 1, 4);
    numbers->addWidget(cbContinuePrevSession, 2, 0, 1, 2);
    numbers->addWidget(lbContinuePrevSession, 2, 2, 1, 4);

    auto *groups = new QHBoxLayout;
    groups->addWidget(Placement.gbPosition, 1);
    groups->addWidget(Placement.gbMargins, 1);
    auto *font = new QHBoxLayout;
    font->addWidget(bnFont);
    font->addWidget(lbFont, 1);
    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(cbComment);
    layout->addWidget(edComment);
    layout->addLayout(groups);
    layout->addLayout(font);
    layout->addWidget(cbPDFEmbedding);
    layout->addWidget(gbNumeration);
    layout->addStretch(1);

    connect(cbComment, &QCheckBox::clicked, this, [this] { UpdateEnabled(); });
    connect(cbPDFEmbedding, &QCheckBox::clicked, this, [this] { UpdateEnabled(); });
    // This one uses toggled, which also fires when Load sets the box from code; the clicked
    // signals above fire for the user only, and Load makes up for that by calling UpdateEnabled.
    connect(rbContinuePrev, &QCheckBox::toggled, this, [this] { updateSessionNumbering(); });
    connect(bnFont, &QPushButton::clicked, this, [this] { ChooseFont(); });
    connect(bnMore, &QPushButton::clicked, this, [this] { ShowAdvanced(); });
}

// The text set here is only a starting value: Prepare keeps it while filling the list, and Load
// replaces it once there is a comment to show.
void TWizardCommonCommentFrame::SetCaptions(const QString &Description, const QString &Check,
                                            const QString &Text, const QString &MarginY)
{
    Label1->setText(Description);
    cbComment->setText(Check);
    edComment->setEditText(Text);
    Placement.lbMarginY->setText(MarginY);
}

void TWizardCommonCommentFrame::Prepare()
{
    TCustomProperties *props = Properties();
    FTitle = props ? qobject_cast<TPageTitle *>(props->FindProperty(QStringLiteral("Title"))) : nullptr;
    // The base SelectComment returns null, so only a derived page that overrides it gets something
    // to edit. Both pointers are set before the base Prepare runs.
    FComment = FTitle ? SelectComment(FTitle) : nullptr;
    TCommonWizardFrame::Prepare();
    if (props) {
        // Pixels are used only if the option set has a Boolean property of this name and it is
        // false. Without such a property the margins stay in inches.
        const PPropInfo inches = GetPropInfo(props, QStringLiteral("CommentInInches"));
        if (inches && inches->Kind == tkEnumeration && inches->IsBool && GetOrdProp(props, inches) == 0)
            Placement.SetPixels();
    }
    // Hiding the box does more than tidy the page: Load and Save test it with isHidden and skip
    // the embedding flag for other output formats.
    cbPDFEmbedding->setVisible(
        props && props->GetConvertTypeCmd().compare(QLatin1String("PDF"), Qt::CaseInsensitive) == 0);
    if (FTitle) {
        // Clearing and refilling an editable combo box changes its edit text, so the text is kept
        // aside and put back at the end.
        const QString text = edComment->currentText();
        edComment->clear();
        // The list arrives as one string; "[page]\r\n[date]" becomes the two entries "[page]" and
        // "[date]".
        QStringList lines = FTitle->MacroList().split(u'\n', Qt::SkipEmptyParts);
        for (QString &line : lines)
            line.remove(u'\r');
        edComment->addItems(lines);
        edComment->setEditText(text);
    }
}

void TWizardCommonCommentFrame::Load()
{
    TCommonWizardFrame::Load();
    if (!FComment)
        return;
    BeginUpdate();
    TPageNumeration *numbers = FTitle->Numeration();
    // isHidden tells whether the box itself was hidden in Prepare. isVisible would also be false
    // while the whole page is not on screen, and the flag would then be skipped for PDF too.
    if (!cbPDFEmbedding->isHidden())
        cbPDFEmbedding->setChecked(FComment->Font()->PDFEmbedding());
    // A stored start or length of 0 or less is raised to 1, the lowest value the fields accept,
    // and Save writes that 1 back.
    edStart->setValue(std::max(1, numbers->Start()));
    edDigits->setValue(std::max(1, numbers->Len()));
    rbContinuePrev->setChecked(numbers->ContinuePrevDoc());
    cbContinuePrevSession->setChecked(numbers->ContinuePrevSession());
    cbComment->setChecked(FComment->Visible());
    edComment->setEditText(FComment->Text());
    Placement.SetPosition(FComment->Position());
    Placement.edMarginX->setValue(FComment->Margins().X);
    Placement.edMarginY->setValue(FComment->Margins().Y);
    Placement.UpdateLabels();
    UpdateFontSummary();
    EndUpdate();
    // Comes last because it reads the check boxes filled above, and filling them from code emits
    // no clicked signal.
    UpdateEnabled();
}

// The font's name, size, style and colour are missing here because ChooseFont has already stored
// them. The numbering goes to the title, the rest to the comment.
void TWizardCommonCommentFrame::Save()
{
    TCommonWizardFrame::Save();
    if (!FComment)
        return;
    TPageNumeration *numbers = FTitle->Numeration();
    // A hidden box was not loaded, so writing its state would overwrite the stored flag with a
    // meaningless value.
    if (!cbPDFEmbedding->isHidden())
        FComment->Font()->SetPDFEmbedding(cbPDFEmbedding->isChecked());
    numbers->SetStart(edStart->value());
    numbers->SetLen(edDigits->value());
    numbers->SetContinuePrevDoc(rbContinuePrev->isChecked());
    numbers->SetContinuePrevSession(cbContinuePrevSession->isChecked());
    FComment->SetText(edComment->currentText());
    FComment->SetPosition(Placement.Position());
    FComment->SetMargins(float(Placement.edMarginX->value()), float(Placement.edMarginY->value()));
    FComment->SetVisible(cbComment->isChecked());
}

void TWizardCommonCommentFrame::UpdateEnabled()
{
    const bool on = cbComment->isChecked();
    // The panel's children include its layout as well as its widgets; the cast drops whatever is
    // not a widget. cbComment is left out because otherwise the user could not switch the page on
    // again.
    for (QObject *child : pnClient->children())
        if (auto *w = qobject_cast<QWidget *>(child); w && w != cbComment)
            EnableControlTree(w, on);
    if (on) {
        // Has to follow the loop, so that the session box ends with the state its own rule gives
        // and not the general one.
        updateSessionNumbering();
        if (edComment->currentText().isEmpty() && edComment->count() > 0)
            edComment->setEditText(edComment->itemText(0));
    }
}

void TWizardCommonCommentFrame::updateSessionNumbering()
{
    // Session numbering depends on sequential numbering being both checked and enabled. The second
    // test keeps the session box disabled when sequential numbering is checked but switched off
    // along with the page.
    const bool on = rbContinuePrev->isChecked() && rbContinuePrev->isEnabled();
    cbContinuePrevSession->setEnabled(on);
    lbContinuePrevSession->setEnabled(on);
}

void TWizardCommonCommentFrame::UpdateFontSummary()
{
    lbFont->setText(FComment ? FontSummary(FComment->Font()) : QString());
}

// Works on a copy of the font and writes it back only after the dialog is accepted. From then on
// the change is in the settings, whether or not Save follows.
void TWizardCommonCommentFrame::ChooseFont()
{
    if (!FComment)
        return;
    TFontProperties *font = FComment->Font();
    TFontChoice choice;
    choice.Name = font->Name();
    choice.Size = font->Size();
    choice.Bold = font->Style().testFlag(fsBold);
    choice.Italic = font->Style().testFlag(fsItalic);
    choice.Underline = font->Style().testFlag(fsUnderline);
    choice.StrikeOut = font->Style().testFlag(fsStrikeOut);
    choice.Color = font->Color();
    if (!GlobalFontPicker()->ChooseFont(this, choice))
        return;
    font->SetName(choice.Name);
    font->SetSize(choice.Size);
    // Starts from an empty set, so a style the user has unchecked is removed from the font.
    TFontStyles style;
    style.setFlag(fsBold, choice.Bold);
    style.setFlag(fsItalic, choice.Italic);
    style.setFlag(fsUnderline, choice.Underline);
    style.setFlag(fsStrikeOut, choice.StrikeOut);
    font->SetStyle(style);
    font->SetColor(choice.Color);
    UpdateFontSummary();
}

void TWizardCommonCommentFrame::ShowAdvanced()
{
    // The dialog takes the whole title, so it needs FTitle but not FComment.
    if (FTitle)
        TCommentAdvancedDialog::Execute(FTitle, this);
}
