#include "core/services/SimMonitor.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"
#include "platform/os/SharedMemory.h"
#include "platform/os/SharedMemoryWriter.h"

#include "tests/support/LiveFeedProcess.h"
#include "tests/support/LiveFeedTestKit.h"
#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/TempFile.h"
#include "tests/support/SharedMemoryNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <thread>
#include <sys/stat.h>

using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using Quorvane::Core::Services::ISimMonitor;
using Quorvane::Core::Services::SimMonitor;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::PatternRecording;
using Quorvane::TestSupport::UniqueFeedOptions;
using Quorvane::TestSupport::UniqueShmName;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;

namespace {

constexpr const char* kCouldNotRead = "could not read the iRacing shared memory";

// Counts `Changed` and lets a test wait for the n-th one.
class ChangeRecorder {
public:
    explicit ChangeRecorder(ISimMonitor& monitor) : m_monitor(monitor) {
        m_token = monitor.Changed.Subscribe([this](const ISimMonitor& sender) {
            std::lock_guard lock(m_mutex);
            m_sender = &sender;
            m_values.push_back(sender.IsActive());
            m_changed.notify_all();
        });
    }
    ~ChangeRecorder() { m_monitor.Changed.Unsubscribe(m_token); }

    bool WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_values.size() >= count; });
    }
    std::vector<bool> Values() const {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    const ISimMonitor* Sender() const {
        std::lock_guard lock(m_mutex);
        return m_sender;
    }

private:
    ISimMonitor& m_monitor;
    Platform::Event<const ISimMonitor&>::Token m_token = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_values;
    const ISimMonitor* m_sender = nullptr;
};

class SimMonitorTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_THAT(LeftoverShmObjects(), ::testing::IsEmpty()); }

    std::pair<Platform::Logging::Logger, std::shared_ptr<CapturingSink>> capture =
        CapturingSink::Create("Quorvane.Core.Services.SimMonitor");
    Platform::Logging::Logger& logger = capture.first;
    std::shared_ptr<CapturingSink>& sink = capture.second;
};

void WriteStatus(Platform::Os::SharedMemoryWriter& memory, std::int32_t status) {
    memory.Write(4, std::as_bytes(std::span(&status, 1)));
}

} // namespace

TEST_F(SimMonitorTest, AProbeReadsTheConnectedBitAndNeverFails) {
    struct Case {
        const char* What;
        std::int64_t Size; // -1: no object at all
        std::int32_t Status;
        mode_t Mode;
        bool Active;
        bool LogsDebug;
    };
    const Case cases[] = {
        {"no shared memory (the simulator is not running)", -1, 0, 0600, false, false},
        {"the simulator runs a session", 112, 1, 0600, true, false},
        {"the simulator runs, but no session", 112, 0, 0600, false, false},
        {"other status bits without the connected one", 112, 0x7FFFFFFE, 0600, false, false},
        {"the connected bit among others", 112, -1, 0600, true, false},
        {"exactly the 8 bytes the probe reads", 8, 1, 0600, true, false},
        {"an object too short for the status", 6, 1, 0600, false, true},
        {"an empty object", 0, 0, 0600, false, true},
        {"an object others may write", 112, 1, 0602, false, true},
        {"an object the group may write", 112, 1, 0620, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        sink->Clear();
        const std::string name = UniqueShmName("probe");
        std::unique_ptr<Platform::Os::SharedMemoryWriter> memory;
        if (c.Size >= 0) {
            memory = std::make_unique<Platform::Os::SharedMemoryWriter>(name, c.Size);
            if (c.Size >= 8)
                WriteStatus(*memory, c.Status);
            ASSERT_EQ(::fchmod(memory->Descriptor(), c.Mode), 0);
        }
        SimMonitor monitor(logger, name);
        EXPECT_EQ(monitor.Probe(), c.Active);
        if (c.LogsDebug) {
            const auto events = sink->Events();
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].Level, LogLevel::Debug);
            EXPECT_EQ(events[0].RenderMessage(), kCouldNotRead);
            EXPECT_TRUE(events[0].Exception != nullptr);
        } else {
            EXPECT_THAT(sink->Messages(), ::testing::IsEmpty());
        }
    }
}

TEST_F(SimMonitorTest, AnObjectOfAnotherUserIsInactiveAndLoggedAtDebug) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing an object's owner needs root";
    const std::string name = UniqueShmName("foreign");
    Platform::Os::SharedMemoryWriter memory(name, 112);
    WriteStatus(memory, 1);
    ASSERT_EQ(::fchown(memory.Descriptor(), 65534, static_cast<gid_t>(-1)), 0);
    SimMonitor monitor(logger, name);
    EXPECT_FALSE(monitor.Probe());
    const auto events = sink->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].RenderMessage(), kCouldNotRead);
    EXPECT_THAT(events[0].ExceptionText(), ::testing::StartsWith("UnauthorizedAccessException: "));
}

TEST_F(SimMonitorTest, TurnsActiveAfterThePublisherStartsAndInactiveAfterItStops) {
    const auto o = UniqueFeedOptions("monitor");
    SimMonitor monitor(logger, o.MemMapFileName, 50ms);
    ChangeRecorder changes(monitor);
    monitor.StartAsync({});
    std::this_thread::sleep_for(200ms); // several probes without a simulator
    EXPECT_FALSE(monitor.IsActive());
    EXPECT_TRUE(changes.Values().empty());
    EXPECT_THAT(sink->Messages(), ::testing::IsEmpty());

    {
        const auto recording = PatternRecording(1);
        LiveFeedPublisher publisher(recording, o);
        ASSERT_TRUE(changes.WaitFor(1, 10s));
        EXPECT_TRUE(monitor.IsActive());
        std::this_thread::sleep_for(200ms); // steady state: nothing more
        EXPECT_THAT(changes.Values(), ::testing::ElementsAre(true));
        EXPECT_EQ(changes.Sender(), &monitor);
    }
    ASSERT_TRUE(changes.WaitFor(2, 10s));
    EXPECT_FALSE(monitor.IsActive());
    std::this_thread::sleep_for(200ms);
    monitor.StopAsync({});
    EXPECT_THAT(changes.Values(), ::testing::ElementsAre(true, false));
    EXPECT_THAT(sink->Messages(LogLevel::Information),
                ::testing::ElementsAre("iRacing session active: True", "iRacing session active: False"));
    EXPECT_THAT(sink->Messages(LogLevel::Debug), ::testing::IsEmpty());
}

TEST_F(SimMonitorTest, ADisconnectedPublisherCountsAsNoSession) {
    const auto o = UniqueFeedOptions("session");
    const auto recording = PatternRecording(1);
    LiveFeedPublisher publisher(recording, o);
    SimMonitor monitor(logger, o.MemMapFileName, 50ms);
    ChangeRecorder changes(monitor);
    monitor.StartAsync({});
    ASSERT_TRUE(changes.WaitFor(1, 10s)); // the first probe runs at once
    publisher.Disconnect();
    ASSERT_TRUE(changes.WaitFor(2, 10s));
    publisher.Connect();
    ASSERT_TRUE(changes.WaitFor(3, 10s));
    monitor.StopAsync({});
    EXPECT_THAT(changes.Values(), ::testing::ElementsAre(true, false, true));
}

TEST_F(SimMonitorTest, AKilledPublishersObjectsCountAsNoSession) {
    // A publisher killed with SIGKILL leaves its objects behind with the connected bit set; only its lock,
    // which the kernel dropped, tells it is gone.
    Quorvane::TestSupport::TempFile file(Quorvane::TestSupport::PatternFile(60));
    const auto o = UniqueFeedOptions("killed");
    const std::vector<std::string> args{file.Path(), "--loop", "--mem", o.MemMapFileName, "--event",
                                        o.DataValidEventName};
    SimMonitor monitor(logger, o.MemMapFileName);
    const auto waitFor = [&](bool active) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (monitor.Probe() != active && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return monitor.Probe() == active;
    };
    {
        Quorvane::TestSupport::LiveFeedProcess first(args);
        ASSERT_TRUE(waitFor(true));
        // A probe while the publisher was still making its object may have found it too short (a Debug
        // line); what counts here is what the killed publisher's objects bring.
        sink->Clear();
        first.Stop(SIGKILL);
    }
    ASSERT_NO_THROW(Platform::Os::SharedMemory{o.MemMapFileName}); // the objects are still there
    EXPECT_FALSE(monitor.Probe());
    EXPECT_THAT(sink->Messages(), ::testing::IsEmpty());
    Quorvane::TestSupport::LiveFeedProcess second(args); // takes them over
    EXPECT_TRUE(waitFor(true));
}

TEST_F(SimMonitorTest, ProbesEveryTwoSecondsByDefault) {
    const auto o = UniqueFeedOptions("default");
    SimMonitor monitor(logger, o.MemMapFileName);
    ChangeRecorder changes(monitor);
    monitor.StartAsync({});
    std::this_thread::sleep_for(100ms); // the first probe, at once, found nothing
    const auto recording = PatternRecording(1);
    LiveFeedPublisher publisher(recording, o);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(changes.WaitFor(1, 10s));
    const auto took = std::chrono::steady_clock::now() - started;
    // The next probe is due 2 s after the start, so the change comes after about 1.9 s: never at once, and
    // within one interval rather than after several.
    EXPECT_GT(took, 1500ms);
    EXPECT_LT(took, 3500ms);
    monitor.StopAsync({});
}

// Regression: after a slow probe the loop probed twice at once (the tick it caught up to was taken again).
TEST_F(SimMonitorTest, ASlowProbeIsFollowedByOneProbeAtOnceNotTwo) {
    static constexpr auto interval = 400ms;
    // Each probe of an object others may write fails and logs at Debug; taking 2.5 intervals over the first
    // of those lines makes the first probe slow. The sink notes when each probe logged.
    struct SlowFirstProbe final : Platform::Logging::ILogSink {
        bool IsEnabled(LogLevel, std::string_view) const noexcept override { return true; }
        void Emit(const Platform::Logging::LogEvent&) override {
            std::unique_lock lock(Mutex);
            Probes.push_back(std::chrono::steady_clock::now());
            Logged.notify_all();
            if (Probes.size() == 1) {
                lock.unlock();
                std::this_thread::sleep_for(interval * 5 / 2);
            }
        }
        std::mutex Mutex;
        std::condition_variable Logged;
        std::vector<std::chrono::steady_clock::time_point> Probes;
    };
    const std::string name = UniqueShmName("slow");
    Platform::Os::SharedMemoryWriter memory(name, 112);
    WriteStatus(memory, 1);
    ASSERT_EQ(::fchmod(memory.Descriptor(), 0602), 0);
    auto slow = std::make_shared<SlowFirstProbe>();
    SimMonitor monitor(Platform::Logging::Logger("Quorvane.Core.Services.SimMonitor", slow), name, interval);
    monitor.StartAsync({});
    {
        std::unique_lock lock(slow->Mutex);
        ASSERT_TRUE(slow->Logged.wait_for(lock, 20s, [&] { return slow->Probes.size() >= 4; }));
    }
    monitor.StopAsync({});
    const auto p = slow->Probes;
    // The first probe ends 1000 ms after the start; the ticks at 400 and 800 ms are one pending tick, taken
    // at once; the next probe waits for the tick at 1200 ms, about 200 ms later.
    EXPECT_GE(p[1] - p[0], interval * 2);
    EXPECT_GE(p[2] - p[1], interval / 8);
    EXPECT_GE(p[3] - p[2], interval / 2);
}

TEST_F(SimMonitorTest, StoppingIsPromptEvenInTheMiddleOfALongInterval) {
    SimMonitor monitor(logger, UniqueShmName("stop"), 1h);
    monitor.StartAsync({});
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    monitor.StopAsync({});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s); // far less than the hour, even on a loaded machine
    monitor.StopAsync({});  // and twice is harmless
    monitor.StartAsync({}); // it can run again after a stop
    monitor.StopAsync({});
    SimMonitor never(logger, UniqueShmName("never"));
    never.StopAsync({}); // never started
}

TEST_F(SimMonitorTest, AFailingSubscriberDoesNotStopTheLoop) {
    const auto o = UniqueFeedOptions("failing");
    SimMonitor monitor(logger, o.MemMapFileName, 50ms);
    ChangeRecorder changes(monitor);
    monitor.Changed.Subscribe([](const ISimMonitor&) { throw std::runtime_error("subscriber broke"); });
    monitor.StartAsync({});
    {
        const auto recording = PatternRecording(1);
        LiveFeedPublisher publisher(recording, o);
        ASSERT_TRUE(changes.WaitFor(1, 10s));
    }
    ASSERT_TRUE(changes.WaitFor(2, 10s)); // the loop went on after the failure
    monitor.StopAsync({});
    EXPECT_EQ(sink->Count("a SimMonitor Changed handler failed"), 2u);
    EXPECT_FALSE(monitor.IsActive());
}

TEST_F(SimMonitorTest, RefusesAnIntervalThatIsNotPositive) {
    EXPECT_THROW(SimMonitor(logger, "x", 0ms), Platform::ArgumentOutOfRangeException);
    EXPECT_THROW(SimMonitor(logger, "x", -5ms), Platform::ArgumentOutOfRangeException);
    EXPECT_EQ(SimMonitor::DefaultMemMapFileName(), "Local\\IRSDKMemMapFileName");
}

TEST_F(SimMonitorTest, APublisherWithoutALockRunsASessionWhileItsTicksAdvance) {
    // A publisher that is not ours takes no lock: the monitor goes by its ticks, at its own probe interval.
    Quorvane::TestSupport::RawSimulatorFeed::Options o;
    o.MemName = UniqueShmName("raw-mem");
    o.EventName = UniqueShmName("raw-ev");
    Quorvane::TestSupport::RawSimulatorFeed feed(o);
    SimMonitor monitor(logger, o.MemName, 200ms);
    ChangeRecorder changes(monitor);
    std::atomic<bool> ticking{true};
    std::atomic<bool> halt{false};
    std::jthread ticker([&] {
        while (!halt) {
            if (ticking)
                feed.Tick();
            std::this_thread::sleep_for(1000ms / 60);
        }
    });
    monitor.StartAsync({});
    ASSERT_TRUE(changes.WaitFor(1, 20s));
    EXPECT_TRUE(monitor.IsActive());
    ticking = false; // the connected bit stays set
    ASSERT_TRUE(changes.WaitFor(2, 20s));
    EXPECT_FALSE(monitor.IsActive());
    ticking = true;
    ASSERT_TRUE(changes.WaitFor(3, 20s));
    EXPECT_TRUE(monitor.IsActive());
    monitor.StopAsync({});
    halt = true;
    ticker.join();
    EXPECT_EQ(changes.Values(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(sink->Count("iRacing session active: False"), 1u);
}
