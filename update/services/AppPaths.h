#pragma once
#include "update/services/IAppPaths.h"

namespace Tallowmere::UpdateClient::Services {

/// Computed once from the application name. The per-user data folder is $XDG_DATA_HOME when it is absolute,
/// else "~/.local/share". Immutable, so thread-safe.
class AppPaths final : public IAppPaths {
public:
    explicit AppPaths(std::string appName);

    const std::string& AppName() const noexcept override { return m_appName; }
    const std::string& DataFolder() const noexcept override { return m_dataFolder; }
    const std::string& LogsFolder() const noexcept override { return m_logsFolder; }
    const std::string& RegistryKeyPath() const noexcept override { return m_registryKeyPath; }

private:
    std::string m_appName;
    std::string m_dataFolder;
    std::string m_logsFolder;
    std::string m_registryKeyPath;
};

} // namespace Tallowmere::UpdateClient::Services
