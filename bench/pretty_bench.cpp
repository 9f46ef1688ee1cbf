// Speed and peak memory of the XML and JSON pretty-printers against xmllint --format and jq . on
// generated files of about 90 MB, side by side in the same run. Every run is a fresh process (ours:
// this program in its --ours mode) timed from start to exit, so that its peak resident size is its
// own and the times include reading the file and writing the result.
//   pretty_bench [benchmark flags]              the whole comparison
//   pretty_bench --ours xml|json IN OUT         one run of ours; prints its peak resident bytes
// Targets: XML no slower than xmllint --format, JSON at most half of jq ., peak at most 6x the file.
#include "Converter/XML/XMLFormatter.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchSupport.h"

extern char **environ;

using bench::runChild;
using bench::self;
using bench::statusBytes;
using bench::TRun;

namespace {

constexpr qsizetype TargetSize = qsizetype(90) << 20;

// Written in pieces so that this process stays small: a child's peak may include its parent's size.
bool writeGenerated(const QString &fileName, const std::function<void(QByteArray &, int)> &record,
                    const char *head, const char *tail)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk = head;
    qsizetype written = 0;
    for (int i = 0; written + chunk.size() < TargetSize; ++i) {
        record(chunk, i);
        if (chunk.size() >= (1 << 20)) {
            if (f.write(chunk) != chunk.size())
                return false;
            written += chunk.size();
            chunk.clear();
        }
    }
    chunk += tail;
    return f.write(chunk) == chunk.size();
}

void xmlRecord(QByteArray &out, int i)
{
    const QByteArray n = QByteArray::number(i);
    out += "<record id=\"" + n + "\" type=\"person\" score=\"" + QByteArray::number(i % 1000) + ".5\">";
    out += "<name>Person " + n + "</name><email>person" + n + "@example.com</email>";
    out += "<address city=\"Springfield\">" + n + " Main Street &amp; Co, Apt " + QByteArray::number(i % 97) +
           "</address>";
    out += "<note>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit, sed do eiusmod tempor "
           "incididunt ut labore et dolore magna aliqua.</note>";
    if (i % 10 == 0)
        out += "<!-- checkpoint " + n + " --><data><![CDATA[a < b && c > d]]></data>";
    out += "</record>\n";
}

void jsonRecord(QByteArray &out, int i)
{
    const QByteArray n = QByteArray::number(i);
    if (i)
        out += ",\n";
    out += "{\"id\":" + n + ",\"name\":\"Person " + n + "\",\"email\":\"person" + n +
           "@example.com\",\"score\":" + QByteArray::number(i % 1000) +
           ".50,\"active\":" + (i % 3 ? "true" : "false") +
           ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"address\":{\"city\":\"Springfield\",\"street\":\"" +
           n +
           " Main Street\",\"zip\":null},\"note\":\"Lorem ipsum dolor sit amet, \\\"consectetur\\\" "
           "adipiscing elit\\nsed do eiusmod tempor.\",\"ratio\":1e-5}";
}

struct TFixture
{
    QTemporaryDir Dir;
    QString Xml, Json, Out;
    double XmlMiB = 0, JsonMiB = 0;
    bool Ok = false;
    TFixture()
    {
        Xml = Dir.filePath("bench.xml");
        Json = Dir.filePath("bench.json");
        Out = Dir.filePath("out");
        Ok = writeGenerated(Xml, xmlRecord,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<catalog>\n",
                            "</catalog>\n") &&
             writeGenerated(Json, jsonRecord, "[", "]\n");
        XmlMiB = double(QFile(Xml).size()) / (1 << 20);
        JsonMiB = double(QFile(Json).size()) / (1 << 20);
    }
};

TFixture &fixture()
{
    static TFixture f;
    return f;
}

TRun bestXml, bestXmllint, bestJson, bestJq;

void measure(benchmark::State &state, const std::vector<std::string> &args, const QString &in, bool ownPeak,
             double fileMiB, TRun &best)
{
    if (!fixture().Ok) {
        state.SkipWithError("cannot write the generated files");
        return;
    }
    TRun run;
    for (auto _ : state) {
        if (!runChild(args, in, fixture().Out, ownPeak, run)) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            return;
        }
        state.SetIterationTime(run.Seconds);
        if (best.Seconds == 0 || run.Seconds < best.Seconds)
            best.Seconds = run.Seconds;
        best.PeakMiB = std::max(best.PeakMiB, run.PeakMiB);
    }
    state.counters["peak_MiB"] = best.PeakMiB;
    state.counters["peak_per_file"] = best.PeakMiB / fileMiB;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fileMiB * (1 << 20)));
}

void BM_XMLOurs(benchmark::State &state)
{
    const TFixture &fx = fixture();
    measure(state, {self(), "--ours", "xml", fx.Xml.toStdString(), fx.Out.toStdString()}, {}, true, fx.XmlMiB,
            bestXml);
}

void BM_XMLXmllintFormat(benchmark::State &state)
{
    const TFixture &fx = fixture();
    measure(state, {"xmllint", "--format", "-"}, fx.Xml, false, fx.XmlMiB, bestXmllint);
}

void BM_JSONOurs(benchmark::State &state)
{
    const TFixture &fx = fixture();
    measure(state, {self(), "--ours", "json", fx.Json.toStdString(), fx.Out.toStdString()}, {}, true,
            fx.JsonMiB, bestJson);
}

void BM_JSONJq(benchmark::State &state)
{
    const TFixture &fx = fixture();
    measure(state, {"jq", "."}, fx.Json, false, fx.JsonMiB, bestJq);
}

int runOurs(const char *kind, const char *in, const char *out)
{
    QFile f(QString::fromLocal8Bit(out));
    if (!f.open(QIODevice::WriteOnly))
        return 2;
    try {
        if (std::strcmp(kind, "xml") == 0)
            FormatXMLFile(QString::fromLocal8Bit(in), f);
        else
            FormatJSONFile(QString::fromLocal8Bit(in), f);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    f.close();
    std::printf("%ld\n", statusBytes("VmHWM:"));
    return 0;
}

} // namespace

BENCHMARK(BM_XMLOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XMLXmllintFormat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JSONOurs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JSONJq)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0)
        return runOurs(argv[2], argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("XML file %.1f MiB, JSON file %.1f MiB\n", fixture().XmlMiB, fixture().JsonMiB);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto row = [](const char *name, double size, const TRun &r) {
        std::printf("%-24s %8.3f s %9.1f MiB peak  %5.2fx file\n", name, r.Seconds, r.PeakMiB,
                    r.PeakMiB / size);
    };
    const TFixture &fx = fixture();
    std::printf("best of the runs:\n");
    row("ours XML pretty-print", fx.XmlMiB, bestXml);
    row("xmllint --format", fx.XmlMiB, bestXmllint);
    row("ours JSON pretty-print", fx.JsonMiB, bestJson);
    row("jq .", fx.JsonMiB, bestJq);
    if (bestXml.Seconds > 0 && bestXmllint.Seconds > 0)
        std::printf("XML no slower than xmllint --format: %s (%.2fx)\n",
                    bestXml.Seconds <= bestXmllint.Seconds ? "yes" : "NO",
                    bestXml.Seconds / bestXmllint.Seconds);
    if (bestJson.Seconds > 0 && bestJq.Seconds > 0)
        std::printf("JSON at most half of jq .: %s (%.2fx)\n",
                    bestJson.Seconds <= bestJq.Seconds / 2 ? "yes" : "NO", bestJson.Seconds / bestJq.Seconds);
    if (bestXml.PeakMiB > 0 && bestJson.PeakMiB > 0) {
        const bool memOk = bestXml.PeakMiB <= 6 * fx.XmlMiB && bestJson.PeakMiB <= 6 * fx.JsonMiB;
        std::printf("peak memory at most 6x the file: %s\n", memOk ? "yes" : "NO");
    }
    return 0;
}
