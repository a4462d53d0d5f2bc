#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/LiveFeedProcess.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"
#include "tests/support/ThrowsMessage.h"
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/logging/CapturingSink.h"
#include "platform/os/SharedMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

using namespace Tallowmere::Corvexa;
using namespace Quorvane::TestSupport;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;
using namespace std::chrono_literals;
using Client = TelemetryClient<DynamicTelemetryData>;

namespace {

IbtImageBuilder Recording(int records) {
    IbtImageBuilder b;
    b.AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Unit = "m/s"})
        .AddVariable({.Name = "lapDist", .Type = irsdk_VarType::irsdk_float})
        .AddVariable({.Name = "Gear", .Type = irsdk_VarType::irsdk_int})
        .SessionText("---\nWeekendInfo:\n TrackName: test track\n...\n");
    b.AddRecords(records, [](RecordWriter& w, int i) { w.Set("Speed", static_cast<float>(i)); });
    return b;
}

// What the handlers of one run saw, in order.
struct Seen {
    std::mutex Mutex;
    std::vector<std::string> Events;
    int Samples = 0;
    void Add(std::string e) {
        std::lock_guard lock(Mutex);
        Events.push_back(std::move(e));
    }
};

TelemetryHandlers<DynamicTelemetryData> Recorder(Seen& seen) {
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        std::lock_guard lock(seen.Mutex);
        ++seen.Samples;
    };
    h.OnRawSessionDataUpdate = [&](const std::string& text) { seen.Add("text " + text.substr(0, 3)); };
    h.OnConnectStateChanged = [&](const ConnectState& s) { seen.Add(ToString(s)); };
    h.OnError = [&](const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            seen.Add(std::string("error ") + ex.what());
        }
    };
    return h;
}

} // namespace

TEST(TelemetryClient, PlaysAFileToItsEnd) {
    TempFile file(Recording(3).BuildFile());
    auto [logger, sink] = CapturingSink::Create("Quorvane.Core.Services.TelemetrySourceService");
    Client client(logger, std::nullopt, IBTOptions{file.Path()});
    Seen seen;
    EXPECT_EQ(client.Monitor(Recorder(seen)), 3);
    EXPECT_EQ(seen.Samples, 3);
    std::vector<std::string> states, texts;
    for (const auto& e : seen.Events)
        (e.rfind("text", 0) == 0 ? texts : states).push_back(e);
    EXPECT_EQ(states, (std::vector<std::string>{"Connected", "Disconnected"}));
    EXPECT_EQ(texts, std::vector<std::string>{"text ---"});
    bool summary = false;
    for (const auto& m : sink->Messages(LogLevel::Information))
        summary |= m.rfind("processed 3 IBT telemetry records (0 mins worth of session data), in ", 0) == 0;
    EXPECT_TRUE(summary);
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "monitoring 'IBT' data"));
    client.DisposeAsync();
    client.DisposeAsync();
    EXPECT_THROW(client.GetTelemetryVariables(), Platform::ObjectDisposedException);
}

// A session text over the cap is reported through the error path, and the file is played all the same.
TEST(TelemetryClient, AFileWhoseSessionTextIsTooLargeIsPlayedWithoutIt) {
    auto b = Recording(4);
    b.SessionText(std::string(static_cast<std::size_t>(DataProviders::DataProviderBase::MaxSessionInfoLength) + 10,
                              'x'));
    TempFile file(b.BuildFile());
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, std::nullopt, IBTOptions{file.Path()});
    Seen seen;
    EXPECT_EQ(client.Monitor(Recorder(seen)), 4);
    client.DisposeAsync();
    EXPECT_EQ(seen.Samples, 4);
    // States and errors come through queues of their own, so only each one's order is fixed.
    std::vector<std::string> states, errors;
    for (const std::string& e : seen.Events)
        (e.starts_with("error ") ? errors : states).push_back(e);
    EXPECT_EQ(states, (std::vector<std::string>{"Connected", "Disconnected"}));
    EXPECT_EQ(errors, (std::vector<std::string>{std::string("error ") +
                                                DataProviders::DataProviderBase::SessionInfoTooLargeMessage}));
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "Error reading the IBT file's session info"));
}

TEST(TelemetryClient, VariableListIsSortedOrdinallyAndCached) {
    TempFile file(Recording(1).BuildFile());
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, std::nullopt, IBTOptions{file.Path()});
    EXPECT_TRUE(client.GetTelemetryVariables()->empty());
    EXPECT_TRUE(sink->Contains("Telemetry variable headers not available yet"));
    std::shared_ptr<const std::vector<TelemetryVariable>> fromHandler;
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) { fromHandler = client.GetTelemetryVariables(); };
    client.Monitor(h);
    ASSERT_NE(fromHandler, nullptr);
    ASSERT_EQ(fromHandler->size(), 3u);
    // Upper case before lower case, whatever the letters.
    EXPECT_EQ((*fromHandler)[0].Name, "Gear");
    EXPECT_EQ((*fromHandler)[1].Name, "Speed");
    EXPECT_EQ((*fromHandler)[2].Name, "lapDist");
    EXPECT_EQ((*fromHandler)[1].Units, "m/s");
    EXPECT_EQ((*fromHandler)[1].Type, DataProviders::ValueKind::Single);
    EXPECT_EQ(client.GetTelemetryVariables(), fromHandler); // the same list object
}

TEST(TelemetryClient, HeadersOfUnknownTypeAreLeftOutWithAWarning) {
    auto b = Recording(1);
    b.AddVariable({.Name = "Strange", .RawType = 6});
    TempFile file(b.BuildFile());
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, std::nullopt, IBTOptions{file.Path()});
    std::size_t count = 0;
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) { count = client.GetTelemetryVariables()->size(); };
    client.Monitor(h);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(sink->Contains(LogLevel::Warning, "Error processing telemetry variable header"));
}

TEST(TelemetryClient, ConstructionRefusesMissingFilesAndWrongExtensions) {
    EXPECT_THROW_MSG(Client({}, std::nullopt, IBTOptions{"/nonexistent/x.ibt"}), Platform::FileNotFoundException,
                     "IBT file [/nonexistent/x.ibt] not found");
    EXPECT_THROW_MSG(Client({}, std::nullopt, IBTOptions{""}), Platform::FileNotFoundException, "IBT file [] not found");
    TempFile upper(Recording(1).BuildFile(), ".IBT");
    EXPECT_THROW(Client({}, std::nullopt, IBTOptions{upper.Path()}), Platform::ArgumentException);
}

TEST(TelemetryClient, MonitorRunsOnceAndChecksTheDeliveryMode) {
    TempFile file(Recording(2).BuildFile());
    ClientOptions sync;
    sync.DeliveryMode = TelemetryDeliveryMode::Synchronous;
    Client client({}, sync, IBTOptions{file.Path()});
    EXPECT_THROW_MSG(client.Monitor({}), Platform::InvalidOperationException,
                     "TelemetryDeliveryMode.Synchronous requires OnTelemetryUpdate to be set.");
    int samples = 0;
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) { ++samples; };
    EXPECT_EQ(client.Monitor(h), 2); // the refused call did not use up the run
    EXPECT_EQ(samples, 2);
    EXPECT_EQ(client.StampedTelemetryDataQueue().Count(), 0u);
    EXPECT_THROW_MSG(client.Monitor(h), Platform::InvalidOperationException,
                     "Monitor() is already running or has already completed on this instance. Create a new "
                     "TelemetryClient instance to monitor again.");
}

TEST(TelemetryClient, NoHandlersStillPlaysTheFile) {
    TempFile file(Recording(5).BuildFile());
    Client client({}, std::nullopt, IBTOptions{file.Path()});
    EXPECT_EQ(client.Monitor({}), 5);
}

TEST(TelemetryClient, AFailingHandlerEndsMonitoringWithItsException) {
    TempFile file(Recording(3600).BuildFile());
    Client client({}, std::nullopt, IBTOptions{file.Path(), 1});
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [](const DynamicTelemetryData&) { throw Platform::FormatException("handler broke"); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(client.Monitor(h), Platform::FormatException, "handler broke");
    // Acquisition stopped instead of pacing a minute of records (with room for a loaded machine).
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(TelemetryClient, SynchronousHandlerFaultIsUnwrapped) {
    TempFile file(Recording(10).BuildFile());
    ClientOptions sync;
    sync.DeliveryMode = TelemetryDeliveryMode::Synchronous;
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, sync, IBTOptions{file.Path()});
    int delivered = 0;
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        if (++delivered == 5)
            throw Platform::InvalidDataException("fifth");
    };
    EXPECT_THROW_MSG(client.Monitor(h), Platform::InvalidDataException, "fifth");
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "Synchronous telemetry handler threw after 4 records; faulting monitoring"));
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "Error in processing tasks"));
    EXPECT_NO_THROW(client.DisposeAsync()); // the fault was reported by Monitor already
}

TEST(TelemetryClient, AnInvalidFileFailsMonitoringAndDisposal) {
    TempFile file(Recording(1).EditHeader([](auto& h, auto&) { h.numBuf = 0; }).BuildFile());
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, std::nullopt, IBTOptions{file.Path()});
    Seen seen;
    EXPECT_THROW(client.Monitor(Recorder(seen)), Platform::InvalidDataException);
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "Error playing IBT file after 0 records"));
    std::vector<std::string> states;
    bool errorSeen = false;
    for (const auto& e : seen.Events) {
        if (e.rfind("error ", 0) == 0)
            errorSeen = e.find("numBuf is 0") != std::string::npos;
        else
            states.push_back(e);
    }
    EXPECT_EQ(states, std::vector<std::string>{"Disconnected"});
    EXPECT_TRUE(errorSeen);
    EXPECT_THROW(client.DisposeAsync(), Platform::InvalidDataException);
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "Error shutting down main processing task"));
    EXPECT_TRUE(sink->Contains(LogLevel::Error, "Error during disposal"));
    client.DisposeAsync(); // disposed once, whatever the outcome
}

TEST(TelemetryClient, CancellationIsANormalEnd) {
    TempFile file(Recording(600).BuildFile());
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, std::nullopt, IBTOptions{file.Path(), 1}); // paced: 10 s of records
    std::stop_source stop;
    std::atomic<int> samples{0};
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        if (++samples == 3)
            stop.request_stop();
    };
    const std::int32_t count = client.Monitor(h, stop.get_token());
    // A record counts once its pacing wait is over, so a stop during the third record's wait returns 2.
    EXPECT_GE(count, 2);
    EXPECT_LT(count, 600);
    EXPECT_GE(samples.load(), 3);
}

TEST(TelemetryClient, AHandlerThatNeverReturnsTimesOut) {
    TempFile file(Recording(1).BuildFile());
    Client client({}, std::nullopt, IBTOptions{file.Path()});
    auto release = std::make_shared<std::atomic<bool>>(false);
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [release](const DynamicTelemetryData&) {
        while (!*release)
            std::this_thread::sleep_for(10ms);
    };
    EXPECT_THROW_MSG(client.Monitor(h), Platform::TimeoutException,
                     "Telemetry handler did not complete within 5 seconds during shutdown. Ensure callbacks return "
                     "promptly.");
    *release = true;
}

namespace {

using Quorvane::Tools::LiveFeed::IbtRecording;
using Quorvane::Tools::LiveFeed::LiveFeedLayout;
using Quorvane::Tools::LiveFeed::LiveFeedOptions;
using Quorvane::Tools::LiveFeed::LiveFeedPublisher;

// A live client on objects of its own, monitored on a thread of its own, with what its handlers saw.
class LiveRun {
public:
    explicit LiveRun(LiveFeedLayout layout = LiveFeedLayout::Stamped) : m_layout(layout) {
        ClientOptions names;
        names.LiveMemMapFileName = Mem;
        names.LiveDataValidEventName = Ev;
        auto [logger, sink] = CapturingSink::Create();
        Sink = sink;
        Client = std::make_unique<::Client>(logger, names);
        auto handlers = Recorder(m_seen);
        handlers.OnTelemetryUpdate = [this](const DynamicTelemetryData&) {
            auto variables = Client->GetTelemetryVariables();
            Add([&] {
                if (!m_variables)
                    m_variables = std::move(variables);
                ++m_seen.Samples;
            });
        };
        handlers.OnConnectStateChanged = [this](const ConnectState& s) { Add([&] { m_seen.Events.push_back(ToString(s)); }); };
        handlers.OnRawSessionDataUpdate = [this](const std::string& text) {
            Add([&] { m_seen.Events.push_back("text " + text.substr(0, 3)); });
        };
        m_monitor = std::jthread([this, handlers] { Count = Client->Monitor(handlers, m_stop.get_token()); });
    }
    ~LiveRun() { Stop(); }

    void Stop() {
        if (!m_monitor.joinable())
            return;
        m_stop.request_stop();
        m_monitor.join();
    }
    LiveFeedOptions Feed(std::int32_t numBuf = 3) const {
        LiveFeedOptions o{Mem, Ev};
        o.NumBuf = numBuf;
        o.Layout = m_layout;
        return o;
    }
    // Waits (bounded, generously) until `pred` holds over the samples and the connection events seen.
    template <typename Pred> bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(m_seen.Mutex);
        return m_changed.wait_for(lock, timeout, [&] { return pred(m_seen.Samples, m_seen.Events); });
    }
    int Samples() {
        std::lock_guard lock(m_seen.Mutex);
        return m_seen.Samples;
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(m_seen.Mutex);
        return m_seen.Events;
    }
    std::vector<std::string> States() {
        std::lock_guard lock(m_seen.Mutex);
        std::vector<std::string> states;
        for (const auto& e : m_seen.Events)
            if (e == "Connected" || e == "Disconnected")
                states.push_back(e);
        return states;
    }
    std::shared_ptr<const std::vector<TelemetryVariable>> Variables() {
        std::lock_guard lock(m_seen.Mutex);
        return m_variables;
    }

    const std::string Mem = UniqueShmName("client-mem");
    const std::string Ev = UniqueShmName("client-ev");
    std::shared_ptr<CapturingSink> Sink;
    std::unique_ptr<::Client> Client;
    std::int32_t Count = 0;

private:
    template <typename F> void Add(F f) {
        {
            std::lock_guard lock(m_seen.Mutex);
            f();
        }
        m_changed.notify_all();
    }

    LiveFeedLayout m_layout;
    Seen m_seen;
    std::condition_variable m_changed;
    std::shared_ptr<const std::vector<TelemetryVariable>> m_variables;
    std::stop_source m_stop;
    std::jthread m_monitor;
};

std::size_t CountOf(const std::vector<std::string>& events, const std::string& what) {
    return static_cast<std::size_t>(std::count(events.begin(), events.end(), what));
}

// Plays `recording` into `publisher` at `rate` on a thread of its own until destroyed.
class Player {
public:
    Player(LiveFeedPublisher& publisher, const IbtRecording& recording, double rate, std::int32_t firstTick = 1)
        : m_thread([&publisher, &recording, rate, firstTick, this] {
              publisher.Play(recording, rate, true, m_halt, firstTick);
          }) {}
    ~Player() {
        m_halt = true;
    }

private:
    std::atomic<bool> m_halt{false};
    std::jthread m_thread;
};

class TelemetryClientLive : public ::testing::TestWithParam<LiveFeedLayout> {
protected:
    void TearDown() override { EXPECT_TRUE(LeftoverShmObjects().empty()); }
};

} // namespace

TEST_P(TelemetryClientLive, FollowsTheLiveFeedWithoutMissingATickAt60Hz) {
    LiveRun run(GetParam());
    const auto recording = IbtRecording::FromBytes(Recording(10).BuildFile());
    std::this_thread::sleep_for(100ms); // the client starts before the simulator does
    {
        LiveFeedPublisher pub(recording, run.Feed());
        ASSERT_TRUE(run.WaitFor([](int, const auto& events) { return CountOf(events, "Connected") == 1; }));
        // 60 Hz on the publisher's schedule; it waits for the reader to have taken each record before it sends
        // the next, so that a reader thread held up on a loaded machine does not miss a tick (which the client
        // would rightly count) and the test looks at the layout alone.
        std::vector<std::byte> record(static_cast<std::size_t>(pub.BufLen()));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 120; ++i) {
            std::this_thread::sleep_until(start + i * 1000ms / 60);
            const int before = run.Samples();
            recording.ReadRecord(i % recording.RecordCount(), record);
            pub.Publish(record, i + 1);
            ASSERT_TRUE(run.WaitFor([&](int samples, const auto&) { return samples > before; }, 10s)) << i;
        }
        EXPECT_EQ(run.Client->MissedTicks(), 0);
        EXPECT_EQ(run.Client->TornCopies(), 0);
        EXPECT_TRUE(run.Client->IsConnected());
    }
    ASSERT_TRUE(run.WaitFor([](int, const auto& events) { return CountOf(events, "Disconnected") == 1; }));
    EXPECT_FALSE(run.Client->IsConnected());
    run.Stop();
    EXPECT_GE(run.Count, 120);
    ASSERT_NE(run.Variables(), nullptr);
    EXPECT_EQ(run.Variables()->size(), 3u);
    EXPECT_EQ(CountOf(run.Events(), "text ---"), 1u);
    EXPECT_TRUE(run.Sink->Contains(LogLevel::Debug, "isConnected changed from False to True"));
    EXPECT_EQ(run.States(), (std::vector<std::string>{"Connected", "Disconnected"}));
    EXPECT_EQ(run.Client->MissedTicks(), 0);
}

TEST_P(TelemetryClientLive, AttachesAgainToAPublisherThatStoppedAndStartedAgain) {
    LiveRun run(GetParam());
    const auto recording = IbtRecording::FromBytes(Recording(100).BuildFile());
    {
        LiveFeedPublisher first(recording, run.Feed());
        Player playing(first, recording, 120.0);
        // Its text too, which comes through a queue of its own: a text still queued when the next one comes
        // would rightly be replaced by it.
        ASSERT_TRUE(run.WaitFor([](int samples, const auto& e) {
            return CountOf(e, "Connected") == 1 && samples > 5 && CountOf(e, "text ---") == 1;
        }));
    } // the simulator ends: connected bit cleared, names removed
    ASSERT_TRUE(run.WaitFor([](int, const auto& e) { return CountOf(e, "Disconnected") == 1; }));
    std::this_thread::sleep_for(300ms); // the reader has looked at the old objects again meanwhile

    // New objects under the same names, from a recording with other variables in records of the same length:
    // the client must read the new variable headers, not keep the old ones for the unchanged length.
    IbtImageBuilder other;
    other.AddVariable({.Name = "Rpm", .Type = irsdk_VarType::irsdk_float})
        .AddVariable({.Name = "Throttle", .Type = irsdk_VarType::irsdk_float})
        .AddVariable({.Name = "Lap", .Type = irsdk_VarType::irsdk_int})
        .SessionText("---\nWeekendInfo:\n TrackName: other track\n...\n");
    other.AddRecords(100);
    const auto otherRecording = IbtRecording::FromBytes(other.BuildFile());
    ASSERT_EQ(otherRecording.BufLen(), recording.BufLen());
    LiveFeedPublisher second(otherRecording, run.Feed());
    const int before = run.Samples();
    Player playing(second, otherRecording, 120.0, 1'000'000); // its own ticks, far above the old ones
    // The wait's deadline bounds the attach; how soon it comes after the retry pause is a loaded machine's
    // schedule, not the client's.
    ASSERT_TRUE(run.WaitFor(
        [&](int samples, const auto& e) { return CountOf(e, "Connected") == 2 && samples > before + 5; }));
    EXPECT_EQ(run.States(), (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
    // A new publisher counts its own ticks: the jump of about a million to them is no gap. (What a loaded
    // machine's reader really missed of either run is counted, and is far fewer at 120 Hz in these waits.)
    EXPECT_LT(run.Client->MissedTicks(), 100'000);
    EXPECT_TRUE(run.Client->IsConnected());
    const auto variables = run.Client->GetTelemetryVariables();
    ASSERT_EQ(variables->size(), 3u);
    EXPECT_EQ((*variables)[0].Name, "Lap");
    // The new publisher's text, although its counter is the same; it comes through its own queue, after the
    // samples or before them.
    EXPECT_TRUE(run.WaitFor([](int, const auto& e) { return CountOf(e, "text ---") == 2; }))
        << CountOf(run.Events(), "text ---") << " texts";
}

TEST_P(TelemetryClientLive, TellsAKilledPublisherAndAttachesToTheNextOne) {
    LiveRun run(GetParam());
    TempFile file(Recording(100).BuildFile());
    const std::vector<std::string> args{file.Path(), "--loop",  "--rate", "120", "--mem", run.Mem,
                                        "--event",   run.Ev,    "--layout", ToString(GetParam())};
    LiveFeedProcess first(args);
    ASSERT_TRUE(run.WaitFor([](int samples, const auto& e) { return CountOf(e, "Connected") == 1 && samples > 5; }));
    first.Stop(SIGKILL); // its objects stay behind with the connected bit set
    ASSERT_TRUE(Platform::Os::SharedMemory(run.Mem).Size() > 0);
    ASSERT_TRUE(run.WaitFor([](int, const auto& e) { return CountOf(e, "Disconnected") == 1; }));
    EXPECT_FALSE(run.Client->IsConnected());
    const int before = run.Samples();

    LiveFeedProcess second(args); // takes the dead one's objects over, no --replace needed
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::chrono::steady_clock::time_point started;
    for (;;) { // the new publisher's first tick follows its objects at once
        try {
            if (Platform::Os::SharedMemory(run.Mem).HasProducer()) {
                started = std::chrono::steady_clock::now();
                break;
            }
        } catch (const Platform::Exception&) {
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second publisher did not start";
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(run.WaitFor(
        [&](int samples, const auto& e) { return CountOf(e, "Connected") == 2 && samples > before + 5; }));
    // A reader that stayed on the dead publisher's objects would never see these; a loaded machine may take
    // a few of the reader's 1 s looks.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(run.States(), (std::vector<std::string>{"Connected", "Disconnected", "Connected"}));
    second.Stop(SIGTERM);
}

TEST_P(TelemetryClientLive, IsConnectedIsSafeFromAnyThread) {
    LiveRun run(GetParam());
    const auto recording = IbtRecording::FromBytes(Recording(100).BuildFile());
    std::atomic<bool> sawConnected{false}, done{false};
    std::jthread watcher([&] {
        while (!done) {
            if (run.Client->IsConnected())
                sawConnected = true;
            run.Client->GetTelemetryVariables();
        }
    });
    {
        LiveFeedPublisher pub(recording, run.Feed());
        Player playing(pub, recording, 360.0);
        ASSERT_TRUE(run.WaitFor([](int samples, const auto&) { return samples > 100; }));
    }
    ASSERT_TRUE(run.WaitFor([](int, const auto& e) { return CountOf(e, "Disconnected") == 1; }));
    done = true;
    watcher.join();
    EXPECT_TRUE(sawConnected);
    EXPECT_FALSE(run.Client->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(Layouts, TelemetryClientLive,
                         ::testing::Values(LiveFeedLayout::Stamped, LiveFeedLayout::Simulator),
                         [](const auto& layout) { return std::string(ToString(layout.param)); });
