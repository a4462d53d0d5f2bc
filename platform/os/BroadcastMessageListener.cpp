#include "platform/os/BroadcastMessageListener.h"

#include "platform/Exceptions.h"
#include "platform/os/RandomGuid.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

[[noreturn]] void ThrowSocketError(const std::string& action, const std::filesystem::path& path, int err) {
    throw IOException("Could not " + action + " the broadcast socket '" + path.string() +
                      "': " + std::strerror(err) + ".");
}

// The sender's user id from the credentials the kernel attaches (SO_PASSCRED), or nothing without them.
std::optional<uid_t> SenderUid(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
            return credentials.uid;
        }
    }
    return std::nullopt;
}

} // namespace

BroadcastMessageListener::BroadcastMessageListener(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_messageId(RegisterBroadcastMessage(m_name)) {
    ::close(detail::OpenTrustedFolder(folder, true));
    m_socketPath =
        folder / (m_name + "#" + std::to_string(::getpid()) + "-" + RandomGuid::NewText().substr(0, 8));
    const std::string path = m_socketPath.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        throw IOException("The broadcast socket path '" + path + "' is too long for a socket address.");
    std::memcpy(address.sun_path, path.data(), path.size());

    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        ThrowSocketError("create", m_socketPath, errno);
    // The kernel then tells each message's sender, so that one of another user can be refused.
    const int on = 1;
    if (::setsockopt(m_socket, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(m_socket);
        ThrowSocketError("bind", m_socketPath, err);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        const int err = errno;
        ::close(m_socket);
        ::unlink(path.c_str());
        ThrowSocketError("prepare", m_socketPath, err);
    }
}

BroadcastMessageListener::~BroadcastMessageListener() {
    ::unlink(m_socketPath.c_str());
    ::close(m_socket);
    ::close(m_wake);
}

std::optional<BroadcastMessage> BroadcastMessageListener::Receive(std::stop_token token) {
    std::stop_callback wake(token, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    });
    for (;;) {
        if (token.stop_requested())
            return std::nullopt;
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            ThrowSocketError("wait on", m_socketPath, errno);
        }
        if (fds[1].revents != 0) {
            // Left over from an earlier call's token, or ours: the check at the top tells which.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            continue;
        }
        if (fds[0].revents == 0)
            continue;

        std::uint32_t words[4] = {};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
        iovec io{words, sizeof words};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(m_socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            ThrowSocketError("read from", m_socketPath, errno);
        }
        const std::optional<uid_t> sender = SenderUid(message);
        if (got != static_cast<ssize_t>(detail::kBroadcastMessageSize) ||
            (message.msg_flags & MSG_TRUNC) != 0 || !sender || *sender != ::geteuid() ||
            words[0] != m_messageId)
            continue;
        return BroadcastMessage{words[0], words[1], words[2]};
    }
}

} // namespace Platform::Os
