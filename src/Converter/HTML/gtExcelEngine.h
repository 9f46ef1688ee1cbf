// The spreadsheet document engine: collects the text drawn on each page and places it in
// cells, rows following the text lines and columns the horizontal positions. Images are left out.
#pragma once
#include "Converter/HTML/gtDocEngine.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <vector>

// One run of text as drawn on a page.
struct TgtTextItem
{
    QString Text;
    QPointF Pos;          // baseline start, page pixels
    double FontSize = 10; // points
    QString FontName;
    bool Bold = false;
    bool Italic = false;
    QColor Color = Qt::black;
};

class TgtExcelEngineEx : public TgtCustomDocumentEngine
{
public:
    TgtExcelEngineEx();
    ~TgtExcelEngineEx() override;

    QString DefaultExtension() const override { return QStringLiteral("xlsx"); }
    void Start() override;
    void PlayMetafile(const TPageMetafile &Page) override;
    // Writes the workbook; EInOutError when it cannot be written.
    void EndDoc() override;

    // Sizes under 9 become 8; the most common gap between text rows (weighted by the smaller
    // item count of the two rows) above 12 pixels becomes the row height.
    virtual void AdjustTextItemList(std::vector<TgtTextItem> &List);

    // The text runs drawn by a page, in drawing order.
    static std::vector<TgtTextItem> CollectText(const TPageMetafile &Page, int *Images = nullptr);

    bool ProcessAfterEachPage = false;
    // All pages on one sheet, one below the other; else a sheet per page.
    bool ContinuousMode = false;
    // Text that reads as a number is written as a number.
    bool AutoFormatCells = false;
    // Images met on the pages (none are written).
    int ImageCount = 0;
    // Pixels per row and the row height; 0 keeps the workbook's default.
    double VerticalFactor = 0;
    double DefaultCellHeight = 0;
    // Pixels per column.
    double HorizontalFactor = 64;

private:
    struct TSheetPage
    {
        std::vector<TgtTextItem> Items;
        double Top = 0; // of the page on its sheet, pixels
    };
    std::vector<std::vector<TSheetPage>> FSheets;
    double FNextTop = 0;
};
