#pragma once
// Background work that a host starts and stops with the application.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace Platform::Hosting {

class IHostedService {
public:
    virtual ~IHostedService() = default;
    /// Starts the work and returns without waiting for it to finish.
    virtual void StartAsync(std::stop_token cancellation) = 0;
    /// Stops the work; returns when it has ended or when `cancellation` is cancelled (the host's stop time-out).
    virtual void StopAsync(std::stop_token cancellation) = 0;
};

/// A hosted service whose work is one long-running loop on its own thread. `ExecuteAsync` receives a token that
/// is cancelled when the service stops; it should return promptly then.
class BackgroundService : public IHostedService {
public:
    ~BackgroundService() override;

    void StartAsync(std::stop_token cancellation) override;
    /// Cancels the loop and waits for it to end, at most until `cancellation` is cancelled.
    void StopAsync(std::stop_token cancellation) override;

protected:
    virtual void ExecuteAsync(std::stop_token stoppingToken) = 0;
    /// For derived destructors: stop and join the loop before the derived members it uses go away.
    void StopAndJoin() noexcept;

private:
    std::jthread m_thread;
    std::mutex m_mutex;
    std::condition_variable_any m_ended;
    bool m_running = false;
};

} // namespace Platform::Hosting
