// Page metafiles of our own making: the page as one device-independent bitmap record, sized at
// 96 pixels per inch. Vector records are not written.
#pragma once
#include <QByteArray>

class QImage;

// An enhanced metafile: header, one stretch-bitmap record, end record. Empty for a null image.
QByteArray EncodeEMFBitmapPage(const QImage &Image);
// A placeable Windows metafile with one stretch-bitmap record. Empty for a null image or one
// larger than the format's 32,767 units.
QByteArray EncodeWMFBitmapPage(const QImage &Image);
