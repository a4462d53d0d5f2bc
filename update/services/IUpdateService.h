#pragma once
// Asking the update web service for a newer version, and fetching and starting its installer.
#include "update/models/VersionInfo.h"

#include <optional>
#include <stop_token>
#include <string>

namespace Tallowmere::UpdateClient::Services {

/// Both operations block until done, so call them from a worker thread, one at a time. Neither throws: every
/// failure is logged and becomes none or false.
class IUpdateService {
public:
    virtual ~IUpdateService() = default;
    /// A VersionInfo when the service reports an update for the application; none when it reports none, and
    /// after any failure (cancellation included).
    virtual std::optional<Models::VersionInfo> CheckForUpdate(const std::string& appName,
                                                              const std::string& appVersion,
                                                              std::stop_token cancellation = {}) = 0;
    /// True when the installer was downloaded and a process for it was started.
    virtual bool DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                    std::stop_token cancellation = {}) = 0;
};

} // namespace Tallowmere::UpdateClient::Services
