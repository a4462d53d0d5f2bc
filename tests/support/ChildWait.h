#pragma once
// Bounded waits for a test's child processes. A child that never gets to the state a test waits for (one that
// something else continued before its stop was seen, one that hangs on its way out) fails the test, saying
// what it waited for, well inside ctest's time-out, instead of holding it there. Header-only, so that the
// platform's own tests can use it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Quorvane::TestSupport {

/// How long a test waits for a child to stop, end or answer on a loaded machine under a sanitizer: half of
/// ctest's time-out, so that the failure that says so still comes in time.
inline constexpr std::chrono::seconds kChildWaitLimit{60};

/// Waits up to `limit` for the child `pid` to end, or with `WUNTRACED` in `options` also to stop, and gives
/// its wait status. nullopt when the limit passes first or the child cannot be waited for (it is not ours, or
/// was reaped already). A child that ends is reaped; one that is still running stays the caller's.
inline std::optional<int> WaitForChild(pid_t pid, std::chrono::milliseconds limit = kChildWaitLimit,
                                       int options = 0) {
    using std::chrono::steady_clock;
    const auto deadline = steady_clock::now() + limit;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, options | WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

/// What a wait status says, for a failure's message: "exited with 1", "was killed by signal 9", "was stopped
/// by signal 19"; nullopt (no status within the limit) is "was still running when the limit passed".
inline std::string DescribeWaitStatus(const std::optional<int>& status) {
    if (!status)
        return "was still running when the limit passed";
    if (WIFEXITED(*status))
        return "exited with " + std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status))
        return "was killed by signal " + std::to_string(WTERMSIG(*status));
    if (WIFSTOPPED(*status))
        return "was stopped by signal " + std::to_string(WSTOPSIG(*status));
    return "changed to wait status " + std::to_string(*status);
}

/// Whether the child's wait status says it exited with 0.
inline bool ExitedWithZero(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

/// Kills the child at once and reaps it; bounded like every wait here, though nothing outlives SIGKILL for
/// long. Gives its wait status.
inline std::optional<int> KillChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    return WaitForChild(pid);
}

/// Reads one byte from `fd` (a child's "ready" pipe), waiting up to `limit`; false when none came (the child
/// ended first, or the limit passed).
inline bool ReadByteWithin(int fd, char& byte, std::chrono::milliseconds limit = kChildWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready =
            ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return false;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        return n == 1;
    }
}

} // namespace Quorvane::TestSupport
