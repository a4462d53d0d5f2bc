// livefeed: publishes a recorded telemetry file into the live shared memory. See LiveFeedCommand.h.
#include "tools/livefeed/LiveFeedCommand.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void OnSignal(int) {
    g_stop.store(true, std::memory_order_relaxed);
}

} // namespace

int main(int argc, char** argv) {
    // Ctrl+C, a terminal hang-up and a polite kill all end the playback normally, so that the publisher
    // clears the connected bit and removes its objects.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    // Output into a pipe whose reader has gone ("livefeed ... | head") is a failed write, not the end of the
    // process: the command listener then stops the playback, which ends as above.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return Quorvane::Tools::LiveFeed::RunLiveFeed(args, std::cout, std::cerr, g_stop);
}
