#pragma once
// The update web service's answer to an update check.
#include <optional>
#include <string>

namespace Tallowmere::UpdateClient::Models {

/// Read from "update_available", "is_critical_update" and "release_notes"; a missing member keeps its default
/// and a JSON null leaves the release notes missing (none) rather than empty.
class UpdateCheckResponse {
public:
    bool UpdateAvailable = false;
    bool IsCriticalUpdate = false;
    std::optional<std::string> ReleaseNotes = std::string();

    bool operator==(const UpdateCheckResponse&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models
