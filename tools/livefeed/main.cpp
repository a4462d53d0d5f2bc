// livefeed: publishes a recorded telemetry file into the live shared memory. See LiveFeedCommand.h.
#include "tools/livefeed/LiveFeedCommand.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // Ctrl+C, a terminal hang-up and a polite kill all end the playback normally, so that the publisher
    // clears the connected bit and removes its objects. They are blocked here, before any thread starts (so
    // in every thread), and taken from a signal descriptor by a thread of their own: a signal that a handler
    // took on the command thread, asleep in a wait without a time-out, might not be acted on until that wait
    // ended.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
    const int done = ::eventfd(0, EFD_CLOEXEC);
    if (signals < 0 || done < 0) {
        std::perror("livefeed: cannot take signals");
        return 1;
    }
    // Output into a pipe whose reader has gone ("livefeed ... | head") is a failed write, not the end of the
    // process: the command listener then stops the playback, which ends as above.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    std::atomic<bool> stop{false};
    std::thread watcher([&stop, signals, done] {
        pollfd fds[] = {{signals, POLLIN, 0}, {done, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                std::perror("livefeed: waiting for signals");
                return;
            }
            if (fds[1].revents != 0)
                return;
            if (fds[0].revents != 0) {
                signalfd_siginfo info{};
                [[maybe_unused]] const ssize_t n = ::read(signals, &info, sizeof info);
                stop.store(true);
            }
        }
    });
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = Quorvane::Tools::LiveFeed::RunLiveFeed(args, std::cout, std::cerr, stop);
    const std::uint64_t one = 1;
    if (::write(done, &one, sizeof one) < 0)
        std::perror("livefeed: eventfd");
    watcher.join();
    ::close(signals);
    ::close(done);
    return code;
}
