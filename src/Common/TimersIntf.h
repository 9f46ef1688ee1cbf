// Named one-shot timers run in the user-interface thread.
#pragma once
#include <QFlags>
#include <QString>
#include <cstdint>
#include <functional>

enum TTimerOptionType {
    toReset = 0x1, // AddTimer with the name of a pending timer restarts it
};
using TTimerOptions = QFlags<TTimerOptionType>;
Q_DECLARE_OPERATORS_FOR_FLAGS(TTimerOptions)

// Handler of a timer, bound to an owner object that serves as the key of DelTimers.
using TTimerEvent = std::function<void()>;
using TTimerHandle = std::uintptr_t;

class ITimers
{
public:
    virtual ~ITimers() = default;
    // Starts a timer that calls Event once after Interval ms and is then removed. A named timer
    // (letter case ignored) that is still pending is returned as it is, or restarted with the new
    // interval and handler under toReset; an empty name always makes a new timer.
    virtual TTimerHandle AddTimer(int Interval, const void *Owner, const TTimerEvent &Event,
                                  const QString &Name = QString(),
                                  TTimerOptions Options = TTimerOptions()) = 0;
    // Each removes a timer (without firing it) when there is one.
    virtual void DelTimer(TTimerHandle Handle) = 0;
    virtual void DelTimer(const QString &Name) = 0;
    // Removes every timer of Owner; an object that starts timers calls this in its destructor.
    virtual void DelTimers(const void *Owner) = 0;
};

// The program-wide timer service, set by the application object while it owns one; null otherwise.
ITimers *GlobalTimers();
void SetGlobalTimers(ITimers *Timers);
