// The live client against a publisher that is not ours: the simulator's layout written with POSIX calls only,
// with no lock on its objects and with or without the event's wake.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/data_providers/LiveDataProvider.h"
#include "sdk/data_providers/LiveDataProviderAsyncHelper.h"

#include "sdk/tests/LivePeerRun.h"
#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace Tallowmere::Corvexa;
using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::PeerRun;
using Quorvane::TestSupport::Play;
using Quorvane::TestSupport::RawSimulatorFeed;
using Quorvane::TestSupport::TickUntilConnected;
using Quorvane::TestSupport::UniqueShmName;
using Client = TelemetryClient<DynamicTelemetryData>;
using Clock = std::chrono::steady_clock;

namespace {

const char* ToString(RawSimulatorFeed::Signal s) {
    switch (s) {
    case RawSimulatorFeed::Signal::Wake:
        return "Wake";
    case RawSimulatorFeed::Signal::NoWake:
        return "NoWake";
    case RawSimulatorFeed::Signal::None:
        return "None";
    }
    return "?";
}

class LivePeerPublisher : public ::testing::TestWithParam<RawSimulatorFeed::Signal> {
protected:
    void TearDown() override { EXPECT_TRUE(LeftoverShmObjects().empty()); }
};

} // namespace

TEST_P(LivePeerPublisher, ConnectsWithoutALockAndDeliversEveryTickAt60Hz) {
    PeerRun run;
    RawSimulatorFeed feed(run.Feed(GetParam()));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    // The ticks that brought the connection came unpaced by the reader, and a reader only learns that a
    // publisher raises the event without a wake at its first wait, which sleeps the whole time-out: those may
    // cost a tick. After a few ticks in lock-step the reader follows the publisher, and every tick must arrive.
    Play(feed, run, 10, true);
    const std::int64_t missedBefore = run.Client->MissedTicks();
    Play(feed, run, 120, true);
    EXPECT_EQ(run.Client->MissedTicks(), missedBefore);
    EXPECT_EQ(run.Client->TornCopies(), 0);
    EXPECT_TRUE(run.Client->IsConnected());
    EXPECT_EQ(run.Client->GetTelemetryVariables()->size(), 2u);
    EXPECT_EQ(run.Texts(), (std::vector<std::string>{"---\nWeekendInfo:\n TrackName: raw\n...\n"}));
}

TEST_P(LivePeerPublisher, ReadsAFreeRunning60HzFeedAccountingForEveryRecord) {
    // No lock-step here: a reader on a loaded machine may miss records, which is right of it as long as each
    // is counted. Every record published is then either one sample or counted missed: none is lost unseen and
    // none is delivered twice. (How many a reader misses is a rate, measured by the benchmarks; that no wait
    // sleeps through a record published without a wake is AFreshReaderSeesTicksRaisedWithoutAWakeFromTheFirstOn.)
    // Handed to the handler on the data thread: a sample queue that a slow handler lets overflow would lose
    // samples on its own account.
    PeerRun run;
    RawSimulatorFeed feed(run.Feed(GetParam()));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    Play(feed, run, 3, true); // the newest record so far has been delivered
    const std::int64_t samplesBefore = run.Samples();
    const std::int64_t missedBefore = run.Client->MissedTicks();
    Play(feed, run, 180, false);
    const auto accounted = [&] { return run.SamplesUnlocked() - samplesBefore + run.Client->MissedTicks() - missedBefore; };
    // The last record stays in place until it is read.
    EXPECT_TRUE(run.WaitFor([&] { return accounted() >= 180; }, 30s));
    EXPECT_TRUE(run.WaitFor([&] { return accounted() == 180; }, 0s))
        << run.Samples() - samplesBefore + run.Client->MissedTicks() - missedBefore;
    RecordProperty("missed", static_cast<int>(run.Client->MissedTicks() - missedBefore));
}

TEST_P(LivePeerPublisher, StoppedTicksDisconnectWithin3sAndNewTicksConnectWithin2s) {
    PeerRun run;
    RawSimulatorFeed feed(run.Feed(GetParam()));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    Play(feed, run, 30, true);
    const auto stopped = Clock::now(); // the connected bit stays set, the ticks stop
    ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Disconnected); }, 20s));
    EXPECT_LE(run.LastStateAt() - stopped, 3s);
    EXPECT_FALSE(run.Client->IsConnected());

    std::atomic<bool> halt{false};
    Clock::time_point restarted;
    std::jthread ticker([&] {
        restarted = Clock::now();
        while (!halt) {
            feed.Tick();
            std::this_thread::sleep_for(1000ms / 60);
        }
    });
    ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Connected); }, 20s));
    const auto connectedAt = run.LastStateAt();
    const int samples = run.Samples();
    EXPECT_TRUE(run.WaitFor([&] { return run.SamplesUnlocked() > samples + 10; }, 20s));
    halt = true;
    ticker.join();
    EXPECT_LE(connectedAt - restarted, 2s);
    EXPECT_EQ(run.States(), (std::vector<ConnectState>{ConnectState::Connected, ConnectState::Disconnected,
                                                       ConnectState::Connected}));
}

INSTANTIATE_TEST_SUITE_P(Signals, LivePeerPublisher,
                         ::testing::Values(RawSimulatorFeed::Signal::Wake, RawSimulatorFeed::Signal::NoWake,
                                           RawSimulatorFeed::Signal::None),
                         [](const auto& signal) { return std::string(ToString(signal.param)); });

TEST(LivePeerSessionText, ASlowOrAbsentHandlerHoldsOnlyTheNewestText) {
    // The raw handler blocks on the first text while the publisher rewrites it again and again; the queues
    // between keep one pending text each, and the handler then gets the newest.
    std::mutex gate;
    std::unique_lock closed(gate);
    std::atomic<int> handled{0};
    std::mutex lastMutex;
    std::string last;
    PeerRun run(true, [&](const std::string& text) {
        if (handled++ == 0) {
            std::lock_guard wait(gate);
        }
        std::lock_guard lock(lastMutex);
        last = text;
    });
    auto o = run.Feed(RawSimulatorFeed::Signal::Wake);
    o.SessionArea = 256 << 10;
    RawSimulatorFeed feed(o);
    ASSERT_TRUE(TickUntilConnected(feed, run));
    ASSERT_TRUE(run.WaitFor([&] { return handled.load() == 1; }, 20s));
    std::size_t mostPending = 0;
    const std::string filler(200 << 10, 'x');
    for (int version = 1; version <= 20; ++version) {
        feed.SetSessionText("---\nVersion: " + std::to_string(version) + "\nFiller: " + filler + "\n...\n");
        Play(feed, run, 3, true); // each pass of the data path reads a changed text
        mostPending = std::max({mostPending, run.Client->RawSessionDataQueue().Count(),
                                run.Client->SessionInfoParseBacklog().Count()});
    }
    EXPECT_LE(mostPending, 1u);
    closed.unlock();
    const auto limit = Clock::now() + 20s;
    for (;;) {
        {
            std::lock_guard lock(lastMutex);
            if (last.rfind("---\nVersion: 20\n", 0) == 0)
                break;
        }
        ASSERT_LT(Clock::now(), limit) << "the newest text never reached the handler";
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_LE(handled.load(), 3); // the first, at most one that was pending, the newest
}

TEST(LivePeerSessionText, ATextOverTheCapIsRefusedAndTheSamplesGoOn) {
    PeerRun run(false);
    auto o = run.Feed(RawSimulatorFeed::Signal::Wake);
    o.SessionArea = static_cast<std::size_t>(DataProviders::DataProviderBase::MaxSessionInfoLength) + 4096;
    RawSimulatorFeed feed(o);
    feed.SetSessionText(std::string(o.SessionArea - 1, 'y'));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    ASSERT_TRUE(run.WaitFor([&] { return run.HasErrorUnlocked(); }, 20s));
    EXPECT_EQ(run.Errors().front(), DataProviders::DataProviderBase::SessionInfoTooLargeMessage);
    // The ticks that brought the connection came unpaced by the reader, which was reading the text meanwhile:
    // the lock-step starts once the reader has followed a few ticks.
    Play(feed, run, 3, true);
    const std::int64_t missedBefore = run.Client->MissedTicks();
    Play(feed, run, 60, true);
    EXPECT_EQ(run.Client->MissedTicks(), missedBefore);
    EXPECT_EQ(run.Client->RawSessionDataQueue().Count(), 0u);
}

namespace {

// A sample of the raw feed's own tick, so that a consumer sees which record each sample came from.
struct TickSample {
    std::int32_t Tick = 0;
    static constexpr auto TelemetryFields() { return std::tuple{Field("Tick", &TickSample::Tick)}; }
};

} // namespace

TEST(LivePeerTicks, EachRecordOfAPairWrittenCloseTogetherIsDeliveredOnce) {
    // A publisher that wakes its readers and writes two records 20 us apart every 10 ms: the first wake often
    // finds the second record already there, and the second wake then brings nothing new. Every sample must
    // come from a newer record than the one before it.
    ClientOptions names;
    names.LiveMemMapFileName = UniqueShmName("pair-mem");
    names.LiveDataValidEventName = UniqueShmName("pair-ev");
    TelemetryClient<TickSample> client(Platform::Logging::Logger{}, names);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int32_t> ticks;
    bool connected = false;
    TelemetryHandlers<TickSample> h;
    h.OnTelemetryUpdate = [&](const TickSample& s) {
        {
            std::lock_guard lock(mutex);
            ticks.push_back(s.Tick);
        }
        changed.notify_all();
    };
    h.OnConnectStateChanged = [&](const ConnectState& s) {
        {
            std::lock_guard lock(mutex);
            connected = s == ConnectState::Connected;
        }
        changed.notify_all();
    };
    std::stop_source stop;
    std::jthread monitor([&] { client.Monitor(h, stop.get_token()); });
    RawSimulatorFeed::Options o;
    o.MemName = names.LiveMemMapFileName;
    o.EventName = names.LiveDataValidEventName;
    o.Signalling = RawSimulatorFeed::Signal::Wake;
    RawSimulatorFeed feed(o);
    const auto connectBy = Clock::now() + 30s;
    for (;;) {
        feed.Tick();
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, 10ms, [&] { return connected; }))
            break;
        ASSERT_LT(Clock::now(), connectBy) << "never connected";
    }
    const auto start = Clock::now();
    for (int pair = 0; pair < 400; ++pair) {
        std::this_thread::sleep_until(start + pair * 10ms);
        feed.Tick();
        std::this_thread::sleep_for(20us);
        feed.Tick();
    }
    {
        // The newest record stays in place, and the last signal brings it if no earlier wake did.
        std::unique_lock lock(mutex);
        EXPECT_TRUE(
            changed.wait_for(lock, 30s, [&] { return !ticks.empty() && ticks.back() == feed.LastTick(); }));
    }
    stop.request_stop();
    monitor.join();
    std::size_t repeats = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i], ticks[i - 1]) << "at sample " << i;
        repeats += ticks[i] == ticks[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(repeats, 0u) << "of " << ticks.size() << " samples";
}

TEST(LivePeerTicks, AFreshReaderSeesTicksRaisedWithoutAWakeFromTheFirstOn) {
    // A publisher that raises the event's number without a wake, ticking at 60 Hz in lock-step with the
    // reader (each tick waits, bounded, for the last to be read). A reader that slept its wait through until
    // it had learned that no wake comes would take each wait's whole time-out over the first tick: with a
    // time-out of 20 s the 60 ticks would take at least that. Looking for ticks from the start, they take
    // about a second, and none is missed from the first on.
    RawSimulatorFeed::Options o;
    o.MemName = UniqueShmName("first-mem");
    o.EventName = UniqueShmName("first-ev");
    o.Signalling = RawSimulatorFeed::Signal::NoWake;
    RawSimulatorFeed feed(o);
    auto [logger, sink] = CapturingSink::Create();
    DataProviders::LiveDataProvider provider(logger, o.MemName, o.EventName);
    provider.OpenDataSource();
    std::int64_t missed = 0;
    provider.MissedTicksCallback = [&](std::int64_t gap) { missed += gap; };
    std::atomic<std::int32_t> read{0};
    const auto start = Clock::now();
    std::jthread publisher([&] {
        for (int i = 0; i < 60; ++i) {
            std::this_thread::sleep_until(start + i * 1000ms / 60);
            feed.Tick();
            const auto limit = Clock::now() + 60s;
            while (read.load() < feed.LastTick() && Clock::now() < limit)
                std::this_thread::sleep_for(100us);
        }
    });
    std::vector<std::int32_t> ticks;
    while (ticks.size() < 60 && Clock::now() < start + 60s) {
        if (DataProviders::LiveDataProviderAsyncHelper::WaitForDataReady(provider.DataValidEvent(), 20s, {},
                                                                         logger, provider)) {
            ticks.push_back(provider.LastTick());
            read = provider.LastTick();
        }
    }
    const auto took = Clock::now() - start;
    publisher.join();
    ASSERT_EQ(ticks.size(), 60u);
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(ticks[i], static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(missed, 0);
    EXPECT_LT(took, 10s) << "a wait slept through its time-out";
    EXPECT_TRUE(provider.PollsForTicks());
}

namespace {

class LivePeerLateTicks : public ::testing::TestWithParam<RawSimulatorFeed::Signal> {
protected:
    void TearDown() override { EXPECT_TRUE(LeftoverShmObjects().empty()); }
};

} // namespace

TEST_P(LivePeerLateTicks, APublisherFoundBeforeItTicksIsConnectedSoonAfterItsFirstTick) {
    // The simulator makes its objects when it starts and ticks only once a session runs, often long after a
    // reader has found them. The publisher here starts ticking at 60 Hz 1.5 s after the client opened its
    // objects; counted in its own ticks, the first record delivered must come from the first few, where a
    // reader that rests a second between looks at still ticks starts about 40 ticks late.
    ClientOptions names;
    names.DeliveryMode = TelemetryDeliveryMode::Synchronous;
    names.LiveMemMapFileName = UniqueShmName("late-mem");
    names.LiveDataValidEventName = UniqueShmName("late-ev");
    auto [logger, sink] = CapturingSink::Create();
    TelemetryClient<TickSample> client(logger, names);
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::int32_t> firstTick;
    std::optional<Clock::time_point> connectedAt;
    TelemetryHandlers<TickSample> h;
    h.OnTelemetryUpdate = [&](const TickSample& s) {
        {
            std::lock_guard lock(mutex);
            if (!firstTick)
                firstTick = s.Tick;
        }
        changed.notify_all();
    };
    h.OnConnectStateChanged = [&](const ConnectState& s) {
        std::lock_guard lock(mutex);
        if (s == ConnectState::Connected && !connectedAt)
            connectedAt = Clock::now();
    };
    std::stop_source stop;
    std::jthread monitor([&] { client.Monitor(h, stop.get_token()); });
    RawSimulatorFeed::Options o;
    o.MemName = names.LiveMemMapFileName;
    o.EventName = names.LiveDataValidEventName;
    o.Signalling = GetParam();
    RawSimulatorFeed feed(o);
    const auto opened = [&] {
        for (const auto& e : sink->Events())
            if (e.RenderMessage().rfind("live layout: memoryMappedFile=", 0) == 0)
                return true;
        return false;
    };
    const auto openBy = Clock::now() + 20s;
    while (!opened() && Clock::now() < openBy)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(opened()) << "the client never opened the objects";
    // The publisher's idle time after the reader found it, then its session starts.
    std::this_thread::sleep_for(1500ms);
    const auto firstTickAt = Clock::now();
    const auto limit = firstTickAt + 30s;
    for (;;) {
        feed.Tick();
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, 1000ms / 60, [&] { return firstTick.has_value(); }))
            break;
        ASSERT_LT(Clock::now(), limit) << "no record was delivered";
    }
    stop.request_stop();
    monitor.join();
    std::lock_guard lock(mutex);
    ASSERT_TRUE(connectedAt.has_value());
    RecordProperty(
        "connect_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*connectedAt - firstTickAt).count()));
    RecordProperty("first_tick", *firstTick);
    EXPECT_LE(*firstTick, 24)
        << "connected "
        << std::chrono::duration_cast<std::chrono::milliseconds>(*connectedAt - firstTickAt).count()
        << " ms after the first tick";
}

INSTANTIATE_TEST_SUITE_P(Signals, LivePeerLateTicks,
                         ::testing::Values(RawSimulatorFeed::Signal::Wake, RawSimulatorFeed::Signal::NoWake,
                                           RawSimulatorFeed::Signal::None),
                         [](const auto& signal) { return std::string(ToString(signal.param)); });

TEST(LivePeerErrors, ALiveErrorReachesTheErrorHandlerOnItsOwnThreadCleanly) {
    // Three publishers in turn shrink their object under the reader and go; each brings at least one error,
    // which the error handler reads on its own thread while the data thread goes on and lets go of it. Under
    // ThreadSanitizer this hand-over must be clean (the suite halts on any report); see the suppression of
    // libstdc++'s exception_ptr release in scripts/tsan-suppressions.txt. From the second error on, the log's
    // rate limit keeps the newest and lets go of the one before it.
    PeerRun run;
    for (int round = 0; round < 3; ++round) {
        RawSimulatorFeed feed(run.Feed(RawSimulatorFeed::Signal::Wake));
        ASSERT_TRUE(TickUntilConnected(feed, run)) << "round " << round;
        const std::size_t before = run.Errors().size();
        feed.Shrink(100);
        ASSERT_TRUE(run.WaitFor([&] { return run.ErrorCountUnlocked() > before; }, 30s)) << "round " << round;
        ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Disconnected); }, 30s))
            << "round " << round;
    }
    const auto errors = run.Errors();
    // Which read finds the object short decides the words: the header's, a region's behind it, or the check
    // of a header copied just before the cut against the object's size just after it.
    for (const auto& e : errors)
        EXPECT_THAT(e, ::testing::AnyOf(::testing::HasSubstr("its publisher shrank it"),
                                        ::testing::HasSubstr("outside the 100 byte telemetry image"),
                                        ::testing::HasSubstr("past the end of the 100 byte object")));
}

TEST(LivePeerConnection, AnObjectCutToNothingIsDisconnectedUntilAPublisherTakesItsNameOver) {
    // A publisher cuts its object to nothing and dies of it (as ours does of SIGBUS), leaving the empty
    // object under its name. Its header can no longer be read: the feed is disconnected, told once, and
    // looked at quietly until a new publisher takes the name over.
    PeerRun run;
    std::optional<RawSimulatorFeed> feed;
    feed.emplace(run.Feed(RawSimulatorFeed::Signal::Wake));
    ASSERT_TRUE(TickUntilConnected(*feed, run));
    Play(*feed, run, 3, true);
    const auto cut = Clock::now();
    feed->CutToNothing();
    ASSERT_TRUE(run.WaitFor([&] { return run.LastStateIs(ConnectState::Disconnected); }, 20s))
        << ::testing::PrintToString(run.Errors());
    RecordProperty(
        "disconnect_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(run.LastStateAt() - cut).count()));
    EXPECT_FALSE(run.Client->IsConnected());
    // Several quiet looks later, no error has come beyond the cut's own.
    const auto quietLooks = [&] { return run.QuietLooks(); };
    const auto limit = Clock::now() + 20s;
    while (quietLooks() < 5 && Clock::now() < limit)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(quietLooks(), 5);
    const auto errors = run.Errors();
    EXPECT_THAT(errors, ::testing::SizeIs(1));
    // As above, a header read just before the cut is checked against the object's size just after it.
    for (const auto& e : errors)
        EXPECT_THAT(e, ::testing::AnyOf(::testing::HasSubstr("its publisher shrank it"),
                                        ::testing::HasSubstr("outside the 0 byte telemetry image"),
                                        ::testing::HasSubstr("past the end of the 0 byte object")));

    feed.reset(); // its name goes, and another publisher makes it anew
    RawSimulatorFeed next(run.Feed(RawSimulatorFeed::Signal::Wake));
    ASSERT_TRUE(TickUntilConnected(next, run));
    EXPECT_EQ(run.States(), (std::vector<ConnectState>{ConnectState::Connected, ConnectState::Disconnected,
                                                       ConnectState::Connected}));
}

TEST(LivePeerConnection, APublisherWithoutALockIsConnectedSoonAfterTheFirstLook) {
    // The first look at a lock-less publisher has nothing to compare its ticks with; the next look follows
    // after a short pause instead of the 1 s retry pause, which was the least this took before.
    PeerRun run;
    RawSimulatorFeed feed(run.Feed(RawSimulatorFeed::Signal::NoWake));
    ASSERT_TRUE(TickUntilConnected(feed, run));
    std::optional<std::chrono::system_clock::time_point> opened, connected;
    for (const auto& e : run.Sink->Events()) {
        const std::string m = e.RenderMessage();
        if (!opened && m.rfind("live layout: memoryMappedFile=", 0) == 0)
            opened = e.Timestamp;
        if (!connected && m == "isConnected changed from False to True")
            connected = e.Timestamp;
    }
    ASSERT_TRUE(opened && connected);
    const auto latency = *connected - *opened;
    RecordProperty("connect_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count()));
    EXPECT_LT(latency, 1s);
}
