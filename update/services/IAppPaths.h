#pragma once
#include <string>

namespace Tallowmere::UpdateClient::Services {

/// Where an application of the maker keeps its things. Only computed texts; nothing is created.
class IAppPaths {
public:
    virtual ~IAppPaths() = default;
    virtual const std::string& AppName() const noexcept = 0;
    /// The per-user data folder, then "Tallowmere", then the application name.
    virtual const std::string& DataFolder() const noexcept = 0;
    /// "logs" inside the data folder.
    virtual const std::string& LogsFolder() const noexcept = 0;
    /// "Software\Tallowmere\" followed by the application name.
    virtual const std::string& RegistryKeyPath() const noexcept = 0;
};

} // namespace Tallowmere::UpdateClient::Services
