/*
 * Checks LivePublisherWatch, which turns each look at a publisher into a LiveSourceState; a look
 * is a lock state, the header's buffer tick counts and a time. A watch keeps state across calls to
 * Observe. So each case builds a fresh watch and feeds it its looks in order, at fixed offsets
 * from one made-up time point. The second test shows that Reset clears what earlier looks left
 * behind.
 */
#include "sdk/data_providers/LivePublisherWatch.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Platform::Os::LockState;
using Tallowmere::Corvexa::DataProviders::LivePublisherWatch;
using Tallowmere::Corvexa::DataProviders::LiveSourceState;
using Tallowmere::Corvexa::irSDKDefines::irsdk_header;

// Each look sets the lock state, the tick count of buffer 1 and the time since the case's start,
// and gives what Observe must return for it.
TEST(LivePublisherWatch, GoesByTheLockWhereOneIsHeldAndByTheTicksWhereNot) {
    struct Look {
        std::chrono::milliseconds At;
        LockState Lock;
        std::int32_t Tick; // of buffer 1 of 3
        LiveSourceState Expected;
    };
    struct Case {
        const char* What;
        std::vector<Look> Looks;
    };
    // In the 2 s case the tick advances at 100 ms, so the source stays Current at 2099 ms and
    // turns Stalled at 2100 ms, 2000 ms after that advance.
    const Case cases[] = {
        {"a lock held is there, ticks or not",
         {{0ms, LockState::Held, 5, LiveSourceState::Current}, {9000ms, LockState::Held, 5, LiveSourceState::Current}}},
        {"a lock seen held and then gone: the publisher died, ticks or not",
         {{0ms, LockState::Held, 5, LiveSourceState::Current}, {100ms, LockState::NotHeld, 6, LiveSourceState::Abandoned}}},
        {"no lock: not there until a tick is seen to advance",
         {{0ms, LockState::NotHeld, 5, LiveSourceState::Stalled},
          {500ms, LockState::NotHeld, 5, LiveSourceState::Stalled},
          {1000ms, LockState::NotHeld, 6, LiveSourceState::Current}}},
        {"no lock: there for 2 s after the last advance, then stalled, then there again",
         {{0ms, LockState::NotHeld, 5, LiveSourceState::Stalled},
          {100ms, LockState::NotHeld, 6, LiveSourceState::Current},
          {2099ms, LockState::NotHeld, 6, LiveSourceState::Current},
          {2100ms, LockState::NotHeld, 6, LiveSourceState::Stalled},
          {5000ms, LockState::NotHeld, 6, LiveSourceState::Stalled},
          {5100ms, LockState::NotHeld, 7, LiveSourceState::Current}}},
        {"a lock test that is refused is no death: the ticks decide",
         {{0ms, LockState::Held, 5, LiveSourceState::Current},
          {100ms, LockState::Unknown, 6, LiveSourceState::Current},
          {2200ms, LockState::Unknown, 6, LiveSourceState::Stalled},
          {2300ms, LockState::Unknown, 7, LiveSourceState::Current}}},
        {"a tick that goes back is progress too (a publisher that restarted its count)",
         {{0ms, LockState::NotHeld, 500, LiveSourceState::Stalled},
          {100ms, LockState::NotHeld, 1, LiveSourceState::Current}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A fresh watch per case, since a watch carries the lock and tick state of earlier looks
        // into later ones.
        LivePublisherWatch watch;
        // A fixed time point stands in for the clock, so each look's time is exactly start plus
        // its offset, whatever the real clock says.
        const LivePublisherWatch::Clock::time_point start{std::chrono::hours(1)};
        int i = 0;
        for (const Look& look : c.Looks) {
            SCOPED_TRACE(i++);
            irsdk_header h{};
            h.numBuf = 3;
            // Only buffer 1's count changes between looks; buffers 0 and 2 keep the same counts
            // throughout.
            h.varBuf[0].tickCount = 3;
            h.varBuf[1].tickCount = look.Tick;
            h.varBuf[2].tickCount = 4;
            EXPECT_EQ(watch.Observe(look.Lock, h, start + look.At), look.Expected);
        }
    }
}

TEST(LivePublisherWatch, ResetForgetsTheLockAndTheTicks) {
    LivePublisherWatch watch;
    irsdk_header h{};
    h.numBuf = 1;
    const auto t = LivePublisherWatch::Clock::now();
    EXPECT_EQ(watch.Observe(LockState::Held, h, t), LiveSourceState::Current);
    watch.Reset(); // another object: a lock-less one
    EXPECT_FALSE(watch.LockSeen());
    // The header is unchanged from before the reset; with no held lock remembered, a NotHeld lock
    // gives Stalled, not Abandoned.
    EXPECT_EQ(watch.Observe(LockState::NotHeld, h, t), LiveSourceState::Stalled);
    h.varBuf[0].tickCount = 1;
    // With one buffer, raising its count from 0 to 1 is the advance that makes the source Current.
    EXPECT_EQ(watch.Observe(LockState::NotHeld, h, t + 10ms), LiveSourceState::Current);
}
