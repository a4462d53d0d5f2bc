/*
 * Signals an event by a release increment of the 32-bit word that fills its shared-memory object,
 * with or without a futex wake.
 */
#include "platform/os/NamedEventWriter.h"

#include "platform/os/NamedEvent.h"

namespace Platform::Os {

NamedEventWriter::NamedEventWriter(const std::string& name, bool replaceExisting)
    : m_memory(name, sizeof(std::uint32_t), replaceExisting) {}

void NamedEventWriter::Set() noexcept {
    __atomic_fetch_add(Word(), 1u, __ATOMIC_RELEASE);
    // The wake comes after the increment, so a woken waiter finds the number already changed.
    detail::FutexWakeAll(Word());
}

void NamedEventWriter::SetWithoutWake() noexcept {
    __atomic_fetch_add(Word(), 1u, __ATOMIC_RELEASE);
}

std::uint32_t NamedEventWriter::Sequence() const noexcept {
    return detail::LoadShared(reinterpret_cast<const std::uint32_t*>(m_memory.Data()));
}

} // namespace Platform::Os
