#pragma once
// The variables and session text of a real recorded file, read through the telemetry source service as the
// application reads them, for the window tests and benchmarks. Header-only.
#include "core/services/TelemetrySourceService.h"
#include "platform/logging/CapturingSink.h"
#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace Quorvane::Tests {

struct Recording {
    Core::Services::VariableList Variables;
    std::string Yaml;
};

/// The recording at `path` once the source service has loaded it, or none when the path is empty or the file
/// does not load within 60 s. The service's live feed uses names of its own, so no simulator interferes.
inline std::optional<Recording> LoadRecording(const std::string& path) {
    using namespace std::chrono_literals;
    using Core::Services::SourceStatus;
    if (path.empty())
        return std::nullopt;
    Tallowmere::Corvexa::ClientOptions names;
    names.LiveMemMapFileName = TestSupport::UniqueShmName("rec-mem");
    names.LiveDataValidEventName = TestSupport::UniqueShmName("rec-ev");
    Core::Services::TelemetrySourceService service(
        Platform::Logging::Logger("Quorvane.Core.Services.TelemetrySourceService",
                                  std::make_shared<Platform::Logging::CapturingSink>()),
        names);
    service.StartAsync({});
    service.Request(path);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (service.Status() != SourceStatus::Loaded && service.Status() != SourceStatus::Error &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::optional<Recording> loaded;
    if (service.Status() == SourceStatus::Loaded)
        loaded = Recording{service.Variables(), service.SessionYaml().value_or(std::string())};
    service.StopAsync({});
    return loaded;
}

/// The real recorded fixture "recorded-spielberg.ibt", or none when the fixtures folder is absent.
inline const std::optional<Recording>& Spielberg() {
    static const std::optional<Recording> recording =
        LoadRecording(TestSupport::FixturePath("recorded-spielberg.ibt"));
    return recording;
}

} // namespace Quorvane::Tests
