/*
 * Wires one sender into the eight command groups and builds the default sender chain: the
 * platform's broadcast sender, wrapped in a ConnectionWarningSender only when a connection check
 * is given.
 */
#include "sdk/sim_control/SimController.h"

#include "sdk/sim_control/ConnectionWarningSender.h"
#include "sdk/sim_control/SystemBroadcastMessageSender.h"

namespace Tallowmere::Corvexa::SimControl {

namespace {

// Checked before the first group is made, so that a missing sender is reported once, by its own name.
std::shared_ptr<IBroadcastMessageSender> Required(std::shared_ptr<IBroadcastMessageSender> sender) {
    if (!sender)
        throw Platform::ArgumentNullException("sender");
    return sender;
}

} // namespace

// The camera group gets the checked sender, and every later group copies its Sender(). This works
// only because m_camera is declared first and is therefore initialized before the others read it.
SimController::SimController(std::shared_ptr<IBroadcastMessageSender> sender)
    : m_camera(Required(std::move(sender))), m_replay(m_camera.Sender()), m_pit(m_camera.Sender()),
      m_chat(m_camera.Sender()), m_telemetryRecording(m_camera.Sender()), m_videoCapture(m_camera.Sender()),
      m_forceFeedback(m_camera.Sender()), m_texture(m_camera.Sender()) {}

std::shared_ptr<IBroadcastMessageSender> SimController::CreateSender(Platform::Logging::Logger logger,
                                                                     std::function<bool()> isConnected,
                                                                     std::filesystem::path folder) {
    // logger is copied here, not moved, because the wrapper below still needs it.
    auto sender = std::make_shared<SystemBroadcastMessageSender>(logger, std::move(folder));
    if (!isConnected)
        return sender;
    return std::make_shared<ConnectionWarningSender>(std::move(sender), std::move(isConnected),
                                                     std::move(logger));
}

std::array<const CommandGroup*, 8> SimController::Groups() const noexcept {
    return {&m_camera,       &m_replay,        &m_pit,    &m_chat, &m_telemetryRecording,
            &m_videoCapture, &m_forceFeedback, &m_texture};
}

} // namespace Tallowmere::Corvexa::SimControl
