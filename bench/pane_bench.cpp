// The preview pane's longest user-interface stall while it loads a file, on generated files that once
// froze it: long single lines (shown raw after a parse error, or as one huge text element), and large
// valid files. Each run selects the file in a shown pane (offscreen) and ticks a 2 ms timer; the
// counters give the largest gap between ticks (target: under 200 ms), the most processor time the
// user-interface thread spent in one gap (the gap without the machine's other load) and the time
// until the file is shown.
//   pane_bench [benchmark flags]
#include "Converter/XML/frXMLInfo.h"

#include "../tests/support/PaneLoadProbe.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr qsizetype MiB = qsizetype(1) << 20;

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Each file is generated once, on first use.
QString file(const QString &name, const std::function<QByteArray()> &make)
{
    static std::map<QString, QString> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    const QString path = folder().filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(make()) < 0)
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return made[name] = path;
}

// Goes before the application object does.
std::unique_ptr<TXMLInfoFrame> thePane;

TXMLInfoFrame &pane()
{
    if (!thePane) {
        thePane = std::make_unique<TXMLInfoFrame>();
        thePane->resize(900, 700);
        thePane->show();
    }
    return *thePane;
}

void load(benchmark::State &state, const QString &path)
{
    double worst = 0, worstCpu = 0, load = 0;
    for (auto _ : state) {
        // Start each run from the empty pane, as after a folder change.
        pane().FolderChanged();
        const paneprobe::TStall stall = paneprobe::measureLoad(pane(), path);
        state.SetIterationTime(stall.LoadMs / 1000);
        worst = std::max(worst, stall.MaxGapMs);
        worstCpu = std::max(worstCpu, stall.MaxGapCpuMs);
        load = stall.LoadMs;
    }
    state.counters["max_stall_ms"] = worst;
    state.counters["max_stall_cpu_ms"] = worstCpu;
    state.counters["load_ms"] = load;
    state.counters["file_MiB"] = double(QFile(path).size()) / double(MiB);
}

void BM_PaneOneLineJsonBadByte30MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("bad.json"), [] { return paneprobe::oneLineJson(30 * MiB, true); }));
}

void BM_PaneXmlWithBase64Element20MB(benchmark::State &state)
{
    load(state,
         file(QStringLiteral("base64.xml"), [] { return paneprobe::xmlWithBase64(20 * MiB, 15 * MiB); }));
}

void BM_PaneOneLineBrokenXml9MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("broken.xml"), [] { return paneprobe::oneLineBrokenXml(9 * MiB); }));
}

void BM_PaneValidXml30MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("valid30.xml"), [] { return paneprobe::recordsXml(30 * MiB); }));
}

void BM_PaneValidMinifiedJson30MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("valid30.json"), [] { return paneprobe::oneLineJson(30 * MiB, false); }));
}

void BM_PaneValidXml90MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("valid90.xml"), [] { return paneprobe::recordsXml(90 * MiB); }));
}

void BM_PaneValidMinifiedJson90MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("valid90.json"), [] { return paneprobe::oneLineJson(90 * MiB, false); }));
}

// Not freezes seen so far, but what the cut lines and the error mark bring: many cut lines, many lines
// just short of the cut (wrapped), and an error far down a file shown raw.
void BM_PaneManyCutLines30MB(benchmark::State &state)
{
    load(state,
         file(QStringLiteral("cutlines.xml"), [] { return paneprobe::longLinesXml(30 * MiB, 20000); }));
}

void BM_PaneManyLinesBelowTheCut30MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("longlines.xml"),
                     [] { return paneprobe::longLinesXml(30 * MiB, TXMLInfoFrame::MaxLineLength - 10); }));
}

// Lines of nearly 4,000 characters, the length of minified records users page through.
void BM_PaneMany4000CharLines30MB(benchmark::State &state)
{
    load(state, file(QStringLiteral("lines4000.xml"), [] { return paneprobe::longLinesXml(30 * MiB, 3990); }));
}

void BM_PaneJsonErrorNearTheEnd30MB(benchmark::State &state)
{
    load(state,
         file(QStringLiteral("late.json"), [] { return paneprobe::prettyJsonWithLateError(30 * MiB); }));
}

// Moving the caret and scrolling, one step at a time, with the caret far down a large file: the time
// from each step until it is painted (target: as near the top).
void BM_PaneMovesNearTheEnd30MB(benchmark::State &state)
{
    pane().FolderChanged();
    paneprobe::measureLoad(pane(), file(QStringLiteral("late.json"),
                                        [] { return paneprobe::prettyJsonWithLateError(30 * MiB); }));
    double worst = 0, worstCpu = 0;
    for (auto _ : state) {
        double total = 0;
        for (const paneprobe::TMove &move : paneprobe::userMoves()) {
            const paneprobe::TStep step = paneprobe::measureMove(pane(), move);
            total += step.Ms;
            worst = std::max(worst, step.Ms);
            worstCpu = std::max(worstCpu, step.CpuMs);
        }
        state.SetIterationTime(total / 1000);
    }
    state.counters["max_step_ms"] = worst;
    state.counters["max_step_cpu_ms"] = worstCpu;
}

} // namespace

BENCHMARK(BM_PaneOneLineJsonBadByte30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneXmlWithBase64Element20MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneOneLineBrokenXml9MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneValidXml30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneValidMinifiedJson30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneValidXml90MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneValidMinifiedJson90MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneManyCutLines30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneManyLinesBelowTheCut30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneMany4000CharLines30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneJsonErrorNearTheEnd30MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaneMovesNearTheEnd30MB)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    thePane.reset();
    return 0;
}
