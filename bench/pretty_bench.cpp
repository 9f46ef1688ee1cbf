// The preview pane's pretty-printers (drivers/pretty_driver: one file prepared as the pane shows
// it, written to a file) beside xmllint --format and jq . on the same files, as whole processes
// taking turns. Inputs of the first size in KOVELTA_BENCH_SIZES (default 100 MB): an indented
// product export and a minified JSON array of records.
//   pretty_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

std::vector<std::string> summary;

void pretty(benchmark::State &state, const char *kind)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX"));
    const bool json = std::strcmp(kind, "json") == 0;
    const QString in = dir.filePath(json ? QStringLiteral("in.json") : QStringLiteral("in.xml"));
    const qint64 bytes = qint64(bench::sizesMB().empty() ? 100 : bench::sizesMB().front()) * 1000000;
    if (!(json ? bench::writeJSONRecords(in, bytes) : bench::writeRecords(in, bytes))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string input = in.toStdString(), out = dir.filePath(QStringLiteral("out")).toStdString();
    bench::TSide ours{json ? "JSON pretty-printer" : "XML pretty-printer",
                      {bench::driver("pretty_driver"), kind, input, out + ".ours"}};
    bench::TSide peer = json
                            ? bench::TSide{"jq .", {"jq", ".", input}, out + ".peer"}
                            : bench::TSide{"xmllint --format", {"xmllint", "--format", input}, out + ".peer"};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &peer}))
            return;
    bench::report(state, json ? "JSON records" : "XML export", {&ours, &peer}, bench::fileSize(in), summary);
}

} // namespace

BENCHMARK_CAPTURE(pretty, xml, "xml")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(pretty, json, "json")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    return 0;
}
