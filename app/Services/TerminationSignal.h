#pragma once
// Turns the termination signals (SIGTERM, SIGINT) into a Qt signal on the thread that made this object, so
// the application ends through its normal quit path instead of being killed in the middle of its work.
//
// The signal handler only writes the signal's number to a pipe (write(2) is async-signal-safe); a
// QSocketNotifier on the pipe's read end emits `Received` from the event loop. A signal that arrives before
// the event loop runs waits in the pipe. One instance per process; the destructor restores the default
// handlers.
#include <QObject>

class QSocketNotifier;

namespace Quorvane::Services {

class TerminationSignal final : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; throws std::system_error when the pipe or a handler cannot be set up.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;
    TerminationSignal(const TerminationSignal&) = delete;
    TerminationSignal& operator=(const TerminationSignal&) = delete;

signals:
    /// A termination signal arrived (several in a row come as one).
    void Received(int signal);

private:
    void OnReadable();

    int m_read = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace Quorvane::Services
