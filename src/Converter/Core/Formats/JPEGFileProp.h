// JPEG output options.
#pragma once
#include "Converter/Core/Formats/TIFFileProp.h"

// Adds compression, colour space and resolution to the image layout options. Quality and Smoothing
// are declared STORED false, unlike ColorSpace and DPI.
class TJPEGFileProperties : public TImageFormatProperties
{
    Q_OBJECT
    Q_CLASSINFO("CmdIgnore", "Quality;Smoothing")
    Q_PROPERTY(int Quality READ Quality WRITE SetQuality STORED false)
    Q_PROPERTY(int Smoothing READ Smoothing WRITE SetSmoothing STORED false)
    Q_PROPERTY(ImageIOTypes::TIOJPEGColorspace ColorSpace MEMBER FColorSpace)
    Q_PROPERTY(int DPI MEMBER FDPI)
    Q_PROPERTY(bool QualitySet READ QualitySet)
public:
    explicit TJPEGFileProperties(TCustomProperties *AOwner);

    int Quality() const { return FQuality; }
    void SetQuality(int Value);
    int Smoothing() const { return FSmoothing; }
    void SetSmoothing(int Value);
    TIOJPEGColorspace ColorSpace() const { return FColorSpace; }
    void SetColorSpace(TIOJPEGColorspace Value) { FColorSpace = Value; }
    // 0 leaves the resolution to the renderer.
    int DPI() const { return FDPI; }
    void SetDPI(int Value) { FDPI = Value; }
    // True from construction on, because the constructor goes through SetQuality; no method here
    // clears it.
    bool QualitySet() const { return FQualitySet; }

    // True with the default of 300; a DPI of 0 or below turns it off.
    bool IsUserDPI() const { return FDPI > 0; }

private:
    int FQuality = 80;
    int FSmoothing = 0;
    TIOJPEGColorspace FColorSpace = ioJPEG_YCbCr;
    int FDPI = 300;
    // Shared by both setters, so it does not tell which of the two values was set.
    bool FQualitySet = false;
};
