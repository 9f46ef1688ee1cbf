// Document engines: receive the pages of a laid-out HTML document one by one and write them in
// their format. The page export interface drives an engine as
//   Start(); { BeginPage(); PlayMetafile(page); EndPage(); } for every page; EndDoc(); Finish();
// Pages are pictures drawn at 96 pixels per inch.
#pragma once
#include "Converter/Core/Formats/HTMProp.h"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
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
    // Overrides call the inherited Start and BeginPage: they keep the page number.
    virtual void Start() { FCurrentPage = 0; }
    virtual void BeginPage() { ++FCurrentPage; }
    // Writes (or collects) the page; the picture is not kept after the call. Raises
    // EInOutError when a file cannot be written.
    virtual void PlayMetafile(const TPageMetafile &Page) = 0;
    virtual void EndPage() {}
    virtual void EndDoc() {}
    virtual void Finish() {}

    // The page begun last, from 1 (0 before the first BeginPage).
    int CurrentPage() const { return FCurrentPage; }
    // FileExtension, or DefaultExtension when it is empty.
    QString Extension() const;
    // The files written, in order.
    const QStringList &Files() const { return FFiles; }

protected:
    int FCurrentPage = 0;
    QStringList FFiles;
};

// The page drawn on a white (or BackgroundColor) 24-bit image of the given size, stretched.
QImage RenderPageImage(const TPageMetafile &Page, const QSize &Size, const QColor &Background = Qt::white);

// The engine of a spreadsheet, JPEG or TIFF conversion, set up from the options; null for the
// other output types. The caller names the output (FileName, FileExtension) and sets
// OnNeedFileName where it wants one.
std::unique_ptr<TgtCustomDocumentEngine> CreateDocumentEngine(HTMTypes::THTMLConvertType Type,
                                                              THTMLConvertProperties &Prop);

// Writes one page as an enhanced metafile (a Windows metafile when FileName ends in ".wmf"),
// whole or not at all; false when the file cannot be written.
bool SavePageAsEMF(const TPageMetafile &Page, const QString &FileName);
