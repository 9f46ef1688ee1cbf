// What the benchmarks share: inputs generated under /tmp (never kept), whole-process runs of the
// driver programs (bench/drivers, one per operation) and of the peer tools, alternating, and the
// medians of their times and peak memory.
//
// Every run is a process of its own, timed from start to exit, so that both sides pay for reading
// the file, their own start-up and writing the result. The peak is the child's maximum resident
// size as wait4 reports it; this process stays small (inputs are written in pieces), so that the
// high-water mark a spawned child starts with is not its parent's.
//
// Environment: KOVELTA_BENCH_RUNS (runs of each side, at least 5), KOVELTA_BENCH_SIZES (input sizes
// in MB, comma-separated; default "100,500").
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// --- Inputs

// Writes what `piece` appends, in pieces, until the file holds about `bytes`; head and tail around.
inline bool writeGenerated(const QString &path, qint64 bytes,
                           const std::function<void(QByteArray &, int)> &piece, const QByteArray &head,
                           const QByteArray &tail)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk = head;
    qint64 written = 0;
    for (int i = 0; written + chunk.size() < bytes; ++i) {
        piece(chunk, i);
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

// Text of a length that varies from record to record, as real descriptions do.
inline QByteArray prose(int i, int words)
{
    static const char *const vocabulary[] = {"lorem",       "ipsum",      "dolor",      "sit",   "amet",
                                             "consectetur", "adipiscing", "elit",       "sed",   "do",
                                             "eiusmod",     "tempor",     "incididunt", "ut",    "labore",
                                             "et",          "dolore",     "magna",      "aliqua"};
    QByteArray out;
    for (int w = 0; w < words; ++w) {
        if (w)
            out += ' ';
        out += vocabulary[(i * 7 + w * 13) % 19];
    }
    return out;
}

// A product export as systems write them: indented records, a few attributes, some prose.
inline bool writeRecords(const QString &path, qint64 bytes)
{
    return writeGenerated(
        path, bytes,
        [](QByteArray &out, int i) {
            const QByteArray n = QByteArray::number(i);
            out += "  <product id=\"" + n + "\" sku=\"SKU-" + n.rightJustified(8, '0') + "\" status=\"" +
                   (i % 5 ? "active" : "retired") + "\">\n";
            out += "    <name>Product " + n + " " + prose(i, 3) + "</name>\n";
            out += "    <category path=\"Home/Kitchen/Tools\">Kitchen &amp; tools</category>\n";
            out += "    <price currency=\"EUR\">" + QByteArray::number(i % 1000) + ".95</price>\n";
            out += "    <description>" + prose(i, 30 + i % 40) + ".</description>\n";
            out += "    <attributes><attr name=\"colour\">red</attr><attr name=\"weight\" unit=\"g\">" +
                   QByteArray::number(100 + i % 900) + "</attr></attributes>\n";
            out += "    <updated>2023-05-" + QByteArray::number(10 + i % 19) + "T12:00:00Z</updated>\n";
            out += "  </product>\n";
        },
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<products>\n", "</products>\n");
}

// Short records thick with small elements, attributes, comments, mixed content and CDATA: many
// more nodes per byte than most files.
inline bool writeCatalog(const QString &path, qint64 bytes)
{
    return writeGenerated(
        path, bytes,
        [](QByteArray &out, int i) {
            const QByteArray n = QByteArray::number(i);
            out += "  <record id=\"" + n + "\" type=\"person\" score=\"" + QByteArray::number(i % 1000) +
                   ".5\">\n";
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
        },
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<catalog>\n", "</catalog>\n");
}

// Records as a minified JSON array.
inline bool writeJSONRecords(const QString &path, qint64 bytes)
{
    return writeGenerated(
        path, bytes,
        [](QByteArray &out, int i) {
            const QByteArray n = QByteArray::number(i);
            if (i)
                out += ",";
            out += "{\"id\":" + n + ",\"name\":\"Person " + n + "\",\"email\":\"person" + n +
                   "@example.com\",\"score\":" + QByteArray::number(i % 1000) +
                   ".50,\"active\":" + (i % 3 ? "true" : "false") +
                   ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"address\":{\"city\":\"Springfield\","
                   "\"street\":\"" +
                   n + " Main Street\",\"zip\":null},\"note\":\"" + prose(i, 12) +
                   " \\\"quoted\\\"\\nline\"}";
        },
        "[", "]\n");
}

inline bool writeDeep(const QString &path, int depth, bool json)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray open = json ? "{\"level\":" : "<level>", close = json ? "}" : "</level>";
    const QByteArray text = open.repeated(depth) + (json ? "\"x\"" : "x") + close.repeated(depth);
    return f.write(text) == text.size();
}

// --- Runs

// A generated catalog (writeCatalog) of Size bytes and an output path in a temporary folder,
// made once per run by the benchmarks that time one program against another.
struct TFixture
{
    QTemporaryDir Dir;
    QString In, Out;
    explicit TFixture(const QString &outName, qsizetype Size = qsizetype(90) << 20)
    {
        In = Dir.filePath("in.xml");
        Out = Dir.filePath(outName);
        if (!writeCatalog(In, Size))
            std::fprintf(stderr, "cannot write %s\n", qPrintable(In));
    }
};

inline int runs()
{
    const int n = qEnvironmentVariableIntValue("KOVELTA_BENCH_RUNS");
    return std::max(n, 5);
}

inline std::vector<qint64> sizesMB()
{
    const QString text = qEnvironmentVariable("KOVELTA_BENCH_SIZES", QStringLiteral("100,500"));
    std::vector<qint64> out;
    for (const QString &part : text.split(u','))
        if (part.trimmed().toLongLong() > 0)
            out.push_back(part.trimmed().toLongLong());
    return out;
}

// A driver program: beside this benchmark, in drivers/.
inline std::string driver(const char *name)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, size_t(n)) : std::string();
    return self.substr(0, self.rfind('/') + 1) + "drivers/" + name;
}

struct TRun
{
    double Seconds = 0;
    double CpuSeconds = 0; // user and system time of the program and the children it waited for
    double PeakBytes = 0;
    bool Ok = false;
};

inline double cpuSeconds(const rusage &usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the program with stdout to `out` (or nowhere) and stderr kept; answers its wall time,
// processor time and peak resident size. The run goes through drivers/run_probe, which times it
// and reads its peak apart from this process's own size; without the probe the peak is the
// child's as wait4 gives it.
inline TRun runProcess(const std::vector<std::string> &args, const std::string &out = {})
{
    const std::string probe = driver("run_probe");
    const bool probed = access(probe.c_str(), X_OK) == 0;
    std::vector<std::string> command = args;
    if (probed)
        command.insert(command.begin(), {probe, out.empty() ? std::string("/dev/null") : out});
    std::vector<char *> argv;
    for (const std::string &a : command)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int fds[2] = {-1, -1};
    if (probed && pipe(fds) != 0)
        return TRun();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (probed) {
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, out.empty() ? "/dev/null" : out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    TRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    char report[128] = {};
    if (probed) {
        close(fds[1]);
        size_t got = 0;
        for (ssize_t n; rc == 0 && got < sizeof report - 1 &&
                        (n = read(fds[0], report + got, sizeof report - 1 - got)) > 0;)
            got += size_t(n);
        close(fds[0]);
    }
    if (rc != 0)
        return run;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakBytes = double(usage.ru_maxrss) * 1024;
    run.CpuSeconds = cpuSeconds(usage);
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (probed) {
        double seconds = 0, cpu = 0;
        long peakKiB = 0;
        int code = -1;
        run.Ok = run.Ok && std::sscanf(report, "%lf %ld %d %lf", &seconds, &peakKiB, &code, &cpu) == 4 &&
                 code == 0;
        run.Seconds = seconds;
        run.CpuSeconds = cpu;
        run.PeakBytes = double(peakKiB) * 1024;
    }
    return run;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct TSide
{
    TSide() = default;
    TSide(std::string ALabel, std::vector<std::string> AArgs, std::string AOut = {})
        : Label(std::move(ALabel)), Args(std::move(AArgs)), Out(std::move(AOut))
    {
    }
    std::string Label;
    std::vector<std::string> Args;
    std::string Out; // stdout goes here (peers that write to stdout)
    std::vector<double> Seconds, CpuSeconds, Peaks;
    double MedianSeconds() const { return median(Seconds); }
    double MedianCpu() const { return median(CpuSeconds); }
    double MedianPeak() const { return median(Peaks); }
};

// Runs every side `runs()` times, taking turns, the first side changing every round; false (with
// the benchmark skipped) when a run fails.
inline bool alternate(benchmark::State &state, std::vector<TSide *> sides)
{
    const int n = runs();
    for (int round = 0; round < n; ++round)
        for (size_t k = 0; k < sides.size(); ++k) {
            TSide &side = *sides[(k + size_t(round)) % sides.size()];
            const TRun run = runProcess(side.Args, side.Out);
            if (!run.Ok) {
                state.SkipWithError(("failed: " + side.Args[0] + " " + side.Args[1]).c_str());
                return false;
            }
            side.Seconds.push_back(run.Seconds);
            side.CpuSeconds.push_back(run.CpuSeconds);
            side.Peaks.push_back(run.PeakBytes);
        }
    return true;
}

inline qint64 fileSize(const QString &path)
{
    return QFile(path).size();
}

// The medians as counters, and one line per side for the summary printed at the end: each side's
// median time with its fastest and slowest run and its ratio to the last side (the peer), its
// median processor time with that ratio, and its median peak. Without an input size (inputBytes 0)
// the peak is not set against it.
inline void report(benchmark::State &state, const std::string &title, const std::vector<TSide *> &sides,
                   qint64 inputBytes, std::vector<std::string> &summary)
{
    char line[512];
    if (inputBytes > 0)
        std::snprintf(line, sizeof line,
                      "%s (input %.1f MB, %d runs each, alternating; medians, fastest-slowest):",
                      title.c_str(), double(inputBytes) / 1e6, runs());
    else
        std::snprintf(line, sizeof line,
                      "%s (%d runs each, alternating; medians, fastest-slowest):", title.c_str(), runs());
    summary.push_back(line);
    const double reference = sides.back()->MedianSeconds(), referenceCpu = sides.back()->MedianCpu();
    for (const TSide *side : sides) {
        const double seconds = side->MedianSeconds(), cpu = side->MedianCpu(), peak = side->MedianPeak();
        state.counters[side->Label + "_s"] = seconds;
        state.counters[side->Label + "_cpu_s"] = cpu;
        const auto [low, high] = std::minmax_element(side->Seconds.begin(), side->Seconds.end());
        const int n = std::snprintf(
            line, sizeof line, "  %-28s %8.3f s (%.3f-%.3f)  %6.2fx %s  cpu %7.3f s %5.2fx  peak %8.1f MiB",
            side->Label.c_str(), seconds, side->Seconds.empty() ? 0 : *low, side->Seconds.empty() ? 0 : *high,
            seconds / reference, sides.back()->Label.c_str(), cpu, referenceCpu > 0 ? cpu / referenceCpu : 0,
            peak / (1 << 20));
        if (inputBytes > 0) {
            state.counters[side->Label + "_peak_per_byte"] = peak / double(inputBytes);
            std::snprintf(line + n, sizeof line - size_t(n), " = %5.2f bytes per input byte",
                          peak / double(inputBytes));
        } else {
            state.counters[side->Label + "_peak_MiB"] = peak / (1 << 20);
        }
        summary.push_back(line);
    }
    state.SetIterationTime(sides.front()->MedianSeconds());
}

// No application object: the benchmarks that only start processes.
struct TNoApplication
{
    TNoApplication(int &, char **) {}
};

// Runs the registered benchmarks while an application object of type TApp exists (on Qt's
// offscreen platform unless another is set), calling `before` first; false when an argument is
// not one of Google Benchmark's.
template <typename TApp = TNoApplication>
bool runBenchmarks(int &argc, char **argv, const std::function<void()> &before = {})
{
    if constexpr (!std::is_same_v<TApp, TNoApplication>)
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    TApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    // The drivers that start Qt's GUI want a private runtime folder.
    char runtime[] = "/tmp/kovelta-bench-runtime-XXXXXX";
    const bool ownRuntime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && mkdtemp(runtime) != nullptr;
    if (ownRuntime)
        qputenv("XDG_RUNTIME_DIR", runtime);
    if (before)
        before();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ownRuntime)
        QDir(QString::fromLocal8Bit(runtime)).removeRecursively();
    return true;
}

// A scratch folder under /tmp for the benchmark's inputs and outputs, gone at exit.
inline QTemporaryDir &scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kovelta-bench-XXXXXX"));
    return dir;
}

// Lines of median seconds per unit (per MB, per 1,000 files) of each side by input size, showing
// how the time grows.
inline void printGrowth(const std::map<std::string, std::map<qint64, double>> &perUnit, const char *unit,
                        const char *sizeUnit)
{
    for (const auto &[label, bySize] : perUnit) {
        std::printf("%-28s seconds per %s:", label.c_str(), unit);
        for (const auto &[size, s] : bySize)
            std::printf("  %lld %s %.4f", static_cast<long long>(size), sizeUnit, s);
        std::printf("\n");
    }
}

inline void printSummary(const std::vector<std::string> &summary)
{
    for (const std::string &line : summary)
        std::printf("%s\n", line.c_str());
}

// --- In-process timing (benchmarks that time a library call beside a peer program)

inline double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline void record(double &best, double s)
{
    best = best == 0 ? s : std::min(best, s);
}

// Runs a program (found on PATH) with Args once per iteration, each run timed by hand.
inline void runProgramTimed(benchmark::State &state, const std::vector<QByteArray> &args, double &best)
{
    std::vector<char *> argv;
    for (const QByteArray &a : args)
        argv.push_back(const_cast<char *>(a.constData()));
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError((args.front() + " not found").constData());
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const double s = seconds(start);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError((args.front() + " failed").constData());
            return;
        }
        state.SetIterationTime(s);
        record(best, s);
    }
}

// A "VmXXX:" line of /proc/self/status in bytes, -1 when missing. Not getrusage: a spawned child
// starts with its parent's high-water mark there.
inline long statusBytes(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0) {
            kb = std::atol(line + n);
            break;
        }
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

// One child's (or pipe's) wall time and peak in MiB.
struct TChildRun
{
    double Seconds = 0;
    double PeakMiB = 0;
};

// An argument vector for posix_spawn over Args, which must outlive it.
inline std::vector<char *> argvOf(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// FIRST | SECOND > out (no shell): the programs found on PATH, joined by a pipe; the peak is the
// larger of the two. False when either cannot start or fails.
inline bool runPipe(const std::vector<std::string> &first, const std::vector<std::string> &second,
                    const QString &out, TChildRun &run)
{
    std::vector<char *> firstArgv = argvOf(first), secondArgv = argvOf(second);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const QByteArray outPath = out.toLocal8Bit();
    posix_spawn_file_actions_t a, b;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, fds[1], 1);
    posix_spawn_file_actions_addclose(&a, fds[0]);
    posix_spawn_file_actions_addclose(&a, fds[1]);
    posix_spawn_file_actions_init(&b);
    posix_spawn_file_actions_adddup2(&b, fds[0], 0);
    posix_spawn_file_actions_addclose(&b, fds[0]);
    posix_spawn_file_actions_addclose(&b, fds[1]);
    posix_spawn_file_actions_addopen(&b, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = std::chrono::steady_clock::now();
    pid_t p1 = 0, p2 = 0;
    const int r1 = posix_spawnp(&p1, firstArgv[0], &a, nullptr, firstArgv.data(), environ);
    const int r2 = posix_spawnp(&p2, secondArgv[0], &b, nullptr, secondArgv.data(), environ);
    posix_spawn_file_actions_destroy(&a);
    posix_spawn_file_actions_destroy(&b);
    close(fds[0]);
    close(fds[1]);
    int s1 = 0, s2 = 0;
    rusage u1{}, u2{};
    if (r1 == 0)
        wait4(p1, &s1, 0, &u1);
    if (r2 == 0)
        wait4(p2, &s2, 0, &u2);
    run.Seconds = seconds(start);
    run.PeakMiB = double(std::max(u1.ru_maxrss, u2.ru_maxrss)) / 1024;
    return r1 == 0 && r2 == 0 && WIFEXITED(s1) && WEXITSTATUS(s1) == 0 && WIFEXITED(s2) &&
           WEXITSTATUS(s2) == 0;
}

// Runs the program with stdin and stdout redirected when given; the peak is the child's own (wait4),
// or what it prints when ownPeak (its high-water mark read after exec, free of this process's size).
inline bool runChild(const std::vector<std::string> &args, const QString &in, const QString &out,
                     bool ownPeak, TChildRun &run)
{
    std::vector<char *> argv = argvOf(args);
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const QByteArray inPath = in.toLocal8Bit(), outPath = out.toLocal8Bit();
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!in.isEmpty())
        posix_spawn_file_actions_addopen(&fa, 0, inPath.constData(), O_RDONLY, 0);
    if (ownPeak)
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addclose(&fa, fds[1]);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[64] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakMiB = ownPeak ? (n > 0 ? std::atof(buf) / (1 << 20) : 0) : double(usage.ru_maxrss) / 1024;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && (!ownPeak || n > 0);
}

// This program, to run again in a child mode of its own.
inline std::string self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string("/proc/self/exe");
}

} // namespace bench
