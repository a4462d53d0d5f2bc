/*
 * Tests a limiter that lets one log line through per interval and folds the events it holds back
 * into the next line's count. A fake clock is injected with SetClock and advanced by hand. Count
 * reports how many events the line written now stands for, and 0 when the event is held back. Log
 * renders the template and appends that count after the first line. Flush writes whatever is still
 * held, while FlushIfDue does so only once the interval has passed.
 */
#include "platform/logging/LogRateLimiter.h"
#include "platform/logging/CapturingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Platform::Logging::LogRateLimiter;

namespace {
// Function captures this, so the FakeClock must outlive every limiter call that reads the time.
struct FakeClock {
    LogRateLimiter::Clock::time_point Now{std::chrono::hours(1)};
    auto Function() {
        return [this] { return Now; };
    }
};
} // namespace

TEST(LogRateLimiter, LetsOneLineThroughPerIntervalWithTheEventsItStandsFor) {
    FakeClock clock;
    LogRateLimiter limiter;
    limiter.SetClock(clock.Function());
    // (advance before the event, expected count): the first event at once, then one line per 10 s carrying
    // itself and the events held back since the last line.
    struct Step {
        std::chrono::milliseconds Advance;
        std::int64_t Expected;
    };
    // Trace with the default 10 s interval: t=0 gives 1; t=1 ms, 5001 ms and 9999 ms are held; at
    // exactly 10000 ms the line stands for itself plus 3, so 4. Then 19999 ms is held and 20000 ms
    // gives 2. After a 60 s gap nothing is held, so 80 s gives 1 and a second event at the same
    // instant gives 0. At 90 s that event is counted with the new one: 2.
    const Step steps[] = {{0ms, 1},    {1ms, 0},    {5000ms, 0}, {4998ms, 0}, {1ms, 4},
                          {9999ms, 0}, {1ms, 2},    {60s, 1},    {0ms, 0},    {10s, 2}};
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        clock.Now += s.Advance;
        EXPECT_EQ(limiter.Count(), s.Expected);
    }
}

TEST(LogRateLimiter, LogsTheFirstEventAsItIsAndLaterOnesWithTheirCount) {
    auto [logger, sink] = CapturingSink::Create("Test");
    FakeClock clock;
    // With a 2 s interval and an event every 10 ms, one line gets through per 200 events. Event 0
    // goes out bare. Event 200, at 2000 ms, stands for itself and the 199 held back: 200. The
    // {count} in the text is the loop's i, not the limiter's count.
    LogRateLimiter limiter(2s);
    limiter.SetClock(clock.Function());
    for (int i = 0; i < 1000; ++i) {
        limiter.Log(logger, LogLevel::Warning, nullptr, "dropped {count} data records", i);
        clock.Now += 10ms;
    }
    EXPECT_THAT(sink->Messages(LogLevel::Warning),
                ::testing::ElementsAre("dropped 0 data records",
                                       "dropped 200 data records (200 events since the last such message)",
                                       "dropped 400 data records (200 events since the last such message)",
                                       "dropped 600 data records (200 events since the last such message)",
                                       "dropped 800 data records (200 events since the last such message)"));
}

TEST(LogRateLimiter, WritesTheEventsHeldBackWhenTheBurstEnds) {
    // A burst of 102 gap events inside one interval: the first line stands for one; the other 101 come out
    // where the burst ends, as one line with their count, and only once.
    struct Case {
        const char* What;
        std::function<void(LogRateLimiter&, Platform::Logging::Logger&, FakeClock&)> End;
        bool Written;
    };
    const Case cases[] = {
        {"flushed (a reconnection, a disposal)", [](auto& l, auto& log, auto&) { l.Flush(log); }, true},
        {"a quiet look once the interval is over", [](auto& l, auto& log, auto& c) {
             // The last line went out at 0 ms, so 102 ms plus 10 s is past the interval and
             // FlushIfDue writes the held line.
             c.Now += 10s;
             l.FlushIfDue(log);
         }, true},
        {"a quiet look before the interval is over holds on", [](auto& l, auto& log, auto& c) {
             // At 9.102 s the interval is not over, so FlushIfDue keeps holding; the Flush below
             // then writes the line.
             c.Now += 9s;
             l.FlushIfDue(log);
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        auto [logger, sink] = CapturingSink::Create("Test");
        FakeClock clock;
        LogRateLimiter limiter;
        limiter.SetClock(clock.Function());
        // 102 events 1 ms apart end at 102 ms, well inside the 10 s interval. The first is
        // written, and the held line keeps the last event's tick value.
        for (int i = 1; i <= 102; ++i) {
            limiter.Log(logger, LogLevel::Warning, nullptr, "dropped {count} data records, last tick {tick}", 1, i);
            clock.Now += 1ms;
        }
        c.End(limiter, logger, clock);
        EXPECT_EQ(sink->Messages(LogLevel::Warning).size(), c.Written ? 2u : 1u);
        limiter.Flush(logger); // writes what is still held, and nothing twice
        limiter.Flush(logger);
        const std::vector<std::string> expected{
            "dropped 1 data records, last tick 1",
            "dropped 1 data records, last tick 102 (101 events since the last such message)"};
        EXPECT_EQ(sink->Messages(LogLevel::Warning), expected);
        // After a flush no events remain held.
        EXPECT_EQ(limiter.Pending(), 0);
    }
    // Nothing held back: nothing to write.
    auto [logger, sink] = CapturingSink::Create("Test");
    // A single event leaves nothing held, so Flush adds no line.
    LogRateLimiter quiet;
    quiet.Log(logger, LogLevel::Warning, nullptr, "once");
    quiet.Flush(logger);
    EXPECT_EQ(sink->Messages(LogLevel::Warning), std::vector<std::string>{"once"});
}
