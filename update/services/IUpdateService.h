#pragma once
// Asking the update web service for a newer version, and fetching and starting its installer.
#include "update/models/VersionInfo.h"

#include <cstdint>
#include <functional>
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

/// How an attempt to download and start the installer ended.
enum class InstallOutcome {
    /// The installer was downloaded, passed every check and was started.
    Started,
    /// It could not be asked for or received: a network or store error, a time-out, an error status, an
    /// unreadable answer, no usable signing key.
    DownloadFailed,
    /// It arrived (or was announced) but a check refused it: its name, size, SHA-256 or signature, or a
    /// running version that no signed version can be compared with.
    Refused,
    /// It passed every check but could not be started.
    NotStarted,
    /// The caller's cancellation ended it.
    Cancelled,
};

/// How far the installer's download has come: the bytes received so far, and the size when it is known (as
/// the update service announced it, else as the answer declared it).
struct DownloadProgress {
    std::uint64_t Received = 0;
    std::optional<std::uint64_t> Total;
    /// Set in the last report only, as the verified installer is handed to the system's opener: from then on
    /// a cancellation no longer keeps it from starting.
    bool StartingInstaller = false;
    bool operator==(const DownloadProgress&) const = default;
};
using DownloadProgressHandler = std::function<void(const DownloadProgress&)>;

/// Both operations block until done, so call them from a worker thread, one at a time. Neither throws: every
/// failure is logged and becomes a failed check or an outcome other than `Started`.
class IUpdateService {
public:
    virtual ~IUpdateService() = default;
    /// The update when the service reports one for the application; no update and no failure when it
    /// reports none; a failure after any error (cancellation included).
    virtual UpdateCheckResult CheckForUpdate(const std::string& appName, const std::string& appVersion,
                                             std::stop_token cancellation = {}) = 0;
    /// `Started` when the installer was downloaded and a process for it was started. `progress`, when set, is
    /// called on the calling thread as the installer's bytes arrive, from 0 on, and once more with
    /// `StartingInstaller` as the installer is handed over to be started.
    virtual InstallOutcome DownloadAndInstall(const std::string& appName, const std::string& appVersion,
                                              std::stop_token cancellation = {},
                                              DownloadProgressHandler progress = {}) = 0;
};

} // namespace Tallowmere::UpdateClient::Services
