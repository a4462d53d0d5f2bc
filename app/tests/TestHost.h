/*
 * Builds a service graph in which fake telemetry, sim, file-picker, theme and update services feed
 * real view models, and installs that provider as the application's services while the host lives.
 * Factories are registered with AddSingleton and resolved lazily. The shell's factory resolves the
 * variables and session-info view models from the same provider, and the main window's factory
 * resolves the shell and settings view models. Settle then pumps the event loop around one
 * rendered frame.
 */
#pragma once
// A service container holding the real view models and main window over fake services, for the window tests.
#include "App.h"
#include "Fakes.h"
#include "MainWindow.h"

#include "platform/hosting/ServiceProvider.h"
#include "platform/logging/CapturingSink.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSignalSpy>

namespace Quorvane::Tests {

struct TestHost {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<FakeSimMonitor> sim = std::make_shared<FakeSimMonitor>();
    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<FakeTheme> theme = std::make_shared<FakeTheme>();
    std::shared_ptr<FakeUpdates> updates = std::make_shared<FakeUpdates>();
    std::shared_ptr<Platform::Logging::CapturingSink> sink =
        std::make_shared<Platform::Logging::CapturingSink>();
    std::shared_ptr<Platform::Hosting::ServiceProvider> provider;

    // Most factories capture this to reach the fake members, so the provider depends on the host's
    // fields staying alive.
    TestHost() {
        using namespace Quorvane::ViewModels;
        Platform::Hosting::ServiceCollection services;
        services.AddSingleton<Core::Services::ITelemetrySourceService>(
            std::static_pointer_cast<Core::Services::ITelemetrySourceService>(source));
        services.AddSingleton<VariablesViewModel>(
            [this](auto&) { return std::make_shared<VariablesViewModel>(source); });
        services.AddSingleton<SessionInfoViewModel>(
            [this](auto&) { return std::make_shared<SessionInfoViewModel>(source); });
        // The shell's two child view models come from the provider through sp, not from new
        // objects, so they are the registrations made above.
        services.AddSingleton<ShellViewModel>([this](Platform::Hosting::ServiceProvider& sp) {
            return std::make_shared<ShellViewModel>(
                source, sim, picker, Platform::Logging::Logger("Shell", sink),
                sp.GetRequiredService<VariablesViewModel>(), sp.GetRequiredService<SessionInfoViewModel>());
        });
        services.AddSingleton<SettingsViewModel>(
            [this](auto&) { return std::make_shared<SettingsViewModel>(theme, updates, "1.2.3.4"); });
        services.AddSingleton<MainWindow>([](Platform::Hosting::ServiceProvider& sp) {
            return std::make_shared<MainWindow>(sp.GetRequiredService<ShellViewModel>(),
                                                sp.GetRequiredService<SettingsViewModel>());
        });
        provider = services.BuildServiceProvider();
        App::SetServicesForTests(provider);
    }
    // Clearing App's services here stops App from handing out factories that captured a destroyed
    // host.
    ~TestHost() { App::SetServicesForTests(nullptr); }

    // The first call runs the MainWindow factory, which in turn builds the shell and settings view
    // models.
    MainWindow& Window() { return *provider->GetRequiredService<MainWindow>(); }
    ViewModels::ShellViewModel& Shell() {
        return *provider->GetRequiredService<ViewModels::ShellViewModel>();
    }
};

/// Lets queued steps run and waits for the window's next frame, so that what it draws is settled.
inline void Settle(QQuickWindow* window) {
    QCoreApplication::processEvents();
    // The spy exists before update() is called, so a frame swapped right away is still caught.
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    window->update();
    // The wait result is ignored; if no frame comes within 5000 ms, the test just goes on.
    frame.wait(5000);
    QCoreApplication::processEvents();
}

} // namespace Quorvane::Tests
