#include "platform/os/NamedEvent.h"

#include "platform/Exceptions.h"
#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform::Os {

const char* ToString(WaitResult result) noexcept {
    switch (result) {
    case WaitResult::Signalled:
        return "Signalled";
    case WaitResult::TimedOut:
        return "TimedOut";
    case WaitResult::Failed:
        return "Failed";
    }
    return "Failed";
}

namespace detail {

int FutexWait(const std::uint32_t* word, std::uint32_t expected, std::chrono::nanoseconds timeout) noexcept {
    const auto count = std::max<std::int64_t>(0, timeout.count());
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(count / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(count % 1'000'000'000);
    // No FUTEX_PRIVATE_FLAG: the word is shared with the producer's process.
    const long r = ::syscall(SYS_futex, word, FUTEX_WAIT, expected, &ts, nullptr, 0);
    return r == 0 ? 0 : errno;
}

void FutexWakeAll(const std::uint32_t* word) noexcept {
    ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

} // namespace detail

// The word is read through the descriptor and only waited on through the mapping: a producer may truncate
// its object, and a load from the mapping would then be SIGBUS, while the read comes back short and the
// kernel's futex wait fails with EFAULT.
struct NamedEvent::Mapping {
    void* Address = nullptr;
    std::size_t Length = 0;
    int Fd = -1;
    const std::uint32_t* Word() const noexcept { return static_cast<const std::uint32_t*>(Address); }
    bool Read(std::uint32_t& value) const noexcept {
        ssize_t n;
        do
            n = ::pread(Fd, &value, sizeof value, 0);
        while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(sizeof value);
    }
    ~Mapping() {
        if (Address)
            ::munmap(Address, Length);
        if (Fd >= 0)
            ::close(Fd);
    }
};

NamedEvent::NamedEvent(const std::string& name) : m_name(name) {
    const std::string objectName = SharedMemory::ObjectNameOf(name);
    const std::string what = "event '" + name + "' (" + objectName + ")";
    std::int64_t size = 0;
    const int fd = detail::OpenTrustedObject(objectName, O_RDONLY, what, size);
    if (size < static_cast<std::int64_t>(sizeof(std::uint32_t))) {
        ::close(fd);
        throw InvalidDataException("The " + what + " holds " + std::to_string(size) +
                                   " bytes; an event needs at least 4.");
    }
    auto mapping = std::make_shared<Mapping>();
    mapping->Fd = fd;
    mapping->Length = sizeof(std::uint32_t);
    void* p = ::mmap(nullptr, mapping->Length, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        detail::ThrowForErrno(errno, "map", what);
    mapping->Address = p;
    std::uint32_t now = 0;
    if (!mapping->Read(now))
        throw InvalidDataException("The " + what + " got shorter than 4 bytes while it was opened.");
    m_lastSeen.store(now, std::memory_order_relaxed);
    m_mapping = std::move(mapping);
}

NamedEvent::~NamedEvent() {
    Close();
}

void NamedEvent::Close() noexcept {
    std::shared_ptr<Mapping> mapping;
    {
        std::lock_guard lock(m_mutex);
        m_closed.store(true, std::memory_order_release);
        mapping = std::move(m_mapping);
    }
    // Cut short the waits of our other threads; each holds its own reference to the mapping.
    if (mapping)
        detail::FutexWakeAll(mapping->Word());
}

WaitResult NamedEvent::Wait(std::chrono::nanoseconds timeout) {
    if (timeout.count() < 0)
        throw ArgumentOutOfRangeException("timeout");
    std::shared_ptr<Mapping> mapping;
    {
        std::lock_guard lock(m_mutex);
        mapping = m_mapping;
    }
    if (!mapping)
        return WaitResult::Failed;
    const std::uint32_t* word = mapping->Word();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    SignalNotice notice = SignalNotice::AtOnce; // how the sleep before this look ended
    for (;;) {
        std::uint32_t seen = m_lastSeen.load(std::memory_order_relaxed);
        std::uint32_t now = 0;
        if (!mapping->Read(now)) {
            m_lastError.store(EFAULT, std::memory_order_relaxed);
            return WaitResult::Failed;
        }
        // Several threads may wait on one event; each change is taken by one of them.
        if (now != seen && m_lastSeen.compare_exchange_strong(seen, now, std::memory_order_relaxed)) {
            m_lastNotice.store(static_cast<int>(notice), std::memory_order_relaxed);
            return WaitResult::Signalled;
        }
        if (now != seen)
            continue; // another thread took that change; look again
        if (IsClosed())
            return WaitResult::Failed;
        const auto remaining = deadline - std::chrono::steady_clock::now();
        if (remaining <= std::chrono::nanoseconds::zero())
            return WaitResult::TimedOut;
        const int err = detail::FutexWait(word, seen, remaining);
        if (err != 0 && err != ETIMEDOUT && err != EAGAIN && err != EINTR) {
            m_lastError.store(err, std::memory_order_relaxed);
            return WaitResult::Failed;
        }
        notice = err == 0 ? SignalNotice::Woken : err == ETIMEDOUT ? SignalNotice::AfterTimeOut : SignalNotice::AtOnce;
        // Woken, timed out, interrupted or already changed: the loop looks at the number again.
    }
}

} // namespace Platform::Os
