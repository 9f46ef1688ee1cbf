// What the driver programs share: each does what the program does for one file, as a whole
// process of its own, so that a benchmark can time it and read its peak memory beside a peer tool.
#pragma once
#include "Platform/AtomicFile.h"

#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace driver {

inline QString arg(char **argv, int i)
{
    return QString::fromLocal8Bit(argv[i]);
}

inline int usage(const char *text)
{
    std::fprintf(stderr, "usage: %s\n", text);
    return 2;
}

// Runs the work and answers the exit code: 0 done, 1 failed (the reason on stderr). Prints the
// seconds the work took, start-up left out, on stdout.
template <typename TWork> int run(TWork work)
{
    IgnoreFileSizeSignal(); // as the program does at start
    // The figure is printed through a buffer taken now: the first write to stdout would otherwise
    // allocate it after the work, and a large allocation then makes the allocator sweep every
    // small block the work freed, which no peer that stays silent pays for.
    static char buffer[BUFSIZ];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    try {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        std::printf("%.6f\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace driver
