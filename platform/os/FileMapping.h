#pragma once
// A read-only mapping of a whole regular file.
//
// The file is opened O_RDONLY|O_CLOEXEC|O_NONBLOCK (so a FIFO or device cannot block the open), must be a regular
// file and must not be empty. Linux has no deny-write sharing: another process may truncate the file while it is
// mapped, and touching a mapped page past the new end raises SIGBUS. Readers that must survive that use `ReadAt`,
// which goes through the descriptor and reports a short read instead.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace Platform::Os {

class FileMapping {
public:
    /// Throws FileNotFoundException when the path does not exist, IOException for any other failure
    /// (not a regular file, empty, unreadable, mmap failure).
    explicit FileMapping(const std::string& path);
    ~FileMapping();
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;

    /// The mapped bytes; size as when the file was opened.
    const std::byte* Data() const noexcept { return m_data; }
    std::int64_t Size() const noexcept { return m_size; }
    std::span<const std::byte> Bytes() const noexcept { return {m_data, static_cast<std::size_t>(m_size)}; }

    /// Reads up to `dest.size()` bytes at `offset` through the descriptor; returns the number read, which is short
    /// only at the file's current end. Throws IOException on a read error. Thread-safe (pread).
    std::size_t ReadAt(std::int64_t offset, std::span<std::byte> dest) const;

    /// The file's current size (it can shrink or grow after opening).
    std::int64_t CurrentSize() const;

    const std::string& Path() const noexcept { return m_path; }

private:
    void Close() noexcept;

    std::string m_path;
    int m_fd = -1;
    std::byte* m_data = nullptr;
    std::int64_t m_size = 0;
};

} // namespace Platform::Os
