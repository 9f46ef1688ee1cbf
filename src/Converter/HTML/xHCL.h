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

// HTML text rendered with the style sheet CSS on the default paper into PDFFile (written whole or
// not at all; raises EInOutError when it cannot be written). Always 0.
int ConvertHTMLToPDF(const QString &HTML, const QString &CSS, const QString &PDFFile);

struct TWordRun;
// An HTML file (or a Word 97 document, by the extension "doc") written as DocxFile by the word
// processor; false (and Run's Error) when no output came.
bool ConvertHTMLToDOCX(const QString &FileName, const QString &DocxFile, TWordRun *Run = nullptr);
