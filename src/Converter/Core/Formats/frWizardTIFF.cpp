/*
 * Wizard pages that each edit one value of the TIFF options. Prepare finds the "TIFF" entry in the
 * wizard's option set and keeps it in FTIFF; Load then copies a value into the page's control and
 * Save copies it back. While FTIFF is null both skip that copying, so Prepare has to run before
 * them. The three choice pages differ only in what they pass to Setup and reach their property by
 * name at run time, while the quality page calls the typed accessors.
 */
#include "Converter/Core/Formats/frWizardTIFF.h"

#include "Common/cmProp.h"
#include "Common/xRtti.h"
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Converter/Core/Wizard/xWizardControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// Looks the entry up afresh on each call, so FTIFF follows the current option set. A null set, an
// entry that isn't found and an entry of another class all leave FTIFF null, because qobject_cast
// turns both null and a foreign type into null.
void TCommonTIFFWizardFrame::Prepare()
{
    TCommonWizardFrame::Prepare();
    TCustomProperties *props = Properties();
    FTIFF = props ? qobject_cast<TTIFFileProperties *>(props->FindProperty(QStringLiteral("TIFF"))) : nullptr;
}

// --- TTIFFChoiceWizardFrame

TTIFFChoiceWizardFrame::TTIFFChoiceWizardFrame(QWidget *AOwner) : TCommonTIFFWizardFrame(AOwner)
{
    rgValue = new TxRadioGroup(QString(), pnClient);
    rgValue->setObjectName(QStringLiteral("rgValue"));
    auto *layout = new QVBoxLayout(pnClient);
    layout->addWidget(rgValue);
    // The stretch takes the spare height, so the radio group stays at the top of the page.
    layout->addStretch(1);
    // The compression decides which of the other pages apply.
    connect(rgValue, &TxRadioGroup::itemClicked, this, [this] { SaveAndRebuildChecked(); });
}

// Fills the page for one property. FValues runs parallel to the captions: button i stands for
// FValues[i], which is how Load and Save translate between a button and an ordinal. Property has
// to be the exact name GetPropInfo knows, since a name it can't find makes Load and Save pass over
// the value.
void TTIFFChoiceWizardFrame::Setup(const QString &Description, const QString &Title, const char *Property,
                                   const QList<QPair<QString, int>> &Items)
{
    Label1->setText(Description);
    rgValue->setTitle(Title);
    FProperty = Property;
    // Emptied first so that a second Setup replaces the ordinals; leftovers would shift them
    // against the new captions.
    FValues.clear();
    QStringList captions;
    for (const auto &[caption, value] : Items) {
        captions << caption;
        FValues << value;
    }
    rgValue->setItems(captions);
}

void TTIFFChoiceWizardFrame::Load()
{
    TCommonTIFFWizardFrame::Load();
    // Goes from ordinal to button. An ordinal that Setup didn't list gives index -1, as no button
    // stands for it.
    if (const PPropInfo prop = FTIFF ? GetPropInfo(FTIFF, QString::fromLatin1(FProperty)) : nullptr)
        rgValue->setItemIndex(int(FValues.indexOf(int(GetOrdProp(FTIFF, prop)))));
}

void TTIFFChoiceWizardFrame::Save()
{
    TCommonTIFFWizardFrame::Save();
    const int index = rgValue->itemIndex();
    // With no button chosen there is no ordinal to store, so the property keeps its value. The
    // upper bound protects the at() call below.
    if (index < 0 || index >= FValues.size())
        return;
    if (const PPropInfo prop = FTIFF ? GetPropInfo(FTIFF, QString::fromLatin1(FProperty)) : nullptr)
        SetOrdProp(FTIFF, prop, FValues.at(index));
}

TWizardTIFFCompressionFrame::TWizardTIFFCompressionFrame(QWidget *AOwner) : TTIFFChoiceWizardFrame(AOwner)
{
    // The order here is only the display order. What gets stored is the constant beside each
    // caption, so rows can be moved freely as long as each pair stays together.
    Setup(QStringLiteral("Select TIFF image compression"), QStringLiteral("Compression"), "Compression",
          {{QStringLiteral("Uncompressed"), ioTIFF_UNCOMPRESSED},
           {QStringLiteral("LZW compression"), ioTIFF_LZW},
           {QStringLiteral("RLE compression (packbits)"), ioTIFF_PACKBITS},
           {QStringLiteral("JPEG compression"), ioTIFF_JPEG},
           {QStringLiteral("Bilevel Huffman compression (CCITT1D)"), ioTIFF_CCITT1D},
           {QStringLiteral("Bilevel Group 3 CCITT compression, monodimensional (G3FAX1D)"), ioTIFF_G3FAX1D},
           {QStringLiteral("Bilevel Group 3 CCITT compression, bidimensional (G3FAX2D)"), ioTIFF_G3FAX2D},
           {QStringLiteral("Bilevel Group 4 CCITT compression, bidimensional (G4FAX)"), ioTIFF_G4FAX}});
}

TWizardTIFFPhotometFrame::TWizardTIFFPhotometFrame(QWidget *AOwner) : TTIFFChoiceWizardFrame(AOwner)
{
    Setup(QStringLiteral("Select TIFF photometric interpretation"),
          QStringLiteral("Photometric interpretation"), "PhotometInterpret",
          {{QStringLiteral("White is zero"), ioTIFF_WHITEISZERO},
           {QStringLiteral("Black is zero"), ioTIFF_BLACKISZERO},
           {QStringLiteral("RGB"), ioTIFF_RGB},
           {QStringLiteral("RGB Palette"), ioTIFF_RGBPALETTE},
           {QStringLiteral("Transparent mask"), ioTIFF_TRANSPMASK},
           {QStringLiteral("CMYK"), ioTIFF_CMYK},
           {QStringLiteral("YCBCR"), ioTIFF_YCBCR},
           {QStringLiteral("CIELAB"), ioTIFF_CIELAB}});
}

TWizardTIFFJPEGColorSpaceFrame::TWizardTIFFJPEGColorSpaceFrame(QWidget *AOwner)
    : TTIFFChoiceWizardFrame(AOwner)
{
    Setup(QStringLiteral("Select the color space of JPEG compressed images"), QStringLiteral("Color space"),
          "JPEGColorSpace",
          {{QStringLiteral("RGB"), ioJPEG_RGB},
           {QStringLiteral("Gray levels"), ioJPEG_GRAYLEV},
           {QStringLiteral("YCbCr"), ioJPEG_YCbCr},
           {QStringLiteral("CMYK"), ioJPEG_CMYK},
           {QStringLiteral("YCbCrK"), ioJPEG_YCbCrK}});
}

// --- TWizardTIFFJPEGQualityFrame

TWizardTIFFJPEGQualityFrame::TWizardTIFFJPEGQualityFrame(QWidget *AOwner) : TCommonTIFFWizardFrame(AOwner)
{
    Label1->setText(QStringLiteral("Select the quality of JPEG compressed images"));
    auto *label = new QLabel(QStringLiteral("JPEG Quality (1-100):"), pnClient);
    edQuality = new QSpinBox(pnClient);
    edQuality->setObjectName(QStringLiteral("edQuality"));
    // QSpinBox clamps to this range: a stored 0 would show as 1, and a following Save would write
    // 1.
    edQuality->setRange(1, 100);
    label->setBuddy(edQuality);
    auto *row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edQuality);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(pnClient);
    layout->addLayout(row);
    layout->addStretch(1);
}

// The base Load runs first, as in the choice pages; without a TIFF entry the spin box keeps what
// it shows.
void TWizardTIFFJPEGQualityFrame::Load()
{
    TCommonTIFFWizardFrame::Load();
    if (FTIFF)
        edQuality->setValue(FTIFF->JPEGQuality());
}

void TWizardTIFFJPEGQualityFrame::Save()
{
    TCommonTIFFWizardFrame::Save();
    if (FTIFF)
        FTIFF->SetJPEGQuality(edQuality->value());
}

// Ties each page class to the name it is registered under. The meta-object stands for the class,
// and the Q_INVOKABLE constructors allow a page to be created from it.
void registerWizardTIFF()
{
    RegisterWizardFrame(&TWizardTIFFCompressionFrame::staticMetaObject, QStringLiteral("TIFFCompression"));
    RegisterWizardFrame(&TWizardTIFFPhotometFrame::staticMetaObject, QStringLiteral("TIFFPhotometInterpret"));
    RegisterWizardFrame(&TWizardTIFFJPEGColorSpaceFrame::staticMetaObject,
                        QStringLiteral("TIFFJPEGColorSpace"));
    RegisterWizardFrame(&TWizardTIFFJPEGQualityFrame::staticMetaObject, QStringLiteral("TIFFJPEGQuality"));
}
