// Rasterising a PDF into an image-only PDF (MakePdfFileNonSearchable, 300 dpi) against
// pdftoppm -r 300 -png on the same generated 20-page file, side by side in the same run.
// Target: at most 1.5 times pdftoppm's time (ours also writes the PDF).
//   pdf_bench [benchmark flags]
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Twenty A4 pages of text in two sizes, a table of lines and a coloured block.
struct TPdfFixture
{
    // Holds the input, the rasterised copy and pdftoppm's images, and deletes them all when the
    // fixture is destroyed.
    QTemporaryDir Dir;
    QString In;
    TPdfFixture()
    {
        In = Dir.filePath(QStringLiteral("in.pdf"));
        QPdfWriter writer(In);
        // At 72 dpi one drawing unit is one point, so the coordinates below are points on a sheet
        // of about 595 by 842.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont body(QStringLiteral("Liberation Serif"));
        body.setPointSize(11);
        QFont title(QStringLiteral("Liberation Sans"));
        title.setPointSize(20);
        title.setBold(true);
        for (int page = 1; page <= 20; ++page) {
            // The writer starts with its first page open; calling newPage for page 1 too would
            // leave a blank sheet in front and make 21 pages.
            if (page > 1)
                writer.newPage();
            p.setFont(title);
            p.drawText(QPointF(60, 80), QStringLiteral("Chapter %1").arg(page));
            // Hues run from 15 to 300, inside QColor's limit of 359, so each page gets its own
            // colour.
            p.fillRect(QRectF(420, 50, 110, 40), QColor::fromHsv(page * 15, 160, 220));
            p.setFont(body);
            // Baselines run from 120 to 120 + 49 * 13 = 757, which keeps the text above the first
            // table line at 780.
            for (int line = 0; line < 50; ++line)
                p.drawText(QPointF(60, 120 + line * 13),
                           QStringLiteral("Line %1 of page %2: the quick brown fox jumps over the lazy dog, "
                                          "and the lines go on.")
                               .arg(line + 1)
                               .arg(page));
            for (int row = 0; row <= 5; ++row)
                p.drawLine(QPointF(60, 780 + row * 8), QPointF(535, 780 + row * 8));
        }
        p.end();
    }
};

// Drawing text needs a QGuiApplication, so the fixture is built on first use, not during static
// initialisation.
TPdfFixture &fixture()
{
    static TPdfFixture f;
    return f;
}

double bestOurs = 0, bestPdftoppm = 0;

void BM_MakePdfFileNonSearchable(benchmark::State &state)
{
    const QString copy = fixture().Dir.filePath(QStringLiteral("copy.pdf"));
    for (auto _ : state) {
        // The rasteriser replaces the file it is given, so each pass needs a fresh copy of the
        // text pages. QFile::copy does not overwrite, hence the removal first; both steps come
        // before the clock starts.
        QFile::remove(copy);
        QFile::copy(fixture().In, copy);
        const auto start = std::chrono::steady_clock::now();
        if (!MakePdfFileNonSearchable(copy)) {
            state.SkipWithError("rasterising failed");
            return;
        }
        const double s = bench::seconds(start);
        state.SetIterationTime(s);
        bench::record(bestOurs, s);
        state.counters["out_MiB"] = double(QFile(copy).size()) / (1 << 20);
    }
}

void BM_Pdftoppm300(benchmark::State &state)
{
    // The last argument is a prefix: pdftoppm adds the page number and extension to it, writing
    // one PNG per page into the fixture's folder.
    bench::runProgramTimed(state,
                           {"pdftoppm", "-r", "300", "-png", fixture().In.toLocal8Bit(),
                            fixture().Dir.filePath(QStringLiteral("page")).toLocal8Bit()},
                           bestPdftoppm);
}

} // namespace

BENCHMARK(BM_MakePdfFileNonSearchable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pdftoppm300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks<QGuiApplication>(argc, argv, [] {
            std::printf("input %d pages, %.1f KiB\n", GetPdfPageCount(fixture().In),
                        double(QFile(fixture().In).size()) / 1024);
        }))
        return 1;
    // Skipped unless both benchmarks finished a pass, which also avoids dividing by zero. The
    // ratio is only printed: 3 s against 2 s shows 1.50, and the exit code stays 0 whatever its
    // value.
    if (bestOurs > 0 && bestPdftoppm > 0)
        std::printf("best: MakePdfFileNonSearchable %.3f s, pdftoppm -r 300 -png %.3f s, ratio %.2f (target "
                    "<= 1.5)\n",
                    bestOurs, bestPdftoppm, bestOurs / bestPdftoppm);
    return 0;
}
