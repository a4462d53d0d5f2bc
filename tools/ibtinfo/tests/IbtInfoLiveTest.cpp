// `ibtinfo --live`, run as the program it is, against a publisher in this process.
#include "tests/support/ChildWait.h"
#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;
using Quorvane::TestSupport::kChildWaitLimit;
using Quorvane::TestSupport::KillChild;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::TempFile;
using Quorvane::TestSupport::UniqueFeedOptions;
using Quorvane::TestSupport::WaitForChild;
using Quorvane::Tools::LiveFeed::LiveFeedLayout;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;

namespace {

struct Outcome {
    int Code = -1;
    std::string Out;
    std::string Err;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `ibtinfo` running beside the test, its output read as it comes: a live test waits for the lines it needs
// (with generous deadlines), then ends the run with SIGINT, after which the tool prints its counts.
class LiveRun {
public:
    explicit LiveRun(std::vector<std::string> args) {
        args.insert(args.begin(), QUORVANE_IBTINFO_PROGRAM);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, m_out.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, m_err.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&m_pid, argv[0], &files, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&files);
    }
    ~LiveRun() {
        if (m_pid > 0)
            KillChild(m_pid);
    }
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;

    /// Waits until the output so far holds `line` as a line of its own.
    ::testing::AssertionResult WaitForLine(const std::string& line, std::chrono::seconds timeout = 60s) {
        const auto limit = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::string out = "\n" + ReadAll(m_out.Path());
            if (out.find("\n" + line + "\n") != std::string::npos)
                return ::testing::AssertionSuccess();
            if (std::chrono::steady_clock::now() >= limit || m_pid <= 0)
                return ::testing::AssertionFailure()
                       << "no line \"" << line << "\" in:" << out << "\nstderr:\n"
                       << ReadAll(m_err.Path());
            std::this_thread::sleep_for(10ms);
        }
    }
    /// Ends the run with SIGINT (once) and waits for the program to exit.
    Outcome End() {
        if (m_pid > 0)
            ::kill(m_pid, SIGINT);
        return Finish();
    }
    /// Waits for the program to exit by itself. One that has not within a minute is killed, and its outcome
    /// says so (code -1, and a line on its standard error).
    Outcome Finish() {
        Outcome run;
        if (m_pid > 0) {
            auto status = WaitForChild(m_pid);
            const bool hung = !status;
            if (hung)
                status = KillChild(m_pid);
            m_pid = -1;
            run.Code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
            run.Err = hung ? "(ibtinfo did not end within " + std::to_string(kChildWaitLimit.count()) +
                                 " s; killed)\n"
                           : "";
        }
        run.Out = ReadAll(m_out.Path());
        run.Err += ReadAll(m_err.Path());
        return run;
    }

private:
    const TempFile m_out{".out"}, m_err{".err"};
    pid_t m_pid = -1;
};

class IbtInfoLive : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

Outcome IbtInfo(std::vector<std::string> args) {
    return LiveRun(std::move(args)).Finish();
}

const std::regex
    kCounts("connected\ndisconnected\nvariables=2\nsamples=([0-9]+)\nmissed=([0-9]+)\ntorn=([0-9]+)\n");

} // namespace

TEST_F(IbtInfoLive, PrintsEachChangeOfTheConnectionAndTheCountsAtTheEnd) {
    const auto recording = PatternRecording(60);
    auto o = UniqueFeedOptions("ibtinfo");
    o.Layout = LiveFeedLayout::Simulator;
    // Publishes until the tool has seen it, then goes: the tool sees the feed come and go, and SIGINT ends
    // it.
    auto publisher = std::make_unique<LiveFeedPublisher>(recording, o);
    std::atomic<bool> stop{false};
    std::jthread player([&] { publisher->Play(recording, 60.0, true, stop); });
    LiveRun tool({"--live", "--mem", o.MemMapFileName, "--event", o.DataValidEventName, "--seconds", "600"});
    const auto connected = tool.WaitForLine("connected");
    stop = true;
    player.join();
    publisher.reset();
    ASSERT_TRUE(connected);
    ASSERT_TRUE(tool.WaitForLine("disconnected"));
    const Outcome run = tool.End();
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.Out, m, kCounts)) << run.Out;
    EXPECT_GE(std::stoi(m[1]), 1);
}

TEST_F(IbtInfoLive, AFeedItCannotAttachToIsExitCode1WithTheSdksMessage) {
    const auto o = UniqueFeedOptions("ibtinfo-absent");
    const Outcome run =
        IbtInfo({"--live", "--mem", o.MemMapFileName, "--event", o.DataValidEventName, "--seconds", "1"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "variables=0\nsamples=0\nmissed=0\ntorn=0\n");
    EXPECT_EQ(run.Err, "Could not find the shared memory '" + o.MemMapFileName + "' (/" +
                           o.MemMapFileName.substr(6) + ").\n");
}

TEST_F(IbtInfoLive, AWrongCommandLineIsExitCode2) {
    for (const auto& args : {std::vector<std::string>{"--live", "--seconds", "0"},
                             std::vector<std::string>{"--live", "--seconds", "x"},
                             std::vector<std::string>{"--live", "file.ibt"}})
        EXPECT_EQ(IbtInfo(args).Code, 2) << args.back();
}

TEST_F(IbtInfoLive, FollowsAPublisherWithoutALockAndSeesItsTicksStop) {
    // The simulator's layout from a publisher that is not ours: no lock, the event raised without a wake. It
    // ticks at 60 Hz until the tool is connected, then 120 ticks more, and then stops with its connected bit
    // still set: the tool must see it go.
    Quorvane::TestSupport::RawSimulatorFeed::Options o;
    o.MemName = Quorvane::TestSupport::UniqueShmName("ibtinfo-raw-mem");
    o.EventName = Quorvane::TestSupport::UniqueShmName("ibtinfo-raw-ev");
    o.Signalling = Quorvane::TestSupport::RawSimulatorFeed::Signal::NoWake;
    Quorvane::TestSupport::RawSimulatorFeed feed(o);
    std::atomic<bool> connected{false};
    std::atomic<bool> halt{false};
    std::jthread ticker([&] {
        const auto start = std::chrono::steady_clock::now();
        int after = 0;
        for (int i = 0; !halt && after < 120; ++i) {
            std::this_thread::sleep_until(start + i * 1000ms / 60);
            feed.Tick();
            after += connected ? 1 : 0;
        }
    });
    LiveRun tool({"--live", "--mem", o.MemName, "--event", o.EventName, "--seconds", "600"});
    const auto seen = tool.WaitForLine("connected");
    connected = static_cast<bool>(seen);
    halt = !connected;
    ticker.join();
    ASSERT_TRUE(seen);
    ASSERT_TRUE(tool.WaitForLine("disconnected"));
    const Outcome run = tool.End();
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.Out, m, kCounts)) << run.Out;
    const int samples = std::stoi(m[1]), missed = std::stoi(m[2]);
    // Every tick from the first sample on is a sample or counted missed (a torn copy too: the gap to the next
    // one counts it), and the last tick stays in place until it is read.
    EXPECT_GE(samples, 1);
    EXPECT_LE(samples + missed, feed.LastTick());
    RecordProperty("samples", samples);
    RecordProperty("missed", missed);
}
