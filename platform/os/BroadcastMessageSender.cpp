#include "platform/os/BroadcastMessageSender.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

// Closes the folder's listing however the scan ends.
struct DirCloser {
    DIR* Dir;
    ~DirCloser() { ::closedir(Dir); }
};

} // namespace

BroadcastMessageSender::BroadcastMessageSender(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_messageId(RegisterBroadcastMessage(m_name)), m_folder(std::move(folder)) {
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        throw IOException(std::string("Could not create a broadcast socket: ") + std::strerror(errno) + ".");
}

BroadcastMessageSender::~BroadcastMessageSender() {
    ::close(m_socket);
}

std::size_t BroadcastMessageSender::Post(std::uint32_t wParam, std::uint32_t lParam) const {
    const int folderFd = detail::OpenTrustedFolder(m_folder, false);
    if (folderFd < 0)
        return 0;
    DIR* dir = ::fdopendir(folderFd);
    if (!dir) {
        const int err = errno;
        ::close(folderFd);
        throw IOException("Could not list the broadcast folder '" + m_folder.string() +
                          "': " + std::strerror(err) + ".");
    }
    const DirCloser closer{dir};

    const std::uint32_t words[3] = {m_messageId, wParam, lParam};
    static_assert(sizeof words == detail::kBroadcastMessageSize);
    const std::string folderText = m_folder.string();
    std::size_t reached = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (!detail::IsListenerEntry(file, m_name))
            continue;
        // Only sockets of this user: anything else in the folder was not put there by one of our listeners.
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (folderText.size() + 1 + file.size() >= sizeof address.sun_path)
            continue; // no listener can have bound a path this long
        std::memcpy(address.sun_path, folderText.data(), folderText.size());
        address.sun_path[folderText.size()] = '/';
        std::memcpy(address.sun_path + folderText.size() + 1, file.data(), file.size());
        const ssize_t sent = ::sendto(m_socket, words, sizeof words, MSG_DONTWAIT | MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent == static_cast<ssize_t>(sizeof words)) {
            ++reached;
        } else if (sent < 0 && errno == ECONNREFUSED) {
            // Nobody is bound to it any more: a listener that was killed. Its name was unique, so no new
            // listener can be using it.
            ::unlinkat(folderFd, entry->d_name, 0);
        }
        // Anything else (a full queue, a socket removed meanwhile) just misses this message.
    }
    return reached;
}

} // namespace Platform::Os
