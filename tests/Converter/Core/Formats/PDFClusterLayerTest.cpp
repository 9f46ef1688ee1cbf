// Clusters and hidden text laid on PDF pages, and the file written again whole or not at all.
#include "Converter/Core/Formats/PDF/PDFClusterLayer.h"

#include "PdfTestSupport.h"
#include "SmallDisk.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testsupport::readAll;

namespace {

// Runs of many different characters on the first page, so that the fonts and their maps take
// room.
void layManyRuns(TPDFClusterLayer &Layer)
{
    Layer.BeginPage(0, 842);
    quint32 x = 12345;
    for (int run = 0; run < 300; ++run) {
        QString text;
        for (int i = 0; i < 40; ++i) {
            x = x * 1103515245u + 12345u;
            text += QChar(char16_t(0x4E00 + (x >> 16) % 6000));
        }
        Layer.HiddenText(20.0, 20.0 + run % 40 * 20, 500, 10, text, false);
    }
}

// One A4 page drawn at 96 pixels an inch in 16-pixel DejaVu Sans, begun on the layer, its
// painter's space moved a pixel sideways when Moved; written when it goes.
struct TDrawnPage
{
    TDrawnPage(const QString &File, TPDFClusterLayer &Layer, bool Moved) : Writer(File)
    {
        Writer.setResolution(96);
        Writer.setPageLayout(QPageLayout(QPageSize(QSizeF(595, 842), QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0)));
        Painter.begin(&Writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        Painter.setFont(font);
        Layer.BeginPage(0, 842);
        if (Moved)
            Painter.translate(1, 0);
    }
    QPdfWriter Writer;
    QPainter Painter;
};

// The layer's pages written to Laid, which qpdf finds sound.
void writeLaid(TPDFClusterLayer &Layer, const QString &Drawn, const QString &Laid)
{
    QString error;
    ASSERT_TRUE(Layer.Write(Drawn, Laid, nullptr, &error)) << error.toStdString();
    EXPECT_EQ(pdftest::runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), Laid}).Exit, 0);
}

} // namespace

TEST(PdfClusterLayer, AFileThatNoLongerFitsIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString sample = dir.filePath(QStringLiteral("sample.pdf"));
    pdftest::makeTextPdf(sample, 1);
    const QByteArray original = readAll(sample);
    ASSERT_FALSE(original.isEmpty());
    {
        TPDFClusterLayer layer;
        layManyRuns(layer);
        QString error;
        ASSERT_TRUE(layer.Write(sample, sample, nullptr, &error)) << error.toStdString();
    }
    const qint64 size = QFileInfo(sample).size();
    ASSERT_GT(size, 32 * 1024);

    // Room for the page and all of what it becomes but its last bytes.
    testsupport::TSmallDisk disk(size - 1, QString(), original.size());
    ASSERT_TRUE(disk.IsValid());
    const QString file = disk.File(QStringLiteral("page.pdf"));
    ASSERT_TRUE(testsupport::writeAll(file, original));
    bool written = true;
    QString error;
    {
        TPDFClusterLayer layer;
        layManyRuns(layer);
        const testsupport::TSmallDisk::TFull full(disk);
        written = layer.Write(file, file, nullptr, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(readAll(file) == original); // the bytes it had
    EXPECT_EQ(QDir(disk.Path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("page.pdf")});
}

// What is placed after a mark the painter drew is laid where the mark stands in the page's
// drawing, so that a reader taking text in the order it is drawn reads it there, and the mark
// leaves nothing in the file; without a mark, or where the painter's space is not the one the
// marks expect, it comes after the page's drawing. Position-ordered readers read it in place
// either way.
TEST(PdfClusterLayer, WhatIsPlacedAfterAMarkIsReadWhereItStands)
{
    const struct
    {
        const char *Name;
        bool Mark, Moved;
        const char *Drawn; // as poppler reads it in content-stream order
    } cases[] = {{"after a mark", true, false, "left middle right"},
                 {"no mark", false, false, "left right middle"},
                 {"the painter's space moved", true, true, "left right middle"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString drawn = dir.filePath(QStringLiteral("drawn.pdf")),
                      laid = dir.filePath(QStringLiteral("laid.pdf"));
        TPDFClusterLayer layer;
        {
            TDrawnPage page(drawn, layer, c.Moved);
            QPainter &painter = page.Painter;
            // Pixels of 0.75 point.
            painter.drawText(QPointF(100, 200), QStringLiteral("left"));
            if (c.Mark)
                layer.Here(painter);
            layer.HiddenText(150, 150, 60, 12, QStringLiteral("middle"), false);
            painter.drawText(QPointF(300, 200), QStringLiteral("right"));
        }
        ASSERT_NO_FATAL_FAILURE(writeLaid(layer, drawn, laid));
        const auto words = [&laid](const QStringList &Options) {
            return QString::fromUtf8(pdftest::runTool(QStringLiteral("pdftotext"),
                                                      Options + QStringList{laid, QStringLiteral("-")})
                                         .Out)
                .simplified();
        };
        EXPECT_EQ(words({QStringLiteral("-raw")}).toStdString(), c.Drawn);
        EXPECT_EQ(words({}).toStdString(), "left middle right");
        // No picture of a mark is left where the placements took its place.
        const QJsonObject objects =
            pdftest::qpdfJson(laid).value(QStringLiteral("qpdf")).toArray().at(1).toObject();
        int pictures = 0;
        for (auto it = objects.begin(); it != objects.end(); ++it)
            if (it.value()
                    .toObject()
                    .value(QStringLiteral("stream"))
                    .toObject()
                    .value(QStringLiteral("dict"))
                    .toObject()
                    .value(QStringLiteral("/Subtype")) == QStringLiteral("/Image"))
                ++pictures;
        EXPECT_EQ(pictures, c.Mark && !c.Moved ? 0 : int(c.Mark));
    }
}

// A right-to-left run the painter draws letter after letter in reading order, marked as such: a
// reader that takes text where it lies in raw order reads the run's words in reading order, each
// letter once, with the page drawn as before. Where the painter's drawing is not as the layer
// expects, the run stays as it was drawn, still read once.
TEST(PdfClusterLayer, ARunThePainterDrawsIsReadInReadingOrder)
{
    const QString run = QStringLiteral("שלום עולם");
    const struct
    {
        const char *Name;
        bool Moved;
        const char *Raw; // the run as poppler reads it in raw order, one blank between words
    } cases[] = {{"as the painter draws", false, "שלום עולם"}, {"the painter's space moved", true, nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString drawn = dir.filePath(QStringLiteral("drawn.pdf")),
                      laid = dir.filePath(QStringLiteral("laid.pdf"));
        TPDFClusterLayer layer;
        {
            TDrawnPage page(drawn, layer, c.Moved);
            QPainter &painter = page.Painter;
            const QFontMetricsF metrics(painter.font());
            painter.drawText(QPointF(100, 200), QStringLiteral("left"));
            // Pixels of 0.75 point; the run from 300 leftwards, its letters in reading order.
            const double right = 300, width = metrics.horizontalAdvance(run);
            double x = right;
            QList<double> starts;
            for (const QChar letter : run) {
                x -= metrics.horizontalAdvance(letter);
                starts += x;
            }
            const double lastEnd = starts.last() + metrics.horizontalAdvance(run.back());
            layer.Here(painter);
            layer.BeginRun((right - width) * 0.75, right * 0.75, starts.first() * 0.75, lastEnd * 0.75, run);
            for (qsizetype i = 0; i < run.size(); ++i)
                if (run[i] != u' ')
                    painter.drawText(QPointF(starts[i], 200), QString(run[i]));
            layer.Here(painter);
            layer.EndRun();
            painter.drawText(QPointF(400, 200), QStringLiteral("right"));
        }
        ASSERT_NO_FATAL_FAILURE(writeLaid(layer, drawn, laid));
        const auto read = [](const QString &Pdf, const QStringList &Options) {
            QString text = QString::fromUtf8(
                pdftest::runTool(QStringLiteral("pdftotext"), Options + QStringList{Pdf, QStringLiteral("-")})
                    .Out);
            return text.remove(QRegularExpression(QStringLiteral("[\\x{202A}-\\x{202E}]"))).simplified();
        };
        const QString raw = read(laid, {QStringLiteral("-raw")});
        if (c.Raw) {
            EXPECT_TRUE(raw.contains(QString::fromUtf8(c.Raw))) << raw.toStdString();
        }
        // Each letter once, in whichever order.
        for (const QChar letter : run) {
            if (letter != u' ') {
                EXPECT_EQ(raw.count(letter), run.count(letter)) << raw.toStdString();
            }
        }
        EXPECT_TRUE(raw.startsWith(QStringLiteral("left")) && raw.endsWith(QStringLiteral("right")))
            << raw.toStdString();
        // Drawn as the painter drew it.
        const auto picture = [&dir](const QString &Pdf, const QString &Name) {
            pdftest::runTool(QStringLiteral("pdftoppm"),
                             {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                              QStringLiteral("-singlefile"), Pdf, dir.filePath(Name)});
            return QImage(dir.filePath(Name + QStringLiteral(".png")));
        };
        const QImage before = picture(drawn, QStringLiteral("drawn")),
                     after = picture(laid, QStringLiteral("laid"));
        ASSERT_FALSE(before.isNull());
        EXPECT_TRUE(before == after);
    }
}
