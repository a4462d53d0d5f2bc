#pragma once
// Commands that views bind to buttons and menu items. A synchronous command runs its action at once; an
// asynchronous one starts its action, which reports its end by calling the completion it is given (on the UI
// thread), and cannot start again until then. `CanExecute` combines the command's own test with that; views
// call `NotifyCanExecuteChanged` through the view model when the test's inputs change. UI thread only.
//
// An exception that escapes an action is handed to the unhandled-exception handler (the application logs it
// as an unhandled UI-thread exception); an asynchronous command then counts as finished.
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

namespace Quorvane::ViewModels {

class RelayCommand : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by view models")
    Q_PROPERTY(bool canExecute READ CanExecuteNoParameter NOTIFY CanExecuteChanged)
    Q_PROPERTY(bool isRunning READ IsRunning NOTIFY IsRunningChanged)
public:
    using Action = std::function<void(const QVariant&)>;
    using AsyncAction = std::function<void(const QVariant&, std::function<void()> done)>;
    using Predicate = std::function<bool(const QVariant&)>;

    /// A synchronous command.
    RelayCommand(Action action, Predicate canExecute = {}, QObject* parent = nullptr);
    /// An asynchronous command.
    static RelayCommand* Async(AsyncAction action, Predicate canExecute = {}, QObject* parent = nullptr);

    Q_INVOKABLE bool CanExecute(const QVariant& parameter = {}) const;
    /// Runs the action when `CanExecute(parameter)`; otherwise nothing.
    Q_INVOKABLE void Execute(const QVariant& parameter = {});
    bool CanExecuteNoParameter() const { return CanExecute({}); }
    bool IsRunning() const noexcept { return m_running; }
    void NotifyCanExecuteChanged() { emit CanExecuteChanged(); }

    /// Where escaping exceptions go; the default writes them to standard error.
    static void SetUnhandledExceptionHandler(std::function<void(std::exception_ptr)> handler);
    static void ReportUnhandled(std::exception_ptr exception);

signals:
    void CanExecuteChanged();
    void IsRunningChanged();

private:
    RelayCommand(AsyncAction action, Predicate canExecute, QObject* parent, int);
    void SetRunning(bool running);

    Action m_action;
    AsyncAction m_async;
    Predicate m_canExecute;
    bool m_running = false;
    unsigned m_run = 0; // identifies the current asynchronous run, so a stale completion is ignored
};

} // namespace Quorvane::ViewModels
