/*
 * Takes the update service's base addresses and signing key from build settings and picks the base
 * address for an environment.
 */
#include "update/Constants.h"

#include "platform/Exceptions.h"

namespace Tallowmere::UpdateClient {

// These values are macros the build defines; a build that lacks them does not compile.
const std::string_view Constants::TestBaseUrl = QUORVANE_UPDATE_TEST_BASE_URL;
const std::string_view Constants::ProductionBaseUrl = QUORVANE_UPDATE_PRODUCTION_BASE_URL;
const std::string_view Constants::UpdatePublicKey = QUORVANE_UPDATE_PUBLIC_KEY;

std::string Constants::GetBaseUrl(ApiEnvironment environment) {
    switch (environment) {
    case ApiEnvironment::Test:
        return std::string(TestBaseUrl);
    case ApiEnvironment::Production:
        return std::string(ProductionBaseUrl);
    }
    // Reached only for a value that is neither named member, such as a cast integer.
    throw Platform::ArgumentOutOfRangeException("environment");
}

} // namespace Tallowmere::UpdateClient
