#include "Converter/Core/Formats/PDFFileProp.h"

#include "Common/xFileUtil.h"

#include <QPointer>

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
