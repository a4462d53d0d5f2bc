#pragma once
// The livefeed command line, apart from the process: `main` installs the signal handlers and calls this.
//
//   livefeed FILE [--rate HZ] [--loop] [--numbuf N] [--layout stamped|simulator] [--mem NAME] [--event NAME]
//            [--replace]
//
// Publishes FILE's records at HZ per second (default: the file's tick rate) into the live shared memory, once
// or in a loop, until the end or until `stop` turns true; it turns `stop` true itself when a command cannot be
// written to `out` (the reader of its pipe has gone), so that it still ends normally and removes its objects.
// Exit codes: 0 done, 1 the file or the feed failed (with a message on `err`), 2 a wrong command line (with the
// usage).
//
// While it publishes it also listens for the simulator's remote-control commands and prints each one it
// receives (CommandListener.h).
#include <atomic>
#include <ostream>
#include <span>
#include <string>

namespace Quorvane::Tools::LiveFeed {

int RunLiveFeed(std::span<const std::string> args, std::ostream& out, std::ostream& err,
                std::atomic<bool>& stop);

} // namespace Quorvane::Tools::LiveFeed
