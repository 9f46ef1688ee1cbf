// Highlighted PDF: an XML catalogue of each size in KOVELTA_BENCH_SIZES (default 1, 10 and 50 MB)
// converted by our highlighted-PDF task (drivers/highlightpdf_driver: pretty-print, highlight,
// page and write, as the batch does) beside the same pipeline of peers, pygments' HTML
// formatter followed by wkhtmltopdf paging that HTML, both as whole processes taking turns,
// medians of KOVELTA_BENCH_RUNS (at least 5) runs with their peak memory. Targets: at most half
// the peers' time, memory flat in the input size, time linear. A JSON nested 100,000 deep is
// timed on our side alone (the peers' highlighter gives up on it).
//   htmlpdf_bench [benchmark flags]
#include "BenchSupport.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace {

std::vector<std::string> summary;

bool havePeers()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pygmentize")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("wkhtmltopdf")).isEmpty();
}

bench::TSide side(const std::string &Label, std::vector<std::string> Args)
{
    return bench::TSide(Label, std::move(Args));
}

// The peers' pipeline as one process: highlighted HTML, then paged to PDF on A4.
bench::TSide peerSide(const std::string &In, const std::string &Html, const std::string &Pdf)
{
    // Debian's own pygments, not one a user installed elsewhere on the path.
    const std::string pygmentize =
        QFileInfo::exists(QStringLiteral("/usr/bin/pygmentize")) ? "/usr/bin/pygmentize" : "pygmentize";
    const std::string script = pygmentize + " -f html -O full -l xml -o '" + Html + "' '" + In +
                               "' && QT_QPA_PLATFORM=offscreen wkhtmltopdf -q -s A4 '" + Html + "' '" + Pdf +
                               "'";
    return side("pygments + wkhtmltopdf", {"sh", "-c", script});
}

void convert(benchmark::State &state, qint64 megabytes)
{
    const QString in = bench::scratch().filePath(QStringLiteral("catalogue-%1.xml").arg(megabytes));
    if (!bench::writeCatalog(in, megabytes * 1000000)) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string input = in.toStdString(),
                      out = bench::scratch().filePath(QStringLiteral("out")).toStdString();
    bench::TSide ours = side("highlighted PDF", {bench::driver("highlightpdf_driver"), input, out + ".pdf"});
    bench::TSide peers = peerSide(input, out + ".peer.html", out + ".peer.pdf");
    std::vector<bench::TSide *> sides{&ours};
    if (havePeers())
        sides.push_back(&peers);
    for (auto _ : state) {
        if (!bench::alternate(state, sides))
            return;
    }
    bench::report(state, "catalogue " + std::to_string(megabytes) + " MB", sides, bench::fileSize(in),
                  summary);
    QFile::remove(in);
}

void deepJson(benchmark::State &state)
{
    const QString in = bench::scratch().filePath(QStringLiteral("deep.json"));
    if (!bench::writeDeep(in, 100000, true)) {
        state.SkipWithError("cannot write the input");
        return;
    }
    const std::string out = bench::scratch().filePath(QStringLiteral("deep.pdf")).toStdString();
    bench::TSide ours =
        side("highlighted PDF", {bench::driver("highlightpdf_driver"), in.toStdString(), out});
    for (auto _ : state) {
        if (!bench::alternate(state, {&ours}))
            return;
    }
    bench::report(state, "JSON nested 100,000 deep", {&ours}, bench::fileSize(in), summary);
}

} // namespace

int main(int argc, char **argv)
{
    const QString sizes = qEnvironmentVariable("KOVELTA_BENCH_SIZES", QStringLiteral("1,10,50"));
    qputenv("KOVELTA_BENCH_SIZES", sizes.toLocal8Bit());
    for (const qint64 mb : bench::sizesMB())
        benchmark::RegisterBenchmark(("catalogue/" + std::to_string(mb)).c_str(), convert, mb)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("deep_json", deepJson)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    if (!havePeers())
        std::printf("pygmentize or wkhtmltopdf is not installed: the peers are skipped\n");
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    return 0;
}
