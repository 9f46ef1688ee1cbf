/*
 * Edits the document properties of a PDF output: information texts, PDF/A, a few options and the
 * initial view. The constructor builds the controls, Prepare fills the three view lists, Load
 * copies FPDF into the controls and Save copies them back. The lists are tied to their enums by
 * position alone, so Prepare must run before Load, and the order of the items must match the enum
 * values. A click on PDF/A, fast web view or font embedding saves at once and rebuilds the page
 * list.
 */
#include "Converter/Core/Formats/frWizardPDFDocInfo.h"

#include "Converter/Core/Formats/PDF/xPDF7.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

// Clearing first lets Prepare run again without doubling the items. It also drops the selection,
// which Load sets afterwards.
void fillTranslated(QComboBox *Combo, std::initializer_list<const char *> Items)
{
    Combo->clear();
    for (const char *item : Items)
        Combo->addItem(_(QString::fromLatin1(item)));
}

} // namespace

TWizardPdfDocInfoFrame::TWizardPdfDocInfoFrame(QWidget *AOwner) : TCommonPDFFileWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Document information"));
    auto *grid = new QGridLayout(pnClient);
    int row = 0;
    // row is captured by reference, so each call takes the next row: the five texts fill rows 0 to
    // 4 and the first check box lands on row 5. The edit spans three of the four columns.
    const auto addEdit = [&](const char *Caption, const char *Name) {
        auto *label = new QLabel(QLatin1String(Caption), pnClient);
        auto *edit = new QLineEdit(pnClient);
        edit->setObjectName(QLatin1String(Name));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1, 1, 3);
        ++row;
        return edit;
    };
    edAuthor = addEdit("Author:", "edAuthor");
    edCreator = addEdit("Creator:", "edCreator");
    edKeywords = addEdit("Keywords:", "edKeywords");
    edSubject = addEdit("Subject:", "edSubject");
    edTitle = addEdit("Title:", "edTitle");

    cbNonSearch = new QCheckBox(QStringLiteral("Non-searchable document"), pnClient);
    cbNonSearch->setObjectName(QStringLiteral("cbNonSearch"));
    grid->addWidget(cbNonSearch, row++, 0, 1, 4);
    cbPDFA = new QCheckBox(QStringLiteral("PDF/A"), pnClient);
    cbPDFA->setObjectName(QStringLiteral("cbPDFA"));
    cbPDFVer = new QComboBox(pnClient);
    cbPDFVer->setObjectName(QStringLiteral("cbPDFVer"));
    // The order carries meaning: Load and Save convert between an item's index and TPDFA_Ver by a
    // difference of one.
    cbPDFVer->addItems({QStringLiteral("PDF/A-1b"), QStringLiteral("PDF/A-2b"), QStringLiteral("PDF/A-2u"),
                        QStringLiteral("PDF/A-3b"), QStringLiteral("PDF/A-3u")});
    grid->addWidget(cbPDFA, row, 0);
    grid->addWidget(cbPDFVer, row++, 1);
    cbLinearized = new QCheckBox(QStringLiteral("Fast Web view (liniarized)"), pnClient);
    cbLinearized->setObjectName(QStringLiteral("cbLinearized"));
    grid->addWidget(cbLinearized, row++, 0, 1, 4);
    cbFontEmbedding = new QCheckBox(QStringLiteral("Font embedding"), pnClient);
    cbFontEmbedding->setObjectName(QStringLiteral("cbFontEmbedding"));
    grid->addWidget(cbFontEmbedding, row, 0);
    grid->addWidget(new QLabel(QStringLiteral("(Attention, large size of final PDF)"), pnClient), row++, 1, 1,
                    3);

    auto *line = new QFrame(pnClient);
    line->setObjectName(QStringLiteral("bvLine"));
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, row++, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Initial view:"), pnClient), row++, 0, 1, 4);
    // Like addEdit, but the lists stay empty here, because their items are translated when Prepare
    // fills them.
    const auto addList = [&](const char *Caption, const char *Name) {
        auto *label = new QLabel(QLatin1String(Caption), pnClient);
        auto *combo = new QComboBox(pnClient);
        combo->setObjectName(QLatin1String(Name));
        label->setBuddy(combo);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1, 1, 2);
        ++row;
        return combo;
    };
    cbPageLayout = addList("Page layout:", "cbPageLayout");
    cbPageMode = addList("Page mode:", "cbPageMode");
    cbZoom = addList("Default zoom:", "cbZoom");
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);

    // cbNonSearch is left out, so a click on it is stored only when the page is next saved. Since
    // setChecked does not emit clicked, Load does not set off optionClicked.
    for (QCheckBox *box : {cbPDFA, cbLinearized, cbFontEmbedding})
        connect(box, &QCheckBox::clicked, this, [this] { optionClicked(); });
}

void TWizardPdfDocInfoFrame::Prepare()
{
    TCommonPDFFileWizardFrame::Prepare();
    // The index of an item is the numeric value of TPDFPageLayout, and the next two lists follow
    // TPDFPageMode and TPDFZoomMode likewise. Inserting or moving an item would change what Load
    // shows and Save stores.
    fillTranslated(cbPageLayout,
                   {"Single page", "One column", "Two columns, odd-numbered pages on left",
                    "Two columns, odd-numbered pages on right", "Two pages, odd-numbered pages on left",
                    "Two pages, odd-numbered pages on right", "No preference"});
    fillTranslated(cbPageMode, {"Normal view", "Show the outlines pane", "Show the thumbnails pane",
                                "Show the document in full screen mode",
                                "Optional content group panel visible", "Attachments panel visible"});
    fillTranslated(cbZoom, {"Default", "Fit in windows", "Fit to width", "10%", "25%", "50%", "75%", "100%",
                            "150%", "200%", "400%"});
    // Also hidden when there are no PDF properties to ask.
    cbPDFA->setVisible(FPDF && FPDF->Features().testFlag(pftPDFA));
}

void TWizardPdfDocInfoFrame::Load()
{
    TCommonPDFFileWizardFrame::Load();
    if (!FPDF)
        return;
    const TPDFInfoProperties *info = FPDF->Info();
    edAuthor->setText(info->Author);
    edCreator->setText(info->Creator);
    edKeywords->setText(info->Keywords);
    edSubject->setText(info->Subject);
    edTitle->setText(info->GetTitle());
    cbPDFA->setChecked(FPDF->PDFA());
    cbPDFVer->setEnabled(FPDF->PDFA());
    // The level counts from 1 and the list from 0: level 2 selects index 1, "PDF/A-2b". With PDF/A
    // off, -1 leaves the list without a selection.
    cbPDFVer->setCurrentIndex(FPDF->PDFA() ? int(FPDF->PDFA_Ver()) - 1 : -1);
    cbNonSearch->setChecked(FPDF->Options().testFlag(poNoSearchable));
    cbLinearized->setChecked(FPDF->Options().testFlag(poLinearized));
    // Any embedding mode other than feNone shows as checked, since the box has only two states.
    cbFontEmbedding->setChecked(FPDF->FontEmbedding() != feNone);
    const TPDFViewProperties *view = FPDF->View();
    cbPageLayout->setCurrentIndex(int(view->PageLayout));
    cbPageMode->setCurrentIndex(int(view->PageMode));
    cbZoom->setCurrentIndex(int(view->PageZoom));
}

void TWizardPdfDocInfoFrame::Save()
{
    TCommonPDFFileWizardFrame::Save();
    if (!FPDF)
        return;
    TPDFInfoProperties *info = FPDF->Info();
    info->Author = edAuthor->text();
    info->Creator = edCreator->text();
    info->Keywords = edKeywords->text();
    info->Subject = edSubject->text();
    info->SetTitle(edTitle->text());
    // PDF/A is set before its level, and the next test asks the property rather than the box, so a
    // level is stored only when PDF/A is really on.
    FPDF->SetPDFA(cbPDFA->isChecked());
    if (FPDF->PDFA() && cbPDFVer->currentIndex() >= 0)
        FPDF->SetPDFA_Ver(TPDFA_Ver(cbPDFVer->currentIndex() + 1));
    // Read after the PDF/A setters and changed flag by flag, so options that have no control on
    // this page keep their values.
    TPDFOptions options = FPDF->Options();
    options.setFlag(poNoSearchable, cbNonSearch->isChecked());
    options.setFlag(poLinearized, cbLinearized->isChecked());
    FPDF->SetOptions(options);
    FPDF->SetFontEmbedding(cbFontEmbedding->isChecked() ? feSubset : feNone);
    TPDFViewProperties *view = FPDF->View();
    // An index of -1 means nothing is selected. It is no valid enum value, so the stored setting
    // is kept; the same holds for the next two lists.
    if (cbPageLayout->currentIndex() >= 0)
        view->PageLayout = TPDFPageLayout(cbPageLayout->currentIndex());
    if (cbPageMode->currentIndex() >= 0)
        view->PageMode = TPDFPageMode(cbPageMode->currentIndex());
    if (cbZoom->currentIndex() >= 0)
        view->PageZoom = TPDFZoomMode(cbZoom->currentIndex());
}

// The list must be adjusted before saving, because Save reads it. Turning PDF/A on with no level
// selected moves the index from -1 to 1, which Save stores as level 2.
void TWizardPdfDocInfoFrame::optionClicked()
{
    cbPDFVer->setEnabled(cbPDFA->isChecked());
    // Below PDF/A-2b (none or 1b) the level becomes 2b.
    if (cbPDFA->isChecked() && cbPDFVer->currentIndex() < 1)
        cbPDFVer->setCurrentIndex(1);
    SaveAndRebuild();
}

void registerWizardPDFDocInfo()
{
    RegisterWizardFrame(&TWizardPdfDocInfoFrame::staticMetaObject, QStringLiteral("PDFDocInfo"));
}
