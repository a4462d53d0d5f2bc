/*
 * Runs a bound action and reports any exception that escapes it to one handler shared by every
 * command. A synchronous action is called directly. An asynchronous action marks the command
 * running, which blocks `CanExecute`, until the completion callback it was given clears that
 * state. The completion carries a run number and a guarded pointer, so a late or repeated call
 * does nothing harmful.
 */
#include "ViewModels/RelayCommand.h"

#include "platform/Exceptions.h"

#include <QPointer>

#include <cstdio>

namespace Quorvane::ViewModels {
namespace {

// A function-local static, so the handler exists on first use.
std::function<void(std::exception_ptr)>& Handler() {
    static std::function<void(std::exception_ptr)> handler;
    return handler;
}

} // namespace

RelayCommand::RelayCommand(Action action, Predicate canExecute, QObject* parent)
    : QObject(parent), m_action(std::move(action)), m_canExecute(std::move(canExecute)) {}

RelayCommand::RelayCommand(AsyncAction action, Predicate canExecute, QObject* parent, int)
    : QObject(parent), m_async(std::move(action)), m_canExecute(std::move(canExecute)) {}

RelayCommand* RelayCommand::Async(AsyncAction action, Predicate canExecute, QObject* parent) {
    return new RelayCommand(std::move(action), std::move(canExecute), parent, 0);
}

bool RelayCommand::CanExecute(const QVariant& parameter) const {
    // A running asynchronous command refuses to start again. A command with no predicate can
    // always run.
    if (m_running)
        return false;
    return !m_canExecute || m_canExecute(parameter);
}

void RelayCommand::Execute(const QVariant& parameter) {
    if (!CanExecute(parameter))
        return;
    if (m_action) {
        try {
            m_action(parameter);
        } catch (...) {
            ReportUnhandled(std::current_exception());
        }
        return;
    }
    // Example: run 1's completion is called a second time after run 2 has started. `m_run` is then
    // 2, so the call is ignored and run 2 stays running.
    const unsigned run = ++m_run;
    SetRunning(true);
    // A completion that arrives after the command is destroyed does nothing.
    QPointer<RelayCommand> self(this);
    auto done = [self, run] {
        if (self && self->m_run == run)
            self->SetRunning(false);
    };
    try {
        m_async(parameter, done);
    } catch (...) {
        // A throwing start counts as finished before the exception is reported.
        done();
        ReportUnhandled(std::current_exception());
    }
}

void RelayCommand::SetRunning(bool running) {
    if (m_running == running)
        return;
    m_running = running;
    emit IsRunningChanged();
    emit CanExecuteChanged();
}

void RelayCommand::SetUnhandledExceptionHandler(std::function<void(std::exception_ptr)> handler) {
    Handler() = std::move(handler);
}

void RelayCommand::ReportUnhandled(std::exception_ptr exception) {
    if (Handler()) {
        Handler()(exception);
        return;
    }
    try {
        // Rethrown only to get at `what()` when it is a `std::exception`.
        std::rethrow_exception(exception);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "unhandled exception in a command: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unhandled exception in a command\n");
    }
}

} // namespace Quorvane::ViewModels
