/*
 * Hands freed heap pages back to the system through malloc_trim, unless a hook is set, which runs
 * instead.
 */
#include "Platform/MemoryRelease.h"

#include <malloc.h>
#include <utility>

namespace {

std::function<void()> &hook()
{
    static std::function<void()> h;
    return h;
}

} // namespace

void ReleaseFreedMemory()
{
    if (hook()) {
        hook()();
        return;
    }
    ::malloc_trim(0);
}

void SetReleaseFreedMemoryHook(std::function<void()> Hook)
{
    hook() = std::move(Hook);
}
