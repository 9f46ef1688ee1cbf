// The checked file list's view:
//  - a generated folder of 100,000 empty files listed and shown sorted by name, as whole processes
//    taking turns: drivers/fileview_driver (listing into the file store, the view loaded and sorted
//    in the natural order, folders first) beside `ls -1v` on the same folder. Target: no slower.
//  - in process, a component's cost: loading 100,000 records of a made store into the view and
//    sorting them by name, printed beside `sort -V` over the same names for orientation only.
//  - the list page showing a generated folder of 100,000 empty files: listing, loading, sorting by
//    a column that background updates change, and taking those updates to the finish, while a
//    50 ms heartbeat timer runs in the UI thread. Target: no heartbeat gap over 200 ms.
//   fileview_bench [benchmark flags]
#include "Common/PIDLAPI.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/frListBrowse.h"

#include "BenchSupport.h"
#include "ListingBench.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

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

// A folder of kRecords empty files, made once.
const QString &bigFolder()
{
    static QTemporaryDir dir;
    static const QString folder = [] {
        const QString path = dir.filePath(QStringLiteral("files")) + u'/';
        QDir().mkpath(path);
        for (int i = 0; i < kRecords; ++i) {
            const QByteArray name = QFile::encodeName(path + names()[i]);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        return path;
    }();
    return folder;
}

double worstStall = 0;
std::vector<std::string> summary;
double ratio = 0;

void BM_WholeProcesses(benchmark::State &state)
{
    const std::string folder = bigFolder().toStdString();
    bench::TSide ours{"fileview_driver", {bench::driver("fileview_driver"), folder}};
    bench::TSide ls{"ls -1v", {"ls", "-1v", folder}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &ls}))
            return;
    bench::report(state, "100,000 files listed and sorted by name", {&ours, &ls}, 0, summary);
    ratio = ours.MedianSeconds() / ls.MedianSeconds();
}

void BM_HeartbeatWhileListing(benchmark::State &state)
{
    const QString folder = bigFolder();
    bench::TListingBus bus;
    bool &finished = bus.Finished;
    double stall = 0;
    for (auto _ : state) {
        auto frame = std::make_unique<TListBrowseFrame>();
        frame->Init(nullptr);
        frame->resize(900, 600);
        frame->show();
        frame->ActiveChanged(true);
        // Record updates can move rows only off the name column.
        frame->View()->SetSortField(QStringLiteral("FileSize"));
        finished = false;
        bench::THeartbeat heartbeat;
        const auto start = std::chrono::steady_clock::now();
        heartbeat.Start(50);
        frame->FolderChanged(TShellItem::FromPath(folder));
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        // The gap up to the end counts as well.
        heartbeat.Stop();
        const double s = seconds(start);
        state.SetIterationTime(s);
        stall = std::max(stall, double(heartbeat.WorstMs()));
        if (frame->View()->Model()->Count() != kRecords) {
            state.SkipWithError("wrong row count");
            break;
        }
    }
    state.counters["max_stall_ms"] = stall;
    worstStall = std::max(worstStall, stall);
}

} // namespace

BENCHMARK(BM_WholeProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ViewLoadAndSortByName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HeartbeatWhileListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks<QApplication>(argc, argv))
        return 1;
    bench::printSummary(summary);
    if (ratio > 0)
        std::printf("whole processes, no slower than ls -1v: %s (%.2fx)\n", ratio <= 1 ? "yes" : "NO", ratio);
    if (bestView > 0 && bestSortV > 0)
        std::printf("component cost, in process (store made, no start-up; best of the runs): view load and "
                    "sort %.3f s; sort -V as a process %.3f s\n",
                    bestView, bestSortV);
    if (worstStall > 0)
        std::printf("worst heartbeat gap while a %d-file folder lists, sorts and updates: %.0f ms\n",
                    kRecords, worstStall);
    return 0;
}
