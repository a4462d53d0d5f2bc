#pragma once
// The update web service's answer to a download request.
#include <cstdint>
#include <optional>
#include <string>

namespace Tallowmere::UpdateClient::Models {

/// Read from "download_url", the installer's absolute address; a JSON null leaves it missing (none).
///
/// The service may also say what the installer must be: "sha256" (its SHA-256 as 64 hexadecimal digits,
/// either case) and "size" (its length in bytes, a number or a number in a string). Both are optional and
/// absent by default; when present, a download that does not match them is refused. A server that sends
/// neither is read exactly as before.
class UpdateDownloadResponse {
public:
    std::optional<std::string> DownloadUrl = std::string();
    std::optional<std::string> Sha256; // lower-case hexadecimal when present
    std::optional<std::uint64_t> Size;

    bool operator==(const UpdateDownloadResponse&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models
