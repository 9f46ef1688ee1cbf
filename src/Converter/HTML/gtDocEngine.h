// Document engines: receive the pages of a laid-out HTML document one by one and write them in
// their format. The page export interface drives an engine as
//   Start(); { BeginPage(); PlayMetafile(page); EndPage(); } for every page; EndDoc(); Finish();
// Pages are pictures drawn at 96 pixels per inch.
#pragma once
#include "Converter/Core/Formats/HTMProp.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class QPicture;

// One page as the metafile printer made it.
struct TPageMetafile
{
    const QPicture *Picture = nullptr;
    QSizeF Size; // pixels at 96 per inch
};

enum TgtMeasurementUnit { muPixels, muInches, muMM };

class TgtCustomDocumentEngine
{
public:
    virtual ~TgtCustomDocumentEngine() = default;

    // Page set-up.
    TgtMeasurementUnit MeasurementUnit = muPixels;
    int PaperSize = 0; // TPaperSize code; the custom size uses PageSize
    QSizeF PageSize;   // in MeasurementUnit
    int Orientation = 0;
    QMarginsF Margins;

    // Output: FileName has no extension, FileExtension no dot.
    QString FileName;
    QString FileExtension;
    QColor BackgroundColor = Qt::white;
    QImage BackgroundImage;
    int RenderItems = ritText | ritShape | ritImages;
    QString Author, Subject, Creator, Title, Keywords;

    // Asked before a page file is named (engines that write a file per page).
    std::function<void(TgtCustomDocumentEngine &Engine, QString &PageFileName, int PageNumber)>
        OnNeedFileName;

    virtual QString DefaultExtension() const = 0;
    virtual void Start() {}
    virtual void BeginPage() {}
    virtual void PlayMetafile(const TPageMetafile &Page) = 0;
    virtual void EndPage() {}
    virtual void EndDoc() {}
    virtual void Finish() {}
};

// The engine of a spreadsheet, JPEG or TIFF conversion, set up from the options; null for the
// other output types.
std::unique_ptr<TgtCustomDocumentEngine> CreateDocumentEngine(HTMTypes::THTMLConvertType Type,
                                                              THTMLConvertProperties &Prop);

// Writes one page as an enhanced metafile; false when the file cannot be written.
bool SavePageAsEMF(const TPageMetafile &Page, const QString &FileName);
