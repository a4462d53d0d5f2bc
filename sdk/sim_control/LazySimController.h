#pragma once
// A controller made on first request: the factory runs at most once, on the first `Get`, however many threads
// ask at the same time; the others wait for it and get the same controller.
#include "sdk/sim_control/SimController.h"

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
        std::call_once(m_once, [this] {
            auto made = m_factory();
            if (!made)
                throw Platform::InvalidOperationException(
                    "The simulator controller factory made no controller.");
            m_controller = std::move(made);
        });
        return *m_controller;
    }

private:
    Factory m_factory;
    std::once_flag m_once;
    std::unique_ptr<SimController> m_controller;
};

} // namespace Tallowmere::Corvexa::SimControl
