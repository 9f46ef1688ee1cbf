/*
 * Holds the pixel size and resolution of picture outputs and passes a changed resolution on to the
 * TIFF and JPEG sets of the same owner. SetDPI stores first, then finds the other sets by name and
 * writes their DPI property. A flag kept per thread is up during the TIFF write, because those two
 * sets keep each other equal and could otherwise call back and forth.
 */
#include "Converter/Core/Formats/PictureProp.h"

#include "Converter/Core/Formats/CommentProp.h"

namespace {
thread_local bool gResolutionSync = false;

void setDPIOf(TCustomProperties *Owner, const char *SetName, int Value)
{
    // A set the owner does not have is passed over.
    if (TPersistent *set = Owner->FindProperty(QLatin1String(SetName)))
        set->setProperty("DPI", Value);
}
} // namespace

// Remembering the earlier state lets scopes nest: when an inner one ends, the flag stays up for
// the outer one.
TResolutionSyncScope::TResolutionSyncScope() : FPrevious(gResolutionSync)
{
    gResolutionSync = true;
}

TResolutionSyncScope::~TResolutionSyncScope()
{
    gResolutionSync = FPrevious;
}

bool TResolutionSyncScope::Active()
{
    return gResolutionSync;
}

TPictureProperties::TPictureProperties(TCustomProperties *AOwner) : TCustomFormatProperties(AOwner) {}

void TPictureProperties::SetDPI(int Value)
{
    FDPI = Value;
    TCustomProperties *owner = Owner();
    // During loading, passing the value on would overwrite a resolution already loaded into the
    // TIFF or JPEG set.
    if (!owner || owner->Loading())
        return;
    {
        TResolutionSyncScope sync;
        setDPIOf(owner, "TIFF", Value);
    }
    setDPIOf(owner, "JPEG", Value);
}

QString TPictureProperties::SizeCmd() const
{
    if (FSizeType == pstSize && FWidth > 0 && FHeight > 0)
        return QString::number(FWidth) + u'x' + QString::number(FHeight);
    return QString();
}

void TPictureProperties::SetSizeCmd(const QString &Value)
{
    const qsizetype x = Value.indexOf(u'x', 0, Qt::CaseInsensitive);
    bool ok = false;
    if (x < 0) {
        // "800" gives 800 x 800. A part that is not a whole number leaves its field alone, so
        // "800x" changes only the width.
        const int v = Value.trimmed().toInt(&ok);
        if (ok)
            FWidth = FHeight = v;
    } else {
        const int w = Value.left(x).trimmed().toInt(&ok);
        if (ok)
            FWidth = w;
        const int h = Value.mid(x + 1).trimmed().toInt(&ok);
        if (ok)
            FHeight = h;
    }
    FSizeType = pstSize;
}

void TPictureProperties::InitSize(int Dpi, double WidthInches, double HeightInches)
{
    FDPI = Dpi;
    FWidth = RoundHalfEven(Dpi * WidthInches);
    FHeight = RoundHalfEven(Dpi * HeightInches);
}

bool TPictureProperties::ShowWizardPage(const QString &Page, TCustomProperties *Properties)
{
    if (!Properties || Page.compare(QLatin1String("PictureSize"), Qt::CaseInsensitive) != 0)
        return false;
    static const char *const types[] = {"TIF", "TIFF", "JPEG", "JPG", "BMP", "GIF", "PNG", "EMF", "WMF"};
    for (const char *t : types)
        if (Properties->IsConvertTo(QLatin1String(t)))
            return true;
    return false;
}
