#pragma once
// The application object: builds the host with the file log and every service, runs the launch (host start,
// main window, theme, update check, the command-line file) and the stop when the main window closes, and logs
// exceptions that reach the UI thread unhandled.
//
// Its state is static, as the pages and the file dialogs reach the host and the window through it. One App
// per process, made on the UI thread after the QApplication; everything here runs on the UI thread.
#include "platform/hosting/Host.h"
#include "platform/logging/Logger.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace Quorvane::Services {
class JsonLinesLogSink;
}

namespace Quorvane {

class MainWindow;

class App {
public:
    /// The settings page's "Beta" badge.
    static constexpr bool IsPrerelease = true;

    /// What a test adds to the application's registrations (a later registration of a type wins).
    using ConfigureServices = std::function<void(Platform::Hosting::ServiceCollection&)>;

    /// Builds the host; the log file is created here. When the log file cannot be opened (an unwritable log
    /// folder) the application runs without it and says so in one line on standard error. `arguments` is the
    /// whole command line, program path first. `configureForTests` runs after the application's registrations.
    explicit App(QStringList arguments, ConfigureServices configureForTests = {});
    /// Releases the host (after the stop has run), so its services end on the UI thread before the
    /// QApplication.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// The launch; returns 0, or 1 after "fatal error during startup" (the caller then ends the process with
    /// it).
    int OnLaunched();
    /// The stop: "application stopping", host stop within 3 s, log closed. Runs once, after a successful
    /// launch: when the main window closes, or when the event loop ends without that (QCoreApplication's
    /// aboutToQuit); later calls do nothing.
    void Stop();
    /// The normal way out, for a termination signal and for the installer's start: closes the main window
    /// as the user would (its close runs the stop), then ends the event loop. UI thread.
    static void Quit();

    static Platform::Hosting::Host& Host();
    static Platform::Hosting::ServiceProvider& Services();
    /// Set during the launch; null before.
    static MainWindow* MainWindowInstance();
    /// The main window's native window, or null.
    static QWindow* MainWindowHandle();
    /// The per-launch session identifier: a random GUID, 36 lower-case characters in groups 8-4-4-4-12.
    static const QString& SessionId();
    /// Logs at Critical "unhandled UI thread exception" and closes the log.
    static void OnUnhandledException(std::exception_ptr exception);

    /// The first argument after the program path that ends in ".ibt" (ignoring case), made absolute against
    /// `currentDirectory`; none when there is none.
    static std::optional<QString> CommandLineFile(const QStringList& arguments,
                                                  const QString& currentDirectory);
    /// A new random GUID as 36 lower-case characters.
    static QString NewSessionId();
    /// The application's registrations, in order, into `services`. `sink` is the log everything writes to.
    static void RegisterServices(Platform::Hosting::ServiceCollection& services,
                                 std::shared_ptr<Platform::Logging::ILogSink> sink);

    /// For tests: a provider that Services() (and so QML) reaches when no App exists; null to clear.
    static void SetServicesForTests(std::shared_ptr<Platform::Hosting::ServiceProvider> services);

private:
    /// The stop where nothing above the UI thread catches: a failure is logged as unhandled and raised again.
    void StopOnUiThread();

    QStringList m_arguments;
    Platform::Logging::Logger m_logger;
    bool m_running = false; // launched and not yet stopped
    QMetaObject::Connection m_aboutToQuit;
};

} // namespace Quorvane
