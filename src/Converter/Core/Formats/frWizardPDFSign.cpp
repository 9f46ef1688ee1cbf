/*
 * Edits the signing settings of a PDF output. Load copies the certificate path, the password and
 * the signature texts from FPDF->Sign() into the edits, and Save copies them back unchanged.
 * Nothing is checked here and CanNext is true throughout, so the page can be left with its fields
 * empty. ChooseCertificate changes only the edit, and its choice reaches the properties with the
 * next Save.
 */
#include "Converter/Core/Formats/frWizardPDFSign.h"

#include "Common/dmHelp.h"
#include "Converter/Core/FilePicker.h"
#include "Converter/Core/Wizard/xWizardControls.h"
#include "Platform/GetText.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TWizardPDFSignFrame::TWizardPDFSignFrame(QWidget *AOwner) : TCommonPDFFileWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Sign pdf document"));
    auto *frame = new QFrame(pnClient);
    frame->setObjectName(QStringLiteral("bvFrame"));
    frame->setFrameShape(QFrame::Box);
    // Drawn in the page's border colour.
    QPalette pal = frame->palette();
    // A plain box frame draws its line in the WindowText colour, so this is the role to change.
    pal.setColor(QPalette::WindowText, GetSkinPanelColor());
    frame->setPalette(pal);
    auto *grid = new QGridLayout(frame);

    grid->addWidget(new QLabel(QStringLiteral("Certificate (pfx file)"), frame), 0, 0);
    edPFXFile = new TButtonEdit(frame);
    edPFXFile->setObjectName(QStringLiteral("edPFXFile"));
    grid->addWidget(edPFXFile, 0, 1);
    // Row 0 holds the certificate edit, so the edits made by addEdit start at row 1.
    int row = 1;
    const auto addEdit = [&](const char *Caption, const char *Name) {
        auto *label = new QLabel(QLatin1String(Caption), frame);
        auto *edit = new QLineEdit(frame);
        edit->setObjectName(QLatin1String(Name));
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
        return edit;
    };
    edPFXPassword = addEdit("Certificate password:", "edPFXPassword");
    // This changes only what is drawn. text() still returns what was typed, and Save depends on
    // that.
    edPFXPassword->setEchoMode(QLineEdit::Password);
    edLocation = addEdit("Location:", "edLocation");
    edContact = addEdit("Contact:", "edContact");
    edReason = addEdit("Reason:", "edReason");
    edSignName = addEdit("Sign Name:", "edSignName");
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(frame);
    layout->addStretch(1);

    connect(edPFXFile, &TButtonEdit::buttonClicked, this, [this] { ChooseCertificate(); });
}

// Without PDF properties the edits keep what they hold, and Save likewise writes nothing.
void TWizardPDFSignFrame::Load()
{
    TCommonPDFFileWizardFrame::Load();
    if (!FPDF)
        return;
    const TPDFSignProperties *sign = FPDF->Sign();
    edPFXFile->setText(sign->PFXFile);
    edPFXPassword->setText(sign->PFXPassword);
    edLocation->setText(sign->Location);
    edContact->setText(sign->Contact);
    edReason->setText(sign->Reason);
    edSignName->setText(sign->SignName);
}

void TWizardPDFSignFrame::Save()
{
    TCommonPDFFileWizardFrame::Save();
    if (!FPDF)
        return;
    TPDFSignProperties *sign = FPDF->Sign();
    sign->PFXFile = edPFXFile->text();
    sign->PFXPassword = edPFXPassword->text();
    sign->Location = edLocation->text();
    sign->Contact = edContact->text();
    sign->Reason = edReason->text();
    sign->SignName = edSignName->text();
}

// The current path goes in as the start value and the chosen one comes back in the same variable.
// The edit is changed only when the picker returns true, so a cancelled dialog leaves it alone.
void TWizardPDFSignFrame::ChooseCertificate()
{
    // Qt separates filters with two semicolons. The patterns stay outside the translated texts, so
    // a translation cannot alter them.
    const QString filter = _(QStringLiteral("PFX files")) + QStringLiteral(" (*.pfx);;") +
                           _(QStringLiteral("Any files")) + QStringLiteral(" (*)");
    QString name = edPFXFile->text();
    if (GlobalFilePicker()->OpenFileName(this, _(QStringLiteral("Open sertificate file")), filter, name))
        edPFXFile->setText(name);
}

void registerWizardPDFSign()
{
    RegisterWizardFrame(&TWizardPDFSignFrame::staticMetaObject, QStringLiteral("PDFSign"));
}
