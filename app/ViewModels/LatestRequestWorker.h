#pragma once
// A thread of its own that runs the newest of the jobs asked of it, one at a time.
//
// `Request` replaces the job not yet started, and asks the job under way to stop (through its token); so do
// `Cancel` and the destructor, which then waits for that job to return. A job is destroyed on the worker, so
// that what it holds (a large outline, say) is let go there and not on the thread that asked. A job that
// looks at its token between small steps therefore ends soon after it is replaced. `Request`, `Cancel` and
// the destructor: any thread but the worker's own.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace Quorvane::ViewModels {

class LatestRequestWorker {
public:
    using Job = std::function<void(std::stop_token)>;

    LatestRequestWorker();
    ~LatestRequestWorker();
    LatestRequestWorker(const LatestRequestWorker&) = delete;
    LatestRequestWorker& operator=(const LatestRequestWorker&) = delete;

    /// Runs `job` once the job under way has returned, unless a newer request replaces it first. Its token
    /// is stopped when a newer request or a Cancel comes, or when the worker goes.
    void Request(Job job);
    /// Drops the job not yet started and stops the one under way.
    void Cancel();

private:
    void Work(std::stop_token stop);
    /// Under m_mutex: the pending job, if any, goes to the worker to be destroyed there.
    void DropPendingLocked();

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::optional<Job> m_pending;             // guarded by m_mutex
    std::vector<Job> m_dropped;               // replaced before they ran; guarded by m_mutex
    std::shared_ptr<std::stop_source> m_pass; // the job under way; guarded by m_mutex
    std::jthread m_thread;                    // last: it starts once the rest is made
};

} // namespace Quorvane::ViewModels
