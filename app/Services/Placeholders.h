#pragma once
// Stand-ins registered while a part of the telemetry core or the update client is not in the build: a source
// that stays waiting for the simulator, a monitor that never sees a session, an update service that never
// finds an update. Each logs once, at Warning, that it stands in.
#include "Services/SimMonitorAccess.h"
#include "Services/UpdateAccess.h"

#include "core/services/ITelemetrySourceService.h"
#include "platform/logging/Logger.h"

namespace Quorvane::Services {

class PlaceholderTelemetrySourceService final : public Core::Services::ITelemetrySourceService {
public:
    explicit PlaceholderTelemetrySourceService(Platform::Logging::Logger logger);
    void Request(std::optional<std::string> path) override;
    Core::Services::SourceStatus Status() const override {
        return Core::Services::SourceStatus::WaitingForSim;
    }
    Core::Services::SourceKind Kind() const override { return Core::Services::SourceKind::Live; }
    std::optional<std::string> FilePath() const override { return std::nullopt; }
    std::optional<std::string> ErrorMessage() const override { return std::nullopt; }
    Core::Services::VariableList Variables() const override { return m_empty; }
    std::optional<std::string> SessionYaml() const override { return std::nullopt; }

private:
    Platform::Logging::Logger m_logger;
    Core::Services::VariableList m_empty =
        std::make_shared<const std::vector<Core::Models::TelemetryVariableInfo>>();
};

#if !QUORVANE_HAS_SIM_MONITOR
class PlaceholderSimMonitor final : public Core::Services::ISimMonitor {
public:
    bool IsActive() const noexcept override { return false; }
    Platform::Event<const Core::Services::ISimMonitor&>& Changed() noexcept override { return m_changed; }

private:
    Platform::Event<const Core::Services::ISimMonitor&> m_changed;
};
#endif

class PlaceholderUpdateService final : public Tallowmere::UpdateClient::Services::IUpdateService {
public:
    std::optional<Tallowmere::UpdateClient::Models::VersionInfo>
    CheckForUpdate(const std::string&, const std::string&, std::stop_token) override {
        return std::nullopt;
    }
    bool DownloadAndInstall(const std::string&, const std::string&, std::stop_token) override {
        return false;
    }
};

} // namespace Quorvane::Services
