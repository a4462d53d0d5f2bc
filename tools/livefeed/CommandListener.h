#pragma once
// What the publisher does with the simulator's remote-control commands: it listens under "IRSDK_BROADCASTMSG"
// in the user's broadcast folder, as the simulator does, and writes each command it receives to the output,
// decoded, one line each ("pit command: fuel 20"), so that a caller can watch its commands arrive.
#include "platform/os/BroadcastMessageListener.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace Quorvane::Tools::LiveFeed {

class CommandListener {
public:
    /// Starts listening in `folder` (the user's broadcast folder when empty) and writes "livefeed: listening
    /// for simulator commands under IRSDK_BROADCASTMSG" to `out` once it does. From then on a thread of its
    /// own writes to `out` until the listener is destroyed; the caller writes nothing there meanwhile. When a
    /// write fails (the reader of a pipe went away), it stops listening and calls `onOutputClosed`, once, on
    /// its thread. Throws what the platform's listener throws.
    explicit CommandListener(std::ostream& out, std::filesystem::path folder = {},
                             std::function<void()> onOutputClosed = {});
    /// Stops the thread; commands that arrive later are not read.
    ~CommandListener();
    CommandListener(const CommandListener&) = delete;
    CommandListener& operator=(const CommandListener&) = delete;

    const Platform::Os::BroadcastMessageListener& Listener() const noexcept { return *m_listener; }

private:
    std::unique_ptr<Platform::Os::BroadcastMessageListener> m_listener;
    std::jthread m_thread;
};

} // namespace Quorvane::Tools::LiveFeed
