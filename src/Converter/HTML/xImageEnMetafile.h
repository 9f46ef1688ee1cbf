// The reader of Windows metafiles for the image code: enhanced (EMF) and placeable Windows
// metafiles (WMF), also gzip-compressed (EMZ, WMZ), drawn into a bitmap.
#pragma once
#include <QImage>
#include <QString>
#include <functional>

class QIODevice;

enum TMetafileKind { mfkNone, mfkEMF, mfkWMF };

// What the reader reports of a picture.
struct TMetafileParams
{
    int DpiX = 0;
    int DpiY = 0;
    int Width = 0;
    int Height = 0;
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    // The picture was drawn at a reduced size.
    bool Reduced = false;
};

// An image file format of the readers: its type number, name, extensions, probe and reader.
struct TImageFileFormat
{
    int FileType = 0;
    QString Name;
    QString Extensions; // ";"-separated, no dots
    // True when the data at the stream's position is of the format; the position is kept.
    std::function<bool(QIODevice &Stream)> Probe;
    // Reads the picture (only its parameters when ParamsOnly); false with Error set.
    std::function<bool(QIODevice &Stream, QImage &Image, TMetafileParams &Params, bool ParamsOnly,
                       QString &Error)>
        Read;
};

// The side of the square a metafile is drawn into at most (pixels).
int &MetafileMaxSize();
// The largest gzip-compressed metafile taken after decompression (bytes).
qint64 &MetafileMaxDataSize();

// The kind of metafile at the stream's position: an EMF header record, or a placeable WMF
// header with a valid checksum. The position is kept.
TMetafileKind ProbeMetafile(QIODevice &Stream);
// Reads a metafile from the stream's position (gzip-compressed data is unpacked first).
bool ReadMetafile(QIODevice &Stream, QImage &Image, TMetafileParams &Params, bool ParamsOnly, QString &Error);

// The registered image file formats (the metafile reader after registerImageEnMetafile).
const QList<TImageFileFormat> &ImageFileFormats();
// The format whose extensions hold the file's extension (case ignored); null when none.
const TImageFileFormat *FindImageFileFormat(const QString &FileName);
// Registers the metafile format: type 10237, "Windows Metafile", "emf;wmf;emz;wmz".
void registerImageEnMetafile();
