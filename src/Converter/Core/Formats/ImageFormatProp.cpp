/*
 * Keeps the chosen image layout within what the output supports. Changes go through
 * SetImageOptions, which silently ignores a value missing from ImageFeatures, so the owner has to
 * fill that set before it selects a layout.
 */
#include "Converter/Core/Formats/ImageFormatProp.h"

#include <QGuiApplication>
#include <QScreen>

TImageFormatProperties::TImageFormatProperties(TCustomProperties *AOwner)
    : TCustomFormatProperties(AOwner), FMosaic(new TImageMosaicProperties(this))
{
    // Without a primary screen the width stays 0.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        FOnePageWidth = screen->geometry().width();
}

TImageFormatProperties::~TImageFormatProperties() = default;

void TImageFormatProperties::SetImageOptions(TImageFormatFeatureType Value)
{
    if (ImageFeatures.Contains(Value))
        FImageOptions = Value;
}

bool TImageFormatProperties::CmdBreakByPages() const
{
    // The set is checked again because it is public and may shrink after the option was stored.
    return ImageFeatures.Contains(iffBreakByPages) && FImageOptions == iffBreakByPages;
}

void TImageFormatProperties::SetCmdBreakByPages(bool Value)
{
    SetImageOptions(Value ? iffBreakByPages : iffOneLongPage);
}

bool TImageFormatProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!Properties)
        return false;
    static const char *const types[] = {"JPEG", "JPG", "TIFF", "TIF"};
    bool image = false;
    for (const char *t : types)
        image = image || Properties->IsConvertTo(QLatin1String(t));
    if (!image)
        return false;
    // Any other page name is shown for the image types above.
    if (Page.compare(QLatin1String("ImagePages"), Qt::CaseInsensitive) == 0)
        return ImageFeatures.Contains(iffBreakByPages);
    return true;
}
