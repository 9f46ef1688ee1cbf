// HTML rendered to PDF: the highlighted HTML of a generated XML file of about 2 MB (about 1,000
// A4 pages) rendered by our HTML-to-PDF task and by `wkhtmltopdf` on the same file, side by side
// in the same run. Targets: no slower than wkhtmltopdf; peak memory under 1 GB. The reference is
// skipped, with a message, when `wkhtmltopdf` is not installed.
//   htmlpdf_bench [benchmark flags]
#include "Converter/HTML/hclHTMPDFTask.h"
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <string>

namespace {

using TRun = bench::TChildRun;

bench::TFixture &fixture()
{
    static bench::TFixture f(QStringLiteral("out.pdf"), qsizetype(2) << 20);
    return f;
}

QString htmlFile()
{
    return fixture().Dir.filePath(QStringLiteral("in.html"));
}

TRun bestOurs, bestReference;

void record(benchmark::State &state, const TRun &run, TRun &best)
{
    state.SetIterationTime(run.Seconds);
    if (best.Seconds == 0 || run.Seconds < best.Seconds)
        best.Seconds = run.Seconds;
    best.PeakMiB = std::max(best.PeakMiB, run.PeakMiB);
    state.counters["peak_MiB"] = best.PeakMiB;
    state.counters["pages"] = GetPdfPageCount(fixture().Out);
}

void BM_OursPDF(benchmark::State &state)
{
    TRun run;
    for (auto _ : state) {
        if (!bench::runChild({bench::self(), "--ours", htmlFile().toStdString(), fixture().Out.toStdString()},
                             {}, {}, true, run)) {
            state.SkipWithError("conversion failed");
            return;
        }
        record(state, run, bestOurs);
    }
}

void BM_Wkhtmltopdf(benchmark::State &state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf")).isEmpty()) {
        state.SkipWithError("wkhtmltopdf is not installed: reference skipped");
        return;
    }
    TRun run;
    for (auto _ : state) {
        if (!bench::runChild(
                {"wkhtmltopdf", "-q", "-s", "A4", htmlFile().toStdString(), fixture().Out.toStdString()}, {},
                {}, false, run)) {
            state.SkipWithError("wkhtmltopdf failed");
            return;
        }
        record(state, run, bestReference);
    }
}

// Child mode: the HTML rendered to PDF as the highlighted PDF's child does it, then the
// high-water mark on stdout.
int childMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    THTMLConvertProperties properties;
    properties.SetConvertType(htPDF);
    ThclHTMPDFTask task(&properties);
    if (task.Convert(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), nullptr) != crOK)
        return 3;
    std::printf("%ld\n", bench::statusBytes("VmHWM:"));
    return 0;
}

// The highlighted HTML of the fixture, made once (code 7).
bool exportHtml(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TXMLProperties properties;
    properties.SetConvertType(xctHTML);
    TXMLTaskHTMLHighlight task(&properties);
    return task.DoConvert(fixture().In, htmlFile(), nullptr) == crOK;
}

} // namespace

BENCHMARK(BM_OursPDF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Wkhtmltopdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0)
        return childMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!exportHtml(argc, argv)) {
        std::fprintf(stderr, "the HTML export failed\n");
        return 1;
    }
    std::printf("input %.1f MiB XML, %.1f MiB HTML\n", double(QFile(fixture().In).size()) / (1 << 20),
                double(QFile(htmlFile()).size()) / (1 << 20));
    if (QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf")).isEmpty())
        std::printf("wkhtmltopdf is not installed: the reference is skipped\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("best of the runs:\n");
    std::printf("%-20s %8.3f s %9.1f MiB peak\n", "ours", bestOurs.Seconds, bestOurs.PeakMiB);
    std::printf("%-20s %8.3f s %9.1f MiB peak\n", "wkhtmltopdf", bestReference.Seconds,
                bestReference.PeakMiB);
    return 0;
}
