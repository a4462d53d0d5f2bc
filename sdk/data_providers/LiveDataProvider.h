#pragma once
// The data provider for the running simulator: it opens the simulator's named shared memory and data-valid
// event, copies the newest record buffer each time new data is signalled (with the base's torn-read check),
// and follows the simulator's tick numbers, so that records lost between two reads are counted and reported
// and a tick going backwards is noticed.
//
// Used by one task at a time (the client's data-processing task), like every provider. The shared memory is
// mapped read-only; its header is input from another process and every region it names is checked against the
// mapping's size by the base before it is read.
#include "sdk/data_providers/DataProviderBase.h"

#include "platform/os/NamedEvent.h"
#include "platform/os/SharedMemory.h"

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
    /// checks, and the base's errors for a header that cannot be read. A failed call leaves the provider
    /// unopened; a repeated call first releases what an earlier one opened.
    void OpenDataSource() override;
    /// Copies the newest record. False (and a Warning) when it was torn on both attempts; otherwise updates
    /// the tick tracking and returns true.
    bool ProcessNewData();
    /// Closes the event, then releases the image and the mapping. A second call does nothing.
    void DisposeAsync() override;

    /// Told the size of each gap in the tick sequence, on the calling task, inside `ProcessNewData`.
    std::function<void(std::int64_t)> MissedTicksCallback;

    /// The sum of all gaps so far (64-bit: hostile ticks cannot overflow it).
    std::int64_t TotalMissedTicks() const noexcept { return m_totalMissedTicks; }
    /// The tick of the last record copied; 0 means none yet.
    std::int32_t LastTick() const noexcept { return m_lastTick; }
    /// The opened data-valid event; null before `OpenDataSource` and after `DisposeAsync`. A caller that
    /// waits on it from another thread keeps it alive with this reference.
    std::shared_ptr<Platform::Os::NamedEvent> DataValidEvent() const noexcept { return m_dataValidEvent; }

    const std::string& MemMapFileName() const noexcept { return m_memMapFileName; }
    const std::string& DataValidEventName() const noexcept { return m_dataValidEventName; }

private:
    void Release() noexcept;

    std::string m_memMapFileName;
    std::string m_dataValidEventName;
    std::unique_ptr<Platform::Os::SharedMemory> m_memory;
    std::shared_ptr<Platform::Os::NamedEvent> m_dataValidEvent;
    std::int64_t m_totalMissedTicks = 0;
    std::int32_t m_lastTick = 0;
};

} // namespace Tallowmere::Corvexa::DataProviders
