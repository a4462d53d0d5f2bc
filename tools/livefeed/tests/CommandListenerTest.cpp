// The round trip of a simulator command: from the telemetry client's controller to a running livefeed, which
// prints it decoded.
#include "tools/livefeed/CommandListener.h"

#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/ChildWait.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempBroadcastFolder.h"
#include "tests/support/TempFile.h"

#include "platform/logging/CapturingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::SimControl;
using Quorvane::TestSupport::DescribeWaitStatus;
using Quorvane::TestSupport::IbtImageBuilder;
using Quorvane::TestSupport::kChildWaitLimit;
using Quorvane::TestSupport::KillChild;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::TempBroadcastFolder;
using Quorvane::TestSupport::TempFile;
using Quorvane::TestSupport::UniqueShmName;
using Quorvane::TestSupport::WaitForChild;
using namespace std::chrono_literals;

namespace {

// A livefeed process with its standard output on a pipe, read line by line. Ended (SIGTERM, then waited for)
// when the object goes.
class LiveFeedProcess {
public:
    /// With `descriptors`, it runs under "ulimit -n" of that many open files.
    LiveFeedProcess(const std::vector<std::string>& args, const std::string& runtimeDirectory,
                    int descriptors = 0) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_out = fds[0];
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
        std::vector<std::string> argv{QUORVANE_LIVEFEED_PROGRAM};
        if (descriptors > 0)
            argv = {"/bin/sh", "-c", "ulimit -n " + std::to_string(descriptors) + " && exec \"$0\" \"$@\"",
                    QUORVANE_LIVEFEED_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto pointers = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (auto& s : v)
                p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto argp = pointers(argv);
        auto envp = pointers(env);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // SIGPIPE as a shell leaves it, whatever this test process does with it. And a process group of its
        // own, which this test's process ties to the session: when the test's own group is orphaned (its
        // runner's parent gone), the kernel sends every stopped member of that group SIGHUP and SIGCONT, which
        // a livefeed this test holds stopped must not get.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        const int rc = posix_spawn(&m_pid, argv[0].c_str(), &actions, &attributes, argp.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0)
            throw std::runtime_error("could not start " + argv[0]);
    }
    ~LiveFeedProcess() {
        Stop();
        CloseOutput();
    }

    /// Reads lines until one equals `line`; false when the output ends or `limit` passes first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
                std::string next = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                m_lines.push_back(next);
                if (next == line)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    /// Asks the process to stop, without waiting: SIGTERM once, and SIGCONT once if `Pause` held it. Nothing
    /// more goes to a process that is ending: a signal that comes while it ends meets what runs at its exit
    /// (the leak checker stops the world with a tracer, and a SIGCONT then discards the stop the tracer
    /// awaits).
    void RequestStop() {
        if (m_pid <= 0 || m_stopRequested)
            return;
        m_stopRequested = true;
        ::kill(m_pid, SIGTERM);
        if (m_paused) {
            m_paused = false;
            ::kill(m_pid, SIGCONT);
        }
    }

    /// Asks the process to stop and gives its exit code (-1 when it did not exit normally). One that has not
    /// ended by `deadline` is a failure that says so; it is killed then, so that no wait outlasts the test's
    /// time-out.
    int Stop(std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kStopLimit) {
        if (m_pid <= 0)
            return m_status;
        RequestStop();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int status = WaitForExit(std::max(left, 0ms));
        if (m_pid <= 0)
            return status;
        ADD_FAILURE() << "livefeed " << m_pid << " did not end within "
                      << std::chrono::duration_cast<std::chrono::seconds>(kStopLimit).count()
                      << " s of SIGTERM; killed. Its lines: " << ::testing::PrintToString(m_lines);
        KillChild(m_pid);
        m_pid = -1;
        m_status = -1;
        m_signal = SIGKILL;
        return m_status;
    }

    /// How long a livefeed may take to end after SIGTERM, on a loaded machine under a sanitizer.
    static constexpr auto kStopLimit = std::chrono::seconds(20);

    /// Waits until the process ends by itself and gives its exit code, -1 when it did not exit normally
    /// (killed by a signal) or did not end within `limit`.
    int WaitForExit(std::chrono::milliseconds limit) {
        if (m_pid <= 0)
            return m_status;
        const auto status = WaitForChild(m_pid, limit);
        if (!status)
            return -1;
        m_pid = -1;
        m_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        m_signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
        return m_status;
    }

    /// Holds the process as a debugger or Ctrl+Z would, and waits (bounded) until it is held; a failure says
    /// what the process did instead.
    ::testing::AssertionResult Pause() {
        if (m_pid <= 0 || m_paused || m_stopRequested)
            return ::testing::AssertionFailure() << "livefeed is not running";
        if (::kill(m_pid, SIGSTOP) != 0)
            return ::testing::AssertionFailure() << "SIGSTOP failed: " << std::strerror(errno);
        const auto status = WaitForChild(m_pid, kChildWaitLimit, WUNTRACED);
        if (status && WIFSTOPPED(*status)) {
            m_paused = true;
            return ::testing::AssertionSuccess();
        }
        if (status) { // it ended
            m_pid = -1;
            m_status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
            m_signal = WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
        }
        return ::testing::AssertionFailure() << "livefeed was sent SIGSTOP and " << DescribeWaitStatus(status)
                                             << " (waited " << kChildWaitLimit.count() << " s for its stop)";
    }

    /// Closes the reading end of its output, as `head` does once it has its lines.
    void CloseOutput() {
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    /// The signal that ended the process, 0 when none did.
    int Signal() const noexcept { return m_signal; }

    const std::vector<std::string>& Lines() const noexcept { return m_lines; }

private:
    pid_t m_pid = -1;
    bool m_paused = false;        // held by our SIGSTOP, and not continued since
    bool m_stopRequested = false; // SIGTERM sent: it is ending
    int m_status = -1;
    int m_signal = 0;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

} // namespace

namespace {

std::vector<std::byte> SmallFile() {
    IbtImageBuilder b;
    b.AddVariable({.Name = "Gear", .Type = Quorvane::TestSupport::irsdk_VarType::irsdk_int});
    b.AddRecords(10);
    return b.BuildFile();
}

ClientOptions OptionsFor(const TempBroadcastFolder& folder) {
    ClientOptions options;
    options.LiveMemMapFileName = UniqueShmName("simctl-mem");
    options.LiveDataValidEventName = UniqueShmName("simctl-event");
    options.BroadcastFolder = folder.Path().string();
    return options;
}

// A livefeed that plays `file` in a loop into objects of its own, once it listens for commands.
std::unique_ptr<LiveFeedProcess> StartLivefeed(const TempFile& file, const TempBroadcastFolder& folder,
                                               const ClientOptions& options, int descriptors = 0) {
    auto livefeed = std::make_unique<LiveFeedProcess>(
        std::vector<std::string>{file.Path(), "--loop", "--rate", "60", "--mem", options.LiveMemMapFileName,
                                 "--event", options.LiveDataValidEventName},
        folder.RuntimeDirectory().string(), descriptors);
    if (!livefeed->WaitForLine("livefeed: listening for simulator commands under IRSDK_BROADCASTMSG"))
        ADD_FAILURE() << "livefeed did not start listening: " << ::testing::PrintToString(livefeed->Lines());
    return livefeed;
}

} // namespace

TEST(CommandListenerTest, CommandsFromTheClientsControllerReachARunningLivefeed) {
    TempBroadcastFolder folder;
    const TempFile file(SmallFile());
    const ClientOptions options = OptionsFor(folder);
    {
        const auto livefeed = StartLivefeed(file, folder, options);
        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options);
        SimController& control = client.SimControl();
        control.Pit().Command(PitCommandMode::Fuel, 20);
        control.Camera().SwitchPosition(CameraFocus::Leader, 2, 1);
        control.Replay().Search(ReplaySearchMode::NextLap);
        control.ForceFeedback().Command(ForceFeedbackMode::MaxForce, 11.25);
        // Each line is waited for apart, and well within the test's time-out: a command that does not come
        // shows the lines that did.
        for (const char* line :
             {"pit command: fuel 20", "camera switch by car position: leader, group 2, camera 1",
              "replay search: next lap", "force feedback: maximum force 11.25"})
            EXPECT_TRUE(livefeed->WaitForLine(line, 15s))
                << line << " in " << ::testing::PrintToString(livefeed->Lines());
        EXPECT_EQ(livefeed->Stop(), 0);
    }
    // The publisher removed its objects and its socket when it stopped.
    EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    EXPECT_THAT(folder.Entries(), ::testing::IsEmpty());
}

TEST(CommandListenerTest, ThirtyStoppedLivefeedsDoNotKeepCommandsFromARunningOne) {
    constexpr int kStopped = 30;
    constexpr int kCommands = 300;
    TempBroadcastFolder folder;
    const TempFile file(SmallFile());
    std::vector<std::unique_ptr<LiveFeedProcess>> stopped;
    for (int i = 0; i < kStopped; ++i) {
        stopped.push_back(StartLivefeed(file, folder, OptionsFor(folder)));
        ASSERT_TRUE(stopped.back()->Pause());
    }
    const ClientOptions options = OptionsFor(folder);
    const auto running = StartLivefeed(file, folder, options);
    {
        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options);
        SimController& control = client.SimControl();
        // One at a time, each seen before the next goes out: long after the stopped ones have stopped taking
        // any.
        for (int i = 0; i < kCommands; ++i) {
            control.Pit().Command(PitCommandMode::Fuel, i);
            ASSERT_TRUE(running->WaitForLine("pit command: fuel " + std::to_string(i)))
                << "command " << i << " did not arrive";
        }
        // Then all at once, back to back.
        for (int i = 0; i < kCommands; ++i)
            control.Pit().Command(PitCommandMode::RightRear, i);
        for (int i = 0; i < kCommands; ++i)
            ASSERT_TRUE(running->WaitForLine("pit command: right rear tyre " + std::to_string(i)))
                << "command " << i << " of the burst did not arrive";
    }
    // Each once, nothing more.
    EXPECT_EQ(std::count_if(running->Lines().begin(), running->Lines().end(),
                            [](const std::string& line) { return line.starts_with("pit command: "); }),
              2 * kCommands);
    // All asked at once, so that the bound on their ending holds for all of them together.
    running->RequestStop();
    for (const auto& livefeed : stopped)
        livefeed->RequestStop();
    const auto deadline = std::chrono::steady_clock::now() + LiveFeedProcess::kStopLimit;
    EXPECT_EQ(running->Stop(deadline), 0);
    for (const auto& livefeed : stopped)
        EXPECT_EQ(livefeed->Stop(deadline), 0);
    EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    EXPECT_THAT(folder.Entries(), ::testing::IsEmpty());
}

TEST(CommandListenerTest, ALivefeedWhoseOutputIsClosedEndsNormallyAndRemovesItsObjects) {
    TempBroadcastFolder folder;
    const TempFile file(SmallFile());
    const ClientOptions options = OptionsFor(folder);
    const auto livefeed = StartLivefeed(file, folder, options);
    // As in "livefeed ... | head -2": the reader has its lines and goes; the next command cannot be written.
    livefeed->CloseOutput();
    TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options);
    client.SimControl().Pit().Command(PitCommandMode::Fuel, 20);
    EXPECT_EQ(livefeed->WaitForExit(std::chrono::seconds(60)), 0) << "ended by signal " << livefeed->Signal();
    EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    EXPECT_THAT(folder.Entries(), ::testing::IsEmpty());
}

TEST(CommandListenerTest, ALivefeedShortOfDescriptorsListensOnAfterMoreSendersThanItCanAccept) {
    // Allowed 16 descriptors, livefeed meets 14 senders at once that hold their connections (strangers, not
    // our sender): it cannot accept them all, says so once, and listens on; once they have gone, a later
    // sender's commands arrive.
#ifdef __SANITIZE_ADDRESS__
    // The undefined-behaviour sanitizer built beside it checks the type behind each virtual call by reading
    // its memory through a pipe: in a process out of descriptors that check fails and halts it.
    GTEST_SKIP() << "the undefined-behaviour sanitizer's type checks need descriptors of their own";
#endif
    TempBroadcastFolder folder;
    const TempFile file(SmallFile());
    const ClientOptions options = OptionsFor(folder);
    const auto livefeed = StartLivefeed(file, folder, options, 16);
    const auto entries = folder.Entries();
    ASSERT_THAT(entries, ::testing::SizeIs(1));
    const std::string socketPath = (folder.Path() / entries.front()).string();
    std::vector<int> strangers;
    for (int i = 0; i < 14; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
        strangers.push_back(fd);
    }
    // Each stranger's command, as a proof that the listener has come to its connection (or not yet).
    for (int i = 0; i < 14; ++i) {
        const SimCommand command = SimCommand::Pack32(
            BroadcastCommand::PitCommand, static_cast<std::uint16_t>(PitCommandMode::Fuel), 100 + i);
        const std::uint32_t message[3] = {Platform::Os::RegisterBroadcastMessage(kBroadcastMessageName),
                                          command.Param1, command.Param2};
        ASSERT_EQ(::send(strangers[static_cast<std::size_t>(i)], message, sizeof message, MSG_NOSIGNAL),
                  static_cast<ssize_t>(sizeof message));
    }
    EXPECT_TRUE(livefeed->WaitForLine("pit command: fuel 100"))
        << ::testing::PrintToString(livefeed->Lines());
    for (const int fd : strangers)
        ::close(fd);
    {
        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options);
        client.SimControl().Pit().Command(PitCommandMode::Fuel, 7);
        EXPECT_TRUE(livefeed->WaitForLine("pit command: fuel 7"))
            << ::testing::PrintToString(livefeed->Lines());
    }
    EXPECT_EQ(livefeed->Stop(), 0);
    const auto& lines = livefeed->Lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.starts_with("livefeed: Could not accept a sender"); }),
              1)
        << ::testing::PrintToString(lines);
    EXPECT_THAT(lines,
                ::testing::Not(::testing::Contains(::testing::StartsWith("livefeed: stopped listening"))));
    EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    EXPECT_THAT(folder.Entries(), ::testing::IsEmpty());
}
