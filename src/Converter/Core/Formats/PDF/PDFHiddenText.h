// Text laid on PDF pages for finding, selecting and copying only: for text a page shows as
// outlines, whose characters no font of the page maps back to.
#pragma once
#include <QString>
#include <vector>

struct TPDFHiddenText
{
    double X = 0, Y = 0; // the start of the baseline, in points from the page's top-left corner
    double Width = 0;    // over which the characters are spread evenly
    double Size = 0;     // the height of the characters
    QString Text;
};

// Lays ByPage[i] on page i + 1 of the PDF file FileName, in fonts of empty glyphs whose Unicode
// maps give back every character as it is (beyond the first plane too), and writes the file
// again; false (the file as it was) when it cannot.
bool AddPdfHiddenText(const QString &FileName, const std::vector<std::vector<TPDFHiddenText>> &ByPage);
