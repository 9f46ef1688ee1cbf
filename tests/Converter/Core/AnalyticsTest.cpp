/*
 * Runs the analytics front against a fake transport and checks when hits are sent, what they
 * contain and when sending stops. settingsFor ties a front to a Recorder: the front's factory
 * makes a FakeTransport, whose Post stores the body in the Recorder and can be held there. The
 * tests wait on the Recorder's condition variable, since posting happens on a worker while the
 * test goes on. Recorder outlives the transports through shared ownership, and its mutex orders
 * what the worker writes and the test reads.
 */
#include "Converter/Core/Analytics.h"
#include "Converter/Core/GA.h"

#include <condition_variable>

namespace {

// Records hits; can hold the worker inside Post until released or aborted.
struct Recorder
{
    // The transport takes this for its changes to the fields below, and waitFor holds it while the
    // predicate runs.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<QByteArray> bodies;
    int transports = 0;
    bool hold = false;
    bool inside = false;

    // The predicate runs with the mutex held, so it must not lock it again. After ten seconds
    // without success the result is false, so a stuck worker fails the test instead of hanging it.
    template <typename Pred> bool waitFor(Pred pred)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), pred);
    }
};

class FakeTransport : public IAnalyticsTransport
{
public:
    explicit FakeTransport(std::shared_ptr<Recorder> recorder) : FRecorder(std::move(recorder)) {}
    void Post(const QByteArray &body) override
    {
        std::unique_lock guard(FRecorder->lock);
        FRecorder->bodies.push_back(body);
        FRecorder->inside = true;
        // Wakes a waitFor that looks for a new body or for inside before this thread blocks on the
        // next line.
        FRecorder->changed.notify_all();
        // Waiting releases the mutex, so waitFor and Abort can take it while the post is held.
        // With hold false the wait returns at once.
        FRecorder->changed.wait(guard, [this] { return !FRecorder->hold; });
        FRecorder->inside = false;
    }
    void Abort() override
    {
        std::lock_guard guard(FRecorder->lock);
        // Nothing else here clears hold, so a held Post can end only through Abort.
        FRecorder->hold = false;
        FRecorder->changed.notify_all();
    }

private:
    std::shared_ptr<Recorder> FRecorder;
};

// An opt-in of 1 is consent and 0 is refusal; an empty optional stands for a value that could not
// be read.
TAnalytics::TSettings settingsFor(const std::shared_ptr<Recorder> &recorder, std::optional<int> optIn = 1)
{
    TAnalytics::TSettings settings;
    settings.ReadOptIn = [optIn] { return optIn; };
    settings.MakeTransport = [recorder]() -> std::unique_ptr<IAnalyticsTransport> {
        std::lock_guard guard(recorder->lock);
        ++recorder->transports;
        return std::make_unique<FakeTransport>(recorder);
    };
    settings.TrackingID = QStringLiteral("T-1");
    return settings;
}

TEST(AnalyticsTest, AsShippedNothingIsEverSent)
{
    // The program's own configuration: no opt-in reader, no transport.
    TAnalytics shipped(QStringLiteral("Kovelta"));
    shipped.Activate();
    shipped.SetActive(true);
    shipped.sendEvent(QStringLiteral("main"), QStringLiteral("start"));
    EXPECT_FALSE(shipped.Active());

    // Even with the user's consent, an inactive front neither makes a transport nor queues.
    auto recorder = std::make_shared<Recorder>();
    TAnalytics::TSettings settings = settingsFor(recorder);
    // Consent without a transport factory is not enough to become active.
    settings.MakeTransport = {};
    TAnalytics agreed(QStringLiteral("Kovelta"), settings);
    agreed.Activate();
    agreed.sendPageview(QStringLiteral("page"), QStringLiteral("Caption"));
    EXPECT_FALSE(agreed.Active());

    // Here both consent and a factory exist, but Activate is never called, so the transport count
    // must stay at 0.
    TAnalytics idle(QStringLiteral("Kovelta"), settingsFor(recorder));
    idle.sendEvent(QStringLiteral("main"), QStringLiteral("close"));
    EXPECT_FALSE(idle.Active());
    EXPECT_EQ(recorder->transports, 0);
    EXPECT_TRUE(recorder->bodies.empty());
}

TEST(AnalyticsTest, OptInDecidesAndUnreadableValueChangesNothing)
{
    auto recorder = std::make_shared<Recorder>();
    TAnalytics declined(QStringLiteral("K"), settingsFor(recorder, 0));
    declined.Activate();
    EXPECT_FALSE(declined.Active());
    TAnalytics unknown(QStringLiteral("K"), settingsFor(recorder, std::nullopt));
    // Switched on by hand first, so that the following Activate, which reads no value, can be seen
    // to keep the state rather than set it.
    unknown.SetActive(true);
    unknown.Activate();
    EXPECT_TRUE(unknown.Active());
    TAnalytics agreed(QStringLiteral("K"), settingsFor(recorder, 1));
    agreed.Activate();
    EXPECT_TRUE(agreed.Active());
}

TEST(AnalyticsTest, HitsCarryTheProtocolFields)
{
    auto recorder = std::make_shared<Recorder>();
    {
        TAnalytics front(QStringLiteral("Kovelta"), settingsFor(recorder));
        front.Activate();
        // A value of 0 leaves out the ev field, while the 12 below gives "&ev=12".
        front.sendEvent(QStringLiteral("main"), QStringLiteral("start"), 0);
        front.sendEvent(QStringLiteral("main"), QStringLiteral("browse"), 12);
        front.sendPageview(QStringLiteral("TPageFormat"), QStringLiteral("Größe & Form"));
        // All three posts must arrive before the front is destroyed at the end of this block; the
        // bodies are then read without the mutex.
        ASSERT_TRUE(recorder->waitFor([&] { return recorder->bodies.size() == 3; }));
    }
    const QString cid = TGA::MakeClientID(QStringLiteral("Kovelta"));
    // The client ID must come out the same for the same name, or the prefix below could not be
    // predicted.
    EXPECT_EQ(cid, TGA::MakeClientID(QStringLiteral("Kovelta")));
    const QByteArray prefix = "v=1&tid=T-1&cid=" + cid.toLatin1() + "&";
    EXPECT_EQ(recorder->bodies[0], prefix + "t=event&ec=main&ea=start");
    EXPECT_EQ(recorder->bodies[1], prefix + "t=event&ec=main&ea=browse&ev=12");
    // Text is percent-encoded as UTF-8: "ö" becomes %C3%B6, "ß" %C3%9F, the space %20 and "&" %26,
    // which would otherwise start a new field.
    EXPECT_EQ(recorder->bodies[2],
              prefix + "t=pageview&dh=Kovelta&dp=TPageFormat&dt=Gr%C3%B6%C3%9Fe%20%26%20Form");
}

TEST(AnalyticsTest, FullQueueSwitchesTheSenderOff)
{
    auto recorder = std::make_shared<Recorder>();
    // Set before the front exists, so the first post is sure to find it.
    recorder->hold = true;
    TAnalytics front(QStringLiteral("K"), settingsFor(recorder));
    front.SetActive(true);
    front.sendEvent(QStringLiteral("c"), QStringLiteral("first"));
    // Once the worker is inside Post, the first hit has left the queue, and exactly QueueCapacity
    // more fit before the overflow.
    ASSERT_TRUE(recorder->waitFor([&] { return recorder->inside; }));
    // The worker is held inside its first post: the queue fills up.
    for (int i = 0; i < TAnalytics::QueueCapacity; ++i)
        front.sendEvent(QStringLiteral("c"), QStringLiteral("e"), i);
    EXPECT_TRUE(front.Active());
    front.sendEvent(QStringLiteral("c"), QStringLiteral("overflow"));
    EXPECT_FALSE(front.Active());
    front.sendEvent(QStringLiteral("c"), QStringLiteral("later"));
    EXPECT_FALSE(front.Active());
    // Declared after front, so it is released before front is destroyed; Abort needs the same
    // mutex.
    std::lock_guard guard(recorder->lock);
    EXPECT_EQ(recorder->bodies.size(), 1u); // queued facts were dropped
}

} // namespace
