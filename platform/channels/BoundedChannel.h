#pragma once
// A bounded first-in first-out queue between threads that never makes a writer wait: a write to a full channel
// drops the oldest item (handed to the dropped-item callback on the writer's thread, after the lock is released)
// and appends the new one. A channel can be completed once, with or without an error; readers then take what is
// left, and then see the end (or the error). Writes after completion are discarded silently.
//
// Thread-safe. Readers block on their own threads, so a reader is never run inside a writer's call.
#include "platform/Exceptions.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Platform::Channels {

template <typename T> class BoundedChannel {
public:
    using DroppedCallback = std::function<void(T&&)>;

    explicit BoundedChannel(std::size_t capacity, DroppedCallback onDropped = {})
        : m_capacity(capacity == 0 ? 1 : capacity), m_onDropped(std::move(onDropped)) {}

    /// Appends the item, dropping the oldest when full. False only when the channel is completed (the item is
    /// then discarded and nothing is counted as dropped).
    bool TryWrite(T item) {
        std::optional<T> dropped;
        {
            std::lock_guard lock(m_mutex);
            if (m_completed)
                return false;
            if (m_items.size() >= m_capacity) {
                dropped.emplace(std::move(m_items.front()));
                m_items.pop_front();
            }
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        if (dropped && m_onDropped)
            m_onDropped(std::move(*dropped));
        return true;
    }

    /// Completes the channel; a second completion is ignored.
    void Complete(std::exception_ptr error = nullptr) {
        {
            std::lock_guard lock(m_mutex);
            if (m_completed)
                return;
            m_completed = true;
            m_error = std::move(error);
        }
        m_ready.notify_all();
    }

    /// Waits for the next item. Returns nothing at the end of a channel completed without error, throws the
    /// completion error at the end of one completed with an error, and throws OperationCanceledException when
    /// `token` is cancelled while waiting.
    std::optional<T> Read(std::stop_token token = {}) {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, token, [&] { return !m_items.empty() || m_completed; });
        if (!m_items.empty()) {
            T item = std::move(m_items.front());
            m_items.pop_front();
            return item;
        }
        if (m_completed) {
            if (m_error)
                std::rethrow_exception(m_error);
            return std::nullopt;
        }
        throw OperationCanceledException();
    }

    /// The oldest item without waiting, or nothing.
    std::optional<T> TryRead() {
        std::lock_guard lock(m_mutex);
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }
    bool IsCompleted() const {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }
    std::size_t Capacity() const noexcept { return m_capacity; }

private:
    const std::size_t m_capacity;
    DroppedCallback m_onDropped;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<T> m_items;
    bool m_completed = false;
    std::exception_ptr m_error;
};

} // namespace Platform::Channels
