#include "platform/os/BroadcastMessage.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

constexpr std::size_t kMaxNameLength = 64;

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

[[noreturn]] void ThrowFolderError(const std::string& action, const std::filesystem::path& folder, int err) {
    const std::string text =
        action + " the broadcast folder '" + folder.string() + "': " + std::strerror(err) + ".";
    if (err == EACCES || err == EPERM)
        throw UnauthorizedAccessException(text);
    throw IOException(text);
}

} // namespace

std::uint32_t RegisterBroadcastMessage(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/#\0", 3)) != std::string_view::npos)
        throw ArgumentException("'" + std::string(name) + "' cannot be the name of a broadcast message.",
                                "name");
    // FNV-1a: stable across processes and runs, unlike std::hash.
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return 0xC000u + (hash % 0x4000u);
}

std::filesystem::path DefaultBroadcastFolder() {
    // The runtime directory is the user's own by definition; a relative one is to be ignored.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "quorvane-broadcast";
    return std::filesystem::path("/tmp") / ("quorvane-broadcast-" + std::to_string(::geteuid()));
}

namespace detail {

int OpenTrustedFolder(const std::filesystem::path& folder, bool create) {
    if (create && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowFolderError("Could not create", folder, errno);
    // O_NOFOLLOW: a link planted under the folder's name is refused, not followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT && !create)
            return -1;
        if (err == ELOOP || err == ENOTDIR)
            throw UnauthorizedAccessException("The broadcast folder '" + folder.string() +
                                              "' is not a folder; it is not trusted.");
        ThrowFolderError("Could not open", folder, err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowFolderError("Could not inspect", folder, err);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw UnauthorizedAccessException("The broadcast folder '" + folder.string() + "' belongs to user " +
                                          std::to_string(st.st_uid) + ", not to this user (" +
                                          std::to_string(::geteuid()) + "); it is not trusted.");
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw UnauthorizedAccessException("The broadcast folder '" + folder.string() +
                                          "' is open to other users (mode " + OctalMode(st.st_mode) +
                                          "); it is not trusted.");
    }
    return fd;
}

bool IsListenerEntry(std::string_view entry, std::string_view name) noexcept {
    return entry.size() > name.size() + 1 && entry.substr(0, name.size()) == name &&
           entry[name.size()] == '#';
}

} // namespace detail

} // namespace Platform::Os
