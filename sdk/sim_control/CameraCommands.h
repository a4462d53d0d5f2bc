#pragma once
// Camera commands: which car the camera shows and how. Arguments outside 16 bits (signed, or unsigned for the
// state bits) throw ArgumentOutOfRangeException naming the argument; nothing is sent then.
#include "sdk/sim_control/CommandGroup.h"

namespace Tallowmere::Corvexa::SimControl {

class CameraCommands final : public CommandGroup {
public:
    explicit CameraCommands(std::shared_ptr<IBroadcastMessageSender> sender)
        : CommandGroup(std::move(sender)) {}

    /// Shows the car in race position `position` with `camera` of `cameraGroup`.
    void SwitchPosition(int position, int cameraGroup, int camera) const {
        Send(SimCommand::Pack(BroadcastCommand::CameraSwitchPosition, Arg16(position, "position"),
                              Arg16(cameraGroup, "cameraGroup"), Arg16(camera, "camera")));
    }
    void SwitchPosition(CameraFocus focus, int cameraGroup, int camera) const {
        SwitchPosition(static_cast<int>(focus), cameraGroup, camera);
    }
    /// Shows the car with the number `carNumber`.
    void SwitchNumber(int carNumber, int cameraGroup, int camera) const {
        Send(SimCommand::Pack(BroadcastCommand::CameraSwitchNumber, Arg16(carNumber, "carNumber"),
                              Arg16(cameraGroup, "cameraGroup"), Arg16(camera, "camera")));
    }
    void SwitchNumber(CameraFocus focus, int cameraGroup, int camera) const {
        SwitchNumber(static_cast<int>(focus), cameraGroup, camera);
    }
    /// Sets the camera state bits, as the simulator reports them in its camera-state telemetry variable: 0 to
    /// 0xFFFF, else ArgumentOutOfRangeException("stateBits").
    void SetState(int stateBits) const {
        Send(SimCommand::Pack(BroadcastCommand::CameraSetState, UArg16(stateBits, "stateBits")));
    }
};

} // namespace Tallowmere::Corvexa::SimControl
