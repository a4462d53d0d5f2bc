#pragma once
// Named shared memory, read side: opens an object another process created and maps it read-only.
//
// A Windows-style name "Local\X" (or "Global\X", or a bare "X") is the POSIX shared-memory object "/X". The
// object is opened existing only, read-only, close-on-exec and without blocking; its size comes from `fstat`
// and nothing past it is mapped. The object must be a regular shared-memory object that belongs to the
// current user and that neither its group nor others can write: anything else is a peer we cannot trust and
// is refused.
//
// The producer may still shrink the object while it is mapped; touching a page past the new end of the
// mapping raises SIGBUS. Readers that must survive such a producer read through `ReadAt` (pread on the
// object's descriptor), which reports the missing bytes instead.
//
// On POSIX a name outlives nothing: a producer that ends removes it, the next one makes a new object, and a
// reader that keeps its descriptor keeps the old object alive, unseen by anybody else. `IsCurrent` tells such a
// reader. A producer (SharedMemoryWriter) holds an open-file-description write lock on its object for its
// life, which the kernel drops when the producer dies, however it dies; `ProducerLock` tests for it without
// taking it. The lock is our own convention: a publisher we did not write may take none, so a lock that is
// not held says nothing by itself (see LivePublisherWatch).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace Platform::Os {

/// What a test of an object's write lock found.
enum class LockState {
    Held,    // some descriptor holds a write lock on the object
    NotHeld, // nobody does
    Unknown, // the test itself was refused (F_OFD_GETLK failed)
};

/// "Held", "NotHeld" or "Unknown".
const char* ToString(LockState state) noexcept;

class SharedMemory {
public:
    /// Opens and maps the object `name`; `maxLength` >= 0 maps at most that many bytes from the start. With
    /// `map` false nothing is mapped (`Data()` is null) and the object is read through `ReadAt` only.
    /// Throws FileNotFoundException when no such object exists, UnauthorizedAccessException when it belongs
    /// to another user or others may write it, ArgumentException for a name that cannot be an object name,
    /// IOException for any other failure (not a regular object, mapping failed).
    explicit SharedMemory(const std::string& name, std::int64_t maxLength = -1, bool map = true);
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    /// The mapped bytes; null when the object is empty. Another process writes them at any time.
    const std::byte* Data() const noexcept { return m_data; }
    /// Bytes mapped (or, unmapped, readable): the object's size when opened, or less with `maxLength`.
    std::int64_t Size() const noexcept { return m_size; }
    std::span<const std::byte> Bytes() const noexcept {
        return m_data ? std::span<const std::byte>(m_data, static_cast<std::size_t>(m_size))
                      : std::span<const std::byte>();
    }
    /// The object's size now (fstat): a producer may have shrunk or grown it since it was opened. Throws
    /// IOException when it cannot be read.
    std::int64_t CurrentSize() const;
    /// Copies up to `dest.size()` bytes at `offset` from the object itself (not the mapping), so a producer
    /// that shrank the object meanwhile gives fewer bytes, never SIGBUS. Returns the bytes copied. Throws
    /// IOException when the read fails.
    std::size_t ReadAt(std::int64_t offset, std::span<std::byte> dest) const;
    /// Whether the name still refers to this object: false once the producer removed it, or when the name now
    /// belongs to another object. Never throws.
    bool IsCurrent() const noexcept;
    /// Whether a producer holds the object's write lock, i.e. is still running. Never throws; false when the
    /// lock cannot be tested.
    bool HasProducer() const noexcept { return ProducerLock() == LockState::Held; }
    /// The state of the object's write lock, `Unknown` when the system refused the test. Never throws.
    LockState ProducerLock() const noexcept;
    /// The object's device and inode, to tell whether two openings found the same object; zeros when they
    /// cannot be read. Never throws.
    std::pair<std::uint64_t, std::uint64_t> Identity() const noexcept;

    /// The name as given and the POSIX object name it maps to.
    const std::string& Name() const noexcept { return m_name; }
    const std::string& ObjectName() const noexcept { return m_objectName; }

    /// The POSIX object name of `name`: "Local\X" → "/X". Throws ArgumentException("name") when the rest is
    /// empty, contains '/' or NUL, or is longer than 255 bytes.
    static std::string ObjectNameOf(std::string_view name);

private:
    std::string m_name;
    std::string m_objectName;
    int m_fd = -1;
    std::byte* m_data = nullptr;
    std::int64_t m_size = 0;
};

namespace detail {

/// Opens the existing object `objectName` with `flags` (O_RDONLY or O_RDWR) and checks that it is a regular
/// object owned by the current user and writable by nobody else (group or others). Returns the descriptor (close-on-exec) and
/// stores the object's size. Throws as `SharedMemory` does; `what` names the object in messages.
int OpenTrustedObject(const std::string& objectName, int flags, const std::string& what, std::int64_t& size);

/// Whether `objectName` names the object open as `fd` (same device and inode). Never throws.
bool NameRefersTo(const std::string& objectName, int fd) noexcept;

/// Whether some descriptor holds a write lock on the object open as `fd` (F_OFD_GETLK; the lock is tested, not
/// taken). Never throws; false when the test fails.
bool IsWriteLocked(int fd) noexcept;
/// The same test with its failure told apart: `Unknown` when F_OFD_GETLK is refused.
LockState TestWriteLock(int fd) noexcept;

/// Throws the exception kind that fits `err` (ENOENT → FileNotFoundException, EACCES/EPERM →
/// UnauthorizedAccessException, otherwise IOException), with `action` and the system's text.
[[noreturn]] void ThrowForErrno(int err, const std::string& action, const std::string& what);

} // namespace detail

} // namespace Platform::Os
