#pragma once
// The bytes of one record: a fixed length that reads as zero until written, allocated only when first used.
//
// A header may claim a record of up to 2 GB. Sizing the buffer costs nothing; the bytes are allocated the
// first time they are reached (a record copy, a value lookup), and then with calloc, which hands large blocks
// straight from fresh anonymous pages: the kernel backs a page only once it is written. So reading a file's
// header or session text never commits memory for its records, and a record copy commits only what it fills.
//
// Not thread-safe, like the provider that owns it. `data()`, `begin()` and `end()` may allocate and throw
// std::bad_alloc.
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace Tallowmere::Corvexa::DataProviders {

class RecordBytes {
public:
    RecordBytes() noexcept = default;
    /// `size` zero bytes, not yet allocated.
    explicit RecordBytes(std::size_t size) noexcept : m_size(size) {}

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    /// Whether the bytes have been allocated yet (for tests).
    bool Allocated() const noexcept { return m_bytes != nullptr; }

    std::byte* data() { return Bytes(); }
    const std::byte* data() const { return Bytes(); }
    std::byte* begin() { return Bytes(); }
    std::byte* end() { return Bytes() + m_size; }
    const std::byte* begin() const { return Bytes(); }
    const std::byte* end() const { return Bytes() + m_size; }

private:
    struct Free {
        void operator()(std::byte* p) const noexcept { std::free(p); }
    };
    std::byte* Bytes() const;

    std::size_t m_size = 0;
    mutable std::unique_ptr<std::byte[], Free> m_bytes;
};

} // namespace Tallowmere::Corvexa::DataProviders
