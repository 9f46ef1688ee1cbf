// The XML task and the JSON task, each one file as the batch converts it (drivers/xmltask_driver),
// beside xmllint --format on the same file, as whole processes taking turns. Inputs of the sizes in
// KOVELTA_BENCH_SIZES (default 100 and 500 MB) as a product export; the first size also as a
// catalogue thick with small nodes. Targets: peak memory at most 4 bytes per input byte on the
// export, time linear in the size.
//   xmltask_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

std::vector<std::string> summary;
// Median seconds per MB of each side by input size, for the linearity line.
std::map<std::string, std::map<qint64, double>> perMB;

void convert(benchmark::State &state, const char *shape, qint64 megabytes)
{
    const QString in = bench::scratch().filePath(QStringLiteral("%1-%2.xml").arg(shape).arg(megabytes));
    const bool records = std::strcmp(shape, "export") == 0;
    if (!(records ? bench::writeRecords(in, megabytes * 1000000)
                  : bench::writeCatalog(in, megabytes * 1000000))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string input = in.toStdString(),
                      out = bench::scratch().filePath(QStringLiteral("out")).toStdString();
    const std::string task = bench::driver("xmltask_driver");
    bench::TSide xmlReadable{"XML task readable", {task, "xml", "readable", input, out + ".xml"}};
    bench::TSide xmlCompact{"XML task compact", {task, "xml", "compact", input, out + ".xml"}};
    bench::TSide jsonReadable{"JSON task readable", {task, "json", "readable", input, out + ".json"}};
    bench::TSide jsonCompact{"JSON task compact", {task, "json", "compact", input, out + ".json"}};
    bench::TSide xmllint{"xmllint --format", {"xmllint", "--format", input}, out + ".lint"};
    const std::vector<bench::TSide *> sides{&xmlReadable, &xmlCompact, &jsonReadable, &jsonCompact, &xmllint};
    for (auto _ : state) {
        if (!bench::alternate(state, sides))
            return;
    }
    const qint64 bytes = bench::fileSize(in);
    bench::report(state, std::string(shape) + " " + std::to_string(megabytes) + " MB", sides, bytes, summary);
    if (records)
        for (const bench::TSide *side : sides)
            perMB[side->Label][megabytes] = side->MedianSeconds() / (double(bytes) / 1e6);
    QFile::remove(in);
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<qint64> sizes = bench::sizesMB();
    for (const qint64 mb : sizes)
        benchmark::RegisterBenchmark(("export/" + std::to_string(mb)).c_str(), convert, "export", mb)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    if (!sizes.empty())
        benchmark::RegisterBenchmark(("catalogue/" + std::to_string(sizes.front())).c_str(), convert,
                                     "catalogue", sizes.front())
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    bench::printGrowth(perMB, "MB", "MB");
    return 0;
}
