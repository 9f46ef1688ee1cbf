// The record stores beside reference tools, as whole processes taking turns (drivers/store_driver):
//  - Filling a file store from a generated folder of 100,000 empty files (enumeration, records,
//    display sort, no background work) against `find DIR -maxdepth 1 -printf '%f %s %T@\n' | sort -V`.
//    Target: no slower.
//  - Reading the document properties of 1,000 generated PDFs through the information task against
//    pdfinfo run over the same files in a shell loop. Target: well under its time.
// The same two operations are also timed in process: a component's cost (store made, no start-up),
// printed for orientation and never as a ratio.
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

// BM_StoreFill and BM_FindSortV check their results against this number, so a file that could not
// be created shows up there as a wrong count.
constexpr int kFiles = 100000;
// Must stay at 10,000 or less for the four-digit names of the PDFs to keep one length.
constexpr int kPdfs = 1000;

struct TFolders
{
    QTemporaryDir Dir;
    QString Files, Pdfs;
    QStringList PdfPaths;

    TFolders()
    {
        // Both paths end in a slash because file names are appended directly to them, here and in
        // the shell loop of BM_WholePdfProperties.
        Files = Dir.filePath("files") + u'/';
        Pdfs = Dir.filePath("pdfs") + u'/';
        QDir().mkpath(Files);
        QDir().mkpath(Pdfs);
        // Names with numbers in several places, so that the natural order has work to do.
        for (int i = 0; i < kFiles; ++i) {
            // Remainder and quotient together identify i, so no name occurs twice: 3 gives "Report
            // 3 part0.txt" and 1000 gives "Report 3 part1.txt".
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
            // Opening the painter starts the document with its first page, and newPage needs it
            // open. It is declared after the writer so that it is destroyed first, which finishes
            // the PDF while the writer still exists.
            QPainter painter(&writer);
            // Adds two pages to the first one, three in all. BM_PdfPropertiesThroughTask expects
            // exactly this number.
            for (int page = 1; page < 3; ++page)
                writer.newPage();
            PdfPaths << path;
        }
    }
};

// Both folders are generated on the first call and then shared. Creating them takes long, so
// main's setup callback asks for them outside any timed stretch.
TFolders &folders()
{
    static TFolders f;
    return f;
}

double bestFill = 0, bestFind = 0, bestPdfTask = 0, bestPdfinfo = 0;
std::vector<std::string> summary;
// These stay 0 unless the whole-process comparison ran to its end, and main prints a verdict only
// above 0.
double fillRatio = 0, propsRatio = 0;

void BM_WholeFill(benchmark::State &state)
{
    const std::string folder = folders().Files.toStdString();
    bench::TSide ours{"store_driver fill", {bench::driver("store_driver"), "fill", folder}};
    // The doubled backslash leaves \n for find itself to expand. With -maxdepth 1 and no type
    // filter find also prints the folder, one line more than there are files.
    bench::TSide find{"find -printf | sort -V",
                      {"sh", "-c", "find '" + folder + "' -maxdepth 1 -printf '%f %s %T@\\n' | sort -V"}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &find}))
            return;
    bench::report(state, "file store filled from 100,000 files", {&ours, &find}, 0, summary);
    fillRatio = ours.MedianSeconds() / find.MedianSeconds();
}

void BM_WholePdfProperties(benchmark::State &state)
{
    const std::string folder = folders().Pdfs.toStdString();
    bench::TSide ours{"store_driver props", {bench::driver("store_driver"), "props", folder}};
    // The folder is quoted but the star stands outside the quotes, so the shell still expands it;
    // "$f" then passes each path as one argument.
    bench::TSide pdfinfo{"pdfinfo loop",
                         {"sh", "-c", "for f in '" + folder + "'*.pdf; do pdfinfo \"$f\"; done"}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &pdfinfo}))
            return;
    bench::report(state, "document properties of 1,000 PDFs", {&ours, &pdfinfo}, 0, summary);
    propsRatio = ours.MedianSeconds() / pdfinfo.MedianSeconds();
}

// VmHWM is the highest resident size the process has reached so far. It does not fall again, so a
// benchmark's figure includes the peaks of those run before it.
void peak(benchmark::State &state)
{
    state.counters["peak_MiB"] = double(bench::statusBytes("VmHWM:")) / (1 << 20);
}

void BM_StoreFill(benchmark::State &state)
{
    const QString folder = folders().Files;
    // One store serves all iterations, so making it is not part of the time.
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("files"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        store->CancelEnum();
        store->BeginUpdate();
        // Without this the records of the previous iteration could remain, and the second fill
        // would end at 200,000 instead of the expected 100,000.
        store->Clear();
        CreateFileEnum(store->EnumClient(), nullptr)->EnumFiles(folder);
        store->EnumComplete();
        // The clock stops as soon as this returns. BM_PdfPropertiesThroughTask passes true instead
        // and has to wait for a finish message.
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
        // The pipe has to be set up before either process starts; find's output then goes straight
        // to sort without passing through this process.
        find.setStandardOutputProcess(&sort);
        find.start(QStringLiteral("find"), {folder, QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                            QStringLiteral("-printf"), QStringLiteral("%f %s %T@\\n")});
        sort.start(QStringLiteral("sort"), {QStringLiteral("-V")});
        // The -1 switches off the default limit of 30 seconds, which could otherwise cut a slow
        // run short.
        find.waitForFinished(-1);
        sort.waitForFinished(-1);
        // Reading and counting the sorted lines is part of the measured time, since the clock is
        // read after it.
        const qint64 lines = sort.readAllStandardOutput().count('\n');
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestFind, s);
        // One line for each file and one for the folder itself: 100,001.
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
    // The bus is made global before the store is created, and the subscription is in place before
    // the first update, so the finish message cannot be missed.
    SetGlobalMessageBus(&bus);
    bool finished = false;
    // The subject begins with "pdfs", the name given to the store below.
    bus.Subscribe(
        QStringLiteral("pdfs.file.update.finish"), &finished,
        TMessageBusClientEvent([&](IMessageBus *, const QString &, Variant &) { finished = true; }));
    auto store = TDataStore::New<TUniFileStore>(QStringLiteral("pdfs"));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Reset before the update begins; left true from the previous iteration, it would end the
        // wait at once and the time would leave out the reading.
        finished = false;
        store->BeginUpdate();
        store->Clear();
        CreateFileEnum(store->EnumClient(), nullptr)->EnumFiles(folder);
        store->EnumComplete();
        store->EndUpdate(true);
        // The message arrives while this thread handles its events, so blocking here without
        // processing them could wait forever. WaitForMoreEvents lets the thread sleep between
        // events instead of spinning.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(bestPdfTask, s);
        // One record is checked as a sample: its page count must be the three pages that TFolders
        // wrote.
        store->Locate(1);
        if (store->fieldXPPageCount()->AsInteger() != 3) {
            state.SkipWithError("page count not read");
            return;
        }
    }
    // The store goes first, while the bus it may still use is in place; only then is the global
    // pointer cleared, before the local bus itself is destroyed.
    store.reset();
    SetGlobalMessageBus(nullptr);
    peak(state);
}

void BM_Pdfinfo(benchmark::State &state)
{
    const QStringList &paths = folders().PdfPaths;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // One process after another, as in the shell loop, so the time holds 1,000 program starts
        // as well as the reading.
        for (const QString &path : paths) {
            QProcess pdfinfo;
            pdfinfo.start(QStringLiteral("pdfinfo"), {path});
            // waitForFinished also returns false when the program could not be started, so a
            // missing pdfinfo ends the benchmark here.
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

BENCHMARK(BM_WholeFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WholePdfProperties)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StoreFill)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FindSortV)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PdfPropertiesThroughTask)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pdfinfo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // The PDFs are drawn with QPainter, whose font handling needs a QGuiApplication; no widgets
    // are used, so a QApplication is not required.
    if (!bench::runBenchmarks<QGuiApplication>(argc, argv, [] { folders(); }))
        return 1;
    bench::printSummary(summary);
    if (fillRatio > 0)
        std::printf("whole processes, store fill no slower than find | sort -V: %s (%.2fx)\n",
                    fillRatio <= 1 ? "yes" : "NO", fillRatio);
    if (propsRatio > 0)
        std::printf("whole processes, %d PDFs' properties under the pdfinfo loop: %s (%.2fx)\n", kPdfs,
                    propsRatio < 1 ? "yes" : "NO", propsRatio);
    // Printed without a condition, unlike the two verdicts above: 0.000 s means that the benchmark
    // was filtered out or stopped before it recorded a time.
    std::printf("component cost, in process (store made, no start-up; best of the runs): store fill %.3f s, "
                "%d PDFs through the task %.3f s; as processes: find | sort -V %.3f s, pdfinfo %.3f s\n",
                bestFill, kPdfs, bestPdfTask, bestFind, bestPdfinfo);
    return 0;
}
