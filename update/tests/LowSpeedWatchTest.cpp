#include "update/http/LowSpeedWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using Tallowmere::UpdateClient::Http::LowSpeedWatch;
using namespace std::chrono_literals;

namespace {

// The body's running byte count at `seconds` after its headers.
using Arrivals = std::function<std::uint64_t(double seconds)>;

// Looks at the watch every `look` from the headers on, as the client's loop does, until it fails or
// `length` has passed; gives the time of the failing look.
std::optional<double> FailsAt(LowSpeedWatch& watch, const Arrivals& arrivals, double length,
                              double look = 1.0) {
    const LowSpeedWatch::Clock::time_point start{};
    watch.Start(start, 0);
    for (double t = look; t <= length; t += look) {
        const auto now = start + std::chrono::duration_cast<LowSpeedWatch::Clock::duration>(
                                     std::chrono::duration<double>(t));
        if (watch.TooSlow(now, arrivals(t)))
            return t;
    }
    return std::nullopt;
}

} // namespace

// The default bound (fewer than 1,000 bytes in 100 s) on timelines of arrival, looked at every second: a
// drip fails soon after a span has passed without 1,000 bytes, bursts that keep the rate up for a moment do
// not reset it, and a body that keeps the rate is never cut, however long it takes.
TEST(LowSpeedWatchTest, FewerThanTheBytesOverASpanFailsAndAnythingFasterGoesOn) {
    struct Case {
        const char* Name;
        Arrivals Received;
        double Length;                  // how long the body is watched
        std::optional<double> Earliest; // the failing look lies in [Earliest, Latest]; none: never fails
        double Latest = 0;
    };
    // After a first 1,000 bytes, a byte every 60 to 99 s.
    const Arrivals drip = [](double t) {
        std::uint64_t n = t >= 0.5 ? 1000 : 0;
        for (double at = 60.5; at <= t; at += 60 + static_cast<int>(at) % 40)
            ++n;
        return n;
    };
    const Case cases[] = {
        {"a drip after a first 1,000 bytes", drip, 400, 100.5, 103},
        {"silence from the headers on", [](double) { return std::uint64_t{0}; }, 400, 100, 102},
        // 50 bytes at once every 99 s: more than 10 bytes a second for a moment, 0.5 a second in all.
        {"a burst of 50 bytes every 99 s",
         [](double t) { return 50 * static_cast<std::uint64_t>(t / 99 + 1); }, 400, 100, 103},
        {"a steady 25 KB/s for an hour", [](double t) { return static_cast<std::uint64_t>(t * 25'000); },
         3600, std::nullopt},
        {"1,000 bytes at once every 90 s",
         [](double t) { return 1000 * static_cast<std::uint64_t>(t / 90 + 1); }, 3600, std::nullopt},
        {"just over 10 bytes a second", [](double t) { return static_cast<std::uint64_t>(t * 10.5); }, 3600,
         std::nullopt},
    };
    for (const auto& c : cases) {
        LowSpeedWatch watch(1000, 100s);
        const auto failed = FailsAt(watch, c.Received, c.Length);
        if (!c.Earliest) {
            EXPECT_EQ(failed, std::nullopt) << c.Name;
            continue;
        }
        ASSERT_NE(failed, std::nullopt) << c.Name;
        EXPECT_GE(*failed, *c.Earliest) << c.Name;
        EXPECT_LE(*failed, c.Latest) << c.Name;
    }
}

// Nothing fails before a whole span has passed, however little arrived; a bound of 0 bytes never fails; and
// looks far apart or before the start are harmless.
TEST(LowSpeedWatchTest, NothingFailsBeforeASpanOrWhenTheBoundIsOff) {
    const Arrivals nothing = [](double) { return std::uint64_t{0}; };
    LowSpeedWatch watch(1000, 100s);
    EXPECT_FALSE(watch.TooSlow(LowSpeedWatch::Clock::time_point{} + 500s, 0)); // not started
    EXPECT_EQ(FailsAt(watch, nothing, 99.9, 0.1), std::nullopt);
    LowSpeedWatch off(0, 100s);
    EXPECT_EQ(FailsAt(off, nothing, 1000), std::nullopt);
    // One look long after the start judges the whole time since.
    LowSpeedWatch late(1000, 100s);
    EXPECT_EQ(FailsAt(
                  late, [](double) { return std::uint64_t{999}; }, 500, 500),
              500.0);
    LowSpeedWatch enough(1000, 100s);
    EXPECT_EQ(FailsAt(
                  enough, [](double) { return std::uint64_t{1000}; }, 500, 500),
              std::nullopt);
    // Short bounds, as tests set them: samples keep their spacing of a 64th of the span.
    LowSpeedWatch brief(300, 3s);
    EXPECT_EQ(brief.Spacing(), 46ms);
}
