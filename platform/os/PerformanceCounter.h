#pragma once
// The high-resolution performance counter: raw steady-clock ticks and their frequency. 0 means "not taken".
#include <chrono>
#include <cstdint>

namespace Platform::Os {

struct PerformanceCounter {
    static std::int64_t GetTimestamp() noexcept {
        return static_cast<std::int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    /// Ticks per second.
    static constexpr std::int64_t Frequency =
        static_cast<std::int64_t>(std::chrono::steady_clock::period::den / std::chrono::steady_clock::period::num);
};

} // namespace Platform::Os
