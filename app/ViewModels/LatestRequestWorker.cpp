/*
 * Runs jobs on one thread. Request and Cancel hand work over under m_mutex and wake Work, which
 * takes the newest pending job, gives it a fresh stop_source exposed through m_pass, and runs it
 * outside the lock.
 */
#include "ViewModels/LatestRequestWorker.h"

#include <utility>

namespace Quorvane::ViewModels {

LatestRequestWorker::LatestRequestWorker() : m_thread([this](std::stop_token stop) { Work(stop); }) {}

LatestRequestWorker::~LatestRequestWorker() {
    // Cancel stops the running job; request_stop and the wake then end the wait in Work, and join
    // waits for the job to return.
    Cancel();
    m_thread.request_stop();
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LatestRequestWorker::DropPendingLocked() {
    if (m_pending)
        m_dropped.push_back(std::move(*m_pending));
    m_pending.reset();
    if (m_pass)
        m_pass->request_stop();
}

void LatestRequestWorker::Request(Job job) {
    {
        const std::lock_guard lock(m_mutex);
        DropPendingLocked();
        m_pending = std::move(job);
    }
    m_wake.notify_all();
}

void LatestRequestWorker::Cancel() {
    {
        const std::lock_guard lock(m_mutex);
        DropPendingLocked();
    }
    m_wake.notify_all();
}

void LatestRequestWorker::Work(std::stop_token stop) {
    for (;;) {
        std::optional<Job> job;
        std::vector<Job> dropped;
        auto pass = std::make_shared<std::stop_source>();
        {
            std::unique_lock lock(m_mutex);
            // The wait returns false only when stop was requested with nothing to take; otherwise
            // pending and dropped jobs are still taken first.
            if (!m_wake.wait(lock, stop, [this] { return m_pending.has_value() || !m_dropped.empty(); }))
                return;
            dropped = std::exchange(m_dropped, {});
            job = std::exchange(m_pending, std::nullopt);
            if (job)
                m_pass = pass;
        }
        // Replaced jobs are destroyed here, on the worker and outside the lock.
        dropped.clear();
        if (!job)
            continue;
        {
            // The worker going stops the job as a newer request does.
            const std::stop_callback link(stop, [pass] { pass->request_stop(); });
            (*job)(pass->get_token());
        }
        {
            const std::lock_guard lock(m_mutex);
            // Clearing m_pass keeps a later Request from stopping a source whose job has already
            // returned.
            m_pass.reset();
        }
        job.reset(); // what the job held goes here, not on the thread that asked for it
    }
}

} // namespace Quorvane::ViewModels
