#pragma once
// Reloading car textures (paint schemes).
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class TextureCommands final : public CommandGroup {
public:
    explicit TextureCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    void ReloadAll() const {
        Send(SimCommand::Pack(BroadcastCommand::ReloadTextures,
                              static_cast<std::uint16_t>(TextureReloadMode::All)));
    }
    /// Reloads the textures of the car with index `carIndex`; one outside 16 bits throws
    /// ArgumentOutOfRangeException("carIndex").
    void ReloadCar(int carIndex) const {
        Send(SimCommand::Pack(BroadcastCommand::ReloadTextures,
                              static_cast<std::uint16_t>(TextureReloadMode::CarIndex),
                              Arg16(carIndex, "carIndex")));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
