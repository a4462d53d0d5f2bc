#pragma once
// The low-speed bound of a download's body, beside its silence bound: a body that keeps dripping, a byte now
// and then, is never silent for long, yet would take years to arrive.
#include <chrono>
#include <cstdint>
#include <deque>

namespace Tallowmere::UpdateClient::Http {

/// Tells when fewer than `Bytes` of a body have arrived over the last `Span`, once the body has run for that
/// long. It keeps samples of the body's running byte count, at least `Span`/64 apart, so its memory stays
/// small whatever the rate. A sample window is never shorter than `Span` (it may be longer by up to the
/// spacing of samples and the time between looks), so the bound errs towards letting a body go on. A body
/// that keeps `Bytes` per `Span` is never ended, however long it takes. Not thread-safe; one per transfer.
class LowSpeedWatch {
public:
    using Clock = std::chrono::steady_clock;

    /// `bytes` 0 turns the bound off.
    LowSpeedWatch(std::uint64_t bytes, std::chrono::milliseconds span);

    /// Starts the watch as the body begins, at `received` bytes.
    void Start(Clock::time_point at, std::uint64_t received);
    bool Started() const noexcept { return !m_samples.empty(); }

    /// Takes the body's running count `received` at `now` (never earlier than the last look) and tells
    /// whether fewer than `Bytes` arrived over the last span. False before `Start` and while the bound is
    /// off.
    bool TooSlow(Clock::time_point now, std::uint64_t received);

    /// The longest a caller should wait between looks, so that samples keep their spacing.
    std::chrono::milliseconds Spacing() const noexcept { return m_spacing; }

private:
    struct Sample {
        Clock::time_point At;
        std::uint64_t Received = 0;
    };

    std::uint64_t m_bytes;
    std::chrono::milliseconds m_span;
    std::chrono::milliseconds m_spacing;
    std::deque<Sample> m_samples; // oldest first; the first is the latest at or before the window's start
};

} // namespace Tallowmere::UpdateClient::Http
