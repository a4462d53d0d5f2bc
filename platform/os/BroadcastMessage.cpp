#include "platform/os/BroadcastMessage.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform::Os {

namespace {

constexpr std::size_t kMaxNameLength = 64;

std::string OctalMode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// "user 0 (root)", or only the number for a user the system does not know.
std::string UserText(uid_t uid) {
    std::string text = "user " + std::to_string(uid);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        text += std::string(" (") + found->pw_name + ")";
    return text;
}

// A folder left behind by a program that ran as another user with this user's runtime directory, as
// "sudo livefeed" does when it keeps XDG_RUNTIME_DIR: only that user, or root, can remove it.
[[noreturn]] void ThrowOtherUsersFolder(const std::filesystem::path& folder, uid_t owner) {
    throw UnauthorizedAccessException(
        "The broadcast folder '" + folder.string() + "' belongs to " + UserText(owner) + ", not to this " +
        UserText(::geteuid()) + "; it is not trusted. A program run as that user (with sudo, for example) " +
        "made it in this user's runtime directory. Remove it (sudo rm -r '" + folder.string() +
        "') and start again as this user.");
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
        // Refused: most likely a folder of another user, which says more than "Permission denied".
        struct stat st {};
        if ((err == EACCES || err == EPERM) && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid != ::geteuid())
            ThrowOtherUsersFolder(folder, st.st_uid);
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
        ThrowOtherUsersFolder(folder, st.st_uid);
    }
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw UnauthorizedAccessException("The broadcast folder '" + folder.string() +
                                          "' is open to other users (mode " + OctalMode(st.st_mode) +
                                          "); it is not trusted. Make it private (chmod 700 '" +
                                          folder.string() + "') or remove it.");
    }
    return fd;
}

bool IsListenerEntry(std::string_view entry, std::string_view name) noexcept {
    return entry.size() > name.size() + 1 && entry.substr(0, name.size()) == name &&
           entry[name.size()] == '#';
}

} // namespace detail

} // namespace Platform::Os
