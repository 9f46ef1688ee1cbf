/*
 * Keeps one process-wide pointer to a timer service that it does not own.
 */
#include "Common/TimersIntf.h"

namespace {
ITimers *g_timers = nullptr;
}

ITimers *GlobalTimers()
{
    return g_timers;
}

void SetGlobalTimers(ITimers *Timers)
{
    g_timers = Timers;
}
