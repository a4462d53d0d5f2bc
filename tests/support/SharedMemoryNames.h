#pragma once
// Unique shared-memory and event names for tests, so that tests run in parallel beside each other and beside
// a real publisher, and a check that a test left nothing behind in /dev/shm. Header-only, so that the
// platform's own tests can use it without the rest of the test support.
#include <atomic>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace Quorvane::TestSupport {

/// The prefix of every object this process names: "qv-test-<pid>-".
inline std::string ShmTestPrefix() {
    return "qv-test-" + std::to_string(::getpid()) + "-";
}

/// A new name "Local\qv-test-<pid>-<n>-<tag>"; the POSIX object is "/qv-test-<pid>-<n>-<tag>".
inline std::string UniqueShmName(const std::string& tag) {
    static std::atomic<int> counter{0};
    return "Local\\" + ShmTestPrefix() + std::to_string(counter++) + "-" + tag;
}

/// The objects in /dev/shm that this process named and did not remove.
inline std::vector<std::string> LeftoverShmObjects() {
    std::vector<std::string> left;
    std::error_code ec;
    const std::string prefix = ShmTestPrefix();
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            left.push_back(name);
    }
    return left;
}

} // namespace Quorvane::TestSupport
