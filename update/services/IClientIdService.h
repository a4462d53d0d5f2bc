#pragma once
#include <string>

namespace Tallowmere::UpdateClient::Services {

/// The per-user client identifier sent with every update request.
class IClientIdService {
public:
    virtual ~IClientIdService() = default;
    /// The identifier; throws when the store cannot be read or written (nothing is cached then).
    virtual std::string GetClientId() = 0;
};

} // namespace Tallowmere::UpdateClient::Services
