// The XML task with a stylesheet set (drivers/xslt_driver: an identity stylesheet over one file,
// the result loaded again and written indented, as the batch converts it) beside xsltproc doing
// the same, as whole processes taking turns. Targets: at most 1.1 times xsltproc's median time and
// median processor time, also as the median of the ratios of the runs made one after the other;
// a median peak memory at most 1.1 times xsltproc's. The two outputs are compared byte for byte.
//   xslt_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

const char kIdentity[] = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)x";

std::vector<std::string> summary;
double ratio = 0, cpuRatio = 0, peakRatio = 0;

// The ratio of each round's run of ours to the peer's run next to it: a load that changes during
// the benchmark moves both sides of a round alike.
std::vector<double> roundRatios(const std::vector<double> &ours, const std::vector<double> &theirs)
{
    std::vector<double> out;
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
        if (theirs[i] > 0)
            out.push_back(ours[i] / theirs[i]);
    return out;
}

std::string describeRatios(const char *what, const std::vector<double> &ratios)
{
    if (ratios.empty())
        return {};
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char line[160];
    std::snprintf(line, sizeof line, "  per-round ratio, %s: median %.2fx (%.2f-%.2f)", what,
                  bench::median(ratios), *low, *high);
    return line;
}

// Where two files first differ, or -1 when they are the same.
qint64 firstDifference(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return 0;
    qint64 offset = 0;
    for (;;) {
        const QByteArray x = fa.read(1 << 20), y = fb.read(1 << 20);
        if (x != y) {
            qsizetype i = 0;
            while (i < x.size() && i < y.size() && x[i] == y[i])
                ++i;
            return offset + i;
        }
        if (x.isEmpty())
            return -1;
        offset += x.size();
    }
}

void transform(benchmark::State &state, const char *shape)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX"));
    const QString in = dir.filePath(QStringLiteral("in.xml")), style = dir.filePath(QStringLiteral("id.xsl"));
    QFile s(style);
    const qint64 bytes = qint64(bench::sizesMB().empty() ? 100 : bench::sizesMB().front()) * 1000000;
    const bool export_ = std::strcmp(shape, "export") == 0;
    if (!s.open(QIODevice::WriteOnly) || s.write(kIdentity) < 0 ||
        !(export_ ? bench::writeRecords(in, bytes) : bench::writeCatalog(in, bytes))) {
        state.SkipWithError("cannot write the input");
        return;
    }
    s.close();
    const std::string input = in.toStdString(), stylesheet = style.toStdString();
    bench::TSide ours{"XML task, stylesheet",
                      {bench::driver("xslt_driver"), stylesheet, input,
                       dir.filePath(QStringLiteral("ours.xml")).toStdString()}};
    bench::TSide xsltproc{
        "xsltproc",
        {"xsltproc", "-o", dir.filePath(QStringLiteral("theirs.xml")).toStdString(), stylesheet, input}};
    for (auto _ : state)
        if (!bench::alternate(state, {&ours, &xsltproc}))
            return;
    bench::report(state, std::string("identity transformation, ") + shape, {&ours, &xsltproc},
                  bench::fileSize(in), summary);
    const std::vector<double> wall = roundRatios(ours.Seconds, xsltproc.Seconds),
                              cpu = roundRatios(ours.CpuSeconds, xsltproc.CpuSeconds);
    summary.push_back(describeRatios("wall", wall));
    summary.push_back(describeRatios("processor", cpu));
    const qint64 difference =
        firstDifference(dir.filePath(QStringLiteral("ours.xml")), dir.filePath(QStringLiteral("theirs.xml")));
    summary.push_back(difference < 0
                          ? std::string("  output identical to xsltproc's")
                          : "  output differs from xsltproc's at byte " + std::to_string(difference));
    if (export_) {
        ratio = std::max(ours.MedianSeconds() / xsltproc.MedianSeconds(), bench::median(wall));
        cpuRatio = std::max(ours.MedianCpu() / xsltproc.MedianCpu(), bench::median(cpu));
        peakRatio = ours.MedianPeak() / xsltproc.MedianPeak();
    }
}

} // namespace

BENCHMARK_CAPTURE(transform, export, "export")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(transform, catalogue, "catalogue")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (!bench::runBenchmarks(argc, argv))
        return 1;
    bench::printSummary(summary);
    if (ratio > 0)
        std::printf("XML task with a stylesheet at most 1.1x xsltproc on the export: wall %s (%.2fx), "
                    "processor time %s (%.2fx), peak memory %s (%.2fx)\n",
                    ratio <= 1.1 ? "yes" : "NO", ratio, cpuRatio <= 1.1 ? "yes" : "NO", cpuRatio,
                    peakRatio <= 1.1 ? "yes" : "NO", peakRatio);
    return 0;
}
