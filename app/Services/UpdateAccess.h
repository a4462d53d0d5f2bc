#pragma once
// The update client's interface as the application uses it. Both operations block, so the application calls
// them on a worker thread. When the update client is not part of the build yet, stand-ins of the same shape
// are declared here (and the application registers a service that never finds an update).
#if __has_include("update/services/IUpdateService.h")
#include "update/services/IUpdateService.h"
#define QUORVANE_HAS_UPDATE_CLIENT 1
#else
#include <optional>
#include <stop_token>
#include <string>

namespace Tallowmere::UpdateClient::Models {

class VersionInfo {
public:
    std::string ReleaseNotes;
    bool UpdateAvailable = false;
    bool IsCriticalUpdate = false;
    bool operator==(const VersionInfo&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models

namespace Tallowmere::UpdateClient::Services {

class IUpdateService {
public:
    virtual ~IUpdateService() = default;
    virtual std::optional<Models::VersionInfo> CheckForUpdate(const std::string& appName,
                                                              const std::string& appVersion,
                                                              std::stop_token cancellation = {}) = 0;
    virtual bool DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                    std::stop_token cancellation = {}) = 0;
};

} // namespace Tallowmere::UpdateClient::Services
#define QUORVANE_HAS_UPDATE_CLIENT 0
#endif
