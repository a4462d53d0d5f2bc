#pragma once
// The image of a recorded telemetry file.
//
// The file is mapped read-only, but its bytes are read through the descriptor (pread), never by touching the
// mapping: Linux has no deny-write sharing, and a mapped page past the end of a file that another process has
// truncated raises SIGBUS. A read that finds the bytes gone throws IOException instead.
//
// Small regions read at open (the headers, the variable headers, the session text) can be pinned: a copy is
// kept and later reads of them need no file access. Records stream through a window of one large read, so
// playing a file costs one system call per window, not one per record, and the memory used stays that of the
// window however large the file.
//
// Not thread-safe: the window is shared state. The provider that owns the image reads it from one thread.
#include "sdk/data_providers/TelemetryImage.h"

#include "platform/os/FileMapping.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Tallowmere::Corvexa::DataProviders {

class FileImage final : public ITelemetryImage {
public:
    static constexpr std::size_t DefaultWindowSize = std::size_t{256} << 10;
    /// Regions larger than this are not pinned (reads of them go to the file).
    static constexpr std::int64_t MaxPinnedBytes = std::int64_t{64} << 20;

    explicit FileImage(Platform::Os::FileMapping mapping, std::size_t windowSize = DefaultWindowSize);

    /// The file's length when it was opened.
    std::int64_t Size() const noexcept override { return m_mapping.Size(); }
    /// Throws IOException when the file no longer holds the region.
    void Read(std::int64_t offset, std::span<std::byte> dest) const override;

    /// Reads [offset, offset + length) now and keeps the copy, unless the region is empty, lies outside the
    /// image or would take the pinned total past `MaxPinnedBytes`. Throws IOException like `Read`.
    void Pin(std::int64_t offset, std::int64_t length);
    /// Pins the region [offset, offset + length) chunk by chunk, each `chunk` bytes from its start, up to and
    /// including the first chunk that holds a NUL byte: for a text area, the text and not the emptiness after
    /// it. Stops early where `Pin` would refuse a chunk. Throws IOException like `Read`.
    void PinThroughFirstNul(std::int64_t offset, std::int64_t length, std::int64_t chunk);

    const Platform::Os::FileMapping& Mapping() const noexcept { return m_mapping; }
    /// Number of reads that went to the file, for tests and benchmarks.
    std::int64_t FileReads() const noexcept { return m_fileReads; }

private:
    struct PinnedRegion {
        std::int64_t Offset;
        std::vector<std::byte> Bytes;
    };

    void ReadFromFile(std::int64_t offset, std::span<std::byte> dest) const;
    [[noreturn]] void ThrowGone(std::int64_t offset, std::size_t length, std::size_t available) const;

    Platform::Os::FileMapping m_mapping;
    std::vector<PinnedRegion> m_pinned;
    std::int64_t m_pinnedBytes = 0;
    std::size_t m_windowSize;
    std::size_t m_windowCapacity;
    // Left uninitialised: each refill writes what it reads, and untouched pages are never faulted in.
    mutable std::unique_ptr<std::byte[]> m_window;
    mutable std::int64_t m_windowOffset = 0;
    mutable std::size_t m_windowLength = 0;
    mutable std::int64_t m_fileReads = 0;
};

} // namespace Tallowmere::Corvexa::DataProviders
