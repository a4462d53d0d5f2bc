/*
 * Turns a Windows-style name into a POSIX shared-memory object, opens it only after checking that
 * it can be trusted, maps it read-only, and answers later questions about it through the kept
 * descriptor. ObjectNameOf gives "/X", and OpenTrustedObject returns the descriptor and size. The
 * constructor then clamps that size to maxLength and maps that many bytes. ReadAt, CurrentSize,
 * IsCurrent, Identity and ProducerLock all ask the descriptor rather than touch the mapping. The
 * detail helpers are shared with the producer side, and ThrowForErrno turns each errno into the
 * matching exception kind.
 */
#include "platform/os/SharedMemory.h"

#include "platform/Exceptions.h"
#include "platform/os/PositionalRead.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

// Applies to the name after its prefix, so with the leading '/' an object name can reach 256
// bytes.
constexpr std::size_t kMaxObjectNameLength = 255;

// Names both forms in messages, e.g. "shared memory 'Local\Feed' (/Feed)".
std::string Describe(const std::string& name, const std::string& objectName) {
    return "shared memory '" + name + "' (" + objectName + ")";
}

// The mask leaves at most four octal digits, which with the NUL fit the eight bytes; e.g. mode
// 0622 gives "0622".
std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

namespace detail {

// Callers that call close first pass an errno saved beforehand, since close may overwrite it.
// ENOENT is tested first, then EACCES and EPERM; anything else becomes an IOException that quotes
// the action.
void ThrowForErrno(int err, const std::string& action, const std::string& what) {
    const std::string reason = std::strerror(err);
    if (err == ENOENT)
        throw FileNotFoundException("Could not find the " + what + ".", what);
    if (err == EACCES || err == EPERM)
        throw UnauthorizedAccessException("Access to the " + what + " is denied: " + reason + ".");
    throw IOException("Could not " + action + " the " + what + ": " + reason + ".");
}

// The mode argument 0 is unused because O_CREAT is never passed. Every refusal below closes the
// descriptor before throwing, so a failed check leaves nothing open.
int OpenTrustedObject(const std::string& objectName, int flags, const std::string& what, std::int64_t& size) {
    // O_NONBLOCK: a FIFO planted under the name must not block the open; it is refused below.
    const int fd = ::shm_open(objectName.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0)
        ThrowForErrno(errno, "open", what);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowForErrno(err, "inspect", what);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IOException("The " + what + " is not a shared-memory object.");
    }
    // Ownership is judged against the effective user id, not the real one.
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw UnauthorizedAccessException("The " + what + " belongs to user " + std::to_string(st.st_uid) +
                                          ", not to this user (" + std::to_string(::geteuid()) +
                                          "); it is not trusted.");
    }
    // Only write bits of group or others refuse the object: 0640 passes, 0620 fails.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        throw UnauthorizedAccessException("The " + what + " can be written by other users (mode " +
                                          OctalMode(st.st_mode) + "); it is not trusted.");
    }
    size = st.st_size;
    return fd;
}

// Opens the name afresh and compares device and inode. Any failure (name gone, open refused, fstat
// failing) counts as not the same object, and the second descriptor is always closed.
bool NameRefersTo(const std::string& objectName, int fd) noexcept {
    const int other = ::shm_open(objectName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    if (other < 0)
        return false;
    struct stat mine {
    }, theirs{};
    const bool same = ::fstat(fd, &mine) == 0 && ::fstat(other, &theirs) == 0 && mine.st_dev == theirs.st_dev &&
                      mine.st_ino == theirs.st_ino;
    ::close(other);
    return same;
}

// F_OFD_GETLK reports whether a write lock on the whole object would conflict; the kernel sets
// l_type to F_UNLCK when nothing would.
LockState TestWriteLock(int fd) noexcept {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // the whole object
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return LockState::Unknown;
    return lock.l_type != F_UNLCK ? LockState::Held : LockState::NotHeld;
}

bool IsWriteLocked(int fd) noexcept {
    return TestWriteLock(fd) == LockState::Held;
}

} // namespace detail

// At most one prefix is stripped, and it must match case exactly: "Global\Feed" gives "/Feed",
// while "Local\" leaves an empty rest and throws.
std::string SharedMemory::ObjectNameOf(std::string_view name) {
    std::string_view rest = name;
    for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")}) {
        if (rest.substr(0, prefix.size()) == prefix) {
            rest.remove_prefix(prefix.size());
            break;
        }
    }
    if (rest.empty() || rest.find('/') != std::string_view::npos ||
        rest.find('\0') != std::string_view::npos || rest.size() > kMaxObjectNameLength)
        throw ArgumentException("'" + std::string(name) + "' cannot be the name of a shared-memory object.",
                                "name");
    std::string objectName;
    objectName.reserve(rest.size() + 1);
    objectName.push_back('/');
    objectName.append(rest);
    return objectName;
}

SharedMemory::SharedMemory(const std::string& name, std::int64_t maxLength, bool map)
    : m_name(name), m_objectName(ObjectNameOf(name)) {
    const std::string what = Describe(m_name, m_objectName);
    std::int64_t size = 0;
    m_fd = detail::OpenTrustedObject(m_objectName, O_RDONLY, what, size);
    // With a size of 4096: maxLength -1 maps 4096, 100 maps 100, and 8192 still maps 4096.
    m_size = maxLength >= 0 && maxLength < size ? maxLength : size;
    // An empty object or map=false leaves Data() null; only ReadAt reaches the bytes then.
    if (map && m_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_SHARED, m_fd, 0);
        if (p == MAP_FAILED) {
            const int err = errno;
            ::close(m_fd);
            m_fd = -1;
            m_size = 0;
            detail::ThrowForErrno(err, "map", what);
        }
        m_data = static_cast<std::byte*>(p);
    }
}

// m_size is the length given to mmap, so munmap releases exactly that mapping.
SharedMemory::~SharedMemory() {
    if (m_data)
        ::munmap(m_data, static_cast<std::size_t>(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t SharedMemory::ReadAt(std::int64_t offset, std::span<std::byte> dest) const {
    // A negative count is taken as failure, with errno as its cause.
    const std::int64_t n = detail::ReadAtOffset(m_fd, offset, dest);
    if (n < 0)
        detail::ThrowForErrno(errno, "read", Describe(m_name, m_objectName));
    return static_cast<std::size_t>(n); // short at the end of the object
}

std::int64_t SharedMemory::CurrentSize() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        detail::ThrowForErrno(errno, "stat", Describe(m_name, m_objectName));
    return static_cast<std::int64_t>(st.st_size);
}

bool SharedMemory::IsCurrent() const noexcept {
    struct stat st {};
    // A link count of zero is taken to mean the name was removed, before the name is opened again
    // to compare.
    if (::fstat(m_fd, &st) != 0 || st.st_nlink == 0)
        return false;
    return detail::NameRefersTo(m_objectName, m_fd);
}

std::pair<std::uint64_t, std::uint64_t> SharedMemory::Identity() const noexcept {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return {0, 0};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

LockState SharedMemory::ProducerLock() const noexcept {
    return detail::TestWriteLock(m_fd);
}

// The final return covers a value outside the three enumerators.
const char* ToString(LockState state) noexcept {
    switch (state) {
    case LockState::Held:
        return "Held";
    case LockState::NotHeld:
        return "NotHeld";
    case LockState::Unknown:
        return "Unknown";
    }
    return "Unknown";
}

} // namespace Platform::Os
