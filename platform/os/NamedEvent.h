#pragma once
// A named event, wait side, in place of a Windows named event such as "Local\IRSDKDataValidEvent".
//
// The event is a 32-bit sequence number at the start of its own shared-memory object (named as SharedMemory
// names them, with the same ownership and permission checks). The producer (NamedEventWriter) increments it
// and wakes every waiter through a shared futex. A reader only waits: it remembers the last number it saw,
// and a wait is signalled as soon as the number differs from it, so a signal given while nobody waited is not
// lost, and several signals since the last wait count as one. The number is read through the object's
// descriptor, so a producer that truncates the object makes waits fail (`Failed`, EFAULT), never SIGBUS.
//
// Thread-safe. `Close` may run while other threads wait: they return `Failed` promptly, and the mapping stays
// until the last of them has returned. The futex wake that `Close` uses to cut those waits short may wake
// waiters in other processes too; they see an unchanged number and wait on, as the protocol allows.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Platform::Os {

enum class WaitResult {
    Signalled, // the number changed since the last wait
    TimedOut,  // it did not change within the time-out
    Failed,    // the event is closed, or the wait itself failed (see LastError)
};

/// "Signalled", "TimedOut" or "Failed".
const char* ToString(WaitResult result) noexcept;

/// How the last signal was noticed: a producer that raises the number without a futex wake is noticed only
/// when a wait's time-out (or a later wait) looks at the number again.
enum class SignalNotice {
    AtOnce,       // the number had changed already when the wait looked (or the futex found it changed)
    Woken,        // a futex wake ended the sleep, and the number had changed
    AfterTimeOut, // the sleep ran to its time-out and the number had changed meanwhile: a missed wake
};

class NamedEvent {
public:
    /// Opens the existing event `name` read-only. Throws FileNotFoundException when it does not exist,
    /// UnauthorizedAccessException for an untrusted object, InvalidDataException when it is shorter than 4
    /// bytes, ArgumentException for a bad name, IOException otherwise.
    explicit NamedEvent(const std::string& name);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    /// Waits up to `timeout` (not negative, else ArgumentOutOfRangeException("timeout")) for a signal.
    WaitResult Wait(std::chrono::nanoseconds timeout);
    /// Releases the event; later waits return `Failed`. Safe to call twice and while others wait.
    void Close() noexcept;
    bool IsClosed() const noexcept { return m_closed.load(std::memory_order_acquire); }

    /// How the last `Signalled` wait noticed its signal. Any thread.
    SignalNotice LastNotice() const noexcept {
        return static_cast<SignalNotice>(m_lastNotice.load(std::memory_order_relaxed));
    }
    /// The errno of the last wait that failed for a reason other than closing; 0 when none did.
    int LastError() const noexcept { return m_lastError.load(std::memory_order_relaxed); }
    const std::string& Name() const noexcept { return m_name; }

private:
    struct Mapping;

    std::string m_name;
    mutable std::mutex m_mutex; // guards m_mapping
    std::shared_ptr<Mapping> m_mapping;
    std::atomic<std::uint32_t> m_lastSeen{0};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_lastError{0};
    std::atomic<int> m_lastNotice{static_cast<int>(SignalNotice::AtOnce)};
};

namespace detail {
/// FUTEX_WAIT (shared) on `word` while it holds `expected`, for at most `timeout`; returns 0 or an errno
/// (ETIMEDOUT, EAGAIN, EINTR, ...).
int FutexWait(const std::uint32_t* word, std::uint32_t expected, std::chrono::nanoseconds timeout) noexcept;
/// FUTEX_WAKE (shared) of every waiter on `word`.
void FutexWakeAll(const std::uint32_t* word) noexcept;
/// An acquire load of the shared word.
inline std::uint32_t LoadShared(const std::uint32_t* word) noexcept {
    return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}
} // namespace detail

} // namespace Platform::Os
