/*
 * Checks the sources that start timers behind Timer handles. ManualTimerSource moves a virtual
 * clock only when advance is called and runs whatever falls due, in due order.
 * TimerSource::mainLoop fires on the GLib main loop. A Timer handle owns its timer, so dropping,
 * replacing or stopping it cancels the timer, even from inside the timer's own action.
 */
#include "platform/timer_source.h"

#include "support/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velmora;

TEST(ManualTimerSource, FiresInDueOrderAtTheirTimes) {
    ManualTimerSource clock;
    std::vector<std::string> fired;
    Timer late = clock.startOneShot(2.0, [&] { fired.push_back("late@" + std::to_string(clock.now())); });
    Timer early = clock.startOneShot(1.0, [&] { fired.push_back("early@" + std::to_string(clock.now())); });
    // Timers with the same due time fire in the order they were started.
    Timer tie = clock.startOneShot(2.0, [&] { fired.push_back("tie"); });  // same time as `late`, started after it
    clock.advance(0.999);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(early.isRunning());
    // During advance, now() reads each timer's due time as it fires, not the target time;
    // afterwards the clock stands at 0.999 + 5.
    clock.advance(5);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], "early@" + std::to_string(1.0));
    EXPECT_EQ(fired[1], "late@" + std::to_string(2.0));
    EXPECT_EQ(fired[2], "tie");
    EXPECT_FALSE(early.isRunning());  // a one-shot that fired is over
    EXPECT_DOUBLE_EQ(clock.now(), 5.999);
}

TEST(ManualTimerSource, RepeatingTimerCountsWithoutDriftAndStopsFromItsOwnAction) {
    ManualTimerSource clock;
    int ticks = 0;
    Timer t;
    // The 400th tick is due at 20.0, just past 19.999, so exactly 399 must have run; error
    // building up in the due times would change that count.
    t = clock.startRepeating(0.05, [&] {
        if (++ticks == 400) t.stop();
    });
    clock.advance(19.999);
    EXPECT_EQ(ticks, 399);
    // Stopped from inside its action at 400, the timer fires no more over another 100 seconds, and
    // the source holds no active timers.
    clock.advance(100);
    EXPECT_EQ(ticks, 400);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(clock.activeCount(), 0u);
}

TEST(ManualTimerSource, DroppingOrReplacingTheHandleStopsTheTimer) {
    ManualTimerSource clock;
    int a = 0, b = 0;
    {
        Timer scoped = clock.startOneShot(1, [&] { ++a; });
    }
    Timer replaced = clock.startOneShot(1, [&] { ++a; });
    // Assigning a new handle stops the old timer, so only b runs.
    replaced = clock.startOneShot(1, [&] { ++b; });
    clock.advance(2);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(MainLoopTimerSource, OneShotRepeatingAndStopOnTheGLibLoop) {
    TimerSource& loop = TimerSource::mainLoop();
    int once = 0, repeated = 0, stopped = 0;
    Timer a = loop.startOneShot(0.01, [&] { ++once; });
    Timer b;
    b = loop.startRepeating(0.005, [&] {
        if (++repeated == 3) b.stop();  // stopping from inside its own action
    });
    Timer c = loop.startOneShot(0.01, [&] { ++stopped; });
    // Stopped before the loop ever runs, so c must never fire.
    c.stop();
    ASSERT_TRUE(test::runUntil([&] { return once == 1 && repeated == 3; }, std::chrono::seconds(5)));
    // Fence: a timer armed now, longer than every one above, falls due after
    // any of them that had not stopped.
    test::waitForTimerFence(std::chrono::milliseconds(50));
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(stopped, 0);
    EXPECT_FALSE(a.isRunning());
    EXPECT_FALSE(b.isRunning());
}

TEST(MainLoopTimerSource, HandleDestroyedInsideTheActionAndThrowingActionsAreSafe) {
    TimerSource& loop = TimerSource::mainLoop();
    auto holder = std::make_unique<Timer>();
    int ran = 0;
    *holder = loop.startOneShot(0, [&] {
        ++ran;
        holder.reset();  // the owner goes away while its timer runs
    });
    // The exception must not stop the loop, and the handle must still end up not running.
    Timer throwing = loop.startOneShot(0, [] { throw std::runtime_error("boom"); });
    ASSERT_TRUE(test::runUntil([&] { return ran == 1 && !throwing.isRunning(); }, std::chrono::seconds(5)));
    EXPECT_EQ(holder, nullptr);
}
