/*
 * Paces playback by waiting a fixed delay before each record and re-tuning that delay every 30
 * records against a stopwatch that StartPlayback starts. GovernSpeed does the waiting. On each
 * 30th record it first calls CalculateGoverningDelay, which compares the index the elapsed time
 * calls for with the current index and moves the delay by the step fixed at construction.
 * RecordLag reports how far the stopwatch is past a record's scheduled time. Millisecond values
 * become ticks through MillisecondsToTicks, which truncates and throws on NaN or overflow.
 */
#include "sdk/playback/SimpleGovernor.h"

#include "platform/Exceptions.h"

#include <cmath>
#include <limits>

namespace Tallowmere::Corvexa::IBTPlayback {

namespace {

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 2.6 gives 3.
double RoundHalfToEven(double v) noexcept {
    const double floor = std::floor(v);
    const double diff = v - floor;
    if (diff > 0.5)
        return floor + 1.0;
    if (diff == 0.5)
        return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
    return floor;
}

/// NaN becomes 0 and values outside the int32 range its nearest end; others are truncated toward zero.
std::int32_t SaturateToInt32(double v) noexcept {
    if (std::isnan(v))
        return 0;
    // Values just below 2^31 truncate to the int32 maximum in the cast, so only values at or above
    // 2^31 need this branch.
    if (v >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    // Values between this bound and the int32 minimum truncate to the minimum in the cast below,
    // so that cast always stays in range.
    if (v <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

/// `ms` / `multiplier` without dividing by zero: a zero multiplier gives an infinite interval (NaN for 0 ms),
/// as IEEE division would.
double PerMultiplier(double ms, std::int32_t multiplier) noexcept {
    if (multiplier != 0)
        return ms / multiplier;
    if (ms == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return ms > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

} // namespace

// The step is a fifth of the record interval: at multiplier 1, 16.667 / 5 gives about 3.333 ms. A
// zero multiplier gives an infinite step.
SimpleGovernor::SimpleGovernor(Platform::Logging::Logger logger, std::int32_t playBackSpeedMultiplier,
                               LagCallback lagCallback, std::shared_ptr<IPlaybackClock> clock)
    : m_logger(std::move(logger)), m_clock(clock ? std::move(clock) : SystemPlaybackClock::Instance()),
      m_multiplier(playBackSpeedMultiplier), m_lagCallback(std::move(lagCallback)),
      m_stepMs(PerMultiplier(BaseIntervalMs, playBackSpeedMultiplier) / 5) {}

std::int64_t SimpleGovernor::MillisecondsToTicks(double milliseconds) {
    if (std::isnan(milliseconds))
        throw Platform::ArgumentException("TimeSpan does not accept floating point Not-a-Number values.");
    const double ticks = milliseconds * 10000.0;
    // The range check comes before the cast because converting an out-of-range or infinite double
    // to int64 is undefined behaviour.
    if (ticks >= 9223372036854775808.0 || ticks < -9223372036854775808.0)
        throw Platform::OverflowException("TimeSpan overflowed because the duration is too long.");
    return static_cast<std::int64_t>(ticks);
}

void SimpleGovernor::StartPlayback() {
    const std::int64_t intervalTicks = MillisecondsToTicks(PerMultiplier(BaseIntervalMs, m_multiplier));
    // At multiplier 1 the interval truncates to 166666 ticks. A quarter of that is 41666.5, which
    // rounds to the even value 41666.
    m_delay = static_cast<std::int64_t>(RoundHalfToEven(static_cast<double>(intervalTicks) * 0.25));
    // A second call keeps the first start time, so elapsed time and lag keep counting from the
    // first call.
    if (!m_running) {
        m_startTicks = m_clock->NowTicks();
        m_running = true;
    }
}

std::int64_t SimpleGovernor::ElapsedTicks() const {
    return m_running ? m_clock->NowTicks() - m_startTicks : 0;
}

void SimpleGovernor::GovernSpeed(std::int32_t recordIndex, std::stop_token token) {
    if (!m_running)
        throw Platform::InvalidOperationException("Playback has not been started.");
    // When unpaced, both correction and waiting are skipped, so the delay set by StartPlayback
    // goes unused.
    if (m_multiplier == Unpaced)
        return;
    // Record 0 is excluded. Corrections happen at records 30, 60, 90 and so on, each before that
    // record's own wait.
    if (recordIndex != 0 && recordIndex % 30 == 0)
        CalculateGoverningDelay(recordIndex);
    if (m_delay < 0)
        throw Platform::ArgumentOutOfRangeException("delay");
    if (m_delay == 0)
        return;
    // A false return means the token cut the wait short.
    if (!m_clock->WaitFor(m_delay, token))
        throw Platform::OperationCanceledException();
}

void SimpleGovernor::RecordLag(std::int32_t recordIndex) {
    if (!m_lagCallback || m_multiplier == Unpaced)
        return;
    // Lag is the elapsed milliseconds minus the record's scheduled milliseconds. For example,
    // record 30 at multiplier 1 is due at about 500 ms, so 520 ms elapsed gives about 20 ms, or
    // about 200000 ticks.
    double lag = static_cast<double>(ElapsedTicks()) / 10000.0 -
                 PerMultiplier(recordIndex * BaseIntervalMs, m_multiplier);
    // Negative values, negative zero and NaN (multiplier 0 at record 0) all report no lag.
    if (!(lag > 0))
        lag = 0;
    m_lagCallback(MillisecondsToTicks(lag));
}

void SimpleGovernor::CalculateGoverningDelay(std::int32_t recordIndex) {
    // Elapsed milliseconds are truncated before dividing, so target is the fractional record index
    // due now; 520 ms at multiplier 1 gives 31.2.
    const std::int64_t elapsedMs = ElapsedTicks() / 10000;
    const double interval = PerMultiplier(BaseIntervalMs, m_multiplier);
    const double target = static_cast<double>(elapsedMs) / interval;
    const std::int64_t oldDelay = m_delay;
    // When behind, the delay shrinks by one step, or drops to 0 if it is no larger than a step.
    // For example, 41666 ticks (4.1666 ms) minus 33333 gives 8333. When on time or ahead, it grows
    // by a step, for example from 41666 to 74999.
    if (target > recordIndex) {
        if (static_cast<double>(m_delay) / 10000.0 > m_stepMs)
            m_delay -= MillisecondsToTicks(m_stepMs);
        else
            m_delay = 0;
    } else {
        m_delay += MillisecondsToTicks(m_stepMs);
    }
    // TargetRecord is saturated so that an infinite or NaN target still fits the int32 field.
    const GovernorStats stats{elapsedMs, recordIndex, SaturateToInt32(target),
                              static_cast<double>(oldDelay) / 10000.0,
                              static_cast<double>(m_delay) / 10000.0};
    m_logger.LogDebug("calc governor. stats: {stats}", stats);
}

} // namespace Tallowmere::Corvexa::IBTPlayback
