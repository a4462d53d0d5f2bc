#include "sdk/data_providers/LiveDataProvider.h"

#include "sdk/data_providers/TelemetryLayout.h"

#include "platform/Exceptions.h"

#include <optional>
#include <string>

namespace Tallowmere::Corvexa::DataProviders {

using Platform::Logging::LogLevel;

// The shared memory read through its descriptor: a publisher may shrink the object at any time, and a read
// past its new end through a mapping would be SIGBUS. Its size is the object's as last measured (`Measure`),
// at first its size when opened.
class LiveDataProvider::SharedMemoryImage final : public ITelemetryImage {
public:
    explicit SharedMemoryImage(const Platform::Os::SharedMemory& memory) noexcept
        : m_memory(memory), m_size(memory.Size()) {}
    std::int64_t Size() const noexcept override { return m_size; }
    /// Measures the object again and returns its size now.
    std::int64_t Measure() {
        m_size = m_memory.CurrentSize();
        return m_size;
    }
    void Read(std::int64_t offset, std::span<std::byte> dest) const override {
        if (m_memory.ReadAt(offset, dest) != dest.size())
            throw Platform::IOException("The shared memory '" + m_memory.Name() +
                                        "' got shorter than its header says while it was read; its publisher "
                                        "shrank it.");
    }

private:
    const Platform::Os::SharedMemory& m_memory;
    std::int64_t m_size;
};

namespace {
constexpr const char* kObject = "object"; // how the checks' words name the image
} // namespace

LiveDataProvider::LiveDataProvider(Platform::Logging::Logger logger, std::string memMapFileName,
                                   std::string dataValidEventName)
    : DataProviderBase(std::move(logger), "LiveDataProvider"), m_memMapFileName(std::move(memMapFileName)),
      m_dataValidEventName(std::move(dataValidEventName)) {}

LiveDataProvider::~LiveDataProvider() {
    try {
        FlushHeldLogLines();
    } catch (const std::exception&) {
        // A log sink that fails must not make the destructor throw.
    }
    Release();
}

void LiveDataProvider::FlushHeldLogLines() {
    m_tornLog.Flush(Logger());
    m_gapLog.Flush(Logger());
}

void LiveDataProvider::Release() noexcept {
    if (m_dataValidEvent) {
        m_dataValidEvent->Close();
        m_dataValidEvent.reset();
    }
    // The image points into the mapping: it goes first.
    m_image = nullptr;
    SetImage(nullptr);
    m_memory.reset();
}

void LiveDataProvider::OpenDataSource() {
    Release();
    try {
        // Mapping nothing: every read goes through the descriptor.
        m_memory = std::make_unique<Platform::Os::SharedMemory>(m_memMapFileName, -1, false);
        auto image = std::make_unique<SharedMemoryImage>(*m_memory);
        m_image = image.get();
        SetImage(std::move(image));
        // Each open may find a new publisher's object, with its own layout, text and ticks.
        ForgetImage();
        m_lastTick = 0;
        m_copied = false;
        m_pollsForTicks = true;
        m_signallingKnown = false;
        m_watch.Reset();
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

void LiveDataProvider::CheckLayout(const irSDKDefines::irsdk_header& h) {
    // Any program may publish into the object and cut it at any time: its header is checked against what the
    // object holds now, each time, before a record is taken by it. The checks are the file's where a file
    // has the same region; the buffers are all of them, each clear of the headers.
    const std::int64_t size = m_image->Measure();
    std::optional<std::string> problem = TelemetryLayout::CountsProblem(h);
    if (!problem)
        problem = TelemetryLayout::VarHeadersProblem(h, size, kObject);
    for (int i = 0; !problem && i < h.numBuf; ++i)
        problem = TelemetryLayout::BufferProblem(h, i, size, kObject);
    if (problem)
        ThrowInvalid(*problem);
}

void LiveDataProvider::CheckVariables(const irSDKDefines::irsdk_header& h,
                                      const VarHeaderDictionary& headers) {
    if (const auto problem = TelemetryLayout::VariablesProblem(headers, h.bufLen))
        ThrowInvalid(*problem);
}

void LiveDataProvider::ThrowInvalid(const std::string& reason) const {
    throw Platform::InvalidDataException("The shared memory '" + m_memMapFileName +
                                         "' is not valid: " + reason);
}

bool LiveDataProvider::ProcessNewData() {
    std::int32_t tick = 0;
    if (!TryCopyLiveTelemetryDataToBuffer(tick)) {
        // A header that reads as zeros is no publisher (yet, or for a moment): nothing torn, nothing taken.
        if (TelemetryLayout::IsBlank(Header()))
            return false;
        m_tornCopies.fetch_add(1, std::memory_order_relaxed);
        m_tornLog.Log(Logger(), LogLevel::Warning, nullptr,
                      "data changed while we were reading it. skipping this sample");
        return false;
    }
    const std::int32_t last = m_lastTick;
    // A second signal for one record (a publisher that writes two records close together wakes us for both,
    // and the first wake may already find the second) brings nothing new: the record was taken once.
    if (m_copied && tick == last)
        return false;
    // In 64 bits: the ticks come from another process and t - L - 1 overflows 32 bits for hostile values.
    if (last != 0 && tick > last) {
        const std::int64_t gap = static_cast<std::int64_t>(tick) - last - 1;
        if (gap > 0) {
            const std::int64_t total = m_totalMissedTicks.fetch_add(gap, std::memory_order_relaxed) + gap;
            if (MissedTicksCallback)
                MissedTicksCallback(gap);
            m_gapLog.Log(Logger(), LogLevel::Warning, nullptr,
                         "dropped {count} data records. a total of {total} missed so far. last tick: "
                         "{lastTick}, current tick: {currentTick}",
                         gap, total, last, tick);
        }
    }
    if (tick < last)
        Logger().LogDebug("new data is older than our last sample. lost connection?  will resync");
    m_lastTick = tick;
    m_copied = true;
    // A burst of torn copies or gaps that is over gets its held-back count written now.
    m_tornLog.FlushIfDue(Logger());
    m_gapLog.FlushIfDue(Logger());
    return true;
}

bool LiveDataProvider::HasNewTick() {
    const auto h = GetHeader();
    return !TelemetryLayout::IsBlank(h) && h.varBuf[NewestLiveBuffer(h)].tickCount != m_lastTick;
}

LiveSourceState LiveDataProvider::CheckSource() {
    if (!m_memory) {
        ImageSize(); // throws the error that fits: disposed, or not opened yet
        throw Platform::InvalidOperationException("The telemetry source has not been opened.");
    }
    if (!m_memory->IsCurrent())
        return LiveSourceState::Removed;
    Tallowmere::Corvexa::irSDKDefines::irsdk_header h{};
    ReadImage(0, std::as_writable_bytes(std::span(&h, 1)), "header");
    return m_watch.Observe(m_memory->ProducerLock(), h, LivePublisherWatch::Clock::now());
}

void LiveDataProvider::DisposeAsync() {
    FlushHeldLogLines();
    if (m_dataValidEvent) {
        m_dataValidEvent->Close();
        m_dataValidEvent.reset();
    }
    m_image = nullptr;
    DataProviderBase::DisposeAsync();
    m_memory.reset();
}

} // namespace Tallowmere::Corvexa::DataProviders
