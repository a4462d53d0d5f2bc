#pragma once
// The sending side of broadcast messages (see BroadcastMessage.h): posts one message to every listener of a
// name in the user's broadcast folder, as a window message posted to every top-level window.
//
// The sender keeps one connection to each listener and, for each, a queue of the messages the listener has not
// yet taken. A background thread hands queued messages over as the listeners read; a listener that stalls
// (stopped, or busy elsewhere) fills only its own queue, which then drops its oldest messages, and costs the
// other listeners nothing. A listener that cannot take a connection for a moment (its backlog is full) keeps
// its queue too, and gets it once it takes one.
#include "platform/logging/Logger.h"
#include "platform/os/BroadcastMessage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace Platform::Os {

class BroadcastMessageSender {
public:
    /// The messages one listener may have waiting at this sender, beyond what its socket holds: about what a
    /// window's message queue holds. A listener that falls further behind loses its oldest messages.
    static constexpr std::size_t kQueueLimit = 10000;

    /// A sender of the message `name` to the listeners in `folder`. `logger` hears (at Debug) of listeners that
    /// ended and sockets removed, and (at Warning, at most one line in ten seconds) of a listener given up for
    /// any other reason, with the error. Throws ArgumentException("name") for a name that cannot be a message
    /// name, IOException when the sender's wake-up event cannot be made. Looks at the folder only when it posts.
    explicit BroadcastMessageSender(std::string name, std::filesystem::path folder = DefaultBroadcastFolder(),
                                    Logging::Logger logger = {});
    /// Hands what is still queued to the listeners as they go on reading, then closes the connections. What a
    /// listener's socket holds stays there for it; the destructor waits only for the rest, for as long as the
    /// listeners take it and no more than 10 s in all. A listener that takes nothing for a tenth of a second is
    /// given up, so a stalled one holds this up for no longer than that; one that has taken some meanwhile may
    /// pause a second (its reader descheduled on a busy machine) before it is. One that never took a
    /// connection is given up with the error that kept it from one (such as "Too many open files").
    ~BroadcastMessageSender();
    BroadcastMessageSender(const BroadcastMessageSender&) = delete;
    BroadcastMessageSender& operator=(const BroadcastMessageSender&) = delete;

    /// Posts the message to every listener of the name now in the folder and returns how many took it: it
    /// went to their socket or waits in their queue, in order behind the messages posted before it. Never
    /// waits for a listener. No folder or no listener gives 0. The socket of a listener that died without
    /// removing it (refused, and nothing bound to it any more) is removed; a listener that refuses for a moment
    /// (a full backlog) keeps its socket and its messages. Sockets that do not belong to this user, and listeners of another user, are
    /// passed over. A folder that cannot be read for a moment (short of descriptors or memory) does not cost
    /// the listeners already connected their message: it is queued for them, the folder is looked at again
    /// with the next message, and a Warning says so. Throws UnauthorizedAccessException when the folder is not
    /// the user's private folder, IOException when it cannot be read and no listener is known. Thread-safe.
    std::size_t Post(std::uint32_t wParam, std::uint32_t lParam) const;

    const std::string& Name() const noexcept { return m_name; }
    std::uint32_t MessageId() const noexcept { return m_messageId; }
    const std::filesystem::path& Folder() const noexcept { return m_folder; }

private:
    class Connections;

    std::string m_name;
    std::uint32_t m_messageId;
    std::filesystem::path m_folder;
    std::unique_ptr<Connections> m_connections;
};

} // namespace Platform::Os
