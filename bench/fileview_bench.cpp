// The checked file list's view beside sort -V in the same run:
//  - loading 100,000 records of a file store into the view and sorting them by name (natural
//    order, folders first) against `sort -V` over the same names. Target: no slower.
//   fileview_bench [benchmark flags]
#include "Converter/Core/Window/FileViewTree.h"
#include "Report/UniFileStore.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QProcess>

namespace {

using bench::record;
using bench::seconds;

constexpr int kRecords = 100000;

QStringList &names()
{
    static QStringList list = [] {
        QStringList l;
        // Names with numbers in several places, so that the natural order has work to do.
        for (int i = 0; i < kRecords; ++i)
            l << QStringLiteral("Report %1 part%2.txt").arg((i * 7919) % 997).arg(i / 997);
        return l;
    }();
    return list;
}

std::unique_ptr<TUniFileStore> makeStore()
{
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("bench"));
    TMemData *d = store->Data();
    d->DisableControls();
    for (int i = 0; i < kRecords; ++i) {
        d->Append();
        store->fieldFilePath()->SetAsString(QStringLiteral("/bench/") + names()[i]);
        store->fieldName()->SetAsString(names()[i]);
        store->fieldIsFolder()->SetAsBoolean(i % 50 == 0);
        store->fieldVisible()->SetAsBoolean(true);
        store->fieldFileSize()->SetAsLargeInt(i);
        store->fieldOrderID()->SetAsInteger(i + 1);
        d->Post();
    }
    d->EnableControls();
    return store;
}

double bestView = 0, bestSortV = 0;

void BM_ViewLoadAndSortByName(benchmark::State &state)
{
    auto store = makeStore();
    TFileViewTree view;
    view.resize(800, 600);
    view.SetStore(store.get());
    view.SetSortField(QStringLiteral("FileName"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        view.LoadData(0);
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestView, s);
        if (view.Model()->Count() != kRecords) {
            state.SkipWithError("wrong row count");
            return;
        }
    }
}

void BM_SortV(benchmark::State &state)
{
    const QByteArray input = names().join(u'\n').toUtf8() + '\n';
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess sort;
        sort.start(QStringLiteral("sort"), {QStringLiteral("-V")});
        sort.write(input);
        sort.closeWriteChannel();
        sort.waitForFinished(-1);
        const qint64 lines = sort.readAllStandardOutput().count('\n');
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestSortV, s);
        if (lines != kRecords) {
            state.SkipWithError("sort -V failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_ViewLoadAndSortByName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestView > 0 && bestSortV > 0)
        std::printf("best: view load and sort %.3f s, sort -V %.3f s (ratio %.2f)\n", bestView, bestSortV,
                    bestView / bestSortV);
    return 0;
}
