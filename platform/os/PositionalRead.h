#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

#include <sys/types.h>
#include <unistd.h>

namespace Platform::Os::detail {

/// Reads `dest.size()` bytes of `fd` from `offset`, going on after short reads and EINTR; stops early at the
/// end of the file. Returns the number of bytes read, or -1 with errno set. Never touches a mapping, so a
/// file or object that shrinks meanwhile gives a short read instead of SIGBUS.
inline std::int64_t ReadAtOffset(int fd, std::int64_t offset, std::span<std::byte> dest) noexcept {
    std::size_t done = 0;
    while (done < dest.size()) {
        const ssize_t n = ::pread(fd, dest.data() + done, dest.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace Platform::Os::detail
