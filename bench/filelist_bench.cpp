// Source file list of a folder tree (-r, sorted by name) on a generated tree of 100,000 empty files
// in 1,000 folders:
//  - as whole processes taking turns: drivers/filelist_driver (the list the command line builds,
//    written out) beside `find DIR -type f | sort`. Target: at most 3 times its median time.
//  - in process: CreateFileList alone, a component's cost (no start-up, no output), beside the
//    pipe for orientation only.
#include "Common/FileList.h"
#include "Common/cmProp.h"
#include "Converter/Core/ConvCmdKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>

#include "BenchSupport.h"

using bench::record;
using bench::seconds;

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;

struct TTree
{
    QTemporaryDir Dir;
    QString Root;
    TTree()
    {
        Root = Dir.path() + QStringLiteral("/tree");
        for (int d = 0; d < kFolders; ++d) {
            // Two levels, so that the walk descends: g0/.../g9 hold 100 folders each.
            const QString folder = Root + QStringLiteral("/g%1/folder%2/").arg(d % 10).arg(d);
            QDir().mkpath(folder);
            for (int f = 0; f < kFilesPerFolder; ++f) {
                QFile file(folder + QStringLiteral("Report %1 file%2.xml").arg(f % 7).arg(f));
                if (!file.open(QIODevice::WriteOnly))
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            }
        }
    }
};

const TTree &tree()
{
    static TTree t;
    return t;
}

double bestOurs = 0, bestFind = 0;
int ourCount = 0;
std::vector<std::string> summary;
double ratio = 0;

void BM_WholeProcesses(benchmark::State &state)
{
    const std::string root = tree().Root.toStdString();
    bench::TSide ours{"filelist_driver -r sort n", {bench::driver("filelist_driver"), root}};
    bench::TSide find{"find | sort", {"sh", "-c", "find '" + root + "' -type f | sort"}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &find}))
            return;
    bench::report(state, "source list of 100,000 files in 1,000 folders", {&ours, &find}, 0, summary);
    ratio = ours.MedianSeconds() / find.MedianSeconds();
}

void BM_CreateFileList(benchmark::State &state)
{
    const TTree &t = tree();
    TCustomProperties props;
    TConverterCommandKeys keys(&props);
    // The keys "-r" and "sort n" as the command line gives them.
    keys.ProcessCommandLine(QStringList{QStringLiteral("prog"), QStringLiteral("-r"), QStringLiteral("-sort"),
                                        QStringLiteral("n")});
    for (auto _ : state) {
        props.List()->Clear();
        const auto start = std::chrono::steady_clock::now();
        keys.CreateFileList(t.Root);
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestOurs, s);
        ourCount = props.List()->Count();
    }
    state.counters["files"] = ourCount;
}

// find ROOT -type f | sort > /dev/null, the two programs joined by a pipe (no shell).
void BM_FindSort(benchmark::State &state)
{
    const std::string root = tree().Root.toStdString();
    for (auto _ : state) {
        bench::TChildRun run;
        if (!bench::runPipe({"find", root, "-type", "f"}, {"sort"}, QStringLiteral("/dev/null"), run)) {
            state.SkipWithError("find | sort failed");
            return;
        }
        state.SetIterationTime(run.Seconds);
        record(bestFind, run.Seconds);
    }
}

} // namespace

BENCHMARK(BM_WholeProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateFileList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindSort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks<QCoreApplication>(argc, argv, [] { tree(); }))
        return 1;
    bench::printSummary(summary);
    if (ratio > 0)
        std::printf("whole processes, at most 3 times find | sort: %s (%.2fx)\n", ratio <= 3 ? "yes" : "NO",
                    ratio);
    std::printf("component cost, in process (no start-up, no output): CreateFileList -r sort n %.3f s (%d "
                "files); find | sort as a process %.3f s (best of the runs)\n",
                bestOurs, ourCount, bestFind);
    return 0;
}
