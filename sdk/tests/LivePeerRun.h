#pragma once
// A live client monitoring names of its own on a thread of its own, against a publisher that is not ours
// (RawSimulatorFeed), with what its handlers saw and when; shared by the tests of such publishers.
#include "sdk/TelemetryClient.h"
#include "sdk/client/DynamicTelemetryData.h"

#include "tests/support/RawSimulatorFeed.h"
#include "tests/support/SharedMemoryNames.h"

#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Quorvane::TestSupport {

using namespace Tallowmere::Corvexa;
using namespace std::chrono_literals;
using PeerClient = TelemetryClient<DynamicTelemetryData>;
using PeerClock = std::chrono::steady_clock;

// A client monitoring its own names on a thread of its own, with what its handlers saw and when.
class PeerRun {
public:
    // Samples go to the handler on the data thread (Synchronous): a sample is counted as the reader takes it,
    // never behind a queue, so that a count that grew after a tick was published means that tick was read.
    explicit PeerRun(bool rawHandler = true, std::function<void(const std::string&)> onText = {},
                     TelemetryDeliveryMode delivery = TelemetryDeliveryMode::Synchronous) {
        ClientOptions names;
        names.DeliveryMode = delivery;
        names.LiveMemMapFileName = Mem;
        names.LiveDataValidEventName = Ev;
        auto [logger, sink] = Platform::Logging::CapturingSink::Create();
        Sink = sink;
        Client = std::make_unique<PeerClient>(logger, names);
        TelemetryHandlers<DynamicTelemetryData> h;
        h.OnTelemetryUpdate = [this](const DynamicTelemetryData&) {
            // On the data thread, with the record the sample was built from still in the provider's buffer.
            const auto tick = Client->Provider().GetVarValue("Tick");
            const int value = tick && tick->index() == 4 ? std::get<4>(*tick) : NoTick;
            Add([&] {
                ++m_samples;
                m_ticks.push_back(value);
            });
        };
        h.OnConnectStateChanged = [this](const ConnectState& s) {
            Add([&] { m_states.push_back({s, PeerClock::now()}); });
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
    template <typename Pred> bool WaitFor(Pred pred, PeerClock::duration timeout = 20s) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return pred(); });
    }
    int Samples() {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    /// The "Tick" of each sample's record, in order; `NoTick` for a sample whose record has no such variable.
    static constexpr int NoTick = -1;
    std::vector<int> SampleTicks() {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }
    // The connection states seen, and when the last one came.
    std::vector<ConnectState> States() {
        std::lock_guard lock(m_mutex);
        std::vector<ConnectState> s;
        for (const auto& [state, at] : m_states)
            s.push_back(state);
        return s;
    }
    PeerClock::time_point LastStateAt() {
        std::lock_guard lock(m_mutex);
        return m_states.empty() ? PeerClock::time_point{} : m_states.back().second;
    }
    bool LastStateIs(ConnectState s) {
        return !m_states.empty() && m_states.back().first == s; // under the lock, inside WaitFor
    }
    int SamplesUnlocked() const { return m_samples; }
    bool HasErrorUnlocked() const { return !m_errors.empty(); }
    std::size_t ErrorCountUnlocked() const { return m_errors.size(); }
    std::vector<std::string> Errors() {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    /// The looks at a source that still cannot be read, each told at Debug and none as an error.
    std::ptrdiff_t QuietLooks() const {
        const auto events = Sink->Events();
        return std::count_if(events.begin(), events.end(), [](const auto& e) {
            return e.RenderMessage() == "the live telemetry source still cannot be read";
        });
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
    std::shared_ptr<Platform::Logging::CapturingSink> Sink;
    std::unique_ptr<PeerClient> Client;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_samples = 0;
    std::vector<int> m_ticks;
    std::vector<std::pair<ConnectState, PeerClock::time_point>> m_states;
    std::vector<std::string> m_errors;
    std::vector<std::string> m_texts;
    std::stop_source m_stop;
    std::jthread m_monitor;
};

// Ticks at 60 Hz on a fixed schedule; with `lockstep` each tick waits (bounded) for the sample of the last,
// so that a reader held up on a loaded machine does not miss one and the test looks at the protocol alone.
inline void Play(RawSimulatorFeed& feed, PeerRun& run, int ticks, bool lockstep) {
    const auto start = PeerClock::now();
    for (int i = 0; i < ticks; ++i) {
        std::this_thread::sleep_until(start + i * 1000ms / 60);
        const int before = run.Samples();
        feed.Tick();
        if (lockstep) {
            ASSERT_TRUE(run.WaitFor([&] { return run.SamplesUnlocked() > before; }, 10s)) << i;
        }
    }
}

// Ticks at 60 Hz until the client reports Connected: a publisher without a lock counts as there once the
// client has seen its ticks advance.
inline ::testing::AssertionResult TickUntilConnected(RawSimulatorFeed& feed, PeerRun& run) {
    const auto limit = PeerClock::now() + 20s;
    while (PeerClock::now() < limit) {
        feed.Tick();
        if (run.WaitFor([&] { return run.LastStateIs(ConnectState::Connected); }, 16ms))
            return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "never connected";
}

} // namespace Quorvane::TestSupport
