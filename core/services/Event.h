#pragma once
// An event in the .NET sense: a list of subscribers that a publisher raises. Subscribing, unsubscribing and
// raising are thread-safe. `Raise` copies the subscriber list under the lock and calls the subscribers after
// releasing it, on the raising thread, in subscription order; so a subscriber may subscribe or unsubscribe
// (also itself) from inside its call, and one that unsubscribes while a raise is under way may still be
// called by that raise.
//
// Every subscriber is called even when an earlier one throws; the first exception is raised again afterwards.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Quorvane::Core::Services {

template <typename... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;
    /// Identifies one subscription; 0 is never given out.
    using Token = std::uint64_t;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    /// Adds `handler` (an empty one is ignored and gets token 0).
    Token Subscribe(Handler handler) {
        if (!handler)
            return 0;
        std::lock_guard lock(m_mutex);
        auto next = std::make_shared<List>(m_handlers ? *m_handlers : List{});
        const Token token = ++m_lastToken;
        next->emplace_back(token, std::move(handler));
        m_handlers = std::move(next);
        return token;
    }

    /// Removes the subscription; an unknown token does nothing. Returns whether one was removed.
    bool Unsubscribe(Token token) {
        std::lock_guard lock(m_mutex);
        if (!m_handlers)
            return false;
        auto next = std::make_shared<List>();
        next->reserve(m_handlers->size());
        for (const auto& entry : *m_handlers)
            if (entry.first != token)
                next->push_back(entry);
        const bool removed = next->size() != m_handlers->size();
        m_handlers = std::move(next);
        return removed;
    }

    /// Calls every subscriber with `args`.
    void Raise(Args... args) const {
        std::shared_ptr<const List> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = m_handlers;
        }
        if (!handlers)
            return;
        std::exception_ptr first;
        for (const auto& entry : *handlers) {
            try {
                entry.second(args...);
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
        if (first)
            std::rethrow_exception(first);
    }

    std::size_t SubscriberCount() const {
        std::lock_guard lock(m_mutex);
        return m_handlers ? m_handlers->size() : 0;
    }

private:
    using List = std::vector<std::pair<Token, Handler>>;

    mutable std::mutex m_mutex;
    std::shared_ptr<const List> m_handlers; // replaced whole, never changed in place
    Token m_lastToken = 0;
};

} // namespace Quorvane::Core::Services
