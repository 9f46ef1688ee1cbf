// The XSLT step (drivers/xslt_driver: an identity stylesheet over one file, the result written to
// a file) beside xsltproc doing the same, as whole processes taking turns. Target: at most 1.1 times
// xsltproc's median time, and its median processor time.
//   xslt_bench [benchmark flags]
#include "BenchSupport.h"

namespace {

const char kIdentity[] = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)x";

std::vector<std::string> summary;
double ratio = 0, cpuRatio = 0;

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
    bench::TSide ours{"XSLT step",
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
    if (export_) {
        ratio = ours.MedianSeconds() / xsltproc.MedianSeconds();
        cpuRatio = ours.MedianCpu() / xsltproc.MedianCpu();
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
        std::printf(
            "XSLT step at most 1.1x xsltproc on the export: wall %s (%.2fx), processor time %s (%.2fx)\n",
            ratio <= 1.1 ? "yes" : "NO", ratio, cpuRatio <= 1.1 ? "yes" : "NO", cpuRatio);
    return 0;
}
