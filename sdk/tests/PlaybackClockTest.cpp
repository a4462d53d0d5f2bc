/*
 * Checks the real playback clock: a wait with an empty stop token returns true after at least its
 * timeout, counted in 100-nanosecond ticks, and a stop request ends even an hour-long wait with
 * false.
 */
#include "sdk/playback/PlaybackClock.h"

#include <gtest/gtest.h>

#include <thread>

using Tallowmere::Corvexa::IBTPlayback::SystemPlaybackClock;

TEST(SystemPlaybackClock, AWaitEndsAtItsTimeoutAndTimeMovesOn) {
    SystemPlaybackClock clock;
    const std::int64_t before = clock.NowTicks();
    EXPECT_TRUE(clock.WaitFor(20'000, {})); // 2 ms
    EXPECT_GE(clock.NowTicks() - before, 20'000);
}

TEST(SystemPlaybackClock, StoppingTheTokenInterruptsALongWait) {
    SystemPlaybackClock clock;
    std::stop_source stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    // An hour-long wait: if the token did not interrupt it, the test would not finish.
    EXPECT_FALSE(clock.WaitFor(36'000'000'000, stop.get_token()));
    stopper.join();
    // A token stopped before the call must also end the wait with false, with no stop request
    // arriving during it.
    std::stop_source already;
    already.request_stop();
    EXPECT_FALSE(clock.WaitFor(36'000'000'000, already.get_token()));
}
