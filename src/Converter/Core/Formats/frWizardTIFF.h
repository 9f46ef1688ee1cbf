// The TIFF pages: compression ("TIFFCompression"), photometric interpretation
// ("TIFFPhotometInterpret"), the colour space ("TIFFJPEGColorSpace") and quality
// ("TIFFJPEGQuality") of JPEG-compressed TIFF. Each edits one value of the "TIFF" set of the
// wizard's option set; without one it edits nothing.
#pragma once
#include "Converter/Core/Wizard/cmWizardFrame.h"

#include <QList>

class QSpinBox;
class TTIFFileProperties;
class TxRadioGroup;

class TCommonTIFFWizardFrame : public TCommonWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCommonTIFFWizardFrame(QWidget *AOwner = nullptr) : TCommonWizardFrame(AOwner) {}
    void Prepare() override;
    TTIFFileProperties *TIFF() const { return FTIFF; }

protected:
    TTIFFileProperties *FTIFF = nullptr;
};

// One value of an enumeration chosen from a radio group; Values: the ordinals of the items.
class TTIFFChoiceWizardFrame : public TCommonTIFFWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTIFFChoiceWizardFrame(QWidget *AOwner = nullptr);
    void Load() override;
    void Save() override;

    TxRadioGroup *rgValue = nullptr;

protected:
    void Setup(const QString &Description, const QString &Title, const char *Property,
               const QList<QPair<QString, int>> &Items);

private:
    QByteArray FProperty;
    QList<int> FValues;
};

class TWizardTIFFCompressionFrame : public TTIFFChoiceWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardTIFFCompressionFrame(QWidget *AOwner = nullptr);
};

class TWizardTIFFPhotometFrame : public TTIFFChoiceWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardTIFFPhotometFrame(QWidget *AOwner = nullptr);
};

class TWizardTIFFJPEGColorSpaceFrame : public TTIFFChoiceWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardTIFFJPEGColorSpaceFrame(QWidget *AOwner = nullptr);
};

class TWizardTIFFJPEGQualityFrame : public TCommonTIFFWizardFrame
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TWizardTIFFJPEGQualityFrame(QWidget *AOwner = nullptr);
    void Load() override;
    void Save() override;

    QSpinBox *edQuality = nullptr;
};

void registerWizardTIFF();
