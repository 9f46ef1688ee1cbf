// Scaling large images down and saving them again before they go into a PDF one per page.
// Images are recognised by content, so camera thumbnails (".thm") read as the JPEG files they are.
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// Reads only the image's header: false when its size cannot be read.
bool GetImageDimensions(const QString &FileName, int &Width, int &Height);

// The image, fitted into MaxSize x MaxSize with its aspect kept when a side exceeds it (JPEG
// files are decoded at a reduced scale first); a null image when the file does not load.
QImage LoadImageScaled(const QString &FileName, int MaxSize);

// The quality (1..100) a JPEG encoder was given, estimated from the luminance quantisation
// table; 0 when Bytes hold no JPEG or no such table.
int EstimateJpegQuality(const QByteArray &Bytes);

// Components (1 grey, 3 colour, 4 CMYK) of a baseline or progressive JPEG of 8-bit samples; 0
// for anything else.
int JpegComponents(const QByteArray &Bytes);

// Writes Image in Format under a temporary name beside FileName, which it replaces only when
// complete. Quality -1 is the writer's default.
bool SaveImageFile(const QImage &Image, const QString &FileName, const QByteArray &Format, int Quality = -1);

// Re-encodes FileName fitted into MaxSize, in the format of OutName's extension; a format that
// cannot be written becomes JPEG in a new file named like OutName with ".jpg" (a number added
// when a file of that name exists: it is never written over). JPEG quality is
// the source's estimated quality, at least 60. The file is written under a temporary name and
// replaces OutName only when the image loaded and the save succeeded; OutName then holds the
// name written. Callers may pass the same name in and out.
bool RecompressImageAsJpeg(const QString &FileName, int MaxSize, QString &OutName);

// The writer format for a file name's extension ("jpeg" for jpg, jpeg, jpe and thm); empty
// when nothing here writes it.
QByteArray ImageWriteFormat(const QString &FileName);
