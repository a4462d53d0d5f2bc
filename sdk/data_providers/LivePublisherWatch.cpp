#include "sdk/data_providers/LivePublisherWatch.h"

#include <algorithm>

namespace Tallowmere::Corvexa::DataProviders {

using Platform::Os::LockState;

const char* ToString(LiveSourceState state) noexcept {
    switch (state) {
    case LiveSourceState::Current:
        return "Current";
    case LiveSourceState::Removed:
        return "Removed";
    case LiveSourceState::Abandoned:
        return "Abandoned";
    case LiveSourceState::Stalled:
        return "Stalled";
    }
    return "Stalled";
}

LiveSourceState LivePublisherWatch::Observe(LockState lock, const irSDKDefines::irsdk_header& header,
                                            Clock::time_point now) noexcept {
    // Every buffer a reader looks at: the simulator raises the tick of a different buffer each time.
    std::array<std::int32_t, irSDKDefines::irsdk_header::MaxBufs> ticks{};
    const int n = std::clamp<int>(header.numBuf, 1, irSDKDefines::irsdk_header::MaxBufs);
    for (int i = 0; i < n; ++i)
        ticks[static_cast<std::size_t>(i)] = header.varBuf[i].tickCount;
    if (m_haveTicks && ticks != m_ticks)
        m_lastAdvance = now;
    m_undecided = !m_haveTicks && lock != LockState::Held;
    m_ticks = ticks;
    m_haveTicks = true;

    if (lock == LockState::Held) {
        m_lockSeen = true;
        return LiveSourceState::Current;
    }
    if (lock == LockState::NotHeld && m_lockSeen)
        return LiveSourceState::Abandoned;
    // No lock to go by (never taken, or the test refused): progress decides.
    return m_lastAdvance && now - *m_lastAdvance < ProgressWindow ? LiveSourceState::Current
                                                                   : LiveSourceState::Stalled;
}

} // namespace Tallowmere::Corvexa::DataProviders
