#pragma once
// The update web service's addresses and the key its installers are signed with.
#include "update/ApiEnvironment.h"

#include <string>
#include <string_view>

namespace Tallowmere::UpdateClient {

class Constants {
public:
    /// The base addresses, each an https origin without a path. They are build settings
    /// (QUORVANE_UPDATE_TEST_BASE_URL and QUORVANE_UPDATE_PRODUCTION_BASE_URL), checked when the build is
    /// configured.
    static const std::string_view TestBaseUrl;
    static const std::string_view ProductionBaseUrl;

    /// The minisign public key that installers must be signed with: the build setting
    /// QUORVANE_UPDATE_PUBLIC_KEY (the key's base64 line). It ships empty, a placeholder that a release
    /// build replaces with its key; with no key no installer is ever started.
    static const std::string_view UpdatePublicKey;

    /// The base address of the environment. Any other value throws ArgumentOutOfRangeException naming
    /// "environment".
    static std::string GetBaseUrl(ApiEnvironment environment);
};

} // namespace Tallowmere::UpdateClient
