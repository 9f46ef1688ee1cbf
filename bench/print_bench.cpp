// The print preview over a generated 500-page PDF:
//  - as whole processes taking turns: drivers/print_driver (the preview opened on the file, page
//    250 brought into view and rendered) beside pdftoppm -r 96 -f 250 -l 250 on the same page.
//    Target: at most 1.2 times its median time.
//  - in process, a component's cost: opening makes 500 empty slots without rendering; showing a
//    page renders it once (printed beside pdftoppm for orientation only); memory after every page
//    was shown (target: below 300 MB).
//   print_bench [benchmark flags]
#include "Print/NicePreview.h"
#include "Print/PdfPages.h"
#include "Print/frPrintPreview.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Every page-dependent step reads this constant, but the page 250 shown in the process comparisons
// is written out as text there, so the count must not fall below 250.
constexpr int PageCount = 500;

// Text pages as a converted listing gives them.
struct TPrintFixture
{
    // QTemporaryDir deletes the folder when the fixture is destroyed. The PDF and the images that
    // pdftoppm writes all go in here, so nothing has to be cleaned up by hand.
    QTemporaryDir Dir;
    QString In;
    TPrintFixture()
    {
        In = Dir.filePath(QStringLiteral("listing.pdf"));
        QPdfWriter writer(In);
        // At 72 dots per inch one unit is one point, so the text positions below are points. The
        // last of the 64 lines sits at 50 + 63 * 12 = 806, inside the 842 points of an A4 page.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter p(&writer);
        QFont body(QStringLiteral("Liberation Mono"));
        body.setPointSize(9);
        p.setFont(body);
        // The painter starts on a page of its own, so newPage is called only from the second page
        // on; calling it for page 1 as well would give 501 pages and fail the page count check.
        for (int page = 1; page <= PageCount; ++page) {
            if (page > 1)
                writer.newPage();
            for (int line = 0; line < 64; ++line)
                p.drawText(QPointF(40, 50 + line * 12),
                           QStringLiteral("%1  <record id=\"%2\"><name>%3</name></record>")
                               .arg(line + 1, 3)
                               .arg(page * 100 + line)
                               .arg(QString::fromLatin1(bench::prose(page + line, 5))));
        }
        p.end();
    }
};

// The PDF is generated on the first call and shared from then on. A first call made inside a timed
// stretch would count the generation in, so main's setup callback touches the fixture too.
TPrintFixture &fixture()
{
    static TPrintFixture f;
    return f;
}

// The reader of the frame, counting renders.
class TCounting : public IPdfPages
{
public:
    // The wrapper owns the real reader but only borrows the counter, which therefore has to
    // outlive the frame that the wrapper is handed to.
    explicit TCounting(int *Renders) : FInner(CreatePdfPages()), FRenders(Renders) {}
    bool Open(const QString &F) override { return FInner->Open(F); }
    void Close() override { FInner->Close(); }
    int PageCount() const override { return FInner->PageCount(); }
    QSizeF PageSize(int P) const override { return FInner->PageSize(P); }
    QImage RenderPage(int P, double Dpi) override
    {
        // The count goes up before the call is passed on, so a render that fails is counted as
        // well.
        ++*FRenders;
        return FInner->RenderPage(P, Dpi);
    }

private:
    std::unique_ptr<IPdfPages> FInner;
    int *FRenders;
};

// Zero stands for "not measured": main leaves out the line of a benchmark that was filtered out or
// gave up early.
double bestShow = 0, bestPdftoppm = 0;
std::vector<std::string> summary;
double ratio = 0;

void BM_WholeProcesses(benchmark::State &state)
{
    const std::string in = fixture().In.toStdString();
    bench::TSide ours{"print_driver page 250", {bench::driver("print_driver"), in, "250"}};
    bench::TSide pdftoppm{"pdftoppm -r 96 page 250",
                          {"pdftoppm", "-r", "96", "-f", "250", "-l", "250", "-png", in,
                           fixture().Dir.filePath(QStringLiteral("whole")).toStdString()}};
    // When a round fails the function returns before ratio is set, so no verdict is printed from
    // half a measurement.
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &pdftoppm}))
            return;
    bench::report(state, "one page of a 500-page PDF shown", {&ours, &pdftoppm}, 0, summary);
    // Below 1 the preview is faster. For example, medians of 0.27 s and 0.25 s give 1.08, which
    // meets the target.
    ratio = ours.MedianSeconds() / pdftoppm.MedianSeconds();
}

void BM_OpenMakesEmptySlots(benchmark::State &state)
{
    for (auto _ : state) {
        // Declared before the frame so that it is destroyed after it; the reader inside the frame
        // holds its address.
        int renders = 0;
        TPrintPreviewFrame frame;
        frame.resize(600, 500);
        frame.SetPdfPages(std::make_unique<TCounting>(&renders));
        // Building and sizing the frame stay outside the measured time; only Open is timed.
        const auto start = std::chrono::steady_clock::now();
        frame.Open(fixture().In);
        state.SetIterationTime(bench::seconds(start));
        if (frame.PageCount() != PageCount) {
            state.SkipWithError("pages missing");
            return;
        }
        // PageLoaded counts pages from 0. The sum is reported as a counter beside the renders, and
        // only a wrong page count fails the run.
        int loaded = 0;
        for (int i = 0; i < PageCount; ++i)
            loaded += frame.View->PageLoaded(i);
        state.counters["slots"] = PageCount;
        state.counters["rendered"] = renders;
        state.counters["loaded"] = loaded;
    }
}

// Shows pages 2, 3 ... in turn; each iteration renders the one page it brings into view.
void BM_ShowOnePage(benchmark::State &state)
{
    // Made once and kept until the process ends, so opening the document is not in the timings and
    // pages already shown stay with the frame if the benchmark function is called again.
    static TPrintPreviewFrame *frame = [] {
        auto *f = new TPrintPreviewFrame;
        f->resize(600, 500);
        f->Open(fixture().In);
        return f;
    }();
    // Static like the frame, so that a further call goes on with the next page instead of going
    // back to page 2.
    static int next = 2;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame->GotoPage(next);
        const double s = bench::seconds(start);
        // GotoPage counts from 1 and PageLoaded from 0, hence the minus one. The check comes after
        // the clock is read and before the time is recorded, so a page that was not rendered gives
        // no figure.
        if (!frame->View->PageLoaded(next - 1)) {
            state.SkipWithError("page not rendered");
            return;
        }
        // Stays within 1 to 500: 499 gives 500, and 500 wraps to 1. Ten iterations show pages 2 to
        // 11.
        next = next % PageCount + 1;
        state.SetIterationTime(s);
        bench::record(bestShow, s);
    }
}

void BM_Pdftoppm96(benchmark::State &state)
{
    // The arguments are built before runProgramTimed is entered, so generating the PDF cannot slip
    // into the times.
    bench::runProgramTimed(state,
                           {"pdftoppm", "-r", "96", "-f", "250", "-l", "250", "-png",
                            fixture().In.toLocal8Bit(),
                            fixture().Dir.filePath(QStringLiteral("page")).toLocal8Bit()},
                           bestPdftoppm);
}

double memoryAfterAllPagesMiB = 0;

void BM_VisitAllPages(benchmark::State &state)
{
    for (auto _ : state) {
        TPrintPreviewFrame frame;
        frame.resize(600, 500);
        frame.Open(fixture().In);
        // What the visits add shows beside what the process held before them.
        state.counters["rss_open_MiB"] = double(bench::statusBytes("VmRSS:")) / (1 << 20);
        const auto start = std::chrono::steady_clock::now();
        for (int p = 1; p <= PageCount; ++p)
            frame.GotoPage(p);
        state.SetIterationTime(bench::seconds(start));
        // Read while the frame is still alive, so the pages it holds are included. The figure
        // covers the whole process, including the frame that BM_ShowOnePage leaves behind.
        memoryAfterAllPagesMiB = double(bench::statusBytes("VmRSS:")) / (1 << 20);
        state.counters["rss_MiB"] = memoryAfterAllPagesMiB;
    }
}

} // namespace

// UseManualTime makes the library report what SetIterationTime is given, not the length of the
// whole loop body. The fixed iteration counts stop it from choosing its own.
BENCHMARK(BM_WholeProcesses)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenMakesEmptySlots)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShowOnePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Pdftoppm96)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_VisitAllPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // The frames are widgets, so a QApplication has to exist before any benchmark creates one.
    if (!bench::runBenchmarks<QApplication>(argc, argv, [] {
            std::printf("input %d pages, %.1f KiB\n", PageCount, double(QFile(fixture().In).size()) / 1024);
        }))
        return 1;
    bench::printSummary(summary);
    if (ratio > 0)
        std::printf("whole processes, at most 1.2x pdftoppm: %s (%.2fx)\n", ratio <= 1.2 ? "yes" : "NO",
                    ratio);
    if (bestShow > 0 && bestPdftoppm > 0)
        std::printf("component cost, in process (document open, no start-up; best of the runs): one page "
                    "shown %.4f s; pdftoppm -r 96 one page as a process %.4f s\n",
                    bestShow, bestPdftoppm);
    if (memoryAfterAllPagesMiB > 0)
        std::printf("resident after all %d pages shown: %.0f MiB (target < 300)\n", PageCount,
                    memoryAfterAllPagesMiB);
    return 0;
}
