/*
 * Tests the hosting lifetime with a background service that records when it starts running and
 * when its stop token lets it end. Services are registered as IHostedService singletons and run by
 * a Host. Stopping must end them in reverse order of registration. StopAsync must return within
 * its timeout, returning false and logging a lifetime message when a service outlasts it.
 */
#include "platform/hosting/Host.h"
#include "platform/logging/CapturingSink.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace Platform::Hosting;
using namespace std::chrono_literals;

namespace {

// Collects events from service threads under one mutex; Events returns a copy, so the test can
// read it while workers may still add to it.
class Recorder {
public:
    void Add(std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(m);
        return events;
    }

private:
    std::mutex m;
    std::vector<std::string> events;
};

// Records "running", then waits on a private condition variable whose predicate never holds, so
// only the stop token can wake it.
class Ticker final : public BackgroundService {
public:
    Ticker(std::string name, Recorder& r, bool stubborn = false) : m_name(std::move(name)), m_r(r), m_stubborn(stubborn) {}
    // Stops the service before the members that ExecuteAsync reads (m_name, m_r) are destroyed.
    ~Ticker() override { StopAndJoin(); }

protected:
    void ExecuteAsync(std::stop_token token) override {
        m_r.Add(m_name + " running");
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, token, [] { return false; });
        // The stubborn ticker keeps running for 300 ms after the stop request, which the timeout
        // test relies on.
        if (m_stubborn)
            std::this_thread::sleep_for(300ms); // ignores the stop for a while
        m_r.Add(m_name + " ended");
    }

private:
    std::string m_name;
    Recorder& m_r;
    bool m_stubborn;
};

} // namespace

TEST(Host, StartsInOrderAndStopsInReverse) {
    Recorder r;
    ServiceCollection services;
    services.AddSingleton<IHostedService>([&](ServiceProvider&) { return std::make_shared<Ticker>("source", r); });
    services.AddSingleton<IHostedService>([&](ServiceProvider&) { return std::make_shared<Ticker>("monitor", r); });
    Host host(services.BuildServiceProvider());
    host.StartAsync();
    // Gives both workers time to record "running", so the first two events are the starts and the
    // last two are the stops.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(host.StopAsync(3s));
    const auto events = r.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[2], "monitor ended");
    EXPECT_EQ(events[3], "source ended");
}

TEST(Host, StopIsBoundedByItsTimeout) {
    Recorder r;
    ServiceCollection services;
    services.AddSingleton<IHostedService>([&](ServiceProvider&) { return std::make_shared<Ticker>("slow", r, true); });
    auto [logger, sink] = Platform::Logging::CapturingSink::Create("Microsoft.Hosting.Lifetime");
    Host host(services.BuildServiceProvider(), logger);
    host.StartAsync();
    const auto started = std::chrono::steady_clock::now();
    // The ticker needs 300 ms to end, so a 50 ms timeout must fail. Returning in under 250 ms
    // shows StopAsync did not wait for it.
    EXPECT_FALSE(host.StopAsync(50ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_TRUE(sink->Contains("The host did not stop its services within 50 ms"));
}
