#pragma once
#include "Services/AppSettings.h"

namespace Quorvane::Services {

/// The settings in force and their persistence in "settings.json". UI thread only.
class ISettingsService {
public:
    virtual ~ISettingsService() = default;
    virtual AppSettings Current() const = 0;
    /// Makes `settings` current, then writes the file; never throws (a failure is logged).
    virtual void Save(const AppSettings& settings) = 0;
};

} // namespace Quorvane::Services
