// What the benchmarks of the window's listing share: the message bus and timers the list page and
// the folder tree run on, with the note of a finished listing, and a heartbeat timer in the UI
// thread whose longest gap is the longest stall.
#pragma once
#include "Common/MessageBus.h"
#include "Common/Timers.h"
#include "Report/UniFileStore.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace bench {

// The global bus and timers for as long as it lives; Finished turns true at each
// "files.file.update.finish".
class TListingBus
{
public:
    TListingBus()
    {
        SetGlobalMessageBus(&FBus);
        SetGlobalTimers(&FTimers);
        registerUniFileStore();
        FBus.Subscribe(
            QStringLiteral("files.file.update.finish"), &Finished,
            TMessageBusClientEvent([this](IMessageBus *, const QString &, Variant &) { Finished = true; }));
    }
    ~TListingBus()
    {
        FBus.Unsubscribe(static_cast<const void *>(&Finished));
        SetGlobalTimers(nullptr);
        SetGlobalMessageBus(nullptr);
    }
    TListingBus(const TListingBus &) = delete;
    TListingBus &operator=(const TListingBus &) = delete;

    bool Finished = false;

private:
    TMessageBus FBus;
    TTimers FTimers;
};

// A precise timer ticking in the UI thread from Start to Stop; WorstMs is the longest gap between
// two ticks, the one up to Stop included.
class THeartbeat
{
public:
    THeartbeat()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start(int IntervalMs)
    {
        FClock.start();
        FLast = 0;
        FWorst = 0;
        FTimer.start(IntervalMs);
    }
    void Stop()
    {
        Tick();
        FTimer.stop();
    }
    qint64 WorstMs() const { return FWorst; }

private:
    void Tick()
    {
        const qint64 now = FClock.elapsed();
        FWorst = std::max(FWorst, now - FLast);
        FLast = now;
    }

    QElapsedTimer FClock;
    QTimer FTimer;
    qint64 FLast = 0, FWorst = 0;
};

} // namespace bench
