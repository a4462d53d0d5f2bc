#include "platform/os/BroadcastMessageListener.h"

#include "platform/Exceptions.h"
#include "platform/os/RandomGuid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform::Os {

namespace {

// How long a listener short of descriptors or memory leaves new senders in its backlog before it tries again.
constexpr auto kAcceptRest = std::chrono::milliseconds(20);

[[noreturn]] void ThrowSocketError(const std::string& action, const std::filesystem::path& path, int err) {
    throw IOException("Could not " + action + " the broadcast socket '" + path.string() +
                      "': " + std::strerror(err) + ".");
}

sockaddr_un AddressOf(const std::filesystem::path& path) {
    const std::string text = path.string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof address.sun_path)
        throw IOException("The broadcast socket path '" + text + "' is too long for a socket address.");
    std::memcpy(address.sun_path, text.data(), text.size());
    return address;
}

} // namespace

BroadcastMessageListener::BroadcastMessageListener(std::string name, std::filesystem::path folder,
                                                   Logging::Logger logger)
    : m_name(std::move(name)), m_messageId(RegisterBroadcastMessage(m_name)), m_logger(std::move(logger)) {
    ::close(detail::OpenTrustedFolder(folder, true));
    const std::string unique = std::to_string(::getpid()) + "-" + RandomGuid::NewText().substr(0, 8);
    m_socketPath = folder / (m_name + "#" + unique);
    // Bound under a name that senders pass over, and renamed once it listens: a sender that met the socket
    // before it listens would take it for a dead listener's and remove it.
    const std::filesystem::path preparing = folder / (".preparing-" + unique);
    const sockaddr_un address = AddressOf(preparing);
    AddressOf(m_socketPath); // the final name must fit as well

    m_socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        ThrowSocketError("create", m_socketPath, errno);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int err = errno;
        ::close(m_socket);
        ThrowSocketError("bind", m_socketPath, err);
    }
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0 || ::listen(m_socket, SOMAXCONN) != 0 || ::rename(preparing.c_str(), m_socketPath.c_str()) != 0) {
        const int err = errno;
        ::unlink(preparing.c_str());
        ::close(m_socket);
        if (m_wake >= 0)
            ::close(m_wake);
        ThrowSocketError("prepare", m_socketPath, err);
    }
    m_logger.LogDebug("Listening for {name} on {socket}", m_name, m_socketPath.string());
}

BroadcastMessageListener::~BroadcastMessageListener() {
    if (m_socket >= 0) {
        ::unlink(m_socketPath.c_str());
        ::close(m_socket);
    }
    ::close(m_wake);
    for (const int fd : m_senders)
        if (fd >= 0)
            ::close(fd);
}

void BroadcastMessageListener::GiveUp(const std::string& action, int err) {
    ::unlink(m_socketPath.c_str());
    ::close(m_socket);
    m_socket = -1;
    ThrowSocketError(action, m_socketPath, err);
}

void BroadcastMessageListener::AcceptSenders() {
    for (;;) {
        const int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return;
            if (err == EINTR || err == ECONNABORTED)
                continue;
            if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
                // Passing: a sender that ends, or a connection that closes, gives the descriptor back. The
                // senders wait in the backlog meanwhile, and the connections already taken are read on.
                m_acceptRestUntil = std::chrono::steady_clock::now() + kAcceptRest;
                if (!m_acceptShortTold)
                    m_logger.LogWarning(
                        "Could not accept a sender on the broadcast socket {socket} ({error}); "
                        "listening on, and accepting again in a moment",
                        m_socketPath.string(), std::string(std::strerror(err)));
                m_acceptShortTold = true;
                return;
            }
            GiveUp("accept a sender on", err);
        }
        // The kernel's record of who connected: a process of another user (root can enter the folder) is not
        // heard.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        m_senders.push_back(fd);
    }
}

std::optional<BroadcastMessage> BroadcastMessageListener::ReadFrom(std::size_t index) {
    int& fd = m_senders[index];
    for (;;) {
        std::uint32_t words[4] = {};
        iovec io{words, sizeof words};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd, &message, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return std::nullopt;
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The sender went away (0: it closed the connection) or the connection broke: its messages end.
            ::close(fd);
            fd = -1;
            return std::nullopt;
        }
        if (got != static_cast<ssize_t>(detail::kBroadcastMessageSize) || (message.msg_flags & MSG_TRUNC) != 0 ||
            words[0] != m_messageId)
            continue;
        return BroadcastMessage{words[0], words[1], words[2]};
    }
}

std::optional<BroadcastMessage> BroadcastMessageListener::Receive(std::stop_token token) {
    std::stop_callback wake(token, [this] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    });
    std::vector<pollfd> fds;
    for (;;) {
        if (token.stop_requested())
            return std::nullopt;
        if (m_socket < 0)
            throw IOException("The broadcast socket '" + m_socketPath.string() + "' no longer listens.");
        std::erase(m_senders, -1);
        // A resting listener leaves its listening socket out of the wait (a negative descriptor is passed
        // over), so that the senders in its backlog do not wake it again and again.
        const auto now = std::chrono::steady_clock::now();
        const bool resting = now < m_acceptRestUntil;
        fds.assign({{m_wake, POLLIN, 0}, {resting ? -1 : m_socket, POLLIN, 0}});
        for (const int fd : m_senders)
            fds.push_back({fd, POLLIN, 0});
        const int wait =
            resting ? static_cast<int>(
                          std::chrono::ceil<std::chrono::milliseconds>(m_acceptRestUntil - now).count())
                    : -1;
        if (::poll(fds.data(), fds.size(), wait) < 0) {
            if (errno == EINTR)
                continue;
            GiveUp("wait on", errno);
        }
        if (fds[0].revents != 0) {
            // Left over from an earlier call's token, or ours: the check at the top tells which.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            continue;
        }
        const std::size_t senders = fds.size() - 2;
        for (std::size_t k = 0; k < senders; ++k) {
            const std::size_t i = (m_next + k) % senders;
            if (fds[i + 2].revents == 0)
                continue;
            if (auto message = ReadFrom(i)) {
                m_next = i + 1;
                return message;
            }
        }
        if (fds[1].revents != 0)
            AcceptSenders();
    }
}

} // namespace Platform::Os
