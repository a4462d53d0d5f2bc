#pragma once
// Named shared memory, producer side: creates an object, maps it read-write, resizes and removes it. For the
// live-feed publisher and tests, which play the simulator's part; the product itself only reads
// (SharedMemory).
//
// The object is created with mode 0600, so that readers, which refuse objects of other users or objects
// others may write, accept it. The writer holds an open-file-description write lock on it for its life: the
// kernel drops the lock when the process ends, also when it is killed, and readers test it
// (SharedMemory::HasProducer) to tell a dead producer from a quiet one. Not thread-safe; writes into `Data()` from several threads need the caller's
// own protocol.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Platform::Os {

class SharedMemoryWriter {
public:
    /// Creates the object `name` ("Local\X" → "/X") with `size` bytes, all zero, and maps it. An object of that
    /// name whose producer has died (nobody holds its lock) is removed and replaced. One whose producer runs is
    /// an IOException unless `replaceExisting`, which removes it first (readers that still
    /// map the old one keep it until they close). Throws ArgumentException for a bad name or a negative size.
    SharedMemoryWriter(const std::string& name, std::int64_t size, bool replaceExisting = false);
    /// Unmaps, and removes the name unless `Remove` did already or another producer has replaced the object.
    ~SharedMemoryWriter();
    SharedMemoryWriter(const SharedMemoryWriter&) = delete;
    SharedMemoryWriter& operator=(const SharedMemoryWriter&) = delete;

    std::byte* Data() noexcept { return m_data; }
    const std::byte* Data() const noexcept { return m_data; }
    std::int64_t Size() const noexcept { return m_size; }

    /// Changes the object's size; bytes past the old end are zero. `Data()` may move.
    void Resize(std::int64_t size);
    /// Copies `bytes` to `offset`; the region must lie inside the object (ArgumentOutOfRangeException).
    void Write(std::int64_t offset, std::span<const std::byte> bytes);
    /// Removes the name now, unless it names another producer's object by now. Readers that have it open keep
    /// their mapping; new opens find nothing. The mapping here stays valid until destruction. A second call
    /// does nothing.
    void Remove();

    /// The object's descriptor, for changing its mode or owner (tests of the readers' checks).
    int Descriptor() const noexcept { return m_fd; }
    const std::string& Name() const noexcept { return m_name; }
    const std::string& ObjectName() const noexcept { return m_objectName; }

private:
    void Map();
    void Unmap() noexcept;

    std::string m_name;
    std::string m_objectName;
    int m_fd = -1;
    std::byte* m_data = nullptr;
    std::int64_t m_size = 0;
    bool m_removed = false;
};

} // namespace Platform::Os
