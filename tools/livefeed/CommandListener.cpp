/*
 * Runs a platform broadcast-message listener on its own jthread and prints each received command,
 * decoded by SimControl::Describe, as one line on the given stream. The constructor prints its
 * start line before the thread exists, so that line always comes first. After that only the thread
 * writes, and the destructor joins it before the listener it reads from is destroyed.
 */
#include "tools/livefeed/CommandListener.h"

#include "sdk/sim_control/SimCommand.h"

#include "platform/Exceptions.h"

namespace Quorvane::Tools::LiveFeed {

namespace SimControl = Tallowmere::Corvexa::SimControl;

namespace {

// What the platform's listener has to say (a sender it could not accept for a moment), as a line of the
// command output. Written on the listening thread, the only one that writes there meanwhile.
class OutputSink final : public Platform::Logging::ILogSink {
public:
    explicit OutputSink(std::ostream& out) : m_out(out) {}
    bool IsEnabled(Platform::Logging::LogLevel level, std::string_view) const noexcept override {
        // Warnings and above only; quieter messages from the platform's listener never reach the
        // output.
        return level >= Platform::Logging::LogLevel::Warning;
    }
    void Emit(const Platform::Logging::LogEvent& event) override {
        m_out << "livefeed: " << event.RenderMessage() << "\n" << std::flush;
    }

private:
    std::ostream& m_out;
};

} // namespace

CommandListener::CommandListener(std::ostream& out, std::filesystem::path folder,
                                 std::function<void()> onOutputClosed)
    : m_listener(std::make_unique<Platform::Os::BroadcastMessageListener>(
          SimControl::kBroadcastMessageName,
          folder.empty() ? Platform::Os::DefaultBroadcastFolder() : std::move(folder),
          Platform::Logging::Logger("livefeed", std::make_shared<OutputSink>(out)))) {
    out << "livefeed: listening for simulator commands under " << SimControl::kBroadcastMessageName << "\n"
        << std::flush;
    m_thread = std::jthread([&out, listener = m_listener.get(),
                             onOutputClosed = std::move(onOutputClosed)](std::stop_token stop) {
        try {
            // The loop ends when Receive yields an empty result; Receive gets the stop token that
            // the destructor's request_stop raises.
            while (const auto message = listener->Receive(stop)) {
                // A failed write leaves the stream in a failed state, so later writes would fail
                // as well; the thread reports once and ends instead of reading on.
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
