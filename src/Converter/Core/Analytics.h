// Front of the anonymous usage-statistics sender. It starts switched off, and nothing in the
// program switches it on: every report is then dropped at once.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class IAnalyticsTransport;
class TGA;

class TAnalytics
{
public:
    struct TSettings
    {
        // The opt-in value "cbProgramImprovement" of the per-user key "Software\Brevandi\Options";
        // nullopt when the key or value cannot be read.
        std::function<std::optional<int>()> ReadOptIn;
        // Makes the transport of hits; without it the sender cannot be switched on.
        std::function<std::unique_ptr<IAnalyticsTransport>()> MakeTransport;
        QString TrackingID;
    };

    class TaFact
    {
    public:
        virtual ~TaFact() = default;
    };
    class TaEvent : public TaFact
    {
    public:
        TaEvent(const QString &category, const QString &event, qint32 value)
            : FCategory(category), FEvent(event), FValue(value)
        {
        }
        QString FCategory;
        QString FEvent;
        qint32 FValue;
    };
    class TaPageview : public TaFact
    {
    public:
        TaPageview(const QString &page, const QString &caption) : FPage(page), FCaption(caption) {}
        QString FPage;
        QString FCaption;
    };

    static constexpr int QueueCapacity = 100;

    explicit TAnalytics(const QString &appID, TSettings settings = {});
    ~TAnalytics();
    TAnalytics(const TAnalytics &) = delete;
    TAnalytics &operator=(const TAnalytics &) = delete;

    // Switches on when the user agreed (opt-in value 1), off for another value; a value that
    // cannot be read changes nothing.
    void Activate();

    bool Active() const { return FActive; }
    void SetActive(bool value);

    void sendEvent(const QString &category, const QString &event, qint32 value = 0);
    void sendPageview(const QString &page, const QString &caption);

    class TQueue;
    class TWorker;

private:
    void Enqueue(std::unique_ptr<TaFact> fact);

    bool FActive = false;
    QString FAppID;
    TSettings FSettings;
    std::unique_ptr<TQueue> FQueue;
    std::unique_ptr<TGA> FGA;
    std::unique_ptr<TWorker> FWorker;
};
