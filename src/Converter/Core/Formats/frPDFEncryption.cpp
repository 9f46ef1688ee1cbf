/*
 * Edits the encryption options of PDF output: passwords, strength and permissions. Load fills the
 * controls from the options, and Save checks both confirmations before it writes, so a refused
 * save leaves these options as they were. The permission boxes are built from one table, and Load
 * and Save match box and bit by position in it. When encryption is off, Save clears the passwords
 * and permissions but still stores the strength.
 */
#include "Converter/Core/Formats/frPDFEncryption.h"

#include "Common/xAbort.h"
#include "Converter/Core/Prompter.h"
#include "Platform/GetText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

struct TPermissionBox
{
    const char *Caption;
    TPDFUserPermissionType Bit;
};
// The order here is both the order on the page and the index into cbPermissions. A new entry gets
// its box, loading and saving without other changes.
constexpr TPermissionBox kPermissions[] = {
    {"Copy", eupCopy},
    {"Modify", eupModify},
    {"Print", eupPrint},
    {"Form Fill", eupFormFill},
    {"Annotation", eupAnnotation},
    {"Accessibility", eupAccessibility},
    {"Document Assembly", eupDocAssembly},
    {"High Resolution Print", eupHighResPrint},
};

QLineEdit *newPasswordEdit(QWidget *Parent, const char *Name)
{
    auto *edit = new QLineEdit(Parent);
    edit->setObjectName(QLatin1String(Name));
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TWizardPDFEncyptionFrame::TWizardPDFEncyptionFrame(QWidget *AOwner) : TCommonPDFFileWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("You can protect PDF document"));
    cbEncrypt = new QCheckBox(QStringLiteral("Encrypt document"), pnClient);
    cbEncrypt->setObjectName(QStringLiteral("cbEncrypt"));
    gbEncrypt = new QGroupBox(pnClient);
    gbEncrypt->setObjectName(QStringLiteral("gbEncrypt"));
    edOwnerPassword = newPasswordEdit(gbEncrypt, "edOwnerPassword");
    edOwnerConfirm = newPasswordEdit(gbEncrypt, "edOwnerConfirm");
    edUserPassword = newPasswordEdit(gbEncrypt, "edUserPassword");
    edUserConfirm = newPasswordEdit(gbEncrypt, "edUserConfirm");
    cbStrength = new QComboBox(gbEncrypt);
    cbStrength->setObjectName(QStringLiteral("cbStrength"));
    // Load and Save cast between the position in this list and TPDFEncryptionStrength, so the
    // captions must follow the order of the enum's values.
    cbStrength->addItems({QStringLiteral("RC 40 bit"), QStringLiteral("RC 128 bit"),
                          QStringLiteral("AES 128 bit, Acrobat 7"), QStringLiteral("AES 256 bit, Acrobat 9"),
                          QStringLiteral("AES 256 bit, Acrobat X")});
    gbPermissions = new QGroupBox(QStringLiteral("Permissions"), gbEncrypt);
    gbPermissions->setObjectName(QStringLiteral("gbPermissions"));
    auto *permissions = new QGridLayout(gbPermissions);
    for (const TPermissionBox &p : kPermissions) {
        auto *box = new QCheckBox(QLatin1String(p.Caption), gbPermissions);
        // The count before the append is the new box's index, laid out two to a row: index 5,
        // Accessibility, goes to row 5 / 2 = 2 and column 5 % 2 = 1.
        permissions->addWidget(box, int(cbPermissions.size()) / 2, int(cbPermissions.size()) % 2);
        cbPermissions.append(box);
    }

    auto *grid = new QGridLayout(gbEncrypt);
    const auto addRow = [&](int Row, const char *Caption, QWidget *Edit, const char *ConfirmCaption,
                            QWidget *Confirm) {
        grid->addWidget(new QLabel(QLatin1String(Caption), gbEncrypt), Row, 0);
        grid->addWidget(Edit, Row, 1);
        grid->addWidget(new QLabel(QLatin1String(ConfirmCaption), gbEncrypt), Row, 2);
        grid->addWidget(Confirm, Row, 3);
    };
    addRow(0, "Owner password:", edOwnerPassword, "Confirm:", edOwnerConfirm);
    addRow(1, "User password:", edUserPassword, "Confirm:", edUserConfirm);
    grid->addWidget(new QLabel(QStringLiteral("Strength"), gbEncrypt), 2, 0);
    grid->addWidget(cbStrength, 2, 1, 1, 3);
    grid->addWidget(gbPermissions, 3, 0, 1, 4);

    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(cbEncrypt);
    layout->addWidget(gbEncrypt);
    layout->addStretch(1);

    // Disabling the group also disables the edits, the strength and the permissions inside it.
    connect(cbEncrypt, &QCheckBox::toggled, gbEncrypt, &QWidget::setEnabled);
}

void TWizardPDFEncyptionFrame::Load()
{
    TCommonPDFFileWizardFrame::Load();
    if (!FPDF)
        return;
    const TPDFEncryptProperties *encrypt = FPDF->Encrypt();
    cbEncrypt->setChecked(encrypt->IsEncrypt());
    // Set directly, because toggled is not emitted when the box already has the loaded state; a
    // new page with encryption off would otherwise keep the group enabled.
    gbEncrypt->setEnabled(encrypt->IsEncrypt());
    edOwnerPassword->setText(encrypt->OwnerPassword());
    edUserPassword->setText(encrypt->UserPassword());
    // The confirmations are typed again each time.
    edOwnerConfirm->clear();
    edUserConfirm->clear();
    cbStrength->setCurrentIndex(int(encrypt->Strength()));
    for (int i = 0; i < cbPermissions.size(); ++i)
        cbPermissions.at(i)->setChecked(encrypt->UserPermissions().testFlag(kPermissions[i].Bit));
}

void TWizardPDFEncyptionFrame::Save()
{
    TCommonPDFFileWizardFrame::Save();
    if (!FPDF)
        return;
    const bool on = cbEncrypt->isChecked();
    // With encryption on, a stored password has to be confirmed again even if untouched, since
    // Load leaves the confirmation empty; two empty edits match. With encryption off a mismatch is
    // ignored, as the passwords are cleared below anyway.
    if (on && edOwnerPassword->text() != edOwnerConfirm->text()) {
        ShowPrompt(MessageText(QStringLiteral("Owner password not successfully confirmed!")), mtError);
        throw EAbort("owner password not confirmed");
    }
    if (on && edUserPassword->text() != edUserConfirm->text()) {
        ShowPrompt(MessageText(QStringLiteral("User password not successfully confirmed!")), mtError);
        throw EAbort("user password not confirmed");
    }
    TPDFEncryptProperties *encrypt = FPDF->Encrypt();
    encrypt->SetIsEncrypt(on);
    // The index is -1 when no strength is selected, and the stored one then stays.
    if (cbStrength->currentIndex() >= 0)
        encrypt->SetStrength(TPDFEncryptionStrength(cbStrength->currentIndex()));
    // Cleared ahead of the branch, so turning encryption off leaves no permission behind; when it
    // is on, the checked ones are set again at the end.
    encrypt->SetUserPermissions({});
    if (!on) {
        encrypt->SetOwnerPassword(QString());
        encrypt->SetUserPassword(QString());
        return;
    }
    encrypt->SetOwnerPassword(edOwnerPassword->text());
    encrypt->SetUserPassword(edUserPassword->text());
    TPDFUserPermissions permissions;
    for (int i = 0; i < cbPermissions.size(); ++i)
        if (cbPermissions.at(i)->isChecked())
            permissions |= kPermissions[i].Bit;
    encrypt->SetUserPermissions(permissions);
}

void registerPDFEncryption()
{
    RegisterWizardFrame(&TWizardPDFEncyptionFrame::staticMetaObject, QStringLiteral("PDFEncryption"));
}
