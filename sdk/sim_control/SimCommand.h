#pragma once
// One simulator command as the two parameters of a broadcast message: the first holds the command id in its
// low 16 bits and the first argument in its high 16 bits; the second holds either two 16-bit arguments (low,
// high) or one 32-bit argument.
#include "sdk/sim_control/BroadcastCommand.h"

#include <cstdint>
#include <string>

namespace Tallowmere::Corvexa::SimControl {

struct SimCommand {
    std::uint32_t Param1 = 0;
    std::uint32_t Param2 = 0;

    BroadcastCommand Command() const noexcept { return static_cast<BroadcastCommand>(Param1 & 0xFFFFu); }

    /// A command with up to three 16-bit arguments.
    static constexpr SimCommand Pack(BroadcastCommand command, std::uint16_t arg1 = 0, std::uint16_t arg2 = 0,
                                     std::uint16_t arg3 = 0) noexcept {
        return {static_cast<std::uint32_t>(command) | (std::uint32_t{arg1} << 16),
                std::uint32_t{arg2} | (std::uint32_t{arg3} << 16)};
    }
    /// A command with a 16-bit argument and a 32-bit one.
    static constexpr SimCommand Pack32(BroadcastCommand command, std::uint16_t arg1,
                                       std::int32_t value) noexcept {
        return {static_cast<std::uint32_t>(command) | (std::uint32_t{arg1} << 16),
                static_cast<std::uint32_t>(value)};
    }

    bool operator==(const SimCommand&) const = default;
};

/// `value` as a signed 16-bit argument. Throws ArgumentOutOfRangeException(`paramName`) outside -32768 to
/// 32767.
std::uint16_t Arg16(int value, const char* paramName);
/// `value` as an unsigned 16-bit argument, such as a set of bits. Throws
/// ArgumentOutOfRangeException(`paramName`) outside 0 to 65535.
std::uint16_t UArg16(int value, const char* paramName);
/// `value` as a 16.16 fixed-point number. Throws ArgumentOutOfRangeException(`paramName`) for a value that is
/// not finite or not within -32768 to 32767.99998.
std::int32_t Fixed16_16(double value, const char* paramName);

/// The command in words, as a listener prints it: "pit command: fuel 20", "replay search: next lap". Never
/// throws: an unknown command or mode is shown with its numbers.
std::string Describe(const SimCommand& command);

} // namespace Tallowmere::Corvexa::SimControl
