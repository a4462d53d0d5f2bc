#pragma once
// The application object: builds the host with the file log and every service, runs the launch (host start,
// main window, theme, update check, the command-line file) and the stop when the main window closes, and logs
// exceptions that reach the UI thread unhandled.
//
// Its state is static, as the pages and the file dialogs reach the host and the window through it. One App
// per process, made on the UI thread after the QApplication; everything here runs on the UI thread.
#include "platform/hosting/Host.h"
#include "platform/logging/Logger.h"

#include <QString>
#include <QStringList>

#include <exception>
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

    /// Builds the host; the log file is created here. `arguments` is the whole command line, program path
    /// first.
    explicit App(QStringList arguments);
    /// Releases the host (after the stop has run), so its services end on the UI thread before the
    /// QApplication.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// The launch; returns 0, or 1 after "fatal error during startup" (the caller then ends the process with
    /// it).
    int OnLaunched();
    /// The stop: "application stopping", host stop within 3 s, log closed.
    void Stop();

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
    QStringList m_arguments;
    Platform::Logging::Logger m_logger;
};

} // namespace Quorvane
