#pragma once
// A playback clock for tests: time moves only when a test sets it or when something waits on it, and every
// wait is recorded. A wait whose token has been asked to stop ends at once, as cancelled.
#include "sdk/playback/PlaybackClock.h"

#include <cstdint>
#include <vector>

namespace Quorvane::TestSupport {

class FakePlaybackClock final : public Tallowmere::Corvexa::IBTPlayback::IPlaybackClock {
public:
    std::int64_t NowTicks() const override { return m_now; }
    bool WaitFor(std::int64_t ticks, std::stop_token token) override {
        if (token.stop_requested())
            return false;
        m_waits.push_back(ticks);
        m_now += ticks;
        return true;
    }

    void Advance(std::int64_t ticks) { m_now += ticks; }
    void SetNow(std::int64_t ticks) { m_now = ticks; }
    /// Every completed wait, in ticks, in order.
    const std::vector<std::int64_t>& Waits() const { return m_waits; }
    void ClearWaits() { m_waits.clear(); }

private:
    std::int64_t m_now = 1'000'000'000; // an arbitrary start, so that "elapsed" never equals "now"
    std::vector<std::int64_t> m_waits;
};

} // namespace Quorvane::TestSupport
