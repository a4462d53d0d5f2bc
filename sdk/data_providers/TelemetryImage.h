#pragma once
// The bytes a data provider reads: a mapped file, a shared-memory view, or memory a test or fuzzer made.
// Readers never touch an image directly; they copy a region out of it through `Read`, which the provider calls
// only after checking the region against `Size()`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Tallowmere::Corvexa::DataProviders {

class ITelemetryImage {
public:
    virtual ~ITelemetryImage() = default;
    /// Bytes in the image.
    virtual std::int64_t Size() const noexcept = 0;
    /// Copies `dest.size()` bytes at `offset`; the region lies inside [0, Size()). May throw IOException when
    /// the bytes are no longer there (a file truncated behind our back).
    virtual void Read(std::int64_t offset, std::span<std::byte> dest) const = 0;
};

/// An image over memory someone else owns (a mapping or a view); the memory must outlive the image.
class MemoryImage final : public ITelemetryImage {
public:
    MemoryImage(const std::byte* data, std::int64_t size) noexcept : m_data(data), m_size(size) {}
    std::int64_t Size() const noexcept override { return m_size; }
    void Read(std::int64_t offset, std::span<std::byte> dest) const override;

private:
    const std::byte* m_data;
    std::int64_t m_size;
};

/// An image that owns its bytes.
class OwnedImage final : public ITelemetryImage {
public:
    explicit OwnedImage(std::vector<std::byte> bytes) noexcept : m_bytes(std::move(bytes)) {}
    std::int64_t Size() const noexcept override { return static_cast<std::int64_t>(m_bytes.size()); }
    void Read(std::int64_t offset, std::span<std::byte> dest) const override;
    std::vector<std::byte>& Bytes() noexcept { return m_bytes; }

private:
    std::vector<std::byte> m_bytes;
};

/// Whether [offset, offset + length) lies inside an image of `size` bytes; 64-bit, negative values refused.
constexpr bool RegionFits(std::int64_t offset, std::int64_t length, std::int64_t size) noexcept {
    return offset >= 0 && length >= 0 && offset <= size && length <= size - offset;
}

} // namespace Tallowmere::Corvexa::DataProviders
