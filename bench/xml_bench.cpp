// Parse and write speed of the XML tree against pugixml on a generated file of about 100 MB, and the
// peak memory of our parse measured in a fresh child process.
#include "Common/xXML.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <pugixml.hpp>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "BenchSupport.h"

extern char **environ;

using bench::statusBytes;

namespace {

QByteArray makeDocument(qsizetype targetBytes)
{
    QByteArray out;
    out.reserve(targetBytes + 4096);
    out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<catalog>\n";
    for (int i = 0; out.size() < targetBytes; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "  <record id=\"" + n + "\" type=\"person\" active=\"" + (i % 3 ? "true" : "false") +
               "\" score=\"" + QByteArray::number(i % 1000) + ".5\">\n";
        out += "    <name>Person " + n + "</name>\n";
        out += "    <email>person" + n + "@example.com</email>\n";
        out += "    <address city=\"Springfield\" zip=\"" + QByteArray::number(10000 + i % 90000) + "\">" +
               n + " Main Street, Apt " + QByteArray::number(i % 97) + "</address>\n";
        out +=
            "    <note>Lorem ipsum dolor sit amet, consectetur adipiscing elit &amp; sed do eiusmod tempor "
            "incididunt ut labore.</note>\n";
        out += "    <!-- record " + n + " -->\n";
        out += "    <tags><tag>alpha</tag><tag>beta</tag></tags>\n";
        out += "  </record>\n";
    }
    out += "</catalog>\n";
    return out;
}

struct Fixture
{
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    Fixture()
    {
        bytes = makeDocument(100 << 20);
        file = dir.filePath("bench.xml");
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_ParseOurs(benchmark::State &state)
{
    const QByteArray &b = fixture().bytes;
    for (auto _ : state) {
        TxmlParser p;
        p.LoadFromBytes(b);
        benchmark::DoNotOptimize(p.Root()->Count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * b.size());
}

void BM_ParsePugixml(benchmark::State &state)
{
    const QByteArray &b = fixture().bytes;
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_parse_result r = doc.load_buffer(b.constData(), size_t(b.size()));
        benchmark::DoNotOptimize(r.status);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * b.size());
}

void BM_WriteOurs(benchmark::State &state)
{
    const QByteArray &b = fixture().bytes;
    auto root = LoadXMLBytes(b);
    int64_t written = 0;
    for (auto _ : state) {
        QByteArray out = root->SaveToBytes();
        written += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(written);
}

// Runs this program again in the mode below and reads its answer.
double childPeakRatio(const char *mode)
{
    const std::string exe = "/proc/self/exe";
    const QByteArray file = fixture().file.toLocal8Bit();
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    char *argv[] = {const_cast<char *>(exe.c_str()), const_cast<char *>("--peak"), const_cast<char *>(mode),
                    const_cast<char *>(file.constData()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    char buf[128] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return n > 0 ? std::atof(buf) : -1;
}

void BM_PeakMemory(benchmark::State &state)
{
    double ours = 0, pugi = 0;
    for (auto _ : state) {
        ours = childPeakRatio("ours");
        pugi = childPeakRatio("pugixml");
    }
    state.counters["ours_peak_per_file_byte"] = ours;
    state.counters["pugixml_peak_per_file_byte"] = pugi;
}

// Child mode: load the file from disk and print (peak RSS growth) / (file size).
int peakMode(const char *mode, const char *file)
{
    const long before = statusBytes("VmRSS:");
    const long size = [&] {
        QFile f(QString::fromLocal8Bit(file));
        return long(f.size());
    }();
    if (std::strcmp(mode, "ours") == 0) {
        auto root = LoadXMLFile(QString::fromLocal8Bit(file));
        benchmark::DoNotOptimize(root->Count());
    } else {
        pugi::xml_document doc;
        doc.load_file(file);
    }
    std::printf("%.3f\n", double(statusBytes("VmHWM:") - before) / double(size));
    return 0;
}

} // namespace

BENCHMARK(BM_ParseOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return peakMode(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
