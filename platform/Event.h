#pragma once
// An event with subscribers. Raising copies the subscriber list under the lock and calls the handlers after
// releasing it, on the raising thread, so a handler may subscribe, unsubscribe or raise again without deadlock.
// Thread-safe.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform {

template <typename... Args> class Event {
public:
    using Handler = std::function<void(Args...)>;
    using Token = std::uint64_t;

    /// Adds a handler; the token removes it again.
    Token Subscribe(Handler handler) {
        std::lock_guard lock(m_mutex);
        const Token token = ++m_next;
        m_handlers.emplace_back(token, std::move(handler));
        return token;
    }
    void Unsubscribe(Token token) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_handlers, [token](const auto& h) { return h.first == token; });
    }
    /// Calls every handler subscribed at the moment of the call, in subscription order.
    void Raise(Args... args) const {
        std::vector<std::pair<Token, Handler>> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = m_handlers;
        }
        for (const auto& h : copy)
            h.second(args...);
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_handlers.size();
    }

private:
    mutable std::mutex m_mutex;
    Token m_next = 0;
    std::vector<std::pair<Token, Handler>> m_handlers;
};

} // namespace Platform
