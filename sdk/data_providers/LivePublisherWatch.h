#pragma once
// Tells whether the publisher of a live feed is still there, from what a reader can see of it.
//
// Our own publishers hold a write lock on the shared memory for their life (SharedMemoryWriter), which the
// kernel drops however they end; that is the fast answer. Other publishers (a bridge from a simulator under
// Wine, a user's own tool) take no lock, so where none is held, or the lock cannot be tested, the answer
// comes from progress: the publisher counts as there while some buffer's `tickCount` has changed within the
// last `ProgressWindow`. A lock that this watch saw held and that is gone means the publisher died.
//
// The connected bit is not looked at here; the caller combines the two. Not thread-safe; one reader owns it.
#include "sdk/defines/IrsdkDefines.h"

#include "platform/os/SharedMemory.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace Tallowmere::Corvexa::DataProviders {

/// What became of the object a live reader has open.
enum class LiveSourceState {
    Current,   // the name still refers to it and its publisher holds its lock or advances its ticks
    Removed,   // its name was removed or now refers to another object: a publisher went and maybe came back
    Abandoned, // still named, but the lock its publisher held is gone: the publisher died (SIGKILL, crash)
    Stalled,   // still named, no lock held (or none can be tested) and no tick advanced within the window
};

/// "Current", "Removed", "Abandoned" or "Stalled".
const char* ToString(LiveSourceState state) noexcept;

class LivePublisherWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration ProgressWindow = std::chrono::seconds(2);

    /// One look at the object at `now`: the state of its lock and its header. Returns `Current`, `Abandoned`
    /// or `Stalled`. The first look at a lock-less object has nothing to compare with and gives `Stalled`;
    /// the next look that finds a tick changed gives `Current`.
    LiveSourceState Observe(Platform::Os::LockState lock, const irSDKDefines::irsdk_header& header,
                            Clock::time_point now) noexcept;
    /// Forgets everything: the next look is a first one (a new object was opened).
    void Reset() noexcept { *this = LivePublisherWatch(); }

    /// Whether a look has found the lock held since the last reset.
    bool LockSeen() const noexcept { return m_lockSeen; }
    /// Whether the last look was the first one at an object whose lock it did not find held: its `Stalled`
    /// only says that there was nothing to compare the ticks with yet.
    bool Undecided() const noexcept { return m_undecided; }

private:
    bool m_lockSeen = false;
    bool m_haveTicks = false;
    bool m_undecided = false;
    std::array<std::int32_t, irSDKDefines::irsdk_header::MaxBufs> m_ticks{};
    std::optional<Clock::time_point> m_lastAdvance;
};

} // namespace Tallowmere::Corvexa::DataProviders
