#pragma once
// A controller made on first request: the factory runs at most once, on the first `Get`, however many threads
// ask at the same time; the others wait for it and get the same controller.
#include "sdk/sim_control/SimController.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace Tallowmere::Corvexa::SimControl {

class LazySimController {
public:
    using Factory = std::function<std::unique_ptr<SimController>()>;

    explicit LazySimController(Factory factory) : m_factory(std::move(factory)) {}

    /// The controller, made by the factory on the first call. A factory that throws passes its exception on
    /// and runs again on the next call. Thread-safe.
    SimController& Get() {
        if (SimController* ready = m_ready.load(std::memory_order_acquire))
            return *ready;
        // A lock, not std::call_once: libstdc++ builds call_once on pthread_once, which knows no exceptions, and
        // a factory that throws leaves the flag taken for good under ThreadSanitizer's pthread_once.
        std::lock_guard lock(m_mutex);
        if (!m_controller) {
            auto made = m_factory();
            if (!made)
                throw Platform::InvalidOperationException("The simulator controller factory made no controller.");
            m_controller = std::move(made);
            m_ready.store(m_controller.get(), std::memory_order_release);
        }
        return *m_controller;
    }

private:
    Factory m_factory;
    std::mutex m_mutex;
    std::unique_ptr<SimController> m_controller;
    std::atomic<SimController*> m_ready{nullptr};
};

} // namespace Tallowmere::Corvexa::SimControl
