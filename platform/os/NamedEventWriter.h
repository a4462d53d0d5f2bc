#pragma once
// A named event, producer side: creates the event's shared-memory object and signals it (NamedEvent waits on
// it). For the live-feed publisher and tests, which play the simulator's part.
#include "platform/os/SharedMemoryWriter.h"

#include <cstdint>
#include <string>

namespace Platform::Os {

class NamedEventWriter {
public:
    /// Creates the event `name` with sequence number 0. Throws as SharedMemoryWriter does.
    explicit NamedEventWriter(const std::string& name, bool replaceExisting = false);

    /// Increments the sequence number and wakes every waiter. Thread-safe.
    void Set() noexcept;
    /// Increments the sequence number and wakes nobody, as publishers we did not write may do (for tests of the
    /// readers that must still notice it). Thread-safe.
    void SetWithoutWake() noexcept;
    /// The current sequence number.
    std::uint32_t Sequence() const noexcept;
    /// Removes the name now (waiters that have it open keep it). The destructor removes it otherwise.
    void Remove() { m_memory.Remove(); }

    int Descriptor() const noexcept { return m_memory.Descriptor(); }
    const std::string& Name() const noexcept { return m_memory.Name(); }

private:
    std::uint32_t* Word() noexcept { return reinterpret_cast<std::uint32_t*>(m_memory.Data()); }

    SharedMemoryWriter m_memory;
};

} // namespace Platform::Os
