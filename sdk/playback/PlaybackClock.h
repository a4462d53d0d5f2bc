#pragma once
// The time source and the waits of playback pacing, in 100-ns ticks. The system clock is the steady clock;
// tests give the governor a clock of their own so that nothing really sleeps.
#include <cstdint>
#include <memory>
#include <stop_token>

namespace Tallowmere::Corvexa::IBTPlayback {

class IPlaybackClock {
public:
    virtual ~IPlaybackClock() = default;
    /// Monotonic time in ticks of 100 ns.
    virtual std::int64_t NowTicks() const = 0;
    /// Waits `ticks` (more than 0) or until `token` asks to stop; false when the wait was cut short by the
    /// token.
    virtual bool WaitFor(std::int64_t ticks, std::stop_token token) = 0;
};

/// The steady clock; waits are condition-variable waits that the token interrupts. Thread-safe.
class SystemPlaybackClock final : public IPlaybackClock {
public:
    std::int64_t NowTicks() const override;
    bool WaitFor(std::int64_t ticks, std::stop_token token) override;

    /// One instance for the process.
    static std::shared_ptr<SystemPlaybackClock> Instance();
};

} // namespace Tallowmere::Corvexa::IBTPlayback
