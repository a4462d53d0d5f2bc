#pragma once
// The high-resolution clock the meters read, injectable so tests can count reads. Timestamps are raw counter
// values, 0 meaning "not taken"; a duration becomes whole 100-ns ticks, then seconds as ticks / 10,000,000.
#include "platform/os/PerformanceCounter.h"

#include <cstdint>
#include <functional>

namespace Tallowmere::Corvexa::Metrics {

struct MetricsClock {
    std::function<std::int64_t()> GetTimestamp = [] {
        return Platform::Os::PerformanceCounter::GetTimestamp();
    };
    std::int64_t Frequency = Platform::Os::PerformanceCounter::Frequency;

    /// Whole 100-ns ticks from `start` to `end`, truncated.
    std::int64_t ElapsedTicks(std::int64_t start, std::int64_t end) const noexcept {
        return static_cast<std::int64_t>(static_cast<double>(end - start) *
                                         (10'000'000.0 / static_cast<double>(Frequency)));
    }
};

inline double TicksToSeconds(std::int64_t ticks) noexcept {
    return static_cast<double>(ticks) / 10'000'000.0;
}

} // namespace Tallowmere::Corvexa::Metrics
