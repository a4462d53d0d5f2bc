#pragma once
// Broadcast messages between the processes of one user on this machine, in place of a window message that is
// registered under a name and posted to every top-level window.
//
// Each listener of a message name listens on a Unix sequenced-packet socket of its own, "<name>#<unique>", in
// the user's private broadcast folder; a sender connects once to every such socket it finds there and sends
// each message as one packet on each connection. A message is the registered id of the name and two 32-bit
// parameters. A connection is its own queue: a listener that does not read fills only the queues of its own
// connections, never those of the other listeners. Both sides check the other's user through the kernel's
// peer credentials. The folder must be a real folder (not a link) that belongs to the current user and that
// nobody else may enter (mode 0700); both sides refuse any other, as the shared memory refuses an object of
// another user.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Platform::Os {

/// One message as a listener receives it.
struct BroadcastMessage {
    /// The registered id of the message name (`RegisterBroadcastMessage`).
    std::uint32_t MessageId = 0;
    std::uint32_t WParam = 0;
    std::uint32_t LParam = 0;

    bool operator==(const BroadcastMessage&) const = default;
};

/// The id of the message name `name`, the same in every process and on every run: 0xC000 to 0xFFFF, the range
/// of registered window messages. Throws ArgumentException("name") for a name that cannot be a message name:
/// empty, longer than 64 bytes, ".", "..", or containing '/', '#' or NUL.
std::uint32_t RegisterBroadcastMessage(std::string_view name);

/// The current user's broadcast folder: "$XDG_RUNTIME_DIR/quorvane-broadcast" when XDG_RUNTIME_DIR is an
/// absolute path, else "/tmp/quorvane-broadcast-<uid>". Not created here; the first listener makes it.
std::filesystem::path DefaultBroadcastFolder();

namespace detail {

/// The bytes of one message on the wire: the id and the two parameters, in this machine's byte order.
inline constexpr std::size_t kBroadcastMessageSize = 12;

/// Opens `folder` (O_DIRECTORY, close-on-exec, links not followed) and checks that it belongs to the
/// effective user and grants nothing to group or others. `create` makes it first (0700) when it is missing.
/// Returns the descriptor, or -1 when the folder is missing and `create` is false. Throws
/// UnauthorizedAccessException for a folder of another user or one that others may enter (its message names
/// the folder and what to do about it), IOException for anything else that goes wrong.
int OpenTrustedFolder(const std::filesystem::path& folder, bool create);

/// Whether the folder entry `entry` is a listener's socket of `name`: "<name>#" and at least one more byte.
bool IsListenerEntry(std::string_view entry, std::string_view name) noexcept;

} // namespace detail

} // namespace Platform::Os
