#include "sdk/playback/PlaybackClock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Tallowmere::Corvexa::IBTPlayback {

using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

std::int64_t SystemPlaybackClock::NowTicks() const {
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool SystemPlaybackClock::WaitFor(std::int64_t ticks, std::stop_token token) {
    std::mutex mutex;
    std::condition_variable_any wakeup;
    std::unique_lock lock(mutex);
    // Nothing notifies the variable: the wait ends at the time-out or when the token asks to stop.
    wakeup.wait_for(lock, token, Ticks(ticks), [] { return false; });
    return !token.stop_requested();
}

std::shared_ptr<SystemPlaybackClock> SystemPlaybackClock::Instance() {
    static const auto clock = std::make_shared<SystemPlaybackClock>();
    return clock;
}

} // namespace Tallowmere::Corvexa::IBTPlayback
