/*
 * Checks the governor that paces record playback against a fake clock. StartPlayback starts a
 * stopwatch and sets a first delay of a quarter of the record interval, 1000/60 ms divided by the
 * multiplier. Each GovernSpeed waits the current delay, and at records 30, 60 and 90 it compares
 * the records played with those due by elapsed time, moving the delay one step up when ahead or
 * down when behind. RecordLag hands the time a record runs past its due time to an optional
 * callback. Times are 100-nanosecond ticks, and the fake clock advances by each delay it is asked
 * to wait.
 */
#include "sdk/playback/SimpleGovernor.h"
#include "tests/support/FakePlaybackClock.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Tallowmere::Corvexa::IBTPlayback;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::TestSupport::FakePlaybackClock;

namespace {
// Ticks are 100 ns, so a millisecond is 10,000 of them.
constexpr std::int64_t kTicksPerMs = 10'000;

// The lag callback captures this, so the lags land in this object's vector for as long as it
// lives.
struct Governed {
    std::shared_ptr<FakePlaybackClock> Clock = std::make_shared<FakePlaybackClock>();
    std::vector<std::int64_t> Lags;
    Platform::Logging::Logger Logger;
    std::shared_ptr<CapturingSink> Sink;
    std::unique_ptr<SimpleGovernor> Governor;

    explicit Governed(std::int32_t multiplier, bool withLag = true) {
        std::tie(Logger, Sink) = CapturingSink::Create();
        // Left empty when withLag is false, so the governor gets no callback to report to.
        LagCallback lag;
        if (withLag)
            lag = [this](std::int64_t t) { Lags.push_back(t); };
        Governor = std::make_unique<SimpleGovernor>(Logger, multiplier, lag, Clock);
    }
};
} // namespace

TEST(SimpleGovernor, FirstDelayAndStepFollowTheMultiplier) {
    struct Case {
        std::int32_t Multiplier;
        std::int64_t FirstDelay;
        std::int64_t StepTicks;
    };
    // A quarter of the interval in ticks, rounded half to even: 41666.5 -> 41666, 10416.5 -> 10416.
    for (const Case c :
         {Case{1, 41666, 33333}, Case{2, 20833, 16666}, Case{3, 13889, 11111}, Case{4, 10416, 8333}}) {
        SCOPED_TRACE(c.Multiplier);
        Governed g(c.Multiplier);
        g.Governor->StartPlayback();
        // CurrentDelay is in ticks and StepMs in milliseconds; the step is a fifth of the
        // interval, so at multiplier 1 it is 166666.67 / 5, truncated to 33333 ticks.
        EXPECT_EQ(g.Governor->CurrentDelay(), c.FirstDelay);
        EXPECT_EQ(SimpleGovernor::MillisecondsToTicks(g.Governor->StepMs()), c.StepTicks);
        g.Governor->GovernSpeed(0);
        ASSERT_EQ(g.Clock->Waits().size(), 1u);
        EXPECT_EQ(g.Clock->Waits()[0], c.FirstDelay);
    }
}

TEST(SimpleGovernor, RecordsBeforeThirtyWaitTheFirstDelayAndRecordZeroNeverRecomputes) {
    Governed g(1);
    g.Governor->StartPlayback();
    g.Clock->Advance(10'000 * kTicksPerMs); // far behind: a correction would lower the delay
    for (int i = 0; i < 30; ++i)
        g.Governor->GovernSpeed(i);
    // All 30 waits of records 0 to 29 use the first delay even though the clock shows playback far
    // behind.
    EXPECT_EQ(g.Clock->Waits(), std::vector<std::int64_t>(30, 41666));
    EXPECT_TRUE(g.Sink->Messages(LogLevel::Debug).empty());
}

TEST(SimpleGovernor, RecordThirtyOnTimeRaisesTheDelayByOneStepAndLogsTheStats) {
    Governed g(1);
    g.Governor->StartPlayback();
    // At 300 ms only 300 / 16.67 = 18 records are due and 30 have played, so playback is ahead and
    // the delay rises one step: 41666 + 33333 = 74999.
    g.Clock->Advance(300 * kTicksPerMs);
    g.Governor->GovernSpeed(30);
    EXPECT_EQ(g.Governor->CurrentDelay(), 74999);
    EXPECT_EQ(g.Clock->Waits(), std::vector<std::int64_t>{74999});
    EXPECT_TRUE(g.Sink->Contains(LogLevel::Debug, "calc governor. stats: GovernorStats { elapsedMs = 300, "
                                                  "CurrentRecord = 30, TargetRecord = 18, OldDelay = 4.1666, "
                                                  "NewDelay = 7.4999 }"));
}

TEST(SimpleGovernor, BehindLowersTheDelayButNeverBelowZero) {
    Governed g(1);
    g.Governor->StartPlayback();
    g.Clock->Advance(1000 * kTicksPerMs); // target 60 > 30: behind
    g.Governor->GovernSpeed(30);
    // 1000 ms makes 60 records due against 30 played, so the delay drops one step to 8333.
    EXPECT_EQ(g.Governor->CurrentDelay(), 41666 - 33333);
    g.Clock->Advance(1000 * kTicksPerMs);
    // 0.8333 ms is not above the 3.33 ms step: the delay becomes 0. The target, 2000 / 16.666666666666668 =
    // 119.99999999999999, truncates to 119.
    g.Governor->GovernSpeed(60);
    EXPECT_EQ(g.Governor->CurrentDelay(), 0);
    g.Clock->Advance(1000 * kTicksPerMs);
    g.Governor->GovernSpeed(90);
    EXPECT_EQ(g.Governor->CurrentDelay(), 0);
    // A zero delay is no wait at all.
    EXPECT_EQ(g.Clock->Waits(), std::vector<std::int64_t>{8333});
    EXPECT_TRUE(g.Sink->Contains(LogLevel::Debug,
                                 "calc governor. stats: GovernorStats { elapsedMs = 2000, "
                                 "CurrentRecord = 60, TargetRecord = 119, OldDelay = 0.8333, "
                                 "NewDelay = 0 }"));
}

TEST(SimpleGovernor, UnpacedNeverWaitsNorReportsLag) {
    // Unpaced gives a zero delay, so no record waits, no lag reaches the callback and nothing is
    // logged.
    Governed g(SimpleGovernor::Unpaced);
    g.Governor->StartPlayback();
    EXPECT_EQ(g.Governor->CurrentDelay(), 0);
    for (int i = 0; i < 100; ++i) {
        g.Governor->GovernSpeed(i);
        g.Governor->RecordLag(i);
    }
    EXPECT_TRUE(g.Clock->Waits().empty());
    EXPECT_TRUE(g.Lags.empty());
    EXPECT_TRUE(g.Sink->Messages().empty());
}

TEST(SimpleGovernor, GovernSpeedBeforeStartFailsAndLagBeforeStartIsZero) {
    Governed g(1);
    // GovernSpeed needs StartPlayback first, while RecordLag reports 0 before the start even
    // though the clock has moved 500 ms.
    EXPECT_THROW_MSG(g.Governor->GovernSpeed(0), Platform::InvalidOperationException,
                     "Playback has not been started.");
    g.Clock->Advance(500 * kTicksPerMs);
    g.Governor->RecordLag(0);
    g.Governor->RecordLag(5);
    EXPECT_EQ(g.Lags, (std::vector<std::int64_t>{0, 0}));
}

TEST(SimpleGovernor, LagIsTheTimePastTheRecordsDueTimeAndZeroWhenAhead) {
    // Lag is the elapsed time minus the record's due time, record times 8.33 ms at multiplier 2,
    // floored at 0; 22.3456 minus 16.6667 ms gives 56789 ticks.
    Governed g(2);
    g.Governor->StartPlayback();
    g.Clock->Advance(123456);
    g.Governor->RecordLag(0); // the time since start
    g.Governor->RecordLag(2); // due at 16.67 ms: 12.3456 ms in is ahead
    g.Clock->Advance(10 * kTicksPerMs);
    g.Governor->RecordLag(2); // 22.3456 - 16.666666666666668 ms
    // 123456 ticks are 12.3456 ms, which times 10,000 is 123455.99999999999 and truncates to 123455.
    EXPECT_EQ(g.Lags, (std::vector<std::int64_t>{123455, 0, 56789}));
}

TEST(SimpleGovernor, WithoutACallbackLagIsNotMeasured) {
    Governed g(1, false);
    g.Governor->StartPlayback();
    // With no callback, RecordLag returns without measuring or failing.
    EXPECT_NO_THROW(g.Governor->RecordLag(3));
}

TEST(SimpleGovernor, ASecondStartRecomputesTheDelayButKeepsTheStopwatch) {
    Governed g(1);
    g.Governor->StartPlayback();
    g.Clock->Advance(1000 * kTicksPerMs);
    g.Governor->GovernSpeed(30);
    ASSERT_NE(g.Governor->CurrentDelay(), 41666);
    g.Governor->StartPlayback();
    EXPECT_EQ(g.Governor->CurrentDelay(), 41666);
    // The stopwatch holds the 1000 ms plus the 8333-tick wait of record 30; the second start
    // resets only the delay.
    EXPECT_EQ(g.Governor->ElapsedTicks(), 1000 * kTicksPerMs + 8333);
}

TEST(SimpleGovernor, MultiplierZeroFailsToStartAndNegativeMultipliersFailEachPacedWait) {
    // Multiplier 0 makes the first delay overflow its conversion, and the failed start leaves the
    // stopwatch stopped.
    Governed zero(0);
    EXPECT_THROW_MSG(zero.Governor->StartPlayback(), Platform::OverflowException,
                     "TimeSpan overflowed because the duration is too long.");
    EXPECT_FALSE(zero.Governor->IsRunning());

    Governed negative(-1);
    negative.Governor->StartPlayback();
    // A negative multiplier gives a negative first delay that StartPlayback accepts but each paced
    // wait refuses as its 'delay' argument, records 0, 1 and 29 alike, so nothing reaches the
    // clock.
    EXPECT_EQ(negative.Governor->CurrentDelay(), -41666);
    for (int i : {0, 1, 29})
        EXPECT_THROW_MSG(negative.Governor->GovernSpeed(i), Platform::ArgumentOutOfRangeException,
                         "Specified argument was out of the range of valid values. (Parameter 'delay')");
    EXPECT_TRUE(negative.Clock->Waits().empty());
}

TEST(SimpleGovernor, ACancelledTokenEndsTheWaitWithACancellationError) {
    Governed g(1);
    g.Governor->StartPlayback();
    std::stop_source stop;
    stop.request_stop();
    // An already stopped token turns the wait into an OperationCanceledException, and the fake
    // clock records no wait.
    EXPECT_THROW(g.Governor->GovernSpeed(1, stop.get_token()), Platform::OperationCanceledException);
    EXPECT_TRUE(g.Clock->Waits().empty());
}

TEST(SimpleGovernor, MillisecondsBecomeTicksByTruncation) {
    // Conversion multiplies by 10,000 and truncates toward zero, so 16.666666666666668 ms gives
    // 166666 and its negative -166666; results beyond the 64-bit range throw OverflowException and
    // NaN throws ArgumentException.
    EXPECT_EQ(SimpleGovernor::MillisecondsToTicks(16.666666666666668), 166666);
    EXPECT_EQ(SimpleGovernor::MillisecondsToTicks(-16.666666666666668), -166666);
    EXPECT_EQ(SimpleGovernor::MillisecondsToTicks(0.00009), 0);
    EXPECT_THROW(SimpleGovernor::MillisecondsToTicks(1e300), Platform::OverflowException);
    EXPECT_THROW(SimpleGovernor::MillisecondsToTicks(-1e300), Platform::OverflowException);
    EXPECT_THROW(SimpleGovernor::MillisecondsToTicks(std::nan("")), Platform::ArgumentException);
}

TEST(SimpleGovernor, LagOfAGovernorThatCouldNotStartIsZero) {
    Governed zero(0);
    EXPECT_THROW(zero.Governor->StartPlayback(), Platform::OverflowException);
    zero.Governor->RecordLag(0); // 0 / 0 is no lag
    zero.Governor->RecordLag(3);
    // Even after a failed start, each lag reported is 0.
    EXPECT_EQ(zero.Lags, (std::vector<std::int64_t>{0, 0}));
}
