// The round trip of a simulator command: from the telemetry client's controller to a running livefeed, which
// prints it decoded.
#include "tools/livefeed/CommandListener.h"

#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempBroadcastFolder.h"
#include "tests/support/TempFile.h"

#include "platform/logging/CapturingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Tallowmere::Corvexa;
using namespace Tallowmere::Corvexa::SimControl;
using Quorvane::TestSupport::IbtImageBuilder;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::TempBroadcastFolder;
using Quorvane::TestSupport::TempFile;
using Quorvane::TestSupport::UniqueShmName;
using namespace std::chrono_literals;

namespace {

// A livefeed process with its standard output on a pipe, read line by line. Ended (SIGTERM, then waited for)
// when the object goes.
class LiveFeedProcess {
public:
    LiveFeedProcess(const std::vector<std::string>& args, const std::string& runtimeDirectory) {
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
        const int rc = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0)
            throw std::runtime_error("could not start " + argv[0]);
    }
    ~LiveFeedProcess() {
        Stop();
        ::close(m_out);
    }

    /// Reads lines until one equals `line`; false when the output ends or `limit` passes first.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds limit = 30s) {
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

    /// Asks the process to stop and gives its exit code (-1 when it did not exit normally).
    int Stop() {
        if (m_pid <= 0)
            return m_status;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

    const std::vector<std::string>& Lines() const noexcept { return m_lines; }

private:
    pid_t m_pid = -1;
    int m_status = -1;
    int m_out = -1;
    std::string m_buffer;
    std::vector<std::string> m_lines;
};

} // namespace

TEST(CommandListenerTest, CommandsFromTheClientsControllerReachARunningLivefeed) {
    TempBroadcastFolder folder;
    IbtImageBuilder b;
    b.AddVariable({.Name = "Gear", .Type = Quorvane::TestSupport::irsdk_VarType::irsdk_int});
    b.AddRecords(10);
    const TempFile file(b.BuildFile());
    ClientOptions options;
    options.LiveMemMapFileName = UniqueShmName("simctl-mem");
    options.LiveDataValidEventName = UniqueShmName("simctl-event");
    options.BroadcastFolder = folder.Path().string();
    {
        LiveFeedProcess livefeed({file.Path(), "--loop", "--rate", "60", "--mem", options.LiveMemMapFileName,
                                  "--event", options.LiveDataValidEventName},
                                 folder.RuntimeDirectory().string());
        ASSERT_TRUE(
            livefeed.WaitForLine("livefeed: listening for simulator commands under IRSDK_BROADCASTMSG"))
            << ::testing::PrintToString(livefeed.Lines());

        TelemetryClient<DynamicTelemetryData> client(Platform::Logging::Logger(), options);
        SimController& control = client.SimControl();
        control.Pit().Command(PitCommandMode::Fuel, 20);
        control.Camera().SwitchPosition(CameraFocus::Leader, 2, 1);
        control.Replay().Search(ReplaySearchMode::NextLap);
        control.ForceFeedback().Command(ForceFeedbackMode::MaxForce, 11.25);
        for (const char* line :
             {"pit command: fuel 20", "camera switch by car position: leader, group 2, camera 1",
              "replay search: next lap", "force feedback: maximum force 11.25"})
            EXPECT_TRUE(livefeed.WaitForLine(line))
                << line << " in " << ::testing::PrintToString(livefeed.Lines());
        EXPECT_EQ(livefeed.Stop(), 0);
    }
    // The publisher removed its objects and its socket when it stopped.
    EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty());
    EXPECT_THAT(folder.Entries(), ::testing::IsEmpty());
}
