#include "platform/os/BroadcastMessageSender.h"

#include "platform/Exceptions.h"
#include "platform/logging/LogRateLimiter.h"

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

using Clock = std::chrono::steady_clock;
using Message = std::array<std::uint32_t, 3>;
static_assert(sizeof(Message) == detail::kBroadcastMessageSize);

// How long the destructor goes on handing queued messages over: in all, and to a listener that takes none.
constexpr auto kDrainLimit = std::chrono::seconds(10);
constexpr auto kDrainIdle = std::chrono::milliseconds(100);
// A listener that has taken messages during the hand-over is reading: a pause of its reader (descheduled on a
// busy machine) is not taken for a stall until it lasts this long.
constexpr auto kDrainReaderPause = std::chrono::seconds(1);
// How often the hand-over tries the sockets again: one polls writable only once its reader has emptied three
// quarters of it, long after it could take more.
constexpr int kDrainRoundMs = 5;
// A listener that could not take a connection or a packet just now rests 1 ms, then twice as long each time
// it refuses again, up to 100 ms.
constexpr auto kFirstRest = std::chrono::milliseconds(1);
constexpr auto kLongestRest = std::chrono::milliseconds(100);

// Closes the folder's listing however the scan ends.
struct DirCloser {
    DIR* Dir;
    ~DirCloser() { ::closedir(Dir); }
};

sockaddr_un AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    return address;
}

// A connection to the listener bound at `path`, or -1 with `err` set. Never waits: a listener whose backlog is
// full gives EAGAIN.
int ConnectTo(const std::string& path, int& err) {
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        err = ENAMETOOLONG; // no listener can have bound a path this long
        return -1;
    }
    const sockaddr_un address = AddressOf(path);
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

// What a failed connection says about the listener.
enum class Refusal {
    Passing, // it lives but cannot take a connection now: its backlog is full, or it does not listen yet
    Dead,    // nothing is bound to its socket any more: its listener was killed
    Foreign, // not a listener of ours (another user's, another kind of socket), or its socket went meanwhile
};

// Whether a socket is still bound at `path`, which refused a connection. A datagram socket cannot connect to a
// sequenced-packet one: the kernel answers EPROTOTYPE when one is bound there and ECONNREFUSED when none is.
Refusal ProbeRefused(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Refusal::Passing; // cannot tell now; the next try will
    const sockaddr_un address = AddressOf(path);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int err = errno;
    ::close(fd);
    if (result == 0)
        return Refusal::Foreign; // a datagram socket took its place
    if (err == ECONNREFUSED)
        return Refusal::Dead;
    return err == ENOENT ? Refusal::Foreign : Refusal::Passing;
}

Refusal Classify(const std::string& path, int err) {
    switch (err) {
    case EAGAIN:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return Refusal::Passing;
    case ECONNREFUSED:
        return ProbeRefused(path);
    default:
        return Refusal::Foreign;
    }
}

} // namespace

class BroadcastMessageSender::Connections {
public:
    Connections(std::string folder, Logging::Logger logger)
        : m_folder(std::move(folder)), m_logger(std::move(logger)) {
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
            if (listener.Fd >= 0)
                ::close(listener.Fd);
        ::close(m_wake);
        m_lossLog.Flush(m_logger);
        m_lookLog.Flush(m_logger);
    }

    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    std::size_t Post(const std::filesystem::path& folder, const std::string& name, const Message& message) {
        const std::lock_guard lock(m_mutex);
        std::exception_ptr lookFailed;
        int folderFd = -1;
        try {
            folderFd = detail::OpenTrustedFolder(folder, false);
        } catch (const IOException&) {
            // Short of descriptors or memory, most likely: the listeners already connected still get the
            // message, and the folder is looked at again with the next one.
            lookFailed = std::current_exception();
        }
        if (lookFailed)
            return PostToKnown(message, std::move(lookFailed));
        if (folderFd < 0) {
            CloseAll(); // the folder is gone, and its listeners with it
            return 0;
        }
        DIR* dir = ::fdopendir(folderFd);
        if (!dir) {
            const int err = errno;
            ::close(folderFd);
            return PostToKnown(message, std::make_exception_ptr(IOException("Could not list the broadcast folder '" +
                                                                            folder.string() + "': " +
                                                                            std::strerror(err) + ".")));
        }
        const DirCloser closer{dir};

        for (auto& [file, listener] : m_listeners)
            listener.Seen = false;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (!detail::IsListenerEntry(file, name))
                continue;
            // Only sockets of this user: anything else in the folder was not put there by one of our listeners.
            struct stat st {};
            if (!StatSocket(folderFd, file, st))
                continue;
            if (const auto known = m_listeners.find(file); known != m_listeners.end()) {
                if (known->second.Device == st.st_dev && known->second.Inode == st.st_ino) {
                    known->second.Seen = true;
                    continue;
                }
                Drop(known, 0, "its socket was replaced"); // another socket under the same name: a new listener
            }
            Connect(folderFd, file, st);
        }
        m_lookLog.Flush(m_logger); // a run of failed looks has ended
        return Deliver(message, folderFd);
    }

private:
    struct Listener {
        int Fd = -1; // -1 until a connection is made: its backlog was full, or it did not listen yet
        dev_t Device{};
        ino_t Inode{};
        std::deque<Message> Queue;
        bool Seen = true;
        // While later than now, the listener rests: it refused a connection or a packet for a moment.
        Clock::time_point RestUntil{};
        Clock::duration Rest{};
        Clock::time_point LastTaken{}; // when it last took a message, for the last hand-over
        int Refused = 0;               // why its last connection attempt failed for a moment (0: none did)
    };
    using Listeners = std::map<std::string, Listener>;

    // Queues the message for every known listener and hands it over to those with nothing queued before it.
    // With the folder's descriptor, a listener the listing did not show is looked for once more and dropped
    // when its socket is gone; without one (the folder could not be read) every known listener counts.
    std::size_t Deliver(const Message& message, int folderFd) {
        const auto now = Clock::now();
        std::size_t reached = 0;
        bool pending = false;
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            Listener& listener = it->second;
            if (folderFd >= 0 && !listener.Seen && !StillThere(folderFd, it)) {
                it = Drop(it, 0, "its socket is gone");
                continue;
            }
            const bool wasEmpty = listener.Queue.empty();
            if (listener.Queue.size() >= kQueueLimit)
                listener.Queue.pop_front(); // a stalled listener loses its oldest message, nobody else's
            listener.Queue.push_back(message);
            // Behind messages still queued, the flusher keeps the order; otherwise straight to the socket.
            if (wasEmpty) {
                if (const int err = Flush(it->first, listener, now); err != 0) {
                    it = Drop(it, err, BrokenReason(listener));
                    continue;
                }
            }
            ++reached;
            pending = pending || !listener.Queue.empty();
            ++it;
        }
        if (pending)
            StartFlusher();
        return reached;
    }

    // The folder could not be looked at: the message goes to the listeners known from earlier looks. With none
    // known, nobody got it and the failure is the caller's to hear.
    std::size_t PostToKnown(const Message& message, std::exception_ptr lookFailed) {
        if (m_listeners.empty())
            std::rethrow_exception(lookFailed);
        std::string error;
        try {
            std::rethrow_exception(lookFailed);
        } catch (const std::exception& e) {
            error = e.what();
        }
        const std::size_t reached = Deliver(message, -1);
        m_lookLog.Log(m_logger, Logging::LogLevel::Warning, nullptr,
                      "Could not look for new broadcast listeners ({error}); the message went to the {count} "
                      "listeners already known",
                      error, reached);
        return reached;
    }

    static bool StatSocket(int folderFd, const std::string& file, struct stat& st) {
        return ::fstatat(folderFd, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
               st.st_uid == ::geteuid();
    }

    // Whether the socket of a listener that the listing did not show is still in the folder: a listing that
    // races with other changes there may pass an entry over.
    static bool StillThere(int folderFd, Listeners::iterator it) {
        struct stat st {};
        return StatSocket(folderFd, it->first, st) && st.st_dev == it->second.Device &&
               st.st_ino == it->second.Inode;
    }

    std::string PathOf(const std::string& file) const { return m_folder + "/" + file; }

    // Connects to a listener newly met in the folder. One that refuses for a moment is kept, and its messages
    // wait until it takes a connection; only a socket that nothing is bound to any more is removed.
    void Connect(int folderFd, const std::string& file, const struct stat& st) {
        int err = 0;
        const std::string path = PathOf(file);
        const int fd = ConnectTo(path, err);
        Listener listener{fd, st.st_dev, st.st_ino, {}, true, {}, {}, {}, 0};
        if (fd < 0) {
            switch (Classify(path, err)) {
            case Refusal::Passing:
                listener.Refused = err;
                RestAfterRefusal(listener, Clock::now());
                m_logger.LogDebug("The broadcast listener {listener} cannot take a connection now ({error}); its "
                                  "messages wait",
                                  file, std::string(std::strerror(err)));
                break;
            case Refusal::Dead: {
                // Its name was unique, so no new listener can be using it; but only the socket found dead goes.
                struct stat now {};
                if (StatSocket(folderFd, file, now) && now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
                    ::unlinkat(folderFd, file.c_str(), 0);
                    m_logger.LogDebug("Removed the broadcast socket {listener}: nobody listens on it", file);
                }
                return;
            }
            case Refusal::Foreign:
                return;
            }
        }
        m_listeners.emplace(file, std::move(listener));
    }

    static void RestAfterRefusal(Listener& listener, Clock::time_point now) {
        listener.Rest = listener.Rest == Clock::duration{} ? Clock::duration(kFirstRest)
                                                           : std::min<Clock::duration>(2 * listener.Rest, kLongestRest);
        listener.RestUntil = now + listener.Rest;
    }

    // Sends what the listener takes now, connecting first when it has no connection yet and is not resting.
    // Returns 0, or the error that ended the listener's connection.
    int Flush(const std::string& file, Listener& listener, Clock::time_point now) {
        if (now < listener.RestUntil)
            return 0;
        if (listener.Fd < 0) {
            int err = 0;
            const std::string path = PathOf(file);
            listener.Fd = ConnectTo(path, err);
            if (listener.Fd < 0) {
                if (Classify(path, err) != Refusal::Passing)
                    return err; // the next Post meets its socket again and removes it if nothing is bound
                listener.Refused = err;
                RestAfterRefusal(listener, now);
                return 0;
            }
        }
        while (!listener.Queue.empty()) {
            const ssize_t sent = ::send(listener.Fd, listener.Queue.front().data(), sizeof(Message),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent == static_cast<ssize_t>(sizeof(Message))) {
                listener.Queue.pop_front();
                listener.Rest = {};
                listener.LastTaken = now;
                continue;
            }
            const int err = sent < 0 ? errno : EMSGSIZE;
            if (err == EINTR)
                continue;
            if (err == EAGAIN || err == EWOULDBLOCK)
                return 0; // its socket is full: the flusher waits until it takes more
            if (err == ENOBUFS || err == ENOMEM) {
                RestAfterRefusal(listener, now); // short of memory for a moment: tried again after a rest
                return 0;
            }
            return err;
        }
        return 0;
    }

    static const char* BrokenReason(const Listener& listener) {
        return listener.Fd < 0 ? "it took no connection" : "its connection broke";
    }

    // Gives a listener up, with what it still had queued, and says why.
    Listeners::iterator Drop(Listeners::iterator it, int err, const char* why) {
        const std::size_t lost = it->second.Queue.size();
        // A listener that ended takes its socket or its connection with it; any other error is worth a warning.
        const bool ended = err == 0 || err == EPIPE || err == ECONNRESET || err == ECONNREFUSED ||
                           err == ENOTCONN || err == ENOENT;
        const std::string error = err == 0 ? std::string("no error") : std::string(std::strerror(err));
        if (ended)
            m_logger.LogDebug("Dropped the broadcast listener {listener}: {reason} ({error}); {lost} messages were "
                              "still queued",
                              it->first, why, error, lost);
        else
            m_lossLog.Log(m_logger, Logging::LogLevel::Warning, nullptr,
                          "Dropped the broadcast listener {listener}: {reason} ({error}); {lost} messages were "
                          "still queued",
                          it->first, std::string(why), error, lost);
        if (it->second.Fd >= 0)
            ::close(it->second.Fd);
        return m_listeners.erase(it);
    }

    void CloseAll() {
        for (auto it = m_listeners.begin(); it != m_listeners.end();)
            it = Drop(it, 0, "the broadcast folder is gone");
    }

    // Flushes every listener with messages queued; false when none is left with any.
    bool FlushPending() {
        const auto now = Clock::now();
        bool left = false;
        for (auto it = m_listeners.begin(); it != m_listeners.end();) {
            if (it->second.Queue.empty()) {
                ++it;
            } else if (const int err = Flush(it->first, it->second, now); err != 0) {
                it = Drop(it, err, BrokenReason(it->second));
            } else {
                left = left || !it->second.Queue.empty();
                ++it;
            }
        }
        return left;
    }

    // The sockets of the listeners with messages queued, to be waited on until they take more; gives how long
    // until the first resting one is to be tried again (-1: none rests).
    int PendingSockets(std::vector<pollfd>& fds) {
        const auto now = Clock::now();
        auto wait = Clock::duration::max();
        for (const auto& [file, listener] : m_listeners) {
            if (listener.Queue.empty())
                continue;
            if (now < listener.RestUntil || listener.Fd < 0)
                wait = std::min(wait, std::max(listener.RestUntil - now, Clock::duration{}));
            else
                fds.push_back({listener.Fd, POLLOUT, 0});
        }
        if (wait == Clock::duration::max())
            return -1;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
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

    // Waits until a listener with queued messages can take more, a resting one is due, or Post queues
    // something, and flushes.
    void RunFlusher(std::stop_token stop) {
        std::vector<pollfd> fds;
        while (!stop.stop_requested()) {
            fds.assign({{m_wake, POLLIN, 0}});
            int wait = -1;
            {
                const std::lock_guard lock(m_mutex);
                wait = PendingSockets(fds);
            }
            // A socket closed and reused meanwhile only makes one needless round.
            if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
                return; // cannot happen with valid arguments; Post and the destructor go on without it
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
            }
            const std::lock_guard lock(m_mutex);
            FlushPending();
        }
    }

    // Hands over what is queued for as long as the listeners take it: up to kDrainLimit in all. A listener that
    // takes nothing for kDrainIdle is given up, one that has taken some meanwhile only after kDrainReaderPause.
    // A listener's last messages need not wait: once they are all in its socket, they stay there for it after
    // this sender has gone. Runs after the flusher has ended.
    void Drain() {
        // What the sockets take at once says nothing of their readers; what they take later does.
        if (!FlushPending())
            return;
        const auto start = Clock::now();
        const auto deadline = start + kDrainLimit;
        for (auto& [file, listener] : m_listeners)
            listener.LastTaken = start;
        std::vector<pollfd> fds;
        for (bool left = true; left; left = FlushPending()) {
            const auto now = Clock::now();
            for (auto it = m_listeners.begin(); it != m_listeners.end();) {
                const auto idle = it->second.LastTaken > start ? kDrainReaderPause : kDrainIdle;
                if (!it->second.Queue.empty() && (now >= deadline || now - it->second.LastTaken >= idle)) {
                    // One that never took a connection is told by what kept it from taking one.
                    if (it->second.Fd < 0 && it->second.Refused != 0)
                        it = Drop(it, it->second.Refused, "it could not be connected");
                    else
                        it = Drop(it, ETIMEDOUT, now >= deadline ? "the sender could wait no longer"
                                                                 : "it stopped taking messages");
                } else
                    ++it;
            }
            fds.clear();
            PendingSockets(fds);
            if (::poll(fds.data(), fds.size(), kDrainRoundMs) < 0 && errno != EINTR)
                return;
        }
    }

    std::string m_folder;
    Logging::Logger m_logger;
    std::mutex m_mutex;
    Listeners m_listeners;
    Logging::LogRateLimiter m_lossLog; // under m_mutex, or the destructor's alone
    Logging::LogRateLimiter m_lookLog; // the same
    int m_wake = -1;
    std::jthread m_flusher; // started when a listener first has messages queued
};

BroadcastMessageSender::BroadcastMessageSender(std::string name, std::filesystem::path folder,
                                               Logging::Logger logger)
    : m_name(std::move(name)), m_messageId(RegisterBroadcastMessage(m_name)), m_folder(std::move(folder)),
      m_connections(std::make_unique<Connections>(m_folder.string(), std::move(logger))) {}

BroadcastMessageSender::~BroadcastMessageSender() = default;

std::size_t BroadcastMessageSender::Post(std::uint32_t wParam, std::uint32_t lParam) const {
    return m_connections->Post(m_folder, m_name, {m_messageId, wParam, lParam});
}

} // namespace Platform::Os
