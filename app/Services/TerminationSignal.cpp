/*
 * Installs handlers for SIGTERM and SIGINT that only write the signal's number as one byte into a
 * non-blocking pipe. A QSocketNotifier watches the pipe's read end, so OnReadable runs from the
 * event loop and emits Received. The write end lives in a global because the handler can reach
 * nothing else.
 */
#include "Services/TerminationSignal.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace Quorvane::Services {
namespace {

constexpr std::array HandledSignals{SIGTERM, SIGINT};
volatile std::sig_atomic_t g_write = -1; // the pipe's write end, for the handler

void OnSignal(int signal) {
    // The handler saves and restores errno, so the interrupted code never sees the errno left by
    // write.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a pending signal; losing this one changes nothing.
    [[maybe_unused]] const auto written = ::write(g_write, &byte, 1);
    errno = savedErrno;
}

[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        ThrowErrno("pipe2");
    m_read = fds[0];
    g_write = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : HandledSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            ThrowErrno("sigaction");
    m_notifier = new QSocketNotifier(m_read, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignal::OnReadable);
}

TerminationSignal::~TerminationSignal() {
    delete m_notifier; // before its descriptor closes
    // The default handlers come back before the write end closes, so the handler cannot write to a
    // closed or reused descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : HandledSignals)
        ::sigaction(signal, &action, nullptr);
    const int write = g_write;
    g_write = -1;
    if (write >= 0)
        ::close(write);
    if (m_read >= 0)
        ::close(m_read);
}

void TerminationSignal::OnReadable() {
    unsigned char bytes[16];
    // Signal numbers are never 0, so 0 means nothing was read. Of several queued signals only the
    // first is reported: SIGTERM then SIGINT emit Received once, with SIGTERM's number.
    int first = 0;
    for (;;) {
        const auto n = ::read(m_read, bytes, sizeof bytes);
        if (n <= 0)
            break; // EAGAIN: drained
        if (first == 0)
            first = bytes[0];
    }
    if (first != 0)
        emit Received(first);
}

} // namespace Quorvane::Services
