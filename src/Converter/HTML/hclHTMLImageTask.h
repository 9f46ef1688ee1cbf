// HTML to page images (JPEG, PNG, TIFF) and page metafiles: the rendering task's pages drawn
// into bitmaps at the output's resolution, or one long page holding the whole document.
#pragma once
#include "Converter/Core/Formats/TIFFileProp.h"
#include "Converter/HTML/gtImageEngines.h"
#include "Converter/HTML/hclHTMTask.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;

// The bitmap of one page and the writer settings it is saved with.
struct THTMImageIO
{
    QImage Bitmap;
    TJPEGWriteParams JPEG;
    TTIFFIO TIFF;
};

// No image side is larger than this many pixels.
inline constexpr int MaxPageBitmapSide = 10000;

class ThclHTMLImageTask : public ThclHTMTask
{
public:
    using ThclHTMTask::ThclHTMTask;

    TConvertResult InternalConvert(const QString &FileName, const QString &Dest) override;
    TConvertResult SaveFile(const QString &Dest) override;

    virtual int GetDPI() { return 150; }
    virtual void PrepareIO(THTMImageIO &) {}
    // Page counts from 0.
    virtual TConvertResult SaveImage(THTMImageIO &IO, int Page, const QString &FileName) = 0;

    // The second engine: not available here, every document is declined.
    TConvertResult ConvertBy_WK(const QString &FileName, const QString &Dest);
    // The page drawn at GetDPI, fitted into MaxPageBitmapSide square.
    QImage RenderPageBitmap(int Page);
    // Lays the whole document out on one page (see SaveFile) and returns that page's size.
    QSizeF PrepareOneLongPage();

    // The last page file written by the PNG task.
    QString NewDest;
};

class ThclHTMJPEGTask : public ThclHTMLImageTask
{
public:
    using ThclHTMLImageTask::ThclHTMLImageTask;
    int GetDPI() override;
    void PrepareIO(THTMImageIO &IO) override;
    TConvertResult SaveImage(THTMImageIO &IO, int Page, const QString &FileName) override;
};

class ThclHTMPNGTask : public ThclHTMLImageTask
{
public:
    using ThclHTMLImageTask::ThclHTMLImageTask;
    TConvertResult SaveImage(THTMImageIO &IO, int Page, const QString &FileName) override;
};

class ThclHTMTIFFTask : public ThclHTMLImageTask
{
public:
    using ThclHTMLImageTask::ThclHTMLImageTask;
    int GetDPI() override;
    void PrepareIO(THTMImageIO &IO) override;
    TConvertResult SaveImage(THTMImageIO &IO, int Page, const QString &FileName) override;
};

// Hands out a stream for the first page's metafile; null leaves the files to the task.
using TSaveStreamEvent = std::function<void(TCustomTask *Sender, QIODevice *&Stream)>;

class ThclHTMLEMFTask : public ThclHTMTask
{
public:
    using ThclHTMTask::ThclHTMTask;
    // One Windows metafile per page, named after the page with ".wmf" added.
    TConvertResult SaveFile(const QString &Dest) override;

    TSaveStreamEvent OnSaveStream;
};

// Registers the image and metafile tasks under 1003 (JPEG), 1004 (TIFF), 1006 (PNG) and
// 1011 (EMF).
void registerHclHTMLImageTasks();
