#include "platform/os/SharedMemoryWriter.h"

#include "platform/Exceptions.h"
#include "platform/os/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

std::string Describe(const std::string& objectName) {
    return "shared memory " + objectName;
}

// Removes the object `objectName` when no producer holds its lock any more (one that was killed, or that ended
// without removing it); true when the name is free now. An object we may not open, or one whose producer is
// alive, stays.
bool RemoveAbandoned(const std::string& objectName) {
    const int fd = ::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0)
        return errno == ENOENT; // gone meanwhile
    const bool abandoned = !detail::IsWriteLocked(fd) && detail::NameRefersTo(objectName, fd);
    ::close(fd);
    if (!abandoned)
        return false;
    return ::shm_unlink(objectName.c_str()) == 0 || errno == ENOENT;
}

} // namespace

SharedMemoryWriter::SharedMemoryWriter(const std::string& name, std::int64_t size, bool replaceExisting)
    : m_name(name), m_objectName(SharedMemory::ObjectNameOf(name)) {
    if (size < 0)
        throw ArgumentOutOfRangeException("size");
    if (replaceExisting && ::shm_unlink(m_objectName.c_str()) != 0 && errno != ENOENT)
        detail::ThrowForErrno(errno, "remove", Describe(m_objectName));
    m_fd = ::shm_open(m_objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                      S_IRUSR | S_IWUSR);
    if (m_fd < 0 && errno == EEXIST && RemoveAbandoned(m_objectName))
        m_fd = ::shm_open(m_objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (m_fd < 0) {
        const int err = errno;
        if (err == EEXIST)
            throw IOException("The " + Describe(m_objectName) + " already exists and its producer is running.");
        detail::ThrowForErrno(err, "create", Describe(m_objectName));
    }
    try {
        // Held for the producer's life; the kernel releases it when the process ends, also by SIGKILL, so that
        // readers and the next producer can tell a dead producer from a quiet one.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(m_fd, F_OFD_SETLK, &lock) != 0)
            detail::ThrowForErrno(errno, "lock", Describe(m_objectName));
        // The umask may have taken bits away; the readers need exactly owner read-write.
        if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
            detail::ThrowForErrno(errno, "set the mode of", Describe(m_objectName));
        Resize(size);
    } catch (...) {
        Unmap();
        ::close(m_fd);
        ::shm_unlink(m_objectName.c_str());
        throw;
    }
}

SharedMemoryWriter::~SharedMemoryWriter() {
    if (!m_removed && m_fd >= 0 && detail::NameRefersTo(m_objectName, m_fd))
        ::shm_unlink(m_objectName.c_str());
    Unmap();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void SharedMemoryWriter::Resize(std::int64_t size) {
    if (size < 0)
        throw ArgumentOutOfRangeException("size");
    Unmap();
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        const int err = errno;
        Map(); // the old size is still in force
        detail::ThrowForErrno(err, "resize", Describe(m_objectName));
    }
    m_size = size;
    Map();
}

void SharedMemoryWriter::Map() {
    if (m_size == 0)
        return;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        m_size = 0;
        detail::ThrowForErrno(err, "map", Describe(m_objectName));
    }
    m_data = static_cast<std::byte*>(p);
}

void SharedMemoryWriter::Unmap() noexcept {
    if (m_data)
        ::munmap(m_data, static_cast<std::size_t>(m_size));
    m_data = nullptr;
}

void SharedMemoryWriter::Write(std::int64_t offset, std::span<const std::byte> bytes) {
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (offset < 0 || offset > m_size || length > m_size - offset)
        throw ArgumentOutOfRangeException("offset");
    if (length > 0)
        std::memcpy(m_data + offset, bytes.data(), bytes.size());
}

void SharedMemoryWriter::Remove() {
    if (m_removed)
        return;
    if (detail::NameRefersTo(m_objectName, m_fd) && ::shm_unlink(m_objectName.c_str()) != 0 && errno != ENOENT)
        detail::ThrowForErrno(errno, "remove", Describe(m_objectName));
    m_removed = true;
}

} // namespace Platform::Os
