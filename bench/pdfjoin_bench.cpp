// Joining PDFs with bookmarks (drivers/pdfjoin_driver: the program's joining routine with a
// bookmark per input and the inputs' own bookmarks) beside qpdf --empty --pages <the same files>
// -- out.pdf, as whole processes taking turns: 200 files of 5 pages and 1,000 files of 1 page.
// Target: at most 1.1 times qpdf's median time.
// The in-process figure printed last is the joining routine's own cost inside a process that is
// already running: a component's cost, not a comparison with qpdf.
//   pdfjoin_bench [benchmark flags]
#include "Converter/Core/Formats/PDF/DefPDFCombine.h"
#include "Converter/Core/Formats/PDF/xPDF7.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Files of Pages A4 pages of text each, with a bookmark per page.
struct TJoinInputs
{
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX")};
    QStringList Files;
    qint64 Bytes = 0;
    TJoinInputs(int Count, int Pages)
    {
        for (int i = 0; i < Count; ++i) {
            const QString name = Dir.filePath(QStringLiteral("in%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
            {
                QPdfWriter writer(name);
                writer.setResolution(72);
                writer.setPageSize(QPageSize(QPageSize::A4));
                QPainter p(&writer);
                p.setFont(QFont(QStringLiteral("Liberation Serif"), 11));
                for (int page = 1; page <= Pages; ++page) {
                    if (page > 1)
                        writer.newPage();
                    for (int line = 0; line < 40; ++line)
                        p.drawText(QPointF(40, 60 + line * 14),
                                   QStringLiteral("File %1, page %2, line %3: the quick brown fox jumps over "
                                                  "the lazy dog.")
                                       .arg(i)
                                       .arg(page)
                                       .arg(line + 1));
                }
            }
            TxPDF pdf;
            if (!pdf.LoadFromFile(name))
                continue;
            for (int page = 1; page <= Pages; ++page)
                pdf.NewOutline(0, QStringLiteral("Section %1").arg(page), page, -1);
            pdf.SaveToFile(name);
            Files << name;
            Bytes += bench::fileSize(name);
        }
    }
};

std::vector<std::string> summary;
std::vector<double> ratios;

double spreadPercent(const bench::TSide &Side)
{
    const auto [low, high] = std::minmax_element(Side.Seconds.begin(), Side.Seconds.end());
    return Side.Seconds.empty() ? 0 : (*high - *low) / Side.MedianSeconds() * 100;
}

void join(benchmark::State &state, int Count, int Pages)
{
    TJoinInputs inputs(Count, Pages);
    if (inputs.Files.size() != Count) {
        state.SkipWithError("cannot write the inputs");
        return;
    }
    const std::string ourOut = inputs.Dir.filePath(QStringLiteral("ours.pdf")).toStdString();
    bench::TSide ours, qpdf;
    ours.Label = "join with bookmarks";
    ours.Args = {bench::driver("pdfjoin_driver"), ourOut};
    qpdf.Label = "qpdf --empty --pages";
    qpdf.Args = {"qpdf", "--empty", "--pages"};
    for (const QString &file : std::as_const(inputs.Files)) {
        ours.Args.push_back(file.toStdString());
        qpdf.Args.push_back(file.toStdString());
    }
    qpdf.Args.push_back("--");
    qpdf.Args.push_back(inputs.Dir.filePath(QStringLiteral("qpdf.pdf")).toStdString());
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &qpdf}))
            return;
    if (GetPdfPageCount(QString::fromStdString(ourOut)) != Count * Pages) {
        state.SkipWithError("the joined file lacks pages");
        return;
    }
    char title[128];
    std::snprintf(title, sizeof title, "%d files of %d pages", Count, Pages);
    bench::report(state, title, {&ours, &qpdf}, inputs.Bytes, summary);
    const double ratio = ours.MedianSeconds() / qpdf.MedianSeconds();
    ratios.push_back(ratio);
    char line[256];
    std::snprintf(line, sizeof line, "  spread (max - min) / median: ours %.0f %%, qpdf %.0f %%; ratio %.2fx",
                  spreadPercent(ours), spreadPercent(qpdf), ratio);
    summary.push_back(line);

    // The routine alone inside this process: its component cost, not a ratio against qpdf.
    TPDFCombineParams params;
    params.Sources = inputs.Files;
    const QString inProcess = inputs.Dir.filePath(QStringLiteral("in-process.pdf"));
    std::vector<double> seconds;
    for (int run = 0; run < bench::runs(); ++run) {
        QFile::remove(inProcess);
        const auto start = std::chrono::steady_clock::now();
        if (CombinePdfGroup(nullptr, inProcess, params) != crOK)
            break;
        seconds.push_back(bench::seconds(start));
    }
    std::snprintf(line, sizeof line,
                  "  component cost in this process (no start-up, not a comparison): %.3f s",
                  bench::median(seconds));
    summary.push_back(line);
}

} // namespace

BENCHMARK_CAPTURE(join, files200x5, 200, 5)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(join, files1000x1, 1000, 1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    for (const double ratio : ratios)
        std::printf("joining with bookmarks at most 1.1x qpdf: %s (%.2fx)\n", ratio <= 1.1 ? "yes" : "NO",
                    ratio);
    return 0;
}
