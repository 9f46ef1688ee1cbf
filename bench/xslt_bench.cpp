// Identity transformation of a generated ~90 MB XML file: our XSLT step beside xsltproc on the
// same files in the same run. Both write their result to a file.
#include "Converter/XML/XMLTransform.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char kIdentity[] = R"x(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy></xsl:template>
</xsl:stylesheet>
)x";

struct Files
{
    QTemporaryDir dir;
    QString source, stylesheet;
    qint64 sourceSize = 0;

    Files()
    {
        source = dir.filePath(QStringLiteral("big.xml"));
        stylesheet = dir.filePath(QStringLiteral("identity.xsl"));
        QFile style(stylesheet);
        if (!style.open(QIODevice::WriteOnly) || style.write(kIdentity) < 0)
            std::abort();
        QFile out(source);
        if (!out.open(QIODevice::WriteOnly))
            std::abort();
        out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n");
        QByteArray chunk;
        for (int i = 0; out.size() + chunk.size() < 90'000'000; ++i) {
            const QByteArray n = QByteArray::number(i);
            chunk += "  <item id=\"" + n + "\" kind=\"k" + QByteArray::number(i % 7) + "\"><name>Item " + n +
                     "</name><price currency=\"EUR\">" + QByteArray::number(i % 1000) +
                     ".95</price><note>caf\xc3\xa9 &amp; more &lt;" + n + "&gt;</note><!-- c --></item>\n";
            if (chunk.size() > (1 << 20)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        out.write(chunk);
        out.write("</catalog>\n");
        sourceSize = out.size();
    }
};

Files &files()
{
    static Files instance;
    return instance;
}

double ourSeconds = 0, theirSeconds = 0;

void BM_Ours(benchmark::State &state)
{
    Files &f = files();
    TXsltStylesheet stylesheet;
    stylesheet.FileName = f.stylesheet;
    const QString target = f.dir.filePath(QStringLiteral("ours.xml"));
    for (auto _ : state) {
        const TXsltResult result = TransformXML(f.source, stylesheet);
        QFile out(target);
        if (!result.Ok || !out.open(QIODevice::WriteOnly) ||
            out.write(result.Output) != result.Output.size()) {
            state.SkipWithError("transformation failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.sourceSize);
}

void BM_Xsltproc(benchmark::State &state)
{
    Files &f = files();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xsltproc"));
    if (program.isEmpty()) {
        state.SkipWithError("xsltproc not found");
        return;
    }
    const QString target = f.dir.filePath(QStringLiteral("xsltproc.xml"));
    for (auto _ : state) {
        QProcess process;
        process.start(program, {QStringLiteral("-o"), target, f.stylesheet, f.source});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("xsltproc failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * f.sourceSize);
}

// Seconds per iteration of a finished run, for the closing comparison.
class Recorder : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const double seconds = run.real_accumulated_time / double(run.iterations);
            if (run.benchmark_name().rfind("BM_Ours", 0) == 0)
                ourSeconds = seconds;
            else if (run.benchmark_name().rfind("BM_Xsltproc", 0) == 0)
                theirSeconds = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_Xsltproc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    std::printf("source: %.1f MB\n", double(files().sourceSize) / 1e6);
    Recorder reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (ourSeconds > 0 && theirSeconds > 0)
        std::printf("ours / xsltproc: %.3f (target <= 1.1)\n", ourSeconds / theirSeconds);
    benchmark::Shutdown();
    return 0;
}
