#pragma once
// Asking the update web service for a newer version, and fetching and starting its installer.
#include "update/models/VersionInfo.h"

#include <optional>
#include <stop_token>
#include <string>

namespace Tallowmere::UpdateClient::Services {

/// The outcome of an update check: the update found, none when the service reports none, or a failure.
struct UpdateCheckResult {
    /// Set when the service reports an update; never set together with `Failed`.
    std::optional<Models::VersionInfo> Update;
    /// The check could not be made (a network or store error, a time-out, an error status, an unreadable
    /// answer, cancellation), so nothing is known about updates.
    bool Failed = false;

    static UpdateCheckResult Failure() { return {std::nullopt, true}; }
    bool operator==(const UpdateCheckResult&) const = default;
};

/// Both operations block until done, so call them from a worker thread, one at a time. Neither throws: every
/// failure is logged and becomes a failed check or false.
class IUpdateService {
public:
    virtual ~IUpdateService() = default;
    /// The update when the service reports one for the application; no update and no failure when it
    /// reports none; a failure after any error (cancellation included).
    virtual UpdateCheckResult CheckForUpdate(const std::string& appName, const std::string& appVersion,
                                             std::stop_token cancellation = {}) = 0;
    /// True when the installer was downloaded and a process for it was started.
    virtual bool DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                    std::stop_token cancellation = {}) = 0;
};

} // namespace Tallowmere::UpdateClient::Services
