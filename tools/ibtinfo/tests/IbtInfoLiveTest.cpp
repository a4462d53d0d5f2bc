// `ibtinfo --live`, run as the program it is, against a publisher in this process.
#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace std::chrono_literals;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::TempFile;
using Quorvane::TestSupport::UniqueFeedOptions;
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

Outcome IbtInfo(std::vector<std::string> args) {
    const TempFile out(".out"), err(".err");
    args.insert(args.begin(), QUORVANE_IBTINFO_PROGRAM);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.Path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    Outcome run;
    if (::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&files);
    run.Out = ReadAll(out.Path());
    run.Err = ReadAll(err.Path());
    return run;
}

class IbtInfoLive : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }
};

} // namespace

TEST_F(IbtInfoLive, PrintsEachChangeOfTheConnectionAndTheCountsAtTheEnd) {
    const auto recording = PatternRecording(60);
    auto o = UniqueFeedOptions("ibtinfo");
    o.Layout = LiveFeedLayout::Simulator;
    std::atomic<bool> halt{false};
    // Publishes for a while, then goes: the tool sees the feed come and go within its 3 seconds.
    auto publisher = std::make_unique<LiveFeedPublisher>(recording, o);
    std::jthread player([&] {
        std::atomic<bool> stop{false};
        std::jthread timer([&] {
            std::this_thread::sleep_for(1500ms);
            stop = true;
        });
        publisher->Play(recording, 60.0, true, stop);
        publisher.reset();
    });
    const Outcome run = IbtInfo({"--live", "--mem", o.MemMapFileName, "--event", o.DataValidEventName, "--seconds", "3"});
    player.join();
    EXPECT_EQ(run.Code, 0) << run.Err;
    const std::regex expected("connected\ndisconnected\nvariables=2\nsamples=([0-9]+)\nmissed=([0-9]+)\ntorn=([0-9]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.Out, m, expected)) << run.Out;
    EXPECT_GT(std::stoi(m[1]), 10);
}

TEST_F(IbtInfoLive, AFeedItCannotAttachToIsExitCode1WithTheSdksMessage) {
    const auto o = UniqueFeedOptions("ibtinfo-absent");
    const Outcome run = IbtInfo({"--live", "--mem", o.MemMapFileName, "--event", o.DataValidEventName, "--seconds", "1"});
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
    // ticks at 60 Hz for 2 s and then stops with its connected bit still set.
    Quorvane::TestSupport::RawSimulatorFeed::Options o;
    o.MemName = Quorvane::TestSupport::UniqueShmName("ibtinfo-raw-mem");
    o.EventName = Quorvane::TestSupport::UniqueShmName("ibtinfo-raw-ev");
    o.Signalling = Quorvane::TestSupport::RawSimulatorFeed::Signal::NoWake;
    Quorvane::TestSupport::RawSimulatorFeed feed(o);
    std::atomic<bool> halt{false};
    std::jthread ticker([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; !halt && i < 120; ++i) {
            std::this_thread::sleep_until(start + i * 1000ms / 60);
            feed.Tick();
        }
    });
    const Outcome run = IbtInfo({"--live", "--mem", o.MemName, "--event", o.EventName, "--seconds", "6"});
    halt = true;
    ticker.join();
    EXPECT_EQ(run.Code, 0) << run.Err;
    const std::regex expected("connected\ndisconnected\nvariables=2\nsamples=([0-9]+)\nmissed=([0-9]+)\ntorn=0\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(run.Out, m, expected)) << run.Out;
    EXPECT_GT(std::stoi(m[1]), 30);
    EXPECT_LE(std::stoi(m[2]), 12) << "of 120 ticks"; // a loaded machine may hold the reader up now and then
}
