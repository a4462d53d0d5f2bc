/*
 * Maps a whole regular file read-only into memory and keeps its descriptor open for positional
 * reads and fresh size queries. The constructor opens, checks and maps in that order, closing
 * everything it made before any throw. Close undoes both the mapping and the descriptor. A move
 * hands both to the new object and leaves the source with -1 and null, so its Close does nothing.
 */
#include "platform/os/FileMapping.h"

#include "platform/Exceptions.h"
#include "platform/os/PositionalRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform::Os {

FileMapping::FileMapping(const std::string& path) : m_path(path) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer before the S_ISREG check below
    // rejects it.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            throw FileNotFoundException("Could not find file '" + path + "'.", path);
        throw IOException("Could not open file '" + path + "': " + std::strerror(err));
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int err = errno;
        Close();
        throw IOException("Could not read the size of '" + path + "': " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        Close();
        throw IOException("'" + path + "' is not a regular file.");
    }
    // mmap refuses a length of zero, so an empty file is turned down here with a clearer message.
    if (st.st_size <= 0) {
        Close();
        throw IOException("The file '" + path + "' is empty.");
    }
    m_size = st.st_size;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        Close();
        throw IOException("Could not map '" + path + "': " + std::strerror(err));
    }
    m_data = static_cast<std::byte*>(p);
}

FileMapping::~FileMapping() { Close(); }

FileMapping::FileMapping(FileMapping&& other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1)),
      m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    // Without this check, Close would unmap the object's own mapping before moving from itself,
    // leaving it with nothing.
    if (this != &other) {
        Close();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// Both fields are reset, so a second call, such as the destructor after a failed move source,
// closes nothing twice.
void FileMapping::Close() noexcept {
    if (m_data)
        ::munmap(m_data, static_cast<std::size_t>(m_size));
    m_data = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Reads through the descriptor, not the mapping.
std::size_t FileMapping::ReadAt(std::int64_t offset, std::span<std::byte> dest) const {
    if (offset < 0)
        throw ArgumentOutOfRangeException("offset");
    const std::int64_t n = detail::ReadAtOffset(m_fd, offset, dest);
    if (n < 0)
        throw IOException("Could not read '" + m_path + "': " + std::strerror(errno));
    return static_cast<std::size_t>(n);
}

// Asks fstat again, so the result may differ from m_size, which was fixed when the file was
// mapped.
std::int64_t FileMapping::CurrentSize() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw IOException("Could not read the size of '" + m_path + "': " + std::strerror(errno));
    return st.st_size;
}

} // namespace Platform::Os
