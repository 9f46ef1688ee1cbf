// The highlight tasks end to end (source file to highlighted HTML, code 7, and RTF, code 9) against
// `xmllint --format FILE | highlight --syntax=xml -O html` (and -O rtf) on the same generated file
// of about 90 MB, as whole processes taking turns (at least five runs each, medians). Targets: no
// slower than the pipe; peak memory at most 4 times the file size. The pipe is skipped, with a
// message, when `highlight` is not installed (make bench installs it from bench/packages.txt).
// Highlighted HTML is also set beside `pygmentize -f html -O full -l xml` (a whole page with its
// style sheet) on a 10 MiB file of the same kind: pygments highlights about a megabyte a second, so
// the large file would take minutes a run. Target: no slower than pygments.
//   highlight_bench [benchmark flags]
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskHTMLHighlight.h"
#include "Converter/XML/XMLTaskRTF.h"

#include "BenchSupport.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

bench::TFixture &fixture()
{
    static bench::TFixture f(QStringLiteral("out"));
    return f;
}

bench::TFixture &smallFixture()
{
    static bench::TFixture f(QStringLiteral("out.html"), qsizetype(10) << 20);
    return f;
}

// Debian's own pygments, not one a user installed elsewhere on the path.
QString pygmentize()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/pygmentize"))
               ? QStringLiteral("/usr/bin/pygmentize")
               : QStandardPaths::findExecutable(QStringLiteral("pygmentize"));
}

double fileMiB()
{
    return double(QFile(fixture().In).size()) / (1 << 20);
}

struct TRatio
{
    std::string Label, Peer;
    double Value;
};

std::vector<std::string> summary;
std::vector<TRatio> ratios;
double worstPeakPerFile = 0;

// Our task (this program in its child mode) and the pipe, as whole processes taking turns.
void compare(benchmark::State &state, const char *code, const char *format)
{
    if (QStandardPaths::findExecutable(QStringLiteral("highlight")).isEmpty()) {
        state.SkipWithError("highlight is not installed (make bench installs it): reference skipped");
        return;
    }
    const bench::TFixture &fx = fixture();
    const std::string in = fx.In.toStdString(), out = fx.Out.toStdString();
    bench::TSide ours{std::string("ours, code ") + code, {bench::self(), "--ours", code, in, out}};
    // Run in the output's folder: highlight writes its stylesheet file into the current folder.
    const std::string folder = QFileInfo(fx.Out).absolutePath().toStdString();
    bench::TSide pipe{std::string("xmllint | highlight ") + format,
                      {"sh", "-c",
                       "cd '" + folder + "' && xmllint --format '" + in + "' | highlight --syntax=xml -O " +
                           format + " > '" + out + "'"}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &pipe}))
            return;
    bench::report(state, std::string("highlighted ") + format, {&ours, &pipe}, QFile(fx.In).size(), summary);
    ratios.push_back({ours.Label, "the pipe", ours.MedianSeconds() / pipe.MedianSeconds()});
    worstPeakPerFile = std::max(worstPeakPerFile, ours.MedianPeak() / (1 << 20) / fileMiB());
}

void BM_HTML(benchmark::State &state)
{
    compare(state, "7", "html");
}
void BM_RTF(benchmark::State &state)
{
    compare(state, "9", "rtf");
}

// Highlighted HTML, code 7, beside pygments' HTML formatter writing a whole page.
void BM_HTMLPygments(benchmark::State &state)
{
    const QString peer = pygmentize();
    if (peer.isEmpty()) {
        state.SkipWithError("pygmentize is not installed (make bench installs it): reference skipped");
        return;
    }
    const bench::TFixture &fx = smallFixture();
    const std::string in = fx.In.toStdString(), out = fx.Out.toStdString();
    bench::TSide ours{"ours, code 7 (10 MiB)", {bench::self(), "--ours", "7", in, out}};
    bench::TSide pygments{"pygmentize -f html -O full",
                          {peer.toStdString(), "-f", "html", "-O", "full", "-l", "xml", "-o", out, in}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &pygments}))
            return;
    bench::report(state, "highlighted html beside pygments", {&ours, &pygments}, QFile(fx.In).size(),
                  summary);
    ratios.push_back({ours.Label, "pygments", ours.MedianSeconds() / pygments.MedianSeconds()});
}

// Child mode: one conversion as the batch runs it, then the high-water mark on stdout.
int childMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TXMLProperties properties;
    const int code = std::atoi(argv[2]);
    properties.SetConvertType(code == 7 ? xctHTML : xctRTF);
    std::unique_ptr<TCustomTask> task;
    if (code == 7)
        task = std::make_unique<TXMLTaskHTMLHighlight>(&properties);
    else
        task = std::make_unique<TXMLTaskRTF>(&properties);
    if (task->DoConvert(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]), nullptr) != crOK)
        return 3;
    std::printf("%ld\n", bench::statusBytes("VmHWM:"));
    return 0;
}

} // namespace

BENCHMARK(BM_HTML)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RTF)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HTMLPygments)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0)
        return childMain(argc, argv);
    std::printf("input %.1f MiB\n", fileMiB());
    if (QStandardPaths::findExecutable(QStringLiteral("highlight")).isEmpty())
        std::printf("highlight is not installed: the reference pipe is skipped (make bench installs it)\n");
    if (pygmentize().isEmpty())
        std::printf("pygmentize is not installed: its comparison is skipped (make bench installs it)\n");
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    for (const TRatio &ratio : ratios)
        std::printf("%s no slower than %s: %s (%.2fx)\n", ratio.Label.c_str(), ratio.Peer.c_str(),
                    ratio.Value <= 1 ? "yes" : "NO", ratio.Value);
    if (worstPeakPerFile > 0)
        std::printf("peak memory at most 4x the file: %s (%.2fx)\n", worstPeakPerFile <= 4 ? "yes" : "NO",
                    worstPeakPerFile);
    return 0;
}
