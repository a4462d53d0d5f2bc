#include "platform/os/BroadcastMessage.h"
#include "platform/Exceptions.h"
#include "platform/logging/Logger.h"
#include "platform/os/BroadcastMessageListener.h"
#include "platform/os/BroadcastMessageSender.h"

#include "tests/support/ChildWait.h"
#include "tests/support/TempBroadcastFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Platform::Os::BroadcastMessage;
using Platform::Os::BroadcastMessageListener;
using Platform::Os::BroadcastMessageSender;
using Platform::Os::RegisterBroadcastMessage;
using Quorvane::TestSupport::DescribeWaitStatus;
using Quorvane::TestSupport::ExitedWithZero;
using Quorvane::TestSupport::kChildWaitLimit;
using Quorvane::TestSupport::KillChild;
using Quorvane::TestSupport::ReadByteWithin;
using Quorvane::TestSupport::TempBroadcastFolder;
using Quorvane::TestSupport::WaitForChild;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr const char* kName = "IRSDK_BROADCASTMSG";

// The undefined-behaviour sanitizer (built beside AddressSanitizer here) checks the type behind each virtual
// call by reading its memory through a pipe: in a process out of descriptors that check fails and halts it,
// so the tests of a process short of descriptors run in the other builds.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kSanitizerNeedsDescriptors = true;
#else
constexpr bool kSanitizerNeedsDescriptors = false;
#endif

sockaddr_un AddressOf(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A connection to a listener's socket, as a sender of our own protocol or a stranger would make it.
int ConnectRaw(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(socketPath);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits (bounded) for a child and tells whether it exited with 0, or else what it did.
::testing::AssertionResult ExitedCleanly(pid_t child) {
    const auto status = WaitForChild(child);
    if (!status)
        KillChild(child);
    if (ExitedWithZero(status))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "child " << child << " " << DescribeWaitStatus(status)
                                         << " (waited " << kChildWaitLimit.count() << " s for it to end)";
}

// A listener in a process of its own: it starts listening, says so, and then either stops itself (SIGSTOP)
// and reads nothing, as a livefeed that a debugger or Ctrl+Z holds, or reads everything. Killed when the
// object goes. Made before any thread of the test starts, so that the child inherits no lock.
class ListenerProcess {
public:
    enum class Mode { Stopped, Reading };

    ListenerProcess(const std::filesystem::path& folder, Mode mode) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // A process group of its own, which this test's process ties to the session: when the test's own
            // group is orphaned (its runner's parent gone), the kernel sends every stopped member of that
            // group SIGHUP and SIGCONT, which would end a listener that is meant to stay stopped.
            ::setpgid(0, 0);
            try {
                BroadcastMessageListener listener(kName, folder);
                const char one = 1;
                if (::write(ready[1], &one, 1) != 1)
                    ::_exit(1);
                if (mode == Mode::Stopped)
                    ::raise(SIGSTOP);
                for (;;)
                    listener.Receive();
            } catch (...) {
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        if (m_pid < 0) {
            ::close(ready[0]);
            throw std::runtime_error("fork failed");
        }
        char got = 0;
        const bool started = ReadByteWithin(ready[0], got);
        ::close(ready[0]);
        if (!started) {
            Kill();
            throw std::runtime_error("the listener process did not start listening within " +
                                     std::to_string(kChildWaitLimit.count()) + " s");
        }
        if (mode == Mode::Stopped) {
            // Bounded: something else (a process group orphaned with a stopped member is sent SIGCONT) may
            // continue it before its stop is seen, and then it never comes.
            const auto status = WaitForChild(m_pid, kChildWaitLimit, WUNTRACED);
            if (!status || !WIFSTOPPED(*status)) {
                if (status)
                    m_pid = -1; // it ended, and is reaped
                Kill();
                throw std::runtime_error("the listener process was to stop itself and " +
                                         DescribeWaitStatus(status) + " (waited " +
                                         std::to_string(kChildWaitLimit.count()) + " s for its stop)");
            }
        }
    }
    ~ListenerProcess() { Kill(); }
    ListenerProcess(const ListenerProcess&) = delete;

    /// How the process ended ("" while it runs or is stopped), without reaping it: for a failure's message.
    std::string Ended() const {
        siginfo_t info{};
        if (m_pid <= 0 ||
            ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == 0)
            return {};
        return "listener process " + std::to_string(m_pid) +
               (info.si_code == CLD_EXITED ? " exited with " + std::to_string(info.si_status)
                                           : " was killed by signal " + std::to_string(info.si_status));
    }
    ListenerProcess& operator=(const ListenerProcess&) = delete;

    /// Kills it at once, as a crash would: its socket stays behind in the folder.
    void Kill() {
        if (m_pid <= 0)
            return;
        KillChild(m_pid);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// Reads a listener on a thread of its own and keeps the first parameter of every message. With a `pace`, it
// takes one message per `pace` on average: a reader slower than the sender, which catches up when the machine
// held it back.
class Reader {
public:
    explicit Reader(BroadcastMessageListener& listener, std::chrono::microseconds pace = {})
        : m_thread([this, &listener, pace](std::stop_token stop) {
              auto next = std::chrono::steady_clock::now();
              while (const auto message = listener.Receive(stop)) {
                  {
                      const std::lock_guard lock(m_mutex);
                      m_got.push_back(message->WParam);
                      m_lastAt = std::chrono::steady_clock::now();
                      m_changed.notify_all();
                  }
                  if (pace.count() > 0)
                      std::this_thread::sleep_until(next += pace);
              }
          }) {}

    /// Waits until `count` messages have come, or a minute has passed.
    void WaitUntil(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_got.size() >= count; });
    }

    /// Waits until `count` messages have come, or until none has come for `quiet` (counted from the last one,
    /// or from now when none came yet), stops and gives what came.
    std::vector<std::uint32_t> WaitForOrQuiet(std::size_t count, std::chrono::milliseconds quiet) {
        {
            std::unique_lock lock(m_mutex);
            if (m_got.empty())
                m_lastAt = std::chrono::steady_clock::now();
            while (m_got.size() < count && std::chrono::steady_clock::now() < m_lastAt + quiet)
                m_changed.wait_until(lock, m_lastAt + quiet);
        }
        return WaitFor(0);
    }

    /// Waits until `count` messages have come (or a minute has passed), stops and gives what came.
    std::vector<std::uint32_t> WaitFor(std::size_t count) {
        WaitUntil(count);
        m_thread.request_stop();
        m_thread.join();
        return m_got;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_got;
    std::chrono::steady_clock::time_point m_lastAt;
    std::jthread m_thread; // last: it uses the members above
};

// A process of its own that, once told to start, posts `count` messages numbered from 0 and ends at once, as
// a program that sends a burst of commands and exits. Made before any thread of the test starts.
class SenderProcess {
public:
    SenderProcess(const std::filesystem::path& folder, std::uint32_t count, std::size_t listeners) {
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(1);
            int code = 0;
            try {
                const BroadcastMessageSender sender(kName, folder);
                for (std::uint32_t i = 0; i < count; ++i)
                    if (sender.Post(i, 0) != listeners)
                        code = 2;
            } catch (...) {
                code = 3;
            }
            ::_exit(code); // after the sender's destructor has handed its queues over
        }
        ::close(go[0]);
        m_go = go[1];
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~SenderProcess() {
        if (m_go >= 0)
            ::close(m_go);
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
    }
    SenderProcess(const SenderProcess&) = delete;
    SenderProcess& operator=(const SenderProcess&) = delete;

    void Start() {
        const char one = 1;
        if (::write(m_go, &one, 1) != 1)
            throw std::runtime_error("the sender process did not take its start");
    }
    /// Waits for it to end and gives its exit code: 0 when every listener took every message, -1 when it did
    /// not exit normally (killed, or killed because it had not ended within a minute).
    int Wait() {
        const auto status = WaitForChild(m_pid);
        if (!status)
            KillChild(m_pid);
        m_pid = -1;
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
};

// A socket bound under a listener's name by hand, to put the sender before a listener in states that ours
// pass through only for a moment.
class RawListener {
public:
    explicit RawListener(const std::filesystem::path& folder)
        : m_path(folder / (std::string(kName) + "#raw")),
          m_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        const sockaddr_un address = AddressOf(m_path);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("bind failed");
    }
    ~RawListener() {
        for (const int fd : {m_fd, m_filler, m_sender})
            if (fd >= 0)
                ::close(fd);
    }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    const std::filesystem::path& Path() const noexcept { return m_path; }

    /// Listens with room for one connection waiting, and takes that room with a connection of its own: the
    /// backlog is full, as that of a listener that has not accepted for a while.
    void ListenWithAFullBacklog() {
        if (::listen(m_fd, 0) != 0 || (m_filler = ConnectRaw(m_path)) < 0)
            throw std::runtime_error("could not fill the backlog");
    }
    void Listen() {
        if (::listen(m_fd, 8) != 0)
            throw std::runtime_error("listen failed");
    }
    /// Accepts the connection that filled the backlog, which makes room.
    void AcceptTheFiller() {
        ::close(Accept());
        ::close(m_filler);
        m_filler = -1;
    }

    /// Accepts the sender's connection and reads `count` messages from it (each waited for up to a minute);
    /// gives the first parameters of those that came.
    std::vector<std::uint32_t> Read(std::size_t count) {
        std::vector<std::uint32_t> got;
        if (m_sender < 0 && (m_sender = Accept()) < 0)
            return got;
        while (got.size() < count) {
            pollfd p{m_sender, POLLIN, 0};
            std::uint32_t words[3] = {};
            if (::poll(&p, 1, 60000) != 1 || ::recv(m_sender, words, sizeof words, 0) != sizeof words)
                break;
            got.push_back(words[1]);
        }
        return got;
    }

private:
    int Accept() {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 60000) == 1 ? ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }

    std::filesystem::path m_path;
    int m_fd = -1;
    int m_filler = -1;
    int m_sender = -1;
};

// A process of its own that, once told to start, posts `count` messages numbered from 0 with at most
// `descriptors` open files, as a program run under "ulimit -n", and ends at once; what its sender logs comes
// back as lines. Made before any thread of the test starts; it keeps none of the test's descriptors but the
// standard ones.
class ShortOfDescriptorsSender {
public:
    ShortOfDescriptorsSender(const std::filesystem::path& folder, std::uint32_t count, rlim_t descriptors) {
        int log[2], go[2];
        if (::pipe2(log, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            for (int fd = 3; fd < 4096; ++fd)
                if (fd != log[1] && fd != go[0])
                    ::close(fd);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(1);
            ::close(go[0]);
            Platform::Logging::Logger logger("sender", std::make_shared<LineSink>(log[1]));
            const rlimit limit{descriptors, descriptors};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(4);
            int code = 0;
            try {
                const BroadcastMessageSender sender(kName, folder, logger);
                for (std::uint32_t i = 0; i < count; ++i)
                    sender.Post(i, 0);
            } catch (...) {
                code = 3;
            }
            ::_exit(code); // after the sender's destructor has handed its queues over
        }
        ::close(log[1]);
        ::close(go[0]);
        m_log = log[0];
        m_go = go[1];
        if (m_pid < 0)
            throw std::runtime_error("fork failed");
    }
    ~ShortOfDescriptorsSender() {
        if (m_go >= 0)
            ::close(m_go);
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        Wait();
    }
    ShortOfDescriptorsSender(const ShortOfDescriptorsSender&) = delete;
    ShortOfDescriptorsSender& operator=(const ShortOfDescriptorsSender&) = delete;

    void Start() {
        const char one = 1;
        if (::write(m_go, &one, 1) != 1)
            throw std::runtime_error("the sender process did not take its start");
    }

    /// Waits (up to a minute) for it to end; gives its exit code (-1: it did not exit normally) and keeps
    /// what it logged.
    int Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_log >= 0) {
            pollfd p{m_log, POLLIN, 0};
            char chunk[512];
            const ssize_t n = ::poll(&p, 1, 100) == 1 ? ::read(m_log, chunk, sizeof chunk) : -1;
            if (n > 0)
                m_logged.append(chunk, static_cast<std::size_t>(n));
            if (n == 0 || std::chrono::steady_clock::now() > deadline) {
                ::close(m_log);
                m_log = -1;
            }
        }
        if (m_pid <= 0)
            return m_code;
        auto status = std::chrono::steady_clock::now() > deadline ? std::nullopt : WaitForChild(m_pid);
        if (!status)
            status = KillChild(m_pid);
        m_pid = -1;
        m_code = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
        return m_code;
    }
    const std::string& Logged() const noexcept { return m_logged; }

private:
    // Each event of at least Information as one line on a descriptor.
    class LineSink final : public Platform::Logging::ILogSink {
    public:
        explicit LineSink(int fd) : m_fd(fd) {}
        bool IsEnabled(Platform::Logging::LogLevel level, std::string_view) const noexcept override {
            return level >= Platform::Logging::LogLevel::Information;
        }
        void Emit(const Platform::Logging::LogEvent& event) override {
            const std::string line = event.RenderMessage() + "\n";
            [[maybe_unused]] const ssize_t n = ::write(m_fd, line.data(), line.size());
        }

    private:
        int m_fd;
    };

    pid_t m_pid = -1;
    int m_log = -1;
    int m_go = -1;
    int m_code = -1;
    std::string m_logged;
};

// A listener that is not ours: a socket bound in the folder under a listener's name by hand, whose thread
// accepts every connection and reads each message's first parameter until the connections end.
class RawReadingListener {
public:
    RawReadingListener(const std::filesystem::path& folder, int index)
        : m_path(folder / (std::string(kName) + "#stranger-" + std::to_string(index))),
          m_fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        const sockaddr_un address = AddressOf(m_path);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, SOMAXCONN) != 0)
            throw std::runtime_error("could not listen");
    }
    ~RawReadingListener() {
        Finish();
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    RawReadingListener(const RawReadingListener&) = delete;
    RawReadingListener& operator=(const RawReadingListener&) = delete;

    void Start() {
        m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }
    /// Once the sender has ended: reads what is left in the connections, then stops.
    void Finish() {
        m_thread.request_stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    const std::vector<std::uint32_t>& Got() const noexcept { return m_got; }
    int Connections() const noexcept { return m_connections; }

private:
    void Run(std::stop_token stop) {
        std::vector<int> open;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
            for (const int fd : open)
                fds.push_back({fd, POLLIN, 0});
            const int ready = ::poll(fds.data(), fds.size(), 50);
            if (ready == 0 && stop.stop_requested() && open.empty())
                break; // the sender has ended, and nothing waits to be accepted or read
            if (std::chrono::steady_clock::now() > deadline)
                break;
            if (fds[0].revents != 0)
                for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
                    open.push_back(fd);
                    ++m_connections;
                }
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents != 0)
                    ReadAll(fds[i].fd, open);
        }
        for (const int fd : open)
            ::close(fd);
    }

    // All that waits: a reader that keeps up gets every message however fast the sender goes. A connection
    // that ended is closed and leaves `open`.
    void ReadAll(int fd, std::vector<int>& open) {
        for (;;) {
            std::uint32_t words[3] = {};
            const ssize_t n = ::recv(fd, words, sizeof words, MSG_DONTWAIT);
            if (n > 0) {
                m_got.push_back(words[1]);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || errno != EAGAIN) {
                ::close(fd);
                std::erase(open, fd);
            }
            return;
        }
    }

    std::filesystem::path m_path;
    int m_fd = -1;
    std::vector<std::uint32_t> m_got;
    int m_connections = 0;
    std::jthread m_thread;
};

std::vector<std::uint32_t> Sequence(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = from; i < to; ++i)
        numbers.push_back(i);
    return numbers;
}

} // namespace

TEST(BroadcastMessageTest, TheIdOfANameIsStableAndInTheRegisteredRange) {
    const std::uint32_t id = RegisterBroadcastMessage(kName);
    EXPECT_GE(id, 0xC000u);
    EXPECT_LE(id, 0xFFFFu);
    EXPECT_EQ(RegisterBroadcastMessage(kName), id);
    EXPECT_NE(RegisterBroadcastMessage("OTHER_MESSAGE"), id);
}

TEST(BroadcastMessageTest, NamesThatCannotNameASocketAreRefused) {
    for (const std::string& name : {std::string(), std::string("a/b"), std::string("a#b"), std::string("."),
                                    std::string(".."), std::string("a\0b", 3), std::string(65, 'x')}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(RegisterBroadcastMessage(name), Platform::ArgumentException);
        EXPECT_THROW(BroadcastMessageSender(name, "/nonexistent"), Platform::ArgumentException);
    }
    EXPECT_NO_THROW(RegisterBroadcastMessage(std::string(64, 'x')));
}

TEST(BroadcastMessageTest, TheDefaultFolderIsInTheRuntimeDirectoryOrAPerUserFolderInTmp) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), "/run/user/4242/quorvane-broadcast");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1); // a relative runtime directory is ignored
    const std::filesystem::path inTmp = "/tmp/quorvane-broadcast-" + std::to_string(::geteuid());
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), inTmp);
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Platform::Os::DefaultBroadcastFolder(), inTmp);
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

TEST(BroadcastMessageTest, EveryListenerOfTheNameGetsTheMessageAndOthersDoNot) {
    TempBroadcastFolder folder;
    BroadcastMessageListener first(kName, folder.Path());
    BroadcastMessageListener second(kName, folder.Path());
    BroadcastMessageListener other("OTHER_MESSAGE", folder.Path());
    const BroadcastMessageSender sender(kName, folder.Path());

    EXPECT_EQ(sender.Post(0x00140009u, 0xFFFFFFFEu), 2u);
    const BroadcastMessage expected{RegisterBroadcastMessage(kName), 0x00140009u, 0xFFFFFFFEu};
    EXPECT_EQ(first.Receive(), expected);
    EXPECT_EQ(second.Receive(), expected);

    // The other name's listener got nothing: its first message is the one of its own name.
    const BroadcastMessageSender otherSender("OTHER_MESSAGE", folder.Path());
    EXPECT_EQ(otherSender.Post(7, 8), 1u);
    EXPECT_EQ(other.Receive(), (BroadcastMessage{RegisterBroadcastMessage("OTHER_MESSAGE"), 7, 8}));
}

TEST(BroadcastMessageTest, TheListenerMakesAPrivateFolderAndRemovesOnlyItsSocket) {
    TempBroadcastFolder folder;
    std::filesystem::path socket;
    {
        BroadcastMessageListener listener(kName, folder.Path());
        socket = listener.SocketPath();
        struct stat st {};
        ASSERT_EQ(::stat(folder.Path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(socket.parent_path(), folder.Path());
        EXPECT_THAT(folder.Entries(), ElementsAre(socket.filename().string()));
    }
    EXPECT_THAT(folder.Entries(), IsEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
}

TEST(BroadcastMessageTest, NobodyListeningIsNotAFailure) {
    TempBroadcastFolder folder;
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(1, 2), 0u); // no folder yet
    EXPECT_FALSE(std::filesystem::exists(folder.Path())) << "a sender makes no folder";
    { BroadcastMessageListener gone(kName, folder.Path()); }
    EXPECT_EQ(sender.Post(1, 2), 0u); // an empty folder
}

TEST(BroadcastMessageTest, TheSocketOfADeadListenerIsRemovedAndStrangeEntriesArePassedOver) {
    TempBroadcastFolder folder;
    BroadcastMessageListener live(kName, folder.Path());
    // A listener that was killed leaves its bound socket file behind with nobody on it.
    const std::filesystem::path stale = folder.Path() / (std::string(kName) + "#dead");
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        const sockaddr_un address = AddressOf(stale);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    // A plain file and a link under a listener's name are not sockets of ours; they stay untouched.
    const std::filesystem::path plain = folder.Path() / (std::string(kName) + "#file");
    { std::ofstream(plain.string()) << "x"; }
    const std::filesystem::path link = folder.Path() / (std::string(kName) + "#link");
    std::filesystem::create_symlink(live.SocketPath(), link);

    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(3, 4), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
    EXPECT_TRUE(std::filesystem::exists(plain));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(live.Receive()->WParam, 3u);
}

TEST(BroadcastMessageTest, AListenerThatReadsGetsEveryMessageInOrderWhateverTheOthersDo) {
    struct Case {
        const char* Situation;
        int Stopped;       // listeners in processes stopped by SIGSTOP
        bool Reading;      // the listener this test reads
        bool KilledMidway; // a second reading listener, in a process killed halfway through the burst
        std::uint32_t Burst;
    };
    const Case cases[] = {
        {"no listener", 0, false, false, 300},
        {"one reading listener", 0, true, false, 300},
        {"30 stopped listeners and one reading", 30, true, false, 300},
        {"a burst of 1000", 0, true, false, 1000},
        {"30 stopped listeners and a burst of 1000", 30, true, false, 1000},
        {"a listener killed in the middle of a burst", 0, true, true, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Situation);
        TempBroadcastFolder folder;
        std::vector<std::unique_ptr<ListenerProcess>> others;
        for (int i = 0; i < c.Stopped; ++i)
            others.push_back(
                std::make_unique<ListenerProcess>(folder.Path(), ListenerProcess::Mode::Stopped));
        std::unique_ptr<ListenerProcess> killed;
        if (c.KilledMidway)
            killed = std::make_unique<ListenerProcess>(folder.Path(), ListenerProcess::Mode::Reading);
        std::optional<BroadcastMessageListener> listener;
        std::optional<Reader> reader;
        if (c.Reading) {
            listener.emplace(kName, folder.Path());
            reader.emplace(*listener);
        }
        const std::size_t listeners =
            static_cast<std::size_t>(c.Stopped) + (c.Reading ? 1 : 0) + (killed ? 1 : 0);

        const BroadcastMessageSender sender(kName, folder.Path());
        for (std::uint32_t i = 0; i < c.Burst; ++i) {
            if (killed && i == c.Burst / 2) {
                killed->Kill();
                killed.reset();
            }
            const std::size_t reached = sender.Post(i, 0);
            if (!c.KilledMidway && reached != listeners) {
                std::string ended;
                for (const auto& other : others)
                    if (const std::string e = other->Ended(); !e.empty())
                        ended += "; " + e;
                FAIL() << "message " << i << " reached " << reached << " of " << listeners
                       << " listeners: a stalled listener still takes it" << ended;
            }
        }
        if (reader) {
            EXPECT_EQ(reader->WaitFor(c.Burst), Sequence(0, c.Burst));
        }
        if (c.KilledMidway) {
            // The killed listener's socket is removed once a message has met its end (and the sender's thread
            // has seen its connection break, if messages were still queued for it).
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (folder.Entries().size() > 1 && std::chrono::steady_clock::now() < deadline) {
                sender.Post(c.Burst, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_THAT(folder.Entries(), ElementsAre(listener->SocketPath().filename().string()));
            EXPECT_EQ(sender.Post(c.Burst, 0), 1u);
        } else {
            EXPECT_THAT(folder.Entries(), SizeIs(listeners));
        }
    }
}

TEST(BroadcastMessageTest, AListenerThatRefusesForAMomentKeepsItsSocketAndGetsEveryMessage) {
    struct Case {
        const char* Situation;
        void (RawListener::*Before)(); // the state the sender meets
        void (RawListener::*After)();  // what the listener then does
    };
    const Case cases[] = {
        // A nonblocking connection to a full backlog gives EAGAIN.
        {"its backlog is full for a moment", &RawListener::ListenWithAFullBacklog,
         &RawListener::AcceptTheFiller},
        // Bound but not yet listening gives ECONNREFUSED, as a dead listener's socket does.
        {"it is bound but does not listen yet", nullptr, &RawListener::Listen},
    };
    constexpr std::uint32_t kCount = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Situation);
        TempBroadcastFolder folder;
        RawListener listener(folder.Path());
        if (c.Before)
            (listener.*c.Before)();
        const BroadcastMessageSender sender(kName, folder.Path());
        for (std::uint32_t i = 0; i < kCount; ++i)
            ASSERT_EQ(sender.Post(i, 0), 1u) << "message " << i << " does not wait for the listener";
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(listener.Path())))
            << "the socket of a live listener was removed";
        (listener.*c.After)();
        EXPECT_EQ(listener.Read(kCount), Sequence(0, kCount));
        // From then on straight through its connection.
        EXPECT_EQ(sender.Post(kCount, 0), 1u);
        EXPECT_EQ(listener.Read(1), Sequence(kCount, kCount + 1));
    }
}

TEST(BroadcastMessageTest, AListenerThatReadsGetsAllOfABurstWhoseSenderEndsAtOnce) {
    // A reader slower than the sender gets its messages over seconds; the sender's destructor hands them over
    // while it reads, however slowly its socket polls writable, and gives up only the stalled listeners.
    struct Case {
        const char* Situation;
        int Reading;
        int Stalled; // listeners that nobody reads
    };
    const Case cases[] = {
        {"one reading a message a millisecond", 1, 0},
        {"one reading a message a millisecond beside stalled ones", 1, 3},
        {"eight reading a message a millisecond", 8, 0},
    };
    constexpr std::uint32_t kBurst = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Situation);
        TempBroadcastFolder folder;
        std::vector<std::unique_ptr<BroadcastMessageListener>> listeners;
        for (int i = 0; i < c.Reading + c.Stalled; ++i)
            listeners.push_back(std::make_unique<BroadcastMessageListener>(kName, folder.Path()));
        SenderProcess sender(folder.Path(), kBurst, listeners.size());
        std::vector<std::unique_ptr<Reader>> readers;
        for (int i = 0; i < c.Reading; ++i)
            readers.push_back(std::make_unique<Reader>(*listeners[static_cast<std::size_t>(i)],
                                                       std::chrono::milliseconds(1)));
        sender.Start();
        EXPECT_EQ(sender.Wait(), 0) << "a listener did not take every message while the sender ran";
        // All that is left is in the listeners' sockets now.
        for (auto& reader : readers)
            EXPECT_EQ(reader->WaitForOrQuiet(kBurst, std::chrono::seconds(10)), Sequence(0, kBurst));
    }
}

TEST(BroadcastMessageTest, ASenderShortOfDescriptorsDeliversEveryMessageToTheListenersItIsConnectedTo) {
    // A sender allowed 16 descriptors meets more listeners than it can hold connections to (and, once it
    // holds them, often cannot open the folder to look for more). Every listener it did connect to gets the
    // whole burst in order; one it never could connect to is told by what kept it from one.
    struct Case {
        const char* Situation;
        int Listeners;
    };
    const Case cases[] = {
        {"about as many listeners as descriptors", 11},
        {"twice as many listeners as descriptors", 30},
    };
    if (kSanitizerNeedsDescriptors)
        GTEST_SKIP() << "the undefined-behaviour sanitizer's type checks need descriptors of their own";
    constexpr std::uint32_t kBurst = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Situation);
        TempBroadcastFolder folder;
        std::vector<std::unique_ptr<RawReadingListener>> listeners;
        for (int i = 0; i < c.Listeners; ++i)
            listeners.push_back(std::make_unique<RawReadingListener>(folder.Path(), i));
        ShortOfDescriptorsSender sender(folder.Path(), kBurst, 16);
        for (auto& listener : listeners)
            listener->Start();
        sender.Start();
        EXPECT_EQ(sender.Wait(), 0) << sender.Logged();
        int connected = 0;
        for (std::size_t i = 0; i < listeners.size(); ++i) {
            listeners[i]->Finish();
            if (listeners[i]->Connections() == 0) {
                EXPECT_THAT(listeners[i]->Got(), IsEmpty());
                continue;
            }
            ++connected;
            EXPECT_EQ(listeners[i]->Got(), Sequence(0, kBurst))
                << "listener " << i << " got " << listeners[i]->Got().size() << "; the sender said:\n"
                << sender.Logged();
        }
        EXPECT_GE(connected, 1);
        if (connected < c.Listeners) {
            EXPECT_THAT(sender.Logged(),
                        ::testing::HasSubstr("it could not be connected (Too many open files)"));
        }
        RecordProperty(c.Listeners == 11 ? "connected_of_11" : "connected_of_30", connected);
    }
}

TEST(BroadcastMessageTest, AStalledListenerLosesOnlyItsOwnOldestMessages) {
    TempBroadcastFolder folder;
    BroadcastMessageListener stalled(kName, folder.Path());
    BroadcastMessageListener reading(kName, folder.Path());
    Reader reader(reading);
    constexpr auto kCount = static_cast<std::uint32_t>(BroadcastMessageSender::kQueueLimit + 2000);
    const BroadcastMessageSender sender(kName, folder.Path());
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(sender.Post(i, 0), 2u);
        // The reading listener is let catch up now and then, so that however slowly its thread runs here, it
        // never falls as far behind as the stalled one.
        if (i % 1000 == 999)
            reader.WaitUntil(i + 1);
    }
    EXPECT_EQ(reader.WaitFor(kCount), Sequence(0, kCount));

    // What its own socket took before it filled up, then the newest messages its queue holds.
    std::vector<std::uint32_t> got;
    while (got.empty() || got.back() != kCount - 1) {
        const auto message = stalled.Receive();
        ASSERT_TRUE(message);
        got.push_back(message->WParam);
    }
    const std::uint32_t firstKept = kCount - static_cast<std::uint32_t>(BroadcastMessageSender::kQueueLimit);
    const auto gap = std::adjacent_find(got.begin(), got.end(), [](auto a, auto b) { return b != a + 1; });
    ASSERT_NE(gap, got.end()) << "nothing was dropped";
    EXPECT_GT(*gap, 0u) << "the socket took the first messages";
    EXPECT_EQ(std::vector<std::uint32_t>(got.begin(), gap + 1), Sequence(0, *gap + 1));
    EXPECT_EQ(std::vector<std::uint32_t>(gap + 1, got.end()), Sequence(firstKept, kCount));
}

TEST(BroadcastMessageTest, AFolderThatIsNotTheUsersPrivateFolderIsRefusedByBothSides) {
    TempBroadcastFolder folder;
    std::filesystem::create_directory(folder.Path());
    const BroadcastMessageSender sender(kName, folder.Path());

    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_THROW(BroadcastMessageListener(kName, folder.Path()), Platform::UnauthorizedAccessException);
    EXPECT_THROW(sender.Post(1, 2), Platform::UnauthorizedAccessException);

    // A link to a private folder is not the folder.
    ::chmod(folder.Path().c_str(), 0700);
    const std::filesystem::path link = folder.RuntimeDirectory() / "link";
    std::filesystem::create_directory_symlink(folder.Path(), link);
    EXPECT_THROW(BroadcastMessageListener(kName, link), Platform::UnauthorizedAccessException);
    EXPECT_THROW(BroadcastMessageSender(kName, link).Post(1, 2), Platform::UnauthorizedAccessException);

    // A folder whose parent is missing cannot be made.
    EXPECT_THROW(BroadcastMessageListener(kName, folder.RuntimeDirectory() / "no" / "such"),
                 Platform::IOException);
}

TEST(BroadcastMessageTest, TheListenerDropsPacketsOfTheWrongSizeOrId) {
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());
    const std::uint32_t id = listener.MessageId();
    const std::uint32_t shortOne[2] = {id, 1};
    const std::uint32_t longOne[4] = {id, 2, 3, 4};
    const std::uint32_t huge[1000] = {id, 3, 3};
    const std::uint32_t otherId[3] = {id + 1, 5, 6};
    const std::uint32_t good[3] = {id, 7, 8};
    const int fd = ConnectRaw(listener.SocketPath());
    ASSERT_GE(fd, 0);
    for (const auto& [bytes, size] : {std::pair<const void*, std::size_t>{shortOne, sizeof shortOne},
                                      {longOne, sizeof longOne},
                                      {huge, sizeof huge},
                                      {otherId, sizeof otherId},
                                      {good, sizeof good}})
        EXPECT_EQ(::send(fd, bytes, size, MSG_NOSIGNAL), static_cast<ssize_t>(size));
    EXPECT_EQ(listener.Receive(), (BroadcastMessage{id, 7, 8}));

    // A sender that goes away costs the listener nothing: the next sender is heard.
    ::close(fd);
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(9, 9), 1u);
    EXPECT_EQ(listener.Receive(), (BroadcastMessage{id, 9, 9}));
}

TEST(BroadcastMessageTest, ReceiveEndsWhenItsTokenAsksToStop) {
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] { return listener.Receive(stop.get_token()); });
    stop.request_stop();
    if (waiter.wait_for(kChildWaitLimit) != std::future_status::ready) {
        ADD_FAILURE() << "Receive did not end within " << kChildWaitLimit.count() << " s of its stop request";
        // Its thread still uses this test's listener, so nothing here can go on, nor even unwind.
        std::fflush(stdout);
        std::_Exit(1);
    }
    EXPECT_EQ(waiter.get(), std::nullopt);

    // The listener still works with a new token after an earlier one stopped it.
    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(9, 10), 1u);
    std::stop_source fresh;
    EXPECT_EQ(listener.Receive(fresh.get_token()), (BroadcastMessage{listener.MessageId(), 9, 10}));
}

TEST(BroadcastMessageTest, MessagesAndSocketsOfAnotherUserAreRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kOther = 65534;
    TempBroadcastFolder folder;
    BroadcastMessageListener listener(kName, folder.Path());

    // Another user's process that reaches the listener's socket: its connection is closed unread. The folder
    // and the socket are opened up for a moment so that it can reach them at all.
    ::chmod(folder.RuntimeDirectory().c_str(), 0711);
    ::chmod(folder.Path().c_str(), 0711);
    ::chmod(listener.SocketPath().c_str(), 0777);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::uint32_t words[3] = {listener.MessageId(), 1, 1};
        const int fd = ::setuid(kOther) == 0 ? ConnectRaw(listener.SocketPath()) : -1;
        ::_exit(fd >= 0 && ::send(fd, words, sizeof words, MSG_NOSIGNAL) == sizeof words ? 0 : 1);
    }
    ASSERT_TRUE(ExitedCleanly(child));
    ::chmod(folder.Path().c_str(), 0700);
    ::chmod(folder.RuntimeDirectory().c_str(), 0700);

    // A socket in the folder that belongs to another user gets nothing, and is not removed.
    BroadcastMessageListener theirs(kName, folder.Path());
    ASSERT_EQ(::chown(theirs.SocketPath().c_str(), kOther, kOther), 0);
    // A socket of this user on which a process of another user listens gets nothing either.
    const std::filesystem::path borrowed = folder.Path() / (std::string(kName) + "#borrowed");
    const int borrowedFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(borrowed);
    ASSERT_EQ(::bind(borrowedFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const pid_t listening = ::fork();
    ASSERT_GE(listening, 0);
    if (listening == 0)
        ::_exit(::setuid(kOther) == 0 && ::listen(borrowedFd, 8) == 0 ? 0 : 1);
    ASSERT_TRUE(ExitedCleanly(listening));

    const BroadcastMessageSender sender(kName, folder.Path());
    EXPECT_EQ(sender.Post(2, 2), 1u);
    EXPECT_EQ(listener.Receive(), (BroadcastMessage{listener.MessageId(), 2, 2}));
    EXPECT_TRUE(std::filesystem::exists(theirs.SocketPath()));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(borrowed)));
    ::close(borrowedFd);
}

TEST(BroadcastMessageTest, AFolderLeftByAnotherUserSaysWhichAndWhatToDo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kOther = 65534;
    TempBroadcastFolder folder;
    const std::string path = folder.Path().string();

    // Root's folder in another user's runtime directory, as "sudo livefeed" leaves it: the user cannot even
    // open it.
    ASSERT_EQ(::chown(folder.RuntimeDirectory().c_str(), kOther, kOther), 0);
    { BroadcastMessageListener roots(kName, folder.Path()); }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setuid(kOther) != 0)
            ::_exit(2);
        try {
            BroadcastMessageListener refused(kName, folder.Path());
        } catch (const Platform::UnauthorizedAccessException& e) {
            const std::string text = e.what();
            const bool good = text.find("'" + path + "' belongs to user 0 (root)") != std::string::npos &&
                              text.find("sudo rm -r '" + path + "'") != std::string::npos;
            ::_exit(good ? 0 : 3);
        } catch (...) {
        }
        ::_exit(4);
    }
    EXPECT_TRUE(ExitedCleanly(child)) << "the user was not told whose folder it is and how to remove it";

    // The other way round: root meets the user's folder.
    ASSERT_EQ(::chown(folder.Path().c_str(), kOther, kOther), 0);
    try {
        BroadcastMessageListener refused(kName, folder.Path());
        ADD_FAILURE() << "another user's folder was used";
    } catch (const Platform::UnauthorizedAccessException& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("'" + path + "' belongs to user 65534"));
        EXPECT_THAT(e.what(), ::testing::HasSubstr("Remove it"));
    }
}
