// The named-timer service over one QTimer of the user-interface thread.
#pragma once
#include "Common/TimersIntf.h"
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

// The timer entries in creation order. One single-shot QTimer is kept pointed at the earliest due
// entry; due entries fire in list order. An entry is disabled while its handler runs and is freed
// when the handler returns, unless the handler re-armed it (toReset) or freed it already.
class TxTimerList : public QObject
{
public:
    struct TTimerEntry
    {
        TTimerHandle Handle = 0;
        QString Name;
        int Interval = 0;
        const void *Owner = nullptr;
        TTimerEvent Event;
        bool Enabled = false;
        qint64 ArmedAt = 0;
        bool DeleteOnReturn = false; // its handler is running and it goes when the handler returns
    };

    TxTimerList();
    ~TxTimerList() override;

    TTimerEntry *Add(const QString &Name);
    TTimerEntry *Find(TTimerHandle Handle) const;
    TTimerEntry *FindByName(const QString &Name) const; // letter case ignored
    // Sets interval and handler and starts the entry's time from now.
    void Arm(TTimerEntry *Entry, int Interval, const void *Owner, const TTimerEvent &Event);
    void Remove(TTimerHandle Handle);
    void RemoveOwner(const void *Owner);
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    void Schedule();
    void Tick();
    void Fire(TTimerHandle Handle, qint64 Now);

    std::vector<std::unique_ptr<TTimerEntry>> FItems;
    TTimerHandle FNextHandle = 0;
    QElapsedTimer FClock;
    QTimer FTimer;
};

class TTimers : public ITimers
{
public:
    TTimers();
    ~TTimers() override;
    TTimers(const TTimers &) = delete;
    TTimers &operator=(const TTimers &) = delete;

    TTimerHandle AddTimer(int Interval, const void *Owner, const TTimerEvent &Event,
                          const QString &Name = QString(), TTimerOptions Options = TTimerOptions()) override;
    void DelTimer(TTimerHandle Handle) override;
    void DelTimer(const QString &Name) override;
    void DelTimers(const void *Owner) override;

    // Timers still pending (or running their handler).
    int Count() const { return FTimers->Count(); }

private:
    std::unique_ptr<TxTimerList> FTimers;
};
