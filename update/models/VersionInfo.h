#pragma once
// What a check that found an update gives: the answer's release notes and flags.
#include <string>

namespace Tallowmere::UpdateClient::Models {

class VersionInfo {
public:
    std::string ReleaseNotes;     // empty also when the answer sent null
    bool UpdateAvailable = false; // true in every VersionInfo a check gives
    bool IsCriticalUpdate = false;

    bool operator==(const VersionInfo&) const = default;
};

} // namespace Tallowmere::UpdateClient::Models
