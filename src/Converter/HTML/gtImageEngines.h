// The TIFF and JPEG document engines: each page is drawn into an image at the engine's
// resolution and written as it ends; and the JPEG writer they share with the image tasks.
#pragma once
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Converter/HTML/gtDocEngine.h"

#include <QString>

class QImage;

// Save parameters of a JPEG file.
struct TJPEGWriteParams
{
    int Quality = 80;  // 1 to 100
    int Smoothing = 0; // 0 to 100
    TIOJPEGColorspace ColorSpace = ioJPEG_YCbCr;
    bool Optimize = true; // optimal Huffman tables
    int DPI = 0;          // 0: no density (aspect ratio only)
    // A small Exif block with the resolution in inches (needs DPI above 0).
    bool Exif = false;
};

// Writes Image as a baseline JPEG (slow integer DCT), whole or not at all; false with Error set.
// Transparent pixels are put onto white first. CMYK colour spaces are written as YCbCr.
bool WriteJPEGFile(const QImage &Image, const QString &FileName, const TJPEGWriteParams &Params,
                   QString *Error = nullptr);

// Adds every page of the TIFF file Part after the pages of Target (a copy of Part when Target
// does not exist), the image data copied as it is; Target is replaced whole or not at all.
bool AppendTIFFFile(const QString &Target, const QString &Part, QString *Error = nullptr);
// Image written as the next page of FileName (a new file when there is none).
bool AppendTIFFPage(TTIFFIO &IO, const QString &FileName);

class TgtTIFFEngine : public TgtCustomDocumentEngine
{
public:
    QString DefaultExtension() const override { return QStringLiteral("tif"); }
    void Start() override;
    void PlayMetafile(const TPageMetafile &Page) override;

    void SetDPI(int Value) { FDPI = Value; }
    int DPI() const { return FDPI; }
    void SetMultiPage(bool Value) { FMultiPage = Value; }
    bool MultiPage() const { return FMultiPage; }
    int ImageCount() const { return FImageCount; }

    bool Grayscale = false; // not used by this engine
    TIOTIFFCompression TIFFCompressionType = ioTIFF_LZW;
    TIOJPEGColorspace JPEGColorSpace = ioJPEG_YCbCr;
    // Resolutions written when above 0 (else DPI).
    int DPIX = 0;
    int DPIY = 0;
    // Pages narrower than 1200 pixels are taken from 96 dots per inch to DPI.
    bool FixDPI = true;
    // Nothing is left for a framework's end of document here; kept for the settings' sake.
    bool DoEndDoc = true;
    double ScaleX = 1.0;
    double ScaleY = 1.0;

    // The name the current page (or the document) is written under.
    QString PageFileName() const { return FFileName; }

private:
    void preparePage();

    bool FMultiPage = true;
    int FImageCount = 0;
    int FDPI = 0;
    QString FFileName;
};

class TgtJPEGEngine : public TgtCustomDocumentEngine
{
public:
    QString DefaultExtension() const override { return QStringLiteral("jpg"); }
    void PlayMetafile(const TPageMetafile &Page) override;

    void SetDPI(int Value) { FDPI = Value; }
    int DPI() const { return FDPI; }

    unsigned Quality = 100;

private:
    int FDPI = 300;
};
