#pragma once
// A small dependency-injection container. Services are registered by type with a factory and a lifetime;
// singletons are made once, on first use, and kept for the provider's life; transients are made anew on every
// request. A type may be registered as another registration's instance (an interface for its class). Resolving
// is thread-safe; a factory may resolve its own collaborators, and a cycle is reported instead of recursing.
#include "platform/Exceptions.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Platform::Hosting {

class ServiceProvider;

enum class ServiceLifetime { Singleton, Transient };

/// The readable name of a type, for error messages ("Quorvane::Core::Services::SimMonitor").
std::string TypeName(const std::type_info& type);

class ServiceCollection {
public:
    template <typename T> using Factory = std::function<std::shared_ptr<T>(ServiceProvider&)>;

    template <typename T> ServiceCollection& AddSingleton(Factory<T> factory) {
        return Add<T>(ServiceLifetime::Singleton, std::move(factory));
    }
    template <typename T> ServiceCollection& AddSingleton(std::shared_ptr<T> instance) {
        return Add<T>(ServiceLifetime::Singleton, [instance](ServiceProvider&) { return instance; });
    }
    template <typename T> ServiceCollection& AddTransient(Factory<T> factory) {
        return Add<T>(ServiceLifetime::Transient, std::move(factory));
    }
    /// Registers `TService` as the singleton instance of the (already or later registered) `TImpl`.
    template <typename TService, typename TImpl> ServiceCollection& AddSingletonAlias();

    /// Whether some registration for T exists.
    template <typename T> bool Contains() const { return m_entries.contains(std::type_index(typeid(T))); }

    /// Builds the provider; the collection is left empty.
    std::shared_ptr<ServiceProvider> BuildServiceProvider();

private:
    friend class ServiceProvider;
    struct Entry {
        ServiceLifetime Lifetime;
        std::function<std::shared_ptr<void>(ServiceProvider&)> Make;
    };
    template <typename T> ServiceCollection& Add(ServiceLifetime lifetime, Factory<T> factory) {
        m_entries[std::type_index(typeid(T))].push_back(
            {lifetime, [f = std::move(factory)](ServiceProvider& sp) -> std::shared_ptr<void> { return f(sp); }});
        return *this;
    }
    std::unordered_map<std::type_index, std::vector<Entry>> m_entries;
};

class ServiceProvider : public std::enable_shared_from_this<ServiceProvider> {
public:
    /// The last registration of T, or null when T is not registered.
    template <typename T> std::shared_ptr<T> GetService() {
        return std::static_pointer_cast<T>(Resolve(std::type_index(typeid(T)), typeid(T), false));
    }
    /// The last registration of T; throws InvalidOperationException when T is not registered.
    template <typename T> std::shared_ptr<T> GetRequiredService() {
        return std::static_pointer_cast<T>(Resolve(std::type_index(typeid(T)), typeid(T), true));
    }
    /// Every registration of T, in registration order.
    template <typename T> std::vector<std::shared_ptr<T>> GetServices() {
        std::vector<std::shared_ptr<T>> out;
        for (auto& p : ResolveAll(std::type_index(typeid(T)), typeid(T)))
            out.push_back(std::static_pointer_cast<T>(p));
        return out;
    }

private:
    friend class ServiceCollection;
    struct Slot {
        ServiceCollection::Entry Entry;
        std::shared_ptr<void> Instance;
        bool Building = false;
        std::thread::id Builder;
    };
    explicit ServiceProvider(std::unordered_map<std::type_index, std::vector<ServiceCollection::Entry>> entries);
    std::shared_ptr<void> Resolve(std::type_index key, const std::type_info& type, bool required);
    std::vector<std::shared_ptr<void>> ResolveAll(std::type_index key, const std::type_info& type);
    std::shared_ptr<void> Make(Slot& slot, const std::type_info& type);

    std::recursive_mutex m_mutex;
    std::unordered_map<std::type_index, std::vector<Slot>> m_slots;
};

template <typename TService, typename TImpl> ServiceCollection& ServiceCollection::AddSingletonAlias() {
    static_assert(std::is_convertible_v<TImpl*, TService*>, "the class must implement the service");
    return AddSingleton<TService>(
        [](ServiceProvider& sp) -> std::shared_ptr<TService> { return sp.GetRequiredService<TImpl>(); });
}

} // namespace Platform::Hosting
