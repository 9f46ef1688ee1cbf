// The writers on documents nested 10,000 and 100,000 deep: the pane's pretty-printers and both
// tasks (readable and compact), each one file as a whole process (the drivers), XML and JSON
// sources. The time is the work's own as the driver reports it (start-up left out); ten times the
// depth should cost about ten times the time and output, and memory should stay a small multiple
// of the output: the indentation stops growing at level 64 and nothing recurses.
//   deep_bench [benchmark flags]
#include "BenchSupport.h"

#include <map>

namespace {

struct TFigures
{
    double Seconds, PeakMiB, OutMB;
};
std::map<std::string, std::map<int, TFigures>> figures;

double workSeconds(const std::string &file)
{
    QFile f(QString::fromStdString(file));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() : 0;
}

void deep(benchmark::State &state, const char *kind)
{
    const bool json = std::strcmp(kind, "json") == 0;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX"));
    for (auto _ : state)
        for (const int depth : {10000, 100000}) {
            const QString in =
                dir.filePath(QStringLiteral("deep%1.%2").arg(depth).arg(json ? "json" : "xml"));
            if (!bench::writeDeep(in, depth, json)) {
                state.SkipWithError("cannot write the input");
                return;
            }
            const std::string input = in.toStdString(),
                              out = dir.filePath(QStringLiteral("out")).toStdString(),
                              report = out + ".seconds";
            const std::string task = bench::driver("xmltask_driver");
            bench::TSide sides[] = {
                {"pane", {bench::driver("pretty_driver"), kind, input, out}},
                {"XML task readable", {task, "xml", "readable", input, out}},
                {"XML task compact", {task, "xml", "compact", input, out}},
                {"JSON task readable", {task, "json", "readable", input, out}},
                {"JSON task compact", {task, "json", "compact", input, out}},
            };
            for (bench::TSide &side : sides) {
                for (int i = 0; i < bench::runs(); ++i) {
                    const bench::TRun run = bench::runProcess(side.Args, report);
                    if (!run.Ok) {
                        state.SkipWithError(("failed: " + side.Label).c_str());
                        return;
                    }
                    side.Seconds.push_back(workSeconds(report));
                    side.Peaks.push_back(run.PeakBytes);
                }
                figures[std::string(kind) + " " + side.Label][depth] = {
                    side.MedianSeconds(), side.MedianPeak() / (1 << 20),
                    double(bench::fileSize(QString::fromStdString(out))) / 1e6};
            }
        }
}

} // namespace

BENCHMARK_CAPTURE(deep, xml, "xml")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(deep, json, "json")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    std::printf("medians of %d runs; work seconds, peak MiB of the process, MB written\n", bench::runs());
    std::printf("%-26s %28s %28s %s\n", "source, writer", "10,000 deep", "100,000 deep",
                "ratios: time, output");
    for (const auto &[name, byDepth] : figures) {
        const TFigures a = byDepth.at(10000), b = byDepth.at(100000);
        std::printf("%-26s %8.3f s %6.1f MiB %6.2f MB  %8.3f s %6.1f MiB %6.2f MB   %5.1fx %5.1fx\n",
                    name.c_str(), a.Seconds, a.PeakMiB, a.OutMB, b.Seconds, b.PeakMiB, b.OutMB,
                    b.Seconds / a.Seconds, b.OutMB / a.OutMB);
    }
    return 0;
}
