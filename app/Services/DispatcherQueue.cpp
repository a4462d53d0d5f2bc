#include "Services/DispatcherQueue.h"

namespace Quorvane::Services {

DispatcherQueue DispatcherQueue::ForObject(QObject* target) {
    DispatcherQueue queue;
    queue.m_state->Target = target;
    return queue;
}

bool DispatcherQueue::TryEnqueue(std::function<void()> work) const {
    std::lock_guard lock(m_state->Mutex);
    if (!m_state->Target)
        return false;
    // A queued call on the target is dropped by Qt when the target is destroyed first.
    return QMetaObject::invokeMethod(m_state->Target, std::move(work), Qt::QueuedConnection);
}

void DispatcherQueue::Close() const {
    std::lock_guard lock(m_state->Mutex);
    m_state->Target = nullptr;
}

} // namespace Quorvane::Services
