#include "Common/Timers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the condition holds; the bound only stops a broken test.
bool waitFor(const std::function<bool()> &condition, int boundMs = 5000)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    bound.start(boundMs);
    loop.exec();
    return condition();
}

class TimersTest : public ::testing::Test
{
protected:
    TTimers timers;
    int owner = 0, other = 0;

    // Timers fire in the order they fall due, so once a later sentinel fired every earlier timer
    // that was going to fire has fired.
    void settle(int afterMs = 5)
    {
        bool done = false;
        timers.AddTimer(afterMs, &other, [&done] { done = true; });
        ASSERT_TRUE(waitFor([&done] { return done; }));
    }
};

// An object that starts timers and removes them when it dies.
struct Frame
{
    Frame(ITimers &timers, int &calls) : timers(timers)
    {
        timers.AddTimer(0, this, [&calls] { ++calls; });
        timers.AddTimer(
            1, this, [&calls] { ++calls; }, QStringLiteral("TimerRefreshTree"));
    }
    ~Frame() { timers.DelTimers(this); }
    ITimers &timers;
};

} // namespace

TEST_F(TimersTest, EachTimerFiresOnceAfterItsInterval)
{
    int fired = 0;
    qint64 firedAfter = -1;
    QElapsedTimer clock;
    clock.start();
    const TTimerHandle first = timers.AddTimer(5, &owner, [&] {
        ++fired;
        firedAfter = clock.elapsed();
    });
    const TTimerHandle second = timers.AddTimer(0, &owner, [] {});
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    ASSERT_TRUE(waitFor([&] { return fired == 1; }));
    EXPECT_GE(firedAfter, 4); // never early (the clock counts whole milliseconds)
    settle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.Count(), 0);
    timers.DelTimer(first); // gone already: nothing happens
    timers.DelTimer(QStringLiteral("nothing"));
}

TEST_F(TimersTest, NamesFindPendingTimers)
{
    QStringList calls;
    const TTimerHandle h = timers.AddTimer(
        0, &owner, [&] { calls << "a"; }, QStringLiteral("SearchTimer"));
    // Without toReset the pending timer is returned unchanged (letter case ignored).
    EXPECT_EQ(timers.AddTimer(
                  0, &owner, [&] { calls << "b"; }, QStringLiteral("searchtimer")),
              h);
    // Empty names are never looked up.
    const TTimerHandle u1 = timers.AddTimer(0, &owner, [&] { calls << "u1"; });
    const TTimerHandle u2 = timers.AddTimer(0, &owner, [&] { calls << "u2"; });
    EXPECT_NE(u1, u2);
    settle();
    calls.sort();
    EXPECT_EQ(calls, (QStringList{"a", "u1", "u2"}));

    // With toReset the timer takes the new interval and handler and keeps its handle.
    calls.clear();
    const TTimerHandle r = timers.AddTimer(
        0, &owner, [&] { calls << "old"; }, QStringLiteral("BrowseProcess"));
    EXPECT_EQ(timers.AddTimer(
                  1, &owner, [&] { calls << "new"; }, QStringLiteral("BROWSEPROCESS"), toReset),
              r);
    settle();
    EXPECT_EQ(calls, QStringList{"new"});
}

TEST_F(TimersTest, HandlerRearmsItselfWithReset)
{
    int fired = 0;
    std::function<void()> handler = [&] {
        ++fired;
        if (fired == 1)
            timers.AddTimer(1, &owner, handler, QStringLiteral("ViewProgressTimer"), toReset);
    };
    const TTimerHandle h = timers.AddTimer(0, &owner, handler, QStringLiteral("ViewProgressTimer"));
    ASSERT_TRUE(waitFor([&] { return fired == 2; }));
    settle();
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(timers.Count(), 0);
    timers.DelTimer(h);
}

TEST_F(TimersTest, HandlerAddsItsNameWithoutReset)
{
    int fired = 0;
    TTimerHandle own = 0, seen = 99;
    own = timers.AddTimer(
        0, &owner,
        [&] {
            ++fired;
            seen = timers.AddTimer(
                0, &owner, [&] { fired += 100; }, QStringLiteral("files.update.timer"));
        },
        QStringLiteral("files.update.timer"));
    ASSERT_TRUE(waitFor([&] { return fired >= 1; }));
    settle();
    EXPECT_EQ(seen, own);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.Count(), 0);
}

TEST_F(TimersTest, HandlerRemovesItsOwnTimer)
{
    int fired = 0, followUp = 0;
    int countInside = -1;
    TTimerHandle own = 0;
    own = timers.AddTimer(0, &owner, [&] {
        ++fired;
        timers.DelTimer(own);
        countInside = timers.Count();
        // A timer made after the removal is not taken for the removed one.
        timers.AddTimer(0, &owner, [&] { ++followUp; });
    });
    ASSERT_TRUE(waitFor([&] { return followUp == 1; }));
    settle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(countInside, 0);
    EXPECT_EQ(timers.Count(), 0);

    // The same by name.
    fired = 0;
    timers.AddTimer(
        0, &owner,
        [&] {
            ++fired;
            timers.DelTimer(QStringLiteral("selfish"));
        },
        QStringLiteral("Selfish"));
    settle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.Count(), 0);
}

TEST_F(TimersTest, RemovedTimersNeverFire)
{
    int mine = 0, theirs = 0;
    timers.AddTimer(0, &owner, [&] { ++mine; });
    timers.AddTimer(
        0, &owner, [&] { ++mine; }, QStringLiteral("named"));
    timers.AddTimer(0, &other, [&] { ++theirs; });
    const TTimerHandle h = timers.AddTimer(0, &other, [&] { ++theirs; });
    timers.DelTimer(h);
    timers.DelTimers(&owner);
    EXPECT_EQ(timers.Count(), 1);
    settle();
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(theirs, 1);

    // An object's destructor removes its timers.
    int frameCalls = 0;
    {
        Frame frame(timers, frameCalls);
    }
    settle();
    EXPECT_EQ(frameCalls, 0);

    // A handler removing another timer that is due in the same tick stops it from firing.
    int victim = 0;
    TTimerHandle victimHandle = 0;
    timers.AddTimer(0, &owner, [&] { timers.DelTimer(victimHandle); });
    victimHandle = timers.AddTimer(0, &owner, [&] { ++victim; });
    settle();
    EXPECT_EQ(victim, 0);
}

TEST_F(TimersTest, TimerRestartedByAnotherHandlerOfTheSameTickWaitsItsNewInterval)
{
    // Both fall due in the first tick; the first one's handler restarts the second.
    QElapsedTimer clock;
    qint64 restartedAt = -1, firedAt = -1;
    int fired = 0;
    timers.AddTimer(0, &owner, [&] {
        restartedAt = clock.elapsed();
        timers.AddTimer(
            30, &owner,
            [&] {
                ++fired;
                firedAt = clock.elapsed();
            },
            QStringLiteral("SearchTimer"), toReset);
    });
    timers.AddTimer(
        0, &owner, [&] { fired += 100; }, QStringLiteral("SearchTimer"));
    clock.start();
    ASSERT_TRUE(waitFor([&] { return fired != 0; }));
    EXPECT_EQ(fired, 1);
    EXPECT_GE(firedAt - restartedAt, 29);
    settle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timers.Count(), 0);
}

TEST_F(TimersTest, FailingHandlerIsRemoved)
{
    timers.AddTimer(0, &owner, [] { throw std::runtime_error("handler failed"); });
    settle();
    EXPECT_EQ(timers.Count(), 0);
}

TEST_F(TimersTest, PendingTimersAreDroppedWithTheService)
{
    int fired = 0;
    {
        TTimers local;
        local.AddTimer(0, &owner, [&] { ++fired; });
    }
    settle();
    EXPECT_EQ(fired, 0);
}
