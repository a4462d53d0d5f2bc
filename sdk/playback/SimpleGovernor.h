#pragma once
// Paces the playback of a recorded file at 60 records per second times a speed multiplier.
//
// It holds one delay, waited before every record, that starts at a quarter of the record interval and is
// corrected by a fifth of the interval every 30 records: down (never below zero) when playback is behind the
// wall clock, up when it is on time or ahead. The multiplier 2147483647 means unpaced: no waits, no lag
// reports. Time is held in 100-ns ticks.
//
// Used by one thread at a time; it holds no locks.
#include "sdk/playback/GovernorStats.h"
#include "sdk/playback/IPlaybackGovernor.h"
#include "sdk/playback/PlaybackClock.h"

#include "platform/logging/Logger.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Tallowmere::Corvexa::IBTPlayback {

/// Receives each record's lag, in ticks.
using LagCallback = std::function<void(std::int64_t lagTicks)>;

class SimpleGovernor final : public IPlaybackGovernor {
public:
    /// The base record interval in milliseconds, the float64 value of 1000 / 60.
    static constexpr double BaseIntervalMs = 16.666666666666668;
    static constexpr std::int32_t Unpaced = 2147483647;

    /// Nothing runs until `StartPlayback`. `clock` defaults to the system clock.
    SimpleGovernor(Platform::Logging::Logger logger, std::int32_t playBackSpeedMultiplier,
                   LagCallback lagCallback = {}, std::shared_ptr<IPlaybackClock> clock = nullptr);

    /// Sets the delay to a quarter of the record interval (ties to even) and starts the stopwatch; a second
    /// call recomputes the delay and leaves the stopwatch running. Throws OverflowException when the interval
    /// has no tick value (multiplier 0).
    void StartPlayback();

    /// Throws InvalidOperationException "Playback has not been started." before `StartPlayback`, and
    /// ArgumentOutOfRangeException("delay") when the delay is negative (a negative multiplier).
    void GovernSpeed(std::int32_t recordIndex, std::stop_token token = {}) override;
    void RecordLag(std::int32_t recordIndex) override;

    /// The delay waited before each record, in ticks.
    std::int64_t CurrentDelay() const noexcept { return m_delay; }
    /// The correction step, in milliseconds.
    double StepMs() const noexcept { return m_stepMs; }
    bool IsRunning() const noexcept { return m_running; }
    /// Ticks since `StartPlayback`; 0 before it.
    std::int64_t ElapsedTicks() const;

    /// A millisecond value as whole ticks, truncated toward zero. Throws OverflowException when the result
    /// does not fit 64 bits, ArgumentException for NaN.
    static std::int64_t MillisecondsToTicks(double milliseconds);

private:
    void CalculateGoverningDelay(std::int32_t recordIndex);

    Platform::Logging::Logger m_logger;
    std::shared_ptr<IPlaybackClock> m_clock;
    std::int32_t m_multiplier;
    LagCallback m_lagCallback;
    double m_stepMs;
    std::int64_t m_delay = 0;
    bool m_running = false;
    std::int64_t m_startTicks = 0;
};

} // namespace Tallowmere::Corvexa::IBTPlayback
