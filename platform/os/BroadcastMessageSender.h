#pragma once
// The sending side of broadcast messages (see BroadcastMessage.h): posts one message to every listener of a
// name in the user's broadcast folder, as a window message posted to every top-level window.
#include "platform/os/BroadcastMessage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace Platform::Os {

class BroadcastMessageSender {
public:
    /// A sender of the message `name` to the listeners in `folder`. Throws ArgumentException("name") for a
    /// name that cannot be a message name, IOException when no socket can be made. Looks at the folder only
    /// when it posts.
    explicit BroadcastMessageSender(std::string name,
                                    std::filesystem::path folder = DefaultBroadcastFolder());
    ~BroadcastMessageSender();
    BroadcastMessageSender(const BroadcastMessageSender&) = delete;
    BroadcastMessageSender& operator=(const BroadcastMessageSender&) = delete;

    /// Posts the message to every listener of the name now in the folder and returns how many took it. Never
    /// blocks: a listener whose queue is full misses this message. No folder or no listener gives 0. The
    /// socket of a listener that died without removing it is removed. Sockets that do not belong to this user
    /// are passed over. Throws UnauthorizedAccessException when the folder is not the user's private folder,
    /// IOException when it cannot be read. Thread-safe.
    std::size_t Post(std::uint32_t wParam, std::uint32_t lParam) const;

    const std::string& Name() const noexcept { return m_name; }
    std::uint32_t MessageId() const noexcept { return m_messageId; }
    const std::filesystem::path& Folder() const noexcept { return m_folder; }

private:
    std::string m_name;
    std::uint32_t m_messageId;
    std::filesystem::path m_folder;
    int m_socket = -1;
};

} // namespace Platform::Os
