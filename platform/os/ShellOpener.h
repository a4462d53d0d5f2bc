#pragma once
// Opening a document or a web address with the desktop's default action, in place of the Windows shell's
// "open" verb.
//
// `XdgShellOpener` starts "xdg-open" (or the program it is given) with the target as its only argument,
// through posix_spawnp with an argument vector: no shell ever parses the target. The child runs in a session
// of its own with standard input and output on /dev/null and is reaped by a small detached thread, so it
// outlives neither more nor less than it would when started from a terminal, and leaves no zombie. Whether
// the opened program then succeeds is not known to the caller: xdg-open reports that later, to nobody.
#include <memory>
#include <string>

namespace Platform::Os {

class IShellOpener {
public:
    virtual ~IShellOpener() = default;
    /// Opens `target`, an absolute file path or an "https://" address. Gives true when a process was started.
    /// Throws ArgumentException (parameter "target") for any other target, FileNotFoundException for a
    /// missing file and IOException when the process cannot be started. Thread-safe.
    virtual bool Open(const std::string& target) = 0;
};

class XdgShellOpener final : public IShellOpener {
public:
    /// `program` is looked up on PATH when it holds no slash.
    explicit XdgShellOpener(std::string program = "xdg-open") : m_program(std::move(program)) {}
    bool Open(const std::string& target) override;

private:
    std::string m_program;
};

} // namespace Platform::Os
