#include "platform/os/BroadcastMessageSender.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <stop_token>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Platform::Os {

namespace {

using Message = std::array<std::uint32_t, 3>;
static_assert(sizeof(Message) == detail::kBroadcastMessageSize);

// How long the destructor goes on handing queued messages over, in all and while no listener takes any.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr int kDrainIdleMs = 100;

// Closes the folder's listing however the scan ends.
struct DirCloser {
    DIR* Dir;
    ~DirCloser() { ::closedir(Dir); }
};

// A connection to the listener bound at `path`, or -1 with `err` set. Never waits: a listener whose backlog is
// full gives EAGAIN.
int ConnectTo(const std::string& path, int& err) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        err = ENAMETOOLONG; // no listener can have bound a path this long
        return -1;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        err = errno;
        ::close(fd);
        return -1;
    }
    // The kernel's record of who listens there: only a process of this user gets our messages.
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
        err = EACCES;
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

class BroadcastMessageSender::Connections {
public:
    Connections() {
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wake < 0)
            throw IOException(std::string("Could not prepare a broadcast sender: ") + std::strerror(errno) + ".");
    }

    ~Connections() {
        if (m_flusher.joinable()) {
            m_flusher.request_stop();
            Wake();
            m_flusher.join();
        }
        Drain();
        for (auto& [file, listener] : m_listeners)
            ::close(listener.Fd);
        ::close(m_wake);
    }

    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    std::size_t Post(const std::filesystem::path& folder, const std::string& name, const Message& message) {
        const std::lock_guard lock(m_mutex);
        const int folderFd = detail::OpenTrustedFolder(folder, false);
        if (folderFd < 0) {
            CloseAll(); // the folder is gone, and its listeners with it
            return 0;
        }
        DIR* dir = ::fdopendir(folderFd);
        if (!dir) {
            const int err = errno;
            ::close(folderFd);
            throw IOException("Could not list the broadcast folder '" + folder.string() +
                              "': " + std::strerror(err) + ".");
        }
        const DirCloser closer{dir};

        for (auto& [file, listener] : m_listeners)
            listener.Seen = false;
        const std::string folderText = folder.string();
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (!detail::IsListenerEntry(file, name))
                continue;
            // Only sockets of this user: anything else in the folder was not put there by one of our listeners.
            struct stat st {};
            if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(st.st_mode) ||
                st.st_uid != ::geteuid())
                continue;
            if (const auto known = m_listeners.find(file); known != m_listeners.end()) {
                if (known->second.Device == st.st_dev && known->second.Inode == st.st_ino) {
                    known->second.Seen = true;
                    continue;
                }
                Close(known); // another socket under the same name: a new listener
            }
            int err = 0;
            const int fd = ConnectTo(folderText + "/" + file, err);
            if (fd >= 0) {
                m_listeners.emplace(file, Listener{fd, st.st_dev, st.st_ino, {}, true});
            } else if (err == ECONNREFUSED) {
                // Nobody listens on it any more: a listener that was killed. Its name was unique, so no new
                // listener can be using it.
                ::unlinkat(folderFd, entry->d_name, 0);
            }
            // Anything else (a full backlog, a socket removed meanwhile) misses this message.
        }

        std::size_t reached = 0;
        bool pending = false;
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            Listener& listener = it->second;
            if (!listener.Seen) {
                it = Close(it); // its socket is gone: the listener ended
                continue;
            }
            const bool wasEmpty = listener.Queue.empty();
            if (listener.Queue.size() >= kQueueLimit)
                listener.Queue.pop_front(); // a stalled listener loses its oldest message, nobody else's
            listener.Queue.push_back(message);
            // Behind messages still queued, the flusher keeps the order; otherwise straight to the socket.
            if (wasEmpty && !Flush(listener)) {
                it = Close(it); // the listener died since it was connected
                continue;
            }
            ++reached;
            pending = pending || !listener.Queue.empty();
            ++it;
        }
        if (pending)
            StartFlusher();
        return reached;
    }

private:
    struct Listener {
        int Fd;
        dev_t Device;
        ino_t Inode;
        std::deque<Message> Queue;
        bool Seen;
    };
    using Listeners = std::map<std::string, Listener>;

    // Sends what the listener's socket takes now; false when the connection is broken.
    static bool Flush(Listener& listener) {
        while (!listener.Queue.empty()) {
            const ssize_t sent = ::send(listener.Fd, listener.Queue.front().data(), sizeof(Message),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent == static_cast<ssize_t>(sizeof(Message))) {
                listener.Queue.pop_front();
            } else if (sent < 0 && errno == EINTR) {
                continue;
            } else {
                return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
        }
        return true;
    }

    Listeners::iterator Close(Listeners::iterator it) {
        ::close(it->second.Fd);
        return m_listeners.erase(it);
    }

    void CloseAll() {
        for (auto it = m_listeners.begin(); it != m_listeners.end();)
            it = Close(it);
    }

    // Flushes every listener with messages queued; false when none is left with any.
    bool FlushPending() {
        bool left = false;
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            if (it->second.Queue.empty()) {
                ++it;
            } else if (!Flush(it->second)) {
                it = Close(it);
            } else {
                left = left || !it->second.Queue.empty();
                ++it;
            }
        }
        return left;
    }

    // The sockets of the listeners with messages queued, to be waited on until they take more.
    void PendingSockets(std::vector<pollfd>& fds) {
        for (const auto& [file, listener] : m_listeners)
            if (!listener.Queue.empty())
                fds.push_back({listener.Fd, POLLOUT, 0});
    }

    void Wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void StartFlusher() {
        if (!m_flusher.joinable()) {
            try {
                m_flusher = std::jthread([this](std::stop_token stop) { RunFlusher(stop); });
            } catch (const std::system_error& e) {
                throw IOException(std::string("Could not start the broadcast sender's thread: ") + e.what() + ".");
            }
        }
        Wake();
    }

    // Waits until a listener with queued messages can take more, or until Post queues something, and flushes.
    void RunFlusher(std::stop_token stop) {
        std::vector<pollfd> fds;
        while (!stop.stop_requested()) {
            fds.assign({{m_wake, POLLIN, 0}});
            {
                const std::lock_guard lock(m_mutex);
                PendingSockets(fds);
            }
            // A socket closed and reused meanwhile only makes one needless round.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return; // cannot happen with valid arguments; Post and the destructor go on without it
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            const std::lock_guard lock(m_mutex);
            FlushPending();
        }
    }

    // Hands over what is queued while the listeners take it: up to kDrainLimit in all, and no longer than
    // kDrainIdleMs without progress. Runs after the flusher has ended.
    void Drain() {
        const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        std::vector<pollfd> fds;
        while (FlushPending()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            fds.clear();
            PendingSockets(fds);
            const int wait = std::min<int>(kDrainIdleMs, static_cast<int>(left.count()));
            const int ready = ::poll(fds.data(), fds.size(), wait);
            if (ready == 0 || (ready < 0 && errno != EINTR))
                return; // nobody took anything for a while: the rest are stalled
        }
    }

    std::mutex m_mutex;
    Listeners m_listeners;
    int m_wake = -1;
    std::jthread m_flusher; // started when a listener first has messages queued
};

BroadcastMessageSender::BroadcastMessageSender(std::string name, std::filesystem::path folder)
    : m_name(std::move(name)), m_messageId(RegisterBroadcastMessage(m_name)), m_folder(std::move(folder)),
      m_connections(std::make_unique<Connections>()) {}

BroadcastMessageSender::~BroadcastMessageSender() = default;

std::size_t BroadcastMessageSender::Post(std::uint32_t wParam, std::uint32_t lParam) const {
    return m_connections->Post(m_folder, m_name, {m_messageId, wParam, lParam});
}

} // namespace Platform::Os
