/*
 * Holds each registration in a slot that caches its singleton instance. Resolve and ResolveAll
 * take the recursive lock and go through Make, which builds an instance, returns a cached one, or
 * reports a cycle.
 */
#include "platform/hosting/ServiceProvider.h"

#include <cxxabi.h>

#include <cstdlib>
#include <utility>

namespace Platform::Hosting {

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, hence std::free; on a nonzero status the mangled name
    // is returned instead.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::shared_ptr<ServiceProvider> ServiceCollection::BuildServiceProvider() {
    // Plain new is used because the constructor is private; exchange leaves the collection empty.
    return std::shared_ptr<ServiceProvider>(new ServiceProvider(std::exchange(m_entries, {})));
}

ServiceProvider::ServiceProvider(std::unordered_map<std::type_index, std::vector<ServiceCollection::Entry>> entries) {
    for (auto& [key, list] : entries) {
        auto& slots = m_slots[key];
        for (auto& e : list)
            slots.push_back(Slot{std::move(e), nullptr, false, {}});
    }
}

std::shared_ptr<void> ServiceProvider::Make(Slot& slot, const std::type_info& type) {
    if (slot.Entry.Lifetime == ServiceLifetime::Transient)
        return slot.Entry.Make(*this);
    if (slot.Instance)
        return slot.Instance;
    // The slot is still being built, so its own factory chain has reached it again: with A needing
    // B and B needing A, resolving A throws here naming A.
    if (slot.Building)
        throw InvalidOperationException("A circular dependency was detected for the service of type '" +
                                        TypeName(type) + "'.");
    slot.Building = true;
    try {
        auto instance = slot.Entry.Make(*this);
        slot.Building = false;
        slot.Instance = instance;
        return instance;
    } catch (...) {
        // Cleared on failure so that a later request can retry; nothing is cached.
        slot.Building = false;
        throw;
    }
}

std::shared_ptr<void> ServiceProvider::Resolve(std::type_index key, const std::type_info& type, bool required) {
    // One lock for all singletons: factories resolve their collaborators on the same thread (recursive), and a
    // singleton is never built twice.
    std::lock_guard lock(m_mutex);
    const auto it = m_slots.find(key);
    if (it == m_slots.end() || it->second.empty()) {
        if (required)
            throw InvalidOperationException("No service for type '" + TypeName(type) + "' has been registered.");
        return nullptr;
    }
    return Make(it->second.back(), type);
}

std::vector<std::shared_ptr<void>> ServiceProvider::ResolveAll(std::type_index key, const std::type_info& type) {
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<void>> out;
    const auto it = m_slots.find(key);
    if (it == m_slots.end())
        return out;
    // Singleton slots share their cache with Resolve, so the last element is the same instance
    // Resolve returns.
    for (auto& slot : it->second)
        out.push_back(Make(slot, type));
    return out;
}

} // namespace Platform::Hosting
