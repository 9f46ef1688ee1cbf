// The XML task (source file to readable or compact XML file) against xmllint --format on the same
// generated file of about 90 MB, side by side in the same run. Target: readable output no slower
// than xmllint.
//   xmltask_bench [benchmark flags]
#include "Converter/XML/XMLConvProp.h"
#include "Converter/XML/XMLTaskXML.h"

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace {

QByteArray makeXML(qsizetype target)
{
    QByteArray out;
    out.reserve(target + 4096);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<catalog>\n";
    for (int i = 0; out.size() < target; ++i) {
        const QByteArray n = QByteArray::number(i);
        out +=
            "  <record id=\"" + n + "\" type=\"person\" score=\"" + QByteArray::number(i % 1000) + ".5\">\n";
        out += "    <name>Person " + n + "</name>\n    <email>person" + n + "@example.com</email>\n";
        out += "    <address city=\"Springfield\">" + n + " Main Street &amp; Co, Apt " +
               QByteArray::number(i % 97) + "</address>\n";
        out += "    <note>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod "
               "tempor incididunt ut labore et dolore magna aliqua.</note>\n";
        out += "    <!-- record " + n + " -->\n";
        out += "    <tags><tag>alpha</tag><tag>beta</tag><tag>gamma</tag></tags>\n";
        if (i % 10 == 0)
            out += "    <text lang=\"de\"><![CDATA[Grüße <aus> Köln]]></text>\n    <flag/>\n";
        out += "  </record>\n";
    }
    out += "</catalog>\n";
    return out;
}

struct TFixture
{
    QTemporaryDir Dir;
    QString In, Out;
    TFixture()
    {
        In = Dir.filePath("in.xml");
        Out = Dir.filePath("out.xml");
        QFile f(In);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeXML(90 << 20)) < 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(In));
    }
};

TFixture &fixture()
{
    static TFixture f;
    return f;
}

double bestReadable = 0, bestCompact = 0, bestXmllint = 0;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void record(double &best, double s)
{
    best = best == 0 ? s : std::min(best, s);
}

// One whole conversion as the batch runs it: destination check, read, load, write, replace.
void convert(benchmark::State &state, TXMLTextFormat format, double &best)
{
    const TFixture &fx = fixture();
    TXMLProperties properties;
    properties.TextFormat = format;
    TXMLTaskXML task(&properties);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (task.DoConvert(fx.In, fx.Out, nullptr) != crOK) {
            state.SkipWithError("conversion failed");
            return;
        }
        const double s = seconds(start);
        state.SetIterationTime(s);
        record(best, s);
        state.counters["out_MiB"] = double(QFile(fx.Out).size()) / (1 << 20);
    }
}

void BM_XMLTaskReadable(benchmark::State &state)
{
    convert(state, xtfReadable, bestReadable);
}

void BM_XMLTaskCompact(benchmark::State &state)
{
    convert(state, xtfCompact, bestCompact);
}

void BM_XmllintFormat(benchmark::State &state)
{
    const TFixture &fx = fixture();
    const QByteArray in = fx.In.toLocal8Bit(), out = fx.Out.toLocal8Bit();
    char *argv[] = {const_cast<char *>("xmllint"),      const_cast<char *>("--format"),
                    const_cast<char *>("--output"),     const_cast<char *>(out.constData()),
                    const_cast<char *>(in.constData()), nullptr};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("xmllint not found");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double s = seconds(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xmllint failed");
            return;
        }
        state.SetIterationTime(s);
        record(bestXmllint, s);
    }
}

} // namespace

BENCHMARK(BM_XMLTaskReadable)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XMLTaskCompact)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintFormat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // The option set reads the application font.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("input %.1f MiB\n", double(QFile(fixture().In).size()) / (1 << 20));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (bestReadable > 0 && bestXmllint > 0) {
        const double ratio = bestReadable / bestXmllint;
        std::printf("best: XML task readable %.3f s, compact %.3f s, xmllint --format %.3f s\n", bestReadable,
                    bestCompact, bestXmllint);
        std::printf("readable XML no slower than xmllint: %s (%.2fx)\n", ratio <= 1.0 ? "yes" : "NO", ratio);
    }
    return 0;
}
