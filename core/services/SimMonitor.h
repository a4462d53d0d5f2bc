#pragma once
// Tells whether a simulator session is running: probes the simulator's live shared memory at once and then
// every 2 seconds, and reports changes only (a log line "iRacing session active: {Active}" and `Changed`).
//
// A hosted background service: the host's StartAsync runs the probe loop on a thread of its own, and
// StopAsync ends it promptly (the wait between probes wakes on the stop token). The loop keeps to a fixed
// schedule and, like a periodic timer, keeps at most one pending tick: a slow probe is followed by one probe
// at once and then by the schedule again, never by a burst.
#include "core/services/ISimMonitor.h"

#include "sdk/data_providers/LivePublisherWatch.h"

#include "platform/hosting/HostedService.h"
#include "platform/logging/Logger.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <utility>

namespace Quorvane::Core::Services {

class SimMonitor final : public ISimMonitor, public Platform::Hosting::BackgroundService {
public:
    static constexpr std::chrono::milliseconds DefaultInterval{2000};

    /// `memMapFileName` and `interval` are the simulator's name and 2 s unless given (tests give their own).
    /// Throws ArgumentOutOfRangeException("interval") for an interval that is not positive.
    explicit SimMonitor(Platform::Logging::Logger logger,
                        std::string memMapFileName = DefaultMemMapFileName(),
                        std::chrono::milliseconds interval = DefaultInterval);
    /// Stops the loop.
    ~SimMonitor() override;
    SimMonitor(const SimMonitor&) = delete;
    SimMonitor& operator=(const SimMonitor&) = delete;

    bool IsActive() const noexcept override { return m_isActive.load(std::memory_order_acquire); }

    /// One probe: whether the shared memory exists, its status has the connected bit and its publisher is still
    /// there: it holds the object's lock, or, for a publisher that takes none, a buffer's tick changed within
    /// the last 2 s (so such a publisher is seen from the second probe on; one that was killed leaves its
    /// object behind). Never throws; a missing object is quietly false, any other failure is logged at Debug
    /// and false.
    bool Probe();

    static std::string DefaultMemMapFileName();

protected:
    /// The loop, until `stoppingToken` is stopped.
    void ExecuteAsync(std::stop_token stoppingToken) override;

private:
    void ProbeAndReport();

    Platform::Logging::Logger m_logger;
    std::string m_memMapFileName;
    std::chrono::milliseconds m_interval;
    std::atomic<bool> m_isActive{false};
    std::mutex m_watchMutex; // probes from the loop and from callers
    Tallowmere::Corvexa::DataProviders::LivePublisherWatch m_watch;
    std::pair<std::uint64_t, std::uint64_t> m_watchedObject{};
    std::mutex m_waitMutex;
    std::condition_variable_any m_wake;
};

} // namespace Quorvane::Core::Services
