/*
 * Checks a target, starts the opener with it as the sole argument in a fresh session with default
 * signal handling and /dev/null streams, then waits a bounded time for its exit status. A detached
 * thread always reaps the child and posts the result into an Outcome shared through a shared_ptr.
 * That lets it outlive Open when the wait ends first.
 */
#include "platform/os/ShellOpener.h"

#include "platform/Exceptions.h"
#include "platform/text/OrdinalIgnoreCase.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace Platform::Os {
namespace {

bool IsHttpsAddress(const std::string& target) {
    constexpr std::string_view Scheme = "https://";
    return target.size() > Scheme.size() &&
           Text::OrdinalIgnoreCase::Equals(std::string_view(target).substr(0, Scheme.size()), Scheme);
}

// Control characters are refused before the https test, so they are refused in addresses too. Only
// file paths reach stat, and any stat failure is reported as FileNotFoundException.
void CheckTarget(const std::string& target) {
    if (target.find('\0') != std::string::npos || target.find_first_of("\r\n") != std::string::npos)
        throw ArgumentException("The target to open holds a control character.", "target");
    if (IsHttpsAddress(target))
        return;
    if (target.empty() || target[0] != '/')
        throw ArgumentException("Only an absolute file path or an https address can be opened.", "target");
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        throw FileNotFoundException("Could not find file '" + target + "'.", target);
}

struct SpawnAttributes {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

} // namespace

bool XdgShellOpener::Open(const std::string& target) {
    CheckTarget(target);

    SpawnAttributes sa;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    // Clearing the mask and resetting every disposition keeps the child from inheriting signals
    // this process blocks or ignores.
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &all);
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&sa.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);

    std::vector<char*> argv{m_program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error instead of setting errno, hence strerror(rc).
    const int rc = ::posix_spawnp(&pid, m_program.c_str(), &sa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0)
        throw IOException("Could not start '" + m_program + "': " + std::strerror(rc));

    // The reaper owns the exit status; this thread waits for it only as long as the bound allows.
    struct Outcome {
        std::mutex Mutex;
        std::condition_variable Done;
        bool Finished = false;
        bool Reaped = false; // false when the status was lost (SIGCHLD ignored, for one)
        int Status = 0;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread([pid, outcome] {
        int status = 0;
        pid_t reaped;
        // Retries only EINTR; any other failure, such as a status already taken, leaves Reaped
        // false.
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(outcome->Mutex);
            outcome->Finished = true;
            outcome->Reaped = reaped == pid;
            outcome->Status = status;
        }
        outcome->Done.notify_all();
    }).detach();

    std::unique_lock lock(outcome->Mutex);
    // With the default 5 s wait, an opener still running at 5 s yields true at once, and the
    // thread reaps it later.
    if (!outcome->Done.wait_for(lock, m_exitWait, [&] { return outcome->Finished; }) || !outcome->Reaped)
        return true; // still running (it has handed the target on, or is running it), or no status to read
    if (WIFEXITED(outcome->Status) && WEXITSTATUS(outcome->Status) == 0)
        return true;
    if (WIFSIGNALED(outcome->Status))
        throw IOException("'" + m_program + "' could not open '" + target + "': it ended by signal " +
                          std::to_string(WTERMSIG(outcome->Status)) + ".");
    throw IOException("'" + m_program + "' could not open '" + target + "': it exited with status " +
                      std::to_string(WEXITSTATUS(outcome->Status)) + ".");
}

} // namespace Platform::Os
