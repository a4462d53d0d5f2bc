/*
 * Starts the hosted services in registration order and stops them in reverse under one deadline. A
 * timer thread enforces the deadline by cancelling the token that every stop receives. Stop
 * failures are logged, not thrown.
 */
#include "platform/hosting/Host.h"


namespace Platform::Hosting {

Host::Host(std::shared_ptr<ServiceProvider> services, Logging::Logger lifetimeLogger)
    : m_services(std::move(services)), m_logger(std::move(lifetimeLogger)) {}

Host::~Host() = default;

void Host::StartAsync() {
    // A service is recorded only once its start returns, so one whose start throws is never
    // stopped, while the ones before it are.
    for (auto& service : m_services->GetServices<IHostedService>()) {
        service->StartAsync({});
        m_started.push_back(service);
    }
    m_logger.LogInformation("Application started.");
}

bool Host::StopAsync(std::chrono::milliseconds timeout) {
    m_logger.LogInformation("Application is shutting down...");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::stop_source expired;
    // The deadline is enforced by a small timer thread that cancels the token the services were given.
    std::jthread timer([&expired, deadline](std::stop_token done) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // The predicate never holds, so the wait ends only at the deadline or when the timer is
        // asked to stop.
        cv.wait_until(lock, done, deadline, [] { return false; });
        if (!done.stop_requested())
            expired.request_stop();
    });
    for (auto it = m_started.rbegin(); it != m_started.rend(); ++it) {
        try {
            (*it)->StopAsync(expired.get_token());
        } catch (...) {
            m_logger.LogError(std::current_exception(), "Hosted service failed to stop");
        }
    }
    m_started.clear();
    // Example: with 500 ms and a first stop that takes 700 ms, later services get an
    // already-cancelled token and false is returned.
    const bool inTime = !expired.stop_requested();
    timer.request_stop();
    if (!inTime)
        m_logger.LogWarning("The host did not stop its services within {Timeout} ms", timeout.count());
    return inTime;
}

} // namespace Platform::Hosting
