// What the file-conversion benchmarks share: a generated catalogue of about 90 MB, timing helpers and
// xmllint --format as the reference run on the same file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace bench {

// Records with attributes, entities, comments, mixed content, CDATA and empty elements.
inline QByteArray makeXML(qsizetype target)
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

// The generated source and an output path in a temporary folder, made once per run.
struct TFixture
{
    QTemporaryDir Dir;
    QString In, Out;
    explicit TFixture(const QString &outName, qsizetype Size = qsizetype(90) << 20)
    {
        In = Dir.filePath("in.xml");
        Out = Dir.filePath(outName);
        QFile f(In);
        if (!f.open(QIODevice::WriteOnly) || f.write(makeXML(Size)) < 0)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(In));
    }
};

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

// xmllint --format from the fixture's source to its output.
inline void runXmllintFormat(benchmark::State &state, const TFixture &fx, double &best)
{
    runProgramTimed(state, {"xmllint", "--format", "--output", fx.Out.toLocal8Bit(), fx.In.toLocal8Bit()},
                    best);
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

struct TRun
{
    double Seconds = 0;
    double PeakMiB = 0;
};

// Runs the program with stdin and stdout redirected when given; the peak is the child's own (wait4),
// or what it prints when ownPeak (its high-water mark read after exec, free of this process's size).
inline bool runChild(const std::vector<std::string> &args, const QString &in, const QString &out,
                     bool ownPeak, TRun &run)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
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
