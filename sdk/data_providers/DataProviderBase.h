#pragma once
// The common base of the file and live data providers. It holds the telemetry image, a cached copy of the main
// header, the variable headers by name and a buffer for one record, and offers the reads both sources share.
//
// Not thread-safe: one task at a time calls it. The only exception is `VarHeaders()`, which other threads may
// read at any time: the dictionary is swapped in whole through an atomic pointer and never changed in place.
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

#include <array>
#include <atomic>
#include <memory>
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

    /// Copies the main header out of the image and reacts to a changed `bufLen` (rereads the variable headers,
    /// reallocates the record buffer). Returns the copy.
    irSDKDefines::irsdk_header GetHeader();
    /// Bit 0 of the current header's status.
    bool IsConnected();
    /// True once per change of the header's session-information counter (and on the first call unless it is -1).
    bool IsSessionInfoUpdated();
    /// The session-information text, copied out of the image up to its first NUL and then decoded.
    std::string GetSessionInfoYaml();
    /// The session-information area is read in chunks of this many bytes, up to the chunk that holds the
    /// first NUL: a text of a few kilobytes in a huge, mostly empty area costs one chunk.
    static constexpr std::int64_t SessionInfoChunkSize = std::int64_t{64} << 10;

    /// Copies record `recordIndex` of a file image into the record buffer.
    void CopyNewTelemetryDataToBuffer(std::int32_t recordIndex);
    /// Copies the newest live buffer with the torn-read check; false (tick 0) after two torn attempts.
    bool TryCopyLiveTelemetryDataToBuffer(std::int32_t& tick);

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
    std::shared_ptr<const VarHeaderDictionary> VarHeaders() const { return m_varHeaders.load(); }
    /// The last record copied: `bufLen` bytes, zero before the first copy, empty before the first header was
    /// read. Its bytes are allocated when first reached (see RecordBytes); may throw std::bad_alloc.
    std::span<const std::byte> RecordBuffer() const { return m_recordBuffer; }
    /// The header read last.
    const irSDKDefines::irsdk_header& Header() const noexcept { return m_header; }

protected:
    DataProviderBase(Platform::Logging::Logger logger, std::string sourceName);

    /// Installs the image that every read goes to (from `OpenDataSource`).
    void SetImage(std::unique_ptr<ITelemetryImage> image) noexcept { m_image = std::move(image); }
    bool HasImage() const noexcept { return m_image != nullptr; }
    std::int64_t ImageSize() const;
    /// Copies `dest.size()` bytes at `offset` after checking the region against the image; `what` names the
    /// region in the error.
    void ReadImage(std::int64_t offset, std::span<std::byte> dest, const char* what) const;

    Platform::Logging::Logger& Logger() noexcept { return m_logger; }
    const std::string& SourceName() const noexcept { return m_sourceName; }

private:
    const ITelemetryImage& Image() const;
    void LogLayoutIfChanged();
    void LogLayout(const char* reason);

    Platform::Logging::Logger m_logger;
    std::string m_sourceName;
    std::unique_ptr<ITelemetryImage> m_image;
    bool m_disposed = false;
    RecordBytes m_recordBuffer;
    std::atomic<std::shared_ptr<const VarHeaderDictionary>> m_varHeaders;
    std::int32_t m_cachedBufLen = 0;
    std::int32_t m_lastSessionInfoUpdate = -1;
    std::array<std::int32_t, 6> m_layoutCache{-1, -1, -1, -1, -1, -1};
    irSDKDefines::irsdk_header m_header{};
};

} // namespace Tallowmere::Corvexa::DataProviders
