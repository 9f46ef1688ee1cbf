// XML-to-JSON conversion (load, map, write the file) against xmllint --format on the same generated
// file of about 90 MB, side by side in the same run. Target: at most 1.5 times xmllint's time.
//   jsonmap_bench [benchmark flags]
#include "Converter/XML/XMLFormatter.h"
#include "Converter/XML/XMLTaskJSON.h"

#include "BenchSupport.h"

#include <pugixml.hpp>

namespace {

// Built on the first call, which main makes for its size line before the benchmarks run, so
// setting up the input stays out of the timed spans.
bench::TFixture &fixture()
{
    static bench::TFixture f(QStringLiteral("out"));
    return f;
}

// Seconds; 0 means no pass has finished, for instance because a benchmark filter left it out. main
// tests for this before dividing.
double bestOurs = 0, bestOursCompact = 0, bestXmllint = 0;

using bench::record;
using bench::seconds;

void convert(benchmark::State &state, TXMLJSONMapOptions::TTextFormat format, double &best)
{
    const bench::TFixture &fx = fixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Declared inside the loop so that each pass loads into an empty tree; it is freed after
        // the clock has been read, so that cost is not counted.
        pugi::xml_document doc;
        LoadXMLDocumentFile(fx.In, doc);
        QFile out(fx.Out);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            state.SkipWithError("cannot open the output");
            return;
        }
        TXMLJSONMapOptions options;
        options.TextFormat = format;
        WriteXMLAsJSON(doc, options, out);
        // Closing flushes what QFile still buffers, so the whole write falls inside the timed span
        // and the size read below is complete.
        out.close();
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(best, s);
        state.counters["out_MiB"] = double(QFile(fx.Out).size()) / (1 << 20);
    }
}

void BM_XMLToJSONReadable(benchmark::State &state)
{
    convert(state, TXMLJSONMapOptions::xtfReadable, bestOurs);
}

void BM_XMLToJSONCompact(benchmark::State &state)
{
    convert(state, TXMLJSONMapOptions::xtfCompact, bestOursCompact);
}

void BM_XmllintFormat(benchmark::State &state)
{
    bench::runXmllintFormat(state, fixture(), bestXmllint);
}

} // namespace

BENCHMARK(BM_XMLToJSONReadable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XMLToJSONCompact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintFormat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("input %.1f MiB\n", double(QFile(fixture().In).size()) / (1 << 20));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio needs both figures, and only the readable form is judged: 1.2 s against xmllint's
    // 1.0 s gives 1.20x and "yes". The compact time is printed for information.
    if (bestOurs > 0 && bestXmllint > 0) {
        const double ratio = bestOurs / bestXmllint;
        std::printf("best: XML->JSON readable %.3f s, compact %.3f s, xmllint --format %.3f s\n", bestOurs,
                    bestOursCompact, bestXmllint);
        std::printf("XML->JSON at most 1.5x xmllint: %s (%.2fx)\n", ratio <= 1.5 ? "yes" : "NO", ratio);
    }
    return 0;
}
