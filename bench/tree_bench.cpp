// The folder tree and the list page over a generated folder of 200,000 entries (a tenth of them
// sub-folders), as the window drives them: the tree expands the folder, refreshes, and is browsed
// into it while the page lists it. A 10 ms heartbeat timer runs in the UI thread meanwhile; the
// figure is the longest gap between its ticks (an in-process component figure, no peer).
// Target: no gap over 200 ms.
//   tree_bench [benchmark flags]
#include "Common/PIDLAPI.h"
#include "Converter/Core/Window/FileViewTree.h"
#include "Converter/Core/Window/ShellTree.h"
#include "Converter/Core/Window/frListBrowse.h"

#include "BenchSupport.h"
#include "ListingBench.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using bench::seconds;

constexpr int kEntries = 200000;
constexpr int kEvery = 10;
double worstStall = 0;

const QString &folder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-tree-XXXXXX"));
    static const QString path = [] {
        const QString big = dir.path() + QStringLiteral("/big");
        QDir().mkpath(big);
        const QByteArray base = QFile::encodeName(big) + '/';
        for (int i = 0; i < kEntries; ++i) {
            if (i % kEvery == 0) {
                ::mkdir((base + 'd' + QByteArray::number(i)).constData(), 0755);
            } else {
                const int fd = ::open((base + 'f' + QByteArray::number(i) + ".xml").constData(),
                                      O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                if (fd >= 0)
                    ::close(fd);
            }
        }
        return big;
    }();
    return path;
}

void BM_TreeAndPageOnAHugeFolder(benchmark::State &state)
{
    const QString big = folder();
    bench::TListingBus bus;
    bool &finished = bus.Finished;
    double stall = 0;
    for (auto _ : state) {
        TShellTree tree;
        tree.resize(300, 600);
        tree.show();
        tree.BrowseTo(QFileInfo(big).path());
        auto frame = std::make_unique<TListBrowseFrame>();
        frame->Init(nullptr);
        frame->resize(900, 600);
        frame->show();
        frame->ActiveChanged(true);
        QObject::connect(&tree, &TShellTree::FocusedFolderChanged, frame.get(), [&](const QString &Path) {
            finished = false;
            frame->FolderChanged(TShellItem::FromPath(Path));
        });
        bench::THeartbeat heartbeat;
        const auto wait = [&](const std::function<bool()> &Done) {
            while (!Done())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
            QCoreApplication::processEvents();
        };
        const auto start = std::chrono::steady_clock::now();
        heartbeat.Start(10);
        // Expand, refresh, then browse into the folder: the page lists its 180,000 files.
        const QModelIndex parent = tree.currentIndex();
        for (int i = 0; i < tree.model()->rowCount(parent); ++i)
            if (tree.model()->index(i, 0, parent).data().toString() == QLatin1String("big"))
                tree.expand(tree.model()->index(i, 0, parent));
        wait([&] { return !tree.Listing(); });
        tree.RefreshTree();
        wait([&] { return !tree.Listing(); });
        tree.BrowseTo(big);
        wait([&] { return finished && !tree.Listing(); });
        heartbeat.Stop();
        state.SetIterationTime(seconds(start));
        stall = std::max(stall, double(heartbeat.WorstMs()));
        if (frame->View()->Model()->Count() < kEntries - kEntries / kEvery) {
            state.SkipWithError("wrong row count");
            break;
        }
    }
    state.counters["max_stall_ms"] = stall;
    worstStall = std::max(worstStall, stall);
}

} // namespace

BENCHMARK(BM_TreeAndPageOnAHugeFolder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks<QApplication>(argc, argv))
        return 1;
    if (worstStall > 0)
        std::printf("worst UI gap while the tree expands, refreshes and browses into a %d-entry folder "
                    "that the page lists: %.0f ms (in process)\n",
                    kEntries, worstStall);
    return 0;
}
