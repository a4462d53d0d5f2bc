#pragma once
// Keeps exactly one telemetry source running: the live feed until a file is requested, or the requested
// ".ibt" file. Each pass of its loop runs the requested source with a telemetry client of its own and
// publishes the variable list and the session text; the state says which source, which file, how far it got
// and why it failed.
//
// A session text that the client refuses (one over the size cap) is reported through its error handler: the
// run goes on without it, and SessionYamlNotice says why there is none until a text comes or the next run.
//
// A hosted background service: the host starts the loop and cancels it at stop. `Request` may be called from
// any thread and returns at once. Events are raised on the thread that made the change (the loop or a client
// handler thread), after the change is stored and with no lock held. A client handler that is still running
// when its run ends (the client stops waiting for handlers after 5 s) touches only state it shares by shared
// pointer, and one that starts after its run ended does nothing.
#include "core/services/ITelemetrySourceService.h"

#include "sdk/TelemetryVariable.h"
#include "sdk/client/ClientOptions.h"

#include "platform/hosting/HostedService.h"
#include "platform/logging/Logger.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Quorvane::Core::Services {

class TelemetrySourceService final : public ITelemetrySourceService, public Platform::Hosting::BackgroundService {
public:
    /// `liveOptions` names other live-feed objects than the simulator's (for tests); the file client never takes
    /// options.
    explicit TelemetrySourceService(Platform::Logging::Logger logger,
                                    std::optional<Tallowmere::Corvexa::ClientOptions> liveOptions = std::nullopt);
    ~TelemetrySourceService() override;

    void Request(std::optional<std::string> path) override;

    SourceStatus Status() const override { return m_status.load(); }
    SourceKind Kind() const override { return m_kind.load(); }
    std::optional<std::string> FilePath() const override;
    std::optional<std::string> ErrorMessage() const override;
    VariableList Variables() const override;
    std::optional<std::string> SessionYaml() const override;
    std::shared_ptr<const std::string> SharedSessionYaml() const override;
    std::optional<std::string> SessionYamlNotice() const override;

    /// The pause before a live run that ended on its own is started again (1 s; tests shorten it).
    std::chrono::milliseconds LiveRestartDelay{1000};

protected:
    void ExecuteAsync(std::stop_token stoppingToken) override;

private:
    void RunFileAsync(const std::string& path, std::stop_token token);
    void RunFile(const std::string& path, const std::stop_token& token,
                 const Platform::Logging::Logger& logger);
    void RunLiveAsync(std::stop_token token);
    void SetState(SourceKind kind, std::optional<std::string> path, SourceStatus status,
                  std::optional<std::string> message);
    void PublishVariables(const std::vector<Tallowmere::Corvexa::TelemetryVariable>& variables);
    void PublishYaml(std::string text);
    void Publish(VariableList variables, std::optional<std::string> text);
    /// Logs an error the client reported; one that refused the session text becomes the text's notice.
    void OnClientError(Platform::Logging::Logger logger, const std::exception_ptr& error,
                       const std::optional<std::string>& path);

    Platform::Logging::Logger m_logger;
    std::optional<Tallowmere::Corvexa::ClientOptions> m_liveOptions;
    mutable std::mutex m_gate;
    std::optional<std::string> m_requested;
    std::optional<std::stop_source> m_run;

    std::atomic<SourceKind> m_kind{SourceKind::Live};
    std::atomic<SourceStatus> m_status{SourceStatus::WaitingForSim};
    // The published values, each replaced whole: a small lock of their own guards only the pointer swaps and
    // copies (the gate may be held while a run is cancelled).
    mutable std::mutex m_valuesLock;
    std::shared_ptr<const std::string> m_filePath;
    std::shared_ptr<const std::string> m_errorMessage;
    VariableList m_variables;
    std::shared_ptr<const std::string> m_sessionYaml;
    std::shared_ptr<const std::string> m_sessionYamlNotice;
};

} // namespace Quorvane::Core::Services
