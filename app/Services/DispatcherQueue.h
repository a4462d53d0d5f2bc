#pragma once
// A queue onto one object's thread (the UI thread): work enqueued from any thread runs later on that thread's
// event loop, in order. Once closed, or once the object is gone, work is refused. Copies share one queue.
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace Quorvane::Services {

class DispatcherQueue {
public:
    /// A queue that runs work on `target`'s thread, for as long as `target` lives and the queue is open.
    static DispatcherQueue ForObject(QObject* target);

    /// Queues `work`; false when the queue no longer accepts work. Any thread.
    bool TryEnqueue(std::function<void()> work) const;
    /// Refuses all later work; call before the target is destroyed. Any thread.
    void Close() const;

private:
    struct State {
        std::mutex Mutex;
        QObject* Target = nullptr; // guarded by Mutex
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace Quorvane::Services
