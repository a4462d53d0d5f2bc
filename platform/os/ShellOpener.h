#pragma once
// Opening a document or a web address with the desktop's default action, in place of the Windows shell's
// "open" verb.
//
// `XdgShellOpener` starts "xdg-open" (or the program it is given) with the target as its only argument,
// through posix_spawnp with an argument vector: no shell ever parses the target. The child runs in a session
// of its own with standard input and output on /dev/null. `Open` waits a bounded time for the opener's exit
// status, since xdg-open reports a missing handler or a failed action only through it: exit status 0 is a
// success, any other status or a signal is a failure. An opener still running when the wait ends (some hand
// the file to a program and wait for it) counts as started. The child is reaped by a small thread either
// way, so it leaves no zombie.
#include <chrono>
#include <memory>
#include <string>

namespace Platform::Os {

class IShellOpener {
public:
    virtual ~IShellOpener() = default;
    /// Opens `target`, an absolute file path or an "https://" address. Gives true when a process was started.
    /// Throws ArgumentException (parameter "target") for any other target, FileNotFoundException for a
    /// missing file and IOException when the process cannot be started or reports a failure. Thread-safe;
    /// may block for a few seconds.
    virtual bool Open(const std::string& target) = 0;
};

class XdgShellOpener final : public IShellOpener {
public:
    static constexpr std::chrono::milliseconds DefaultExitWait = std::chrono::seconds(5);

    /// `program` is looked up on PATH when it holds no slash (tests give /bin/true, /bin/false or a script);
    /// `exitWait` bounds the wait for its exit status.
    explicit XdgShellOpener(std::string program = "xdg-open",
                            std::chrono::milliseconds exitWait = DefaultExitWait)
        : m_program(std::move(program)), m_exitWait(exitWait) {}
    bool Open(const std::string& target) override;

private:
    std::string m_program;
    std::chrono::milliseconds m_exitWait;
};

} // namespace Platform::Os
