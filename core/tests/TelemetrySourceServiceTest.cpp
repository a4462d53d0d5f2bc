#include "core/services/TelemetrySourceService.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"
#include "tests/support/TempFile.h"
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <thread>

using namespace Quorvane::Core::Services;
using namespace Quorvane::TestSupport;
using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Platform::Logging::LogLevel;

namespace {

IbtImageBuilder Recording(int records, int sessionCounter = 0) {
    IbtImageBuilder b;
    b.AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Unit = "m/s"})
        .AddVariable({.Name = "Gear", .Type = irsdk_VarType::irsdk_int})
        .AddVariable({.Name = "CarIdxLap", .Type = irsdk_VarType::irsdk_int, .Count = 64})
        .SessionInfoUpdate(sessionCounter)
        .SessionText("---\nWeekendInfo:\n TrackName: test track\n...\n");
    b.AddRecords(records);
    return b;
}

template <typename Pred> bool WaitFor(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A service on live-feed objects of its own, so no simulator or other test interferes.
struct Fixture {
    std::string Mem = UniqueShmName("svc-mem");
    std::string Ev = UniqueShmName("svc-ev");
    std::shared_ptr<CapturingSink> Sink = std::make_shared<CapturingSink>();
    std::unique_ptr<TelemetrySourceService> Service;
    std::mutex Mutex;
    std::vector<std::string> Events;

    Fixture() {
        Tallowmere::Corvexa::ClientOptions names;
        names.LiveMemMapFileName = Mem;
        names.LiveDataValidEventName = Ev;
        Service = std::make_unique<TelemetrySourceService>(
            Platform::Logging::Logger("Quorvane.Core.Services.TelemetrySourceService", Sink), names);
        Service->LiveRestartDelay = 50ms;
        Service->StateChanged.Subscribe([this](const ITelemetrySourceService& s) {
            Record("state " + std::to_string(static_cast<int>(s.Status())));
        });
        Service->VariablesChanged.Subscribe([this](const ITelemetrySourceService&) { Record("variables"); });
        Service->SessionYamlChanged.Subscribe([this](const ITelemetrySourceService&) { Record("yaml"); });
    }
    ~Fixture() { Service->StopAsync({}); }
    void Record(std::string e) {
        std::lock_guard lock(Mutex);
        Events.push_back(std::move(e));
    }
    // Whether `e` has been raised since the last TakeEvents: a state is set before its event is raised, so a
    // test that reads the events waits for the event itself.
    bool Saw(const std::string& e) {
        std::lock_guard lock(Mutex);
        return std::find(Events.begin(), Events.end(), e) != Events.end();
    }
    std::vector<std::string> TakeEvents() {
        std::lock_guard lock(Mutex);
        return std::exchange(Events, {});
    }
    void Start() { Service->StartAsync({}); }
};

} // namespace

TEST(TelemetrySourceService, StartsOnTheLiveFeedAndLoadsARequestedFile) {
    Fixture f;
    EXPECT_EQ(f.Service->Status(), SourceStatus::WaitingForSim);
    EXPECT_EQ(f.Service->Kind(), SourceKind::Live);
    TempFile file(Recording(10).BuildFile());
    f.Start();
    ASSERT_TRUE(WaitFor([&] { return f.Sink->Contains(LogLevel::Debug, "Live data processor started"); }));
    f.TakeEvents();
    f.Service->Request(file.Path());
    ASSERT_TRUE(WaitFor([&] { return f.Saw("state 3"); }));
    EXPECT_EQ(f.Service->Status(), SourceStatus::Loaded);
    EXPECT_EQ(f.Service->Kind(), SourceKind::File);
    EXPECT_EQ(f.Service->FilePath(), file.Path());
    EXPECT_EQ(f.Service->Variables()->size(), 3u);
    EXPECT_EQ(f.Service->Variables()->front().Name, "CarIdxLap");
    EXPECT_EQ(f.Service->SessionYaml()->rfind("---\nWeekendInfo:", 0), 0u);
    EXPECT_TRUE(f.Sink->Contains(LogLevel::Information, "read 3 variables from " + file.Path()));
    const auto events = f.TakeEvents();
    // The run starts with its state, then clears both data items, in that order.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "state 2");
    EXPECT_EQ(events[1], "variables");
    EXPECT_EQ(events[2], "yaml");
    EXPECT_EQ(events.back(), "state 3");

    // Back to live: waiting again, with the file's data cleared.
    f.Service->Request(std::nullopt);
    ASSERT_TRUE(WaitFor([&] { return f.Service->Kind() == SourceKind::Live; }));
    EXPECT_EQ(f.Service->Status(), SourceStatus::WaitingForSim);
    EXPECT_TRUE(WaitFor([&] { return f.Service->Variables()->empty() && !f.Service->SessionYaml(); }));
}

// A session text over the cap: the file loads with its variables, no text, and the text's notice; the next
// run clears the notice.
TEST(TelemetrySourceService, AFileWithATooLargeSessionTextLoadsItsVariablesAndSaysWhy) {
    auto b = Recording(3);
    b.SessionText(std::string(static_cast<std::size_t>(Tallowmere::Corvexa::DataProviders::DataProviderBase::
                                                           MaxSessionInfoLength) + 1,
                              'x'));
    TempFile large(b.BuildFile());
    TempFile normal(Recording(3).BuildFile());
    Fixture f;
    f.Start();
    f.Service->Request(large.Path());
    // The run reads 16 MiB of text before it refuses it; under ThreadSanitizer on a loaded machine that takes
    // half a minute and more, a slow read and no hang (the same wait always ends, given the time).
    ASSERT_TRUE(WaitFor([&] { return f.Service->Status() == SourceStatus::Loaded; }, 90s));
    EXPECT_EQ(f.Service->Variables()->size(), 3u);
    EXPECT_FALSE(f.Service->SessionYaml());
    EXPECT_EQ(f.Service->SessionYamlNotice(),
              std::string(Tallowmere::Corvexa::DataProviders::DataProviderBase::SessionInfoTooLargeMessage));
    // Written when the run ends, which is just after it reports its state.
    EXPECT_TRUE(WaitFor(
        [&] { return f.Sink->Contains(LogLevel::Warning, "telemetry SDK error reading " + large.Path()); }));
    f.Service->Request(normal.Path());
    ASSERT_TRUE(WaitFor([&] { return f.Service->FilePath() == normal.Path() && f.Service->SessionYaml(); }));
    EXPECT_FALSE(f.Service->SessionYamlNotice());
    EXPECT_EQ(*f.Service->SharedSessionYaml(), *f.Service->SessionYaml());
}

TEST(TelemetrySourceService, FailedFilesStayInErrorWithTheirMessage) {
    struct Case {
        std::string path;
        std::string message;
    };
    TempFile invalid(Recording(1).EditHeader([](auto& h, auto&) { h.numBuf = 0; }).BuildFile());
    TempFile empty(Recording(1, -1).ClaimedRecordCount(0).BuildFile()); // plays no record, reports no text
    TempFile upper(Recording(1).BuildFile(), ".IBT");
    TempFile folder(".ibt");
    std::filesystem::create_directory(folder.Path());
    TempFile fifo(".ibt");
    ASSERT_EQ(::mkfifo(fifo.Path().c_str(), 0600), 0);
    const Case cases[] = {
        {"/nonexistent/file.ibt", "The telemetry file could not be found."},
        // Something that exists but is no regular file: the reader's own message, and no wait on the FIFO.
        {folder.Path(), "'" + folder.Path() + "' is not a regular file."},
        {fifo.Path(), "'" + fifo.Path() + "' is not a regular file."},
        {invalid.Path(), "IBT file [" + invalid.Path() + "] is not valid: numBuf is 0"},
        {empty.Path(), "The file does not contain any telemetry."},
        {upper.Path(), "File [" + upper.Path() + "] is not an IBT file (Parameter '" + upper.Path() + "')"},
    };
    Fixture f;
    f.Start();
    for (const auto& c : cases) {
        f.Service->Request(c.path);
        // The fields are read one at a time, so the wait covers all three, and the failure's log line: two cases
        // in a row share a message, and the new path beside the last case's status and message can be read
        // while the new run is still setting its state.
        ASSERT_TRUE(WaitFor([&] {
            return f.Service->Status() == SourceStatus::Error && f.Service->FilePath() == c.path &&
                   f.Service->ErrorMessage() == c.message &&
                   f.Sink->Contains(LogLevel::Error, "telemetry source failed (" + c.path + ")");
        })) << c.path
            << ": " << f.Service->ErrorMessage().value_or("(no message)");
        EXPECT_TRUE(f.Sink->Contains(LogLevel::Error, "telemetry source failed (" + c.path + ")"));
        // Logged once: not again by each layer of the SDK that saw the same failure.
        std::size_t lines = 0;
        for (const auto& event : f.Sink->Events())
            lines += event.Level >= LogLevel::Warning &&
                     event.ExceptionText().find(c.message) != std::string::npos;
        EXPECT_EQ(lines, 1u) << c.path;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(f.Service->Status(), SourceStatus::Error); // not retried
    }
}

class TelemetrySourceServiceLive : public ::testing::TestWithParam<Quorvane::Tools::LiveFeed::LiveFeedLayout> {};

TEST_P(TelemetrySourceServiceLive, ReportsTheLiveFeedWhenASimulatorRuns) {
    Fixture f;
    f.Start();
    const auto recording = Quorvane::Tools::LiveFeed::IbtRecording::FromBytes(Recording(50).BuildFile());
    Quorvane::Tools::LiveFeed::LiveFeedOptions feed{f.Mem, f.Ev};
    feed.Layout = GetParam();
    std::atomic<bool> halt{false};
    std::thread publisher([&] {
        Quorvane::Tools::LiveFeed::LiveFeedPublisher pub(recording, feed);
        pub.Play(recording, 120.0, true, halt);
    });
    EXPECT_TRUE(WaitFor([&] { return f.Service->Status() == SourceStatus::Connected; }));
    EXPECT_TRUE(WaitFor([&] { return f.Service->Variables()->size() == 3u && f.Service->SessionYaml().has_value(); }));
    EXPECT_TRUE(f.Sink->Contains(LogLevel::Information, "iRacing connection: Connected"));
    halt = true;
    publisher.join();
    // The feed goes: waiting again, the last data stays published.
    EXPECT_TRUE(WaitFor([&] { return f.Service->Status() == SourceStatus::WaitingForSim; }));
    EXPECT_EQ(f.Service->Variables()->size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TelemetrySourceServiceLive,
                         ::testing::Values(Quorvane::Tools::LiveFeed::LiveFeedLayout::Stamped,
                                           Quorvane::Tools::LiveFeed::LiveFeedLayout::Simulator),
                         [](const auto& layout) { return std::string(ToString(layout.param)); });

// Regression: the handlers held references to the run's locals, and one that returned after the client's 5 s
// drain wrote to freed memory (AddressSanitizer: heap-use-after-free).
TEST(TelemetrySourceService, AHandlerThatReturnsAfterTheDrainTouchesNothingOfItsEndedRun) {
    Fixture f;
    TempFile slow(Recording(10).BuildFile());
    IbtImageBuilder other;
    other.AddVariable({.Name = "Rpm", .Type = irsdk_VarType::irsdk_float})
        .SessionText("---\nOther: yes\n...\n");
    other.AddRecords(3);
    TempFile next(other.BuildFile());

    // The first session text published from a handler blocks its handler until released.
    std::mutex m;
    std::condition_variable cv;
    bool blocked = false, released = false, returned = false;
    f.Service->SessionYamlChanged.Subscribe([&](const ITelemetrySourceService& s) {
        std::unique_lock lock(m);
        if (blocked || !s.SessionYaml())
            return;
        blocked = true;
        cv.notify_all();
        cv.wait_for(lock, 60s, [&] { return released; });
        returned = true;
        cv.notify_all();
    });
    f.Start();
    f.Service->Request(slow.Path());
    const std::string drain = "Telemetry handler did not complete within 5 seconds during shutdown. Ensure "
                              "callbacks return promptly.";
    ASSERT_TRUE(WaitFor(
        [&] { return f.Service->Status() == SourceStatus::Error && f.Service->ErrorMessage() == drain; },
        30s));

    // A new run, then the late handler of the old one returns.
    f.Service->Request(next.Path());
    ASSERT_TRUE(WaitFor(
        [&] { return f.Service->Status() == SourceStatus::Loaded && f.Service->FilePath() == next.Path(); }));
    {
        std::unique_lock lock(m);
        released = true;
        cv.notify_all();
        ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return returned; }));
    }
    // The new run's data stays, and a further run works (the late handler's thread ends meanwhile).
    EXPECT_EQ(f.Service->SessionYaml(), "---\nOther: yes\n...\n");
    ASSERT_EQ(f.Service->Variables()->size(), 1u);
    f.Service->Request(slow.Path());
    ASSERT_TRUE(WaitFor(
        [&] { return f.Service->Status() == SourceStatus::Loaded && f.Service->FilePath() == slow.Path(); }));
    EXPECT_EQ(f.Service->Variables()->size(), 3u);
}
