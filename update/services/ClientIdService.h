#pragma once
// The client identifier, kept as the string value "ClientID" of the per-user key "Software\Tallowmere".
//
// The first call opens the key (creating it when missing) and uses a non-empty string stored there unchanged,
// whatever its form; otherwise (no value, an empty string, a value of another kind) it stores a new random
// GUID in its 36-character lower-case form. The result is kept for the life of the object and the store is
// not read again. A store error (refused access, a damaged store) reaches the caller and nothing is kept, so
// the next call tries again. Thread-safe: concurrent first calls make one identifier between them.
#include "update/services/IClientIdService.h"

#include <filesystem>
#include <mutex>

namespace Tallowmere::UpdateClient::Services {

class ClientIdService final : public IClientIdService {
public:
    static constexpr const char* KeyPath = "Software\\Tallowmere";
    static constexpr const char* ValueName = "ClientID";

    /// Uses the current user's store; looks nothing up until the first call.
    ClientIdService() = default;
    /// Uses the store rooted at `registryRoot` (tests).
    explicit ClientIdService(std::filesystem::path registryRoot) : m_registryRoot(std::move(registryRoot)) {}

    std::string GetClientId() override;

private:
    std::filesystem::path m_registryRoot;
    std::mutex m_mutex;
    std::string m_clientId;
};

} // namespace Tallowmere::UpdateClient::Services
