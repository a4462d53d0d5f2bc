#pragma once
// A live-feed publisher written with POSIX calls only, as a program we did not write would publish the
// simulator's layout into /dev/shm: shm_open, ftruncate and mmap, the simulator's header with only
// `tickCount` and `bufOffset` of each buffer, the lowest-tick buffer filled and its tick raised after the data.
// It takes no lock on its objects, and it signals the data-valid event's number with a futex wake, without
// one, or not at all. Header-only, so that tests of every library and the rawsimfeed program can use it.
//
// Not thread-safe: one thread publishes; readers in other threads or processes read concurrently.
#include "platform/os/MemoryBarrier.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Quorvane::TestSupport {

class RawSimulatorFeed {
public:
    /// How a published tick is announced on the event's number.
    enum class Signal {
        Wake,   // the number is raised and its waiters are woken (FUTEX_WAKE)
        NoWake, // the number is raised, nobody is woken
        None,   // the number is never touched
    };

    struct Options {
        std::string MemName;   // "Local\X" (or "X"): the object "/X"
        std::string EventName; // the same for the event
        int NumBuf = 3;
        int FillBytes = 240;              // the record is the int "Tick" and a char[FillBytes] "Fill"
        std::size_t SessionArea = 4096;   // bytes of the session-information area
        Signal Signalling = Signal::Wake;
    };

    explicit RawSimulatorFeed(Options options) : m_options(std::move(options)) {
        m_bufLen = 4 + m_options.FillBytes;
        const std::size_t sessionOffset = kHeaderSize + 2 * kVarHeaderSize;
        m_sessionOffset = sessionOffset;
        const std::size_t firstBuffer = (sessionOffset + m_options.SessionArea + 15) / 16 * 16;
        m_size = firstBuffer + static_cast<std::size_t>(m_options.NumBuf) * static_cast<std::size_t>(m_bufLen);
        m_memFd = Create(ObjectName(m_options.MemName), m_size);
        m_eventFd = Create(ObjectName(m_options.EventName), sizeof(std::uint32_t));
        m_image = static_cast<std::byte*>(Map(m_memFd, m_size));
        m_word = static_cast<std::uint32_t*>(Map(m_eventFd, sizeof(std::uint32_t)));

        // The header, field by field at the simulator's offsets.
        Put(0, 2);                                                    // ver
        Put(8, 60);                                                   // tickRate
        Put(12, 1);                                                   // sessionInfoUpdate
        Put(16, static_cast<std::int32_t>(m_options.SessionArea));   // sessionInfoLen
        Put(20, static_cast<std::int32_t>(sessionOffset));            // sessionInfoOffset
        Put(24, 2);                                                   // numVars
        Put(28, static_cast<std::int32_t>(kHeaderSize));              // varHeaderOffset
        Put(32, m_options.NumBuf);                                    // numBuf
        Put(36, m_bufLen);                                            // bufLen
        for (int i = 0; i < m_options.NumBuf; ++i)
            Put(VarBuf(i) + 4, static_cast<std::int32_t>(firstBuffer + static_cast<std::size_t>(i) * m_bufLen));
        // Two variable headers: type, offset, count, countAsTime and pad, then name, desc and unit.
        PutVar(0, 2 /* int */, 0, 1, "Tick", "tick of the record");
        PutVar(1, 0 /* char */, 4, m_options.FillBytes, "Fill", "bytes derived from the tick");
        SetSessionText("---\nWeekendInfo:\n TrackName: raw\n...\n");
        SetConnected(true);
    }

    ~RawSimulatorFeed() {
        if (m_image)
            SetConnected(false);
        if (m_image)
            ::munmap(m_image, m_size);
        if (m_word)
            ::munmap(m_word, sizeof(std::uint32_t));
        ::close(m_memFd);
        ::close(m_eventFd);
        ::shm_unlink(ObjectName(m_options.MemName).c_str());
        ::shm_unlink(ObjectName(m_options.EventName).c_str());
    }
    RawSimulatorFeed(const RawSimulatorFeed&) = delete;
    RawSimulatorFeed& operator=(const RawSimulatorFeed&) = delete;

    /// Publishes the next tick (1, 2, ...): fills the buffer with the lowest tick, raises its tick, signals.
    void Tick() {
        const std::int32_t tick = ++m_lastTick;
        int lowest = 0;
        for (int i = 1; i < m_options.NumBuf; ++i)
            if (Get(VarBuf(i)) < Get(VarBuf(lowest)))
                lowest = i;
        Platform::Os::FullMemoryBarrier();
        std::byte* record = m_image + Get(VarBuf(lowest) + 4);
        std::memcpy(record, &tick, sizeof tick);
        for (int i = 0; i < m_options.FillBytes; ++i)
            record[4 + i] = FillByte(tick, i);
        Platform::Os::FullMemoryBarrier();
        __atomic_store_n(reinterpret_cast<std::int32_t*>(m_image + VarBuf(lowest)), tick, __ATOMIC_RELEASE);
        Announce();
    }
    std::int32_t LastTick() const noexcept { return m_lastTick; }

    /// Writes `text` and a NUL into the session area (cut to fit) and raises the session counter.
    void SetSessionText(std::string_view text) {
        const std::size_t n = std::min(text.size(), m_options.SessionArea > 0 ? m_options.SessionArea - 1 : 0);
        std::memcpy(m_image + m_sessionOffset, text.data(), n);
        if (m_options.SessionArea > 0)
            m_image[m_sessionOffset + n] = std::byte{0};
        Platform::Os::FullMemoryBarrier();
        Put(12, Get(12) + 1);
    }

    /// Cuts the telemetry object down to `bytes` (at least 8, so that the connected bit stays writable), as a
    /// publisher that shrinks its object under its readers; no tick may be published afterwards.
    void Shrink(std::size_t bytes) {
        if (::ftruncate(m_memFd, static_cast<off_t>(std::max<std::size_t>(bytes, 8))) != 0)
            throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
    }

    /// Cuts the telemetry object down to nothing and lets go of it, as a publisher that dies of the SIGBUS
    /// that follows: the object stays under its name, empty, until this feed is destroyed. No tick, session
    /// text or connected bit may be written afterwards.
    void CutToNothing() {
        if (::ftruncate(m_memFd, 0) != 0)
            throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
        ::munmap(m_image, m_size);
        m_image = nullptr;
    }

    void SetConnected(bool connected) {
        Put(4, connected ? 1 : 0);
        Announce();
    }

    /// The byte at `index` of the fill of `tick`'s record.
    static std::byte FillByte(std::int32_t tick, int index) noexcept {
        return static_cast<std::byte>((static_cast<std::uint32_t>(tick) * 31u + static_cast<std::uint32_t>(index)) &
                                      0xffu);
    }

private:
    static constexpr std::size_t kHeaderSize = 112;
    static constexpr std::size_t kVarHeaderSize = 144;

    static std::string ObjectName(const std::string& name) {
        const auto slash = name.find('\\');
        return "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
    }
    static int Create(const std::string& objectName, std::size_t size) {
        const int fd = ::shm_open(objectName.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("shm_open " + objectName + ": " + std::strerror(errno));
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int err = errno;
            ::close(fd);
            ::shm_unlink(objectName.c_str());
            throw std::runtime_error("ftruncate " + objectName + ": " + std::strerror(err));
        }
        return fd;
    }
    static void* Map(int fd, std::size_t size) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED)
            throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
        return p;
    }
    static constexpr std::size_t VarBuf(int i) { return 48 + static_cast<std::size_t>(i) * 16; }

    std::int32_t Get(std::size_t offset) const noexcept {
        return __atomic_load_n(reinterpret_cast<const std::int32_t*>(m_image + offset), __ATOMIC_RELAXED);
    }
    void Put(std::size_t offset, std::int32_t value) noexcept {
        __atomic_store_n(reinterpret_cast<std::int32_t*>(m_image + offset), value, __ATOMIC_SEQ_CST);
    }
    void PutVar(int index, std::int32_t type, std::int32_t offset, std::int32_t count, const char* name,
                const char* desc) noexcept {
        std::byte* h = m_image + kHeaderSize + static_cast<std::size_t>(index) * kVarHeaderSize;
        const std::int32_t fields[4] = {type, offset, count, 0};
        std::memcpy(h, fields, sizeof fields);
        std::memcpy(h + 16, name, std::strlen(name));
        std::memcpy(h + 48, desc, std::strlen(desc));
    }
    void Announce() noexcept {
        if (m_options.Signalling == Signal::None)
            return;
        __atomic_add_fetch(m_word, 1u, __ATOMIC_SEQ_CST);
        if (m_options.Signalling == Signal::Wake)
            ::syscall(SYS_futex, m_word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
    }

    Options m_options;
    std::int32_t m_bufLen = 0;
    std::size_t m_sessionOffset = 0;
    std::size_t m_size = 0;
    int m_memFd = -1;
    int m_eventFd = -1;
    std::byte* m_image = nullptr;
    std::uint32_t* m_word = nullptr;
    std::int32_t m_lastTick = 0;
};

} // namespace Quorvane::TestSupport
