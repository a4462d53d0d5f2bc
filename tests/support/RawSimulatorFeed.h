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
#include <array>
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
        // 0 or more: the header names this offset for every buffer from the start, while the records go to
        // the buffers' real places (a publisher whose header lies about where its buffers are).
        std::int32_t ClaimedBufOffset = -1;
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
        m_liveSize = m_size;
        for (int i = 0; i < m_options.NumBuf; ++i)
            m_bufOffset[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
                firstBuffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_bufLen));
        m_claimedBufOffset = m_options.ClaimedBufOffset;
        WriteHeader();
        WriteVarHeaders();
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
    /// The buffers are where this feed made them, whatever its header says now; of an object cut short
    /// (`Shrink`), only the bytes still there are written, the tick included when it is.
    void Tick() {
        const std::int32_t tick = ++m_lastTick;
        std::size_t lowest = 0;
        for (std::size_t i = 1; i < static_cast<std::size_t>(m_options.NumBuf); ++i)
            if (m_bufTick[i] < m_bufTick[lowest])
                lowest = i;
        Platform::Os::FullMemoryBarrier();
        std::byte record[4];
        std::memcpy(record, &tick, sizeof tick);
        const auto at = static_cast<std::size_t>(m_bufOffset[lowest]);
        for (std::size_t i = 0; i < 4 && at + i < m_liveSize; ++i)
            m_image[at + i] = record[i];
        for (int i = 0; i < m_options.FillBytes && at + 4 + static_cast<std::size_t>(i) < m_liveSize; ++i)
            m_image[at + 4 + static_cast<std::size_t>(i)] = FillByte(tick, i);
        Platform::Os::FullMemoryBarrier();
        m_bufTick[lowest] = tick;
        if (VarBuf(static_cast<int>(lowest)) + 4 <= m_liveSize)
            __atomic_store_n(reinterpret_cast<std::int32_t*>(m_image + VarBuf(static_cast<int>(lowest))),
                             tick, __ATOMIC_RELEASE);
        Announce();
    }
    std::int32_t LastTick() const noexcept { return m_lastTick; }

    /// Writes `text` and a NUL into the session area (cut to fit) and raises the session counter.
    void SetSessionText(std::string_view text) {
        m_sessionText = text;
        WriteSessionText();
        Platform::Os::FullMemoryBarrier();
        ++m_sessionUpdate;
        Put(12, m_sessionUpdate);
    }

    /// Cuts the telemetry object down to `bytes` (at least 8, so that the connected bit stays writable), as a
    /// publisher that shrinks its object under its readers. Ticks may go on: they write what is left.
    void Shrink(std::size_t bytes) {
        const std::size_t size = std::max<std::size_t>(bytes, 8);
        if (::ftruncate(m_memFd, static_cast<off_t>(size)) != 0)
            throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
        m_liveSize = std::min(size, m_size);
    }
    /// Grows a shrunk object back to its size and writes again what the cut took: the header, the variable
    /// headers and the session text. The records come back with the next ticks.
    void Regrow() {
        if (::ftruncate(m_memFd, static_cast<off_t>(m_size)) != 0)
            throw std::runtime_error(std::string("ftruncate: ") + std::strerror(errno));
        m_liveSize = m_size;
        WriteVarHeaders();
        WriteSessionText();
        Platform::Os::FullMemoryBarrier();
        WriteHeader();
    }

    /// Overwrites the header with zeros, as an object regrown and not yet rewritten reads; ticks go on (each
    /// raises its buffer's tick there). `WriteHeader` writes it again.
    void ZeroHeader() noexcept {
        for (std::size_t at = 0; at < kHeaderSize; at += 4)
            Put(at, 0);
    }
    /// Writes the whole header: the layout, the buffers' offsets (or the claimed one), their ticks, the
    /// session counter and the connected bit.
    void WriteHeader() noexcept {
        Put(0, 2);                                                 // ver
        Put(8, 60);                                                // tickRate
        Put(12, m_sessionUpdate);                                  // sessionInfoUpdate
        Put(16, static_cast<std::int32_t>(m_options.SessionArea)); // sessionInfoLen
        Put(20, static_cast<std::int32_t>(m_sessionOffset));       // sessionInfoOffset
        Put(24, 2);                                                // numVars
        Put(28, static_cast<std::int32_t>(kHeaderSize));           // varHeaderOffset
        Put(32, m_options.NumBuf);                                 // numBuf
        Put(36, m_bufLen);                                         // bufLen
        for (int i = 0; i < m_options.NumBuf; ++i) {
            Put(VarBuf(i), m_bufTick[static_cast<std::size_t>(i)]);
            Put(VarBuf(i) + 4,
                m_claimedBufOffset >= 0 ? m_claimedBufOffset : m_bufOffset[static_cast<std::size_t>(i)]);
        }
        Put(4, m_connected ? 1 : 0); // status
    }
    /// From now on the header names `offset` for every buffer (-1: their real places again); the records
    /// still go to the real places.
    void ClaimBufferOffset(std::int32_t offset) noexcept {
        m_claimedBufOffset = offset;
        for (int i = 0; i < m_options.NumBuf; ++i)
            Put(VarBuf(i) + 4, offset >= 0 ? offset : m_bufOffset[static_cast<std::size_t>(i)]);
    }
    /// Moves variable `index` (0 "Tick", 1 "Fill") to `offset` of the record; a reader rereads the variable
    /// headers when it opens the object or the record length changes.
    void MoveVariable(int index, std::int32_t offset) noexcept {
        Put(kHeaderSize + static_cast<std::size_t>(index) * kVarHeaderSize + 4, offset);
    }
    /// The size the object was made with, and the offset and length of its last buffer.
    std::size_t ObjectSize() const noexcept { return m_size; }
    std::size_t LastBufferOffset() const noexcept {
        return static_cast<std::size_t>(m_bufOffset[static_cast<std::size_t>(m_options.NumBuf - 1)]);
    }
    std::int32_t BufLen() const noexcept { return m_bufLen; }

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
        m_connected = connected;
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
    void WriteVarHeaders() noexcept {
        // Two variable headers: type, offset, count, countAsTime and pad, then name, desc and unit.
        PutVar(0, 2 /* int */, 0, 1, "Tick", "tick of the record");
        PutVar(1, 0 /* char */, 4, m_options.FillBytes, "Fill", "bytes derived from the tick");
    }
    void WriteSessionText() noexcept {
        const std::size_t n =
            std::min(m_sessionText.size(), m_options.SessionArea > 0 ? m_options.SessionArea - 1 : 0);
        std::memcpy(m_image + m_sessionOffset, m_sessionText.data(), n);
        if (m_options.SessionArea > 0)
            m_image[m_sessionOffset + n] = std::byte{0};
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
    // What this feed publishes, kept here so that a header overwritten or cut can be written again.
    std::array<std::int32_t, 4> m_bufOffset{};
    std::array<std::int32_t, 4> m_bufTick{};
    std::int32_t m_claimedBufOffset = -1;
    std::int32_t m_sessionUpdate = 0;
    std::string m_sessionText;
    bool m_connected = false;
    std::size_t m_liveSize = 0; // the object's size now (it may have been cut)
};

} // namespace Quorvane::TestSupport
