#include "Converter/HTML/gtExcelEngine.h"

#include "Common/xFileUtil.h"
#include "Converter/Core/cmTask.h"
#include "Platform/AtomicFile.h"
#include "Platform/RunFolder.h"

#include <QFile>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <xlsxwriter.h>

namespace {

// A paint engine that keeps the text it is asked to draw and counts the images.
class TTextCollectEngine : public QPaintEngine
{
public:
    TTextCollectEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    std::vector<TgtTextItem> Items;
    int Images = 0;

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    Type type() const override { return QPaintEngine::User; }
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { ++Images; }
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        ++Images;
    }
    void drawTiledPixmap(const QRectF &, const QPixmap &, const QPointF &) override { ++Images; }
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawRects(const QRectF *, int) override {}
    void drawLines(const QLineF *, int) override {}
    void drawEllipse(const QRectF &) override {}
    void drawPoints(const QPointF *, int) override {}

    void drawTextItem(const QPointF &P, const QTextItem &Item) override
    {
        const QString text = Item.text();
        if (text.trimmed().isEmpty())
            return;
        TgtTextItem t;
        t.Text = text;
        t.Pos = painter() ? painter()->combinedTransform().map(P) : P;
        const QFont font = Item.font();
        t.FontSize = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
        t.FontName = font.family();
        t.Bold = font.bold();
        t.Italic = font.italic();
        if (painter())
            t.Color = painter()->pen().color();
        Items.push_back(std::move(t));
    }
};

class TTextCollectDevice : public QPaintDevice
{
public:
    explicit TTextCollectDevice(const QSize &Size) : FSize(Size) {}
    QPaintEngine *paintEngine() const override { return &Engine; }
    mutable TTextCollectEngine Engine;

protected:
    int metric(PaintDeviceMetric Metric) const override
    {
        switch (Metric) {
        case PdmWidth:
            return FSize.width();
        case PdmHeight:
            return FSize.height();
        case PdmWidthMM:
            return int(FSize.width() * 25.4 / 96);
        case PdmHeightMM:
            return int(FSize.height() * 25.4 / 96);
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            break;
        }
        return 0;
    }

private:
    QSize FSize;
};

QByteArray utf8z(const QString &Text)
{
    return Text.toUtf8();
}

// A workbook written under a temporary name beside the target and renamed over it when closed.
class TBookWriter
{
public:
    explicit TBookWriter(const QString &FileName) : FTemp(FileName)
    {
        QString error;
        if (!FTemp.Create(&error))
            throw EInOutError(error.toStdString());
        static QByteArray tmpdir;
        tmpdir = QFile::encodeName(RunFolderPath());
        lxw_workbook_options options{};
        options.tmpdir = tmpdir.data();
        const QByteArray name = QFile::encodeName(FTemp.FileName());
        FBook = workbook_new_opt(name.constData(), &options);
        if (!FBook)
            throw EInOutError(QStringLiteral("The workbook %1 cannot be made").arg(FileName).toStdString());
    }
    ~TBookWriter()
    {
        if (FBook)
            workbook_close(FBook);
    }
    TBookWriter(const TBookWriter &) = delete;
    TBookWriter &operator=(const TBookWriter &) = delete;

    lxw_worksheet *AddSheet() { return workbook_add_worksheet(FBook, nullptr); }

    lxw_format *Format(const TgtTextItem &Item)
    {
        const auto key = std::make_tuple(Item.FontName, std::lround(Item.FontSize * 2), Item.Bold,
                                         Item.Italic, Item.Color.rgb() & 0xFFFFFF);
        if (auto it = FFormats.find(key); it != FFormats.end())
            return it->second;
        lxw_format *f = workbook_add_format(FBook);
        if (!Item.FontName.isEmpty()) {
            const QByteArray name = utf8z(Item.FontName);
            format_set_font_name(f, name.constData());
        }
        format_set_font_size(f, std::lround(Item.FontSize * 2) / 2.0);
        if (Item.Bold)
            format_set_bold(f);
        if (Item.Italic)
            format_set_italic(f);
        if ((Item.Color.rgb() & 0xFFFFFF) != 0)
            format_set_font_color(f, lxw_color_t(Item.Color.rgb() & 0xFFFFFF));
        FFormats.emplace(key, f);
        return f;
    }

    void Close()
    {
        lxw_workbook *book = FBook;
        FBook = nullptr;
        const lxw_error error = workbook_close(book);
        QString text;
        if (error != LXW_NO_ERROR)
            throw EInOutError(QString::fromUtf8(lxw_strerror(error)).toStdString());
        if (!FTemp.Commit(&text))
            throw EInOutError(text.toStdString());
    }

private:
    TBesideTempFile FTemp;
    lxw_workbook *FBook = nullptr;
    std::map<std::tuple<QString, long, bool, bool, unsigned>, lxw_format *> FFormats;
};

void writeCell(lxw_worksheet *Sheet, int Row, int Col, const QString &Text, lxw_format *Format,
               bool AutoFormat)
{
    if (AutoFormat) {
        bool ok = false;
        const double number = Text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) {
            worksheet_write_number(Sheet, lxw_row_t(Row), lxw_col_t(Col), number, Format);
            return;
        }
    }
    const QByteArray bytes = utf8z(Text);
    worksheet_write_string(Sheet, lxw_row_t(Row), lxw_col_t(Col), bytes.constData(), Format);
}

} // namespace

TgtExcelEngineEx::TgtExcelEngineEx() = default;
TgtExcelEngineEx::~TgtExcelEngineEx() = default;

std::vector<TgtTextItem> TgtExcelEngineEx::CollectText(const TPageMetafile &Page, int *Images)
{
    if (!Page.Picture)
        return {};
    TTextCollectDevice device(Page.Size.toSize().expandedTo(QSize(1, 1)));
    {
        QPainter painter(&device);
        painter.drawPicture(0, 0, *Page.Picture);
    }
    if (Images)
        *Images += device.Engine.Images;
    return std::move(device.Engine.Items);
}

void TgtExcelEngineEx::Start()
{
    TgtCustomDocumentEngine::Start();
    FSheets.clear();
    FFiles.clear();
    FNextTop = 0;
    ImageCount = 0;
}

void TgtExcelEngineEx::AdjustTextItemList(std::vector<TgtTextItem> &List)
{
    if (List.empty())
        return;
    for (TgtTextItem &item : List)
        if (item.FontSize < 9)
            item.FontSize = 8;
    // Row census: how many items sit on each (rounded) baseline.
    std::map<long, int> rows;
    for (const TgtTextItem &item : List)
        ++rows[std::lround(item.Pos.y())];
    // Gap census: each gap between neighbouring rows votes with the smaller count of the two;
    // the first gap met wins a tie.
    std::vector<std::pair<long, int>> gaps; // gap, weight
    for (auto upper = rows.begin(), lower = std::next(upper); lower != rows.end(); ++upper, ++lower) {
        const long gap = lower->first - upper->first;
        const int weight = std::min(upper->second, lower->second);
        auto it = std::find_if(gaps.begin(), gaps.end(), [&](const auto &g) { return g.first == gap; });
        if (it == gaps.end())
            gaps.emplace_back(gap, weight);
        else
            it->second += weight;
    }
    const auto best = std::max_element(gaps.begin(), gaps.end(), [](const auto &A, const auto &B) {
        return A.second < B.second; // max_element keeps the first of equals
    });
    if (best != gaps.end() && best->first > 12) {
        VerticalFactor = double(best->first);
        DefaultCellHeight = double(best->first);
    }
}

void TgtExcelEngineEx::PlayMetafile(const TPageMetafile &Page)
{
    std::vector<TgtTextItem> items = CollectText(Page, &ImageCount);
    AdjustTextItemList(items);
    if (!ContinuousMode || FSheets.empty()) {
        FSheets.emplace_back();
        FNextTop = 0;
    }
    FSheets.back().push_back(TSheetPage{std::move(items), FNextTop});
    FNextTop += Page.Size.height();
}

void TgtExcelEngineEx::EndDoc()
{
    TBookWriter book(FileName + u'.' + Extension());
    const double rowPixels = VerticalFactor > 0 ? VerticalFactor : 20;
    for (const std::vector<TSheetPage> &pages : FSheets) {
        lxw_worksheet *sheet = book.AddSheet();
        if (DefaultCellHeight > 0)
            worksheet_set_default_row(sheet, DefaultCellHeight * 72 / 96, LXW_FALSE);
        // Items in reading order with their sheet position.
        std::vector<std::pair<QPointF, const TgtTextItem *>> all;
        for (const TSheetPage &page : pages)
            for (const TgtTextItem &item : page.Items)
                all.emplace_back(QPointF(item.Pos.x(), std::round(item.Pos.y() + page.Top)), &item);
        std::stable_sort(all.begin(), all.end(), [](const auto &A, const auto &B) {
            return A.first.y() != B.first.y() ? A.first.y() < B.first.y() : A.first.x() < B.first.x();
        });
        std::map<std::pair<int, int>, std::pair<QString, const TgtTextItem *>> cells;
        int row = -1;
        double lastY = 0;
        for (const auto &[pos, item] : all) {
            if (row < 0)
                row = 0;
            else if (pos.y() != lastY)
                row += std::max(1, int(std::lround((pos.y() - lastY) / rowPixels)));
            lastY = pos.y();
            const int col = std::clamp(int(std::floor(pos.x() / HorizontalFactor)), 0, 16383);
            auto &cell = cells[{std::min(row, 1048575), col}];
            if (cell.first.isEmpty()) {
                cell = {item->Text.trimmed(), item};
            } else {
                cell.first += u' ' + item->Text.trimmed();
            }
        }
        for (const auto &[at, cell] : cells)
            writeCell(sheet, at.first, at.second, cell.first, book.Format(*cell.second), AutoFormatCells);
    }
    if (FSheets.empty())
        book.AddSheet();
    book.Close();
    FFiles.append(FileName + u'.' + Extension());
}
