// The highlight tasks end to end (source file to highlighted HTML, code 7, and RTF, code 9) against
// `xmllint --format FILE | highlight --syntax=xml -O html` (and -O rtf) on the same generated file
// of about 90 MB, side by side in the same run. Targets: no slower than the pipe; peak memory at most
// 4 times the file size. The pipe is skipped, with a message, when `highlight` is not installed
// (make bench installs it from bench/packages.txt).
//   highlight_bench [benchmark flags]
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QStandardPaths>

namespace {

using TRun = bench::TChildRun;

bench::TFixture &fixture()
{
    static bench::TFixture f(QStringLiteral("out"));
    return f;
}

double fileMiB()
{
    return double(QFile(fixture().In).size()) / (1 << 20);
}

// Our task in a child of its own, which prints its high-water mark (free of this process's size).
bool runOurs(const char *code, TRun &run)
{
    const bench::TFixture &fx = fixture();
    return bench::runChild({bench::self(), "--ours", code, fx.In.toStdString(), fx.Out.toStdString()}, {}, {},
                           true, run);
}

// xmllint --format FILE | highlight --syntax=xml -O FORMAT > out, connected by a pipe (no shell);
// the peak is the larger of the two.
bool runPipe(const char *format, TRun &run)
{
    const bench::TFixture &fx = fixture();
    return bench::runPipe({"xmllint", "--format", fx.In.toStdString()},
                          {"highlight", "--syntax=xml", "-O", format}, fx.Out, run);
}

TRun bestHtml, bestRtf, bestPipeHtml, bestPipeRtf;

void record(benchmark::State &state, const TRun &run, TRun &best)
{
    state.SetIterationTime(run.Seconds);
    if (best.Seconds == 0 || run.Seconds < best.Seconds)
        best.Seconds = run.Seconds;
    best.PeakMiB = std::max(best.PeakMiB, run.PeakMiB);
    state.counters["peak_MiB"] = best.PeakMiB;
    state.counters["peak_per_file"] = best.PeakMiB / fileMiB();
    state.counters["out_MiB"] = double(QFile(fixture().Out).size()) / (1 << 20);
}

void ours(benchmark::State &state, const char *code, TRun &best)
{
    TRun run;
    for (auto _ : state) {
        if (!runOurs(code, run)) {
            state.SkipWithError("conversion failed");
            return;
        }
        record(state, run, best);
    }
}

void pipeline(benchmark::State &state, const char *format, TRun &best)
{
    if (QStandardPaths::findExecutable(QStringLiteral("highlight")).isEmpty()) {
        state.SkipWithError("highlight is not installed (make bench installs it): reference skipped");
        return;
    }
    TRun run;
    for (auto _ : state) {
        if (!runPipe(format, run)) {
            state.SkipWithError("xmllint | highlight failed");
            return;
        }
        record(state, run, best);
    }
}

void BM_HighlightHTML(benchmark::State &state)
{
    ours(state, "7", bestHtml);
}
void BM_PipeHTML(benchmark::State &state)
{
    pipeline(state, "html", bestPipeHtml);
}
void BM_HighlightRTF(benchmark::State &state)
{
    ours(state, "9", bestRtf);
}
void BM_PipeRTF(benchmark::State &state)
{
    pipeline(state, "rtf", bestPipeRtf);
}

// Child mode: one conversion as the batch runs it, then the high-water mark on stdout.
int childMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TXMLProperties properties;
    const int code = std::atoi(argv[2]);
    properties.SetConvertType(code == 7 ? xctHTML : xctRTF);
    std::unique_ptr<TCustomTask> task;
    if (code == 7)
        task = std::make_unique<TXMLTaskHTMLHighlight>(&properties);
    else
        task = std::make_unique<TXMLTaskRTF>(&properties);
    if (task->DoConvert(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), nullptr) != crOK)
        return 3;
    std::printf("%ld\n", bench::statusBytes("VmHWM:"));
    return 0;
}

} // namespace

BENCHMARK(BM_HighlightHTML)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PipeHTML)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HighlightRTF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PipeRTF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0)
        return childMain(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const double size = fileMiB();
    std::printf("input %.1f MiB\n", size);
    if (QStandardPaths::findExecutable(QStringLiteral("highlight")).isEmpty())
        std::printf("highlight is not installed: the reference pipe is skipped (make bench installs it)\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto row = [size](const char *name, const TRun &r) {
        std::printf("%-34s %8.3f s %9.1f MiB peak  %5.2fx file\n", name, r.Seconds, r.PeakMiB,
                    r.PeakMiB / size);
    };
    std::printf("best of the runs:\n");
    row("ours, code 7 (HTML)", bestHtml);
    row("xmllint --format | highlight html", bestPipeHtml);
    row("ours, code 9 (RTF)", bestRtf);
    row("xmllint --format | highlight rtf", bestPipeRtf);
    const auto verdict = [](const char *what, const TRun &ours, const TRun &ref) {
        if (ours.Seconds > 0 && ref.Seconds > 0)
            std::printf("%s no slower than the pipe: %s (%.2fx)\n", what,
                        ours.Seconds <= ref.Seconds ? "yes" : "NO", ours.Seconds / ref.Seconds);
    };
    verdict("code 7", bestHtml, bestPipeHtml);
    verdict("code 9", bestRtf, bestPipeRtf);
    if (bestHtml.PeakMiB > 0 && bestRtf.PeakMiB > 0)
        std::printf("peak memory at most 4x the file: %s\n",
                    bestHtml.PeakMiB <= 4 * size && bestRtf.PeakMiB <= 4 * size ? "yes" : "NO");
    return 0;
}
