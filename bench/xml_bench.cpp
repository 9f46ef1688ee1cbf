// Parsing one file, nothing written (drivers/parse_driver): the loads of user files by the XML task
// and by the JSON task (pugixml behind the lenient loader), and the settings parser, beside pugixml's
// own file load and xmllint --noout, as whole processes taking turns. Input: a product export of the
// first size in KOVELTA_BENCH_SIZES (default 100 MB).
//   xml_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

std::vector<std::string> summary;

void parse(benchmark::State &state)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX"));
    const QString in = dir.filePath(QStringLiteral("in.xml"));
    const qint64 bytes = qint64(bench::sizesMB().empty() ? 100 : bench::sizesMB().front()) * 1000000;
    if (!bench::writeRecords(in, bytes)) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string input = in.toStdString(), parser = bench::driver("parse_driver");
    bench::TSide xmlTask{"XML task load", {parser, "xml-task", input}};
    bench::TSide jsonTask{"JSON task load", {parser, "json-task", input}};
    bench::TSide settings{"settings parser", {parser, "settings", input}};
    bench::TSide pugixml{"pugixml load_file", {parser, "pugixml", input}};
    bench::TSide xmllint{"xmllint --noout", {"xmllint", "--noout", input}};
    const std::vector<bench::TSide *> sides{&xmlTask, &jsonTask, &settings, &pugixml, &xmllint};
    for (auto _ : state)
        if (!bench::alternate(state, sides))
            return;
    bench::report(state, "parse only", sides, bench::fileSize(in), summary);
}

} // namespace

BENCHMARK(parse)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    return 0;
}
