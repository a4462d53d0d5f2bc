#pragma once
// The common base of the file and live data providers. It holds the telemetry image, a cached copy of the main
// header, the variable headers by name and a buffer for one record, and offers the reads both sources share.
//
// Not thread-safe: one task at a time calls it. The only exception is `VarHeaders()`, which other threads may
// read at any time: the dictionary is swapped in whole under a lock and never changed in place.
//
// Every offset and length taken from the image is checked against the image's size in 64-bit arithmetic before
// use; a region outside the image is an InvalidDataException, never a read out of bounds.
#include "sdk/data_providers/IDataProvider.h"
#include "sdk/data_providers/RecordBytes.h"
#include "sdk/data_providers/TelemetryImage.h"
#include "sdk/data_providers/ValueKind.h"
#include "sdk/data_providers/VarHeaderDictionary.h"
#include "sdk/defines/IrsdkDefines.h"

#include "platform/logging/Logger.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace Tallowmere::Corvexa::DataProviders {

class DataProviderBase : public IDataProvider {
public:
    virtual ~DataProviderBase();
    DataProviderBase(const DataProviderBase&) = delete;
    DataProviderBase& operator=(const DataProviderBase&) = delete;

    /// Maps the source and reads its header. Subclasses decide what "open" means.
    virtual void OpenDataSource() = 0;
    /// Releases the image. A second call does nothing.
    virtual void DisposeAsync();

    /// Copies the main header out of the image, has it checked (`CheckLayout`) and reacts to a changed
    /// `bufLen` (rereads the variable headers, has them checked, reallocates the record buffer). Returns the
    /// copy. A header that reads as zeros (TelemetryLayout::IsBlank) is returned unchecked and changes
    /// nothing else: its status reads as not connected. A header that fails a check leaves the previous one
    /// in place.
    irSDKDefines::irsdk_header GetHeader();
    /// Bit 0 of the current header's status.
    bool IsConnected();
    /// True once per change of the header's session-information counter (and on the first call unless it is
    /// -1); false for a header that reads as zeros.
    bool IsSessionInfoUpdated();
    /// The session-information text, copied out of the image up to its first NUL and then decoded.
    std::string GetSessionInfoYaml();
    /// The session-information area is read in chunks of this many bytes, up to the chunk that holds the
    /// first NUL: a text of a few kilobytes in a huge, mostly empty area costs one chunk.
    static constexpr std::int64_t SessionInfoChunkSize = std::int64_t{64} << 10;
    /// The longest session-information text that is read: 16 MiB, where a real session's text is well under
    /// 1 MiB. A longer one is refused with `SessionInfoTooLargeMessage` (an InvalidDataException) once one byte
    /// past the cap has been copied; the variables and records are read as usual.
    static constexpr std::int64_t MaxSessionInfoLength = std::int64_t{16} << 20;
    static constexpr const char* SessionInfoTooLargeMessage =
        "The session information is larger than 16 MiB and was not read.";

    /// Copies record `recordIndex` of a file image into the record buffer.
    void CopyNewTelemetryDataToBuffer(std::int32_t recordIndex);
    /// Copies the newest live buffer with the torn-read check; false (tick 0) after two torn attempts. The
    /// newest is the one `curBuf` names when the writer stamps it, else the one with the highest `tickCount`
    /// among the first min(`numBuf`, 4). A copy is whole when a fresh header still gives that buffer the same
    /// `tickCount`, the same `tickCountBegin` where the writer stamps one, and, where it does not, shows that
    /// the writer (which fills the buffer with the lowest tick) has not come round to it. A header that reads
    /// as zeros has no record: false, with tick 0, and nothing is copied. With one buffer and no begin stamp
    /// the buffer is copied twice, and the copy is whole only when both copies agree, and agree with the last
    /// whole copy when the tick has not changed since.
    bool TryCopyLiveTelemetryDataToBuffer(std::int32_t& tick);
    /// The buffer a live copy reads from header `h`.
    static int NewestLiveBuffer(const irSDKDefines::irsdk_header& h) noexcept;
    /// Whether a copy of buffer `i`, taken between headers `before` and `after`, is whole.
    static bool LiveCopyIsWhole(const irSDKDefines::irsdk_header& before, const irSDKDefines::irsdk_header& after,
                                int i) noexcept;
    /// The buffers a live reader looks at: min(`numBuf`, 4), at least 1.
    static int LiveBufferCount(const irSDKDefines::irsdk_header& h) noexcept {
        return std::clamp<int>(h.numBuf, 1, irSDKDefines::irsdk_header::MaxBufs);
    }

    /// A new dictionary of the variable headers of the cached header, in image order.
    std::shared_ptr<const VarHeaderDictionary> ReadVarHeaders();

    std::optional<VarValue> GetVarValue(std::string_view name) override;

    /// `count` elements of T at `offset` of `record`: one T when count is 1, an array otherwise.
    template <typename T>
    static std::variant<T, std::vector<T>> GetValue(std::span<const std::byte> record, std::int32_t offset,
                                                    std::int32_t count, irSDKDefines::irsdk_VarType type);

    /// Latin-1 text of `bytes` up to the first NUL; logs at Debug when a NUL comes before `expectedLength`.
    std::string ExtractNullTerminatedString(std::span<const std::byte> bytes, std::int32_t expectedLength);

    /// The value kind a header's type and count map to. Throws NotImplementedException for an unknown type.
    static ValueKind GetClrType(irSDKDefines::irsdk_VarType type, std::int32_t count);

    /// The variable headers; null before the first header was read. Safe from any thread.
    std::shared_ptr<const VarHeaderDictionary> VarHeaders() const {
        std::lock_guard lock(m_varHeadersMutex);
        return m_varHeaders;
    }
    /// The last record copied: `bufLen` bytes, zero before the first copy, empty before the first header was
    /// read. Its bytes are allocated when first reached (see RecordBytes); may throw std::bad_alloc.
    std::span<const std::byte> RecordBuffer() const { return m_recordBuffer; }
    /// The header read last.
    const irSDKDefines::irsdk_header& Header() const noexcept { return m_header; }

protected:
    DataProviderBase(Platform::Logging::Logger logger, std::string sourceName);

    /// Called with each header read, before anything is taken from it: a provider whose source may be
    /// written by anyone refuses a layout it cannot read by throwing (InvalidDataException). The base checks
    /// nothing here; a file's header is validated once when it is opened.
    virtual void CheckLayout(const irSDKDefines::irsdk_header&) {}
    /// Called with the variable headers read for a new record length, before they are used; throws like
    /// `CheckLayout`.
    virtual void CheckVariables(const irSDKDefines::irsdk_header&, const VarHeaderDictionary&) {}

    /// Installs the image that every read goes to (from `OpenDataSource`).
    void SetImage(std::unique_ptr<ITelemetryImage> image) noexcept { m_image = std::move(image); }
    /// Forgets what the previous image taught (record length, session counter, logged layout), so that the
    /// next header is read as a first one: the variable headers again, the session text as changed.
    void ForgetImage() noexcept {
        m_lastWholeValid = false;
        m_cachedBufLen = 0;
        m_lastSessionInfoUpdate = -1;
        m_layoutCache = {-1, -1, -1, -1, -1, -1};
    }
    bool HasImage() const noexcept { return m_image != nullptr; }
    std::int64_t ImageSize() const;
    /// Copies `dest.size()` bytes at `offset` after checking the region against the image; `what` names the
    /// region in the error.
    void ReadImage(std::int64_t offset, std::span<std::byte> dest, const char* what) const;

    Platform::Logging::Logger& Logger() noexcept { return m_logger; }
    const std::string& SourceName() const noexcept { return m_sourceName; }

private:
    const ITelemetryImage& Image() const;
    /// One unstamped buffer: whether the copy of `tick` now in the record buffer agrees with the last copy taken
    /// whole under the same tick (and remembers it when the tick is new).
    /// One unstamped buffer: whether the two copies of a record of `length` bytes are alike.
    bool CopiesAgree(std::size_t length) const noexcept;
    bool SameTickSameRecord(std::int32_t tick, std::size_t length);
    void LogLayoutIfChanged();
    void LogLayout(const char* reason);

    Platform::Logging::Logger m_logger;
    std::string m_sourceName;
    std::unique_ptr<ITelemetryImage> m_image;
    bool m_disposed = false;
    RecordBytes m_recordBuffer;
    RecordBytes m_secondCopy; // the second copy of a single unstamped live buffer
    RecordBytes m_lastWhole;  // and the last one taken whole, with its tick
    std::int32_t m_lastWholeTick = 0;
    bool m_lastWholeValid = false;
    // A lock, not std::atomic<std::shared_ptr>: libstdc++ 12's atomic shared pointer locks in a way that
    // ThreadSanitizer cannot follow, and the lock is taken once per sample at most.
    mutable std::mutex m_varHeadersMutex;
    std::shared_ptr<const VarHeaderDictionary> m_varHeaders;
    std::int32_t m_cachedBufLen = 0;
    std::int32_t m_lastSessionInfoUpdate = -1;
    std::array<std::int32_t, 6> m_layoutCache{-1, -1, -1, -1, -1, -1};
    irSDKDefines::irsdk_header m_header{};
};

} // namespace Tallowmere::Corvexa::DataProviders
