#include "Converter/Core/Analytics.h"

#include "Converter/Core/GA.h"

#include <condition_variable>
#include <deque>
#include <thread>

// Bounded queue shared by the reporting thread and the worker; it also carries the worker's
// stop signal, so one wait covers both.
class TAnalytics::TQueue
{
public:
    explicit TQueue(std::size_t capacity) : FCapacity(capacity) {}

    bool Push(std::unique_ptr<TaFact> fact)
    {
        {
            std::lock_guard guard(FLock);
            if (FItems.size() >= FCapacity)
                return false;
            FItems.push_back(std::move(fact));
        }
        FSignal.notify_one();
        return true;
    }

    void Stop()
    {
        {
            std::lock_guard guard(FLock);
            FStop = true;
        }
        FSignal.notify_all();
    }

    // Waits for a fact or the stop signal; null on stop.
    std::unique_ptr<TaFact> Take()
    {
        std::unique_lock lock(FLock);
        FSignal.wait(lock, [this] { return FStop || !FItems.empty(); });
        if (FStop)
            return nullptr;
        auto fact = std::move(FItems.front());
        FItems.pop_front();
        return fact;
    }

private:
    std::mutex FLock;
    std::condition_variable FSignal;
    std::deque<std::unique_ptr<TaFact>> FItems;
    std::size_t FCapacity;
    bool FStop = false;
};

class TAnalytics::TWorker
{
public:
    TWorker(TQueue &queue, TGA &ga) : FCommandQueue(queue), FGA(ga), FThread([this] { Execute(); }) {}
    ~TWorker()
    {
        FCommandQueue.Stop();
        FGA.Abort();
        FThread.join();
    }

private:
    void Execute()
    {
        while (auto fact = FCommandQueue.Take()) {
            if (auto *event = dynamic_cast<TaEvent *>(fact.get()))
                FGA.sendEvent(event->FCategory, event->FEvent, event->FValue);
            else if (auto *page = dynamic_cast<TaPageview *>(fact.get()))
                FGA.sendPageView(page->FPage, page->FCaption);
            else
                return; // not a fact this worker knows
        }
    }

    TQueue &FCommandQueue;
    TGA &FGA;
    std::thread FThread;
};

TAnalytics::TAnalytics(const QString &appID, TSettings settings)
    : FAppID(appID), FSettings(std::move(settings))
{
}

TAnalytics::~TAnalytics()
{
    SetActive(false);
}

void TAnalytics::Activate()
{
    if (!FSettings.ReadOptIn)
        return;
    try {
        const std::optional<int> value = FSettings.ReadOptIn();
        if (value)
            SetActive(*value == 1);
    } catch (...) {
        // An unreadable opt-in leaves the state as it is.
    }
}

void TAnalytics::SetActive(bool value)
{
    if (!value) {
        FWorker.reset(); // stops and joins; queued facts are dropped with the queue
        FQueue.reset();
        FGA.reset();
        FActive = false;
        return;
    }
    if (FWorker)
        return;
    // No transport, no sending: the sender stays off.
    std::unique_ptr<IAnalyticsTransport> transport =
        FSettings.MakeTransport ? FSettings.MakeTransport() : nullptr;
    if (!transport)
        return;
    FQueue = std::make_unique<TQueue>(QueueCapacity);
    FGA = std::make_unique<TGA>(FAppID, FSettings.TrackingID, std::move(transport));
    FWorker = std::make_unique<TWorker>(*FQueue, *FGA);
    FActive = true;
}

void TAnalytics::Enqueue(std::unique_ptr<TaFact> fact)
{
    if (!FActive || !FQueue)
        return;
    // A full queue switches the statistics off rather than blocking the caller.
    if (!FQueue->Push(std::move(fact)))
        SetActive(false);
}

void TAnalytics::sendEvent(const QString &category, const QString &event, qint32 value)
{
    if (FActive)
        Enqueue(std::make_unique<TaEvent>(category, event, value));
}

void TAnalytics::sendPageview(const QString &page, const QString &caption)
{
    if (FActive)
        Enqueue(std::make_unique<TaPageview>(page, caption));
}
