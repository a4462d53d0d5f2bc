#pragma once
// The simulator connection as the client reports it. For a file, Connected means playback has begun and
// Disconnected that it has ended.
#include <cstdint>
#include <string>

namespace Tallowmere::Corvexa {

enum class ConnectState : std::int32_t {
    Disconnected = 0,
    Connected = 1,
};

/// "Disconnected", "Connected", or the decimal number for any other value.
inline std::string ToString(ConnectState state) {
    switch (state) {
    case ConnectState::Disconnected:
        return "Disconnected";
    case ConnectState::Connected:
        return "Connected";
    }
    return std::to_string(static_cast<std::int32_t>(state));
}

} // namespace Tallowmere::Corvexa
