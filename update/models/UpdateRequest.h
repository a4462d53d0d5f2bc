#pragma once
// The body of every request to the update web service.
#include <cstdint>
#include <optional>
#include <string>

namespace Tallowmere::UpdateClient::Models {

/// Written in this member order: "version", "app_name", "type", "client_id", "app_version" and, only when
/// present, "download_action". A missing text (none) is written as JSON null.
class UpdateRequest {
public:
    std::int32_t Version = 1;
    std::optional<std::string> AppName = std::string();
    std::optional<std::string> Type = std::string();
    std::optional<std::string> ClientId = std::string();
    std::optional<std::string> AppVersion = std::string();
    std::optional<std::string> DownloadAction;

    bool operator==(const UpdateRequest&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models
