// Small helpers of the HTML rendering bridge.
#pragma once
#include <QString>

class QIODevice;

// The first style attribute's value emptied (style="" followed by a blank); the text as it was
// when it holds no "style".
QString ClearStyleAttribute(const QString &Source);

// The kind of image in Stream: 0 unknown, 1 JPEG, 2 GIF, 3 PNG, 4 BMP, 5 TIFF. The stream's
// position is kept.
int DetectImageFormat(QIODevice &Stream);
