#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"
#include "tests/support/ThrowsMessage.h"
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <atomic>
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
    TempFile file(Recording(200).BuildFile());
    Client client({}, std::nullopt, IBTOptions{file.Path(), 1});
    TelemetryHandlers<DynamicTelemetryData> h;
    h.OnTelemetryUpdate = [](const DynamicTelemetryData&) { throw Platform::FormatException("handler broke"); };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(client.Monitor(h), Platform::FormatException, "handler broke");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s); // acquisition stopped instead of pacing 200 records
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

TEST(TelemetryClient, FollowsTheLiveFeed) {
    const std::string mem = UniqueShmName("client-mem");
    const std::string ev = UniqueShmName("client-ev");
    ClientOptions names;
    names.LiveMemMapFileName = mem;
    names.LiveDataValidEventName = ev;
    auto [logger, sink] = CapturingSink::Create();
    Client client(logger, names);
    Seen seen;
    std::stop_source stop;
    auto handlers = Recorder(seen);
    std::atomic<int> samples{0};
    std::shared_ptr<const std::vector<TelemetryVariable>> variables;
    handlers.OnTelemetryUpdate = [&](const DynamicTelemetryData&) {
        if (++samples == 1)
            variables = client.GetTelemetryVariables();
        if (samples == 20)
            stop.request_stop();
    };
    std::jthread publisher([&](std::stop_token done) {
        std::this_thread::sleep_for(100ms); // the client starts before the simulator does
        const auto recording = Quorvane::Tools::LiveFeed::IbtRecording::FromBytes(Recording(100).BuildFile());
        Quorvane::Tools::LiveFeed::LiveFeedPublisher pub(recording, {mem, ev});
        std::atomic<bool> halt{false};
        std::stop_callback cb(done, [&] { halt = true; });
        pub.Play(recording, 120.0, true, halt);
    });
    const std::int32_t count = client.Monitor(handlers, stop.get_token());
    publisher.request_stop();
    publisher.join();
    EXPECT_GE(count, 20);
    ASSERT_NE(variables, nullptr);
    EXPECT_EQ(variables->size(), 3u);
    std::lock_guard lock(seen.Mutex);
    ASSERT_FALSE(seen.Events.empty());
    EXPECT_NE(std::find(seen.Events.begin(), seen.Events.end(), "Connected"), seen.Events.end());
    EXPECT_NE(std::find(seen.Events.begin(), seen.Events.end(), "text ---"), seen.Events.end());
    EXPECT_TRUE(sink->Contains(LogLevel::Debug, "isConnected changed from False to True"));
    EXPECT_TRUE(LeftoverShmObjects().empty());
}
