#include "tests/support/LiveFeedProcess.h"

#include "platform/Exceptions.h"
#include "tests/support/ChildWait.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>

extern char** environ;

namespace Quorvane::TestSupport {

std::string LiveFeedProgram() {
    return QUORVANE_LIVEFEED_PROGRAM;
}

LiveFeedProcess::LiveFeedProcess(const std::vector<std::string>& args) {
    std::vector<std::string> all{LiveFeedProgram()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int err = ::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (err != 0)
        throw Platform::IOException("Could not start " + all[0] + ": " + std::strerror(err) + ".");
}

LiveFeedProcess::~LiveFeedProcess() {
    if (!m_ended)
        Stop(SIGTERM);
}

int LiveFeedProcess::Stop(int signal) {
    if (m_ended)
        return 0;
    // The one signal it is sent while it runs: nothing more goes to a process that is ending.
    ::kill(m_pid, signal);
    auto status = WaitForChild(m_pid, kStopLimit);
    if (!status) {
        // Killed, so that no test waits past its time-out; the status then tells the caller so.
        std::fprintf(stderr, "livefeed %d did not end within %lld s of signal %d; killed\n",
                     static_cast<int>(m_pid), static_cast<long long>(kStopLimit.count()), signal);
        status = KillChild(m_pid);
    }
    m_ended = true;
    return status.value_or(SIGKILL); // the status of a process killed by SIGKILL, if even its reaping failed
}

} // namespace Quorvane::TestSupport
