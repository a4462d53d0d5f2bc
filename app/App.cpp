/*
 * Builds the application's host from a service collection that logs to one shared JSON-lines sink,
 * then runs the launch and the stop through file-level state that the static accessors expose to
 * the rest of the program. The constructor opens the sink, registers the services and builds the
 * host. OnLaunched starts the host, loads, themes and shows the main window, starts an update
 * check and requests any .ibt file named on the command line. Stop runs at most once after a
 * successful launch, whether the window's Closed signal, aboutToQuit or Quit reaches it.
 * Exceptions that escape commands or the stop are logged through the same sink, which is then
 * closed.
 */
#include "App.h"

#include "MainWindow.h"
#include "Services/AppPaths.h"
#include "Services/FilePickerService.h"
#include "Services/JsonLinesLogSink.h"
#include "Services/SettingsService.h"
#include "Services/ThemeService.h"
#include "ViewModels/SettingsViewModel.h"
#include "ViewModels/ShellViewModel.h"

#include "platform/Exceptions.h"
#include "platform/text/OrdinalIgnoreCase.h"

#include "core/services/SimMonitor.h"
#include "core/services/TelemetrySourceService.h"
#include "update/ApiEnvironment.h"
#include "update/extensions/ServiceCollectionExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QQuickWindow>
#include <QUuid>

#include <cstdio>

namespace Quorvane {

using Platform::Hosting::ServiceCollection;
using Platform::Hosting::ServiceProvider;
using Platform::Logging::LoggerFactory;

namespace {

// Owns the built host; ~App releases it.
std::unique_ptr<Platform::Hosting::Host> g_host;
// Used by Services() only while no host exists.
std::shared_ptr<ServiceProvider> g_testServices;
std::shared_ptr<Services::JsonLinesLogSink> g_sink; // null when the log file could not be opened
// Non-owning pointer to the provider's MainWindow; set in OnLaunched and cleared in ~App.
MainWindow* g_mainWindow = nullptr;
// Lets the static Quit reach the live instance; null before construction and after destruction.
App* g_app = nullptr;

// Does nothing when the sink never opened. Stop, a failed launch and ~App may each call this.
void CloseLog() {
    if (g_sink)
        g_sink->CloseAndFlush();
}

// Resolves the registered LoggerFactory from `sp` and makes a logger under `category`; every
// category below is the dotted namespace and class of the service it logs for.
Platform::Logging::Logger LoggerFor(ServiceProvider& sp, const char* category) {
    return sp.GetRequiredService<LoggerFactory>()->CreateLogger(category);
}

} // namespace

App::App(QStringList arguments, ConfigureServices configureForTests) : m_arguments(std::move(arguments)) {
    // Drops any sink left by an earlier App, so a failed open below leaves g_sink null rather than
    // pointing at the old log.
    g_sink.reset();
    try {
        // When this throws, the catch keeps the null sink, and every logger made from it writes
        // nowhere.
        g_sink = std::make_shared<Services::JsonLinesLogSink>(Services::AppPaths::Logs().toStdString());
    } catch (const std::exception& e) {
        // Without a log the application still works; the loggers below write nowhere.
        std::fprintf(stderr, "Quorvane: %s; running without the log file.\n", e.what());
        std::fflush(stderr);
    }
    ServiceCollection services;
    RegisterServices(services, g_sink);
    if (configureForTests)
        configureForTests(services);
    auto provider = services.BuildServiceProvider();
    // The host's lifetime logger comes from a fresh LoggerFactory over the same sink, not from the
    // registered one.
    g_host = std::make_unique<Platform::Hosting::Host>(
        provider, LoggerFactory(g_sink).CreateLogger("Microsoft.Hosting.Lifetime"));
    // A command's exception is logged, and the log closed, by OnUnhandledException, then rethrown
    // so it still leaves the command.
    ViewModels::RelayCommand::SetUnhandledExceptionHandler([](std::exception_ptr e) {
        OnUnhandledException(e);
        std::rethrow_exception(e);
    });
    g_app = this;
    // The event loop may end without the window closing (QCoreApplication::exit); the stop runs then.
    m_aboutToQuit = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     QCoreApplication::instance(), [this] { StopOnUiThread(); });
}

App::~App() {
    // Disconnected first, so a later aboutToQuit cannot call StopOnUiThread on a destroyed App.
    QObject::disconnect(m_aboutToQuit);
    g_app = nullptr;
    g_mainWindow = nullptr;
    g_host.reset();
    // An empty handler replaces the one that reaches the file-level sink.
    ViewModels::RelayCommand::SetUnhandledExceptionHandler({});
    CloseLog();
}

// Each lambda builds its singleton from the provider, so a factory may ask for a type registered
// after it, as the ShellViewModel factory does.
void App::RegisterServices(ServiceCollection& services, std::shared_ptr<Platform::Logging::ILogSink> sink) {
    using namespace Quorvane::Core::Services;
    using Platform::Hosting::IHostedService;
    // One LoggerFactory over the sink; every LoggerFor call below resolves this instance.
    services.AddSingleton<LoggerFactory>(std::make_shared<LoggerFactory>(std::move(sink)));

    services.AddSingleton<TelemetrySourceService>([](ServiceProvider& sp) {
        return std::make_shared<TelemetrySourceService>(
            LoggerFor(sp, "Quorvane.Core.Services.TelemetrySourceService"));
    });
    // The two aliases hand out the same TelemetrySourceService singleton, both for its interface
    // and among the hosted services; SimMonitor is aliased the same way.
    services.AddSingletonAlias<ITelemetrySourceService, TelemetrySourceService>();
    services.AddSingletonAlias<IHostedService, TelemetrySourceService>();
    services.AddSingleton<SimMonitor>([](ServiceProvider& sp) {
        return std::make_shared<SimMonitor>(LoggerFor(sp, "Quorvane.Core.Services.SimMonitor"));
    });
    services.AddSingletonAlias<ISimMonitor, SimMonitor>();
    services.AddSingletonAlias<IHostedService, SimMonitor>();

    services.AddSingleton<Services::ISettingsService>(
        [](ServiceProvider& sp) -> std::shared_ptr<Services::ISettingsService> {
            return std::make_shared<Services::SettingsService>(
                LoggerFor(sp, "Quorvane.Services.SettingsService"));
        });
    services.AddSingleton<Services::IThemeService>(
        [](ServiceProvider& sp) -> std::shared_ptr<Services::IThemeService> {
            // The theme service depends on the settings service, resolved from the same provider.
            return std::make_shared<Services::ThemeService>(
                sp.GetRequiredService<Services::ISettingsService>());
        });
    services.AddSingleton<Services::IFilePickerService>(
        [](ServiceProvider&) -> std::shared_ptr<Services::IFilePickerService> {
            // The handle is read each time the picker calls the lambda, not at registration, so it
            // follows g_mainWindow once the launch sets it.
            return std::make_shared<Services::FilePickerService>([] { return MainWindowHandle(); });
        });

    // The update services get the per-process SessionId; if nothing has asked for it before, this
    // call fixes its value.
    Tallowmere::UpdateClient::Extensions::ServiceCollectionExtensions::AddUpdateServices(
        services, "Quorvane", Tallowmere::UpdateClient::ApiEnvironment::Production, SessionId().toStdString());

    services.AddSingleton<ViewModels::ShellViewModel>([](ServiceProvider& sp) {
        return std::make_shared<ViewModels::ShellViewModel>(
            sp.GetRequiredService<ITelemetrySourceService>(), sp.GetRequiredService<ISimMonitor>(),
            sp.GetRequiredService<Services::IFilePickerService>(),
            LoggerFor(sp, "Quorvane.ViewModels.ShellViewModel"),
            sp.GetRequiredService<ViewModels::VariablesViewModel>(),
            sp.GetRequiredService<ViewModels::SessionInfoViewModel>());
    });
    services.AddSingleton<ViewModels::VariablesViewModel>([](ServiceProvider& sp) {
        return std::make_shared<ViewModels::VariablesViewModel>(
            sp.GetRequiredService<ITelemetrySourceService>());
    });
    services.AddSingleton<ViewModels::SessionInfoViewModel>([](ServiceProvider& sp) {
        return std::make_shared<ViewModels::SessionInfoViewModel>(
            sp.GetRequiredService<ITelemetrySourceService>(), nullptr,
            LoggerFor(sp, "Quorvane.ViewModels.SessionInfoViewModel"));
    });
    services.AddSingleton<ViewModels::SettingsViewModel>([](ServiceProvider& sp) {
        return std::make_shared<ViewModels::SettingsViewModel>(
            sp.GetRequiredService<Services::IThemeService>(),
            sp.GetRequiredService<Tallowmere::UpdateClient::Services::IUpdateService>(),
            QCoreApplication::applicationVersion());
    });
    services.AddSingleton<MainWindow>([](ServiceProvider& sp) {
        return std::make_shared<MainWindow>(sp.GetRequiredService<ViewModels::ShellViewModel>(),
                                            sp.GetRequiredService<ViewModels::SettingsViewModel>());
    });
}

int App::OnLaunched() {
    // Taken outside the try: if LoggerFactory cannot be resolved, the failure reaches the caller
    // instead of returning 1.
    m_logger = LoggerFor(Services(), "Quorvane.App");
    try {
        m_logger.LogInformation("application starting");
        Host().StartAsync();
        auto window = Services().GetRequiredService<MainWindow>();
        // Set before the QML is loaded, so MainWindowHandle and the file picker see the window as
        // soon as it exists.
        g_mainWindow = window.get();
        // The window's close is one route to the stop; aboutToQuit, connected in the constructor,
        // is the other.
        QObject::connect(window.get(), &MainWindow::Closed, window.get(), [this] { StopOnUiThread(); });
        // Set before the remaining steps, so a window closed partway through the launch still
        // stops; the catch clears it if any later step throws.
        m_running = true;
        // The theme is applied to the loaded window: before its QML exists there is nothing to theme.
        window->InitializeComponent();
        auto theme = Services().GetRequiredService<Services::IThemeService>();
        theme->SetWindow(window.get());
        theme->Apply();
        window->Activate();
        Services().GetRequiredService<ViewModels::SettingsViewModel>()->CheckForUpdatesCommand()->Execute();
        // Only the first matching argument is requested; with none, nothing is requested.
        if (const auto file = CommandLineFile(m_arguments, QDir::currentPath()))
            Services().GetRequiredService<Core::Services::ITelemetrySourceService>()->Request(
                file->toStdString());
    } catch (...) {
        // Cleared, so no later Stop runs the host stop for a launch that failed.
        m_running = false;
        m_logger.LogCritical(std::current_exception(), "fatal error during startup");
        CloseLog();
        return 1;
    }
    return 0;
}

void App::Stop() {
    // The once-only guard: the window's Closed, aboutToQuit and Quit can each reach this.
    if (!m_running)
        return;
    m_running = false;
    m_logger.LogInformation("application stopping");
    Host().StopAsync(std::chrono::seconds(3));
    // A check or download still running is cancelled, and logs its end while the log is open.
    Services().GetRequiredService<ViewModels::SettingsViewModel>()->CancelUpdates();
    // Closed last, after the cancelled update work has logged its end.
    CloseLog();
}

void App::StopOnUiThread() {
    try {
        Stop();
    } catch (...) {
        OnUnhandledException(std::current_exception());
        // Rethrown after logging, so the failure still propagates to the caller.
        throw;
    }
}

void App::Quit() {
    if (QWindow* window = MainWindowHandle())
        window->close();
    // When closing the window has already stopped, Stop's m_running guard makes this call do
    // nothing.
    if (g_app)
        g_app->StopOnUiThread(); // when the window was not shown, or refused to close
    QCoreApplication::quit();
}

Platform::Hosting::Host& App::Host() {
    if (!g_host)
        throw Platform::InvalidOperationException("The application host has not been built.");
    return *g_host;
}

// The built host takes precedence; the test provider is used only while no host exists.
ServiceProvider& App::Services() {
    if (g_host)
        return g_host->Services();
    if (g_testServices)
        return *g_testServices;
    throw Platform::InvalidOperationException("The application host has not been built.");
}

MainWindow* App::MainWindowInstance() {
    return g_mainWindow;
}

QWindow* App::MainWindowHandle() {
    return g_mainWindow ? g_mainWindow->Window() : nullptr;
}

// Made on the first call and kept for the process, so every App in one process shares the same
// identifier.
const QString& App::SessionId() {
    static const QString id = NewSessionId();
    return id;
}

QString App::NewSessionId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// Returns at once when no sink exists. A new LoggerFactory is made over g_sink rather than
// resolved, so this also works with no host or provider.
void App::OnUnhandledException(std::exception_ptr exception) {
    if (!g_sink)
        return;
    LoggerFactory(g_sink)
        .CreateLogger("Quorvane.App")
        .LogCritical(exception, "unhandled UI thread exception");
    g_sink->CloseAndFlush();
}

std::optional<QString> App::CommandLineFile(const QStringList& arguments, const QString& currentDirectory) {
    // Index 0 is the program path and is skipped. Example: "run.IBT" with currentDirectory
    // "/home/u/data" gives "/home/u/data/run.IBT"; an absolute argument keeps its own path, and
    // "../x.ibt" is cleaned to "/home/u/x.ibt".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The last four UTF-16 units, as the ordinal comparison counts them.
        if (a.size() >= 4 && Platform::Text::OrdinalIgnoreCase::Equals(a.right(4).toStdString(), ".ibt"))
            return QDir::cleanPath(QDir(currentDirectory).absoluteFilePath(a));
    }
    return std::nullopt;
}

// Null clears it; a built host still takes precedence in Services().
void App::SetServicesForTests(std::shared_ptr<ServiceProvider> services) {
    g_testServices = std::move(services);
}

} // namespace Quorvane
