// TIFF output options and the set-up of the TIFF writer for one image.
#pragma once
#include "Converter/Core/Formats/ImageFormatProp.h"

#include <QImage>
#include <QString>
#include <cstdint>

// The image library's TIFF and JPEG enumerations; stored by name, ordinals fixed.
namespace ImageIOTypes {
Q_NAMESPACE

enum TIOTIFFCompression {
    ioTIFF_UNCOMPRESSED,
    ioTIFF_CCITT1D,
    ioTIFF_G3FAX1D,
    ioTIFF_G3FAX2D,
    ioTIFF_G4FAX,
    ioTIFF_LZW,
    ioTIFF_OLDJPEG,
    ioTIFF_JPEG,
    ioTIFF_PACKBITS,
    ioTIFF_ZIP,
    ioTIFF_DEFLATE,
    ioTIFF_UNKNOWN
};
Q_ENUM_NS(TIOTIFFCompression)

enum TIOTIFFPhotometInterpret {
    ioTIFF_WHITEISZERO,
    ioTIFF_BLACKISZERO,
    ioTIFF_RGB,
    ioTIFF_RGBPALETTE,
    ioTIFF_TRANSPMASK,
    ioTIFF_CMYK,
    ioTIFF_YCBCR,
    ioTIFF_CIELAB
};
Q_ENUM_NS(TIOTIFFPhotometInterpret)

enum TIOJPEGColorspace { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
Q_ENUM_NS(TIOJPEGColorspace)

enum TTIFFColorType { tctAuto, tctBW, tctGrayscale, tct16, tct256, tctTrueColor };
Q_ENUM_NS(TTIFFColorType)

} // namespace ImageIOTypes

using ImageIOTypes::TIOJPEGColorspace;
using ImageIOTypes::TIOTIFFCompression;
using ImageIOTypes::TIOTIFFPhotometInterpret;
using ImageIOTypes::TTIFFColorType;
using enum ImageIOTypes::TIOTIFFCompression;
using enum ImageIOTypes::TIOTIFFPhotometInterpret;
using enum ImageIOTypes::TIOJPEGColorspace;
using enum ImageIOTypes::TTIFFColorType;

// The bilevel (CCITT) compressions.
bool IsBilevelCompression(TIOTIFFCompression Compression);
// The TIFF tag value of a compression; none for one that cannot be written.
uint16_t TIFFCompressionTag(TIOTIFFCompression Compression);

// Save parameters of the TIFF writer.
struct TTIFFIOParams
{
    TIOTIFFCompression Compression = ioTIFF_LZW;
    TIOJPEGColorspace JPEGColorSpace = ioJPEG_YCbCr;
    TIOTIFFPhotometInterpret PhotometInterpret = ioTIFF_RGB;
    int JPEGQuality = 80;
    int DPIX = 150;
    int DPIY = 150;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
};

// One image with the parameters it is written with.
class TTIFFIO
{
public:
    TTIFFIO() = default;
    explicit TTIFFIO(const QImage &AImage) : Image(AImage) {}

    QImage Image;
    TTIFFIOParams Params;

    // Writes Image as a one-page TIFF, whole or not at all; false with ErrorText set on failure.
    bool SaveToFile(const QString &FileName);
    QString ErrorText;
};

class TTIFFileProperties : public TImageFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "ColorSpace")
    Q_PROPERTY(ImageIOTypes::TIOTIFFPhotometInterpret PhotometInterpret MEMBER FPhotometInterpret)
    Q_PROPERTY(ImageIOTypes::TIOTIFFCompression Compression READ Compression WRITE SetCompression)
    Q_PROPERTY(ImageIOTypes::TIOJPEGColorspace JPEGColorSpace MEMBER FJPEGColorSpace)
    Q_PROPERTY(int JPEGQuality MEMBER FJPEGQuality)
    Q_PROPERTY(int DPI READ DPI WRITE SetDPI)
    Q_PROPERTY(ImageIOTypes::TTIFFColorType Colors READ Colors WRITE SetColors)
    Q_PROPERTY(bool Multipage READ Multipage WRITE SetMultipage)
    Q_PROPERTY(ImageIOTypes::TIOJPEGColorspace ColorSpace MEMBER FJPEGColorSpace STORED false)
public:
    explicit TTIFFileProperties(TCustomProperties *AOwner);

    TIOTIFFPhotometInterpret PhotometInterpret() const { return FPhotometInterpret; }
    void SetPhotometInterpret(TIOTIFFPhotometInterpret Value) { FPhotometInterpret = Value; }
    TIOTIFFCompression Compression() const { return FCompression; }
    void SetCompression(TIOTIFFCompression Value) { FCompression = Value; }
    TIOJPEGColorspace JPEGColorSpace() const { return FJPEGColorSpace; }
    void SetJPEGColorSpace(TIOJPEGColorspace Value) { FJPEGColorSpace = Value; }
    TIOJPEGColorspace ColorSpace() const { return FJPEGColorSpace; }
    void SetColorSpace(TIOJPEGColorspace Value) { FJPEGColorSpace = Value; }
    int JPEGQuality() const { return FJPEGQuality; }
    void SetJPEGQuality(int Value) { FJPEGQuality = Value; }
    int DPI() const { return FDPI; }
    // Marks the resolution as the user's and passes it to the owner's picture set (not
    // while the owner loads, so each stored resolution is kept).
    void SetDPI(int Value);
    TTIFFColorType Colors() const { return FColors; }
    void SetColors(TTIFFColorType Value) { FColors = Value; }
    bool Multipage() const { return FMultipage; }
    // Taken only when the output allows a page per image.
    void SetMultipage(bool Value);

    bool wizardShowColors = true;

    bool IsBW() const { return IsBilevelCompression(FCompression); }
    bool IsUserDPI() const { return FUserDPI; }
    // Stores a resolution without marking it as the user's.
    void InitDPI(int Value) { FDPI = Value; }
    // Sets up the writer's parameters and converts its image to match them.
    void PrepareIO(TTIFFIO &IO) const;
    bool ShowWizardPage(const QString &Page, TCustomProperties *Properties) override;

private:
    TIOTIFFPhotometInterpret FPhotometInterpret = ioTIFF_RGB;
    TIOTIFFCompression FCompression = ioTIFF_LZW;
    TIOJPEGColorspace FJPEGColorSpace = ioJPEG_YCbCr;
    int FJPEGQuality = 80;
    int FDPI = 150;
    TTIFFColorType FColors = tctTrueColor;
    bool FMultipage = true;
    bool FUserDPI = false;
};
