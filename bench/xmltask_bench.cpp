// The XML task (source file to readable or compact XML file) against xmllint --format on the same
// generated file of about 90 MB, side by side in the same run. Target: readable output no slower
// than xmllint.
//   xmltask_bench [benchmark flags]
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskXML.h"

#include "BenchSupport.h"

#include <QGuiApplication>

namespace {

bench::TFixture &fixture()
{
    static bench::TFixture f(QStringLiteral("out.xml"));
    return f;
}

double bestReadable = 0, bestCompact = 0, bestXmllint = 0;

using bench::record;
using bench::seconds;

// One whole conversion as the batch runs it: destination check, read, load, write, replace.
void convert(benchmark::State &state, TXMLTextFormat format, double &best)
{
    const bench::TFixture &fx = fixture();
    TXMLProperties properties;
    properties.TextFormat = format;
    TXMLTaskXML task(&properties);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (task.DoConvert(fx.In, fx.Out, nullptr) != crOK) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(best, s);
        state.counters["out_MiB"] = double(QFile(fx.Out).size()) / (1 << 20);
    }
}

void BM_XMLTaskReadable(benchmark::State &state)
{
    convert(state, xtfReadable, bestReadable);
}

void BM_XMLTaskCompact(benchmark::State &state)
{
    convert(state, xtfCompact, bestCompact);
}

void BM_XmllintFormat(benchmark::State &state)
{
    bench::runXmllintFormat(state, fixture(), bestXmllint);
}

} // namespace

BENCHMARK(BM_XMLTaskReadable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XMLTaskCompact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintFormat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // The option set reads the application font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("input %.1f MiB\n", double(QFile(fixture().In).size()) / (1 << 20));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestReadable > 0 && bestXmllint > 0) {
        const double ratio = bestReadable / bestXmllint;
        std::printf("best: XML task readable %.3f s, compact %.3f s, xmllint --format %.3f s\n", bestReadable,
                    bestCompact, bestXmllint);
        std::printf("readable XML no slower than xmllint: %s (%.2fx)\n", ratio <= 1.0 ? "yes" : "NO", ratio);
    }
    return 0;
}
