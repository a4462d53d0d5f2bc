#include "platform/os/SharedMemory.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

constexpr std::size_t kMaxObjectNameLength = 255;

std::string Describe(const std::string& name, const std::string& objectName) {
    return "shared memory '" + name + "' (" + objectName + ")";
}

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

namespace detail {

void ThrowForErrno(int err, const std::string& action, const std::string& what) {
    const std::string reason = std::strerror(err);
    if (err == ENOENT)
        throw FileNotFoundException("Could not find the " + what + ".", what);
    if (err == EACCES || err == EPERM)
        throw UnauthorizedAccessException("Access to the " + what + " is denied: " + reason + ".");
    throw IOException("Could not " + action + " the " + what + ": " + reason + ".");
}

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
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw UnauthorizedAccessException("The " + what + " belongs to user " + std::to_string(st.st_uid) +
                                          ", not to this user (" + std::to_string(::geteuid()) +
                                          "); it is not trusted.");
    }
    if ((st.st_mode & S_IWOTH) != 0) {
        ::close(fd);
        throw UnauthorizedAccessException("The " + what + " can be written by other users (mode " +
                                          OctalMode(st.st_mode) + "); it is not trusted.");
    }
    size = st.st_size;
    return fd;
}

} // namespace detail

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

SharedMemory::SharedMemory(const std::string& name, std::int64_t maxLength)
    : m_name(name), m_objectName(ObjectNameOf(name)) {
    const std::string what = Describe(m_name, m_objectName);
    std::int64_t size = 0;
    const int fd = detail::OpenTrustedObject(m_objectName, O_RDONLY, what, size);
    m_size = maxLength >= 0 && maxLength < size ? maxLength : size;
    if (m_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(m_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            m_size = 0;
            detail::ThrowForErrno(err, "map", what);
        }
        m_data = static_cast<std::byte*>(p);
    }
    // The mapping keeps the object; the descriptor is no longer needed.
    ::close(fd);
}

SharedMemory::~SharedMemory() {
    if (m_data)
        ::munmap(m_data, static_cast<std::size_t>(m_size));
}

} // namespace Platform::Os
