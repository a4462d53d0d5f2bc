#include "tests/support/LiveFeedProcess.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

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
    ::kill(m_pid, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    for (;;) {
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno != EINTR))
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            // Killed, so that no test waits past its time-out; the status then tells the caller so.
            std::fprintf(stderr, "livefeed %d did not end within %lld s of signal %d; killed\n",
                         static_cast<int>(m_pid), static_cast<long long>(kStopLimit.count()), signal);
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_ended = true;
    return status;
}

} // namespace Quorvane::TestSupport
