/*
 * Runs ExecuteAsync on a jthread whose stop token is the service's stop signal; m_running and
 * m_ended let StopAsync wait for the loop to end, up to a deadline.
 */
#include "platform/hosting/HostedService.h"

namespace Platform::Hosting {

BackgroundService::~BackgroundService() { StopAndJoin(); }

void BackgroundService::StartAsync(std::stop_token) {
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread starts, so a StopAsync right after start waits instead of seeing a
        // finished loop.
        m_running = true;
    }
    m_thread = std::jthread([this](std::stop_token token) {
        try {
            ExecuteAsync(token);
        } catch (...) {
            // The loop's own error handling logs what it catches; a failure that escapes ends the loop only.
        }
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_ended.notify_all();
    });
}

void BackgroundService::StopAsync(std::stop_token cancellation) {
    if (!m_thread.joinable())
        return;
    m_thread.request_stop();
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, cancellation, [&] { return !m_running; });
    // Joined only when the loop has ended; after a cancelled wait the thread is left for the
    // destructor's StopAndJoin.
    if (!m_running) {
        lock.unlock();
        m_thread.join();
    }
}

void BackgroundService::StopAndJoin() noexcept {
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

} // namespace Platform::Hosting
