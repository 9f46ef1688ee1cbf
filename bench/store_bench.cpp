// The record stores side by side with reference tools in the same run.
//  - Filling a file store from a generated folder of 100,000 empty files (enumeration, records,
//    display sort, no background work) against `find DIR -maxdepth 1 -printf '%f %s %T@\n' | sort -V`.
//    Target: no slower.
//  - Reading the document properties of 1,000 generated PDFs through the information task against
//    pdfinfo run over the same files. Target: well under its time.
//   store_bench [benchmark flags]
#include "Common/FileEnum.h"
#include "Common/MessageBus.h"
#include "Report/UniFileStore.h"

#include "BenchSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <fcntl.h>
#include <unistd.h>

namespace {

using bench::record;
using bench::seconds;

constexpr int kFiles = 100000;
constexpr int kPdfs = 1000;

struct TFolders
{
    QTemporaryDir Dir;
    QString Files, Pdfs;
    QStringList PdfPaths;

    TFolders()
    {
        Files = Dir.filePath("files") + u'/';
        Pdfs = Dir.filePath("pdfs") + u'/';
        QDir().mkpath(Files);
        QDir().mkpath(Pdfs);
        // Names with numbers in several places, so that the natural order has work to do.
        for (int i = 0; i < kFiles; ++i) {
            const QByteArray name =
                QFile::encodeName(Files + QStringLiteral("Report %1 part%2.txt").arg(i % 997).arg(i / 997));
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0)
                ::close(fd);
        }
        for (int i = 0; i < kPdfs; ++i) {
            const QString path = Pdfs + QStringLiteral("doc%1.pdf").arg(i, 4, 10, QLatin1Char('0'));
            QPdfWriter writer(path);
            writer.setTitle(QStringLiteral("Document %1").arg(i));
            QPainter painter(&writer);
            for (int page = 1; page < 3; ++page)
                writer.newPage();
            PdfPaths << path;
        }
    }
};

TFolders &folders()
{
    static TFolders f;
    return f;
}

double bestFill = 0, bestFind = 0, bestPdfTask = 0, bestPdfinfo = 0;

void peak(benchmark::State &state)
{
    state.counters["peak_MiB"] = double(bench::statusBytes("VmHWM:")) / (1 << 20);
}

void BM_StoreFill(benchmark::State &state)
{
    const QString folder = folders().Files;
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("files"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store->CancelEnum();
        store->BeginUpdate();
        store->Clear();
        CreateFileEnum(store->EnumClient(), nullptr)->EnumFiles(folder);
        store->EnumComplete();
        store->EndUpdate(false);
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestFill, s);
        if (store->Data()->RecordCount() != kFiles) {
            state.SkipWithError("wrong record count");
            return;
        }
    }
    peak(state);
}

void BM_FindSortV(benchmark::State &state)
{
    const QString folder = folders().Files;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess find, sort;
        find.setStandardOutputProcess(&sort);
        find.start(QStringLiteral("find"), {folder, QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                            QStringLiteral("-printf"), QStringLiteral("%f %s %T@\\n")});
        sort.start(QStringLiteral("sort"), {QStringLiteral("-V")});
        find.waitForFinished(-1);
        sort.waitForFinished(-1);
        const qint64 lines = sort.readAllStandardOutput().count('\n');
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestFind, s);
        if (lines != kFiles + 1) {
            state.SkipWithError("find | sort -V failed");
            return;
        }
    }
}

void BM_PdfPropertiesThroughTask(benchmark::State &state)
{
    const QString folder = folders().Pdfs;
    TMessageBus bus;
    SetGlobalMessageBus(&bus);
    bool finished = false;
    bus.Subscribe(
        QStringLiteral("pdfs.file.update.finish"), &finished,
        TMessageBusClientEvent([&](IMessageBus *, const QString &, Variant &) { finished = true; }));
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("pdfs"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        finished = false;
        store->BeginUpdate();
        store->Clear();
        CreateFileEnum(store->EnumClient(), nullptr)->EnumFiles(folder);
        store->EnumComplete();
        store->EndUpdate(true);
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestPdfTask, s);
        store->Locate(1);
        if (store->fieldXPPageCount()->AsInteger() != 3) {
            state.SkipWithError("page count not read");
            return;
        }
    }
    store.reset();
    SetGlobalMessageBus(nullptr);
    peak(state);
}

void BM_Pdfinfo(benchmark::State &state)
{
    const QStringList &paths = folders().PdfPaths;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &path : paths) {
            QProcess pdfinfo;
            pdfinfo.start(QStringLiteral("pdfinfo"), {path});
            if (!pdfinfo.waitForFinished(-1) || pdfinfo.exitCode() != 0) {
                state.SkipWithError("pdfinfo failed");
                return;
            }
            pdfinfo.readAllStandardOutput();
        }
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestPdfinfo, s);
    }
}

} // namespace

BENCHMARK(BM_StoreFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindSortV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PdfPropertiesThroughTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pdfinfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    folders();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestFill > 0 && bestFind > 0)
        std::printf("best: store fill %.3f s, find | sort -V %.3f s (ratio %.2f)\n", bestFill, bestFind,
                    bestFill / bestFind);
    if (bestPdfTask > 0 && bestPdfinfo > 0)
        std::printf("best: %d PDFs through the task %.3f s, pdfinfo %.3f s (ratio %.2f)\n", kPdfs,
                    bestPdfTask, bestPdfinfo, bestPdfTask / bestPdfinfo);
    return 0;
}
