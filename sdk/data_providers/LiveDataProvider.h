#pragma once
// The data provider for the running simulator: it opens the simulator's named shared memory and data-valid
// event, copies the newest record buffer each time new data is signalled (with the base's torn-read check),
// and follows the simulator's tick numbers, so that records lost between two reads are counted and reported
// and a tick going backwards is noticed.
//
// Used by one task at a time (the client's data-processing task), like every provider. The shared memory is
// read through its descriptor (pread), never through a mapping, so a publisher that shrinks or truncates it
// gives an IOException instead of SIGBUS; its header is input from another process and every region it names
// is checked against the object's size by the base before it is read.
//
// The torn-copy and tick-gap warnings are logged at most once every 10 s, with the count of the events each
// line stands for; the counts themselves are kept whole (`TornCopies`, `TotalMissedTicks`). Events held back
// when a burst ends are written by the next quiet sample after the interval, by `FlushHeldLogLines` (the
// client calls it at a reconnection) or by disposal.
//
// Every header read is checked against the object's size at that moment (TelemetryLayout, with the file's
// checks where a file has the same region): the counts, the variable headers past the main header and inside
// the object, every buffer clear of both headers and inside the object, and each variable inside its
// buffer. A header that fails is an InvalidDataException from the read, before any record is taken by it, so
// a publisher whose buffers lie over the header, or that cut its object short behind a whole header, gives
// no sample. A header that reads as zeros describes nothing: it reads as not connected, gives no record and
// changes nothing of what the provider follows (the variables, the last tick).
//
// Whether the publisher is still there is `CheckSource`'s answer (see LivePublisherWatch): its lock where it
// holds one, else the progress of its ticks.
#include "sdk/data_providers/DataProviderBase.h"
#include "sdk/data_providers/LivePublisherWatch.h"

#include "platform/logging/LogRateLimiter.h"
#include "platform/os/NamedEvent.h"
#include "platform/os/SharedMemory.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Tallowmere::Corvexa::DataProviders {

class LiveDataProvider final : public DataProviderBase {
public:
    static constexpr const char* DefaultMemMapFileName = "Local\\IRSDKMemMapFileName";
    static constexpr const char* DefaultDataValidEventName = "Local\\IRSDKDataValidEvent";

    /// Nothing is opened until `OpenDataSource`. The names are the simulator's unless given (tests give their
    /// own).
    explicit LiveDataProvider(Platform::Logging::Logger logger,
                              std::string memMapFileName = DefaultMemMapFileName,
                              std::string dataValidEventName = DefaultDataValidEventName);
    ~LiveDataProvider() override;

    /// Opens the shared memory read-only, reads its header and opens the data-valid event. Throws
    /// FileNotFoundException when the shared memory or the event does not exist (the simulator is not
    /// running, or is still starting), UnauthorizedAccessException for objects that fail the ownership
    /// checks, InvalidDataException "The shared memory 'NAME' is not valid: ..." for a header whose layout
    /// does not fit the object, and the base's errors for a header that cannot be read. A failed call leaves
    /// the provider unopened; a repeated call first releases what an earlier one opened.
    void OpenDataSource() override;
    /// Copies the newest record. False (and a Warning) when it was torn on both attempts; false without a
    /// message when it is the record copied last (its tick unchanged), so that no record is taken twice;
    /// otherwise updates the tick tracking and returns true.
    bool ProcessNewData();
    /// Closes the event, then releases the image and the mapping. A second call does nothing.
    void DisposeAsync() override;

    /// Looks at the open object through the operating system (a few system calls): whether it is still the
    /// feed, and whether its publisher is still there (its lock, else its ticks advancing within 2 s; each
    /// call is one look, so a lock-less publisher is told apart only from the second call on: see
    /// `SourceUndecided`). Throws InvalidOperationException before `OpenDataSource`, ObjectDisposedException
    /// after disposal, IOException when the header cannot be read.
    LiveSourceState CheckSource();
    /// Whether the last `CheckSource` was the first look at a publisher that holds no lock, whose `Stalled`
    /// only means that there was nothing to compare its ticks with yet.
    bool SourceUndecided() const noexcept { return m_watch.Undecided(); }

    /// Whether the newest buffer holds a tick other than the last one copied (reads the header): whether a
    /// signal, or a look without one, brings a record not yet taken.
    bool HasNewTick();
    /// Whether waits look at the ticks every `PollInterval` instead of sleeping their whole time-out: until a
    /// signal has come with a futex wake, and again once the publisher was found to raise its event without
    /// one, or not to signal it at all. A new `OpenDataSource` starts looking again, so that the first ticks
    /// of a publisher without a wake are not slept through. Set by LiveDataProviderAsyncHelper, which also
    /// marks the publisher's way of signalling as known (`SignallingKnown`) when it sets it.
    bool PollsForTicks() const noexcept { return m_pollsForTicks; }
    bool SignallingKnown() const noexcept { return m_signallingKnown; }
    void SetPollsForTicks(bool polls) noexcept {
        m_pollsForTicks = polls;
        m_signallingKnown = true;
    }
    static constexpr std::chrono::milliseconds PollInterval{1};

    /// Writes the warnings held back by the rate limits (see above).
    void FlushHeldLogLines();

    /// Told the size of each gap in the tick sequence, on the calling task, inside `ProcessNewData`.
    std::function<void(std::int64_t)> MissedTicksCallback;

    /// The sum of all gaps so far (64-bit: hostile ticks cannot overflow it). Safe from any thread.
    std::int64_t TotalMissedTicks() const noexcept { return m_totalMissedTicks.load(std::memory_order_relaxed); }
    /// The copies refused as torn (after both attempts) so far. Safe from any thread.
    std::int64_t TornCopies() const noexcept { return m_tornCopies.load(std::memory_order_relaxed); }
    /// The tick of the last record copied; 0 means none yet. Opening a new object starts again from 0: a new
    /// publisher counts its own ticks.
    std::int32_t LastTick() const noexcept { return m_lastTick; }
    /// The opened data-valid event; null before `OpenDataSource` and after `DisposeAsync`. A caller that
    /// waits on it from another thread keeps it alive with this reference.
    std::shared_ptr<Platform::Os::NamedEvent> DataValidEvent() const noexcept { return m_dataValidEvent; }

    const std::string& MemMapFileName() const noexcept { return m_memMapFileName; }
    const std::string& DataValidEventName() const noexcept { return m_dataValidEventName; }

protected:
    void CheckLayout(const irSDKDefines::irsdk_header& header) override;
    void CheckVariables(const irSDKDefines::irsdk_header& header,
                        const VarHeaderDictionary& headers) override;

private:
    class SharedMemoryImage;

    void Release() noexcept;
    [[noreturn]] void ThrowInvalid(const std::string& reason) const;

    std::string m_memMapFileName;
    std::string m_dataValidEventName;
    std::unique_ptr<Platform::Os::SharedMemory> m_memory;
    SharedMemoryImage* m_image = nullptr; // owned by the base once installed
    std::shared_ptr<Platform::Os::NamedEvent> m_dataValidEvent;
    std::atomic<std::int64_t> m_totalMissedTicks{0};
    std::atomic<std::int64_t> m_tornCopies{0};
    std::int32_t m_lastTick = 0;
    bool m_copied = false; // whether a record was taken from this object (its tick may be 0)
    bool m_pollsForTicks = true;
    bool m_signallingKnown = false;
    LivePublisherWatch m_watch;
    Platform::Logging::LogRateLimiter m_tornLog;
    Platform::Logging::LogRateLimiter m_gapLog;
};

} // namespace Tallowmere::Corvexa::DataProviders
