#pragma once
// Plays the simulator's part on the live feed: creates the named shared memory and the data-valid event, lays
// out the header, the variable headers, the session-information area and the rotating record buffers, and
// publishes records in one of two layouts.
//
// `Stamped` writes every field a reader may look at:
//
//   1. stamp the next buffer's `tickCountBegin` with the new tick, full fence;
//   2. write the record;
//   3. full fence, set the buffer's `tickCount`, then `curBufTickCount` and `curBuf`;
//   4. set the data-valid event.
//
// A reader that reads `tickCount` before its copy and `tickCountBegin` after it sees them differ whenever the
// writer touched the buffer in between.
//
// `Simulator` writes what the simulator really writes: `curBuf`, `curBufTickCount`, `tickCountBegin` and `pad`
// stay 0. It fills the buffer with the lowest `tickCount` (the first such one), and raises that buffer's
// `tickCount` after the data, behind a full fence; then it sets the event.
//
// The connected bit of `status` is set while the publisher is connected and cleared when it disconnects or
// goes; both objects are removed when it goes. Its objects hold the producer lock of SharedMemoryWriter while it
// lives, so readers notice a publisher that was killed, and a new publisher takes over the objects of a dead
// one.
//
// Not thread-safe: one thread publishes. Readers in other threads or processes read concurrently.
#include "tools/livefeed/IbtRecording.h"

#include "platform/os/NamedEventWriter.h"
#include "platform/os/SharedMemoryWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace Quorvane::Tools::LiveFeed {

/// Which header fields the publisher writes (see above).
enum class LiveFeedLayout {
    Stamped,   // `curBuf`, `curBufTickCount` and `tickCountBegin` as well
    Simulator, // only `tickCount` and `bufOffset` of each buffer, as the simulator does
};

/// "stamped" or "simulator".
const char* ToString(LiveFeedLayout layout) noexcept;

struct LiveFeedOptions {
    std::string MemMapFileName = "Local\\IRSDKMemMapFileName";
    std::string DataValidEventName = "Local\\IRSDKDataValidEvent";
    /// Rotating buffers, 1 to 4 (ArgumentOutOfRangeException("NumBuf") otherwise).
    std::int32_t NumBuf = 3;
    /// Replace objects of these names even while another publisher runs (objects of a dead publisher are
    /// replaced anyway).
    bool ReplaceExisting = false;
    LiveFeedLayout Layout = LiveFeedLayout::Stamped;
};

class LiveFeedPublisher {
public:
    /// Creates both objects with the layout of `recording` (its header fields, variable headers, session area
    /// and record length) and connects. Throws what SharedMemoryWriter throws (IOException when the objects
    /// exist).
    LiveFeedPublisher(const IbtRecording& recording, LiveFeedOptions options = {});
    /// Disconnects, then removes both objects.
    ~LiveFeedPublisher();
    LiveFeedPublisher(const LiveFeedPublisher&) = delete;
    LiveFeedPublisher& operator=(const LiveFeedPublisher&) = delete;

    /// Sets or clears the connected bit, then sets the event so that waiting readers look.
    void Connect();
    void Disconnect();
    bool IsConnected() const noexcept;

    /// Publishes `record` (BufLen() bytes, else ArgumentOutOfRangeException("record")) as tick `tick` into
    /// the next buffer: the whole protocol above.
    void Publish(std::span<const std::byte> record, std::int32_t tick);
    /// The protocol in its steps, for tests that catch the writer in the middle of a record:
    /// `BeginRecord` picks the next buffer (stamping its `tickCountBegin` in the stamped layout) and returns
    /// its index, `WriteRecord` writes bytes at `offset` of that buffer, `EndRecord` sets its `tickCount`
    /// (and in the stamped layout makes it `curBuf`) and signals.
    int BeginRecord(std::int32_t tick);
    void WriteRecord(int buffer, std::span<const std::byte> bytes, std::int64_t offset = 0);
    void EndRecord(int buffer, std::int32_t tick);

    /// Plays `recording` at `rateHz` records per second from tick `firstTick` on, record after record (and
    /// again from the first with `loop`; the ticks go on counting), until the last record or until `stop`
    /// becomes true; `stop` is looked at at least every 20 ms. A publisher held up by more than half a period
    /// goes on from now rather than sending the records it owes in a burst. Returns the records published.
    std::int64_t Play(const IbtRecording& recording, double rateHz, bool loop, const std::atomic<bool>& stop,
                      std::int32_t firstTick = 1);

    std::int32_t BufLen() const noexcept { return m_bufLen; }
    std::int32_t NumBuf() const noexcept { return m_numBuf; }
    LiveFeedLayout Layout() const noexcept { return m_layout; }
    /// The tick of the record published last; 0 before the first.
    std::int32_t LastTick() const noexcept { return m_lastTick; }
    /// The image's layout as the publisher wrote it.
    Tallowmere::Corvexa::irSDKDefines::irsdk_header Header() const noexcept;

    Platform::Os::SharedMemoryWriter& Memory() noexcept { return m_memory; }
    Platform::Os::NamedEventWriter& Event() noexcept { return m_event; }

private:
    Tallowmere::Corvexa::irSDKDefines::irsdk_header* HeaderInImage() noexcept;
    std::int32_t TickOf(int buffer) const noexcept;

    std::int32_t m_bufLen;
    std::int32_t m_numBuf;
    LiveFeedLayout m_layout;
    Platform::Os::SharedMemoryWriter m_memory;
    Platform::Os::NamedEventWriter m_event;
    int m_nextBuffer = 0;
    std::int32_t m_lastTick = 0;
};

} // namespace Quorvane::Tools::LiveFeed
