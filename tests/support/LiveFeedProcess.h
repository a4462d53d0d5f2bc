#pragma once
// The live-feed publisher (tools/livefeed) as a process of its own, for tests of what readers see when a
// publisher is stopped, killed or started again: a killed process leaves its objects exactly as a crashed
// simulator would.
#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Quorvane::TestSupport {

/// The livefeed program this build made.
std::string LiveFeedProgram();

class LiveFeedProcess {
public:
    /// Starts livefeed with `args` (FILE and options). Throws IOException when it cannot be started.
    explicit LiveFeedProcess(const std::vector<std::string>& args);
    /// Ends it (SIGTERM, so that it cleans up) unless it has ended already, and waits for it.
    ~LiveFeedProcess();
    LiveFeedProcess(const LiveFeedProcess&) = delete;
    LiveFeedProcess& operator=(const LiveFeedProcess&) = delete;

    /// Sends `signal` and waits for the process to end; returns its wait status. One that has not ended
    /// within `kStopLimit` is killed (its status then says SIGKILL) and named on standard error.
    int Stop(int signal);
    static constexpr std::chrono::seconds kStopLimit{20};
    pid_t Pid() const noexcept { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
};

} // namespace Quorvane::TestSupport
