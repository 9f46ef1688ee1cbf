#include "Converter/Core/Formats/PDFFileProp.h"

#include "Common/xFileUtil.h"

#include <QPointer>

static_assert(int(eupCopy) == ppCopy && int(eupModify) == ppModify && int(eupPrint) == ppPrint &&
              int(eupFormFill) == ppFormFill && int(eupAnnotation) == ppAnnotation &&
              int(eupAccessibility) == ppAccessibility && int(eupDocAssembly) == ppDocAssembly &&
              int(eupHighResPrint) == ppHighResPrint);
static_assert(int(es40) == psRC4_40 && int(es128RC) == psRC4_128 && int(es128AES) == psAES_128 &&
              int(es256AES) == psAES_256 && int(es256AES_10X) == psAES_256R6);
static_assert(int(ppmShowAttachments) == 5 && int(plTwoPagesOddRight) == 5 && int(plNoPreference) == 6);

namespace {

[[noreturn]] void raise(const TxPDF &Pdf)
{
    throw EPDFError(Pdf.LastErrorStr().toStdString());
}

void load(TxPDF &Pdf, const QString &FileName, const QString &Password = QString())
{
    if (!Pdf.LoadFromFile(FileName, Password))
        raise(Pdf);
}

void save(TxPDF &Pdf, const QString &FileName)
{
    if (!Pdf.SaveToFile(FileName))
        raise(Pdf);
}

} // namespace

// --- TPDFSignProperties

bool TPDFSignProperties::IsSign() const
{
    return !PFXFile.isEmpty() && !PFXPassword.isEmpty() && !SignName.isEmpty();
}

// --- TPDFEncryptProperties

void TPDFEncryptProperties::SetOwnerPassword(const QString &Value)
{
    FOwnerPassword = Value;
    if (!Value.isEmpty())
        FIsEncrypt = true;
}

void TPDFEncryptProperties::SetUserPassword(const QString &Value)
{
    FUserPassword = Value;
    if (!Value.isEmpty())
        FIsEncrypt = true;
}

// --- TPDFViewProperties

bool TPDFViewProperties::IsDefault() const
{
    return PageLayout == plNoPreference && PageMode == ppmNormalView && PageZoom == pzmDefault;
}

int TPDFViewProperties::ZoomValue(TPDFZoomMode Zoom)
{
    static constexpr int values[] = {0, -1, -2, 10, 25, 50, 75, 100, 150, 200, 400};
    static_assert(std::size(values) == pzm400 + 1);
    return Zoom >= pzmDefault && Zoom <= pzm400 ? values[Zoom] : 0;
}

void TPDFViewProperties::UpdateDocument(TxPDF &Pdf) const
{
    Pdf.SetPageMode(PageMode);
    Pdf.SetPageLayout(PageLayout);
    if (PageZoom != pzmDefault)
        Pdf.SetOpenActionDestination(1, ZoomValue(PageZoom));
    else
        Pdf.ClearOpenAction();
}

bool TPDFViewProperties::UpdateDocument(const QString &FileName) const
{
    TxPDF pdf;
    if (!pdf.LoadFromFile(FileName))
        return false;
    UpdateDocument(pdf);
    return pdf.SaveToFile(FileName);
}

// --- TPDFFileProperties

TPDFFileProperties::TPDFFileProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FSign(new TPDFSignProperties(this)),
      FEncrypt(new TPDFEncryptProperties(this)), FInfo(new TPDFInfoProperties(false, this)),
      FView(new TPDFViewProperties(this))
{
    if (!AOwner)
        return;
    // The owner keeps the interceptor as long as it lives; this set may go first.
    QPointer<TPDFFileProperties> self(this);
    QPointer<TCustomProperties> owner(AOwner);
    AOwner->RegisterConvertTypeInterceptor(QStringLiteral("pdfa"), [self, owner](const QString &) {
        if (owner)
            owner->SetConvertTypeStr(QStringLiteral("pdf"));
        if (self)
            self->SetPDFA(true);
    });
}

bool TPDFFileProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!Properties)
        Properties = Owner();
    if (!Properties || !Properties->IsConvertTo(QStringLiteral("PDF")))
        return false;
    if (Page.compare(QLatin1String("PDFEncryption"), Qt::CaseInsensitive) == 0)
        return !FPDFA;
    return true;
}

void TPDFFileProperties::SetPDFA(bool Value)
{
    if (Value == FPDFA)
        return;
    FPDFA = Value;
    if (!Value)
        return;
    SetVersion(QStringLiteral("1.7"));
    if (FPDFA_Ver == pdfa_none)
        FPDFA_Ver = pdfa_2b;
}

void TPDFFileProperties::SetVersion(const QString &Value)
{
    // An empty text is "not chosen", as after creation, so that it survives being stored.
    if (Value.isEmpty()) {
        FVersion.clear();
        FMinorVersion = 4;
        return;
    }
    const qsizetype dot = Value.indexOf(u'.');
    bool ok = false;
    int minor = (dot < 0 ? Value : Value.mid(dot + 1)).toInt(&ok);
    if (!ok)
        minor = 4;
    if (minor < 1 || minor > 9)
        minor = 5;
    FMinorVersion = minor;
    FVersion = QStringLiteral("1.") + QString::number(minor);
}

int TPDFFileProperties::VersionInt() const
{
    if (FVersion.size() >= 3 && FVersion.at(2).isDigit())
        return FVersion.at(2).digitValue();
    return 5;
}

QString TPDFFileProperties::cmdSplitSize() const
{
    return FormatFileSize(SplitSize, true);
}

void TPDFFileProperties::SetcmdSplitSize(const QString &Value)
{
    SplitSize = StrToByteSize(Value);
}

void TPDFFileProperties::SetInfo(TxPDF &Pdf) const
{
    const QString company = QString::fromLatin1(PDFCompanyName);
    Pdf.SetInformation(pikAuthor, FInfo->Author);
    Pdf.SetInformation(pikCreator, FInfo->Creator.isEmpty() ? company : FInfo->Creator);
    Pdf.SetInformation(pikKeywords, FInfo->Keywords);
    Pdf.SetInformation(pikSubject, FInfo->Subject);
    Pdf.SetInformation(pikTitle, FInfo->GetTitle());
    Pdf.SetInformation(pikProducer, FInfo->Producer.isEmpty() ? company : FInfo->Producer);
}

void TPDFFileProperties::DASetInfo(TxPDF &Pdf, int Handle) const
{
    const QString company = QString::fromLatin1(PDFCompanyName);
    if (!Pdf.DASetInformation(Handle, QStringLiteral("Author"), FInfo->Author))
        throw std::logic_error("Assertion failed: the document information cannot be written");
    Pdf.DASetInformation(Handle, QStringLiteral("Creator"),
                         FInfo->Creator.isEmpty() ? company : FInfo->Creator);
    Pdf.DASetInformation(Handle, QStringLiteral("Keywords"), FInfo->Keywords);
    Pdf.DASetInformation(Handle, QStringLiteral("Subject"), FInfo->Subject);
    Pdf.DASetInformation(Handle, QStringLiteral("Title"), FInfo->GetTitle());
    Pdf.DASetInformation(Handle, QStringLiteral("Producer"),
                         FInfo->Producer.isEmpty() ? company : FInfo->Producer);
}

void TPDFFileProperties::EncryptFile(const QString &FileName) const
{
    const QString owner = FEncrypt->OwnerPassword();
    if (owner.isEmpty())
        return;
    const QString user = FEncrypt->UserPassword().isEmpty() ? owner : FEncrypt->UserPassword();
    TxPDF pdf;
    load(pdf, FileName);
    if (!pdf.Encrypt(owner, user, FEncrypt->Strength(), 0))
        raise(pdf);
    save(pdf, FileName);
}

void TPDFFileProperties::FixProducer(const QString &FileName, const TPDFInfoProperties *AInfo) const
{
    QString owner = FEncrypt->OwnerPassword();
    const QString user = FEncrypt->UserPassword();
    if (owner.isEmpty() && user.isEmpty()) {
        ApplyPdfDocInfo(FileName, AInfo, true);
        return;
    }
    if (owner.isEmpty())
        owner = user; // nobody gets more rights than the user who opens it
    TxPDF pdf;
    load(pdf, FileName);
    if (!pdf.Encrypt(owner, user, psAES_128, int(FEncrypt->UserPermissions())))
        raise(pdf);
    SetInfo(pdf);
    save(pdf, FileName);
}

void TPDFFileProperties::Linearize(const QString &FileName) const
{
    if (!FOptions.testFlag(poLinearized))
        return;
    TxPDF pdf;
    load(pdf, FileName, FEncrypt->IsEncrypt() ? FEncrypt->OwnerPassword() : QString());
    pdf.SetLinearize(true);
    save(pdf, FileName);
}

bool TPDFFileProperties::ApplyOutputPass(const QString &FileName, TPDFOutputForm Form, QString *Error,
                                         const TPDFOutputLog &Log) const
{
    TxPDF pdf;
    QString why;
    if (!pdf.LoadFromFile(FileName) || !ApplyOutputPass(pdf, Form, &why, Log) || !pdf.SaveToFile(FileName)) {
        if (Error)
            *Error = why.isEmpty() ? pdf.LastErrorStr() : why;
        return false;
    }
    return true;
}

bool TPDFFileProperties::ApplyOutputPass(TxPDF &Pdf, const QString &Dest, TPDFOutputForm Form, QString *Error,
                                         const TPDFOutputLog &Log, int Minor) const
{
    if (!ApplyOutputPass(Pdf, Form, Error, Log, Minor))
        return false;
    if (!Pdf.SaveToFile(Dest)) {
        if (Error)
            *Error = Pdf.LastErrorStr();
        return false;
    }
    return true;
}

bool TPDFFileProperties::ApplyOutputPass(TxPDF &Pdf, TPDFOutputForm Form, QString *Error,
                                         const TPDFOutputLog &Log, int Minor) const
{
    auto warn = [&](const QString &Text) {
        if (Log)
            Log(liWarning, Text);
    };
    // The output carries the protection these options ask for and no other: a protected source
    // that opened without a password is written without its protection.
    Pdf.RemoveProtection();
    // Likewise it is PDF/A only where this pass finds the content meets the level: a claim the
    // file brought along (a joined PDF/A input's) goes.
    Pdf.RemovePDFAClaim();
    SetInfo(Pdf);
    if (!FView->IsDefault())
        FView->UpdateDocument(Pdf);
    if (FPDFA) {
        // The level chosen is claimed only when the content meets it; otherwise the file is
        // written as it is, without the identification. PDF/A is never protected.
        const TPDFA_Ver level = FPDFA_Ver == pdfa_none ? pdfa_2b : FPDFA_Ver;
        static const char *const levelNames[] = {"", "1b", "2b", "2u", "3b", "3u"};
        const QString name = QStringLiteral("PDF/A-") + QLatin1String(levelNames[level]);
        const QString obstacle = Pdf.PDFAObstacle(level);
        if (obstacle.isEmpty()) {
            Pdf.SetPDFAModeEx(level, false);
        } else {
            Pdf.SetPDFAModeEx(pdfa_none, false);
            Pdf.SetVersion(QStringLiteral("1.") + QString::number(Minor > 0 ? Minor : VersionInt()));
            warn(QStringLiteral("The PDF is written without the %1 identification: %2").arg(name, obstacle));
        }
        if (Form == pofFinal && FEncrypt->IsEncrypt())
            warn(
                QStringLiteral("PDF/A documents cannot be protected: the PDF is written without a password"));
    } else {
        Pdf.SetVersion(QStringLiteral("1.") + QString::number(Minor > 0 ? Minor : VersionInt()));
        Pdf.SetObjectStreams(true);
        if (Form == pofFinal && FEncrypt->IsEncrypt() &&
            !(FEncrypt->OwnerPassword().isEmpty() && FEncrypt->UserPassword().isEmpty())) {
            const QString user = FEncrypt->UserPassword();
            const QString owner = FEncrypt->OwnerPassword().isEmpty() ? user : FEncrypt->OwnerPassword();
            if (!Pdf.Encrypt(owner, user, FEncrypt->Strength(), int(FEncrypt->UserPermissions()))) {
                if (Error)
                    *Error = Pdf.LastErrorStr();
                return false;
            }
        }
    }
    if (Form == pofFinal && FOptions.testFlag(poLinearized))
        Pdf.SetLinearize(true);
    if (Form == pofFinal && FSign->IsSign())
        warn(QStringLiteral("Signing is not available: the PDF is not signed"));
    return true;
}
