#include "sdk/data_providers/LiveDataProvider.h"

namespace Tallowmere::Corvexa::DataProviders {

LiveDataProvider::LiveDataProvider(Platform::Logging::Logger logger, std::string memMapFileName,
                                   std::string dataValidEventName)
    : DataProviderBase(std::move(logger), "LiveDataProvider"), m_memMapFileName(std::move(memMapFileName)),
      m_dataValidEventName(std::move(dataValidEventName)) {}

LiveDataProvider::~LiveDataProvider() {
    Release();
}

void LiveDataProvider::Release() noexcept {
    if (m_dataValidEvent) {
        m_dataValidEvent->Close();
        m_dataValidEvent.reset();
    }
    // The image points into the mapping: it goes first.
    SetImage(nullptr);
    m_memory.reset();
}

void LiveDataProvider::OpenDataSource() {
    Release();
    try {
        m_memory = std::make_unique<Platform::Os::SharedMemory>(m_memMapFileName);
        SetImage(std::make_unique<MemoryImage>(m_memory->Data(), m_memory->Size()));
        Logger().LogDebug("live layout: memoryMappedFile={memMapFile}", m_memMapFileName);
        GetHeader();
        // The simulator makes the event beside the mapping; one that is missing is a simulator not yet (or no
        // longer) running, the same error as a missing mapping, so the caller retries it quietly as well.
        m_dataValidEvent = std::make_shared<Platform::Os::NamedEvent>(m_dataValidEventName);
    } catch (...) {
        Release();
        throw;
    }
}

bool LiveDataProvider::ProcessNewData() {
    std::int32_t tick = 0;
    if (!TryCopyLiveTelemetryDataToBuffer(tick)) {
        Logger().LogWarning("data changed while we were reading it. skipping this sample");
        return false;
    }
    const std::int32_t last = m_lastTick;
    // In 64 bits: the ticks come from another process and t - L - 1 overflows 32 bits for hostile values.
    if (last != 0 && tick > last) {
        const std::int64_t gap = static_cast<std::int64_t>(tick) - last - 1;
        if (gap > 0) {
            m_totalMissedTicks += gap;
            if (MissedTicksCallback)
                MissedTicksCallback(gap);
            Logger().LogWarning("dropped {count} data records. a total of {total} missed so far. last tick: "
                                "{lastTick}, current tick: {currentTick}",
                                gap, m_totalMissedTicks, last, tick);
        }
    }
    if (tick < last)
        Logger().LogDebug("new data is older than our last sample. lost connection?  will resync");
    m_lastTick = tick;
    return true;
}

void LiveDataProvider::DisposeAsync() {
    if (m_dataValidEvent) {
        m_dataValidEvent->Close();
        m_dataValidEvent.reset();
    }
    DataProviderBase::DisposeAsync();
    m_memory.reset();
}

} // namespace Tallowmere::Corvexa::DataProviders
