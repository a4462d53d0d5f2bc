#pragma once
// The receiving side of broadcast messages (see BroadcastMessage.h): a listening socket of its own in the user's
// broadcast folder, which each sender connects to once, and from whose connections it takes the messages of its
// name that processes of the same user post.
#include "platform/logging/Logger.h"
#include "platform/os/BroadcastMessage.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Platform::Os {

class BroadcastMessageListener {
public:
    /// Starts listening for the message `name` in `folder`, which is made (0700) when it is missing; its
    /// parent must exist. Senders may connect from the moment this returns. Throws ArgumentException("name")
    /// for a name that cannot be a message name, UnauthorizedAccessException when the folder belongs to another
    /// user or others may enter it, IOException when the socket cannot be made or bound (for example a folder
    /// path too long for a socket address). `logger` hears (at Warning, once) that a sender could not be
    /// accepted for a moment (short of descriptors or memory): the listener rests a little and listens on.
    explicit BroadcastMessageListener(std::string name,
                                      std::filesystem::path folder = DefaultBroadcastFolder(),
                                      Logging::Logger logger = {});
    /// Stops listening and removes its socket; the folder stays for the other listeners.
    ~BroadcastMessageListener();
    BroadcastMessageListener(const BroadcastMessageListener&) = delete;
    BroadcastMessageListener& operator=(const BroadcastMessageListener&) = delete;

    /// Waits for the next message and returns it, or nothing once `token` asks to stop. The messages of one
    /// sender come in the order it posted them. Connections of a process of another user are closed unread;
    /// messages with another id or of the wrong size are dropped unseen. One caller at a time. Throws
    /// IOException when the socket fails; the listener then removes its socket, so that no sender goes on
    /// delivering into it, and every later call throws too.
    std::optional<BroadcastMessage> Receive(std::stop_token token = {});

    const std::string& Name() const noexcept { return m_name; }
    std::uint32_t MessageId() const noexcept { return m_messageId; }
    /// The listener's socket in the folder.
    const std::filesystem::path& SocketPath() const noexcept { return m_socketPath; }

private:
    void AcceptSenders();
    // Stops listening for good: the socket leaves the folder, then the error is thrown.
    [[noreturn]] void GiveUp(const std::string& action, int err);
    // The next good message of connection `index`, if it has one; a connection that ended or failed is closed.
    std::optional<BroadcastMessage> ReadFrom(std::size_t index);

    std::string m_name;
    std::uint32_t m_messageId;
    std::filesystem::path m_socketPath;
    Logging::Logger m_logger;
    int m_socket = -1; // -1 once the listener gave up
    int m_wake = -1;
    std::vector<int> m_senders; // one connection per sender
    std::size_t m_next = 0;     // where the next look for a message starts, so that no sender starves the rest
    // While later than now, new senders wait in the backlog: the last accept was short of descriptors or
    // memory.
    std::chrono::steady_clock::time_point m_acceptRestUntil{};
    bool m_acceptShortTold = false;
};

} // namespace Platform::Os
