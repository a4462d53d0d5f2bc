#include "tools/livefeed/CommandListener.h"

#include "sdk/sim_control/SimCommand.h"

#include "platform/Exceptions.h"

namespace Quorvane::Tools::LiveFeed {

namespace SimControl = Tallowmere::Corvexa::SimControl;

CommandListener::CommandListener(std::ostream& out, std::filesystem::path folder,
                                 std::function<void()> onOutputClosed)
    : m_listener(std::make_unique<Platform::Os::BroadcastMessageListener>(
          SimControl::kBroadcastMessageName,
          folder.empty() ? Platform::Os::DefaultBroadcastFolder() : std::move(folder))) {
    out << "livefeed: listening for simulator commands under " << SimControl::kBroadcastMessageName << "\n"
        << std::flush;
    m_thread = std::jthread([&out, listener = m_listener.get(),
                             onOutputClosed = std::move(onOutputClosed)](std::stop_token stop) {
        try {
            while (const auto message = listener->Receive(stop)) {
                if (!(out << SimControl::Describe({message->WParam, message->LParam}) << "\n" << std::flush)) {
                    if (onOutputClosed)
                        onOutputClosed();
                    return;
                }
            }
        } catch (const Platform::Exception& e) {
            out << "livefeed: stopped listening for simulator commands: " << e.what() << "\n" << std::flush;
        }
    });
}

CommandListener::~CommandListener() {
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace Quorvane::Tools::LiveFeed
