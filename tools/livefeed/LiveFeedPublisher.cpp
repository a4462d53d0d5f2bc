/*
 * Lays out the shared-memory image a live telemetry reader expects from a recording and publishes
 * records into it. The constructor writes the header, the variable headers, the session area and
 * the offsets of NumBuf buffers starting at a 16-byte boundary, then connects. Publish runs
 * BeginRecord, WriteRecord and EndRecord, which pick a buffer, copy the record and raise its tick
 * behind fences; Play feeds it the recording's records on a steady clock. The fields readers poll
 * are stored with atomic builtins at byte offsets taken from offsetof.
 */
#include "tools/livefeed/LiveFeedPublisher.h"

#include "platform/Exceptions.h"
#include "platform/os/MemoryBarrier.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

namespace Quorvane::Tools::LiveFeed {

using namespace Tallowmere::Corvexa::irSDKDefines;

namespace {

constexpr std::int64_t kHeaderSize = sizeof(irsdk_header);
constexpr std::int64_t kVarHeaderSize = sizeof(irsdk_varHeader);

// Rounds up to a multiple of 16: 1000 becomes 1008, and 1008 stays 1008.
std::int64_t Align16(std::int64_t v) {
    return (v + 15) / 16 * 16;
}

std::int64_t SessionOffset(const IbtRecording& r) {
    return kHeaderSize + static_cast<std::int64_t>(r.VarHeaders().size()) * kVarHeaderSize;
}

// If the session area ends at 1544, the first buffer starts at 1552.
std::int64_t FirstBufferOffset(const IbtRecording& r) {
    return Align16(SessionOffset(r) + static_cast<std::int64_t>(r.SessionInfo().size()));
}

std::int32_t CheckedNumBuf(std::int32_t numBuf) {
    if (numBuf < 1 || numBuf > irsdk_header::MaxBufs)
        throw Platform::ArgumentOutOfRangeException("NumBuf");
    return numBuf;
}

// Byte offset of a field of varBuf[buffer], each entry taken as 16 bytes: buffer 2 gives
// offsetof(varBuf) + 32 + field.
constexpr std::int64_t VarBufField(int buffer, std::size_t field) {
    return static_cast<std::int64_t>(offsetof(irsdk_header, varBuf)) + buffer * 16 +
           static_cast<std::int64_t>(field);
}

} // namespace

const char* ToString(LiveFeedLayout layout) noexcept {
    return layout == LiveFeedLayout::Simulator ? "simulator" : "stamped";
}

// The size of m_memory uses m_bufLen and m_numBuf, which are ready only because they are declared
// before m_memory.
LiveFeedPublisher::LiveFeedPublisher(const IbtRecording& recording, LiveFeedOptions options)
    : m_bufLen(recording.BufLen()), m_numBuf(CheckedNumBuf(options.NumBuf)), m_layout(options.Layout),
      m_memory(options.MemMapFileName,
               FirstBufferOffset(recording) + static_cast<std::int64_t>(m_numBuf) * m_bufLen,
               options.ReplaceExisting),
      m_event(options.DataValidEventName, options.ReplaceExisting) {
    irsdk_header h{};
    const irsdk_header& file = recording.Header();
    h.ver = file.ver;
    // The connected bit stays clear while the image is laid out; Connect sets it at the end.
    h.status = 0;
    h.tickRate = recording.TickRate();
    h.sessionInfoUpdate = file.sessionInfoUpdate;
    h.sessionInfoLen = static_cast<std::int32_t>(recording.SessionInfo().size());
    h.sessionInfoOffset = static_cast<std::int32_t>(SessionOffset(recording));
    h.numVars = static_cast<std::int32_t>(recording.VarHeaders().size());
    h.varHeaderOffset = static_cast<std::int32_t>(kHeaderSize);
    h.numBuf = m_numBuf;
    h.bufLen = m_bufLen;
    // Before the first record every buffer is empty with tick 0 and the newest is the last one, so that the
    // first record goes to buffer 0. The simulator leaves `curBuf` 0.
    h.curBuf = m_layout == LiveFeedLayout::Stamped ? static_cast<std::uint8_t>(m_numBuf - 1) : 0;
    const std::int64_t first = FirstBufferOffset(recording);
    // Only the first m_numBuf entries get an offset; the others stay zero.
    for (int i = 0; i < m_numBuf; ++i)
        h.varBuf[i].bufOffset = static_cast<std::int32_t>(first + static_cast<std::int64_t>(i) * m_bufLen);
    m_memory.Write(0, std::as_bytes(std::span(&h, 1)));
    m_memory.Write(kHeaderSize, std::as_bytes(std::span(recording.VarHeaders())));
    m_memory.Write(h.sessionInfoOffset, std::as_bytes(std::span(recording.SessionInfo())));
    Connect();
}

LiveFeedPublisher::~LiveFeedPublisher() {
    Disconnect();
}

namespace {
std::int32_t* Int32At(std::byte* image, std::int64_t offset) {
    return reinterpret_cast<std::int32_t*>(image + offset);
}
} // namespace

void LiveFeedPublisher::Connect() {
    // One atomic store of the whole status word; the event then wakes readers that wait on it.
    __atomic_store_n(
        Int32At(m_memory.Data(), offsetof(irsdk_header, status)),
        static_cast<std::int32_t>(Tallowmere::Corvexa::DataProviders::irsdk_StatusField::irsdk_stConnected),
        __ATOMIC_SEQ_CST);
    m_event.Set();
}

void LiveFeedPublisher::Disconnect() {
    __atomic_store_n(Int32At(m_memory.Data(), offsetof(irsdk_header, status)), 0, __ATOMIC_SEQ_CST);
    m_event.Set();
}

bool LiveFeedPublisher::IsConnected() const noexcept {
    const auto* status =
        reinterpret_cast<const std::int32_t*>(m_memory.Data() + offsetof(irsdk_header, status));
    return (__atomic_load_n(status, __ATOMIC_SEQ_CST) & 1) != 0;
}

irsdk_header LiveFeedPublisher::Header() const noexcept {
    irsdk_header h;
    std::memcpy(&h, m_memory.Data(), sizeof h);
    return h;
}

int LiveFeedPublisher::BeginRecord(std::int32_t tick) {
    if (m_layout == LiveFeedLayout::Simulator) {
        // The buffer with the lowest tick, the first of equals. The fence keeps the data writes after the
        // raise of the previous record's tick, which readers rely on to see that this buffer is being filled.
        int lowest = 0;
        // Ticks {5, 3, 3} give buffer 1. Before the first record all ticks are 0, so the buffers
        // fill 0, 1, 2 in turn.
        for (int i = 1; i < m_numBuf; ++i)
            if (TickOf(i) < TickOf(lowest))
                lowest = i;
        Platform::Os::FullMemoryBarrier();
        return lowest;
    }
    // Round robin from 0, matching the constructor's curBuf of m_numBuf - 1, the buffer before 0:
    // with 3 buffers, records go to 0, 1, 2, 0.
    const int buffer = m_nextBuffer;
    m_nextBuffer = (m_nextBuffer + 1) % m_numBuf;
    // Relaxed suffices because the full fence after it orders the stamp before every data write.
    __atomic_store_n(Int32At(m_memory.Data(), VarBufField(buffer, offsetof(irsdk_varBuf, tickCountBegin))),
                     tick, __ATOMIC_RELAXED);
    Platform::Os::FullMemoryBarrier();
    return buffer;
}

std::int32_t LiveFeedPublisher::TickOf(int buffer) const noexcept {
    return __atomic_load_n(
        reinterpret_cast<const std::int32_t*>(m_memory.Data() + VarBufField(buffer, offsetof(irsdk_varBuf, tickCount))),
        __ATOMIC_RELAXED);
}

void LiveFeedPublisher::WriteRecord(int buffer, std::span<const std::byte> bytes, std::int64_t offset) {
    if (buffer < 0 || buffer >= m_numBuf)
        throw Platform::ArgumentOutOfRangeException("buffer");
    // Compared as size against m_bufLen - offset so nothing overflows: bufLen 100, offset 90 and
    // 20 bytes fail as 20 > 10.
    if (offset < 0 || offset > m_bufLen || static_cast<std::int64_t>(bytes.size()) > m_bufLen - offset)
        throw Platform::ArgumentOutOfRangeException("offset");
    std::int32_t bufOffset = 0;
    // The buffer's position is read back from the image, where the constructor wrote it.
    std::memcpy(&bufOffset, m_memory.Data() + VarBufField(buffer, offsetof(irsdk_varBuf, bufOffset)),
                sizeof bufOffset);
    m_memory.Write(bufOffset + offset, bytes);
}

void LiveFeedPublisher::EndRecord(int buffer, std::int32_t tick) {
    if (buffer < 0 || buffer >= m_numBuf)
        throw Platform::ArgumentOutOfRangeException("buffer");
    Platform::Os::FullMemoryBarrier();
    std::byte* image = m_memory.Data();
    __atomic_store_n(Int32At(image, VarBufField(buffer, offsetof(irsdk_varBuf, tickCount))), tick,
                     __ATOMIC_RELEASE);
    if (m_layout == LiveFeedLayout::Stamped) {
        // curBuf is stored last, so a reader that acquires it and sees the new buffer also sees
        // the tickCount and curBufTickCount stored before it.
        __atomic_store_n(Int32At(image, offsetof(irsdk_header, curBufTickCount)), tick, __ATOMIC_RELEASE);
        __atomic_store_n(reinterpret_cast<std::uint8_t*>(image + offsetof(irsdk_header, curBuf)),
                         static_cast<std::uint8_t>(buffer), __ATOMIC_RELEASE);
    }
    m_lastTick = tick;
    m_event.Set();
}

void LiveFeedPublisher::Publish(std::span<const std::byte> record, std::int32_t tick) {
    if (record.size() != static_cast<std::size_t>(m_bufLen))
        throw Platform::ArgumentOutOfRangeException("record");
    const int buffer = BeginRecord(tick);
    WriteRecord(buffer, record);
    EndRecord(buffer, tick);
}

std::int64_t LiveFeedPublisher::Play(const IbtRecording& recording, double rateHz, bool loop,
                                     const std::atomic<bool>& stop, std::int32_t firstTick) {
    // !(rateHz > 0) also refuses NaN.
    if (!(rateHz > 0) || rateHz > 1e6)
        throw Platform::ArgumentOutOfRangeException("rateHz");
    if (recording.BufLen() != m_bufLen)
        throw Platform::ArgumentException("The recording's records are " +
                                              std::to_string(recording.BufLen()) +
                                              " bytes; this feed's are " + std::to_string(m_bufLen) + ".",
                                          "recording");
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration<double>(1.0 / rateHz);
    auto start = Clock::now();
    std::int64_t slot = 0; // records since `start`
    std::vector<std::byte> record(static_cast<std::size_t>(m_bufLen));
    std::int64_t published = 0;
    std::int64_t index = 0;
    std::int32_t tick = firstTick;
    while (!stop.load(std::memory_order_relaxed)) {
        // Checked before waiting: a loop goes back to record 0 while the tick keeps counting, and
        // a single pass ends without waiting out another slot.
        if (index == recording.RecordCount()) {
            if (!loop)
                break;
            index = 0;
        }
        // Each record has its slot on a fixed schedule, so that small oversleeps do not add up to drift. A
        // publisher held up by more than half a period starts a new schedule from now instead of catching up:
        // the simulator never sends a burst of records, and a burst would make readers miss ticks.
        auto due = start + std::chrono::duration_cast<Clock::duration>(period * static_cast<double>(slot));
        // At 60 Hz the period is about 16.7 ms, and slot 3 is due at start + 50 ms. If the loop
        // reaches it at start + 60 ms, it is 10 ms late, more than 8.3 ms, so the schedule
        // restarts with slot 0 due now.
        if (Clock::now() - due > period / 2) {
            start = due = Clock::now();
            slot = 0;
        }
        // Sleeps at most 20 ms at a time, so stop is seen soon even at a low rate such as 0.1 Hz,
        // whose period is 10 s.
        for (auto now = Clock::now(); now < due && !stop.load(std::memory_order_relaxed); now = Clock::now())
            std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(20)));
        if (stop.load(std::memory_order_relaxed))
            break;
        // An IOException for a truncated file ends Play here, after the records already published.
        recording.ReadRecord(index++, record);
        Publish(record, tick);
        // Goes through uint32 so there is no signed overflow: 2147483647 is followed by
        // -2147483648.
        tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) + 1u); // wraps like the simulator's
        ++published;
        ++slot;
    }
    return published;
}

} // namespace Quorvane::Tools::LiveFeed
