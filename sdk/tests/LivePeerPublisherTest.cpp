// The live client against a publisher that is not ours: the simulator's layout written with POSIX calls only,
// with no lock on its objects and with or without the event's wake.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"
#include "sdk/data_providers/DataProviderBase.h"

#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"

#include "platform/Exceptions.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Tallowmere::Corvexa;
using namespace std::chrono_literals;
using Platform::Logging::CapturingSink;
using Quorvane::TestSupport::LeftoverShmObjects;
using Quorvane::TestSupport::RawSimulatorFeed;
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

// A client monitoring its own names on a thread of its own, with what its handlers saw and when.
class PeerRun {
public:
    explicit PeerRun(bool rawHandler = true, std::function<void(const std::string&)> onText = {}) {
        ClientOptions names;
        names.LiveMemMapFileName = Mem;
        names.LiveDataValidEventName = Ev;
        auto [logger, sink] = CapturingSink::Create();
        Sink = sink;
        Client = std::make_unique<::Client>(logger, names);
        TelemetryHandlers<DynamicTelemetryData> h;
        h.OnTelemetryUpdate = [this](const DynamicTelemetryData&) { Add([&] { ++m_samples; }); };
        h.OnConnectStateChanged = [this](const ConnectState& s) {
            Add([&] { m_states.push_back({s, Clock::now()}); });
        };
        h.OnError = [this](const std::exception_ptr& e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                Add([&] { m_errors.push_back(ex.what()); });
            }
        };
        if (rawHandler)
            h.OnRawSessionDataUpdate = onText ? onText : [this](const std::string& t) {
                Add([&] { m_texts.push_back(t.substr(0, 40)); });
            };
        m_monitor = std::jthread([this, h] {
            try {
                Client->Monitor(h, m_stop.get_token());
            } catch (const std::exception& e) {
                ADD_FAILURE() << "Monitor failed: " << e.what();
            }
        });
    }
    ~PeerRun() {
        m_stop.request_stop();
        m_monitor.join();
    }

    RawSimulatorFeed::Options Feed(RawSimulatorFeed::Signal signal, int numBuf = 3) const {
        RawSimulatorFeed::Options o;
        o.MemName = Mem;
        o.EventName = Ev;
        o.NumBuf = numBuf;
        o.Signalling = signal;
        return o;
    }
    template <typename Pred> bool WaitFor(Pred pred, Clock::duration timeout = 20s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return pred(); });
    }
    int Samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    // The connection states seen, and when the last one came.
    std::vector<ConnectState> States() {
        std::lock_guard lock(m_mutex);
        std::vector<ConnectState> s;
        for (const auto& [state, at] : m_states)
            s.push_back(state);
        return s;
    }
    Clock::time_point LastStateAt() {
        std::lock_guard lock(m_mutex);
        return m_states.empty() ? Clock::time_point{} : m_states.back().second;
    }
    bool LastStateIs(ConnectState s) {
        return !m_states.empty() && m_states.back().first == s; // under the lock, inside WaitFor
    }
    int SamplesUnlocked() const { return m_samples; }
    bool HasErrorUnlocked() const { return !m_errors.empty(); }
    std::vector<std::string> Errors() {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }
    template <typename F> void Add(F f) {
        {
            std::lock_guard lock(m_mutex);
            f();
        }
        m_changed.notify_all();
    }

    const std::string Mem = UniqueShmName("peer-mem");
    const std::string Ev = UniqueShmName("peer-ev");
    std::shared_ptr<CapturingSink> Sink;
    std::unique_ptr<::Client> Client;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_samples = 0;
    std::vector<std::pair<ConnectState, Clock::time_point>> m_states;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_texts;
    std::stop_source m_stop;
    std::jthread m_monitor;
};

// Ticks at 60 Hz on a fixed schedule; with `lockstep` each tick waits (bounded) for the sample of the last,
// so that a reader held up on a loaded machine does not miss one and the test looks at the protocol alone.
void Play(RawSimulatorFeed& feed, PeerRun& run, int ticks, bool lockstep) {
    const auto start = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        std::this_thread::sleep_until(start + i * 1000ms / 60);
        const int before = run.Samples();
        feed.Tick();
        if (lockstep) {
            ASSERT_TRUE(run.WaitFor([&] { return run.SamplesUnlocked() > before; }, 10s)) << i;
        }
    }
}

class LivePeerPublisher : public ::testing::TestWithParam<RawSimulatorFeed::Signal> {
protected:
    void TearDown() override { EXPECT_TRUE(LeftoverShmObjects().empty()); }
};

} // namespace

// Ticks at 60 Hz until the client reports Connected: a publisher without a lock counts as there once the
// client has seen its ticks advance.
::testing::AssertionResult TickUntilConnected(RawSimulatorFeed& feed, PeerRun& run) {
    const auto limit = Clock::now() + 20s;
    while (Clock::now() < limit) {
        feed.Tick();
        if (run.WaitFor([&] { return run.LastStateIs(ConnectState::Connected); }, 16ms))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never connected";
}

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

TEST_P(LivePeerPublisher, ReadsAFreeRunning60HzFeedWithoutLosingRecords) {
    // No lock-step here: whatever the schedule, every record the reader delivers is a newer one than the
    // last, and every tick of the run is either delivered or counted missed (a torn copy is refused and
    // counted with the gap after it). How many a reader misses of a free-running feed is a rate on a loaded
    // machine: bench_live_latency measures it per 1000 ticks.
    struct TickOnly {
        std::int32_t Tick = 0;
        static constexpr auto TelemetryFields() { return std::tuple{Field("Tick", &TickOnly::Tick)}; }
    };
    ClientOptions names;
    names.LiveMemMapFileName = UniqueShmName("free-mem");
    names.LiveDataValidEventName = UniqueShmName("free-ev");
    names.DeliveryMode = TelemetryDeliveryMode::Synchronous; // on the reader's thread: no queue between
    TelemetryClient<TickOnly> client(Platform::Logging::Logger{}, names);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int32_t> ticks;
    bool connected = false;
    TelemetryHandlers<TickOnly> h;
    h.OnTelemetryUpdate = [&](const TickOnly& s) {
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
    o.Signalling = GetParam();
    RawSimulatorFeed feed(o);
    const auto connectBy = Clock::now() + 30s;
    for (;;) {
        feed.Tick();
        std::unique_lock lock(mutex);
        if (changed.wait_for(lock, 16ms, [&] { return connected; }))
            break;
        ASSERT_LT(Clock::now(), connectBy) << "never connected";
    }
    // The newest record stays in place until it is read: the reader catches up with it in the end.
    const auto caughtUp = [&] {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 30s, [&] { return !ticks.empty() && ticks.back() == feed.LastTick(); });
    };
    ASSERT_TRUE(caughtUp());
    std::size_t first = 0;
    {
        std::lock_guard lock(mutex);
        first = ticks.size();
    }
    const std::int64_t missedBefore = client.MissedTicks();
    const std::int64_t tornBefore = client.TornCopies();
    const auto start = Clock::now();
    for (int i = 0; i < 180; ++i) {
        std::this_thread::sleep_until(start + i * 1000ms / 60);
        feed.Tick();
    }
    ASSERT_TRUE(caughtUp()) << "the last tick was never delivered";
    stop.request_stop();
    monitor.join();
    for (std::size_t i = first; i < ticks.size(); ++i)
        EXPECT_GT(ticks[i], ticks[i - 1]) << "at sample " << i;
    const auto delivered = static_cast<std::int64_t>(ticks.size() - first);
    const std::int64_t missed = client.MissedTicks() - missedBefore;
    EXPECT_EQ(delivered + missed, 180) << delivered << " delivered, " << missed << " missed";
    EXPECT_LE(client.TornCopies() - tornBefore, missed);
    RecordProperty("missed", static_cast<int>(missed));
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
    const std::int64_t missedBefore = run.Client->MissedTicks();
    Play(feed, run, 60, true);
    EXPECT_EQ(run.Client->MissedTicks(), missedBefore);
    EXPECT_EQ(run.Client->RawSessionDataQueue().Count(), 0u);
}
